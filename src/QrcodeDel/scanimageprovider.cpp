/*
 * Answers image requests with the scan handler's current picture, and with the boot picture from
 * the program's resources when that one is null.
 */
#include "scanimageprovider.h"

#include "imagecamerahandler.h"

ScanImageProvider::ScanImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage ScanImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(id)
    Q_UNUSED(size)
    Q_UNUSED(requestedSize)
    const QImage scanned = ImageCameraHandler::instanceScanImage();
    return scanned.isNull() ? QImage(QStringLiteral(":/images/boot.png"), "png") : scanned;
}
