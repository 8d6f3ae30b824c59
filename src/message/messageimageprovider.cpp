/*
 * Resolves an image id to a local file, loads it through the bounded loader and scales the result;
 * a failed load skips scaling and comes back null.
 */
#include "messageimageprovider.h"

#include "libchatwire/boundedimageloader.h"

#include <QFileInfo>
#include <QPixmap>
#include <QUrl>

namespace {
// Without a source size (either side negative) the page gets the picture as it is.
bool sizeRequested(const QSize &requestedSize)
{
    return requestedSize.width() >= 0 && requestedSize.height() >= 0;
}
} // namespace

MessageImageProvider::MessageImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QString MessageImageProvider::pathOf(const QString &id)
{
    // The literal id wins, so a file really named "a%20b.png" is found before "a b.png".
    if (QFileInfo::exists(id))
        return id;
    const QString decoded = QUrl::fromPercentEncoding(id.toUtf8());
    return QFileInfo::exists(decoded) ? decoded : id;
}

QImage MessageImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image = BoundedImageLoader::fromStoredFile(pathOf(id));
    if (!image.isNull() && sizeRequested(requestedSize)) {
        // Truncated: 101 gives 80, while 0 or 1 gives 0 and so a null image; the requested height
        // sets no limit.
        const int width = int(requestedSize.width() * 0.8);
        image = width > 0 ? image.scaledToWidth(width, Qt::SmoothTransformation) : QImage();
    }
    // Reports the size after scaling, not the file's own.
    if (size)
        *size = image.size();
    return image;
}

QPixmap MessageImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    QPixmap pixmap = QPixmap::fromImage(BoundedImageLoader::fromStoredFile(pathOf(id)));
    // A 400x300 picture requested at 200x200 becomes 200x150; a zero side yields a null pixmap.
    if (!pixmap.isNull() && sizeRequested(requestedSize))
        pixmap = requestedSize.isEmpty() ? QPixmap()
                                         : pixmap.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = pixmap.size();
    return pixmap;
}
