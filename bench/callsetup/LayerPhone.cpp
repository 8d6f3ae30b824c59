/*
 * Places and answers calls through one Softphone_lib and keeps what its events report.
 * registerAt() has to come first, since call() and hangUp() pass on the account id it obtains.
 * Events arrive on another thread, so the waiting thread reads the results through atomics.
 */
#include "LayerPhone.h"

LayerPhone::LayerPhone(const QString &user)
    : m_user(user)
    , m_lib(std::make_unique<Softphone_lib>(nullptr, nullptr, this, UDP, false, false, 0))
{
}

LayerPhone::~LayerPhone()
{
    // The layer's thread stops here, before the receiver goes away.
    m_lib.reset();
}

bool LayerPhone::registerAt(const QString &host, quint16 port, const QString &domain)
{
    AcccConfig acc;
    acc.sip.serverAddr = host;
    acc.sip.port = port;
    acc.sip.domain = domain;
    acc.sip.userID = m_user;
    return m_lib->registerToServer(acc, m_accId);
}

bool LayerPhone::call(const QString &user)
{
    m_mediaRunning = false;
    m_ended = false;
    m_endCode = 0;
    calledAt = Clock::now();
    m_callId = m_lib->makeVoiceCall2(user, QString(), m_accId);
    return m_callId >= 0;
}

bool LayerPhone::hangUp()
{
    return m_lib->releaseCall(m_accId, m_callId);
}

bool LayerPhone::hasLiveCall()
{
    return !m_lib->getAviableCalls().empty();
}

void LayerPhone::sipConnected(long)
{
    m_registered = true;
}

void LayerPhone::sipDisconnected(long)
{
    m_registrationFailed = true;
}

void LayerPhone::callIsIncoming(QString, int callId, long accId)
{
    if (autoAnswer)
        m_lib->answerCall(accId, callId);
}

// A phone either calls or answers, so the caller's call events are those of its own call.
void LayerPhone::callMediaIsRunning(QString, int, long)
{
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (!autoAnswer && !m_mediaRunning) {
        // Stored before the flag: the waiting thread reads m_mediaAt once it sees m_mediaRunning,
        // and the other order could hand it the previous call's time.
        m_mediaAt = now;
        m_mediaRunning = true;
    }
}

void LayerPhone::callIsReleased(QString, int, int cause, QString, long)
{
    if (!autoAnswer) {
        // Cause first, so that a thread seeing m_ended true reads this call's cause.
        m_endCode = cause;
        m_ended = true;
    }
}
