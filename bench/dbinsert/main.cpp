// Messages per second stored through DataBase::insertMessage from a worker thread, with 10k and
// 100k messages already in the file, beside raw SQLite prepared inserts into a copy of the same
// file on the same disk, measured in the same run. The insert path is also measured without its
// indexes, to show what they are worth.
//
// Usage: bench_dbinsert [folder on the disk to measure (default: the current folder)] [inserts per run]

#include "benchhome.h"
#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "phoneqapplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

const char kOwn[] = "10000000000";
const int kConversations = 200;

SMS_STRUCT benchMessage(int n)
{
    SMS_STRUCT sms;
    sms.from = QString("peer%1").arg(n % kConversations);
    sms.to = kOwn;
    sms.text = QString("{\"message_text\":\"benchmark message number %1\"}").arg(n);
    sms.type = 1;
    sms.uuid = QString("bench-%1-%2").arg(n).arg(QCoreApplication::applicationPid());
    sms.smsFlag = n % 2;
    sms.sendTime = QString("2026-01-01 %1:%2:%3")
                       .arg(n / 3600 % 24, 2, 10, QChar('0'))
                       .arg(n / 60 % 60, 2, 10, QChar('0'))
                       .arg(n % 60, 2, 10, QChar('0'));
    return sms;
}

// Grows the stored history to `total` messages in one transaction (the set-up is not measured).
void prefill(int from, int total)
{
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    db->execSql("BEGIN");
    for (int n = from; n < total; ++n) {
        const SMS_STRUCT sms = benchMessage(n);
        db->execSql("insert into sms_messages (sms_address,real_address,sms_text,sms_send_date,sms_deliver_date,"
                    "sms_flag,extra_phone_code,uuid,grouptalk,simcardID,percent) values (?,?,?,?,?,?,'086',?,0,1,100)",
                    {sms.from, sms.from, sms.text, sms.sendTime, sms.sendTime, sms.smsFlag, sms.uuid});
    }
    db->execSql("COMMIT");
}

// insertMessage from a worker while the main thread runs its event loop, as the IM adapter does.
double storeRate(int first, int count)
{
    std::atomic<bool> done {false};
    QElapsedTimer timer;
    timer.start();
    QThread *worker = QThread::create([&] {
        for (int n = first; n < first + count; ++n) {
            SMS_STRUCT sms = benchMessage(n);
            DataBase::insertMessage(sms);
        }
        done = true;
    });
    worker->start();
    bench::serveUntil([&] { return done.load(); });
    worker->wait();
    delete worker;
    return count * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

// The reference: the same inserts as prepared statements straight on SQLite, on a copy of the file.
double rawRate(const QString &file, int first, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        std::exit(1);
    }
    // The same storage mode as the program's connection (the copy's header keeps the WAL mode).
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into sms_messages (sms_address,real_address,sms_text,sms_send_date,sms_deliver_date,"
                       "sms_flag,totalPack,currentPack,refNumber,extra_phone_code,uuid,grouptalk,simcardID,percent) "
                       "values (?1,?2,?3,?4,?4,?5,-1,-1,-1,'086',?6,0,1,100)",
                       -1, &insert, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (int n = first; n < first + count; ++n) {
        const SMS_STRUCT sms = benchMessage(n);
        const QByteArray values[]
            = {sms.from.toUtf8(), QByteArray(kOwn), sms.text.toUtf8(), sms.sendTime.toUtf8(), sms.uuid.toUtf8()};
        sqlite3_bind_text(insert, 1, values[0].constData(), values[0].size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, values[0].constData(), values[0].size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, values[2].constData(), values[2].size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, values[3].constData(), values[3].size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, sms.smsFlag);
        sqlite3_bind_text(insert, 6, values[4].constData(), values[4].size(), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    const double rate = count * 1000.0 / qMax<qint64>(1, timer.elapsed());
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return rate;
}

void dropIndexes()
{
    for (const char *name : {"sms_messages_uuid_index", "sms_messages_address_index", "sms_messages_group_date_index",
                             "sms_message_read_record_uuid_index"})
        DatabaseQueue2::instance(false)->execSql(QString("DROP INDEX IF EXISTS %1").arg(name));
}

} // namespace

int main(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int perRun = argc > 2 ? std::atoi(argv[2]) : 1000;
    bench::BenchHome home(base, "bench_dbinsert");
    if (!home.isValid())
        return 1;
    bench::installQuietLog();

    PhoneQApplication app(argc, argv);
    const QString file = bench::BenchHome::openUserDatabase(kOwn);
    const QString rawFile = home.path() + "/raw.sqlite";

    std::printf("folder: %s, %d inserts per run, WAL with synchronous NORMAL, one transaction per insert\n",
                qPrintable(home.path()), perRun);
    std::printf("%-8s %-32s %12s %12s %8s\n", "stored", "path", "msgs/s", "raw msgs/s", "ratio");
    int stored = 0;
    int next = 1000000;
    for (int level : {10000, 100000}) {
        prefill(stored, level);
        stored = level;

        // The copy takes the main file only: what the write-ahead log still holds goes into it first.
        DatabaseQueue2::instance(false)->execSql("PRAGMA wal_checkpoint(TRUNCATE)");
        QFile::remove(rawFile);
        QFile::remove(rawFile + "-wal");
        QFile::remove(rawFile + "-shm");
        QFile::copy(file, rawFile);
        const double raw = rawRate(rawFile, next, perRun);
        const double indexed = storeRate(next, perRun);
        next += perRun;
        std::printf("%-8d %-32s %12.1f %12.1f %8.2f\n", level, "insertMessage, with indexes", indexed, raw,
                    indexed / raw);

        dropIndexes();
        const int unindexedCount = qMax(1, perRun / 10); // every insert now scans the history
        const double unindexed = storeRate(next, unindexedCount);
        next += unindexedCount;
        DatabaseQueue2::instance(false)->ensureIndexes();
        std::printf("%-8d %-32s %12.1f %12.1f %8.2f\n", level, "insertMessage, without indexes", unindexed, raw,
                    unindexed / raw);
        std::fflush(stdout);
    }
    return 0;
}
