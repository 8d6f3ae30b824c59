/*
 * Checks the TV sharing classes against local HTTP servers and a real database table: the service
 * address taken from the settings, the bytes of an upload, and the list of photos grouped into an
 * album by day. Fetched or directly inserted photos go into the table tvpictures, and the album
 * reads its days and their photo models back from there. The table, routes and recorded requests
 * are cleared before each test. The TV host is a setting shared by the whole class, so tests that
 * change it put it back before their main comparisons.
 */
#include "DatabaseTestSupport.h"

#include "FakeHttpServer.h"
#include "RawHttpCapture.h"
#include "customized_version/customizedversion.h"
#include "database/SqlQueryModel.h"
#include "tv/albumlist.h"
#include "tv/fetchpicture.h"
#include "tv/httphandle.h"
#include "tv/sharepicture.h"
#include "tv/tvshareservice.h"

#include <QtTest>

#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using Reply = FakeHttpServer::Reply;

namespace {
// Flushes the setting to the install configuration at once, so that an object created afterwards
// works with the new host. The install folder must be set before this is called.
void setTvHost(const QString &host)
{
    QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
    install.setValue(QLatin1String(TvShareService::kHostKey), host);
    install.sync();
}

// Builds one photo element of the server's list. The id fills both places of %1, so photo(1, day)
// has the path "p/1.jpg"; day and title are then filled in together. A null title comes out as an
// empty JSON string.
QByteArray photo(int id, const QString &day, const QString &title = QStringLiteral("t"))
{
    return QStringLiteral("{\"id\":%1,\"canum\":\"8800\",\"path\":\"p/%1.jpg\",\"creattime\":\"%2 10:00:00\","
                          "\"title\":\"%3\"}")
        .arg(id)
        .arg(day, title)
        .toUtf8();
}

// The code is the string "200" here, unlike the row that sends it as a number. A comma goes before
// an element once data is no longer empty, so an empty list gives "data":[].
QByteArray listReply(const QList<QByteArray> &photos)
{
    QByteArray data;
    for (const QByteArray &p : photos)
        data += (data.isEmpty() ? "" : ",") + p;
    return "{\"code\":\"200\",\"data\":[" + data + "]}";
}

// Each stored row as id|canum|path|createtime|title, by id.
QStringList storedRows()
{
    // A NULL column reads as an empty string, so a row cannot tell NULL from empty text.
    QStringList rows;
    for (const QSqlRecord &r :
         DataBase::execQuery(QStringLiteral("select id,canum,path,createtime,title from tvpictures order by id"))) {
        QStringList fields;
        for (int i = 0; i < r.count(); ++i)
            fields << r.value(i).toString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList dayNames(const AlbumList &album)
{
    QStringList names;
    for (int row = 0; row < album.rowCount(); ++row)
        names << album.data(album.index(row, 0), AlbumList::AlbumNameRole).toString();
    return names;
}

// Gives null when the role holds no SqlQueryModel; callers that use the result directly rely on
// the row being there.
SqlQueryModel *dayModel(const AlbumList &album, int row)
{
    return qobject_cast<SqlQueryModel *>(
        album.data(album.index(row, 0), AlbumList::AlbumPhotosRole).value<QObject *>());
}
} // namespace

class TestTvShare : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    QTemporaryDir m_files;
    FakeHttpServer m_tv;
    QString m_picture;

    // Runs until the object's manager has handed over its next reply.
    static bool waitForReply(QObject *owner)
    {
        // The spy is attached after the request was started, which is early enough because the
        // reply arrives through the event loop, and that runs inside wait(). The owner must have
        // its network manager as a child object.
        QSignalSpy finished(owner->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        return finished.wait(10000);
    }

    // The time is the same for each photo, so photos of one day have no order among themselves by
    // time. Tests that read several ids of a day therefore sort them first.
    static void addPhoto(int id, const QString &day)
    {
        DataBase::updateOrInstertTVpic(id, QStringLiteral("8800"), QStringLiteral("p/%1.jpg").arg(id),
                                       day + QStringLiteral(" 10:00:00"), QStringLiteral("t"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_install.isValid() && m_files.isValid());
        // Must come before setTvHost(), which writes to the configuration path that depends on
        // this folder.
        CustomizedVersion::setInstallFolder(m_install.path());
        QVERIFY(m_tv.start());
        setTvHost(QStringLiteral("127.0.0.1:%1").arg(m_tv.port()));
        dbtest::freshUser();
        m_picture = m_files.filePath(QStringLiteral("photo.jpg"));
        QFile file(m_picture);
        // The local QFile is closed on return, which puts the content on disk before an upload
        // test reads it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("JPEGDATA");
    }

    void init()
    {
        m_tv.clearRoutes();
        m_tv.clearRequests();
        DataBase::execQuery(QStringLiteral("delete from tvpictures"));
    }

    void serviceAddress_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("host and port") << "tv.example.invalid:8081" << "http://tv.example.invalid:8081/wexp/";
        // Without a port, 10288 is added. A malformed setting is dropped as a whole in favour of
        // the default address: "tv/../x:99999" has slashes in the host and a port above 65535.
        QTest::newRow("host alone") << "tv.example.invalid" << "http://tv.example.invalid:10288/wexp/";
        QTest::newRow("unset") << "" << "http://tvshare.example.invalid:10288/wexp/";
        QTest::newRow("not a host") << "tv/../x:99999" << "http://tvshare.example.invalid:10288/wexp/";
    }

    void serviceAddress()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        setTvHost(setting);
        // The address is read into a local and the host put back before comparing, because a
        // failing QCOMPARE leaves the function and later tests would run with the wrong host.
        const QString seen = FetchPicture().photoBaseUrl();
        setTvHost(QStringLiteral("127.0.0.1:%1").arg(m_tv.port()));
        QCOMPARE(seen, address);
    }

    // The exact wire form: part order and headers, texts as UTF-8.
    void uploadsAsSent_data()
    {
        QTest::addColumn<bool>("withPhoto");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QList<QByteArray>>("lastPart");
        QTest::newRow("photo") << true << QByteArray("POST /wexp/share_photo.do HTTP/1.1")
                               << QList<QByteArray> {"Content-Type: image/jpeg\r\nContent-Disposition: form-data; "
                                                     "name=\"pic\";filename=\"my photo.jpg\"",
                                                     "JPEGDATA"};
        QTest::newRow("text") << false << QByteArray("POST /wexp/send_msg.do HTTP/1.1")
                              << QList<QByteArray> {"Content-Type: text/plain\r\nContent-Disposition: form-data; "
                                                    "name=\"content\"",
                                                    QString::fromUtf8("你好, TV").toUtf8()};
    }

    void uploadsAsSent()
    {
        // Both kinds of upload share the first two parts, canum and wexnum; the row supplies the
        // request line and the third part. A raw capture is used because the header text and the
        // order of the parts are compared byte for byte.
        QFETCH(bool, withPhoto);
        QFETCH(QByteArray, requestLine);
        QFETCH(QList<QByteArray>, lastPart);
        RawCapture capture;
        capture.setResponder([](const QByteArray &) { return QByteArray("{\"code\":\"200\"}"); });
        QVERIFY(capture.listen());
        setTvHost(QStringLiteral("127.0.0.1:%1").arg(capture.port()));
        SharePicture share;
        QSignalSpy finished(&share, &SharePicture::requestFinished);
        if (withPhoto)
            share.sharePicturetoTv(QStringLiteral("8800"), QStringLiteral("wx1"), m_picture, QStringLiteral("my photo.jpg"));
        else
            share.sendSmstoTV(QStringLiteral("8800"), QStringLiteral("wx1"), QString::fromUtf8("你好, TV"));
        // The flag must already be set when the call returns, before the event loop has run.
        QVERIFY(share.getUploading());
        const bool answered = finished.wait(10000);
        // The host goes back to the shared server before the outcome is checked, so a missing
        // answer does not affect later tests.
        setTvHost(QStringLiteral("127.0.0.1:%1").arg(m_tv.port()));
        QVERIFY(answered);
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("{\"code\":\"200\"}"));
        QVERIFY(!share.getUploading());
        QCOMPARE(share.getUploadPercent(), 1.0);

        QVERIFY(capture.head().startsWith(requestLine + "\r\n"));
        // Splits the body at the class's own boundary into pairs of header block and content.
        const QList<QPair<QByteArray, QByteArray>> parts = multipartOf(capture.body(), HttpHandle::multipartBoundary());
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(0), qMakePair(QByteArray("Content-Type: text/plain\r\nContent-Disposition: form-data; "
                                                   "name=\"canum\""),
                                        QByteArray("8800")));
        QCOMPARE(parts.at(1).second, QByteArray("wx1"));
        QVERIFY(parts.at(1).first.endsWith("name=\"wexnum\""));
        QCOMPARE(parts.at(2), qMakePair(lastPart.at(0), lastPart.at(1)));
    }

    void progressWithoutTotal()
    {
        // A total of 0 must leave the fraction as it was, 0.25, instead of dividing by it; 5 of 10
        // then gives 0.5. The progress signal still goes out both times, with the raw byte counts.
        SharePicture share;
        share.setUploadPercent(0.25);
        QSignalSpy progress(&share, &SharePicture::uploadProgressSignal);
        share.uploadProgressSlot(10, 0);
        QCOMPARE(share.getUploadPercent(), 0.25);
        share.uploadProgressSlot(5, 10);
        QCOMPARE(share.getUploadPercent(), 0.5);
        QCOMPARE(progress.count(), 2);
        QCOMPARE(progress.first(), (QList<QVariant> {qint64(10), qint64(0)}));
    }

    void listReplies_data()
    {
        const QString day = QStringLiteral("2026-12-01");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("photos, one without a title")
            << listReply({photo(1, day), photo(2, day, QString())})
            << QStringList {"1|8800|p/1.jpg|2026-12-01 10:00:00|t", "2|8800|p/2.jpg|2026-12-01 10:00:00|"};
        // The same photo with a numeric code stores nothing: the code has to be the string "200".
        QTest::newRow("code as a number") << QByteArray("{\"code\":200,\"data\":[" + photo(1, day) + "]}")
                                          << QStringList();
        // A faulty element is skipped by itself; the valid photo 3 after it is still stored.
        QTest::newRow("element without id")
            << listReply({"{\"canum\":\"8800\",\"path\":\"p/9.jpg\",\"creattime\":\"2026-12-01\"}", photo(3, day)})
            << QStringList {"3|8800|p/3.jpg|2026-12-01 10:00:00|t"};
        QTest::newRow("element with an empty path")
            << listReply({"{\"id\":5,\"canum\":\"8800\",\"path\":\"\",\"creattime\":\"2026-12-01\"}", photo(3, day)})
            << QStringList {"3|8800|p/3.jpg|2026-12-01 10:00:00|t"};
        // The apostrophes would end a literal in SQL put together as text, and the escaped quotes
        // must come out of the JSON as plain ones.
        QTest::newRow("quotes kept")
            << listReply({"{\"id\":7,\"canum\":\"88'00\",\"path\":\"p/7.jpg\",\"creattime\":\"2026-12-01 09:00:00\","
                          "\"title\":\"it's \\\"mine\\\"\"}"})
            << QStringList {"7|88'00|p/7.jpg|2026-12-01 09:00:00|it's \"mine\""};
        QTest::newRow("empty list") << listReply({}) << QStringList();
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QStringList();
    }

    void listReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        m_tv.setRoute("POST", "/wexp/load_photo.do", Reply::json(body));
        FetchPicture fetch;
        fetch.fetchPictureFromTv(QStringLiteral("wx1"));
        QVERIFY(waitForReply(&fetch));
        QCOMPARE(storedRows(), rows);
        // The photos in these rows share one day, so any stored photo means exactly one album row.
        QCOMPARE(fetch.getAlbumList()->rowCount(), rows.isEmpty() ? 0 : 1);
        // value(0) gives an empty request when none came, so the size check below fails instead of
        // reading past the list.
        const FakeHttpServer::Request sent = m_tv.requests().value(0);
        QCOMPARE(sent.parts.size(), 1);
        QCOMPARE(sent.parts.at(0).name, QStringLiteral("wexnum"));
        QCOMPARE(sent.parts.at(0).content, QByteArray("wx1"));
    }

    // A fetch that brings a newer day must put it on top while the model reports an insertion at
    // the bottom. Photo 1 is sent again and must not appear twice.
    void newNewestDayShiftsTheRows()
    {
        addPhoto(1, QStringLiteral("2026-12-01"));
        addPhoto(2, QStringLiteral("2026-12-02"));
        addPhoto(3, QStringLiteral("2026-12-03"));
        FetchPicture fetch;
        AlbumList *album = fetch.getAlbumList();
        QCOMPARE(dayNames(*album), (QStringList {"03/12/2026", "02/12/2026", "01/12/2026"}));
        QCOMPARE(album->roleNames().value(AlbumList::AlbumPhotosRole), QByteArray("albumPhotos"));

        // Both spies start after the three initial days are loaded, so they count just what the
        // fetch causes.
        QSignalSpy inserted(album, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&fetch, &FetchPicture::albumListChanged);
        m_tv.setRoute("POST", "/wexp/load_photo.do",
                      Reply::json(listReply({photo(4, QStringLiteral("2026-12-04")), photo(1, QStringLiteral("2026-12-01"))})));
        fetch.fetchPictureFromTv(QStringLiteral("wx1"));
        QVERIFY(changed.wait(10000));
        QCOMPARE(dayNames(*album), (QStringList {"04/12/2026", "03/12/2026", "02/12/2026", "01/12/2026"}));
        QCOMPARE(inserted.count(), 1);
        // mid(1) drops the parent index and leaves the first and last new row. The three days held
        // rows 0 to 2, so row 3 is added and the content of the others moves down by one.
        QCOMPARE(inserted.first().mid(1), (QList<QVariant> {3, 3}));
        for (int row = 0; row < 4; ++row) {
            SqlQueryModel *photos = dayModel(*album, row);
            QVERIFY(photos);
            QCOMPARE(photos->rowCount(), 1);
            // Photo ids rise with the day and rows run from the newest day, so row 0 holds id 4
            // and row 3 holds id 1.
            QCOMPARE(photos->get(0, QStringLiteral("id")).toInt(), 4 - row);
        }
    }

    // What the album page reads: the days and, per day, the photos' rows.
    void albumInQml()
    {
        addPhoto(5, QStringLiteral("2026-11-30"));
        addPhoto(6, QStringLiteral("2026-11-30"));
        qmlRegisterType<FetchPicture>("com.korvane.tv", 1, 0, "TvFetchPicture");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // QML passes the roles as numbers: Qt::UserRole is 256, so 257 and 258 are the first two
        // roles after it. Here they must yield the day's name and its photo model; reordering the
        // roles would break pages written this way.
        component.setData("import QtQml 2.15\nimport com.korvane.tv 1.0\nTvFetchPicture {\n"
                          "    property int days: albumList.rowCount()\n"
                          "    property string day: albumList.data(albumList.index(0, 0), 257)\n"
                          "    property var photos: albumList.data(albumList.index(0, 0), 258)\n"
                          "    property int photoCount: photos.rowCount()\n"
                          "    property string path: photos.get(0, \"path\")\n"
                          "}\n",
                          QUrl());
        // Declared after the engine and component, so the page is destroyed before them.
        std::unique_ptr<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QCOMPARE(page->property("days").toInt(), 1);
        QCOMPARE(page->property("day").toString(), QStringLiteral("30/11/2026"));
        QCOMPARE(page->property("photoCount").toInt(), 2);
        // Both photos have the same time, so either may come first.
        QVERIFY(QStringList({"p/5.jpg", "p/6.jpg"}).contains(page->property("path").toString()));
    }

    // A day's photo list handed to a view follows the table across reloads, as the same object;
    // a day first asked for after them shows what the table holds then.
    void shownDaysFollowReloads()
    {
        // Photo 2 is the newest day's only photo at first, and its model is kept in top through
        // both reloads.
        addPhoto(1, QStringLiteral("2026-12-01"));
        addPhoto(2, QStringLiteral("2026-12-02"));
        AlbumList album;
        SqlQueryModel *top = dayModel(album, 0);
        QCOMPARE(top->getValue(QStringLiteral("id")), QStringList {"2"});

        addPhoto(3, QStringLiteral("2026-12-02"));
        addPhoto(4, QStringLiteral("2026-12-01"));
        // False means that the set of days is unchanged. The model already handed out must still
        // pick up photo 3.
        QVERIFY(!album.reloadData());
        QStringList ids = top->getValue(QStringLiteral("id"));
        ids.sort();
        QCOMPARE(ids, (QStringList {"2", "3"}));

        addPhoto(5, QStringLiteral("2026-12-03"));
        QVERIFY(album.reloadData());
        QCOMPARE(dayNames(album), (QStringList {"03/12/2026", "02/12/2026", "01/12/2026"}));
        // A model belongs to its row, not to its day: row 0 keeps the same object, which now lists
        // the new top day.
        QCOMPARE(dayModel(album, 0), top);
        QCOMPARE(top->getValue(QStringLiteral("id")), QStringList {"5"});
        // Row 2 is asked for here for the first time, so it must include photo 4, added before the
        // first reload.
        ids = dayModel(album, 2)->getValue(QStringLiteral("id"));
        ids.sort();
        QCOMPARE(ids, (QStringList {"1", "4"}));
    }

    // A day's photos are found through the index of the day, not by reading the whole album for
    // each day a view shows (a long album held the page for a tenth of a second and more).
    void dayIsReadByItsIndex()
    {
        addPhoto(1, QStringLiteral("2026-12-01"));
        addPhoto(2, QStringLiteral("2026-12-02"));
        AlbumList album;
        const SqlQueryModel *day = dayModel(album, 0);
        QCOMPARE(day->getValue(QStringLiteral("id")), QStringList {"2"});
        QStringList plan;
        // Asks SQLite how it would run the model's own statement with its own bound values; column
        // 3 of a plan row holds the description.
        for (const QSqlRecord &step : DataBase::execQuery("explain query plan " + day->statement(), day->boundValues()))
            plan << step.value(3).toString();
        QVERIFY2(plan.join(';').contains("USING INDEX tvpictures_day_index"), qPrintable(plan.join(';')));
        // A temporary B-tree would mean a separate sorting step, so the index must supply the
        // order as well.
        QVERIFY2(!plan.join(';').contains("TEMP B-TREE"), qPrintable(plan.join(';')));
    }

    void deletingADaysLastPhoto()
    {
        // Two days: photo 1 alone on the older, photos 2 and 3 on the newer. Deleting 2 leaves its
        // day in place, while deleting 1 empties the older day.
        addPhoto(1, QStringLiteral("2026-12-01"));
        addPhoto(2, QStringLiteral("2026-12-02"));
        addPhoto(3, QStringLiteral("2026-12-02"));
        FetchPicture fetch;
        AlbumList *album = fetch.getAlbumList();
        QCOMPARE(album->rowCount(), 2);
        QCOMPARE(dayModel(*album, 0)->rowCount(), 2);

        QSignalSpy reload(&fetch, &FetchPicture::reloadFetchPictured);
        fetch.deleteFetchPicture(QStringLiteral("2"));
        fetch.deleteFetchPicture(QStringLiteral("1"));
        QCOMPARE(reload.count(), 2);
        // Deleting changes the table and asks for a reload, but the album keeps its old days until
        // reloadData() runs.
        QCOMPARE(album->rowCount(), 2);
        QVERIFY(album->reloadData());
        QCOMPARE(dayNames(*album), (QStringList {"02/12/2026"}));
        QCOMPARE(dayModel(*album, 0)->getValue(QStringLiteral("id")), (QStringList {"3"}));
        // A second reload finds the same days and reports no change.
        QVERIFY(!album->reloadData());
    }
};

FD_DATABASE_TEST_MAIN(TestTvShare)
#include "tst_tvshare.moc"
