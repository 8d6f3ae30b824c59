#pragma once

#include <QString>

// A second consumer of calls (the push-to-talk service) bound into the SIP adapter: it is offered
// every outgoing call request and told of every incoming and released call.
class CallBug
{
public:
    virtual bool bugMakeVoiceCall(QString dest, bool immediately, long accId) = 0;
    virtual void bugcallIsReleased(QString peer, int callId, int cause, QString reason, long accId) = 0;
    virtual void bugcallIsIncoming(QString info, int callId, long accId) = 0;

protected:
    ~CallBug() = default;
};
