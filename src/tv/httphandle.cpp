/*
 * Sends form posts and multipart uploads through one network manager and answers by signal,
 * renewing an expired session cookie on the way. The public request calls pack their arguments
 * into a shared Request, send checks and posts it, and m_pending ties each reply to its Request
 * until replyFinished takes it out. That method looks for the cookie markers in the body, then
 * fetches a cookie, repeats the request or passes the answer to reportResult. A Request has to
 * outlive its first reply for this, which the shared pointer ensures.
 */
#include "httphandle.h"

#include "common/logclass.h"
#include "common/logredact.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/cookiecycle.h"
#include "tv/httpform.h"
#include "tv/persistentcookiejar.h"
#include "tv/tlsconfig.h"
#include "outsidejson.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

namespace {
const char kErrorParameter[] = "ERROR PARAMTER";
const char kTokenEndpoint[] = "reuest_token";

// Ends the boundary: the Base64 text of these bytes, the same in every request of every run.
const char kBoundaryBytes[4] = {'\x4b', '\x76', '\x72', '\x2e'};
} // namespace

// Keeps the caller's texts unsplit and unencoded, so that a repeat can go through send again and
// build a new body from them; a posted body cannot be used twice.
struct HttpHandle::Request
{
    enum Kind { Form, Image, File };
    Kind kind = Form;
    QString url;
    QString data;
    QString names;
    QString imagePaths;
    QString filePaths;
    // One cookie fetch and one repeat per request; a server that keeps sending markers ends here.
    bool cookieFetched = false;
    bool repeated = false;
};

HttpHandle::HttpHandle(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_jar = new PersistentCookieJar(m_manager);
    // The manager takes ownership of the jar, so the jar is not deleted separately.
    m_manager->setCookieJar(m_jar);
    // Applies to page requests and cookie fetches alike: a transfer that moves no data for this
    // long is aborted and ends in replyFinished like any other.
    m_manager->setTransferTimeout(kTransferTimeoutMs);

    qDebug() << "QSslSocket=" << QSslSocket::sslLibraryBuildVersionString();
    qDebug() << "OpenSSL支持情况:" << (QSslSocket::supportsSsl() ? "true" : "false");

    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpHandle::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpHandle::sslErrors);
    connect(this, &HttpHandle::cookieSuccess, this, &HttpHandle::httpRequestDo);
}

HttpHandle::~HttpHandle()
{
    // Replies aborted while the manager goes away must not reach a handle that is half destroyed.
    disconnect(m_manager, nullptr, this, nullptr);
    // The replies are children of the manager and go with it, along with the multipart bodies
    // parented to them.
    delete m_manager;
}

// Both the body and its Content-Type header take the boundary from here; if the two differed, the
// server could not find the parts.
QByteArray HttpHandle::multipartBoundary()
{
    return QByteArrayLiteral("---_.o0o._---KorvaneBoundry730_529_6148---")
        + QByteArray(kBoundaryBytes, sizeof(kBoundaryBytes)).toBase64();
}

// ---- request operations -------------------------------------------------------------------------

void HttpHandle::httpRequestFun(QString urlStr, QString sendData, QString sendDataName)
{
    send(RequestPtr::create(Request {Request::Form, urlStr, sendData, sendDataName}));
}

void HttpHandle::httpRequestImage(QString urlStr, QString sendData, QString sendDataName, QString imagePaths)
{
    send(RequestPtr::create(Request {Request::Image, urlStr, sendData, sendDataName, imagePaths}));
}

QString HttpHandle::httpRequestFile(QString urlStr, QString sendData, QString sendDataName, QString imagePaths,
                                    QString filePaths)
{
    qDebug() << "m_sendFilePaths" << filePaths;
    return send(RequestPtr::create(Request {Request::File, urlStr, sendData, sendDataName, imagePaths, filePaths}));
}

QString HttpHandle::send(const RequestPtr &request)
{
    // A comma separates values and cannot be part of one: "1,2" fits the names "id,name", but the
    // value "a,b" for the single name "id" counts as two and the request is refused before
    // anything is sent.
    const QStringList values = request->data.split(QLatin1Char(','));
    const QStringList names = request->names.split(QLatin1Char(','));
    if (values.size() != names.size()) {
        // The values may hold passwords: only their number is logged.
        qWarning().noquote() << "ERROR PARAMTER:" << values.size() << "values for the names" << request->names;
        if (request->kind == Request::Form)
            emit codeSignal(400, QLatin1String(kErrorParameter));
        return QLatin1String(kErrorParameter);
    }
    if (request->kind == Request::Form) {
        sendForm(request, values, names);
        return QString();
    }
    return sendMultipart(request, values, names);
}

void HttpHandle::prepare(QNetworkRequest &request, const QUrl &url) const
{
    request.setUrl(url);
    SoftPhoneManager *config = SoftPhoneManager::instance();
    if (config->isImsCentrexVersion())
        request.setRawHeader("referer", config->getDefaultAddress().toUtf8());
    request.setSslConfiguration(TlsConfig::configuration());
}

void HttpHandle::sendForm(const RequestPtr &request, const QStringList &values, const QStringList &names)
{
    const QByteArray body = HttpForm::encodedForm(names, values);

    QNetworkRequest httpRequest;
    prepare(httpRequest, QUrl(request->url, QUrl::TolerantMode));
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_manager->post(httpRequest, body);
    // Inserting after the post is early enough, because finished is delivered later from the event
    // loop.
    m_pending.insert(reply, {request, false});
    qDebug().noquote() << "httpRequestFun Http url :"
                       << LogRedact::url(httpRequest.url()) + QLatin1Char('?')
            + LogRedact::text(QString::fromUtf8(body));
}

// The number of failures becomes text only when the caller passes a string for it; an image
// request passes null.
void HttpHandle::addPictureParts(QHttpMultiPart *body, const QString &imagePaths, QString *failures) const
{
    const int failed = HttpForm::addPictureParts(body, imagePaths);
    if (!failures)
        return;
    for (int i = 0; i < failed; ++i) {
        qWarning() << "[HttpHandle::httpRequestFile]:open image file failed";
        *failures += QStringLiteral("/open image file failed");
    }
}

// Adds the text parts first, then the log, then the pictures. A file problem does not stop the
// post: the texts collected in failures are returned instead. "success" therefore means that the
// files were attached, not that the server has answered; the answer comes later through
// codeSignal.
QString HttpHandle::sendMultipart(const RequestPtr &request, const QStringList &values, const QStringList &names)
{
    QHttpMultiPart *body = HttpForm::newMultipart();
    for (int i = 0; i < names.size(); ++i)
        HttpForm::addTextPart(body, names.at(i), values.at(i));

    QString failures;
    const bool withLog = request->kind == Request::File;
    if (withLog && !request->filePaths.isEmpty()) {
        // Processing goes on after this message. With no old snapshot left, a missing log also
        // fails to copy and to open, so the result holds three texts, each starting with "/".
        if (!QFile::exists(request->filePaths)) {
            qWarning() << "[HttpHandle::httpRequestFile]:log file does not exist";
            failures += QStringLiteral("/log file does not exist");
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("file"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArrayLiteral("form-data; name=\"files\";filename=log.txt"));
        // A snapshot: the log goes on growing while it is sent.
        const QString snapshot = getLogPath() + QStringLiteral("/tempLog.txt");
        // QFile::copy does not overwrite, so a snapshot left by an earlier upload has to go first.
        if (QFile::exists(snapshot))
            QFile::remove(snapshot);
        if (!QFile::copy(request->filePaths, snapshot)) {
            qWarning() << "[HttpHandle::httpRequestFile]:copy log file failed";
            failures += QStringLiteral("/copy log file failed, insufficient privileges");
        }
        // Owned by the body, because the part reads from the file during the upload. If it does
        // not open, no log part is appended, unlike in HttpForm::addFilePart, which appends an
        // empty one.
        auto *file = new QFile(snapshot, body);
        if (file->open(QIODevice::ReadOnly)) {
            part.setBodyDevice(file);
            body->append(part);
        } else {
            qWarning() << "[HttpHandle::httpRequestFile]:open log file failed";
            failures += QStringLiteral("/open log file failed");
        }
    }
    addPictureParts(body, request->imagePaths, withLog ? &failures : nullptr);

    QNetworkRequest httpRequest;
    prepare(httpRequest, QUrl(request->url, QUrl::TolerantMode));
    HttpForm::setMultipartHeader(httpRequest);
    QNetworkReply *reply = m_manager->post(httpRequest, body);
    // The body must last as long as the transfer. As a child of the reply it is freed, with its
    // open files, by the deleteLater in replyFinished.
    body->setParent(reply);
    m_pending.insert(reply, {request, false});
    if (withLog)
        connect(reply, &QNetworkReply::uploadProgress, this, &HttpHandle::uploadProgressSlot);
    qDebug().noquote() << (withLog ? "httpRequestFile" : "httpRequestImage")
                       << "Http url :" << LogRedact::url(httpRequest.url());
    return failures.isEmpty() ? QStringLiteral("success") : failures;
}

void HttpHandle::uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal)
{
    qDebug() << "HttpHandle::logUploadProgress:" << bytesSent << "/" << bytesTotal;
    // The zero check avoids a division by zero when there is nothing to send. Multiplying first
    // keeps the fraction: 512 of 2048 bytes gives 51200 / 2048 = 25.
    const int percentage = bytesTotal == 0 ? 0 : int(bytesSent * 100 / bytesTotal);
    emit uploadSchedule(bytesSent, bytesTotal, percentage);
}

// ---- log folders --------------------------------------------------------------------------------

QString HttpHandle::getLogPath()
{
    return LogClass::getLogPath();
}

QString HttpHandle::getFullLogPath()
{
    return QStringLiteral("%1/%2").arg(getCurrentLogPath(), QStringLiteral("log.txt"));
}

QString HttpHandle::getCurrentLogPath()
{
    return LogClass::getCurrentLogPath();
}

QString HttpHandle::getLastLogPath()
{
    return LogClass::getLastLogPath();
}

// ---- session cookie and replies -----------------------------------------------------------------

void HttpHandle::setCookieValue()
{
    // With a null owner there is no request to repeat: when the cookie arrives, replyFinished
    // saves the jar, emits cookieSuccess and stops.
    sendCookieFetch(RequestPtr());
}

void HttpHandle::sendCookieFetch(const RequestPtr &owner)
{
    QNetworkRequest request;
    prepare(request, QUrl::fromUserInput(SoftPhoneManager::instance()->getCookieUrl()));
    // The fetch is filed under the request that needs it, so its reply leads replyFinished back to
    // that request.
    QNetworkReply *reply = m_manager->get(request);
    m_pending.insert(reply, {owner, true});
    qDebug().noquote() << "cookie url:" << LogRedact::url(request.url());
}

// Typical renewal: the first reply carries the expired marker and starts a fetch, the fetch's
// reply carries the result marker and sends the request again, and the third reply is reported.
// The two flags in Request limit one request to three transfers, in whatever order the markers
// come.
void HttpHandle::replyFinished(QNetworkReply *reply)
{
    // The reply is still emitting its signal and is read below, so it is only scheduled for
    // deletion.
    reply->deleteLater();
    const Pending pending = m_pending.take(reply);
    const RequestPtr &request = pending.request;
    const QByteArray body = reply->readAll();

    // Tested before the expired marker, so a body holding both counts as a renewal.
    if (body.contains(CookieCycle::kResultMarker)) {
        m_jar->save();
        emit cookieSuccess();
        if (!request)
            return;
        if (!request->repeated) {
            // Set before sending, since the same Request object comes back with the next reply.
            request->repeated = true;
            send(request);
            return;
        }
        qWarning().noquote() << "Session cookie renewed, but the request was repeated already:"
                             << LogRedact::url(reply->url());
    } else if (body.contains(CookieCycle::kExpiredMarker)) {
        if (request && !request->cookieFetched) {
            request->cookieFetched = true;
            sendCookieFetch(request);
            return;
        }
        qWarning().noquote() << "Session cookie still expired after a renewal:" << LogRedact::url(reply->url());
    }
    // Reached also when a renewal has used up its attempts, so the page gets an answer instead of
    // waiting; the body then still holds the marker.
    reportResult(reply, body);
}

void HttpHandle::reportResult(QNetworkReply *reply, const QByteArray &body)
{
    // Looks at the address that was asked for, which stays the same if the reply was redirected.
    // The token signal goes out before codeSignal, and carries an empty string when the object has
    // no token text.
    if (reply->request().url().toString().contains(QLatin1String(kTokenEndpoint))) {
        const QString token = OutsideJson::parse(body).object().value(QStringLiteral("token")).toString();
        emit openWebSocket(token);
    }
    // Without an HTTP answer, as after a timeout or a failed TLS handshake, the attribute is
    // missing and toInt gives 0, which the page receives as the code.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code == 0)
        qWarning().noquote() << "HttpHandle: no answer from" << LogRedact::url(reply->url()) << "error"
                             << reply->error();
    emit codeSignal(code, HttpForm::textUpToNul(body));
}

void HttpHandle::sslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // Never ignored: the transfer fails and the page gets code 0.
    HttpForm::logSslErrors(reply, errors);
}
