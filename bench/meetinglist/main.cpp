// Conversion of a room-list reply into rooms (MeetingInterface::Json2MeetingRoomList) for 10, 100
// and 1,000 rooms of 50 members each, beside QJsonDocument::fromJson of the same payload, measured
// in the same run; the ratio says how many parses of the reply one conversion costs.
//
// Then the meeting engine's rebuild of its room lists from the client's cache (every list cleared,
// refilled and sorted on lastRunningTime), beside a plain sort of the same rooms on times parsed
// once per room and fromJson of the payload, up to 10,000 rooms (of 2 members). The rooms have distinct times, so
// the sort does real work.
//
// Usage: bench_meetinglist

#include "MeetingServer.h"
#include "TestEnvironment.h"
#include "benchhome.h"
#include "meeting/meetingengine.h"
#include "meeting/meetinginterface.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

const int kMembers = 50;

QByteArray payload(int rooms, int memberCount = kMembers)
{
    QJsonArray conferences;
    for (int r = 0; r < rooms; ++r) {
        QJsonArray members;
        for (int m = 0; m < memberCount; ++m) {
            members.append(QJsonObject {
                {"id", r * memberCount + m},
                {"name", QStringLiteral("Member %1").arg(m)},
                {"number", QStringLiteral("8%1").arg(m, 3, 10, QLatin1Char('0'))},
                {"conf_id", r + 1},
                {"busy", m % 3 == 0},
                {"busy_in_conf_id", r + 1},
                {"online", m % 2 == 0},
                {"status", 5},
                {"role", m == 0 ? 1 : 3},
                {"last_status_time", "2026-12-14 09:00:00"},
                {"muted_by", ""},
                {"realtime_detail", QJsonObject {{"flags", QJsonObject {{"can_speak", m % 4 != 0}}}}},
                {"reuesting",
                 m % 10 == 0 ? QJsonArray {QJsonObject {{"type", 1}, {"status", 0}, {"index", m}}} : QJsonArray {}},
            });
        }
        conferences.append(QJsonObject {
            {"id", r + 1},
            {"name", QStringLiteral("Conference %1").arg(r + 1)},
            {"ownerId", "8000"},
            {"creatorId", "8000"},
            {"zone", 2},
            {"type", 0},
            {"call_number", QStringLiteral("7%1").arg(r + 1, 4, 10, QLatin1Char('0'))},
            {"pin", "1234"},
            {"desc", "benchmark room"},
            {"connect_count", 20},
            {"call_type", 0},
            {"extra_data", ""},
            {"you_are_in", true},
            // Distinct, and not in list order.
            {"last_running_time",
             QDateTime(QDate(2026, 12, 14), QTime(8, 0))
                 .addSecs(-((r * 7919) % rooms) * 60)
                 .toString("yyyy-MM-dd HH:mm:ss")},
            {"join_number", QStringLiteral("9%1").arg(r + 1, 5, 10, QLatin1Char('0'))},
            {"create_time", "2026-12-01 08:00:00"},
            {"conference_real_detail", QJsonObject {{"start_datetime", "2026-12-14 08:00:00"}, {"running", true}}},
            {"order_para",
             QJsonObject {{"start_time", "2026-12-14 08:00:00"}, {"end_time", "2026-12-14 09:00:00"}, {"type", 1}}},
            {"meeting_record_arr", QJsonArray {QJsonObject {{"record_id", r}, {"record_uuid", "u"}}}},
            {"members", members},
        });
    }
    return QJsonDocument(QJsonObject {{"result", "success"}, {"conferences", conferences}})
        .toJson(QJsonDocument::Compact);
}

double medianMs(int repeats, const std::function<void()> &run)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The reference sort: each room's time parsed once, then the same order.
void sortParsedOnce(QVector<MeetingRoom> rooms)
{
    QVector<QPair<qint64, int>> keys;
    keys.reserve(rooms.size());
    for (int i = 0; i < rooms.size(); ++i) {
        const QDateTime time
            = QDateTime::fromString(rooms.at(i).lastRunningTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        keys.append({time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i});
    }
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    QVector<MeetingRoom> sorted;
    sorted.reserve(rooms.size());
    for (const auto &key : keys)
        sorted.append(rooms.at(key.second));
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment environment;
    bench::offscreenUnlessDisplayed();
    QApplication app(argc, argv);
    // The engine writes a line per room; the figures are of the work, not of the terminal.
    qInstallMessageHandler(quiet);
    // Not started: the conversions need neither the worker thread nor the server.
    MeetingInterface client;

    std::printf("%-8s %12s %14s %24s %8s\n", "rooms", "payload KiB", "fromJson ms", "Json2MeetingRoomList ms", "ratio");
    for (const int rooms : {10, 100, 1000}) {
        const QByteArray json = payload(rooms);
        const int repeats = rooms >= 1000 ? 5 : 21;
        QJsonObject reply;
        const double parse = medianMs(repeats, [&] { reply = QJsonDocument::fromJson(json).object(); });
        int converted = 0;
        const double convert = medianMs(repeats, [&] {
            QVector<MeetingRoom> list;
            QMetaObject::invokeMethod(&client, "Json2MeetingRoomList", Qt::DirectConnection,
                                      Q_RETURN_ARG(QVector<MeetingRoom>, list), Q_ARG(QJsonObject &, reply));
            converted = list.size();
        });
        if (converted != rooms) {
            std::fprintf(stderr, "converted %d rooms of %d\n", converted, rooms);
            return 1;
        }
        std::printf("%-8d %12.1f %14.3f %24.3f %8.2f\n", rooms, json.size() / 1024.0, parse, convert, convert / parse);
    }

    // The engine over a client that fetched each list from the fixture server.
    MeetingServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the meeting server fixture did not start\n");
        return 1;
    }
    server.grantToken(QStringLiteral("t1"));
    MeetingInterface served;
    served.start();
    if (!QTest::qWaitFor([&] { return served.getIsReady(); }, 20000))
        return 1;
    MeetingEngine engine(&served);
    std::printf("\n%-8s %14s %18s %22s %12s %12s\n", "rooms", "fromJson ms", "sort parsed once ms", "engine rebuild ms",
                "vs fromJson", "vs sort");
    bool registered = false;
    for (const int rooms : {10, 100, 1000, 10000}) {
        // 10,000 rooms of 50 members would outlast the client's read limit: 2 members each there.
        const QByteArray json = payload(rooms, rooms >= 10000 ? 2 : kMembers);
        server.setJson(QStringLiteral("req_get_conf_list"), json);
        const int requests = server.requestCount(QStringLiteral("req_get_conf_list"));
        if (!registered) {
            served.registerMeeting(server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                                   QStringLiteral("bench"));
            served.startHeartbeat(24 * 3600);
            registered = true;
        } else {
            served.getMeetingList();
        }
        if (!server.waitForRequests(QStringLiteral("req_get_conf_list"), requests + 1)
            || !QTest::qWaitFor([&] { return served.getMeetingRoomList().size() == rooms; }, 60000)) {
            std::fprintf(stderr, "the client did not fetch %d rooms\n", rooms);
            return 1;
        }
        QCoreApplication::processEvents();
        const int repeats = rooms >= 10000 ? 3 : rooms >= 1000 ? 5 : 21;
        const double parse = medianMs(repeats, [&] { QJsonDocument::fromJson(json); });
        const QVector<MeetingRoom> cached = served.getMeetingRoomList();
        const double once = medianMs(repeats, [&] { sortParsedOnce(cached); });
        const double rebuild = medianMs(repeats, [&] { engine.modelChangedSlot(MODEL_MEETING_LIST); });
        if (engine.getMeetingModel()->rowCount() != rooms) {
            std::fprintf(stderr, "the engine lists %d rooms of %d\n", engine.getMeetingModel()->rowCount(), rooms);
            return 1;
        }
        std::printf("%-8d %14.3f %18.3f %22.3f %12.2f %12.2f\n", rooms, parse, once, rebuild, rebuild / parse,
                    rebuild / once);
    }
    served.stop();
    return 0;
}
