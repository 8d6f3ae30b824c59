/*
 * Puts test code on both sides of the server. The receiver half is called back with requests,
 * copies the fields the tests look at under a mutex, and then lets a handler or the default reply
 * answer. The client half opens a blocking socket, writes the bytes it is given as they are, and
 * parses answers out of one buffer that lives as long as the connection. An HTTP request is
 * recorded before it is answered, so a client holding a receiver's answer can look for the event
 * at once.
 */
#pragma once

// A receiver that records what the local web server hands it and answers by a per-path rule, and
// a blocking client that speaks raw bytes to the server and reads answers with Beast.

#include "buildinserver.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>
#include <map>
#include <mutex>
#include <string>

class RecordingReceiver : public WebServerRequestReciever
{
public:
    struct Event
    {
        // One of the work_request kinds, such as HttpRequest, WebSocketOpen, WebSocketMessage or
        // Close, which eventsOf() filters by.
        int event = 0;
        quint64 connId = 0;
        QByteArray uri;
        QByteArray raw;
        int headerCount = 0;
    };
    using Handler = std::function<void(BuildinServer &, work_request &)>;

    explicit RecordingReceiver(BuildinServer &server)
        : m_server(server)
    {
    }

    // Requests whose path starts with prefix run handler (longest prefix first); others get their
    // path back as a JSON reply.
    void setHandler(const QByteArray &prefix, Handler handler)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handlers[prefix] = std::move(handler);
    }

    bool webRequestRecieved(work_request &req) override
    {
        record(req);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Walking the sorted map backwards finds the longest prefix first, because a key sorts
            // after its own prefixes: with "/s" and "/slow" registered, "/slow/x" meets "/slow"
            // before "/s".
            for (auto it = m_handlers.rbegin(); it != m_handlers.rend(); ++it) {
                if (req.httpMessage.uri.startsWith(it->first)) {
                    handler = it->second;
                    break;
                }
            }
        }
        // The handler was copied out under the lock and runs without it, so a handler that blocks
        // does not keep other threads from recording or tests from reading events.
        if (handler) {
            handler(m_server, req);
        } else {
            QByteArray body = "{\"path\": \"" + req.httpMessage.uri + "\"}";
            m_server.replyJsondata(req, body, QStringList());
        }
        return true;
    }
    void webSoketConnected(work_request &req) override { record(req); }
    void webSoketMessageRecieved(work_request &req) override { record(req); }
    void webSoketClosed(work_request &req) override { record(req); }
    void serverStatus(int port, bool ok) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The sign carries the outcome: a good start on 8061 is kept as 8061, a failed one as
        // -8061.
        m_statuses.append(ok ? port : -port);
    }

    QList<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    QList<Event> eventsOf(int event) const
    {
        QList<Event> found;
        // events() takes the lock and returns a copy, so this method must not hold m_lock itself:
        // the mutex is not recursive.
        for (const Event &e : events()) {
            if (e.event == event)
                found.append(e);
        }
        return found;
    }
    bool received(const QByteArray &uri) const
    {
        for (const Event &e : events()) {
            if (e.event == work_request::HttpRequest && e.uri == uri)
                return true;
        }
        return false;
    }
    QList<int> statuses() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_statuses;
    }
    // Forgets events but keeps handlers and statuses. Handlers therefore outlast the test that set
    // them, and the statuses still tell which port is in use.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }

private:
    void record(const work_request &req)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.append(Event{req.event, req.connId, req.httpMessage.uri, req.raw, int(req.httpMessage.headers.size())});
    }

    BuildinServer &m_server;
    mutable std::mutex m_lock;
    std::map<QByteArray, Handler> m_handlers;
    QList<Event> m_events;
    QList<int> m_statuses;
};

// One blocking connection to the server on 127.0.0.1. Every read gives up after 20 s.
class RawClient
{
public:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    explicit RawClient(int port)
        : m_socket(m_io)
    {
        boost::system::error_code ec;
        m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        m_connected = !ec;
        timeval timeout{20, 0};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    bool connected() const { return m_connected; }
    bool send(const QByteArray &bytes)
    {
        boost::system::error_code ec;
        boost::asio::write(m_socket, boost::asio::buffer(bytes.constData(), size_t(bytes.size())), ec);
        return !ec;
    }
    // The next answer; false when the connection ended (or broke) first.
    bool read(Response *response, bool head = false)
    {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        // Raised above Beast's default limit for response bodies, so that a large answer is not
        // taken for an error.
        parser.body_limit(200 * 1024 * 1024);
        // With head set, the parser ends at the blank line. An answer to HEAD names a
        // Content-Length but sends no body, and the read would otherwise wait for it.
        parser.skip(head);
        boost::system::error_code ec;
        boost::beast::http::read(m_socket, m_buffer, parser, ec);
        if (ec) {
            qWarning("test client: no answer: %s", ec.message().c_str());
            return false;
        }
        *response = parser.release();
        return true;
    }
    // True when the server closes the connection with no (further) byte.
    bool closedWithoutAnswer()
    {
        // An earlier read() may have pulled in bytes beyond its answer; those already count as a
        // further answer.
        if (m_buffer.size() > 0)
            return false;
        char byte;
        boost::system::error_code ec;
        const size_t n = m_socket.read_some(boost::asio::buffer(&byte, 1), ec);
        // A reset counts as closing too, since a socket closed with unread input may end that way.
        return n == 0 && (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset);
    }
    void close()
    {
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }
    boost::asio::ip::tcp::socket &socket() { return m_socket; }

    // One request and its answer on a fresh connection.
    static bool exchange(int port, const QByteArray &request, Response *response)
    {
        RawClient client(port);
        return client.connected() && client.send(request) && client.read(response);
    }

private:
    // Declared before the socket, which is built on it and has to be destroyed first.
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    boost::beast::flat_buffer m_buffer;
    bool m_connected = false;
};

inline QByteArray headerOf(const RawClient::Response &response, const char *name)
{
    // The lookup ignores case and gives the first field of that name; a missing field reads as
    // empty.
    const auto found = response.find(name);
    if (found == response.end())
        return QByteArray();
    return QByteArray(found->value().data(), int(found->value().size()));
}

inline QByteArray bodyOf(const RawClient::Response &response)
{
    return QByteArray::fromStdString(response.body());
}

// A port nothing listens on right now.
inline int freeLoopbackPort()
{
    boost::asio::io_context io;
    // Port 0 lets the system choose. The acceptor gives the port back when the function returns.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}
