#pragma once

#include <QImage>
#include <QObject>
#include <QVideoFilterRunnable>

class QZXing;

// Runs on the video output's rendering thread: decodes the 500 x 500 centre of each frame until a
// code is found, reports it (or "error" for a code the pages do not take) and then lets every
// further frame pass undecoded.
class FilterRunnable : public QObject, public QVideoFilterRunnable
{
    Q_OBJECT
public:
    explicit FilterRunnable(QObject *parent = nullptr);

    // Always an invalid frame; the input is only read.
    QVideoFrame run(QVideoFrame *input, const QVideoSurfaceFormat &surfaceFormat, RunFlags flags) override;

    bool isEnabled() const { return m_enabled; }
    // The square decoded of a frame image of size: 500 x 500 around the centre.
    static QRect scanRect(const QSize &size);

signals:
    void decodesuccess(QString result);
    void imgChanged(QImage img);

private:
    QZXing *m_decoder;
    bool m_enabled = true;
};
