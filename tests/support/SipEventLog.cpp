/*
 * Turns SIP callbacks into a list of events that tests can query. Each callback builds one Event
 * and passes it to add(), which stores it under the mutex and then calls onEvent, if set, on the
 * same thread. Queries take the same mutex, and events() hands out a copy.
 */
#include "SipEventLog.h"

QList<SipEventLog::Event> SipEventLog::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void SipEventLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

// Gives the earliest event that matches; found may be null and is left untouched without a match.
// The filter runs with the mutex held, so it must not call back into this log.
bool SipEventLog::find(const QString &kind, Event *found, const std::function<bool(const Event &)> &filter) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Event &e : m_events) {
        if (e.kind == kind && (!filter || filter(e))) {
            if (found)
                *found = e;
            return true;
        }
    }
    return false;
}

int SipEventLog::count(const QString &kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Event &e : m_events)
        n += e.kind == kind;
    return n;
}

void SipEventLog::add(const Event &e)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(e);
    }
    // Called after the lock is released, so the handler can query the log, which already contains
    // this event.
    if (onEvent)
        onEvent(e);
}

void SipEventLog::sipConnected(long accountID)
{
    // -1 stands in for the call id, as the event belongs to an account and not to a call.
    add({"connected", {}, {}, -1, 0, accountID});
}

void SipEventLog::sipDisconnected(long accountID)
{
    add({"disconnected", {}, {}, -1, 0, accountID});
}

void SipEventLog::callIsAnswserd(QString peer, int callId, long accId)
{
    add({"answered", peer, {}, callId, 0, accId});
}

void SipEventLog::callIsReleased(QString peer, int callId, int cause, QString reason, long accId)
{
    add({"released", peer, reason, callId, cause, accId});
}

void SipEventLog::callIsIncoming(QString info, int callId, long accId)
{
    add({"incoming", info, {}, callId, 0, accId});
}

void SipEventLog::callMediaAnnounce(QString peer, MediaInfo::MediaType type, int callId, long accId)
{
    // The media type is stored as an int in the field that holds the cause for "released" and the
    // code for "buddy".
    add({"media", peer, {}, callId, int(type), accId});
}

void SipEventLog::callMediaIsRunning(QString peer, int callId, long accId)
{
    add({"running", peer, {}, callId, 0, accId});
}

void SipEventLog::callIsBeingTransfered(QString peer, QString target, int callId, long accId)
{
    add({"transfer", peer, target, callId, 0, accId});
}

void SipEventLog::sipInfoInComing(QString type, QString body, int callId, long accId)
{
    add({"info", type, body, callId, 0, accId});
}

void SipEventLog::DTMFInComing(QString digits, unsigned int, int callId, long accId)
{
    // The unnamed unsigned argument is not recorded.
    add({"dtmf", digits, {}, callId, 0, accId});
}

void SipEventLog::onBuddyState(QString buddy, int code, long accId)
{
    add({"buddy", buddy, {}, -1, code, accId});
}
