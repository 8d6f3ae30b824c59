#include "forwardsession.h"

#include "buildinserver.h"
#include "serverconnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include <QDebug>
#include <QUrl>

namespace asio = boost::asio;

ForwardSession::ForwardSession(std::shared_ptr<ServerConnection> client, std::shared_ptr<asio::ssl::context> tls)
    : m_client(std::move(client))
    , m_tls(std::move(tls))
    , m_id(m_client->m_server.nextConnectionId())
    , m_resolver(m_client->socket().get_executor())
    , m_plain(m_client->socket().get_executor())
{
}

ForwardSession::~ForwardSession() = default;

void ForwardSession::start(const QByteArray &url, const HttpMessage &request)
{
    const QUrl target(QString::fromUtf8(url), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail("invalid target URL");
        return;
    }
    const bool secure = scheme == QLatin1String("https");
    if (!secure)
        m_tls.reset();
    m_host = target.host().toStdString();
    const int port = target.port(secure ? 443 : 80);
    boost::system::error_code notAddress;
    const auto address = asio::ip::make_address(m_host, notAddress);
    QByteArray hostValue = (!notAddress && address.is_v6()) ? "[" + QByteArray::fromStdString(m_host) + "]"
                                                            : QByteArray::fromStdString(m_host);
    if (port != 80)
        hostValue += ':' + QByteArray::number(port);

    QByteArray out = request.method + ' ' + request.uri;
    if (!request.query.isNull())
        out += '?' + request.query;
    out += ' ' + request.proto + "\r\n";
    bool hostSent = false;
    for (const HttpHeader &header : request.headers) {
        if (qstricmp(header.name.constData(), "Host") == 0) {
            out += header.name + ": " + hostValue + "\r\n";
            hostSent = true;
        } else {
            out += header.name + ": " + header.value + "\r\n";
        }
    }
    if (!hostSent)
        out += "Host: " + hostValue + "\r\n";
    out += "\r\n" + request.body;
    m_request = out.toStdString();
    qDebug().noquote() << "FORWARDING:" << QString::fromLatin1(request.method) << QString::fromLatin1(request.uri);

    watchClient();
    auto self = shared_from_this();
    m_resolver.async_resolve(m_host, std::to_string(port),
                             [self](boost::system::error_code ec, tcp::resolver::results_type results) {
                                 if (self->m_done)
                                     return;
                                 if (ec) {
                                     self->fail(ec.message());
                                     return;
                                 }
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

void ForwardSession::connected()
{
    if (!m_tls) {
        sendRequest();
        return;
    }
    m_secure = std::make_unique<boost::beast::ssl_stream<tcp::socket>>(std::move(m_plain), *m_tls);
    boost::system::error_code notAddress;
    asio::ip::make_address(m_host, notAddress);
    if (notAddress)
        SSL_set_tlsext_host_name(m_secure->native_handle(), m_host.c_str());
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
    auto self = shared_from_this();
    auto sent = [self](boost::system::error_code ec, size_t) {
        if (self->m_done)
            return;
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
            const bool closed = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
            if ((closed && self->m_head.passing()) || self->m_relayedAny)
                self->end();
            else
                self->fail(closed ? "answer ended before its head" : ec.message());
            return;
        }
        auto piece = std::make_shared<std::string>();
        const RelayedHead::State state = self->m_head.feed(self->m_buffer.data(), length, *piece);
        if (state == RelayedHead::State::Broken) {
            self->fail("invalid answer head");
            return;
        }
        if (piece->empty()) {
            self->relay();
            return;
        }
        self->m_relayedAny = true;
        self->m_client->writeRaw(piece, [self](bool ok) {
            if (self->m_done)
                return;
            if (ok) {
                self->relay();
            } else {
                self->cancel();
                self->m_client->close();
            }
        });
    };
    if (m_secure)
        m_secure->async_read_some(asio::buffer(m_buffer), received);
    else
        m_plain.async_read_some(asio::buffer(m_buffer), received);
}

// While the answer comes, a client that leaves takes the target connection with it. What the
// client sends meanwhile is not a request of this forwarding and is dropped.
void ForwardSession::watchClient()
{
    auto self = shared_from_this();
    m_client->socket().async_read_some(asio::buffer(m_clientBuffer), [self](boost::system::error_code ec, size_t) {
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

void ForwardSession::fail(const std::string &text)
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
    client->writeRaw(std::make_shared<std::string>(ServerConnection::statusReply(503, QByteArray(), body, true)),
                     [client](bool) { client->close(); });
}

void ForwardSession::end()
{
    cancel();
    m_client->close();
}

void ForwardSession::cancel()
{
    m_done = true;
    m_resolver.cancel();
    boost::system::error_code ignored;
    if (m_secure)
        m_secure->next_layer().close(ignored);
    else
        m_plain.close(ignored);
}
