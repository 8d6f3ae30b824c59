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
// tests that look at a body byte by byte (the order and headers of multipart parts). Each request
// is answered with 200 and the responder's body ("{}" unless one is set), then the connection is
// closed.
class RawCapture : public QObject
{
public:
    // Gets the request's head (request line and headers), returns the answer's body.
    using Responder = std::function<QByteArray(const QByteArray &head)>;

    bool listen();
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/upload").arg(port()); }

    // Every whole request so far, in order of arrival.
    QList<QByteArray> requests() const { return m_requests; }
    // The head and body of the last whole request.
    QByteArray head() const { return headOf(m_requests.value(m_requests.size() - 1)); }
    QByteArray body() const { return bodyOf(m_requests.value(m_requests.size() - 1)); }

    static QByteArray headOf(const QByteArray &request) { return request.left(request.indexOf("\r\n\r\n") + 2); }
    static QByteArray bodyOf(const QByteArray &request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }

private:
    static bool complete(const QByteArray &data);
    void received(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_open;
    QList<QByteArray> m_requests;
    Responder m_responder;
};

// The parts of a multipart body: each part's header block and its content.
QList<QPair<QByteArray, QByteArray>> multipartOf(const QByteArray &body, const QByteArray &boundary);
