#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QList>
#include <QSignalSpy>
#include <QStringList>

#include <atomic>
#include <memory>

// What the HTTP classes' tests share: the application server's answers to the session-cookie
// request and its markers, and the wait for a request's one result.
namespace appserver {

// Path of the session-cookie request (the feature file's "COOKIE_URL").
inline QString cookiePath()
{
    return QStringLiteral("/safeport/login.do");
}

inline QByteArray expired()
{
    return QByteArrayLiteral("{\"msg\":\"cookie lose efficacy\"}");
}

// The cookie request's answer: the marker and a session cookie named JSESSIONID.
inline FakeHttpServer::Reply cookieResult(const QByteArray &session)
{
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json("{\"cookie_result\":true}");
    const QByteArray expires = QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::RFC2822Date).toLatin1();
    reply.headers << qMakePair(QByteArray("Set-Cookie"), "JSESSIONID=" + session + "; Path=/")
                  << qMakePair(QByteArray("Set-Cookie"), "keep=" + session + "; Path=/; Expires=" + expires);
    return reply;
}

// Answers from a list, one per request; the last one repeats.
inline FakeHttpServer::Handler sequence(QList<FakeHttpServer::Reply> replies)
{
    auto next = std::make_shared<std::atomic<int>>(0);
    return [replies, next](const FakeHttpServer::Request &) {
        const int i = next->fetch_add(1);
        return replies.at(qMin(i, replies.size() - 1));
    };
}

// "METHOD /path" of each request, in order.
inline QStringList paths(const QList<FakeHttpServer::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out << QString::fromLatin1(r.method) + ' ' + r.path;
    return out;
}

// The requests the server has recorded for one path, in order.
inline QList<FakeHttpServer::Request> requestsTo(const FakeHttpServer &server, const QString &path)
{
    QList<FakeHttpServer::Request> found;
    for (const auto &r : server.requests())
        if (r.path == path)
            found << r;
    return found;
}

// Waits for the next emission the spy records and takes it; empty when none comes in time.
inline QList<QVariant> result(QSignalSpy &spy, int timeoutMs = 10000)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {};
    return spy.takeFirst();
}

// The company directory's answers: a department, and one level of departments and people.
inline QByteArray directoryGroup(int id, const char *name, int father)
{
    return QStringLiteral(R"({"id":%1,"m_group_name":"%2","m_father_group_id":%3})")
        .arg(id)
        .arg(QString::fromUtf8(name))
        .arg(father)
        .toUtf8();
}

inline QByteArray directoryLevel(const QList<QByteArray> &groups, const QList<QByteArray> &people = {})
{
    return "{\"success\":true,\"childGroups\":[" + groups.join(',') + "],\"phones\":[" + people.join(',') + "]}";
}

} // namespace appserver
