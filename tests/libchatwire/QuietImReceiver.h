/*
 * Turns the abstract event interface into a class that can be instantiated, so that a test can
 * derive from it and write only the callbacks it cares about. Calls that are not overridden end
 * here without effect.
 */
#pragma once

#include "imeventreciever.h"

// An IM event receiver that ignores every callback; tests override the few they watch.
class QuietImReceiver : public ImEventReciever
{
public:
    // Each body carries override, so a signature changed in the base class stops the build here
    // instead of leaving a callback that is never called.
    void connected() override { }
    void disconnected() override { }
    void newMessage(const QString &, const QString &, const QString &, int, int, const QString &, const QString &,
                    bool) override
    {
    }
    // The buffer arrives as a non-const pointer, but it is neither changed nor released here.
    void historyMessage(char *) override { }
    void historyMessageConvations(const char *) override { }
    void historyMessageConvationDetail(const char *) override { }
    void messagePresenceIn(const QString &, const QString &) override { }
    void modifyMessageClientStatus(const QString &, const QString &, MSG_STATUS) override { }
    void newFriendRequest(const QString &, const QString &, const QString &) override { }
    void newFriendResult(const QString &, const QString &, bool) override { }
    void delFriendInfo(const QString &, const QString &, bool) override { }
    void friendListIncoming(const char *) override { }
    void remoteDesktopControlRequest(const char *, const char *, const char *) override { }
    void remoteDesktopControlResponse(const char *, const char *, const char *) override { }
    void remoteDesktopBeControlRequest(const char *, const char *, const char *) override { }
    void remoteDesktopBeControlResponse(const char *, const char *, const char *) override { }
};
