/*
 * Converts pictures between image files and Base64 text for chat messages. Encoding lowers the
 * rate by 5 % per pass until the raw pixels fit the limit, then writes a JPEG. Decoding expands
 * the text within fixed bounds and stores the picture under a new name in the user's documents
 * folder.
 */
#include "imagecodec.h"

#include "boundedimageloader.h"
#include "kvrcrypt.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QUuid>

namespace chatwire {

// Example: a 1000x500 image with 4 bytes per pixel at rate 1.0 is first scaled to 350x175, which
// is 245000 bytes and too many. The sixth pass, at a rate of about 0.774, gives 270x135 or 145800
// bytes, which fits.
QString encodeImage(const QString &path, float rate, ImageEncoding encoding)
{
    const bool verbose = encoding == ImageEncoding::PlainWithLog;
    for (;;) {
        const QImage image(path);
        if (image.isNull()) {
            qCritical().noquote() << "ERROR:image not loaded:" << path;
            return QString();
        }
        const qint64 rawBytes = image.sizeInBytes();
        const int side = int(rate * float(ImageCodec::BaseSide));
        if (verbose) {
            qDebug() << "[getImageEncodeStr]: image:" << rawBytes;
            qDebug() << "[getImageEncodeStr]: image  Size:" << ImageCodec::BaseSide;
            qDebug() << "[getImageEncodeStr]: image:" << rawBytes << " rate=" << rate << " scaleSize=" << side;
        }
        // At rate 1.0 or more, an image that already fits keeps its size, even if it is wider than
        // side.
        const bool mustShrink = rate < 1.0f || rawBytes > ImageCodec::MaxRawBytes;
        QImage small = image;
        // An image already within side is left alone, so nothing is ever enlarged.
        if (mustShrink && (image.width() > side || image.height() > side)) {
            small = image.width() > image.height() ? image.scaledToWidth(side, Qt::FastTransformation)
                                                   : image.scaledToHeight(side, Qt::FastTransformation);
        }
        // Scaling to a side of 0 gives a null image. This ends the loop once the rate has dropped
        // below 1/350.
        if (small.isNull()) {
            qCritical().noquote() << "ERROR:image cannot be made small enough:" << path;
            return QString();
        }
        const qint64 smallBytes = small.sizeInBytes();
        if (verbose)
            qDebug() << "[getImageEncodeStr]: image_small size:" << smallBytes;
        if (smallBytes <= ImageCodec::MaxRawBytes) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            small.save(&buffer, "jpg");
            // getDecodeImagePath() reads only the Compressed form, since it expects the length
            // that qCompress puts before the data.
            const QString encoded
                = QString::fromLatin1((encoding == ImageEncoding::Compressed ? qCompress(jpeg, 9) : jpeg).toBase64());
            if (verbose)
                qDebug() << "[getImageEncodeStr]: imageStr len:" << encoded.size();
            return encoded;
        }
        const float next = float(double(rate) * 0.95);
        if (verbose)
            qDebug() << "[getImageEncodeStr]: image_small size:" << smallBytes << " > " << ImageCodec::MaxRawBytes
                     << " need resize:" << next;
        rate = next;
    }
}

} // namespace chatwire

QString ImageCodec::getEncodeImageStr(QString path, float rate)
{
    return chatwire::encodeImage(path, rate, chatwire::ImageEncoding::Compressed);
}

QString ImageCodec::getDecodeImagePath(QString &encoded)
{
    QByteArray file = KvrCrypt::uncompressBounded(QByteArray::fromBase64(encoded.toLocal8Bit()), MaxDecodedFileBytes);
    const QImage image = file.isEmpty() ? QImage() : BoundedImageLoader::fromData(file, QStringLiteral("a chat picture"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = folder + QLatin1Char('/')
        + QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')) + QStringLiteral(".jpg");
    // The order matters: without a decoded image neither the folder nor a file is created. The
    // ".jpg" suffix makes save() write JPEG whatever format came in.
    if (!image.isNull() && QDir().mkpath(folder) && image.save(path))
        return path;
    qCritical().noquote() << "ERROR !:Image save failed:" << path;
    return QString();
}
