#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A server that plays a hostile or broken peer on a loopback address: each request (its head read,
// its body read and dropped) gets a head of bytes as they stand and then a body from a generator,
// one piece at a time as the client takes it, so a body may be endless or far larger than the
// test's memory without the test holding it. Runs on the test's thread: the test waits with the
// event loop running.
class HostileHttpServer : public QObject
{
public:
    // Gets the bytes sent so far; returns the next piece, or an empty array at the end, after
    // which the connection is closed.
    using Body = std::function<QByteArray(qint64 sent)>;
    struct Reply
    {
        QByteArray head; // status line and header fields, with the blank line
        Body body;
        // The body waits until release().
        bool hold = false;
        // The connection stays open for the next request after the body.
        bool keepAlive = false;
    };
    using Handler = std::function<Reply(const QByteArray &requestHead)>;

    ~HostileHttpServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_server.serverPort(); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Held bodies go on.
    void release();
    QList<QByteArray> heads() const { return m_heads; }
    // Bytes of body sent on all connections.
    qint64 bodyBytesSent() const { return m_sent; }

    // A head "HTTP/1.1 <status>" with the fields, each "Name: value".
    static QByteArray head(const QByteArray &status, const QList<QByteArray> &fields);
    // A body of these bytes.
    static Body bytes(const QByteArray &content);
    // A body that repeats piece without end (or up to total bytes when total >= 0).
    static Body repeated(const QByteArray &piece, qint64 total = -1);
    // Chunked framing around a body; cut: the connection closes before the last chunk.
    static Body chunked(Body body, bool cut = false);
    // gzip of inflated zero bytes, made once (small: about a thousandth of inflated).
    static QByteArray gzipOfZeros(qint64 inflated);

private:
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        QByteArray in;
        qint64 bodyLeft = -1; // of the request
        Reply reply;
        bool answering = false;
        bool held = false;
        qint64 sent = 0;
    };

    void accept();
    void readFrom(Connection *connection);
    void pump(Connection *connection);

    QTcpServer m_server;
    Handler m_handler;
    QList<Connection *> m_connections;
    QList<QByteArray> m_heads;
    qint64 m_sent = 0;
};
