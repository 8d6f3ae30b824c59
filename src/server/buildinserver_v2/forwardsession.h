#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "relayedhead.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <string>

class ServerConnection;
struct HttpMessage;

// A request forwarded to another server, on the server thread. The client's request goes on as it
// came (its Host names the target), the answer comes back byte for byte but for lines added to its
// head, which keep a relayed page out of this server's origin (RelayedHead). Over HTTPS the target's
// certificate and name are verified. The session ends with either side: the target closing ends the
// client's connection once the relayed bytes are out, the client leaving closes the target's.
class ForwardSession : public std::enable_shared_from_this<ForwardSession>
{
public:
    using tcp = boost::asio::ip::tcp;

    ForwardSession(std::shared_ptr<ServerConnection> client, std::shared_ptr<boost::asio::ssl::context> tls);
    ~ForwardSession();

    quint64 id() const { return m_id; }
    void start(const QByteArray &url, const HttpMessage &request);
    void cancel();

private:
    void fail(const std::string &text);
    void connected();
    void sendRequest();
    void relay();
    void watchClient();
    void end();

    std::shared_ptr<ServerConnection> m_client;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    const quint64 m_id;
    tcp::resolver m_resolver;
    tcp::socket m_plain;
    std::unique_ptr<boost::beast::ssl_stream<tcp::socket>> m_secure;
    std::string m_host;
    std::string m_request;
    std::array<char, 16 * 1024> m_buffer{};
    std::array<char, 4096> m_clientBuffer{};
    RelayedHead m_head;
    bool m_relayedAny = false;
    bool m_done = false;
};
