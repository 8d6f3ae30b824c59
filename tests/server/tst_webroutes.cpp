// The routes of the local web command API, asked over HTTP as local pages and programs ask them,
// against the command object's real server.

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "PushWatcher.h"
#include "ProfileTestSupport.h"
#include "QueuedSignalSpy.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "customized_version/customizedversion.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phoneqapplication.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"
#include "database/SqlQueryModel.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httphandle.h"
#include "webcommond.h"
#include "workrequest.h"

#include "WebRouteExchange.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace {

// Upper bound in milliseconds, 20 s, for anything the tests wait on. The QTRY macros poll and go
// on as soon as their condition holds, so the length costs time only in a failing run. Checks that
// something does not happen cannot use it; they wait a fixed 200 ms instead.
constexpr int kWaitMs = 20000;

// Base64 can hold '+', '/' and '=', which have a meaning of their own in a query, so the result is
// percent-encoded as well. For example "x" becomes "eA==" and then "eA%3D%3D". An empty text stays
// empty, so an empty value has to be tested with a bare "pwd=".
QByteArray base64(const QByteArray &text)
{
    return text.toBase64().toPercentEncoding();
}

// Reloads the list before reading the model, so that the rows include what a route or a handler
// has changed since the last call. Tests that compare the list before and after a change depend on
// this.
QJsonArray profiles()
{
    PhoneSettings::instance()->reloadProfileList();
    return PhoneSettings::instance()->getProfileModel()->toJson();
}

// Returns the first row whose column equals the value, or an empty object when none does, which
// callers test with isEmpty(). QJsonValue compares type as well as content: an id given as the
// number 3 does not match a column holding the text "3".
QJsonObject profileWhere(const QString &column, const QJsonValue &value)
{
    for (const QJsonValue &row : profiles())
        if (row.toObject().value(column) == value)
            return row.toObject();
    return {};
}

// A form request as the server hands it over: raw holds everything received.
work_request formRequest(const QByteArray &form)
{
    // The form stands in the request twice, as the parsed body and again at the end of raw behind
    // the blank line. Both have to hold the same text, because a handler called directly with this
    // object may read either one.
    work_request req;
    req.httpMessage.method = "POST";
    req.httpMessage.uri = "/settings";
    req.httpMessage.body = form;
    req.raw = "POST /settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + form;
    return req;
}

} // namespace

// Runs the tests against one command object that initTestCase starts and that stays up until the
// end. Qt Test calls the private slots in the order they are declared, and some tests leave state
// behind, such as the registered account, the user id and added profiles. Moving a test can
// therefore break it: the refusals for a missing account or sign-in must come before the tests
// that register or sign in. Tests about signing in set the status they need first.
class TestWebRoutes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // Keeps the configured port occupied for the whole run. As a member it goes on listening until
    // the test object is destroyed; a local variable would give the port back at the end of
    // initTestCase.
    QTcpServer m_holder;
    // Stands in for the voice server over HTTPS. Its address is written to the install settings
    // once, in initTestCase, so it has to keep the same port for as long as requests may be
    // forwarded.
    FakeHttpServer m_voice {FakeHttpServer::Scheme::Https};
    // The shared instance from WebCommond::getInstace(), null until initTestCase has fetched it.
    // The test does not own it and does not delete it.
    WebCommond *m_commond = nullptr;
    // Addresses that reached open() in place of a browser, in order of arrival. Rows share the
    // list, so openAddresses() clears it before each request.
    QStringList m_opened;

    // Asked from the server at each use. WebCommond::kPort would be the wrong number here, since
    // m_holder occupies that port and the server listens on another.
    int port() const { return m_commond->listeningPort(); }

    // The answer to one request, after it has come.
    std::unique_ptr<Exchange> ask(const QByteArray &target, const QByteArray &method = "GET",
                                  const QByteArray &body = QByteArray(), const QByteArray &type = QByteArray())
    {
        // No headers are passed, so Exchange's own default applies. That is not the same as
        // passing an empty QByteArray: "/dtmf" succeeds when asked through here, but gets 403 in
        // simpleRequestsChangeNothing(), which gives the empty headers explicitly. Tests about
        // headers, and tests that must act while a request is pending, build an Exchange
        // themselves.
        auto exchange = std::make_unique<Exchange>(port(), target, method, body, type);
        if (!exchange->wait())
            qWarning() << "no answer to" << target;
        // The exchange is returned even when no answer came. The warning names the target, and the
        // caller's comparison of status or body then fails in its own row.
        return exchange;
    }

    // An invalid value removes the key.
    void setInstallSetting(const QString &key, const QVariant &value)
    {
        // The QSettings object lives only for this call. Its destructor writes the change to the
        // file, so the new value is on disk when the function returns and a request sent
        // afterwards can find it.
        QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
        if (value.isValid())
            install.setValue(key, value);
        else
            install.remove(key);
    }

    // The phone is set before the status, so whatever reacts to the status change already finds
    // the phone that belongs to it. Tests use this to play the sign-in page's part after a
    // loginApp signal.
    static void setSignedIn(const QString &phone, SoftPhoneManager::LoginStatu status)
    {
        SoftPhoneManager::instance()->setPhone(phone);
        SoftPhoneManager::instance()->setLoginStatu(status);
    }

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot that takes a QUrl. toString() gives the readable form of an address, which is why the
    // download row expects a plain blank where the request sent "%20".
    void open(const QUrl &url) { m_opened.append(url.toString()); }

private slots:
    void initTestCase()
    {
        // Capturing starts before anything else, so that the log lines of the start-up are
        // recorded too and later counts can rely on them.
        logcapture::install();
        // Which requests reached a route shows in their lines, which are off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("fonedesk.webserver.requests.debug=true"));
        QVERIFY(m_install.isValid());
        // Must come before PhoneSettings and the command object are brought up below, so that they
        // work with the temporary folder and not with an installed program's settings.
        CustomizedVersion::setInstallFolder(m_install.path());
        // With the configured port held the server falls back to another: tests of other programs
        // may hold it too.
        m_holder.listen(QHostAddress::LocalHost, quint16(WebCommond::kPort));
        // Only the scheme "http" is taken over. An https address would not arrive in open(), so
        // openAddresses() checks the accepted "/openPage" rows by their log line instead.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        // The voice server "/Talvio" forwards to, trusted through the test's CA.
        QVERIFY(m_voice.start());
        // The server has to be started before this point, because its certificate file and its
        // port are written into settings here and in the block below.
        SoftPhoneManager::s_setValue(QStringLiteral("TLS_CA_FILE"), m_voice.caFile());
        {
            // The inner block ends the life of the QSettings object, which writes the file before
            // PhoneSettings is initialised below. The host is given as "localhost:port", a name
            // and not an address, because the connection is made over TLS.
            QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
            install.setValue(QStringLiteral("VOICE_SERVER_HOST"), QStringLiteral("localhost:%1").arg(m_voice.port()));
        }
        PhoneSettings::instance()->init();
        PhoneSettings::instance()->reloadProfileList();
        SdkInterface::getInstace()->setAppInitStatus(200);
        m_commond = WebCommond::getInstace();
        // The server runs in a thread of its own, so getInstace() can return before it listens.
        // The port is read only after started() reports true.
        QTRY_VERIFY_WITH_TIMEOUT(m_commond->started(), kWaitMs);
        QVERIFY(port() > 0);
    }

    void cleanupTestCase()
    {
        // QDesktopServices keeps a pointer to this object as its handler, so the registration has
        // to end before the object is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        logcapture::uninstall();
    }

    // Before any "register" frame the internal application's login and binding are refused.
    void internalAppBeforeAnyAccount()
    {
        // This test has to stay ahead of internalAppAfterRegister(), since the command object
        // keeps the registered account between requests. Login and binding give the same error
        // number here; the type, 1004 or 1005, and the error text tell the two replies apart.
        auto login = ask("/internal_app/api/mobile/login.do?phone=2001&pwd=");
        QCOMPARE(login->body(), QByteArray("{\"error\":\"2021\",\"errorStr\":\"LOGIN_PASSWRD_ERROR\",\"success\":false,\"type\":1004}"));
        auto bind = ask("/internal_app/mobile/queryBindByPhone.do?phone=2001");
        QCOMPARE(bind->body(), QByteArray("{\"error\":\"2021\",\"errorStr\":\"sip not exists\",\"success\":false,\"type\":1005}"));
    }

    // Which route takes a path, and the replies that depend on nothing else.
    void dispatch_data()
    {
        // Each row pairs a target with the exact bytes of the reply, so member order, blanks and
        // escaping count as well as the values. The rows must not depend on an account, a call or
        // an earlier request.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray numberRefused("{\"result\":\"fault\",\"reason\":\"fault\",\"message\":\"The number length is "
                                       "insufficient or contains characters\"}");
        const QByteArray ok("{\"result\":\"success\",\"reason\":\"command ok\"}");
        QTest::newRow("online") << QByteArray("/WebIsOnline") << QByteArray("{\"code\":\"200\",\"reason\":\"ok\"}");
        // "/callstats" also begins with "/call", so it has to be recognised first. Taken by the
        // call route, it would be answered with the refusal for a missing number instead of an
        // empty object.
        QTest::newRow("statistics before /call") << QByteArray("/callstats") << QByteArray("{}");
        QTest::newRow("call without number") << QByteArray("/call") << numberRefused;
        QTest::newRow("call with a letter") << QByteArray("/call?number=12a4") << numberRefused;
        // In a query '+' stands for a blank, so the number that arrives is "12 4". A literal plus
        // sign would have to be sent as "%2B".
        QTest::newRow("call with a blank") << QByteArray("/call?number=12+4") << numberRefused;
        // The call route takes paths by their beginning: "/callx" reaches it and is refused for
        // its number "x", not answered as an unknown path. A new route whose name starts with
        // "/call" has to be tested for ahead of it.
        QTest::newRow("longer /call path") << QByteArray("/callx?number=x") << numberRefused;
        QTest::newRow("webgl init") << QByteArray("/video_webgl/init") << ok;
        QTest::newRow("webgl start") << QByteArray("/video_webgl/start") << ok;
        QTest::newRow("cookie") << QByteArray("/internal_app/x/safeport/login.do")
                                << QByteArray("{\"cookie_result\":\"QPLMTNROBYGCUVZIKDHJWFAE\"}");
        QTest::newRow("other internal path") << QByteArray("/internal_app/other.do") << QByteArray("{}");
        QTest::newRow("quote in a message") << QByteArray("/open_page?page=a%22b%5C")
                                            << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"open page: a\\\"b\\\\\"}");
        QTest::newRow("chart") << QByteArray("/open_chart?name=Ann&number=2002")
                               << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"open chart: 2002\"}");
        QTest::newRow("hang-up") << QByteArray("/hangup_call?callid=3&accid=0")
                                 << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"\"}");
        QTest::newRow("sound outside the resources")
            << QByteArray("/play_file?filepath=../x&callid=1&accid=0")
            << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"\"}");
        QTest::newRow("meeting page") << QByteArray("/openMeetingPage") << ok;
        QTest::newRow("repository") << QByteArray("/openRepository") << ok;
        QTest::newRow("notice") << QByteArray("/sendNotification?phone_list=2002&send_type=1&title=t") << ok;
        // An unknown path is reported inside the body only: the member "code" is 404 while
        // dispatch() still expects HTTP status 200. The expected text is written by QJsonDocument
        // in its indented form, so line breaks and sorted member names are part of the comparison.
        QTest::newRow("unknown") << QByteArray("/no/such/route")
                                 << QJsonDocument(QJsonObject {{QStringLiteral("code"), 404},
                                                               {QStringLiteral("reason"), QStringLiteral("url error")},
                                                               {QStringLiteral("result"), QStringLiteral("not found")}})
                                        .toJson(QJsonDocument::Indented);
        QTest::newRow("UTF-8 text") << QByteArray("/open_page?page=%E4%BC%9A%E8%AE%AE")
                                    << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"open page: 会议\"}");
    }

    void dispatch()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, reply);
        auto exchange = ask(target);
        // The status is 200 for each row, the unknown path included. Statuses other than 200
        // belong to the file routes and the header rules, which have their own tests.
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(exchange->body(), reply);
        // The online probe is the server thread's fixed reply: it reaches no route.
        const bool routed = !target.startsWith("/WebIsOnline");
        // The log is searched for the path without its query. Comparing "found at least once" with
        // routed checks both directions: a routed path must have left its line, and the online
        // probe must not have.
        QCOMPARE(logcapture::count(QStringLiteral("webRequestRecieved: ") + QString::fromLatin1(target.split('?').first())) > 0,
                 routed);
    }

    // Routes that reach the main page by a signal of the command object.
    void signalRoutes_data()
    {
        // The signal is held as the text that SIGNAL() produces, so one test body can watch
        // signals with different parameters. The name has to match the declared signature, for
        // example cmdDTMF(QString).
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("signal");
        // There is a third case besides an empty list and a value: a list with one null string
        // means that the signal must come but its argument is not compared. "/relogin" and
        // "/stopRecord" use it because their signals have no argument to read.
        QTest::addColumn<QStringList>("arguments"); // empty: not emitted
        QTest::addColumn<QByteArray>("reply");
        const QByteArray ok("{\"result\":\"success\",\"reason\":\"command ok\"}");
        QTest::newRow("relogin") << QByteArray("/relogin") << QByteArray(SIGNAL(reloginZorvik())) << QStringList {QString()}
                                 << ok;
        // The '#' has to be sent as "%23", since a bare one would start a fragment and not belong
        // to the query. Signal and reply both show it decoded, as "5#".
        QTest::newRow("dtmf") << QByteArray("/dtmf?code=5%23") << QByteArray(SIGNAL(cmdDTMF(QString)))
                              << QStringList {QStringLiteral("5#")}
                              << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"dtmf 5# sent\"}");
        // A missing code still gives a success reply, with two blanks where the empty code stands,
        // but no signal may go out.
        QTest::newRow("dtmf without code") << QByteArray("/dtmf") << QByteArray(SIGNAL(cmdDTMF(QString))) << QStringList()
                                           << QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"dtmf  sent\"}");
        QTest::newRow("start recording") << QByteArray("/startRecord?file_name=a.wav")
                                         << QByteArray(SIGNAL(startRecordSignal(QString)))
                                         << QStringList {QStringLiteral("a.wav")} << ok;
        QTest::newRow("stop recording") << QByteArray("/stopRecord") << QByteArray(SIGNAL(stopRecordSignal()))
                                        << QStringList {QString()} << ok;
    }

    void signalRoutes()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, signal);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reply);
        // The spy is connected before the request is sent, so an emission that arrives earlier
        // than the reply is counted as well.
        QueuedSignalSpy spy(m_commond, signal.constData());
        auto exchange = ask(target);
        QCOMPARE(exchange->body(), reply);
        // That a signal stays away cannot be waited for, so the test allows 200 ms after the
        // reply, in which a late emission would still be seen.
        if (arguments.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(spy.size(), 0);
            return;
        }
        // The reply and the signal travel separately, and the signal may be delivered after the
        // reply has been read. That is why its count is polled and not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kWaitMs);
        if (!arguments.first().isNull())
            QCOMPARE(spy.first().first().toString(), arguments.first());
    }

    // The file routes serve what lies inside their own folders, named relative to them: an absolute
    // path would tell any page the account's name by whether it is served.
    void fileRoutes_data()
    {
        // The files these rows name are written by fileRoutes() before each request. In the 404
        // rows for absolute paths and for the link the file really exists, so the 404 comes from
        // the rule and not from a missing file.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray assets = WebCommond::localAssetsFolder().toUtf8();
        const QByteArray html = WebCommond::htmlFolder().toUtf8();
        QTest::newRow("name, blank encoded") << QByteArray("/local_assets/plugin%20one.js") << 200 << QByteArray("one");
        // The empty segment between the two slashes is ignored, so the rest counts as a name
        // relative to the folder and not as an absolute path.
        QTest::newRow("slash doubled") << QByteArray("/local_assets//plugin%20one.js") << 200 << QByteArray("one");
        // A target that ends in a slash names a folder and is answered with the index.html inside
        // it.
        QTest::newRow("folder") << QByteArray("/local_assets/sub/") << 200 << QByteArray("index");
        QTest::newRow("html folder") << QByteArray("/html/page.html") << 200 << QByteArray("page");
        // The two absolute rows differ in shape. Here the folder's full path follows a slash, so
        // where it begins with one itself the target holds a double slash; in the html row it
        // follows the prefix directly.
        QTest::newRow("absolute path") << "/local_assets/" + assets + "/plugin%20one.js" << 404 << QByteArray();
        QTest::newRow("absolute path, html") << "/html" + html + "/page.html" << 404 << QByteArray();
        // A decoded "%00" ends a name for C file functions, which would then open the existing
        // "plugin one.js" although the request seems to end in ".png". The whole name has to be
        // refused before it reaches the file system.
        QTest::newRow("encoded NUL") << QByteArray("/local_assets/plugin%20one.js%00.png") << 404 << QByteArray();
        QTest::newRow("encoded NUL, folder") << QByteArray("/local_assets/sub/index.html%00") << 404 << QByteArray();
        // The two prefixes do not share their folders: the file exists under the assets folder,
        // but "/html" must not find it.
        QTest::newRow("assets behind /html") << QByteArray("/html/plugin%20one.js") << 404 << QByteArray();
        QTest::newRow("prefix alone") << QByteArray("/local_assets") << 404 << QByteArray();
        QTest::newRow("system file") << QByteArray("/local_assets/etc/passwd") << 404 << QByteArray();
        QTest::newRow("root index") << QByteArray("/html/index.html") << 404 << QByteArray();
        QTest::newRow("dot-dot") << QByteArray("/local_assets/../html/page.html") << 404 << QByteArray();
        // The dots arrive as "%2e%2e" and turn into ".." only through decoding, so the check has
        // to look at the decoded path. The row above it covers the plain spelling.
        QTest::newRow("encoded dot-dot") << QByteArray("/local_assets/%2e%2e/html/page.html") << 404 << QByteArray();
        // The link lies inside the assets folder but points to page.html in the html folder. Its
        // own name would pass a check of the path text, so the answer depends on where the link
        // leads.
        QTest::newRow("link leading out") << QByteArray("/local_assets/out.html") << 404 << QByteArray();
    }

    void fileRoutes()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString assets = WebCommond::localAssetsFolder();
        const QString html = WebCommond::htmlFolder();
        // mkpath() creates missing parent folders and also succeeds when the path exists already,
        // so the rows can each repeat the set-up.
        QVERIFY(QDir().mkpath(assets + QStringLiteral("/sub")) && QDir().mkpath(html));
        // Reports failure for a file that cannot be opened and for a short write. The QFile is
        // destroyed when the lambda returns, which closes it, so the content is complete on disk
        // before the server reads it.
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(write(assets + QStringLiteral("/plugin one.js"), "one"));
        QVERIFY(write(assets + QStringLiteral("/sub/index.html"), "index"));
        QVERIFY(write(html + QStringLiteral("/page.html"), "page"));
        // The first argument is the existing file, the second the name of the link. From the
        // second row on the link is there already and the call reports failure, so its result is
        // not checked.
        QFile::link(html + QStringLiteral("/page.html"), assets + QStringLiteral("/out.html"));

        auto exchange = ask(target);
        QCOMPARE(exchange->status(), status);
        // The body column is empty in the 404 rows and is not compared there. The exact bytes of a
        // 404 answer are checked in answersByteForByte().
        if (status == 200)
            QCOMPARE(exchange->body(), body);
    }

    // Whole answers of the file routes and of a worker's route, head and body, exactly as sent.
    // "%ETAG" stands for the file's entity tag, "%PORT" for the server's port.
    void answersByteForByte_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("answer");
        // These three header lines are common to the full, the HEAD and the range answer. Their
        // order and the spelling "Etag" are part of the comparison, since the test compares the
        // received bytes as a whole.
        const QByteArray script = "Content-Type: application/javascript\r\nEtag: %ETAG\r\nAccept-Ranges: bytes\r\n";
        // The length 10 counts the nine characters of "Not Found" and the line feed after them.
        // This answer is the same for a name that does not exist and for one that lies outside the
        // folder.
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nConnection: "
                                    "close\r\nContent-Length: 10\r\n\r\nNot Found\n";
        // The state is a JSON document stored as text inside another one. Its quotes and line
        // feeds are therefore escaped in the reply, and the C++ literal escapes them once more.
        // Content-Length is taken from this array's size, so a change of the text needs no new
        // number.
        const QByteArray state
            = "{\"result\":\"success\",\"reason\":\"command ok\",\"state_info\":\"{\\n    \\\"num\\\": "
              "\\\"2002\\\",\\n    \\\"state\\\": 3,\\n    \\\"time\\\": \\\"2026-01-02 03:04:05\\\"\\n}\\n\"}";
        QTest::newRow("script") << QByteArray("GET") << QByteArray("/html/answer.js") << QByteArray()
                                << "HTTP/1.1 200 OK\r\n" + script
                + "Content-Length: 11\r\nConnection: close\r\n\r\nvar a = 1;\n";
        // A HEAD request gets the same headers as GET, with the length 11 of the file, but the
        // bytes end after the blank line.
        QTest::newRow("script, head") << QByteArray("HEAD") << QByteArray("/html/answer.js") << QByteArray()
                                      << "HTTP/1.1 200 OK\r\n" + script
                + "Content-Length: 11\r\nConnection: close\r\n\r\n";
        // Both ends of a range are included, so bytes 4-8 are five bytes. In "var a = 1;" the
        // position 4 is the 'a' and 8 is the '1', which gives "a = 1". The 11 behind the slash is
        // the length of the whole file.
        QTest::newRow("script, range") << QByteArray("GET") << QByteArray("/html/answer.js")
                                       << QByteArray("Range: bytes=4-8\r\n")
                                       << "HTTP/1.1 206 Partial Content\r\n" + script
                + "Content-Range: bytes 4-8/11\r\nContent-Length: 5\r\n"
                  "Connection: close\r\n\r\na = 1";
        // The client sends back the tag it was given. When the tag still matches, the answer has
        // neither body nor Content-Length and only repeats the tag.
        QTest::newRow("script, unchanged")
            << QByteArray("GET") << QByteArray("/html/answer.js") << QByteArray("If-None-Match: %ETAG\r\n")
            << QByteArray("HTTP/1.1 304 Not Modified\r\nEtag: %ETAG\r\nConnection: close\r\n\r\n");
        QTest::newRow("folder index") << QByteArray("GET") << QByteArray("/html/sub/") << QByteArray()
                                      << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nEtag: %ETAG\r\n"
                                                    "Accept-Ranges: bytes\r\nContent-Length: 5\r\nConnection: close\r\n"
                                                    "\r\nindex");
        QTest::newRow("missing") << QByteArray("GET") << QByteArray("/html/none.js") << QByteArray() << notFound;
        QTest::newRow("outside") << QByteArray("GET") << QByteArray("/html/../initJavaScript/answer.js") << QByteArray()
                                 << notFound;
        QTest::newRow("call state") << QByteArray("GET") << QByteArray("/call_state_info") << QByteArray()
                                    << "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=utf-8\r\n"
                                       "Connection: close\r\nContent-Length: "
                + QByteArray::number(state.size()) + "\r\n\r\n" + state;
        // With an allowed origin four more header lines stand directly behind the status line. The
        // blank before the line end after "content-type" belongs to the expected bytes. "Vary:
        // Origin" tells caches that the answer differs by origin.
        QTest::newRow("call state, allowed origin")
            << QByteArray("GET") << QByteArray("/call_state_info") << QByteArray("Origin: http://127.0.0.1:%PORT\r\n")
            << "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: http://127.0.0.1:%PORT\r\n"
               "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: x-requested-with, content-type \r\n"
               "Vary: Origin\r\nContent-Type: application/json;charset=utf-8\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(state.size()) + "\r\n\r\n" + state;
    }

    void answersByteForByte()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, answer);
        // Sets a fixed state, with the arguments in the order number, time, state, so that the
        // "call state" rows know the exact text. The rows about files are not affected by it.
        SdkInterface::getInstace()->setLastStatus(QStringLiteral("2002"), QStringLiteral("2026-01-02 03:04:05"), 3);
        const QString html = WebCommond::htmlFolder();
        QVERIFY(QDir().mkpath(html + QStringLiteral("/sub")) && QDir().mkpath(WebCommond::localAssetsFolder()));
        // Finds the file whose tag the row expects: index.html in the subfolder for a target
        // ending in a slash, answer.js for the others. In rows without "%ETAG" the tag is computed
        // but replaces nothing.
        const QString served
            = html + (target.endsWith('/') ? QStringLiteral("/sub/index.html") : QStringLiteral("/answer.js"));
        for (const QString &path :
             {html + QStringLiteral("/answer.js"), WebCommond::localAssetsFolder() + QStringLiteral("/answer.js")}) {
            // Written again for each row, which can give the file a new modification time. The tag
            // is therefore computed from the file after this step and not once for all rows.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("var a = 1;\n") == 11);
        }
        {
            QFile index(html + QStringLiteral("/sub/index.html"));
            QVERIFY(index.open(QIODevice::WriteOnly) && index.write("index") == 5);
        }
        const QFileInfo info(served);
        // The tag is the modification time in seconds and the size, both in hexadecimal, joined by
        // a dot and put in quotes. A file of 11 bytes changed at second 1700000000 has the tag
        // "6553f100.b", quotes included. This repeats the server's rule, so both have to change
        // together.
        const QByteArray etag = '"' + QByteArray::number(info.lastModified().toSecsSinceEpoch(), 16) + '.'
            + QByteArray::number(info.size(), 16) + '"';
        const QByteArray portText = QByteArray::number(port());
        // The placeholders stand in the request headers as well as in the expected answer:
        // If-None-Match needs the tag and Origin needs the port. Both are known only now, not when
        // the data rows are made.
        headers.replace("%ETAG", etag).replace("%PORT", portText);
        answer.replace("%ETAG", etag).replace("%PORT", portText);

        Exchange exchange(port(), target, method, QByteArray(), QByteArray(), headers);
        QVERIFY(exchange.wait());
        // received() is compared as a whole, status line and headers included. An added header or
        // a different order fails here even if the body is right.
        QCOMPARE(exchange.received(), answer);
    }

    // Addresses from pages open only when they are web addresses.
    void openAddresses_data()
    {
        // "/openPage" takes its address in Base64, "/downloadFile" takes it percent-encoded. Rows
        // for "/downloadFile" with a web address reach the desktop's handler, while the accepted
        // "/openPage" rows expect nothing there.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("opened"); // by the desktop's handler; empty: nothing
        QTest::addColumn<QByteArray>("reply");
        const QByteArray ok("{\"result\":\"success\",\"reason\":\"command ok\"}");
        const QByteArray refused("{\"result\":\"fault\",\"reason\":\"url not allowed\"}");
        QTest::newRow("page") << "/openPage?url=" + base64("https://pages.test/a?b=1") << QString() << ok;
        // '*' and '!' do not belong to the Base64 alphabet. The row expects them to be left out
        // when decoding, so that the address is accepted like an undisturbed one.
        QTest::newRow("page, invalid characters skipped")
            << "/openPage?url=" + QByteArray("aHR0c*HM6Ly9w!YWdlcy50ZXN0L2I=").toPercentEncoding() << QString() << ok;
        QTest::newRow("page, local file") << "/openPage?url=" + base64("file:///etc/passwd") << QString() << refused;
        QTest::newRow("page, script") << "/openPage?url=" + base64("javascript:alert(1)") << QString() << refused;
        QTest::newRow("download") << QByteArray("/downloadFile?url=http%3A%2F%2Fdl.test%2Ff%20g.zip")
                                  << QStringLiteral("http://dl.test/f g.zip") << ok;
        QTest::newRow("download, local file") << QByteArray("/downloadFile?url=file%3A%2F%2F%2Fetc%2Fpasswd") << QString()
                                              << refused;
    }

    void openAddresses()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, opened);
        QFETCH(QByteArray, reply);
        m_opened.clear();
        auto exchange = ask(target);
        QCOMPARE(exchange->body(), reply);
        // Rows that expect nothing allow 200 ms after the reply, because an address may be handed
        // to the desktop only after the answer has been sent.
        if (opened.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(m_opened, QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList {opened}, kWaitMs);
        }
        // The log line shows the decoded address, so it proves that the Base64 text was read
        // correctly. The refused rows are left out by comparing their reply with the success text.
        if (target.startsWith("/openPage") && reply == QByteArray("{\"result\":\"success\",\"reason\":\"command ok\"}"))
            QVERIFY(logcapture::count(QStringLiteral("WebCommond::webRequestRecieved : openPage https://pages.test/")) > 0);
    }

    // Without the main page's call controller nothing can be dialled, and the caller hears so.
    void callWithoutController()
    {
        // "2002" passes the check of the number, so the fault comes from the step after it. An
        // invalid number would be refused earlier with a different message.
        auto exchange = ask("/call?number=2002");
        QCOMPARE(exchange->body(),
                 QByteArray("{\"result\":\"fault\",\"reason\":\"fault\",\"message\":\"call controller not ready\"}"));
    }

    // The last call state, as the command API keeps it: each row changes it, and the reply follows.
    // The state's text is a member written as QJsonDocument writes a string, whatever it holds. A
    // worker builds the reply once per change; asked again, the server thread answers with the
    // same bytes, and no route runs.
    void callStateInfo_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("digits") << QStringLiteral("2002");
        // These characters are escaped twice, once inside the state's own document and once more
        // when that document becomes a string member. A reply that leaves out either step would
        // differ in the bytes or fail to parse below.
        QTest::newRow("quote, backslash, tab") << QStringLiteral("2\"0\\0\t2");
        QTest::newRow("not ASCII") << QStringLiteral("2002 \u547c\u53eb \u00e9");
    }

    void callStateInfo()
    {
        QFETCH(QString, number);
        SdkInterface::getInstace()->setLastStatus(number, QStringLiteral("2026-01-02 03:04:05"), 3);
        const QString routed = QStringLiteral("webRequestRecieved: /call_state_info");
        // Earlier tests ask the same route, so the test compares with the count before its own
        // request and not with a fixed number.
        const int routedBefore = logcapture::count(routed);
        auto exchange = ask("/call_state_info");
        QCOMPARE(logcapture::count(routed), routedBefore + 1);
        const QJsonObject reply = exchange->json();
        QCOMPARE(reply.keys(), (QStringList {"reason", "result", "state_info"}));
        const QString text = reply.value(QStringLiteral("state_info")).toString();
        // A string is wrapped in an array because toJson() writes an array or an object. For the
        // text a this gives ["a"], five bytes, and mid(1, 3) cuts off the brackets and keeps the
        // quoted string. The result serves as the reference for the escaping.
        const QByteArray written = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
        QCOMPARE(exchange->body(),
                 "{\"result\":\"success\",\"reason\":\"command ok\",\"state_info\":"
                     + written.mid(1, written.size() - 2) + '}');
        // Asked again with nothing changed: the same bytes, from the server thread.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ask("/call_state_info")->body(), exchange->body());
        // Four requests have been sent in this row, but the count has gone up by one only. The
        // other three were answered from the reply already built.
        QCOMPARE(logcapture::count(routed), routedBefore + 1);
        // Parses the inner text again, which shows that the number survives both levels of
        // escaping unchanged.
        const QJsonObject state = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(state.value(QStringLiteral("num")).toString(), number);
        QCOMPARE(state.value(QStringLiteral("state")).toInt(), 3);
        QCOMPARE(state.value(QStringLiteral("time")).toString(), QStringLiteral("2026-01-02 03:04:05"));
    }

    // JSON bodies pass the command API; what it cannot read runs nothing.
    void jsonBodies_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        // How often SdkInterface::locationStart must be emitted. The command location_start serves
        // as a visible effect: a body that was refused may not cause it.
        QTest::addColumn<int>("locationStarts");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray invalid("{\"result\":\"fault\",\"reason\":\"invalid json\"}");
        const QByteArray start("{\"command\":\"location_start\"}");
        QTest::newRow("command") << QByteArray("/api/json") << start << QByteArray("application/json") << 1
                                 << QByteArray("{\"result\":\"success\",\"reason\":\"true\"}");
        // QJsonDocument would accept this body and keep one of the two values. The command API
        // refuses it as invalid instead, so no reader can understand a command other than the one
        // that is run.
        QTest::newRow("member named twice") << QByteArray("/api/json")
                                            << QByteArray("{\"command\":\"location_start\",\"command\":\"x\"}")
                                            << QByteArray("application/json") << 0 << invalid;
        QTest::newRow("no JSON") << QByteArray("/api/json") << QByteArray("{command") << QByteArray("application/json")
                                 << 0 << invalid;
        QTest::newRow("empty") << QByteArray("/api/json") << QByteArray() << QByteArray("application/json") << 0 << invalid;
        // Only the media type before the semicolon decides, so a charset parameter does no harm.
        QTest::newRow("type with parameters") << QByteArray("/api/json") << start
                                              << QByteArray("application/json;charset=utf-8") << 1
                                              << QByteArray("{\"result\":\"success\",\"reason\":\"true\"}");
        // The body is the same valid command as in the first row. The refusal comes from the
        // content type alone.
        QTest::newRow("form type") << QByteArray("/api/json") << start << QByteArray("text/plain") << 0 << invalid;
        QTest::newRow("settings twice named") << QByteArray("/settings")
                                              << QByteArray("{\"command\":\"settings_list\",\"command\":\"x\"}")
                                              << QByteArray("application/json") << 0 << invalid;
        // Well-formed JSON with an unknown command gets a reply of its own, with a blank after
        // each colon. The comparison is byte for byte, so those blanks matter.
        QTest::newRow("settings unknown") << QByteArray("/settings") << QByteArray("{\"command\":\"nothing\"}")
                                          << QByteArray("application/json") << 0
                                          << QByteArray("{\"result\": \"failed\", \"reason\": \"no reply\"}");
    }

    void jsonBodies()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, locationStarts);
        QFETCH(QByteArray, reply);
        QueuedSignalSpy starts(SdkInterface::getInstace(), &SdkInterface::locationStart);
        auto exchange = ask(target, "POST", body, type);
        QCOMPARE(exchange->body(), reply);
        // An accepted command replies without waiting for the signal to be delivered, so rows that
        // expect a start poll for it.
        if (locationStarts)
            QTRY_COMPARE_WITH_TIMEOUT(starts.size(), locationStarts, kWaitMs);
        else
            QCOMPARE(starts.size(), 0);
    }

    // "/settings" answers with the command API's reply: the profile list.
    void settingsList()
    {
        // The command creates a profile, and the reply lists the profiles with the new one among
        // them. The caller's user_data comes back unchanged, so that a page can match replies to
        // its requests. The profile stays in the database for the tests that follow.
        auto exchange = ask("/settings", "POST", "{\"command\":\"settings_create\",\"data\":{\"profile_name\":\"Web one\"},\"user_data\":\"u7\"}",
                            "application/json");
        const QJsonObject reply = exchange->json();
        QCOMPARE(reply.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QCOMPARE(reply.value(QStringLiteral("user_data")).toString(), QStringLiteral("u7"));
        QStringList names;
        for (const QJsonValue &row : reply.value(QStringLiteral("data")).toArray())
            names << row.toObject().value(QStringLiteral("profile_name")).toString();
        QVERIFY2(names.contains(QStringLiteral("Web one")), qPrintable(names.join(QLatin1Char(','))));
        // Looks for a line feed, four blanks and a quote, the indented form of QJsonDocument. The
        // parsed object could not show this, since layout is lost in parsing.
        QVERIFY(exchange->body().contains("\n    \"")); // indented
    }

    // Without an address the position report starts the location service, and does not wait for it.
    void positionReport()
    {
        QueuedSignalSpy starts(SdkInterface::getInstace(), &SdkInterface::locationStart);
        auto exchange = ask("/obtainGPS");
        // Checked on the raw bytes because member order is part of the reply: "gps" follows
        // "result" here, and a parsed QJsonObject no longer shows the order in which members were
        // written.
        QVERIFY(exchange->body().startsWith("{\"result\":\"success\",\"gps\":{"));
        const QJsonObject reply = exchange->json();
        QVERIFY(reply.value(QStringLiteral("gps")).isObject());
        QVERIFY(reply.value(QStringLiteral("gps")).toObject().contains(QStringLiteral("addr")));
        QVERIFY(reply.value(QStringLiteral("wifi")).isObject());
        QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 1, kWaitMs);
    }

    // The call-back notice needs a number and a signed-in user.
    void callBackRefusals_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("reason");
        // "123" is a valid number, so this row gets as far as the check for a signed-in user. The
        // other rows are refused for the number although nobody is signed in either, which shows
        // that the number is checked first. This test has to run before callBackNotice(), which
        // sets the user id and leaves it set.
        QTest::newRow("nobody signed in") << QByteArray("123") << QByteArray("you are not registered");
        // The number becomes part of an MQTT topic, "CALLBACKME/" and the number. There '/'
        // separates levels, while '#' and '+' are wildcards, so a number containing one of them
        // must not get that far.
        QTest::newRow("topic level") << QByteArray("1%2F2") << QByteArray("The number length is insufficient or contains characters");
        QTest::newRow("wildcard") << QByteArray("12%2F%23") << QByteArray("The number length is insufficient or contains characters");
        QTest::newRow("plus") << QByteArray("%2B") << QByteArray("The number length is insufficient or contains characters");
    }

    void callBackRefusals()
    {
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, reason);
        auto exchange = ask("/notfi_callback_me?number=" + number);
        const QJsonObject reply = exchange->json();
        QCOMPARE(reply.value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        QCOMPARE(reply.value(QStringLiteral("reason")).toString(), QString::fromLatin1(reason));
        // The message repeats the number in decoded form, so "12%2F%23" comes back as "12/#".
        QCOMPARE(reply.value(QStringLiteral("message")).toString(),
                 QStringLiteral("notfi_callback_me: ") + QUrl::fromPercentEncoding(number));
        QCOMPARE(logcapture::count(QStringLiteral("publishMeaage")), 0);
    }

    // "/Talvio" goes to the voice server with the caller's path and body; its answer comes back.
    void voiceServerForwarding()
    {
        // The reply is set up for the path alone, while the request below adds "?x=1". The query
        // must still reach the voice server, which is checked on the recorded target.
        m_voice.setRoute("POST", QStringLiteral("/Talvio/api/state"),
                         FakeHttpServer::Reply::json("{\"voice\":\"up\"}"));
        auto exchange = ask("/Talvio/api/state?x=1", "POST", "{\"q\":1}", "application/json");
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(exchange->body(), QByteArray("{\"voice\":\"up\"}"));
        QVERIFY(m_voice.waitForRequests(1));
        const FakeHttpServer::Request seen = m_voice.requests().last();
        QCOMPARE(seen.target, QByteArray("/Talvio/api/state?x=1"));
        QCOMPARE(seen.body, QByteArray("{\"q\":1}"));
    }

    // A route that changes something is obeyed only for what a page of another site cannot send
    // without a preflight: an image or a form of any site sends neither Origin nor (in an engine
    // without Fetch Metadata) Sec-Fetch-Site. Reads and the open prefixes stay plain GETs.
    void simpleRequestsChangeNothing_data()
    {
        // The targets with an effect are asked once without any headers; "/dtmf" then goes through
        // the headers that do or do not admit it. For the other targets only status and reason are
        // checked, since the spy watches the DTMF signal alone.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent"); // whether the DTMF signal went out
        const QByteArray dtmf("/dtmf?code=12");
        QTest::newRow("no headers") << dtmf << QByteArray() << 403 << false;
        QTest::newRow("form type") << dtmf << QByteArray("Content-Type: application/x-www-form-urlencoded\r\n") << 403
                                   << false;
        // "none" is what a browser sends when the user opens an address directly. It does not show
        // that the program's own page asked, so it is refused like a request without headers.
        QTest::newRow("fetched by the user") << dtmf << QByteArray("Sec-Fetch-Site: none\r\n") << 403 << false;
        QTest::newRow("X-Requested-With") << dtmf << QByteArray("X-Requested-With: XMLHttpRequest\r\n") << 200 << true;
        // A page of another site cannot send this content type without a preflight, unlike the
        // form type two rows above. The parameter after the semicolon does not change that.
        QTest::newRow("JSON type") << dtmf << QByteArray("Content-Type: application/json; charset=utf-8\r\n") << 200
                                   << true;
        QTest::newRow("own page") << dtmf << QByteArray("Sec-Fetch-Site: same-origin\r\n") << 200 << true;
        // The origin has to name the port the server really listens on, so "%port" is replaced in
        // the test body.
        QTest::newRow("allowed origin") << dtmf << QByteArray("Origin: http://127.0.0.1:%port\r\n") << 200 << true;
        QTest::newRow("call") << QByteArray("/call?number=1001") << QByteArray() << 403 << false;
        QTest::newRow("hang-up") << QByteArray("/hangup_call?callid=1&accid=0") << QByteArray() << 403 << false;
        QTest::newRow("notice") << QByteArray("/sendNotification?phone_list=1&send_type=1&title=t") << QByteArray()
                                << 403 << false;
        QTest::newRow("sign-in again") << QByteArray("/relogin") << QByteArray() << 403 << false;
        QTest::newRow("read: online") << QByteArray("/WebIsOnline") << QByteArray() << 200 << false;
        QTest::newRow("read: call state") << QByteArray("/call_state_info") << QByteArray() << 200 << false;
        QTest::newRow("read: statistics") << QByteArray("/callstats") << QByteArray() << 200 << false;
        // The 404 shows that the request got past the header rule to the lookup of the file. A
        // refusal by the rule would be 403.
        QTest::newRow("read: assets") << QByteArray("/local_assets/none.js") << QByteArray() << 404 << false;
    }

    void simpleRequestsChangeNothing()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(bool, sent);
        headers.replace("%port", QByteArray::number(port()));
        QueuedSignalSpy spy(m_commond, SIGNAL(cmdDTMF(QString)));
        // Built directly so that the row's headers are passed as they are, even when empty. ask()
        // would leave them to Exchange's default and the refusals could not be seen.
        Exchange exchange(port(), target, "GET", QByteArray(), QByteArray(), headers);
        QVERIFY(exchange.wait());
        QCOMPARE(exchange.status(), status);
        // The reason names the header a caller has to add, so programs that use the API can tell
        // this refusal from others with the same status.
        if (status == 403)
            QCOMPARE(exchange.json().value(QStringLiteral("reason")).toString(),
                     QStringLiteral("request needs X-Requested-With"));
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kWaitMs);
        } else {
            QTest::qWait(200);
            QCOMPARE(spy.size(), 0);
        }
    }

    // One image tag of any site asked "/encryption" to label a file of the user's in place.
    void simpleRequestLabelsNoFile()
    {
        QTemporaryDir folder;
        // The file lies in a temporary folder of its own outside the install folder, as a user's
        // document would. Its content is compared at the end byte for byte.
        const QString name = folder.filePath(QStringLiteral("mine.txt"));
        const QByteArray content("the user's own words");
        {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        // The file name is percent-encoded because a full path holds characters that are special
        // in a query. The same text serves below as the body of a form.
        const QByteArray target
            = "/encryption?method=SL_BindFileLabel&level=3&fromId=x&fileName=" + QUrl::toPercentEncoding(name);
        Exchange image(port(), target, "GET", QByteArray(), QByteArray(), QByteArray("Accept: image/*\r\n"));
        QVERIFY(image.wait());
        QCOMPARE(image.status(), 403);
        // Everything behind the '?' is sent as the form's body, so the parameters are the same as
        // in the GET request and only the way of sending differs.
        Exchange form(port(), "/encryption", "POST", target.mid(target.indexOf('?') + 1),
                      "application/x-www-form-urlencoded", QByteArray());
        QVERIFY(form.wait());
        QCOMPARE(form.status(), 403);
        // A status of 403 alone would not prove that the file was left as it was, so it is read
        // again and compared with what was written.
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // Signed in, a call-back notice goes out on the push channel under the number asked for.
    void callBackNotice()
    {
        MosquittoBroker::Options options;
        options.logSubscriptions = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());
        // The default profile has to point at the test's broker before initPushClient() runs, so
        // that the push client connects there.
        QVERIFY(profiletest::setDefaultProfile(profiletest::pushBrokerProfile(broker.port())));
        AcccConfig account;
        PhoneSettings::instance()->getDefaultServerSettings(account);
        PushWatcher watcher("watcher");
        // The watcher subscribes before the push client starts, so that it can see the client come
        // online and receive the notices sent later.
        QVERIFY(watcher.start(broker));
        OSProduct *product = OSFactory::get_OS_Instance();
        product->initPushClient(QStringLiteral("1001"), QStringLiteral("dom.test"), QStringLiteral("x"));
        // The presence message shows that the push client is connected. Without this wait a notice
        // might be sent before there is a connection to carry it.
        QVERIFY(watcher.waitForPresence(QStringLiteral("1001@dom.test"), QStringLiteral("online")));
        // This is what makes the user count as signed in for the notice. It is not reset at the
        // end, so later tests run with this user id.
        AppState::instace()->getAuthInfo()->setUserid(QStringLiteral("1001"));

        // The same wildcard number is refused with a user signed in, which shows that the check of
        // the number does not depend on the sign-in.
        auto refused = ask("/notfi_callback_me?number=12%2F%23");
        QCOMPARE(refused->json().value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        auto sent = ask("/notfi_callback_me?number=123&video=1");
        QCOMPARE(sent->body(), QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"notfi_callback_me: 123\"}"));
        auto voice = ask("/notfi_callback_me?number=124&video=false");
        // The watcher also receives other messages, such as the presence above. Only topics that
        // begin with "CALLBACKME" are kept, each joined with its payload into one text for
        // comparison.
        const auto callBacks = [&watcher] {
            QStringList seen;
            for (const PushDelivery &delivery : watcher.deliveries())
                if (delivery.topic.startsWith("CALLBACKME"))
                    seen << QString::fromUtf8(delivery.topic + ' ' + delivery.payload);
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(callBacks().size(), 2, kWaitMs);
        // The payload holds the signed-in user's id, not the number called. "video=1" becomes 1
        // and "video=false" becomes 0. The list is compared whole, so a notice for the refused
        // number would show as well.
        QCOMPARE(callBacks(), (QStringList {"CALLBACKME/123 {\"user_id\":\"1001\",\"video\":1,\"message\":\"\"}",
                                            "CALLBACKME/124 {\"user_id\":\"1001\",\"video\":0,\"message\":\"\"}"}));
        // The broker is a local object, so the push client is shut down while its server still
        // exists.
        product->unInitPushClient();
    }

    // ---- "/appLogin" -------------------------------------------------------------------------------

    void appLoginAnswersAtOnce_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("reply");
        // The user asked for is the one signed in, so the password is not needed for a new sign-in
        // and the answer is success at once. The unusual password exists to be searched for in the
        // log.
        QTest::newRow("signed in already") << "userId=" + base64("2001") + "&pwd=" + base64("pw-any-77")
                                           << QByteArray("{\n    \"code\": 200,\n    \"errorSring\": \"ok\",\n    \"success\": true\n}\n");
        // The code is 200 for a refused call as well, so a caller has to read "success". The
        // spelling "errorSring" is part of the reply that callers read.
        QTest::newRow("empty password") << "userId=" + base64("2001") + "&pwd="
                                        << QByteArray("{\n    \"code\": 200,\n    \"errorSring\": \"userId or pwd length <=0 \",\n"
                                                      "    \"success\": false\n}\n");
        QTest::newRow("empty user id") << "userId=&pwd=" + base64("x")
                                       << QByteArray("{\n    \"code\": 200,\n    \"errorSring\": \"userId or pwd length <=0 \",\n"
                                                     "    \"success\": false\n}\n");
    }

    void appLoginAnswersAtOnce()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, reply);
        setSignedIn(QStringLiteral("2001"), SoftPhoneManager::LoginSuccessStatu);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        QueuedSignalSpy prompts(m_commond, &WebCommond::accountSwitchingPromptShow);
        auto exchange = ask("/appLogin?" + query);
        QCOMPARE(exchange->body(), reply);
        // Adding both counts checks in one step that neither a sign-in nor a prompt was started.
        QCOMPARE(logins.size() + prompts.size(), 0);
        QCOMPARE(logcapture::count(QStringLiteral("pw-any-77")), 0);
    }

    // Signed in as another user: the prompt decides; yes and a sign-in give 602, no gives 601.
    void appLoginPrompt_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void appLoginPrompt()
    {
        QFETCH(bool, allow);
        setSignedIn(QStringLiteral("2001"), SoftPhoneManager::LoginSuccessStatu);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        QueuedSignalSpy prompts(m_commond, &WebCommond::accountSwitchingPromptShow);
        // The request is only started here and not waited for. It stays open until the prompt is
        // answered, and the test itself has to give that answer.
        Exchange exchange(port(), "/appLogin?userId=" + base64("2002") + "&pwd=" + base64("secret-pw"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kWaitMs);
        QCOMPARE(prompts.first().first().toString(), QStringLiteral("2002"));
        // The prompt has been shown, but nobody has answered it, so the request must still be
        // open. An early reply would mean that the wait does not work.
        QVERIFY(!exchange.finished());
        m_commond->closeAccountSwitchingPromptPage(allow);
        if (allow) {
            // The page signs the other user out, then in as the asked one.
            QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 1, kWaitMs);
            // The signal carries user id and password decoded from Base64, in this order. The
            // receiver uses them to sign in.
            QCOMPARE(logins.first().at(0).toString(), QStringLiteral("2002"));
            QCOMPARE(logins.first().at(1).toString(), QStringLiteral("secret-pw"));
            // The sign-out comes first, as in a real change of account, and must not be taken for
            // the outcome. Only the success after it ends the wait.
            setSignedIn(QStringLiteral("2002"), SoftPhoneManager::LoginOut);
            setSignedIn(QStringLiteral("2002"), SoftPhoneManager::LoginSuccessStatu);
        }
        QVERIFY(exchange.wait());
        const QJsonObject reply = exchange.json();
        QCOMPARE(reply.value(QStringLiteral("success")).toBool(), allow);
        QCOMPARE(reply.value(QStringLiteral("code")).toInt(), allow ? 602 : 601);
        QCOMPARE(reply.value(QStringLiteral("errorSring")).toString(),
                 allow ? QStringLiteral("account switching prompt select true and login success;")
                       : QStringLiteral("account switching prompt select false;"));
        if (!allow)
            QCOMPARE(logins.size(), 0);
        // The password has passed through the request and the signal by now, in plain text.
        // Neither may have written it to the log.
        QCOMPARE(logcapture::count(QStringLiteral("secret-pw")), 0);
    }

    // Two sign-ins of different accounts wait on the prompt at once: the user's answer is for the
    // account the prompt shows, and only that sign-in has it; the other is asked about in turn.
    void appLoginPromptPerAccount()
    {
        setSignedIn(QStringLiteral("2001"), SoftPhoneManager::LoginSuccessStatu);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        QueuedSignalSpy prompts(m_commond, &WebCommond::accountSwitchingPromptShow);
        // Earlier tests have left the same log lines, so the two new sign-ins are counted from
        // here.
        const int asked = logcapture::count(QStringLiteral("doLogin userId:"));
        // Holds the open requests by account, because which of the two is shown first is not known
        // in advance. The test looks them up later as shown and other.
        std::map<QString, std::unique_ptr<Exchange>> waiting;
        for (const char *account : {"2020", "2021"})
            waiting[QLatin1String(account)] = std::make_unique<Exchange>(
                port(), "/appLogin?userId=" + base64(account) + "&pwd=" + base64(QByteArray("pw-") + account));
        // Waits until both sign-ins have been taken up before the prompt is read. Otherwise the
        // second might arrive between reading the prompt and answering it.
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("doLogin userId:")), asked + 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty(), kWaitMs);
        // The prompt shows the account it was last asked about; the user says yes to it.
        const QString shown = prompts.last().first().toString();
        const QString other = shown == QLatin1String("2020") ? QStringLiteral("2021") : QStringLiteral("2020");
        // An answer naming the account not shown reaches nobody.
        m_commond->closeAccountSwitchingPromptPage(true, other);
        // Without an account the answer goes to the sign-in that the prompt shows. The call before
        // it named the other account and must have had no effect, which the single login below
        // confirms.
        m_commond->closeAccountSwitchingPromptPage(true);
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 1, kWaitMs);
        QCOMPARE(logins.first().first().toString(), shown);
        setSignedIn(shown, SoftPhoneManager::LoginOut);
        setSignedIn(shown, SoftPhoneManager::LoginSuccessStatu);
        QVERIFY(waiting[shown]->wait());
        QCOMPARE(waiting[shown]->json().value(QStringLiteral("code")).toInt(), 602);
        // The yes was used up by one sign-in. If it had reached the other as well, there would be
        // a second login or a finished request here.
        QCOMPARE(logins.size(), 1);
        QVERIFY(!waiting[other]->finished());

        // Now the other account is shown, and the user says no to it.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.last().first().toString(), other, kWaitMs);
        m_commond->closeAccountSwitchingPromptPage(false);
        QVERIFY(waiting[other]->wait());
        QCOMPARE(waiting[other]->json().value(QStringLiteral("code")).toInt(), 601);
        QCOMPARE(logins.size(), 1);
    }

    // Two requests wait for one sign-in; a status change after they are answered reaches nothing.
    void appLoginTwoWaitsEndOnOneSignIn()
    {
        // With nobody signed in there is no account to switch from. Both requests go straight to
        // the loginApp signal without a prompt.
        setSignedIn(QString(), SoftPhoneManager::LoginOut);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        Exchange first(port(), "/appLogin?userId=" + base64("2003") + "&pwd=" + base64("p"));
        Exchange second(port(), "/appLogin?userId=" + base64("2003") + "&pwd=" + base64("p"));
        // Each request emits its own signal, even though both name the same account. Two signals
        // show that both are waiting before the status changes.
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 2, kWaitMs);
        // A sign-out on the way (the session before) is recorded, and does not end the waits.
        setSignedIn(QStringLiteral("2003"), SoftPhoneManager::LoginOut);
        setSignedIn(QStringLiteral("2003"), SoftPhoneManager::LoginSuccessStatu);
        QVERIFY(first.wait());
        QVERIFY(second.wait());
        // One change of status has to wake both waits. If it were consumed by the first, the
        // second would only end at its time limit.
        for (const Exchange *exchange : {&first, &second}) {
            QCOMPARE(exchange->json().value(QStringLiteral("success")).toBool(), true);
            QCOMPARE(exchange->json().value(QStringLiteral("code")).toInt(), 200);
            QCOMPARE(exchange->json().value(QStringLiteral("errorSring")).toString(), QStringLiteral("other error"));
        }
        // Late changes and answers find no request.
        setSignedIn(QStringLiteral("2003"), SoftPhoneManager::PasswordErrorStatu);
        m_commond->closeAccountSwitchingPromptPage(false);
        // Runs what the two late calls may have queued while the exchanges still exist, so that a
        // wrong access would show in this test and not in a later one.
        QCoreApplication::processEvents();
    }

    // A refused sign-in is answered as soon as the page says so, with the refusal: the limit of
    // the wait is set far beyond the test's own bound, so only the refusal can end it in time.
    void appLoginRefusalAnsweredAtOnce_data()
    {
        // The rows pair the status reported by the page with the text the caller gets. Two
        // statuses have a text of their own; the other two share "other error".
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << int(SoftPhoneManager::PasswordErrorStatu) << "error PasswordErrorStatu";
        QTest::newRow("no answer") << int(SoftPhoneManager::NetworkMissStatu) << "error NetworkMissStatu";
        QTest::newRow("no SIP account") << int(SoftPhoneManager::UserUnKown) << "other error";
        QTest::newRow("server refused") << int(SoftPhoneManager::UnkownStatu) << "other error";
    }

    void appLoginRefusalAnsweredAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        setInstallSetting(QStringLiteral("WEB_SIGNIN_WAIT_SECONDS"), 3600);
        // A failing QVERIFY or QCOMPARE returns from the function at once. The guard removes the
        // setting on that way out too, so an hour's limit cannot reach the tests that follow.
        const auto restore
            = qScopeGuard([this] { setInstallSetting(QStringLiteral("WEB_SIGNIN_WAIT_SECONDS"), QVariant()); });
        setSignedIn(QString(), SoftPhoneManager::LoginOut);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        Exchange exchange(port(), "/appLogin?userId=" + base64("2004") + "&pwd=" + base64("wrong"));
        // The status may only be set once the request has asked for the sign-in. A refusal set
        // earlier would be part of the state the request starts from.
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 1, kWaitMs);
        QElapsedTimer clock;
        clock.start();
        // The phone stays empty, since a refused sign-in leaves nobody signed in.
        setSignedIn(QString(), SoftPhoneManager::LoginStatu(status));
        QVERIFY(exchange.wait(kWaitMs));
        // Not by a limit of 10 s (the default) running out: the refusal itself ended the wait.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QStringLiteral("answered after %1 ms").arg(clock.elapsed())));
        QCOMPARE(exchange.body(),
                 QStringLiteral("{\n    \"code\": 200,\n    \"errorSring\": \"%1\",\n    \"success\": false\n}\n")
                     .arg(text)
                     .toUtf8());
    }

    // No outcome at all: the wait runs out and says what it last heard.
    void appLoginTimesOut()
    {
        // One second keeps the test short. The setting is written before the request is sent,
        // because the limit applies to the wait that this request starts.
        setInstallSetting(QStringLiteral("WEB_SIGNIN_WAIT_SECONDS"), 1);
        const auto restore
            = qScopeGuard([this] { setInstallSetting(QStringLiteral("WEB_SIGNIN_WAIT_SECONDS"), QVariant()); });
        setSignedIn(QString(), SoftPhoneManager::LoginOut);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        Exchange exchange(port(), "/appLogin?userId=" + base64("2004") + "&pwd=" + base64("wrong"));
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 1, kWaitMs);
        // A sign-out does not end the wait but is remembered as the last thing heard. It is
        // reported as "other error" when the second has passed.
        setSignedIn(QString(), SoftPhoneManager::LoginOut);
        QVERIFY(exchange.wait(kWaitMs));
        QCOMPARE(
            exchange.body(),
            QByteArray("{\n    \"code\": 200,\n    \"errorSring\": \"other error\",\n    \"success\": false\n}\n"));
        // The log line names the account and the limit, so the text also proves that the value
        // from the install settings was used and not the default.
        QVERIFY(logcapture::count(QStringLiteral("doLogin: the sign-in of 2004 had no outcome in 1 s")) >= 1);
    }

    // The prompt's answer comes while the worker is still on its way to wait for it: it is taken.
    void appLoginEarlyPromptAnswer()
    {
        setSignedIn(QStringLiteral("2001"), SoftPhoneManager::LoginSuccessStatu);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        // The direct connection runs the lambda in the thread that emits the signal, inside the
        // emission. The worker therefore cannot begin to wait before the answer has been given,
        // which makes the order certain and not a matter of timing.
        const auto early = connect(
            m_commond, &WebCommond::accountSwitchingPromptShow, m_commond,
            [this](const QString &) {
                m_commond->closeAccountSwitchingPromptPage(false);
                // Until the command object has taken the answer on the main thread.
                QMetaObject::invokeMethod(m_commond, [] {}, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
        Exchange exchange(port(), "/appLogin?userId=" + base64("2002") + "&pwd=" + base64("pw"));
        // The result is kept and checked only after disconnect(). A failing QVERIFY placed first
        // would leave the connection in place, and later prompts would be answered with no.
        const bool answered = exchange.wait();
        disconnect(early);
        QVERIFY(answered);
        QCOMPARE(exchange.json().value(QStringLiteral("code")).toInt(), 601);
        QCOMPARE(exchange.json().value(QStringLiteral("errorSring")).toString(),
                 QStringLiteral("account switching prompt select false;"));
        QCOMPARE(logins.size(), 0);
    }

    // Nobody answers the prompt: the request is answered when its wait ends, and nobody is signed in.
    void appLoginPromptUnanswered()
    {
        {
            // Two seconds instead of the usual limit. The block writes the file before the request
            // is sent, and a second block removes the key before the result is checked, so that a
            // failure does not leave it behind.
            QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
            install.setValue(QStringLiteral("WEB_PROMPT_WAIT_SECONDS"), 2);
        }
        setSignedIn(QStringLiteral("2001"), SoftPhoneManager::LoginSuccessStatu);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        QueuedSignalSpy prompts(m_commond, &WebCommond::accountSwitchingPromptShow);
        Exchange exchange(port(), "/appLogin?userId=" + base64("2005") + "&pwd=" + base64("pw"));
        const bool answered = exchange.wait();
        {
            QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
            install.remove(QStringLiteral("WEB_PROMPT_WAIT_SECONDS"));
        }
        QVERIFY(answered);
        // The prompt is shown once and not repeated during the wait. The reply has the code 601,
        // as for a refusal, but a text of its own.
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(exchange.body(), QByteArray("{\n    \"code\": 601,\n    \"errorSring\": \"account switching prompt not answered;\",\n"
                                             "    \"success\": false\n}\n"));
        // A late answer reaches no request.
        m_commond->closeAccountSwitchingPromptPage(true);
        // Lets the late answer be handled before the count of logins is checked, so that a sign-in
        // started by it would be seen.
        QCoreApplication::processEvents();
        QCOMPARE(logins.size(), 0);
    }

    // Waiting sign-ins fill the pool; later one waits for the prompt. It holds its own worker only:
    // the other routes are answered meanwhile.
    void appLoginWaitHoldsOnlyItsWorker()
    {
        setSignedIn(QString(), SoftPhoneManager::LoginOut);
        QueuedSignalSpy logins(m_commond, &WebCommond::loginApp);
        std::vector<std::unique_ptr<Exchange>> waiting;
        // The requests are started without waiting for any of them. The vector owns them, since
        // they all have to stay open at the same time.
        for (int i = 0; i < 100; ++i)
            waiting.push_back(std::make_unique<Exchange>(port(), "/appLogin?userId=" + base64("2010") + "&pwd=" + base64("p")));
        // None of the requests can have been answered yet, so a hundred signals mean that a
        // hundred sign-ins are being handled side by side. With fewer workers the count would stop
        // short of 100 and the wait would fail.
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 100, kWaitMs);
        setSignedIn(QStringLiteral("2010"), SoftPhoneManager::LoginSuccessStatu);
        for (const auto &exchange : waiting) {
            QVERIFY(exchange->wait());
            QCOMPARE(exchange->json().value(QStringLiteral("success")).toBool(), true);
        }

        QueuedSignalSpy prompts(m_commond, &WebCommond::accountSwitchingPromptShow);
        // Account 2010 is signed in from the first half, so asking for 2011 brings up the prompt
        // and leaves this request waiting.
        Exchange prompted(port(), "/appLogin?userId=" + base64("2011") + "&pwd=" + base64("p"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kWaitMs);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(askRoute(port(), "/WebIsOnline"), QByteArray("{\"code\":\"200\",\"reason\":\"ok\"}"));
        // Shows that the sign-in was still waiting while the five replies came, and had not ended
        // before them.
        QVERIFY(!prompted.finished());
        m_commond->closeAccountSwitchingPromptPage(false);
        QVERIFY(prompted.wait());
        QCOMPARE(prompted.json().value(QStringLiteral("code")).toInt(), 601);
    }

    // ---- the internal web application --------------------------------------------------------------

    void internalAppAfterRegister()
    {
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port())));
        QVERIFY(connected.wait(kWaitMs));
        // The test learns from the log that a frame has been handled, so it counts the lines from
        // here and expects one more for each frame it sends.
        const int registers = logcapture::count(QStringLiteral("register ..."));
        // The user id contains a quote, 3001"x, which is escaped in the frame. The replies below
        // have to carry it as data and escape it again, or they could not be parsed.
        socket.sendTextMessage(
            QStringLiteral("{\"command\":\"register\",\"data\":{\"userid\":\"3001\\\"x\",\"pwd\":\"pw-1\",\"domain\":"
                           "\"dom.test\",\"sipaddr\":\"127.0.0.1\",\"port\":5060}}"));
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("register ...")), registers + 1, kWaitMs);

        // The password is compared with the one from the frame: "pw-2" is refused, "pw-1" is
        // accepted in the next request.
        auto wrong = ask("/internal_app/mobile/login.do?phone=3001&pwd=pw-2");
        QCOMPARE(wrong->json().value(QStringLiteral("errorStr")).toString(), QStringLiteral("LOGIN_PASSWRD_ERROR"));

        // The path has one more segment than the one before and reaches the same route. The login
        // is recognised within the path, not by the whole of it.
        auto login = ask("/internal_app/app/mobile/login.do?phone=3001&pwd=pw-1");
        // This reply is written in compact form, unlike the indented one of "/settings".
        QVERIFY(!login->body().contains('\n'));
        const QJsonObject document = login->json();
        QCOMPARE(document.value(QStringLiteral("type")).toInt(), 1004);
        QCOMPARE(document.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(document.value(QStringLiteral("phoneUserExtConfigList")).toArray().size(), 0);
        const QJsonObject user = document.value(QStringLiteral("userList")).toArray().first().toObject();
        for (const char *member : {"m_name", "m_nick_name", "m_phone", "m_phone_number"})
            QCOMPARE(user.value(QLatin1String(member)).toString(), QStringLiteral("3001\"x"));
        QCOMPARE(user.value(QStringLiteral("m_sex")).toString(), QStringLiteral("B"));
        QCOMPARE(user.value(QStringLiteral("renter")).toObject().value(QStringLiteral("m_domain")).toString(),
                 QStringLiteral("dom.test"));
        QVERIFY(QDateTime::fromString(user.value(QStringLiteral("m_pwd_modify_time")).toString(),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    .isValid());
        const QJsonObject signedIn = document.value(QStringLiteral("user")).toObject();
        QCOMPARE(signedIn.value(QStringLiteral("phone")).toString(), QStringLiteral("3001\"x"));
        QCOMPARE(signedIn.value(QStringLiteral("name")).toString(), QStringLiteral("3001\"x"));
        QCOMPARE(signedIn.value(QStringLiteral("sex")).toString(), QStringLiteral("B"));
        QStringList ids;
        QString home;
        // Each parameter must have twelve members, and its value must be a string even where it
        // means a number. The ids are collected in order, and the home address is picked out on
        // the way.
        for (const QJsonValue &row : document.value(QStringLiteral("sysParams")).toArray()) {
            const QJsonObject parameter = row.toObject();
            QCOMPARE(parameter.size(), 12);
            QVERIFY(parameter.value(QStringLiteral("value")).isString());
            ids << parameter.value(QStringLiteral("id")).toString();
            if (ids.last() == QLatin1String("appHomeUrl"))
                home = parameter.value(QStringLiteral("value")).toString();
        }
        // Number, spelling and order of the parameters are all fixed by this comparison, including
        // the entry that begins with a capital letter in the middle of the list.
        QCOMPARE(ids, (QStringList {"AppHomeKnowledgeTask", "appHomeUrl", "auditLogBackUpMonth", "auditLogRetainYear",
                                    "clockApplySendEmailAfterApprove", "clockApplySendEmailToApprover", "ClockTask",
                                    "loginPageNeedValidCode", "phoneUserModifyNameLimitDays", "pwdValidDays",
                                    "sessionTimeOut", "showAboutOnIndexPage", "showCompanyOnPhoneUser",
                                    "showModuleOnAuditLogList", "showRegistFromOnPhoneUser",
                                    "showUserTypeOnAuditLogList", "topicSiteUrl"}));
        // The address the server holds, never a name that may lead to another user's listener.
        QCOMPARE(home, QStringLiteral("http://127.0.0.1:%1/home.html").arg(port()));

        // Here there is text before and behind the part that names the route, and the binding is
        // still found. The comparison of QJsonObject ignores member order but allows no additional
        // member.
        auto bind = ask("/internal_app/x/mobile/queryBindByPhone.do/y");
        QCOMPARE(bind->json(), (QJsonObject {{"type", 1005}, {"success", true}, {"spId", "3001\"x"}, {"spPwd", "pw-1"},
                                             {"spPhone", "3001\"x"}, {"m_domain", "dom.test"}}));

        // The program's own form client, as the internal application's pages post.
        HttpHandle client;
        client.setNeedCookie(false);
        QSignalSpy answers(&client, &HttpHandle::codeSignal);
        // Values and names are passed as two lists separated by commas and matched by position. In
        // the second call "3001,pw-1" goes with "phone,pwd". The reply text is the second argument
        // of codeSignal.
        client.httpRequestFun(QStringLiteral("http://127.0.0.1:%1/internal_app/mobile/queryBindByPhone.do").arg(port()),
                              QStringLiteral("3001"), QStringLiteral("phone"));
        QVERIFY(answers.wait(kWaitMs));
        QCOMPARE(QJsonDocument::fromJson(answers.last().at(1).toString().toUtf8()).object().value(QStringLiteral("spPwd")).toString(),
                 QStringLiteral("pw-1"));
        client.httpRequestFun(QStringLiteral("http://127.0.0.1:%1/internal_app/mobile/login.do").arg(port()),
                              QStringLiteral("3001,pw-1"), QStringLiteral("phone,pwd"));
        QVERIFY(answers.wait(kWaitMs));
        QCOMPARE(QJsonDocument::fromJson(answers.last().at(1).toString().toUtf8()).object().value(QStringLiteral("type")).toInt(),
                 1004);
        QVERIFY(answers.last().at(1).toString().contains(QLatin1String("sysParams")));

        // A later frame replaces the account; one without "data" empties it.
        socket.sendTextMessage(QStringLiteral("{\"command\":\"register\",\"data\":{\"userid\":\"3002\",\"pwd\":\"pw-2\"}}"));
        // The next request may only be sent when the frame has been handled, since the socket and
        // the HTTP request are independent connections with no order between them.
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("register ...")), registers + 2, kWaitMs);
        QCOMPARE(ask("/internal_app/mobile/queryBindByPhone.do")->json().value(QStringLiteral("spId")).toString(),
                 QStringLiteral("3002"));
        socket.sendTextMessage(QStringLiteral("{\"command\":\"register\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("register ...")), registers + 3, kWaitMs);
        QCOMPARE(ask("/internal_app/mobile/queryBindByPhone.do")->json().value(QStringLiteral("errorStr")).toString(),
                 QStringLiteral("sip not exists"));
        // The password was in a frame, in queries, in a form and in replies. None of these ways
        // may have written it to the log.
        QCOMPARE(logcapture::count(QStringLiteral("pw-1")), 0);
    }

    // ---- the earlier handlers, which nothing calls -------------------------------------------------

    // Registration: a profile whose application addresses point at this server, the account in the
    // user's settings, and the pages asked to sign in again.
    void earlierRegistration()
    {
        // doRegister() and its signal run in the test's own thread, so a plain QSignalSpy is
        // enough and the count can be compared directly after the call.
        QSignalSpy relogin(m_commond, &WebCommond::reloginZorvik);
        QJsonObject data {{"sipaddr", "10.0.0.5"}, {"port", 5070}, {"userid", "4001"}, {"pwd", "pw-reg-5"}, {"domain", "reg.test"}};
        QVERIFY(m_commond->doRegister(data));
        QCOMPARE(relogin.count(), 1);
        // The registration has made a new default profile. The SIP part comes from the data, while
        // the application addresses lead to this server with its real port, so the internal
        // application's requests come back here.
        const ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
        QCOMPARE(profile.profile_name, QStringLiteral("WebAdded"));
        QCOMPARE(profile.sipServer.serverAddr, QStringLiteral("10.0.0.5"));
        QCOMPARE(profile.sipServer.port, 5070);
        QCOMPARE(profile.sipServer.domain, QStringLiteral("reg.test"));
        QCOMPARE(profile.assServer.serverAddr, QStringLiteral("127.0.0.1"));
        QCOMPARE(profile.assServer.port, port());
        QCOMPARE(profile.appServerBaseUrl, QStringLiteral("http://127.0.0.1:%1/internal_app/").arg(port()));
        // The account is stored in the user's settings as well as the profile, since the sign-in
        // reads it from there. The values stay after the test.
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("phone")).toString(), QStringLiteral("4001"));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QStringLiteral("pw-reg-5"));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("no_contacts")).toString(), QStringLiteral("yes"));
        QVERIFY(logcapture::count(QStringLiteral("usreid: 4001")) > 0);
        QCOMPARE(logcapture::count(QStringLiteral("pw-reg-5")), 0);
    }

    // The call-state slots send their frames to every open connection.
    void earlierCallStateFrames()
    {
        QWebSocket socket;
        QSignalSpy frames(&socket, &QWebSocket::textMessageReceived);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port())));
        // The greeting shows that the connection is open and known to the server. Frames sent
        // before that would miss this socket. It takes index 0, so the expected frames start at
        // index 1.
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWaitMs); // the greeting
        // Twelve slots are called but only ten frames are expected: the last two, for connection
        // quality and the video stream, send nothing. The order of the calls is the order of the
        // frames.
        m_commond->callIsMakingSlot(QStringLiteral("2002"), 1);
        m_commond->callIsAnsweredSlot(QStringLiteral("2002"), 1);
        m_commond->callIsEndedSlot(QStringLiteral("2002"), 1, 486);
        m_commond->callingIsComingSlot(QStringLiteral("2003"), QStringLiteral("Ann"), 2, 0, QString());
        m_commond->callMediaIsRuningSlot(QStringLiteral("2003"), 2);
        m_commond->inComingCallHasVideoSlot(QStringLiteral("2004"));
        m_commond->inComingCallHasOnlyVoiceSlot(QStringLiteral("2005"));
        m_commond->registerSipStatusChanged(false, QStringLiteral("2001"), 403);
        m_commond->registerSipStatusChanged(true, QStringLiteral("2001"), 200);
        // The reason depends on the code: 403 and 200 have texts of their own, 480 gets the
        // general one.
        m_commond->registerSipStatusChanged(false, QStringLiteral("2001"), 480);
        m_commond->sipConnectionQualitySlot(3, 0);
        m_commond->videoStreamIsRuning();
        const QStringList expected {
            "{\"command\":\"makecall\",\"num\":\"2002\",\"state\":\"拨号成功\"}",
            "{\"command\":\"callstate\",\"num\":\"2002\",\"state\":7,\"status\":\"Answered\",\"time\":\"T\"}",
            "{\"causeCode\":486,\"command\":\"callstate\",\"num\":\"2002\",\"state\":3,\"status\":\"Ended\",\"time\":"
            "\"T\"}",
            "{\"command\":\"callstate\",\"name\":\"Ann\",\"num\":\"2003\",\"state\":\"Incoming\",\"time\":\"T\"}",
            "{\"command\":\"callstate\",\"num\":\"2003\",\"state\":\"MediaIsRuning\",\"time\":\"T\"}",
            "{\"command\":\"callstate\",\"num\":\"2004\",\"state\":\"ComingCallHasVideo\",\"time\":\"T\"}",
            "{\"command\":\"callstate\",\"num\":\"2005\",\"state\":\"ComingCallHasOnlyVoice\",\"time\":\"T\"}",
            "{\"code\":403,\"command\":\"register\",\"reason\":\"密码出错\"}",
            "{\"code\":200,\"command\":\"register\",\"reason\":\"SDK 初始化成功\"}",
            "{\"code\":480,\"command\":\"register\",\"reason\":\"未知错误\"}",
        };
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1 + expected.size(), kWaitMs);
        // The frames carry the current time, which cannot be known beforehand. A time in the right
        // format is replaced by "T"; one in another format stays and makes the comparison fail.
        const QRegularExpression time(QStringLiteral("\"time\":\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\""));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(frames.at(i + 1).first().toString().replace(time, QStringLiteral("\"time\":\"T\"")), expected.at(i));
        // Waits a little longer, so that an additional frame, for instance from the last two
        // slots, would still arrive and be counted.
        QTest::qWait(200);
        QCOMPARE(frames.size(), 1 + expected.size());
    }

    // The form-based profile handler: hostile names and values change only the settings object's own
    // columns, to exactly the values given.
    void earlierSettingsForm()
    {
        // The row with id 3 has to exist before the test; it is the one that is changed. The copy
        // of it becomes the expected result once the two changed columns are put in.
        const QJsonObject before = profileWhere(QStringLiteral("id"), 3);
        QVERIFY(!before.isEmpty());
        const QJsonArray othersBefore = profiles();
        // Only profile_name and sip_domain are expected to take effect. The made-up column name,
        // the text given for directsip, the foreign id 99 and pwd must leave the row as it was.
        // The quotes and dashes in the name have to be stored as plain characters.
        work_request change = formRequest("action=change&profile_id=3&profile_name=It's \"q\"; --&x' OR 1=1 --=a"
                                          "&directsip=1 OR 1=1&sip_domain=form.test&id=99&pwd=pw-form-3");
        QJsonArray listed;
        QVERIFY(m_commond->doSettings(change, listed));
        QJsonObject expected = before;
        expected.insert(QStringLiteral("profile_name"), QStringLiteral("It's \"q\"; --"));
        expected.insert(QStringLiteral("sip_domain"), QStringLiteral("form.test"));
        const QJsonArray after = profiles();
        QCOMPARE(listed, after);
        QCOMPARE(after.size(), othersBefore.size());
        // Compares row by row at the same position, so the change may neither reorder the list nor
        // touch another profile. A condition that got into the statement would show as changes in
        // the other rows.
        for (int i = 0; i < after.size(); ++i) {
            const QJsonObject row = after.at(i).toObject();
            QCOMPARE(row, row.value(QStringLiteral("id")).toInt() == 3 ? expected : othersBefore.at(i).toObject());
        }
        QCOMPARE(logcapture::count(QStringLiteral("pw-form-3")), 0);

        work_request create = formRequest("action=create&profile_name=Form one");
        QVERIFY(m_commond->doSettings(create, listed));
        // The id is given by the database when the profile is created, so it is looked up by name
        // to build the request that deletes it.
        const QJsonObject made = profileWhere(QStringLiteral("profile_name"), QStringLiteral("Form one"));
        QVERIFY(!made.isEmpty());
        work_request remove = formRequest("action=delete&profile_id=" + QByteArray::number(made.value(QStringLiteral("id")).toInt()));
        QVERIFY(m_commond->doSettings(remove, listed));
        // After the deletion the name is gone again, and the list returned by the handler has to
        // agree with a freshly loaded one.
        QVERIFY(profileWhere(QStringLiteral("profile_name"), QStringLiteral("Form one")).isEmpty());
        QCOMPARE(listed, profiles());
    }
};

// The tests need PhoneQApplication as their application object, since the settings and the command
// object are used as in the program. The include below is needed because the class with Q_OBJECT
// is declared in a .cpp file.
FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestWebRoutes)

#include "tst_webroutes.moc"
