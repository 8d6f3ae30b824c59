#pragma once

#include <voicewire/SipEventReciever.h>

#include <QList>
#include <mutex>
#include <QString>
#include <functional>

// Records the SIP layer's events (they arrive on the layer's thread) for the test thread to read.
class SipEventLog : public SipEventReciever
{
public:
    struct Event
    {
        QString kind;
        QString text;
        QString extra;
        int callId = -1;
        int code = 0;
        long accId = 0;
    };

    QList<Event> events() const;
    void clear();
    // The first recorded event of that kind that passes the filter.
    bool find(const QString &kind, Event *found = nullptr, const std::function<bool(const Event &)> &filter = {}) const;
    int count(const QString &kind) const;

    // Lets a test act inside an event, as a receiver of the program would.
    std::function<void(const Event &)> onEvent;

    void sipConnected(long accountID) override;
    void sipDisconnected(long accountID) override;
    void callIsAnswserd(QString peer, int callId, long accId) override;
    void callIsReleased(QString peer, int callId, int cause, QString reason, long accId) override;
    void callIsIncoming(QString info, int callId, long accId) override;
    void callMediaAnnounce(QString peer, MediaInfo::MediaType type, int callId, long accId) override;
    void callMediaIsRunning(QString peer, int callId, long accId) override;
    void callIsBeingTransfered(QString peer, QString target, int callId, long accId) override;
    void sipInfoInComing(QString type, QString body, int callId, long accId) override;
    void DTMFInComing(QString digits, unsigned int durationMs, int callId, long accId) override;
    void onBuddyState(QString buddy, int code, long accId) override;

private:
    void add(const Event &e);

    // A standard mutex: ThreadSanitizer sees its hand-over between the layer's thread and the test.
    mutable std::mutex m_mutex;
    QList<Event> m_events;
};
