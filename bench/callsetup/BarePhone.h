#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

namespace linphone {
class Core;
class Call;
} // namespace linphone

class BarePhoneEvents;

// A liblinphone core used directly, set up as the voicewire layer sets up its own (files mode
// with a silent WAV, loopback bind, no files in HOME, an empty plug-in folder), registered at
// the registrar. It is iterated by whoever owns it; it has no thread of its own.
class BarePhone
{
public:
    using Clock = std::chrono::steady_clock;

    // dir: a folder of its own for the core's databases and sound files
    BarePhone(const QString &user, const QString &dir);
    ~BarePhone();

    // Where liblinphone's process-wide files go, and an empty plug-in folder; before any core.
    static void useFolder(const QString &root);

    BarePhone(const BarePhone &) = delete;
    BarePhone &operator=(const BarePhone &) = delete;

    bool registerAt(const QString &host, quint16 port, const QString &domain);
    void iterate();

    // Calls a user of the registrar's domain; false when liblinphone refuses to start the call.
    bool call(const QString &user);
    void hangUp();
    int liveCalls() const;

    QString user() const { return m_user; }
    bool registered() const { return m_registered; }
    bool registrationFailed() const { return m_registrationFailed; }
    bool autoAnswer = false;

    // Of the last outgoing call: when it was started, when its media ran, whether it ended first.
    Clock::time_point calledAt;
    Clock::time_point mediaAt;
    bool mediaRunning = false;
    bool ended = false;
    int endCode = 0;

private:
    friend class BarePhoneEvents;

    QString m_user;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<BarePhoneEvents> m_events;
    std::shared_ptr<linphone::Call> m_outgoing;
    bool m_registered = false;
    bool m_registrationFailed = false;
};
