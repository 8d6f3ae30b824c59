#include "FakeHttpServer.h"
#include "HeadlessBrowser.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "phone/phonecall.h"
#include "phoneqapplication.h"
#include "pluginmanager/pluginmanager.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000;

// A page that opens a WebSocket to the local web server, sends a module command once greeted,
// places a call with fetch and points an image at the call route; it posts each outcome to its own
// origin.
QByteArray page(int serverPort)
{
    return QStringLiteral(R"(<!DOCTYPE html><html><body><script>
const server = '127.0.0.1:%1';
function report(name, value) {
    return fetch('/outcome?' + name + '=' + encodeURIComponent(value), {method: 'POST'});
}
const ws = new WebSocket('ws://' + server + '/');
ws.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.command === 'app_init') {
        report('greeting', message.code);
        ws.send(JSON.stringify({command: 'module_echo', user_data: 5, data: {from: location.host}}));
    } else if (message.data && message.data.from === location.host) {
        report('report', message.user_data);
    }
};
ws.onerror = () => report('websocket', 'refused');
const listed = location.hostname === 'allowed.test';
fetch('http://' + server + '/call?number=' + (listed ? '2002' : '2004'))
    .then((r) => r.json()).then((j) => report('fetch', j.result), () => report('fetch', 'refused'));
const image = new Image();
image.onload = () => report('image', 'loaded');
image.onerror = () => report('image', 'refused');
image.src = 'http://' + server + '/call?number=' + (listed ? '2003' : '2005');
</script></body></html>)")
        .arg(serverPort)
        .toUtf8();
}

// A page of the listed site that embeds a sandboxed frame: the frame's document has an opaque
// origin and sends "Origin: null", as any site's frame can. The frame places a call, opens a
// WebSocket and reads a route; the page posts what the frame saw to its own origin.
QByteArray sandboxingPage(int serverPort)
{
    const QString frame = QStringLiteral(R"(<script>
const server = '127.0.0.1:%1';
const tell = (name, value) => parent.postMessage({name: name, value: String(value)}, '*');
fetch('http://' + server + '/call?number=2006', {headers: {'X-Requested-With': 'XMLHttpRequest'}})
    .then((r) => r.json()).then((j) => tell('call', j.result), () => tell('call', 'refused'));
fetch('http://' + server + '/WebIsOnline').then((r) => r.text()).then((t) => tell('read', t), () => tell('read', 'refused'));
const ws = new WebSocket('ws://' + server + '/');
ws.onopen = () => tell('websocket', 'open');
ws.onerror = () => tell('websocket', 'refused');
</script>)")
                              .arg(serverPort)
                              .toHtmlEscaped();
    return QStringLiteral(R"(<!DOCTYPE html><html><body><script>
window.addEventListener('message', (event) =>
    fetch('/outcome?' + event.data.name + '=' + encodeURIComponent(event.data.value), {method: 'POST'}));
</script><iframe sandbox="allow-scripts" srcdoc="%1"></iframe></body></html>)")
        .arg(frame)
        .toUtf8();
}

} // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    FakeHttpServer m_pages;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    PhoneCall *m_call = nullptr;
    int m_port = 0;

    // Calls the command object handed to the controller, by its log.
    static int dispatchedCalls() { return logcapture::count(QStringLiteral("webRequestRecieved: /call")); }

    // The outcomes a page posted, by name; waits until it posted every name.
    QMap<QString, QString> outcomes(const QStringList &names)
    {
        QMap<QString, QString> found;
        QTest::qWaitFor(
            [&] {
                found.clear();
                for (const FakeHttpServer::Request &request : m_pages.requests()) {
                    if (request.path != QLatin1String("/outcome"))
                        continue;
                    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
                        found.insert(item.first, item.second);
                }
                for (const QString &name : names)
                    if (!found.contains(name))
                        return false;
                return true;
            },
            kWaitMs);
        return found;
    }

private slots:
    void initTestCase()
    {
        if (!loopbackOnlyNetworkRefusal().isEmpty())
            QSKIP(qPrintable(QStringLiteral("browser tests need a loopback-only network: %1").arg(loopbackOnlyNetworkRefusal())));
        if (!HeadlessBrowser::missing().isEmpty())
            QSKIP(qPrintable(HeadlessBrowser::missing()));
        logcapture::install();
        // Which requests reached a route shows in their lines, which are off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("fonedesk.webserver.requests.debug=true"));
        QVERIFY(m_install.isValid());
        m_pages.setRoute("POST", QStringLiteral("/outcome"), FakeHttpServer::Reply::withStatus(204));
        QVERIFY(m_pages.start());
        CustomizedVersion::setInstallFolder(m_install.path());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        {
            QSettings install(m_install.path() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
            // "null" too, as an installation might list it for pages opened from files.
            install.setValue(QStringLiteral("WEB_ALLOWED_ORIGINS"),
                             QStringLiteral("http://allowed.test:%1, null").arg(m_pages.port()));
        }
        PhoneSettings::instance();
        SdkInterface::getInstace()->setAppInitStatus(200);
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("webserver")));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        PluginManager::instance()->mainApplicationStart(nullptr, m_engine.get());
        QObject *commond = m_engine->rootContext()->contextProperty(QStringLiteral("webCommond")).value<QObject *>();
        QVERIFY(commond);
        QTRY_VERIFY_WITH_TIMEOUT(commond->property("port").toInt() > 0, kWaitMs);
        m_port = commond->property("port").toInt();
        // The call controller as the main page makes it (nobody signed in: the dial goes nowhere).
        QmlBoundary::registerTypes();
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\nPhoneCall {}\n", QUrl());
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParent(m_engine.get());
        m_call = qobject_cast<PhoneCall *>(root);
        QCOMPARE(PhoneCall::instance(), m_call);
        m_pages.setRoute("GET", QStringLiteral("/page.html"),
                         FakeHttpServer::Reply {200, {{"Content-Type", "text/html"}}, page(m_port)});
        m_pages.setRoute("GET", QStringLiteral("/sandboxing.html"),
                         FakeHttpServer::Reply {200, {{"Content-Type", "text/html"}}, sandboxingPage(m_port)});
    }

    void cleanupTestCase() { logcapture::uninstall(); }

    // A page of a listed site talks to the program: greeting, a module command and its report,
    // and a route it may read.
    void listedSiteUsesTheServer()
    {
        m_pages.clearRequests();
        HeadlessBrowser browser(QUrl(QStringLiteral("http://allowed.test:%1/page.html").arg(m_pages.port())));
        QVERIFY(browser.start());
        const QMap<QString, QString> seen = outcomes({QStringLiteral("greeting"), QStringLiteral("report"),
                                                      QStringLiteral("fetch"), QStringLiteral("image")});
        QCOMPARE(seen.value(QStringLiteral("greeting")), QStringLiteral("200"));
        QCOMPARE(seen.value(QStringLiteral("report")), QStringLiteral("5"));
        QCOMPARE(seen.value(QStringLiteral("fetch")), QStringLiteral("success"));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getPeerAddr(), QStringLiteral("2002"), kWaitMs);
        // A picture from another site carries no Origin, only Sec-Fetch-Site: not an open route, so
        // it places no call.
        QCOMPARE(seen.value(QStringLiteral("image")), QStringLiteral("refused"));
        QCOMPARE(dispatchedCalls(), 1);
        QVERIFY(!seen.contains(QStringLiteral("websocket")));
    }

    // The same page from a site that is not listed is refused everything.
    void foreignSiteIsRefused()
    {
        m_pages.clearRequests();
        const int refusals = logcapture::count(QStringLiteral("origin not allowed"));
        const int calls = dispatchedCalls();
        HeadlessBrowser browser(QUrl(QStringLiteral("http://foreign.test:%1/page.html").arg(m_pages.port())));
        QVERIFY(browser.start());
        const QMap<QString, QString> seen =
            outcomes({QStringLiteral("websocket"), QStringLiteral("fetch"), QStringLiteral("image")});
        QCOMPARE(seen.value(QStringLiteral("websocket")), QStringLiteral("refused"));
        QCOMPARE(seen.value(QStringLiteral("fetch")), QStringLiteral("refused"));
        QCOMPARE(seen.value(QStringLiteral("image")), QStringLiteral("refused"));
        QVERIFY(!seen.contains(QStringLiteral("greeting")));
        QVERIFY(logcapture::count(QStringLiteral("origin not allowed")) >= refusals + 2);
        QCOMPARE(dispatchedCalls(), calls);
    }

    // A sandboxed frame, which any site may embed, sends the origin "null": even listed, it is
    // refused everything.
    void sandboxedFrameIsRefused()
    {
        m_pages.clearRequests();
        const int calls = dispatchedCalls();
        HeadlessBrowser browser(QUrl(QStringLiteral("http://allowed.test:%1/sandboxing.html").arg(m_pages.port())));
        QVERIFY(browser.start());
        const QMap<QString, QString> seen
            = outcomes({QStringLiteral("call"), QStringLiteral("read"), QStringLiteral("websocket")});
        QCOMPARE(seen.value(QStringLiteral("call")), QStringLiteral("refused"));
        QCOMPARE(seen.value(QStringLiteral("read")), QStringLiteral("refused"));
        QCOMPARE(seen.value(QStringLiteral("websocket")), QStringLiteral("refused"));
        QCOMPARE(dispatchedCalls(), calls);
        QVERIFY(m_call->getPeerAddr() != QLatin1String("2006"));
    }

    // A site that rebinds its name to 127.0.0.1 reaches the server with its own name as Host; the
    // server refuses it for that Host.
    void reboundNameIsRefused()
    {
        const int refusals = logcapture::count(QStringLiteral("refused GET /rebound from"));
        HeadlessBrowser browser(QUrl(QStringLiteral("http://foreign.test:%1/rebound").arg(m_port)));
        QVERIFY(browser.start());
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("refused GET /rebound from")) > refusals, kWaitMs);
    }
};

FD_TEST_MAIN_LOOPBACK_ONLY(PhoneQApplication, TestWebBrowser)
#include "tst_webbrowser.moc"
