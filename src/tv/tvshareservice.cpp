/*
 * Builds the TV share service's addresses and posts multipart forms to them. The host and port
 * come from the installation setting, or from the defaults if that is empty or malformed. sendText
 * goes through postFields to post, which hands the reply back to the caller; its outcome arrives
 * through the caller's own manager.
 */
#include "tvshareservice.h"

#include "customized_version/customizedversion.h"
#include "tv/httpform.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

const char *const TvShareService::kHostKey = "TV_SHARE_HOST";
const char *const TvShareService::kDefaultHost = "tvshare.example.invalid";

namespace {

// The host and port installConfig.ini names; false when it names none, or something else.
bool configuredHost(QString *host, int *port)
{
    const QString configured =
        CustomizedVersion::installSetting(QLatin1String(TvShareService::kHostKey)).toString().trimmed();
    if (configured.isEmpty())
        return false;
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9.-]+)(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(configured);
    // "box.local:8080" gives port 8080 and "box.local" the default port. "box.local:70000" fits
    // the pattern but fails the range test, as does port 0. Five digits at most keep toInt from
    // overflowing. Text that does not match also yields the default port here, so hasMatch must be
    // tested too.
    const int givenPort = match.captured(2).isEmpty() ? TvShareService::kDefaultPort : match.captured(2).toInt();
    if (!match.hasMatch() || givenPort <= 0 || givenPort > 65535) {
        qWarning() << "installConfig.ini:" << TvShareService::kHostKey << "is not a host or host:port:" << configured
                   << "- the TV share service is unset";
        return false;
    }
    *host = match.captured(1);
    *port = givenPort;
    return true;
}

} // namespace

bool TvShareService::isSet()
{
    QString host;
    int port = 0;
    return configuredHost(&host, &port);
}

QUrl TvShareService::url(const QString &path)
{
    QString host = QLatin1String(kDefaultHost);
    int port = kDefaultPort;
    // The result can be ignored: host and port are written only on success, so otherwise the
    // defaults above stand.
    configuredHost(&host, &port);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    // The path must come without a leading slash: "send_msg.do" becomes "/wexp/send_msg.do".
    url.setPath(QStringLiteral("/wexp/") + path);
    return url;
}

QNetworkReply *TvShareService::post(QNetworkAccessManager *manager, const QString &path, QHttpMultiPart *body)
{
    QNetworkRequest request = HttpForm::request(url(path));
    HttpForm::setMultipartHeader(request);
    QNetworkReply *reply = manager->post(request, body);
    // Ties the body's life to the reply, so a caller that deletes the reply frees both.
    body->setParent(reply);
    return reply;
}

QNetworkReply *TvShareService::postFields(QNetworkAccessManager *manager, const QString &path,
                                          const QList<QPair<QString, QString>> &fields)
{
    QHttpMultiPart *body = HttpForm::newMultipart();
    for (const auto &field : fields)
        HttpForm::addTextPart(body, field.first, field.second);
    return post(manager, path, body);
}

QNetworkReply *TvShareService::sendText(QNetworkAccessManager *manager, const QString &canum, const QString &wexnum,
                                        const QString &content)
{
    return postFields(manager, QStringLiteral("send_msg.do"),
                      {{QStringLiteral("canum"), canum},
                       {QStringLiteral("wexnum"), wexnum},
                       {QStringLiteral("content"), content}});
}
