// Received chat messages end to end: a publisher on a local mosquitto broker sends to the signed-in
// user; the IM adapter (the real IM library and the real bookkeeping) stores each message in
// "phone.sqlite", whose open conversation already holds 100k messages (or as many as asked for: run
// with 100000 and 1000000 to see whether a message costs more with more history; the sender is in
// the contact cache, so no look-up runs), and the facade's message list shows the new row. Measured in the same
// run beside a bare libmosquitto subscriber storing the same messages with the store's prepared
// insert, under the program's storage mode (WAL, synchronous=NORMAL) and under the old one
// (rollback journal, synchronous=FULL):
//   - messages per second flat out;
//   - publish-to-row latency (p50, p99) at an offered 500 msg/s for 10 s, with the rate achieved;
//   - a history import of 200 pages of 50 through the bookkeeping beside one raw transaction;
//   - opening the 100k-message conversation in the facade beside the sqlite3 tool;
//   - what one live row refresh of each list costs, with and without the index that cures it;
//   - the window of acknowledged, unstored messages: the adapter reaches the broker through a relay
//     that counts its PUBACK and PUBREC packets (each tells the broker a message is the adapter's to
//     keep, and no longer the broker's to send again); the most of them ahead of the stored rows.
//
// Usage: bench_imreceive [messages per flat-out run (default 200)] [folder (default: the current one)]
//                        [messages stored in the open conversation (default 100000)]

#include "AppServerReplies.h"
#include "benchhome.h"
#include "FakeHttpServer.h"
#include "ImCapture.h"
#include "MosquittoBroker.h"
#include "RecordingOSProduct.h"

#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "database/SqlQueryModel.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/syncpointwriter.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "message/instancemessage.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <mosquitto.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kOwn[] = "1001";
const char kPeer[] = "2002";
const char kDomain[] = "d";
const int kDefaultStored = 100000;
const double kOfferedRate = 500.0;
const int kOfferedSeconds = 10;
const int kHistoryPages = 200;
const int kPageSize = 50;
// Received messages whose insert is timed one by one on the main thread.
const int kCostInserts = 21;
// A run that makes no progress for this long is reported as stalled instead of waited for.
const int kStallMs = 60000;

// The store's own statement for a received message: the same row work (uuid check, conversation
// triggers) for the reference.
const char kInsert[]
    = "insert into sms_messages (sms_address,real_address,sms_text,sms_send_date,sms_deliver_date,sms_flag,totalPack,"
      "currentPack,refNumber,extra_phone_code,uuid,grouptalk,simcardID,percent) select ?1,?1,?2,?3,?3,?4,1,1,-1,"
      "'086',?5,0,1,100 WHERE NOT EXISTS (select 1 from sms_messages where uuid=?5)";

QString jid(const char *account)
{
    return QString::fromLatin1(account) + QLatin1Char('@') + QLatin1String(kDomain);
}

QString textBody(const QString &uuid)
{
    return QStringLiteral("{\"message_text\":\"benchmark message %1\"}").arg(uuid);
}

// Message n of a run: its uuid ("<run>-<n>") and its send time, one second apart, after
// everything stored before so that the row goes to the top of the conversation.
QString uuidOf(const QString &run, int n)
{
    return run + QLatin1Char('-') + QString::number(n);
}

QString sendTimeOf(int runIndex, int n)
{
    // The stored history is one message a minute from 2025 on: a million of them reach late 2026.
    static const QDateTime base(QDate(2035, 1, 1), QTime(0, 0));
    return base.addDays(runIndex).addSecs(n).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The number after the last "-" of a uuid or text, -1 when there is none.
int numberIn(const QString &text, const QString &run)
{
    const int at = text.indexOf(run + QLatin1Char('-'));
    if (at < 0)
        return -1;
    bool ok = false;
    QString digits;
    for (int i = at + run.size() + 1; i < text.size() && text.at(i).isDigit(); ++i)
        digits += text.at(i);
    const int n = digits.toInt(&ok);
    return ok ? n : -1;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Publication, storing and showing times by message number. `sent` is written by the publishing
// thread before it publishes; `stored` by the thread that stores; `shown` on the main thread.
struct Timings
{
    explicit Timings(QString runName, int count)
        : run(std::move(runName))
        , sent(size_t(count))
        , stored(size_t(count))
        , shown(size_t(count))
    {
    }
    const QString run;
    std::vector<Clock::time_point> sent, stored, shown;
    std::atomic<int> storedCount {0};
    int shownCount = 0;

    int size() const { return int(sent.size()); }
    void markStored(int n)
    {
        if (n >= 0 && n < size()) {
            stored[size_t(n)] = Clock::now();
            ++storedCount;
        }
    }
    void markShown(int n)
    {
        if (n >= 0 && n < size() && shown[size_t(n)] == Clock::time_point()) {
            shown[size_t(n)] = Clock::now();
            ++shownCount;
        }
    }
};

struct Figures
{
    int done = 0;
    double rate = 0;
    double p50 = 0;
    double p99 = 0;
};

Figures figures(const Timings &t, const std::vector<Clock::time_point> &end)
{
    Figures f;
    std::vector<double> latencies;
    Clock::time_point last;
    for (int n = 0; n < t.size(); ++n) {
        if (end[size_t(n)] == Clock::time_point())
            continue;
        latencies.push_back(ms(end[size_t(n)] - t.sent[size_t(n)]));
        last = std::max(last, end[size_t(n)]);
    }
    f.done = int(latencies.size());
    if (latencies.empty())
        return f;
    std::sort(latencies.begin(), latencies.end());
    f.p50 = latencies[latencies.size() / 2];
    f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.rate = f.done / std::max(1e-9, std::chrono::duration<double>(last - t.sent[0]).count());
    return f;
}

// Serves the main thread's events (the stores and the lists run there) until done() holds or
// progress() has not moved for kStallMs; false when it stalled.
bool serveUntil(const std::function<bool()> &done, const std::function<int()> &progress)
{
    int seen = progress();
    bool stalled = false;
    QElapsedTimer still;
    still.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const int now = progress();
        if (now != seen) {
            seen = now;
            still.restart();
        }
        stalled = still.elapsed() > kStallMs;
        if (done() || stalled)
            loop.quit();
    });
    tick.start(5);
    if (!done())
        loop.exec();
    if (stalled)
        std::fprintf(stderr, "no progress for %d s at %d\n", kStallMs / 1000, seen);
    return !stalled;
}

// The publishing side: one libmosquitto client, QoS 2 like the IM service's deliveries.
class Publisher
{
public:
    explicit Publisher(int port)
    {
        m_client = mosquitto_new("bench-publisher", true, nullptr);
        if (!m_client || mosquitto_connect(m_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
            std::fprintf(stderr, "publisher: no connection\n");
    }
    ~Publisher()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    // Publishes every message on its own thread, flat out (rate 0) or at rate per second.
    std::thread run(Timings &t, double rate, std::function<std::pair<QByteArray, QByteArray>(int)> message)
    {
        std::vector<std::pair<QByteArray, QByteArray>> prepared;
        for (int n = 0; n < t.size(); ++n)
            prepared.push_back(message(n));
        return std::thread([this, &t, rate, prepared = std::move(prepared)] {
            const auto start = Clock::now();
            for (int n = 0; n < t.size(); ++n) {
                if (rate > 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(n * 1e6 / rate)));
                t.sent[size_t(n)] = Clock::now();
                const auto &m = prepared[size_t(n)];
                mosquitto_publish(m_client, nullptr, m.first.constData(), m.second.size(), m.second.constData(), 2,
                                  false);
            }
        });
    }

private:
    mosquitto *m_client = nullptr;
};

// A TCP relay on 127.0.0.1 between one MQTT client and the broker that counts the client's
// acknowledgements of what it receives, PUBACK and PUBREC (packet types 4 and 5), reading the
// packets' fixed headers as they pass.
class AckCounter
{
public:
    explicit AckCounter(int brokerPort)
        : m_brokerPort(brokerPort)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listener, 4) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::fprintf(stderr, "relay: no listener\n");
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    ~AckCounter()
    {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_accepting.join();
        for (const int side : m_sockets)
            shutdown(side, SHUT_RDWR);
        for (std::thread &pump : m_pumps)
            pump.join();
        for (const int side : m_sockets)
            close(side);
    }

    int port() const { return m_port; }
    // Called on a relay thread for each acknowledgement, with the count so far.
    std::function<void(int)> onAcknowledged;

private:
    void accept()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int broker = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_brokerPort));
            if (connect(broker, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
                close(client);
                close(broker);
                continue;
            }
            m_sockets.push_back(client);
            m_sockets.push_back(broker);
            m_pumps.emplace_back([this, client, broker] { pump(client, broker, true); });
            m_pumps.emplace_back([this, client, broker] { pump(broker, client, false); });
        }
    }

    // Copies from one side to the other until either closes; from the client, counts PUBRECs.
    void pump(int from, int to, bool fromClient)
    {
        char buffer[65536];
        // Where the reader is in the current packet: its first byte, its length bytes, its rest.
        enum { First, Length, Rest } at = First;
        quint64 remaining = 0;
        int shift = 0;
        for (;;) {
            const ssize_t got = read(from, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (ssize_t i = 0; fromClient && i < got;) {
                const quint8 byte = quint8(buffer[i]);
                if (at == First) {
                    if (((byte >> 4) == 4 || (byte >> 4) == 5) && onAcknowledged)
                        onAcknowledged(++m_acknowledged);
                    at = Length;
                    remaining = 0;
                    shift = 0;
                    ++i;
                } else if (at == Length) {
                    remaining |= quint64(byte & 0x7f) << shift;
                    shift += 7;
                    ++i;
                    if (!(byte & 0x80))
                        at = remaining ? Rest : First;
                } else {
                    const quint64 skip = std::min<quint64>(remaining, quint64(got - i));
                    remaining -= skip;
                    i += ssize_t(skip);
                    if (!remaining)
                        at = First;
                }
            }
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = write(to, buffer + sent, size_t(got - sent));
                if (n <= 0)
                    return;
                sent += n;
            }
        }
        shutdown(to, SHUT_RDWR);
    }

    const int m_brokerPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_acknowledged {0};
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
    std::vector<int> m_sockets;
};

// A message from the peer as the reference binds it: uuid, body and send time in UTF-8.
struct RawRow
{
    QByteArray uuid, text, time;
};

RawRow rawRow(const QString &uuid, const QString &sendTime)
{
    return {uuid.toUtf8(), textBody(uuid).toUtf8(), sendTime.toUtf8()};
}

// One message from the peer through the prepared store insert, as the reference stores it.
void storeRow(sqlite3 *db, sqlite3_stmt *insert, const RawRow &row, int flag)
{
    sqlite3_bind_text(insert, 1, kPeer, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.text.constData(), row.text.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.time.constData(), row.time.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, flag);
    sqlite3_bind_text(insert, 5, row.uuid.constData(), row.uuid.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE)
        std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(insert);
}

// The reference: a bare libmosquitto subscriber storing each payload with the prepared insert.
class RawSubscriber
{
public:
    RawSubscriber(const QString &file, bool oldMode, int port, Timings &t)
        : m_timings(t)
    {
        sqlite3_open(QFile::encodeName(file).constData(), &m_db);
        sqlite3_exec(m_db, oldMode ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(m_db, oldMode ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(m_db, kInsert, -1, &m_insert, nullptr);
        m_client = mosquitto_new("raw-subscriber", true, this);
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
            static_cast<RawSubscriber *>(self)->store(message);
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<RawSubscriber *>(self)->m_subscribed = true;
        });
        mosquitto_connect(m_client, "127.0.0.1", port, 60);
        mosquitto_subscribe(m_client, nullptr, "raw/#", 2);
        mosquitto_loop_start(m_client);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!m_subscribed && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~RawSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }

private:
    void store(const mosquitto_message *message)
    {
        const QString uuid = QString::fromUtf8(message->topic).section(QLatin1Char('/'), 1);
        const int n = numberIn(uuid, m_timings.run);
        storeRow(m_db, m_insert, rawRow(uuid, sendTimeOf(0, n)), 0);
        m_timings.markStored(n);
    }

    Timings &m_timings;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    mosquitto *m_client = nullptr;
    std::atomic<bool> m_subscribed {false};
};

// Fills the peer's conversation: one message through the store makes the conversation, the rest
// go in with its id in one transaction (the conversation triggers only group rows without one).
int prefill(int total)
{
    SMS_STRUCT first;
    first.from = kPeer;
    first.to = kOwn;
    first.type = 1;
    first.smsFlag = 1;
    first.uuid = QStringLiteral("pre-0");
    first.text = textBody(first.uuid);
    first.sendTime = QStringLiteral("2025-01-01 00:00:00");
    const int group = DataBase::getGroupIdByMsgID(DataBase::insertRecievedMessage(first));
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    // One statement prepared once: a million prepares would make the fill, not the store, the
    // slow part of a 1M run.
    QSqlQuery insert(QSqlDatabase::database(db->connectionName(), false));
    insert.prepare("insert into sms_messages (sms_address,real_address,sms_text,sms_send_date,sms_deliver_date,"
                   "sms_flag,extra_phone_code,uuid,grouptalk,simcardID,percent,group_id) values "
                   "(?,?,?,?,?,1,'086',?,0,1,100,?)");
    db->runInTransaction([&] {
        const QDateTime base(QDate(2025, 1, 1), QTime(0, 0));
        for (int n = 1; n < total; ++n) {
            const QString uuid = QStringLiteral("pre-%1").arg(n);
            const QString time = base.addSecs(n * 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            for (const QVariant &value : QVariantList {kPeer, kPeer, textBody(uuid), time, time, uuid, group})
                insert.addBindValue(value);
            if (!insert.exec()) {
                std::fprintf(stderr, "fill failed at %d\n", n);
                return;
            }
        }
    });
    return group;
}

QByteArray historyPage(int page)
{
    QJsonArray list;
    for (int i = 0; i < kPageSize; ++i) {
        const QString uuid = uuidOf(QStringLiteral("hist"), page * kPageSize + i);
        list.append(QJsonObject {{"message_type", 1},
                                 {"body_type", 1},
                                 {"message_from", jid(kPeer)},
                                 {"message_to", jid(kOwn)},
                                 {"send_time", sendTimeOf(-1, page * kPageSize + i)},
                                 {"message_body", textBody(uuid)},
                                 {"message_uuid", uuid},
                                 {"status", 1}});
    }
    return QJsonDocument(QJsonObject {{"total_left", 0}, {"total_end", 0}, {"list", list}})
        .toJson(QJsonDocument::Compact);
}

// The same rows as the history import, in one transaction of prepared inserts, on a copy of the file
// as the import found it, under the program's settings (logPages: its checkpoint interval); seconds.
// The rows are made before the clock starts, as the import's pages are. Their uuids are the import's
// own, so that they go to the same places of the uuid index.
double rawHistory(const QString &file, int logPages)
{
    std::vector<RawRow> rows;
    for (int n = 0; n < kHistoryPages * kPageSize; ++n)
        rows.push_back(rawRow(uuidOf(QStringLiteral("hist"), n), sendTimeOf(-1, n)));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(db, logPages);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const RawRow &row : rows)
        storeRow(db, insert, row, 1);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// A copy of the per-user file with everything written so far in it. Copied through a connection of
// its own, which reads the write-ahead log too: a checkpoint on the program's connection fails while
// one of its lists still holds a statement open, and a plain file copy would then miss the history.
QString snapshot(const QString &file, const QString &copy)
{
    QFile::remove(copy);
    QFile::remove(copy + "-wal");
    QFile::remove(copy + "-shm");
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    bool ok = sqlite3_open_v2(file.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open(copy.toUtf8().constData(), &target) == SQLITE_OK;
    if (ok) {
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    if (!ok)
        std::fprintf(stderr, "copy of %s failed\n", qPrintable(file));
    sqlite3_close(target);
    sqlite3_close(source);
    return copy;
}

// Milliseconds the sqlite3 tool takes for one statement on file, its output thrown away.
double sqliteToolMs(const QString &file, const QString &sql)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral("sqlite3"), {file, sql});
    tool.waitForFinished(-1);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (tool.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", tool.readAllStandardError().constData());
    return elapsed;
}

// Milliseconds one single-row refresh of model takes on the main thread (the median of five).
double refreshMs(SqlQueryModel *model, const QString &key, const QVariant &value)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        model->dbRowChanged(key, value);
        QCoreApplication::sendPostedEvents(model, QEvent::MetaCall);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void printRate(const char *path, double rate, double reference)
{
    std::printf("%-46s %10.1f %8.2f\n", path, rate, rate / reference);
}

} // namespace

int main(int argc, char *argv[])
{
    const int perRun = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    const int stored = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultStored;
    bench::BenchHome home(base, "bench_imreceive");
    if (!home.isValid())
        return 1;
    bench::installQuietLog();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PhoneQApplication app(argc, argv);
    // As the program has it: the history sync point is written off the receiving thread.
    SyncPointWriter syncPointWriter;
    RecordingOSProduct::install();
    mosquitto_lib_init();

    FakeHttpServer server;
    server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("bench"));
    server.setRoute("GET", "/mobile/getPhoneUserInfo.do",
                    FakeHttpServer::Reply::json("{\"user\":{\"m_security_level\":\"3\"}}"));
    if (!server.start()) {
        std::fprintf(stderr, "no application server\n");
        return 1;
    }
    SoftPhoneManager::instance()->setDefaultAddress(server.url("/").toString());

    // The user's stored history and the sender among the contacts; then the sign-in as the login
    // page does it, which loads the contact cache.
    const QString file = bench::BenchHome::openUserDatabase(kOwn);
    QElapsedTimer fillTimer;
    fillTimer.start();
    const int group = prefill(stored);
    const double fillSeconds = fillTimer.elapsed() / 1000.0;
    DataBase::execSql("insert into contacts (name, phone1, picname) values ('Peer', ?, '/nonexistent/head.png')",
                      {kPeer});
    auto facade = std::make_unique<InstanceMessage>();
    facade->initThis();
    ContactManager *contacts = ContactManager::getInstance();
    if (!serveUntil([&] { return !contacts->contactNeedUpdate(kPeer); }, [] { return 0; }))
        return 1;

    // Opening the conversation: the facade's list beside the sqlite3 tool on the same statement.
    SqlQueryModel *messages = facade->getMessageList();
    QElapsedTimer openTimer;
    openTimer.start();
    facade->setFilterMsgGroupID(group);
    const double openMs = openTimer.nsecsElapsed() / 1e6;
    const int openRows = messages->rowCount();
    const QString openStatement = messages->query().lastQuery().replace(QLatin1Char('?'), QString::number(group));
    const QString openCopy = snapshot(file, home.path() + "/open.sqlite");
    const double toolAllMs = sqliteToolMs(openCopy, openStatement);
    const double toolPageMs = sqliteToolMs(openCopy, openStatement + " limit " + QString::number(openRows));

    MosquittoBroker::Options options;
    // The broker keeps whatever a slow subscriber has not taken yet (by default it drops QoS 1
    // and 2 messages beyond 1000 queued, and a run would wait for them for ever).
    options.extraConfig << QStringLiteral("max_queued_messages 0");
    MosquittoBroker broker(options);
    if (!broker.start()) {
        std::fprintf(stderr, "no broker\n");
        return 1;
    }
    Publisher publisher(broker.port());
    AckCounter relay(broker.port());

    KorvaneImSDK *im = KorvaneImSDK::instace();
    std::atomic<Timings *> current {nullptr};
    // The adapter's acknowledgements counted when the current run began, and the most of its
    // messages acknowledged at one time and not stored yet.
    std::atomic<int> acknowledged {0};
    std::atomic<int> acknowledgedAtStart {0};
    std::atomic<int> window {0};
    relay.onAcknowledged = [&](int count) {
        acknowledged = count;
        if (Timings *t = current.load()) {
            const int ahead = count - acknowledgedAtStart - t->storedCount;
            for (int most = window; ahead > most && !window.compare_exchange_weak(most, ahead);) { }
        }
    };
    QObject::connect(
        im, &AbstractImSDK::newImMessageRecieved, im,
        [&current](QString, QString body, QString) {
            if (Timings *t = current.load())
                t->markStored(numberIn(body, t->run));
        },
        Qt::DirectConnection);
    QObject::connect(messages, &QAbstractItemModel::rowsInserted, messages, [&](const QModelIndex &, int first, int last) {
        if (Timings *t = current.load())
            for (int row = first; row <= last; ++row)
                t->markShown(numberIn(messages->get(row, "uuid").toString(), t->run));
    });
    im->start();
    emit im->registerToImServer("127.0.0.1", relay.port(), kOwn, "pw", kDomain, kOwn);
    if (!serveUntil([im] { return im->state() == ServerStatus::STATE_READY; }, [] { return 0; })) {
        std::fprintf(stderr, "the adapter did not connect\n");
        return 1;
    }

    int runIndex = 0;
    const auto adapterRun = [&](const char *name, double rate, int count) {
        auto t = std::make_unique<Timings>(QString::fromLatin1(name), count);
        const int index = ++runIndex;
        acknowledgedAtStart = acknowledged.load();
        window = 0;
        current = t.get();
        std::thread sender = publisher.run(*t, rate, [&](int n) {
            const QString uuid = uuidOf(t->run, n);
            return std::make_pair(QStringLiteral("m/i/%1/n").arg(jid(kOwn)).toUtf8(),
                                  ImCapture::envelope(jid(kPeer), textBody(uuid), 9999, 1, 1, uuid, jid(kOwn),
                                                      sendTimeOf(index, n)));
        });
        serveUntil([&] { return t->shownCount >= count; }, [&] { return t->storedCount + t->shownCount; });
        sender.join();
        current = nullptr;
        return t;
    };
    const auto rawRun = [&](const char *name, bool oldMode, double rate, int count) {
        auto t = std::make_unique<Timings>(QString::fromLatin1(name), count);
        const QString copy = snapshot(file, home.path() + "/" + name + ".sqlite");
        RawSubscriber subscriber(copy, oldMode, broker.port(), *t);
        std::thread sender = publisher.run(*t, rate, [&](int n) {
            const QString uuid = uuidOf(t->run, n);
            return std::make_pair(QStringLiteral("raw/%1").arg(uuid).toUtf8(),
                                  ImCapture::envelope(jid(kPeer), textBody(uuid), 9999, 1, 1, uuid, jid(kOwn)));
        });
        serveUntil([&] { return t->storedCount >= count; }, [&] { return t->storedCount.load(); });
        sender.join();
        return t;
    };

    std::printf("%d messages in the open conversation (stored in %.1f s), %d per flat-out run, one publisher and a local "
                "mosquitto, QoS 2\n",
                stored, fillSeconds, perRun);
    std::printf("\n%-46s %10s %8s\n", "flat out", "msgs/s", "ratio");
    const auto rawWal = rawRun("rawwal", false, 0, perRun);
    const auto rawOld = rawRun("rawold", true, 0, perRun);
    const auto flat = adapterRun("flat", 0, perRun);
    const double walRate = figures(*rawWal, rawWal->stored).rate;
    printRate("raw subscriber, WAL + NORMAL (reference)", walRate, walRate);
    printRate("raw subscriber, rollback + FULL (old mode)", figures(*rawOld, rawOld->stored).rate, walRate);
    const Figures flatStored = figures(*flat, flat->stored);
    const Figures flatShown = figures(*flat, flat->shown);
    printRate("adapter, stored in phone.sqlite", flatStored.rate, walRate);
    printRate("adapter, row shown in the facade's list", flatShown.rate, walRate);
    if (flatShown.done < perRun)
        std::printf("  (only %d of %d rows shown)\n", flatShown.done, perRun);
    const int flatWindow = window;

    // Offered for a fixed time, not a fixed count: over a short run the last message's latency alone
    // pulls the achieved rate down.
    const int pacedCount = int(kOfferedRate * kOfferedSeconds);
    std::printf("\n%-46s %10s %8s %8s %8s\n",
                qPrintable(QStringLiteral("offered %1 msg/s for %2 s").arg(kOfferedRate).arg(kOfferedSeconds)),
                "achieved/s", "p50 ms", "p99 ms", "p99/ref");
    const auto rawPaced = rawRun("rawpaced", false, kOfferedRate, pacedCount);
    const auto paced = adapterRun("paced", kOfferedRate, pacedCount);
    const Figures ref = figures(*rawPaced, rawPaced->stored);
    const auto printPaced = [&](const char *path, const Figures &f) {
        std::printf("%-46s %10.1f %8.2f %8.2f %8.1f\n", path, f.rate, f.p50, f.p99, f.p99 / std::max(1e-9, ref.p99));
    };
    printPaced("raw subscriber, WAL + NORMAL (reference)", ref);
    printPaced("adapter, stored in phone.sqlite", figures(*paced, paced->stored));
    printPaced("adapter, row shown in the facade's list", figures(*paced, paced->shown));
    const int pacedWindow = window;
    std::printf("\n%-46s %10s\n", "acknowledged to the broker, not yet stored", "most");
    std::printf("%-46s %10d\n", "adapter, flat out", flatWindow);
    std::printf("%-46s %10d\n", "adapter, offered rate", pacedWindow);

    std::printf("\n%-46s %10s\n", "opening the conversation", "ms");
    std::printf("%-46s %10.1f\n", qPrintable(QStringLiteral("facade, first %1 rows shown").arg(openRows)), openMs);
    std::printf("%-46s %10.1f\n", "sqlite3 tool, the same statement, every row", toolAllMs);
    std::printf("%-46s %10.1f\n", qPrintable(QStringLiteral("sqlite3 tool, the first %1 rows").arg(openRows)),
                toolPageMs);

    // What one received message costs the main thread, step by step (each is asked for twice).
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    // The insert is timed for several messages, the median taken: one alone may meet a checkpoint.
    std::vector<double> insertTimes;
    int oneId = -1;
    for (int n = 0; n < kCostInserts; ++n) {
        SMS_STRUCT one;
        one.from = kPeer;
        one.to = kOwn;
        one.type = 1;
        one.uuid = uuidOf(QStringLiteral("cost"), n);
        one.text = textBody(one.uuid);
        one.sendTime = sendTimeOf(10, n);
        QElapsedTimer stepTimer;
        stepTimer.start();
        oneId = DataBase::insertRecievedMessage(one);
        insertTimes.push_back(stepTimer.nsecsElapsed() / 1e6);
    }
    std::sort(insertTimes.begin(), insertTimes.end());
    const double insertMs = insertTimes[insertTimes.size() / 2];
    const double messageRowMs = refreshMs(messages, "message_id", oneId);
    const double conversationRowMs = refreshMs(facade->getGourpList(), "groupid", group);
    QSqlQuery plan = db->execSql("explain query plan " + openStatement);
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    std::printf("\n%-46s %10s\n", "main thread, one received message", "ms");
    std::printf("%-46s %10.2f\n",
                qPrintable(QStringLiteral("stored (insert and triggers, median of %1)").arg(kCostInserts)), insertMs);
    std::printf("%-46s %10.2f\n", "message list, one row refresh", messageRowMs);
    std::printf("%-46s %10.2f\n", "conversation list, one row refresh", conversationRowMs);
    std::printf("%-46s %10.2f\n", "the three together", insertMs + messageRowMs + conversationRowMs);
    std::printf("message list plan: %s\n", qPrintable(steps.join(QStringLiteral("; "))));

    // History: the pages as the library hands them over, made before the clock starts, one import at
    // a time, with no list open. The log that the runs above left is put in the file first: the
    // reference starts from a copy without one, and neither side pays for the other runs' rows.
    facade.reset();
    std::vector<QByteArray> pages;
    for (int page = 0; page < kHistoryPages; ++page)
        pages.push_back(historyPage(page));
    QSqlQuery checkpoint = db->execSql("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint.next() || checkpoint.value(0).toInt() != 0)
        std::fprintf(stderr, "the log was not put in the file before the history import\n");
    checkpoint.finish();
    // The program's checkpoint interval (its checkpoints run aside, the reference's in its commits).
    const int programLogPages = DatabaseQueue2::kCheckpointPages;
    const QString historyCopy = snapshot(file, home.path() + "/history.sqlite");
    std::atomic<int> pagesDone {0};
    QElapsedTimer historyTimer;
    historyTimer.start();
    std::thread importer([&] {
        for (int page = 0; page < kHistoryPages; ++page) {
            im->historyMessageRecieved(pages[size_t(page)]);
            ++pagesDone;
        }
    });
    serveUntil([&] { return pagesDone.load() == kHistoryPages; }, [&] { return pagesDone.load(); });
    importer.join();
    const double historySeconds = historyTimer.nsecsElapsed() / 1e9;
    const double rawSeconds = rawHistory(historyCopy, programLogPages);
    const int rows = kHistoryPages * kPageSize;
    std::printf("\n%-46s %10s %8s\n", "history, 200 pages of 50", "msgs/s", "ratio");
    printRate("one raw transaction of the same rows", rows / rawSeconds, rows / rawSeconds);
    printRate("bookkeeping, one transaction a page", rows / historySeconds, rows / rawSeconds);

    emit im->unRegisterToImServer();
    KorvaneImSDK::waitForUnregistrations(10000);
    mosquitto_lib_cleanup();
    return 0;
}
