/*
 * Builds the forwarding requests as GET addresses below one base and sends them through a single
 * network manager. Each reply passes through watch, which connects its upload progress and sets
 * the uploading flag, and ends in replyFinished, which stores the status, tells the pages and
 * clears the flag. Only a query's answer goes on to the phone settings.
 */
#include "httptransfercall.h"

#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpform.h"
#include "tv/tvshareservice.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>

namespace {
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Base and path joined by exactly one "/": the profile's base address ends with one already.
QString joined(QString base, const QString &path)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + path;
}
} // namespace

HttpTransferCall::HttpTransferCall(QObject *parent)
    : UploadProgress(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    reloadAppBaseuri();
    // Connected once on the manager, so replies need no finished connection of their own.
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpTransferCall::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpForm::logSslErrors);
}

void HttpTransferCall::reloadAppBaseuri()
{
    const QString profileBase = PhoneSettings::instance()->getDefaultProfileConfig().appServerBaseUrl;
    m_baseUri = profileBase.isEmpty() ? joined(SoftPhoneManager::instance()->getDefaultAddress(),
                                               QStringLiteral("interface"))
                                      : profileBase;
}

void HttpTransferCall::HttpTransferCallQuery(QString sipnum)
{
    const QString sipuid = sipnum.contains(QLatin1Char('@'))
        ? sipnum
        : sipnum + QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain();
    get(QStringLiteral("gettransfer.do?sipuid=") + HttpForm::queryValue(sipuid), "HttpTransferCallQuery uslStr=");
}

void HttpTransferCall::HttpTransferCallActiveAll(QString sipnum, bool active)
{
    get(QStringLiteral("modifytransfer.do?sipuid=%1&tranferto=%2").arg(HttpForm::queryValue(sipnum), flag(active)),
        "uslStr=");
}

// All values go into one arg call, which fills the placeholders in a single pass. With chained
// calls, a "%2" inside an encoded number could be taken for a placeholder.
void HttpTransferCall::httpTransferCallActiveOne(int id, QString phonenum, bool active)
{
    get(QStringLiteral("modifytransfer.do?id=%1&phonenum=%2&active=%3")
            .arg(QString::number(id), HttpForm::queryValue(phonenum), flag(active)),
        "uslStr=");
}

void HttpTransferCall::sendSmstoTV(QString canum, QString wexnum, QString content)
{
    // The text is sent with this object's manager, so its reply can end in replyFinished like the
    // others.
    watch(TvShareService::sendText(m_manager, canum, wexnum, content));
}

void HttpTransferCall::get(const QString &pathAndQuery, const char *logTag)
{
    const QUrl url(joined(m_baseUri, pathAndQuery));
    qDebug().noquote() << logTag << url.toString();
    watch(m_manager->get(HttpForm::request(url)));
}

void HttpTransferCall::watch(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpTransferCall::uploadProgressSlot);
    setUploading(true);
}

void HttpTransferCall::replyFinished(QNetworkReply *reply)
{
    // The deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Reading empties the reply, so the body is kept for both the signal and the settings.
    const QByteArray body = reply->readAll();
    // A failure is logged but does not return: the pages still need the status, requestFinished
    // and the cleared uploading flag.
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "HttpTransferCall:" << reply->url().path() << "failed:" << reply->errorString();
    m_lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_lastReason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QUrl asked = reply->url();
    // QUrl gives port -1 when the address names none; then the host stands alone, otherwise it
    // reads like "host:8080".
    m_lastServer = asked.port() > 0 ? QStringLiteral("%1:%2").arg(asked.host()).arg(asked.port()) : asked.host();
    emit lastAnswerChanged();
    emit requestFinished(HttpForm::textUpToNul(body));
    setUploading(false);
    // The query's answer is what incoming calls look up; a modification's is only shown.
    if (reply->request().url().toString().contains(QLatin1String("gettransfer.do"))) {
        QByteArray answer = body;
        PhoneSettings::instance()->saveTranferCallSettings(answer);
    }
}
