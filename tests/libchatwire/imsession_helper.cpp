// Holds one registered IM session until it is killed, so that the broker publishes its last will.
// Usage: imsession_helper <host> <port> <user id> <domain>
#include "QuietImReceiver.h"
#include "message_lib.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
class Announcer : public QuietImReceiver
{
public:
    void connected() override
    {
        std::printf("connected\n");
        std::fflush(stdout);
    }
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
