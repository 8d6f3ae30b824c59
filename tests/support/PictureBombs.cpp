#include "PictureBombs.h"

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
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk(QByteArray("IDAT") + qCompress("x").mid(4))
        + chunk("IEND");
}

QByteArray pngOverThePixelBound()
{
    static const QByteArray png = [] {
        // 6400 x 6400 is 40.96 million pixels, just over the bound of 40 million.
        QImage grey(6400, 6400, QImage::Format_Grayscale8);
        grey.fill(128);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "PNG", 0);
        return bytes;
    }();
    return png;
}

QList<Bomb> all()
{
    return {{"400 megapixels declared in a header", pngHeaderOnly(20000, 20000)},
            {"well-formed, over the pixel bound", pngOverThePixelBound()}};
}

} // namespace picturebombs
