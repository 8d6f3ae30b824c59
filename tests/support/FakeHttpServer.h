#pragma once

#include "TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// A scriptable HTTP or HTTPS server on 127.0.0.1 for tests that talk to a web service.
//
// It records every request (before any scripted delay, so a test can see a request that is never
// answered) and answers each route, a method plus an exact path without the query, with a scripted
// Reply or with a handler. Unknown routes get the default reply (404).
//
// The server runs on its own threads: handlers are called there, so they must not touch objects
// of the test thread. stop() (and the destructor) cancels delays and "never answer" waits and cuts
// open connections, so teardown never hangs on a client. start() after stop() reuses the port and,
// for HTTPS, the certificates, so clients can reconnect to "the same server".
//
// Requests are served by a pool of 32 threads; each "never answer" request and each idle keep-alive
// connection holds one. HEAD requests use the GET route. Text and JSON answers are gzip-compressed
// for clients that send "Accept-Encoding: gzip" (QNetworkAccessManager does, and undoes it).
//
// HTTPS uses a CA and a server certificate for 127.0.0.1 and localhost, generated for each server
// with the openssl tool. Clients verify against caFile()/sslConfiguration(); nothing else trusts it.
//
// Typical use:
//     FakeHttpServer server;
//     server.setRoute("POST", "/api/login", FakeHttpServer::Reply::json(R"({"code":0})"));
//     QVERIFY(server.start());
//     ... client posts to server.url("/api/login") ...
//     QVERIFY(server.waitForRequests(1));
//     QCOMPARE(server.requests().at(0).header("Content-Type"), QByteArray("application/json"));
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Part
    {
        QString name;
        QString fileName;
        QString contentType;
        QByteArray content;
    };

    struct Request
    {
        QByteArray method;
        QString path; // percent-decoded, without the query
        QByteArray target; // the request line's target as sent (path and query, still encoded)
        QUrlQuery query;
        HeaderList headers; // as received (names keep their case)
        // The raw body, except for multipart/form-data, whose parts are in parts and body is empty.
        QByteArray body;
        QList<Part> parts;

        // The first header of that name (case-insensitive), empty when absent.
        QByteArray header(const QByteArray &name) const;
        QString queryItem(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
    };

    enum class Behaviour {
        Answer, // status, headers and body, with Content-Length
        Chunked, // the body in several chunks, no Content-Length
        Drop, // close the connection without a byte of answer
        NeverAnswer, // keep the connection open until stop()
        Paced, // the body in timed pieces, with Content-Length; may stop early (see Reply)
    };

    struct Reply
    {
        int status = 200;
        HeaderList headers;
        QByteArray body;
        // Waited before the answer (or the drop); stop() cuts it short and drops the connection.
        int delayMs = 0;
        Behaviour behaviour = Behaviour::Answer;
        // Paced only: pieces of pieceBytes, each sent pieceDelayMs after the one before. With
        // stopAfter >= 0 no byte past that offset goes out: the connection is then cut, or held open
        // in silence until stop() when holdAtStop is set (a stalled download).
        int pieceBytes = 0;
        int pieceDelayMs = 0;
        qint64 stopAfter = -1;
        bool holdAtStop = false;

        static Reply json(const QByteArray &body, int status = 200);
        static Reply withStatus(int status, const QByteArray &body = QByteArray());
        static Reply delayed(int delayMs, Reply reply);
        static Reply never();
        static Reply drop();
        static Reply paced(const QByteArray &body, int pieceBytes, int pieceDelayMs);
        static Reply cutAfter(qint64 bytes, Reply paced);
        static Reply stallAfter(qint64 bytes, Reply paced);
    };

    // Called on a server thread for each request of its route.
    using Handler = std::function<Reply(const Request &)>;

    enum class Scheme { Http, Https };

    explicit FakeHttpServer(Scheme scheme = Scheme::Http, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 (a free port the first time, the same port afterwards). False, with a
    // logged reason, when the server or its certificates cannot be set up.
    bool start();
    // A fixed port for the next start(), for a server that clients find on a well-known port.
    void usePort(quint16 port) { m_port = port; }
    void stop();
    bool isRunning() const;

    bool isHttps() const { return m_scheme == Scheme::Https; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // http(s)://127.0.0.1:port + pathAndQuery.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // HTTPS only: the test CA as a PEM file, as a certificate, and as a client configuration that
    // trusts it (and nothing else).
    QString caFile() const;
    QSslCertificate caCertificate() const;
    QSslConfiguration sslConfiguration() const;

    // Routes may be changed while the server runs. method "*" matches any method; an exact method
    // wins over "*".
    void setRoute(const QByteArray &method, const QString &path, const Reply &reply);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);
    void setDefaultReply(const Reply &reply);
    // For every request no route names (paths under a prefix, say).
    void setDefaultHandler(Handler handler);
    void clearRoutes();

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Runs the event loop until at least count requests were recorded.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    // Emitted in this object's thread for each recorded request.
    void requestReceived();

private:
    void serve(const httplib::Request &in, httplib::Response &out);
    Handler handlerFor(const QByteArray &method, const QString &path) const;
    // Waits up to ms (forever when ms < 0); false when stop() interrupted the wait.
    bool waitUnlessStopped(int ms);
    void cutConnections(int remotePort);

    const Scheme m_scheme;
    quint16 m_port = 0;
    TestCertificates m_certificates;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    Handler m_default;
    QList<Request> m_requests;
};
