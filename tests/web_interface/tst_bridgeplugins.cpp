/*
 * Runs the bridge plug-ins and their page scripts in plain QJSEngine pages, with no web view. For
 * the C++ side, a test calls a plug-in with a pair of callback ids, the plug-in emits
 * Cordova::javaScriptExecNeeded, and AnswerPage evaluates that script and keeps what the callback
 * received. For the script side, ScriptPage loads scripts from the resources and notes what a page
 * object hands to Cordova.exec. Plug-ins are reached through instance() and outlive a single test,
 * while the page and dialog helpers live for one test and undo their global hooks when destroyed.
 * The order of the tests matters, because the first one checks which plug-ins are not registered
 * yet.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "common/filedialogs.h"
#include "web_interface/briologin.h"
#include "web_interface/camera.h"
#include "web_interface/compass.h"
#include "web_interface/console.h"
#include "web_interface/cordova.h"
#include "web_interface/media.h"
#include "web_interface/notification.h"
#include "web_interface/pluginregistry.h"
#include "web_interface/snsshare.h"
#include "web_interface/thirdauth.h"

#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QMediaPlayer>
#include <QtTest>

namespace {
// A page after the handshake: every answer script the plug-ins emit runs in it, and its
// Cordova.callback records what each id received.
struct AnswerPage
{
    QJSEngine engine;
    // Kept so that the destructor can end it: the lambda is connected without a context object, so
    // Qt would not cut the connection when the page goes away.
    QMetaObject::Connection connection;

    AnswerPage()
    {
        // "hit" is declared without a value on purpose. A script smuggled in through answer data
        // would set it, and outsideSignInResult checks that it is still undefined.
        engine.evaluate(QStringLiteral(
            "var hit; var Cordova = { answers: [],"
            "  callback: function (id) {"
            "    this.answers.push({ id: id, args: Array.prototype.slice.call(arguments, 1) }); } };"));
        // Without a context object the lambda runs directly inside the emit, so an answer emitted
        // during a plug-in call is recorded before that call returns and the tests need no
        // waiting. The target object is ignored: a page records answers meant for any view.
        connection = QObject::connect(Cordova::instance(), &Cordova::javaScriptExecNeeded,
                                      [this](const QString &js, QObject *) {
                                          // A script that does not parse records no answer, so the
                                          // test fails later on a missing entry; the warning tells
                                          // why.
                                          const QJSValue result = engine.evaluate(js);
                                          if (result.isError())
                                              qWarning().noquote() << "answer failed:" << result.toString();
                                      });
    }
    // The lambda uses this page's engine, so the connection has to end before the members are
    // destroyed; a later emit would otherwise reach a dead object.
    ~AnswerPage() { QObject::disconnect(connection); }

    // The answers so far as JSON text: [{"id":…,"args":[…]},…].
    QString answers() { return engine.evaluate(QStringLiteral("JSON.stringify(Cordova.answers)")).toString(); }
};

// A page with the bridge's real scripts over a document stand-in; exec records instead of posting.
struct ScriptPage
{
    QJSEngine engine;

    // The order counts: first the browser globals, then cordova.js, then the scripts under test,
    // and last the recording exec, which would be overwritten if it were set before cordova.js
    // defines Cordova.
    explicit ScriptPage(const QStringList &scripts)
    {
        // "window" is the global object itself, so a test that sets window.confirm or
        // window.qmlWrapper also sets the bare global name.
        engine.evaluate(QStringLiteral(
            "var window = this; var navigator = {}; var logged = []; var console = { log: function (m) { logged.push(m); } };"
            "var document = { addEventListener: function () {}, removeEventListener: function () {},"
            "  dispatchEvent: function () {} };"));
        for (const QString &name : QStringList {QStringLiteral("cordova.js")} + scripts) {
            QFile file(QStringLiteral(":/pluginjs/") + name);
            // A missing or broken script stops the whole program, since a constructor cannot fail
            // a single test row in a useful way.
            if (!file.open(QIODevice::ReadOnly))
                qFatal("no %s", qPrintable(name));
            // The name is passed along so that script errors and their stack name the file they
            // come from.
            const QJSValue loaded = engine.evaluate(QString::fromUtf8(file.readAll()), name);
            if (loaded.isError())
                qFatal("%s: %s", qPrintable(name), qPrintable(loaded.toString()));
        }
        // Like a bridge that knows its plug-ins, this exec refuses an id that is not enabled: it
        // returns false and records nothing, so tests call Cordova.enablePlugin first. Callbacks
        // are kept as typeof text, where null shows as "object" and a function as "function".
        engine.evaluate(QStringLiteral(
            "var sent = [];"
            "Cordova.exec = function (ok, fail, plugin, func, params) {"
            "  if (Cordova.plugins[plugin] !== true) return false;"
            "  sent.push({ ok: typeof ok, fail: typeof fail, plugin: plugin, func: func, params: params });"
            "  return true; };"));
    }
    // Errors come back as the returned value and are not reported here; the caller has to check
    // isError() or compare the result.
    QJSValue run(const QString &script) { return engine.evaluate(script); }
};

// The user at the picture dialog: each answer in turn (empty: cancel); "nested" asks the camera
// again from inside the dialog, as a second page request would arrive while the first one waits.
struct PictureUser
{
    QStringList answers;
    // Counts requests of every kind, so a dialog of the wrong kind shows up too.
    int asked = 0;
    // Runs once, while the first picture request is still waiting.
    std::function<void()> whileOpen;

    PictureUser()
    {
        // The handler is global and captures this object, so two of these must not be alive at
        // once: the second would replace the first, and the destruction of either would clear the
        // handler.
        FileDialogs::setHandler([this](const FileDialogs::Request &request) {
            ++asked;
            if (request.kind != FileDialogs::OpenPicture)
                return QString();
            if (whileOpen) {
                // Cleared before the call because the nested request enters this same handler
                // again; otherwise it would nest without end.
                auto again = whileOpen;
                whileOpen = nullptr;
                again();
            }
            // Taken after the nested call returns, so the inner request gets the first answer and
            // the outer one the next.
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    ~PictureUser() { FileDialogs::setHandler({}); }
};
} // namespace

class TestBridgePlugins : public QObject
{
    Q_OBJECT
    QString m_picture;

private slots:
    void initTestCase();

    // Has to stay first: later tests call instance() on the camera, login, share and sign-in
    // plug-ins, and this one checks that they are not registered before that.
    void madeBeforeMainOrAtStartUp();
    void cameraAnswersThePickedPicture_data();
    void cameraAnswersThePickedPicture();
    void cameraAnswersOnlyTheLatestRequest();
    void mediaAndBeepKeepOnePlayer();
    void compassAnswersEachCallAtOnce();
    void consoleWritesTheLog();
    void loginResultAnswersOnce();
    void outsideSignInResult_data();
    void outsideSignInResult();
    void shareReportsFailure();
    void pageObjectsCallTheirHostOperations_data();
    void pageObjectsCallTheirHostOperations();
    void notificationConfirm();
};

void TestBridgePlugins::initTestCase()
{
    // Installed before the tests run, because consoleWritesTheLog counts entries in the captured
    // log.
    logcapture::install();
    m_picture = TestEnvironment::current()->home() + QStringLiteral("/chosen.png");
    // The 40 x 30 size is what cameraAnswersThePickedPicture expects of the saved copy.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(m_picture));
}

// The plug-ins the program makes at start-up do not exist before; the others exist before main.
void TestBridgePlugins::madeBeforeMainOrAtStartUp()
{
    PluginRegistry *registry = PluginRegistry::getRegistry();
    for (const char *id : {"com.cordova.Compass", "com.cordova.Device", "com.cordova.File", "com.cordova.Media",
                           "com.cordova.Notification", "com.cordova.Console", "com.cordova.WebSdk"})
        QVERIFY2(registry->getPlugin(QLatin1String(id)), id);
    // This check must come before the instance() calls below, which are what brings the camera and
    // share plug-ins into the registry.
    for (const char *id : {"com.cordova.Camera", "com.cordova.BrioLogin", "com.cordova.SnsShare",
                           "com.cordova.ThirdAuth"})
        QVERIFY2(!registry->getPlugin(QLatin1String(id)), id);
    // Held as base class pointers because QCOMPARE wants the same type on both sides.
    CPlugin *const camera = Camera::instance();
    CPlugin *const share = SnsShare::instance();
    QCOMPARE(registry->getPlugin(QStringLiteral("com.cordova.Camera")), camera);
    QCOMPARE(registry->getPlugin(QStringLiteral("com.cordova.SnsShare")), share);
}

// Both source types must lead to the same OpenPicture dialog: PictureUser answers another kind
// with a cancel, and the second row would then miss its picture argument.
void TestBridgePlugins::cameraAnswersThePickedPicture_data()
{
    QTest::addColumn<int>("sourceType");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("from the library") << 0 << false;
    QTest::newRow("asked from the camera, same dialog") << 1 << false;
    QTest::newRow("cancelled") << 0 << true;
}

void TestBridgePlugins::cameraAnswersThePickedPicture()
{
    QFETCH(int, sourceType);
    QFETCH(bool, cancel);
    AnswerPage page;
    PictureUser user;
    if (!cancel)
        user.answers << m_picture;

    // Two different ids show which callback is answered. Both outcomes go to 4, the first id; 5 is
    // never answered.
    Camera::instance()->getPicture(4, 5, {{QStringLiteral("sourceType"), sourceType}});

    QCOMPARE(user.asked, 1);
    const QJSValue answers = page.engine.evaluate(QStringLiteral("Cordova.answers"));
    QCOMPARE(answers.property(QStringLiteral("length")).toInt(), 1);
    QCOMPARE(answers.property(0).property(QStringLiteral("id")).toInt(), 4);
    const QJSValue args = answers.property(0).property(QStringLiteral("args"));
    // A cancel is told by an answer without arguments, not by the second id.
    if (cancel) {
        QCOMPARE(args.property(QStringLiteral("length")).toInt(), 0);
        return;
    }
    QCOMPARE(args.property(QStringLiteral("length")).toInt(), 1);
    // The saved copy, a JPEG of the picture, not the picture the user chose.
    const QString saved = args.property(0).toString();
    QVERIFY(saved != m_picture);
    QVERIFY(saved.endsWith(QLatin1String(".jpg")));
    // An unreadable file would give a null image of size 0 x 0, so this also proves that the copy
    // exists and can be decoded.
    QCOMPARE(QImage(saved).size(), QSize(40, 30));
}

// A second request while the first waits for the user takes the answer: one answer, to it.
void TestBridgePlugins::cameraAnswersOnlyTheLatestRequest()
{
    AnswerPage page;
    PictureUser user;
    // The nested request, with ids 2 and 3, takes m_picture, and the outer one, with ids 0 and 1,
    // then gets the empty string, a cancel.
    user.answers << m_picture << QString();
    user.whileOpen = [] { Camera::instance()->getPicture(2, 3, {}); };

    Camera::instance()->getPicture(0, 1, {});

    QCOMPARE(user.asked, 2);
    const QJSValue answers = page.engine.evaluate(QStringLiteral("Cordova.answers"));
    // The outer request's cancel adds no entry, although a cancelled request on its own is
    // answered with empty arguments.
    QCOMPARE(answers.property(QStringLiteral("length")).toInt(), 1);
    QCOMPARE(answers.property(0).property(QStringLiteral("id")).toInt(), 2);
    QVERIFY(answers.property(0).property(QStringLiteral("args")).property(0).toString().endsWith(".jpg"));
}

void TestBridgePlugins::mediaAndBeepKeepOnePlayer()
{
    AnswerPage page;
    Media *media = Media::instance();
    // With no media opened yet the position is answered as the text "0", not as a number.
    media->getCurrentPosition(6, 7, {});
    QCOMPARE(page.answers(), QStringLiteral(R"([{"id":6,"args":["0"]}])"));

    const QString source = TestEnvironment::current()->home() + QStringLiteral("/none.wav");
    // Opening twice must reuse the player: the players are counted as children of the plug-in, so
    // a second one would make the count 2.
    media->openMedia(0, 1, {{QStringLiteral("source"), source}});
    media->openMedia(0, 1, {{QStringLiteral("source"), source}});
    QCOMPARE(media->findChildren<QMediaPlayer *>().size(), 1);
    QCOMPARE(media->findChildren<QMediaPlayer *>().first()->media().request().url(), QUrl::fromLocalFile(source));
    QCOMPARE(media->getDuration(0, 1, {}), 0L);

    Notification *notification = Notification::instance();
    // The last argument is the number of beeps; a repeated call with another count must keep the
    // one player as well.
    notification->beep(0, 1, 3);
    notification->beep(0, 1, 1);
    const QList<QMediaPlayer *> players = notification->findChildren<QMediaPlayer *>();
    QCOMPARE(players.size(), 1);
    QCOMPARE(players.first()->media().request().url(), QUrl::fromLocalFile(QLatin1String(Notification::kBeepFile)));
    // Neither answers anything but the position.
    QCOMPARE(page.answers(), QStringLiteral(R"([{"id":6,"args":["0"]}])"));
}

void TestBridgePlugins::compassAnswersEachCallAtOnce()
{
    AnswerPage page;
    Compass::instance()->init();
    Compass::instance()->getCurrentHeading(0, 1, {});
    // The heading arrives as the text of an expression, not as an object, and its spacing is
    // compared exactly, so a change of blanks in the plug-in fails here.
    QCOMPARE(page.answers(), QStringLiteral("[{\"id\":0,\"args\":[\"CompassHeading.cast( 0, 0,0,  0  )\"]}]"));
    Compass::instance()->getCurrentHeading(2, 3, {});
    // The first id was answered and forgotten: the second call answers its own id only.
    QCOMPARE(page.engine.evaluate(QStringLiteral("Cordova.answers.map(function (a) { return a.id; }).join()"))
                 .toString(),
             QStringLiteral("0,2"));
}

void TestBridgePlugins::consoleWritesTheLog()
{
    Console::instance()->log(0, 1, QStringLiteral("from the page"));
    QCOMPARE(logcapture::count(QStringLiteral("[console.log] from the page")), 1);
}

void TestBridgePlugins::loginResultAnswersOnce()
{
    AnswerPage page;
    BrioLogin *login = BrioLogin::instance();
    // Both kinds of quotes and a closing script tag, to show that the value reaches the page
    // unchanged inside the generated script.
    const QVariantMap result {{QStringLiteral("token_kind"), QStringLiteral("it's \"q\"</script>")},
                              {QStringLiteral("code"), 0}};
    // No login has been asked for yet, so the result has no id to go to and is dropped.
    login->dispatchedRecieved(QStringLiteral("BrioLogin.result"), result);
    QCOMPARE(page.answers(), QStringLiteral("[]"));

    login->brio_login(8, 9, {{QStringLiteral("firstLogin"), true}});
    // A message under another name is ignored and does not use up the waiting request: the next
    // one, with the right name, is still answered.
    login->dispatchedRecieved(QStringLiteral("ThirdAuth.result"), result);
    QCOMPARE(page.answers(), QStringLiteral("[]"));
    login->dispatchedRecieved(QStringLiteral("BrioLogin.result"), result);
    // The first result used up id 8, so this repeat adds nothing.
    login->dispatchedRecieved(QStringLiteral("BrioLogin.result"), result);
    // QVariantMap sorts its keys, so "code" comes before "token_kind" although the test lists them
    // the other way round.
    QCOMPARE(page.answers(),
             QStringLiteral("[{\"id\":8,\"args\":[{\"code\":0,\"token_kind\":\"it's \\\"q\\\"</script>\"}]}]"));
}

// Except for the script row, which is kept as is, the rows after the first hold data that cannot
// be read as JSON; they become an empty object while "result" is still delivered.
void TestBridgePlugins::outsideSignInResult_data()
{
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("answer");

    const QString result = QStringLiteral(R"("result":"ok")");
    // Keys come out sorted: "n" before "openid", and "data" before "result".
    QTest::newRow("JSON object text") << QVariant(QStringLiteral(R"({"openid":"o1","n":[1,2]})"))
                                      << QStringLiteral(R"({"data":{"n":[1,2],"openid":"o1"},)") + result + "}";
    QTest::newRow("not JSON") << QVariant(QStringLiteral("{openid: o1")) << R"({"data":{},)" + result + "}";
    // A repeated member makes the whole text invalid; the last value does not win.
    QTest::newRow("a member named twice") << QVariant(QStringLiteral(R"({"a":1,"a":2})"))
                                          << R"({"data":{},)" + result + "}";
    // Given as bytes, since 0xff and 0xfe cannot occur in UTF-8 and a QString would not hold them
    // as such.
    QTest::newRow("invalid UTF-8") << QVariant(QByteArray("{\"a\":\"\xff\xfe\"}")) << R"({"data":{},)" + result + "}";
    // Pasted unescaped into a quoted argument, this value would close the string and the call and
    // then run hit=1.
    QTest::newRow("script in a value") << QVariant(QStringLiteral("{\"a\":\"');hit=1;('\\\"</script>\"}"))
                                       << QStringLiteral("{\"data\":{\"a\":\"');hit=1;('\\\"</script>\"},") + result + "}";
}

void TestBridgePlugins::outsideSignInResult()
{
    QFETCH(QVariant, data);
    QFETCH(QString, answer);
    AnswerPage page;
    ThirdAuth *auth = ThirdAuth::instance();
    auth->third_auth(12, 13, {});
    const QVariantMap message {{QStringLiteral("result"), QStringLiteral("ok")}, {QStringLiteral("data"), data}};
    // The login's message name must not reach this plug-in, and the second ThirdAuth.result below
    // must find no waiting request, so one answer is left.
    auth->dispatchedRecieved(QStringLiteral("BrioLogin.result"), message);
    auth->dispatchedRecieved(QStringLiteral("ThirdAuth.result"), message);
    auth->dispatchedRecieved(QStringLiteral("ThirdAuth.result"), message);
    QCOMPARE(page.answers(), QStringLiteral(R"([{"id":12,"args":[)") + answer + QStringLiteral("]}]"));
    QVERIFY(page.engine.evaluate(QStringLiteral("hit")).isUndefined());
}

void TestBridgePlugins::shareReportsFailure()
{
    AnswerPage page;
    SnsShare *share = SnsShare::instance();
    // Created before the calls, so the zero count below covers all five of them.
    QSignalSpy results(share, &SnsShare::result_code_signal);
    QVERIFY(!share->sns_share_to_wechat_friend());
    QVERIFY(!share->sns_share_to_wechat_friend_circle());
    QVERIFY(!share->sns_share_to_tencent_qq());
    QVERIFY(!share->sns_share_to_sina_weibo());
    share->sns_share(0, 1, {{QStringLiteral("platform"), QStringLiteral("QQ")}});
    QCOMPARE(page.answers(), QStringLiteral("[]"));
    QCOMPARE(results.count(), 0);
    const QVariantMap request = SnsShare::shareRequest(QStringLiteral("SINA"));
    QCOMPARE(request.value(QStringLiteral("platform")).toString(), QStringLiteral("SINA"));
    QCOMPARE(request.value(QStringLiteral("weburl")).toString(), QString::fromLatin1(SnsShare::kDownloadPage));
    // keys() is sorted, so the list is in alphabetical order; comparing it whole also catches an
    // added or missing entry.
    QCOMPARE(request.keys(), (QStringList {QStringLiteral("desc"), QStringLiteral("platform"), QStringLiteral("title"),
                                           QStringLiteral("weburl")}));
}

// The last column is written as plugin/operation/success/failure/parameters, and it is empty where
// nothing may be sent. In the camera row the page passes null as failure function, yet "function"
// reaches exec, so the page object puts in one of its own.
void TestBridgePlugins::pageObjectsCallTheirHostOperations_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("call");
    // What reaches exec: plugin, host operation, callback kinds and parameters.
    QTest::addColumn<QString>("sent");

    QTest::newRow("camera") << "camera.js" << "com.cordova.Camera"
                            << "navigator.camera.getPicture(function () {}, null, { sourceType: 1 })"
                            << R"(com.cordova.Camera/getPicture/function/function/[{"sourceType":1}])";
    QTest::newRow("camera without success") << "camera.js" << "com.cordova.Camera"
                                            << "navigator.camera.getPicture(null, function () {}, {})"
                                            << "";
    // "object" twice is typeof null: a beep takes no callbacks.
    QTest::newRow("beep") << "notification.js" << "com.cordova.Notification" << "navigator.notification.beep(3)"
                          << "com.cordova.Notification/beep/object/object/[3]";
    QTest::newRow("beep without count") << "notification.js" << "com.cordova.Notification"
                                        << "navigator.notification.beep()"
                                        << "com.cordova.Notification/beep/object/object/[1]";
    QTest::newRow("login") << "briologin.js" << "com.cordova.BrioLogin"
                           << "navigator.BrioLogin.login(function () {}, undefined, { firstLogin: true })"
                           << R"(com.cordova.BrioLogin/brio_login/function/function/[{"firstLogin":true}])";
    QTest::newRow("https login") << "briologin.js" << "com.cordova.BrioLogin"
                                 << "navigator.BrioLogin.https_trans(function () {})"
                                 << "com.cordova.BrioLogin/https_trans/function/function/[{}]";
    QTest::newRow("share") << "snsshare.js" << "com.cordova.SnsShare"
                           << "navigator.SnsShare.share(function () {}, null, { platform: SnsShare.Platform.PPLAT_QQ })"
                           << R"(com.cordova.SnsShare/sns_share/function/function/[{"platform":"QQ"}])";
    QTest::newRow("outside sign-in") << "thirdauth.js" << "com.cordova.ThirdAuth"
                                     << "navigator.ThirdAuth.auth(function () {}, null, "
                                        "{ platform: ThirdAuth.Platform.PPLAT_WEIXIN, cmd: ThirdAuth.Command.CMD_AUTH })"
                                     << R"(com.cordova.ThirdAuth/third_auth/function/function/[{"platform":"WEIXIN","cmd":"AUTH"}])";
    // The plug-in id merely fills the column here; the test checks the value of the expression
    // instead.
    QTest::newRow("geolocation never installed") << "geolocation.js" << "com.cordova.Camera"
                                                 << "typeof navigator.geolocation" << "";
}

// Each page object exists once its plug-in is enabled and calls its host operation with the
// page's options; a call without a success function sends nothing.
void TestBridgePlugins::pageObjectsCallTheirHostOperations()
{
    QFETCH(QString, script);
    QFETCH(QString, plugin);
    QFETCH(QString, call);
    QFETCH(QString, sent);
    ScriptPage page({script});
    // stringLiteral turns the id into a quoted script string, so it can be put into the call as it
    // is.
    page.run(QStringLiteral("Cordova.enablePlugin(%1)").arg(CPlugin::stringLiteral(plugin)));
    const QJSValue result = page.run(call);
    // A page object that was not installed shows up here as a script error, before the comparison
    // of what was sent.
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    if (script == QLatin1String("geolocation.js"))
        QCOMPARE(result.toString(), QStringLiteral("undefined"));
    // One line for each recorded call; with none the join gives an empty string, which matches the
    // rows that expect nothing.
    QCOMPARE(page.run(QStringLiteral("sent.map(function (s) { return [s.plugin, s.func, s.ok, s.fail,"
                                     " JSON.stringify(s.params)].join('/'); }).join('\\n')"))
                 .toString(),
             sent);
}

void TestBridgePlugins::notificationConfirm()
{
    ScriptPage page({QStringLiteral("notification.js"), QStringLiteral("device.js")});
    // While there is no qmlWrapper, window.confirm decides: true gives button 1, false gives
    // button 2. Once qmlWrapper exists, the question goes to callConfirm and the function waits
    // until Callback(1) delivers the button, which makes 1,2,1.
    page.run(QStringLiteral("Cordova.enablePlugin('com.cordova.Notification'); Cordova.enablePlugin('com.cordova.Device');"
                            "var buttons = []; var answer = true; window.confirm = function () { return answer; };"
                            "function record(b) { buttons.push(b); }"
                            "navigator.notification.confirm('sure?', record); answer = false;"
                            "navigator.notification.confirm('sure?', record);"
                            "var asked = []; window.qmlWrapper = { callConfirm: function (m) { asked.push(m); } };"
                            "navigator.notification.confirm('host?', record);"
                            "navigator.notification.Callback(1);"));
    QCOMPARE(page.run(QStringLiteral("buttons.join()")).toString(), QStringLiteral("1,2,1"));
    // The two earlier questions did not go to the host, which was not there yet.
    QCOMPARE(page.run(QStringLiteral("asked.join()")).toString(), QStringLiteral("host?"));
    // device.js: empty facts, and the older names of the bridge object.
    QCOMPARE(page.run(QStringLiteral("JSON.stringify(window.device)")).toString(),
             QStringLiteral(R"({"name":"","cordova":"","platform":"","uuid":"","version":""})"));
    // Compared by identity: the older names must be the same object, so that a plug-in enabled
    // through one name is seen through the others.
    QVERIFY(page.run(QStringLiteral("cordova === Cordova && PhoneGap === Cordova && plugins === Cordova"
                                    " && PhoneGap.addPlugin === Cordova.enablePlugin"))
                .toBool());
}

// The Q_OBJECT class is defined in a .cpp file, so the moc include after this line is needed to
// supply its meta-object code.
FD_TEST_MAIN(TestBridgePlugins)
#include "tst_bridgeplugins.moc"
