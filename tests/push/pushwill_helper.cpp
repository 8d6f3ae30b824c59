// Holds one connected push client with a last will until it is killed: the will is only published
// when a client ends without saying goodbye, which an in-process client's destructor always does.
// Usage: pushwill_helper <host> <port> <client id> <will topic> <will payload>
#include "pushclient.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
class Announcer : public PushEventReciever
{
public:
    void messgeRecieved(char *, char *) override { }
    void connectStatus(bool connected) override
    {
        std::printf("%s\n", connected ? "connected" : "disconnected");
        std::fflush(stdout);
    }
};
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s host port client-id will-topic will-payload\n", argv[0]);
        return 2;
    }
    Announcer announcer;
    PushClient client(argv[3]);
    client.setEventRecv(&announcer);
    client.will_set(argv[4], argv[5], 2, false);
    client.start_connect(argv[1], std::atoi(argv[2]), 60);
    for (;;)
        pause();
}
