#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

// A local page's GET to the program's web server on port, as a browser's script sends it; the whole
// reply (head and body) once the server closes, empty when nothing listens.
inline QByteArray localApiGet(int port, const QByteArray &target, int waitMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (port <= 0 || !socket.waitForConnected(waitMs))
        return QByteArray();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nX-Requested-With: XMLHttpRequest\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply;
}
