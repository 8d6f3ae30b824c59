#include "RawHttpCapture.h"

#include <QRegularExpression>
#include <QTcpSocket>

bool RawCapture::listen()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_open.remove(socket); });
        }
    });
    return m_server.listen(QHostAddress::LocalHost);
}

void RawCapture::received(QTcpSocket *socket)
{
    QByteArray &data = m_open[socket];
    data += socket->readAll();
    if (!complete(data))
        return;
    m_requests << data;
    data.clear();
    const QByteArray answer = m_responder ? m_responder(headOf(m_requests.last())) : QByteArrayLiteral("{}");
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size())
                  + "\r\nConnection: close\r\n\r\n" + answer);
    socket->disconnectFromHost();
}

bool RawCapture::complete(const QByteArray &data)
{
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QRegularExpression length(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = length.match(QString::fromLatin1(headOf(data)));
    // A request without a body (a GET) is whole at the end of its head.
    return !m.hasMatch() || bodyOf(data).size() >= m.captured(1).toInt();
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
        const int next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        const int split = part.indexOf("\r\n\r\n");
        parts << qMakePair(part.left(split), part.mid(split + 4));
        pos = next + 2;
    }
    return parts;
}
