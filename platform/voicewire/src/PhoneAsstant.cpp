#include "PhoneAsstant.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAssistant, "voicewire.assistant")

// The offline-call hand-over belongs to the SIP application server's push service, which this
// installation does not have; callers are told that nothing was sent.
bool PhoneAsstant::offlineReady(AcccConfig &, const QString &address, const QString &assServer)
{
    qCDebug(lcAssistant) << "offlineReady: no offline-call service for" << address << "at" << assServer;
    return false;
}

bool PhoneAsstant::offlineEnd(AcccConfig &, const QString &address, const QString &assServer)
{
    qCDebug(lcAssistant) << "offlineEnd: no offline-call service for" << address << "at" << assServer;
    return false;
}
