#pragma once

#include "FakeHttpServer.h"
#include "TestCertificates.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;
class MeetingChannelFront;
struct MeetingChannelLog;

// A meeting server inside the test process, on one public port like the real one: the endpoints
// under "/api/media/conference/" (served by a FakeHttpServer behind the port) and the WebSocket
// event channel at "/api/media/conference/" on the same port. With Scheme::Https the port speaks
// TLS with a certificate of its own test CA (caFile()) for both, https and wss.
//
// The port is served by a front on a thread of its own, so a test whose thread blocks in a request
// (joining a meeting) is still answered. The front reads each connection's request head without
// consuming it; a WebSocket upgrade for the channel goes to an in-process WebSocket server, every
// other connection is relayed byte for byte to the HTTP server behind it.
//
// Each test scripts the replies it needs; an endpoint without a script answers 404. The channel
// answers "BIND" with a successful "BIND_RES" and "PING" with "PONG" until told otherwise.
//
// Typical use:
//     MeetingServer server;
//     QVERIFY(server.start());
//     server.grantToken("tok-1");
//     server.setJson("req_get_conf_list", R"({"result":"success","conferences":[]})");
//     client.registerMeeting(server.baseUrl(), "8001", "pw", "example.org");
//     QVERIFY(server.waitForRequests("reuest_token", 1));
//     QCOMPARE(server.form("reuest_token").value(0), (MeetingServer::Field {"uid", "8001"}));
//     QVERIFY(server.waitForFrames("BIND", 1));
//     server.pushFrame(R"({"type":"NOTICE","code":4})");
class MeetingServer : public QObject
{
    Q_OBJECT
public:
    using Reply = FakeHttpServer::Reply;
    using Field = QPair<QString, QString>;
    using Form = QList<Field>;

    // How the channel answers a "BIND" frame.
    enum class BindReply { Success, Failed, WithoutResult, Silent };

    explicit MeetingServer(FakeHttpServer::Scheme scheme = FakeHttpServer::Scheme::Http, QObject *parent = nullptr);
    ~MeetingServer() override;

    bool start();
    void stop();
    // "http://127.0.0.1:<port>" (or https): the base URL a client registers with.
    QString baseUrl() const;
    quint16 port() const { return m_port; }
    // HTTPS: the test CA that signed the port's certificate.
    QString caFile() const;
    // The HTTP server behind the front (always plain HTTP).
    FakeHttpServer &http() { return m_http; }

    // The token endpoint "reuest_token" grants this token, echoing the uid of the request.
    void grantToken(const QString &token);
    // Each token request gets a new token: "t1", "t2" and so on, counted from this call.
    void grantNumberedTokens();
    // The token endpoint answers a failed result with this code.
    void refuseToken(int code = 2001, const QString &reason = QStringLiteral("refused"));

    // A scripted reply for an endpoint named as in the URL ("req_get_conf_list"); Reply::delayed,
    // Reply::drop() and Reply::never() give a late, a dropped and a silent answer.
    void setReply(const QString &endpoint, const Reply &reply);
    void setJson(const QString &endpoint, const QByteArray &json);
    // The endpoint's next requests wait for releaseHeld() before they get this reply.
    void holdJson(const QString &endpoint, const QByteArray &json);
    void releaseHeld();
    void clearRequests() { m_http.clearRequests(); }

    QList<FakeHttpServer::Request> requests(const QString &endpoint) const;
    int requestCount(const QString &endpoint) const;
    bool waitForRequests(const QString &endpoint, int count, int timeoutMs = 20000);
    // The body of the endpoint's request number index (the last one by default), as the server
    // decodes a form: the pairs in their order, "+" read as a blank, then percent-decoded.
    Form form(const QString &endpoint, int index = -1) const;

    static Form decodeForm(const QByteArray &body);
    static QString path(const QString &endpoint);

    // ---- the event channel; calls are safe from the test's thread ----
    void setBindReply(BindReply reply);
    void setPingAnswered(bool answered);
    // Sends a text frame to every open channel.
    void pushFrame(const QByteArray &text);
    // Sends the frames in turn to every open channel, perSecond of them a second (in batches every
    // 10 ms) for the given time, from the server's thread; returns at once.
    void pushRepeatedly(const QList<QByteArray> &frames, int perSecond, int milliseconds);
    bool isPushing() const;
    // Cuts every open channel without a close frame.
    void dropChannels();
    // Frames received from clients, in order, as sent and parsed.
    QStringList frameTexts() const;
    QList<QJsonObject> frames() const;
    int frameCount(const QString &type) const;
    bool waitForFrames(const QString &type, int count, int timeoutMs = 20000);
    void clearFrames();
    // Channels accepted since start, and those open now.
    int channelsAccepted() const;
    int channelsOpen() const;
    bool waitForChannels(int accepted, int timeoutMs = 20000);
    // Close code and reason of every channel a client closed with a close frame.
    QList<QPair<int, QString>> closes() const;

private:
    void runOnFront(const std::function<void()> &fn) const;

    FakeHttpServer m_http;
    const FakeHttpServer::Scheme m_scheme;
    quint16 m_port = 0;
    TestCertificates m_certificates;
    std::shared_ptr<MeetingChannelLog> m_log;
    QThread *m_thread = nullptr;
    MeetingChannelFront *m_front = nullptr;
};
