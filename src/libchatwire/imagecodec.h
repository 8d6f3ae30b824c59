#pragma once

#include "chatwire_global.h"

#include <QString>

// An image file as a short text (JPEG, compressed, Base64) and such a text back as a JPEG file.
class CHATWIRE_EXPORT ImageCodec
{
public:
    ImageCodec() = default;

    // The raw pixel data of the encoded image stays within this many bytes.
    static constexpr int MaxRawBytes = 150000;
    // rate x this many pixels is the longer side of an image that must be made smaller.
    static constexpr int BaseSide = 350;
    // A received picture may expand to at most this many bytes of image file, and declare at most
    // this many pixels: a short message must not make us allocate gigabytes.
    static constexpr int MaxDecodedFileBytes = 8 * 1024 * 1024;
    static constexpr qint64 MaxDecodedPixels = 40 * 1000 * 1000;

    QString getEncodeImageStr(QString path, float rate);
    QString getDecodeImagePath(QString &encoded);
};

namespace chatwire {

enum class ImageEncoding {
    Compressed, // qCompress before Base64, quiet
    PlainWithLog, // Base64 of the JPEG bytes, every step logged
};

// Shrinks the image until its raw data fits ImageCodec::MaxRawBytes and encodes it; "" on failure.
QString encodeImage(const QString &path, float rate, ImageEncoding encoding);

} // namespace chatwire
