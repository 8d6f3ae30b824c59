#pragma once

#include "buildinserver.h"
#include "handlermemory.h"
#include "workrequest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class FileSender;
class ForwardSession;

// One accepted connection of the local web server, on the server thread only. It reads one
// request, hands it to the pool and reads the next only once this one is answered, so pipelined
// requests keep their order. After a WebSocket upgrade it reads frames and writes its own queue.
class ServerConnection : public std::enable_shared_from_this<ServerConnection>
{
public:
    using tcp = boost::asio::ip::tcp;

    ServerConnection(BuildinServer &server, tcp::socket socket, quint64 id);
    ~ServerConnection();

    quint64 id() const { return m_id; }
    bool isWebSocket() const { return m_ws != nullptr; }
    bool isClosed() const { return m_closed; }
    // Waiting for the client's next request (nothing of it read, or only part of its header), or
    // answered and closing.
    bool isIdle() const { return (m_waitingForRequest || m_lingering) && !m_ws && !m_closed; }
    const QString &peer() const { return m_peer; }
    tcp::socket &socket();
    // A WebSocket, or a request whose body is being read.
    BuildinServer::LongLived longLived() const { return m_longLived; }

    void start();
    void close();
    // The worker is done with the record: send what it answered.
    void publishReply(const std::shared_ptr<work_request> &req);
    void sendFrame(const QByteArray &text, bool closeAfterSend);
    // A worker has taken the job of the last frame: the next may be read.
    void frameTaken();

    // The answer of a forwarding or file reply is complete: carry on with the next request.
    void replyFinished(bool keepOpen);
    // What of bytes the socket takes now, without waiting (flags as for send); -1 when it takes none.
    qint64 sendNow(const char *bytes, size_t size, int flags);
    // Writes bytes as they are and then calls done (with false when the write failed).
    template<typename Done>
    void writeRaw(std::shared_ptr<std::string> bytes, Done done);
    // Something goes to the client: when it takes none of it for the write time-out, the
    // connection closes. Each piece it takes moves the time-out on.
    // While it waits, the answer counts against the server's cap of stalled answers.
    void sendStarted();
    void sendMoved() { m_lastSent = std::chrono::steady_clock::now(); }
    void sendEnded();
    // An answer waits for the client to take more, and when it last took some.
    bool answerStalled() const { return m_answerStalled; }
    std::chrono::steady_clock::time_point lastSent() const { return m_lastSent; }

    static std::string statusReply(int code, const QByteArray &headers, const QByteArray &body, bool closing);
    static std::string jsonStatus(int code, const char *reason, bool closing);

private:
    void readRequest();
    void readHeader();
    void readMore();
    void onHeader(boost::beast::error_code ec);
    void readBody();
    void onRequest(boost::beast::error_code ec);
    void armDeadline(std::chrono::seconds after, bool header);
    void cancelDeadline();
    void waitForDeadline();
    void armSendDeadline(std::chrono::steady_clock::duration after);
    // False when the server has no room for it.
    bool holdLongLived(BuildinServer::LongLived kind);
    void refuse(int code, const char *reason);
    void answer(std::string bytes);
    // A reply with its length; a HEAD request gets the head alone.
    void answerWith(int code, const QString &headers, const QByteArray &body, bool head);
    void upgrade();
    void readFrame();
    void writeNextFrame();
    void lingerClose();
    void drain();
    void finish();
    std::shared_ptr<work_request> makeRecord(int event);

    BuildinServer &m_server;
    const quint64 m_id;
    tcp::socket m_socket;
    QString m_peer;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::unique_ptr<HandlerMemory> m_writeMemory; // for the frame being written, once upgraded; outlives m_ws
    // Over the bare socket: the stream keeps its own time-outs, and a timed layer below would make
    // every send of an event to many clients a larger, slower operation.
    std::unique_ptr<boost::beast::websocket::stream<tcp::socket>> m_ws;
    boost::beast::flat_buffer m_frameBuffer;
    std::deque<QByteArray> m_frames; // shared with the other connections that send the same frame
    size_t m_unsentBytes = 0; // queued frames not yet written
    bool m_writingFrame = false;
    bool m_closeAfterFrames = false;
    bool m_wsOpen = false;
    std::unique_ptr<boost::asio::steady_timer> m_lingerTimer;
    bool m_lingering = false;
    // The time-out of the request being read. Each request only moves the time it is up; the
    // timer waits at most once at a time and, when it ends early, waits again for the rest: arming
    // and cancelling a timer for every request of a kept-alive connection costs more than the reply.
    boost::asio::steady_timer m_deadline;
    std::chrono::steady_clock::time_point m_deadlineAt;
    bool m_deadlineActive = false;
    bool m_deadlineHeader = true;
    bool m_deadlineWaiting = false;
    std::chrono::steady_clock::time_point m_deadlineWaitEnds;
    unsigned m_deadlineGeneration = 0; // tells a replaced wait's end from the current one's
    bool m_waitingForRequest = false;
    boost::asio::steady_timer m_sendDeadline;
    bool m_sendDeadlineArmed = false;
    bool m_sending = false;
    bool m_answerStalled = false; // counted by the server
    std::chrono::steady_clock::time_point m_lastSent;
    BuildinServer::LongLived m_longLived = BuildinServer::LongLived::No;
    std::shared_ptr<std::array<char, 4096>> m_drain;

    std::shared_ptr<work_request> m_current;
    char m_mark = 0; // 'R' while a record waits for its reply, 'F' once answered
    bool m_keepAlive = true;
    bool m_closed = false;
    QByteArray m_requestBytes; // the current request as received, for its record
    HttpMessage m_message;
    std::shared_ptr<ForwardSession> m_forward;
    std::shared_ptr<FileSender> m_file;

    friend class ForwardSession;
    friend class FileSender;
};

template<typename Done>
void ServerConnection::writeRaw(std::shared_ptr<std::string> bytes, Done done)
{
    auto self = shared_from_this();
    sendStarted();
    boost::asio::async_write(
        m_socket, boost::asio::buffer(*bytes),
        [self](const boost::system::error_code &ec, size_t) -> size_t {
            self->sendMoved();
            return ec ? 0 : 64 * 1024;
        },
        [self, bytes, done](boost::system::error_code ec, size_t) mutable {
            self->sendEnded();
            done(!ec);
        });
}
