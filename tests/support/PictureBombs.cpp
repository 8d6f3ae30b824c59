/*
 * Builds pictures whose declared or unpacked size is far beyond their byte count, to feed to a
 * loader that has to refuse them. Most are put together by hand from header fields and text; one
 * PNG comes from Qt's own encoder. all() gathers them into a table with the expected refusal. The
 * two costly ones are kept in function statics, while the others are built again on each call.
 */
#include "PictureBombs.h"

#include "GzipStream.h"

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QtEndian>

#include <zlib.h>

namespace picturebombs {

QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    ihdr.append(size, 8).append("\x08\x06\x00\x00\x00", 5);
    // Takes the four-letter type and the data as one array, since the checksum covers both while
    // the length counts the data alone: the 17 bytes of ihdr give a length of 13.
    auto chunk = [](const QByteArray &typeAndData) {
        char field[4];
        QByteArray out;
        qToBigEndian(quint32(typeAndData.size() - 4), field);
        out.append(field, 4).append(typeAndData);
        qToBigEndian(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size()))),
            field);
        return out.append(field, 4);
    };
    // qCompress puts a four-byte length before the zlib stream; PNG image data is the bare stream,
    // so mid(4) cuts it off.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk(QByteArray("IDAT") + qCompress("x").mid(4))
        + chunk("IEND");
}

QByteArray pngOverThePixelBound()
{
    static const QByteArray png = [] {
        // 6400 x 6400 is 40.96 million pixels, just over the bound of 40 million.
        QImage grey(6400, 6400, QImage::Format_Grayscale8);
        // A single grey level, saved at quality 0 for the strongest compression, keeps the file
        // small.
        grey.fill(128);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "PNG", 0);
        return bytes;
    }();
    return png;
}

QByteArray iconHolding(const QByteArray &png)
{
    // Lengths are passed explicitly because these literals contain zero bytes, at which a plain C
    // string would end.
    QByteArray icon("\0\0\1\0\1\0", 6);
    char field[4];
    icon.append("\0\0\0\0\1\0\x20\0", 8); // 256 x 256, 1 plane, 32 bits
    qToLittleEndian(quint32(png.size()), field);
    icon.append(field, 4);
    // The PNG starts right after the 6-byte header and the one 16-byte entry, at offset 22.
    qToLittleEndian(quint32(6 + 16), field);
    icon.append(field, 4);
    return icon + png;
}

QByteArray animationWithFrame(quint16 width, quint16 height)
{
    // Two colours, black and white, in the global table.
    QByteArray gif("GIF89a\1\0\1\0\x80\0\0\0\0\0\xff\xff\xff", 19);
    char field[2];
    gif.append("\x2c\0\0\0\0", 5);
    // GIF stores sizes low byte first in two bytes, so 8000 becomes 0x40 0x1f.
    qToLittleEndian(width, field);
    gif.append(field, 2);
    qToLittleEndian(height, field);
    gif.append(field, 2);
    // One pixel's codes: clear, colour 0, end.
    return gif.append("\0\2\2\x44\x01\0\x3b", 7);
}

QByteArray drawingOfNestedUses(bool sized)
{
    QByteArray svg(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")");
    // Without a size of its own, the drawing's size is the bounds of all it draws.
    svg += sized ? R"( width="64" height="64">)" : ">";
    svg += R"(<defs><rect id="l0" width="1" height="1"/>)";
    // Each group uses the one below ten times: l1 draws 10 rectangles, l2 100 and l9
    // 1,000,000,000, from only 90 use elements in the groups.
    for (int level = 1; level <= 9; ++level) {
        svg += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int i = 0; i < 10; ++i)
            svg += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        svg += "</g>";
    }
    return svg + R"(</defs><use xlink:href="#l9"/></svg>)";
}

QByteArray compressedDrawing(qint64 inflated)
{
    // The filler is blanks inside an XML comment, so the size comes from text that draws nothing,
    // and one repeated character compresses very well.
    return gzipped(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><!--)", ' ', inflated,
                   "--></svg>");
}

// Made once per process.
const QByteArray &compressedDrawingOf256MiB()
{
    static const QByteArray drawing = compressedDrawing(qint64(256) << 20);
    return drawing;
}

QList<Bomb> all()
{
    // The sizes below all exceed the bound of 40 million pixels: 8000 x 8000 is 64 million and
    // 16384 x 16384 about 268 million.
    static const char *pixels = "more pixels than a picture may have";
    return {
        {"400 megapixels declared in a header", pngHeaderOnly(20000, 20000), "bomb.png", pixels},
        {"well-formed, over the pixel bound", pngOverThePixelBound(), "bomb.png", pixels},
        {"icon holding 400 megapixels", iconHolding(pngHeaderOnly(20000, 20000)), "bomb.ico", pixels},
        {"icon named as a photo", iconHolding(pngHeaderOnly(16384, 16384)), "photo.jpg", pixels},
        {"animation frame over its screen", animationWithFrame(8000, 8000), "bomb.gif", pixels},
        {"drawing named as a photo", drawingOfNestedUses(), "photo.jpg", "a kind of picture not taken from outside"},
        {"drawing without a size named as a photo", drawingOfNestedUses(false), "sizeless.jpg",
         "a kind of picture not taken from outside"},
        {"compressed drawing named as a PNG", compressedDrawingOf256MiB(), "compressed.png",
         "a kind of picture not taken from outside"}};
}

} // namespace picturebombs
