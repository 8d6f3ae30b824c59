#pragma once

#include "FakeHttpServer.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// A meeting server inside the test process: the endpoints under "/api/media/conference/" served by
// a FakeHttpServer (HTTP, or HTTPS with its test CA). Each test scripts the replies it needs; an
// endpoint without a script answers 404.
//
// Typical use:
//     MeetingServer server;
//     QVERIFY(server.start());
//     server.grantToken("tok-1");
//     server.setJson("req_get_conf_list", R"({"result":"success","conferences":[]})");
//     client.registerMeeting(server.baseUrl(), "8001", "pw", "example.org");
//     QVERIFY(server.waitForRequests("reuest_token", 1));
//     QCOMPARE(server.form("reuest_token").value(0), (MeetingServer::Field {"uid", "8001"}));
class MeetingServer : public QObject
{
    Q_OBJECT
public:
    using Reply = FakeHttpServer::Reply;
    using Field = QPair<QString, QString>;
    using Form = QList<Field>;

    explicit MeetingServer(FakeHttpServer::Scheme scheme = FakeHttpServer::Scheme::Http, QObject *parent = nullptr);

    bool start();
    void stop();
    // "http://127.0.0.1:<port>" (or https): the base URL a client registers with.
    QString baseUrl() const;
    FakeHttpServer &http() { return m_http; }

    // The token endpoint "reuest_token" grants this token, echoing the uid of the request.
    void grantToken(const QString &token);
    // The token endpoint answers a failed result with this code.
    void refuseToken(int code = 2001, const QString &reason = QStringLiteral("refused"));

    // A scripted reply for an endpoint named as in the URL ("req_get_conf_list"); Reply::delayed,
    // Reply::drop() and Reply::never() give a late, a dropped and a silent answer.
    void setReply(const QString &endpoint, const Reply &reply);
    void setJson(const QString &endpoint, const QByteArray &json);
    void clearRequests() { m_http.clearRequests(); }

    QList<FakeHttpServer::Request> requests(const QString &endpoint) const;
    int requestCount(const QString &endpoint) const;
    bool waitForRequests(const QString &endpoint, int count, int timeoutMs = 20000);
    // The body of the endpoint's request number index (the last one by default), as the server
    // decodes a form: the pairs in their order, "+" read as a blank, then percent-decoded.
    Form form(const QString &endpoint, int index = -1) const;

    static Form decodeForm(const QByteArray &body);
    static QString path(const QString &endpoint);

private:
    FakeHttpServer m_http;
};
