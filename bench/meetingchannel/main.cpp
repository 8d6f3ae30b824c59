// The meeting client's event channel under a flood of notices: the fixture pushes 1,000 NOTICE
// frames a second for 10 s (room-list, member-list and relayed codes in turn). Printed: frames
// handled per second, the CPU time of the client's worker thread, and the room-list and
// member-list requests the burst caused (the coalescing allows at most one of each a second),
// beside a bare QWebSocket client on a thread of its own that reads the same frames in the
// same run.
//
// Usage: bench_meetingchannel [seconds]

#include "MeetingServer.h"
#include "TestEnvironment.h"
#include "benchhome.h"
#include "meeting/meetinginterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

const int kPerSecond = 1000;

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// CPU time of the thread obj lives on, read there.
double cpuMsOf(QObject *obj)
{
    double ms = 0;
    QMetaObject::invokeMethod(
        obj, [&ms] { ms = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    return ms;
}

QByteArray conference()
{
    QJsonArray members;
    for (int i = 0; i < 20; ++i)
        members.append(QJsonObject {{"id", 100 + i}, {"number", QString::number(8000 + i)}, {"status", 5}});
    return QJsonDocument(QJsonObject {{"result", "success"},
                                      {"conference", QJsonObject {{"id", 7}, {"members", members}}},
                                      {"members", members}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment environment;
    bench::offscreenUnlessDisplayed();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;

    MeetingServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the meeting server fixture did not start\n");
        return 1;
    }
    server.grantToken(QStringLiteral("t1"));
    server.setJson(QStringLiteral("req_get_conf_list"), R"({"result":"success","conferences":[]})");
    server.setJson(QStringLiteral("req_sub_conf_events"), conference());
    server.setJson(QStringLiteral("get_member_list"), conference());

    MeetingInterface client;
    client.start();
    std::atomic<int> handled {0};
    QObject::connect(
        &client, &MeetingInterface::noticeSignal, &client, [&handled] { ++handled; }, Qt::DirectConnection);
    if (!QTest::qWaitFor([&] { return client.getIsReady(); }, 20000))
        return 1;
    client.registerMeeting(server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"), QStringLiteral("bench"));
    client.startHeartbeat(24 * 3600);
    if (!server.waitForFrames(QStringLiteral("BIND"), 1)
        || !server.waitForRequests(QStringLiteral("req_get_conf_list"), 1))
        return 1;
    client.setCurrMeetingRooomId(7, false, false);
    if (!QTest::qWaitFor([&] { return client.getCurrMeetingRooomId() == 7; }, 20000))
        return 1;

    // The reference: a bare socket on its own thread, reading the same channel.
    QThread bareThread;
    bareThread.start();
    auto *bare = new QWebSocket;
    std::atomic<int> bareFrames {0};
    bare->moveToThread(&bareThread);
    QObject::connect(bare, &QWebSocket::textMessageReceived, bare, [&bareFrames] { ++bareFrames; });
    QString channel = server.baseUrl() + QStringLiteral("/api/media/conference/");
    channel.replace(QLatin1String("http://"), QLatin1String("ws://"));
    QMetaObject::invokeMethod(bare, [bare, channel] { bare->open(QUrl(channel)); });
    if (!server.waitForChannels(2))
        return 1;

    const QString list = QStringLiteral("req_get_conf_list");
    const QString membersEndpoint = QStringLiteral("get_member_list");
    const int listsBefore = server.requestCount(list);
    const int membersBefore = server.requestCount(membersEndpoint);
    const int handledBefore = handled;
    const double clientCpu = cpuMsOf(&client);
    const double bareCpu = cpuMsOf(bare);
    const QList<QByteArray> frames {
        R"({"type":"NOTICE","code":0,"conf_id":7})",
        R"({"type":"NOTICE","code":11,"conf_id":7})",
        R"({"type":"NOTICE","code":18,"conf_id":7,"text":"relayed only"})",
        R"({"type":"CONFERENCE_STATE"})",
    };
    const int total = kPerSecond * seconds;
    // Only NOTICE frames reach noticeSignal.
    const int notices = total - total / frames.size();

    QElapsedTimer elapsed;
    elapsed.start();
    server.pushRepeatedly(frames, kPerSecond, seconds * 1000);
    const bool complete = QTest::qWaitFor(
        [&] { return !server.isPushing() && handled - handledBefore >= notices && bareFrames >= total; },
        seconds * 1000 + 60000);
    const double wallMs = elapsed.elapsed();
    // Refreshes still pending from the last frames.
    QTest::qWait(1500);

    const double clientCpuMs = cpuMsOf(&client) - clientCpu;
    const double bareCpuMs = cpuMsOf(bare) - bareCpu;
    const int lists = server.requestCount(list) - listsBefore;
    const int memberReads = server.requestCount(membersEndpoint) - membersBefore;

    std::printf("meeting channel: %d frames pushed over %d s (%d NOTICE), %.0f ms until all were read\n", total,
                seconds, notices, wallMs);
    if (!complete)
        std::printf("not every frame arrived within a minute after the last was sent\n");
    std::printf("%-28s %14s %12s %14s\n", "", "frames read", "frames/s", "thread CPU ms");
    std::printf("%-28s %14d %12.0f %14.1f\n", "MeetingInterface (notices)", handled - handledBefore,
                (handled - handledBefore) * 1000.0 / wallMs, clientCpuMs);
    std::printf("%-28s %14d %12.0f %14.1f\n", "bare QWebSocket (reference)", int(bareFrames),
                bareFrames * 1000.0 / wallMs, bareCpuMs);
    std::printf("CPU per frame: client %.1f us, bare socket %.1f us (ratio %.1f)\n", clientCpuMs * 1000.0 / total,
                bareCpuMs * 1000.0 / total, bareCpuMs > 0 ? clientCpuMs / bareCpuMs : 0.0);
    std::printf("requests caused: %d room-list (%.2f/s), %d member-list (%.2f/s); at most 1/s each expected\n", lists,
                lists * 1000.0 / wallMs, memberReads, memberReads * 1000.0 / wallMs);

    QObject::connect(&bareThread, &QThread::finished, bare, &QObject::deleteLater);
    bareThread.quit();
    bareThread.wait();
    return 0;
}
