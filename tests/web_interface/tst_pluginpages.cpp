/*
 * Loads a page from an in-process HTTP server into a web view and checks that its script calls
 * reach the C++ plug-ins and that their answers come back. The set-up starts the server, records
 * its port as the bridge's own, creates the plug-in objects and only then builds the view. The one
 * test then works through the plug-ins in turn, reading the page's growing `seen.answers` list by
 * evaluating JavaScript. Answers arrive asynchronously, so each step waits for its own before the
 * next one relies on its position in the list.
 */
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "WebViewTestSupport.h"

#include "common/filedialogs.h"
#include "softphonemanager/softphonemanager.h"
#include "web_interface/briologin.h"
#include "web_interface/camera.h"
#include "web_interface/cordova.h"
#include "web_interface/cplugin.h"
#include "web_interface/fileapi.h"
#include "web_interface/notification.h"
#include "web_interface/snsshare.h"
#include "web_interface/thirdauth.h"
#include "weborigins.h"

#include <QImage>
#include <QMediaPlayer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThreadPool>
#include <QtTest>
#include <QtWebView>

#include <memory>

namespace {
// Limit in milliseconds for each wait; a wait ends as soon as its condition holds, so the full 30
// seconds pass only on failure.
constexpr int kWaitMs = 30000;

// view() finds the web view by this objectName, so the two strings must stay equal.
const char kViewPage[] = R"QML(
import QtQuick 2.15
import "qrc:/KvrWebView/"
Item {
    width: 400; height: 300
    KvrWebView { objectName: "webView"; anchors.fill: parent }
}
)QML";
} // namespace

// A page of a web server in a bridge-enabled view calls every plug-in of the plug-in list that
// this program serves through their real page scripts, as users' pages do.
class TestPluginPages : public QObject
{
    Q_OBJECT
    FakeHttpServer m_site;
    // Declared before m_root so that it is destroyed after it: QML objects must not outlive their
    // engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QString m_picture;

    QObject *view() const { return m_root->findChild<QObject *>(QStringLiteral("webView")); }
    // The result is JSON text: a number arrives as 1, a string with its double quotes around it.
    QString eval(const QString &expression) { return webtest::evaluate(m_engine.get(), view(), expression); }
    QString answers() { return eval(QStringLiteral("seen.answers")); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCallsEveryEnabledPlugin();
};

void TestPluginPages::initTestCase()
{
    logcapture::install();
    const QString home = TestEnvironment::current()->home();
    m_picture = home + QStringLiteral("/chosen.png");
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_picture));

    m_site.setRoute("GET", QStringLiteral("/page.html"), webtest::html(webtest::bridgePage()));
    m_site.setDefaultHandler(webtest::localAsset);
    QVERIFY(m_site.start());
    // The port is read only after start() has succeeded, and it is recorded before the view
    // exists.
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), m_site.port());
    // The site stands in for the local web server, which holds the IPv4 loopback address.
    WebOrigins::setServerAddresses(m_site.port(), true, false);

    // As start-up makes them once the bridge exists.
    m_engine = std::make_unique<QQmlEngine>();
    // Set before create(), so the view's QML finds the name at its first evaluation.
    m_engine->rootContext()->setContextProperty(QStringLiteral("cordova"), Cordova::instance());
    // The returned pointer is not needed; the call is made so that the object exists before the
    // page loads.
    Camera::instance();
    BrioLogin::instance();
    m_engine->rootContext()->setContextProperty(QStringLiteral("sns_share"), SnsShare::instance());
    ThirdAuth::instance();
    QQmlComponent component(m_engine.get());
    component.setData(kViewPage, QUrl(QStringLiteral("qrc:/test/page.qml")));
    m_root.reset(component.create());
    QVERIFY2(m_root, qPrintable(component.errorString()));
}

void TestPluginPages::cleanupTestCase()
{
    // The handler captures this test object, so it is dropped before the object goes away.
    FileDialogs::setHandler({});
    m_root.reset();
    m_engine.reset();
    QThreadPool::globalInstance()->waitForDone();
}

void TestPluginPages::pageCallsEveryEnabledPlugin()
{
    const QUrl url = m_site.url(QStringLiteral("/page.html"));
    view()->setProperty("url", url);
    // Until the page's script has run there is no window.seen, and the expression gives -1 instead
    // of failing.
    QVERIFY(QTest::qWaitFor([&] { return eval(QStringLiteral("window.seen ? seen.ready : -1")) == "1"; }, kWaitMs));
    // The source text of a built-in function contains "native code", so the first true shows that
    // no page script replaced the engine's geolocation.
    QCOMPARE(eval(QStringLiteral("[typeof navigator.camera.getPicture, typeof navigator.notification.beep, "
                                 "typeof window.requestFileSystem, typeof navigator.BrioLogin.login, "
                                 "typeof navigator.ThirdAuth.auth, typeof navigator.SnsShare.share, "
                                 "/native code/.test(String(navigator.geolocation.getCurrentPosition)), PhoneGap === Cordova]")),
             QStringLiteral(R"(["function","function","function","function","function","function",true,true])"));

    // Calls that answer nothing: the share, the beep, the device's facts (the page's own).
    const int shares = logcapture::count(QStringLiteral("SnsShare::sns_share type="));
    QCOMPARE(eval(QStringLiteral("navigator.SnsShare.share(answer('share'), answer('share-error'), "
                                 "{ platform: SnsShare.Platform.PPLAT_WEIXIN })")),
             QStringLiteral("true"));
    eval(QStringLiteral("navigator.notification.beep(2)"));
    QCOMPARE(eval(QStringLiteral("window.device")),
             QStringLiteral(R"({"name":"","cordova":"","platform":"","uuid":"","version":""})"));

    // The picture the user picks in the dialog, saved for the page.
    FileDialogs::setHandler([this](const FileDialogs::Request &) { return m_picture; });
    QCOMPARE(eval(QStringLiteral("navigator.camera.getPicture(answer('camera'), null, { sourceType: 1 })")),
             QStringLiteral("true"));
    QTRY_VERIFY_WITH_TIMEOUT(answers().contains(QLatin1String("camera:")), kWaitMs);
    // Drops the 7 characters of "camera:". The closing JSON quote stays, hence the .jpg\" below,
    // although the user picked a .png.
    const QString picture = eval(QStringLiteral("seen.answers[0].substring(7)"));
    QVERIFY2(picture.endsWith(QLatin1String(".jpg\"")), qPrintable(picture));

    // A file of the page's temporary file system.
    eval(QStringLiteral(
        "requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fs) {"
        "  fs.root.getFile('page.txt', { create: true }, function (entry) {"
        "    seen.answers.push('file:' + (entry instanceof FileEntry) + ':' + entry.name + ':' + entry.fullPath);"
        "  }, answer('file-error'));"
        "}, answer('fs-error'))"));
    QTRY_VERIFY_WITH_TIMEOUT(answers().contains(QLatin1String("file:")), kWaitMs);
    // stringLiteral() quotes the expected text as eval() returns it.
    QCOMPARE(
        eval(QStringLiteral("seen.answers[1]")),
        CPlugin::stringLiteral(QStringLiteral("file:true:page.txt:") + FileAPI::temporaryRootPath() + "/page.txt"));
    QVERIFY(QFileInfo(FileAPI::temporaryRootPath() + QStringLiteral("/page.txt")).isFile());

    // Web login and outside sign-in wait for a delivered result; each answers once.
    eval(QStringLiteral("navigator.BrioLogin.login(function (r) { seen.answers.push('login:' + JSON.stringify(r)); },"
                        " null, { firstLogin: true })"));
    eval(QStringLiteral("navigator.ThirdAuth.auth(function (r) { seen.answers.push('auth:' + JSON.stringify(r)); },"
                        " null, { platform: ThirdAuth.Platform.PPLAT_QQ })"));
    const QVariantMap login {{QStringLiteral("user"), QStringLiteral("it's \"me\"")}};
    const QVariantMap auth {{QStringLiteral("result"), 0}, {QStringLiteral("data"), QStringLiteral(R"({"openid":"q1"})")}};
    // The comma expression delivers both results again at each poll, because the page's calls may
    // not have arrived at the first one. Its value is the last operand, true once both answers are
    // in.
    QTRY_VERIFY_WITH_TIMEOUT(
        (BrioLogin::instance()->dispatchedRecieved(QStringLiteral("BrioLogin.result"), login),
         ThirdAuth::instance()->dispatchedRecieved(QStringLiteral("ThirdAuth.result"), auth),
         answers().contains(QLatin1String("auth:")) && answers().contains(QLatin1String("login:"))),
        kWaitMs);
    // slice(2) skips the camera and file answers, and sort() makes the order of the other two
    // irrelevant. The auth data went in as JSON text and arrives as an object.
    QCOMPARE(eval(QStringLiteral("seen.answers.slice(2).sort()")),
             QStringLiteral("[\"auth:{\\\"data\\\":{\\\"openid\\\":\\\"q1\\\"},\\\"result\\\":0}\",\"login:{\\\"user\\\":\\\"it's \\\\\\\"me\\\\\\\"\\\"}\"]"));

    // By now the page's earlier calls were handled: the share was logged and nothing answered it,
    // and the beep went to the one player.
    QCOMPARE(logcapture::count(QStringLiteral("SnsShare::sns_share type=")), shares + 1);
    // Camera, file, login and auth make 4; a repeated delivery that was answered twice would raise
    // the number.
    QCOMPARE(eval(QStringLiteral("seen.answers.length")), QStringLiteral("4"));
    QCOMPARE(Notification::instance()->findChildren<QMediaPlayer *>().size(), 1);
}

FD_TEST_MAIN_WEBVIEW(QApplication, TestPluginPages)
#include "tst_pluginpages.moc"
