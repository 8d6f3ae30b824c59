#include "boundedimageloader.h"

#include "imagecodec.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QPair>
#include <QtEndian>

#include <climits>

namespace {

// Enough of the start for any signature, and for the blanks and marks a drawing may open with.
constexpr qint64 kContentSniffBytes = 1024;

// The format of a picture Qt decodes here, known by its first bytes as each decoder knows its own;
// empty for anything else. Nothing else decides it: Qt's own probing asks every reader, and the
// drawing reader measures, or first inflates, whatever it is shown.
QByteArray formatOf(const QByteArray &start)
{
    static const QList<QPair<QByteArray, QByteArray>> signatures {{QByteArray("\x89PNG\r\n\x1a\n", 8), "png"},
                                                                  {QByteArray("\xff\xd8", 2), "jpeg"},
                                                                  {"GIF87a", "gif"},
                                                                  {"GIF89a", "gif"},
                                                                  {"BM", "bmp"},
                                                                  {QByteArray("\0\0\1\0", 4), "ico"},
                                                                  {QByteArray("\0\0\2\0", 4), "cur"},
                                                                  {"P1", "pbm"},
                                                                  {"P4", "pbm"},
                                                                  {"P2", "pgm"},
                                                                  {"P5", "pgm"},
                                                                  {"P3", "ppm"},
                                                                  {"P6", "ppm"},
                                                                  {"#define", "xbm"},
                                                                  {"/* XPM */", "xpm"}};
    for (const auto &signature : signatures) {
        if (start.startsWith(signature.first))
            return signature.second;
    }
    return QByteArray();
}

// Whether the first bytes begin a drawing (SVG), plain or compressed (SVGZ: gzip, whose content
// cannot be known without inflating it): an XML document, however it opens (a byte-order mark,
// blanks, a prolog, a comment, a document type), or an element named "svg".
bool isDrawing(const QByteArray &start)
{
    if (start.startsWith("\x1f\x8b"))
        return true;
    int at = start.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (at < start.size() && QChar::isSpace(uchar(start.at(at))))
        ++at;
    if (at >= start.size() || start.at(at) != '<')
        return false;
    ++at;
    if (at < start.size() && (start.at(at) == '?' || start.at(at) == '!'))
        return true;
    int end = at;
    while (end < start.size()
           && (QChar::isLetterOrNumber(uchar(start.at(end))) || start.at(end) == ':' || start.at(end) == '-'
               || start.at(end) == '_' || start.at(end) == '.'))
        ++end;
    const QByteArray name = start.mid(at, end - at).toLower();
    return name == "svg" || name.endsWith(":svg");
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

BoundedImageLoader::Verdict BoundedImageLoader::checkDevice(QIODevice *device, QSize *declared, qint64 maxBytes,
                                                            QByteArray *formatOut)
{
    if (declared)
        *declared = QSize();
    if (maxBytes >= 0 && device->size() > maxBytes)
        return TooManyBytes;
    const QByteArray start = device->peek(kContentSniffBytes);
    const QByteArray format = formatOf(start);
    if (format.isEmpty())
        return isDrawing(start) ? RefusedFormat : NotAPicture;
    if (formatOut)
        *formatOut = format;
    // Only the reader of that format is asked, whatever the others would say of the bytes.
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    QSize size = reader.size();
    if (declared)
        *declared = size;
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
    QByteArray format;
    const Verdict verdict = checkDevice(device, &declared, maxBytes, &format);
    if (verdictOut)
        *verdictOut = verdict;
    if (verdict != Accepted) {
        logRefusal(source, verdict, device->size(), declared);
        return QImage();
    }
    // The decoder the check chose, whatever the name says.
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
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
