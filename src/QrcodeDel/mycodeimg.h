#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QQuickPaintedItem>
#include <QSize>

struct ProfileConfig;

// Shows the default server profile as a QR code: the whole profile (keys "a" to "l") or a short
// code with the application server's host and port and a configuration number (keys "a", "b"),
// each as indented JSON. The code can be saved as a picture file.
class Mycodeimg : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QPixmap source READ pixmap WRITE setPixmap NOTIFY sourceChangedSignal)
public:
    explicit Mycodeimg(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    Q_INVOKABLE void qRCodeGenerate(int width, int height);
    Q_INVOKABLE void qRSimplifyCodeGenerate(int width, int height, int imageId);
    Q_INVOKABLE QPixmap pixmap() const { return m_pixmap; }
    Q_INVOKABLE void setPixmap(QPixmap pixmap);
    // Asks where to save, writes the code there and offers the user a copy in the pictures folder;
    // false when the dialog is cancelled, the name has no known picture suffix or a write fails.
    Q_INVOKABLE bool saveImg();
    Q_INVOKABLE int getImageId() const { return m_imageId; }

    // The drawing's geometry and icon; nothing sets them, so codes are drawn with the defaults.
    void setQRcodeSize(QSize size);
    void setQRcodeInfo(QByteArray info);
    void setQRcodeIcon(const QPixmap &icon, double percent);
    void setQRcodeMargin(const int &margin);

    QByteArray info() const { return m_info; }

    // The payloads as the code holds them (UTF-8, indented, a final line break).
    static QByteArray profilePayload(const ProfileConfig &profile);
    static QByteArray shortPayload(const ProfileConfig &profile, int imageId);

signals:
    void sourceChangedSignal();
    void painted();

private:
    // Encodes info, draws it on the 300 x 300 canvas and shows it at the requested size; an
    // encoder failure shows a white picture.
    void drawCode(int width, int height);

    bool m_caseSensitive = true;
    int m_margin = 10;
    QSize m_qrSize {300, 300};
    QPixmap m_icon;
    double m_iconShare = 0.23;
    QByteArray m_info;
    QColor m_foreground {QStringLiteral("black")};
    QColor m_background {QStringLiteral("white")};
    int m_hint = 2; // 8-bit mode
    int m_level = 1; // error correction M
    QPixmap m_pixmap;
    int m_imageId = -1;
};
