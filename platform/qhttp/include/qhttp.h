#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QScopedPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

// The header fields of an HTTP message, in the order they were set. Names compare without regard
// to case, as HTTP wants.
class QHttpHeader
{
public:
    virtual ~QHttpHeader() = default;

    // Replaces the first field of that name in place, or appends one.
    void setValue(const QString &key, const QString &value);
    QString value(const QString &key) const;
    bool hasKey(const QString &key) const { return indexOf(key) >= 0; }
    QList<QPair<QString, QString>> values() const { return m_values; }

protected:
    QHttpHeader() = default;
    QHttpHeader(const QHttpHeader &) = default;
    QHttpHeader &operator=(const QHttpHeader &) = default;

private:
    int indexOf(const QString &key) const;

    QList<QPair<QString, QString>> m_values;
};

class QHttpRequestHeader : public QHttpHeader
{
public:
    QHttpRequestHeader() = default;
    QHttpRequestHeader(const QString &method, const QString &path, int majorVer = 1, int minorVer = 1);

    QString method() const { return m_method; }
    QString path() const { return m_path; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }

private:
    QString m_method;
    QString m_path;
    int m_major = 1;
    int m_minor = 1;
};

class QHttpResponseHeader : public QHttpHeader
{
public:
    QHttpResponseHeader() = default;
    QHttpResponseHeader(int code, const QString &text = QString(), int majorVer = 1, int minorVer = 1);

    // 0 when no response has arrived.
    int statusCode() const { return m_statusCode; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    bool isValid() const { return m_statusCode > 0; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }

private:
    int m_statusCode = 0;
    QString m_reasonPhrase;
    int m_major = 1;
    int m_minor = 1;
};

Q_DECLARE_METATYPE(QHttpResponseHeader)

// An HTTP/1.1 client in the old one-request-after-another style, over libcurl, driven by the
// event loop of the thread that uses it.
//
// Every call that queues work (setHost, setUser, request, get, close) returns an id; the entries
// run one after another in id order, and each ends with requestFinished(id, error) from the event
// loop, never inside the queuing call. error is set only for transport failures (refused, reset,
// TLS failure, no data within the inactivity limit, abort, a body cut short of its framing, a
// malformed response, a path naming another server, a body past the client's bound); every HTTP
// status, 4xx and 5xx included, ends with error false and is read from lastResponse().
//
// A body is whole only when its own framing says so: the last chunk read, or every byte its
// Content-Length announced; a connection closed before that is a cut transfer, however the bytes
// and the close arrived.
//
// The clients of one thread that use the same server and credentials share their connections and
// their settled authentication: a PUT after a folder request of the same account sends its body
// once instead of meeting the challenge again. Two accounts never share them.
class QHttp : public QObject
{
    Q_OBJECT
public:
    enum ConnectionMode {
        ConnectionModeHttp,
        ConnectionModeHttps,
    };

    explicit QHttp(QObject *parent = nullptr);
    ~QHttp() override;

    int setHost(const QString &hostName, ConnectionMode mode, quint16 port = 0);
    // Answers one authentication challenge (Basic, Digest, NTLM) per request; an empty user name
    // answers none.
    int setUser(const QString &userName, const QString &password = QString());
    // header's path may be absolute ("http(s)://host:port/...") only when it names this client's
    // own server. data, when given, is sent as the body ("Content-Length" its size) and opened for
    // reading if needed; to, when given, receives the response body as it arrives and is opened
    // for writing if needed. Neither device is owned; both must outlive the request.
    int request(const QHttpRequestHeader &header, QIODevice *data = nullptr, QIODevice *to = nullptr);
    int get(const QString &path, QIODevice *to = nullptr);
    // Queued like a request: the client is done with its connection once the entries before it
    // have run. The connection itself stays in the thread's pool for the other clients.
    int close();
    // Ends the running request with the error flag and drops the queued ones.
    void abort();

    QHttpResponseHeader lastResponse() const { return m_lastResponse; }
    QString errorString() const { return m_errorString; }
    bool hasPendingRequests() const { return !m_queue.isEmpty(); }
    // The id of the running entry, 0 while idle.
    int currentId() const { return m_current ? m_current->id : 0; }

    // Used for every HTTPS request of this client; certificate errors are never ignored. Its CA
    // certificates, when it lists any, are the authorities trusted; none listed: the system's.
    void setSslConfiguration(const QSslConfiguration &configuration);

    // The most response body bytes a request of this client takes, counted as they arrive (sink
    // or not); a larger body, announced or sent, ends the request with the error flag. Bodies are
    // asked for as they stand ("Accept-Encoding: identity") and never inflated, so the count is
    // what lands in memory or in the sink. Negative: no bound (a download streamed to a file).
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    qint64 replyLimit() const { return m_replyLimit; }
    // The bound of a new client: more than any answer to a folder, move or upload request holds.
    static constexpr qint64 kDefaultReplyLimit = 1024 * 1024;

    // No data in either direction for this long ends a request with the error flag. One value for
    // every client; tests lower it.
    static void setTransferTimeout(int milliseconds);
    static int transferTimeout();
    static const int kDefaultTransferTimeoutMs = 30000;

signals:
    void requestFinished(int id, bool error);
    void responseHeaderReceived(const QHttpResponseHeader &resp);
    void dataSendProgress(qint64 done, qint64 total);
    void dataReadProgress(qint64 done, qint64 total);

private:
    enum class Kind {
        SetHost,
        SetUser,
        Request,
        Close,
    };
    struct Entry
    {
        int id = 0;
        Kind kind = Kind::Request;
        QString host;
        ConnectionMode mode = ConnectionModeHttp;
        quint16 port = 0;
        QString user;
        QString password;
        QHttpRequestHeader header;
        QPointer<QIODevice> data;
        QPointer<QIODevice> to;
    };

    // The request under way: its transfer handle and what libcurl's callbacks recorded of it.
    struct Transfer;

    int enqueue(Entry entry);
    void scheduleNext();
    void startNext();
    void startRequest();
    void launch(const QStringList &addresses);
    void finishCurrent(bool error, const QString &errorString = QString());
    // Hands on what the callbacks recorded: the response header, the body to the sink, progress.
    void deliver();
    void transferDone(int curlCode);
    QString transportError(int curlCode) const;
    QString server() const;
    void endTransfer();

    QString m_host;
    ConnectionMode m_mode = ConnectionModeHttp;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QSslConfiguration m_sslConfiguration = QSslConfiguration::defaultConfiguration();

    int m_lastId = 0;
    QQueue<Entry> m_queue;
    QScopedPointer<Entry> m_current;
    bool m_nextScheduled = false;

    std::unique_ptr<Transfer> m_transfer;
    qint64 m_replyLimit = kDefaultReplyLimit;
    QHttpResponseHeader m_lastResponse;
    QString m_errorString;
};
