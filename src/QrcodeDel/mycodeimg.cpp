/*
 * Turns the default server profile into JSON text and shows it as a QR code. Both generate methods
 * fill m_info and call drawCode, which encodes the text, paints it on a fixed canvas and passes
 * the scaled result to setPixmap; that schedules paint. The setters for size, icon and margin
 * merely store values, so they show from the next generated code on.
 */
#include "mycodeimg.h"

#include "common/filedialogs.h"
#include "database/ProfileConfig.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <qrencode.h>

namespace {
// Port 5060 on "host" gives "host:5060"; a server left unset still gives a colon and its port
// number.
QString hostAndPort(const ServerConfigure &server)
{
    return server.serverAddr + QLatin1Char(':') + QString::number(server.port);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

Mycodeimg::Mycodeimg(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

QByteArray Mycodeimg::profilePayload(const ProfileConfig &profile)
{
    // The one-letter keys are all a reader of the code has to go by, so changing one breaks
    // scanners that expect it.
    QJsonObject payload;
    payload.insert(QStringLiteral("a"), profile.profile_name);
    payload.insert(QStringLiteral("b"), hostAndPort(profile.assServer));
    payload.insert(QStringLiteral("c"), profile.appServerBaseUrl);
    payload.insert(QStringLiteral("d"), hostAndPort(profile.imServer));
    payload.insert(QStringLiteral("e"), hostAndPort(profile.pushServer));
    payload.insert(QStringLiteral("f"), hostAndPort(profile.sipServer));
    payload.insert(QStringLiteral("g"), profile.sipServer.domain);
    // A transport outside 0 to 2 leaves "h" out altogether, so a reader must cope with its
    // absence.
    switch (int(profile.sipServer.transport)) {
    case 0:
        payload.insert(QStringLiteral("h"), QStringLiteral("UDP"));
        break;
    case 1:
        payload.insert(QStringLiteral("h"), QStringLiteral("TCP"));
        break;
    case 2:
        payload.insert(QStringLiteral("h"), QStringLiteral("TLS"));
        break;
    default:
        break;
    }
    payload.insert(QStringLiteral("i"), flag(profile.sipServer.authWithDomain));
    payload.insert(QStringLiteral("j"), flag(profile.sipServer.useIMS3GPP));
    payload.insert(QStringLiteral("k"), QString::number(profile.directsip));
    payload.insert(QStringLiteral("l"), hostAndPort(profile.meetServer));
    return QJsonDocument(payload).toJson(QJsonDocument::Indented);
}

QByteArray Mycodeimg::shortPayload(const ProfileConfig &profile, int imageId)
{
    // "scheme://host:port/path": the third part is the host with its port. A base URL without
    // one gives an empty host rather than reading past its parts.
    const QStringList parts = profile.appServerBaseUrl.split(QLatin1Char('/'));
    QJsonObject payload;
    payload.insert(QStringLiteral("a"), imageId);
    payload.insert(QStringLiteral("b"), parts.size() > 2 ? parts.at(2) : QString());
    return QJsonDocument(payload).toJson(QJsonDocument::Indented);
}

void Mycodeimg::qRCodeGenerate(int width, int height)
{
    m_info = profilePayload(PhoneSettings::instance()->getDefaultProfileConfig());
    drawCode(width, height);
}

void Mycodeimg::qRSimplifyCodeGenerate(int width, int height, int imageId)
{
    m_info = shortPayload(PhoneSettings::instance()->getDefaultProfileConfig(), imageId);
    drawCode(width, height);
}

void Mycodeimg::drawCode(int width, int height)
{
    QPixmap canvas(300, 300);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is scaled, so that all drawing is
        // finished by then.
        QPainter painter(&canvas);
        // Version 2 is a minimum: the library picks a larger symbol if the text needs it. The text
        // is read as a C string, up to its first zero byte.
        QRcode *code = QRcode_encodeString(m_info.constData(), 2, QRecLevel(m_level), QRencodeMode(m_hint),
                                           m_caseSensitive ? 1 : 0);
        if (code) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_background);
            painter.drawRect(0, 0, m_qrSize.width(), m_qrSize.height());
            const int modules = code->width;
            // Kept as a fraction so that the modules fill the area exactly: size 300, margin 10
            // and 25 modules give 280 / 25 = 11.2 pixels.
            const double side = double(m_qrSize.width() - 2 * m_margin) / modules;
            painter.setBrush(m_foreground);
            for (int y = 0; y < modules; ++y) {
                for (int x = 0; x < modules; ++x) {
                    // Only the lowest bit says whether a module is dark; the library uses the
                    // other bits for its own marks.
                    if (code->data[y * modules + x] & 1)
                        painter.drawRect(QRectF(m_margin + x * side, m_margin + y * side, side, side));
                }
            }
            QRcode_free(code);
            if (!m_icon.isNull()) {
                // The icon covers modules in the middle, which the reader must recover by error
                // correction, so its share has to stay small. With 280 pixels and a share of 0.3
                // it is 84 wide and starts at 108.
                const double iconSide = (m_qrSize.width() - 2 * m_margin) * m_iconShare;
                const double at = (m_qrSize.width() - iconSide) / 2;
                painter.setBrush(m_background);
                painter.drawRoundedRect(QRectF(at - 5, at - 5, iconSide + 10, iconSide + 10), 50, 50);
                painter.drawPixmap(QRectF(at, at, iconSide, iconSide), m_icon, QRectF(m_icon.rect()));
            }
        } else {
            qWarning() << "[Mycodeimg] no QR code for" << m_info.size() << "bytes";
        }
    }
    // Reached after a failed encoding too, so a blank canvas then replaces the previous code. Fast
    // scaling keeps module edges hard instead of blurring them. The canvas is square, so a request
    // for 200 x 400 yields 200 x 200.
    setPixmap(canvas.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void Mycodeimg::paint(QPainter *painter)
{
    if (m_pixmap.isNull())
        return;
    painter->drawPixmap(QRect(int(x()), int(y()), int(this->width()), int(this->height())), m_pixmap);
    emit painted();
}

void Mycodeimg::setPixmap(QPixmap pixmap)
{
    m_pixmap = pixmap;
    emit sourceChangedSignal();
    update();
}

bool Mycodeimg::saveImg()
{
    const QPixmap scaled = m_pixmap.scaled(300, 300, Qt::KeepAspectRatio, Qt::FastTransformation);
    const QString name
        = FileDialogs::saveFile(tr("保存图片"), QString(), QStringLiteral("*.bmp;; *.png;; *.jpg;; *.tif;; *.GIF"));
    if (name.isEmpty())
        return false;
    // The image format follows from the suffix of the chosen name. An empty pixmap also ends here,
    // as saving it fails.
    if (!scaled.save(name)) {
        qWarning() << "[Mycodeimg::saveImg] could not write" << name;
        return false;
    }
    // The chosen file is already written at this point, even if this step returns false.
    return FileManager::getInstance()->saveImageToLocal(name);
}

void Mycodeimg::setQRcodeSize(QSize size)
{
    if (size != m_qrSize)
        m_qrSize = size;
}

void Mycodeimg::setQRcodeInfo(QByteArray info)
{
    if (info != m_info)
        m_info = info;
}

void Mycodeimg::setQRcodeIcon(const QPixmap &icon, double percent)
{
    m_icon = icon;
    // percent is a fraction, not a number up to 100. Values from 0.5 up are not clamped but
    // replaced: 0.25 stays, 0.6 becomes 0.3.
    m_iconShare = percent < 0.5 ? percent : 0.3;
}

void Mycodeimg::setQRcodeMargin(const int &margin)
{
    m_margin = margin;
}
