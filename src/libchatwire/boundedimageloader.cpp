#include "boundedimageloader.h"

#include "imagecodec.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <climits>

namespace {

// What Qt decodes here, checked as each is below. Anything else (a drawing, an unknown plug-in's
// format) is not decoded from outside.
bool decodableFromOutside(const QByteArray &format)
{
    static const QList<QByteArray> formats {"png", "jpeg", "jpg", "gif", "bmp", "ico",
                                            "cur", "ppm",  "pgm", "pbm", "xbm", "xpm"};
    return formats.contains(format);
}

QByteArray readAt(QIODevice *device, qint64 offset, qint64 length)
{
    if (offset < 0 || !device->seek(offset))
        return QByteArray();
    return device->read(length);
}

qint64 pixelsOf(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// An icon file holds PNG or BMP pictures; the decoder takes each one's size from the picture
// itself where its directory entry says 0 (and from a PNG always), so both count.
QSize largestIconEntry(QIODevice *device)
{
    const QByteArray header = readAt(device, 0, 6);
    if (header.size() < 6)
        return QSize();
    const int count = qFromLittleEndian<quint16>(header.constData() + 4);
    const QByteArray entries = readAt(device, 6, qint64(count) * 16);
    QSize largest(0, 0);
    for (int i = 0; i + 16 <= entries.size(); i += 16) {
        const char *entry = entries.constData() + i;
        qint64 width = quint8(entry[0]) ? quint8(entry[0]) : 256;
        qint64 height = quint8(entry[1]) ? quint8(entry[1]) : 256;
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        const QByteArray picture = readAt(device, offset, 24);
        if (picture.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) && picture.size() >= 24) {
            width = qFromBigEndian<quint32>(picture.constData() + 16);
            height = qFromBigEndian<quint32>(picture.constData() + 20);
        } else if (picture.size() >= 12) {
            // A bitmap's height counts its mask as well; taken whole, to be on the safe side.
            width = qMax(width, qAbs(qint64(qFromLittleEndian<qint32>(picture.constData() + 4))));
            height = qMax(height, qAbs(qint64(qFromLittleEndian<qint32>(picture.constData() + 8))));
        }
        const QSize size(int(qMin<qint64>(width, INT_MAX)), int(qMin<qint64>(height, INT_MAX)));
        if (pixelsOf(size) > pixelsOf(largest))
            largest = size;
    }
    return largest;
}

// The decoder draws every frame of an animation on a canvas that covers the logical screen and
// the frame itself.
QSize largestAnimationFrame(QIODevice *device)
{
    const QByteArray header = readAt(device, 0, 13);
    if (header.size() < 13)
        return QSize();
    const int screenWidth = qFromLittleEndian<quint16>(header.constData() + 6);
    const int screenHeight = qFromLittleEndian<quint16>(header.constData() + 8);
    QSize largest(screenWidth, screenHeight);
    qint64 at = 13;
    if (quint8(header[10]) & 0x80)
        at += 3 * (2 << (quint8(header[10]) & 7));
    auto skipBlocks = [device](qint64 at) -> qint64 {
        for (;;) {
            const QByteArray length = readAt(device, at, 1);
            if (length.isEmpty())
                return -1;
            at += 1 + quint8(length[0]);
            if (quint8(length[0]) == 0)
                return at;
        }
    };
    while (at >= 0) {
        const QByteArray introducer = readAt(device, at, 1);
        if (introducer.isEmpty())
            break;
        if (introducer[0] == '\x21') {
            at = skipBlocks(at + 2);
        } else if (introducer[0] == '\x2c') {
            const QByteArray frame = readAt(device, at + 1, 9);
            if (frame.size() < 9)
                break;
            const int left = qFromLittleEndian<quint16>(frame.constData());
            const int top = qFromLittleEndian<quint16>(frame.constData() + 2);
            const int width = qFromLittleEndian<quint16>(frame.constData() + 4);
            const int height = qFromLittleEndian<quint16>(frame.constData() + 6);
            const QSize canvas(qMax(screenWidth, left + width), qMax(screenHeight, top + height));
            if (pixelsOf(canvas) > pixelsOf(largest))
                largest = canvas;
            at += 10;
            if (quint8(frame[8]) & 0x80)
                at += 3 * (2 << (quint8(frame[8]) & 7));
            at = skipBlocks(at + 1); // past the code size
        } else {
            break; // the trailer, or where the decoder stops too
        }
    }
    return largest;
}

} // namespace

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
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    QSize size = reader.size();
    if (declared)
        *declared = size;
    if (!format.isEmpty() && !decodableFromOutside(format)) {
        device->seek(0);
        return RefusedFormat;
    }
    // A format that cannot tell its size without decoding is refused with the rest: its size is
    // unknown until it has been allocated.
    if (!size.isValid()) {
        device->seek(0);
        return NotAPicture;
    }
    QSize inside;
    if (format == "ico" || format == "cur")
        inside = largestIconEntry(device);
    else if (format == "gif")
        inside = largestAnimationFrame(device);
    if (inside.isValid() && pixelsOf(inside) > pixelsOf(size))
        size = inside;
    device->seek(0);
    if (declared)
        *declared = size;
    if (pixelsOf(size) > ImageCodec::MaxDecodedPixels)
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

QImage BoundedImageLoader::read(QIODevice *device, const QString &source, qint64 maxBytes, Verdict *verdictOut)
{
    QSize declared;
    const Verdict verdict = checkDevice(device, &declared, maxBytes);
    if (verdictOut)
        *verdictOut = verdict;
    if (verdict != Accepted) {
        logRefusal(source, verdict, device->size(), declared);
        return QImage();
    }
    // The decoder the check chose, whatever the name says.
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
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

QImage BoundedImageLoader::fromStoredFile(const QString &path, Verdict *verdict)
{
    return readFile(path, -1, verdict);
}

QImage BoundedImageLoader::readFile(const QString &path, qint64 maxBytes, Verdict *verdict)
{
    if (verdict)
        *verdict = Accepted;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "picture cannot be read:" << path << file.errorString();
        return QImage();
    }
    return read(&file, path, maxBytes, verdict);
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
    case RefusedFormat:
        return "a kind of picture not taken from outside";
    }
    return "refused";
}
