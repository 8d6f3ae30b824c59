/*
 * Decodes Base64 text into a pixmap and paints it stretched over the item. setSource decodes once
 * and requests a repaint; paint draws only while the valid flag is set.
 */
#include "imageview.h"

#include "libchatwire/boundedimageloader.h"

#include <QBitmap>
#include <QPainter>

ImageView::ImageView(QQuickPaintedItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(QQuickItem::ItemHasContents, true);
    setRenderTarget(QQuickPaintedItem::Image);
    setAntialiasing(true);
    m_sourceradius = int(width());
}

void ImageView::setSource(QByteArray source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Pages hand over whatever they were sent.
    const QImage picture = BoundedImageLoader::fromData(QByteArray::fromBase64(m_source),
                                                        QStringLiteral("the picture of an image view"));
    const bool loaded = !picture.isNull();
    m_pixmap = loaded ? QPixmap::fromImage(picture) : QPixmap();
    // The pixmap and the flag are updated before sourceChanged goes out, so its handlers see the
    // state of the new picture.
    setValid(loaded);
    update();
    emit sourceChanged(m_source);
}

void ImageView::setValid(bool valid)
{
    if (valid == m_valid)
        return;
    m_valid = valid;
    emit validChanged(m_valid);
}

QPixmap ImageView::pixmapToRound(const QPixmap &src, int radius)
{
    if (src.isNull())
        return QPixmap();
    const QSize size(2 * radius, 2 * radius);
    QPixmap round = src.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QBitmap mask(size);
    // In the mask, color0 hides a pixel and color1 shows it.
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::color1);
    painter.setBrush(Qt::color1);
    // Qt limits a corner radius to half the side: radius 50 gives a 100-pixel square and a full
    // circle, while radius 150 gives 300 pixels with 99-pixel corners.
    painter.drawRoundedRect(0, 0, size.width(), size.height(), 99, 99);
    painter.end();
    round.setMask(mask);
    return round;
}

void ImageView::paint(QPainter *painter)
{
    if (!m_valid)
        return;
    const QRect target = contentsBoundingRect().toRect();
    painter->drawPixmap(target, m_pixmap.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
