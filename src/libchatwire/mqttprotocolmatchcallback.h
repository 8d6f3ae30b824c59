/*
 * Declares the interface through which a parsed message reaches the application, one handler per
 * row of the dispatch table. startMatchSys calls at most one handler per message, synchronously,
 * and passes itself, so a handler should copy what it needs rather than keep the pointer. A new
 * handler also needs a table row, or it is not dispatched to.
 */
#pragma once

namespace chatwire {

// A forward declaration is enough, as only pointers are used here.
class MQTTMessage;

// The handlers a parsed IM publication is dispatched to (MQTTMessage::startMatchSys).
class MQTTProtocolMatchCallback
{
public:
    // All handlers are pure virtual, so a concrete receiver has to define every one, even those it
    // ignores.
    virtual void SysGroupCreated(MQTTMessage *message) = 0;
    virtual void SysGroupReleased(MQTTMessage *message) = 0;
    virtual void SysGroupInvited(MQTTMessage *message) = 0;
    virtual void SysGroupKicked(MQTTMessage *message) = 0;
    virtual void SysGroupNameChanged(MQTTMessage *message) = 0;
    virtual void SysGroupExited(MQTTMessage *message) = 0;
    virtual void SysGroupQueryed(MQTTMessage *message) = 0;
    virtual void SysGroupJoined(MQTTMessage *message) = 0;
    virtual void SysGroupRefreshed(MQTTMessage *message) = 0;
    virtual void SysGroupSetCreater(MQTTMessage *message) = 0;
    virtual void SysGroupModifyType(MQTTMessage *message) = 0;
    virtual void messageReceive(MQTTMessage *message) = 0;
    virtual void messagePresenceIn(MQTTMessage *message) = 0;
    virtual void messageModifyStatus(MQTTMessage *message) = 0;
    virtual void messageModifyClientStatus(MQTTMessage *message) = 0;
    virtual void FriendAdded(MQTTMessage *message) = 0;
    virtual void FriendAccepted(MQTTMessage *message) = 0;
    virtual void FriendDeleted(MQTTMessage *message) = 0;
    virtual void FriendListRequest(MQTTMessage *message) = 0;
    virtual void FriendListIncoming(MQTTMessage *message) = 0;
    virtual void setFriendPropoties(MQTTMessage *message) = 0;
    virtual void RemoteDesktopControlRequest(MQTTMessage *message) = 0;
    virtual void RemoteDesktopControlResponse(MQTTMessage *message) = 0;
    virtual void RemoteDesktopBeControlRequest(MQTTMessage *message) = 0;
    virtual void RemoteDesktopBeControlResponse(MQTTMessage *message) = 0;
    virtual void historyMessageResponse(MQTTMessage *message) = 0;
    virtual void historyMessageConvResonse(MQTTMessage *message) = 0;
    virtual void historyMessageConvDetailResonse(MQTTMessage *message) = 0;

protected:
    // Protected and non-virtual: a receiver cannot be deleted through this interface, so its
    // lifetime stays with its owner.
    ~MQTTProtocolMatchCallback() = default;
};

} // namespace chatwire
