#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "WebViewTestSupport.h"

#include "../QrcodeDel/QrTestSupport.h"

#include "customized_version/customizedversion.h"
#include "QrcodeDel/imagecamerahandler.h"
#include "QrcodeDel/qrcoderfactory.h"
#include "sdkapi/sdkinterface.h"
#include "softphonemanager/softphonemanager.h"
#include "web_interface/cordova.h"
#include "web_interface/cplugin.h"
#include "web_interface/qrcode.h"
#include "web_interface/websdk.h"
#include "weborigins.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <QtWebView>

#include <memory>

using webtest::evaluate;

namespace {
// Upper limit for a single awaited step. The waits end as soon as their condition holds, so a
// large value costs time only when a check fails.
constexpr int kWaitMs = 30000;
// A page with the loader's chain of bridge scripts, each fetched after the one before: on a machine
// running two suites at once beside builds a load took longer than kWaitMs.
constexpr int kPageLoadMs = 90000;

// A plug-in of the test: it keeps each call's ids and view, and answers when the test says.
class EchoPlugin : public CPlugin
{
    Q_OBJECT
public:
    // Page scripts name this identifier to reach the object. Creating it in initTestCase is the
    // only set-up step the test takes for it.
    EchoPlugin()
        : CPlugin(QStringLiteral("com.cordova.Accelerometer"))
    {
    }
    // The handshake of a page load is expected to run this once, so tests compare the count before
    // and after a load to tell that a new handshake took place.
    void init() override { ++inits; }

    // What a later answer needs: the id and view go back into callback(view, id, text), long after
    // the call itself has returned.
    struct Call
    {
        // Id of the success callback. A call takes two ids in a row, so the first call of a page
        // has 0 and the second has 2.
        int scId;
        QString text;
        // QPointer turns null if the view is destroyed while the call is still held.
        QPointer<QObject> view;
    };

    // Leaves the call unanswered, so the test can choose the order of the answers. callingView()
    // is read here, during the call, because the answer is given outside it.
    Q_INVOKABLE void hold(int scId, int, QString text) { calls.append({scId, text, callingView()}); }
    // Answers within the call and names no view, which checks that callback() then picks the
    // calling one by itself.
    Q_INVOKABLE void echo(int scId, int, QString text) { callback(scId, text); }

    int inits = 0;
    // In order of arrival, over all views. Entries pile up until a test clears the list.
    QList<Call> calls;
};

// The main page's stand-in for the web-server module's command object.
class FakeWebCommond : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool started READ started WRITE setStarted NOTIFY startedChanged)
public:
    bool started() const { return m_started; }
    void setStarted(bool started)
    {
        // Signals real changes only, so setting the same value twice does not make QML bindings
        // run again.
        if (started != m_started) {
            m_started = started;
            emit startedChanged();
        }
    }
signals:
    void startedChanged();

private:
    bool m_started = false;
};

// The object names matter: the tests find the views by them, and the QR code tests depend on both
// "webView" and "QRCode_loader". The two views stand side by side, 400 + 400 filling the width of
// 800.
const char kViewsPage[] = R"QML(
import QtQuick 2.15
import "qrc:/KvrWebView/"
Item {
    width: 800; height: 600
    KvrWebView { objectName: "webView"; width: 400; height: 300 }
    KvrWebView { objectName: "second"; x: 400; width: 400; height: 300 }
    Loader { objectName: "QRCode_loader"; anchors.fill: parent }
}
)QML";

// Kept apart from the views page because it may be created only after the test has put
// "webCommond" into the root context.
const char kHomePage[] = R"QML(
import QtQuick 2.15
import "qrc:/KvrWebView/"
Item {
    width: 400; height: 300
    HomeWebView { objectName: "home"; anchors.fill: parent }
}
)QML";
} // namespace

class TestKvrWebView : public QObject
{
    Q_OBJECT
    FakeHttpServer m_site;
    // Serves the same page as m_site, but its port is never given to WebOrigins, so only the
    // origin differs between an accepted and a refused page.
    FakeHttpServer m_foreign;
    EchoPlugin *m_echo = nullptr;
    // Declared before m_root, so that even without cleanupTestCase the QML objects are destroyed
    // before their engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

    // Searches the whole tree by object name and gives null if nothing matches. A test that clears
    // a view's name must therefore keep its own pointer.
    QObject *view(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }
    // The result is compared as JSON text: a string comes with its quotes, as "\"function\"", true
    // comes as true, and undefined inside an array comes as null.
    QString eval(const char *name, const QString &expression) { return evaluate(m_engine.get(), view(name), expression); }

    // Loads url in the view and waits for the handshake's "deviceready" (count: how many the page
    // has seen by then).
    bool loadBridged(const char *name, const QUrl &url, int count = 1)
    {
        // Starts the load only; the page arrives later. The address must differ from the current
        // one, which fresh() takes care of.
        view(name)->setProperty("url", url);
        // Until the new page has replaced the old one, the old one answers.
        const QString expected = QStringLiteral("[%1,%2]").arg(CPlugin::stringLiteral(url.toString())).arg(count);
        // Address and ready count are read in one evaluation, so they belong to the same page. The
        // -1 stands for a page whose script has not yet made "seen"; it never equals a wanted
        // count, so polling goes on.
        return QTest::qWaitFor(
            [&] { return eval(name, QStringLiteral("[location.href, window.seen ? seen.ready : -1]")) == expected; },
            kPageLoadMs);
    }

    // Builds an object from QML text and hands it to the caller. On an error it logs the
    // component's messages and returns null, which callers check with QVERIFY.
    std::unique_ptr<QObject> create(const char *qml)
    {
        QQmlComponent component(m_engine.get());
        // Text has no location of its own, so this address serves as the base for relative
        // references and appears in error messages.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/page.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning() << component.errors();
        return object;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void handshakeEnablesThePageAfterItsRegistration();
    void answersFindTheirCallbacksAndRetiredIdsAreInert();
    void answersGoOnlyToTheCallingView();
    void reloadRepeatsTheHandshake();
    void pagesOfOtherOriginsGetNothing();
    void titlesAreRestoredAndBadMessagesChangeNothing();
    void webSdkBindsOnceAndSendsCommands();
    void qrCodeAnswersTheLastCallWithTheScannedText();
    void qrCodeWithoutItsObjectsAnswersNothing();
    void homeViewLoadsOnceTheServerRuns();
    void homeViewLoadsAfterFiveSecondsWithoutServer();
};

void TestKvrWebView::initTestCase()
{
    // Comes first, since tests compare counts of captured log lines and need those from views and
    // plug-ins alike.
    logcapture::install();
    m_site.setRoute("GET", QStringLiteral("/page.html"), webtest::html(webtest::bridgePage()));
    // A title with both kinds of quotes, which breaks if it is put into script without escaping.
    m_site.setRoute("GET", QStringLiteral("/quoted.html"), webtest::html(webtest::bridgePage("It's \"home\"")));
    m_site.setDefaultHandler(webtest::localAsset);
    QVERIFY(m_site.start());
    m_foreign.setRoute("GET", QStringLiteral("/page.html"), webtest::html(webtest::bridgePage()));
    QVERIFY(m_foreign.start());

    // The local web server of this run is the fake site: its origin is allowed and serves the loader.
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), m_site.port());
    WebOrigins::setServerAddresses(m_site.port(), true, false);
    // The test home acts as the installation folder, so the installConfig.ini that tests write
    // there is the one that supplies the token and the home address.
    CustomizedVersion::setInstallFolder(TestEnvironment::current()->home());

    // Both plug-ins must exist before the first page loads, because the handshake enables only
    // identifiers that have a host plug-in.
    m_echo = new EchoPlugin;
    WebSdk::instance();
    m_engine = std::make_unique<QQmlEngine>();
    // Set before create(), so that the name "cordova" is already there when the views' QML is
    // evaluated.
    m_engine->rootContext()->setContextProperty(QStringLiteral("cordova"), Cordova::instance());
    // The scanner's QML holds an ImageCameraHandler, so the type has to be registered before the
    // QR code test makes the loader load it.
    qmlRegisterType<ImageCameraHandler>("com.korvane.softphone", 1, 0, "ImageCameraHandler");
    m_root = create(kViewsPage);
    QVERIFY(m_root);
}

void TestKvrWebView::cleanupTestCase()
{
    // Objects go before the engine that runs them. After that, the remaining pool jobs are waited
    // for and the decoder thread is stopped, so no background work outlives the test.
    m_root.reset();
    m_engine.reset();
    QThreadPool::globalInstance()->waitForDone();
    QRCoderFactory::stopDecoderThread();
}

namespace {
// Shared by all tests and never reset, so no address repeats within one run.
int g_pageRun = 0;

// A fresh address of the page each time, so that setting it loads anew.
QUrl fresh(const FakeHttpServer &server, const char *path = "/page.html")
{
    // The first call gives /page.html?run=1, the next ?run=2.
    return server.url(QStringLiteral("%1?run=%2").arg(QLatin1String(path)).arg(++g_pageRun));
}

// Gives the compact form eval() returns for a list: {"b-ok:two", "a-ok:zero"} becomes
// ["b-ok:two","a-ok:zero"].
QString json(const QStringList &texts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

// A bridge message as a page would post it, as script text for document.title.
QString messageTitle(const QString &messageScript)
{
    return QStringLiteral("(document.title = 'kvrd://' + encodeURIComponent(%1), true)").arg(messageScript);
}
} // namespace

void TestKvrWebView::handshakeEnablesThePageAfterItsRegistration()
{
    // Taken before the load, as other tests also raise the count.
    const int inits = m_echo->inits;
    QVERIFY(loadBridged("webView", fresh(m_site)));
    // DeviceEventRegister ran before the first plug-in was enabled, and a call then was refused.
    QCOMPARE(eval("webView", QStringLiteral("seen.register")), QStringLiteral("[0]"));
    QCOMPARE(eval("webView", QStringLiteral("seen.early")), QStringLiteral("false"));
    QCOMPARE(eval("webView", QStringLiteral("Cordova.plugins['com.cordova.WebSdk'] === true "
                                            "&& Cordova.plugins['com.cordova.Accelerometer'] === true "
                                            "&& typeof navigator.websdk.bindSdk")),
             QStringLiteral("\"function\""));
    // Identifiers without a host plug-in stay disabled: the page cannot call them.
    QCOMPARE(eval("webView", QStringLiteral("[Cordova.plugins['com.cordova.Connection'], "
                                            "Cordova.exec(null, null, 'com.cordova.Connection', 'x', [])]")),
             QStringLiteral("[null,false]"));
    // One load means one init, although the page's script chain runs several steps.
    QCOMPARE(m_echo->inits, inits + 1);
}

void TestKvrWebView::answersFindTheirCallbacksAndRetiredIdsAreInert()
{
    QVERIFY(loadBridged("webView", fresh(m_site)));
    m_echo->calls.clear();
    // The first hold takes ids 0 and 1, the second 2 and 3. The true results say only that the
    // page accepted the calls; they reach the plug-in later, hence the wait.
    QCOMPARE(eval("webView", QStringLiteral("[hold('a', 'x'), hold('b', 'y')]")), QStringLiteral("[true,true]"));
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->calls.size(), 2, kWaitMs);
    QCOMPARE(m_echo->calls.at(0).scId, 0);
    QCOMPARE(m_echo->calls.at(1).scId, 2);
    QCOMPARE(m_echo->calls.at(1).text, QStringLiteral("y"));
    QObject *caller = m_echo->calls.at(0).view;
    QCOMPARE(caller, view("webView"));

    // Answered in reverse order, to show that the id and not the order selects the callback. Ids 1
    // and 3 are the other halves of the two pairs; once 0 and 2 are answered they must do nothing,
    // so the list below holds two entries.
    m_echo->callback(caller, 2, QStringLiteral("two"));
    m_echo->callback(caller, 0, QStringLiteral("zero"));
    m_echo->callback(caller, 1, QStringLiteral("one"));
    m_echo->callback(caller, 3, QStringLiteral("three"));
    QCOMPARE(eval("webView", QStringLiteral("seen.answers")), json({"b-ok:two", "a-ok:zero"}));

    // An answer during the call goes to the caller.
    QCOMPARE(eval("webView", QStringLiteral("Cordova.exec(answer('now'), null, 'com.cordova.Accelerometer', 'echo', "
                                            "[\"it's \\\\ \\\"so\\\"\"])")),
             QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(eval("webView", QStringLiteral("seen.answers[2]")),
                              CPlugin::stringLiteral(QStringLiteral("now:it's \\ \"so\"")), kWaitMs);
}

void TestKvrWebView::answersGoOnlyToTheCallingView()
{
    QVERIFY(loadBridged("webView", fresh(m_site)));
    QVERIFY(loadBridged("second", fresh(m_site)));
    m_echo->calls.clear();
    // The second view calls first, and its arrival is awaited before the other view calls. This
    // fixes the order of the records: entry 0 is "second", entry 1 is "webView".
    QCOMPARE(eval("second", QStringLiteral("hold('s', 'x')")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->calls.size(), 1, kWaitMs);
    QCOMPARE(eval("webView", QStringLiteral("hold('w', 'y')")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->calls.size(), 2, kWaitMs);
    QCOMPARE(m_echo->calls.at(0).view.data(), view("second"));
    QCOMPARE(m_echo->calls.at(1).view.data(), view("webView"));

    // Both pages hold id 0; each answer reaches only the page that asked.
    m_echo->callback(m_echo->calls.at(1).view, 0, QStringLiteral("for w"));
    QCOMPARE(eval("webView", QStringLiteral("seen.answers")), json({"w-ok:for w"}));
    QCOMPARE(eval("second", QStringLiteral("seen.answers")), QStringLiteral("[]"));
    m_echo->callback(m_echo->calls.at(0).view, 0, QStringLiteral("for s"));
    QCOMPARE(eval("second", QStringLiteral("seen.answers")), json({"s-ok:for s"}));
    QCOMPARE(eval("webView", QStringLiteral("seen.answers")), json({"w-ok:for w"}));

    // Without a view (an event), every allowed page.
    Cordova::instance()->execJSIn(nullptr, QStringLiteral("seen.answers.push('all')"));
    // Two in each page: its own answer from above and the "all" just sent.
    QCOMPARE(eval("second", QStringLiteral("seen.answers.length")), QStringLiteral("2"));
    QCOMPARE(eval("webView", QStringLiteral("seen.answers.length")), QStringLiteral("2"));
}

void TestKvrWebView::reloadRepeatsTheHandshake()
{
    QVERIFY(loadBridged("webView", fresh(m_site)));
    // Leaves an unanswered callback in the page's table, so that the empty table after the reload
    // means something.
    QCOMPARE(eval("webView", QStringLiteral("hold('before', 'x')")), QStringLiteral("true"));
    const int inits = m_echo->inits;
    QMetaObject::invokeMethod(view("webView"), "reload");
    // The reloaded page has the same address and the old one also had a ready count of 1, so
    // neither tells them apart. The new init does, and only after it is the ready count worth
    // reading.
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->inits, inits + 1, kPageLoadMs);
    QTRY_COMPARE_WITH_TIMEOUT(eval("webView", QStringLiteral("seen.ready")), QStringLiteral("1"), kPageLoadMs);
    // A new page run: its callback table starts empty, and its first call takes id 0 again.
    m_echo->calls.clear();
    // Array elements are evaluated from left to right, so the length is read before hold() adds
    // its callbacks.
    QCOMPARE(eval("webView", QStringLiteral("[Cordova.callbacks.length, hold('after', 'y')]")),
             QStringLiteral("[0,true]"));
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->calls.size(), 1, kWaitMs);
    QCOMPARE(m_echo->calls.at(0).scId, 0);
}

void TestKvrWebView::pagesOfOtherOriginsGetNothing()
{
    // Keeps an allowed page open beside the foreign one, as proof further down that the event was
    // really sent.
    QVERIFY(loadBridged("webView", fresh(m_site)));
    const int refusals = logcapture::count(QStringLiteral("KvrWebView: page of an origin the bridge does not serve"));
    QObject *second = view("second");
    const QUrl foreign = fresh(m_foreign);
    second->setProperty("url", foreign);
    // Checks address and readyState together, so that the page left from an earlier test cannot
    // pass for the foreign one.
    QTRY_VERIFY_WITH_TIMEOUT(!second->property("loading").toBool()
                                 && eval("second", QStringLiteral("[location.href, document.readyState]"))
                                     == QStringLiteral("[%1,\"complete\"]").arg(CPlugin::stringLiteral(foreign.toString())),
                             kWaitMs);
    // No loader was run: the page holds its own script alone and never learns of the bridge.
    QCOMPARE(eval("second", QStringLiteral("[document.scripts.length, typeof Cordova]")),
             QStringLiteral("[1,\"undefined\"]"));
    QTRY_COMPARE_WITH_TIMEOUT(
        logcapture::count(QStringLiteral("KvrWebView: page of an origin the bridge does not serve")), refusals + 1,
        kWaitMs);

    // Its bridge titles are not read, and events pass it by.
    m_echo->calls.clear();
    QCOMPARE(eval("second", messageTitle(QStringLiteral("JSON.stringify({messageType: 'callPluginFunction', "
                                                        "plugin: 'com.cordova.Accelerometer', func: 'hold', "
                                                        "params: [0, 1, 'foreign']})"))),
             QStringLiteral("true"));
    // The title stays as set, whereas an allowed page would get its own title back. Waiting until
    // the view shows it makes sure the host had the message before the call list is found empty.
    QTRY_VERIFY_WITH_TIMEOUT(second->property("title").toString().startsWith(QLatin1String("kvrd://")), kWaitMs);
    Cordova::instance()->execJSIn(nullptr, QStringLiteral("window.reached = true"));
    QCOMPARE(eval("second", QStringLiteral("window.reached === undefined")), QStringLiteral("true"));
    QCOMPARE(eval("webView", QStringLiteral("window.reached")), QStringLiteral("true"));
    QVERIFY(m_echo->calls.isEmpty());
    // Still a single refusal line for this page: neither the title message nor the event adds
    // another.
    QCOMPARE(logcapture::count(QStringLiteral("KvrWebView: page of an origin the bridge does not serve")),
             refusals + 1);
}

void TestKvrWebView::titlesAreRestoredAndBadMessagesChangeNothing()
{
    QObject *webView = view("webView");
    QVERIFY(loadBridged("webView", fresh(m_site, "/quoted.html")));
    const QString title = QStringLiteral("It's \"home\"");
    // The ready title gave way to the page's own again.
    QTRY_COMPARE_WITH_TIMEOUT(webView->property("title").toString(), title, kWaitMs);
    QCOMPARE(eval("webView", QStringLiteral("document.title")), CPlugin::stringLiteral(title));
    QCOMPARE(webView->property("pageTitle").toString(), title);

    m_echo->calls.clear();
    // Each entry fails at a different point: no JSON, JSON but no object, unknown message type,
    // unknown function, unknown plug-in, and parameters that are not a list.
    const QStringList bad {
        QStringLiteral("'not json'"),
        QStringLiteral("'[1,2]'"),
        QStringLiteral("JSON.stringify({messageType: 'other', plugin: 'com.cordova.Accelerometer', func: 'hold'})"),
        QStringLiteral("JSON.stringify({messageType: 'callPluginFunction', plugin: 'com.cordova.Accelerometer', "
                       "func: 'nosuch', params: [0, 1]})"),
        QStringLiteral("JSON.stringify({messageType: 'callPluginFunction', plugin: 'com.cordova.Nothing', "
                       "func: 'hold', params: [0, 1, 'x']})"),
        QStringLiteral("JSON.stringify({messageType: 'callPluginFunction', plugin: 'com.cordova.Accelerometer', "
                       "func: 'hold', params: 'not a list'})"),
    };
    // A starting count, because the check at the end is about the lines these messages add.
    const int notFound = logcapture::count(QStringLiteral("() not found"));
    for (const QString &message : bad) {
        QCOMPARE(eval("webView", messageTitle(message)), QStringLiteral("true"));
        // Waits for each title to be restored before setting the next, as a title overwritten too
        // early might never be handled. Both the view's property and the page's own document.title
        // must be back.
        QTRY_VERIFY_WITH_TIMEOUT(webView->property("title").toString() == title
                                     && eval("webView", QStringLiteral("document.title")) == CPlugin::stringLiteral(title),
                                 kWaitMs);
    }
    // A title that is not even URI-encoded properly.
    QCOMPARE(eval("webView", QStringLiteral("(document.title = 'kvrd://%E0%A4%A', true)")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(eval("webView", QStringLiteral("document.title")), CPlugin::stringLiteral(title), kWaitMs);

    QVERIFY(m_echo->calls.isEmpty());
    QCOMPARE(logcapture::count(QStringLiteral("pluginName:com.cordova.Accelerometer.nosuch() not found")), 1);
    // Of all the bad messages two are logged as not found, the unknown function above being one;
    // the others are dropped without such a line.
    QCOMPARE(logcapture::count(QStringLiteral("() not found")), notFound + 2);
    // The page still works.
    QCOMPARE(eval("webView", QStringLiteral("hold('after', 'x')")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_echo->calls.size(), 1, kWaitMs);
}

void TestKvrWebView::webSdkBindsOnceAndSendsCommands()
{
    QSettings install(TestEnvironment::current()->home() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
    install.setValue(QStringLiteral("WEBSDK_CALL_TOKEN"), QStringLiteral("site-token"));
    // Writes the file at once, so that a reader with its own QSettings object sees the token
    // during the load.
    install.sync();
    QVERIFY(loadBridged("webView", fresh(m_site)));
    // Removed as soon as the page is ready. The makecall check below still expects the token, so
    // it must have been taken over by then.
    install.remove(QStringLiteral("WEBSDK_CALL_TOKEN"));
    install.sync();

    // Bound twice, the page still hears each event once.
    SdkInterface *api = SdkInterface::getInstace();
    QSignalSpy bound(api, &SdkInterface::newClientBound);
    QCOMPARE(eval("webView", QStringLiteral("[navigator.websdk.bindSdk(null, null, function (e) { seen.events.push(e); }, {}),"
                                            " navigator.websdk.bindSdk(null, null, function (e) { seen.events.push(e); })]")),
             QStringLiteral("[true,true]"));
    // Both bindings have to reach the host before the event is emitted, or the page could miss it.
    QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 2, kWaitMs);
    // Characters that are hard to carry inside script text: both quotes, a backslash and U+2028,
    // which older JavaScript treats as a line end within a string literal.
    const QJsonObject event {{"command", "test_event"}, {"text", QStringLiteral("it's \\ \"x\" ") + QChar(0x2028)}};
    emit api->eventNotify(event);
    QTRY_COMPARE_WITH_TIMEOUT(eval("webView", QStringLiteral("seen.events.length")), QStringLiteral("1"), kWaitMs);
    // Compared as parsed objects, so the order of the keys does not matter.
    QCOMPARE(QJsonDocument::fromJson(eval("webView", QStringLiteral("seen.events[0]")).toUtf8()).object(), event);

    // Commands reach the API as the API reads them.
    QSignalSpy location(api, &SdkInterface::locationStart);
    QCOMPARE(eval("webView", QStringLiteral("navigator.websdk.call(null, null, JSON.stringify({command: 'location_start'}))")),
             QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(location.size(), 1, kWaitMs);

    // The spy has to be connected before the page calls, since it records only later emissions.
    QSignalSpy conferences(api, &SdkInterface::conferences);
    QCOMPARE(eval("webView", QStringLiteral("navigator.websdk.conferenceCreate(null, null, 'Weekly', '8001', 6, 1, "
                                            "'pin', 'desc', 0, 1, ['1001'])")),
             QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(conferences.size(), 1, kWaitMs);
    // First emission, first argument. '8001' and 6 each occur once in the page's call, so a
    // shifted argument would show up in the fields below.
    const QJsonObject data = conferences.at(0).at(0).toJsonObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("call_number")).toString(), QStringLiteral("8001"));
    QCOMPARE(data.value(QStringLiteral("video_resolution")).toInt(), 6);
    QCOMPARE(data.value(QStringLiteral("video_mediatype")).toInt(), 1);
    QCOMPARE(data.value(QStringLiteral("launch_when_ready")).toInt(), 1);

    // makecall: "oper" 5 and the installation's token in "extraHeads", which the API keeps.
    SoftPhoneManager::s_setValue(QStringLiteral("extraHeads"), QVariant());
    QCOMPARE(eval("webView", QStringLiteral("navigator.websdk.makecall(null, null, '1001', true)")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(SoftPhoneManager::s_value(QStringLiteral("extraHeads")).toString(),
                              QStringLiteral("X-A:7989;X-T:site-token"), kWaitMs);
    // The message the page posted: its third parameter is the command's JSON text.
    const QString posted = eval("webView", QStringLiteral("JSON.parse(seen.sent[seen.sent.length - 1]).params[2]"));
    // eval() returned a quoted JSON string, and QJsonDocument reads only an array or object at the
    // top level. Wrapping it in brackets and taking element 0 removes the quoting; the next line
    // then parses the command itself.
    const QString commandText = QJsonDocument::fromJson("[" + posted.toUtf8() + "]").array().at(0).toString();
    const QJsonObject makecall = QJsonDocument::fromJson(commandText.toUtf8()).object();
    QCOMPARE(makecall.value(QStringLiteral("command")).toString(), QStringLiteral("makecall"));
    QCOMPARE(makecall.value(QStringLiteral("data")).toObject().value(QStringLiteral("oper")).toInt(), 5);
    QCOMPARE(makecall.value(QStringLiteral("data")).toObject().value(QStringLiteral("voice")).toBool(), true);
}

void TestKvrWebView::qrCodeAnswersTheLastCallWithTheScannedText()
{
    QVERIFY(QrCode::instance(m_root.get()));
    QObject *webView = view("webView");
    QVERIFY(loadBridged("webView", fresh(m_site)));
    // Two requests in a row, and only the second may be answered. The first is replaced, not
    // queued.
    QCOMPARE(eval("webView", QStringLiteral("[navigator.qrcode.getCode(answer('first'), null, {}),"
                                            " navigator.qrcode.getCode(answer('second'))]")),
             QStringLiteral("[true,true]"));
    QTRY_VERIFY_WITH_TIMEOUT(!webView->property("visible").toBool(), kWaitMs);
    QObject *scanner = nullptr;
    // The assignment inside the condition is intended: each retry searches again, and the pointer
    // stays set once the loader has created the scanner.
    QTRY_VERIFY_WITH_TIMEOUT((scanner = m_root->findChild<QObject *>(QStringLiteral("QML_QRcoder"))), kWaitMs);
    auto *handler = scanner->findChild<ImageCameraHandler *>();
    QVERIFY(handler);

    // The scanner reads a picture of a code (it takes the JSON of profile codes) that quotes and escapes.
    const QString text = QStringLiteral("{\"b\": \"it's \\\"q\\\" \\\\ </script>\"}");
    const QString picture = TestEnvironment::current()->home() + QStringLiteral("/code.png");
    // setImg() is given a path, so the picture has to be on disk first.
    QVERIFY(qrtest::codePicture(text.toUtf8()).save(picture));
    handler->setImg(picture);

    // The complete list is compared, so an answer to "first" would fail the check too.
    QTRY_COMPARE_WITH_TIMEOUT(eval("webView", QStringLiteral("seen.answers")), json({QStringLiteral("second:") + text}),
                              kWaitMs);
    QVERIFY(webView->property("visible").toBool());
    QObject *loader = m_root->findChild<QObject *>(QStringLiteral("QRCode_loader"));
    QCOMPARE(loader->property("source").toUrl(), QUrl());
    // The scanner may outlive the clearing of the loader's source for a moment, so its removal is
    // waited for.
    QTRY_VERIFY(!m_root->findChild<QObject *>(QStringLiteral("QML_QRcoder")));
}

void TestKvrWebView::qrCodeWithoutItsObjectsAnswersNothing()
{
    QVERIFY(QrCode::instance(m_root.get()));
    QObject *webView = view("webView");
    QVERIFY(loadBridged("webView", fresh(m_site)));
    // Both pointers are fetched while the names still exist; after the renaming no lookup by name
    // would find them.
    QObject *loader = m_root->findChild<QObject *>(QStringLiteral("QRCode_loader"));
    const int loaderLines = logcapture::count(QStringLiteral("CRIT Error:no object named 'loader' found in qml:"));
    const int viewLines = logcapture::count(QStringLiteral("CRIT Error:no object named 'webView' found in qml:"));
    loader->setObjectName(QString());
    webView->setObjectName(QString());

    // Calls evaluate() with the kept pointer, because eval() would look for the name that was just
    // cleared.
    QCOMPARE(evaluate(m_engine.get(), webView, QStringLiteral("navigator.qrcode.getCode(answer('lost'))")),
             QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("CRIT Error:no object named 'loader' found in qml:")),
                              loaderLines + 1, kWaitMs);
    // Not waited for: once the loader's line is in the log, this one is expected there too.
    QCOMPARE(logcapture::count(QStringLiteral("CRIT Error:no object named 'webView' found in qml:")), viewLines + 1);
    QVERIFY(!m_root->findChild<QObject *>(QStringLiteral("QML_QRcoder")));
    QVERIFY(webView->property("visible").toBool());
    QCOMPARE(evaluate(m_engine.get(), webView, QStringLiteral("seen.answers")), QStringLiteral("[]"));

    // The later lookups, by the tests and by the QR code object, need the names again.
    loader->setObjectName(QStringLiteral("QRCode_loader"));
    webView->setObjectName(QStringLiteral("webView"));
}

void TestKvrWebView::homeViewLoadsOnceTheServerRuns()
{
    m_site.setRoute("GET", QStringLiteral("/home.html"), webtest::html(webtest::bridgePage()));
    QSettings install(TestEnvironment::current()->home() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
    const QUrl home = m_site.url(QStringLiteral("/home.html"));
    // Stays in the file after this test, and so does the route above; the next test relies on
    // both.
    install.setValue(QStringLiteral("WEB_HOME_URL"), home.toString());
    install.sync();

    FakeWebCommond webCommond;
    webCommond.setStarted(true);
    // Must be set before the page is created, so that the view finds the server already started.
    m_engine->rootContext()->setContextProperty(QStringLiteral("webCommond"), &webCommond);
    std::unique_ptr<QObject> page = create(kHomePage);
    QVERIFY(page);
    QObject *homeView = page->findChild<QObject *>(QStringLiteral("home"));
    // No waiting here: with the server running, the address is set as part of creation.
    QCOMPARE(homeView->property("url").toUrl(), home);
    // The home page takes part in the bridge.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(m_engine.get(), homeView, QStringLiteral("seen.ready")), QStringLiteral("1"),
                              kPageLoadMs);
    // The page goes first, then the context property, because webCommond is a local object and
    // ends with this function.
    page.reset();
    m_engine->rootContext()->setContextProperty(QStringLiteral("webCommond"), QVariant());
}

void TestKvrWebView::homeViewLoadsAfterFiveSecondsWithoutServer()
{
    const QUrl home = m_site.url(QStringLiteral("/home.html"));
    FakeWebCommond webCommond;
    m_engine->rootContext()->setContextProperty(QStringLiteral("webCommond"), &webCommond);
    // Counts over the server's whole record, which includes the previous test's request, so only
    // differences from "before" are meaningful.
    const auto homeRequests = [this] {
        int count = 0;
        for (const FakeHttpServer::Request &request : m_site.requests())
            count += request.path == QLatin1String("/home.html") ? 1 : 0;
        return count;
    };
    const int before = homeRequests();
    std::unique_ptr<QObject> page = create(kHomePage);
    QVERIFY(page);
    QObject *homeView = page->findChild<QObject *>(QStringLiteral("home"));
    // With "started" false the view holds back and has no address yet.
    QCOMPARE(homeView->property("url").toUrl(), QUrl());
    // The limit of kWaitMs is well above the view's own delay, so a slow machine does not fail the
    // test.
    QTRY_COMPARE_WITH_TIMEOUT(homeView->property("url").toUrl(), home, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(homeRequests(), before + 1, kWaitMs);
    // The server coming up later loads nothing more.
    webCommond.setStarted(true);
    // Waiting for the finished page gives a second request time to appear before the count is
    // checked again.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(m_engine.get(), homeView, QStringLiteral("seen.ready")), QStringLiteral("1"),
                              kPageLoadMs);
    QCOMPARE(homeRequests(), before + 1);
    page.reset();
    m_engine->rootContext()->setContextProperty(QStringLiteral("webCommond"), QVariant());
}

// The classes with Q_OBJECT are defined in this .cpp, so their moc code is included at its end,
// where they are complete.
FD_TEST_MAIN_WEBVIEW(QApplication, TestKvrWebView)
#include "tst_kvrwebview.moc"
