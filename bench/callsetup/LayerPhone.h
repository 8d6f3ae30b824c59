#pragma once

#include <voicewire/SipEventReciever.h>
#include <voicewire/Softphone_lib.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

// One Softphone_lib with the receiver the benchmark needs. Events arrive on the layer's thread;
// the times are taken there, so the waiting thread does not add to them.
class LayerPhone : public SipEventReciever
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LayerPhone(const QString &user);
    ~LayerPhone() override;

    bool registerAt(const QString &host, quint16 port, const QString &domain);
    bool call(const QString &user);
    bool hangUp();
    bool hasLiveCall();

    QString user() const { return m_user; }
    bool registered() const { return m_registered; }
    bool registrationFailed() const { return m_registrationFailed; }
    // Answer incoming calls from inside the event, as a receiver of the program may.
    std::atomic<bool> autoAnswer {false};

    // Of the last outgoing call.
    Clock::time_point calledAt;
    Clock::time_point mediaAt() const { return Clock::time_point(Clock::duration(m_mediaAt.load())); }
    bool mediaRunning() const { return m_mediaRunning; }
    bool ended() const { return m_ended; }
    int endCode() const { return m_endCode; }

    void sipConnected(long accountID) override;
    void sipDisconnected(long accountID) override;
    void callIsIncoming(QString info, int callId, long accId) override;
    void callMediaIsRunning(QString peer, int callId, long accId) override;
    void callIsReleased(QString peer, int callId, int cause, QString reason, long accId) override;

private:
    QString m_user;
    std::unique_ptr<Softphone_lib> m_lib;
    long m_accId = -1;
    int m_callId = -1;
    std::atomic<bool> m_registered {false};
    std::atomic<bool> m_registrationFailed {false};
    std::atomic<Clock::rep> m_mediaAt {0};
    std::atomic<bool> m_mediaRunning {false};
    std::atomic<bool> m_ended {false};
    std::atomic<int> m_endCode {0};
};
