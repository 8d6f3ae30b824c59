/*
 * Plays an HTTP server on the loopback address that keeps the requests it gets and answers them as
 * scripted. Bytes of each socket pass through received(), which cuts them into requests by head
 * and Content-Length, then answer() picks a reply and says whether the connection goes on. State
 * per connection lives in m_open, keyed by socket, from the accept until the socket is destroyed.
 */
#include "RawHttpCapture.h"

#include <QTcpSocket>

RawCapture::~RawCapture()
{
    // The sockets are children of m_server and can die with it; their destroyed signal must not
    // reach the lambda that edits m_open while the members are being torn down.
    for (QTcpSocket *socket : m_open.keys())
        disconnect(socket, nullptr, this, nullptr);
}

bool RawCapture::listen()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_open.insert(socket, Connection());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_open.remove(socket); });
        }
    });
    return m_server.listen(QHostAddress::LocalHost);
}

void RawCapture::script(const QByteArray &method, const QByteArray &target, const Answer &answer)
{
    // An empty method or target serves as a wildcard in answerFor(), and a second script for the
    // same pair replaces the first.
    m_scripts.insert(method + ' ' + target, answer);
}

void RawCapture::received(QTcpSocket *socket)
{
    auto it = m_open.find(socket);
    if (it == m_open.end())
        return;
    Connection &c = *it;
    // Only with an empty buffer, since bytes already buffered come first in the stream and are
    // counted below.
    if (m_countOnly && c.headDone && c.buffer.isEmpty()) {
        // A body of gigabytes is counted, not kept: one buffer serves every read, where a fresh
        // buffer per read costs more than the transfer itself under the sanitizers.
        if (m_scratch.isEmpty())
            m_scratch.resize(1 << 20);
        // Reading stops at the end of this body, so the bytes of a following request are left for
        // readAll().
        while (c.got < c.need) {
            const qint64 n = socket->read(m_scratch.data(), qMin<qint64>(m_scratch.size(), c.need - c.got));
            if (n <= 0)
                break;
            c.got += n;
        }
    }
    c.buffer += socket->readAll();
    // One read may hold several requests, or only a piece of one; a piece stays in the connection
    // until more arrives.
    while (!c.silent) {
        if (!c.headDone) {
            const int end = c.buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            c.head = c.buffer.left(end + 4);
            c.buffer.remove(0, end + 4);
            c.headDone = true;
            c.got = 0;
            c.body.clear();
            ++m_heads;
            // A request without a body (a GET) is whole at the end of its head.
            c.need = fieldOf(c.head, "Content-Length").toLongLong();
        }
        // With need 10, got 4 and 9 bytes buffered, 6 are taken and 3 stay as the start of the
        // next head.
        const qint64 take = qMin<qint64>(c.need - c.got, c.buffer.size());
        if (!m_countOnly)
            c.body += c.buffer.left(int(take));
        c.buffer.remove(0, int(take));
        c.got += take;
        if (c.got < c.need)
            return;
        // When only counting, the body is left out here and its length is found at the same index
        // of m_bodySizes.
        m_requests << (c.head + c.body);
        m_bodySizes << c.got;
        c.headDone = false;
        const QByteArray head = c.head;
        // After false no further request is parsed on this connection; what still arrives is just
        // buffered. The entry is looked up anew because it may have gone during the answer.
        if (!answer(socket, head)) {
            if (m_open.contains(socket))
                m_open[socket].silent = true;
            return;
        }
    }
}

RawCapture::Answer RawCapture::answerFor(const QByteArray &head) const
{
    const QByteArray method = methodOf(head);
    const QByteArray target = targetOf(head);
    // From exact to general: for GET /a the keys are "GET /a", " /a", "GET " and " ".
    for (const QByteArray &key : {method + ' ' + target, ' ' + target, method + ' ', QByteArray(" ")}) {
        const auto it = m_scripts.constFind(key);
        if (it != m_scripts.constEnd())
            return *it;
    }
    Answer answer;
    answer.body = m_responder ? m_responder(headOf(head)) : QByteArrayLiteral("{}");
    return answer;
}

bool RawCapture::answer(QTcpSocket *socket, const QByteArray &head)
{
    Answer a = answerFor(head);
    if (a.kind == Answer::Kind::Silence)
        return false;
    if (a.kind == Answer::Kind::Raw) {
        socket->write(a.raw);
        socket->disconnectFromHost();
        return false;
    }
    // Replaces the scripted reply and its kind, so that the denial is sent whole even where a cut
    // body was scripted. Silence and Raw have returned before this check.
    if (!a.authorization.isEmpty() && fieldOf(head, "Authorization") != a.authorization) {
        a.status = 401;
        a.reason = "Unauthorized";
        a.headers = {qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"capture\""))};
        a.body = "denied";
        a.kind = Answer::Kind::Reply;
    }
    // Content-Length states the full body even when only half is sent: of 10 bytes announced, the
    // client gets 5.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\nContent-Length: "
                     + QByteArray::number(a.body.size()) + "\r\n";
    for (const auto &field : a.headers)
        out += field.first + ": " + field.second + "\r\n";
    const bool keepAlive = a.keepAlive && a.kind == Answer::Kind::Reply;
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (a.kind == Answer::Kind::Reply) {
        socket->write(out + a.body);
    } else {
        socket->write(out + a.body.left(a.body.size() / 2));
        // abort() discards unsent data, so the half body is pushed out to the system first.
        socket->flush();
        if (a.kind == Answer::Kind::DropMidBody) {
            socket->abort();
            return false;
        }
    }
    if (keepAlive)
        return true;
    socket->disconnectFromHost();
    return false;
}

QByteArray RawCapture::methodOf(const QByteArray &request)
{
    return request.left(request.indexOf(' '));
}

QByteArray RawCapture::targetOf(const QByteArray &request)
{
    const int start = request.indexOf(' ') + 1;
    // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which gives "/a".
    return request.mid(start, request.indexOf(' ', start) - start);
}

QList<QByteArray> RawCapture::fieldNamesOf(const QByteArray &request)
{
    QList<QByteArray> names;
    const QList<QByteArray> lines = headOf(request).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            names << lines.at(i).left(colon);
    }
    return names;
}

QByteArray RawCapture::fieldOf(const QByteArray &request, const QByteArray &name)
{
    const QList<QByteArray> lines = headOf(request).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        // The first field of that name wins; trimming also removes the carriage return that
        // splitting at the newline leaves.
        if (colon > 0 && lines.at(i).left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return lines.at(i).mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QList<QPair<QByteArray, QByteArray>> multipartOf(const QByteArray &body, const QByteArray &boundary)
{
    QList<QPair<QByteArray, QByteArray>> parts;
    const QByteArray delimiter = "--" + boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2;
        // The line break before a delimiter belongs to the delimiter, so it stays out of the part.
        // A part with no delimiter after it is dropped.
        const int next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        const int split = part.indexOf("\r\n\r\n");
        parts << qMakePair(part.left(split), part.mid(split + 4));
        // Steps over that line break, so pos stands on the delimiter again, as at the start of the
        // loop.
        pos = next + 2;
    }
    return parts;
}
