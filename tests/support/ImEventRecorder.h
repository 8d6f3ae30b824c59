/*
 * Turns the callbacks of an IM session into data a test can poll from another thread. Chat
 * messages are kept as structures, most other callbacks become text lines of the form
 * "kind:details", and connection changes only raise counters. Room reports first pass through
 * roomCall, which can hold or slow them to imitate a busy receiver, and are recorded afterwards.
 * One mutex guards the lists and thread sets, while the counters and switches shared between
 * threads are mostly atomics.
 */
#pragma once

#include "imeventreciever.h"
#include "immuceventreciever.h"
#include "room.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

// Header only, for tests that link the IM library (chatwire or its objects).

// One chat message as the library reported it.
struct Received
{
    QString from, to, body, uuid;
    int bodyType = 0, messageType = 0;
    bool canView = false;
    // Taken from the steady clock, so differences between arrivals are not disturbed by changes to
    // the system time.
    std::chrono::steady_clock::time_point arrived;
};

// Records every callback of an IM session with the thread it came on.
class ImEventRecorder : public ImEventReciever, public ImMUCEventReciever
{
public:
    // Bounds the wait in roomCall: a condition that never comes true delays a report by ten
    // seconds instead of blocking its thread for good.
    static constexpr int HoldTimeoutMs = 10000;

    std::atomic<int> connectedCount {0};
    std::atomic<int> disconnectedCount {0};
    std::atomic<int> roomCallsAfterSignOut {0};
    // Room reports begun (a held one counts at once).
    std::atomic<int> roomCallsStarted {0};
    // The recorder only reads this; the test sets it, and room reports that begin afterwards are
    // counted in roomCallsAfterSignOut.
    std::atomic<bool> signedOut {false};
    std::atomic<int> slowRoomMs {0};
    // When set before the room work is posted: each room report waits until it holds (bounded).
    std::function<bool()> holdRoomUntil;

    void connected() override { ++connectedCount; }
    void disconnected() override { ++disconnectedCount; }
    void newMessage(const QString &from, const QString &to, const QString &body, int bodyType, int messageType,
                    const QString &uuid, const QString &, bool canView) override
    {
        // The message and its thread go in under one lock, so whoever holds the mutex sees both or
        // neither.
        std::lock_guard<std::mutex> lock(mutex);
        messages.append({from, to, body, uuid, bodyType, messageType, canView, std::chrono::steady_clock::now()});
        networkThreads.insert(QThread::currentThread());
    }
    void historyMessage(char *body) override { record(QStringLiteral("history:") + QString::fromUtf8(body)); }
    void historyMessageConvations(const char *body) override { record(QStringLiteral("conv:") + body); }
    void historyMessageConvationDetail(const char *body) override { record(QStringLiteral("detail:") + body); }
    void messagePresenceIn(const QString &from, const QString &) override
    {
        record(QStringLiteral("presence:") + from);
    }
    void modifyMessageClientStatus(const QString &modifier, const QString &uuid, MSG_STATUS status) override
    {
        record(QStringLiteral("status:%1:%2:%3").arg(modifier, uuid).arg(int(status)));
    }
    void newFriendRequest(const QString &from, const QString &, const QString &body) override
    {
        // Passing both strings in one arg call keeps a "%1" or "%2" inside the sender or body from
        // being taken for a placeholder.
        record(QStringLiteral("friendRequest:%1:%2").arg(from, body));
    }
    void newFriendResult(const QString &from, const QString &, bool agree) override
    {
        // The flag is written as a number: an accepted request from bob reads
        // "friendResult:bob:1".
        record(QStringLiteral("friendResult:%1:%2").arg(from).arg(agree));
    }
    void delFriendInfo(const QString &from, const QString &, bool) override
    {
        record(QStringLiteral("delFriend:") + from);
    }
    void friendListIncoming(const char *body) override { record(QStringLiteral("friendList:") + body); }
    void remoteDesktopControlRequest(const char *, const char *, const char *body) override
    {
        record(QStringLiteral("rdControlRequest:") + body);
    }
    void remoteDesktopControlResponse(const char *, const char *, const char *body) override
    {
        record(QStringLiteral("rdControlResponse:") + body);
    }
    void remoteDesktopBeControlRequest(const char *, const char *, const char *body) override
    {
        record(QStringLiteral("rdBeControlRequest:") + body);
    }
    void remoteDesktopBeControlResponse(const char *, const char *, const char *body) override
    {
        record(QStringLiteral("rdBeControlResponse:") + body);
    }

    void MucServiceRefresh(QString body) override
    {
        // Runs before the event is recorded, so a held report shows in roomCallsStarted well
        // before its line appears in events.
        roomCall();
        record(QStringLiteral("refresh:") + body);
    }
    void MucRoomChanged(Room &room, int change) override
    {
        roomCall();
        record(QStringLiteral("room:%1:%2").arg(QString::fromStdString(room.jid)).arg(change));
    }

    QStringList eventList() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Takes no lock itself: eventList locks the mutex, which is not recursive, so a caller already
    // holding it would deadlock.
    int eventCount(const QString &prefix) const
    {
        int n = 0;
        for (const QString &event : eventList())
            n += event.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QList<Received> messageList() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    bool messageWithUuid(const QString &uuid, Received *found = nullptr) const
    {
        // Searches a copy, so callbacks can go on recording meanwhile. With duplicate uuids the
        // earliest message wins, and found is left untouched when nothing matches.
        for (const Received &m : messageList())
            if (m.uuid == uuid) {
                if (found)
                    *found = m;
                return true;
            }
        return false;
    }

    // Guards the four containers below. Code that reads them directly must hold it, and must not
    // call the list accessors while doing so.
    mutable std::mutex mutex;
    QStringList events;
    QList<Received> messages;
    // Filled by newMessage alone, so it stays empty until a chat message arrives.
    QSet<QThread *> networkThreads;
    QSet<QThread *> roomThreads;

private:
    void record(const QString &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.append(event);
    }
    void roomCall()
    {
        ++roomCallsStarted;
        // Tested before any waiting, so a report that began before sign-out is not counted even if
        // it ends later.
        if (signedOut)
            ++roomCallsAfterSignOut;
        if (holdRoomUntil) {
            QDeadlineTimer bound(HoldTimeoutMs);
            // The condition is polled every 5 ms on the reporting thread, so it must be fit to run
            // alongside the test's own thread.
            while (!holdRoomUntil() && !bound.hasExpired())
                QThread::msleep(5);
        }
        if (slowRoomMs > 0)
            QThread::msleep(ulong(slowRoomMs.load())); // simulates a receiver that takes its time
        // Locked only after the waits; held during them, it would block the accessors a test uses
        // to decide when to let go.
        std::lock_guard<std::mutex> lock(mutex);
        roomThreads.insert(QThread::currentThread());
    }
};
