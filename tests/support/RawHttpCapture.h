#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A bare HTTP server on 127.0.0.1 that keeps every request's bytes exactly as they were sent, for
// tests that look at a request byte by byte (the order and headers of multipart parts, the request
// target, the order of header fields). By default each request is answered with 200 and the
// responder's body ("{}" unless one is set), then the connection is closed.
//
// Answers can be scripted per method and request target (any method and any target can be
// matched too): a status with header fields and a body, on a connection kept open for the next
// request; a 401 challenge until the request carries the expected Authorization; silence; bytes
// sent as they stand (a malformed status line); a body cut short with a clean close, or a
// connection dropped (reset) in the middle of the body.
class RawCapture : public QObject
{
public:
    // Connections still open go with the server, after the members they would report to.
    ~RawCapture() override;

    // Gets the request's head (request line and headers), returns the answer's body.
    using Responder = std::function<QByteArray(const QByteArray &head)>;

    struct Answer
    {
        enum class Kind {
            Reply,       // status, headers, body
            Silence,     // nothing, the connection stays open
            Raw,         // raw bytes, then the connection is closed
            ShortBody,   // "Content-Length" of the whole body, half of it, then a clean close
            DropMidBody, // "Content-Length" of the whole body, half of it, then a reset
        };
        Kind kind = Kind::Reply;
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool keepAlive = false;
        // Reply only: a request without "Authorization: <this>" gets 401 with a Basic challenge.
        QByteArray authorization;
        QByteArray raw;
    };

    bool listen();
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // method and target empty match any; an exact match wins over a wildcard one.
    void script(const QByteArray &method, const QByteArray &target, const Answer &answer);
    // Request bodies are counted, not kept (large uploads).
    void setCountBodiesOnly(bool countOnly) { m_countOnly = countOnly; }

    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/upload").arg(port()); }

    // Every whole request so far, in order of arrival (head and, unless only counted, body).
    QList<QByteArray> requests() const { return m_requests; }
    // The body sizes of those requests.
    QList<qint64> bodySizes() const { return m_bodySizes; }
    // Connections accepted so far, and heads of requests whose head arrived (complete or not).
    int connectionCount() const { return m_connections; }
    int headCount() const { return m_heads; }
    // The head and body of the last whole request.
    QByteArray head() const { return headOf(m_requests.value(m_requests.size() - 1)); }
    QByteArray body() const { return bodyOf(m_requests.value(m_requests.size() - 1)); }

    static QByteArray headOf(const QByteArray &request)
    {
        const int end = request.indexOf("\r\n\r\n");
        return end < 0 ? request : request.left(end + 2);
    }
    static QByteArray bodyOf(const QByteArray &request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }
    // The request line's method and target.
    static QByteArray methodOf(const QByteArray &request);
    static QByteArray targetOf(const QByteArray &request);
    // The header field names of a head, in order.
    static QList<QByteArray> fieldNamesOf(const QByteArray &request);
    static QByteArray fieldOf(const QByteArray &request, const QByteArray &name);

private:
    struct Connection
    {
        QByteArray buffer;
        QByteArray head;
        QByteArray body;
        qint64 need = 0;
        qint64 got = 0;
        bool headDone = false;
        bool silent = false;
    };

    void received(QTcpSocket *socket);
    // False when the connection is done with (closed or left silent).
    bool answer(QTcpSocket *socket, const QByteArray &head);
    Answer answerFor(const QByteArray &head) const;

    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_open;
    QList<QByteArray> m_requests;
    QList<qint64> m_bodySizes;
    QHash<QByteArray, Answer> m_scripts;
    Responder m_responder;
    bool m_countOnly = false;
    QByteArray m_scratch;
    int m_connections = 0;
    int m_heads = 0;
};

// The parts of a multipart body: each part's header block and its content.
QList<QPair<QByteArray, QByteArray>> multipartOf(const QByteArray &body, const QByteArray &boundary);
