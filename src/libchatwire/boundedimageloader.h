#pragma once

#include "chatwire_global.h"

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Decodes pictures that arrive from outside (server head images, member avatars, chat pictures,
// address-book photos) within ImageCodec's bounds. Qt decodes whatever size a header declares: a
// PNG header of a hundred bytes can ask for gigabytes. The declared size is read first, and a
// picture whose file is too large, whose size cannot be read or whose pixels exceed the bound is
// refused without decoding; each refusal is logged with its source and declared size. The format
// is taken from the first bytes, as the decoder would take it, never from a file name, and no
// reader but that format's is asked anything; pictures that
// hold others (icon entries, animation frames) are bounded by the largest they hold, and drawings
// (SVG), whose cost has nothing to do with their declared size, are not taken from outside.
class CHATWIRE_EXPORT BoundedImageLoader
{
public:
    enum Verdict { Accepted, TooManyBytes, NotAPicture, TooManyPixels, RefusedFormat };

    // The verdict on bytes from their header alone; declared receives the size they declare.
    static Verdict check(const QByteArray &bytes, QSize *declared = nullptr);
    // check(), logged with source when the picture is refused.
    static bool acceptable(const QByteArray &bytes, const QString &source);

    // The decoded picture; a null image, logged, when it is refused or does not decode.
    static QImage fromData(const QByteArray &bytes, const QString &source);
    static QImage fromFile(const QString &path);
    // A picture file kept on this machine (a stored chat picture, one the user picked): the reader
    // takes it from the disk as it decodes, so its length does not matter, only its pixels do.
    // verdict, when given, receives why a picture was refused (Accepted when it was not refused
    // but did not decode either).
    static QImage fromStoredFile(const QString &path, Verdict *verdict = nullptr);

    static const char *describe(Verdict verdict);

private:
    // maxBytes < 0: any length. format, when given, receives the format decided from the content.
    static Verdict checkDevice(QIODevice *device, QSize *declared, qint64 maxBytes, QByteArray *format = nullptr);
    static QImage read(QIODevice *device, const QString &source, qint64 maxBytes, Verdict *verdict = nullptr);
    static QImage readFile(const QString &path, qint64 maxBytes, Verdict *verdict = nullptr);
};
