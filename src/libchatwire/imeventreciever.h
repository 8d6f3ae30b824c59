#pragma once

#include "chatwire_global.h"
#include "imenums.h"

#include <QString>

// Session, message, friend, history and remote-desktop events of the IM library, implemented by its
// user. Every call arrives on the push client's receiving thread (messageSent on its sending thread); character texts
// are zero-terminated UTF-8 and live only during the call.
class CHATWIRE_EXPORT ImEventReciever
{
public:
    virtual ~ImEventReciever();
    virtual void connected() = 0;
    virtual void disconnected() = 0;
    virtual void newMessage(const QString &from, const QString &to, const QString &body, int bodyType, int messageType,
                            const QString &uuid, const QString &sendTime, bool canView)
        = 0;
    virtual void historyMessage(char *body) = 0;
    virtual void historyMessageConvations(const char *body) = 0;
    virtual void historyMessageConvationDetail(const char *body) = 0;
    virtual void messagePresenceIn(const QString &from, const QString &body) = 0;
    virtual void modifyMessageClientStatus(const QString &modifier, const QString &uuid, MSG_STATUS status) = 0;
    virtual void newFriendRequest(const QString &from, const QString &to, const QString &body) = 0;
    virtual void newFriendResult(const QString &from, const QString &to, bool agree) = 0;
    virtual void delFriendInfo(const QString &from, const QString &to, bool removed) = 0;
    virtual void friendListIncoming(const char *body) = 0;
    virtual void remoteDesktopControlRequest(const char *from, const char *to, const char *body) = 0;
    virtual void remoteDesktopControlResponse(const char *from, const char *to, const char *body) = 0;
    virtual void remoteDesktopBeControlRequest(const char *from, const char *to, const char *body) = 0;
    virtual void remoteDesktopBeControlResponse(const char *from, const char *to, const char *body) = 0;
    // The broker has the chat message of this uuid (sendTextMessageTo taken means only queued). Called
    // on the push client's sending thread, so never behind the handling of received messages; a
    // message whose session ended first is never told of.
    virtual void messageSent(const QString &uuid) { Q_UNUSED(uuid) }
};
