/*
 * Drives HttpFileDownload and HttpTask against a local HTTP server and checks the names chosen for
 * saved files, the reported percentages and what remains on disk. The download() helper carries
 * one transfer from request to final signal, and the tests compare its outcome with the folder's
 * content. The tests share one server and the real receive folder. Both are emptied before each
 * test or data row, because a leftover file would change the number put into the next name.
 */
#include "TestEnvironment.h"

#include "FakeHttpServer.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpfiledownload.h"
#include "tv/httptask.h"

#include <QtTest>

#include <QDir>
#include <QSignalSpy>

using Reply = FakeHttpServer::Reply;
// QTest::addColumn and QFETCH pass values through the meta-type system, so Reply has to be
// declared to it before it can be a data column. The macro must stand at global scope.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
// Asks the class itself for a path and keeps the directory, so the tests follow whatever folder
// the class saves to.
QString receiveFolder()
{
    QString any = QStringLiteral("x");
    return QFileInfo(HttpFileDownload::generateSaveFilePathName(any)).absolutePath();
}

// The marker text keeps a file that cannot be opened apart from an empty one when contents are
// compared.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opening for writing is enough to create an empty file; only the taken name matters to the naming
// rows.
void touch(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}
} // namespace

class TestFileDownload : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;

    // Runs one download to its end; returns (ok, save path) and the progress reports.
    QPair<bool, QString> download(const QString &path, const QString &name, QList<int> *progress = nullptr)
    {
        auto *d = new HttpFileDownload;
        QSignalSpy ended(d, &HttpFileDownload::downloadFinished);
        QSignalSpy reports(d, &HttpFileDownload::updateMessageProgressSignal);
        d->dealOneRequest(m_server.url(path).toString(), QStringLiteral("1000"), name, 7);
        // A signal that came during dealOneRequest() is already in the spy, and wait() would sit
        // out its ten seconds for another one. Hence the look at the spy first.
        if (ended.isEmpty() && !ended.wait(10000))
            return {false, QStringLiteral("<no end>")};
        if (progress) {
            // Argument 0 of a report is the message id, argument 1 the percentage.
            for (const auto &r : reports)
                *progress << r.at(1).toInt();
        }
        // Argument 1 tells success and argument 2 the save path; the path is given on failure too,
        // which failuresLeaveNoFile() relies on.
        return {ended.at(0).at(1).toBool(), ended.at(0).at(2).toString()};
    }

private slots:
    void initTestCase()
    {
        SoftPhoneManager::instance()->setPhone(QStringLiteral("1001"));
        QVERIFY(m_server.start());
        // init() deletes the files of this folder, so a path of another form must stop the run
        // here: when initTestCase() fails, QtTest does not go on to the test functions.
        QVERIFY(receiveFolder().endsWith(QLatin1String("/ReceiveFile")));
    }

    void init()
    {
        QDir folder(receiveFolder());
        // Hidden files have to be listed explicitly, or the .profile made by the "hidden name" row
        // would survive on Unix.
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
            folder.remove(name);
        m_server.clearRoutes();
    }

    void naming_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "photo.jpg" << QStringList() << "photo.jpg";
        QTest::newRow("first copy") << "photo.jpg" << QStringList {"photo.jpg"} << "photo(1).jpg";
        // The number is put into the requested name, not into the copy that was found:
        // photo(2).jpg, never photo(1)(1).jpg.
        QTest::newRow("second copy, counted from the name")
            << "photo.jpg" << QStringList {"photo.jpg", "photo(1).jpg"} << "photo(2).jpg";
        // The number goes before the first dot, so "archive" and ".tar.gz" are the two halves.
        QTest::newRow("double suffix") << "archive.tar.gz" << QStringList {"archive.tar.gz"} << "archive(1).tar.gz";
        // The dot after the number is written even with no suffix to follow it.
        QTest::newRow("no suffix") << "README" << QStringList {"README"} << "README(1).";
        // Nothing stands before the first dot here, so the number comes first.
        QTest::newRow("hidden name") << ".profile" << QStringList {".profile"} << "(1).profile";
        // Just the part after the last slash or backslash is kept; a name with nothing usable
        // left, like ".." or an empty one, becomes "file".
        QTest::newRow("path climbing") << "../../evil.sh" << QStringList() << "evil.sh";
        QTest::newRow("backslashes") << "..\\..\\evil.bat" << QStringList() << "evil.bat";
        QTest::newRow("dot-dot") << ".." << QStringList() << "file";
        QTest::newRow("empty") << "" << QStringList() << "file";
        // The %1 belongs to the name. Putting the path together with QString::arg() after
        // inserting the name would replace it.
        QTest::newRow("placeholder in the name") << "x%1y.txt" << QStringList() << "x%1y.txt";
        QTest::newRow("placeholder in the name, numbered")
            << "x%1y.txt" << QStringList {"x%1y.txt"} << "x%1y(1).txt";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc.txt") << QStringList() << "abc.txt";
        // The limit is 200 bytes with the suffix: 196 letters and the 4 of ".jpg". A number comes
        // on top, so the next row expects 203.
        QTest::newRow("long name") << QString(300, 'n') + ".jpg" << QStringList() << QString(196, 'n') + ".jpg";
        QTest::newRow("long name, numbered") << QString(300, 'n') + ".jpg" << QStringList {QString(196, 'n') + ".jpg"}
                                             << QString(196, 'n') + "(1).jpg";
        // Three bytes a character: 65 of them and the suffix fill 199 bytes.
        QTest::newRow("long name in characters of three bytes")
            << QString(100, QChar(0x6587)) + ".pdf" << QStringList() << QString(65, QChar(0x6587)) + ".pdf";
        // Fifty characters of four bytes fill the 200 exactly. Each is two QChars, so a cut
        // counted in QChars could split a pair.
        QTest::newRow("long name, four-byte characters, no suffix")
            << QString::fromUtf8("\U0001F600").repeated(60) << QStringList()
            << QString::fromUtf8("\U0001F600").repeated(50);
        // Thirty letters after the dot are too many for a suffix, so the whole name is cut like
        // plain text and the first 200 of the 250 n remain.
        QTest::newRow("long suffix is no suffix") << QString(250, 'n') + "." + QString(30, 's') << QStringList()
                                                  << QString(200, 'n');
    }

    void naming()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString &file : existing)
            touch(receiveFolder() + '/' + file);
        QCOMPARE(HttpFileDownload::generateSaveFilePathName(name), receiveFolder() + '/' + expected);
    }

    void percentIsTruncated()
    {
        HttpFileDownload d;
        QSignalSpy reports(&d, &HttpFileDownload::updateMessageProgressSignal);
        // 99.9 percent is reported as 99, so 100 cannot show before the end. A total of -1
        // (unknown) or 0 gives no report, which also avoids a division by zero. The id is 0
        // because no request was made.
        d.downloadProgress(999, 1000);
        d.downloadProgress(5, -1);
        d.downloadProgress(5, 0);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.at(0), (QList<QVariant> {0, 99}));
    }

    void completeDownloads_data()
    {
        QTest::addColumn<Reply>("reply");
        const QByteArray body(100000, 'd');
        QTest::newRow("with length") << Reply::withStatus(200, body);
        Reply chunked = Reply::withStatus(200, body);
        chunked.behaviour = FakeHttpServer::Behaviour::Chunked;
        QTest::newRow("chunked, no length") << chunked;
    }

    void completeDownloads()
    {
        QFETCH(Reply, reply);
        m_server.setRoute("GET", "/files/data.bin", reply);
        QList<int> progress;
        const auto result = download("/files/data.bin", "data.bin", &progress);
        QVERIFY(result.first);
        QCOMPARE(result.second, receiveFolder() + "/data.bin");
        QCOMPARE(contentOf(result.second), reply.body);
        QVERIFY(!progress.isEmpty());
        // The chunked reply has no known total and so no running percentage; the closing 100 must
        // come from the successful end itself.
        QCOMPARE(progress.last(), 100);
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("404 page") << Reply::withStatus(404, QByteArray(5000, 'e'));
        QTest::newRow("dropped") << Reply::drop();
        Reply cut = Reply::withStatus(200, QByteArray(5000, 'c'));
        // The header promises 9000 bytes and 5000 follow, so the connection ends 4000 bytes short
        // of a complete file.
        cut.headers << qMakePair(QByteArray("Content-Length"), QByteArray("9000"));
        QTest::newRow("cut short") << cut;
    }

    void failuresLeaveNoFile()
    {
        QFETCH(Reply, reply);
        m_server.setRoute("GET", "/files/gone.txt", reply);
        QList<int> progress;
        const auto result = download("/files/gone.txt", "gone.txt", &progress);
        QVERIFY(!result.first);
        QVERIFY(!QFile::exists(result.second));
        QVERIFY(!progress.contains(100));
        // Looks at the whole folder, since a partial file under another name would escape the
        // check of the reported path.
        QVERIFY(QDir(receiveFolder()).entryList(QDir::Files).isEmpty());
    }

    // Both start before either has data: each gets its own name.
    void sameNamePair()
    {
        // The first answer is held back, so the second download can finish earlier. The names must
        // still follow the order of the dealOneRequest() calls, not that of the endings.
        m_server.setRoute("GET", "/a/same.txt", Reply::delayed(300, Reply::withStatus(200, "first")));
        m_server.setRoute("GET", "/b/same.txt", Reply::withStatus(200, "second"));
        auto *first = new HttpFileDownload;
        auto *second = new HttpFileDownload;
        QSignalSpy firstEnd(first, &HttpFileDownload::downloadFinished);
        QSignalSpy secondEnd(second, &HttpFileDownload::downloadFinished);
        first->dealOneRequest(m_server.url("/a/same.txt").toString(), "5", "same.txt", 1);
        second->dealOneRequest(m_server.url("/b/same.txt").toString(), "6", "same.txt", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!firstEnd.isEmpty() && !secondEnd.isEmpty(), 10000);
        QCOMPARE(firstEnd.at(0).at(2).toString(), receiveFolder() + "/same.txt");
        QCOMPARE(secondEnd.at(0).at(2).toString(), receiveFolder() + "/same(1).txt");
        QCOMPARE(contentOf(receiveFolder() + "/same.txt"), QByteArray("first"));
        QCOMPARE(contentOf(receiveFolder() + "/same(1).txt"), QByteArray("second"));
    }

    // Requests reach the background thread in order; progress comes back through the task.
    void taskOnTheBackgroundThread()
    {
        m_server.setRoute("GET", "/m/one.txt", Reply::withStatus(200, "one"));
        m_server.setRoute("GET", "/m/two.txt", Reply::withStatus(200, "two"));
        auto *task = new HttpTask;
        PhoneQApplication::moveToBackgroudThread(task);
        // Collected on this thread: a signal spy would append on the emitting thread while this one
        // reads it.
        QList<QPair<int, int>> progress;
        QObject collector;
        // The collector lives on this thread, so the queued lambda runs in this thread's event
        // loop and the list needs no lock.
        connect(
            task, &HttpTask::updateMessageProgressSignal, &collector,
            [&progress](int id, int percent) { progress.append({id, percent}); }, Qt::QueuedConnection);
        emit task->addOneRequest(m_server.url("/m/one.txt").toString(), "3", "one.txt", 11);
        emit task->addOneRequest(m_server.url("/m/two.txt").toString(), "3", "two.txt", 12);
        // Both transfers report through the same signal; the ids 11 and 12 tell them apart. The
        // files are read only after both have reached 100.
        QTRY_VERIFY_WITH_TIMEOUT(progress.contains({11, 100}) && progress.contains({12, 100}), 10000);
        QCOMPARE(contentOf(receiveFolder() + "/one.txt"), QByteArray("one"));
        QCOMPARE(contentOf(receiveFolder() + "/two.txt"), QByteArray("two"));
        // Cut off before the hand-over: the collector's end must not look at a task that the
        // background thread may be deleting.
        QObject::disconnect(task, nullptr, &collector, nullptr);
        // The task belongs to the background thread, so its deletion is posted there instead of
        // being done from this thread.
        task->deleteLater();
    }
};

// Q_OBJECT is used in a .cpp file, so moc's output has to be included below the class.
FD_TEST_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
