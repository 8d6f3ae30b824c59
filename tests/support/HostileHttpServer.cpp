/*
 * Answers HTTP requests with scripted replies, generating each body only as fast as the socket
 * drains. Incoming bytes go to readFrom, which splits off the head, asks the handler for a reply,
 * discards the request body and writes the reply's head. From then on pump pulls pieces from the
 * body generator, and each bytesWritten signal calls it again. A connection alternates between
 * reading and answering, with bodyLeft, answering, held and sent as its state.
 */
#include "HostileHttpServer.h"

#include "GzipStream.h"

#include <QTcpSocket>

#include <memory>

namespace {
// Enough in flight to keep a loopback busy, little enough to stay out of the measurements.
const qint64 kInFlight = 256 * 1024;
} // namespace

HostileHttpServer::~HostileHttpServer()
{
    // The signals are cut before the abort, so no handler can run on a Connection about to be
    // deleted.
    for (Connection *connection : qAsConst(m_connections)) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
        delete connection;
    }
}

bool HostileHttpServer::listen(const QHostAddress &address)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HostileHttpServer::accept);
    return m_server.listen(address, 0);
}

void HostileHttpServer::release()
{
    for (Connection *connection : qAsConst(m_connections)) {
        // The flag is cleared first because pump returns at once while it is set.
        if (connection->held) {
            connection->held = false;
            pump(connection);
        }
    }
}

void HostileHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        m_connections << connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
    }
}

void HostileHttpServer::readFrom(Connection *connection)
{
    connection->in += connection->socket->readAll();
    // Bytes that arrive during an answer stay in the buffer until pump finishes the body and reads
    // on.
    if (connection->answering)
        return;
    // A negative bodyLeft means the head is still incomplete; zero or more is what remains of the
    // request body.
    if (connection->bodyLeft < 0) {
        const int end = connection->in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray requestHead = connection->in.left(end + 4);
        connection->in.remove(0, end + 4);
        m_heads << requestHead;
        connection->bodyLeft = 0;
        for (const QByteArray &line : requestHead.split('\n')) {
            // "content-length:" is 15 characters long; without such a line bodyLeft stays 0 and
            // the answer starts at once.
            if (line.toLower().startsWith("content-length:"))
                connection->bodyLeft = line.mid(15).trimmed().toLongLong();
        }
        connection->reply = m_handler ? m_handler(requestHead) : Reply {head("404 Not Found", {}), bytes({}), false};
    }
    const qint64 take = qMin<qint64>(connection->bodyLeft, connection->in.size());
    connection->in.remove(0, int(take));
    connection->bodyLeft -= take;
    if (connection->bodyLeft > 0)
        return;
    connection->answering = true;
    connection->socket->write(connection->reply.head);
    // The reply's head has been written by now, so a hold delays the body alone.
    connection->held = connection->reply.hold;
    pump(connection);
}

void HostileHttpServer::pump(Connection *connection)
{
    if (!connection->answering || connection->held || !connection->socket->isOpen())
        return;
    // Tops the socket's queue up to the limit and then leaves; an endless body thus occupies about
    // 256 KiB plus one piece.
    while (connection->socket->bytesToWrite() < kInFlight) {
        const QByteArray piece = connection->reply.body ? connection->reply.body(connection->sent) : QByteArray();
        if (piece.isEmpty()) {
            connection->answering = false;
            if (!connection->reply.keepAlive) {
                connection->socket->disconnectFromHost();
                return;
            }
            connection->bodyLeft = -1;
            connection->sent = 0;
            // A further request may already be buffered, and no new readyRead would announce it.
            if (!connection->in.isEmpty())
                readFrom(connection);
            return;
        }
        connection->sent += piece.size();
        m_sent += piece.size();
        connection->socket->write(piece);
    }
}

QByteArray HostileHttpServer::head(const QByteArray &status, const QList<QByteArray> &fields)
{
    QByteArray out = "HTTP/1.1 " + status + "\r\n";
    for (const QByteArray &field : fields)
        out += field + "\r\n";
    return out + "\r\n";
}

HostileHttpServer::Body HostileHttpServer::bytes(const QByteArray &content)
{
    return [content](qint64 sent) { return sent >= content.size() ? QByteArray() : content.mid(int(sent), 65536); };
}

HostileHttpServer::Body HostileHttpServer::repeated(const QByteArray &piece, qint64 total)
{
    return [piece, total](qint64 sent) {
        if (total >= 0 && sent >= total)
            return QByteArray();
        // A 1000-byte piece with a total of 2500 gives 1000, 1000 and then 500 bytes.
        return total >= 0 ? piece.left(int(qMin<qint64>(piece.size(), total - sent))) : piece;
    };
}

HostileHttpServer::Body HostileHttpServer::chunked(Body body, bool cut)
{
    // The payload is counted separately because the offset passed in includes the chunk framing.
    // Copies of the returned function share both variables, so each reply needs a body built anew.
    auto inner = std::make_shared<qint64>(0);
    auto done = std::make_shared<bool>(false);
    return [body, cut, inner, done](qint64) {
        if (*done)
            return QByteArray();
        const QByteArray piece = body(*inner);
        if (piece.isEmpty()) {
            *done = true;
            return cut ? QByteArray() : QByteArray("0\r\n\r\n");
        }
        *inner += piece.size();
        // The size line is hexadecimal: a piece of 65536 bytes is preceded by "10000".
        return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    };
}

QByteArray HostileHttpServer::gzipOfZeros(qint64 inflated)
{
    return gzipped(QByteArray(), '\0', inflated);
}
