/*
 * Runs the embedded web server: one thread runs the io_context with the sockets and connections,
 * and a worker pool calls the bound receivers. A request passes through postToThread to a worker,
 * where processEvent picks the receiver by path; the answer returns through m_answers and
 * publishAnswers to the server thread. WebSocket frames go out through m_resultQueue and
 * pipe_callback in the same manner. Receivers, fixed replies and inline routes are bound while the
 * server is stopped. start binds the listeners before its thread exists; stop has that thread
 * close everything and then joins it.
 */
#include "buildinserver.h"

#include "peerowner.h"
#include "serverconnection.h"
#include "workerpool.h"

#include "customized_version/customizedversion.h"
#include "tv/tlsconfig.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

const char kListenAddressKey[] = "WEB_LISTEN_ADDRESS";

tcp::endpoint plainEndpoint(const tcp::endpoint &endpoint)
{
    const asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return tcp::endpoint(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()), endpoint.port());
    return endpoint;
}

// Only the program's own user may call it: the SIP password is one request away. Peers on
// other hosts (when the server is opened to the network) are not in this machine's socket table.
bool peerAllowed(tcp::socket &socket)
{
    boost::system::error_code ec;
    const tcp::endpoint local = plainEndpoint(socket.local_endpoint(ec));
    if (ec)
        return false;
    const tcp::endpoint remote = plainEndpoint(socket.remote_endpoint(ec));
    if (ec)
        return false;
    const QString peer = QString::fromStdString(remote.address().to_string()) + QLatin1Char(':')
                         + QString::number(remote.port());
    uid_t uid = 0;
    switch (PeerOwner::lookup(local.data(), remote.data(), &uid)) {
    case PeerOwner::Result::Found:
        if (uid == geteuid())
            return true;
        qWarning().noquote() << "web server: closed a connection from" << peer << "of another user, uid" << uid;
        return false;
    case PeerOwner::Result::NotFound:
        if (!remote.address().is_loopback())
            return true;
        break;
    // A failed lookup refuses remote peers as well, since it does not tell whether the owner is on
    // this machine.
    case PeerOwner::Result::Failed:
        break;
    }
    qWarning().noquote() << "web server: closed a connection from" << peer << "whose owner is unknown";
    return false;
}

} // namespace

struct BuildinServer::Private
{
    asio::io_context io;
    // Keeps io.run() from returning while no operation is pending; present from start until stop.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::thread thread;
    // One listener, or two when both loopback addresses are held. tryBind fills it before the
    // thread starts, closeAll empties it on that thread.
    std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
    // Written by start, read from any thread.
    std::atomic<int> actualPort{0};
    std::atomic<bool> holdsIpv4Loopback {false};
    std::atomic<bool> holdsIpv6Loopback {false};
    // Read afresh at each start, when tls is dropped too, so that the next proxyTls() builds its
    // context from the current file.
    QString caFile;
    std::shared_ptr<asio::ssl::context> tls;
    // Server thread only. A connection waiting for its reply has no operation under way that
    // holds it: this does, until it closes.
    std::map<quint64, std::shared_ptr<ServerConnection>> connections;
    // The first id handed out is 1, so 0 can stand for no connection.
    std::atomic<quint64> lastConnectionId{0};
    // Server thread only.
    size_t webSockets = 0;
    // Places taken by admitLongLived and not yet given back by releaseLongLived.
    size_t bodies = 0;
    size_t stalledAnswers = 0;
};

BuildinServer *BuildinServer::_instance = nullptr;

// Opens nothing yet: the port is only kept until start has tryBind ask for it.
BuildinServer::BuildinServer(int port)
    : d(new Private)
    , m_port(port)
    , m_pool(new WorkerPool(100))
{
    _instance = this;
}

BuildinServer::~BuildinServer()
{
    // Joins the server thread before the members go, as its handlers use this object.
    stop();
    if (_instance == this)
        _instance = nullptr;
    // The pool's threads never end, so the pool stays.
}

// The port counts only for the call that creates the instance; later callers get the existing
// server whatever port they name.
BuildinServer *BuildinServer::getInstance(int port)
{
    if (!_instance)
        _instance = new BuildinServer(port);
    return _instance;
}

// Takes the first slot without a receiver; false when none is left or the server runs. The order
// of binding matters, because replayByCallbacks stops at the first matching prefix: "/api/file"
// must be bound before "/api", or it is never reached.
bool BuildinServer::bindCallback(QString prefix, WebServerRequestReciever *receiver)
{
    {
        QMutexLocker lock(&m_runLock);
        // The table has no lock: the server thread and the workers read it while running.
        if (m_srvThreadRuning)
            return false;
    }
    for (Binding &slot : m_bindCallBacks) {
        if (!slot.receiver) {
            slot.prefix = prefix;
            slot.receiver = receiver;
            return true;
        }
    }
    return false;
}

bool BuildinServer::bindFixedReply(const QByteArray &prefix, const QByteArray &json)
{
    QMutexLocker lock(&m_runLock);
    // An empty body is what an unanswered request has.
    if (m_srvThreadRuning || prefix.isEmpty() || json.isEmpty())
        return false;
    // Added only while stopped: fixedReply() hands out pointers into this table, which growth
    // could move.
    m_fixedReplies.push_back(FixedReply {prefix, json});
    return true;
}

bool BuildinServer::bindInlineRoute(const QByteArray &prefix, InlineRoute route)
{
    QMutexLocker lock(&m_runLock);
    if (m_srvThreadRuning || prefix.isEmpty() || !route)
        return false;
    m_inlineRoutes.emplace_back(prefix, std::move(route));
    return true;
}

// Only the first route whose prefix matches is asked. When it returns false, later routes are not
// tried, even if their prefixes match as well.
bool BuildinServer::answerInline(work_request &req) const
{
    for (const auto &route : m_inlineRoutes) {
        if (req.httpMessage.uri.startsWith(route.first))
            return route.second(req);
    }
    return false;
}

// The first matching prefix wins; null when none matches. The result points into the table and is
// not the caller's to free.
const QByteArray *BuildinServer::fixedReply(const QByteArray &path) const
{
    for (const FixedReply &fixed : m_fixedReplies) {
        if (path.startsWith(fixed.prefix))
            return &fixed.json;
    }
    return nullptr;
}

void BuildinServer::setAccessPolicy(AccessPolicy::OriginCheck allowedOrigin, const QStringList &openPrefixes,
                                    AccessPolicy::RouteCheck changesState)
{
    m_policy.set(std::move(allowedOrigin), openPrefixes, std::move(changesState));
}

// The port of the last successful bind, or 0 before the first. It differs from getServerPort()
// when the wanted port was taken and the system chose another.
int BuildinServer::listeningPort() const
{
    return d->actualPort.load();
}

int BuildinServer::getServerPort()
{
    QMutexLocker lock(&m_portLock);
    return m_port;
}

void BuildinServer::setServerPort(int port)
{
    QMutexLocker lock(&m_portLock);
    m_port = port;
}

BuildinServer::Executor BuildinServer::getPipe()
{
    return d->io.get_executor();
}

quint64 BuildinServer::nextConnectionId()
{
    return ++d->lastConnectionId;
}

// Built on first use and shared until the next start. d->tls has no lock, so calls must not run at
// the same time as each other or as start().
std::shared_ptr<asio::ssl::context> BuildinServer::proxyTls()
{
    if (!d->tls) {
        auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        // With the older protocols switched off, TLS 1.2 and newer remain.
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                         | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                         | asio::ssl::context::no_tlsv1_1);
        boost::system::error_code ec;
        tls->set_default_verify_paths(ec);
        if (ec)
            qWarning().noquote() << "web server: system CA store not loaded:" << QString::fromStdString(ec.message());
        if (!d->caFile.isEmpty()) {
            tls->load_verify_file(d->caFile.toStdString(), ec);
            if (ec)
                qWarning().noquote() << "web server: CA file" << d->caFile
                                     << "not loaded:" << QString::fromStdString(ec.message());
        }
        // Set even when neither CA source could be loaded: a peer's certificate then fails
        // verification instead of being accepted unchecked.
        tls->set_verify_mode(asio::ssl::verify_peer);
        d->tls = tls;
    }
    return d->tls;
}

// A running server is stopped first, so this also restarts it. When no listener can be opened the
// whole process ends; a return means the server is up.
int BuildinServer::start()
{
    // Copied out so that the lock is free again before stop(), which takes it itself.
    bool running;
    {
        QMutexLocker lock(&m_runLock);
        running = m_srvThreadRuning;
    }
    if (running)
        stop();

    d->caFile = TlsConfig::caFilePath();
    d->tls.reset();
    if (!tryBind()) {
        qCritical("Failed to create listener on port:d\n%d", getServerPort());
        std::exit(1);
    }
    {
        QMutexLocker lock(&m_runLock);
        m_serverNeedRun = true;
        m_srvThreadRuning = true;
    }
    // Must be in place before the thread enters run(), which returns as soon as it finds no work
    // left.
    d->guard.emplace(d->io.get_executor());
    const int port = d->actualPort;
    // Handlers posted now wait until the thread runs them in order, so receivers learn the port
    // before the first connection is accepted. They are called on the server thread, once for each
    // slot they are bound to.
    asio::post(d->io, [this, port] {
        for (const Binding &slot : m_bindCallBacks) {
            if (slot.receiver)
                slot.receiver->serverStatus(port, true);
        }
    });
    for (const auto &acceptor : d->acceptors)
        asio::post(d->io, [this, acceptor] { acceptOn(acceptor); });
    d->thread = std::thread([this] { startServer(); });
    return 0;
}

// Returns 1 whether or not the server was running. It must not be called from the server thread,
// which would then wait for itself in join().
int BuildinServer::stop()
{
    {
        QMutexLocker lock(&m_runLock);
        if (!m_srvThreadRuning)
            return 1;
        m_srvThreadRuning = false;
        m_serverNeedRun = false;
    }
    d->holdsIpv4Loopback = false;
    d->holdsIpv6Loopback = false;
    // The sockets and the connection table belong to the server thread, so the closing is posted
    // there. Once the guard is gone as well, run() returns when the last aborted operation has
    // been handled.
    asio::post(d->io, [this] { closeAll(); });
    d->guard.reset();
    if (d->thread.joinable())
        d->thread.join();
    // A run() that ended for lack of work leaves the context stopped; without this, run() after
    // the next start would return at once.
    d->io.restart();
    return 1;
}

void BuildinServer::startServer()
{
    pthread_setname_np(pthread_self(), "webServer");
    // A client that goes while its file is sent must not end the host by SIGPIPE (FileSender).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask is set for this thread alone; threads already running in the host keep their own.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // An exception from a handler leaves run() but does not stop the context, so entering it again
    // carries on with the remaining handlers. A normal return means that the work is done, and
    // ends the thread.
    for (;;) {
        try {
            d->io.run();
            return;
        } catch (const std::exception &e) {
            qWarning() << "web server: event handler failed:" << e.what();
        }
    }
}

namespace {

// Each step runs only while ec is clear, so the first error is the one logged and handed back. On
// null, ec tells tryBind whether the port was taken or the address family is missing.
std::shared_ptr<tcp::acceptor> openAcceptor(asio::io_context &io, const tcp::endpoint &endpoint,
                                            boost::system::error_code &ec)
{
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    ec.clear();
    acceptor->open(endpoint.protocol(), ec);
    // Lets a restart bind the same port while closed connections of the previous run still linger
    // in TIME_WAIT.
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    // Only the IPv6 loopback is set this way; "::" keeps the system's default, which heldLoopback
    // reads back from the socket.
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_loopback())
        acceptor->set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        qWarning().noquote() << "web server: cannot listen on" << QString::fromStdString(endpoint.address().to_string())
                             << endpoint.port() << "-" << QString::fromStdString(ec.message());
        return nullptr;
    }
    return acceptor;
}

// Which loopback addresses a listener on address holds.
void heldLoopback(const tcp::acceptor &acceptor, const asio::ip::address &address, bool *ipv4, bool *ipv6)
{
    *ipv4 = false;
    *ipv6 = false;
    if (address.is_v4()) {
        *ipv4 = address == asio::ip::address_v4::loopback() || address.is_unspecified();
        return;
    }
    *ipv6 = address.is_loopback() || address.is_unspecified();
    // A listener on "::" takes IPv4 connections as well, unless it is limited to IPv6. If the
    // option cannot be read, IPv4 counts as not held.
    if (address.is_unspecified()) {
        boost::system::error_code ec;
        asio::ip::v6_only only;
        acceptor.get_option(only, ec);
        *ipv4 = !ec && !only.value();
    }
}

} // namespace

// Opens the listeners and records port and held addresses; called before the server thread exists.
// False when the configured address does not parse or all six attempts fail. A configured address
// gets one listener, none configured means both loopback addresses.
bool BuildinServer::tryBind()
{
    d->acceptors.clear();
    d->holdsIpv4Loopback = false;
    d->holdsIpv6Loopback = false;
    const QString configured = CustomizedVersion::installSetting(QLatin1String(kListenAddressKey)).toString().trimmed();
    asio::ip::address address = asio::ip::address_v4::loopback();
    if (!configured.isEmpty()) {
        boost::system::error_code ec;
        address = asio::ip::make_address(configured.toStdString(), ec);
        if (ec) {
            qWarning().noquote() << "web server: listen address" << configured << "is not an IP address";
            return false;
        }
    }
    m_policy.setOpenToNetwork(!address.is_loopback());

    const int configuredPort = getServerPort();
    for (int attempt = 0; attempt < 6; ++attempt) {
        // Only the first attempt asks for the configured port; port 0 lets the system choose. With
        // 8080 taken, the second attempt may end up on 41000, which clients learn from
        // listeningPort().
        const auto port = static_cast<unsigned short>(attempt == 0 ? configuredPort : 0);
        boost::system::error_code ec;
        auto acceptor = openAcceptor(d->io, tcp::endpoint(address, port), ec);
        if (!acceptor)
            continue;
        // After a bind to port 0 only the socket knows the number, and the IPv6 listener has to
        // use the same one.
        const int actualPort = acceptor->local_endpoint(ec).port();
        if (!configured.isEmpty()) {
            bool ipv4 = false;
            bool ipv6 = false;
            heldLoopback(*acceptor, address, &ipv4, &ipv6);
            d->acceptors.push_back(acceptor);
            d->holdsIpv4Loopback = ipv4;
            d->holdsIpv6Loopback = ipv6;
            d->actualPort = actualPort;
            return true;
        }
        // Clients reach "localhost" on either loopback address, the IPv6 one first: both must be
        // ours, or whoever holds the other answers in our name. Only a system without IPv6 leaves
        // IPv4 alone.
        auto v6 = openAcceptor(
            d->io, tcp::endpoint(asio::ip::address_v6::loopback(), static_cast<unsigned short>(actualPort)), ec);
        if (!v6 && (ec == asio::error::address_in_use || ec == asio::error::access_denied)) {
            qWarning().noquote() << "web server: [::1] port" << actualPort << "is taken, both loopback addresses move";
            boost::system::error_code ignored;
            // The IPv4 half is given up too, and the next attempt asks the system for a new port
            // for both.
            acceptor->close(ignored);
            continue;
        }
        d->acceptors.push_back(acceptor);
        d->holdsIpv4Loopback = true;
        if (v6) {
            d->acceptors.push_back(v6);
            d->holdsIpv6Loopback = true;
        }
        d->actualPort = actualPort;
        return true;
    }
    return false;
}

// Callable from any thread. stop() clears the flag before the listeners close, so it does not
// outlast them.
bool BuildinServer::holdsIpv4Loopback() const
{
    return d->holdsIpv4Loopback.load();
}

// Stays false when the server had to settle for the IPv4 listener alone.
bool BuildinServer::holdsIpv6Loopback() const
{
    return d->holdsIpv6Loopback.load();
}

// Keeps one accept pending per listener: the handler calls this again after each outcome until the
// listener is closed. It holds the acceptor itself, so closeAll may drop its reference while an
// accept is under way.
void BuildinServer::acceptOn(const std::shared_ptr<tcp::acceptor> &acceptor)
{
    acceptor->async_accept([this, acceptor](boost::system::error_code ec, tcp::socket socket) {
        // An accept that had succeeded just before closeAll() ran still arrives without an error.
        // is_open() catches it; otherwise its connection would enter the table after that was
        // cleared.
        if (ec == asio::error::operation_aborted || !acceptor->is_open())
            return;
        if (ec) {
            qWarning().noquote() << "web server: accept failed:" << QString::fromStdString(ec.message());
            // Out of descriptors, most likely: an idle connection gives one back, and the next
            // attempt waits a moment instead of failing in a busy loop.
            closeOldestIdle();
            auto pause = std::make_shared<asio::steady_timer>(d->io, std::chrono::milliseconds(100));
            // The handler holds the timer; without that reference the timer would be destroyed on
            // return and its wait cancelled.
            pause->async_wait([this, acceptor, pause](boost::system::error_code) {
                if (acceptor->is_open())
                    acceptOn(acceptor);
            });
            return;
        }
        // Asked before makeRoom(), so that a peer who is refused anyway does not cost an idle
        // connection its place.
        if (!peerAllowed(socket)) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else if (!makeRoom()) {
            qWarning().noquote() << "web server: refused a connection: all" << d->connections.size()
                                 << "connections are busy";
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            // Replies are written whole; Nagle would hold a reply's last piece back until the
            // client's delayed acknowledgement, some 40 ms.
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            const quint64 id = nextConnectionId();
            auto connection = std::make_shared<ServerConnection>(*this, std::move(socket), id);
            // Entered before start(), so that whatever start() sets off can find the connection by
            // its id.
            d->connections[id] = connection;
            connection->start();
        }
        acceptOn(acceptor);
    });
}

// A quarter of the process's descriptor limit, but at least 16 and at most kMaxConnections: a
// limit of 1024 gives 256 if kMaxConnections allows it, a limit of 40 gives 10 and is raised to
// 16. Worked out once, so a later change of the limit has no effect.
size_t BuildinServer::connectionCap()
{
    static const size_t cap = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            return std::max<size_t>(16, std::min<size_t>(BuildinServer::kMaxConnections, limit.rlim_cur / 4));
        return BuildinServer::kMaxConnections;
    }();
    return cap;
}

// Half of the places, so that open WebSockets cannot crowd out plain requests: 128 of 256.
size_t BuildinServer::webSocketCap()
{
    return connectionCap() / 2;
}

size_t BuildinServer::bodyCap()
{
    return connectionCap() / 4;
}

// An eighth of the places: 32 of 256, and still 2 at the floor of 16.
size_t BuildinServer::stalledAnswerCap()
{
    return connectionCap() / 8;
}

// Takes a place for a long-lived connection on the server thread. A WebSocket over the cap is
// turned away, while a new body pushes out an older one. Each true for these two kinds must be
// matched by one releaseLongLived(); other kinds are not counted.
bool BuildinServer::admitLongLived(LongLived kind, quint64 connId)
{
    if (kind == LongLived::WebSocket) {
        if (d->webSockets >= webSocketCap())
            return false;
        ++d->webSockets;
        return true;
    }
    if (kind != LongLived::Body)
        return true;
    // Bodies that come at once take moments: the one longest in coming is the one held back.
    while (d->bodies >= bodyCap()) {
        std::shared_ptr<ServerConnection> oldest;
        // Ids ascend in the map, so the first match is the connection opened earliest. The asking
        // connection is skipped, or it could be closed to make room for itself.
        for (const auto &entry : d->connections) {
            if (entry.first != connId && entry.second->longLived() == LongLived::Body) {
                oldest = entry.second;
                break;
            }
        }
        if (!oldest)
            return false;
        qWarning().noquote() << "web server: closed the connection from" << oldest->peer()
                             << "to make room - its request body was the longest in coming";
        // The loop tests the count again, so it relies on close() giving the place back through
        // releaseLongLived(). The local reference keeps the connection alive even if it leaves the
        // map meanwhile.
        oldest->close();
    }
    ++d->bodies;
    return true;
}

// Call once per admitted place. The counters are unsigned: one release too many at 0 wraps to the
// largest value, and the kind then looks over its cap.
void BuildinServer::releaseLongLived(LongLived kind)
{
    if (kind == LongLived::WebSocket)
        --d->webSockets;
    else if (kind == LongLived::Body)
        --d->bodies;
}

// A client that asks for much and reads nothing holds its connection until the write time-out;
// many of them would take every place meanwhile. Answers still being taken keep theirs: the one
// that has moved least recently goes.
void BuildinServer::admitStalledAnswer(quint64 connId)
{
    while (d->stalledAnswers >= stalledAnswerCap()) {
        std::shared_ptr<ServerConnection> oldest;
        for (const auto &entry : d->connections) {
            const auto &connection = entry.second;
            if (entry.first != connId && connection->answerStalled()
                && (!oldest || connection->lastSent() < oldest->lastSent()))
                oldest = connection;
        }
        // With no other stalled answer to close, the newcomer is counted all the same; unlike
        // admitLongLived, this does not refuse.
        if (!oldest)
            break;
        const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                 - oldest->lastSent());
        qWarning().noquote() << "web server: closed the connection from" << oldest->peer()
                             << "to make room - it took nothing of its answer for" << still.count() << "ms";
        oldest->close();
    }
    ++d->stalledAnswers;
}

void BuildinServer::releaseStalledAnswer()
{
    --d->stalledAnswers;
}

// A full server makes room for a newcomer by closing the connection that has waited longest for
// a request of its client; connections at work (a request answered, a WebSocket) stay. Those
// answering are bounded by their time-outs, the long-lived ones by their caps.
bool BuildinServer::makeRoom()
{
    // The size is read again after each closing, so close() has to take the connection out of the
    // map, as forgetConnection() does. False means that the table is full and nobody in it is
    // idle.
    while (d->connections.size() >= connectionCap()) {
        if (!closeOldestIdle())
            return false;
    }
    return true;
}

bool BuildinServer::closeOldestIdle()
{
    // Ids grow with each connection, so the map's first idle one is the oldest.
    for (const auto &entry : d->connections) {
        if (entry.second->isIdle()) {
            // A reference of its own: closing may erase the map entry, and with it what could be
            // the last reference. Returning right after also avoids stepping on from an erased
            // entry.
            const auto connection = entry.second;
            qDebug().noquote() << "web server: closed the idle connection from" << connection->peer()
                               << "to make room";
            connection->close();
            return true;
        }
    }
    return false;
}

void BuildinServer::closeAll()
{
    // Listeners go first: their pending accepts come back aborted, and acceptOn does not renew
    // them.
    for (const auto &acceptor : d->acceptors) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    d->acceptors.clear();
    // Walks a copy, since a closing connection may call forgetConnection() and erase its entry
    // from the map under the loop.
    const auto connections = d->connections;
    for (const auto &entry : connections)
        entry.second->close();
    d->connections.clear();
}

// Server thread only, like the map itself. An id that is already gone is ignored.
void BuildinServer::forgetConnection(quint64 connId)
{
    d->connections.erase(connId);
}

// Hands a request to the pool; req must really be a PostedRecord, as the cast is not checked. The
// record holds itself through queued until processEvent runs, which keeps the raw pointer in the
// job valid. The connection is held weakly, so a waiting job does not keep a closed one alive.
void BuildinServer::postToThread(const std::shared_ptr<work_request> &req, const std::weak_ptr<ServerConnection> &conn)
{
    auto *record = static_cast<PostedRecord *>(req.get());
    record->connection = conn;
    record->queued = req;
    m_pool->post([this, record](void *) { processEvent(record); }, record);
}

void BuildinServer::processEvent(PostedRecord *record)
{
    // Moving the reference out ends the record's hold on itself; from here on this local decides
    // how long it lives.
    std::shared_ptr<work_request> req = std::move(record->queued);
    // The connection is told when a worker takes the frame up, before the receiver has handled it.
    // The call is posted because connections belong to the server thread.
    if (req->event == work_request::WebSocketMessage) {
        asio::post(d->io, [conn = record->connection] {
            if (auto connection = conn.lock())
                connection->frameTaken();
        });
    }
    QString url;
    if (req->event == work_request::HttpRequest || req->event == work_request::WebSocketOpen) {
        url = QString::fromLatin1(req->httpMessage.uri);
    } else {
        QMutexLocker lock(&m_urlLock);
        // Messages and closings are matched by the path that setUrl() stored for the connection.
        // Close removes it, so an event handled after that finds an empty path and reaches no
        // receiver with a non-empty prefix.
        url = m_urlMap.value(static_cast<unsigned long>(req->connId));
        if (req->event == work_request::Close)
            m_urlMap.remove(static_cast<unsigned long>(req->connId));
    }
    replayByCallbacks(*req, url);
    // Such a record ends here on the worker and is not queued as an answer, even if it is an
    // HttpRequest.
    if (req->releaseAfterDispatch) {
        qInfo() << ":reqCount:" << m_reqCount.load() - 1;
        return;
    }
    if (req->event == work_request::HttpRequest) {
        // Publishing the reply is queueing it under the lock: the server thread sees the record as
        // the worker left it. The worker keeps no reference, so the record ends on the thread that
        // made it.
        bool call;
        {
            std::lock_guard<std::mutex> lock(m_answerLock);
            // Only the push that finds the queue empty posts the call; later answers go along with
            // it. As publishAnswers() alone empties the queue, at most one call is pending: three
            // answers in quick succession may cost a single wake-up.
            call = m_answers.empty();
            m_answers.push_back(std::move(req));
        }
        if (call)
            asio::post(d->io, m_answerCallMemory.bind([this] { publishAnswers(); }));
    }
}

// Runs on the server thread. The swap keeps the lock short, so workers can queue further answers
// while these are published, and the two lists trade their storage instead of allocating anew.
void BuildinServer::publishAnswers()
{
    {
        std::lock_guard<std::mutex> lock(m_answerLock);
        m_publishing.swap(m_answers);
    }
    for (std::shared_ptr<work_request> &req : m_publishing) {
        // If the connection has closed meanwhile, its answer is dropped.
        if (auto connection = static_cast<PostedRecord &>(*req).connection.lock())
            connection->publishReply(req);
        req.reset();
    }
    m_publishing.clear();
}

void BuildinServer::replayByCallbacks(work_request &req, const QString &url)
{
    for (const Binding &slot : m_bindCallBacks) {
        if (!slot.receiver || !url.startsWith(slot.prefix))
            continue;
        switch (req.event) {
        case work_request::HttpRequest:
            slot.receiver->webRequestRecieved(req);
            break;
        case work_request::WebSocketOpen:
            slot.receiver->webSoketConnected(req);
            break;
        case work_request::WebSocketMessage:
            slot.receiver->webSoketMessageRecieved(req);
            break;
        case work_request::Close:
            slot.receiver->webSoketClosed(req);
            break;
        }
        // One event goes to one receiver. A request that matches none returns to its connection
        // with the reply untouched.
        return;
    }
}

// Must come before the connection's first message is handled, or processEvent finds no path to
// choose a receiver by.
void BuildinServer::setUrl(quint64 connId, const QString &url)
{
    QMutexLocker lock(&m_urlLock);
    m_urlMap.insert(static_cast<unsigned long>(connId), url);
}

// Drops the path without a Close event; with one, processEvent removes it itself.
void BuildinServer::removeUrl(quint64 connId)
{
    QMutexLocker lock(&m_urlLock);
    m_urlMap.remove(static_cast<unsigned long>(connId));
}

// Callable from any thread. True means queued, not delivered: if the connection is gone when the
// frame's turn comes, pipe_callback drops it. Only id 0 is refused.
bool BuildinServer::replyWebSocketJsondata(unsigned long connId, QByteArray &json, bool close)
{
    if (connId == 0)
        return false;
    work_result frame;
    frame.connId = connId;
    frame.body = json;
    frame.closeAfterSend = close;
    bool wake;
    {
        QMutexLocker lock(&m_resultLock);
        // A queue that already holds frames has its wake-up on the way: it takes the whole queue.
        wake = m_resultQueue.empty();
        m_resultQueue.push_back(frame);
    }
    if (wake)
        asio::post(d->io, [this] { pipe_callback(); });
    return true;
}

void BuildinServer::pipe_callback()
{
    std::deque<work_result> frames;
    {
        QMutexLocker lock(&m_resultLock);
        frames.swap(m_resultQueue);
    }
    for (const work_result &frame : frames) {
        // Looked up anew for each frame, because an earlier one may have closed the connection.
        const auto found = d->connections.find(frame.connId);
        if (found == d->connections.end())
            continue;
        found->second->sendFrame(frame.body, frame.closeAfterSend);
    }
}

// Only fills in the record; nothing is sent until the receiver returns and processEvent queues the
// answer.
bool BuildinServer::replyJsondata(work_request &req, QByteArray &body, QStringList cookies)
{
    req.reply.headers = jsonHeaders(req.httpMessage, cookies);
    req.reply.code = 200;
    req.reply.body = body;
    return true;
}

const QString &BuildinServer::plainJsonHeaders()
{
    static const QString headers = QStringLiteral("Content-Type: application/json;charset=utf-8\r\n");
    return headers;
}

QString BuildinServer::jsonHeaders(const HttpMessage &request, const QStringList &cookies) const
{
    // header() gives null for a missing header and an empty value for an empty one, so isNull()
    // means that no Origin was sent.
    const QByteArray origin = request.header("Origin");
    const bool allowed = !origin.isNull() && m_policy.originAllowed(origin);
    // Most replies: one shared text, nothing built.
    if (cookies.isEmpty() && !allowed)
        return plainJsonHeaders();
    QString headers;
    if (allowed) {
        // The origin is echoed rather than answered with "*", so Vary tells caches that the reply
        // differs from one origin to another.
        headers += QStringLiteral("Access-Control-Allow-Origin: ") + QString::fromLatin1(origin)
                   + QStringLiteral("\r\nAccess-Control-Allow-Methods: POST\r\n"
                                    "Access-Control-Allow-Headers: x-requested-with, content-type \r\n"
                                    "Vary: Origin\r\n");
    }
    headers += QStringLiteral("Content-Type: application/json;charset=utf-8");
    // Each cookie begins with the line break that ends the header before it, and the single break
    // after the loop ends the last one; this way no blank line cuts the headers short.
    for (const QString &cookie : cookies)
        headers += QStringLiteral("\r\nSet-Cookie: ") + cookie;
    headers += QStringLiteral("\r\n");
    return headers;
}

// The body carries the address itself, not content; code 199 sets such a reply apart from the JSON
// reply's 200.
bool BuildinServer::replyProxyRequest(work_request &req, QByteArray &url)
{
    req.reply.code = 199;
    req.reply.body = url;
    return true;
}

// The body carries a file path, marked by code 198. Joining comes first, then double slashes
// shrink, then percent escapes are decoded: "/srv/www/" and "/a%20b.html" become "/srv/www/a
// b.html". reply.root keeps the root as it was passed.
bool BuildinServer::replyFileData(work_request &req, QString root, QString path)
{
    req.reply.code = 198;
    req.reply.root = root.toUtf8();
    QString joined = root + path;
    joined.replace(QLatin1String("//"), QLatin1String("/"));
    req.reply.body = QByteArray::fromPercentEncoding(joined.toUtf8());
    return true;
}

namespace {

bool isPost(const HttpMessage *hm)
{
    return hm->method.toUpper() == "POST";
}

// A form variable of "a=1&b=2" ("+" is a blank); false when absent or not decodable.
bool formVariable(const QByteArray &source, const char *name, QByteArray *value)
{
    const QByteArray wanted(name);
    for (const QByteArray &pair : source.split('&')) {
        const int equals = pair.indexOf('=');
        if (equals < 0 || pair.left(equals) != wanted)
            continue;
        QByteArray encoded = pair.mid(equals + 1);
        // Done before decoding, so that an escaped plus survives: "a%2Bb+c" becomes "a+b c".
        encoded.replace('+', ' ');
        *value = QByteArray::fromPercentEncoding(encoded);
        return true;
    }
    return false;
}

} // namespace

// Reads the body of a POST and the query of any other method, not both. An empty value counts as
// absent and gives def.
QVariant BuildinServer::getRequestVar(HttpMessage *hm, const char *name, QVariant def)
{
    QByteArray value;
    if (formVariable(isPost(hm) ? hm->body : hm->query, name, &value) && !value.isEmpty())
        return QString::fromUtf8(value);
    return def;
}

// Tries three sources in turn: the form variable, then for a POST the part of the body at index,
// then a cookie of that name. An empty form value moves on to the next source.
QVariant BuildinServer::getRequestVar(HttpMessage *hm, const char *name, int index)
{
    QByteArray value;
    if (formVariable(isPost(hm) ? hm->body : hm->query, name, &value) && !value.isEmpty())
        return QString::fromUtf8(value);
    // A body without names is taken as parts joined by "+", counted from 0 and cut at the first
    // NUL: for "12+34+56" index 1 gives "34". Index 0 or less skips this source.
    if (isPost(hm) && index >= 1 && !hm->body.isEmpty()) {
        const int nul = hm->body.indexOf('\0');
        const QList<QByteArray> parts = (nul < 0 ? hm->body : hm->body.left(nul)).split('+');
        if (index < parts.size())
            return QString::fromUtf8(parts.at(index));
    }
    const QByteArray wanted(name);
    for (const QByteArray &cookie : hm->header("Cookie").split(';')) {
        // Cookies are separated by "; ", so the blank has to go before names are compared. The
        // value is returned as sent, without percent decoding.
        const QByteArray pair = cookie.trimmed();
        const int equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == wanted)
            return QString::fromUtf8(pair.mid(equals + 1));
    }
    return QString(QLatin1String(""));
}

// Null unless the request is a POST whose type is JSON; parameters are ignored, so
// "application/json; charset=utf-8" is accepted.
QByteArray BuildinServer::getRequestJsonData(HttpMessage *hm)
{
    if (!isPost(hm))
        return QByteArray();
    const QByteArray type = hm->header("Content-Type");
    const int semicolon = type.indexOf(';');
    if ((semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower() != "application/json")
        return QByteArray();
    return hm->body;
}

// Names match in any case, and the first of several equal headers wins. The pointer leads into
// headers and holds only while that list is unchanged.
const HttpHeader *HttpMessage::find(const char *name) const
{
    for (const HttpHeader &header : headers) {
        if (qstricmp(header.name.constData(), name) == 0)
            return &header;
    }
    return nullptr;
}

QByteArray HttpMessage::header(const char *name) const
{
    const HttpHeader *found = find(name);
    if (!found)
        return QByteArray();
    // Keeps a header that is present but empty apart from a missing one, which gives null;
    // jsonHeaders() relies on the difference.
    return found->value.isNull() ? QByteArray("") : found->value;
}
