#include "boundedimageloader.h"

#include "imagecodec.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>

namespace {
void logRefusal(const QString &source, BoundedImageLoader::Verdict verdict, qint64 bytes, const QSize &declared)
{
    qWarning().noquote() << "picture refused from" << source << ":" << BoundedImageLoader::describe(verdict) << "("
                         << bytes << "bytes, declared" << declared.width() << "x" << declared.height() << ")";
}
} // namespace

BoundedImageLoader::Verdict BoundedImageLoader::checkDevice(QIODevice *device, QSize *declared, qint64 maxBytes)
{
    if (maxBytes >= 0 && device->size() > maxBytes)
        return TooManyBytes;
    QImageReader reader(device);
    const QSize size = reader.size();
    device->seek(0);
    if (declared)
        *declared = size;
    // A format that cannot tell its size without decoding is refused with the rest: its size is
    // unknown until it has been allocated.
    if (!size.isValid())
        return NotAPicture;
    if (qint64(size.width()) * size.height() > ImageCodec::MaxDecodedPixels)
        return TooManyPixels;
    return Accepted;
}

BoundedImageLoader::Verdict BoundedImageLoader::check(const QByteArray &bytes, QSize *declared)
{
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return NotAPicture;
    return checkDevice(&buffer, declared, ImageCodec::MaxDecodedFileBytes);
}

bool BoundedImageLoader::acceptable(const QByteArray &bytes, const QString &source)
{
    QSize declared;
    const Verdict verdict = check(bytes, &declared);
    if (verdict != Accepted)
        logRefusal(source, verdict, bytes.size(), declared);
    return verdict == Accepted;
}

QImage BoundedImageLoader::read(QIODevice *device, const QString &source, qint64 maxBytes)
{
    QSize declared;
    const Verdict verdict = checkDevice(device, &declared, maxBytes);
    if (verdict != Accepted) {
        logRefusal(source, verdict, device->size(), declared);
        return QImage();
    }
    QImageReader reader(device);
    const QImage image = reader.read();
    if (image.isNull())
        qWarning().noquote() << "picture from" << source << "does not decode:" << reader.errorString();
    return image;
}

QImage BoundedImageLoader::fromData(const QByteArray &bytes, const QString &source)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    return read(&buffer, source, ImageCodec::MaxDecodedFileBytes);
}

QImage BoundedImageLoader::fromFile(const QString &path)
{
    return readFile(path, ImageCodec::MaxDecodedFileBytes);
}

QImage BoundedImageLoader::fromStoredFile(const QString &path)
{
    return readFile(path, -1);
}

QImage BoundedImageLoader::readFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "picture cannot be read:" << path << file.errorString();
        return QImage();
    }
    return read(&file, path, maxBytes);
}

const char *BoundedImageLoader::describe(Verdict verdict)
{
    switch (verdict) {
    case Accepted:
        return "accepted";
    case TooManyBytes:
        return "file larger than a picture may be";
    case NotAPicture:
        return "no picture of a known size";
    case TooManyPixels:
        return "more pixels than a picture may have";
    }
    return "refused";
}
