// The WebDAV drive's request classes: the folder listing in its three forms, the upload with its
// progress dialog, move, make folder, delete and the recursive listing, against a real Apache
// WebDAV server and, for answers Apache does not give, the raw capture server. The scratch folder
// lies under the test's private home.

#include "TestEnvironment.h"

#include "ApacheWebDav.h"
#include "HostileHttpServer.h"
#include "MemoryPeak.h"
#include "RawHttpCapture.h"
#include "TestCertificates.h"
#include "dav/base_modul.h"
#include "dav/davdelete.h"
#include "dav/davdirrecursive.h"
#include "dav/davmkcol.h"
#include "dav/davmove.h"
#include "dav/davpropfind.h"
#include "dav/davput.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <qhttp.h>

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Generous: the over-the-bound case streams 64 MiB through the loopback, slow on a busy machine.
const int kWaitMs = 120000;

// A file that cannot be opened yields the text "<missing>", so a failed comparison tells an absent
// file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The path ends in a slash, so callers append a file name directly. It follows the home folder of
// the process, which is why the test needs a private home.
QString scratch()
{
    return QDir::homePath() + QStringLiteral("/.zizorida_0/");
}

// Returns the names sorted, so a test can compare them with a literal list. A scratch folder that
// does not exist gives an empty list, the same as an empty folder.
QStringList scratchEntries()
{
    // The scratch files start with a dot, so without QDir::Hidden they would not be listed.
    // AllEntries also reports a folder standing where a file is expected, which the "body
    // unwritable" row relies on.
    QStringList entries = QDir(scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// Runs the event loop until the object has deleted itself (or the bound passes): every request
// object does so after its one result.
bool waitGone(QObject *object)
{
    // The guarded pointer turns null when the object is destroyed, so the loop can test for its
    // end without touching freed memory.
    QPointer<QObject> alive(object);
    QDeadlineTimer deadline(kWaitMs);
    while (!alive.isNull() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents alone does not carry out a deleteLater posted at this same loop level,
        // because no outer event loop is running to return to. Without this line the object would
        // linger until the deadline and the wait would report failure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // False means the deadline passed with the object still there. Tests check this through
    // Outcome::gone.
    return alive.isNull();
}

// What one request object reported before it went.
struct Outcome
{
    // A well-behaved failure leaves exactly one entry here, so the tests check the count as well
    // as the text.
    QStringList warnings;
    QList<int> nexts;          // UploadFileLoop, RemoteMkDir, ConChain, LoopSubdir
    QStringList messages;      // RemoteMkDir's texts
    int plain = 0;             // MoveDirReady, Confirmer
    QStringList folders;       // InfoDavList
    QStringList files;
    // Starts at -2 because -1 is the level that list() passes by default. A level nobody reported
    // therefore stays distinguishable from a reported -1.
    int level = -2;
    QDomDocument listing;      // MDavInfoXmlItem, LoopSubdir
    QString listedPath;
    bool gone = false;
};

// Connects the four result signals of a listing to one shared Outcome. The lambdas hold the shared
// pointer by value, so the record stays valid for as long as the connections or the caller need
// it, even after the request has deleted itself. Connect before the event loop runs, or an early
// result is lost.
std::shared_ptr<Outcome> record(DavPROPFIND *listing)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(listing, &DavPROPFIND::WarningMsg, [out](const QString &e) { out->warnings << e; });
    QObject::connect(listing, &DavPROPFIND::InfoDavList, [out](QStringList d, QStringList f, int level) {
        out->folders = d;
        out->files = f;
        out->level = level;
    });
    QObject::connect(listing, &DavPROPFIND::MDavInfoXmlItem, [out](QDomDocument doc, QString path) {
        out->listing = doc;
        out->listedPath = path;
    });
    // Fills the same listing fields as MDavInfoXmlItem above. The two signals are told apart by
    // nexts, which only this one extends.
    QObject::connect(listing, &DavPROPFIND::LoopSubdir, [out](QDomDocument doc, QString path, int next) {
        out->listing = doc;
        out->listedPath = path;
        out->nexts << next;
    });
    return out;
}

// Runs one listing to its end and returns a copy of what it reported. Mode 1 asks for the flat
// name lists. Mode 0 asks for the document, delivered through MDavInfoXmlItem without a position
// and through LoopSubdir with one: position 4 reports 5. The request is not deleted here, since it
// removes itself.
Outcome list(NetworkDav &dav, const QString &path, int mode = 0, int level = -1, int position = -1)
{
    auto *listing = new DavPROPFIND(&dav, path);
    // Format and position are set before waitGone first turns the event loop, so they are in place
    // when the reply is handled.
    listing->SetFormat(mode, level);
    listing->SetPosition(position);
    auto out = record(listing);
    out->gone = waitGone(listing);
    return *out;
}

// The upload's counterpart of the listing recorder. A successful upload adds one number to nexts,
// and a failed one adds a warning.
std::shared_ptr<Outcome> record(DavPUT *put)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(put, &DavPUT::WarningMsg, [out](const QString &e) { out->warnings << e; });
    QObject::connect(put, &DavPUT::UploadFileLoop, [out](int next) { out->nexts << next; });
    return out;
}

// Waits for the request to go and copies its record. In a call such as finish(put, record(put))
// the arguments are evaluated before the body, so the signals are connected before the event loop
// runs.
Outcome finish(QObject *object, const std::shared_ptr<Outcome> &out)
{
    out->gone = waitGone(object);
    return *out;
}

// Makes one folder and records both arguments of RemoteMkDir, so nexts and messages grow together
// and stay index by index in step. A position of 2 is reported as 3, while -1 leads to no such
// signal.
Outcome mkcol(NetworkDav &dav, const QString &path, int position)
{
    auto *request = new DavMKCOL(&dav, path);
    request->SetPosition(position);
    auto out = std::make_shared<Outcome>();
    QObject::connect(request, &DavMKCOL::WarningMsg, [out](const QString &e) { out->warnings << e; });
    QObject::connect(request, &DavMKCOL::RemoteMkDir, [out](int next, const QString &msg) {
        out->nexts << next;
        out->messages << msg;
    });
    return finish(request, out);
}

// Deletes one item. Success has two forms, chosen by the position: a negative one ends in
// Confirmer, counted in plain, and 0 or more ends in ConChain with the position plus one.
Outcome deleteItem(NetworkDav &dav, const QString &path, int position)
{
    auto *request = new DavDelete(&dav, path);
    request->SetPosition(position);
    auto out = std::make_shared<Outcome>();
    QObject::connect(request, &DavDelete::WarningMsg, [out](const QString &e) { out->warnings << e; });
    QObject::connect(request, &DavDelete::ConChain, [out](int next) { out->nexts << next; });
    QObject::connect(request, &DavDelete::Confirmer, [out] { ++out->plain; });
    return finish(request, out);
}

// Moves one item. A move carries no position, so its success is just the count in plain.
Outcome moveItem(NetworkDav &dav, const QString &source, const QString &destination)
{
    auto *request = new DavMove(&dav, source, destination);
    auto out = std::make_shared<Outcome>();
    QObject::connect(request, &DavMove::WarningMsg, [out](const QString &e) { out->warnings << e; });
    QObject::connect(request, &DavMove::MoveDirReady, [out] { ++out->plain; });
    return finish(request, out);
}

// The entries of a listing document as "<tag> <name> mime=.. byte=.. id=.. times=..", times
// "parse" when both times are the time of parsing.
QStringList entriesOf(const QDomDocument &listing)
{
    // The root element carries the time of parsing in fromtime, which serves as the reference for
    // entries without times of their own.
    const QDomElement davdir = listing.documentElement();
    const qint64 parsedAt = davdir.attribute(QStringLiteral("fromtime")).toLongLong();
    QStringList entries;
    // Walks the children in document order and keeps duplicates, so the result also checks the
    // order and the number of entries.
    for (QDomElement e = davdir.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const qint64 lastmod = e.attribute(QStringLiteral("lastmod")).toLongLong();
        const qint64 create = e.attribute(QStringLiteral("create")).toLongLong();
        // Two seconds of slack cover a clock tick between stamping the root and stamping the
        // entry. Both times must lie in the window; otherwise the raw seconds are printed as
        // lastmod/create.
        const QString times = qAbs(lastmod - parsedAt) <= 2 && qAbs(create - parsedAt) <= 2
                                  ? QStringLiteral("parse")
                                  : QStringLiteral("%1/%2").arg(lastmod).arg(create);
        // The five-argument arg() fills all its places in one pass. A chain of single calls could
        // take a percent sequence inside a file name for a further place marker.
        entries << QStringLiteral("%1 %2 mime=%3 byte=%4 id=%5 times=%6")
                       .arg(e.tagName(), e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("mime")),
                            e.attribute(QStringLiteral("byte")), e.attribute(QStringLiteral("id")), times);
    }
    return entries;
}

// Builds one multistatus entry with a single 200 propstat. The properties are written with the lp1
// prefix, and the prefix argument renames it to imitate a server that numbers its prefixes
// differently. Empty props give an entry without size, times, type or tag.
QByteArray response(const QByteArray &href, const QByteArray &props, const QByteArray &prefix = "lp1")
{
    QByteArray p = props;
    p.replace("lp1:", prefix + ':');
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + p
           + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

QByteArray multistatus(const QByteArray &responses)
{
    // Only the prefixes D and lp1 are declared here, so an entry built with lp3 uses an undeclared
    // one.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:lp1=\"DAV:\">"
           + responses + "</D:multistatus>";
}

// Both dates name the same second, so the entry is expected to print as kMarch5/kMarch5. The etag
// keeps its quotes here and loses them in the listing's id. The content type carries the D prefix,
// so renaming lp1 does not touch it.
const QByteArray kFileProps = "<lp1:getcontentlength>5</lp1:getcontentlength>"
                              "<lp1:getlastmodified>Tue, 05 Mar 2019 08:17:40 GMT</lp1:getlastmodified>"
                              "<lp1:creationdate>2019-03-05T08:17:40Z</lp1:creationdate>"
                              "<lp1:getetag>\"5-abc\"</lp1:getetag><D:getcontenttype>text/plain</D:getcontenttype>";
const qint64 kMarch5 = 1551773860; // 2019-03-05 08:17:40 UTC

// Builds a scripted answer. Only status 207 gets the XML content type, as other answers are judged
// by their status.
RawCapture::Answer reply(int status, const QByteArray &reason, const QByteArray &body = QByteArray())
{
    RawCapture::Answer answer;
    answer.status = status;
    answer.reason = reason;
    answer.body = body;
    if (status == 207)
        answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
    return answer;
}

// Call it after capture.listen(), since the port in the URL is that of the listening server. The
// path is the WebDAV base that the listings strip from the names they report.
QString capturedUrl(const RawCapture &capture, const QString &path = QStringLiteral("/webdav"))
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(capture.port()).arg(path);
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the test of the
// same name. The tests share no members: each builds its own server, NetworkDav and request. What
// they do share is the scratch folder, the settings store and the static transfer timeout, so a
// test that changes one of the last two puts it back.
class TestDavDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The settings store is opened before anything reads the TLS settings.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    }
    // QtTest calls this before each test and each data row. The exact comparisons of the scratch
    // folder's contents depend on starting without leftovers of the previous row.
    void init() { QDir(scratch()).removeRecursively(); }

    void times_data();
    void times();
    void listingAtApache();
    void listingReplies_data();
    void listingReplies();
    void sizeTexts_data();
    void sizeTexts();
    void listingFailures_data();
    void listingFailures();
    void listingOverTheBound();
    void hostileListings_data();
    void hostileListings();
    void hostileReplies_data();
    void hostileReplies();

    void uploadOutcomes_data();
    void uploadOutcomes();
    void uploadProgressTexts_data();
    void uploadProgressTexts();
    void uploadCancelled();
    void uploadCancelledAfterTheBody();

    void makeFolderAnswers_data();
    void makeFolderAnswers();
    void makeFolderAtApache();
    void deleteTargets_data();
    void deleteTargets();
    void deleteFailures_data();
    void deleteFailures();
    void moveRequest();
    void moveAtApache_data();
    void moveAtApache();
    void recursiveListing();
};

// The rows show three outcomes for both parsers. A well-formed time gives its seconds, a text of
// the right shape with an impossible part gives 4294967295, and a text that lacks the shape, such
// as an empty one, gives the current time.
void TestDavDrive::times_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds"); // -1: the current time
    QTest::newRow("HTTP date") << "mail" << "Tue, 05 Mar 2019 08:17:40 GMT" << kMarch5;
    QTest::newRow("HTTP date after Date:") << "mail" << "Date: Tue, 05 Mar 2019 08:17:40 GMT" << kMarch5;
    QTest::newRow("HTTP date, not a month") << "mail" << "Tue, 05 Xyz 2019 08:17:40 GMT" << qint64(4294967295);
    // The date is checked against the calendar: 31 February is refused and not carried over into
    // March.
    QTest::newRow("HTTP date, no such day") << "mail" << "Tue, 31 Feb 2019 08:17:40 GMT" << qint64(4294967295);
    QTest::newRow("HTTP date, year not digits") << "mail" << "Tue, 05 Mar -019 08:17:40 GMT" << qint64(4294967295);
    QTest::newRow("HTTP date, hour 24") << "mail" << "Tue, 05 Mar 2019 24:17:40 GMT" << qint64(4294967295);
    QTest::newRow("HTTP date, empty") << "mail" << "" << qint64(-1);
    // Without the weekday the text splits into five parts at the blanks, not six. It then counts
    // as having no usable shape and gives the current time, not 4294967295.
    QTest::newRow("HTTP date, five parts") << "mail" << "05 Mar 2019 08:17:40 GMT" << qint64(-1);
    QTest::newRow("ISO") << "iso" << "2019-03-05T08:17:40Z" << kMarch5;
    // A fraction of a second makes the whole time invalid; it is not cut off to 08:17:40.
    QTest::newRow("ISO with a fraction") << "iso" << "2019-03-05T08:17:40.5Z" << qint64(4294967295);
    QTest::newRow("ISO, month 13") << "iso" << "2019-13-05T08:17:40Z" << qint64(4294967295);
    QTest::newRow("ISO, short time") << "iso" << "2019-03-05T8:17:40Z" << qint64(4294967295);
    QTest::newRow("ISO, empty") << "iso" << "" << qint64(-1);
    // The T separates date and time, so a blank in its place means the text has no recognisable
    // shape and the current time is returned.
    QTest::newRow("ISO without T") << "iso" << "2019-03-05 08:17:40Z" << qint64(-1);
}

void TestDavDrive::times()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    const qint64 got = kind == QLatin1String("mail") ? Base_Modul::MailTimeString(text)
                                                     : Base_Modul::DavTimeStringCreated(text);
    // A negative expectation marks the current time. Two seconds of difference are allowed because
    // the clock runs on between the parser's reading and this one.
    if (seconds < 0)
        QVERIFY(qAbs(got - QDateTime::currentSecsSinceEpoch()) <= 2);
    else
        QCOMPARE(got, seconds);
}

// Runs the flat, tree and crawl forms one after another on the same small folder of a real server,
// then looks at what the three together left in the scratch folder.
void TestDavDrive::listingAtApache()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/sub/inner.txt"), "inner"));
    QVERIFY(server.putFile(QStringLiteral("docs/a b.txt"), "hello"));
    // 2 * 1048576 + 5000 is 2102152 bytes, just over 2 MiB, so the size is expected as MB:2. The
    // 5-byte file beside it stands for the kilobyte range.
    QVERIFY(server.putFile(QStringLiteral("docs/big.bin"), QByteArray(2 * 1048576 + 5000, 'x')));
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());

    // Flat: the names, the folder itself included, and the level carried.
    const Outcome flat = list(dav, QStringLiteral("/docs"), 1, 7, 3);
    QVERIFY(flat.gone);
    QVERIFY2(flat.warnings.isEmpty(), qPrintable(flat.warnings.join('\n')));
    QStringList folders = flat.folders;
    // The order in which the server lists a folder is not fixed, so both lists are sorted before
    // they are compared.
    folders.sort();
    QCOMPARE(folders, QStringList({"/docs/", "/docs/sub/"}));
    QStringList files = flat.files;
    files.sort();
    QCOMPARE(files, QStringList({"/docs/a b.txt", "/docs/big.bin"}));
    QCOMPARE(flat.level, 7);
    QVERIFY(flat.nexts.isEmpty());

    // Tree: the listing document with the files' own times and sizes.
    const Outcome tree = list(dav, QStringLiteral("/docs"));
    QVERIFY2(tree.warnings.isEmpty(), qPrintable(tree.warnings.join('\n')));
    QCOMPARE(tree.listedPath, QStringLiteral("/docs"));
    QCOMPARE(tree.listing.doctype().name(), QStringLiteral("WebDavDirList"));
    QCOMPARE(tree.listing.firstChild().toProcessingInstruction().data(),
             QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));
    const QDomElement davdir = tree.listing.documentElement();
    QCOMPARE(davdir.tagName(), QStringLiteral("davdir"));
    // Indexing by name makes the checks independent of the server's order. The size of 4 covers
    // the folder itself, its subfolder and the two files.
    QHash<QString, QDomElement> byName;
    for (QDomElement e = davdir.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        byName.insert(e.attribute(QStringLiteral("name")), e);
    QCOMPARE(byName.size(), 4);
    const QDomElement text = byName.value(QStringLiteral("/docs/a b.txt"));
    QCOMPARE(text.tagName(), QStringLiteral("dfile"));
    QCOMPARE(text.attribute(QStringLiteral("mime")), QStringLiteral("text/plain"));
    QCOMPARE(text.attribute(QStringLiteral("byte")), QStringLiteral("KB:1"));
    QCOMPARE(text.attribute(QStringLiteral("status")), QStringLiteral("HTTP/1.1 200 OK"));
    const QFileInfo onDisk(server.documentRoot() + QStringLiteral("/docs/a b.txt"));
    // The server's own dates must match the file on disk to the second, which also shows that the
    // time of parsing was not put in their place.
    QCOMPARE(text.attribute(QStringLiteral("lastmod")).toLongLong(), onDisk.lastModified().toSecsSinceEpoch());
    // The creation date that this server reports is the inode's change time, so the comparison
    // uses metadataChangeTime and not a birth time.
    QCOMPARE(text.attribute(QStringLiteral("create")).toLongLong(), onDisk.metadataChangeTime().toSecsSinceEpoch());
    // The id comes from the server's etag, whose value cannot be predicted here. Only its presence
    // and the removal of the quotes are checked.
    QVERIFY(!text.attribute(QStringLiteral("id")).isEmpty());
    QVERIFY(!text.attribute(QStringLiteral("id")).contains(QLatin1Char('"')));
    QCOMPARE(byName.value(QStringLiteral("/docs/big.bin")).attribute(QStringLiteral("byte")), QStringLiteral("MB:2"));
    const QDomElement sub = byName.value(QStringLiteral("/docs/sub/"));
    QCOMPARE(sub.tagName(), QStringLiteral("ddir"));
    QCOMPARE(sub.attribute(QStringLiteral("mime")), QStringLiteral("dir"));
    QCOMPARE(sub.attribute(QStringLiteral("byte")), QStringLiteral("0"));
    QCOMPARE(byName.value(QStringLiteral("/docs/")).tagName(), QStringLiteral("ddir"));

    // Crawl: the same document with the next position.
    const Outcome crawl = list(dav, QStringLiteral("/docs"), 0, -1, 4);
    QCOMPARE(crawl.nexts, QList<int>({5}));
    QCOMPARE(entriesOf(crawl.listing).size(), 4);

    // The body, and the last reply kept; each listing's own reply file is gone.
    QCOMPARE(scratchEntries(), QStringList({"._last_davinfo.xml", "._up.xml"}));
    // The kept reply is the server's own text, so its paths still have the /webdav base that the
    // listing entries have lost.
    QVERIFY(readAll(scratch() + QStringLiteral("._last_davinfo.xml")).contains("/webdav/docs/sub/"));
    const QByteArray body = readAll(scratch() + QStringLiteral("._up.xml"));
    QVERIFY2(body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propfind xmlns:D=\"DAV:\">\n <D:allprop/>"),
             body.constData());
}

// Each row gives a server's reply together with the entries expected from the tree form and the
// file names expected from the flat form.
void TestDavDrive::listingReplies_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("no response") << "/webdav" << multistatus("") << QStringList() << QStringList();
    // The entry for /webdav/files/ has no properties at all and still becomes a ddir: the trailing
    // slash of its path marks a folder. The file's name arrives percent-encoded and is reported
    // decoded.
    QTest::newRow("encoded names")
        << "/webdav"
        << multistatus(response("/webdav/files/", "") + response("/webdav/files/a%20b.txt", kFileProps))
        << QStringList({"ddir /files/ mime=dir byte=0 id= times=parse",
                        QStringLiteral("dfile /files/a b.txt mime=text/plain byte=KB:1 id=5-abc times=%1/%1").arg(kMarch5)})
        << QStringList({"/files/a b.txt"});
    // Only the leading base is removed, so /dav/docs/dav/x.txt becomes /docs/dav/x.txt and the
    // inner dav stays. With no properties the file gets an empty type, KB:0 and the time of
    // parsing.
    QTest::newRow("base path below the root, only the leading one")
        << "/dav" << multistatus(response("/dav/docs/dav/x.txt", ""))
        << QStringList({"dfile /docs/dav/x.txt mime= byte=KB:0 id= times=parse"}) << QStringList({"/docs/dav/x.txt"});
    // The size, dates and etag are looked up under the lp1 prefix, so with lp3 they count as
    // absent and the defaults appear. The type still arrives because it is written with the D
    // prefix.
    QTest::newRow("another prefix than lp1")
        << "/webdav" << multistatus(response("/webdav/x.txt", kFileProps, "lp3"))
        << QStringList({"dfile /x.txt mime=text/plain byte=KB:0 id= times=parse"}) << QStringList({"/x.txt"});
    // The tree form keeps both entries as the server sent them, while the flat form names the file
    // once.
    QTest::newRow("a name twice")
        << "/webdav" << multistatus(response("/webdav/x.txt", "") + response("/webdav/x.txt", ""))
        << QStringList({"dfile /x.txt mime= byte=KB:0 id= times=parse", "dfile /x.txt mime= byte=KB:0 id= times=parse"})
        << QStringList({"/x.txt"});
    // A full URL does not begin with the base path, so nothing is stripped and the name is the
    // whole URL.
    QTest::newRow("href as a full URL")
        << "/webdav" << multistatus(response("http://127.0.0.1:1/webdav/x.txt", ""))
        << QStringList({"dfile http://127.0.0.1:1/webdav/x.txt mime= byte=KB:0 id= times=parse"})
        << QStringList({"http://127.0.0.1:1/webdav/x.txt"});
}

void TestDavDrive::listingReplies()
{
    QFETCH(QString, base);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, files);
    RawCapture capture;
    QVERIFY(capture.listen());
    // The one scripted answer serves both requests below, the tree listing and the flat one.
    capture.script("PROPFIND", QByteArray(), reply(207, "Multi-Status", body));
    NetworkDav dav(capturedUrl(capture, base), QString(), QString(), capture.port());

    const Outcome tree = list(dav, QStringLiteral("/"));
    QVERIFY2(tree.warnings.isEmpty(), qPrintable(tree.warnings.join('\n')));
    QCOMPARE(entriesOf(tree.listing), entries);
    const Outcome flat = list(dav, QStringLiteral("/"), 1, 2);
    QCOMPARE(flat.files, files);

    // The request as sent: depth 1, the shared fields in their order, the XML body.
    const QByteArray head = capture.requests().first();
    // The path "/" is joined to the base with a single slash, giving /webdav/ or /dav/ as the
    // target.
    QCOMPARE(RawCapture::targetOf(head), (base + QStringLiteral("/")).toUtf8());
    // Only the first seven field names and their order are fixed; further fields may follow. A
    // deliberate change to the order of the shared fields shows up here.
    QCOMPARE(RawCapture::fieldNamesOf(head).mid(0, 7),
             QList<QByteArray>({"Host", "Depth", "User-Agent", "Accept-Charset", "Accept-Language", "Connection",
                                "Content-Type"}));
    QCOMPARE(RawCapture::fieldOf(head, "Depth"), QByteArray("1"));
    QCOMPARE(RawCapture::fieldOf(head, "Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
    QVERIFY(RawCapture::bodyOf(head).contains("<D:allprop/>"));
    // Two listings have run by now, yet the folder holds the same two names. The request body and
    // the kept reply are overwritten, not added to.
    QCOMPARE(scratchEntries(), QStringList({"._last_davinfo.xml", "._up.xml"}));
}

// The rows sit on the limits between units. Values are cut down, not rounded: 2048 gives KB:2 and
// one byte below 1025 MiB still gives MB:1024. A single byte is raised to KB:1, so that KB:0 is
// left for empty or unknown sizes.
void TestDavDrive::sizeTexts_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << QByteArray("0") << "KB:0";
    QTest::newRow("1") << QByteArray("1") << "KB:1";
    // Exactly 1 MiB is still shown in kilobytes. The switch to megabytes comes above 1024 KB:
    // 1049600 bytes are 1025 KB and give MB:1.
    QTest::newRow("1 MiB") << QByteArray("1048576") << "KB:1024";
    QTest::newRow("a kilobyte more") << QByteArray("1049600") << "MB:1";
    QTest::newRow("a byte below 1025 MiB") << QByteArray::number(1025LL * 1048576 - 1) << "MB:1024";
    QTest::newRow("1025 MiB") << QByteArray::number(1025LL * 1048576) << "GB:1+";
    // From 1025 MiB upwards the text is GB:1+ and no longer grows with the size.
    QTest::newRow("3 GiB") << QByteArray::number(3LL << 30) << "GB:1+";
    // Blanks are taken out before the number is read, so " 2 048 " counts as 2048.
    QTest::newRow("blanks") << QByteArray(" 2 048 ") << "KB:2";
    QTest::newRow("not a number") << QByteArray("12kb") << "KB:0";
    // Only a non-negative integer is a size; anything else is unknown.
    QTest::newRow("negative") << QByteArray("-5000") << "KB:0";
    QTest::newRow("fraction") << QByteArray("2048.5") << "KB:0";
}

void TestDavDrive::sizeTexts()
{
    QFETCH(QByteArray, length);
    QFETCH(QString, text);
    // The listing's size text of a file of that length, and the upload's for that much still to send.
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("PROPFIND", QByteArray(),
                   reply(207, "Multi-Status",
                         multistatus(response("/webdav/f", "<lp1:getcontentlength>" + length + "</lp1:getcontentlength>"))));
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    const Outcome tree = list(dav, QStringLiteral("/"));
    QCOMPARE(tree.listing.documentElement().firstChildElement().attribute(QStringLiteral("byte")), text);

    bool numeric = false;
    // Blanks are removed as the listing does it, so the row with blanks reaches SizeText as 2048.
    // Rows that are no number or are negative have no counterpart there and are checked through
    // the listing alone.
    const qint64 bytes = QByteArray(length).replace(' ', "").toLongLong(&numeric);
    if (numeric && bytes >= 0)
        QCOMPARE(Base_Modul::SizeText(bytes), text);
}

// The last column lists what may remain in the scratch folder. A request that fails on the
// connection or the status leaves nothing behind, while a reply that arrives whole but cannot be
// parsed is kept beside the request body.
void TestDavDrive::listingFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("left");
    const QStringList none;
    QTest::newRow("wrong password") << "401" << "Error on url: /webdav/docs/\nErrorMsg Unauthorized\nHeader Status code 401" << none;
    QTest::newRow("missing folder") << "404" << "Error on url: /webdav/docs/\nErrorMsg Not Found\nHeader Status code 404" << none;
    QTest::newRow("body unwritable") << "body" << "Unable to write on file " + scratch() + "._up.xml" << QStringList({"._up.xml"});
    QTest::newRow("status 200") << "200" << "Error on url: /webdav/docs/\nErrorMsg OK\nHeader Status code 200" << none;
    QTest::newRow("malformed XML") << "malformed" << "Error on dir list xml file: " + scratch()
                                   << QStringList({"._last_davinfo.xml", "._up.xml"});
    QTest::newRow("nested entities") << "entities" << "Error on dir list xml file: " + scratch()
                                     << QStringList({"._last_davinfo.xml", "._up.xml"});
    // The test only compares the start of the warning, so the text after ErrorMsg is left open for
    // the connection error.
    QTest::newRow("dropped") << "dropped" << "Error on url: /webdav/docs/\nErrorMsg " << none;
}

void TestDavDrive::listingFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    QFETCH(QStringList, left);
    ApacheWebDav server;
    RawCapture capture;
    QString url;
    int port;
    QString password = QStringLiteral("davsecret");
    // These three kinds run against Apache; the others need an answer scripted on the capture
    // server.
    if (kind == QLatin1String("401") || kind == QLatin1String("404") || kind == QLatin1String("body")) {
        QVERIFY(server.start());
        // For the 404 kind the file is not created, so the docs folder does not exist on the
        // server.
        if (kind != QLatin1String("404"))
            QVERIFY(server.putFile(QStringLiteral("docs/a.txt"), "a"));
        if (kind == QLatin1String("401"))
            password = QStringLiteral("wrong");
        // A folder standing in the place of ._up.xml makes opening that file for writing fail.
        // Unlike a missing permission, this also works when the tests run as root.
        if (kind == QLatin1String("body"))
            QVERIFY(QDir().mkpath(scratch() + QStringLiteral("._up.xml")));
        url = server.url();
        port = server.port();
    } else {
        QVERIFY(capture.listen());
        // The default body opens two elements and closes neither, which makes it malformed. The
        // status 200 row sends it too, but there the status decides before the XML matters.
        QByteArray body = "<D:multistatus xmlns:D=\"DAV:\"><D:response>";
        if (kind == QLatin1String("entities")) {
            body = "<?xml version=\"1.0\"?>\n<!DOCTYPE D:multistatus [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
            // Each entity from b to j is ten references to the one before it, so b holds 10 copies
            // of a's text, c holds 100 and j, nine steps on, 10^9. A parser that expanded the
            // single &j; would need gigabytes for a body of a few hundred bytes.
            for (char c = 'b'; c <= 'j'; ++c)
                body += "<!ENTITY " + QByteArray(1, c) + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10) + "\">\n";
            body += "]>\n<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&j;</D:href></D:response></D:multistatus>";
        }
        RawCapture::Answer answer = reply(kind == QLatin1String("200") ? 200 : 207,
                                          kind == QLatin1String("200") ? "OK" : "Multi-Status", body);
        if (kind == QLatin1String("dropped")) {
            answer.kind = RawCapture::Answer::Kind::DropMidBody;
            answer.body = QByteArray(100000, 'x');
        }
        capture.script("PROPFIND", QByteArray(), answer);
        url = capturedUrl(capture);
        port = capture.port();
    }
    NetworkDav dav(url, QStringLiteral("davuser"), password, port);
    // Position 2 is given so that a failure wrongly treated as success would show up as a 3 in
    // nexts.
    const Outcome out = list(dav, QStringLiteral("/docs"), 0, -1, 2);
    QVERIFY(out.gone);
    QCOMPARE(out.warnings.size(), 1);
    QVERIFY2(out.warnings.first().startsWith(warning), qPrintable(out.warnings.first()));
    QVERIFY(out.listing.isNull());
    QVERIFY(out.nexts.isEmpty());
    QCOMPARE(scratchEntries(), left);
    // The empty access log shows that the request body is written to disk before anything is sent:
    // when the file cannot be written, no request leaves.
    if (kind == QLatin1String("body"))
        QVERIFY(server.accessLog().isEmpty());
}

void TestDavDrive::listingOverTheBound()
{
    // A reply past the bound, of no announced length, is cut off and leaves nothing behind.
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer answer;
    // The raw form sends no Content-Length, so the client cannot refuse the reply beforehand and
    // has to count the bytes as they arrive.
    answer.kind = RawCapture::Answer::Kind::Raw;
    // The filler is blanks inside an open element, which is valid XML so far. The size limit must
    // therefore end the transfer, not a parse error.
    answer.raw = "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<D:multistatus xmlns:D=\"DAV:\">"
                 + QByteArray(DavPROPFIND::kMaxReplyBytes + 1024, ' ');
    capture.script("PROPFIND", QByteArray(), answer);
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    const Outcome out = list(dav, QStringLiteral("/big"));
    QVERIFY(out.gone);
    // The requested /big appears as /webdav/big/: the base is put in front and a folder slash is
    // added. The limit in the message is the value of kMaxReplyBytes, 64 MiB.
    QCOMPARE(out.warnings,
             QStringList({QStringLiteral("Error on url: /webdav/big/\nErrorMsg The answer of 127.0.0.1:%1 "
                                         "is larger than 67108864 bytes")
                              .arg(capture.port())}));
    QCOMPARE(scratchEntries(), QStringList());
}

// Listings a hostile server shapes to exhaust memory or the stack: each ends with one warning,
// memory stays bounded and nothing but the kept copy of a well-formed-so-far reply remains.
void TestDavDrive::hostileListings_data()
{
    // A row's reply is head, then start, then piece repeated up to total bytes. The gzip row
    // leaves start empty, because the test builds its compressed body itself.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<qint64>("total"); // of the repeated piece; -1: without end
    QTest::addColumn<QString>("error");
    // Freed memory the sanitizer holds back counts too: a reply streamed through is well below
    // the GBs an inflated or whole-tree reading takes.
    QTest::addColumn<qint64>("maxGrowthMiB");
    const QByteArray xml = "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nConnection: close";
    const QByteArray open = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    // 1 MB on the wire, 1 GiB inflated.
    QTest::newRow("gzip bomb") << xml + "\r\nContent-Encoding: gzip" << QByteArray() << QByteArray() << qint64(0)
                               << "Error on dir list xml file:" << qint64(200);
    // The piece is 8 bytes long, so 8000000 bytes open a million elements, each inside the one
    // before. The text stays well formed while it grows, and only a limit on depth or size can end
    // it.
    QTest::newRow("a million nested elements")
        << xml << open << QByteArray("<D:prop>") << qint64(8000000) << "Error on dir list xml file:" << qint64(200);
    // One entry is 179 bytes, so 60 MiB hold about 351000 of them. The total stays below the 64
    // MiB limit on replies, which leaves the limit of 20000 entries as the one that must stop it.
    QTest::newRow("a million entries") << xml << open
                                       << response("/webdav/x.txt", "<lp1:getcontentlength>1</lp1:getcontentlength>")
                                       << qint64(60) * 1024 * 1024 << "more than 20000 entries" << qint64(600);
    // Without an end only the byte limit can stop the reply, so the expected warning is the
    // transfer's and not the one about the XML.
    QTest::newRow("without end") << xml << open << response("/webdav/y/", "") << qint64(-1)
                                 << "Error on url: /webdav/big/\nErrorMsg The answer of" << qint64(600);
    // There is no nesting here: one entity of 50000 characters is used 1000 times, which makes 50
    // million characters out of a body of roughly 53 KB. A check on nested entities alone would
    // not catch it.
    QByteArray entity = "<?xml version=\"1.0\"?><!DOCTYPE D:multistatus [<!ENTITY e \"" + QByteArray(50000, 'e')
        + "\">]><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/webdav/" + QByteArray("&e;").repeated(1000)
        + "</D:href></D:response></D:multistatus>";
    QTest::newRow("one large entity a thousand times")
        << xml << entity << QByteArray() << qint64(0) << "Error on dir list xml file:" << qint64(200);
}

void TestDavDrive::hostileListings()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, piece);
    QFETCH(qint64, total);
    QFETCH(QString, error);
    QFETCH(qint64, maxGrowthMiB);
    QByteArray prefix = start;
    // The row is recognised by its tag, so renaming "gzip bomb" in the data means changing it here
    // too.
    if (QByteArray(QTest::currentDataTag()) == "gzip bomb")
        prefix = HostileHttpServer::gzipOfZeros(qint64(1) << 30);
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const QByteArray &) {
        HostileHttpServer::Body rest = HostileHttpServer::repeated(piece, total);
        // The body is a function of the number of bytes already sent, so an endless reply never
        // has to exist in memory. prefix and rest are captured by value because the function is
        // used after this handler has returned.
        return HostileHttpServer::Reply {head + "\r\n\r\n",
                                         [prefix, rest](qint64 sent) {
                                             // With a prefix of 100000 bytes, sent = 0 gives 65536
                                             // bytes, sent = 65536 gives the remaining 34464, and
                                             // sent = 100000 asks rest from its own offset 0.
                                             if (sent < prefix.size())
                                                 return prefix.mid(int(sent), 65536);
                                             return rest(sent - prefix.size());
                                         },
                                         false};
    });
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(server.port()), QString(), QString(),
                   server.port());
    // Measuring starts after the compressed body and the server have been set up, so their memory
    // is not charged to the listing.
    MemoryPeak memory;
    const Outcome out = list(dav, QStringLiteral("/big"));
    QVERIFY(out.gone);
    QVERIFY2(memory.growthMiB() < maxGrowthMiB, qPrintable(QString::number(memory.growthMiB())));
    QCOMPARE(out.warnings.size(), 1);
    QVERIFY2(out.warnings.first().contains(error), qPrintable(out.warnings.first().left(300)));
    // Neither a partial document nor the entries read before the limit may be reported.
    QVERIFY(out.listing.isNull());
    // Asked as it stands: the server had no reason to compress.
    QCOMPARE(RawCapture::fieldOf(server.heads().first(), "Accept-Encoding"), QByteArray("identity"));
}

// The answers to an upload, a move and a download that a hostile server makes endless or
// compressed: an upload or move answer is bounded and its request fails; a download is stored as
// sent, not inflated.
void TestDavDrive::hostileReplies_data()
{
    // The limit in these rows is 1 MiB, far below the 64 MiB of a listing.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("body"); // "endless", "gzip"
    QTest::addColumn<QString>("warning");
    QTest::newRow("upload answered without end") << "PUT"
                                                 << "endless"
                                                 << "is larger than 1048576 bytes";
    QTest::newRow("upload answered with a gzip bomb") << "PUT"
                                                      << "gzip"
                                                      << "is larger than 1048576 bytes";
    QTest::newRow("move answered without end") << "MOVE"
                                               << "endless"
                                               << "is larger than 1048576 bytes";
}

void TestDavDrive::hostileReplies()
{
    QFETCH(QString, request);
    QFETCH(QString, body);
    QFETCH(QString, warning);
    // Two GiB of zeros, compressed once before the server starts and shared by the handler through
    // a reference.
    const QByteArray bomb
        = body == QLatin1String("gzip") ? HostileHttpServer::gzipOfZeros(qint64(2) << 30) : QByteArray();
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const QByteArray &) {
        // Status 201 would be a success for an upload and for a move. Only the size of the answer
        // can therefore make the request fail.
        if (body == QLatin1String("gzip"))
            return HostileHttpServer::Reply {
                HostileHttpServer::head("201 Created", {"Content-Encoding: gzip", "Connection: close"}),
                HostileHttpServer::bytes(bomb), false};
        return HostileHttpServer::Reply {HostileHttpServer::head("201 Created", {"Connection: close"}),
                                         HostileHttpServer::repeated(QByteArray(65536, 'x')), false};
    });
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(server.port()), QString(), QString(),
                   server.port());
    QTemporaryDir local;
    // The upload works on this QFile through a pointer, so the object has to live until the
    // request has gone. It is handed over closed, with its content flushed to disk.
    QFile source(local.filePath(QStringLiteral("a.txt")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("content");
    source.close();
    QWidget owner;
    MemoryPeak memory;
    Outcome out;
    if (request == QLatin1String("PUT")) {
        auto *put = new DavPUT(&dav, &source, QStringLiteral("/webdav/a.txt"), QStringLiteral("/webdav/"), &owner);
        put->SetPosition(0);
        // The request has gone by the time finish returns, so put must not be used after this
        // line.
        out = finish(put, record(put));
    } else {
        out = moveItem(dav, QStringLiteral("/webdav/a.txt"), QStringLiteral("/webdav/b.txt"));
    }
    QVERIFY(out.gone);
    QCOMPARE(out.warnings.size(), 1);
    QVERIFY2(out.warnings.first().contains(warning), qPrintable(out.warnings.first()));
    QVERIFY(out.nexts.isEmpty());
    QVERIFY2(memory.growthMiB() < 300, qPrintable(QString::number(memory.growthMiB())));
    // The scratch copy of the answer holds no more than the bound.
    const QString kept = scratch() + (request == QLatin1String("PUT") ? "._down.xml" : "._last_move.xml");
    // A missing file has size 0 and passes as well, so this checks the limit and not that a copy
    // exists.
    QVERIFY(QFileInfo(kept).size() <= 1024 * 1024);
}

// Success needs a status of 201 or 204 as well as a position. Without a position the file is still
// stored on the server, yet the upload reports a warning, and a 200 is treated as an error.
void TestDavDrive::uploadOutcomes_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("nexts");
    QTest::addColumn<QString>("warning");
    QTest::newRow("201 at 3") << "apache" << false << 3 << QList<int>({4}) << "";
    QTest::newRow("204 at 3") << "apache" << true << 3 << QList<int>({4}) << "";
    QTest::newRow("no position") << "apache" << false << -1 << QList<int>()
                                 << "Error on url: /webdav/up/n%20x.txt No Nr. Found!";
    QTest::newRow("200") << "capture" << false << 3 << QList<int>()
                         << "Error on url: /webdav/up/n%20x.txt\nErrorMsg OK\nHeader Status code 200";
}

void TestDavDrive::uploadOutcomes()
{
    QFETCH(QString, server);
    QFETCH(bool, existing);
    QFETCH(int, position);
    QFETCH(QList<int>, nexts);
    QFETCH(QString, warning);
    ApacheWebDav apache;
    RawCapture capture;
    std::unique_ptr<NetworkDav> dav;
    if (server == QLatin1String("apache")) {
        QVERIFY(apache.start());
        // With an existing target Apache overwrites it and answers 204. Otherwise another file is
        // placed in up, so that the folder exists and the upload can create a new file, which
        // gives 201.
        QVERIFY(apache.putFile(existing ? QStringLiteral("up/n x.txt") : QStringLiteral("up/other"), "old content"));
        dav = std::make_unique<NetworkDav>(apache.url(), apache.user(), apache.password(), apache.port());
    } else {
        QVERIFY(capture.listen());
        capture.script("PUT", QByteArray(), reply(200, "OK", "<p>stored?</p>"));
        dav = std::make_unique<NetworkDav>(capturedUrl(capture), QString(), QString(), capture.port());
    }
    // An earlier reply, longer than the new one, is replaced whole.
    QVERIFY(DriveScratch::writeText(QStringLiteral("._down.xml"), QString(5000, QLatin1Char('s'))));

    QTemporaryDir dir;
    // 12 bytes times 30000 make 360000 bytes, enough to need several writes to the socket.
    const QByteArray content = QByteArray("upload body ").repeated(30000);
    QFile source(dir.filePath(QStringLiteral("n x.txt")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(content);
    source.close();

    QWidget owner;
    auto *put = new DavPUT(dav.get(), &source, QStringLiteral("/webdav/up/n%20x.txt"), QStringLiteral("/up/"), &owner);
    put->SetPosition(position);
    // The constructor has already created the dialog as a child of owner, so it can be inspected
    // before the event loop has run.
    QProgressDialog *dialog = owner.findChild<QProgressDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Upload....."));
    QCOMPARE(dialog->labelText(), QStringLiteral("Upload to WebDav Server File \"/webdav/up/n%20x.txt\" "));
    QCOMPARE(dialog->findChild<QPushButton *>()->text(), QStringLiteral("Abort action Upload"));
    const Outcome out = finish(put, record(put));

    QVERIFY(out.gone);
    QCOMPARE(out.nexts, nexts);
    QCOMPARE(out.warnings, warning.isEmpty() ? QStringList() : QStringList({warning}));
    // The dialog must go together with the request and not wait for its owner to be destroyed.
    QVERIFY(owner.findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(!source.isOpen());
    const QByteArray kept = readAll(scratch() + QStringLiteral("._down.xml"));
    if (server == QLatin1String("apache")) {
        // Checked for the row without a position too: its warning comes after the file has been
        // stored.
        QCOMPARE(apache.fileContent(QStringLiteral("up/n x.txt")), content);
        // Only the creation of a new file is answered with a page containing "Created"; a 204 has
        // no body to look into.
        if (!existing)
            QVERIFY2(kept.contains("Created"), kept.constData());
    } else {
        // The exact comparison proves the replacement: had the file not been truncated, the tail
        // of the 5000 letters would follow the short answer.
        QCOMPARE(kept, QByteArray("<p>stored?</p>"));
        QCOMPARE(RawCapture::bodyOf(capture.requests().first()), content);
        QCOMPARE(RawCapture::fieldNamesOf(capture.requests().first()).mid(0, 5),
                 QList<QByteArray>({"Host", "User-Agent", "Accept-Charset", "Accept-Language", "Connection"}));
        QCOMPARE(RawCapture::fieldOf(capture.requests().first(), "Accept-Language"),
                 QByteArray("zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4"));
    }
}

// Speed is the position divided by the elapsed seconds, and the time is the rest divided by that
// speed. In the first row 300 KB in 3 seconds are 100 KB/s, and the remaining 1000 KB take 10
// seconds.
void TestDavDrive::uploadProgressTexts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("time");
    QTest::newRow("3 seconds, 100 KB/s") << qint64(1300 * 1024) << qint64(300 * 1024) << qint64(3000)
                                        << "Time:00:00:10 on 100 Kb/sec. Upload KB:1000";
    // 1000 bytes in 3 seconds are less than 1 KB/s, so the speed is shown as 0 and the time is
    // left blank, since there is nothing to divide by. The 9000 bytes left are shown as KB:8.
    QTest::newRow("speed 0") << qint64(10000) << qint64(1000) << qint64(3000) << "Time: on 0 Kb/sec. Upload KB:8";
    // Before a full second has passed there is no speed yet, so a waiting text takes the place of
    // speed and size.
    QTest::newRow("first second") << qint64(10000) << qint64(1000) << qint64(700)
                                  << "Time:00:00:00 Wait please calculate Speed...";
    // 3 MiB in 3 seconds are 1024 KB/s. The remaining 3 GiB are 3072 MiB, so 3072 seconds, which
    // is 00:51:12. The sizes are beyond 32 bits, so a calculation in int would fail here.
    QTest::newRow("3 GiB still to send") << (3LL << 30) + 3 * 1048576 << qint64(3 * 1048576) << qint64(3000)
                                         << "Time:00:51:12 on 1024 Kb/sec. Upload GB:1+";
}

void TestDavDrive::uploadProgressTexts()
{
    QFETCH(qint64, size);
    QFETCH(qint64, position);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, time);
    RawCapture capture;
    QVERIFY(capture.listen());
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("big.bin")));
    QVERIFY(source.open(QIODevice::ReadWrite));
    QVERIFY(source.resize(size)); // sparse
    // The file is open and positioned as if the first part had already been read.
    QVERIFY(source.seek(position));

    QWidget owner;
    auto *put = new DavPUT(&dav, &source, QStringLiteral("/webdav/big.bin"), QStringLiteral("/"), &owner);
    // The fixed clock replaces the real elapsed time, which makes speed and remaining time exact.
    // SendStatus is then called directly, without waiting for the network.
    put->setClock([elapsedMs] { return elapsedMs; });
    put->SendStatus(position, size);
    QProgressDialog *dialog = owner.findChild<QProgressDialog *>();
    QCOMPARE(dialog->labelText(), QStringLiteral("Upload to WebDav Server File \"/webdav/big.bin\" - ") + time);
    // Guards the division on the next line.
    QVERIFY(dialog->maximum() > 0);
    // The dialog counts in int, which cannot hold 3 GiB as bytes, so the test compares the
    // fraction done and not the raw value.
    QVERIFY(qAbs(double(dialog->value()) / dialog->maximum() - double(position) / double(size)) < 0.01);

    // Cancelled before the whole body went out: aborted, with its message.
    const auto out = record(put);
    dialog->findChild<QPushButton *>()->click();
    const Outcome ended = finish(put, out);
    QCOMPARE(ended.warnings.size(), 1);
    QVERIFY(ended.warnings.first().startsWith(QLatin1String("Abort on url: /webdav/big.bin\nErrorMsg")));
}

void TestDavDrive::uploadCancelled()
{
    // Cancelled while the body is still going out (to a server that reads nothing): the request
    // is aborted at once.
    QTcpServer deaf;
    QVERIFY(deaf.listen(QHostAddress::LocalHost));
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(deaf.serverPort()), QString(), QString(),
                   deaf.serverPort());
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("f.bin")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    // 64 MiB cannot all have left by the time the connection appears, which keeps the cancel below
    // inside the sending of the body.
    source.write(QByteArray(64 * 1024 * 1024, 'z'));
    source.close();

    // Without an owner the dialog is a top-level window, so the test has to look for it among the
    // application's windows.
    auto *put = new DavPUT(&dav, &source, QStringLiteral("/webdav/f.bin"), QStringLiteral("/"), nullptr);
    put->SetPosition(0);
    const auto out = record(put);
    // Runs the event loop until the upload has connected, so that the cancel meets a transfer
    // under way and not one still to start.
    QTRY_VERIFY_WITH_TIMEOUT(deaf.hasPendingConnections(), kWaitMs);
    QProgressDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QProgressDialog *>(w))
            dialog = d;
    }
    QVERIFY(dialog);
    QVERIFY(!dialog->isHidden());
    // The signal is emitted directly, with the same effect on its receivers as a press of the
    // button.
    emit dialog->canceled();
    const Outcome ended = finish(put, out);
    QVERIFY(ended.gone);
    QCOMPARE(ended.warnings, QStringList({"Abort on url: /webdav/f.bin\nErrorMsg Request aborted"}));
    QVERIFY(ended.nexts.isEmpty());
    // With no owner to clean up, the request itself must have removed the dialog.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(w));
}

void TestDavDrive::uploadCancelledAfterTheBody()
{
    // The whole body is out when the user cancels: nothing is shown, and the answer that comes later
    // (here the end of a silent wait) ends the upload without a result.
    const int earlierTimeout = QHttp::transferTimeout();
    // The server never answers, so this timeout is what ends the request. 1.5 seconds keep the
    // test short while leaving time for the small body to go out.
    QHttp::setTransferTimeout(1500);
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer silence;
    silence.kind = RawCapture::Answer::Kind::Silence;
    capture.script(QByteArray(), QByteArray(), silence);
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("f.txt")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("small body");
    source.close();

    QWidget owner;
    auto *put = new DavPUT(&dav, &source, QStringLiteral("/webdav/f.txt"), QStringLiteral("/"), &owner);
    // With position 0 a success would report 1, so the empty nexts at the end shows that no result
    // was given.
    put->SetPosition(0);
    const auto out = record(put);
    QProgressDialog *dialog = owner.findChild<QProgressDialog *>();
    // The dialog hides itself once the progress reaches the whole size.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kWaitMs);
    emit dialog->canceled();
    const Outcome ended = finish(put, out);
    QHttp::setTransferTimeout(earlierTimeout);
    QVERIFY(ended.gone);
    QVERIFY(ended.warnings.isEmpty());
    QVERIFY(ended.nexts.isEmpty());
    // The body had left when the dialog hid; on a busy machine the server may read it only later.
    QTRY_COMPARE_WITH_TIMEOUT(capture.requests().size(), 1, kWaitMs);
}

// With a position, 201, 405 and 418 all go on to the next step, the latter two with a report text.
// A 403 stops the chain with a warning. Without a position the two rows shown end silently, even
// for a 409.
void TestDavDrive::makeFolderAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("nexts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("warning");
    const QString report = QStringLiteral("Report from new collection: /webdav/n/\n");
    QTest::newRow("201 at 2") << 201 << 2 << QList<int>({3}) << "" << "";
    QTest::newRow("405 at 2") << 405 << 2 << QList<int>({3})
                              << report + DavMKCOL::StatusText(405) << "";
    QTest::newRow("403") << 403 << 2 << QList<int>() << ""
                         << "Error on url make collection: /webdav/n/\nErrorMsg Forbidden\nHeader Status code 403\nMessage "
                                + report + DavMKCOL::StatusText(403);
    QTest::newRow("418") << 418 << 0 << QList<int>({1}) << report + "418 Unknow status code....." << "";
    QTest::newRow("201 without position") << 201 << -1 << QList<int>() << "" << "";
    QTest::newRow("409 without position") << 409 << -1 << QList<int>() << "" << "";
}

void TestDavDrive::makeFolderAnswers()
{
    QFETCH(int, status);
    QFETCH(int, position);
    QFETCH(QList<int>, nexts);
    QFETCH(QString, message);
    QFETCH(QString, warning);
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("MKCOL", QByteArray(),
                   reply(status, status == 403 ? "Forbidden" : status == 418 ? "Teapot" : "Whatever"));
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    const Outcome out = mkcol(dav, QStringLiteral("/webdav/n/"), position);
    QVERIFY(out.gone);
    QCOMPARE(out.nexts, nexts);
    // When the chain goes on there is exactly one message, which is empty for a 201. When it stops
    // there is none at all.
    QCOMPARE(out.messages, nexts.isEmpty() ? QStringList() : QStringList({message}));
    QCOMPARE(out.warnings, warning.isEmpty() ? QStringList() : QStringList({warning}));
    const QByteArray head = capture.requests().first();
    QCOMPARE(RawCapture::methodOf(head), QByteArray("MKCOL"));
    QCOMPARE(RawCapture::targetOf(head), QByteArray("/webdav/n/"));
    QCOMPARE(RawCapture::fieldOf(head, "Accept-Language"), QByteArray("zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4"));
}

void TestDavDrive::makeFolderAtApache()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());
    const QString report = QStringLiteral("Report from new collection: %1\n");
    // The order of the cases matters: the first creates the folder, the second finds it there and
    // gets 405, and the third gets 409 because its parent does not exist. All three report the
    // next position, 6, and no warning.
    struct Case
    {
        QString path;
        QString message;
    } cases[] = {
        {QStringLiteral("/webdav/new/"), QString()},
        {QStringLiteral("/webdav/new/"), report.arg(QStringLiteral("/webdav/new/")) + DavMKCOL::StatusText(405)},
        {QStringLiteral("/webdav/none/child/"), report.arg(QStringLiteral("/webdav/none/child/")) + DavMKCOL::StatusText(409)},
    };
    for (const Case &c : cases) {
        const Outcome out = mkcol(dav, c.path, 5);
        QVERIFY2(out.warnings.isEmpty(), qPrintable(out.warnings.join('\n')));
        QCOMPARE(out.nexts, QList<int>({6}));
        QCOMPARE(out.messages, QStringList({c.message}));
    }
    QVERIFY(QFileInfo(server.documentRoot() + QStringLiteral("/new")).isDir());
}

// The target must be percent-encoded exactly once: blanks become %20, while an existing %20 stays
// and does not turn into %2520. Slashes are kept, including the one at the end of a folder, and
// letters outside ASCII are encoded as UTF-8, so that é gives %C3%A9.
void TestDavDrive::deleteTargets_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("position");
    QTest::newRow("blanks in folder and name") << "/webdav/Docs 2019/a b.txt" << QByteArray("/webdav/Docs%202019/a%20b.txt") << -1;
    QTest::newRow("already encoded") << "/webdav/x%20y.txt" << QByteArray("/webdav/x%20y.txt") << 0;
    QTest::newRow("folder") << "/webdav/old dir/" << QByteArray("/webdav/old%20dir/") << -1;
    QTest::newRow("non-ASCII") << "/webdav/\u00e9t\u00e9.txt" << QByteArray("/webdav/%C3%A9t%C3%A9.txt") << 4;
}

void TestDavDrive::deleteTargets()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    QFETCH(int, position);
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("DELETE", QByteArray(), reply(204, "No Content"));
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    const Outcome out = deleteItem(dav, path, position);
    QVERIFY(out.gone);
    QVERIFY(out.warnings.isEmpty());
    // Exactly one of the two success signals comes: Confirmer without a position, ConChain with
    // the next number otherwise. Position 0 belongs to the second kind.
    QCOMPARE(out.plain, position < 0 ? 1 : 0);
    QCOMPARE(out.nexts, position < 0 ? QList<int>() : QList<int>({position + 1}));
    QCOMPARE(RawCapture::targetOf(capture.requests().first()), target);
}

// An answer of 200 or 202 counts as a failure although both lie in the 2xx range. An empty warning
// marks the row that must succeed.
void TestDavDrive::deleteFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("200") << "200" << "Error on url: /webdav/a b.txt\nErrorMsg OK\nHeader Status code 200";
    QTest::newRow("202") << "202" << "Error on url: /webdav/a b.txt\nErrorMsg OK\nHeader Status code 202";
    QTest::newRow("dropped") << "dropped" << "Error on url: /webdav/a b.txt\nErrorMsg ";
    QTest::newRow("Apache: deleted") << "apache" << "";
    QTest::newRow("Apache: missing") << "apache404" << "Error on url: /webdav/a b.txt\nErrorMsg Not Found\nHeader Status code 404";
}

void TestDavDrive::deleteFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    RawCapture capture;
    ApacheWebDav server;
    std::unique_ptr<NetworkDav> dav;
    if (kind.startsWith(QLatin1String("apache"))) {
        QVERIFY(server.start());
        if (kind == QLatin1String("apache"))
            QVERIFY(server.putFile(QStringLiteral("a b.txt"), "x"));
        dav = std::make_unique<NetworkDav>(server.url(), server.user(), server.password(), server.port());
    } else {
        QVERIFY(capture.listen());
        RawCapture::Answer answer = reply(kind.toInt(), "OK");
        if (kind == QLatin1String("dropped")) {
            // The raw form takes the place of the status built above, which for "dropped" is 0
            // because the kind is no number. The client gets no byte of an answer.
            answer.kind = RawCapture::Answer::Kind::Raw;
            answer.raw = QByteArray();
        }
        capture.script("DELETE", QByteArray(), answer);
        dav = std::make_unique<NetworkDav>(capturedUrl(capture), QString(), QString(), capture.port());
    }
    // The name is passed with its blank, and the warnings show it like that, not in the encoded
    // form that goes to the server.
    const Outcome out = deleteItem(*dav, QStringLiteral("/webdav/a b.txt"), 2);
    QVERIFY(out.gone);
    if (warning.isEmpty()) {
        QVERIFY2(out.warnings.isEmpty(), qPrintable(out.warnings.join('\n')));
        QCOMPARE(out.nexts, QList<int>({3}));
        QVERIFY(!QFile::exists(server.documentRoot() + QStringLiteral("/a b.txt")));
        return;
    }
    QCOMPARE(out.warnings.size(), 1);
    QVERIFY2(out.warnings.first().startsWith(warning), qPrintable(out.warnings.first()));
    QVERIFY(out.nexts.isEmpty());
}

void TestDavDrive::moveRequest()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.script("MOVE", QByteArray(), reply(201, "Created"));
    NetworkDav dav(capturedUrl(capture), QString(), QString(), capture.port());
    const Outcome out = moveItem(dav, QStringLiteral("/webdav/a.txt"), QStringLiteral("/webdav/b.txt"));
    QVERIFY(out.gone);
    QCOMPARE(out.plain, 1);
    const QByteArray request = capture.requests().first();
    QCOMPARE(RawCapture::methodOf(request), QByteArray("MOVE"));
    QCOMPARE(RawCapture::targetOf(request), QByteArray("/webdav/a.txt"));
    QCOMPARE(RawCapture::fieldNamesOf(request).mid(0, 7),
             QList<QByteArray>({"Host", "Destination", "Overwrite", "User-Agent", "Accept-Charset", "Accept-Language",
                                "Content-Type"}));
    QCOMPARE(RawCapture::fieldOf(request, "Destination"), QByteArray("http://127.0.0.1/webdav/b.txt"));
    QCOMPARE(RawCapture::fieldOf(request, "Overwrite"), QByteArray("T"));
    QCOMPARE(RawCapture::fieldOf(request, "Accept-Language"), QByteArray("it,de-de;q=0.8,it-it;q=0.6,en-us;q=0.4,en;q=0.2"));
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<d:propertybehavior xmlns:d='DAV:'>\n"
                            "<d:keepalive>*</d:keepalive>\n</d:propertybehavior>\n";
    // The bytes sent and the copy kept in ._move.xml must both equal this text, down to the final
    // line break.
    QCOMPARE(RawCapture::bodyOf(request), body);
    QCOMPARE(readAll(scratch() + QStringLiteral("._move.xml")), body);
    // The scripted answer has an empty body, and its copy is written nonetheless.
    QVERIFY(QFileInfo(scratch() + QStringLiteral("._last_move.xml")).isFile());
}

void TestDavDrive::moveAtApache_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestDavDrive::moveAtApache()
{
    QFETCH(bool, tls);
    TestCertificates certificates;
    ApacheWebDav server;
    if (tls) {
        QVERIFY(certificates.create());
        server.setCertificate(certificates.serverCertificateFile(), certificates.serverKeyFile());
        // The client accepts the test server's certificate only through this CA file, so the
        // setting has to be in place before the first request.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), certificates.caFile());
    }
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("a.txt"), "first"));
    QVERIFY(server.putFile(QStringLiteral("c.txt"), "third"));
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());

    const Outcome moved = moveItem(dav, QStringLiteral("/webdav/a.txt"), QStringLiteral("/webdav/b.txt"));
    QVERIFY2(moved.warnings.isEmpty(), qPrintable(moved.warnings.join('\n')));
    QCOMPARE(moved.plain, 1);
    QCOMPARE(server.fileContent(QStringLiteral("b.txt")), QByteArray("first"));
    QVERIFY(!QFile::exists(server.documentRoot() + QStringLiteral("/a.txt")));

    // Replacing an existing destination is done by the server but is no success here.
    const Outcome replaced = moveItem(dav, QStringLiteral("/webdav/c.txt"), QStringLiteral("/webdav/b.txt"));
    // Reset before the remaining checks, because a failing check returns from the function at once
    // and the test CA would stay in the settings for later tests.
    SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    QCOMPARE(replaced.plain, 0);
    QCOMPARE(replaced.warnings.size(), 1);
    QVERIFY2(replaced.warnings.first().startsWith(QLatin1String("Error on url: /webdav/c.txt\nErrorMsg ")),
             qPrintable(replaced.warnings.first()));
    // HTTP answers a move onto an existing target with 204, while this request counts only 201 as
    // success. The warning names the code, and the next check shows that the file was replaced all
    // the same.
    QVERIFY(replaced.warnings.first().endsWith(QLatin1String("\nHttp Header code respond: 204")));
    QCOMPARE(server.fileContent(QStringLiteral("b.txt")), QByteArray("third"));
}

// Runs once on a folder that exists and once on one that does not. In both cases the object
// reports RecursiveReady once and then goes.
void TestDavDrive::recursiveListing()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a/inner.txt"), "i"));
    QVERIFY(server.putFile(QStringLiteral("docs/f.txt"), "f"));
    NetworkDav dav(server.url(), server.user(), server.password(), server.port());

    for (const QString &root : {QStringLiteral("/docs/"), QStringLiteral("/none/")}) {
        auto *recursive = new DavDirRecursive(&dav, root);
        // The value "unset" tells a signal that delivered an empty list from a signal that never
        // came.
        QStringList folders{QStringLiteral("unset")};
        QStringList files{QStringLiteral("unset")};
        int ready = 0;
        // The lists are copied inside the handler, because the object deletes itself afterwards
        // and cannot be asked once waitGone has returned. The pointer is captured by value, the
        // results by reference.
        connect(recursive, &DavDirRecursive::RecursiveReady, this, [&, recursive] {
            ++ready;
            folders = recursive->folderList();
            files = recursive->fileList();
        });
        QVERIFY(waitGone(recursive));
        QCOMPARE(ready, 1);
        const bool found = root == QLatin1String("/docs/");
        // The root folder itself is not among the folders, unlike in the flat listing. A missing
        // root gives two empty lists and no separate error signal is looked at here.
        QCOMPARE(folders, found ? QStringList({"/docs/a/"}) : QStringList());
        QCOMPARE(files, found ? QStringList({"/docs/f.txt"}) : QStringList());
    }
}

FD_TEST_MAIN(TestDavDrive)
#include "tst_davdrive.moc"
