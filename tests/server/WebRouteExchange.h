#pragma once

// A raw HTTP/1.1 exchange with the local web server, for the route tests.

#include <QByteArray>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

constexpr int kExchangeWaitMs = 20000;

// What a local program sends with requests that change something; no simple request of a page can.
constexpr char kLocalProgramHeaders[] = "X-Requested-With: XMLHttpRequest\r\n";

// One HTTP/1.1 exchange over a socket of its own, raw, so that paths reach the server exactly as
// written (no client tidies "..", "//" or "%2e"). Answers while the test's event loop runs.
class Exchange
{
public:
    Exchange(int port, const QByteArray &target, const QByteArray &method = "GET",
             const QByteArray &body = QByteArray(), const QByteArray &contentType = QByteArray(),
             const QByteArray &headers = kLocalProgramHeaders)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nConnection: close\r\n" + headers;
        if (!contentType.isEmpty())
            request += "Content-Type: " + contentType + "\r\n";
        if (method == "POST")
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "\r\n" + body;
        m_socket.write(request);
    }

    bool finished() const { return m_socket.state() == QAbstractSocket::UnconnectedState && !m_received.isEmpty(); }
    bool wait(int ms = kExchangeWaitMs) { return QTest::qWaitFor([this] { return finished(); }, ms); }
    int status() const { return m_received.mid(9, 3).toInt(); }
    // Everything the server sent, head and body.
    const QByteArray &received() const { return m_received; }
    QByteArray body() const
    {
        const int end = m_received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : m_received.mid(end + 4);
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body()).object(); }
    QByteArray head() const
    {
        const int end = m_received.indexOf("\r\n\r\n");
        return end < 0 ? m_received : m_received.left(end + 2);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// The body of the answer to one GET, once it has come (empty, and a warning, when none came).
inline QByteArray askRoute(int port, const QByteArray &target)
{
    Exchange exchange(port, target);
    if (!exchange.wait())
        qWarning() << "no answer to" << target;
    return exchange.body();
}
