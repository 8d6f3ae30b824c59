// Holds one registered IM session until it is killed, so that the broker publishes its last will.
// Usage: imsession_helper <host> <port> <user id> <domain>
#include "message_lib.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
class Announcer : public ImEventReciever
{
public:
    void connected() override
    {
        std::printf("connected\n");
        std::fflush(stdout);
    }
    void disconnected() override { }
    void newMessage(const QString &, const QString &, const QString &, int, int, const QString &, const QString &,
                    bool) override
    {
    }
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
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s host port user-id domain\n", argv[0]);
        return 2;
    }
    Announcer announcer;
    Message_lib session(&announcer, nullptr, "helper-device", "helper");
    session.registerToImServer(QString::fromUtf8(argv[1]), std::atoi(argv[2]), QString::fromUtf8(argv[3]), QString(), 0,
                               QString::fromUtf8(argv[4]), QString());
    for (;;)
        pause();
}
