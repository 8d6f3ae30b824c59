#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QVideoFrame>

#include <atomic>
#include <functional>

class QZXing;

// The one QR decoder of the process. Camera frames reach it queued on its own thread and are
// converted and decoded as tasks of the global thread pool, at most frameRate a second and one at
// a time: frames that arrive in between or while a decode runs are dropped, never queued. Still
// pictures are decoded on its thread. Results go out as decodeSucess: a text that is a JSON object
// with a top-level "b" as it is, any other decoded text as "error"; a still picture without a code
// gives "isempty", a frame without one nothing.
class QRDecoderTask : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back; the rate limit reads it.
    using Clock = std::function<qint64()>;

    explicit QRDecoderTask(QObject *parent = nullptr);
    ~QRDecoderTask() override;

    // The process's task, made on first use and never deleted: pool tasks in flight use its
    // decoder. QRCoderFactory::getDecoder() puts it on its thread.
    static QRDecoderTask *getInstance();

    // The rate limit, one atomic step: the first frame always passes; later ones only when at
    // least 1000 / frameRate ms have passed since the last that did, which then moves the time.
    bool ifFrameTime();

    void setClock(Clock clock);
    int frameCount() const { return m_frameCount.load(); }
    bool isBusy() const { return m_busy.load(); }
    // The most decodes that ever ran on the decoder at once; 1 once any ran.
    int peakConcurrentDecodes() const { return m_peakDecodes.load(); }

    // The square the decoder reads of a frame image: centred, a quarter of the width on each side
    // (the vertical offset uses the width too).
    static QRect scanRect(const QSize &imageSize);
    // The text a code holds. The decoder reads the bytes of a code that names no character set as
    // Latin-1; the profile codes hold UTF-8, as all JSON does, so bytes that are valid UTF-8 are
    // read as UTF-8 instead.
    static QString textOfCode(const QString &decoded);
    // The decoded text as the pages get it: itself when it is a JSON object with a top-level "b",
    // "error" otherwise. Texts come from whatever the camera sees.
    static QString acceptedResult(const QString &decoded);

signals:
    void imageReady(QImage image);
    void decodeSucess(QString result);

public slots:
    // On the decoder's thread: hands the frame to the global thread pool.
    void frameIncoming(QVideoFrame frame, int selectorSquarWidth, int v_h, int v_w, int orientation);
    // One frame, on the calling thread: rate limit, busy flag, conversion, crop, decode.
    void covertToImage(QVideoFrame frame, int selectorSquarWidth, int v_h, int v_w, int orientation);
    // A still picture, decoded whole on the calling thread.
    void imageComing(QImage img);

private:
    QString decode(const QImage &image, int maxWidth, int maxHeight);

    std::atomic<int> m_frameCount {0};
    QMutex m_rateMutex;
    qint64 m_lastFrameTime = 0;
    Clock m_clock;
    int m_frameRate = 3;
    std::atomic<bool> m_busy {false};

    // One decode at a time: still pictures take no busy flag, and the decoder is not reentrant.
    QMutex m_decoderMutex;
    QZXing *m_decoder = nullptr;
    std::atomic<int> m_runningDecodes {0};
    std::atomic<int> m_peakDecodes {0};
};
