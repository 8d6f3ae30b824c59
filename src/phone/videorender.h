#pragma once

#include <voicewire/VirtualVideoRender.h>

#include <QObject>
#include <QVideoFrame>

// A frame sink of the SIP layer: every frame and format change becomes a signal, which the video
// surfaces receive queued on the main thread.
class VideoRender : public QObject, public VirtualVideoRender
{
    Q_OBJECT
public:
    explicit VideoRender(QObject *parent = nullptr);

    // Called by the SIP layer on its media threads.
    virtual void present(const QVideoFrame &frame) override;
    virtual void start(unsigned int w, unsigned int h, QVideoFrame::PixelFormat format) override;
    virtual bool isActive() override;
    virtual void put_frame(unsigned char *data, unsigned int size, int, int, int, int) override;
    virtual bool formatLater() override;

    unsigned int width() const { return m_width; }
    unsigned int height() const { return m_height; }
    QVideoFrame::PixelFormat videoFormat() const { return m_format; }
    bool getFormatNow() const { return formatNow; }
    void setFormatNow(bool value) { formatNow = value; }

signals:
    void presentSignal(QVideoFrame frame);
    void startSignal(uint w, uint h, QVideoFrame::PixelFormat format);

private:
    // Written by the layer's thread only; the accessors are for that thread too.
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    QVideoFrame::PixelFormat m_format = QVideoFrame::Format_Invalid;
    bool formatNow = true;
};
