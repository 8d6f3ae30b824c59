// The first full room list of a sign-in, 200 rooms of 50 members each with every member's profile
// known (so no look-ups run), applied by the IM adapter from a worker thread as the IM library's
// room worker does, into a fresh database: the total time and the main thread's busy time (CPU
// time), beside the same rows written by the sqlite3 tool in one transaction in the same run.
//
// Usage: bench_roomrefresh [folder on the disk to measure (default: the current folder)]

#include "benchhome.h"
#include "contact/contactmanager.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "libchatwire/room.h"
#include "phoneqapplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

const char kOwn[] = "10000000000";
const char kDomain[] = "bench.invalid";
const int kRooms = 200;
const int kMembers = 50;

// Member 0 of each room is the signed-in user; the others get an id of their own, padded to three
// digits so that room and number cannot run together: member(7, 12) gives "2007012".
QString member(int room, int n)
{
    return n == 0 ? QString(kOwn) : QString("2%1%2").arg(room, 3, 10, QChar('0')).arg(n, 3, 10, QChar('0'));
}

QString full(const QString &plain)
{
    return plain + '@' + kDomain;
}

QString roomList()
{
    // The list holds 200 x 50 = 10000 memberships but 9801 different people, since the user is in
    // every room and the other 49 members of each room are in no other.
    QJsonArray rooms;
    for (int r = 0; r < kRooms; ++r) {
        Room room;
        room.jid = full(QString("room%1").arg(r)).toStdString();
        room.name = QString("Room %1").arg(r).toStdString();
        // Member 1 is the creator, not the signed-in user; referenceScript gives the same member a
        // member_type of 1.
        room.creater = full(member(r, 1)).toStdString();
        for (int m = 0; m < kMembers; ++m) {
            const std::string id = full(member(r, m)).toStdString();
            room.members[id] = new Member {id, member(r, m).toStdString(), ""};
        }
        // Each array entry is an object with a single key, the room's full id, holding the room's
        // own JSON.
        rooms.append(QJsonObject {{QString::fromStdString(room.jid), room.toJson()}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{"jid", full(kOwn)}, {"name", kOwn}, {"rooms", rooms}}).toJson(QJsonDocument::Compact));
}

// Makes an SQL string literal, doubling single quotes inside the text: it's becomes 'it''s'.
QString quoted(const QString &text)
{
    return '\'' + QString(text).replace('\'', "''") + '\'';
}

// The rows the refresh writes, as one transaction for the sqlite3 tool.
QByteArray referenceScript()
{
    // Without the explicit transaction sqlite3 would commit each of the 10200 inserts on its own,
    // and the reference would mostly measure commits.
    QString sql = "BEGIN;\n";
    for (int r = 0; r < kRooms; ++r) {
        const QString room = full(QString("room%1").arg(r));
        sql += QString("insert into grouptalk (url_id, url_full, name, active, pic_path, type, join_time) "
                       "values (%1, %2, %3, 1, '', 0, '');\n")
                   .arg(quoted(QString("room%1").arg(r)), quoted(room), quoted(QString("Room %1").arg(r)));
        // The id fills both member_url_id and member_name, as %3 appears twice; %4 is left for the
        // second arg call.
        for (int m = 0; m < kMembers; ++m)
            sql += QString("insert into contact_grouptalk (room_url_full, member_url_full, member_url_id, member_name, "
                           "active, member_type) values (%1, %2, %3, %3, 1, %4);\n")
                       .arg(quoted(room), quoted(full(member(r, m))), quoted(member(r, m)))
                       .arg(m == 1 ? 1 : 0);
    }
    sql += "COMMIT;\n";
    return sql.toUtf8();
}

// Counts only the calling thread's CPU time, not time spent asleep or blocked. A difference
// therefore makes sense only between two calls on the same thread, as main and the room worker
// each do for themselves.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    bench::BenchHome home(base, "bench_roomrefresh");
    if (!home.isValid())
        return 1;
    bench::installQuietLog();

    PhoneQApplication app(argc, argv);
    const QString file = bench::BenchHome::openUserDatabase(kOwn);
    const QString rawFile = home.path() + "/raw.sqlite";
    // Copied before any contact or room is added, so the sqlite3 tool gets the database as it was
    // just opened; the script creates no tables itself.
    QFile::copy(file, rawFile);

    // Every member's profile is known, the user's own included: name and picture.
    ContactManager *contacts = ContactManager::getInstance();
    contacts->insertContact(kOwn, "Me", "/nonexistent/head.png", QString(), "B");
    // Starts at 1 because member 0 is the user, inserted just above.
    for (int r = 0; r < kRooms; ++r)
        for (int m = 1; m < kMembers; ++m)
            contacts->insertContact(member(r, m), "Member " + member(r, m), "/nonexistent/head.png", QString(), "B");
    const auto allKnown = [&] {
        for (int r = 0; r < kRooms; ++r)
            for (int m = 0; m < kMembers; ++m)
                if (contacts->contactNeedUpdate(member(r, m)))
                    return false;
        return true;
    };
    // Waits for the profiles before any timer starts, so that storing them is not counted in the
    // refresh.
    bench::serveUntil(allKnown);

    KorvaneImSDK *adapter = KorvaneImSDK::instace();
    adapter->start();
    bench::serveUntil([&] { return adapter->isRunning(); });
    // Built ahead of the timers, so the cost of making the JSON stays out of the figures.
    const QString json = roomList();

    std::atomic<bool> done {false};
    double workerBusy = 0;
    const double mainCpuBefore = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    QThread *roomWorker = QThread::create([&] {
        const double before = threadCpuMs();
        // Runs on the worker, so threadCpuMs around it gives the worker's share alone.
        adapter->MucServiceRefresh(json);
        workerBusy = threadCpuMs() - before;
        // Set last: once the main thread sees it, the refresh call has returned and workerBusy is
        // written.
        done = true;
    });
    roomWorker->start();
    // Blocking in roomWorker->wait() here instead would leave anything queued to the main thread
    // unserved. The CPU time this waiting itself takes is part of mainBusy.
    bench::serveUntil([&] { return done.load(); });
    const qint64 total = timer.elapsed();
    const double mainBusy = threadCpuMs() - mainCpuBefore;
    // done is set slightly before the thread ends, and a QThread must not be deleted while it is
    // still running.
    roomWorker->wait();
    delete roomWorker;
    // Checked again after the run, because a profile that went missing meanwhile could have set
    // off look-ups inside the timed span.
    if (!allKnown())
        std::fprintf(stderr, "the contact cache lost profiles: the figures include profile look-ups\n");

    QProcess sqlite;
    QElapsedTimer rawTimer;
    // The reference time includes starting the tool and building the script, not just the inserts.
    rawTimer.start();
    sqlite.start("sqlite3", {rawFile});
    sqlite.write(referenceScript());
    // Ends the tool's input so that it exits; otherwise the wait below, which has no time limit,
    // would not return.
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    const qint64 raw = rawTimer.elapsed();
    if (sqlite.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", sqlite.readAllStandardError().constData());

    std::printf("%d rooms x %d members, every profile known, fresh database in %s\n", kRooms, kMembers,
                qPrintable(home.path()));
    std::printf("%-40s %10s\n", "", "ms");
    std::printf("%-40s %10lld\n", "MucServiceRefresh, total", static_cast<long long>(total));
    std::printf("%-40s %10.0f\n", "MucServiceRefresh, main thread busy", mainBusy);
    std::printf("%-40s %10.0f\n", "MucServiceRefresh, room worker busy", workerBusy);
    std::printf("%-40s %10lld\n", "sqlite3 tool, one transaction", static_cast<long long>(raw));
    // The reference is in whole milliseconds and could be 0, so the divisor is kept at 1 or more.
    std::printf("%-40s %10.1f\n", "ratio total / sqlite3", double(total) / qMax<qint64>(1, raw));
    return 0;
}
