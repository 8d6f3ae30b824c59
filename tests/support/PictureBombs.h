#pragma once

#include <QByteArray>
#include <QList>

// Pictures from outside that must not be decoded: each is small on the wire and large in memory.
namespace picturebombs {

// A PNG that declares width x height pixels and carries almost none of them.
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// A well-formed PNG (one grey, a few tens of kilobytes) with a few more pixels than a picture from
// outside may have; made once per process.
QByteArray pngOverThePixelBound();

// An icon file whose one entry is the given PNG (its directory says 256 x 256).
QByteArray iconHolding(const QByteArray &png);

// A GIF whose logical screen is one pixel and whose frame is width x height.
QByteArray animationWithFrame(quint16 width, quint16 height);

// A small drawing of nested "use" elements: a billion rectangles to render; without a size, a
// billion to measure before it can say how large it is.
QByteArray drawingOfNestedUses(bool sized = true);

// A drawing of inflated bytes, gzip-compressed (SVGZ): about a thousandth of that on the wire.
QByteArray compressedDrawing(qint64 inflated);

// Each, for tables of cases: name, bytes, the file name it arrives under (the name may lie), and
// the reason the loader gives for refusing it.
struct Bomb
{
    const char *name;
    QByteArray bytes;
    const char *fileName;
    const char *reason;
};
QList<Bomb> all();

} // namespace picturebombs
