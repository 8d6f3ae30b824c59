/*
 * Makes HTTP calls that block the caller until the answer, an error or the time limit. The post,
 * get and getCookie calls all end in postOrGet, which creates its own manager and waits in a local
 * event loop, so no cookies or connections are shared between calls. The JSON variants pass the
 * text on to str2Json. While the loop runs, other events of the calling thread are handled too, so
 * the caller's objects may change during a call.
 */
#include "httpmethod.h"

#include "common/logredact.h"
#include "outsidejson.h"
#include "tv/tlsconfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// When the buffer is full Qt stops reading from the socket until readAll makes room, which slows
// the server down instead of filling memory.
const qint64 kReadBufferBytes = 1024 * 1024;

QString textUpToNul(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? body : body.left(nul));
}
} // namespace

// Returns true only for status 200 with a complete transfer. In every other case result keeps its
// old content, the callback is not run, and failure, if given, receives the reason.
bool HttpMethod::postOrGet(QString url, QString data, QMap<QString, QString> headers, QString &result, bool isPost,
                           netCallBack callback, bool printLog, QString tag, QString *failure)
{
    // The starting text is the timeout's reason: the timer's function only ends the loop, while
    // the other endings replace it.
    QString why = QStringLiteral("no answer in time");
    QNetworkAccessManager manager;
    QNetworkRequest request;

    // Whatever its spelling, the content type goes out once.
    QByteArray contentType = QByteArrayLiteral("application/json");
    // Works on this call's own copy of the map. If several spellings are present, the last in key
    // order wins: "content-type" sorts after "Content-Type" and replaces its value.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
            contentType = it.value().toUtf8();
            it = headers.erase(it);
        } else {
            ++it;
        }
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // An Accept-Encoding from the caller is set here too, but the fixed one further down replaces
    // it.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        if (printLog)
            qDebug().noquote() << tag << "header key:" << it.key()
                               << "value:" << LogRedact::value(it.key(), it.value());
    }
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    qDebug().noquote() << "[HttpMethod::postOrGet]: url: " << LogRedact::url(request.url());
    request.setSslConfiguration(TlsConfig::configuration());
    // Left to itself, Qt asks for gzip and inflates the whole answer before anyone can count it.
    request.setRawHeader("Accept-Encoding", "identity");

    bool ok = false;
    // The data are sent by a post and ignored by a get. The functions connected below miss
    // nothing, since the reply's signals wait for the event loop. The reply belongs to the manager
    // and is freed with it on return.
    QNetworkReply *reply = isPost ? manager.post(request, data.toUtf8()) : manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    // The answer is taken as it arrives and counted; Qt holds no more than the read buffer before
    // that. The buffer's size reaches Qt's network thread only once the request is under way there
    // (it is lost before): told again after the reply's start, which is queued, and as it goes on.
    const auto holdBack = [reply] { reply->setReadBufferSize(kReadBufferBytes); };
    QMetaObject::invokeMethod(reply, holdBack, Qt::QueuedConnection);
    const auto refuse = [&] {
        if (tooLarge)
            return;
        // Must be set before the abort, which emits finished at once: the finished function then
        // sees the flag, leaves the reason alone and ends the loop.
        tooLarge = true;
        why = QStringLiteral("the answer is larger than %1 bytes").arg(kMaxAnswerBytes);
        qWarning().noquote() << tag << "[HttpMethod::postOrGet]:" << LogRedact::url(request.url()) << why;
        reply->abort();
    };
    {
        // The loop is the context of this call's functions, and goes first, while the reply and the
        // manager still stand: a context's destruction frees the functions connected with it at
        // once, on this thread. (Disconnected or left to the reply's end, they would be freed by
        // whichever thread next tidies the reply's connections, the network thread among them.)
        QTimer timer;
        QEventLoop loop;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);

        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (printLog)
                qWarning().noquote() << tag << "[HttpMethod::postOrGet]: post outtime";
            loop.quit();
        });
        QObject::connect(&manager, &QNetworkAccessManager::sslErrors, &loop,
                         [](QNetworkReply *failed, const QList<QSslError> &errors) {
                             qWarning().noquote() << "SSL has errors:" << LogRedact::url(failed->url());
                             for (const QSslError &error : errors)
                                 qWarning().noquote() << "SSL error:" << error.errorString();
                         });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, holdBack);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            holdBack();
            // An announced length over the limit is refused before the body is read; a length
            // equal to the limit passes. Answers without a Content-Length are caught by the count
            // in readyRead.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid() && announced.toLongLong() > kMaxAnswerBytes)
                refuse();
        });
        QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
            if (tooLarge)
                return;
            body += reply->readAll();
            if (body.size() > kMaxAnswerBytes) {
                // Frees what has been collected; a partial answer is not handed out.
                body.clear();
                refuse();
            }
        });
        // Runs for completed, failed and refused transfers; each path has to quit the loop, or the
        // call would wait on with the timer already stopped.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            timer.stop();
            if (tooLarge) {
                loop.quit();
                return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Any status but 200 is a failure, other 2xx codes included: 204 gives "HTTP 204 No
            // Content". The trim removes the trailing space when the server sends no phrase.
            if (status.isValid() && status.toInt() != 200)
                why = QStringLiteral("HTTP %1 %2")
                          .arg(status.toInt())
                          .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                          .trimmed();
            else
                why = reply->errorString();
            if (status.isValid() && status.toInt() == 200) {
                // Status 200 arrives with the headers, so the connection can still break in the
                // body; such an answer is not accepted, and the reason is the reply's error text.
                if (reply->error() == QNetworkReply::NoError) {
                    // Adds the bytes that arrived since the last readyRead.
                    result = textUpToNul(body + reply->readAll());
                    if (printLog)
                        qDebug().noquote()
                            << tag << "[ HttpMethod::postOrGet]: post url:" << LogRedact::url(request.url())
                            << " postData:" << LogRedact::text(data) << "res: " << LogRedact::text(result);
                    // Called here because the manager and the reply still exist; getCookie reads
                    // the manager's cookie jar this way.
                    if (callback)
                        callback(manager, reply);
                    ok = true;
                } else if (printLog) {
                    qWarning().noquote() << tag
                                         << "[ HttpMethod::postOrGet]: post url:" << LogRedact::url(request.url())
                                         << " error: " << reply->error() << "code:" << int(reply->error());
                }
            }
            loop.quit();
        });
        // One limit for the whole exchange, not restarted by arriving data, so a slow but steady
        // answer is cut off as well.
        timer.start(kTimeoutMs);
        loop.exec(QEventLoop::AllEvents);
    }
    // An unanswered request is abandoned without its answer reaching this call.
    if (reply->isRunning())
        reply->abort();
    if (!ok && failure)
        *failure = why;
    return ok;
}

bool HttpMethod::post(QString url, QString data, QMap<QString, QString> headers, QString &result, bool printLog,
                      QString tag)
{
    return postOrGet(url, data, headers, result, true, netCallBack(), printLog, tag);
}

// False means either that the transfer failed or that the text was refused as JSON; object results
// are written only after both steps succeed.
bool HttpMethod::post(QString url, QString data, QMap<QString, QString> headers, QJsonObject &result, bool printLog,
                      QString tag)
{
    QString text;
    if (!post(url, data, headers, text, printLog, tag))
        return false;
    return str2Json(text, result);
}

bool HttpMethod::get(QString url, QMap<QString, QString> headers, QString &result, bool printLog, QString tag,
                     QString *failure)
{
    return postOrGet(url, QString(), headers, result, false, netCallBack(), printLog, tag, failure);
}

bool HttpMethod::get(QString url, QMap<QString, QString> headers, QJsonObject &result, bool printLog, QString tag)
{
    QString text;
    if (!get(url, headers, text, printLog, tag))
        return false;
    return str2Json(text, result);
}

// Sends a post with an empty body and appends to cookie without clearing it, so the caller passes
// an empty string. Cookies a=1 and b=2 give "a=1;b=2;". True tells that the server answered 200,
// even if it set no cookie.
bool HttpMethod::getCookie(QString url, QString &cookie)
{
    QString answer;
    const QUrl cookieUrl(url, QUrl::TolerantMode);
    return postOrGet(
        url, QString(), {}, answer, true,
        [&cookie, &cookieUrl](QNetworkAccessManager &manager, QNetworkReply *) {
            // The manager is new: what the jar holds for the address is what this answer set.
            QString shown;
            for (const QNetworkCookie &c : manager.cookieJar()->cookiesForUrl(cookieUrl)) {
                const QString name = QString::fromUtf8(c.name());
                const QString value = QString::fromUtf8(c.value());
                qDebug().noquote() << "cookie:" << name << LogRedact::mask(value);
                cookie += name + QLatin1Char('=') + value + QLatin1Char(';');
                // A second text with masked values, so that the log line does not show the real
                // ones.
                shown += name + QLatin1Char('=') + LogRedact::mask(value) + QLatin1Char(';');
            }
            qDebug().noquote() << "cookies:" << shown;
        },
        true, QStringLiteral("getCookie:"));
}

// A refused text leaves object as it was.
bool HttpMethod::str2Json(QString text, QJsonObject &object)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument doc = OutsideJson::parse(text.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted) {
        qWarning() << "HttpMethod: the answer is refused:" << OutsideJson::describe(verdict);
        return false;
    }
    object = doc.object();
    return true;
}

// Pairs follow the object's key order, which Qt sorts: b = "x y" and a = "1" give "a=1&b=x%20y".
// Keys and values are encoded separately, so an "&" or "=" inside them cannot split a pair.
QString HttpMethod::jsonData2StringData(QJsonObject object)
{
    QStringList pairs;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '='
                                     + QUrl::toPercentEncoding(it.value().toString()));
    }
    return pairs.join(QLatin1Char('&'));
}
