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
// refused without decoding; each refusal is logged with its source and declared size.
class CHATWIRE_EXPORT BoundedImageLoader
{
public:
    enum Verdict { Accepted, TooManyBytes, NotAPicture, TooManyPixels };

    // The verdict on bytes from their header alone; declared receives the size they declare.
    static Verdict check(const QByteArray &bytes, QSize *declared = nullptr);
    // check(), logged with source when the picture is refused.
    static bool acceptable(const QByteArray &bytes, const QString &source);

    // The decoded picture; a null image, logged, when it is refused or does not decode.
    static QImage fromData(const QByteArray &bytes, const QString &source);
    static QImage fromFile(const QString &path);
    // A picture file kept on this machine (a stored chat picture, one the user picked): the reader
    // takes it from the disk as it decodes, so its length does not matter, only its pixels do.
    static QImage fromStoredFile(const QString &path);

    static const char *describe(Verdict verdict);

private:
    // maxBytes < 0: any length.
    static Verdict checkDevice(QIODevice *device, QSize *declared, qint64 maxBytes);
    static QImage read(QIODevice *device, const QString &source, qint64 maxBytes);
    static QImage readFile(const QString &path, qint64 maxBytes);
};
