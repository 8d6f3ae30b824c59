// The WebDAV endpoint record and its name rules, the drive's shared helpers, and file download
// against a real Apache WebDAV server (and the raw capture server for a broken transfer).

#include "TestEnvironment.h"

#include "ApacheWebDav.h"
#include "RawHttpCapture.h"
#include "TestCertificates.h"
#include "dav/base_modul.h"
#include "dav/dav_get.h"
#include "dav/davclient.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <qhttp.h>

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper limit for one download in follow(), and for the wait for a request to reach the capture
// server.
const int kWaitMs = 20000;

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file never
// compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What a download reported before it ended.
struct DownloadOutcome
{
    QStringList warnings;
    int ready = 0;
    // The positions LoadGetFileLoop reported, in order; a download started at position 2 reports
    // 3.
    QList<int> loops;
    // False when the wait ran out before the download object was gone.
    bool deleted = false;
};

// Records the signals of a download and runs the event loop until the object has deleted itself or
// kWaitMs has passed. Callers hand over a fresh object and must not touch it afterwards. The
// optional action runs once the signals are connected, so whatever it causes is recorded too.
DownloadOutcome follow(Dav_Get *get, const std::function<void(Dav_Get *)> &meanwhile = {})
{
    // Shared with the lambdas: after a timeout the download may still emit signals when this
    // function has returned, and they then write to a living record.
    auto outcome = std::make_shared<DownloadOutcome>();
    QPointer<Dav_Get> alive(get);
    QObject::connect(get, &Dav_Get::WarningMsg, [outcome](const QString &e) { outcome->warnings << e; });
    QObject::connect(get, &Dav_Get::LoadGetFileReady, [outcome] { ++outcome->ready; });
    QObject::connect(get, &Dav_Get::LoadGetFileLoop, [outcome](int next) { outcome->loops << next; });
    if (meanwhile)
        meanwhile(get);
    QDeadlineTimer deadline(kWaitMs);
    while (!alive.isNull() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() called in a bare loop does not carry out a pending deleteLater(), so the
        // deferred deletes are sent by hand; without this the pointer might not turn null before
        // the deadline.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    outcome->deleted = alive.isNull();
    return *outcome;
}

} // namespace

class TestDav : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The settings store is opened before anything reads the TLS settings.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    }

    void endpointRecord_data();
    void endpointRecord();
    void displayPaths_data();
    void displayPaths();
    void requestPaths_data();
    void requestPaths();
    void nameRules();
    void registries();
    void timeaGo_data();
    void timeaGo();
    void scratchFolder();

    void downloadCompletes();
    void failedDownloadsKeepTheEarlierFile_data();
    void failedDownloadsKeepTheEarlierFile();
    void httpsNeedsTheConfiguredCa();
};

void TestDav::endpointRecord_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("basePath");
    QTest::newRow("http, no path") << "http://10.0.0.5:8080" << 8080 << "10.0.0.5" << false << "/";
    QTest::newRow("https with path") << "https://h/dav" << 443 << "h" << true << "/dav/";
    // The URL names port 9000 and the argument 8081: the argument is what getPort() must return.
    QTest::newRow("port from the argument") << "http://h:9000/webdav/" << 8081 << "h" << false << "/webdav/";
    // The base path is kept decoded, %20 as a blank, and gains its closing slash.
    QTest::newRow("decoded") << "http://h/my%20dav" << 80 << "h" << false << "/my dav/";
}

void TestDav::endpointRecord()
{
    QFETCH(QString, url);
    QFETCH(int, port);
    QFETCH(QString, host);
    QFETCH(bool, ssl);
    QFETCH(QString, basePath);
    const NetworkDav dav(url, QStringLiteral("u"), QStringLiteral("p"), port);
    QCOMPARE(dav.getHost(), host);
    QCOMPARE(dav.getSsl(), ssl);
    QCOMPARE(dav.getBasePath(), basePath);
    QCOMPARE(dav.getPort(), port);
    QCOMPARE(dav.getUrl(), url);
    // No folder is current until Resolvpath() has been called; requestPaths() checks the value it
    // sets.
    QVERIFY(dav.getCurrentPath().isEmpty());
}

void TestDav::displayPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("display");
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("below the base") << "/webdav/docs/a" << "/docs/a/";
    QTest::newRow("the base itself") << "/webdav/" << "/";
    // Only the leading base is cut off: the later webdav folder stays. The closing slash is added
    // even after a file name.
    QTest::newRow("base further inside stays") << "/webdav/docs/webdav/x.txt" << "/docs/webdav/x.txt/";
    QTest::newRow("outside the base") << "other/x" << "/other/x/";
}

void TestDav::displayPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, display);
    const NetworkDav dav(QStringLiteral("http://h/webdav"), QString(), QString(), 80);
    QCOMPARE(dav.ResolvDisplayPath(path), display);
}

void TestDav::requestPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("current");
    // The root asks for the base path itself and leaves the current path empty, not "/".
    QTest::newRow("root") << "/" << "/webdav/" << "";
    QTest::newRow("relative") << "docs" << "/webdav/docs/" << "/docs/";
    QTest::newRow("absolute") << "/docs" << "/webdav/docs/" << "/docs/";
    QTest::newRow("blank and non-ASCII") << "a b/\u00e9" << "/webdav/a%20b/%C3%A9/" << "/a b/\u00e9/";
    QTest::newRow("percent sign") << "100%" << "/webdav/100%25/" << "/100%/";
    // Left as it is, a question mark would end the path and start the query.
    QTest::newRow("question mark") << "what?" << "/webdav/what%3F/" << "/what?/";
}

void TestDav::requestPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, request);
    QFETCH(QString, current);
    NetworkDav dav(QStringLiteral("http://h:8081/webdav"), QString(), QString(), 8081);
    // The order matters: Resolvpath() is what sets the current path read on the next line.
    QCOMPARE(dav.Resolvpath(path), request);
    QCOMPARE(dav.getCurrentPath(), current);
}

void TestDav::nameRules()
{
    QCOMPARE(NetworkDav::normaliseFolderPath(QStringLiteral("a//b")), QStringLiteral("/a/b/"));
    QCOMPARE(NetworkDav::normaliseFolderPath(QString()), QStringLiteral("/"));
    QCOMPARE(NetworkDav::normaliseFolderPath(QStringLiteral("///")), QStringLiteral("//"));
    QCOMPARE(NetworkDav::cleanRemoteName(QStringLiteral("x y.txt")), QStringLiteral("x_y.txt"));
    // Without the C++ escapes the name is a\"b"c`d: the backslash-quote pair and the backquote go,
    // the quote standing alone stays, which leaves ab"cd.
    QCOMPARE(NetworkDav::cleanRemoteName(QStringLiteral("a\\\"b\"c`d")), QStringLiteral("ab\"cd"));
    // The slash is encoded as well, so this is for a single name; a whole path would lose its
    // separators.
    QCOMPARE(NetworkDav::percentEncode(QStringLiteral("a-b.c_d~e f/\u00fc")), QStringLiteral("a-b.c_d~e%20f%2F%C3%BC"));

    NetworkDav dav(QStringLiteral("http://h/webdav"), QString(), QString(), 80);
    // Only the file name of the local path counts, with its blank turned into an underscore. The
    // folder comes without a closing slash and gets one.
    QCOMPARE(dav.FileResolverPut(QFileInfo(QStringLiteral("/tmp/some/a b.txt")), QStringLiteral("/docs")),
             QStringLiteral("/webdav/docs/a_b.txt"));
}

void TestDav::registries()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("listing.xml"));
    {
        // The inner block closes the file, so its bytes are on disk before the registry reads
        // them.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("caf\u00e9 listing").toUtf8());
    }
    NetworkDav dav(QStringLiteral("http://h/webdav"), QString(), QString(), 80);
    // InsertIndex() gives the place where an entry for this path would go: 0 while nothing is
    // registered.
    QCOMPARE(dav.InsertIndex(QStringLiteral("/docs/")), 0);
    QVERIFY(!dav.HavingPath(QStringLiteral("/docs/")));

    // A folder never qualifies, so registering again appends.
    dav.Register_Path(QStringLiteral("/docs/"), dir.path(), QStringLiteral("c"));
    // Entry 0 points to a folder and cannot be reused, so the next place is 1.
    QCOMPARE(dav.InsertIndex(QStringLiteral("/docs/")), 1);
    dav.Register_Path(QStringLiteral("/docs/"), file, QStringLiteral("c"));
    QVERIFY(dav.HavingPath(QStringLiteral("/docs/")));
    // Entry 1 now points to a real file, so its own place is returned, not the next free one, 2.
    QCOMPARE(dav.InsertIndex(QStringLiteral("/docs/")), 1);
    QCOMPARE(dav.GetStreamPath(QStringLiteral("/docs/")), QStringLiteral("caf\u00e9 listing"));
    // The qualifying entry is replaced in place.
    dav.Register_Path(QStringLiteral("/docs/"), file, QStringLiteral("again"));
    // Three registrations leave two entries: the folder at 0, and the file at 1, which the last
    // call overwrote.
    QCOMPARE(dav.getRegisteredPaths().size(), 2);
    const QStringList entry = dav.getRegisteredPaths().value(1);
    QCOMPARE(entry.value(2), QStringLiteral("again"));
    // The fourth field is the time of registration in seconds since the epoch; a minute of slack
    // covers a slow run.
    QVERIFY(qAbs(entry.value(3).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    QVERIFY(dav.GetStreamPath(QStringLiteral("/other/")).isEmpty());

    dav.Append_Url(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    dav.Append_Url(QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"));
    QCOMPARE(dav.getAppendedUrls().value(1), QStringList({"d", "e", "f"}));
}

void TestDav::timeaGo_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("s");
    QTest::addColumn<QString>("text");
    // 3725 s is 1 * 3600 + 2 * 60 + 5.
    QTest::newRow("seconds") << 0 << 3725 << "01:02:05";
    QTest::newRow("milliseconds") << 5000 << 0 << "00:00:05";
    // Part of a second is cut off, but the text is still a time, unlike the empty text for no time
    // at all.
    QTest::newRow("below a second") << 999 << 0 << "00:00:00";
    // Whole days are dropped: 90000 - 86400 = 3600 s, one hour.
    QTest::newRow("hours wrap") << 0 << 90000 << "01:00:00";
    QTest::newRow("a day") << 0 << 86400 << "00:00:00";
    // With both values given, the milliseconds are ignored, not added.
    QTest::newRow("seconds win") << 9000 << 2 << "00:00:02";
    QTest::newRow("nothing") << 0 << 0 << "";
    QTest::newRow("negative") << -5 << -1 << "";
}

void TestDav::timeaGo()
{
    QFETCH(int, ms);
    QFETCH(int, s);
    QFETCH(QString, text);
    QCOMPARE(Base_Modul::TimeaGo(ms, s), text);
}

void TestDav::scratchFolder()
{
    const QString folder = DriveScratch::folder();
    QCOMPARE(folder, QDir::homePath() + QStringLiteral("/.zizorida_0/"));
    // Checked before anything is written, so the folder has to exist as soon as folder() has
    // returned.
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(DriveScratch::writeText(QStringLiteral("._move.xml"), QStringLiteral("a much longer first text \u00e9")));
    // The second text is shorter on purpose: if the file were not cut to the new length, the tail
    // of the first text would remain.
    QVERIFY(DriveScratch::writeText(QStringLiteral("._move.xml"), QStringLiteral("short \u00e9")));
    QCOMPARE(readAll(folder + QStringLiteral("._move.xml")), QStringLiteral("short \u00e9").toUtf8());
}

// Covers the two ways a good download ends: LoadGetFileLoop with the next position when it is part
// of a chain, LoadGetFileReady when no position was set.
void TestDav::downloadCompletes()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    const QByteArray content = QByteArray("attachment bytes ").repeated(20000);
    QVERIFY(server.putFile(QStringLiteral("files/smsfile/1001/a b.txt"), content));
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());

    QTemporaryDir dir;
    // Neither folder exists yet, so the download has to make both; the %20 in the name is written
    // to disk as a blank.
    const QString target = dir.path() + QStringLiteral("/new/deeper/a%20b.txt");
    const QString url = QStringLiteral("http://127.0.0.1:%1/webdav/files/smsfile/1001/a b.txt").arg(server.port());
    // The position is set before the event loop runs; from 2 the download must report 3, and no
    // LoadGetFileReady.
    const DownloadOutcome outcome = follow(new Dav_Get(&dav, url, target), [](Dav_Get *get) { get->SetPosition(2); });
    QVERIFY2(outcome.warnings.isEmpty(), qPrintable(outcome.warnings.join(QLatin1Char('\n'))));
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.loops, QList<int>({3}));
    QCOMPARE(outcome.ready, 0);
    const QString written = dir.path() + QStringLiteral("/new/deeper/a b.txt");
    QCOMPARE(readAll(written), content);
    // Hidden files are listed too, so that a leftover partial file would show up.
    QCOMPARE(QDir(dir.path() + QStringLiteral("/new/deeper")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"a b.txt"}));

    // Outside a chain, the end is LoadGetFileReady.
    QVERIFY(server.putFile(QStringLiteral("files/b.txt"), "second"));
    const DownloadOutcome plain = follow(new Dav_Get(&dav, QStringLiteral("/webdav/files/b.txt"), dir.filePath("b.txt")));
    QCOMPARE(plain.ready, 1);
    QCOMPARE(readAll(dir.filePath("b.txt")), QByteArray("second"));
}

void TestDav::failedDownloadsKeepTheEarlierFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("404") << "404" << "Error on url: /webdav/none.txt\nErrorMsg Not Found\nHeader Status code 404";
    // The text stops after ErrorMsg because the test compares only the start of the warning, and
    // the reason given for a dropped connection is not pinned.
    QTest::newRow("dropped transfer") << "drop" << "Error on url: /webdav/none.txt\nErrorMsg ";
    QTest::newRow("cancelled") << "cancel" << "Abort on url: /webdav/none.txt\nErrorMsg Request aborted";
}

// Whether the server refuses, the connection breaks or the user cancels, the download must give
// one warning, delete itself and leave the existing target as it was.
void TestDav::failedDownloadsKeepTheEarlierFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    ApacheWebDav server;
    RawCapture capture;
    quint16 port;
    if (kind == QLatin1String("404")) {
        QVERIFY(server.start());
        port = server.port();
    } else {
        QVERIFY(capture.listen());
        RawCapture::Answer answer;
        // The drop case loses the connection partway through the body; in the cancel case the
        // server never answers, so the request stays open until CloseActual().
        answer.kind = kind == QLatin1String("drop") ? RawCapture::Answer::Kind::DropMidBody
                                                    : RawCapture::Answer::Kind::Silence;
        answer.body = QByteArray(100000, 'n');
        capture.script(QByteArray(), QByteArray(), answer);
        port = capture.port();
    }
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(port), QStringLiteral("davuser"),
                   QStringLiteral("davsecret"), port);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept.txt"));
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier download");
    }
    auto *get = new Dav_Get(&dav, QStringLiteral("/webdav/none.txt"), target);
    const DownloadOutcome outcome = follow(get, [&](Dav_Get *g) {
        if (kind == QLatin1String("cancel")) {
            // Cancelling waits until the server has the request head, so that a running request is
            // aborted and not one still unsent. If the wait fails, the macro returns from this
            // lambda only, and follow() carries on.
            QTRY_COMPARE_WITH_TIMEOUT(capture.headCount(), 1, kWaitMs);
            g->CloseActual();
        }
    });
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.warnings.size(), 1);
    QVERIFY2(outcome.warnings.first().startsWith(warning), qPrintable(outcome.warnings.first()));
    QCOMPARE(outcome.ready, 0);
    QVERIFY(outcome.loops.isEmpty());
    QCOMPARE(readAll(target), QByteArray("the earlier download"));
    // The target must be the only file left, hidden ones included: a partial download may not stay
    // beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.txt"}));

    if (kind == QLatin1String("drop")) {
        // The shared fields, in their order, with the endpoint's host and the drive's agent.
        const QByteArray head = capture.head();
        // Only the first five fields are compared, by name and order; later ones may differ.
        QCOMPARE(RawCapture::fieldNamesOf(head).mid(0, 5),
                 QList<QByteArray>({"Host", "User-Agent", "Accept-Charset", "Accept-Language", "Connection"}));
        QCOMPARE(RawCapture::fieldOf(head, "Host"), QByteArray("127.0.0.1"));
        QCOMPARE(RawCapture::fieldOf(head, "User-Agent"), QByteArray("Linux TlavioClient  / Tlavio @korvane.invalid"));
        QCOMPARE(RawCapture::fieldOf(head, "Accept-Language"),
                 QByteArray("it,de-de;q=0.8,it-it;q=0.6,en-us;q=0.4,en;q=0.2"));
    }
}

// Downloads the same file twice over TLS, before and after the test's CA is configured, using one
// endpoint record: the setting has to take effect for the next download without a new record.
void TestDav::httpsNeedsTheConfiguredCa()
{
    TestCertificates certificates;
    QVERIFY(certificates.create());
    ApacheWebDav server(ApacheWebDav::Auth::Digest);
    server.setCertificate(certificates.serverCertificateFile(), certificates.serverKeyFile());
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("s.txt"), "over TLS"));
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    QVERIFY(dav.getSsl());
    QTemporaryDir dir;

    const DownloadOutcome refused = follow(new Dav_Get(&dav, QStringLiteral("/webdav/s.txt"), dir.filePath("s.txt")));
    QCOMPARE(refused.warnings.size(), 1);
    QVERIFY2(refused.warnings.first().contains(QLatin1String("TLS")), qPrintable(refused.warnings.first()));
    // A refused handshake must not leave even an empty target file.
    QVERIFY(!QFile::exists(dir.filePath("s.txt")));

    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), certificates.caFile());
    const DownloadOutcome accepted = follow(new Dav_Get(&dav, QStringLiteral("/webdav/s.txt"), dir.filePath("s.txt")));
    // Reset before the checks, because a failing check returns from the test at once and would
    // leave the CA file set.
    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    QVERIFY2(accepted.warnings.isEmpty(), qPrintable(accepted.warnings.join(QLatin1Char('\n'))));
    QCOMPARE(accepted.ready, 1);
    QCOMPARE(readAll(dir.filePath("s.txt")), QByteArray("over TLS"));
}

FD_TEST_MAIN(TestDav)
#include "tst_dav.moc"
