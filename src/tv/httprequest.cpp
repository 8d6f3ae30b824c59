/*
 * Sends a form post or a multipart upload, with a cookie fetch in between when the CookieCycle
 * calls for one. The public calls store the request in members, and start sends it at once or
 * leaves it to the cycle. Cookie answers and request answers share one manager and both arrive in
 * replyFinished, where the cycle sorts them. After cookieSuccess, httpRequestDo builds the request
 * again from the stored members, so these must stay unchanged until then.
 */
#include "httprequest.h"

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
#include <QSslSocket>
#include <QUrl>

namespace {
const char kTokenEndpoint[] = "reuest_token";
} // namespace

HttpRequest::HttpRequest(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_cycle([this] { setCookieValue(); }, [this] { emit cookieSuccess(); })
{
    qDebug() << "QSslSocket=" << QSslSocket::sslLibraryBuildVersionString();
    qDebug() << "OpenSSL支持情况:" << (QSslSocket::supportsSsl() ? "true" : "false");
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpRequest::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpRequest::sslErrors);
    connect(this, &HttpRequest::cookieSuccess, this, &HttpRequest::httpRequestDo);
}

HttpRequest::~HttpRequest()
{
    qDebug() << "HttpRequest destruct";
}

void HttpRequest::httpRequestFun(QString urlStr, QString sendData, QString sendDataName)
{
    m_url = urlStr;
    m_sendData = sendData;
    m_sendDataName = sendDataName;
    // Paths left from an earlier upload would make httpRequestDo send this form as an upload.
    m_imagePaths.clear();
    start(false);
}

void HttpRequest::httpRequestImage(QString urlStr, QString sendData, QString sendDataName, QString imagePaths)
{
    m_url = urlStr;
    m_sendData = sendData;
    m_sendDataName = sendDataName;
    m_imagePaths = imagePaths;
    start(true);
}

void HttpRequest::start(bool withFiles)
{
    // When begin returns false nothing is sent here; the request goes out later, when the cycle's
    // second callback emits cookieSuccess.
    if (!m_cycle.begin())
        return;
    if (withFiles)
        httpRequestFileDo();
    else
        httpRequestDo();
}

// Shared by the cookie fetch and both kinds of post, so that they carry the same referer where one
// is set.
QNetworkRequest HttpRequest::prepared(const QUrl &url) const
{
    QNetworkRequest request = HttpForm::request(url);
    SoftPhoneManager *config = SoftPhoneManager::instance();
    if (config->isImsCentrexVersion())
        request.setRawHeader("referer", config->getDefaultAddress().toUtf8());
    return request;
}

void HttpRequest::setCookieValue()
{
    const QUrl url = QUrl::fromUserInput(SoftPhoneManager::instance()->getCookieUrl());
    qDebug().noquote() << "cookie url:" << LogRedact::url(url);
    m_manager->get(prepared(url));
}

void HttpRequest::httpRequestDo()
{
    if (m_imagePaths.isEmpty())
        httpRequestNoFileDo();
    else
        httpRequestFileDo();
}

// A comma cannot be escaped, so a value must not contain one: values "a,b,c" with names "id,text"
// split into 3 and 2, nothing is sent and the result is false. Two empty strings split into one
// empty entry each and pass.
bool HttpRequest::splitLists(QStringList &values, QStringList &names)
{
    values = m_sendData.split(QLatin1Char(','));
    names = m_sendDataName.split(QLatin1Char(','));
    if (values.size() == names.size())
        return true;
    // The values may hold passwords: only their number is logged.
    qWarning().noquote() << "ERROR PARAMTER:" << values.size() << "values for the names" << m_sendDataName;
    // Nothing will answer this request: a worker of its own goes now rather than never.
    finishOne();
    return false;
}

void HttpRequest::httpRequestNoFileDo()
{
    QStringList values;
    QStringList names;
    if (!splitLists(values, names))
        return;
    const QByteArray body = HttpForm::encodedForm(names, values);
    QNetworkRequest request = prepared(QUrl(m_url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    m_manager->post(request, body);
    qDebug().noquote() << "Http url : " << LogRedact::url(request.url()) + QLatin1Char('?')
            + LogRedact::text(QString::fromUtf8(body));
}

void HttpRequest::httpRequestFileDo()
{
    QStringList values;
    QStringList names;
    if (!splitLists(values, names))
        return;
    QHttpMultiPart *body = HttpForm::newMultipart();
    for (int i = 0; i < names.size(); ++i)
        HttpForm::addTextPart(body, names.at(i), values.at(i));
    if (const int failed = HttpForm::addPictureParts(body, m_imagePaths))
        qWarning() << "HttpRequest:" << failed << "image files cannot be read";
    QNetworkRequest request = prepared(QUrl(m_url));
    HttpForm::setMultipartHeader(request);
    QNetworkReply *reply = m_manager->post(request, body);
    // The manager does not take ownership of the multipart body, which must outlive the transfer;
    // as a child of the reply it is deleted with it.
    body->setParent(reply);
    qDebug().noquote() << "Http url : " << LogRedact::url(request.url());
}

void HttpRequest::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    if (m_cycle.next(body, reply->url()) == CookieCycle::Handled)
        return;

    // Tests the address asked for, since reply->url() can differ after a redirect. A body that is
    // not a JSON object gives an empty token.
    if (reply->request().url().toString().contains(QLatin1String(kTokenEndpoint))) {
        const QString token = OutsideJson::parse(body).object().value(QStringLiteral("token")).toString();
        emit openWebSocket(token);
    }
    // Without an HTTP response the attribute is invalid and reads as 0, so a failed connection is
    // still reported, with code 0.
    emit codeSignal(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), HttpForm::textUpToNul(body));
    finishOne();
}

void HttpRequest::finishOne()
{
    // Deletion waits for the event loop, so the calling method can still finish on a live object.
    if (!m_cache)
        deleteLater();
}

void HttpRequest::sslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    HttpForm::logSslErrors(reply, errors);
}
