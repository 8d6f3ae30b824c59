/*
 * Searches the middle of video frames for a QR code. run converts a frame to an image, cuts out
 * the square from scanRect and emits decodesuccess for the first text found. That clears
 * m_enabled, which nothing here sets again.
 */
#include "filterrunnable.h"

#include "qrdecodertask.h"
#include "video/coder/imagecoverter.h"

#include <QDebug>
#include <QZXing.h>

FilterRunnable::FilterRunnable(QObject *parent)
    : QObject(parent)
    , m_decoder(new QZXing(QZXing::DecoderFormat_QR_CODE, this))
{
}

QRect FilterRunnable::scanRect(const QSize &size)
{
    // Both corners belong to a QRect, hence 249: a 1280 x 720 frame gives (390, 110) to (889,
    // 609), 500 pixels each way.
    return QRect(QPoint(size.width() / 2 - 250, size.height() / 2 - 250),
                 QPoint(size.width() / 2 + 249, size.height() / 2 + 249));
}

QVideoFrame FilterRunnable::run(QVideoFrame *input, const QVideoSurfaceFormat &surfaceFormat, RunFlags flags)
{
    Q_UNUSED(surfaceFormat)
    Q_UNUSED(flags)
    if (!input || !input->isValid() || !m_enabled)
        return QVideoFrame();

    const QImage image = ImageCoverter::convertFrame(*input);
    if (image.isNull())
        return QVideoFrame();

    // Parts of the square outside the image come out as zeros.
    const QImage square = image.copy(scanRect(image.size()));
    const QString decoded = QRDecoderTask::textOfCode(m_decoder->decodeImage(square, -1, -1, false));
    qDebug() << "decodeStr:" << decoded;
    if (!decoded.isEmpty()) {
        qDebug() << "decodeStr:" << decoded << "Time:" << m_decoder->getProcessTimeOfLastDecoding();
        m_enabled = false;
        emit decodesuccess(QRDecoderTask::acceptedResult(decoded));
    }
    return QVideoFrame();
}
