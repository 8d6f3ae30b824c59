// The version updater as the pages use it: the update document from the application server over
// HTTPS (the fixture's CA through "TLS_CA_FILE"), the download on its own thread into the updater's
// folder, and the hand-over to the desktop through its seam. Files on disk are checked, not only
// the signals.

#include "FakeHttpServer.h"
#include "LargestAllocation.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"

#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"
#include "version/desktophandover.h"
#include "version/versiondownload.h"
#include "version/versionupdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <limits>
#include <memory>

using Reply = FakeHttpServer::Reply;

namespace {
// The server's route and the address expected from updateUrl() both use this path, so it must
// match what the updater derives from the application server's base address.
const QString kDocumentPath = QStringLiteral("/download/apks/talvio/updates_std.json");
const QByteArray kUsersOwnFile = "the user's own file";
// Bounds the waits for signals and files. In checkAndDownload() it limits how long a download may
// stand still, not how long it may take.
const int kEventWaitMs = 20000;

// One reply for one path of the HTTPS server. The path "*" stands for the server's default reply;
// download() makes that distinction.
struct Route
{
    QString path;
    Reply reply;
};
using Routes = QList<Route>;

// Produces repeatable content whose bytes run from 0 to 250. The pattern repeats after 251 bytes,
// which does not line up with pieces of 256 or 512 bytes, so a lost or swapped piece changes the
// content. Another seed gives another body of the same size.
QByteArray fileBody(int size, int seed = 0)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 7 + seed) % 251);
    return body;
}

// Gives 64 lower-case hex digits, the form the update document carries.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The update document; a null digest leaves "sha256" out.
Reply document(const QString &version, const QString &downloadUrl, const QString &sha256 = QString())
{
    // Only the "linux" entry is written, matching the platform name that check() expects from the
    // updater.
    QJsonObject linux {{"open-url", "https://example.invalid/news"},
                       {"download-url", downloadUrl},
                       {"latest-version", version}};
    // Tests for null, not for empty: an empty but non-null string would still be written as a
    // "sha256" member.
    if (!sha256.isNull())
        linux.insert(QStringLiteral("sha256"), sha256);
    const QJsonObject doc {{"updates", QJsonObject {{"linux", linux}}}};
    return Reply::json(QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

// The location is sent as given, so a relative one has to be resolved by the client against the
// address it asked for.
Reply redirect(int status, const QString &location)
{
    Reply reply = Reply::withStatus(status, "moved");
    reply.headers << qMakePair(QByteArrayLiteral("Location"), location.toUtf8());
    return reply;
}

// A chunked reply announces no total size, so the updater cannot work out a percentage while it
// runs.
Reply chunked(const QByteArray &body)
{
    Reply reply = Reply::withStatus(200, body);
    reply.behaviour = FakeHttpServer::Behaviour::Chunked;
    return reply;
}

QString folder()
{
    return VersionDownload::downloadFolder();
}

QString downloads()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Hidden and system files are included so that a leftover of a failed or cancelled download cannot
// go unnoticed.
QStringList filesIn(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The marker keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What the desktop was asked to open, and the quits asked for.
struct DesktopRecord
{
    QList<QUrl> opened;
    int quits = 0;
    // What the hand-over handler returns for an opened address; false plays a desktop that
    // refuses.
    bool accept = true;
};
// A figure of /proc/self/status in bytes (key with its colon), -1 when it cannot be read.
qint64 processMemory(const char *key)
{
    // The lines look like "VmHWM:  1234 kB": after the key is cut off and the blanks trimmed, the
    // first word is the number, and 1234 becomes 1263616 bytes. This relies on Linux's /proc.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak resident size afresh; the resident size now.
qint64 peakMemoryReset()
{
    // Writing 5 to clear_refs makes Linux set the peak, VmHWM, back to the current resident size.
    // The write takes effect at the latest when the file closes on return, which is before a
    // caller reads the peak. If the file cannot be opened, the old peak stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return processMemory("VmRSS:");
}

// An HTTP server on this thread that answers every request with start and then piece after piece,
// count times (with its Content-Length) or for ever (count < 0), as fast as the client reads.
class StreamingServer : public QObject
{
public:
    StreamingServer(const QByteArray &start, const QByteArray &piece, int count)
        : m_start(start)
        , m_piece(piece)
        , m_count(count)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &StreamingServer::answer);
    }
    // No port is given, so the system picks a free one; url() is therefore meaningful only after
    // listen() has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void answer()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            // Just a counted body has its length announced. An endless one goes without, so the
            // client cannot refuse it by its header. The product is formed in 64 bits so that
            // large bodies do not overflow.
            if (m_count >= 0)
                head += "Content-Length: " + QByteArray::number(m_start.size() + qint64(m_count) * m_piece.size())
                    + "\r\n";
            // The head goes out without looking at the request, which is why any path gets the
            // same answer.
            socket->write(head + "\r\n" + m_start);
            // The lambda is copied into two connections; the shared pointer lets both copies count
            // the same pieces, separately for each socket.
            auto sent = std::make_shared<int>(0);
            auto feed = [this, socket, sent] {
                // Tops the socket's queue up to about four pieces, 256 KiB for pieces of 64 KiB.
                // Without this limit an endless body would pile up in this process and spoil the
                // memory figures being measured.
                while (socket->bytesToWrite() < 4 * m_piece.size() && (m_count < 0 || *sent < m_count)) {
                    socket->write(m_piece);
                    ++*sent;
                }
                // Closes only after the last piece is queued and Qt's buffer has drained; an
                // endless body does not get here.
                if (m_count >= 0 && *sent >= m_count && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            // The request is read and thrown away; its arrival starts the feeding.
            connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
                socket->readAll();
                feed();
            });
            // Each time some bytes have left, the queue is filled again, so the client's reading
            // sets the pace. The socket is the context object, so the connection ends with it.
            connect(socket, &QTcpSocket::bytesWritten, socket, feed);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    const QByteArray m_start;
    const QByteArray m_piece;
    const int m_count;
};

} // namespace

// These let replies and route lists be columns of a data table. The macro specialises a Qt
// template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Routes)

class TestVersionUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void compare_data();
    void compare();
    void check_data();
    void check();
    void progressTexts();
    void download_data();
    void download();
    void integrity_data();
    void integrity();
    void notNewerIsNoUpdate();
    void boundedInMemory();
    void secondUpdateFetchesAfresh();
    void cancelAndUpdateWhileRunning();
    void install();
    void fromQml();

private:
    // The default profile's application server, where the update document is looked up.
    void pointUpdatesAt(const FakeHttpServer &server);
    QString urlOf(const QString &pathOrUrl) const;
    // Check, then download; true when the download ended (either way) within the bound.
    bool checkAndDownload(VersionUpdater &updater, QSignalSpy &finished, QSignalSpy &failed);

    FakeHttpServer m_https {FakeHttpServer::Scheme::Https};
    FakeHttpServer m_http;
    DesktopRecord m_desktop;
};

void TestVersionUpdater::initTestCase()
{
    logcapture::install();
    QVERIFY(m_https.start());
    QVERIFY(m_http.start());
    pointUpdatesAt(m_https);
    // The two functions replace opening an address and quitting the program, so the tests record
    // both without doing either. They capture this object, so cleanupTestCase() takes them out
    // again.
    DesktopHandOver::setHandler({[this](const QUrl &url) {
                                     m_desktop.opened << url;
                                     return m_desktop.accept;
                                 },
                                 [this] { ++m_desktop.quits; }});
}

void TestVersionUpdater::cleanupTestCase()
{
    DesktopHandOver::setHandler({});
    m_https.stop();
    m_http.stop();
}

void TestVersionUpdater::init()
{
    for (FakeHttpServer *server : {&m_https, &m_http}) {
        server->clearRoutes();
        server->clearRequests();
    }
    // Set anew before each row because check() clears it for the row without a CA.
    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), m_https.caFile());
    // Starts each row with no download folder, so whatever filesIn(folder()) finds was left by
    // that row.
    QDir(folder()).removeRecursively();
    // A file of the user's that happens to share the update's name.
    QVERIFY(QDir().mkpath(downloads()));
    QFile own(downloads() + QStringLiteral("/update.bin"));
    QVERIFY(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
    own.write(kUsersOwnFile);
    own.close();
    m_desktop = DesktopRecord();
}

void TestVersionUpdater::cleanup()
{
    // Runs after each row: whatever the updater did, the user's file of the same name in the
    // download directory must be untouched.
    QCOMPARE(contents(downloads() + QStringLiteral("/update.bin")), kUsersOwnFile);
    // Some tests look up the document on another server, so the HTTPS one is put back for the next
    // row.
    pointUpdatesAt(m_https);
}

// Writes the server into the default profile and has the configuration read again, so the new
// address is in force. A failing QVERIFY here is recorded but leaves just this helper, not the
// calling test.
void TestVersionUpdater::pointUpdatesAt(const FakeHttpServer &server)
{
    QVERIFY(profiletest::setDefaultProfile({{"appServerBaseUrl", server.url(QStringLiteral("/")).toString()}}));
    QVERIFY(SoftPhoneManager::instance()->initConfigFile());
}

QString TestVersionUpdater::urlOf(const QString &pathOrUrl) const
{
    QString url = pathOrUrl;
    url.replace(QStringLiteral("{http}"), m_http.url(QString()).toString());
    return url.startsWith(QLatin1Char('/')) ? m_https.url(QString()).toString() + url : url;
}

// The check has to come first because updateApp() works with what it found. A failed download also
// counts as ended, so callers must look at the two spies to learn which way it went.
bool TestVersionUpdater::checkAndDownload(VersionUpdater &updater, QSignalSpy &finished, QSignalSpy &failed)
{
    if (!updater.checkUpdates()) {
        qWarning().noquote() << "the check found no newer version:" << updater.checkProblem();
        return false;
    }
    // The spies may already hold signals from an earlier update, so the end is recognised by a
    // growing count.
    const int before = finished.count() + failed.count();
    QSignalSpy progress(&updater, &VersionUpdater::currentPercent);
    updater.updateApp();
    // A large file on a busy machine takes long: the download is waited for as long as it moves,
    // and given up only once it has not moved for the whole bound.
    int moves = 0;
    QElapsedTimer still;
    still.start();
    // The outer timeout is practically unlimited; the real limit is the timer, restarted whenever
    // another progress signal arrives. The signals are counted rather than their values, so a
    // download of unknown length, which stays at 0 percent, still counts as moving.
    const bool ended = QTest::qWaitFor(
        [&] {
            if (progress.count() != moves) {
                moves = progress.count();
                still.restart();
            }
            return finished.count() + failed.count() > before || still.elapsed() > kEventWaitMs;
        },
        std::numeric_limits<int>::max());
    // The predicate also becomes true on a standstill, so the counts are looked at again to tell
    // that from a real end.
    if (!ended || finished.count() + failed.count() <= before) {
        qWarning() << "the download did not move for" << kEventWaitMs << "ms after" << moves << "steps";
        return false;
    }
    return true;
}

void TestVersionUpdater::compare_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("newer");
    QTest::newRow("2.3.6") << "2.3.6" << true;
    // Parts are compared from left to right. When one version runs out first, the longer one is
    // newer: 2.3.5 is behind 2.3.5.6760, and 2.3.5.6760.1 is ahead of it.
    QTest::newRow("2.3.5: three parts against four") << "2.3.5" << false;
    QTest::newRow("2.3.5.6760: the running build") << "2.3.5.6760" << false;
    QTest::newRow("2.3.5.6761") << "2.3.5.6761" << true;
    QTest::newRow("2.3.5.6760.1: longer") << "2.3.5.6760.1" << true;
    QTest::newRow("3") << "3" << true;
    // The second part settles it, 4 against 3, so the "x" does not matter.
    QTest::newRow("2.4.x: decided before the non-number") << "2.4.x" << true;
    QTest::newRow("2.3.4.9999") << "2.3.4.9999" << false;
    QTest::newRow("empty") << "" << false;
}

void TestVersionUpdater::compare()
{
    QFETCH(QString, offered);
    QFETCH(bool, newer);
    // The expected answers assume a running version of 2.3.5.6760 and have to follow when the
    // program's own version changes.
    QCOMPARE(VersionUpdater::compare(offered, SoftPhoneManager::instance()->getMainMinVersion()), newer);
}

void TestVersionUpdater::check_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("version");
    const Reply offered = document("2.3.6", "https://127.0.0.1/f/update.bin");
    QTest::newRow("2.3.6 over verified https") << offered << true << true << "2.3.6";
    // A valid document still reports its version when it is not newer; the failing rows below
    // leave the version empty.
    QTest::newRow("the running version") << document("2.3.5.6760", "x") << true << false << "2.3.5.6760";
    QTest::newRow("the server's CA unknown") << offered << false << false << "";
    QTest::newRow("not JSON") << Reply::withStatus(200, "<html>2.3.6</html>") << true << false << "";
    // A repeated member makes the whole document invalid; neither of the two values is picked.
    QTest::newRow("a member named twice")
        << Reply::json(R"({"updates":{"linux":{"latest-version":"2.3.6","latest-version":"2.3.7"}}})") << true
        << false << "";
    QTest::newRow("empty object") << Reply::json("{}") << true << false << "";
    QTest::newRow("no latest-version") << Reply::json(R"({"updates":{"linux":{"download-url":"x"}}})") << true
                                       << false << "";
    QTest::newRow("not found") << Reply::withStatus(404, "none") << true << false << "";
    // Takes at least seven seconds, because the check has to wait out its own time limit.
    QTest::newRow("a silent server, after the bound") << Reply::never() << true << false << "";
}

void TestVersionUpdater::check()
{
    QFETCH(Reply, reply);
    QFETCH(bool, withCa);
    QFETCH(bool, newer);
    QFETCH(QString, version);
    // Without the CA file the server's certificate cannot be verified, so the check must fail
    // although the document itself is fine.
    if (!withCa)
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    m_https.setRoute("GET", kDocumentPath, reply);

    VersionUpdater updater;
    QCOMPARE(updater.updateUrl(), m_https.url(kDocumentPath).toString());
    QElapsedTimer waited;
    waited.start();
    // The check returns its result directly, so the version can be read right after it.
    QCOMPARE(updater.checkUpdates(), newer);
    QCOMPARE(updater.getServerVersion(), version);
    QCOMPARE(VersionUpdater::getPlatform(), QStringLiteral("linux"));
    // Makes sure the check really waited for the silent server and did not fail early for another
    // reason.
    if (reply.behaviour == FakeHttpServer::Behaviour::NeverAnswer)
        QVERIFY(waited.elapsed() >= 7000);
}

void TestVersionUpdater::progressTexts()
{
    // Percentages are cut off, not rounded: 2047 of 2048 is 99.95 and gives 99, so 100 means
    // complete. An unknown or zero total gives 0.
    const QList<std::tuple<qint64, qint64, int>> percents {
        {512, 2048, 25}, {2047, 2048, 99}, {2048, 2048, 100}, {100, -1, 0}, {100, 0, 0}, {0, 2048, 0}};
    for (const auto &row : percents)
        QCOMPARE(VersionDownload::percent(std::get<0>(row), std::get<1>(row)), std::get<2>(row));

    // Sizes are cut off to whole units as well: 1048575 bytes is one short of a megabyte and shows
    // as 1023 KB.
    const QList<QPair<qint64, QString>> sizes {
        {1023, "1023 bytes"}, {1024, "1 KB"}, {1048575, "1023 KB"}, {1048576, "1 MB"}, {5 * 1048576 + 9, "5 MB"}};
    for (const auto &row : sizes)
        QCOMPARE(VersionDownload::sizeText(row.first), row.second);

    // Up to 60 the text is in seconds and is at least 1. Beyond that minutes are rounded, so 89
    // seconds gives 1 and 91 gives 2. From 7201 on it is in rounded hours: 9000 seconds is 2.5
    // hours and gives 3.
    const QList<QPair<qint64, QString>> times {{0, "1 秒"},         {1, "1 秒"},         {59, "59 秒"},
                                               {60, "60 秒"},       {89, "1 分钟"},      {91, "2 分钟"},
                                               {7200, "120 分钟"},  {7201, "大约 2 小时"}, {9000, "大约 3 小时"}};
    for (const auto &row : times)
        QCOMPARE(VersionDownload::timeRemainingText(row.first), row.second);
}

void TestVersionUpdater::download_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QString>("url");
    // Empty: the download must fail.
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<bool>("knownLength");

    const QByteArray body = fileBody(2048);
    const Reply paced = Reply::paced(body, 512, 0);
    const Reply served = Reply::withStatus(200, body);
    QTest::newRow("2048 bytes with Content-Length") << Routes {{"/f/update.bin", paced}} << "/f/update.bin"
                                                    << "update.bin" << true;
    QTest::newRow("chunked, no Content-Length") << Routes {{"/f/update.bin", chunked(body)}} << "/f/update.bin"
                                                << "update.bin" << false;
    // The saved name comes from the address in the document, not from the one the redirect leads
    // to.
    QTest::newRow("a relative 302 keeps the first name")
        << Routes {{"/r/first.bin", redirect(302, "/f/other.bin")}, {"/f/other.bin", served}} << "/r/first.bin"
        << "first.bin" << true;
    // "../f/other.bin" taken relative to "/r/first.bin" leads to "/f/other.bin".
    QTest::newRow("a 301 is followed")
        << Routes {{"/r/first.bin", redirect(301, "../f/other.bin")}, {"/f/other.bin", served}} << "/r/first.bin"
        << "first.bin" << true;
    QTest::newRow("https to http is refused")
        << Routes {{"/r/first.bin", redirect(302, "{http}/f/other.bin")}} << "/r/first.bin" << "" << true;
    QTest::newRow("not found saves nothing") << Routes {{"/f/update.bin", Reply::withStatus(404, "missing")}}
                                             << "/f/update.bin" << "" << true;
    // The connection ends after 1000 of the 2048 bytes; the part received must not remain as a
    // file.
    QTest::newRow("cut midway") << Routes {{"/f/update.bin", Reply::cutAfter(1000, Reply::paced(body, 256, 20))}}
                                << "/f/update.bin" << "" << true;
    // After 512 bytes nothing more comes while the connection stays open, so only the stall
    // timeout can end the download.
    QTest::newRow("stalled, after the watchdog")
        << Routes {{"/f/update.bin", Reply::stallAfter(512, Reply::paced(body, 256, 0))}} << "/f/update.bin" << ""
        << true;
    // An address that gives no usable file name falls back to QSU_Update.bin.
    QTest::newRow("a URL ending in /") << Routes {{"/f/", served}} << "/f/" << "QSU_Update.bin" << true;
    // Any path of the names below serves the file (the default reply).
    QTest::newRow("name ..") << Routes {{"*", served}} << "/f/.." << "QSU_Update.bin" << true;
    // %2F decodes to a slash, so this name would read "/../x". Only its last component is used,
    // which keeps the file inside the folder.
    QTest::newRow("name %2F..%2Fx") << Routes {{"*", served}} << "/f/%2F..%2Fx" << "x" << true;
    QTest::newRow("name a/../../b") << Routes {{"*", served}} << "/f/a/../../b" << "b" << true;
    QTest::newRow("a file that is not on the web") << Routes {} << "file:///etc/hostname" << "" << true;
}

void TestVersionUpdater::download()
{
    QFETCH(Routes, routes);
    QFETCH(QString, url);
    QFETCH(QString, savedAs);
    QFETCH(bool, knownLength);
    const QByteArray body = fileBody(2048);
    for (const Route &route : routes) {
        // A "*" route becomes the default reply, which also serves paths that the client may
        // normalise before sending, such as those with "..".
        if (route.path == QLatin1String("*"))
            m_https.setDefaultReply(route.reply);
        else
            m_https.setRoute("GET", route.path, route.reply);
    }
    m_http.setRoute("GET", "/f/other.bin", Reply::withStatus(200, body));
    // The digest is that of the full body in each row, so a failing row fails because of its
    // transfer or address and not because of a digest that could not match.
    m_https.setRoute("GET", kDocumentPath, document("2.3.6", urlOf(url), sha256Of(body)));

    VersionUpdater updater;
    // Shortens the watchdog so that the stalled row ends quickly, well before checkAndDownload()
    // would give up.
    updater.setStallTimeoutMs(1500);
    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    QSignalSpy percents(&updater, &VersionUpdater::currentPercent);
    QVERIFY(checkAndDownload(updater, finished, failed));
    // Undoes a "*" route, so that paths without a route of their own are not found again in later
    // rows.
    m_https.setDefaultReply(Reply::withStatus(404, "not found"));

    if (savedAs.isEmpty()) {
        // Reported once, and nothing of it left.
        QTest::qWait(300);
        // The pause above gives a second, late report time to arrive and be counted.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QCOMPARE(filesIn(folder()), QStringList());
        QCOMPARE(m_http.requestCount(), 0);
        return;
    }
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finished.count(), 1);
    const QString path = finished.at(0).at(1).toString();
    // The second argument of downloadFinished is the path of the saved file.
    QCOMPARE(path, folder() + QLatin1Char('/') + savedAs);
    QCOMPARE(contents(path), body);
    // The exact list also shows that no partial file stayed beside the finished one.
    QCOMPARE(filesIn(folder()), QStringList {savedAs});
    QCOMPARE(filesIn(downloads()), QStringList {"update.bin"});

    // Rising to 100; without a length 0 until the end, where the received size is the total.
    QVERIFY(!percents.isEmpty());
    int last = 0;
    for (int i = 0; i < percents.count(); ++i) {
        const int value = percents.at(i).at(0).toInt();
        QVERIFY2(value >= last && value <= 100, qPrintable(QString::number(value)));
        // The last signal is left out because its value is 100 even for a download of unknown
        // length.
        if (!knownLength && i + 1 < percents.count())
            QCOMPARE(value, 0);
        last = value;
    }
    QCOMPARE(last, 100);
}

void TestVersionUpdater::integrity_data()
{
    QTest::addColumn<bool>("documentOverHttps");
    QTest::addColumn<bool>("fileOverHttps");
    QTest::addColumn<QString>("sha256"); // null: no "sha256" member
    QTest::addColumn<QString>("refusal"); // empty: the update completes
    QTest::addColumn<bool>("fileFetched");
    const QString right = sha256Of(fileBody(2048));
    QTest::newRow("matching digest") << true << true << right << "" << true;
    // Hex digits are compared without regard to case.
    QTest::newRow("matching digest in capitals") << true << true << right.toUpper() << "" << true;
    // The file itself may come over plain http, since the digest from the verified document
    // vouches for its content.
    QTest::newRow("https document, http file, matching digest") << true << false << right << "" << true;
    // A wrong digest shows only once the content has arrived, so this is the one refusal here in
    // which the file is requested.
    QTest::newRow("wrong digest") << true << true << sha256Of("another file") << "does not match its digest" << true;
    // A digest of the wrong length can match nothing, so the update is refused before the file is
    // requested.
    QTest::newRow("63 digits") << true << true << right.left(63) << "not 64 hex digits" << false;
    QTest::newRow("https document without digest") << true << true << QString() << "gives no sha256" << false;
    QTest::newRow("https document, http file, no digest") << true << false << QString() << "gives no sha256" << false;
    QTest::newRow("plain http document without digest")
        << false << false << QString() << "did not come over https" << false;
    // Even a matching digest does not help here: a document that came over plain http may have
    // been altered together with its digest.
    QTest::newRow("plain http document, matching digest")
        << false << true << right << "did not come over https" << false;
}

// Only a verified update is fetched to the end and handed over: a document over verified https
// and a file that matches its digest. Anything else is reported as not verifiable, and why.
void TestVersionUpdater::integrity()
{
    QFETCH(bool, documentOverHttps);
    QFETCH(bool, fileOverHttps);
    QFETCH(QString, sha256);
    QFETCH(QString, refusal);
    QFETCH(bool, fileFetched);
    const bool completes = refusal.isEmpty();
    const QByteArray body = fileBody(2048);
    // One server may play both parts; the document and file routes have different paths, so they
    // do not clash.
    FakeHttpServer &docServer = documentOverHttps ? m_https : m_http;
    FakeHttpServer &fileServer = fileOverHttps ? m_https : m_http;
    fileServer.setRoute("GET", "/f/update.bin", Reply::withStatus(200, body));
    docServer.setRoute("GET", kDocumentPath,
                       document("2.3.6", fileServer.url("/f/update.bin").toString(), sha256));
    // The profile has to name the document's server before the check runs; cleanup() sets it back.
    pointUpdatesAt(docServer);

    VersionUpdater updater;
    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    QVERIFY(checkAndDownload(updater, finished, failed));
    QCOMPARE(finished.count(), completes ? 1 : 0);
    QCOMPARE(failed.count(), completes ? 0 : 1);
    if (!completes) {
        const QString reason = failed.at(0).at(0).toString();
        // The reason must carry both the general statement and the particular cause from the row.
        QVERIFY2(reason.contains(QStringLiteral("cannot be verified")) && reason.contains(refusal), qPrintable(reason));
    }
    int fileRequests = 0;
    for (const FakeHttpServer::Request &request : fileServer.requests())
        fileRequests += request.path == QLatin1String("/f/update.bin");
    // Tells a refusal made from the document alone, with no request for the file, from one made
    // after fetching it.
    QCOMPARE(fileRequests, fileFetched ? 1 : 0);
    QCOMPARE(filesIn(folder()), completes ? QStringList {"update.bin"} : QStringList());
    // Only a complete, matching file is handed over.
    QCOMPARE(updater.installUpdate(), completes);
    // A refused update must neither open anything nor make the program quit.
    QCOMPARE(m_desktop.opened.size(), completes ? 1 : 0);
    QCOMPARE(m_desktop.quits, completes ? 1 : 0);
}

// A version that is not newer than the running one is not fetched, even when the page asks.
void TestVersionUpdater::notNewerIsNoUpdate()
{
    const QByteArray body = fileBody(2048);
    m_https.setRoute("GET", "/f/update.bin", Reply::withStatus(200, body));
    // One version equal to the running one and one below it; the file and digest are valid, so the
    // version alone decides.
    for (const QString &version : {QStringLiteral("2.3.5.6760"), QStringLiteral("2.3.4")}) {
        m_https.setRoute("GET", kDocumentPath,
                         document(version, m_https.url("/f/update.bin").toString(), sha256Of(body)));
        VersionUpdater updater;
        QSignalSpy failed(&updater, &VersionUpdater::downloadError);
        QVERIFY(!updater.checkUpdates());
        // Called although the check said no: the refusal has to come as a downloadError signal,
        // and nothing may be fetched.
        updater.updateApp();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kEventWaitMs);
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("no newer version")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(!updater.installUpdate());
    }
    for (const FakeHttpServer::Request &request : m_https.requests())
        QVERIFY(request.path != QLatin1String("/f/update.bin"));
    QCOMPARE(filesIn(folder()), QStringList());
    QVERIFY(m_desktop.opened.isEmpty());
}

// An update document far larger than any is abandoned at its bound; an update file is written
// and digested as it arrives, never held whole. Both are served piece by piece from here, so that
// the only large allocations would be the updater's.
void TestVersionUpdater::boundedInMemory()
{
    // The network and TLS libraries set themselves up at their first request, once per process:
    // run alone, that would be counted as the check's growth.
    {
        VersionUpdater warm;
        warm.checkUpdates();
    }
    // The text stops inside the string value of "pad", which the following "x" bytes continue
    // without end. It already names a newer version, so a check that used the unfinished document
    // would answer true.
    const QByteArray start = R"({"updates":{"linux":{"latest-version":"2.3.6","pad":")";
    StreamingServer endless(start, QByteArray(64 * 1024, 'x'), -1);
    QVERIFY(endless.listen());
    // Does by hand what pointUpdatesAt() does, because that helper takes a FakeHttpServer.
    QVERIFY(profiletest::setDefaultProfile({{"appServerBaseUrl", endless.url() + QStringLiteral("/")}}));
    QVERIFY(SoftPhoneManager::instance()->initConfigFile());
    {
        VersionUpdater updater;
        // The peak is reset before the check, so the growth worked out below belongs to the check
        // and to this server, which runs in the same process.
        const qint64 before = peakMemoryReset();
        LargestAllocation::start();
        QVERIFY(!updater.checkUpdates());
        const size_t largest = LargestAllocation::stop();
        const qint64 grown = processMemory("VmHWM:") - before;
        // Two limits complement each other: this one catches many small buffers adding up to more
        // than 64 MiB, the next one a single buffer growing beyond 4 MiB.
        QVERIFY2(grown <= 64 * 1024 * 1024, qPrintable(QString::number(grown)));
        QVERIFY2(largest <= size_t(4 * 1024 * 1024), qPrintable(QString::number(largest)));
        // The log entry shows that the size limit ended the check, and not a timeout or a broken
        // connection.
        QCOMPARE(logcapture::count(QStringLiteral("the document is larger than")), 1);
    }
    // The second half needs the document from the HTTPS server again, because a digest counts only
    // in a document that came over https.
    pointUpdatesAt(m_https);

    // 48 MiB of a 64 KiB pattern, over http: the document's digest is what verifies it.
    const QByteArray piece = fileBody(64 * 1024, 11);
    const int pieces = 768;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing piece by piece gives the digest of the whole file without building it in memory.
    for (int i = 0; i < pieces; ++i)
        hash.addData(piece);
    const QString digest = QString::fromLatin1(hash.result().toHex());
    StreamingServer file(QByteArray(), piece, pieces);
    QVERIFY(file.listen());
    // The streaming server ignores the path; it is there to give the saved file its name.
    m_https.setRoute("GET", kDocumentPath, document("2.3.6", file.url() + QStringLiteral("/f/update.bin"), digest));
    VersionUpdater updater;
    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    LargestAllocation::start();
    QVERIFY(checkAndDownload(updater, finished, failed));
    const size_t largest = LargestAllocation::stop();
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finished.count(), 1);
    // Holding the file whole would take one block of 48 MiB, six times this limit.
    QVERIFY2(largest <= size_t(8 * 1024 * 1024), qPrintable(QString::number(largest)));
    // 768 pieces of 65536 bytes make 50331648.
    QCOMPARE(QFileInfo(folder() + QStringLiteral("/update.bin")).size(), qint64(pieces) * piece.size());
}

void TestVersionUpdater::secondUpdateFetchesAfresh()
{
    m_https.setRoute("GET", "/f/update.bin", Reply::withStatus(200, fileBody(2048)));
    m_https.setRoute("GET", kDocumentPath,
                     document("2.3.6", m_https.url("/f/update.bin").toString(), sha256Of(fileBody(2048))));
    VersionUpdater updater;
    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    QVERIFY(checkAndDownload(updater, finished, failed));
    QCOMPARE(finished.count(), 1);

    // Same version and file name but other content and length, so a reused first file would differ
    // in the comparison.
    const QByteArray second = fileBody(3000, 5);
    m_https.setRoute("GET", "/f/update.bin", Reply::withStatus(200, second));
    m_https.setRoute("GET", kDocumentPath,
                     document("2.3.6", m_https.url("/f/update.bin").toString(), sha256Of(second)));
    // The second check is needed for the new digest; with the first one the new content would be
    // refused.
    QVERIFY(updater.checkUpdates());
    updater.updateApp();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kEventWaitMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(contents(finished.at(1).at(1).toString()), second);
    int fileRequests = 0;
    for (const FakeHttpServer::Request &request : m_https.requests())
        fileRequests += request.path == QLatin1String("/f/update.bin");
    // Two requests show that the second update went to the server and did not reuse the earlier
    // download.
    QCOMPARE(fileRequests, 2);
}

void TestVersionUpdater::cancelAndUpdateWhileRunning()
{
    const QByteArray slow = fileBody(2048);
    // Slow enough that the partial file exists while the test starts a second update and cancels.
    m_https.setRoute("GET", "/f/slow.bin", Reply::paced(slow, 32, 100));
    m_https.setRoute("GET", "/f/next.bin", Reply::withStatus(200, fileBody(1000, 3)));
    m_https.setRoute("GET", kDocumentPath, document("2.3.6", m_https.url("/f/slow.bin").toString(), sha256Of(slow)));
    VersionUpdater updater;
    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    QVERIFY(updater.checkUpdates());
    updater.updateApp();
    // A running download writes to the final name with ".part" added, so its appearance shows that
    // the transfer is under way.
    const QString part = folder() + QStringLiteral("/slow.bin.part");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(part), kEventWaitMs);

    // A second start while the first runs changes nothing, though the document now names another file.
    m_https.setRoute("GET", kDocumentPath,
                     document("2.3.6", m_https.url("/f/next.bin").toString(), sha256Of(fileBody(1000, 3))));
    // The check itself works during a download and takes in the new document; the updateApp()
    // after it has to be ignored.
    QVERIFY(updater.checkUpdates());
    updater.updateApp();

    updater.caneclDownload();
    // The partial file must be gone as soon as the cancel returns, without the event loop running
    // in between.
    QVERIFY(!QFile::exists(part));
    // Leaves time for a late signal: a cancelled download reports neither success nor failure.
    QTest::qWait(500);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(filesIn(folder()), QStringList());
    for (const FakeHttpServer::Request &request : m_https.requests())
        QVERIFY(request.path != QLatin1String("/f/next.bin"));

    // A new start after the cancel works.
    updater.updateApp();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kEventWaitMs);
    // No new check was made after the cancel, so this start uses the document found while the
    // first download ran, which names next.bin.
    QCOMPARE(finished.at(0).at(1).toString(), folder() + QStringLiteral("/next.bin"));
    QCOMPARE(filesIn(folder()), QStringList {"next.bin"});
}

void TestVersionUpdater::install()
{
    m_https.setRoute("GET", "/f/update.bin", Reply::withStatus(200, fileBody(2048)));
    m_https.setRoute("GET", kDocumentPath,
                     document("2.3.6", m_https.url("/f/update.bin").toString(), sha256Of(fileBody(2048))));
    VersionUpdater updater;
    // With nothing downloaded there is nothing to hand over, so the call fails without asking the
    // desktop.
    QVERIFY(!updater.installUpdate());
    QVERIFY(m_desktop.opened.isEmpty());

    QSignalSpy finished(&updater, &VersionUpdater::downloadFinished);
    QSignalSpy failed(&updater, &VersionUpdater::downloadError);
    QVERIFY(checkAndDownload(updater, finished, failed));
    QCOMPARE(finished.count(), 1);
    const QUrl local = QUrl::fromLocalFile(folder() + QStringLiteral("/update.bin"));

    // The desktop refuses: the program runs on.
    m_desktop.accept = false;
    // A refusal keeps the downloaded file, so the user can try again; the second attempt below
    // opens the same address without another download.
    QVERIFY(!updater.installUpdate());
    QCOMPARE(m_desktop.opened, QList<QUrl> {local});
    QCOMPARE(m_desktop.quits, 0);

    m_desktop.accept = true;
    QVERIFY(updater.installUpdate());
    QCOMPARE(m_desktop.opened, (QList<QUrl> {local, local}));
    // The quit follows only the accepted hand-over, so two attempts leave one quit.
    QCOMPARE(m_desktop.quits, 1);
}

void TestVersionUpdater::fromQml()
{
    const QByteArray body = fileBody(16384, 9);
    // Sent in several pieces, so that the page sees progress between the start and the end.
    m_https.setRoute("GET", "/f/update.bin", Reply::paced(body, 2048, 60));
    m_https.setRoute("GET", kDocumentPath, document("2.3.6", m_https.url("/f/update.bin").toString(), sha256Of(body)));
    SoftPhoneManager::registerqmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The handlers use "value" and "filepath", the parameter names of the C++ signals; renaming
    // those would break pages like this one. update() starts the download only if the check found
    // a newer version.
    component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                      "QtObject {\n"
                      "    property var percents: []\n"
                      "    property string saved\n"
                      "    property bool newer: false\n"
                      "    property bool installed: false\n"
                      "    property QtObject updater: VersionUpdater {\n"
                      "        onCurrentPercent: percents = percents.concat([value])\n"
                      "        onDownloadFinished: saved = filepath\n"
                      "    }\n"
                      "    function update() { newer = updater.checkUpdates(); if (newer) updater.updateApp() }\n"
                      "    function install() { installed = updater.installUpdate() }\n"
                      "}",
                      QUrl());
    QScopedPointer<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    // The object lives on this thread, so the function runs to its end before the call returns and
    // "newer" can be read on the next line.
    QMetaObject::invokeMethod(page.data(), "update");
    QVERIFY(page->property("newer").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("saved").toString().isEmpty(), kEventWaitMs);

    const QString saved = page->property("saved").toString();
    QCOMPARE(saved, folder() + QStringLiteral("/update.bin"));
    QCOMPARE(contents(saved), body);
    const QVariantList percents = page->property("percents").toList();
    // At least two steps, with a rise from the first to the last, show that progress reached QML
    // during the download and not just at its end.
    QVERIFY2(percents.size() >= 2, qPrintable(QString::number(percents.size())));
    QVERIFY(percents.first().toInt() < percents.last().toInt());
    QCOMPARE(percents.last().toInt(), 100);

    QMetaObject::invokeMethod(page.data(), "install");
    QVERIFY(page->property("installed").toBool());
    QCOMPARE(m_desktop.opened, QList<QUrl> {QUrl::fromLocalFile(saved)});
    QCOMPARE(m_desktop.quits, 1);
}

FD_TEST_MAIN(TestVersionUpdater)
#include "tst_versionupdater.moc"
