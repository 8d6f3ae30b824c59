#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QQuickPaintedItem>

// A QML item that shows a picture given as Base64 text.
class ImageView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QByteArray source READ getSource WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool isvalid READ getValid WRITE setValid NOTIFY validChanged)
    Q_PROPERTY(int sourceradius MEMBER m_sourceradius)

public:
    explicit ImageView(QQuickPaintedItem *parent = nullptr);

    QByteArray getSource() const { return m_source; }
    void setSource(QByteArray source);
    bool getValid() const { return m_valid; }
    void setValid(bool valid);

    // The picture as a round-cornered square of side 2 * radius.
    QPixmap pixmapToRound(const QPixmap &src, int radius);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged(QByteArray source);
    void validChanged(bool valid);

private:
    QByteArray m_source;
    bool m_valid = false;
    QPixmap m_pixmap;
    int m_sourceradius = 0;
};
