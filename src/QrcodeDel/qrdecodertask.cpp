/*
 * Turns camera frames and still pictures into decoded QR texts. A frame goes from frameIncoming to
 * a pool thread, where covertToImage passes it through the rate limit and the busy flag, converts
 * it, crops the centre square and decodes that. A still picture skips both gates and is decoded
 * whole. The two paths meet in decode, whose mutex guards the one QZXing object, and their texts
 * pass textOfCode and then acceptedResult before decodeSucess carries them out.
 */
#include "qrdecodertask.h"

#include "jsoncheck/outsidejson.h"
#include "video/coder/imagecoverter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTextCodec>
#include <QThreadPool>
#include <QZXing.h>

namespace {
qint64 monotonicMsecs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

// Clears the busy flag however a frame's decode ends.
class BusyRelease
{
public:
    explicit BusyRelease(std::atomic<bool> &busy)
        : m_busy(busy)
    {
    }
    ~BusyRelease() { m_busy.store(false); }
    BusyRelease(const BusyRelease &) = delete;
    BusyRelease &operator=(const BusyRelease &) = delete;

private:
    std::atomic<bool> &m_busy;
};
} // namespace

// The decoder is a child of the task, so moveToThread takes it along and the task's destruction
// deletes it.
QRDecoderTask::QRDecoderTask(QObject *parent)
    : QObject(parent)
    , m_clock(monotonicMsecs)
    , m_decoder(new QZXing(QZXing::DecoderFormat_QR_CODE, this))
{
    m_decoder->setSourceFilterType(QZXing::SourceFilter_ImageNormal);
    m_decoder->setTryHarderBehaviour(QZXing::TryHarderBehaviour_ThoroughScanning | QZXing::TryHarderBehaviour_Rotate);
}

QRDecoderTask::~QRDecoderTask() = default;

QRDecoderTask *QRDecoderTask::getInstance()
{
    static QRDecoderTask *const task = new QRDecoderTask;
    return task;
}

void QRDecoderTask::setClock(Clock clock)
{
    QMutexLocker lock(&m_rateMutex);
    // An empty function restores the default clock, because ifFrameTime calls m_clock without a
    // check.
    m_clock = clock ? std::move(clock) : Clock(monotonicMsecs);
}

bool QRDecoderTask::ifFrameTime()
{
    QMutexLocker lock(&m_rateMutex);
    const qint64 now = m_clock();
    // The count rises only when a valid frame is taken up, so until then every call passes and the
    // busy flag alone holds back overlapping frames.
    if (m_frameCount.load() == 0) {
        m_lastFrameTime = now;
        return true;
    }
    // Integer division makes the gap 1000 / 3 = 333 ms: a frame 332 ms after the last is refused,
    // one at 333 ms passes. A refusal leaves the time alone, so a steady stream cannot postpone
    // the next pass.
    if (now - m_lastFrameTime < 1000 / m_frameRate)
        return false;
    m_lastFrameTime = now;
    return true;
}

QRect QRDecoderTask::scanRect(const QSize &imageSize)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    // A 1280 x 720 image gives a 320 x 320 square at (480, 200).
    return QRect(w / 2 - w / 8, h / 2 - w / 8, w / 4, w / 4);
}

QString QRDecoderTask::acceptedResult(const QString &decoded)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(decoded.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted) {
        qWarning() << "[QRDecoderTask] decoded text of" << decoded.size()
                   << "characters refused:" << OutsideJson::describe(verdict);
        return QStringLiteral("error");
    }
    if (document.isObject() && document.object().contains(QLatin1String("b")))
        return decoded;
    return QStringLiteral("error");
}

QString QRDecoderTask::textOfCode(const QString &decoded)
{
    for (const QChar c : decoded) {
        if (c.unicode() > 0xff)
            return decoded; // read with a character set already
    }
    const QByteArray bytes = decoded.toLatin1();
    QTextCodec::ConverterState state;
    // The bytes C3 A9, read as two Latin-1 characters, become one "é" here; E9 followed by a plain
    // letter is invalid UTF-8, so such a text stays as the decoder gave it.
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 ? utf8 : decoded;
}

void QRDecoderTask::frameIncoming(QVideoFrame frame, int selectorSquarWidth, int v_h, int v_w, int orientation)
{
    // Every frame becomes a pool task; the rate limit and the busy flag drop the surplus there.
    QThreadPool::globalInstance()->start([this, frame, selectorSquarWidth, v_h, v_w, orientation] {
        covertToImage(frame, selectorSquarWidth, v_h, v_w, orientation);
    });
}

void QRDecoderTask::covertToImage(QVideoFrame frame, int selectorSquarWidth, int v_h, int v_w, int orientation)
{
    if (!ifFrameTime())
        return;
    bool idle = false;
    // The rate limit has already moved its time, so a frame dropped here still uses up its turn.
    if (!m_busy.compare_exchange_strong(idle, true)) {
        qDebug() << "------busy-------";
        return;
    }
    // Made only after the flag was won: a dropped frame must not clear the flag of the decode
    // still running.
    const BusyRelease release(m_busy);
    qDebug() << "------covertToImage-------" << v_w << v_h << selectorSquarWidth << orientation;
    if (!frame.isValid())
        return;

    ++m_frameCount;
    const QImage image = ImageCoverter::convertFrame(frame);
    if (image.isNull()) {
        qWarning() << "[QRDecoderTask::covertToImage] frame of format" << frame.pixelFormat() << "gave no picture";
        return;
    }

    const QRect realRect = scanRect(image.size());
    qDebug() << "scanImage.size:" << image.size() << " realRect:" << realRect;
    const QImage square = image.copy(realRect);
    emit imageReady(square);

    const QString decoded = decode(square, square.width(), square.height());
    qDebug() << "[QRDecoderTask::covertToImage]: decodeStr:" << decoded;
    if (!decoded.isEmpty())
        emit decodeSucess(acceptedResult(decoded));
}

void QRDecoderTask::imageComing(QImage img)
{
    qDebug() << "imageCopy.size()=" << img.sizeInBytes();
    const QString decoded = img.isNull() ? QString() : decode(img, -1, -1);
    emit decodeSucess(decoded.isEmpty() ? QStringLiteral("isempty") : acceptedResult(decoded));
}

QString QRDecoderTask::decode(const QImage &image, int maxWidth, int maxHeight)
{
    QMutexLocker lock(&m_decoderMutex);
    const int running = ++m_runningDecodes;
    int peak = m_peakDecodes.load();
    // A failed exchange reloads peak, so the loop ends once the stored peak is at least running.
    while (running > peak && !m_peakDecodes.compare_exchange_weak(peak, running)) { }
    const QString decoded = textOfCode(m_decoder->decodeImage(image, maxWidth, maxHeight, false));
    if (!decoded.isEmpty())
        qDebug() << "Time:" << m_decoder->getProcessTimeOfLastDecoding();
    --m_runningDecodes;
    return decoded;
}
