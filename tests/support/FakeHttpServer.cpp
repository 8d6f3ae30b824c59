/*
 * Runs an httplib server on a background thread and answers its requests from a route table that
 * the test can change meanwhile. start() binds the port and launches the thread; a request then
 * enters serve(), which records it, looks up a handler and turns the handler's Reply into an
 * answer, a wait or a cut connection. One mutex guards the routes, the default handler, the
 * request log and the stopping flag, which test and worker threads share. stop() raises that flag,
 * wakes waiting workers, shuts the sockets down and joins the thread before it destroys the
 * server.
 */
#include "FakeHttpServer.h"

#include <httplib.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The size is passed explicitly so that bodies with zero bytes survive the conversion; the same
// holds for fromStd().
std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}
QByteArray fromStd(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Fails for descriptors that are not IPv4 sockets, so cutConnections() can probe every open
// descriptor of the process with it.
bool localEndpoint(int fd, quint16 *port)
{
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return false;
    *port = ntohs(addr.sin_port);
    return true;
}

// Also fails for a socket without a peer, which keeps the listening socket out of cutConnections()
// although its local port matches.
bool peerPort(int fd, quint16 *port)
{
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return false;
    *port = ntohs(addr.sin_port);
    return true;
}
} // namespace

QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QByteArray &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers << qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::withStatus(int status, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Only the delay changes, so the reply keeps its behaviour: delayed(200, drop()) waits 200 ms and
// then cuts the connection. With never() the delay has no effect, because serve() waits without
// limit there.
FakeHttpServer::Reply FakeHttpServer::Reply::delayed(int delayMs, Reply reply)
{
    reply.delayMs = delayMs;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::never()
{
    Reply reply;
    reply.behaviour = Behaviour::NeverAnswer;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::drop()
{
    Reply reply;
    reply.behaviour = Behaviour::Drop;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::paced(const QByteArray &body, int pieceBytes, int pieceDelayMs)
{
    Reply reply;
    reply.body = body;
    reply.behaviour = Behaviour::Paced;
    reply.pieceBytes = pieceBytes;
    reply.pieceDelayMs = pieceDelayMs;
    return reply;
}

// Turns whatever reply it is given into a paced one. A reply without a piece size, such as json(),
// then sends everything up to the offset in one piece.
FakeHttpServer::Reply FakeHttpServer::Reply::cutAfter(qint64 bytes, Reply paced)
{
    paced.behaviour = Behaviour::Paced;
    paced.stopAfter = bytes;
    paced.holdAtStop = false;
    return paced;
}

// Same as cutAfter() up to the offset, but the worker thread then stays occupied until stop().
FakeHttpServer::Reply FakeHttpServer::Reply::stallAfter(qint64 bytes, Reply paced)
{
    paced.behaviour = Behaviour::Paced;
    paced.stopAfter = bytes;
    paced.holdAtStop = true;
    return paced;
}

FakeHttpServer::FakeHttpServer(Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    const Reply notFound = Reply::withStatus(404, QByteArrayLiteral("not found"));
    m_default = [notFound](const Request &) { return notFound; };
}

FakeHttpServer::~FakeHttpServer()
{
    // The thread must be joined before the members go: workers use the mutex and the routes, and
    // destroying a joinable std::thread ends the program.
    stop();
}

bool FakeHttpServer::start()
{
    if (isRunning())
        return true;
    if (isHttps()) {
        if (!m_certificates.create())
            return false;
        const QByteArray cert = QFile::encodeName(m_certificates.serverCertificateFile());
        const QByteArray key = QFile::encodeName(m_certificates.serverKeyFile());
        m_server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid()) {
        qWarning() << "FakeHttpServer: the server cannot be set up (certificate or key rejected)";
        // m_server doubles as the running flag, so each failure path clears it; otherwise
        // isRunning() would report true and a later start() would do nothing.
        m_server.reset();
        return false;
    }

    // Idle keep-alive connections and "never answer" routes each hold a worker; the default pool
    // (a handful on a small machine) would leave later requests waiting in the queue.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A client on a busy machine may take longer than the library's 5 s over a TLS handshake or a
    // request; the test server is never the bound that fails a test.
    m_server->set_read_timeout(60, 0);
    m_server->set_write_timeout(60, 0);
    // Plain SO_REUSEADDR: restarts on the same port work, yet no second server can share it.
    m_server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // httplib sees one catch-all pattern per method, and the real lookup happens in handlerFor().
    // This is what lets routes change while the server runs.
    const auto route = [this](const httplib::Request &in, httplib::Response &out) { serve(in, out); };
    const std::string any = ".*";
    m_server->Get(any, route);
    m_server->Post(any, route);
    m_server->Put(any, route);
    m_server->Patch(any, route);
    m_server->Delete(any, route);
    m_server->Options(any, route);

    // Binding happens on the caller's thread, so a failure can be returned and port() is valid
    // once start() returns. The chosen port stays in m_port, which sends the next start() into the
    // other branch.
    if (m_port == 0) {
        const int port = m_server->bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            qWarning() << "FakeHttpServer: cannot bind a loopback port";
            m_server.reset();
            return false;
        }
        m_port = quint16(port);
    } else if (!m_server->bind_to_port("127.0.0.1", m_port)) {
        qWarning() << "FakeHttpServer: cannot bind port" << m_port << "again";
        m_server.reset();
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reset before the thread starts; a flag left over from an earlier stop() would make every
        // scripted wait end at once and cut its connection.
        m_stopping = false;
    }
    // The raw pointer stays valid for the thread's whole life, because stop() joins the thread
    // before it resets m_server.
    httplib::Server *server = m_server.get();
    m_thread = std::thread([server] {
        // A client that goes away makes the server write into a closed socket; that must be an
        // error for that connection, not a SIGPIPE for the whole test. The worker threads
        // inherit this mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        server->listen_after_bind();
    });
    return true;
}

void FakeHttpServer::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a worker cannot check the flag, miss the notification and
        // then sleep for good.
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
    // Idle keep-alive connections would hold a worker (and so the join) for seconds.
    cutConnections(-1);
    // listen_after_bind() returns only after its workers have finished, so no serve() call is left
    // once the join is done.
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

bool FakeHttpServer::isRunning() const
{
    return m_server != nullptr;
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    // The path goes in last: a percent-encoded path such as "/a%20b" would otherwise have its
    // "%20" taken for a placeholder by a later arg().
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(isHttps() ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(pathAndQuery));
}

QString FakeHttpServer::caFile() const
{
    return m_certificates.caFile();
}

QSslCertificate FakeHttpServer::caCertificate() const
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(caFile());
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

QSslConfiguration FakeHttpServer::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the whole CA list, so the system's own authorities do not count for this
    // configuration.
    config.setCaCertificates({caCertificate()});
    return config;
}

void FakeHttpServer::setRoute(const QByteArray &method, const QString &path, const Reply &reply)
{
    setHandler(method, path, [reply](const Request &) { return reply; });
}

void FakeHttpServer::setHandler(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the same method and path again replaces the earlier handler. A request already being
    // served keeps the copy it took.
    m_routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::setDefaultReply(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = [reply](const Request &) { return reply; };
}

void FakeHttpServer::setDefaultHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(handler);
}

void FakeHttpServer::clearRoutes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The default handler is kept, so all paths fall back to it from here on.
    m_routes.clear();
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts everything recorded since construction or the last clearRequests(), across restarts too.
// After two earlier requests, waiting for one more takes a count of 3, or a clear first.
bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requestCount() >= count; }, timeoutMs);
}

void FakeHttpServer::serve(const httplib::Request &in, httplib::Response &out)
{
    Request request;
    request.method = fromStd(in.method);
    request.path = QString::fromStdString(in.path);
    request.target = fromStd(in.target);
    for (const auto &param : in.params)
        request.query.addQueryItem(QString::fromStdString(param.first), QString::fromStdString(param.second));
    for (const auto &h : in.headers)
        request.headers << qMakePair(fromStd(h.first), fromStd(h.second));
    request.body = fromStd(in.body);
    for (const auto &file : in.files)
        request.parts << Part {QString::fromStdString(file.second.name), QString::fromStdString(file.second.filename),
                               QString::fromStdString(file.second.content_type), fromStd(file.second.content)};

    Handler handler;
    {
        // Recording and lookup share one lock, but the handler is copied and called after the lock
        // is released. A handler may therefore call requests() or setRoute(); under the lock that
        // would deadlock, as the mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests << request;
        handler = handlerFor(request.method, request.path);
    }
    // This runs on a worker thread, so the signal is queued to the object's own thread and needs
    // an event loop running there.
    QMetaObject::invokeMethod(
        this, [this] { emit requestReceived(); }, Qt::QueuedConnection);

    const Reply reply = handler(request);
    const bool wait = reply.delayMs > 0 || reply.behaviour == Behaviour::NeverAnswer;
    // An unlimited wait returns false only, so "never answer" requests always leave through this
    // branch once stop() is called.
    if (wait && !waitUnlessStopped(reply.behaviour == Behaviour::NeverAnswer ? -1 : reply.delayMs)) {
        cutConnections(in.remote_port);
        return;
    }
    if (reply.behaviour == Behaviour::Drop || reply.behaviour == Behaviour::NeverAnswer) {
        cutConnections(in.remote_port);
        return;
    }

    out.status = reply.status;
    QByteArray contentType = QByteArrayLiteral("application/octet-stream");
    // The content type is held back because httplib takes it together with the body; setting it
    // here as well would send the header twice.
    for (const auto &h : reply.headers) {
        if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = h.second;
        else
            out.set_header(toStd(h.first), toStd(h.second));
    }
    if (reply.behaviour == Behaviour::Chunked) {
        const std::string body = toStd(reply.body);
        out.set_chunked_content_provider(toStd(contentType), [body](size_t offset, httplib::DataSink &sink) {
            // At most half the body per chunk, so there are at least two.
            const size_t left = body.size() - offset;
            // Rounds the half up: a body of 10 bytes goes out as 5, 3, 1 and 1. An empty body
            // writes nothing and goes straight to done().
            const size_t size = left > 1 ? (left + 1) / 2 : left;
            if (size > 0 && !sink.write(body.data() + offset, size))
                return false;
            if (offset + size >= body.size())
                sink.done();
            return true;
        });
    } else if (reply.behaviour == Behaviour::Paced) {
        // Shared, not copied: the benchmark serves a body of a hundred megabytes.
        const auto body = std::make_shared<const std::string>(toStd(reply.body));
        const int remotePort = in.remote_port;
        out.set_content_provider(
            body->size(), toStd(contentType),
            [this, body, reply, remotePort](size_t offset, size_t length, httplib::DataSink &sink) {
                // httplib calls this again for each piece with the offset reached so far. A
                // stopAfter of 0 cuts before the first body byte, and one at or beyond the body's
                // size never takes effect.
                if (reply.stopAfter >= 0 && offset >= size_t(reply.stopAfter)) {
                    if (reply.holdAtStop)
                        waitUnlessStopped(-1);
                    cutConnections(remotePort);
                    return false;
                }
                // The pause comes before every piece, the first one included.
                if (reply.pieceDelayMs > 0 && !waitUnlessStopped(reply.pieceDelayMs)) {
                    cutConnections(remotePort);
                    return false;
                }
                size_t size = reply.pieceBytes > 0 ? std::min(length, size_t(reply.pieceBytes)) : length;
                // The check above guarantees that offset is below stopAfter, so the subtraction
                // cannot wrap. With 1000 bytes, pieces of 128 and stopAfter 300, the pieces are
                // 128, 128 and 44; the client was promised 1000 and sees the body break off.
                if (reply.stopAfter >= 0)
                    size = std::min(size, size_t(reply.stopAfter) - offset);
                return sink.write(body->data() + offset, size);
            });
    } else if (!reply.body.isEmpty()) {
        out.set_content(toStd(reply.body), toStd(contentType));
    }
}

// The caller must hold m_mutex. A HEAD request tries its own route, then GET, then "*", and last
// the default.
FakeHttpServer::Handler FakeHttpServer::handlerFor(const QByteArray &method, const QString &path) const
{
    auto it = m_routes.find({method, path});
    if (it == m_routes.end() && method == "HEAD")
        it = m_routes.find({QByteArrayLiteral("GET"), path});
    if (it == m_routes.end())
        it = m_routes.find({QByteArrayLiteral("*"), path});
    return it != m_routes.end() ? it->second : m_default;
}

bool FakeHttpServer::waitUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto stopping = [this] { return m_stopping; };
    if (ms < 0) {
        m_stopped.wait(lock, stopping);
        return false;
    }
    // wait_for() yields the predicate's value, so a plain timeout gives true here and a stop gives
    // false. The predicate also absorbs spurious wake-ups.
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), stopping);
}

// Shuts down the server's end of its connections (all of them, or the one from remotePort):
// the peer sees the connection close, and the worker serving it fails out of its read or write.
// httplib hides its sockets, so they are found among the process's descriptors by address.
void FakeHttpServer::cutConnections(int remotePort)
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = ::dirfd(fds);
    while (dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that reads this very
        // directory.
        if (*end != '\0' || fd == own)
            continue;
        quint16 local = 0;
        quint16 peer = 0;
        // Matching the local port selects the server's ends only: a client socket in the same
        // process has m_port as its peer. The sockets are shut down, not closed, because httplib
        // still owns the descriptors and a closed number could be reused by another file.
        if (localEndpoint(int(fd), &local) && local == m_port && peerPort(int(fd), &peer)
            && (remotePort < 0 || peer == remotePort))
            ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(fds);
}
