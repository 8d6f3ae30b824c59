/*
 * Answers each icon request with the same built-in SVG, ignoring the id and requested size.
 */
#include "iconimageprovider.h"

#include <QImage>

IconImageProvider::IconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage IconImageProvider::requestImage(const QString &, QSize *, const QSize &)
{
    return QImage(QStringLiteral(":/images/tongxunlu2.svg"), "svg");
}
