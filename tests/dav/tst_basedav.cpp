// The drive browse engine as an owner window meets it: opening folders, deleting files, uploading
// files and folder trees, making named folders and crawling, against a real Apache WebDAV server
// (the raw capture server where Apache cannot refuse an upload), with its message boxes answered
// from a timer and its settings in the test's private home.

#include "TestEnvironment.h"

#include "ApacheWebDav.h"
#include "MessageBoxes.h"
#include "RawHttpCapture.h"
#include "ServingWait.h"
#include "dav/basedav.h"
#include "dav/davmkcol.h"
#include "dav/networkdav.h"
#include "libchatwire/settingsfilecheck.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <qhttp.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const int kWaitMs = 30000;

QStringList namesIn(const QDomDocument &listing)
{
    QStringList names;
    for (QDomElement e = listing.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.attribute(QStringLiteral("name"));
    names.sort();
    return names;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString storedLastDir()
{
    const QSettings settings(chatwire::SettingsFileCheck::defaultSettingsPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(BaseDav::kLastDirKey)).toString();
}

// An engine on an endpoint, with its owner window and what it told the owner.
struct Rig
{
    explicit Rig(const QString &url, const QString &user, const QString &password, int port)
        : dav(url, user, password, port)
        , engine(&dav, &owner)
        , wake(&engine, &BaseDav::WakeUpFromList)
        , errors(&engine, &BaseDav::ErrorBuil)
    {
        QObject::connect(&engine, &BaseDav::BuildTreeFromRemote, [this](QDomDocument d, QString path) {
            trees << qMakePair(d, path);
        });
    }
    explicit Rig(const ApacheWebDav &server)
        : Rig(server.url(), server.user(), server.password(), server.port())
    {
    }

    // Waits for the next end of an operation and returns its folder.
    QString ended()
    {
        const int before = wake.count() + errors.count();
        if (!QTest::qWaitFor([&] { return wake.count() + errors.count() > before; }, kWaitMs))
            return QStringLiteral("<no end>");
        return errors.count() > 0 && wake.count() == 0 ? QStringLiteral("<error>")
                                                       : wake.last().first().toString();
    }

    MessageBoxes boxes;
    NetworkDav dav;
    QWidget owner;
    BaseDav engine;
    QSignalSpy wake;
    QSignalSpy errors;
    QList<QPair<QDomDocument, QString>> trees;
};

} // namespace

class TestBaseDav : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The settings store is opened before anything reads the TLS settings.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init()
    {
        QFile::remove(chatwire::SettingsFileCheck::defaultSettingsPath());
        QDir(QDir::homePath() + QStringLiteral("/.zizorida_0")).removeRecursively();
    }

    void openDir_data();
    void openDir();
    void removeFolderOrFile();
    void putList();
    void folderTree();
    void namedFolders();
    void leftoverUploadsRunFirst();
    void engineGoneDuringUpload();
    void operationEndedDuringUpload();
    void crawl_data();
    void crawl();
};

void TestBaseDav::openDir_data()
{
    QTest::addColumn<QString>("store");  // "none", "damaged" or the stored folder
    QTest::addColumn<QStringList>("names");
    QTest::newRow("nothing stored") << "none" << QStringList({"/", "/docs/", "/top.txt"});
    QTest::newRow("damaged store") << "damaged" << QStringList({"/", "/docs/", "/top.txt"});
    QTest::newRow("stored folder") << "/docs/" << QStringList({"/docs/", "/docs/a.txt"});
}

// An empty path opens the folder of the last operation, the root when none is known.
void TestBaseDav::openDir()
{
    QFETCH(QString, store);
    QFETCH(QStringList, names);
    const QString path = chatwire::SettingsFileCheck::defaultSettingsPath();
    const QByteArray damaged =
        "[General]\nLastDirRemote" + QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
    if (store == QLatin1String("damaged")) {
        QVERIFY(writeFile(path, damaged));
    } else if (store != QLatin1String("none")) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QLatin1String(BaseDav::kLastDirKey), store);
    }
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a.txt"), "a"));
    QVERIFY(server.putFile(QStringLiteral("top.txt"), "t"));
    Rig rig(server);

    rig.engine.OpenDir(QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.trees.size(), 1, kWaitMs);
    QCOMPARE(rig.trees.last().second, store.startsWith(QLatin1Char('/')) ? store : QString());
    QCOMPARE(namesIn(rig.trees.last().first), names);
    QVERIFY(rig.boxes.boxes.isEmpty());
    if (store == QLatin1String("damaged")) {
        const QFileInfo info(path);
        const QStringList aside = info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
    }
}

// A folder path deletes nothing and ends at once; a file is deleted and the operation then shows its
// folder.
void TestBaseDav::removeFolderOrFile()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a.txt"), "a"));
    Rig rig(server);

    rig.engine.RemoveDirorFileDav(QStringLiteral("/docs/"));
    QCOMPARE(rig.wake.count(), 1);
    QCOMPARE(rig.wake.last().first().toString(), QStringLiteral("/docs/"));
    QCOMPARE(storedLastDir(), QStringLiteral("/docs/"));
    QVERIFY(rig.owner.isVisible());
    QVERIFY(QFile::exists(server.documentRoot() + QStringLiteral("/docs/a.txt")));

    rig.engine.RemoveDirorFileDav(QStringLiteral("/docs/a.txt"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QVERIFY(!QFile::exists(server.documentRoot() + QStringLiteral("/docs/a.txt")));
    QVERIFY(server.waitForAccessEntries(1));
    QCOMPARE(server.answeredRequests(), QStringList({"DELETE /webdav/docs/a.txt"}));
    QCOMPARE(rig.errors.count(), 0);
}

void TestBaseDav::putList()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/keep.txt"), "k"));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(QStringLiteral("one.txt")), "first file"));
    QVERIFY(writeFile(local.filePath(QStringLiteral("two words.txt")), "second file"));
    Rig rig(server);

    // Nothing to send ends at once.
    rig.engine.ProcessPutList(QStringList(), QStringLiteral("/docs/"));
    QCOMPARE(rig.wake.count(), 1);
    QCOMPARE(rig.wake.last().first().toString(), QStringLiteral("/docs/"));
    QCOMPARE(storedLastDir(), QStringLiteral("/docs/"));

    rig.engine.ProcessPutList({local.filePath(QStringLiteral("one.txt")), local.filePath(QStringLiteral("two words.txt"))},
                              QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QCOMPARE(rig.errors.count(), 0);
    QVERIFY(server.waitForAccessEntries(2));
    QCOMPARE(server.answeredRequests(), QStringList({"PUT /webdav/docs/one.txt", "PUT /webdav/docs/two_words.txt"}));
    QCOMPARE(server.fileContent(QStringLiteral("docs/one.txt")), QByteArray("first file"));
    QCOMPARE(server.fileContent(QStringLiteral("docs/two_words.txt")), QByteArray("second file"));
    QVERIFY(rig.engine.uploadRemoteFiles().isEmpty());
}

// Every folder of the tree is made before the first file goes (files in the order the folders are
// walked, depth first); names lose blanks, backquotes and backslash-quote pairs; a folder link that
// leads back up is not followed, a file link sends its file.
void TestBaseDav::folderTree()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/keep.txt"), "k"));
    QTemporaryDir local;
    const QString photos = local.filePath(QStringLiteral("My Photos"));
    QVERIFY(writeFile(photos + QStringLiteral("/a b.jpg"), "picture a"));
    QVERIFY(writeFile(photos + QStringLiteral("/inner dir/c.jpg"), "picture c"));
    QVERIFY(writeFile(photos + QStringLiteral("/inner dir/q`u\\\"ote.jpg"), "picture q"));
    QVERIFY(writeFile(local.filePath(QStringLiteral("outside.jpg")), "picture outside"));
    QVERIFY(QFile::link(QStringLiteral(".."), photos + QStringLiteral("/inner dir/loop")));
    QVERIFY(QFile::link(local.filePath(QStringLiteral("outside.jpg")), photos + QStringLiteral("/link.jpg")));
    Rig rig(server);

    rig.engine.ProcessMkDirList({photos}, QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QCOMPARE(rig.errors.count(), 0);
    QVERIFY(rig.boxes.boxes.isEmpty());
    QVERIFY(server.waitForAccessEntries(6));
    QCOMPARE(server.answeredRequests(), QStringList({
                                     "MKCOL /webdav/docs/My_Photos/",
                                     "MKCOL /webdav/docs/My_Photos/inner_dir/",
                                     "PUT /webdav/docs/My_Photos/a_b.jpg",
                                     "PUT /webdav/docs/My_Photos/inner_dir/c.jpg",
                                     "PUT /webdav/docs/My_Photos/inner_dir/quote.jpg",
                                     "PUT /webdav/docs/My_Photos/link.jpg",
                                 }));
    QCOMPARE(server.fileContent(QStringLiteral("docs/My_Photos/a_b.jpg")), QByteArray("picture a"));
    QCOMPARE(server.fileContent(QStringLiteral("docs/My_Photos/link.jpg")), QByteArray("picture outside"));
    QCOMPARE(server.fileContent(QStringLiteral("docs/My_Photos/inner_dir/c.jpg")), QByteArray("picture c"));
    QCOMPARE(server.fileContent(QStringLiteral("docs/My_Photos/inner_dir/quote.jpg")), QByteArray("picture q"));
    QVERIFY(rig.engine.folderCreationList().isEmpty());
    QVERIFY(rig.engine.uploadRemoteFiles().isEmpty());
}

// A folder that exists already is reported in the information box and the chain goes on.
void TestBaseDav::namedFolders()
{
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/keep.txt"), "k"));
    Rig rig(server);

    rig.engine.ProcessVirtualMkDirList({QStringLiteral("new folder")}, QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QVERIFY(QFileInfo(server.documentRoot() + QStringLiteral("/docs/new_folder")).isDir());
    QVERIFY(rig.boxes.boxes.isEmpty());

    rig.engine.ProcessVirtualMkDirList({QStringLiteral("new folder"), QStringLiteral("second")}, QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QCOMPARE(rig.errors.count(), 0);
    QVERIFY(QFileInfo(server.documentRoot() + QStringLiteral("/docs/second")).isDir());
    QCOMPARE(rig.boxes.titles(), QStringList({"Message From Collection."}));
    QVERIFY2(rig.boxes.boxes.first().text.contains(DavMKCOL::StatusText(405)), qPrintable(rig.boxes.boxes.first().text));
    QVERIFY(server.waitForAccessEntries(3));
    QCOMPARE(server.answeredRequests(), QStringList({"MKCOL /webdav/docs/new_folder/", "MKCOL /webdav/docs/new_folder/",
                                              "MKCOL /webdav/docs/second/"}));
}

// An upload stopped by an error keeps its items; the next upload sends them first, from the first.
void TestBaseDav::leftoverUploadsRunFirst()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer created;
    created.status = 201;
    created.reason = "Created";
    RawCapture::Answer refused;
    refused.status = 500;
    refused.reason = "Internal Server Error";
    capture.script("PUT", QByteArray(), created);
    capture.script("PUT", "/webdav/docs/b.txt", refused);
    QTemporaryDir local;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(writeFile(local.filePath(QLatin1String(name)), QByteArray("content of ") + name));
    Rig rig(QStringLiteral("http://127.0.0.1:%1/webdav").arg(capture.port()), QString(), QString(), capture.port());

    rig.engine.ProcessPutList({local.filePath(QStringLiteral("a.txt")), local.filePath(QStringLiteral("b.txt"))},
                              QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("<error>"));
    QCOMPARE(rig.boxes.titles(), QStringList({"Error from Dav_Module!"}));
    QVERIFY2(rig.boxes.boxes.first().text.endsWith(QLatin1String("Header Status code 500")),
             qPrintable(rig.boxes.boxes.first().text));
    QCOMPARE(rig.engine.uploadRemoteFiles(), QStringList({"/webdav/docs/a.txt", "/webdav/docs/b.txt"}));

    capture.script("PUT", "/webdav/docs/b.txt", created);
    rig.engine.ProcessPutList({local.filePath(QStringLiteral("c.txt"))}, QStringLiteral("/docs/"));
    QCOMPARE(rig.ended(), QStringLiteral("/docs/"));
    QStringList targets;
    QList<QByteArray> bodies;
    for (const QByteArray &request : capture.requests()) {
        targets << QString::fromLatin1(RawCapture::targetOf(request));
        bodies << RawCapture::bodyOf(request);
    }
    QCOMPARE(targets, QStringList({"/webdav/docs/a.txt", "/webdav/docs/b.txt", "/webdav/docs/a.txt",
                                   "/webdav/docs/b.txt", "/webdav/docs/c.txt"}));
    // Files read again from their start.
    QCOMPARE(bodies.at(2), QByteArray("content of a.txt"));
    QCOMPARE(bodies.at(3), QByteArray("content of b.txt"));
    QCOMPARE(bodies.at(4), QByteArray("content of c.txt"));
    QVERIFY(rig.engine.uploadRemoteFiles().isEmpty());
}

// An owner may drop the engine while a file is on its way: the upload ends on its own and takes the
// queued items with it.
void TestBaseDav::engineGoneDuringUpload()
{
    const int earlierTimeout = QHttp::transferTimeout();
    QHttp::setTransferTimeout(1500);
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer silence;
    silence.kind = RawCapture::Answer::Kind::Silence;
    capture.script("PUT", QByteArray(), silence);
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(QStringLiteral("a.txt")), "a"));
    QVERIFY(writeFile(local.filePath(QStringLiteral("b.txt")), "b"));
    NetworkDav dav(QStringLiteral("http://127.0.0.1:%1/webdav").arg(capture.port()), QString(), QString(),
                   capture.port());
    QWidget owner;
    MessageBoxes boxes;
    auto *engine = new BaseDav(&dav, &owner);
    engine->ProcessPutList({local.filePath(QStringLiteral("a.txt")), local.filePath(QStringLiteral("b.txt"))},
                           QStringLiteral("/docs/"));
    QTRY_COMPARE_WITH_TIMEOUT(capture.requests().size(), 1, kWaitMs);
    QPointer<QProgressDialog> progress = owner.findChild<QProgressDialog *>();
    QVERIFY(progress);
    delete engine;
    QTRY_VERIFY_WITH_TIMEOUT(progress.isNull(), kWaitMs);
    QHttp::setTransferTimeout(earlierTimeout);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(capture.requests().size(), 1);
}

// Another operation ends while a file is on its way: the upload keeps reading its file to the end
// and is stored whole, instead of reading a file that went with the ended operation's lists.
void TestBaseDav::operationEndedDuringUpload()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    capture.setCountBodiesOnly(true);
    RawCapture::Answer created;
    created.status = 201;
    created.reason = "Created";
    capture.script("PUT", QByteArray(), created);
    QTemporaryDir local;
    const QString big = local.filePath(QStringLiteral("big.bin"));
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const qint64 size = qint64(256) * 1024 * 1024;
    // Sparse: the bytes cost nothing on disk, and reading them takes a while.
    QVERIFY(file.resize(size));
    file.close();
    Rig rig(QStringLiteral("http://127.0.0.1:%1/webdav").arg(capture.port()), QString(), QString(), capture.port());

    rig.engine.ProcessPutList({big}, QStringLiteral("/docs/"));
    QTRY_COMPARE_WITH_TIMEOUT(capture.headCount(), 1, kWaitMs);
    // A folder is not deleted: that operation ends at once.
    rig.engine.RemoveDirorFileDav(QStringLiteral("/other/"));
    QCOMPARE(rig.wake.count(), 1);
    QVERIFY(rig.engine.uploadRemoteFiles().isEmpty());
    // The upload goes on to its end, and its report ends the chain once more: 256 MiB through
    // the sanitizers on a loaded machine take a while.
    QVERIFY(servingwait::until([&] { return rig.wake.count() >= 2; }, 8 * kWaitMs));
    QCOMPARE(rig.wake.count(), 2);
    QCOMPARE(rig.errors.count(), 0);
    QCOMPARE(capture.requests().size(), 1);
    QCOMPARE(capture.bodySizes(), QList<qint64>({size}));
    QVERIFY(rig.boxes.boxes.isEmpty());
}

void TestBaseDav::crawl_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<QStringList>("holds"); // a name each registered listing holds
    QTest::newRow("two folders") << QStringList({"/docs/", "/docs/sub/"}) << QStringList({"/docs/", "/docs/sub/"})
                                 << QStringList({"/docs/a.txt", "/docs/sub/b.txt"});
    QTest::newRow("failed listing") << QStringList({"/missing/", "/docs/"}) << QStringList() << QStringList();
}

// Each listed folder is registered with a file holding its listing; a failed listing ends the crawl
// quietly.
void TestBaseDav::crawl()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, registered);
    QFETCH(QStringList, holds);
    ApacheWebDav server;
    QVERIFY(server.start());
    QVERIFY(server.putFile(QStringLiteral("docs/a.txt"), "a"));
    QVERIFY(server.putFile(QStringLiteral("docs/sub/b.txt"), "b"));
    Rig rig(server);

    rig.engine.setCrawlList(folders);
    rig.engine.SubinfoGrabPosition(0);
    QTRY_VERIFY_WITH_TIMEOUT(rig.engine.crawlFolders().isEmpty(), kWaitMs);
    QVERIFY(rig.boxes.boxes.isEmpty());
    QCOMPARE(rig.wake.count() + rig.errors.count(), 0);

    QStringList got;
    for (const QStringList &entry : rig.dav.getRegisteredPaths()) {
        got << entry.at(0);
        QCOMPARE(entry.at(2), QStringLiteral("PROPFIND"));
    }
    QCOMPARE(got, registered);
    for (int i = 0; i < registered.size(); ++i) {
        QVERIFY(rig.dav.HavingPath(registered.at(i)));
        QDomDocument listing;
        QVERIFY(listing.setContent(rig.dav.GetStreamPath(registered.at(i))));
        QVERIFY2(namesIn(listing).contains(holds.at(i)), qPrintable(namesIn(listing).join(' ')));
    }
    const int listings = qMax(1, registered.size());
    QVERIFY(server.waitForAccessEntries(listings));
    QCOMPARE(server.answeredRequests().size(), listings);
}

FD_TEST_MAIN(TestBaseDav)
#include "tst_basedav.moc"
