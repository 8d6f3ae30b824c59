// The folder download dialog as its user meets it: a remote tree walked level by level and copied
// into a local folder, with Stop, Continue and error boxes, against a real Apache WebDAV server
// (over HTTP and HTTPS) and, for listings and answers Apache does not give, the raw capture server.

#include "TestEnvironment.h"

#include "ApacheWebDav.h"
#include "HostileHttpServer.h"
#include "MemoryPeak.h"
#include "MessageBoxes.h"
#include "RawHttpCapture.h"
#include "TestCertificates.h"
#include "dav/gui_info.h"
#include "dav/networkdav.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const int kWaitMs = 30000;

// The requests as the capture server received them: "METHOD target" with the target's bytes.
QStringList requestsAt(const RawCapture &capture)
{
    QStringList out;
    for (const QByteArray &request : capture.requests())
        out << QString::fromLatin1(RawCapture::methodOf(request) + ' ' + RawCapture::targetOf(request));
    return out;
}

// Every file under a folder, relative, sorted, with its content: "name=content".
QStringList filesIn(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out << QDir(folder).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(file.readAll());
    }
    out.sort();
    return out;
}

bool waitGone(const QPointer<Gui_Info> &dialog)
{
    return QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs);
}

QByteArray multistatus(const QList<QByteArray> &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    for (const QByteArray &href : hrefs)
        body += "<D:response><D:href>" + href
                + "</D:href><D:propstat><D:prop></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                  "</D:response>";
    return body + "</D:multistatus>";
}

RawCapture::Answer reply(int status, const QByteArray &reason, const QByteArray &body)
{
    RawCapture::Answer answer;
    answer.status = status;
    answer.reason = reason;
    answer.body = body;
    return answer;
}

// A capture server that answers listings of the given folders (target -> hrefs) and GETs with
// "body of <target>".
void serveListings(RawCapture &capture, const QMap<QByteArray, QList<QByteArray>> &listings)
{
    for (auto it = listings.begin(); it != listings.end(); ++it)
        capture.script("PROPFIND", it.key(), reply(207, "Multi-Status", multistatus(it.value())));
    capture.setResponder([](const QByteArray &head) { return "body of " + RawCapture::targetOf(head); });
}

} // namespace

class TestGuiInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The settings store is opened before anything reads the TLS settings.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        qApp->setQuitOnLastWindowClosed(false);
    }

    void form();
    void copyAtApache_data();
    void copyAtApache();
    void copyFromListings_data();
    void copyFromListings();
    void downloadInterrupted_data();
    void downloadInterrupted();
    void stopDuringTheWalk();
    void failingSave();
    void compressedDownload();
    void cutChunkedDownload();
    void overTls_data();
    void overTls();
};

// What the user sees of the dialog before anything came back.
void TestGuiInfo::form()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QTemporaryDir local;
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Download dir"));
    QCOMPARE(dialog->maximumSize(), QSize(425, 127));
    QCOMPARE(dialog->label->text(), QStringLiteral("Get info from: /webdav/docs/"));
    QCOMPARE(dialog->label_2->text(), QString());
    QCOMPARE(dialog->dastop->text(), QStringLiteral("Stop"));
    QCOMPARE(dialog->dago->text(), QStringLiteral("Continue"));
    QVERIFY(dialog->dastop->isEnabled());
    QVERIFY(!dialog->dago->isEnabled());
    QCOMPARE(dialog->labelfile_2->size(), QSize(22, 22));
    dialog->close();
    QVERIFY(waitGone(dialog));
}

void TestGuiInfo::copyAtApache_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("serverFiles");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("localFiles");
    QTest::addColumn<bool>("closes");
    // Level by level, then the file found last first.
    QTest::newRow("folder with a subfolder")
        << "/docs/" << QStringList({"docs/a/x.txt", "docs/f.txt"})
        << QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/a/", "GET /webdav/docs/a/x.txt",
                        "GET /webdav/docs/f.txt"})
        << QStringList({"docs/a/x.txt=content of docs/a/x.txt", "docs/f.txt=content of docs/f.txt"}) << true;
    // A folder whose name reads as the base path is never listed.
    QTest::newRow("folder named as the base path")
        << "/" << QStringList({"top.txt", "webdav/z.txt"})
        << QStringList({"PROPFIND /webdav/", "GET /webdav/top.txt"}) << QStringList({"top.txt=content of top.txt"})
        << true;
    QTest::newRow("blank and percent in names")
        << "/docs/" << QStringList({"docs/100%.txt", "docs/s/a b.txt"})
        << QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/s/", "GET /webdav/docs/s/a b.txt",
                        "GET /webdav/docs/100%.txt"})
        << QStringList({"docs/100%.txt=content of docs/100%.txt", "docs/s/a b.txt=content of docs/s/a b.txt"})
        << true;
    QTest::newRow("no files") << "/docs/" << QStringList({"docs/empty/"})
                              << QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/empty/"})
                              << QStringList() << false;
    QTest::newRow("root without a final slash")
        << "/docs" << QStringList({"docs/f.txt"}) << QStringList() << QStringList() << true;
}

void TestGuiInfo::copyAtApache()
{
    QFETCH(QString, root);
    QFETCH(QStringList, serverFiles);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, localFiles);
    QFETCH(bool, closes);
    ApacheWebDav server;
    QVERIFY(server.start());
    for (const QString &file : serverFiles) {
        // A folder alone: made with a file that goes again.
        if (file.endsWith(QLatin1Char('/'))) {
            QVERIFY(server.putFile(file + QStringLiteral("gone"), "g"));
            QVERIFY(QFile::remove(server.documentRoot() + QLatin1Char('/') + file + QStringLiteral("gone")));
        } else {
            QVERIFY(server.putFile(file, "content of " + file.toUtf8()));
        }
    }
    QTemporaryDir local;
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, root, local.path());
    if (closes) {
        QVERIFY(waitGone(dialog));
    } else {
        // Counted without the server's challenges: the first request is answered 401 before it is
        // sent again with the password.
        QTRY_COMPARE_WITH_TIMEOUT(server.answeredRequests().size(), requests.size(), 30000);
        // Nothing runs any more: the dialog stays, neither stopped nor busy.
        QTest::qWait(300);
        QVERIFY(!dialog.isNull());
        QVERIFY(dialog->dastop->isEnabled());
    }
    QCOMPARE(server.answeredRequests(), requests);
    QCOMPARE(filesIn(local.path()), localFiles);
    QVERIFY(boxes.boxes.isEmpty());
    delete dialog.data();
}

void TestGuiInfo::copyFromListings_data()
{
    using Listings = QMap<QByteArray, QList<QByteArray>>;
    QTest::addColumn<Listings>("listings");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("localFiles"); // under the local folder's parent
    QTest::addColumn<QStringList>("leftOut"); // named in the box at the end
    // A name holding "%" goes unencoded; the HTTP layer still writes its lone "%" as "%25".
    QTest::newRow("names as requested")
        << Listings({{"/webdav/docs/", {"/webdav/docs/", "/webdav/docs/a%20b.txt", "/webdav/docs/100%25.txt"}}})
        << QStringList({"PROPFIND /webdav/docs/", "GET /webdav/docs/100%25.txt", "GET /webdav/docs/a%20b.txt"})
        << QStringList({"local/docs/100%.txt=body of /webdav/docs/100%25.txt",
                        "local/docs/a b.txt=body of /webdav/docs/a%20b.txt"})
        << QStringList();
    QTest::newRow("met twice")
        << Listings({{"/webdav/docs/", {"/webdav/docs/", "/webdav/docs/a/", "/webdav/docs/f.txt", "/webdav/docs/a/"}},
                     {"/webdav/docs/a/", {"/webdav/docs/", "/webdav/docs/a/", "/webdav/docs/f.txt"}}})
        << QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/a/", "GET /webdav/docs/f.txt"})
        << QStringList({"local/docs/f.txt=body of /webdav/docs/f.txt"}) << QStringList();
    // Names that would lead out of the local folder are never written, and are named at the end.
    QTest::newRow("names leading outside")
        << Listings({{"/webdav/docs/",
                      {"/webdav/docs/", "/webdav/docs/../../x", "/webdav/docs/..%2F..%2Fy", "/webdav/docs/.%2Fz",
                       "/webdav/docs/b%5C..%5Cw", "/webdav/docs/ok.txt"}}})
        << QStringList({"PROPFIND /webdav/docs/", "GET /webdav/docs/ok.txt"})
        << QStringList({"local/docs/ok.txt=body of /webdav/docs/ok.txt"})
        << QStringList({"/docs/b\\..\\w", "/docs/./z", "/docs/../../y", "/docs/../../x"});
    // Names this side cannot write are left out, not fetched, and named at the end.
    const QByteArray longName = QByteArray(300, 'n') + ".txt";
    QTest::newRow("a file named like a folder")
        << Listings({{"/webdav/docs/", {"/webdav/docs/", "/webdav/docs/a/", "/webdav/docs/a"}},
                     {"/webdav/docs/a/", {"/webdav/docs/a/", "/webdav/docs/a/x.txt"}}})
        << QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/a/", "GET /webdav/docs/a/x.txt"})
        << QStringList({"local/docs/a/x.txt=body of /webdav/docs/a/x.txt"}) << QStringList({"/docs/a"});
    QTest::newRow("a name too long") << Listings(
        {{"/webdav/docs/", {"/webdav/docs/", "/webdav/docs/" + longName, "/webdav/docs/ok.txt"}}})
                                     << QStringList({"PROPFIND /webdav/docs/", "GET /webdav/docs/ok.txt"})
                                     << QStringList({"local/docs/ok.txt=body of /webdav/docs/ok.txt"})
                                     << QStringList({QStringLiteral("/docs/") + QString::fromLatin1(longName)});
}

void TestGuiInfo::copyFromListings()
{
    using Listings = QMap<QByteArray, QList<QByteArray>>;
    QFETCH(Listings, listings);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, localFiles);
    QFETCH(QStringList, leftOut);
    RawCapture capture;
    QVERIFY(capture.listen());
    serveListings(capture, listings);
    QTemporaryDir base;
    const QString local = base.filePath(QStringLiteral("local"));
    QVERIFY(QDir().mkpath(local));
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(capture.port()), QString(), QString(),
                   capture.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local);
    QVERIFY(waitGone(dialog));
    QCOMPARE(requestsAt(capture), requests);
    QCOMPARE(filesIn(base.path()), localFiles);
    if (leftOut.isEmpty()) {
        QVERIFY(boxes.boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Error from Gui Download Dav_Module!"));
    const QStringList lines = boxes.boxes.first().text.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("Download ended; %1 file(s) were not written:").arg(leftOut.size()));
    QCOMPARE(lines.size(), leftOut.size() + 1);
    for (int i = 0; i < leftOut.size(); ++i)
        QVERIFY2(lines.at(i + 1).startsWith(leftOut.at(i) + QLatin1String(" (")), qPrintable(lines.at(i + 1)));
}

// The last step of a download, putting the file in its place, fails: the dialog stops with the
// error box instead of going on as if the file had come, and what stands there stays.
void TestGuiInfo::failingSave()
{
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const QByteArray &head) {
        if (RawCapture::methodOf(head) == "PROPFIND")
            return HostileHttpServer::Reply {
                HostileHttpServer::head("207 Multi-Status", {"Content-Type: text/xml", "Connection: close"}),
                HostileHttpServer::bytes(multistatus({"/webdav/docs/", "/webdav/docs/f.txt"})), false};
        return HostileHttpServer::Reply {HostileHttpServer::head("200 OK", {"Content-Length: 6", "Connection: close"}),
                                         HostileHttpServer::bytes("whole!"), true};
    });
    QTemporaryDir local;
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(server.port()), QString(), QString(),
                   server.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    // The file's request has come (on a loaded machine Qt may have sent the listing twice).
    const auto fileAsked = [&server] {
        const auto heads = server.heads();
        return std::any_of(heads.cbegin(), heads.cend(),
                           [](const QByteArray &head) { return RawCapture::methodOf(head) == "GET"; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(fileAsked(), kWaitMs);
    // While the file is on its way, its place is taken by a folder with a file in it.
    const QString place = local.filePath(QStringLiteral("docs/f.txt"));
    QVERIFY(QDir().mkpath(place));
    QFile inside(place + QStringLiteral("/kept"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("kept");
    inside.close();
    server.release();

    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, kWaitMs);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Error from Gui Download Dav_Module!"));
    QVERIFY2(
        boxes.boxes.first().text.startsWith(QStringLiteral("Error on url: \nErrorMsg Cannot save %1: ").arg(place)),
        qPrintable(boxes.boxes.first().text));
    QVERIFY(!dialog.isNull());
    QVERIFY(dialog->dago->isEnabled());
    QCOMPARE(filesIn(local.path()), QStringList({"docs/f.txt/kept=kept"}));
    delete dialog.data();
}

Q_DECLARE_METATYPE(RawCapture::Answer)

void TestGuiInfo::downloadInterrupted_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");
    QTest::newRow("404") << "404" << "Error on url: \nErrorMsg Not Found\nheader code 404";
    QTest::newRow("Stop") << "stop" << "Error on url: \nErrorMsg Request aborted\nheader code 0";
}

// A file that did not arrive whole stops the dialog with the error box and leaves no file; Continue
// fetches it again from its start, and the copy then completes.
void TestGuiInfo::downloadInterrupted()
{
    QFETCH(QString, how);
    QFETCH(QString, box);
    RawCapture capture;
    QVERIFY(capture.listen());
    serveListings(capture, {{"/webdav/docs/", {"/webdav/docs/", "/webdav/docs/f.txt", "/webdav/docs/g.txt"}}});
    RawCapture::Answer first = reply(404, "Not Found", "<html>no such file</html>");
    if (how == QLatin1String("stop"))
        first.kind = RawCapture::Answer::Kind::Silence;
    capture.script("GET", "/webdav/docs/f.txt", first);
    QTemporaryDir local;
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(capture.port()), QString(), QString(),
                   capture.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    if (how == QLatin1String("stop")) {
        QTRY_COMPARE_WITH_TIMEOUT(capture.headCount(), 3, kWaitMs);
        QTRY_VERIFY(dialog->label_2->text().contains(QLatin1String("f.txt")));
        dialog->dastop->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, kWaitMs);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Error from Gui Download Dav_Module!"));
    QCOMPARE(boxes.boxes.first().text, box);
    QVERIFY(!dialog.isNull());
    QVERIFY(!dialog->dastop->isEnabled());
    QVERIFY(dialog->dago->isEnabled());
    // The file found last came first and is kept; the broken one left nothing, not even a part.
    QCOMPARE(filesIn(local.path()), QStringList({"docs/g.txt=body of /webdav/docs/g.txt"}));

    capture.script("GET", "/webdav/docs/f.txt", reply(200, "OK", "the whole f"));
    dialog->dago->click();
    QVERIFY(waitGone(dialog));
    QCOMPARE(filesIn(local.path()),
             QStringList({"docs/f.txt=the whole f", "docs/g.txt=body of /webdav/docs/g.txt"}));
    QCOMPARE(requestsAt(capture).count(QStringLiteral("GET /webdav/docs/g.txt")), 1);
    QCOMPARE(boxes.boxes.size(), 1);
}

// Stop while the tree is walked, then Continue: the walk starts again from the root, once.
void TestGuiInfo::stopDuringTheWalk()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a/x.txt"), "x"));
    QVERIFY(server.putFile(QStringLiteral("docs/f.txt"), "f"));
    QTemporaryDir local;
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    dialog->dastop->click();
    QVERIFY(dialog->dago->isEnabled());
    QVERIFY(server.waitForAccessEntries(1));
    dialog->dago->click();
    QVERIFY(waitGone(dialog));
    QCOMPARE(server.answeredRequests(), QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/",
                                              "PROPFIND /webdav/docs/a/", "GET /webdav/docs/a/x.txt",
                                              "GET /webdav/docs/f.txt"}));
    QCOMPARE(filesIn(local.path()), QStringList({"docs/a/x.txt=x", "docs/f.txt=f"}));
    QVERIFY(boxes.boxes.isEmpty());
}

// A file sent with a gzip encoding nobody asked for, 1 MB that would inflate to 1 GiB: stored as
// it came, never inflated.
void TestGuiInfo::compressedDownload()
{
    const QByteArray bomb = HostileHttpServer::gzipOfZeros(qint64(1) << 30);
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const QByteArray &head) {
        if (RawCapture::methodOf(head) == "PROPFIND")
            return HostileHttpServer::Reply {
                HostileHttpServer::head("207 Multi-Status", {"Content-Type: text/xml", "Connection: close"}),
                HostileHttpServer::bytes(multistatus({"/webdav/docs/", "/webdav/docs/z.gz"})), false};
        return HostileHttpServer::Reply {
            HostileHttpServer::head("200 OK", {"Content-Encoding: gzip", "Connection: close"}),
            HostileHttpServer::bytes(bomb), false};
    });
    QTemporaryDir local;
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(server.port()), QString(), QString(),
                   server.port());
    MessageBoxes boxes;
    MemoryPeak memory;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    QVERIFY(waitGone(dialog));
    QVERIFY(boxes.boxes.isEmpty());
    QFile stored(local.filePath(QStringLiteral("docs/z.gz")));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll() == bomb);
    QVERIFY2(memory.growthMiB() < 200, qPrintable(QString::number(memory.growthMiB())));
    QCOMPARE(RawCapture::fieldOf(server.heads().last(), "Accept-Encoding"), QByteArray("identity"));
}

// The server closes a chunked body before its last chunk: the download failed, and the earlier
// copy of the file stays as it was.
void TestGuiInfo::cutChunkedDownload()
{
    const QByteArray listing = multistatus({"/webdav/docs/", "/webdav/docs/f.txt"});
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const QByteArray &head) {
        if (RawCapture::methodOf(head) == "PROPFIND")
            // The download comes on the same connection, as from a server that keeps it.
            return HostileHttpServer::Reply {
                HostileHttpServer::head(
                    "207 Multi-Status",
                    {"Content-Type: text/xml", "Content-Length: " + QByteArray::number(listing.size())}),
                HostileHttpServer::bytes(listing), false, true};
        return HostileHttpServer::Reply {
            HostileHttpServer::head("200 OK", {"Transfer-Encoding: chunked"}),
            HostileHttpServer::chunked(HostileHttpServer::repeated(QByteArray(1000, 'p'), 3000), true), false};
    });
    QTemporaryDir local;
    QVERIFY(QDir().mkpath(local.filePath(QStringLiteral("docs"))));
    QFile earlier(local.filePath(QStringLiteral("docs/f.txt")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(server.port()), QString(), QString(),
                   server.port());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, kWaitMs);
    QVERIFY2(boxes.boxes.first().text.startsWith(QLatin1String("Error on url: \nErrorMsg ")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(filesIn(local.path()), QStringList({"docs/f.txt=earlier"}));
    delete dialog.data();
}

void TestGuiInfo::overTls_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("test CA trusted") << true;
    QTest::newRow("test CA unknown") << false;
}

void TestGuiInfo::overTls()
{
    QFETCH(bool, trusted);
    TestCertificates certificates;
    QVERIFY(certificates.create());
    ApacheWebDav server;
    server.setCertificate(certificates.serverCertificateFile(), certificates.serverKeyFile());
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a/x.txt"), "x"));
    if (trusted)
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), certificates.caFile());
    QTemporaryDir local;
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    QVERIFY(dav.getSsl());
    MessageBoxes boxes;

    QPointer<Gui_Info> dialog = new Gui_Info(&dav, QStringLiteral("/docs/"), local.path());
    if (trusted) {
        QVERIFY(waitGone(dialog));
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        QCOMPARE(server.answeredRequests(), QStringList({"PROPFIND /webdav/docs/", "PROPFIND /webdav/docs/a/",
                                                  "GET /webdav/docs/a/x.txt"}));
        QCOMPARE(filesIn(local.path()), QStringList({"docs/a/x.txt=x"}));
        QVERIFY(boxes.boxes.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, kWaitMs);
        QVERIFY2(boxes.boxes.first().text.startsWith(QLatin1String("Error on url: /webdav/docs/\nErrorMsg ")),
                 qPrintable(boxes.boxes.first().text));
        QVERIFY(server.answeredRequests().isEmpty());
        QVERIFY(dialog->dago->isEnabled());
        delete dialog.data();
    }
}

FD_TEST_MAIN(TestGuiInfo)
#include "tst_guiinfo.moc"
