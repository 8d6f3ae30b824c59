/*
 * Checks the scripts that the C++ side of the bridge generates, without a browser: they run in a
 * QJSEngine whose stub Cordova object records what a page would receive. The tests cover answers
 * and events, the script loader, the plug-in handshake, events sent from another thread, the call
 * token and the pages that may use the bridge. The bridge, the plug-in registry, the settings and
 * installConfig.ini are shared by the whole run, so tests clear the calling view, registrations
 * and keys they set. initTestCase must redirect the data folder before the bridge is first used.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "softphonemanager/softphonemanager.h"
#include "web_interface/cordova.h"
#include "web_interface/cplugin.h"
#include "web_interface/pluginregistry.h"
#include "web_interface/websdk.h"

#include <QDir>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {
// Plug-ins of the test under identifiers of the carried plug-in list; each records its init().
class RecordingPlugin : public CPlugin
{
    Q_OBJECT
public:
    // The CPlugin constructor registers the object under id, as the handshake test confirms with
    // getPlugin(). The list is borrowed and must outlive the plug-in.
    RecordingPlugin(const QString &id, QStringList *inits)
        : CPlugin(id)
        , m_id(id)
        , m_inits(inits)
    {
    }
    // Plug-ins that share one list leave their ids in it in the order of their init() calls.
    void init() override { m_inits->append(m_id); }

private:
    QString m_id;
    QStringList *m_inits;
};

// A script engine with a recording Cordova object, as a page has after the scripts loaded.
struct PageEngine
{
    // Each PageEngine has its own globals, so a variable set by one data row cannot show up in the
    // next.
    QJSEngine engine;

    PageEngine()
    {
        // callback() keeps its whole argument list, so a test can tell a missing value from an
        // undefined one. deviceready() notes how many plug-ins were enabled at that moment, which
        // shows whether it came last.
        engine.evaluate(QStringLiteral(
            "var globalThis = this;"
            "var console = { log: function () {} };"
            "var Cordova = { calls: [], enabled: [], ready: 0, settings: {},"
            "  callback: function () { this.calls.push(Array.prototype.slice.call(arguments)); },"
            "  enablePlugin: function (name) { this.enabled.push(name); },"
            "  deviceready: function () { this.ready += 1; this.readyAfter = this.enabled.length; } };"
            "var received = [];"
            "var navigator = { websdk: { stateInfo: function (text) { received.push(text); } } };"));
    }

    // Runs script; the test fails on an exception.
    QJSValue run(const QString &script)
    {
        const QJSValue result = engine.evaluate(script);
        // An exception does not stop the test here: it is logged with its script and returned as
        // an error value, which callers check with isError().
        if (result.isError())
            qWarning().noquote() << "script failed:" << result.toString() << "in" << script;
        return result;
    }

    QJSValue value(const QString &expression) { return engine.evaluate(expression); }
};

// Parsing and writing again removes differences in white space and member order, so two texts
// compare equal when their content is equal.
QString compact(const QByteArray &json)
{
    return QString::fromUtf8(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact));
}
} // namespace

class TestWebBridge : public QObject
{
    Q_OBJECT
    QString m_dataHome;

private slots:
    void initTestCase();

    void answersArriveAsGiven_data();
    void answersArriveAsGiven();
    void eventsReachThePageHandlerUnchanged_data();
    void eventsReachThePageHandlerUnchanged();
    void loaderLoadsTheCopiesInOrderFromTheRecordedPort();
    void handshakeEnablesRegisteredPluginsInListOrder();
    void scriptsOfOtherThreadsReachEveryViewInOrder();
    void callToken_data();
    void callToken();
    void relayedPagesGetNoBridge();
};

void TestWebBridge::initTestCase()
{
    logcapture::install();
    // A home folder with a blank and a quote: the loader's URLs must survive both.
    m_dataHome = TestEnvironment::current()->home() + QStringLiteral("/it's a home/data");
    QVERIFY(QDir().mkpath(m_dataHome));
    // QStandardPaths takes the data location from this variable on Linux. It has to be set before
    // the bridge works out its store folder, and the next check confirms that it took effect.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    QVERIFY(Cordova::storeDirPath().startsWith(m_dataHome));
}

void TestWebBridge::answersArriveAsGiven_data()
{
    QTest::addColumn<QString>("data");
    // Tells answerScript() that the data is meant as JSON. Rows with true that still arrive as
    // "text" hold data that cannot be passed on as a value without changing it.
    QTest::addColumn<bool>("isJson");
    // "text": the callback gets data as a string; "json": as the value data holds; "none": no value.
    QTest::addColumn<QString>("arrives");

    QTest::newRow("plain") << QStringLiteral("hello") << false << "text";
    // Empty data gives a callback without a value, whichever way the flag is set.
    QTest::newRow("empty") << QString() << false << "none";
    QTest::newRow("empty JSON") << QString() << true << "none";
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << false << "text";
    QTest::newRow("single quote") << QStringLiteral("it's") << false << "text";
    QTest::newRow("backslash") << QStringLiteral("C:\\dir\\") << false << "text";
    QTest::newRow("newline") << QStringLiteral("one\ntwo\r\n") << false << "text";
    // U+2028 and U+2029 may stand raw in JSON, but older JavaScript treats them as line ends,
    // which would break off a string literal.
    QTest::newRow("line separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029)
                                    << false << "text";
    // Half of a surrogate pair has no valid UTF-8 form, so a detour through UTF-8 would replace
    // it.
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b") << false << "text";
    QTest::newRow("script end tag") << QStringLiteral("</script><script>globalThis.hit=1</script>") << false
                                    << "text";
    // Unescaped, this text would close a single-quoted string and the call, then set
    // globalThis.hit, which the test expects to stay undefined. The next row does the same with
    // double quotes.
    QTest::newRow("breakout") << QStringLiteral("x');globalThis.hit=1;('") << false << "text";
    QTest::newRow("breakout double") << QStringLiteral("x\");globalThis.hit=1;(\"") << false << "text";
    QTest::newRow("JSON object") << QStringLiteral(R"({"name":"it's \"q\"","list":[1,"</script>"],"sep":"a)")
            + QChar(0x2028) + QStringLiteral(R"("})")
                                 << true << "json";
    QTest::newRow("JSON array") << QStringLiteral(R"([1,2,{"a":null}])") << true << "json";
    // Starts with a complete object, so a check of the beginning alone would take it for JSON and
    // the rest would run as script.
    QTest::newRow("broken JSON") << QStringLiteral(R"({"a":1});globalThis.hit=1;({)") << true << "text";
    // A parsed object holds one value per name, so one of the two members would be lost; as text
    // both arrive.
    QTest::newRow("duplicate member") << QStringLiteral(R"({"a":1,"a":{"b":2}})") << true << "text";
    QTest::newRow("JSON with text") << QStringLiteral("not json at all") << true << "text";
}

// Answers are evaluated as a page would: whatever the data holds arrives unchanged and nothing in
// it runs.
void TestWebBridge::answersArriveAsGiven()
{
    QFETCH(QString, data);
    QFETCH(bool, isJson);
    QFETCH(QString, arrives);

    PageEngine page;
    // 7 is an arbitrary callback id, which must come back as the first argument.
    const QJSValue result = page.run(CPlugin::answerScript(7, data, isJson));
    QVERIFY(!result.isError());
    QCOMPARE(page.value(QStringLiteral("Cordova.calls.length")).toInt(), 1);
    QCOMPARE(page.value(QStringLiteral("Cordova.calls[0][0]")).toInt(), 7);
    QVERIFY(page.value(QStringLiteral("typeof globalThis.hit")).toString() == QLatin1String("undefined"));

    const QJSValue args = page.value(QStringLiteral("Cordova.calls[0]"));
    if (arrives == QLatin1String("none")) {
        // Only the id is passed; an explicit undefined or empty string would make the length 2.
        QCOMPARE(args.property(QStringLiteral("length")).toInt(), 1);
    } else if (arrives == QLatin1String("text")) {
        QCOMPARE(args.property(QStringLiteral("length")).toInt(), 2);
        QVERIFY(args.property(1).isString());
        QCOMPARE(args.property(1).toString(), data);
    } else {
        // isObject() is also true for arrays, so this branch serves both JSON rows.
        QVERIFY(args.property(1).isObject());
        const QString stringified = page.value(QStringLiteral("JSON.stringify(Cordova.calls[0][1])")).toString();
        QCOMPARE(compact(stringified.toUtf8()), compact(data.toUtf8()));
    }
}

void TestWebBridge::eventsReachThePageHandlerUnchanged_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::newRow("quotes and backslashes")
        << QJsonObject {{"command", "login_status_changed"}, {"text", R"(it's a \ "test" \\n)"}};
    QTest::newRow("separators and tags")
        << QJsonObject {{"reason", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("</script>'") + QChar(0x2029)}};
    QTest::newRow("control characters") << QJsonObject {{"t", QStringLiteral("tab\tnl\ncr\r")}, {"n", 5}};
}

void TestWebBridge::eventsReachThePageHandlerUnchanged()
{
    QFETCH(QJsonObject, event);
    PageEngine page;
    // The page handler gets the event as one string of compact JSON, not as an object. The checks
    // below compare that text exactly and then parse it back to the same event.
    QVERIFY(!page.run(WebSdk::stateInfoScript(event)).isError());
    QCOMPARE(page.value(QStringLiteral("received.length")).toInt(), 1);
    const QString text = page.value(QStringLiteral("received[0]")).toString();
    QCOMPARE(text, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), event);
}

void TestWebBridge::loaderLoadsTheCopiesInOrderFromTheRecordedPort()
{
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), 18061);
    // No further call asks for the copies: they must stand in the store folder once instance() has
    // returned.
    Cordova *bridge = Cordova::instance();

    // The copies stand in the data location, each as carried.
    const QString store = Cordova::storeDirPath();
    const QStringList carried = QDir(QStringLiteral(":/pluginjs/")).entryList();
    QVERIFY(carried.contains(QStringLiteral("websdk.js")) && carried.contains(QStringLiteral("qrcode.js")));
    for (const QString &name : carried) {
        QFile copy(store + QLatin1Char('/') + name);
        QFile resource(QStringLiteral(":/pluginjs/") + name);
        QVERIFY2(copy.open(QIODevice::ReadOnly) && resource.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(copy.readAll(), resource.readAll());
    }

    // A page whose scripts load as soon as they are appended: the loader names them one by one.
    const auto loadedBy = [](const QString &loader) {
        PageEngine page;
        // appendChild() calls onload() at once, so a loader that appends the next script from
        // onload runs through its whole list within this one evaluation.
        page.run(QStringLiteral(
            "var loaded = [];"
            "var document = { createElement: function () { return {}; },"
            "  documentElement: { firstElementChild: { appendChild: function (s) {"
            "    loaded.push({ src: s.src, async: s.async }); s.onload(); } } } };"));
        page.run(loader);
        QStringList sources;
        const int count = page.value(QStringLiteral("loaded.length")).toInt();
        for (int i = 0; i < count; ++i) {
            // Async scripts run in order of arrival, which would lose the load order. The marker
            // returned here matches no expected list.
            if (page.value(QStringLiteral("loaded[%1].async").arg(i)).toBool())
                return QStringList {QStringLiteral("async script")};
            sources.append(page.value(QStringLiteral("loaded[%1].src").arg(i)).toString());
        }
        return sources;
    };

    // cordova.js and console.js come first, cordova.qt5.js last, and the other carried files
    // between them in directory order. So qrcode.js and websdk.js both land after console.js and
    // before cordova.qt5.js.
    const auto expected = [&](int port) {
        QStringList order {QStringLiteral("cordova.js"), QStringLiteral("console.js")};
        for (const QString &name : carried) {
            if (!order.contains(name) && name != QLatin1String("cordova.qt5.js"))
                order.append(name);
        }
        order.append(QStringLiteral("cordova.qt5.js"));
        QStringList urls;
        for (const QString &name : order)
            urls.append(QStringLiteral("http://127.0.0.1:%1/local_assets/").arg(port) + name);
        return urls;
    };

    const QStringList first = loadedBy(bridge->getInitJavaScript());
    QCOMPARE(first, expected(18061));
    // Names relative to the copy folder, at the address the server holds: nothing of the home path
    // (a blank and a quote here) reaches the page.
    const QString all = first.join(QLatin1Char(' '));
    // %20 and %27 are the URL forms of the blank and the quote in the home path.
    QVERIFY(!all.contains(QLatin1String("home")) && !all.contains(QLatin1String("%20"))
            && !all.contains(QLatin1String("%27")));

    // The server moved: the next view gets a loader for the new port; absent, 8060.
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), 18062);
    // Reads the loader through the property system, by name, as QML does.
    QCOMPARE(loadedBy(bridge->property("initJavaScript").toString()), expected(18062));
    // An invalid QVariant stands for an absent port, which also leaves no test port behind for
    // later tests.
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), QVariant());
    QCOMPARE(loadedBy(bridge->getInitJavaScript()), expected(8060));
}

void TestWebBridge::handshakeEnablesRegisteredPluginsInListOrder()
{
    Cordova *bridge = Cordova::instance();
    QStringList inits;
    // Created before Device although Device comes earlier in the plug-in list, so the order
    // checked below can only come from the list. Both are declared after inits, which they write
    // to.
    RecordingPlugin camera(QStringLiteral("com.cordova.Camera"), &inits);
    RecordingPlugin device(QStringLiteral("com.cordova.Device"), &inits);
    QCOMPARE(PluginRegistry::getRegistry()->getPlugin(QStringLiteral("com.cordova.Device")), static_cast<CPlugin *>(&device));
    QVERIFY(PluginRegistry::getRegistry()->getPlugin(QStringLiteral("com.cordova.Accelerometer")) == nullptr);

    QObject view;
    QSignalSpy scripts(bridge, &Cordova::javaScriptExecNeeded);
    QSignalSpy added(bridge, &Cordova::pluginWantsToBeAdded);
    // The log is shared by the whole run, so the check below looks at the increase, not the total.
    const int unknownBefore = logcapture::count(QStringLiteral("ERROR:Unknown Plugin Accelerometer"));

    // The handshake's scripts go to the calling view. It is cleared right after loadFinished()
    // because view is a local object.
    bridge->setCallingView(&view);
    bridge->loadFinished(true);
    bridge->setCallingView(nullptr);

    // Known plug-ins are initialised and announced in list order; the others are logged.
    QCOMPARE(inits, (QStringList {QStringLiteral("com.cordova.Device"), QStringLiteral("com.cordova.Camera")}));
    // Each signal carries the id, the object and the short name. Five plug-ins are announced
    // although only two record their init(): the other three are registered by the program itself.
    QStringList announced;
    for (const QList<QVariant> &signal : added)
        announced.append(signal.at(0).toString() + QLatin1Char('/') + signal.at(2).toString());
    QCOMPARE(announced, (QStringList {QStringLiteral("com.cordova.WebSdk/WebSdk"),
                                      QStringLiteral("com.cordova.File/File"),
                                      QStringLiteral("com.cordova.Notification/Notification"),
                                      QStringLiteral("com.cordova.Device/Device"),
                                      QStringLiteral("com.cordova.Camera/Camera")}));
    QCOMPARE(added.at(3).at(1).value<QObject *>(), static_cast<QObject *>(&device));
    QCOMPARE(logcapture::count(QStringLiteral("ERROR:Unknown Plugin Accelerometer")), unknownBefore + 1);
    QCOMPARE(logcapture::count(QStringLiteral("ERROR:Unknown Plugin Device")), 0);

    // Every script goes to the view that loaded; run in order, they enable them and then
    // dispatch "deviceready" once, last, with the call token handed over on the way.
    PageEngine page;
    for (const QList<QVariant> &signal : scripts) {
        QCOMPARE(signal.at(1).value<QObject *>(), &view);
        QVERIFY(!page.run(signal.at(0).toString()).isError());
    }
    QCOMPARE(page.value(QStringLiteral("Cordova.enabled.join(',')")).toString(),
             QStringLiteral("com.cordova.WebSdk,com.cordova.File,com.cordova.Notification,com.cordova.Device,"
                            "com.cordova.Camera"));
    QCOMPARE(page.value(QStringLiteral("Cordova.ready")).toInt(), 1);
    // All 5 announced plug-ins were already enabled when deviceready() ran.
    QCOMPARE(page.value(QStringLiteral("Cordova.readyAfter")).toInt(), 5);
    QVERIFY(page.value(QStringLiteral("Cordova.settings.webSdkCallToken")).isString());
    // Both plug-ins are local objects; a null entry keeps the registry from pointing to them after
    // they are destroyed.
    PluginRegistry::getRegistry()->registerPlugin(QStringLiteral("com.cordova.Camera"), nullptr);
    PluginRegistry::getRegistry()->registerPlugin(QStringLiteral("com.cordova.Device"), nullptr);
}

void TestWebBridge::scriptsOfOtherThreadsReachEveryViewInOrder()
{
    Cordova *bridge = Cordova::instance();
    QObject view;
    // Set on purpose: an event is meant for every view, so its target must be null even while a
    // calling view is known.
    bridge->setCallingView(&view);
    QStringList seen;
    QList<QObject *> targets;
    // The lambda runs in the thread of this test object, which it checks itself. It refers to
    // local variables, so it is disconnected before they go out of scope.
    const QMetaObject::Connection connection =
        connect(bridge, &Cordova::javaScriptExecNeeded, this, [&](const QString &js, QObject *target) {
            QCOMPARE(QThread::currentThread(), thread());
            seen.append(js);
            targets.append(target);
        });
    QThread *worker = QThread::create([] {
        for (int i = 0; i < 50; ++i) {
            QJsonObject event {{"n", i}};
            WebSdk::instance()->stateInfo(event);
        }
    });
    worker->start();
    // This blocks the main thread, so the scripts reach the lambda only while QTRY_COMPARE below
    // processes events. The thread must have finished before it is deleted.
    QVERIFY(worker->wait(30000));
    delete worker;
    QTRY_COMPARE(seen.size(), 50);
    bridge->setCallingView(nullptr);
    disconnect(connection);
    for (int i = 0; i < 50; ++i) {
        QVERIFY(!targets.at(i));
        // The closing brace is part of the match, so {"n":1} is not found in the script for
        // {"n":10}.
        QVERIFY2(seen.at(i).contains(QStringLiteral("{\"n\":%1}").arg(i)), qPrintable(seen.at(i)));
    }
}

void TestWebBridge::callToken_data()
{
    // An empty value means that the file has no such key, and the built-in token applies.
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");
    QTest::newRow("built in") << QString() << QStringLiteral("5520643539xkw87903425");
    QTest::newRow("installation file") << QStringLiteral("token-of-the-site") << QStringLiteral("token-of-the-site");
}

void TestWebBridge::callToken()
{
    QFETCH(QString, configured);
    QFETCH(QString, expected);
    // Makes the test's home the folder whose installConfig.ini is read.
    CustomizedVersion::setInstallFolder(TestEnvironment::current()->home());
    QSettings install(TestEnvironment::current()->home() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
    if (configured.isEmpty())
        install.remove(QStringLiteral("WEBSDK_CALL_TOKEN"));
    else
        install.setValue(QStringLiteral("WEBSDK_CALL_TOKEN"), configured);
    // QSettings may delay writing; sync() puts the change on disk before callToken() looks it up.
    install.sync();
    QCOMPARE(WebSdk::callToken(), expected);
    install.remove(QStringLiteral("WEBSDK_CALL_TOKEN"));
}

// The local server relays the voice server's pages under "/Talvio" at its own address: whatever the
// origin list says, such a page is no page of ours and gets no bridge, however its path is written.
void TestWebBridge::relayedPagesGetNoBridge()
{
    CustomizedVersion::setInstallFolder(TestEnvironment::current()->home());
    QSettings install(TestEnvironment::current()->home() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
    // Lists the local server's own origin, so a refusal below can only come from the path.
    install.setValue(QStringLiteral("WEB_ALLOWED_ORIGINS"), QStringLiteral("http://127.0.0.1:18063"));
    install.sync();
    const Cordova *bridge = Cordova::instance();
    // The counterpart: the same origin with another path is allowed, which shows that the list is
    // in effect.
    QVERIFY(bridge->isAllowedPage(QUrl(QStringLiteral("http://127.0.0.1:18063/html/page.html"))));
    // The folder with a page, the bare folder, its first letter percent-encoded (%54 is T) and all
    // capitals: a plain prefix comparison would miss the last two.
    for (const char *path : {"/Talvio/page.html", "/Talvio", "/%54alvio/page.html", "/TALVIO/x"}) {
        const QUrl url(QStringLiteral("http://127.0.0.1:18063") + QLatin1String(path));
        QVERIFY2(!bridge->isAllowedPage(url), path);
    }
    install.remove(QStringLiteral("WEB_ALLOWED_ORIGINS"));
}

FD_TEST_MAIN(TestWebBridge)
#include "tst_webbridge.moc"
