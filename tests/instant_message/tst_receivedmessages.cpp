// The bookkeeping of received messages: what is stored, the history sync point, attachments,
// mentions, sender look-ups, history pages, receipts and status changes, remote-desktop rows.

#include "DatabaseTestSupport.h"
#include "FakeHttpServer.h"

#include "contact/contactmanager.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "instant_message/syncpointwriter.h"
#include "tv/httptask.h"
#include "tv/tlsconfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QSignalSpy>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

using namespace dbtest;
using Reply = FakeHttpServer::Reply;

namespace {

constexpr int Timeout = 30000;
const QString kLookupPath = QStringLiteral("/mobile/friends.do");
const QString kCookiePath = QStringLiteral("/safeport/login.do");

// Runs fn on a thread of its own, as the push thread and the history threads call in, and waits
// for it.
bool onWorker(const std::function<void()> &fn)
{
    std::atomic<bool> done {false};
    QThread *worker = QThread::create([&] {
        fn();
        done = true;
    });
    worker->start();
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, Timeout) && worker->wait(Timeout);
    delete worker;
    return finished;
}

SMS_STRUCT message(const QString &from, const QString &to, int type, const QString &text, const QString &uuid,
                   bool group = false)
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = to;
    sms.type = type;
    sms.text = text;
    sms.uuid = uuid;
    sms.groupTalk = group;
    sms.smsFlag = 0;
    sms.sendTime = QStringLiteral("2026-03-01 10:00:00");
    return sms;
}

QString textBody(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"message_text", text}}).toJson(QJsonDocument::Compact));
}

QString fileBody(const QString &url, const QString &size = QStringLiteral("12"))
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"message_file_remote_addr", url}, {"message_file_size", size}})
                                 .toJson(QJsonDocument::Compact));
}

QJsonObject historyElement(const QString &from, const QString &to, const QString &uuid, int bodyType = 1,
                           const QString &body = QString())
{
    return QJsonObject {{"message_type", 1},
                        {"body_type", bodyType},
                        {"message_from", from},
                        {"message_to", to},
                        {"send_time", "2026-02-01 09:00:00"},
                        {"message_body", body.isNull() ? textBody("h " + uuid) : body},
                        {"message_uuid", uuid},
                        {"status", 1}};
}

QByteArray historyPage(const QJsonArray &list, int totalLeft = 0, int totalEnd = 0)
{
    return QJsonDocument(QJsonObject {{"total_left", totalLeft}, {"total_end", totalEnd}, {"list", list}})
        .toJson(QJsonDocument::Compact);
}

QString syncPoint()
{
    QFile file(FileManager::getInstance()->getUserStandardPath() + "/message_uuid.ini");
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QStringLiteral("<none>");
}

QString receiveFolder()
{
    QString folder;
    FileManager::getInstance()->getUserSharedPath(folder, QStringLiteral("ReceiveFile/"));
    return QDir::cleanPath(folder);
}

QVariant column(const QString &uuid, const char *name)
{
    return scalar(QStringLiteral("select %1 from sms_messages where uuid=?").arg(QLatin1String(name)), {uuid});
}

// SQLite's default file system with a count of the disk syncs of write-ahead logs; everything
// else is passed through.
namespace logsyncs {

std::atomic<int> g_count {0};
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs;

struct File
{
    sqlite3_file base;
    sqlite3_file *real;
    bool log;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

#define FORWARD(name, ...) real(f)->pMethods->name(real(f), ##__VA_ARGS__)
const sqlite3_io_methods g_methods = {
    3,
    [](sqlite3_file *f) { return FORWARD(xClose); },
    [](sqlite3_file *f, void *b, int n, sqlite3_int64 at) { return FORWARD(xRead, b, n, at); },
    [](sqlite3_file *f, const void *b, int n, sqlite3_int64 at) { return FORWARD(xWrite, b, n, at); },
    [](sqlite3_file *f, sqlite3_int64 size) { return FORWARD(xTruncate, size); },
    [](sqlite3_file *f, int flags) {
        if (reinterpret_cast<File *>(f)->log)
            ++g_count;
        return FORWARD(xSync, flags);
    },
    [](sqlite3_file *f, sqlite3_int64 *size) { return FORWARD(xFileSize, size); },
    [](sqlite3_file *f, int lock) { return FORWARD(xLock, lock); },
    [](sqlite3_file *f, int lock) { return FORWARD(xUnlock, lock); },
    [](sqlite3_file *f, int *out) { return FORWARD(xCheckReservedLock, out); },
    [](sqlite3_file *f, int op, void *arg) { return FORWARD(xFileControl, op, arg); },
    [](sqlite3_file *f) { return FORWARD(xSectorSize); },
    [](sqlite3_file *f) { return FORWARD(xDeviceCharacteristics); },
    [](sqlite3_file *f, int page, int size, int extend, void volatile **out) {
        return FORWARD(xShmMap, page, size, extend, out);
    },
    [](sqlite3_file *f, int offset, int n, int flags) { return FORWARD(xShmLock, offset, n, flags); },
    [](sqlite3_file *f) { FORWARD(xShmBarrier); },
    [](sqlite3_file *f, int remove) { return FORWARD(xShmUnmap, remove); },
    [](sqlite3_file *f, sqlite3_int64 at, int n, void **out) { return FORWARD(xFetch, at, n, out); },
    [](sqlite3_file *f, sqlite3_int64 at, void *p) { return FORWARD(xUnfetch, at, p); },
};
#undef FORWARD

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->log = flags & SQLITE_OPEN_WAL;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
    f->pMethods = file->real->pMethods ? &g_methods : nullptr;
    return rc;
}

// Made the default before any connection opens, so that the store's connections use it.
void install()
{
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "logsyncs";
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.xOpen = open;
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace logsyncs

// A disk that holds the sync of chosen files until it is let go, as a busy disk holds it for
// seconds; every other sync passes at once. Any thread of the process that makes one of them
// durable waits in the sync.
namespace heldsyncs {

std::mutex g_lock;
std::condition_variable g_letGo;
std::vector<std::string> g_prefixes;
std::atomic<bool> g_holding {false};
std::atomic<int> g_waiting {0};

bool held(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = 0;
    for (const std::string &prefix : g_prefixes)
        if (std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}

void waitIfHeld(int fd)
{
    if (!g_holding.load())
        return;
    std::unique_lock<std::mutex> locker(g_lock);
    if (!g_holding.load() || !held(fd))
        return;
    ++g_waiting;
    g_letGo.wait(locker, [] { return !g_holding.load(); });
    --g_waiting;
}

// Holds the syncs of the file, of the temporary files written beside it and of the unnamed ones
// of its folder (the system's name for them starts with '#').
void hold(const QString &file)
{
    std::lock_guard<std::mutex> locker(g_lock);
    g_prefixes = {file.toStdString(), (QFileInfo(file).absolutePath() + QStringLiteral("/#")).toStdString()};
    g_holding = true;
}

void letGo()
{
    {
        std::lock_guard<std::mutex> locker(g_lock);
        g_holding = false;
    }
    g_letGo.notify_all();
}

} // namespace heldsyncs

} // namespace

// In the test program in place of the C library's: Qt and SQLite call them for every file they
// make durable.
extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    heldsyncs::waitIfHeld(fd);
    return real(fd);
}

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    heldsyncs::waitIfHeld(fd);
    return real(fd);
}

class TestReceivedMessages : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;
    AbstractImSDK *m_im = nullptr;
    QString m_own;

    int lookups() const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == kLookupPath;
        return n;
    }

    bool receive(const SMS_STRUCT &sms, bool *result = nullptr)
    {
        bool stored = false;
        const bool ran = onWorker([&] { stored = m_im->messageRecieved(sms, nullptr); });
        if (result)
            *result = stored;
        return ran;
    }

    bool importHistory(const QByteArray &page)
    {
        bool result = false;
        return onWorker([&] { result = m_im->historyMessageRecieved(page); }) && result;
    }

private slots:
    void initTestCase()
    {
        logsyncs::install();
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        QVERIFY(m_server.start());
        Reply cookie = Reply::json("{}");
        cookie.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=s1; Path=/"));
        m_server.setRoute("GET", kCookiePath, cookie);
        m_server.setRoute("GET", kLookupPath, Reply::json("{\"success\":true,\"list\":[]}"));
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        m_im = AbstractImSdkFactory::getAbstractImSDKInstace();
    }

    void init()
    {
        m_own = freshUser();
        m_server.clearRequests();
    }

    // A message of the own account is an echo of what another device of the user sent; notices and
    // room events the service sends in the user's name are kept.
    void ownMessages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("stored");
        QTest::newRow("text") << 1 << false;
        QTest::newRow("audio") << 2 << false;
        QTest::newRow("image") << 3 << false;
        QTest::newRow("file") << 4 << false;
        QTest::newRow("notice to all") << 7 << true;
        QTest::newRow("kicked") << 9 << true;
        QTest::newRow("room created") << 15 << true;
        QTest::newRow("invited") << 16 << true;
    }

    void ownMessages()
    {
        QFETCH(int, type);
        QFETCH(bool, stored);
        QSignalSpy lists(m_im, &AbstractImSDK::messageListChanged);
        QSignalSpy announced(m_im, &AbstractImSDK::newImMessageRecieved);
        QSignalSpy downloads(m_im->downloadTask(), &HttpTask::addOneRequest);
        const QString body = type >= 2 && type <= 4 ? fileBody(m_server.url("/f/a.jpg").toString()) : textBody("x");
        bool result = false;
        QVERIFY(receive(message(m_own, "13900000001", type, body, "own-1"), &result));
        QVERIFY(result);
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select count(*) from sms_messages where uuid='own-1'").toInt(), stored ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), stored ? QString("own-1") : QString("<none>"), Timeout);
        QCOMPARE(downloads.count(), 0);
        QCOMPARE(announced.count(), 0);
        if (!stored)
            QCOMPARE(lists.count(), 0);
    }

    // Senders double apostrophes; the row holds the text as written. The sync point follows the
    // rows, whatever the number of messages.
    void textsAndSyncPoint()
    {
        QSignalSpy announced(m_im, &AbstractImSDK::newImMessageRecieved);
        QSignalSpy groups(m_im, &AbstractImSDK::messageGroupChanged);
        QVERIFY(receive(message("13900000002", m_own, 1, textBody("it''s"), "t-1")));
        QCOMPARE(column("t-1", "sms_text").toString(), textBody("it's"));
        QCOMPARE(column("t-1", "sms_address").toString(), QString("13900000002"));
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), QString("t-1"), Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, Timeout);
        QCOMPARE(announced.at(0).at(1).toString(), textBody("it's"));
        QVERIFY(groups.count() >= 1);

        // A message without uuid, and an INIT message, move nothing.
        bool result = true;
        QVERIFY(receive(message("13900000002", m_own, 0, textBody("init"), "t-init"), &result));
        QVERIFY(!result);
        QCOMPARE(syncPoint(), QString("t-1"));
    }

    // While the program runs, the point's write waits for the disk on its writer's thread, never on
    // the receiving thread: a burst is stored while the disk holds the point's first write, then
    // the burst's last point reaches the file; the point that waits for its interval when the
    // writer goes is in the file once it has gone.
    void pointWrittenAside()
    {
        auto writer = std::make_unique<SyncPointWriter>();
        heldsyncs::hold(AbstractImSDK::syncUuidFile());
        const int n = 20;
        std::atomic<int> stored {0};
        QThread *receiving = QThread::create([&] {
            for (int i = 0; i < n; ++i)
                if (m_im->messageRecieved(message("13900000005", m_own, 1, textBody("b"), QString("b-%1").arg(i)),
                                          nullptr))
                    ++stored;
        });
        // Before the writer is joined. The receiving thread may wait for the disk too, and then for
        // this thread to store its rows.
        auto letGo = qScopeGuard([receiving] {
            heldsyncs::letGo();
            if (!QTest::qWaitFor([receiving] { return receiving->isFinished(); }, Timeout))
                qWarning() << "the receiving thread has not ended";
            receiving->wait();
            delete receiving;
        });
        receiving->start();
        QTRY_COMPARE_WITH_TIMEOUT(stored.load(), n, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(heldsyncs::g_waiting.load(), 1, Timeout);
        QCOMPARE(syncPoint(), QString("<none>"));
        heldsyncs::letGo();
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), QString("b-%1").arg(n - 1), Timeout);

        QVERIFY(receive(message("13900000005", m_own, 1, textBody("b"), "b-last")));
        writer.reset();
        QCOMPARE(syncPoint(), QString("b-last"));
    }

    void mentions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("atStatus");
        QTest::newRow("everybody") << QString::fromUtf8("[@所有人 ]开会") << 1;
        QTest::newRow("nobody") << QString::fromUtf8("开会") << 0;
    }

    void mentions()
    {
        QFETCH(QString, text);
        QFETCH(int, atStatus);
        QSignalSpy announced(m_im, &AbstractImSDK::newImMessageRecieved);
        QVERIFY(receive(message("13900000003", m_own, 1, textBody(text), "m-1")));
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select coalesce(at_status,0) from sms_group where groupid=(select group_id from "
                        "sms_messages where uuid='m-1')")
                     .toInt(),
                 atStatus);
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, Timeout);
        QCOMPARE(announced.at(0).at(1).toString(), textBody(text));
    }

    // A received file is stored as not yet downloaded, under a free name of the receive folder; the
    // download queue gets one request and the row ends pointing at the file that arrived.
    void imageDownload()
    {
        QDir().mkpath(receiveFolder());
        QFile existing(receiveFolder() + "/a.jpg");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        m_server.setRoute("GET", "/files/a.jpg", Reply::withStatus(200, QByteArray(12, 'j')));
        const QString url = m_server.url("/files/a.jpg").toString();
        QSignalSpy downloads(m_im->downloadTask(), &HttpTask::addOneRequest);
        QSignalSpy announced(m_im, &AbstractImSDK::newImMessageRecieved);
        QSignalSpy progress(m_im, &AbstractImSDK::messagePercentChanged);

        QVERIFY(receive(message("13900000004", m_own, 3, fileBody(url), "img-1")));
        const int id = column("img-1", "message_id").toInt();
        QCOMPARE(downloads.count(), 1);
        QCOMPARE(downloads.at(0), (QList<QVariant> {url, "12", "a.jpg", id}));
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, Timeout);
        QCOMPARE(announced.at(0).at(1).toString(), QString::fromUtf8("图片"));

        const QString target = receiveFolder() + "/a(1).jpg";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target) && flushPosted()
                                     && column("img-1", "percent").toInt() == 100,
                                 Timeout);
        const QJsonObject body = QJsonDocument::fromJson(column("img-1", "sms_text").toString().toUtf8()).object();
        QTRY_COMPARE_WITH_TIMEOUT(
            QJsonDocument::fromJson(column("img-1", "sms_text").toString().toUtf8()).object().value(
                "message_file_download"),
            QJsonValue(true), Timeout);
        QCOMPARE(body.value("message_file_local_addr").toString(), target);
        QCOMPARE(body.value("message_file_remote_addr").toString(), url);
        QVERIFY(!progress.isEmpty());
    }

    // Before the download the row shows percent 0 and the name chosen; names from the sender stay
    // inside the receive folder; only web addresses are fetched.
    void attachmentNames_data()
    {
        QTest::addColumn<QString>("path"); // appended to the server's address, or a whole URL
        QTest::addColumn<QString>("name"); // the local file name; empty: any name in the folder
        QTest::addColumn<bool>("fetched");
        QTest::newRow("no name") << "/files/" << "file" << true;
        QTest::newRow("dot-dot") << "/files/.." << "file" << true;
        QTest::newRow("encoded slash") << "/files/%2F.." << "%2F.." << true;
        QTest::newRow("300 characters") << "/files/" + QString(300, 'n') + ".pdf" << QString(196, 'n') + ".pdf" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << "passwd" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.zip" << "x.zip" << false;
    }

    void attachmentNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, fetched);
        const QString url = path.startsWith('/') ? m_server.url("/").toString().chopped(1) + path : path;
        QSignalSpy downloads(m_im->downloadTask(), &HttpTask::addOneRequest);
        QVERIFY(receive(message("13900000005", m_own, 4, fileBody(url), "f-1")));
        QCOMPARE(downloads.count(), fetched ? 1 : 0);
        const QJsonObject body = QJsonDocument::fromJson(column("f-1", "sms_text").toString().toUtf8()).object();
        QCOMPARE(body.value("message_file_local_addr").toString(), receiveFolder() + "/" + name);
        QCOMPARE(body.value("message_file_download"), QJsonValue(false));
        if (!fetched)
            QCOMPARE(column("f-1", "percent").toInt(), 0);
    }

    // The sender of a one-to-one message is looked up when the cache asks for it; a failed look-up
    // is not repeated for a while, so a silent server cannot stall every message.
    void senderLookups()
    {
        ContactManager::getInstance()->insertContact("13900000010", "Known", "/tmp/known.jpg", QString(), "B");
        QTRY_VERIFY_WITH_TIMEOUT(!ContactManager::getInstance()->contactNeedUpdate("13900000010"), Timeout);
        QVERIFY(receive(message("13900000010", m_own, 1, textBody("a"), "l-1")));
        QVERIFY(receive(message("13900000011", "room1", 1, textBody("b"), "l-2", true)));
        QCOMPARE(lookups(), 0);

        m_server.setRoute("GET", kLookupPath,
                          Reply::json("{\"success\":true,\"list\":[{\"phone\":\"13900000012\",\"spId\":\"13900000012\","
                                      "\"name\":\"Found\",\"nickName\":\"F\",\"sex\":\"G\"}]}"));
        QVERIFY(receive(message("13900000012", m_own, 1, textBody("c"), "l-3")));
        QCOMPARE(lookups(), 1);
        QCOMPARE(m_server.requests().last().queryItem("phones"), QString("13900000012"));
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById("13900000012"), QString("Found"),
                                  Timeout);

        m_server.setRoute("GET", kLookupPath, Reply::withStatus(404));
        QVERIFY(receive(message("13900000013", m_own, 1, textBody("d"), "l-4")));
        QCOMPARE(lookups(), 2);
        QVERIFY(receive(message("13900000013", m_own, 1, textBody("e"), "l-5")));
        QVERIFY(receive(message("13900000013", m_own, 1, textBody("f"), "l-6")));
        QCOMPARE(lookups(), 2);
        m_server.setRoute("GET", kLookupPath, Reply::json("{\"success\":true,\"list\":[]}"));
    }

    // What a page asks for next: the page after it, at most 50 messages.
    void historyContinuation_data()
    {
        QTest::addColumn<int>("totalLeft");
        QTest::addColumn<int>("totalEnd");
        QTest::addColumn<QList<QVariant>>("pull"); // empty: none
        QTest::newRow("more than a page") << 120 << 49 << QList<QVariant> {50, 50};
        QTest::newRow("a few") << 7 << 49 << QList<QVariant> {50, 7};
        QTest::newRow("none") << 0 << 49 << QList<QVariant>();
    }

    void historyContinuation()
    {
        QFETCH(int, totalLeft);
        QFETCH(int, totalEnd);
        QFETCH(QList<QVariant>, pull);
        QSignalSpy pulls(m_im, &AbstractImSDK::pullHistoryMessageLeftSignal);
        QVERIFY(importHistory(historyPage({historyElement("13900000020", m_own, "h-1")}, totalLeft, totalEnd)));
        QCOMPARE(pulls.count(), pull.isEmpty() ? 0 : 1);
        if (!pull.isEmpty())
            QCOMPARE(pulls.at(0), pull);
    }

    // A page: rows stored with bare accounts and their receipts, the restricted notice for what the
    // user may not read, the sync point at the last uuid, one look-up for the other peers.
    void historyPageStored()
    {
        const QString domain = "@example.test";
        QJsonObject withReceipts = historyElement("13900000021" + domain, m_own + domain, "h-a");
        withReceipts.insert("read_record", QJsonArray {QJsonObject {{"sms_addr", "13900000021"},
                                                                    {"read_date", "2026-02-01 09:01:00"},
                                                                    {"read_by_self", 0}}});
        QJsonObject hidden = historyElement("13900000022", m_own, "h-b", 3, fileBody("http://127.0.0.1:9/x.jpg"));
        hidden.insert("canview", false);
        QJsonObject fromMe = historyElement(m_own, "13900000022", "h-c", 1, textBody("it''s mine"));
        QJsonObject noUuid = historyElement("13900000021", m_own, QString());
        QJsonObject mention = historyElement("13900000023", m_own, "h-d", 1, textBody(QString::fromUtf8("[@所有人 ]")));
        const QByteArray page
            = historyPage({withReceipts, QJsonValue("junk"), QJsonObject(), mention, hidden, fromMe, noUuid});
        QVERIFY(importHistory(page));

        QCOMPARE(column("h-a", "real_address").toString(), QString("13900000021"));
        QCOMPARE(scalar("select count(*) from sms_message_read_record where sms_message_uuid='h-a'").toInt(), 1);
        QCOMPARE(column("h-b", "simcardID").toInt(), 1);
        QCOMPARE(column("h-b", "sms_text").toString(), AbstractImSDK::restrictedMessageNotice());
        QCOMPARE(column("h-c", "sms_text").toString(), textBody("it's mine"));
        QCOMPARE(scalar("select at_status from sms_group where groupid=?", {column("h-d", "group_id")}).toInt(), 1);
        QCOMPARE(scalar("select at_status from sms_group where groupid=?", {column("h-a", "group_id")}).toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), QString("h-c"), Timeout);
        QCOMPARE(lookups(), 1);
        QCOMPARE(m_server.requests().last().queryItem("phones"), QString("13900000021,13900000023,13900000022"));

        // The same page again adds neither rows nor receipts.
        const int rows = count("sms_messages");
        QVERIFY(importHistory(page));
        QCOMPARE(count("sms_messages"), rows);
        QCOMPARE(scalar("select count(*) from sms_message_read_record where sms_message_uuid='h-a'").toInt(), 1);
    }

    // A copy of a stored message is no news, however it comes again: a redelivery after a restart,
    // a resend the sender could not know had arrived, the same history page twice. A text that
    // mentions everybody and a picture are announced once and the picture fetched once; the mention
    // the user has read stays read, and the row keeps pointing at the file that arrived.
    void copiesAreNoNews_data()
    {
        QTest::addColumn<bool>("firstLive"); // else first in a history page
        QTest::newRow("first live") << true;
        QTest::newRow("first in a history page") << false;
    }
    void copiesAreNoNews()
    {
        QFETCH(bool, firstLive);
        const QString peer = QStringLiteral("13900000031");
        const QString tag = firstLive ? QStringLiteral("live") : QStringLiteral("page");
        m_server.setRoute("GET", "/files/dup.jpg", Reply::withStatus(200, QByteArray(12, 'd')));
        const QString url = m_server.url("/files/dup.jpg").toString();
        const SMS_STRUCT text
            = message(peer, m_own, 1, textBody(QString::fromUtf8("[@所有人 ]copy")), QStringLiteral("dup-text-") + tag);
        const SMS_STRUCT picture = message(peer, m_own, 3, fileBody(url), QStringLiteral("dup-pic-") + tag);
        const QByteArray page = historyPage({historyElement(peer, m_own, text.uuid, 1, text.text),
                                             historyElement(peer, m_own, picture.uuid, 3, picture.text)});
        const auto deliver = [&](bool live) {
            if (live)
                return receive(text) && receive(picture);
            return importHistory(page);
        };
        const auto mentioned = [&] {
            return scalar("select coalesce(at_status,0) from sms_group where groupid=(select group_id from "
                          "sms_messages where uuid=?)",
                          {text.uuid})
                .toInt();
        };
        const auto localFile = [&] {
            return QJsonDocument::fromJson(column(picture.uuid, "sms_text").toString().toUtf8())
                .object()
                .value("message_file_local_addr")
                .toString();
        };
        QSignalSpy announced(m_im, &AbstractImSDK::newImMessageRecieved);
        QSignalSpy downloads(m_im->downloadTask(), &HttpTask::addOneRequest);

        QVERIFY(deliver(firstLive));
        QVERIFY(flushPosted());
        QCOMPARE(mentioned(), 1);
        QCOMPARE(announced.count(), firstLive ? 2 : 0);
        QCOMPARE(downloads.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(flushPosted() && column(picture.uuid, "percent").toInt() == 100, Timeout);
        const QString fetched = localFile();
        QVERIFY2(QFile::exists(fetched), qPrintable(fetched));
        // The user reads the mention.
        QVERIFY(DataBase::execSql("update sms_group set at_status=0 where groupid=(select group_id from sms_messages "
                                  "where uuid=?)",
                                  {text.uuid}));

        QSignalSpy lists(m_im, &AbstractImSDK::messageListChanged);
        for (int copy = 0; copy < 2; ++copy) {
            QVERIFY(deliver(true));
            QVERIFY(deliver(false));
        }
        QVERIFY(flushPosted());
        QCOMPARE(announced.count(), firstLive ? 2 : 0);
        QCOMPARE(downloads.count(), 1);
        QCOMPARE(mentioned(), 0);
        QCOMPARE(localFile(), fetched);
        QCOMPARE(column(picture.uuid, "percent").toInt(), 100);
        QCOMPARE(scalar("select count(*) from sms_messages where uuid in (?,?)", {text.uuid, picture.uuid}).toInt(), 2);
        QCOMPARE(lists.count(), 0);
    }

    // The pages of an import mostly share their peers: a peer that a page looked up lately is not
    // asked again by the next pages; a new one is.
    void historyPagesLookPeersUpOnce()
    {
        QVERIFY(importHistory(historyPage({historyElement("13900000033", m_own, "o-1")})));
        QVERIFY(importHistory(historyPage(
            {historyElement("13900000033", m_own, "o-2"), historyElement("13900000034", m_own, "o-3")})));
        QVERIFY(importHistory(historyPage({historyElement("13900000034", m_own, "o-4")})));
        QCOMPARE(scalar("select count(*) from sms_messages where uuid like 'o-%'").toInt(), 4);
        QCOMPARE(lookups(), 2);
        QCOMPARE(m_server.requests().last().queryItem("phones"), QString("13900000034"));
    }

    // A page whose COMMIT fails leaves no row, and no list was told of rows that were rolled back.
    // A deferred foreign key broken by every insert makes the COMMIT itself fail.
    void historyPageWhoseCommitFails()
    {
        QVERIFY(DataBase::execSql("PRAGMA foreign_keys=ON"));
        QVERIFY(DataBase::execSql("CREATE TABLE commit_guard_parent(id INTEGER PRIMARY KEY)"));
        QVERIFY(DataBase::execSql("CREATE TABLE commit_guard(ref INTEGER REFERENCES commit_guard_parent(id) "
                                  "DEFERRABLE INITIALLY DEFERRED)"));
        QVERIFY(DataBase::execSql("CREATE TRIGGER commit_guard_trap AFTER INSERT ON sms_messages "
                                  "BEGIN INSERT INTO commit_guard VALUES(1); END"));
        QSignalSpy listed(m_im, &AbstractImSDK::messageListChanged);
        QSignalSpy conversations(m_im, &AbstractImSDK::messageGroupChanged);
        const int rows = count("sms_messages");
        QVERIFY(importHistory(historyPage({historyElement("13900000030", m_own, "rb-1"),
                                           historyElement("13900000031", m_own, "rb-2")})));
        const int after = count("sms_messages");
        QVERIFY(DataBase::execSql("DROP TRIGGER commit_guard_trap"));
        QVERIFY(DataBase::execSql("PRAGMA foreign_keys=OFF"));
        QCOMPARE(after, rows);
        QCOMPARE(listed.count(), 0);
        QCOMPARE(conversations.count(), 0);
        QCOMPARE(syncPoint(), QString("<none>"));
    }

    void historyThatIsNoJson()
    {
        QSignalSpy pulls(m_im, &AbstractImSDK::pullHistoryMessageLeftSignal);
        const int rows = count("sms_messages");
        QVERIFY(importHistory("<html>not json"));
        QVERIFY(importHistory("{\"total_left\":5,\"total_left\":6,\"list\":[]}"));
        QCOMPARE(count("sms_messages"), rows);
        QCOMPARE(pulls.count(), 0);
        QCOMPARE(syncPoint(), QString("<none>"));
    }

    // Two pages answered at once are each stored whole.
    void concurrentPages()
    {
        QJsonArray first, second;
        for (int i = 0; i < 50; ++i) {
            first.append(historyElement("13900000030", m_own, QString("p1-%1").arg(i)));
            second.append(historyElement("13900000031", m_own, QString("p2-%1").arg(i)));
        }
        std::atomic<int> done {0};
        QThread *a = QThread::create([&] { m_im->historyMessageRecieved(historyPage(first)); ++done; });
        QThread *b = QThread::create([&] { m_im->historyMessageRecieved(historyPage(second)); ++done; });
        a->start();
        b->start();
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 2, Timeout);
        QVERIFY(a->wait(Timeout) && b->wait(Timeout));
        delete a;
        delete b;
        QCOMPARE(scalar("select count(*) from sms_messages where uuid like 'p1-%'").toInt(), 50);
        QCOMPARE(scalar("select count(*) from sms_messages where uuid like 'p2-%'").toInt(), 50);
    }

    // Pages in a row share their disk syncs: the sync point, written at most every 200 ms, syncs the
    // log before it names the rows, and no page's commit waits for the disk on its own. SQLite adds a
    // few of its own when a log starts or is checkpointed.
    void historyPagesShareDiskSyncs()
    {
        const int pages = 20;
        const int before = logsyncs::g_count.load();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(onWorker([&] {
            for (int p = 0; p < pages; ++p) {
                QJsonArray list;
                for (int i = 0; i < 5; ++i)
                    list.append(historyElement("13900000032", m_own, QString("s%1-%2").arg(p).arg(i)));
                m_im->historyMessageRecieved(historyPage(list));
            }
        }));
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), QString("s%1-4").arg(pages - 1), Timeout);
        const int syncs = logsyncs::g_count.load() - before;
        QCOMPARE(scalar("select count(*) from sms_messages where uuid like 's%-%'").toInt(), pages * 5);
        QVERIFY2(syncs >= 1, "the point named rows that were not synced");
        QVERIFY2(
            syncs <= 4 + elapsed.elapsed() / 200,
            qPrintable(QString("%1 log syncs for %2 pages in %3 ms").arg(syncs).arg(pages).arg(elapsed.elapsed())));
    }

    // Receipts come from those who got the message, status changes from its author.
    void receiptsAndStatus()
    {
        QVERIFY(receive(message("13900000040", m_own, 1, textBody("r"), "r-1")));
        const auto status = [this](const QString &modifier, int value) {
            return onWorker([&] { m_im->modifyMessageClientStatus(modifier, "r-1", MSG_STATUS(value)); });
        };
        QVERIFY(status("13900000040@example.test", 1));
        QVERIFY(status("13900000099@example.test", 1));
        QVERIFY(status("13900000099", 3));
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::getReadMessagePerson("r-1"), QStringList {"13900000040"});
        QCOMPARE(column("r-1", "sms_flag").toInt(), 0);
        QVERIFY(status("13900000040", 3));
        QVERIFY(flushPosted());
        QCOMPARE(column("r-1", "sms_flag").toInt(), 3);
        // An unknown message changes nothing.
        QVERIFY(onWorker([&] { m_im->modifyMessageClientStatus("13900000040", "no-such", MSG_STATUS(3)); }));
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select count(*) from sms_messages where uuid='no-such'").toInt(), 0);
    }

    // The facade's remote-desktop rows: the body with "controlMe" added, a uuid made here, and no
    // sync point, as the service never issued that uuid.
    void remoteDesktopRows()
    {
        QSignalSpy lists(m_im, &AbstractImSDK::messageListChanged);
        m_im->insertRemoteMessageRecieved("13900000050", m_own, "not json", true);
        m_im->insertRemoteMessageSend(m_own, "13900000050", "{\"a\":1}", false);
        QCOMPARE(syncPoint(), QString("<none>"));
        const QVector<QSqlRecord> rows = DataBase::execQuery(
            "select uuid, sms_text, simcardID from sms_messages where sms_address='13900000050' order by message_id");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value(0).toString().size(), 48);
        QCOMPARE(rows.at(0).value(2).toInt(), 11);
        QCOMPARE(QJsonDocument::fromJson(rows.at(0).value(1).toString().toUtf8()).object(),
                 (QJsonObject {{"controlMe", true}}));
        QVERIFY(rows.at(0).value(1).toString().contains('\n'));
        QCOMPARE(QJsonDocument::fromJson(rows.at(1).value(1).toString().toUtf8()).object(),
                 (QJsonObject {{"a", 1}, {"controlMe", false}}));
        QTRY_VERIFY_WITH_TIMEOUT(lists.count() >= 2, Timeout);
    }

    // A program killed in the middle of a burst of live messages and history pages leaves a sound
    // file that holds every message it reported stored, and a sync point that names one of them.
    void killedInTheMiddleOfABurst()
    {
        const QString own = QStringLiteral("30000000099");
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString silentServer = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QStringLiteral(STORAGEBURST_BIN), {own, silentServer, QCoreApplication::applicationName()});
        QVERIFY2(child.waitForStarted(Timeout), qPrintable(child.errorString()));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).count('\n') >= 400
                                     || child.state() != QProcess::Running,
                                 Timeout * 4);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(Timeout));
        out += child.readAllStandardOutput();
        // A line cut by the kill was not reported whole.
        QStringList stored = QString::fromUtf8(out.left(out.lastIndexOf('\n'))).split('\n');
        QVERIFY(stored.size() >= 400);

        signIn(own);
        QCOMPARE(scalar("pragma integrity_check").toString(), QString("ok"));
        QStringList missing;
        for (const QString &uuid : stored)
            if (scalar("select count(*) from sms_messages where uuid=?", {uuid}).toInt() != 1)
                missing << uuid;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.mid(0, 10).join(' ')));
        QCOMPARE(scalar("select count(*) from sms_messages where uuid=?", {syncPoint()}).toInt(), 1);
    }
};

FD_DATABASE_TEST_MAIN(TestReceivedMessages)
#include "tst_receivedmessages.moc"
