/*
 * Runs application-server requests on HttpRequest workers and turns event messages into signals or
 * list refreshes. A request signal crosses a queued connection to the queue's own thread, where a
 * slot picks or makes a worker, whose answer comes back through codeSignal. Events take a separate
 * path: receiveMessage sorts them by type and passes the raw text on or calls refreshLists. Call
 * setNeedCookie and setCache before the first request, since a cached worker keeps the settings it
 * was made with.
 */
#include "httpqueue.h"

#include "message/instancemessage.h"
#include "tv/httprequest.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

HttpQueue::HttpQueue(QObject *parent)
    : QObject(parent)
    , m_reconnectTimer(new QTimer(this))
{
    connect(m_reconnectTimer, &QTimer::timeout, this, &HttpQueue::connectToWebserver);
    connect(this, &HttpQueue::httpRequestFunSignal, this, &HttpQueue::httpRequestFunSlot, Qt::QueuedConnection);
    connect(this, &HttpQueue::httpRequestImageSignal, this, &HttpQueue::httpRequestImageSlot, Qt::QueuedConnection);
}

HttpRequest *HttpQueue::newWorker(bool needCookie, bool cache)
{
    // A child of the queue, so that a worker whose request never ends goes with the queue.
    auto *worker = new HttpRequest(this);
    worker->setNeedCookie(needCookie);
    worker->setCache(cache);
    connect(worker, &HttpRequest::openWebSocket, this, &HttpQueue::openWebSocket);
    connect(worker, &HttpRequest::codeSignal, this, &HttpQueue::codeSignal);
    return worker;
}

void HttpQueue::httpRequestFunSlot(QString urlStr, QString sendData, QString sendDataName)
{
    HttpRequest *worker = nullptr;
    if (m_cache) {
        if (!m_cachedWorker)
            m_cachedWorker = newWorker(m_needCookie, m_cache);
        worker = m_cachedWorker;
    } else {
        worker = newWorker(m_needCookie, m_cache);
    }
    worker->httpRequestFun(urlStr, sendData, sendDataName);
}

void HttpQueue::httpRequestImageSlot(QString urlStr, QString sendData, QString sendDataName, QString imagePaths)
{
    // Uploads ignore m_needCookie and m_cache: the worker is told to use a cookie and goes away
    // once answered.
    newWorker(true, false)->httpRequestImage(urlStr, sendData, sendDataName, imagePaths);
}

void HttpQueue::openWebSocket(QString token)
{
    Q_UNUSED(token);
}

void HttpQueue::bindWebSocket() { }

void HttpQueue::connectToWebserver() { }

void HttpQueue::closeConnect()
{
    m_reconnectTimer->start(1000);
}

void HttpQueue::receiveMessage(QString msg)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(msg.toUtf8(), &verdict);
    if (!document.isObject()) {
        qWarning() << "HttpQueue: event message is not a JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "another value");
        return;
    }
    const QJsonObject event = document.object();
    if (!event.contains(QStringLiteral("type"))) {
        qWarning() << "HttpQueue: event message without a type";
        return;
    }
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("BIND_RES"))
        return;
    if (type == QLatin1String("CONFERENCE_STATE") || type == QLatin1String("CHANNELS_STATE")) {
        // Members are tested first, so a message holding both keys is announced as a member change
        // alone.
        if (event.contains(QStringLiteral("members")))
            emit meetingMemberStateChanged(msg);
        else if (event.contains(QStringLiteral("conferences")))
            emit meetingStateChanged(msg);
        return;
    }
    if (type == QLatin1String("CONFERENCE_OUT")) {
        emit meetingExit(msg);
        return;
    }
    // A missing or non-numeric code reads as 0, which refreshes the list without its members.
    if (type == QLatin1String("NOTICE"))
        refreshLists(event.value(QStringLiteral("code")).toInt());
}

// Codes 0 to 4 refresh the list that fits m_type, and 3 and 4 its members as well. On a PttChannel
// queue, code 2 calls refreshPttList alone, code 4 adds refreshPttMember, and code 5 does nothing.
void HttpQueue::refreshLists(int code)
{
    const bool withMembers = code == 3 || code == 4;
    if (code < 0 || code > 4)
        return;
    qDebug() << "HttpQueue: notice" << code << "refreshes the" << (m_type == PttChannel ? "channel" : "meeting")
             << (withMembers ? "list and its members" : "list");
    const bool ptt = m_type == PttChannel;
    // The lambda holds copies of the two flags and not this, so it does not depend on the queue.
    InstanceMessage::withInstance([ptt, withMembers](InstanceMessage *facade) {
        if (ptt)
            facade->refreshPttList();
        else
            facade->refreshMeetingList();
        if (withMembers && ptt)
            facade->refreshPttMember();
        else if (withMembers)
            facade->refreshMeetingMember();
    });
}
