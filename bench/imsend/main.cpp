// 1,000 TEXT messages sent through the messaging facade to a peer over a local broker, each stored,
// reported to a stub operation log and published: messages per second and the latency from the
// call to the peer library's newMessage (p50, p90, p99), beside a bare Message_lib sending the same
// bodies to the same peer in the same run. Each side sends its 1,000 in one burst from the main
// thread; the latencies include the wait in the queues. Per side, from its first call: when its calls
// ended, its first and last arrival and the delivery between them. Then the peak thread count of the
// process during an invitation to 500 numbers.
//
// Sending while receiving: per round, 40 TEXT messages sent through the facade one every 10 ms,
// first alone, then while a third library sends the user 1,000 messages flat out (each stored by
// the adapter as it comes): the latency from the call to the peer's arrival (p50, p99 over all
// rounds) of both, and how many of the incoming were stored when the last of the sends was made
// (counted as the adapter announces them: a count on the main thread would hold that send's store).
// Beside them the bare library sends 40 the same way before and after the facade's: the broker's
// and the peer's part of the way, with and without the incoming burst.
//
// The broker's pace drifts over a run by more than the difference being measured, so the two sides
// take turns in rounds (bare, then facade) and each round's ratio compares neighbours; the summary
// is the median over the rounds.
//
// Usage: bench_imsend [folder on the disk to hold the database (default: the current folder)] [rounds (default 5)]

#include "ImRoad.h"
#include "ServingWait.h"
#include "benchhome.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/instancemessage.h"
#include "phoneqapplication.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kUser = QStringLiteral("1001");
const QString kBare = QStringLiteral("1009");
const QString kPeer = QStringLiteral("peer");
const QString kDomain = QStringLiteral("d");
const QString kFlooder = QStringLiteral("1008");
const int kMessages = 1000;
const int kInvited = 500;
const int kPaced = 40;
const int kPaceMs = 10;
// How long a message may take to arrive on a busy machine, and a report to be made.
const int kArrivalTimeoutMs = 120000;
const int kReportWaitMs = 30000;

QString body(int round, int i)
{
    return QStringLiteral("bench message %1.%2: the quick brown fox jumps over the lazy dog").arg(round).arg(i);
}

QString wire(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"message_text", text}}).toJson(QJsonDocument::Compact));
}

struct Run
{
    double perSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0;
    // From the first call: the last call, the first and the last arrival.
    double callsMs = 0, firstMs = 0, lastMs = 0;
    bool complete = false;
};

// Latencies of the messages the peer got from `from`, matched to their call times by body.
Run measure(const ImRoad &road, const QString &from, int round, const std::vector<Clock::time_point> &called)
{
    QHash<QString, int> indexOf;
    for (int i = 0; i < kMessages; ++i)
        indexOf.insert(wire(body(round, i)), i);
    std::vector<double> latencies;
    Clock::time_point first = Clock::time_point::max();
    Clock::time_point last = called.front();
    for (const Received &m : road.peerEvents.messageList()) {
        if (m.from != from || !indexOf.contains(m.body))
            continue;
        latencies.push_back(std::chrono::duration<double, std::milli>(m.arrived - called[indexOf[m.body]]).count());
        first = std::min(first, m.arrived);
        last = std::max(last, m.arrived);
    }
    Run run;
    run.complete = int(latencies.size()) == kMessages;
    if (latencies.empty())
        return run;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))]; };
    run.p50 = at(0.50);
    run.p90 = at(0.90);
    run.p99 = at(0.99);
    run.perSecond = latencies.size() / std::chrono::duration<double>(last - called.front()).count();
    const auto sinceFirstCall
        = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - called.front()).count(); };
    run.callsMs = sinceFirstCall(called.back());
    run.firstMs = sinceFirstCall(first);
    run.lastMs = sinceFirstCall(last);
    return run;
}

int arrivedFrom(const ImRoad &road, const QString &from)
{
    int count = 0;
    for (const Received &m : road.peerEvents.messageList())
        count += m.from == from ? 1 : 0;
    return count;
}

int auditRequests(const ImRoad &road)
{
    int count = 0;
    for (const FakeHttpServer::Request &request : road.http.requests())
        count += request.path == QStringLiteral("/mobile/writeOperateLog.do") ? 1 : 0;
    return count;
}

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The main thread serves its events as the program's own loop does: a wait that sleeps between
// rounds of events would hold each of the facade's main-thread stores up to its pause.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = kArrivalTimeoutMs)
{
    return servingwait::until(condition, timeoutMs, 5);
}

// A wait that ran out ends the run with what was missing: waited for again at every later step, it
// kept a run going for tens of minutes.
bool arrivedOrFail(const std::function<int()> &count, int expected, const char *what)
{
    if (waitFor([&] { return count() >= expected; }))
        return true;
    std::fprintf(stderr, "bench_imsend: %s: %d of %d within %d s, giving up\n", what, count(), expected,
                 kArrivalTimeoutMs / 1000);
    return false;
}

// The operation-log reports of the sends made so far: waited for until all are made or the
// adapter has none left to make. A report whose session cookie request timed out is dropped (the
// log says so) and never comes: counted, not waited for.
int reportsMissing(const ImRoad &road, int expected)
{
    waitFor([&] { return auditRequests(road) >= expected; }, kReportWaitMs);
    if (auditRequests(road) < expected)
        AbstractImSDK::waitForSendLogs(kReportWaitMs);
    return std::max(0, expected - auditRequests(road));
}

// The messages the user stored from an account.
int storedFrom(const QString &account)
{
    const QVector<QSqlRecord> rows
        = DataBase::execQuery(QStringLiteral("select count(*) from sms_messages where real_address=?"), {account});
    return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
}

double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * values.size()))];
}

// kPaced texts sent one every kPaceMs; their latencies to the peer's arrival are added to the list
// once all have arrived. False when some never came.
bool pacedSends(const std::function<void(const QString &)> &send, const ImRoad &road, const QString &label,
                std::vector<double> &latencies, const std::function<void()> &afterCalls = {})
{
    QHash<QString, int> indexOf;
    std::vector<Clock::time_point> called(kPaced);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kPaced; ++i) {
        const QString text = QStringLiteral("%1 paced %2").arg(label).arg(i);
        indexOf.insert(wire(text), i);
        const Clock::time_point due = start + std::chrono::milliseconds(i * kPaceMs);
        servingwait::until([&] { return Clock::now() >= due; }, 60000, 1);
        called[i] = Clock::now();
        send(text);
    }
    if (afterCalls)
        afterCalls();
    const auto arrived = [&] {
        int count = 0;
        for (const Received &m : road.peerEvents.messageList())
            count += indexOf.contains(m.body) ? 1 : 0;
        return count;
    };
    if (!arrivedOrFail(arrived, kPaced, qPrintable(label + QStringLiteral(": sends at the peer"))))
        return false;
    for (const Received &m : road.peerEvents.messageList())
        if (indexOf.contains(m.body))
            latencies.push_back(
                std::chrono::duration<double, std::milli>(m.arrived - called[indexOf.value(m.body)]).count());
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void printRun(const char *name, const Run &run)
{
    std::printf("%-34s %10.0f %9.1f %9.1f %9.1f%s\n", name, run.perSecond, run.p50, run.p90, run.p99,
                run.complete ? "" : "  (incomplete)");
}

// Where the time goes: a side's p99 is at least its delivery (first to last arrival) less its own
// calls, which the bare library spends publishing.
void printTimeline(const char *name, const Run &run)
{
    std::printf("%-34s %10.1f %9.1f %9.1f %9.1f\n", name, run.callsMs, run.firstMs, run.lastMs,
                run.lastMs - run.firstMs);
}

} // namespace

int main(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    bench::BenchHome home(base, "bench_imsend");
    if (!home.isValid())
        return 1;
    bench::installQuietLog();

    PhoneQApplication app(argc, argv);
    bench::BenchHome::openUserDatabase(kUser);

    ImRoad road(kUser, kPeer, kDomain);
    if (!road.start()) {
        std::fprintf(stderr, "the broker, the peer or the sign-in did not come up\n");
        return 1;
    }
    ImEventRecorder bareEvents;
    Message_lib bare(&bareEvents, &bareEvents, "dev-bench-bare", "bare");
    bare.registerToImServer(QStringLiteral("127.0.0.1"), road.broker->port(), kBare, QString(), 5, kDomain, QString());
    if (!waitFor([&] { return bareEvents.connectedCount > 0; })) {
        std::fprintf(stderr, "the bare library did not connect\n");
        return 1;
    }
    auto *facade = new InstanceMessage();
    // A run that gave up still signs out and stops its broker: a process left behind would keep its port.
    const auto giveUp = [&] {
        delete facade;
        road.stop();
        return 1;
    };

    // In each round the reference first, so that the facade's reports still running cannot slow it.
    std::vector<Run> references, viaFacades;
    int missingReports = 0;
    int arrivedBare = 0, arrivedFacade = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Clock::time_point> bareCalled(kMessages);
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int i = 0; i < kMessages; ++i) {
            bareCalled[i] = Clock::now();
            bare.sendTextMessageTo(QString(), kPeer, 5, wire(body(round, i)), MESSAGE_BODY_TEXT, false,
                                   InstanceMessage::newMessageUuid(), now);
        }
        arrivedBare += kMessages;
        if (!arrivedOrFail([&] { return arrivedFrom(road, road.jid(kBare)); }, arrivedBare,
                           "bare library's messages at the peer"))
            return giveUp();
        references.push_back(measure(road, road.jid(kBare), round, bareCalled));

        std::vector<Clock::time_point> facadeCalled(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            facadeCalled[i] = Clock::now();
            facade->sendTextMessageTo(kPeer, body(round, i), InstanceMessage::TEXT, QString(), false);
        }
        arrivedFacade += kMessages;
        if (!arrivedOrFail([&] { return arrivedFrom(road, road.jid(kUser)); }, arrivedFacade,
                           "facade's messages at the peer"))
            return giveUp();
        viaFacades.push_back(measure(road, road.jid(kUser), round, facadeCalled));
        // The facade's stores and reports end before the next round's reference starts.
        missingReports = reportsMissing(road, arrivedFacade);
    }

    // Sending while receiving, against sending alone, in turns.
    ImEventRecorder flooderEvents;
    Message_lib flooder(&flooderEvents, &flooderEvents, "dev-bench-flooder", "flooder");
    flooder.registerToImServer(QStringLiteral("127.0.0.1"), road.broker->port(), kFlooder, QString(), 5, kDomain,
                               QString());
    if (!waitFor([&] { return flooderEvents.connectedCount > 0; })) {
        std::fprintf(stderr, "the flooding library did not connect\n");
        return giveUp();
    }
    // The bare library's sends take the same broker to the same peer without the adapter: what the
    // incoming messages cost the broker's part of the way.
    const auto viaFacade
        = [&](const QString &text) { facade->sendTextMessageTo(kPeer, text, InstanceMessage::TEXT, QString(), false); };
    const auto viaBare = [&](const QString &text) {
        bare.sendTextMessageTo(QString(), kPeer, 5, wire(text), MESSAGE_BODY_TEXT, false,
                               InstanceMessage::newMessageUuid(),
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    };
    std::vector<double> alone, whileReceiving, bareAlone, bareWhileReceiving, storedAtLastSend;
    std::atomic<int> announced {0};
    QObject::connect(
        AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::newImMessageRecieved, &app,
        [&announced] { ++announced; }, Qt::DirectConnection);
    int flooded = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!pacedSends(viaBare, road, QStringLiteral("bare alone %1").arg(round), bareAlone))
            return giveUp();
        if (!pacedSends(viaFacade, road, QStringLiteral("alone %1").arg(round), alone))
            return giveUp();
        arrivedFacade += kPaced;
        missingReports = reportsMissing(road, arrivedFacade);

        const int announcedBefore = announced;
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int i = 0; i < kMessages; ++i)
            flooder.sendTextMessageTo(QString(), kUser, 5, wire(body(1000 + round, i)), MESSAGE_BODY_TEXT, false,
                                      InstanceMessage::newMessageUuid(), now);
        flooded += kMessages;
        if (!pacedSends(viaFacade, road, QStringLiteral("receiving %1").arg(round), whileReceiving,
                        [&] { storedAtLastSend.push_back(announced - announcedBefore); }))
            return giveUp();
        if (!pacedSends(viaBare, road, QStringLiteral("bare receiving %1").arg(round), bareWhileReceiving))
            return giveUp();
        if (!arrivedOrFail([&] { return storedFrom(kFlooder); }, flooded, "incoming messages stored"))
            return giveUp();
        arrivedFacade += kPaced;
        missingReports = reportsMissing(road, arrivedFacade);
    }

    // The invitation: the process's threads sampled every millisecond until the last report.
    QStringList numbers;
    for (int i = 0; i < kInvited; ++i)
        numbers << QStringLiteral("2%1").arg(i, 6, 10, QLatin1Char('0'));
    const int auditsBefore = auditRequests(road);
    std::atomic<bool> sampling {true};
    std::atomic<int> peak {0};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), threadCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The sampler counts itself in both figures.
    const int threadsBefore = threadCount();
    const Clock::time_point invited = Clock::now();
    bool reloaded = false;
    QObject::connect(facade, &InstanceMessage::groupListChanged, [&] { reloaded = true; });
    facade->sendInviteMessageTo(QStringLiteral("join us"), numbers, {});
    const bool reloadedInTime = waitFor([&] { return reloaded; });
    const int invitationReportsMissing = reportsMissing(road, auditsBefore + kInvited);
    const bool invitationDone = reloadedInTime && invitationReportsMissing == 0;
    missingReports += invitationReportsMissing;
    const double invitationMs = std::chrono::duration<double, std::milli>(Clock::now() - invited).count();
    sampling = false;
    sampler.join();

    std::printf("%d TEXT messages to one peer over a local broker (stored, audited to a stub, published), "
                "%d rounds of bare then facade\n",
                kMessages, rounds);
    std::vector<double> rateRatios, p50Ratios, p99Ratios;
    for (int round = 0; round < rounds; ++round) {
        const Run &viaFacade = viaFacades[round];
        const Run &reference = references[round];
        const std::string label = "round " + std::to_string(round + 1);
        std::printf("\n%-34s %10s %9s %9s %9s\n", label.c_str(), "msg/s", "p50 ms", "p90 ms", "p99 ms");
        printRun("facade sendTextMessageTo", viaFacade);
        printRun("bare Message_lib::sendTextMessageTo", reference);
        rateRatios.push_back(viaFacade.perSecond / std::max(0.001, reference.perSecond));
        p50Ratios.push_back(viaFacade.p50 / std::max(0.001, reference.p50));
        p99Ratios.push_back(viaFacade.p99 / std::max(0.001, reference.p99));
        std::printf("%-34s %10.2f %9.1f %9.1f %9.1f\n", "ratio facade / bare", rateRatios.back(), p50Ratios.back(),
                    viaFacade.p90 / std::max(0.001, reference.p90), p99Ratios.back());
        std::printf("%-34s %10s %9s %9s %9s\n", "ms from the first call", "calls end", "first in", "last in",
                    "delivery");
        printTimeline("facade sendTextMessageTo", viaFacade);
        printTimeline("bare Message_lib::sendTextMessageTo", reference);
    }
    std::printf("\n%-34s %10.2f %9.2f %9s %9.2f\n", "median ratio over the rounds", median(rateRatios),
                median(p50Ratios), "", median(p99Ratios));
    const double aloneP99 = percentile(alone, 0.99), busyP99 = percentile(whileReceiving, 0.99);
    std::printf("\nsending while %d messages come in flat out: %d sends a round, one every %d ms\n", kMessages, kPaced,
                kPaceMs);
    std::printf("%-34s %10s %9s %9s\n", "", "sends", "p50 ms", "p99 ms");
    std::printf("%-34s %10d %9.1f %9.1f\n", "facade, nothing coming in", int(alone.size()), percentile(alone, 0.5),
                aloneP99);
    std::printf("%-34s %10d %9.1f %9.1f\n", "facade, 1,000 coming in", int(whileReceiving.size()),
                percentile(whileReceiving, 0.5), busyP99);
    std::printf("%-34s %10s %9.2f %9.2f\n", "ratio coming in / nothing", "",
                percentile(whileReceiving, 0.5) / std::max(0.001, percentile(alone, 0.5)),
                busyP99 / std::max(0.001, aloneP99));
    std::printf("%-34s %10d %9.1f %9.1f\n", "bare library, nothing coming in", int(bareAlone.size()),
                percentile(bareAlone, 0.5), percentile(bareAlone, 0.99));
    std::printf("%-34s %10d %9.1f %9.1f\n", "bare library, 1,000 coming in", int(bareWhileReceiving.size()),
                percentile(bareWhileReceiving, 0.5), percentile(bareWhileReceiving, 0.99));
    std::printf("%-34s %10.0f (median of the rounds, of %d)\n", "stored at the last send", median(storedAtLastSend),
                kMessages);

    if (missingReports > 0)
        std::printf("operation-log reports not made (dropped by the adapter, see its log): %d\n", missingReports);
    std::printf("\ninvitation to %d numbers%s: %.0f ms to the last report\n", kInvited,
                invitationDone ? "" : " (incomplete)", invitationMs);
    std::printf("%-34s %10d\n", "process threads before", threadsBefore);
    std::printf("%-34s %10d\n", "peak during the invitation", peak.load());
    std::printf("%-34s %10d\n", "added by the invitation", peak.load() - threadsBefore);

    delete facade;
    road.stop();
    return 0;
}
