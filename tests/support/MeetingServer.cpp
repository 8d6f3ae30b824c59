#include "MeetingServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

namespace {
QString decodeFormText(QByteArray text)
{
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}
} // namespace

MeetingServer::MeetingServer(FakeHttpServer::Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_http(scheme)
{
}

bool MeetingServer::start()
{
    return m_http.start();
}

void MeetingServer::stop()
{
    m_http.stop();
}

QString MeetingServer::baseUrl() const
{
    return m_http.url(QString()).toString();
}

QString MeetingServer::path(const QString &endpoint)
{
    return QStringLiteral("/api/media/conference/") + endpoint;
}

void MeetingServer::grantToken(const QString &token)
{
    m_http.setHandler("POST", path(QStringLiteral("reuest_token")), [token](const FakeHttpServer::Request &request) {
        QString uid;
        for (const Field &field : decodeForm(request.body)) {
            if (field.first == QLatin1String("uid"))
                uid = field.second;
        }
        const QJsonObject reply {{"result", "success"}, {"reason", ""}, {"uid", uid}, {"token", token}};
        return Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
}

void MeetingServer::refuseToken(int code, const QString &reason)
{
    const QJsonObject reply {{"result", "failed"}, {"reason", reason}, {"code", code}};
    setReply(QStringLiteral("reuest_token"), Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

void MeetingServer::setReply(const QString &endpoint, const Reply &reply)
{
    m_http.setRoute("POST", path(endpoint), reply);
}

void MeetingServer::setJson(const QString &endpoint, const QByteArray &json)
{
    setReply(endpoint, Reply::json(json));
}

QList<FakeHttpServer::Request> MeetingServer::requests(const QString &endpoint) const
{
    QList<FakeHttpServer::Request> matching;
    const QString wanted = path(endpoint);
    for (const FakeHttpServer::Request &request : m_http.requests()) {
        if (request.method == "POST" && request.path == wanted)
            matching << request;
    }
    return matching;
}

int MeetingServer::requestCount(const QString &endpoint) const
{
    return requests(endpoint).size();
}

bool MeetingServer::waitForRequests(const QString &endpoint, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requestCount(endpoint) >= count; }, timeoutMs);
}

MeetingServer::Form MeetingServer::form(const QString &endpoint, int index) const
{
    const QList<FakeHttpServer::Request> sent = requests(endpoint);
    if (index < 0)
        index += sent.size();
    if (index < 0 || index >= sent.size())
        return {};
    return decodeForm(sent.at(index).body);
}

MeetingServer::Form MeetingServer::decodeForm(const QByteArray &body)
{
    Form fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        if (equals < 0)
            fields << Field(decodeFormText(pair), QString());
        else
            fields << Field(decodeFormText(pair.left(equals)), decodeFormText(pair.mid(equals + 1)));
    }
    return fields;
}
