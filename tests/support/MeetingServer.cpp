/*
 * Serves a WebSocket channel and an HTTP API on one loopback port. MeetingChannelFront lives on a
 * thread of its own, peeks at the head of each connection and either hands the socket to a
 * QWebSocketServer or relays it to the plain HTTP server behind it. MeetingServer is the test's
 * side: it sets the replies, and reaches the front through runOnFront(), which blocks until the
 * front's thread has done the work. What the channel received and how it answers is kept in a
 * MeetingChannelLog shared by both threads. Pushing and dropping need a successful start() first;
 * without a front they do nothing.
 */
#include "MeetingServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// The plus signs must be replaced before the percent decoding, or an encoded plus would become a
// space too: "a+b%2Bc" gives "a b+c".
QString decodeFormText(QByteArray text)
{
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// A head larger than this is not a request of a client under test.
const int kMaxHead = 64 * 1024;
} // namespace

// What the channel saw and how it answers, shared between the test's thread and the front.
struct MeetingChannelLog
{
    // Guards the lists, the two counters and the held flag below. The atomics are read and written
    // without it.
    mutable std::mutex mutex;
    QStringList frames;
    QList<QPair<int, QString>> closes;
    // Counts up for the life of the log, across restarts as well, while the open count beside it
    // falls again with each disconnect.
    int accepted = 0;
    int open = 0;
    std::atomic<int> bindReply {int(MeetingServer::BindReply::Success)};
    std::atomic<bool> pingAnswered {true};
    std::atomic<bool> pushing {false};

    // Held replies wait here until released (or the server stops).
    std::condition_variable heldChanged;
    // One flag for all held endpoints: a release lets every waiting reply go, and later requests
    // are answered at once until holdJson() sets it again.
    bool held = false;
};

// The public port: TLS when asked, then a look at the request head, then either the WebSocket
// server or a relay to the HTTP server. Lives on the server's own thread.
class MeetingChannelFront : public QTcpServer
{
public:
    // An empty certificate file name means plain TCP. The key is read as an elliptic curve key, so
    // a key of another kind would not load. The WebSocket server works in non-secure mode even
    // under TLS, because the front's own socket has already done the encryption; it does not
    // listen itself and gets its sockets through handleConnection().
    MeetingChannelFront(std::shared_ptr<MeetingChannelLog> log, quint16 backendPort, const QString &certificateFile,
                        const QString &keyFile)
        : m_log(std::move(log))
        , m_backendPort(backendPort)
        , m_channels(new QWebSocketServer(QStringLiteral("meeting channel"), QWebSocketServer::NonSecureMode, this))
    {
        if (!certificateFile.isEmpty()) {
            m_certificate = QSslCertificate::fromPath(certificateFile).value(0);
            QFile key(keyFile);
            if (key.open(QIODevice::ReadOnly))
                m_key = QSslKey(&key, QSsl::Ec);
            m_tls = true;
        }
        QObject::connect(m_channels, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *channel = m_channels->nextPendingConnection())
                adoptChannel(channel);
        });
    }

    void push(const QByteArray &text)
    {
        for (QWebSocket *channel : std::as_const(m_open))
            channel->sendTextMessage(QString::fromUtf8(text));
    }

    // Sends the frames in turn, starting over after the last, until the time is up. The number due
    // comes from the time elapsed and not from the count of ticks: at 200 a second, a tick at 10
    // ms makes 2 due, and if the next comes only at 45 ms, 9 are due and 7 go out at once. An
    // empty list returns before the flag is set, which also keeps the modulo below from dividing
    // by zero.
    void pushRepeatedly(const QList<QByteArray> &frames, int perSecond, int milliseconds)
    {
        if (frames.isEmpty())
            return;
        auto *timer = new QTimer(this);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto sent = std::make_shared<qint64>(0);
        // Set before the method returns. The caller is blocked in runOnFront() until then, so
        // isPushing() is already true when its call comes back.
        m_log->pushing = true;
        QObject::connect(timer, &QTimer::timeout, this, [=] {
            // Capped at the full duration, so that a late last tick does not send more than the
            // rate times the duration.
            const qint64 elapsed = qMin<qint64>(clock->elapsed(), milliseconds);
            // As many as the rate allows by now: a late batch catches up.
            const qint64 due = elapsed * perSecond / 1000;
            for (; *sent < due; ++*sent)
                push(frames.at(int(*sent % frames.size())));
            if (elapsed >= milliseconds) {
                m_log->pushing = false;
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    void dropAll()
    {
        // Works on a copy, because aborting a channel can run its disconnected handler at once,
        // and that handler removes the channel from m_open.
        const QList<QWebSocket *> open = m_open;
        for (QWebSocket *channel : open)
            channel->abort();
    }

    // Must run on the front's own thread, where its sockets and timers live. Listening ends first
    // so that no new connection arrives during the clean-up; the channels and remaining sockets,
    // relay backends included, are aborted next, and the channel objects are deleted here without
    // waiting for their deleteLater().
    void shutdown()
    {
        close();
        dropAll();
        const QList<QTcpSocket *> sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->abort();
        qDeleteAll(findChildren<QWebSocket *>());
        // Only the front's direct timers are deleted, those of pushRepeatedly(); timers deeper
        // down belong to other objects. A deleted timer can no longer clear the pushing flag, so
        // the next line does it.
        qDeleteAll(findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly));
        m_log->pushing = false;
        m_channels->close();
    }

protected:
    // Builds the socket itself in place of QTcpServer's default and does not queue it as a pending
    // connection, so watchHead() is what takes it further. If the descriptor cannot be taken over,
    // the socket is deleted and the connection is given up.
    void incomingConnection(qintptr descriptor) override
    {
        if (m_tls) {
            auto *socket = new QSslSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            socket->setLocalCertificate(m_certificate);
            socket->setPrivateKey(m_key);
            // A client that refuses the certificate ends the handshake; the socket goes with it.
            QObject::connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
                             [socket] { socket->abort(); });
            // Connected before the handshake begins, so that no data is missed. The socket's
            // readyRead tells of decrypted bytes, so the head is looked at the same way with and
            // without TLS.
            watchHead(socket);
            socket->startServerEncryption();
        } else {
            auto *socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            watchHead(socket);
        }
    }

private:
    // Waits until the whole request head has come, which may take several reads, then chooses the
    // socket's new owner. Until that moment the socket deletes itself on disconnect.
    void watchHead(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Exists only as the context of the readyRead connection: deleting it ends that
        // connection, so later data reaches the new owner alone.
        auto *watcher = new QObject(socket);
        QObject::connect(socket, &QIODevice::readyRead, watcher, [this, socket, watcher] {
            // Peeks and does not read, so the bytes stay in the socket and the new owner gets the
            // request from its first byte.
            const QByteArray head = socket->peek(qMin<qint64>(socket->bytesAvailable(), kMaxHead));
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() >= kMaxHead)
                    socket->abort();
                return;
            }
            delete watcher;
            // Header names may come in any case, so a lower-case copy is compared. Both conditions
            // must hold: an upgrade request for another path goes to the HTTP server like any
            // other request.
            const QByteArray lower = head.left(end).toLower();
            const bool upgrade = lower.startsWith("get /api/media/conference/") && lower.contains("upgrade: websocket");
            // The socket's own deleteLater on disconnect would pull it from under its new owner.
            QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (upgrade)
                m_channels->handleConnection(socket);
            else
                relay(socket);
        });
    }

    // Passes bytes both ways without looking at them. The backend socket is a child of the client
    // socket and is deleted with it.
    void relay(QTcpSocket *client)
    {
        auto *backend = new QTcpSocket(client);
        // Whatever the client sent before the backend was connected, the peeked head included, is
        // still in the client's buffer and goes out here; the readyRead handler below leaves it
        // there until then.
        QObject::connect(backend, &QTcpSocket::connected, backend,
                         [client, backend] { backend->write(client->readAll()); });
        QObject::connect(client, &QIODevice::readyRead, backend, [client, backend] {
            if (backend->state() == QAbstractSocket::ConnectedState)
                backend->write(client->readAll());
        });
        QObject::connect(backend, &QIODevice::readyRead, client,
                         [client, backend] { client->write(backend->readAll()); });
        // Each side closes when the other does; what is still buffered goes out first.
        QObject::connect(backend, &QTcpSocket::disconnected, client, [client, backend] {
            client->write(backend->readAll());
            client->disconnectFromHost();
        });
        // A backend that never connected gives no disconnected signal, so the client is closed
        // here. An error on a live connection is left to the handler above.
        QObject::connect(backend, &QAbstractSocket::errorOccurred, client, [client, backend] {
            if (backend->state() != QAbstractSocket::ConnectedState)
                client->disconnectFromHost();
        });
        // Takes the place of the deleteLater connection that watchHead() removed; without it the
        // socket pair would stay until the front is gone.
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, backend] {
            backend->disconnectFromHost();
            client->deleteLater();
        });
        backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
    }

    void adoptChannel(QWebSocket *channel)
    {
        // Makes the channel a child of the front, so that shutdown() finds it among the children.
        channel->setParent(this);
        {
            std::lock_guard<std::mutex> lock(m_log->mutex);
            ++m_log->accepted;
            ++m_log->open;
        }
        m_open << channel;
        // The frame is logged before it is answered, so a client that has seen the answer can rely
        // on its frame being in the log. Text that is not a JSON object has an empty type: it is
        // logged but gets no answer.
        QObject::connect(channel, &QWebSocket::textMessageReceived, channel, [this, channel](const QString &text) {
            {
                std::lock_guard<std::mutex> lock(m_log->mutex);
                m_log->frames << text;
            }
            const QString type
                = QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("type")).toString();
            if (type == QLatin1String("BIND")) {
                switch (MeetingServer::BindReply(m_log->bindReply.load())) {
                case MeetingServer::BindReply::Success:
                    channel->sendTextMessage(QStringLiteral(R"({"type":"BIND_RES","result":"success"})"));
                    break;
                case MeetingServer::BindReply::Failed:
                    channel->sendTextMessage(QStringLiteral(R"({"type":"BIND_RES","result":"failed"})"));
                    break;
                case MeetingServer::BindReply::WithoutResult:
                    channel->sendTextMessage(QStringLiteral(R"({"type":"BIND_RES"})"));
                    break;
                case MeetingServer::BindReply::Silent:
                    break;
                }
            } else if (type == QLatin1String("PING") && m_log->pingAnswered) {
                channel->sendTextMessage(QStringLiteral(R"({"type":"PONG"})"));
            }
        });
        QObject::connect(channel, &QWebSocket::disconnected, this, [this, channel] {
            m_open.removeAll(channel);
            {
                std::lock_guard<std::mutex> lock(m_log->mutex);
                --m_log->open;
                // Only closes with a code other than the abnormal one (1006) are listed, so
                // closes() can be shorter than the number of channels that ended.
                if (channel->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                    m_log->closes << qMakePair(int(channel->closeCode()), channel->closeReason());
            }
            channel->deleteLater();
        });
    }

    std::shared_ptr<MeetingChannelLog> m_log;
    const quint16 m_backendPort;
    // A child, so it moves to the server thread with the front.
    QWebSocketServer *m_channels;
    QList<QWebSocket *> m_open;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// The inner HTTP server is plain whatever the scheme, since TLS ends at the front and the relay
// speaks plain TCP to it.
MeetingServer::MeetingServer(FakeHttpServer::Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_http(FakeHttpServer::Scheme::Http)
    , m_scheme(scheme)
    , m_log(std::make_shared<MeetingChannelLog>())
{
}

MeetingServer::~MeetingServer()
{
    stop();
}

// The HTTP server starts first because the front needs its port. A second call while the front
// exists changes nothing and returns true.
bool MeetingServer::start()
{
    if (m_front)
        return true;
    if (!m_http.start())
        return false;
    const bool tls = m_scheme == FakeHttpServer::Scheme::Https;
    if (tls && !m_certificates.create())
        return false;

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("MeetingServer"));
    m_thread->start();
    m_front = new MeetingChannelFront(m_log, m_http.port(), tls ? m_certificates.serverCertificateFile() : QString(),
                                      tls ? m_certificates.serverKeyFile() : QString());
    // Has to come before listen(), so that the listening socket is set up on the thread that will
    // serve it. The front has no parent, as an object with one cannot be moved.
    m_front->moveToThread(m_thread);
    bool listening = false;
    runOnFront([&] {
        // The same port after a restart, so clients reconnect to "the same server".
        listening = m_front->listen(QHostAddress::LocalHost, m_port);
        if (listening)
            m_port = m_front->serverPort();
    });
    if (!listening) {
        qWarning() << "MeetingServer: cannot listen on a loopback port";
        // Removes the front and the thread again; otherwise the next start() would see a front and
        // report success.
        stop();
        return false;
    }
    return true;
}

void MeetingServer::stop()
{
    // Comes first, because a handler waiting in holdJson() would otherwise stay blocked while the
    // servers are stopped.
    releaseHeld();
    if (m_front) {
        QThread *self = QThread::currentThread();
        runOnFront([this, self] {
            m_front->shutdown();
            // An object can only be moved away by the thread it lives in, so this happens inside
            // the call; afterwards the caller may delete the front.
            m_front->moveToThread(self);
        });
        delete m_front;
        m_front = nullptr;
    }
    if (m_thread) {
        // The thread must have ended before its object is deleted, as Qt aborts the program when a
        // running QThread is destroyed. The null pointers make a second stop(), such as the
        // destructor's, harmless.
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_http.stop();
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->open = 0;
}

// Blocks the caller until the front's thread has run the function, which is why callers may
// capture locals by reference. Calling it from the front's own thread would deadlock. Without a
// front the function is silently not run.
void MeetingServer::runOnFront(const std::function<void()> &fn) const
{
    if (m_front)
        QMetaObject::invokeMethod(m_front, fn, Qt::BlockingQueuedConnection);
}

QString MeetingServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_scheme == FakeHttpServer::Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QString MeetingServer::caFile() const
{
    return m_certificates.caFile();
}

QString MeetingServer::path(const QString &endpoint)
{
    return QStringLiteral("/api/media/conference/") + endpoint;
}

void MeetingServer::grantToken(const QString &token)
{
    m_http.setHandler("POST", path(QStringLiteral("reuest_token")), [token](const FakeHttpServer::Request &request) {
        QString uid;
        // The caller's uid is sent back in the reply. It is empty when the form has none, and the
        // last one counts when there are several.
        for (const Field &field : decodeForm(request.body)) {
            if (field.first == QLatin1String("uid"))
                uid = field.second;
        }
        const QJsonObject reply {{"result", "success"}, {"reason", ""}, {"uid", uid}, {"token", token}};
        return Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
}

void MeetingServer::grantNumberedTokens()
{
    // The handler owns the counter, so the tokens run t1, t2, t3 and a new call of this method
    // begins at t1 again.
    auto count = std::make_shared<std::atomic<int>>(0);
    m_http.setHandler("POST", path(QStringLiteral("reuest_token")), [count](const FakeHttpServer::Request &) {
        const QJsonObject reply {{"result", "success"}, {"token", QStringLiteral("t%1").arg(++*count)}};
        return Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
}

void MeetingServer::refuseToken(int code, const QString &reason)
{
    const QJsonObject reply {{"result", "failed"}, {"reason", reason}, {"code", code}};
    setReply(QStringLiteral("reuest_token"), Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

void MeetingServer::setReply(const QString &endpoint, const Reply &reply)
{
    m_http.setRoute("POST", path(endpoint), reply);
}

void MeetingServer::setJson(const QString &endpoint, const QByteArray &json)
{
    setReply(endpoint, Reply::json(json));
}

// The flag is raised before the handler is installed, so even the first request waits. The handler
// keeps the log alive through its own pointer, and the wait gives up the mutex, so the channel can
// go on logging meanwhile.
void MeetingServer::holdJson(const QString &endpoint, const QByteArray &json)
{
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        m_log->held = true;
    }
    std::shared_ptr<MeetingChannelLog> log = m_log;
    m_http.setHandler("POST", path(endpoint), [log, json](const FakeHttpServer::Request &) {
        std::unique_lock<std::mutex> lock(log->mutex);
        log->heldChanged.wait(lock, [&log] { return !log->held; });
        return Reply::json(json);
    });
}

// The flag changes under the mutex so that a handler between its check and its sleep cannot miss
// the wake-up.
void MeetingServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        m_log->held = false;
    }
    m_log->heldChanged.notify_all();
}

QList<FakeHttpServer::Request> MeetingServer::requests(const QString &endpoint) const
{
    QList<FakeHttpServer::Request> matching;
    const QString wanted = path(endpoint);
    for (const FakeHttpServer::Request &request : m_http.requests()) {
        if (request.method == "POST" && request.path == wanted)
            matching << request;
    }
    return matching;
}

int MeetingServer::requestCount(const QString &endpoint) const
{
    return requests(endpoint).size();
}

// Counts all matching requests the HTTP server still lists, not just those after the call.
// qWaitFor() keeps the test's event loop running, so a client on the same thread can make
// progress.
bool MeetingServer::waitForRequests(const QString &endpoint, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requestCount(endpoint) >= count; }, timeoutMs);
}

MeetingServer::Form MeetingServer::form(const QString &endpoint, int index) const
{
    const QList<FakeHttpServer::Request> sent = requests(endpoint);
    // A negative index counts from the end: with 3 requests, -1 becomes 2, the last one, while -4
    // becomes -1 and gives an empty form.
    if (index < 0)
        index += sent.size();
    if (index < 0 || index >= sent.size())
        return {};
    return decodeForm(sent.at(index).body);
}

// Splits before decoding, so an encoded "&" or "=" stays inside its field: "a=1&b&c=x%3Dy" gives a
// with "1", b with an empty value and c with "x=y". Order and repeated names are kept.
MeetingServer::Form MeetingServer::decodeForm(const QByteArray &body)
{
    Form fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        if (equals < 0)
            fields << Field(decodeFormText(pair), QString());
        else
            fields << Field(decodeFormText(pair.left(equals)), decodeFormText(pair.mid(equals + 1)));
    }
    return fields;
}

// Read when a BIND arrives, so it can be set before start() and also changes the answer on
// channels already open.
void MeetingServer::setBindReply(BindReply reply)
{
    m_log->bindReply = int(reply);
}

void MeetingServer::setPingAnswered(bool answered)
{
    m_log->pingAnswered = answered;
}

// Reaches only the channels open now; nothing is kept for one that connects later. On return the
// frame has been handed to the sockets, but the client need not have received it.
void MeetingServer::pushFrame(const QByteArray &text)
{
    runOnFront([this, text] { m_front->push(text); });
}

void MeetingServer::pushRepeatedly(const QList<QByteArray> &frames, int perSecond, int milliseconds)
{
    runOnFront([=] { m_front->pushRepeatedly(frames, perSecond, milliseconds); });
}

bool MeetingServer::isPushing() const
{
    return m_log->pushing;
}

// The port keeps listening, so clients can connect again straight away.
void MeetingServer::dropChannels()
{
    runOnFront([this] { m_front->dropAll(); });
}

QStringList MeetingServer::frameTexts() const
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    return m_log->frames;
}

// A text that is not a JSON object becomes an empty object and is not left out, so the positions
// match those of frameTexts().
QList<QJsonObject> MeetingServer::frames() const
{
    QList<QJsonObject> objects;
    for (const QString &text : frameTexts())
        objects << QJsonDocument::fromJson(text.toUtf8()).object();
    return objects;
}

int MeetingServer::frameCount(const QString &type) const
{
    int count = 0;
    for (const QJsonObject &frame : frames())
        count += frame.value(QLatin1String("type")).toString() == type ? 1 : 0;
    return count;
}

bool MeetingServer::waitForFrames(const QString &type, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return frameCount(type) >= count; }, timeoutMs);
}

// Leaves the channel counters alone, so counts given to waitForChannels() go on from before, while
// those for waitForFrames() start at zero again.
void MeetingServer::clearFrames()
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->frames.clear();
    m_log->closes.clear();
}

int MeetingServer::channelsAccepted() const
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    return m_log->accepted;
}

int MeetingServer::channelsOpen() const
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    return m_log->open;
}

// The count includes channels already closed: to wait for a reconnect after the first channel,
// pass 2.
bool MeetingServer::waitForChannels(int accepted, int timeoutMs)
{
    return QTest::qWaitFor([&] { return channelsAccepted() >= accepted; }, timeoutMs);
}

QList<QPair<int, QString>> MeetingServer::closes() const
{
    std::lock_guard<std::mutex> lock(m_log->mutex);
    return m_log->closes;
}
