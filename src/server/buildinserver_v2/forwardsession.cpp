/*
 * Carries one client request to an http or https target and streams the answer back. start()
 * writes the request into one string, after which each step starts the next from its completion
 * handler: resolve, connect, TLS handshake for https, send, then relay() and relayed() in turn
 * until the framer finds the answer's end. Beside this chain run a timer against a silent target
 * and a read that notices a client leaving. Handlers hold a shared pointer to the session, and
 * those of the target's chain do nothing once cancel() has set m_done. A session ends through
 * answerDone(), fail() or end().
 */
#include "forwardsession.h"

#include "buildinserver.h"
#include "serverconnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <QDebug>
#include <QUrl>

#include <limits>

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Follows the target's answer as it arrives, only to learn where it ends; the bytes themselves go
// to the client as they came.
class ForwardSession::AnswerFramer : public http::basic_parser<false>
{
public:
    // With head set, the parser expects no body whatever Content-Length says, since an answer to
    // HEAD announces a length but carries no bytes.
    explicit AnswerFramer(bool head)
    {
        // Without eager, put() would stop after the header instead of going on into the body in
        // the same call.
        eager(true);
        skip(head);
        // A longer header makes put() report an error, which relayed() treats as an unreadable
        // answer.
        header_limit(64 * 1024);
        // Not a limit of ours: the answer streams through. (An empty optional would refuse every body.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }
    // 0 until a status line has been parsed.
    int status() const { return m_status; }

private:
    // The base class declares it pure virtual; a response parser has no use for it.
    void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int,
                         boost::beast::error_code &) override
    {
    }
    void on_response_impl(int code, boost::beast::string_view, int, boost::beast::error_code &) override
    {
        m_status = code;
    }
    void on_field_impl(http::field, boost::beast::string_view, boost::beast::string_view,
                       boost::beast::error_code &) override
    {
    }
    void on_header_impl(boost::beast::error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, boost::beast::error_code &) override {}
    // Reporting the full size marks the bytes as consumed, so that put() counts them and relayed()
    // passes them on; nothing is stored here.
    size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code &) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code &) override {}
    size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code &) override
    {
        return body.size();
    }
    void on_finish_impl(boost::beast::error_code &) override {}

    int m_status = 0;
};

namespace {

// A URL or request target with every byte that may not stand in one as it is ("|", "^", a blank)
// percent-encoded; what is already encoded stays so.
QByteArray encodedTarget(const QByteArray &target)
{
    // The "%" in the list is what keeps existing escapes: "/a%20b|c" becomes "/a%20b%7Cc", not
    // "/a%2520b%7Cc".
    return target.toPercentEncoding("!$&'()*+,;=:@/?#[]%");
}

// Headers of the client that must not be copied to the target, compared without regard to case.
bool framingHeader(const QByteArray &name)
{
    return qstricmp(name.constData(), "Content-Length") == 0 || qstricmp(name.constData(), "Transfer-Encoding") == 0
           || qstricmp(name.constData(), "Expect") == 0;
}

} // namespace

// The resolver, sockets and timer share the client's executor. The parameter is moved from first,
// so the other initialisers read m_client, which has to be declared before them.
ForwardSession::ForwardSession(std::shared_ptr<ServerConnection> client, std::shared_ptr<asio::ssl::context> tls)
    : m_client(std::move(client))
    , m_tls(std::move(tls))
    , m_id(m_client->m_server.nextConnectionId())
    , m_resolver(m_client->socket().get_executor())
    , m_plain(m_client->socket().get_executor())
    , m_timeout(m_client->socket().get_executor())
{
}

// Defined here because destroying the framer needs AnswerFramer as a complete type.
ForwardSession::~ForwardSession() = default;

void ForwardSession::start(const QByteArray &url, const HttpMessage &request)
{
    // The strict parser refuses stray characters, hence the encoding beforehand.
    const QUrl target = QUrl::fromEncoded(encodedTarget(url), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail("invalid target URL");
        return;
    }
    // From here on an empty m_tls means a plain connection; connected() decides by it.
    const bool secure = scheme == QLatin1String("https");
    if (!secure)
        m_tls.reset();
    m_host = target.host().toStdString();
    const int port = target.port(secure ? 443 : 80);
    // QUrl gives an IPv6 host without brackets, but the Host header needs them: "::1" with port
    // 8080 becomes "[::1]:8080".
    boost::system::error_code notAddress;
    const auto address = asio::ip::make_address(m_host, notAddress);
    QByteArray hostValue = (!notAddress && address.is_v6()) ? "[" + QByteArray::fromStdString(m_host) + "]"
                                                            : QByteArray::fromStdString(m_host);
    // Only port 80 is left out, so an https target without a port of its own gets ":443".
    if (port != 80)
        hostValue += ':' + QByteArray::number(port);

    // The target is asked for the request's own uri and query; the url argument supplies just
    // scheme, host and port.
    QByteArray requestTarget = request.uri;
    if (!request.query.isNull())
        requestTarget += '?' + request.query;
    QByteArray out = request.method + ' ' + encodedTarget(requestTarget) + ' ' + request.proto + "\r\n";
    bool hostSent = false;
    bool bodyFramed = false;
    for (const HttpHeader &header : request.headers) {
        if (framingHeader(header.name)) {
            // The body goes as we read it (a chunked one already joined): its length frames it.
            // The client's "Expect" was answered here.
            bodyFramed = bodyFramed || qstricmp(header.name.constData(), "Expect") != 0;
        } else if (qstricmp(header.name.constData(), "Host") == 0) {
            // The client's Host names this server; the target has to see its own name.
            out += header.name + ": " + hostValue + "\r\n";
            hostSent = true;
        } else {
            out += header.name + ": " + header.value + "\r\n";
        }
    }
    if (!hostSent)
        out += "Host: " + hostValue + "\r\n";
    // A request that announced a body keeps a length even when the body is empty: a POST with
    // "Content-Length: 0" goes out with the same. A GET with neither framing header nor body gets
    // none.
    if (bodyFramed || !request.body.isEmpty())
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "\r\n" + request.body;
    m_request = out.toStdString();
    // Kept because a new framer is needed after each interim answer.
    m_headRequest = request.method == "HEAD";
    m_framer = std::make_unique<AnswerFramer>(m_headRequest);
    qDebug().noquote() << "FORWARDING:" << QString::fromLatin1(request.method) << QString::fromLatin1(request.uri);

    watchClient();
    targetMoved();
    armTimeout(BuildinServer::kForwardTimeout);
    auto self = shared_from_this();
    m_resolver.async_resolve(m_host, std::to_string(port),
                             [self](boost::system::error_code ec, tcp::resolver::results_type results) {
                                 // Cancelling does not drop a handler, it still runs later;
                                 // without this check it would carry on with a finished session.
                                 if (self->m_done)
                                     return;
                                 if (ec) {
                                     self->fail(ec.message());
                                     return;
                                 }
                                 // Tries the resolved addresses in turn and reports an error only
                                 // when none accepts.
                                 asio::async_connect(self->m_plain, results,
                                                     [self](boost::system::error_code ec, const tcp::endpoint &) {
                                                         if (self->m_done)
                                                             return;
                                                         if (ec)
                                                             self->fail(ec.message());
                                                         else
                                                             self->connected();
                                                     });
                             });
}

// A target that takes the connection and never answers would hold the client (and its place
// among the connections) for ever.
void ForwardSession::armTimeout(std::chrono::steady_clock::duration after)
{
    // Setting a new expiry aborts a wait still pending, whose handler then returns on its error.
    m_timeout.expires_after(after);
    auto self = shared_from_this();
    m_timeout.async_wait([self](boost::system::error_code ec) {
        if (ec || self->m_done)
            return;
        // The timer is not restarted for every piece; on expiry it works out how long the target
        // has really been idle. With a limit of 60 s and the last movement 20 s ago, it waits 40 s
        // more. While a piece is being written to the client the silence is not the target's, so a
        // full period starts again.
        const auto still = std::chrono::steady_clock::now() - self->m_lastMoved;
        if (self->m_writingToClient || still < BuildinServer::kForwardTimeout) {
            self->armTimeout(self->m_writingToClient ? BuildinServer::kForwardTimeout
                                                     : BuildinServer::kForwardTimeout - still);
            return;
        }
        self->fail("the target sent nothing for " + std::to_string(BuildinServer::kForwardTimeout.count()) + " s", 504);
    });
}

void ForwardSession::connected()
{
    targetMoved();
    if (!m_tls) {
        sendRequest();
        return;
    }
    // The TLS stream takes over the connected socket. Afterwards m_plain is only a moved-from
    // shell, and sendRequest(), relay() and cancel() pick the stream by whether m_secure is set.
    m_secure = std::make_unique<boost::beast::ssl_stream<tcp::socket>>(std::move(m_plain), *m_tls);
    boost::system::error_code notAddress;
    asio::ip::make_address(m_host, notAddress);
    // Server name indication takes host names only, not address literals.
    if (notAddress)
        SSL_set_tlsext_host_name(m_secure->native_handle(), m_host.c_str());
    // Both settings must precede the handshake: the certificate has to chain to what the context
    // trusts and to match m_host, or the handshake ends in an error.
    m_secure->set_verify_mode(asio::ssl::verify_peer);
    m_secure->set_verify_callback(asio::ssl::host_name_verification(m_host));
    auto self = shared_from_this();
    m_secure->async_handshake(asio::ssl::stream_base::client, [self](boost::system::error_code ec) {
        if (self->m_done)
            return;
        if (ec)
            self->fail(ec.message());
        else
            self->sendRequest();
    });
}

void ForwardSession::sendRequest()
{
    // The write refers to m_request without copying it, so the string must stay unchanged until
    // the handler runs; self keeps it alive.
    auto self = shared_from_this();
    auto sent = [self](boost::system::error_code ec, size_t) {
        if (self->m_done)
            return;
        self->targetMoved();
        if (ec)
            self->fail(ec.message());
        else
            self->relay();
    };
    if (m_secure)
        asio::async_write(*m_secure, asio::buffer(m_request), sent);
    else
        asio::async_write(m_plain, asio::buffer(m_request), sent);
}

// One piece at a time: the next is read once the previous is with the client, so a slow client
// holds the target back instead of filling memory.
void ForwardSession::relay()
{
    auto self = shared_from_this();
    auto received = [self](boost::system::error_code ec, size_t length) {
        if (self->m_done)
            return;
        if (ec) {
            // Many TLS peers close without the closing message, which shows as stream_truncated;
            // it is handled like a plain end of stream. put_eof() then decides: a body without a
            // length is complete, one short of its Content-Length is an error.
            const bool closed = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
            boost::beast::error_code eofError;
            if (closed)
                self->m_framer->put_eof(eofError);
            if (closed && !eofError && self->m_framer->is_done()) {
                // An answer that ends where the target closes: so must the client's connection.
                self->answerDone(false);
            } else if (self->m_relayedAny) {
                qWarning().noquote() << "Proxy ERROR[the answer broke off:" << QString::fromStdString(ec.message()) + "]";
                self->end();
            } else {
                self->fail(ec.message());
            }
            return;
        }
        self->relayed(self->m_buffer.data(), length);
    };
    if (m_secure)
        m_secure->async_read_some(asio::buffer(m_buffer), received);
    else
        m_plain.async_read_some(asio::buffer(m_buffer), received);
}

void ForwardSession::relayed(const char *data, size_t length)
{
    targetMoved();
    // Bytes the parser could not use yet, such as half a header line, stay here and are offered
    // again together with the next read.
    m_unparsed.append(data, length);
    auto piece = std::make_shared<std::string>();
    bool done = false;
    while (!m_unparsed.empty()) {
        boost::beast::error_code ec;
        // Just the bytes the parser consumed move on to the client, so the piece never runs past
        // the end of the answer.
        const size_t used = m_framer->put(asio::buffer(m_unparsed), ec);
        piece->append(m_unparsed, 0, used);
        m_unparsed.erase(0, used);
        if (ec == http::error::need_more)
            break;
        if (ec) {
            qWarning().noquote() << "Proxy ERROR[unreadable answer:" << QString::fromStdString(ec.message()) + "]";
            // Until a byte went out the client gets an answer of ours, not a cut-off one.
            if (m_relayedAny) {
                end();
            } else {
                fail("unreadable answer of the target: " + ec.message());
            }
            return;
        }
        if (!m_framer->is_done())
            continue;
        // An interim answer ("100 Continue") goes on, and the real one follows it.
        if (m_framer->status() / 100 == 1 && m_framer->status() != 101) {
            // A finished parser takes no second message. If "100 Continue" and "200 OK" arrive in
            // one read, the first pass consumes the former and the next pass parses the latter
            // with the new framer.
            m_framer = std::make_unique<AnswerFramer>(m_headRequest);
            continue;
        }
        done = true;
        break;
    }
    // Passed on, these bytes would look to the client like the start of its next answer.
    if (done && !m_unparsed.empty()) {
        qWarning() << "web server: dropped" << m_unparsed.size() << "bytes the target sent after its answer";
        m_unparsed.clear();
    }
    // The framer reads the target's bytes as they came; the client gets them with our head lines.
    auto out = std::make_shared<std::string>();
    if (m_relayedHead.feed(piece->data(), piece->size(), *out) == RelayedHead::State::Broken) {
        qWarning().noquote() << "Proxy ERROR[invalid answer head]";
        if (m_relayedAny)
            end();
        else
            fail("invalid answer head");
        return;
    }
    piece = out;
    // The client's connection may go on only after a complete answer that does not itself call for
    // closing; after a 101 it no longer speaks HTTP.
    const bool keepAlive = done && m_framer->keep_alive() && m_framer->status() != 101;
    // With nothing to write, m_relayedAny stays unset, so a later failure can still be answered
    // with an error reply.
    if (piece->empty()) {
        if (done)
            answerDone(keepAlive);
        else
            relay();
        return;
    }
    // Set before the write starts, because from then on part of the answer may be out.
    m_relayedAny = true;
    m_writingToClient = true;
    auto self = shared_from_this();
    m_client->writeRaw(piece, [self, done, keepAlive](bool ok) {
        self->m_writingToClient = false;
        self->targetMoved();
        if (self->m_done)
            return;
        if (!ok) {
            self->cancel();
            self->m_client->close();
        } else if (done) {
            self->answerDone(keepAlive);
        } else {
            self->relay();
        }
    });
}

// The whole answer is with the client. The target's connection is not kept; the client's goes on
// once no read of it is under way.
void ForwardSession::answerDone(bool keepAlive)
{
    // Sets m_done as well, which is why the client's read handler has to look at m_answered first.
    cancel();
    m_answered = true;
    m_keepClient = keepAlive;
    // The connection must not be handed back while this read uses its buffer. The cancelled read's
    // handler calls complete() instead, and a read that had already finished still commits its
    // bytes first.
    if (m_watching) {
        boost::system::error_code ignored;
        m_client->socket().cancel(ignored);
        return;
    }
    complete();
}

void ForwardSession::complete()
{
    // The local copy keeps the connection alive through the call even if the session is released
    // during it.
    auto client = m_client;
    client->replyFinished(m_keepClient);
}

// While the answer comes, a client that leaves takes the target connection with it. What the
// client sends meanwhile is its next request: it stays in the connection's buffer.
void ForwardSession::watchClient()
{
    auto &buffer = m_client->m_buffer;
    // Stops watching when the buffer lacks room for another 4096 bytes: under the 64 KiB cap,
    // 61440 held bytes still allow a read, 61441 do not. m_watching then stays false and
    // answerDone() completes directly.
    if (buffer.size() + 4096 > std::min<size_t>(buffer.max_size(), 64 * 1024))
        return;
    m_watching = true;
    auto self = shared_from_this();
    m_client->socket().async_read_some(buffer.prepare(4096), [self](boost::system::error_code ec, size_t length) {
        self->m_watching = false;
        if (!ec)
            self->m_client->m_buffer.commit(length);
        // Must come before the m_done check: both flags are set after an answer, and returning on
        // m_done would leave the client's connection without its replyFinished().
        if (self->m_answered) {
            // An aborted read is the expected result of answerDone(); another error means the
            // connection itself failed or was closed.
            if (ec && ec != asio::error::operation_aborted)
                self->m_client->close();
            else
                self->complete();
            return;
        }
        if (self->m_done)
            return;
        if (ec) {
            self->cancel();
            self->m_client->close();
            return;
        }
        self->watchClient();
    });
}

// Ends the session with an error reply while nothing of the answer has gone out, otherwise by
// closing, since a second status line would land inside the first answer. On a finished session it
// only logs.
void ForwardSession::fail(const std::string &text, int code)
{
    qWarning().noquote() << "Proxy ERROR[" + QString::fromStdString(text) + "]";
    if (m_done)
        return;
    cancel();
    if (m_relayedAny) {
        m_client->close();
        return;
    }
    const QByteArray body = QByteArray::fromStdString(text);
    auto client = m_client;
    // The handler holds the client, not the session, and closes the connection once the reply is
    // written or has failed.
    client->writeRaw(std::make_shared<std::string>(ServerConnection::statusReply(code, QByteArray(), body, true)),
                     [client](bool) { client->close(); });
}

// For an answer already begun: closing without a reply is how the client learns that it is cut
// short.
void ForwardSession::end()
{
    cancel();
    m_client->close();
}

// Stops the target's side only; what happens to the client is up to the caller. Pending operations
// still call their handlers, which find m_done set. Calling it again is harmless, as errors from
// closing are ignored.
void ForwardSession::cancel()
{
    m_done = true;
    m_timeout.cancel();
    m_resolver.cancel();
    boost::system::error_code ignored;
    if (m_secure)
        m_secure->next_layer().close(ignored);
    else
        m_plain.close(ignored);
}
