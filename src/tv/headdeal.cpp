/*
 * Posts a picture file as a multipart form and turns the server's answer into a message for the
 * page. uploadHead stores the phone number and path, then either sends at once or lets the cookie
 * cycle fetch a cookie first. Cookie replies and upload replies come back through the same
 * replyFinished, where the cycle sorts them. A marker may make it send the stored upload again;
 * other answers end in requestFinished.
 */
#include "headdeal.h"

#include "common/logredact.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpform.h"
#include "outsidejson.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>

// The cycle's callbacks run later, not during construction. The cookie is fetched through
// m_manager because its jar must hold the cookie when the upload goes out.
headDeal::headDeal(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_cycle([this] { CookieCycle::fetchCookie(m_manager); }, [this] { emit cookieGetsuccess(); })
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &headDeal::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpForm::logSslErrors);
    connect(this, &headDeal::cookieGetsuccess, this, &headDeal::httpRequestDo);
}

void headDeal::uploadHead(QString phonenum, QString filePath)
{
    // Kept in members because the send may wait for a cookie or be repeated after this call has
    // returned.
    m_phone = phonenum;
    m_filePath = filePath;
    if (m_cycle.begin())
        httpRequestDo();
}

// Builds the form and opens the file anew for each send, so a repeat after a cookie renewal does
// not depend on a body already used up.
bool headDeal::httpRequestDo()
{
    QHttpMultiPart *body = HttpForm::newMultipart();
    QString error;
    if (!HttpForm::addFilePart(body, QByteArrayLiteral("image/jpeg"),
                               QByteArrayLiteral("form-data; name=\"files\"; filename=test.jpeg"), m_filePath, &error)) {
        qWarning().noquote() << "Error:file open falid: " << error << " file=" << m_filePath;
        // No reply owns the body yet, so it has to be freed here.
        delete body;
        return false;
    }
    qDebug() << "file open Success";

    SoftPhoneManager *config = SoftPhoneManager::instance();
    QString url = config->getDefaultAddress() + QStringLiteral("mobile/upload.do?phone=") + HttpForm::queryValue(m_phone);
    const QString renterId = config->value(QString(), QStringLiteral("renterId")).toString();
    // The literal text "undefined" is treated like a missing value, and the parameter is left out.
    if (!renterId.isEmpty() && renterId != QLatin1String("undefined"))
        url += QStringLiteral("&renterId=") + HttpForm::queryValue(renterId);
    qDebug().noquote() << "uploadHead:" << LogRedact::text(url);

    QNetworkRequest request = HttpForm::request(QUrl(url));
    HttpForm::setMultipartHeader(request);
    QNetworkReply *reply = m_manager->post(request, body);
    // The manager does not take ownership of the body, which must outlive the transfer. As a child
    // of the reply it goes when replyFinished has the reply deleted.
    body->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, &headDeal::uploadProgressSlot);
    return true;
}

void headDeal::uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal)
{
    qDebug() << "[headDeal::uploadProgressSlot]:uploadProgress>>" << bytesSent << bytesTotal;
}

void headDeal::onReadyRead() { }

void headDeal::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read once into a copy, since reading drains the reply and both the cycle and the JSON parser
    // need the text.
    const QByteArray body = reply->readAll();

    // Beyond the bound, a marker answer is reported as the failure it is.
    if (m_cycle.next(body, reply->url()) == CookieCycle::Handled)
        return;

    QString message;
    // Without any HTTP answer, as after a failed connection, the status is 0 and the message ends
    // in 0.
    if (status != 200) {
        message = tr("头像修改失败!:%1").arg(status);
    } else {
        qDebug().noquote() << " headDeal::replyFinished: " << LogRedact::text(QString::fromUtf8(body));
        // A body that is no JSON object gives an empty object, so it is reported as a failure with
        // no error text.
        const QJsonObject answer = OutsideJson::parse(body).object();
        if (answer.value(QStringLiteral("success")).toBool())
            message = tr("头像修改成功");
        else
            message = tr("头像修改失败:") + answer.value(QStringLiteral("error")).toString();
    }
    qDebug().noquote() << "test000:headDeal::replyFinished: " << message;
    emit requestFinished(message);
}
