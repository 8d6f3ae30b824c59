#pragma once

#include "KamailioRegistrar.h"
#include "SipEventLog.h"
#include <voicewire/AcccConfig.h>
#include <voicewire/Softphone_lib.h>

#include <QTest>

#include <algorithm>
#include <memory>

// One stack of the SIP layer in the test process, recording its events, registered as `user` at
// the registrar fixture. Header only: only tests that link the layer include it.
struct SipTestPhone
{
    QString user;
    SipEventLog log;
    std::unique_ptr<Softphone_lib> lib;
    long accId = -1;

    void create() { lib = std::make_unique<Softphone_lib>(nullptr, nullptr, &log, UDP, true, false, 0); }

    bool registerAt(const KamailioRegistrar &registrar, const QString &password,
                    const QString &extraHeads = QString())
    {
        AcccConfig acc;
        acc.sip.serverAddr = registrar.host();
        acc.sip.port = registrar.port();
        acc.sip.domain = registrar.domain();
        acc.sip.userID = user;
        acc.sip.userPWD = password;
        acc.sip.authWithDomain = true;
        if (!extraHeads.isEmpty())
            acc.sip.extraHeads = extraHeads;
        return lib->registerToServer(acc, accId);
    }

    // Creates the stack as `name` and registers it, waiting until the registrar accepted it.
    bool joinRegistrar(const QString &name, const KamailioRegistrar &registrar, int timeoutMs)
    {
        user = name;
        create();
        return registerAt(registrar, registrar.password())
            && QTest::qWaitFor([this] { return log.find(QStringLiteral("connected")); }, timeoutMs);
    }

    // The DTMF digits received so far, sorted (in-band and INFO digits may arrive in either order).
    QString digits() const
    {
        QString all;
        for (const auto &e : log.events())
            if (e.kind == QLatin1String("dtmf"))
                all += e.text;
        std::sort(all.begin(), all.end());
        return all;
    }

    // Ends every call of this phone, so that a failed test leaves none behind.
    void releaseAll()
    {
        if (lib)
            for (const AviableCallInfo &call : lib->getAviableCalls())
                lib->releaseCall(0, call.callId);
    }

    // The call id of the first incoming-call event, once it arrived.
    int incomingCall() const
    {
        SipEventLog::Event e;
        return log.find(QStringLiteral("incoming"), &e) ? e.callId : -1;
    }
};
