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
