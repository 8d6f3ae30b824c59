/*
 * Exercises HttpHandle, the program's HTTP client: form posts, multipart uploads, the renewal of
 * an expired session, saved cookies and certificate checks. A test hands a request to a handle and
 * waits for codeSignal, which carries the status and the body text; the scripted server then tells
 * what was sent. A reply marked as expired makes the handle fetch a cookie and repeat the request
 * once, and the caller sees just the final outcome. RawCapture stands in where the exact bytes
 * matter. Cookies outlive a handle in QSettings, so init() removes them and each test starts
 * without a session.
 */
#include "TestEnvironment.h"

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "RawHttpCapture.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httphandle.h"
#include "tv/persistentcookiejar.h"
#include "tv/tlsconfig.h"

#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

#include <atomic>

using Reply = FakeHttpServer::Reply;
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
const QString kCookiePath = appserver::cookiePath();
const QByteArray kExpired = appserver::expired();
using appserver::cookieResult;
using appserver::paths;
using appserver::sequence;

// Parses the body the way a query is parsed, so fields can be compared after decoding and not by
// one particular way of escaping.
QUrlQuery formOf(const FakeHttpServer::Request &request)
{
    return QUrlQuery(QString::fromUtf8(request.body));
}

// Has static storage because a message handler is a plain function and cannot carry an object with
// it.
QStringList s_messages;

// While installed it swallows the messages: they are collected and not passed on to the earlier
// handler.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages << message;
}

// Replaces an existing file and returns its path in either case; a failed write shows up later,
// when the content is compared.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}
} // namespace

using appserver::result;

class TestHttpHandle : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;
    QTemporaryDir m_files;

    QString url(const QString &path) const { return m_server.url(path).toString(); }


private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_files.isValid());
        // The tests give the full address of their own requests, but the cookie fetch goes to the
        // default address, so that has to lead to the same server.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // A session saved by an earlier test would otherwise be sent with the first request here
        // and change the cookie checks.
        QSettings().remove(QStringLiteral("Cookies"));
    }

    void formBodies_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QByteArray>("body");
        // An empty list still counts as one field with an empty name and an empty value, hence the
        // lone equals sign.
        QTest::newRow("empty lists") << QString() << QString() << QByteArray("=");
        QTest::newRow("two fields in order") << "1,2"
                                             << "a,b" << QByteArray("a=1&b=2");
        // The trailing comma stands for an empty second value, and the field must be sent all the
        // same.
        QTest::newRow("empty value kept") << "13800000000,"
                                          << "phone,pwd" << QByteArray("phone=13800000000&pwd=");
    }

    void formBodies()
    {
        QFETCH(QString, values);
        QFETCH(QString, names);
        QFETCH(QByteArray, body);
        m_server.setRoute("POST", "/mobile/login.do", Reply::json("{\"code\":0}"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        // The values come before the names, both as comma-separated texts matched by position.
        handle.httpRequestFun(url("/mobile/login.do"), values, names);
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"code\":0}")}));
        const FakeHttpServer::Request sent = m_server.requests().value(0);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }

    // Separators and escapes inside a value are the value's own, and field order is kept.
    void valuesArriveIntact()
    {
        m_server.setRoute("POST", "/mobile/login.do", Reply::json("{}"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        // Holds the characters that would break a form if sent raw, and a %25 that must arrive as
        // those three characters and not as a percent sign. A comma cannot appear, as it separates
        // the values.
        const QString password = QStringLiteral("p+a%25s&s=w 张");
        handle.httpRequestFun(url("/mobile/login.do"), QStringLiteral("+8613800000000,") + password + ",x",
                              QStringLiteral("phone,pwd,m_app_id"));
        QCOMPARE(result(code).value(0).toInt(), 200);
        const QUrlQuery form = formOf(m_server.requests().value(0));
        // queryItems() returns a list in the order received, so this compares the order of the
        // fields along with their values.
        QCOMPARE(form.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>> {{"phone", "+8613800000000"}, {"pwd", password}, {"m_app_id", "x"}}));
    }

    void mismatchedListsSendNothing()
    {
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        // The comma in the sentence makes two values for one name. The lists no longer match, and
        // the call is refused before anything is sent.
        handle.httpRequestFun(url("/mobile/feedback.do"), QStringLiteral("hello, world"), QStringLiteral("content"));
        // No waiting here: the refusal is signalled while the call is still running.
        QCOMPARE(code.count(), 1);
        QCOMPARE(code.at(0), (QList<QVariant> {400, QStringLiteral("ERROR PARAMTER")}));

        // This call reports the mismatch by its return value, and the picture upload below stays
        // silent, so the signal count remains at 1.
        QCOMPARE(handle.httpRequestFile(url("/mobile/feedback.do"), "a,b", "content", QString(), QString()),
                 QStringLiteral("ERROR PARAMTER"));
        handle.httpRequestImage(url("/mobile/feedback.do"), "a,b", "content", QString());
        QCOMPARE(code.count(), 1);
        // Gives a request sent by mistake the time to reach the server before the count is read.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void statusAndBodyReachThePage_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("201") << Reply::withStatus(201, "made") << 201 << "made";
        QTest::newRow("404") << Reply::withStatus(404, "missing") << 404 << "missing";
        // The length is given because a plain literal would end at the zero byte: 7 characters of
        // JSON, the zero and 4 of "tail" make 12. The page gets the text before the zero.
        QTest::newRow("zero byte cuts") << Reply::json(QByteArray("{\"a\":1}\0tail", 12)) << 200 << "{\"a\":1}";
        // Without an HTTP answer there is no status, which the page sees as 0 with an empty text.
        QTest::newRow("dropped connection") << Reply::drop() << 0 << "";
    }

    void statusAndBodyReachThePage()
    {
        QFETCH(Reply, reply);
        QFETCH(int, code);
        QFETCH(QString, text);
        m_server.setRoute("POST", "/x", reply);
        HttpHandle handle;
        QSignalSpy spy(&handle, &HttpHandle::codeSignal);
        handle.httpRequestFun(url("/x"), "1", "a");
        QCOMPARE(result(spy), (QList<QVariant> {code, text}));
    }

    // The transfer limit of every request of a handle.
    void silentServerGivesZero()
    {
        m_server.setRoute("POST", "/silent", Reply::never());
        HttpHandle handle;
        QSignalSpy spy(&handle, &HttpHandle::codeSignal);
        QElapsedTimer clock;
        clock.start();
        handle.httpRequestFun(url("/silent"), "1", "a");
        // The wait has to be longer than the handle's own limit, so that it is the limit that ends
        // the request.
        QCOMPARE(result(spy, 15000).value(0).toInt(), 0);
        // The network layer's timer may fire up to 5% early.
        QVERIFY2(clock.elapsed() >= HttpHandle::kTransferTimeoutMs * 95 / 100, QByteArray::number(clock.elapsed()));
    }

    void tokenReplies()
    {
        m_server.setRoute("POST", "/api/media/conference/reuest_token", Reply::json("{\"token\":\"t-123\"}"));
        // This reply has a token as well, but it comes from another path. The path decides whether
        // openWebSocket is emitted, not the body alone.
        m_server.setRoute("POST", "/api/media/conference/get_member_list", Reply::json("{\"token\":\"no\"}"));
        HttpHandle handle;
        QSignalSpy token(&handle, &HttpHandle::openWebSocket);
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        handle.httpRequestFun(url("/api/media/conference/reuest_token"), "u,p", "uid,pwd");
        QCOMPARE(result(code).value(0).toInt(), 200);
        // Read without further waiting, so the token must be announced no later than the result of
        // the request.
        QCOMPARE(token.count(), 1);
        QCOMPARE(token.at(0).at(0).toString(), QStringLiteral("t-123"));
        handle.httpRequestFun(url("/api/media/conference/get_member_list"), "t", "token");
        QCOMPARE(result(code).value(0).toInt(), 200);
        QCOMPARE(token.count(), 1);
    }

    // The exact wire form: part order, headers, the same file name for every picture.
    void pictureUpload()
    {
        // Keeps the raw bytes, since a parsed request would no longer show the order and spelling
        // of the part headers.
        RawCapture capture;
        QVERIFY(capture.listen());
        const QString picture = writeFile(m_files, "face.png", "PNGDATA");
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        // Pictures are separated by semicolons. The one at the end adds an empty path, which is
        // sent as a part with no content: two fields and two pictures make four parts.
        handle.httpRequestImage(capture.url(), QStringLiteral("张三,2"), "name,id", picture + ";");
        QCOMPARE(result(code).value(0).toInt(), 200);

        const QByteArray boundary = HttpHandle::multipartBoundary();
        QVERIFY(capture.head().contains("\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n"));
        const QList<QPair<QByteArray, QByteArray>> parts = multipartOf(capture.body(), boundary);
        // The headers are compared byte for byte, including the missing space before filename and
        // the missing quotes around it.
        const QByteArray picturePart = "Content-Type: image/jpeg\r\nContent-Disposition: form-data; name=\"files\";"
                                       "filename=test.jpg";
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(0).first,
                 QByteArray("Content-Type: text/plain\r\nContent-Disposition: form-data; "
                            "name=\"name\""));
        QCOMPARE(parts.at(0).second, QStringLiteral("张三").toUtf8());
        QCOMPARE(parts.at(1).second, QByteArray("2"));
        QCOMPARE(parts.at(2), qMakePair(picturePart, QByteArray("PNGDATA")));
        QCOMPARE(parts.at(3), qMakePair(picturePart, QByteArray()));
    }

    void boundaryIsFixed()
    {
        const QByteArray boundary = HttpHandle::multipartBoundary();
        QVERIFY(boundary.startsWith("---_.o0o._---KorvaneBoundry730_529_6148---"));
        // The fixed beginning has 42 characters, and 8 more follow it.
        QCOMPARE(boundary.size(), 42 + 8);
        QVERIFY(boundary.endsWith("=="));
        m_server.setRoute("POST", "/upload", Reply::json("{}"));
        HttpHandle first;
        HttpHandle second;
        QSignalSpy code1(&first, &HttpHandle::codeSignal);
        QSignalSpy code2(&second, &HttpHandle::codeSignal);
        // Two handles and both kinds of upload are used, as the boundary must depend on neither.
        first.httpRequestImage(url("/upload"), "1", "a", QString());
        second.httpRequestFile(url("/upload"), "1", "a", QString(), QString());
        QVERIFY(!result(code1).isEmpty());
        QVERIFY(!result(code2).isEmpty());
        for (const auto &r : m_server.requests())
            QCOMPARE(r.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    }

    void feedbackUpload()
    {
        m_server.setRoute("POST", "/mobile/feedback.do", Reply::json("{}"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        QSignalSpy progress(&handle, &HttpHandle::uploadSchedule);

        const QString missing = m_files.filePath(QStringLiteral("nothing.txt"));
        // Each step that fails on the missing log adds its text to the returned message. The
        // feedback is sent nevertheless, with the content field as its single part.
        QCOMPARE(handle.httpRequestFile(url("/mobile/feedback.do"), "hi", "content", QString(), missing),
                 QStringLiteral("/log file does not exist/copy log file failed, insufficient privileges"
                                "/open log file failed"));
        QCOMPARE(result(code).value(0).toInt(), 200);
        QCOMPARE(m_server.requests().value(0).parts.size(), 1);

        const QString log = writeFile(m_files, "log.txt", QByteArray(4096, 'L'));
        const QString snapshot = handle.getLogPath() + QStringLiteral("/tempLog.txt");
        writeFile(m_files, "old", "old");
        QDir().mkpath(handle.getLogPath());
        // Leaves an outdated snapshot in the way. QFile::copy() does not overwrite, so the upload
        // gets a fresh one only if it removes the old file first; the comparison of the copy below
        // shows that it did.
        QFile::copy(m_files.filePath("old"), snapshot);
        const QString picture = writeFile(m_files, "p.jpg", "JPG");
        RawCapture capture;
        QVERIFY(capture.listen());
        QCOMPARE(handle.httpRequestFile(capture.url(), "hi", "content", picture, log), QStringLiteral("success"));
        QCOMPARE(result(code).value(0).toInt(), 200);
        const auto parts = multipartOf(capture.body(), HttpHandle::multipartBoundary());
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(0).second, QByteArray("hi"));
        // The log goes between the text fields and the pictures, with "file" as its content type.
        QCOMPARE(parts.at(1),
                 qMakePair(QByteArray("Content-Type: file\r\nContent-Disposition: form-data; "
                                      "name=\"files\";filename=log.txt"),
                           QByteArray(4096, 'L')));
        QVERIFY(parts.at(2).first.contains("filename=test.jpg"));
        QCOMPARE(parts.at(2).second, QByteArray("JPG"));
        QFile copy(snapshot);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray(4096, 'L'));
        // The signal gives bytes sent, total and percentage. The spy still holds reports of the
        // first, small upload, and asking for more than 4096 bytes sent leaves those out: the log
        // alone is that long.
        QVERIFY(std::any_of(progress.cbegin(), progress.cend(), [](const QList<QVariant> &p) {
            return p.at(0).toLongLong() > 4096 && p.at(2).toInt() == 100;
        }));
    }

    void uploadPercentage()
    {
        HttpHandle handle;
        QSignalSpy progress(&handle, &HttpHandle::uploadSchedule);
        // The slot is called by its name, so a renamed slot or a changed argument type shows up at
        // run time and not in the build. The object lives on this thread, so each call has
        // finished before the next line.
        QMetaObject::invokeMethod(&handle, "uploadProgressSlot", Q_ARG(qint64, 0), Q_ARG(qint64, 0));
        QMetaObject::invokeMethod(&handle, "uploadProgressSlot", Q_ARG(qint64, 512), Q_ARG(qint64, 1024));
        QMetaObject::invokeMethod(&handle, "uploadProgressSlot", Q_ARG(qint64, 1023), Q_ARG(qint64, 1024));
        // A total of 0 must give 0 percent and not a division by zero.
        QCOMPARE(progress.at(0).at(2).toInt(), 0);
        QCOMPARE(progress.at(1).at(2).toInt(), 50);
        // 1023 of 1024 is 99.9 percent and is cut to 99, so rounding cannot announce the end too
        // early.
        QCOMPARE(progress.at(2).at(2).toInt(), 99);
    }

    void properties()
    {
        HttpHandle handle;
        // Setting runInThread has no effect; it still reads false. The type set below is kept.
        handle.setProperty("runInThread", true);
        QCOMPARE(handle.property("runInThread").toBool(), false);
        QCOMPARE(handle.property("needCookie").toBool(), true);
        handle.setProperty("type", 1);
        QCOMPARE(handle.property("type").toInt(), 1);
    }

    // ---- session cookie cycle ----

    void expiredCookieIsRenewedAndRequestRepeated()
    {
        // The sequence answers the first POST with the expired reply and the second with the
        // contacts.
        m_server.setHandler("POST", "/mobile/getContact.do",
                            sequence({Reply::json(kExpired), Reply::json("{\"contacts\":[]}")}));
        m_server.setRoute("GET", kCookiePath, cookieResult("s1"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        QSignalSpy renewed(&handle, &HttpHandle::cookieSuccess);
        handle.httpRequestFun(url("/mobile/getContact.do"), "138", "phone");
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"contacts\":[]}")}));
        QCOMPARE(renewed.count(), 1);
        // result() has taken the one signal there was, so the expired reply never reached the
        // caller as a result of its own.
        QCOMPARE(code.count(), 0);

        const auto sent = m_server.requests();
        QCOMPARE(paths(sent),
                 (QStringList {"POST /mobile/getContact.do", "GET " + kCookiePath, "POST /mobile/getContact.do"}));
        // The repeated request must carry the form of the first one, this time with the new
        // cookie.
        QCOMPARE(sent.at(2).body, QByteArray("phone=138"));
        QVERIFY(sent.at(2).header("Cookie").contains("JSESSIONID=s1"));
        // The cookie fetch carries the service account, so it must stay out of any shown address.
        QVERIFY(sent.at(1).query.hasQueryItem(QStringLiteral("ln")));
    }

    // The first save makes the settings file whole, owner-only, and leaves nothing beside it.
    void firstSaveMakesTheFileWhole()
    {
        const QString file = QSettings().fileName();
        // Writes pending changes out now, so they are part of the copy kept below and do not bring
        // the file back after its removal.
        QSettings().sync();
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QFile::remove(file);
        // Listed after the removal, so exactly one more file is expected later: the settings. A
        // temporary or lock file left behind would make it two.
        const QStringList beside = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);
        {
            PersistentCookieJar jar;
            // It has no expiry date and so counts as a session cookie, yet it must be saved too.
            QNetworkCookie cookie("first", "c1");
            QVERIFY(jar.setCookiesFromUrl({cookie}, QUrl("http://127.0.0.1/")));
            jar.save();
        }
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files).size(), beside.size() + 1);
        // These bits are the read, write and execute rights of the group and of others; the
        // owner's rights are outside the mask.
        const QFileDevice::Permissions groupAndOthers {0x0077};
        QCOMPARE(QFile::permissions(file) & groupAndOthers, QFileDevice::Permissions());
        // Reads the file by its path, so the check is about what is on disk.
        const QList<QNetworkCookie> saved
            = QNetworkCookie::parseCookies(QSettings(file, QSettings::IniFormat).value("Cookies").toByteArray());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().value(), QByteArray("c1"));
        // What the other tests had there comes back.
        QFile restore(file);
        QVERIFY(restore.open(QIODevice::WriteOnly) && restore.write(before) == before.size());
    }

    void savedCookiesServeTheNextHandle()
    {
        m_server.setHandler("POST", "/a", sequence({Reply::json(kExpired), Reply::json("{}")}));
        m_server.setRoute("GET", kCookiePath, cookieResult("s2"));
        {
            // The handle is gone before the settings are read, so the cookies sent by the next one
            // can only come from there.
            HttpHandle handle;
            QSignalSpy code(&handle, &HttpHandle::codeSignal);
            handle.httpRequestFun(url("/a"), "1", "a");
            QCOMPARE(result(code).value(0).toInt(), 200);
        }
        const QList<QNetworkCookie> saved
            = QNetworkCookie::parseCookies(QSettings().value(QStringLiteral("Cookies")).toByteArray());
        QCOMPARE(saved.size(), 2);
        // The mark of a session cookie has to survive saving: JSESSIONID has no expiry date, while
        // the other cookie has one.
        for (const QNetworkCookie &cookie : saved)
            QCOMPARE(cookie.isSessionCookie(), cookie.name() == "JSESSIONID");
        const QString file = QSettings().fileName();
        const QFileDevice::Permissions groupAndOthers {0x0077};
        QCOMPARE(QFile::permissions(file) & groupAndOthers, QFileDevice::Permissions());

        m_server.clearRequests();
        m_server.setRoute("POST", "/b", Reply::json("{}"));
        HttpHandle next;
        QSignalSpy code(&next, &HttpHandle::codeSignal);
        next.httpRequestFun(url("/b"), "1", "a");
        QCOMPARE(result(code).value(0).toInt(), 200);
        // The first request of the new handle carries both cookies, with no cookie fetch before
        // it.
        const QByteArray cookies = m_server.requests().value(0).header("Cookie");
        QVERIFY2(cookies.contains("JSESSIONID=s2") && cookies.contains("keep=s2"), cookies);
    }

    // A damaged settings file costs the saved cookies, never the program: it is kept aside and the jar starts empty.
    void damagedCookieSettings()
    {
        const QString file = QSettings().fileName();
        const QFileInfo info(file);
        const QByteArray damaged = QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
        QDir().mkpath(info.absolutePath());
        // The settings emptied by init() are set aside too, as an empty file is what a cut-off copy leaves.
        const QString asidePattern = info.fileName() + QStringLiteral(".broken-*");
        // Copies set aside earlier are removed first, because the test expects to find exactly one
        // at the end.
        for (const QString &earlier : info.dir().entryList({asidePattern}, QDir::Files))
            QFile::remove(info.dir().filePath(earlier));
        {
            QFile settings(file);
            // Written straight to the file, past QSettings, which would only ever store something
            // readable.
            QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(damaged);
        }
        // Has to be registered before the message appears, and the test fails if it never does.
        // The path is escaped because its dots and other signs would act as part of the pattern.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Settings file %1 cannot be read").arg(QRegularExpression::escape(file))));
        m_server.setRoute("POST", "/c", Reply::json("{}"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        handle.httpRequestFun(url("/c"), "1", "a");
        QCOMPARE(result(code).value(0).toInt(), 200);
        // The request itself succeeds; it just goes out without a cookie, as the jar is empty.
        QCOMPARE(m_server.requests().value(0).header("Cookie"), QByteArray());

        const QStringList aside = info.dir().entryList({asidePattern}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(info.dir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The file set aside must be the damaged one byte for byte, not a repaired or shortened
        // version.
        QCOMPARE(kept.readAll(), damaged);
        kept.remove();
    }

    void bothMarkersCountAsResult()
    {
        // The text has the marker of an expired session and that of a cookie answer. The second
        // one wins: the renewal counts as done, and the request is repeated without a cookie fetch
        // in between.
        m_server.setHandler("POST", "/a",
                            sequence({Reply::json("cookie lose efficacy cookie_result"), Reply::json("{\"n\":2}")}));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        QSignalSpy renewed(&handle, &HttpHandle::cookieSuccess);
        handle.httpRequestFun(url("/a"), "1", "a");
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"n\":2}")}));
        QCOMPARE(renewed.count(), 1);
        QCOMPARE(paths(m_server.requests()), (QStringList {"POST /a", "POST /a"}));
    }

    // The repeat is the request that met the expired cookie, not the handle's latest one.
    void repeatKeepsTheRequestKind()
    {
        m_server.setRoute("POST", "/upload", Reply::json("{}"));
        m_server.setHandler("POST", "/form", sequence({Reply::json(kExpired), Reply::json("{\"ok\":1}")}));
        m_server.setRoute("GET", kCookiePath, cookieResult("s3"));
        const QString picture = writeFile(m_files, "x.jpg", "JPG");
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        // An upload goes first, so that anything the handle remembers from it could wrongly turn
        // the later form into a multipart request.
        handle.httpRequestImage(url("/upload"), "1", "a", picture);
        QCOMPARE(result(code).value(0).toInt(), 200);
        handle.httpRequestFun(url("/form"), "7,8", "a,b");
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"ok\":1}")}));

        const auto sent = m_server.requests();
        QCOMPARE(paths(sent), (QStringList {"POST /upload", "POST /form", "GET " + kCookiePath, "POST /form"}));
        // The repeat is still a form, with its own fields, although the handle has sent an upload
        // before.
        QCOMPARE(sent.at(3).header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(sent.at(3).body, QByteArray("a=7&b=8"));
    }

    void uploadRepeatsAsUpload()
    {
        m_server.setHandler("POST", "/upload", sequence({Reply::json(kExpired), Reply::json("{\"ok\":2}")}));
        m_server.setRoute("GET", kCookiePath, cookieResult("s4"));
        const QString picture = writeFile(m_files, "y.jpg", "JPG2");
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        handle.httpRequestImage(url("/upload"), "1", "a", picture);
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"ok\":2}")}));
        const auto sent = m_server.requests();
        QCOMPARE(sent.size(), 3);
        // The repeat has to carry the field and the picture again, not an empty body left from the
        // first sending.
        QCOMPARE(sent.at(2).parts.size(), 2);
        QVERIFY(std::any_of(sent.at(2).parts.cbegin(), sent.at(2).parts.cend(), [](const FakeHttpServer::Part &p) {
            return p.content == "JPG2" && p.contentType == QLatin1String("image/jpeg");
        }));
    }

    void cycleIsBounded_data()
    {
        QTest::addColumn<Reply>("cookieReply");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QByteArray>("lastBody");
        // Renewal works but the request is refused again: after one repeat the refusal becomes the
        // result. In the next two rows the cookie fetch itself fails, so nothing is repeated and
        // the body of that fetch is what the caller gets.
        QTest::newRow("request always expired")
            << cookieResult("s5") << QStringList {"POST /a", "GET " + kCookiePath, "POST /a"} << kExpired;
        QTest::newRow("cookie fetch expired too")
            << Reply::json(kExpired) << QStringList {"POST /a", "GET " + kCookiePath} << kExpired;
        QTest::newRow("cookie fetch without marker")
            << Reply::withStatus(500, "down") << QStringList {"POST /a", "GET " + kCookiePath} << QByteArray("down");
    }

    void cycleIsBounded()
    {
        QFETCH(Reply, cookieReply);
        QFETCH(QStringList, expected);
        QFETCH(QByteArray, lastBody);
        // Each POST is refused here, so nothing but the handle's own bound can end the cycle.
        m_server.setRoute("POST", "/a", Reply::json(kExpired));
        m_server.setRoute("GET", kCookiePath, cookieReply);
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        handle.httpRequestFun(url("/a"), "1", "a");
        const QList<QVariant> outcome = result(code);
        QCOMPARE(outcome.value(1).toString(), QString::fromUtf8(lastBody));
        QCOMPARE(paths(m_server.requests()), expected);
        // Leaves time for a further round or a second signal, either of which would show in the
        // counts below.
        QTest::qWait(100);
        QCOMPARE(code.count(), 0);
        QCOMPARE(m_server.requestCount(), expected.size());
    }

    void secretsStayOutOfTheLog()
    {
        m_server.setHandler("POST", "/mobile/login.do", sequence({Reply::json(kExpired), Reply::json("{}")}));
        m_server.setRoute("GET", kCookiePath, cookieResult("SessSecret42"));
        s_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        {
            // The handle is destroyed inside the block, so that messages from its destructor are
            // collected too.
            HttpHandle handle;
            QSignalSpy code(&handle, &HttpHandle::codeSignal);
            handle.httpRequestFun(url("/mobile/login.do"), "138,Pass+word1", "phone,pwd");
            QCOMPARE(result(code).value(0).toInt(), 200);
            // Three values for two names take the refusal path, which must not print the values
            // either.
            handle.httpRequestFun(url("/mobile/login.do"), "138,Pass+word1,x", "phone,pwd");
        }
        qInstallMessageHandler(previous);
        const QString log = s_messages.join('\n');
        // Shows that messages were collected at all; with an empty log the checks below would pass
        // without proving anything.
        QVERIFY(log.contains(QLatin1String("/mobile/login.do")));
        // The password is looked for as typed and in its percent-encoded form, as it would appear
        // in a form body.
        for (const char *secret : {"Pass+word1", "Pass%2Bword1", "SessSecret42", SoftPhoneManager::kBuiltInCookiePw,
                                   SoftPhoneManager::kBuiltInCookieLn})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
    }

    // ---- TLS ----

    void httpsPeersAreVerified()
    {
        FakeHttpServer secure(FakeHttpServer::Scheme::Https);
        QVERIFY(secure.start());
        secure.setRoute("POST", "/a", Reply::json("{\"tls\":1}"));
        HttpHandle handle;
        QSignalSpy code(&handle, &HttpHandle::codeSignal);
        handle.httpRequestFun(secure.url("/a").toString(), "1", "a");
        // The test certificate is not known yet, so the connection fails and there is no status.
        QCOMPARE(result(code).value(0).toInt(), 0);

        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        // A new handle is made after the CA file has been set, and the same address now answers.
        HttpHandle trusted;
        QSignalSpy trustedCode(&trusted, &HttpHandle::codeSignal);
        trusted.httpRequestFun(secure.url("/a").toString(), "1", "a");
        QCOMPARE(result(trustedCode), (QList<QVariant> {200, QStringLiteral("{\"tls\":1}")}));
        // The setting is shared by the whole program, so it is emptied again and the test CA is
        // not trusted beyond this point.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    }
};

FD_TEST_MAIN(TestHttpHandle)
#include "tst_httphandle.moc"
