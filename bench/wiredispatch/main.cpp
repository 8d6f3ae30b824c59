// Received IM publications per second through topic parsing, deciphering, the envelope's one-pass
// read (with its duplicate-name check) and dispatch to a handler that does nothing, beside the check
// alone and parsing the same JSON alone with QJsonDocument::fromJson.
#include "envelopekeys.h"
#include "kvrcrypt.h"
#include "mqttmessage.h"
#include "mqttprotocolmatchcallback.h"
#include "outsidejson.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

using chatwire::MQTTMessage;

namespace {
#define NOOP(handler)                                                                                                  \
    void handler(MQTTMessage *) override                                                                               \
    {                                                                                                                  \
        ++calls;                                                                                                       \
    }

class NoopHandler : public chatwire::MQTTProtocolMatchCallback
{
public:
    long calls = 0;
    NOOP(SysGroupCreated)
    NOOP(SysGroupReleased)
    NOOP(SysGroupInvited)
    NOOP(SysGroupKicked)
    NOOP(SysGroupNameChanged)
    NOOP(SysGroupExited)
    NOOP(SysGroupQueryed)
    NOOP(SysGroupJoined)
    NOOP(SysGroupRefreshed)
    NOOP(SysGroupSetCreater)
    NOOP(SysGroupModifyType)
    NOOP(messageReceive)
    NOOP(messagePresenceIn)
    NOOP(messageModifyStatus)
    NOOP(messageModifyClientStatus)
    NOOP(FriendAdded)
    NOOP(FriendAccepted)
    NOOP(FriendDeleted)
    NOOP(FriendListRequest)
    NOOP(FriendListIncoming)
    NOOP(setFriendPropoties)
    NOOP(RemoteDesktopControlRequest)
    NOOP(RemoteDesktopControlResponse)
    NOOP(RemoteDesktopBeControlRequest)
    NOOP(RemoteDesktopBeControlResponse)
    NOOP(historyMessageResponse)
    NOOP(historyMessageConvResonse)
    NOOP(historyMessageConvDetailResonse)
};
#undef NOOP

// Chat text of roughly the given size: words drawn at random, so that it compresses like text.
QString chatText(int bytes)
{
    static const char *const words[] = {"meeting", "tomorrow", "report", "call",   "the",  "and",    "please",
                                        "review",  "budget",   "team",   "update", "done", "thanks", "ok"};
    QRandomGenerator generator(42);
    QString text;
    while (text.size() < bytes)
        text += QLatin1String(words[generator.bounded(int(sizeof(words) / sizeof(*words)))]) + QLatin1Char(' ');
    text.truncate(bytes);
    return text;
}

struct Figures
{
    double perSecond;
    double microseconds;
};

// A busy machine takes the processor away in the middle of a measurement, and the other work
// that ran meanwhile leaves the caches cold. Each measurement therefore counts the processor time
// of this thread alone, in many short rounds that take turns with the other two measurements, and
// reports its fastest round, so that the ratios compare like with like.
constexpr int Rounds = 25;

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Timing
{
public:
    template<typename Work> void round(int iterations, Work work)
    {
        const double start = threadSeconds();
        for (int i = 0; i < iterations; ++i)
            work();
        const double seconds = threadSeconds() - start;
        m_best = std::min(m_best, seconds / iterations);
    }
    Figures figures() const { return {1.0 / m_best, m_best * 1e6}; }

private:
    double m_best = std::numeric_limits<double>::max();
};

void run(int bodyBytes, int iterations, bool header)
{
    MQTTMessage outgoing(nullptr, true);
    outgoing.setSysProtocol("bob@example.org", 2, 2u, 22u);
    outgoing.fromText(QStringLiteral("alice@example.org"), QStringLiteral("bob@example.org"), chatText(bodyBytes),
                      MediaInfo::MESSAGE_SINGLE, 9999, MESSAGE_BODY_TEXT, QStringLiteral("6f1c2b3a-uuid"),
                      QStringLiteral("2024-05-01 10:00:00"));
    const std::string topic = outgoing.protocol.topic;
    const std::string payload = outgoing.payload;

    KvrCrypt crypt(chatwire::EnvelopeKeys::keyList()[size_t(payload[0] - 'A')]);
    const QByteArray json = crypt.decryptToByteArray(QString::fromLatin1(payload.c_str() + 1));

    NoopHandler handler;
    const auto wirePath = [&] {
        MQTTMessage incoming(nullptr, true);
        if (incoming.fromTopic(topic.c_str(), payload.c_str()))
            incoming.startMatchSys(&handler);
    };
    // The duplicate-name check alone, which the path runs as its parse of the envelope.
    const auto checkAlone = [&] {
        if (OutsideJson::check(json) != OutsideJson::Accepted)
            std::fprintf(stderr, "check refused the message\n");
    };
    const auto referenceParse = [&] {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        if (!document.isObject())
            std::fprintf(stderr, "reference parse failed\n");
    };
    Timing wireTiming;
    Timing checkTiming;
    Timing referenceTiming;
    const int perRound = iterations / Rounds + 1;
    // A warm-up round first, counted like the others.
    for (int round = 0; round <= Rounds; ++round) {
        wireTiming.round(perRound, wirePath);
        checkTiming.round(perRound, checkAlone);
        referenceTiming.round(perRound, referenceParse);
    }
    if (handler.calls == 0)
        std::fprintf(stderr, "nothing was dispatched\n");
    const Figures wire = wireTiming.figures();
    const Figures check = checkTiming.figures();
    const Figures reference = referenceTiming.figures();

    if (header)
        std::printf("%-8s %-6s %-32s %12s %12s %8s\n", "body", "bytes", "path", "msgs/s", "us/msg", "x ref");
    std::printf("%-8d %-6zu %-32s %12.0f %12.2f %8.2f\n", bodyBytes, payload.size(), "topic+decipher+dispatch",
                wire.perSecond, wire.microseconds, wire.microseconds / reference.microseconds);
    std::printf("%-8d %-6d %-32s %12.0f %12.2f %8.2f\n", bodyBytes, json.size(), "duplicate-name check alone",
                check.perSecond, check.microseconds, check.microseconds / reference.microseconds);
    std::printf("%-8d %-6d %-32s %12.0f %12.2f %8.2f\n", bodyBytes, json.size(), "QJsonDocument::fromJson (ref)",
                reference.perSecond, reference.microseconds, 1.0);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The library's per-message debug lines are not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    // An argument picks one body size (for profiling); by default both run.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    bool header = true;
    for (const auto &size : {std::make_pair(200, 50000), std::make_pair(64 * 1024, 1000)}) {
        if (only == 0 || only == size.first) {
            run(size.first, size.second, header);
            header = false;
        }
    }
    std::printf("x ref: the path's time per message over the reference parse of the same message's JSON (fastest of %d "
                "rounds each)\n",
                Rounds);
    return 0;
}
