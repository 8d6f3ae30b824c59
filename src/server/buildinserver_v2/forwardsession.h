#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "relayedhead.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <memory>
#include <string>

class ServerConnection;
struct HttpMessage;

// A request forwarded to another server, on the server thread. The client's request goes on as it
// came (its Host names the target, its body framed by its own length), the answer comes back byte
// for byte but for lines added to its head, which keep a relayed page out of this server's origin
// (RelayedHead). Over HTTPS the target's certificate and name are verified. The answer's own framing
// tells where it ends: then the client's connection carries on with its next request, unless the
// answer was delimited by the target closing. The client leaving closes the target's connection,
// and so does a target that sends nothing for the forwarding time-out.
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
    void fail(const std::string &text, int code = 503);
    // The target did something: its time-out starts again.
    void targetMoved() { m_lastMoved = std::chrono::steady_clock::now(); }
    void armTimeout(std::chrono::steady_clock::duration after);
    void connected();
    void sendRequest();
    void relay();
    void relayed(const char *data, size_t length);
    void answerDone(bool keepAlive);
    void watchClient();
    void complete();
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
    class AnswerFramer;
    std::unique_ptr<AnswerFramer> m_framer;
    bool m_headRequest = false;
    RelayedHead m_relayedHead;
    std::string m_unparsed; // received from the target, not yet taken by the framer
    boost::asio::steady_timer m_timeout;
    std::chrono::steady_clock::time_point m_lastMoved;
    bool m_writingToClient = false; // the client's own time-out holds meanwhile
    bool m_relayedAny = false;
    bool m_done = false;
    bool m_watching = false; // a read of the client's socket is under way
    bool m_answered = false; // the whole answer is with the client
    bool m_keepClient = false;
};
