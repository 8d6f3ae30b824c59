/*
 * Runs HTTP requests one at a time from a queue, on the Qt event loop with libcurl below. Each
 * call only queues an entry and returns its id; startNext takes entries in order, so a host or
 * user change affects the requests queued after it. A request builds a Transfer, has its host name
 * looked up by Qt and runs on a handle borrowed from a QHttpSession. The libcurl callbacks record
 * into the Transfer, and deliver later turns that record into signals and writes to the sink.
 * Request ends go through finishCurrent, except in abort, and a slot may delete the client at that
 * point.
 */
#include "qhttp.h"

#include "qhttpsession.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QIODevice>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <utility>

// ---- header fields -------------------------------------------------------------------------------

int QHttpHeader::indexOf(const QString &key) const
{
    // Gives the first match and ignores case, so "content-length" finds "Content-Length".
    for (int i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i).first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void QHttpHeader::setValue(const QString &key, const QString &value)
{
    // A field already there keeps its place and the spelling of its name; only the value changes.
    // A name set twice therefore gives one field, which is why onHeader joins repeated fields
    // before it calls this.
    const int i = indexOf(key);
    if (i >= 0)
        m_values[i].second = value;
    else
        m_values.append(qMakePair(key, value));
}

QString QHttpHeader::value(const QString &key) const
{
    // An absent field and one with an empty value read alike here; onHeader asks hasKey where the
    // difference matters.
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

// One value for all clients, atomic because they may live in different threads. A request copies
// it into its timer at the start, so a change leaves a running timer's interval as it was.
std::atomic<int> transferTimeoutMs {QHttp::kDefaultTransferTimeoutMs};
// The most of a body held for the sink before the transfer waits for it.
const int kHeldBodyBytes = 1024 * 1024;
// Compared with what is left of the request body from its start position, not with the whole size
// of the device.
const qint64 kSmallBodyBytes = 1024 * 1024;

QString defaultScheme(QHttp::ConnectionMode mode)
{
    return mode == QHttp::ConnectionModeHttps ? QStringLiteral("https") : QStringLiteral("http");
}

quint16 effectivePort(QHttp::ConnectionMode mode, quint16 port)
{
    // Port 0 stands for the default of the scheme: 443 for https, 80 for http.
    if (port != 0)
        return port;
    return mode == QHttp::ConnectionModeHttps ? 443 : 80;
}

bool startsWithScheme(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool isTlsFailure(CURLcode code)
{
    // One list for both the log line in transferDone and the wording in transportError, so the two
    // agree on what counts as a TLS failure.
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

// All state of one request, from startRequest to endTransfer. libcurl's callbacks and the
// session's hooks hold its plain address, so the handle must be stopped and its pointers cleared
// before this is destroyed.
struct QHttp::Transfer
{
    ~Transfer()
    {
        // libcurl keeps only pointers to these lists, so they have to live as long as the handle
        // uses them. Freeing a null list does nothing.
        curl_slist_free_all(fields);
        curl_slist_free_all(resolve);
    }

    // Recorded from libcurl's callbacks: nothing here calls out of the client.
    static size_t onHeader(char *data, size_t size, size_t count, void *transfer);
    static size_t onBody(char *data, size_t size, size_t count, void *transfer);
    static size_t onRead(char *data, size_t size, size_t count, void *transfer);
    static int onSeek(void *transfer, curl_off_t offset, int origin);
    static int onProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t sendTotal, curl_off_t sent);
    // The header just ended is the response's own.
    bool takeHeader();

    // Becomes null when the session dies first. Its destructor has then freed the running handle
    // too, so easy must not be touched without checking this.
    QPointer<QHttpSession> session;
    CURL *easy = nullptr;
    // Stays -1 while no lookup is pending; endTransfer aborts only an id of 0 or more.
    int lookupId = -1;
    curl_slist *fields = nullptr;
    curl_slist *resolve = nullptr;
    QByteArray url;
    QByteArray verb;
    QPointer<QIODevice> data;
    // Where the device stood when the request started. The body runs from here to the end, and a
    // rewind comes back here rather than to 0.
    qint64 dataStart = 0;
    bool noBody = false;
    bool hasSink = false;
    // A negative limit means no bound on the body.
    qint64 limit = -1;
    // No data in either direction for the transfer timeout.
    QTimer idle;
    char errorText[CURL_ERROR_SIZE] = {};

    // Collects the fields of the response now arriving and is copied to header at the blank line,
    // so an interim response never shows up in header.
    QHttpResponseHeader parsing;
    QString lastField;
    bool statusSeen = false;
    QHttpResponseHeader header;
    // A header passes three stages: complete at its blank line, final once it is known to be the
    // answer, emitted once deliver has signalled it. A 401 or 407 can be complete and then be
    // replaced by the response to the retry.
    bool headerComplete = false;
    bool headerFinal = false;
    bool headerEmitted = false;
    // Taken from Content-Length; -1 when that is absent or not a number.
    qint64 announced = -1;
    // Bytes accepted for the sink but not yet written; deliver empties it.
    QByteArray body;
    bool paused = false;
    // Counts accepted bytes even when there is no sink to store them; bodyReported is the count
    // last signalled.
    qint64 bodyBytes = 0;
    qint64 bodyReported = 0;
    bool overLimit = false;
    qint64 sent = 0;
    qint64 sendTotal = 0;
    // Starts at -1 so that the first report goes out even while 0 bytes have been sent.
    qint64 sendReported = -1;
    bool ended = false;
};

size_t QHttp::Transfer::onHeader(char *data, size_t size, size_t count, void *transfer)
{
    auto *t = static_cast<Transfer *>(transfer);
    // libcurl hands over one header line per call, without a terminating null. Any return value
    // other than n makes it end the transfer with a write error.
    const size_t n = size * count;
    t->idle.start();
    QByteArray line(data, int(n));
    // Without its line end, the blank line that closes a header becomes an empty array, which is
    // tested for below.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 200 OK": a new response, after an interim one or a challenge answered.
        const int blank = line.indexOf(' ');
        // For "HTTP/1.1 200 OK" the blank is at 8, so the version is the 3 characters from 5,
        // "1.1", and rest is "200 OK": code 200, phrase "OK" from position 4. A line without a
        // blank gives code 0, and its header is passed over below like an interim one.
        const QList<QByteArray> version = line.mid(5, blank - 5).split('.');
        const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
        t->parsing = QHttpResponseHeader(rest.left(3).toInt(), QString::fromLatin1(rest.mid(4).trimmed()),
                                         version.value(0).toInt(), version.value(1).toInt());
        t->lastField.clear();
        t->statusSeen = true;
        return n;
    }
    if (line.isEmpty()) {
        const int status = t->parsing.statusCode();
        // Interim responses such as 100 are dropped here; the next status line starts parsing
        // afresh.
        if (status < 200)
            return n;
        t->header = t->parsing;
        t->headerComplete = true;
        t->headerFinal = false;
        bool known = false;
        // Two Content-Length fields have been joined to something like "5, 5" by now. That does
        // not convert, so the length counts as unknown and only the running count in onBody
        // applies the limit.
        const qint64 length = t->header.value(QStringLiteral("Content-Length")).trimmed().toLongLong(&known);
        t->announced = known ? length : -1;
        // A challenge is the answer only when no retry follows: known once its body comes, or at the end.
        if (status != 401 && status != 407 && !t->takeHeader())
            return 0;
        return n;
    }
    // A line that starts with a blank or tab continues the field before it and is added after one
    // space. lastField is cleared at each status line, so it cannot attach to a field of an
    // earlier response.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !t->lastField.isEmpty()) {
        t->parsing.setValue(t->lastField,
                            t->parsing.value(t->lastField) + QLatin1Char(' ') + QString::fromLatin1(line.trimmed()));
        return n;
    }
    const int colon = line.indexOf(':');
    // A line without a name is skipped, but still reported as consumed so that the transfer goes
    // on.
    if (colon <= 0)
        return n;
    const QString name = QString::fromLatin1(line.left(colon).trimmed());
    QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
    // Repeated fields become one list: "Via: a" and then "Via: b" read as "a, b".
    if (t->parsing.hasKey(name))
        value = t->parsing.value(name) + QStringLiteral(", ") + value;
    t->parsing.setValue(name, value);
    t->lastField = name;
    return n;
}

bool QHttp::Transfer::takeHeader()
{
    // Refuses an oversized answer by its announced length, before its body is received: with a
    // limit of 100, 100 passes and 101 does not. A HEAD response may announce a length that never
    // follows, so noBody is exempt.
    headerFinal = true;
    if (limit >= 0 && !noBody && announced > limit) {
        overLimit = true;
        return false;
    }
    return true;
}

size_t QHttp::Transfer::onBody(char *data, size_t size, size_t count, void *transfer)
{
    auto *t = static_cast<Transfer *>(transfer);
    const size_t n = size * count;
    t->idle.start();
    // The first body bytes show that a 401 or 407 is the answer itself, so its header is taken
    // here, with the same check of the length.
    if (!t->headerFinal && t->headerComplete && !t->takeHeader())
        return 0;
    // Catches answers that announced no length. The piece that would cross the limit is refused
    // whole: with 8 of 10 bytes counted, a piece of 3 makes 11 and ends the transfer.
    if (t->limit >= 0 && t->bodyBytes + qint64(n) > t->limit) {
        t->overLimit = true;
        return 0;
    }
    if (t->hasSink) {
        // A sink that has not taken the last of it yet holds the server back.
        if (t->body.size() >= kHeldBodyBytes) {
            // A paused piece is not consumed: libcurl offers the same bytes again after deliver
            // resumes it, so they must not be counted or stored here. As the size is tested before
            // the append, the held body can pass the bound by one piece.
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t->body.append(data, int(n));
    }
    t->bodyBytes += qint64(n);
    return n;
}

size_t QHttp::Transfer::onRead(char *data, size_t size, size_t count, void *transfer)
{
    auto *t = static_cast<Transfer *>(transfer);
    // The device was deleted during the upload, or there was none.
    if (!t->data)
        return CURL_READFUNC_ABORT;
    // A result of 0 tells libcurl that the body has ended.
    const qint64 n = t->data->read(data, qint64(size * count));
    if (n < 0)
        return CURL_READFUNC_ABORT;
    t->idle.start();
    return size_t(n);
}

int QHttp::Transfer::onSeek(void *transfer, curl_off_t offset, int origin)
{
    // The body is sent again after a challenge.
    auto *t = static_cast<Transfer *>(transfer);
    // A sequential device cannot go back to the start of the body, so a retry that needs the body
    // again cannot use it.
    if (!t->data || t->data->isSequential() || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    // The offset counts from the start of the body: with dataStart 100, offset 0 seeks to 100.
    return t->data->seek(t->dataStart + offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int QHttp::Transfer::onProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t sendTotal, curl_off_t sent)
{
    auto *t = static_cast<Transfer *>(transfer);
    // libcurl calls this regularly even when nothing moves, so only a changed count may restart
    // the idle timer; otherwise a stalled transfer would not time out. Returning 0 lets the
    // transfer go on.
    if (sent != t->sent)
        t->idle.start();
    t->sent = sent;
    t->sendTotal = sendTotal;
    return 0;
}

QHttp::QHttp(QObject *parent)
    : QObject(parent)
{
    // Lets responseHeaderReceived carry its argument through queued connections.
    qRegisterMetaType<QHttpResponseHeader>();
}

QHttp::~QHttp()
{
    // Takes the handle off its session, so no hook or callback reaches the destroyed client. No
    // requestFinished is emitted for what was still running or queued.
    endTransfer();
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
    // Not queued, unlike setHost and setUser: launch reads it, so it also applies to requests
    // already waiting.
    m_sslConfiguration = configuration;
}

int QHttp::setHost(const QString &hostName, ConnectionMode mode, quint16 port)
{
    // Queued rather than applied at once, so requests already in the queue still go to the server
    // that was set before them.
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
    // The devices are used when the request gets its turn, and startRequest opens them if they are
    // closed. They stay the caller's and must live until requestFinished; a device that goes away
    // during the transfer turns into an error.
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
    // Only takes its turn in the queue and reports its end. Connections belong to the shared
    // session and are left as they are.
    Entry entry;
    entry.kind = Kind::Close;
    return enqueue(entry);
}

int QHttp::enqueue(Entry entry)
{
    // The start always comes later from the event loop, so the caller has this id before
    // requestFinished can name it.
    entry.id = ++m_lastId;
    m_queue.enqueue(entry);
    scheduleNext();
    return entry.id;
}

void QHttp::scheduleNext()
{
    // While an entry runs, finishCurrent schedules the next one. The flag keeps at most one queued
    // startNext pending, however many entries are added in one go.
    if (m_current || m_nextScheduled || m_queue.isEmpty())
        return;
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, &QHttp::startNext, Qt::QueuedConnection);
}

void QHttp::startNext()
{
    // Cleared before anything finishes: finishCurrent below calls scheduleNext, which would do
    // nothing with the flag still set, and the queue would stall.
    m_nextScheduled = false;
    // abort may have emptied the queue since this call was posted.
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

QString QHttp::server() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(effectivePort(m_mode, m_port));
}

void QHttp::startRequest()
{
    // Emptied so that a request which fails early does not leave the previous response to be read
    // as its own.
    m_lastResponse = QHttpResponseHeader();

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
            finishCurrent(true, QStringLiteral("The request path names another server than %1").arg(server()));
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
    url.setPort(effectivePort(m_mode, m_port));
    // Tolerant parsing keeps the caller's percent-encodings and encodes only what cannot stand in
    // a request target: blanks, control and non-ASCII characters, a "%" without two hex digits.
    const int query = target.indexOf(QLatin1Char('?'));
    // Only the first "?" divides: "/a?b=1?c" gives the path "/a" and the query "b=1?c".
    url.setPath(query < 0 ? target : target.left(query), QUrl::TolerantMode);
    if (query >= 0)
        url.setQuery(target.mid(query + 1), QUrl::TolerantMode);
    if (!url.isValid()) {
        finishCurrent(true, QStringLiteral("Malformed request path: %1").arg(url.errorString()));
        return;
    }

    QIODevice *data = m_current->data;
    // A device already open is used from its present position; one opened here is not closed again
    // by the client.
    if (data && !data->isOpen() && !data->open(QIODevice::ReadOnly)) {
        finishCurrent(true, QStringLiteral("Cannot read the request body: %1").arg(data->errorString()));
        return;
    }
    QIODevice *to = m_current->to;
    if (to && !to->isOpen() && !to->open(QIODevice::WriteOnly)) {
        finishCurrent(true, QStringLiteral("Cannot write the response body: %1").arg(to->errorString()));
        return;
    }

    // Up to here a failure finishes without a transfer, which endTransfer allows for.
    m_transfer.reset(new Transfer);
    Transfer *const t = m_transfer.get();
    t->url = url.toEncoded();
    t->verb = m_current->header.method().toLatin1();
    t->data = data;
    t->dataStart = data ? data->pos() : 0;
    // With a body, HEAD is sent as an upload under that verb, and the no-body mode stays off.
    t->noBody = t->verb == "HEAD" && !data;
    t->hasSink = to != nullptr;
    t->limit = m_replyLimit;
    t->idle.setSingleShot(true);
    t->idle.setInterval(transferTimeoutMs);
    connect(&t->idle, &QTimer::timeout, this, [this] {
        finishCurrent(true, QStringLiteral("No data from %1 for %2 ms").arg(server()).arg(transferTimeoutMs));
    });
    // Started before the name lookup, so a lookup that hangs ends by the same timeout. Header
    // lines, body pieces and sent bytes start it again.
    t->idle.start();

    bool accept = false;
    bool acceptEncoding = false;
    for (const auto &field : m_current->header.values()) {
        // libcurl writes this field itself from the size given in launch; the caller's could
        // contradict it.
        if (field.first.compare(QLatin1String("content-length"), Qt::CaseInsensitive) == 0)
            continue;
        accept = accept || field.first.compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0;
        acceptEncoding
            = acceptEncoding || field.first.compare(QLatin1String("accept-encoding"), Qt::CaseInsensitive) == 0;
        t->fields = curl_slist_append(t->fields, (field.first + QStringLiteral(": ") + field.second).toLatin1());
    }
    // Asked for gzip, a body would be a few MB on the wire and GBs once inflated. Bodies come as
    // they stand.
    if (!acceptEncoding)
        t->fields = curl_slist_append(t->fields, "Accept-Encoding: identity");
    // Only the caller's fields go out.
    if (!accept)
        t->fields = curl_slist_append(t->fields, "Accept:");
    // A small body goes at once; a large one waits for the server's go-ahead (or its challenge),
    // so it is not sent twice.
    if (data && data->size() - t->dataStart < kSmallBodyBytes)
        t->fields = curl_slist_append(t->fields, "Expect:");

    // Only literal addresses reach libcurl, so it never starts a thread of its own to look a name up.
    const QHostAddress literal(m_host);
    // A host that is already an address needs no lookup and no resolve entry, hence the empty
    // list.
    if (!literal.isNull()) {
        launch({});
        return;
    }
    t->lookupId = QHostInfo::lookupHost(m_host, this, [this, t](const QHostInfo &info) {
        // The request may have ended before the answer came; t is then only compared, not used.
        if (m_transfer.get() != t)
            return;
        t->lookupId = -1;
        QStringList addresses;
        for (const QHostAddress &address : info.addresses()) {
            // The resolve entry separates its parts with colons, so an IPv6 address needs brackets
            // to stay in one piece.
            addresses << (address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                              : address.toString());
        }
        if (addresses.isEmpty()) {
            finishCurrent(true, QStringLiteral("Host %1 not found").arg(m_host));
            return;
        }
        launch(addresses);
    });
}

void QHttp::launch(const QStringList &addresses)
{
    Transfer *const t = m_transfer.get();
    const quint16 port = effectivePort(m_mode, m_port);
    if (!addresses.isEmpty()) {
        // Has the form host:port:first,second. The URL keeps the name, so the Host field and the
        // certificate check still use it, while libcurl connects to these addresses.
        const QByteArray entry
            = QStringLiteral("%1:%2:%3").arg(m_host).arg(port).arg(addresses.join(QLatin1Char(','))).toUtf8();
        t->resolve = curl_slist_append(t->resolve, entry.constData());
    }
    // Names the session by scheme, host and port, so http and https on one host do not share
    // connections. User, password and TLS configuration complete the key.
    const QString serverName = QStringLiteral("%1://%2:%3").arg(defaultScheme(m_mode), m_host).arg(port);
    QHttpSession *session = QHttpSession::of(serverName, m_user, m_password, m_sslConfiguration);
    CURL *const easy = session->take();
    if (!easy) {
        finishCurrent(true, QStringLiteral("Transfer with %1 failed: no transfer handle").arg(server()));
        return;
    }
    // Set only once a handle exists: endTransfer hands back a handle only when both are there.
    t->session = session;
    t->easy = easy;

    // The handle carries the last request's settings: each is set again.
    curl_easy_setopt(easy, CURLOPT_URL, t->url.constData());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, t->resolve);
    // Resets the method and with it the upload and no-body modes of the last request, so it must
    // come before the options below that turn them on.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Only version 1.0 is asked for as such; 1.1 and any other major version go out as 1.1.
    const int minor = m_current->header.majorVersion() == 1 ? m_current->header.minorVersion() : 1;
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(minor == 0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    // Null removes the verb left by the last request, and libcurl uses its own GET or HEAD. Other
    // verbs without a body, such as DELETE, run as a GET with the name replaced.
    const bool plain = !t->data && (t->verb == "GET" || t->verb == "HEAD");
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plain ? nullptr : t->verb.constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, long(t->noBody));
    if (t->data) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        // A device of 100 bytes standing at 20 announces 80.
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(t->data->size() - t->dataStart));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, t);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, t);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->fields);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    // libcurl calls the progress function only with this switched off; without it no sent bytes
    // would be seen.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);

    QHttpSession::Hooks hooks;
    // The session calls copies of these hooks, which can outlast the transfer, so each first
    // checks that t is still the current one.
    hooks.progressed = [this, t] {
        if (m_transfer.get() == t)
            deliver();
    };
    hooks.done = [this, t](CURLcode code) {
        if (m_transfer.get() == t)
            transferDone(code);
    };
    if (!session->start(easy, hooks))
        finishCurrent(true, QStringLiteral("Transfer with %1 failed: not started").arg(server()));
}

void QHttp::deliver()
{
    QPointer<QHttp> self(this);
    Transfer *const t = m_transfer.get();
    // Any signal below may delete the client, abort the request or let another start, so this is
    // asked after each one. self comes first, as m_transfer cannot be read once the client is
    // gone.
    const auto gone = [&] { return !self || m_transfer.get() != t; };
    for (;;) {
        // A challenge without a body becomes the answer only now, when no retry came.
        if (t->ended && t->headerComplete)
            t->headerFinal = true;
        if (t->headerFinal && !t->headerEmitted) {
            // Set before the signal, so that a nested event loop in a slot does not emit the
            // header again.
            t->headerEmitted = true;
            m_lastResponse = t->header;
            emit responseHeaderReceived(m_lastResponse);
            if (gone())
                return;
        }
        if (!t->body.isEmpty()) {
            // Taken out before the write, so that a nested call does not write the same bytes
            // twice. A short write counts as a failure, since the rest would be lost.
            const QByteArray piece = std::exchange(t->body, QByteArray());
            QIODevice *to = m_current ? m_current->to.data() : nullptr;
            if (!to || to->write(piece) != piece.size()) {
                finishCurrent(true,
                              QStringLiteral("Cannot write the response body: %1")
                                  .arg(to ? to->errorString() : QStringLiteral("the device is gone")));
                return;
            }
        }
        if (t->bodyBytes != t->bodyReported) {
            t->bodyReported = t->bodyBytes;
            // An unknown length is reported as a total of 0.
            emit dataReadProgress(t->bodyBytes, qMax<qint64>(0, t->announced));
            if (gone())
                return;
        }
        if (t->sendTotal > 0 && t->sent != t->sendReported) {
            t->sendReported = t->sent;
            emit dataSendProgress(t->sent, t->sendTotal);
            if (gone())
                return;
        }
        if (!t->paused || !t->body.isEmpty() || !t->session)
            return;
        // Going on may hand over what was held back at once, from inside this call.
        t->paused = false;
        // The flag is cleared before this call because onBody can set it again from inside. The
        // loop then writes what came in and ends with a pass that finds no new pause.
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
}

void QHttp::transferDone(int curlCode)
{
    QPointer<QHttp> self(this);
    Transfer *const t = m_transfer.get();
    // Set before deliver, which needs it to accept a pending challenge as the answer.
    t->ended = true;
    const auto code = CURLcode(curlCode);
    // What the transfer sent last, before its end.
    curl_off_t sent = 0;
    if (curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK)
        t->sent = sent;
    // Brings out the header, bytes and counts not yet signalled, so they precede requestFinished.
    // A failing sink or a slot may end the request here, hence the check after it.
    deliver();
    if (!self || m_transfer.get() != t)
        return;
    // Tested before the code, because libcurl reports a refused piece only as a write error.
    if (t->overLimit) {
        qWarning().noquote() << "QHttp: the answer of" << server() << "exceeds" << m_replyLimit << "bytes, dropped";
        finishCurrent(true, QStringLiteral("The answer of %1 is larger than %2 bytes").arg(server()).arg(m_replyLimit));
        return;
    }
    if (code == CURLE_OK) {
        finishCurrent(false);
        return;
    }
    if (isTlsFailure(code))
        qWarning().noquote() << "QHttp: certificate of" << server() << "refused:" << t->errorText;
    finishCurrent(true, transportError(code));
}

QString QHttp::transportError(int curlCode) const
{
    const auto code = CURLcode(curlCode);
    const Transfer *t = m_transfer.get();
    // The error buffer can stay empty, in which case libcurl's general text for the code is used.
    const QString detail
        = t && t->errorText[0] ? QString::fromUtf8(t->errorText) : QString::fromUtf8(curl_easy_strerror(code));
    // Any status line counts, an interim one included; it separates an answer that broke off from
    // no answer at all.
    const bool headerArrived = t && t->statusSeen;
    if (isTlsFailure(code))
        return QStringLiteral("TLS handshake with %1 failed: %2").arg(server(), detail);
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connection refused by %1").arg(server());
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host %1 not found").arg(m_host);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("No data from %1 for %2 ms").arg(server()).arg(transferTimeoutMs);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return headerArrived ? QStringLiteral("%1 closed the connection before the whole body arrived").arg(server())
                             : QStringLiteral("%1 closed the connection without a valid response").arg(server());
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
        return headerArrived ? QStringLiteral("Malformed response from %1: %2").arg(server(), detail)
                             : QStringLiteral("%1 closed the connection without a valid response").arg(server());
    default:
        return QStringLiteral("Transfer with %1 failed: %2").arg(server(), detail);
    }
}

void QHttp::finishCurrent(bool error, const QString &errorString)
{
    // A success leaves the earlier error text in place.
    if (error)
        m_errorString = errorString;
    // The transfer and the entry are gone before the signal, so a slot finds the client idle and
    // may queue, abort or delete it.
    endTransfer();
    const int id = m_current ? m_current->id : 0;
    m_current.reset();
    QPointer<QHttp> self(this);
    emit requestFinished(id, error);
    if (self)
        scheduleNext();
}

void QHttp::endTransfer()
{
    // Moved out first, so that during the steps below the hooks and the lookup's answer find no
    // current transfer. The object itself is destroyed on return, after the handle has let go of
    // it.
    const std::unique_ptr<Transfer> t = std::move(m_transfer);
    if (!t)
        return;
    if (t->lookupId >= 0)
        QHostInfo::abortHostLookup(t->lookupId);
    if (!t->session || !t->easy)
        return;
    // The order matters: off the session first, so libcurl no longer works with the handle, then
    // the pointers cleared, and only then released, since another client may take it next.
    t->session->stop(t->easy);
    // Nothing of this transfer stays reachable from the idle handle.
    curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_SEEKDATA, nullptr);
    curl_easy_setopt(t->easy, CURLOPT_XFERINFODATA, nullptr);
    t->session->release(t->easy);
}

void QHttp::abort()
{
    // Entries still waiting vanish without a signal; only the running one is reported.
    m_queue.clear();
    if (!m_current)
        return;
    const int id = m_current->id;
    endTransfer();
    m_current.reset();
    m_errorString = QStringLiteral("Request aborted");
    // Posted, so no slot runs inside abort. It also goes out before the start of a request queued
    // after abort, so the signals keep their order.
    QMetaObject::invokeMethod(
        this, [this, id] { emit requestFinished(id, true); }, Qt::QueuedConnection);
}
