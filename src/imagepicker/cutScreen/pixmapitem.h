#pragma once

#include <QPixmap>
#include <QQuickPaintedItem>

// A QML item that shows a picture (a screen grab, typically), can grab the primary screen itself
// and saves a part of its picture as a JPEG file.
class PixmapItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QPixmap source READ pixmap WRITE setPixmap NOTIFY sourceChangedSignal)

public:
    explicit PixmapItem(QQuickItem *parent = nullptr);

    QPixmap pixmap() const { return m_pixmap; }
    Q_INVOKABLE void setPixmap(QPixmap pixmap);
    // The new grab shows only once something else repaints the item.
    Q_INVOKABLE void getFullScreen();
    Q_INVOKABLE bool saveToImage(int x, int y, int width, int height);

    void paint(QPainter *painter) override;

signals:
    void sourceChangedSignal();
    void imageMaked(QString fileName, QString filePath);
    void painted();

private:
    QPixmap m_pixmap;
};
