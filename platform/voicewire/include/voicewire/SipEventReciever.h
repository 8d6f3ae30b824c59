#pragma once

#include "MediaInfo.h"

#include <QString>

// Events of the SIP layer. Every call arrives on the layer's own thread, never inside a
// command of the layer, so a receiver may call back into the layer from here.
class SipEventReciever
{
public:
    // Presence codes reported by onBuddyState.
    enum BuddyState {
        BUDDY_ONLINE = 0,
        BUDDY_BUSY = 1,
        BUDDY_DO_NOT_DISTURB = 2,
        BUDDY_OFFLINE = 3,
        BUDDY_UNKNOWN = 4,
    };

    virtual ~SipEventReciever() = default;

    virtual void sipConnected(long accountID) { (void)accountID; }
    virtual void sipDisconnected(long accountID) { (void)accountID; }
    // strength 0 (none) to 5 (excellent), from the quality of the running call
    virtual void sipConnectionQualityReport(int strength, long accountID) { (void)strength, (void)accountID; }
    virtual void callIsAnswserd(QString peer, int callId, long accId) { (void)peer, (void)callId, (void)accId; }
    // cause: the SIP status that ended the call (200 for a normal hang-up)
    virtual void callIsReleased(QString peer, int callId, int cause, QString reason, long accId)
    {
        (void)peer, (void)callId, (void)cause, (void)reason, (void)accId;
    }
    // info: the caller's address followed by "/video" and "/conference" markers when they apply
    virtual void callIsIncoming(QString info, int callId, long accId) { (void)info, (void)callId, (void)accId; }
    virtual void callMediaAnnounce(QString peer, MediaInfo::MediaType type, int callId, long accId)
    {
        (void)peer, (void)type, (void)callId, (void)accId;
    }
    virtual void callMediaIsRunning(QString peer, int callId, long accId) { (void)peer, (void)callId, (void)accId; }
    virtual void sipIMMessageInComing(QString from, QString contentType, QString body, long accId)
    {
        (void)from, (void)contentType, (void)body, (void)accId;
    }
    // target: where the peer asked this side to call instead
    virtual void callIsBeingTransfered(QString peer, QString target, int callId, long accId)
    {
        (void)peer, (void)target, (void)callId, (void)accId;
    }
    // type: the content type of the INFO body, or the header line it was sent with
    virtual void sipInfoInComing(QString type, QString body, int callId, long accId)
    {
        (void)type, (void)body, (void)callId, (void)accId;
    }
    // durationMs is always 0: the stack reports a digit when it starts, not how long it lasted.
    virtual void DTMFInComing(QString digits, unsigned int durationMs, int callId, long accId)
    {
        (void)digits, (void)durationMs, (void)callId, (void)accId;
    }
    virtual void onBuddyState(QString buddy, int code, long accId) { (void)buddy, (void)code, (void)accId; }
};
