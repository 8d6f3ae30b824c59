/*
 * Drives a real web view end to end, from a fake application server's page to scripts delivered by
 * the web-server plugin. The setup occupies port 8060, points the default profile at the fake
 * server, then starts the plugins and waits until the server reports that it has started. The test
 * reads the port actually in use from the settings, checks the loader script against it, and
 * evaluates JavaScript in the loaded page. The engine is shared: the plugins publish into its root
 * context during setup, and the test later creates its view from the same engine.
 */
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "WebViewTestSupport.h"

#include "customized_version/customizedversion.h"
#include "pluginmanager/pluginmanager.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "web_interface/cordova.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTcpServer>
#include <QtTest>
#include <QtWebView>

#include <memory>

namespace {
// Upper limit only: the polling macros return as soon as their condition holds.
constexpr int kWaitMs = 60000;
} // namespace

// The bridge over the real web-server module: a page of the application server's origin loads the
// script copies through the module's "/local_assets" at the port it really listens on, and
// completes the handshake.
class TestWebBridgeRoad : public QObject
{
    Q_OBJECT
    QTcpServer m_holder;
    FakeHttpServer m_appServer;
    std::unique_ptr<QQmlApplicationEngine> m_engine;

private slots:
    // The order matters: data folder, held port and profile are in place before the plugins start.
    // A failed check here makes Qt Test skip the test function.
    void initTestCase()
    {
        logcapture::install();
        // A data folder with a blank in its path, which the loader's URLs must carry.
        const QString dataHome = TestEnvironment::current()->home() + QStringLiteral("/my data");
        QVERIFY(QDir().mkpath(dataHome));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        CustomizedVersion::setInstallFolder(TestEnvironment::current()->home());
        // With 8060 held (here, or by another program) the module listens elsewhere; the loader
        // must follow.
        if (!m_holder.listen(QHostAddress::LocalHost, 8060))
            qInfo("port 8060 is held by another program");

        m_appServer.setRoute("GET", QStringLiteral("/apps/home.html"), webtest::html(webtest::bridgePage()));
        QVERIFY(m_appServer.start());
        // This is a local copy, so the changed base URL takes effect only once it is written back.
        ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
        profile.appServerBaseUrl = m_appServer.url(QStringLiteral("/apps/")).toString();
        PhoneSettings::instance()->setDefaultProfileConfig(profile);
        SdkInterface::getInstace()->setAppInitStatus(0);

        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("webserver")));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        PluginManager::instance()->mainApplicationStart(nullptr, m_engine.get());
        QObject *commond = m_engine->rootContext()->contextProperty(QStringLiteral("webCommond")).value<QObject *>();
        QVERIFY(commond);
        // Polled with the event loop running, because the server may not be up when the start call
        // returns.
        QTRY_VERIFY_WITH_TIMEOUT(commond->property("started").toBool(), kWaitMs);
        m_engine->rootContext()->setContextProperty(QStringLiteral("cordova"), Cordova::instance());
    }

    void cleanupTestCase()
    {
        // The engine goes first, so messages logged during its teardown still meet the installed
        // capture.
        m_engine.reset();
        logcapture::uninstall();
    }

    void applicationServerPageCompletesTheHandshake()
    {
        // A missing or non-numeric setting converts to 0, which the next check rejects.
        const int port = SoftPhoneManager::s_value(QStringLiteral("web_port")).toInt();
        QVERIFY(port > 0 && port != 8060);
        QVERIFY(Cordova::instance()->getInitJavaScript().contains(
            QStringLiteral("'http://127.0.0.1:%1/local_assets/cordova.js'").arg(port)));
        // Scripts are addressed by route, not by disk location, so the percent-encoded folder name
        // must not appear.
        QVERIFY(!Cordova::instance()->getInitJavaScript().contains(QLatin1String("my%20data")));

        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport \"qrc:/KvrWebView/\"\n"
                          "Item { width: 400; height: 300; KvrWebView { objectName: \"view\"; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/test/road.qml")));
        // Declared after the component, hence destroyed before it; the view found below belongs to
        // this object tree.
        std::unique_ptr<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QObject *view = page->findChild<QObject *>(QStringLiteral("view"));
        view->setProperty("url", m_appServer.url(QStringLiteral("/apps/home.html")));

        // Results are compared as JSON text: a number arrives bare, a string keeps its quotes.
        QTRY_COMPARE_WITH_TIMEOUT(webtest::evaluate(m_engine.get(), view, QStringLiteral("seen.ready")),
                                  QStringLiteral("1"), kWaitMs);
        // qrcode.js is among the loaded scripts, yet navigator.qrcode must stay undefined on this
        // page.
        QCOMPARE(webtest::evaluate(m_engine.get(), view,
                                   QStringLiteral("[typeof navigator.websdk.call, typeof navigator.qrcode]")),
                 QStringLiteral("[\"function\",\"undefined\"]"));
        // Every copy came from the module, none from the application server.
        const QString loaded = webtest::evaluate(
            m_engine.get(), view,
            QStringLiteral(
                "Array.prototype.filter.call(document.scripts, function (s) { return s.src; })"
                ".map(function (s) { return s.src.split('/').pop(); }).join(',') + '@' + "
                "Array.prototype.every.call(document.scripts, function (s) {"
                " return !s.src || /^http:\\/\\/127\\.0\\.0\\.1:%1\\/local_assets\\/[^\\/]+$/.test(s.src); })")
                .arg(port));
        QCOMPARE(loaded, QStringLiteral("\"cordova.js,console.js,briologin.js,camera.js,device.js,file.js,geolocation.js,"
                                        "notification.js,qrcode.js,snsshare.js,thirdauth.js,websdk.js,cordova.qt5.js@true\""));
        // Checks the server's side too, since script addresses alone would not reveal other
        // requests for the copies.
        for (const FakeHttpServer::Request &request : m_appServer.requests())
            QVERIFY2(!request.path.contains(QLatin1String("local_assets")), qPrintable(request.path));
    }
};

FD_TEST_MAIN_WEBVIEW(QApplication, TestWebBridgeRoad)
#include "tst_webbridgeroad.moc"
