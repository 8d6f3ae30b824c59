/*
 * Holds one picture, set from outside or grabbed from the primary screen, paints it stretched to
 * the item's size and saves a rectangle of it as a JPEG.
 */
#include "pixmapitem.h"

#include "common/screengrab.h"
#include "imagepicker/picturefile.h"

#include <QDebug>
#include <QPainter>

PixmapItem::PixmapItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void PixmapItem::setPixmap(QPixmap pixmap)
{
    m_pixmap = pixmap;
    emit sourceChangedSignal();
    update();
}

void PixmapItem::getFullScreen()
{
    m_pixmap = ScreenGrab::primaryScreen();
    qDebug() << "get full screen data successefully...";
}

bool PixmapItem::saveToImage(int x, int y, int width, int height)
{
    const QString fileName = PictureFile::newName();
    const QString folder = PictureFile::userFolder(QStringLiteral("smsFile"));
    // An empty folder leaves the path empty, since a bare file name would point into the working
    // directory.
    const QString filePath = folder.isEmpty() ? QString() : folder + fileName;
    qDebug() << "filePath:" << filePath;
    // An empty rectangle copies the whole picture; one past the edge only what lies inside.
    if (!PictureFile::saveJpeg(PictureFile::part(m_pixmap, QRect(x, y, width, height)), filePath)) {
        qWarning() << "save failed!";
        return false;
    }
    // Sent only after a successful save, so a receiver need not check for failure.
    emit imageMaked(fileName, filePath);
    return true;
}

void PixmapItem::paint(QPainter *painter)
{
    if (m_pixmap.isNull())
        return;
    painter->drawPixmap(QRect(int(x()), int(y()), int(width()), int(height())), m_pixmap);
    emit painted();
}
