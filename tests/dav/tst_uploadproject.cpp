// The attachment upload worker with its folder and PUT requests: against a real Apache WebDAV
// server (Basic, Digest, HTTPS), and against the raw capture server for the answers Apache never
// gives (a refused folder, a 200 or 500 to the PUT, silence), the order of the reports a queued
// consumer sees, stopping, a file over 2 GiB, the project store's settings and the download's
// name checks.

#include "TestEnvironment.h"

#include "ApacheWebDav.h"
#include "HostileHttpServer.h"
#include "LogCapture.h"
#include "MemoryPeak.h"
#include "RawHttpCapture.h"
#include "TestCertificates.h"
#include "common/postedconnection.h"
#include "customized_version/customizedversion.h"
#include "dav/makedavdir.h"
#include "dav/networkdav.h"
#include "dav/projectinstance.h"
#include "dav/uploadproject.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <qhttp.h>

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// An upper bound, not an expected duration: the waits return as soon as their condition holds.
const int kWaitMs = 60000;
// Four levels deep, which is why a full task here makes four MKCOL requests before its PUT.
const QString kFolder = QStringLiteral("/webdav/files/smsfile/555");

// One progress report. The state is kept as an int so that record() can add -1 as a marker. In
// these tests 4 ends a task as done and 5 as failed.
struct Report
{
    int index;
    int state;
    int percent;
};

// The reports as a consumer on a thread of its own receives them (posted, as the IM adapter does).
class ReportLog : public QObject
{
public:
    // Worker builds this log before it starts its thread, so the connection stands before the
    // first report can be sent.
    explicit ReportLog(UploadProject *worker)
    {
        m_thread.start();
        moveToThread(&m_thread);
        connectPosted(worker, &UploadProject::uploadProgres, this, &ReportLog::record);
    }
    void record(int index, UploadProject::state state, int percent, SMS_STRUCT sms)
    {
        QMutexLocker lock(&m_mutex);
        m_reports.append({index, int(state), percent});
        // The extra entry with state -1 makes a report that carries another task's message
        // visible, both in shape() and to the check in reportsInQueueOrder().
        if (sms.messageId != index)
            m_reports.append({index, -1, -1});
    }
    // The thread is joined before the members go, so record() can't be running while the mutex and
    // the list are destroyed.
    ~ReportLog() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Returns a copy made under the lock, since the log's own thread may be appending while the
    // test thread reads.
    QList<Report> of(int index) const
    {
        QMutexLocker lock(&m_mutex);
        QList<Report> found;
        for (const Report &r : m_reports)
            if (r.index == index)
                found << r;
        return found;
    }
    QList<Report> all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }
    // Looks at the last report only. Should another report of the task follow its final one, the
    // task no longer counts as ended, and its shape() shows the addition.
    bool ended(int index) const
    {
        const QList<Report> reports = of(index);
        return !reports.isEmpty() && (reports.last().state == 4 || reports.last().state == 5);
    }
    bool waitEnded(int index, int timeoutMs = kWaitMs) const
    {
        // qWaitFor keeps the test thread's event loop running while it waits, where a plain sleep
        // would block it.
        return QTest::qWaitFor([&] { return ended(index); }, timeoutMs);
    }
    // The task's reports, the PUT's percentages written once as "2,p": "0,0 2,1 2,p 4,100".
    QString shape(int index) const
    {
        QStringList parts;
        const QList<Report> reports = of(index);
        for (int i = 0; i < reports.size(); ++i) {
            const Report &r = reports.at(i);
            // The report for the folders, (2, 1), has the same state as the PUT's, so position
            // decides: the first two reports are written out and state 2 after them is the PUT.
            // Reports 0,0 2,1 2,40 2,100 4,100 become "0,0 2,1 2,p 4,100".
            const bool putProgress = r.state == 2 && i >= 2;
            // parts can't be empty here: i is at least 2, and the first two reports have been
            // added.
            if (putProgress && parts.last() == QLatin1String("2,p"))
                continue;
            parts << (putProgress ? QStringLiteral("2,p") : QStringLiteral("%1,%2").arg(r.state).arg(r.percent));
        }
        return parts.join(QLatin1Char(' '));
    }
    // The PUT's percentages (after the (2, 1) of the folders).
    QList<int> percentages(int index) const
    {
        // Starts at the third report, as shape() does, so the 1 of the folder report isn't taken
        // for a percentage of the PUT.
        QList<int> found;
        const QList<Report> reports = of(index);
        for (int i = 2; i < reports.size(); ++i)
            if (reports.at(i).state == 2)
                found << reports.at(i).percent;
        return found;
    }

private:
    QThread m_thread;
    // Guards m_reports, which the log's thread writes and the test thread reads. Mutable because
    // the const readers lock it too.
    mutable QMutex m_mutex;
    QList<Report> m_reports;
};

// A started worker for the default profile as it is now, stopped and joined at the end.
struct Worker
{
    Worker()
        : log(&worker)
    {
        // Started last, once the log is connected. The server must have been set with useServer()
        // before a Worker is made.
        worker.start();
    }
    ~Worker()
    {
        // Runs even when a check fails and the test returns early, so no worker thread outlives
        // its test. A test may have stopped the worker already, as stopping() does.
        worker.stopThread();
        worker.wait();
    }
    void queue(int index, const QString &localFile, const QString &remoteFile, const QString &folder = kFolder)
    {
        SMS_STRUCT sms;
        // The message id equals the index, which lets record() check that each report carries the
        // message of its own task.
        sms.messageId = index;
        sms.uuid = QStringLiteral("uuid-%1").arg(index);
        worker.setUpLoadValue(sms, localFile, remoteFile, folder);
    }
    // Declared before log, whose constructor needs its address. Members are destroyed in reverse
    // order, so the log goes first, but by then the destructor's body has joined the worker.
    UploadProject worker;
    ReportLog log;
};

void useServer(const QString &appServer, const QString &user = QStringLiteral("davuser"),
               const QString &password = QStringLiteral("davsecret"))
{
    // Starts from an empty profile and replaces the default one whole, so nothing set by an
    // earlier test remains.
    ProfileConfig profile;
    profile.appServerBaseUrl = appServer;
    profile.imServer.serverAddr = QStringLiteral("127.0.0.1");
    profile.imServer.userID = user;
    profile.imServer.userPWD = password;
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. The empty path returned then names no file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The i / 251 term shifts the pattern, so it doesn't repeat every 256 bytes: byte 0 is 0 but
    // byte 256 is (1792 + 1) & 0xff = 1. A block stored twice or out of place therefore shows in
    // the comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The requests Apache answered other than its authentication challenges.
QStringList answered(const ApacheWebDav &server)
{
    QStringList lines;
    for (const ApacheWebDav::AccessEntry &entry : server.accessLog())
        if (entry.status != 401)
            lines << QStringLiteral("%1 %2 %3").arg(entry.method, entry.target).arg(entry.status);
    return lines;
}

QList<QByteArray> requestLines(const RawCapture &capture)
{
    QList<QByteArray> lines;
    for (const QByteArray &request : capture.requests())
        lines << RawCapture::methodOf(request) + ' ' + RawCapture::targetOf(request);
    return lines;
}

RawCapture::Answer reply(int status, const QByteArray &reason)
{
    RawCapture::Answer answer;
    answer.status = status;
    answer.reason = reason;
    return answer;
}

RawCapture::Answer silence()
{
    RawCapture::Answer answer;
    // The request is taken in but gets no answer, so the client has to run into its own timeout or
    // be stopped.
    answer.kind = RawCapture::Answer::Kind::Silence;
    return answer;
}

} // namespace

class TestUploadProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test and before every data row.
    void init();

    void uploadsToApache_data();
    void uploadsToApache();
    void uploadsToIpv6Apache();
    void namesAndSources_data();
    void namesAndSources();
    void httpsNeedsTheConfiguredCa();
    void failures_data();
    void hostileAnswers_data();
    void hostileAnswers();
    void failures();
    void reportsInQueueOrder();
    void stopping();
    void fileOverTwoGiB();
    void noApplicationServer();

    void projectSettings();
    void projectSettingsFile();
    void downloadNames_data();
    void downloadNames();

private:
    // Stands in as the installation folder for the whole run. A file put there by one test is seen
    // by later ones unless it is removed, as projectSettings() does at its end.
    QTemporaryDir m_install;
};

void TestUploadProject::initTestCase()
{
    logcapture::install();
    QVERIFY(m_install.isValid());
    // Points the program at the temporary folder, so installConfig.ini is read from there and not
    // from a real installation.
    CustomizedVersion::setInstallFolder(m_install.path());
    // The settings store is opened before anything reads the TLS settings.
    SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    PhoneSettings::instance();
}

void TestUploadProject::init()
{
    // The timeout is shared by the whole process and failures() lowers it. Resetting it here works
    // even when a row failed and returned early.
    QHttp::setTransferTimeout(QHttp::kDefaultTransferTimeoutMs);
}

void TestUploadProject::uploadsToApache_data()
{
    QTest::addColumn<bool>("digest");
    QTest::newRow("Basic") << false;
    QTest::newRow("Digest") << true;
}

// The whole task: each folder of the path in order, the PUT, the reports, the stored bytes; a
// second task into the same folder meets folders that exist (405) and goes on.
void TestUploadProject::uploadsToApache()
{
    QFETCH(bool, digest);
    ApacheWebDav server(digest ? ApacheWebDav::Auth::Digest : ApacheWebDav::Auth::Basic);
    QVERIFY(server.start());
    useServer(QStringLiteral("http://127.0.0.1:%1/mobile/").arg(server.port()));
    QTemporaryDir dir;
    // 3145745 bytes: the odd remainder means that the last chunk sent is a partial one for any
    // even buffer size.
    const QByteArray content = pattern(3 * 1024 * 1024 + 17);
    const QString local = writeFile(dir, QStringLiteral("a.bin"), content);

    Worker w;
    // Scheme, host and port are kept, and the path "/mobile/" of the application server is
    // dropped.
    QCOMPARE(w.worker.webDavUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    w.queue(7, local, kFolder + QStringLiteral("/first.bin"));
    QVERIFY(w.log.waitEnded(7));
    QCOMPARE(w.log.shape(7), QStringLiteral("0,0 2,1 2,p 4,100"));
    const QList<int> percent = w.log.percentages(7);
    // Equal neighbours pass, falling values don't. The shape checked above holds "2,p", so the
    // list isn't empty and last() can be used.
    QVERIFY(std::is_sorted(percent.cbegin(), percent.cend()));
    QCOMPARE(percent.last(), 100);
    QCOMPARE(server.fileContent(QStringLiteral("files/smsfile/555/first.bin")), content);
    // Apache writes its log line after answering, so the final report can be here first. The log
    // is polled until the four MKCOLs and the PUT are in it.
    QTRY_COMPARE_WITH_TIMEOUT(answered(server).size(), 5, kWaitMs);
    QCOMPARE(answered(server),
             QStringList({"MKCOL /webdav 405", "MKCOL /webdav/files 201", "MKCOL /webdav/files/smsfile 201",
                          "MKCOL /webdav/files/smsfile/555 201", "PUT /webdav/files/smsfile/555/first.bin 201"}));

    w.queue(8, local, kFolder + QStringLiteral("/second.bin"));
    QVERIFY(w.log.waitEnded(8));
    QCOMPARE(w.log.shape(8), QStringLiteral("0,0 2,1 2,p 4,100"));
    QCOMPARE(server.fileContent(QStringLiteral("files/smsfile/555/second.bin")), content);
    // The log still holds the first task's 5 entries, so the count is 10 and the comparison below
    // skips the first 5.
    QTRY_COMPARE_WITH_TIMEOUT(answered(server).size(), 10, kWaitMs);
    QCOMPARE(answered(server).mid(5),
             QStringList({"MKCOL /webdav 405", "MKCOL /webdav/files 405", "MKCOL /webdav/files/smsfile 405",
                          "MKCOL /webdav/files/smsfile/555 405", "PUT /webdav/files/smsfile/555/second.bin 201"}));

    // Another password than the server's: every request refused, the task failed, nothing stored.
    server.setPassword(QStringLiteral("changed"));
    QVERIFY(server.restart());
    w.queue(9, local, kFolder + QStringLiteral("/third.bin"));
    QVERIFY(w.log.waitEnded(9));
    // There is no "2,1": the last folder was refused, so the task ended before its PUT.
    QCOMPARE(w.log.shape(9), QStringLiteral("0,0 5,100"));
    QVERIFY(!QFile::exists(server.documentRoot() + QStringLiteral("/files/smsfile/555/third.bin")));
}

// A server named by its IPv6 address: the requests name it in brackets, as a URL does, and the
// attachment is stored.
void TestUploadProject::uploadsToIpv6Apache()
{
    ApacheWebDav server;
    // Has to come before start(), which is when the server begins to listen.
    server.listenOnIpv6();
    QVERIFY(server.start());
    useServer(QStringLiteral("http://[::1]:%1/mobile/").arg(server.port()));
    QTemporaryDir dir;
    const QByteArray content = pattern(64 * 1024 + 3);
    const QString local = writeFile(dir, QStringLiteral("a.bin"), content);

    Worker w;
    QCOMPARE(w.worker.webDavUrl(), QStringLiteral("http://[::1]:%1").arg(server.port()));
    w.queue(7, local, kFolder + QStringLiteral("/six.bin"));
    QVERIFY(w.log.waitEnded(7));
    QCOMPARE(w.log.shape(7), QStringLiteral("0,0 2,1 2,p 4,100"));
    QCOMPARE(server.fileContent(QStringLiteral("files/smsfile/555/six.bin")), content);
    QTRY_COMPARE_WITH_TIMEOUT(answered(server).size(), 5, kWaitMs);
    // The count of 5 covers the four folder requests. Their answers were compared in
    // uploadsToApache().
    QCOMPARE(answered(server).last(), QStringLiteral("PUT /webdav/files/smsfile/555/six.bin 201"));
}

void TestUploadProject::namesAndSources_data()
{
    QTest::addColumn<QString>("localName");
    QTest::addColumn<bool>("fileUrl");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("remoteName");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("blank in the name") << "a b.txt" << false << 1000 << "a b.txt" << QByteArray("/f/a%20b.txt");
    QTest::newRow("file URL") << "x.png" << true << 5000 << "x.png" << QByteArray("/f/x.png");
    // Left as they are, "?" would begin a query, "#" a fragment and "%" an escape, and the server
    // would see another name. Each becomes its hex form: %3F, %23 and %25.
    QTest::newRow("reserved characters") << "r.txt" << false << 10 << "q?#%.txt" << QByteArray("/f/q%3F%23%25.txt");
    QTest::newRow("empty file") << "empty.txt" << false << 0 << "empty.txt" << QByteArray("/f/empty.txt");
}

// The file name goes percent-encoded on the wire and arrives as it was; a file URL names the local
// file; an empty file is a body of 0 bytes.
void TestUploadProject::namesAndSources()
{
    QFETCH(QString, localName);
    QFETCH(bool, fileUrl);
    QFETCH(int, size);
    QFETCH(QString, remoteName);
    QFETCH(QByteArray, target);
    QTemporaryDir dir;
    const QByteArray content = pattern(size);
    const QString local = writeFile(dir, localName, content);
    const QString source = fileUrl ? QStringLiteral("file://") + local : local;

    // The request as it goes out.
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("MKCOL", QByteArray(), reply(201, "Created"));
    capture.script("PUT", QByteArray(), reply(201, "Created"));
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(capture.port()));
    {
        // The block ends this worker, and joins its thread, before the capture is examined and
        // before the profile is changed to the Apache server.
        Worker w;
        w.queue(1, source, QStringLiteral("/f/") + remoteName, QStringLiteral("/f"));
        QVERIFY(w.log.waitEnded(1));
        QCOMPARE(w.log.of(1).last().state, 4);
        // With 0 bytes to send there is no total to divide by. The percentages reported for the
        // PUT must then be 0, while the task still ends with state 4.
        for (int p : w.log.percentages(1))
            QVERIFY2(size > 0 || p == 0, qPrintable(QString::number(p)));
    }
    // The PUT follows the folder's MKCOL, so it is the last request line, and it carries the
    // encoded name.
    QCOMPARE(requestLines(capture).last(), QByteArray("PUT ") + target);
    QCOMPARE(capture.body(), content);
    QCOMPARE(RawCapture::fieldOf(capture.head(), "Content-Length"), QByteArray::number(size));
    // Checks the order of the first five header fields and not just that they are there.
    QCOMPARE(RawCapture::fieldNamesOf(capture.head()).mid(0, 5),
             QList<QByteArray>({"Host", "User-Agent", "Accept-Charset", "Accept-Language", "Connection"}));
    QCOMPARE(RawCapture::fieldOf(capture.head(), "Accept-Language"), QByteArray("zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4"));

    // And as it is stored.
    ApacheWebDav server;
    QVERIFY(server.start());
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    Worker w;
    w.queue(2, source, QStringLiteral("/webdav/f/") + remoteName, QStringLiteral("/webdav/f"));
    QVERIFY(w.log.waitEnded(2));
    QCOMPARE(w.log.of(2).last().state, 4);
    QCOMPARE(server.fileContent(QStringLiteral("f/") + remoteName), content);
    // Decisive for the empty file, whose expected content is only an empty array: the name itself
    // must exist, decoded, on disk.
    QVERIFY(QFileInfo::exists(server.documentRoot() + QStringLiteral("/f/") + remoteName));
}

void TestUploadProject::httpsNeedsTheConfiguredCa()
{
    TestCertificates certificates;
    QVERIFY(certificates.create());
    ApacheWebDav server(ApacheWebDav::Auth::Digest);
    server.setCertificate(certificates.serverCertificateFile(), certificates.serverKeyFile());
    QVERIFY(server.start());
    useServer(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
    QTemporaryDir dir;
    const QString local = writeFile(dir, QStringLiteral("s.txt"), "over TLS");

    {
        // No CA is configured yet, so the server's certificate can't be verified. The task fails
        // at its first step, without the "2,1" of the folders.
        Worker w;
        w.queue(1, local, kFolder + QStringLiteral("/s.txt"));
        QVERIFY(w.log.waitEnded(1));
        QCOMPARE(w.log.shape(1), QStringLiteral("0,0 5,100"));
    }
    // Set before the second worker is made, so its connections find the test CA.
    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), certificates.caFile());
    Worker w;
    w.queue(2, local, kFolder + QStringLiteral("/s.txt"));
    const bool ended = w.log.waitEnded(2);
    // Cleared before the checks, since a failing QVERIFY returns at once and would leave the test
    // CA configured for the tests after this one.
    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    QVERIFY(ended);
    QCOMPARE(w.log.of(2).last().state, 4);
    QCOMPARE(server.fileContent(QStringLiteral("files/smsfile/555/s.txt")), QByteArray("over TLS"));
}

void TestUploadProject::failures_data()
{
    QTest::addColumn<bool>("localExists");
    QTest::addColumn<QString>("scripted");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("mkcols");
    QTest::addColumn<int>("puts");
    // The local file is missed only after the folders were made: four MKCOLs go out and "2,1" is
    // reported, but no PUT is sent.
    QTest::newRow("missing local file") << false << "" << "0,0 2,1 5,100" << 4 << 0;
    // The answer for the last folder decides. A 409 there ends the task, while the 403 for
    // "/webdav" in the next row is passed over and the upload succeeds.
    QTest::newRow("last folder refused (409)") << true << "409 last" << "0,0 5,100" << 4 << 0;
    QTest::newRow("folder above refused (403)") << true << "403 first" << "0,0 2,1 2,p 4,100" << 4 << 1;
    QTest::newRow("PUT answered 500") << true << "500 put" << "0,0 2,1 2,p 5,100" << 4 << 1;
    // Of the answers tried here 201 and 204 count as stored. A 200 fails the task although it is a
    // success code in HTTP.
    QTest::newRow("PUT answered 200") << true << "200 put" << "0,0 2,1 2,p 5,100" << 4 << 1;
    QTest::newRow("PUT answered 204") << true << "204 put" << "0,0 2,1 2,p 4,100" << 4 << 1;
    QTest::newRow("silent PUT") << true << "silent put" << "0,0 2,1 2,p 5,100" << 4 << 1;
    // Silence differs from a refusal: after one unanswered MKCOL the other folders aren't tried,
    // hence 1 and 0 requests.
    QTest::newRow("silent folder ends the chain") << true << "silent first" << "0,0 5,100" << 1 << 0;
}

void TestUploadProject::hostileAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("201 with a body without end") << "endless";
    QTest::newRow("201 with a gzip bomb") << "gzip";
}

// A PUT answered with a body that never ends, or with 2 MB of gzip that would inflate to 2 GiB:
// the answer is cut at its bound, unread beyond it and never inflated, and the task fails.
void TestUploadProject::hostileAnswers()
{
    QFETCH(QString, answer);
    // qint64 is needed, as 2 << 30 is 2147483648 and one more than a 32-bit int can hold. The
    // other row doesn't need the bomb, so it isn't built there.
    const QByteArray bomb
        = answer == QLatin1String("gzip") ? HostileHttpServer::gzipOfZeros(qint64(2) << 30) : QByteArray();
    HostileHttpServer server;
    QVERIFY(server.listen());
    // The handler refers to answer and bomb, which are declared before the server and so outlive
    // it.
    server.setHandler([&](const QByteArray &head) {
        // The folder requests get a plain empty 201, so that the task reaches the PUT, whose
        // answer is under test.
        if (RawCapture::methodOf(head) != "PUT")
            return HostileHttpServer::Reply {HostileHttpServer::head("201 Created", {"Content-Length: 0"}),
                                             HostileHttpServer::bytes({}), false};
        // Neither of the two PUT answers declares a length: the body runs until the connection
        // closes, so the client can't tell beforehand how much will come.
        if (answer == QLatin1String("gzip"))
            return HostileHttpServer::Reply {
                HostileHttpServer::head("201 Created", {"Content-Encoding: gzip", "Connection: close"}),
                HostileHttpServer::bytes(bomb), false};
        return HostileHttpServer::Reply {HostileHttpServer::head("201 Created", {"Connection: close"}),
                                         HostileHttpServer::repeated(QByteArray(65536, 'x')), false};
    });
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    QTemporaryDir dir;
    MemoryPeak memory;

    Worker w;
    w.queue(1, writeFile(dir, QStringLiteral("x.txt"), pattern(4096)), kFolder + QStringLiteral("/x.txt"));
    QVERIFY(w.log.waitEnded(1));
    QCOMPARE(w.log.shape(1), QStringLiteral("0,0 2,1 2,p 5,100"));
    // Inflating the bomb would take 2048 MiB, and keeping an endless body would grow without
    // limit, so 300 MiB separates both from an answer that was cut.
    QVERIFY2(memory.growthMiB() < 300, qPrintable(QString::number(memory.growthMiB())));
    // The client asks for no compression, so the gzip answer is one it never offered to take.
    QCOMPARE(RawCapture::fieldOf(server.heads().last(), "Accept-Encoding"), QByteArray("identity"));
}

// What ends a task as failed, what does not, and that the next task runs after it.
void TestUploadProject::failures()
{
    QFETCH(bool, localExists);
    QFETCH(QString, scripted);
    QFETCH(QString, shape);
    QFETCH(int, mkcols);
    QFETCH(int, puts);
    // Short, so that the rows with a silent server end in seconds. init() restores the default
    // before the next row.
    QHttp::setTransferTimeout(1500);
    RawCapture capture;
    QVERIFY(capture.listen());
    // A script with an empty target answers its method on every path that has no script of its
    // own. The row's answer below replaces it for one path.
    capture.script("MKCOL", QByteArray(), reply(201, "Created"));
    capture.script("PUT", QByteArray(), reply(201, "Created"));
    capture.script("PUT", "/next/n.txt", reply(201, "Created"));
    capture.script("MKCOL", "/next", reply(405, "Method Not Allowed"));
    // "409 last" splits into status 409 and the last folder, so the MKCOL of
    // /webdav/files/smsfile/555 is refused. For an empty string value(1) is empty as well, and
    // nothing more is scripted.
    const QStringList what = scripted.split(QLatin1Char(' '));
    const QByteArray where = what.value(1) == QLatin1String("put")   ? QByteArray("/webdav/files/smsfile/555/x.txt")
                             : what.value(1) == QLatin1String("last") ? QByteArray("/webdav/files/smsfile/555")
                                                                      : QByteArray("/webdav");
    const QByteArray method = what.value(1) == QLatin1String("put") ? QByteArray("PUT") : QByteArray("MKCOL");
    if (what.value(0) == QLatin1String("silent"))
        capture.script(method, where, silence());
    else if (!scripted.isEmpty())
        capture.script(method, where, reply(what.value(0).toInt(), "Scripted"));
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(capture.port()));
    QTemporaryDir dir;
    const QString local
        = localExists ? writeFile(dir, QStringLiteral("x.txt"), pattern(4096)) : dir.filePath(QStringLiteral("none.txt"));

    Worker w;
    w.queue(1, local, kFolder + QStringLiteral("/x.txt"));
    // Queued while the first task may still be running. It has a folder of its own, so its
    // requests can be told apart and left out of the counts.
    w.queue(2, writeFile(dir, QStringLiteral("n.txt"), "next"), QStringLiteral("/next/n.txt"), QStringLiteral("/next"));
    QVERIFY(w.log.waitEnded(2));
    QCOMPARE(w.log.shape(1), shape);
    QCOMPARE(w.log.shape(2), QStringLiteral("0,0 2,1 2,p 4,100"));
    int mkcolCount = 0, putCount = 0;
    for (const QByteArray &line : requestLines(capture)) {
        if (line.contains("/next"))
            continue;
        mkcolCount += line.startsWith("MKCOL");
        putCount += line.startsWith("PUT");
    }
    // A silent server's request never completes at the capture server.
    const int heads = capture.headCount() - 2;
    // heads leaves out the 2 requests of the second task. For "silent put" it is 4 + 1 = 5, and
    // for "silent first" 1 + 0 = 1.
    if (what.value(0) == QLatin1String("silent"))
        QCOMPARE(heads, mkcols + puts);
    else
        QCOMPARE(mkcolCount, mkcols);
    if (what.value(0) != QLatin1String("silent"))
        QCOMPARE(putCount, puts);
}

// Three tasks back to back, as a queued consumer on another thread sees them: each whole and in
// order, nothing of a task after its final report; and a task queued to an idle worker starts at
// once, not at its next look at the queue.
void TestUploadProject::reportsInQueueOrder()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("MKCOL", QByteArray(), reply(405, "Method Not Allowed"));
    capture.script("PUT", QByteArray(), reply(201, "Created"));
    // The middle task fails, so the third one also shows that a failure doesn't hold up or disturb
    // the queue.
    capture.script("PUT", "/webdav/files/smsfile/555/2.bin", reply(500, "Scripted"));
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(capture.port()));
    QTemporaryDir dir;
    const QString local = writeFile(dir, QStringLiteral("q.bin"), pattern(2 * 1024 * 1024));

    Worker w;
    for (int i = 1; i <= 3; ++i)
        w.queue(i, local, kFolder + QStringLiteral("/%1.bin").arg(i));
    // Tasks run one after the other, so the end of the third means that the reports of the first
    // two are in as well.
    QVERIFY(w.log.waitEnded(3));
    QCOMPARE(w.log.shape(1), QStringLiteral("0,0 2,1 2,p 4,100"));
    QCOMPARE(w.log.shape(2), QStringLiteral("0,0 2,1 2,p 5,100"));
    QCOMPARE(w.log.shape(3), QStringLiteral("0,0 2,1 2,p 4,100"));
    QStringList order;
    for (const Report &r : w.log.all()) {
        QVERIFY2(r.state >= 0, "a report carried another message than its own");
        // Adds an index only when it changes. A late report of task 1 after task 2 began would
        // give 1, 2, 1, 2, 3 instead of 1, 2, 3.
        if (order.isEmpty() || order.last() != QString::number(r.index))
            order << QString::number(r.index);
    }
    QCOMPARE(order, QStringList({"1", "2", "3"}));

    // Idle: queued now, it starts well before the next 3000 ms look would come.
    for (int i = 10; i < 13; ++i) {
        // The pause lets the worker fall idle and moves the start of each round to another point
        // of its 3000 ms wait. A worker that only polled could hardly start within 1500 ms in all
        // three rounds.
        QTest::qWait(700);
        QElapsedTimer clock;
        clock.start();
        w.queue(i, local, kFolder + QStringLiteral("/idle.bin"));
        // Any report will do here, as the first one marks the start of the task. Its end is
        // awaited separately, outside the measured time.
        QVERIFY(QTest::qWaitFor([&] { return !w.log.of(i).isEmpty(); }, kWaitMs));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(w.log.waitEnded(i));
    }
}

// stopThread ends an idle worker, and one in the middle of a PUT that the server never answers
// (its task failed) well before the 30 s the silence would take.
void TestUploadProject::stopping()
{
    useServer(QStringLiteral("http://127.0.0.1:1"));
    {
        UploadProject idle;
        idle.start();
        // Gives the thread time to start and settle into its wait for work, so that stopThread
        // meets an idle worker.
        QTest::qWait(100);
        idle.stopThread();
        // wait() returns false when the time runs out, so a worker that doesn't stop fails the
        // test here.
        QVERIFY(idle.wait(5000));
    }
    {
        // Never started (as the main page's instance): nothing to stop.
        UploadProject unstarted;
        unstarted.stopThread();
        // QThread::wait returns true at once for a thread that was never started, so no time has
        // to be allowed.
        QVERIFY(unstarted.wait(0));
    }

    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("MKCOL", QByteArray(), reply(201, "Created"));
    capture.script("PUT", QByteArray(), silence());
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(capture.port()));
    QTemporaryDir dir;
    const QString local = writeFile(dir, QStringLiteral("s.bin"), pattern(100000));
    auto w = std::make_unique<Worker>();
    w->queue(1, local, kFolder + QStringLiteral("/s.bin"));
    w->queue(2, local, kFolder + QStringLiteral("/never.bin"));
    // Five heads are the first task's four MKCOLs and its PUT: the worker is now waiting for an
    // answer that won't come.
    QTRY_COMPARE_WITH_TIMEOUT(capture.headCount(), 5, kWaitMs);
    QElapsedTimer clock;
    clock.start();
    w->worker.stopThread();
    // The bound of 20 s lies below the 30 s timeout, so a worker that just sat out the silence
    // wouldn't pass.
    QVERIFY(w->worker.wait(20000));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    // The worker has ended, but its last reports may still be queued for the log's thread, so they
    // are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(w->log.ended(1), kWaitMs);
    QCOMPARE(w->log.of(1).last().state, 5);
    // The task the last pass took fails without a request.
    QTRY_VERIFY_WITH_TIMEOUT(w->log.ended(2), kWaitMs);
    QCOMPARE(w->log.shape(2), QStringLiteral("0,0 5,100"));
    // Still the five requests of the first task: the second one was reported as failed without
    // going to the server.
    QCOMPARE(capture.headCount(), 5);
}

// Sizes and percentages in 64 bits: a file over 2 GiB (sparse, so cheap) reports rising
// percentages to 100, and the server counts every byte.
void TestUploadProject::fileOverTwoGiB()
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/big-XXXXXX"));
    QVERIFY(dir.isValid());
    // 2147495993 bytes, above the 2147483647 of a 32-bit int. A size held in one would turn
    // negative, and bytes times 100 would overflow one from about 21 MB on.
    const qint64 size = (qint64(2) << 30) + 12345;
    const QString local = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file without writing leaves a hole that reads as zeros and takes up next to
        // no disk space.
        QVERIFY(file.resize(size));
    }
    RawCapture capture;
    QVERIFY(capture.listen());
    // The capture counts the bytes and doesn't keep them, as it would otherwise hold over 2 GiB in
    // memory.
    capture.setCountBodiesOnly(true);
    capture.script("MKCOL", QByteArray(), reply(201, "Created"));
    capture.script("PUT", QByteArray(), reply(201, "Created"));
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(capture.port()));

    Worker w;
    w.queue(1, local, kFolder + QStringLiteral("/big.bin"));
    QVERIFY(w.log.waitEnded(1, 600000));
    QCOMPARE(w.log.shape(1), QStringLiteral("0,0 2,1 2,p 4,100"));
    const QList<int> percent = w.log.percentages(1);
    QVERIFY(std::is_sorted(percent.cbegin(), percent.cend()));
    // A negative first value would be the sign of an overflow, which the sorted check alone would
    // let pass.
    QVERIFY(percent.first() >= 0);
    QCOMPARE(percent.last(), 100);
    QCOMPARE(capture.bodySizes().last(), size);
}

void TestUploadProject::noApplicationServer()
{
    useServer(QString());
    // Set before the worker is made, so it covers a warning given at construction as well. QtTest
    // also fails the test if the announced message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("getWebDavUrl")));
    Worker w;
    QTemporaryDir dir;
    w.queue(4, writeFile(dir, QStringLiteral("n.txt"), "n"), kFolder + QStringLiteral("/n.txt"));
    QVERIFY(w.log.waitEnded(4));
    QCOMPARE(w.log.shape(4), QStringLiteral("0,0 5,100"));
    QVERIFY(logcapture::count(QStringLiteral("no WebDAV server")) > 0);
}

// Defaults, an empty value kept, the project's group, the password enciphered on disk and a plain
// one still read, the installation's default password.
void TestUploadProject::projectSettings()
{
    const QString path = ProjectInstance::settingsPath();
    QVERIFY2(path.endsWith(QLatin1String("/Korvane/Vostrel Application.conf")), qPrintable(path));
    // Starts without a settings file, and installConfig.ini isn't written yet, so the values below
    // are the built-in defaults.
    QFile::remove(path);
    ProjectInstance *store = ProjectInstance::getInstance();
    // The store is a single instance shared by the tests, so it is told to read again and drop
    // what it held.
    store->loadProjectLocalSettings();
    LocalSetting loaded = store->getLocalSetting();
    QCOMPARE(loaded.url, QStringLiteral("http://projects.example.invalid:8080/slide"));
    QCOMPARE(loaded.user, QStringLiteral("user"));
    QCOMPARE(loaded.password, QStringLiteral("quorvine"));
    QCOMPARE(loaded.exportDir, QStringLiteral("~"));

    {
        // QSettings writes its changes out when it is destroyed. The blocks here make sure that
        // this has happened before the store reads the files.
        QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
        install.setValue(QStringLiteral("PROJECT_REMOTE_PASSWORD"), QStringLiteral("from-install"));
    }
    {
        QSettings file(path, QSettings::NativeFormat);
        file.setValue(QStringLiteral("remote/user"), QString());
        file.setValue(QStringLiteral("B.A/exportDir"), QStringLiteral("/exports/ba"));
    }
    // The group is named from the second and the first string, "B.A", and the third has no part in
    // it. The call also loads the settings anew, since the values below are there without another
    // load.
    store->setProjINFO({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    loaded = store->getLocalSetting();
    // The key exists with an empty value, so the user is empty and doesn't fall back to the
    // default. The password has no key and comes from installConfig.ini.
    QCOMPARE(loaded.user, QString());
    QCOMPARE(loaded.password, QStringLiteral("from-install"));
    QCOMPARE(loaded.exportDir, QStringLiteral("/exports/ba"));

    loaded.password = QStringLiteral("s3cret-pass");
    loaded.exportDir = QStringLiteral("/exports/new");
    store->setLocalSetting(loaded);
    {
        QSettings file(path, QSettings::NativeFormat);
        const QString stored = file.value(QStringLiteral("remote/password")).toString();
        // The prefix marks an enciphered value. One without it is taken as it stands, as
        // "plain-old" shows further down.
        QVERIFY2(stored.startsWith(QLatin1String("!@#$%^")), qPrintable(stored));
        QVERIFY(!stored.contains(QLatin1String("s3cret")));
        QCOMPARE(file.value(QStringLiteral("B.A/exportDir")).toString(), QStringLiteral("/exports/new"));
    }
    store->loadProjectLocalSettings();
    // Read back from disk after a fresh load, so this shows that the enciphered value can be
    // turned back into the password.
    QCOMPARE(store->getLocalSetting().password, QStringLiteral("s3cret-pass"));
    {
        QSettings file(path, QSettings::NativeFormat);
        file.setValue(QStringLiteral("remote/password"), QStringLiteral("plain-old"));
    }
    store->loadProjectLocalSettings();
    QCOMPARE(store->getLocalSetting().password, QStringLiteral("plain-old"));
    store->setProjINFO({});
    // With no project chosen, the export folder saved for "B.A" no longer applies and the default
    // is back.
    QCOMPARE(store->getLocalSetting().exportDir, QStringLiteral("~"));
    // The installation folder lasts for the whole run, so the password default is taken away again
    // for later tests.
    QFile::remove(m_install.filePath(QStringLiteral("installConfig.ini")));
}

// A damaged settings file is moved aside whole and the defaults are used.
void TestUploadProject::projectSettingsFile()
{
    const QString path = ProjectInstance::settingsPath();
    const QByteArray damaged = "[remote]\nuser" + QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
    // QFile doesn't create folders, and this test may run alone, before anything has made the
    // settings folder.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written raw, because QSettings would escape the value and produce a file that is
        // well-formed.
        file.write(damaged);
    }
    ProjectInstance::getInstance()->loadProjectLocalSettings();
    // The file does name a user, but none of it is used once it is found to be damaged.
    QCOMPARE(ProjectInstance::getInstance()->getLocalSetting().user, QStringLiteral("user"));
    const QFileInfo info(path);
    // The part after ".broken-" isn't fixed, so the file is found by pattern.
    const QStringList aside = info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(info.dir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
}

void TestUploadProject::downloadNames_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("fromname");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("imServer");
    QTest::addColumn<QString>("urlHost");
    QTest::newRow("parent") << "../x" << "555" << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("folder") << "a/b" << "555" << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("empty") << "" << "555" << false << "127.0.0.1" << "127.0.0.1";
    // Decoded, this name is "..", so the check has to look at the decoded form. The sender "a%2Fb"
    // below is likewise "a/b" once decoded.
    QTest::newRow("encoded parent") << "%2E%2E" << "555" << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("backslash") << "a\\b" << "555" << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("sender parent") << "x.txt" << ".." << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("encoded slash in sender") << "x.txt" << "a%2Fb" << false << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("plain") << "x y.txt" << "555" << true << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("IPv6 server") << "x y.txt" << "555" << true << "::1" << "[::1]";
    // The address may be set with or without brackets, and the URL has exactly one pair either
    // way.
    QTest::newRow("IPv6 server in brackets") << "x y.txt" << "555" << true << "[::1]" << "[::1]";
}

// Names that would leave their folder are refused before any request; a plain one is fetched
// into the save folder joined by one "/", from the IM server's host (an IPv6 one in brackets).
void TestUploadProject::downloadNames()
{
    QFETCH(QString, filename);
    QFETCH(QString, fromname);
    QFETCH(bool, sent);
    QFETCH(QString, imServer);
    QFETCH(QString, urlHost);
    useServer(QStringLiteral("http://127.0.0.1:1"));
    // Only the IM server is changed. The application server stays at port 1, so the host in the
    // expected URL must come from the IM server.
    ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    profile.imServer.serverAddr = imServer;
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
    QTemporaryDir dir;
    // The counts run over the whole program, so the test compares the difference from here on.
    const int before = logcapture::count(QStringLiteral("Dav_Get target:"));
    const QString failed = QStringLiteral("doDownLoad: Error on url: http://%1:8081/webdav/files/smsfile/555/x y.txt").arg(urlHost);
    const int failedBefore = logcapture::count(failed);
    // Not started: doDownLoad is called on the test thread and doesn't need the worker's own loop.
    UploadProject worker;
    // A refused name must also be reported by a warning, as QtTest fails the row if the announced
    // message doesn't come.
    if (!sent)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^doDownLoad: refused")));
    worker.doDownLoad(filename, dir.path() + QLatin1Char('/'), fromname);
    QCOMPARE(logcapture::count(QStringLiteral("Dav_Get target:")) - before, sent ? 1 : 0);
    if (sent) {
        // The temporary folder is new for each row, so this full path can be in the log just once
        // and needs no count from before.
        QCOMPARE(logcapture::count(QStringLiteral("Dav_Get target: ") + dir.path() + QStringLiteral("/x y.txt")), 1);
        // Nothing listens on the download port here: the request fails and the download is released.
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(failed) - failedBefore, 1, kWaitMs);
    }
}

FD_TEST_MAIN(TestUploadProject)
#include "tst_uploadproject.moc"
