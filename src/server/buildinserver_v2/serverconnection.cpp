#include "serverconnection.h"

#include "buildinserver.h"
#include "filesender.h"
#include "forwardsession.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>

#include <QDebug>

#include <cerrno>

#include <sys/socket.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

QByteArray bytes(beast::string_view text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// Our record of a request as Beast parsed it, and the request's bytes in the form they came: the
// request line, every header in order, a blank line and the body. A chunked body is already
// joined, so it is described by its length instead. Every header is kept here, for the access
// checks; the record keeps the first ones. The bytes are counted first and written into one
// allocation: this runs for every request.
void describe(const http::request<http::string_body> &request, HttpMessage &message, QByteArray &raw)
{
    static const QByteArray http11 = QByteArrayLiteral("HTTP/1.1");
    static const QByteArray http10 = QByteArrayLiteral("HTTP/1.0");
    message = HttpMessage();
    message.method = bytes(request.method_string());
    const beast::string_view target = request.target();
    const size_t question = target.find('?');
    message.uri = bytes(question == beast::string_view::npos ? target : target.substr(0, question));
    if (question != beast::string_view::npos)
        message.query = bytes(target.substr(question + 1));
    const unsigned version = request.version();
    message.proto = version == 11 ? http11
        : version == 10           ? http10
                                  : "HTTP/" + QByteArray::number(version / 10) + '.' + QByteArray::number(version % 10);
    message.body = bytes(request.body());

    const bool chunked = request.chunked();
    const QByteArray length = chunked ? QByteArray::number(message.body.size()) : QByteArray();
    int size = message.method.size() + int(target.size()) + message.proto.size() + 4 + 2 + message.body.size();
    int count = 0;
    for (const auto &field : request) {
        if (chunked && field.name() == http::field::transfer_encoding)
            size += int(sizeof "Content-Length") - 1 + length.size() + 4;
        else
            size += int(field.name_string().size() + field.value().size()) + 4;
        ++count;
    }
    raw.clear();
    raw.reserve(size);
    raw.append(message.method).append(' ').append(target.data(), int(target.size())).append(' ');
    raw.append(message.proto).append("\r\n", 2);
    message.headers.reserve(count);
    for (const auto &field : request) {
        HttpHeader header;
        if (chunked && field.name() == http::field::transfer_encoding)
            header = HttpHeader {"Content-Length", length};
        else
            header = HttpHeader {bytes(field.name_string()), bytes(field.value())};
        raw.append(header.name).append(": ", 2).append(header.value).append("\r\n", 2);
        message.headers.push_back(header);
    }
    raw.append("\r\n", 2).append(message.body);
}

// The end of the stream while a header is read: a request cut short is a partial message, none at
// all the end.
beast::error_code endOfStream(http::request_parser<http::string_body> &parser)
{
    beast::error_code ec;
    if (parser.got_some())
        parser.put_eof(ec);
    else
        ec = http::error::end_of_stream;
    return ec;
}

QString peerText(const asio::ip::tcp::socket &socket)
{
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec)
        return QStringLiteral("(unknown peer)");
    return QString::fromStdString(remote.address().to_string()) + QLatin1Char(':') + QString::number(remote.port());
}

} // namespace

ServerConnection::ServerConnection(BuildinServer &server, tcp::socket socket, quint64 id)
    : m_server(server)
    , m_id(id)
    , m_socket(std::move(socket))
    , m_buffer(BuildinServer::kMaxHeaderBytes + BuildinServer::kMaxBodyBytes + 64 * 1024)
    , m_deadline(m_socket.get_executor())
    , m_sendDeadline(m_socket.get_executor())
{
    m_peer = peerText(m_socket);
}

ServerConnection::~ServerConnection() = default;

ServerConnection::tcp::socket &ServerConnection::socket()
{
    return m_ws ? m_ws->next_layer() : m_socket;
}

void ServerConnection::start()
{
    readRequest();
}

std::string ServerConnection::statusReply(int code, const QByteArray &headers, const QByteArray &body, bool closing)
{
    const auto reason = http::obsolete_reason(static_cast<http::status>(code));
    const std::string status = std::to_string(code);
    const std::string length = std::to_string(body.size());
    std::string out;
    out.reserve(64 + reason.size() + size_t(headers.size()) + size_t(body.size()));
    out.append("HTTP/1.1 ").append(status).append(1, ' ').append(reason.data(), reason.size()).append("\r\n");
    out.append(headers.constData(), static_cast<size_t>(headers.size()));
    if (closing)
        out.append("Connection: close\r\n");
    out.append("Content-Length: ").append(length).append("\r\n\r\n");
    out.append(body.constData(), static_cast<size_t>(body.size()));
    return out;
}

std::string ServerConnection::jsonStatus(int code, const char *reason, bool closing)
{
    const QByteArray body = QByteArray("{\"result\": \"failed\", \"reason\": \"") + reason + "\"}";
    return statusReply(code, BuildinServer::plainJsonHeaders().toLatin1(), body, closing);
}

void ServerConnection::readRequest()
{
    if (m_closed)
        return;
    m_parser.emplace();
    m_parser->header_limit(BuildinServer::kMaxHeaderBytes);
    m_parser->body_limit(BuildinServer::kMaxBodyBytes);
    m_waitingForRequest = true;
    armDeadline(BuildinServer::kHeaderTimeout, true);
    if (m_buffer.size() > 0) {
        readHeader();
        return;
    }
    // Just after an answer the client's next request has seldom come, and a read tried now would
    // mostly find nothing: a system call for nothing, and system calls are most of what a request
    // costs. Once the server thread has seen to the other connections that are ready, it often has.
    auto self = shared_from_this();
    asio::defer(m_socket.get_executor(), [self] {
        if (!self->m_closed)
            self->readMore();
    });
}

// Asio's read rather than a wait for readability and a read of our own: a wait re-arms the socket
// in the poller, one more system call for every request, while Asio's read tries the socket at
// once and, finding nothing, waits for the poller's next word without another call.
void ServerConnection::readMore()
{
    const size_t room = beast::read_size(m_buffer, 64 * 1024);
    if (room == 0) {
        onHeader(http::error::buffer_overflow);
        return;
    }
    auto self = shared_from_this();
    m_socket.async_read_some(m_buffer.prepare(room), [self](boost::system::error_code ec, size_t got) {
        if (self->m_closed)
            return;
        if (ec) {
            self->onHeader(ec == asio::error::eof ? endOfStream(*self->m_parser) : ec);
            return;
        }
        self->m_buffer.commit(got);
        self->readHeader();
    });
}

// The header is parsed here as it comes rather than by Beast's read, with the outcomes Beast's read
// gives: Beast's read hands a header already in the buffer on through another turn of the loop.
void ServerConnection::readHeader()
{
    beast::error_code ec;
    m_buffer.consume(m_parser->put(m_buffer.data(), ec));
    if (ec == http::error::need_more || (!ec && !m_parser->is_header_done())) {
        readMore();
        return;
    }
    onHeader(ec);
}

// A client that sends nothing, or its request too slowly, gives its place back: the connection
// closes when the time-out passes. The time while a worker answers is not the client's.
void ServerConnection::armDeadline(std::chrono::seconds after, bool header)
{
    m_deadlineAt = std::chrono::steady_clock::now() + after;
    m_deadlineHeader = header;
    m_deadlineActive = true;
    if (!m_deadlineWaiting || m_deadlineWaitEnds > m_deadlineAt)
        waitForDeadline();
}

void ServerConnection::waitForDeadline()
{
    const unsigned generation = ++m_deadlineGeneration;
    m_deadlineWaiting = true;
    m_deadlineWaitEnds = m_deadlineAt;
    m_deadline.expires_at(m_deadlineWaitEnds);
    auto self = shared_from_this();
    m_deadline.async_wait([self, generation](boost::system::error_code ec) {
        if (generation != self->m_deadlineGeneration)
            return;
        self->m_deadlineWaiting = false;
        if (ec || self->m_closed || !self->m_deadlineActive)
            return;
        if (std::chrono::steady_clock::now() < self->m_deadlineAt) {
            self->waitForDeadline();
            return;
        }
        if (self->m_deadlineHeader && self->m_buffer.size() == 0)
            qDebug().noquote() << "web server: closed the idle connection from" << self->m_peer;
        else
            qWarning().noquote() << "web server: closed the connection from" << self->m_peer << "- its request"
                                 << (self->m_deadlineHeader ? "header" : "body") << "did not arrive in time";
        self->finish();
    });
}

void ServerConnection::cancelDeadline()
{
    m_deadlineActive = false;
}

// A client that asks and never reads would hold its connection, and the answer's memory or file,
// for ever: no connection waiting on it is idle.
void ServerConnection::sendStarted()
{
    m_sending = true;
    sendMoved();
    if (!m_answerStalled) {
        m_answerStalled = true;
        m_server.admitStalledAnswer(m_id);
    }
    if (!m_sendDeadlineArmed)
        armSendDeadline(BuildinServer::kWriteTimeout);
}

void ServerConnection::sendEnded()
{
    m_sending = false;
    if (m_answerStalled) {
        m_answerStalled = false;
        m_server.releaseStalledAnswer();
    }
}

void ServerConnection::armSendDeadline(std::chrono::steady_clock::duration after)
{
    m_sendDeadlineArmed = true;
    m_sendDeadline.expires_after(after);
    auto self = shared_from_this();
    m_sendDeadline.async_wait([self](boost::system::error_code ec) {
        self->m_sendDeadlineArmed = false;
        if (ec || self->m_closed || !self->m_sending)
            return;
        const auto still = std::chrono::steady_clock::now() - self->m_lastSent;
        if (still < BuildinServer::kWriteTimeout) {
            self->armSendDeadline(BuildinServer::kWriteTimeout - still);
            return;
        }
        qWarning().noquote() << "web server: closed the connection from" << self->m_peer
                             << "- it did not take its answer for" << BuildinServer::kWriteTimeout.count() << "s";
        self->finish();
    });
}

bool ServerConnection::holdLongLived(BuildinServer::LongLived kind)
{
    if (kind == m_longLived)
        return true;
    m_server.releaseLongLived(m_longLived);
    m_longLived = BuildinServer::LongLived::No;
    if (!m_server.admitLongLived(kind, m_id))
        return false;
    m_longLived = kind;
    return true;
}

void ServerConnection::onHeader(beast::error_code ec)
{
    if (m_closed)
        return;
    if (ec) {
        onRequest(ec);
        return;
    }
    m_waitingForRequest = false;
    // The record keeps the first headers only: a request with more could hide what the record
    // lacks (its length, say) from whoever reads the record.
    const auto &header = m_parser->get();
    if (std::distance(header.begin(), header.end()) > HttpMessage::kMaxHeaders) {
        refuse(431, "too many request headers");
        return;
    }
    if (m_parser->is_done()) {
        onRequest(ec);
        return;
    }
    if (!holdLongLived(BuildinServer::LongLived::Body)) {
        refuse(503, "too many requests under way");
        return;
    }
    armDeadline(BuildinServer::kBodyTimeout, false);
    // The client waits for leave to send its body; its header passed the size checks.
    if (beast::iequals(header[http::field::expect], "100-continue")) {
        auto self = shared_from_this();
        writeRaw(std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n"), [self](bool ok) {
            if (self->m_closed)
                return;
            if (ok)
                self->readBody();
            else
                self->finish();
        });
        return;
    }
    readBody();
}

void ServerConnection::readBody()
{
    auto self = shared_from_this();
    http::async_read(m_socket, m_buffer, *m_parser, [self](beast::error_code ec, size_t) { self->onRequest(ec); });
}

void ServerConnection::onRequest(beast::error_code ec)
{
    if (m_closed)
        return;
    cancelDeadline();
    m_waitingForRequest = false;
    holdLongLived(BuildinServer::LongLived::No);
    if (ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset
            || ec == asio::error::operation_aborted || ec == http::error::partial_message) {
            finish();
        } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            refuse(431, "request header too large");
        } else if (ec == http::error::body_limit) {
            refuse(413, "request body too large");
        } else {
            qWarning().noquote() << "web server: unreadable request from" << m_peer << QString::fromStdString(ec.message());
            refuse(400, "bad request");
        }
        return;
    }

    const auto &request = m_parser->get();
    m_keepAlive = request.keep_alive();
    describe(request, m_message, m_requestBytes);

    // All the headers are checked, so none can hide behind the ones a record keeps.
    const AccessPolicy::Verdict verdict = m_server.accessPolicy().check(m_message);
    if (verdict != AccessPolicy::Verdict::Pass) {
        qWarning().noquote() << "web server: refused" << QString::fromLatin1(m_message.method)
                             << QString::fromLatin1(m_message.uri) << "from" << m_peer << "-"
                             << AccessPolicy::reason(verdict);
        answer(jsonStatus(403, AccessPolicy::reason(verdict), !m_keepAlive));
        return;
    }

    // A preflight asks whether the real request may follow; answering it must not carry it out.
    if (request.method() == http::verb::options) {
        QByteArray headers;
        const QByteArray origin = m_message.header("Origin");
        if (!origin.isNull()) {
            headers = "Access-Control-Allow-Origin: " + origin
                      + "\r\nAccess-Control-Allow-Methods: POST\r\n"
                        "Access-Control-Allow-Headers: x-requested-with, content-type \r\n"
                        "Vary: Origin\r\n";
        }
        answer(statusReply(204, headers, QByteArray(), !m_keepAlive));
        return;
    }

    if (m_message.header("Upgrade") == "websocket") {
        if (!holdLongLived(BuildinServer::LongLived::WebSocket)) {
            qWarning().noquote() << "web server: refused the WebSocket of" << m_peer << "- all"
                                 << BuildinServer::webSocketCap() << "WebSocket places are taken";
            m_keepAlive = false;
            answer(jsonStatus(503, "too many WebSocket connections", true));
            return;
        }
        upgrade();
        return;
    }

    if (const QByteArray *fixed = m_server.fixedReply(m_message.uri)) {
        answerWith(200, m_server.jsonHeaders(m_message, QStringList()), *fixed, m_message.method == "HEAD");
        return;
    }

    m_current = makeRecord(work_request::HttpRequest);
    m_mark = 'R';
    if (m_server.answerInline(*m_current)) {
        publishReply(m_current);
        return;
    }
    // The URL map is for WebSocket events, whose records carry no request: this one does.
    m_server.postToThread(m_current, weak_from_this());
}

std::shared_ptr<work_request> ServerConnection::makeRecord(int event)
{
    std::shared_ptr<work_request> record = std::make_shared<BuildinServer::PostedRecord>(m_server);
    record->connId = m_id;
    record->event = event;
    if (event == work_request::HttpRequest || event == work_request::WebSocketOpen) {
        record->raw = m_requestBytes;
        record->httpMessage = m_message;
    }
    return record;
}

void ServerConnection::refuse(int code, const char *reason)
{
    qWarning().noquote() << "web server: answered" << code << "(" << reason << ") to" << m_peer << "and closed";
    m_keepAlive = false;
    answer(jsonStatus(code, reason, true));
}

void ServerConnection::answer(std::string reply)
{
    auto self = shared_from_this();
    const auto answered = [self](bool ok) {
        if (self->m_closed)
            return;
        if (!ok)
            self->finish();
        else if (self->m_keepAlive)
            self->readRequest();
        else
            self->lingerClose();
    };
    // An answer mostly fits the socket's buffer: written at once, the next request is read without
    // a turn through the event loop.
    const qint64 sent = sendNow(reply.data(), reply.size(), 0);
    if (sent == qint64(reply.size())) {
        answered(true);
        return;
    }
    if (sent > 0)
        reply.erase(0, size_t(sent));
    writeRaw(std::make_shared<std::string>(std::move(reply)), answered);
}

qint64 ServerConnection::sendNow(const char *bytes, size_t size, int flags)
{
    auto &client = socket();
    boost::system::error_code ec;
    if (!client.native_non_blocking())
        client.native_non_blocking(true, ec);
    if (ec)
        return -1;
    ssize_t sent;
    do {
        sent = ::send(client.native_handle(), bytes, size, flags | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent > 0 ? qint64(sent) : -1;
}

void ServerConnection::replyFinished(bool keepOpen)
{
    if (m_closed)
        return;
    m_file.reset();
    m_forward.reset();
    if (keepOpen && m_keepAlive)
        readRequest();
    else
        lingerClose();
}

// Closing with unread bytes would reset the connection, and the client could lose the answer it
// was sent (a refusal of an oversized body arrives while the body is still coming): the sending
// side is shut, what still comes is read and dropped for a short while, then the socket closes.
void ServerConnection::lingerClose()
{
    if (m_closed)
        return;
    m_lingering = true;
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    m_lingerTimer = std::make_unique<asio::steady_timer>(socket().get_executor(), std::chrono::seconds(2));
    auto self = shared_from_this();
    m_lingerTimer->async_wait([self](boost::system::error_code) { self->finish(); });
    m_drain = std::make_shared<std::array<char, 4096>>();
    drain();
}

void ServerConnection::drain()
{
    auto self = shared_from_this();
    socket().async_read_some(asio::buffer(*m_drain), [self](boost::system::error_code ec, size_t) {
        if (self->m_closed)
            return;
        if (ec)
            self->finish();
        else
            self->drain();
    });
}

void ServerConnection::publishReply(const std::shared_ptr<work_request> &req)
{
    if (m_closed || req != m_current || isWebSocket())
        return;
    work_result &reply = req->reply;
    m_mark = 'F';
    if (reply.code == 199 && !reply.body.isEmpty()) {
        m_forward = std::make_shared<ForwardSession>(shared_from_this(), m_server.proxyTls());
        req->backendConnId = m_forward->id();
        m_forward->start(reply.body, req->httpMessage);
        return;
    }
    if (reply.code == 198 && !reply.body.isEmpty()) {
        m_file = std::make_shared<FileSender>(shared_from_this());
        m_file->start(*req);
        return;
    }
    if (reply.code == 0 || reply.code == 198 || reply.code == 199 || reply.body.isEmpty()) {
        QByteArray body("{\"result\": \"failed\", \"reason\": \"no reply\"}");
        m_server.replyJsondata(*req, body, QStringList());
    }
    answerWith(reply.code, reply.headers, reply.body, req->httpMessage.method == "HEAD");
}

void ServerConnection::answerWith(int code, const QString &headers, const QByteArray &body, bool head)
{
    // The common headers' bytes are converted once.
    static const QByteArray plainJson = BuildinServer::plainJsonHeaders().toLocal8Bit();
    const bool plain = headers.isSharedWith(BuildinServer::plainJsonHeaders());
    std::string out = statusReply(code, plain ? plainJson : headers.toLocal8Bit(), body, !m_keepAlive);
    if (head)
        out.resize(out.size() - static_cast<size_t>(body.size()));
    answer(std::move(out));
}

void ServerConnection::upgrade()
{
    cancelDeadline();
    m_ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(m_socket));
    m_writeMemory = std::make_unique<HandlerMemory>();
    m_ws->read_message_max(BuildinServer::kMaxBodyBytes);
    // Each message leaves as one frame: cut into frames of 4 KiB (the default), an event sent to
    // every client costs a send and a wake-up per piece and client.
    m_ws->auto_fragment(false);
    // A peer that does not answer the closing handshake (after a broken frame, say) is dropped, and
    // so is one that answers no ping: it holds a WebSocket place for nothing.
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = std::chrono::seconds(5);
    timeouts.idle_timeout = BuildinServer::kWebSocketIdleTimeout;
    timeouts.keep_alive_pings = true;
    m_ws->set_option(timeouts);
    auto self = shared_from_this();
    m_ws->async_accept(m_parser->get(), [self](beast::error_code ec) {
        if (self->m_closed)
            return;
        if (ec) {
            qWarning().noquote() << "web server: WebSocket upgrade from" << self->m_peer << "failed:"
                                 << QString::fromStdString(ec.message());
            self->finish();
            return;
        }
        self->m_wsOpen = true;
        auto record = self->makeRecord(work_request::WebSocketOpen);
        record->releaseAfterDispatch = true;
        self->m_mark = 'R';
        self->m_server.setUrl(self->m_id, QString::fromLatin1(self->m_message.uri));
        self->m_server.postToThread(record, self->weak_from_this());
        self->readFrame();
    });
}

void ServerConnection::readFrame()
{
    m_frameBuffer.clear();
    auto self = shared_from_this();
    m_ws->async_read(m_frameBuffer, [self](beast::error_code ec, size_t) {
        if (self->m_closed)
            return;
        if (ec) {
            if (ec == websocket::error::message_too_big)
                qWarning().noquote() << "web server: WebSocket message over the limit from" << self->m_peer;
            else if (ec == beast::error::timeout)
                qWarning().noquote() << "web server: closed the WebSocket of" << self->m_peer
                                     << "- it answered nothing, not even a ping";
            else if (ec != websocket::error::closed && ec != asio::error::eof && ec != asio::error::operation_aborted
                     && ec != asio::error::connection_reset && ec != asio::error::not_connected)
                qWarning().noquote() << "web server: WebSocket from" << self->m_peer << "broken:"
                                     << QString::fromStdString(ec.message());
            self->finish();
            return;
        }
        auto record = self->makeRecord(work_request::WebSocketMessage);
        const auto data = self->m_frameBuffer.data();
        record->raw = QByteArray(static_cast<const char *>(data.data()), static_cast<int>(data.size()));
        self->m_current = record;
        self->m_mark = 'R';
        // The next frame is read once a worker has taken this one (frameTaken): a client that
        // sends faster than the workers take its frames waits in its own socket, not in our queue.
        self->m_server.postToThread(record, self->weak_from_this());
    });
}

void ServerConnection::frameTaken()
{
    if (!m_closed && m_ws)
        readFrame();
}

void ServerConnection::sendFrame(const QByteArray &text, bool closeAfterSend)
{
    if (m_closed || !m_wsOpen)
        return;
    if (m_unsentBytes + static_cast<size_t>(text.size()) > BuildinServer::kMaxUnsentFrameBytes) {
        qWarning().noquote() << "web server: closed the WebSocket of" << m_peer << "- it left"
                             << m_unsentBytes << "bytes of frames unread";
        finish();
        return;
    }
    if (!text.isEmpty()) {
        m_frames.push_back(text);
        m_unsentBytes += static_cast<size_t>(text.size());
    }
    if (closeAfterSend)
        m_closeAfterFrames = true;
    m_mark = 'F';
    if (!m_writingFrame)
        writeNextFrame();
}

void ServerConnection::writeNextFrame()
{
    if (m_closed)
        return;
    if (m_frames.empty()) {
        if (m_closeAfterFrames)
            finish();
        return;
    }
    m_writingFrame = true;
    m_ws->text(true);
    auto self = shared_from_this();
    const QByteArray &frame = m_frames.front();
    const auto bytes = asio::buffer(frame.constData(), static_cast<size_t>(frame.size()));
    m_ws->async_write(bytes, m_writeMemory->bind([self](beast::error_code ec, size_t) {
        self->m_writingFrame = false;
        if (self->m_closed)
            return;
        self->m_unsentBytes -= static_cast<size_t>(self->m_frames.front().size());
        self->m_frames.pop_front();
        if (ec) {
            self->finish();
            return;
        }
        self->writeNextFrame();
    }));
}

void ServerConnection::close()
{
    finish();
}

// The close event: everything this connection started ends with it, and receivers hear of a
// WebSocket's end.
void ServerConnection::finish()
{
    if (m_closed)
        return;
    m_closed = true;
    // Both hold this connection: letting go of them ends the cycle.
    if (m_forward)
        m_forward->cancel();
    m_forward.reset();
    if (m_file)
        m_file->cancel();
    m_file.reset();
    if (m_lingerTimer)
        m_lingerTimer->cancel();
    boost::system::error_code ignored;
    if (m_sending) {
        // An answer the client did not take: a reset frees what of it the system still holds,
        // which a plain close would keep trying to send for minutes.
        socket().set_option(tcp::socket::linger(true, 0), ignored);
    } else {
        socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
    socket().close(ignored);
    // The record stays with a job that may still read it; the connection only lets go of it.
    cancelDeadline();
    m_deadline.cancel();
    m_sendDeadline.cancel();
    holdLongLived(BuildinServer::LongLived::No);
    sendEnded();
    m_current.reset();
    m_frames.clear();
    m_frames.shrink_to_fit();
    m_unsentBytes = 0;
    if (m_wsOpen) {
        auto record = makeRecord(work_request::Close);
        record->releaseAfterDispatch = true;
        m_server.postToThread(record, std::weak_ptr<ServerConnection>());
    } else {
        m_server.removeUrl(m_id);
    }
    m_server.forgetConnection(m_id);
}
