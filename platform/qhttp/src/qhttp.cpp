#include "qhttp.h"

#include <QAuthenticator>
#include <QDebug>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThreadStorage>
#include <QUrl>

#include <atomic>

// ---- header fields -------------------------------------------------------------------------------

int QHttpHeader::indexOf(const QString &key) const
{
    for (int i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i).first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void QHttpHeader::setValue(const QString &key, const QString &value)
{
    const int i = indexOf(key);
    if (i >= 0)
        m_values[i].second = value;
    else
        m_values.append(qMakePair(key, value));
}

QString QHttpHeader::value(const QString &key) const
{
    const int i = indexOf(key);
    return i >= 0 ? m_values.at(i).second : QString();
}

QHttpRequestHeader::QHttpRequestHeader(const QString &method, const QString &path, int majorVer, int minorVer)
    : m_method(method)
    , m_path(path)
    , m_major(majorVer)
    , m_minor(minorVer)
{
}

QHttpResponseHeader::QHttpResponseHeader(int code, const QString &text, int majorVer, int minorVer)
    : m_statusCode(code)
    , m_reasonPhrase(text)
    , m_major(majorVer)
    , m_minor(minorVer)
{
}

// ---- the client -----------------------------------------------------------------------------------

namespace {

std::atomic<int> transferTimeoutMs{QHttp::kDefaultTransferTimeoutMs};
const qint64 kReadBufferSize = 1024 * 1024;

// The managers of one thread, one per account and TLS configuration: a manager settles the
// credentials of the account it was made for, and its connections stay open for that thread's next
// request. A manager keeps the TLS configuration of its first connection to a server, so a changed
// one (another CA file) gets a manager of its own.
struct ManagerPool
{
    struct Entry
    {
        QString account;
        QSslConfiguration ssl;
        QNetworkAccessManager *manager;
    };
    ~ManagerPool()
    {
        for (const Entry &entry : entries)
            delete entry.manager;
    }
    QList<Entry> entries;
};

QThreadStorage<ManagerPool *> managerPools;

QString defaultScheme(QHttp::ConnectionMode mode)
{
    return mode == QHttp::ConnectionModeHttps ? QStringLiteral("https") : QStringLiteral("http");
}

quint16 effectivePort(QHttp::ConnectionMode mode, quint16 port)
{
    if (port != 0)
        return port;
    return mode == QHttp::ConnectionModeHttps ? 443 : 80;
}

bool startsWithScheme(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Network errors below 200, and the protocol failures, come before or instead of a whole
// response; 2xx..4xx codes of QNetworkReply stand for HTTP statuses, which are answers.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    if (code == QNetworkReply::NoError)
        return false;
    if (code < 200)
        return true;
    return code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolFailure;
}

} // namespace

QHttp::QHttp(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QHttpResponseHeader>();
}

QHttp::~QHttp()
{
    detachReply();
}

void QHttp::setTransferTimeout(int milliseconds)
{
    transferTimeoutMs = milliseconds;
}

int QHttp::transferTimeout()
{
    return transferTimeoutMs;
}

void QHttp::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

int QHttp::setHost(const QString &hostName, ConnectionMode mode, quint16 port)
{
    Entry entry;
    entry.kind = Kind::SetHost;
    entry.host = hostName;
    entry.mode = mode;
    entry.port = port;
    return enqueue(entry);
}

int QHttp::setUser(const QString &userName, const QString &password)
{
    Entry entry;
    entry.kind = Kind::SetUser;
    entry.user = userName;
    entry.password = password;
    return enqueue(entry);
}

int QHttp::request(const QHttpRequestHeader &header, QIODevice *data, QIODevice *to)
{
    Entry entry;
    entry.kind = Kind::Request;
    entry.header = header;
    entry.data = data;
    entry.to = to;
    return enqueue(entry);
}

int QHttp::get(const QString &path, QIODevice *to)
{
    return request(QHttpRequestHeader(QStringLiteral("GET"), path), nullptr, to);
}

int QHttp::close()
{
    Entry entry;
    entry.kind = Kind::Close;
    return enqueue(entry);
}

int QHttp::enqueue(Entry entry)
{
    entry.id = ++m_lastId;
    m_queue.enqueue(entry);
    scheduleNext();
    return entry.id;
}

void QHttp::scheduleNext()
{
    if (m_current || m_nextScheduled || m_queue.isEmpty())
        return;
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, &QHttp::startNext, Qt::QueuedConnection);
}

void QHttp::startNext()
{
    m_nextScheduled = false;
    if (m_current || m_queue.isEmpty())
        return;
    m_current.reset(new Entry(m_queue.dequeue()));
    switch (m_current->kind) {
    case Kind::SetHost:
        m_host = m_current->host;
        m_mode = m_current->mode;
        m_port = m_current->port;
        finishCurrent(false);
        break;
    case Kind::SetUser:
        m_user = m_current->user;
        m_password = m_current->password;
        finishCurrent(false);
        break;
    case Kind::Close:
        finishCurrent(false);
        break;
    case Kind::Request:
        startRequest();
        break;
    }
}

QNetworkAccessManager *QHttp::manager()
{
    if (!managerPools.hasLocalData())
        managerPools.setLocalData(new ManagerPool);
    ManagerPool *pool = managerPools.localData();
    const QString account = m_user + QChar(0) + m_password;
    for (const ManagerPool::Entry &entry : qAsConst(pool->entries)) {
        if (entry.account == account && entry.ssl == m_sslConfiguration)
            return entry.manager;
    }
    pool->entries.append({account, m_sslConfiguration, new QNetworkAccessManager});
    return pool->entries.last().manager;
}

void QHttp::startRequest()
{
    m_lastResponse = QHttpResponseHeader();
    m_headerEmitted = false;
    m_challengesAnswered = 0;
    m_sinkFailed = false;
    m_overLimit = false;
    m_bodyBytes = 0;
    m_sslErrorText.clear();

    if (m_host.isEmpty()) {
        finishCurrent(true, QStringLiteral("No server set for the request"));
        return;
    }

    // The request target as the caller wrote it; an absolute form must name this very server.
    QString target = m_current->header.path();
    if (startsWithScheme(target)) {
        const QUrl absolute(target, QUrl::TolerantMode);
        if (!absolute.isValid() || absolute.scheme() != defaultScheme(m_mode)
            || absolute.host().compare(m_host, Qt::CaseInsensitive) != 0
            || absolute.port(effectivePort(m_mode, 0)) != effectivePort(m_mode, m_port)) {
            finishCurrent(true, QStringLiteral("The request path names another server than %1:%2")
                                    .arg(m_host)
                                    .arg(effectivePort(m_mode, m_port)));
            return;
        }
        const int authorityStart = target.indexOf(QLatin1String("://")) + 3;
        const int pathStart = target.indexOf(QLatin1Char('/'), authorityStart);
        target = pathStart < 0 ? QString() : target.mid(pathStart);
    }
    if (!target.startsWith(QLatin1Char('/')))
        target.prepend(QLatin1Char('/'));

    QUrl url;
    url.setScheme(defaultScheme(m_mode));
    url.setHost(m_host);
    if (m_port != 0)
        url.setPort(m_port);
    // Tolerant parsing keeps the caller's percent-encodings and encodes only what cannot stand in
    // a request target: blanks, control and non-ASCII characters, a "%" without two hex digits.
    const int query = target.indexOf(QLatin1Char('?'));
    url.setPath(query < 0 ? target : target.left(query), QUrl::TolerantMode);
    if (query >= 0)
        url.setQuery(target.mid(query + 1), QUrl::TolerantMode);
    if (!url.isValid()) {
        finishCurrent(true, QStringLiteral("Malformed request path: %1").arg(url.errorString()));
        return;
    }

    QNetworkRequest request(url);
    if (m_mode == ConnectionModeHttps)
        request.setSslConfiguration(m_sslConfiguration);
    request.setTransferTimeout(transferTimeoutMs);
    for (const auto &field : m_current->header.values()) {
        if (field.first.compare(QLatin1String("content-length"), Qt::CaseInsensitive) == 0)
            continue;
        request.setRawHeader(field.first.toLatin1(), field.second.toLatin1());
    }
    // Left to itself, Qt asks for gzip and inflates the whole body before anyone can count it: a
    // few MB from the server become GBs here. Bodies come as they stand.
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");

    QIODevice *data = m_current->data;
    if (data) {
        if (!data->isOpen() && !data->open(QIODevice::ReadOnly)) {
            finishCurrent(true, QStringLiteral("Cannot read the request body: %1").arg(data->errorString()));
            return;
        }
        request.setHeader(QNetworkRequest::ContentLengthHeader, data->size() - data->pos());
    }
    QIODevice *to = m_current->to;
    if (to && !to->isOpen() && !to->open(QIODevice::WriteOnly)) {
        finishCurrent(true, QStringLiteral("Cannot write the response body: %1").arg(to->errorString()));
        return;
    }

    QNetworkAccessManager *const nam = manager();
    if (nam != m_manager) {
        if (m_manager)
            disconnect(m_manager, nullptr, this, nullptr);
        m_manager = nam;
        connect(nam, &QNetworkAccessManager::authenticationRequired, this, &QHttp::authenticate);
    }

    const QByteArray verb = m_current->header.method().toLatin1();
    QNetworkReply *reply;
    if (verb == "GET" && !data)
        reply = nam->get(request);
    else if (verb == "HEAD" && !data)
        reply = nam->head(request);
    else
        reply = nam->sendCustomRequest(request, verb, data);
    m_reply = reply;
    // The body goes to the sink as it arrives; a bounded buffer makes a slow sink hold the server
    // back instead of the whole body piling up in memory. The buffer's size reaches Qt's network
    // thread only once the request is under way there (it is lost before). A request without a
    // body is under way already: told now, since Qt reads without bound until it is told, however
    // long this thread is busy elsewhere. One with a body starts on the next turn of the event
    // loop: told again then, and as the request goes on.
    holdBack(reply);
    QMetaObject::invokeMethod(
        reply, [this, reply] { holdBack(reply); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &QHttp::replyMetaData);
    connect(reply, &QIODevice::readyRead, this, &QHttp::replyReadyRead);
    connect(reply, &QNetworkReply::finished, this, &QHttp::replyFinished);
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        sslErrors(reply, errors);
    });
    // The reply's closing (0, 0) is no progress of the body.
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 done, qint64 total) {
        holdBack(reply);
        if (total > 0)
            emit dataSendProgress(done, total);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 done, qint64 total) { emit dataReadProgress(done, total < 0 ? 0 : total); });
}

void QHttp::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != m_reply)
        return;
    // One answer per request: the server asking again means the credentials are wrong, and
    // leaving the authenticator empty ends the request with the server's 401.
    if (m_user.isEmpty() || m_challengesAnswered > 0)
        return;
    ++m_challengesAnswered;
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
}

void QHttp::sslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (reply != m_reply)
        return;
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    m_sslErrorText = texts.join(QStringLiteral("; "));
    // Never ignored: the handshake fails and the request ends with the error flag.
    qWarning().noquote() << "QHttp: certificate of" << QStringLiteral("%1:%2").arg(m_host).arg(effectivePort(m_mode, m_port))
                         << "refused:" << m_sslErrorText;
}

void QHttp::replyMetaData()
{
    if (!m_reply || m_headerEmitted)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    QHttpResponseHeader header(status.toInt(),
                               m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    for (const auto &pair : m_reply->rawHeaderPairs())
        header.setValue(QString::fromLatin1(pair.first), QString::fromLatin1(pair.second));
    m_lastResponse = header;
    m_headerEmitted = true;
    holdBack(m_reply);
    emit responseHeaderReceived(m_lastResponse);
    if (!m_reply)
        return;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_replyLimit >= 0 && announced.isValid() && announced.toLongLong() > m_replyLimit)
        refuseOversizedBody();
}

void QHttp::holdBack(QNetworkReply *reply)
{
    if (reply == m_reply)
        reply->setReadBufferSize(kReadBufferSize);
}

void QHttp::refuseOversizedBody()
{
    if (m_overLimit || !m_reply)
        return;
    m_overLimit = true;
    qWarning().noquote() << "QHttp: the answer of"
                         << QStringLiteral("%1:%2").arg(m_host).arg(effectivePort(m_mode, m_port)) << "exceeds"
                         << m_replyLimit << "bytes, dropped";
    m_reply->abort();
}

void QHttp::replyReadyRead()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    if (m_overLimit)
        return;
    const QByteArray data = m_reply->readAll();
    m_bodyBytes += data.size();
    if (m_replyLimit >= 0 && m_bodyBytes > m_replyLimit) {
        refuseOversizedBody();
        return;
    }
    QIODevice *to = m_current ? m_current->to.data() : nullptr;
    if (!to || m_sinkFailed || data.isEmpty())
        return;
    if (to->write(data) != data.size()) {
        m_sinkFailed = true;
        m_reply->abort();
    }
}

void QHttp::replyFinished()
{
    if (!m_reply || !m_current)
        return;
    replyMetaData();
    replyReadyRead();
    const QNetworkReply::NetworkError code = m_reply->error();
    if (m_overLimit) {
        finishCurrent(true,
                      QStringLiteral("The answer of %1:%2 is larger than %3 bytes")
                          .arg(m_host)
                          .arg(effectivePort(m_mode, m_port))
                          .arg(m_replyLimit));
        return;
    }
    if (m_sinkFailed) {
        QIODevice *to = m_current->to;
        finishCurrent(true, QStringLiteral("Cannot write the response body: %1").arg(to ? to->errorString() : QString()));
        return;
    }
    if (!isTransportFailure(code) && bodyCutShort()) {
        finishCurrent(true, transportError(QNetworkReply::RemoteHostClosedError, m_headerEmitted));
        return;
    }
    if (!isTransportFailure(code)) {
        finishCurrent(false);
        return;
    }
    finishCurrent(true, transportError(code, m_headerEmitted));
}

bool QHttp::bodyCutShort() const
{
    // Qt can finish a reply whose connection broke off mid-body as if it were whole; a body shorter
    // than the length its header announced is a cut transfer, never an answer.
    if (!m_reply || !m_current || m_current->header.method().compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0)
        return false;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status == 204 || status == 304)
        return false;
    // An encoded body too: every request sets its own "Accept-Encoding", so Qt never decodes, and
    // the bytes counted are those the length announced.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && m_bodyBytes < announced.toLongLong();
}

QString QHttp::transportError(int code, bool headerArrived) const
{
    const QString server = QStringLiteral("%1:%2").arg(m_host).arg(effectivePort(m_mode, m_port));
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused by %1").arg(server);
    case QNetworkReply::RemoteHostClosedError:
        // Also what a malformed status line comes as: the reply is given up as cut off.
        return headerArrived ? QStringLiteral("%1 closed the connection before the whole body arrived").arg(server)
                             : QStringLiteral("%1 closed the connection without a valid response").arg(server);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host %1 not found").arg(m_host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // Only the inactivity limit cancels a reply without our abort().
        return QStringLiteral("No data from %1 for %2 ms").arg(server).arg(transferTimeoutMs);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake with %1 failed: %2")
            .arg(server, m_sslErrorText.isEmpty() ? m_reply->errorString() : m_sslErrorText);
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Malformed response from %1: %2").arg(server, m_reply->errorString());
    default:
        return QStringLiteral("Transfer with %1 failed: %2").arg(server, m_reply->errorString());
    }
}

void QHttp::finishCurrent(bool error, const QString &errorString)
{
    if (error)
        m_errorString = errorString;
    detachReply();
    const int id = m_current ? m_current->id : 0;
    m_current.reset();
    QPointer<QHttp> self(this);
    emit requestFinished(id, error);
    if (self)
        scheduleNext();
}

void QHttp::detachReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void QHttp::abort()
{
    m_queue.clear();
    if (!m_current)
        return;
    const int id = m_current->id;
    detachReply();
    m_current.reset();
    m_errorString = QStringLiteral("Request aborted");
    QMetaObject::invokeMethod(
        this, [this, id] { emit requestFinished(id, true); }, Qt::QueuedConnection);
}
