#pragma once

#include <QByteArray>

// Pictures from outside that must not be decoded: each is small on the wire and large in memory.
namespace picturebombs {

// A PNG that declares width x height pixels and carries almost none of them.
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// A well-formed PNG (one grey, a few tens of kilobytes) with a few more pixels than a picture from
// outside may have; made once per process.
QByteArray pngOverThePixelBound();

// Both, for tables of cases: name and bytes.
struct Bomb
{
    const char *name;
    QByteArray bytes;
};
QList<Bomb> all();

} // namespace picturebombs
