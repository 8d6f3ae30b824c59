#pragma once

#include "meeting/meetinginterface.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QTest>

// The client's private slots, called the way its own thread would call them. Conversions and the
// code envelope are free of the worker's state, so they run on the caller's thread.
namespace MeetingClientCalls {

inline QVector<MeetingRoom> roomList(MeetingInterface *client, QJsonObject reply)
{
    QVector<MeetingRoom> rooms;
    QMetaObject::invokeMethod(client, "Json2MeetingRoomList", Qt::DirectConnection,
                              Q_RETURN_ARG(QVector<MeetingRoom>, rooms), Q_ARG(QJsonObject &, reply));
    return rooms;
}

inline QVector<MeetingMember> pastMembers(MeetingInterface *client, QJsonObject reply)
{
    QVector<MeetingMember> members;
    QMetaObject::invokeMethod(client, "Json2MeetingMemberList2", Qt::DirectConnection,
                              Q_RETURN_ARG(QVector<MeetingMember>, members), Q_ARG(QJsonObject &, reply));
    return members;
}

inline QString parseResponse(MeetingInterface *client, const QString &response, QString *code, QString *error,
                             QJsonObject *result)
{
    QString text;
    QMetaObject::invokeMethod(client, "parseResponse", Qt::DirectConnection, Q_RETURN_ARG(QString, text),
                              Q_ARG(QString &, *code), Q_ARG(QString &, *error), Q_ARG(QJsonObject &, *result),
                              Q_ARG(QString, response));
    return text;
}

// On the worker thread, after everything queued before it.
inline QString post(MeetingInterface *client, const QString &url, const QString &body, int timeoutSec = 5)
{
    QString reply;
    QMetaObject::invokeMethod(client, "PostRequest", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QString, reply),
                              Q_ARG(QString, url), Q_ARG(QString, body), Q_ARG(int, timeoutSec));
    return reply;
}

inline bool checkError(MeetingInterface *client, const QJsonObject &reply)
{
    bool renewed = false;
    QMetaObject::invokeMethod(client, "CheckError", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, renewed),
                              Q_ARG(QJsonObject, reply));
    return renewed;
}

inline bool requestToken(MeetingInterface *client)
{
    bool ok = false;
    QMetaObject::invokeMethod(client, "RequestToken", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, ok));
    return ok;
}

// Returns once the worker thread has handled everything queued so far; the signals it sent to
// this thread are then delivered.
inline void settle(MeetingInterface *client)
{
    QMetaObject::invokeMethod(
        client, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
}

} // namespace MeetingClientCalls
