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

    static const char *describe(Verdict verdict);

private:
    static Verdict checkDevice(QIODevice *device, QSize *declared);
    static QImage read(QIODevice *device, const QString &source);
};
