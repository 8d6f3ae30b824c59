/*
 * Accepts one client at a time on a background thread, reads its request to the end and then sends
 * without limit. listen() opens the socket and starts the thread in run(), which hands each
 * connection to serve(). The test's thread shares an atomic stop flag and an atomic byte counter
 * with it, and the port is set before the thread starts.
 */
#include "FloodingHttpServer.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest a poll sleeps before the stop flag is looked at again.
constexpr int kPollMs = 50;

// Waits for events on fd while the server runs; false once it is told to stop.
bool waitFor(int fd, short events, const std::atomic<bool> &stop)
{
    while (!stop.load()) {
        pollfd entry {fd, events, 0};
        const int ready = ::poll(&entry, 1, kPollMs);
        // Errors and hang-ups count as ready too; the caller's next socket call then reports them.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// A missing or unreadable length gives 0, so such a request ends at its blank line.
qint64 contentLength(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

FloodingHttpServer::FloodingHttpServer(const QByteArray &head, const QByteArray &start)
    : m_head(head)
    , m_start(start)
{
}

FloodingHttpServer::~FloodingHttpServer()
{
    // The thread is joined before the listener is closed, since run() still polls that descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// To be called once: assigning over a running std::thread would end the program. After a failure
// the destructor closes the socket.
bool FloodingHttpServer::listen()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void FloodingHttpServer::run()
{
    while (waitFor(m_listener, POLLIN, m_stop)) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void FloodingHttpServer::serve(int connection)
{
    QByteArray request;
    char buffer[65536];
    int headEnd = -1;
    // The 4 is the blank line's "\r\n\r\n". A head of 100 bytes announcing 20 needs 124 bytes in
    // total.
    while (headEnd < 0 || request.size() < headEnd + 4 + contentLength(request.left(headEnd))) {
        if (!waitFor(connection, POLLIN, m_stop))
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, int(got));
        if (headEnd < 0)
            headEnd = request.indexOf("\r\n\r\n");
    }
    const QByteArray piece(65536, 'x');
    QByteArray out = m_head + m_start;
    int at = 0;
    for (;;) {
        // Partial sends only advance the position; head and start go out once, then the filler
        // repeats.
        if (at == out.size()) {
            out = piece;
            at = 0;
        }
        if (!waitFor(connection, POLLOUT, m_stop))
            return;
        const ssize_t sent = ::send(connection, out.constData() + at, size_t(out.size() - at), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        at += int(sent);
        // Counts bytes the kernel accepted, head included, over all connections; the client may
        // have read fewer.
        m_sent += sent;
    }
}
