// Conversion of a room-list reply into rooms (MeetingInterface::Json2MeetingRoomList) for 10, 100
// and 1,000 rooms of 50 members each, beside QJsonDocument::fromJson of the same payload, measured
// in the same run; the ratio says how many parses of the reply one conversion costs.
//
// Usage: bench_meetinglist

#include "meeting/meetinginterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int kMembers = 50;

QByteArray payload(int rooms)
{
    QJsonArray conferences;
    for (int r = 0; r < rooms; ++r) {
        QJsonArray members;
        for (int m = 0; m < kMembers; ++m) {
            members.append(QJsonObject {
                {"id", r * kMembers + m},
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
            {"last_running_time", "2026-12-14 08:00:00"},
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
    return 0;
}
