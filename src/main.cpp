#include "app/firstframe.h"
#include "common/logclass.h"
#include "common/mainthreadholds.h"
#include "customized_version/customizedversion.h"
#include "instant_message/syncpointwriter.h"
#include "loginflag.h"
#include "phoneqapplication.h"
#include "processipc.h"
#include "qmlboundary.h"
#include "quitsignals.h"
#include "sdkapi/sdkinterface.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/userfilewriter.h"
#include "startupoptions.h"
#include "web_interface/qrcode.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {
const char *const kProgramName = "Fonedesk2";
constexpr int kDrainMsecs = 2000;
constexpr int kBackThreadStopMsecs = 10000;

// The web engine refuses to run as root with its sandbox on, and ends the process before a window
// shows (containers, build machines). Read when the engine starts, so set before it does.
bool turnOffWebSandboxForRoot()
{
    if (::geteuid() != 0)
        return false;
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    const bool webSandboxOff = turnOffWebSandboxForRoot();

    // 1. Web-view support must precede the application object: the web engine draws into the
    //    windows' GL contexts only when they share with the one the application object makes.
    //    That is all it needs this early; its libraries load with the first web view, which the
    //    sign-in form has none of.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // 2. The toolkit must never receive this option.
    StartupOptions::neutraliseArguments(argc, argv);

    // 3. Run-state flag: picks this run's log number before the first log line.
    auto loginFlag = std::make_unique<LoginFlag>();
    loginFlag->setAppOn(true);

    // 4. Application object: parent watchdog, idle timer, thread runners.
    auto app = std::make_unique<PhoneQApplication>(argc, argv);

    // 5. Application version.
    QCoreApplication::setApplicationVersion(QStringLiteral("%1").arg(QLatin1String(SoftPhoneManager::kAppVersion)));

    // 6. From here on every message goes to the rotating log.
    qInstallMessageHandler(LogClass::stderrOutput);
    if (webSandboxOff)
        qWarning() << "running as root: the web engine's sandbox is off";
    // Asked for by the environment only: reports of the main thread's long holds.
    std::unique_ptr<MainThreadHolds> mainThreadHolds = MainThreadHolds::fromEnvironment();
    // The user file is written off the thread that sets a value (a sign-in sets several).
    auto userFileWriter = std::make_unique<UserFileWriter>();
    // The history sync point is written off the thread that receives the messages.
    auto syncPointWriter = std::make_unique<SyncPointWriter>();

    // 7. Per-user data folder.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));

    // 8. Settings object and its init; its init brings up the process-wide configuration, which the
    //    options and the QML boundary rely on.
    PhoneSettings *phoneSettings = PhoneSettings::instance();
    phoneSettings->init();

    // 9. Options.
    const StartupOptions options = StartupOptions::fromArguments(QCoreApplication::arguments());
    if (options.silence) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        phoneSettings->setHideWindow(options.hideWindow);
    }
    if (options.followParentGiven)
        app->setFollowParent(options.followParent);
    qDebug() << "hideWindow :" << phoneSettings->hideWindow();

    // 10. Language manager, edition object, command API start-up status 0.
    auto languageManage = std::make_unique<LanguageManage>();
    CustomizedVersion::instance();
    SdkInterface::getInstace()->setAppInitStatus(0);

    const auto shutDown = [&](int result) {
        // 22. Objects of main, in order (after the SIP-library settings object and the engine). No thread
        //     outlives main: the shared background thread ends before the application object.
        languageManage.reset();
        PhoneQApplication::stopBackThread(kBackThreadStopMsecs);
        // After the receiving has ended: the last point is written before the thread is joined.
        syncPointWriter.reset();
        app.reset();
        loginFlag.reset();
        return result;
    };

    // 11. Single instance: a second start reports the running one's port and leaves.
    if (proecssIsRunning(QString::fromLatin1(kProgramName))) {
        ProcessIpc::portReport();
        return shutDown(0);
    }

    // 12. A write to a closed socket must not end the process; SIGTERM and SIGINT ask for the orderly quit.
    std::signal(SIGPIPE, SIG_IGN);
    QuitSignals::install();

    // 13. QML engine.
    auto engine = std::make_unique<QQmlApplicationEngine>();

    // 14. Connections: language change to retranslate, idle notice to the configuration and its
    //     idle-timer setting back.
    QQmlApplicationEngine *qmlEngine = engine.get();
    QObject::connect(
        languageManage.get(), &LanguageManage::languageChange, qmlEngine, [qmlEngine] { qmlEngine->retranslate(); },
        Qt::DirectConnection);
    SoftPhoneManager *config = SoftPhoneManager::instance();
    QObject::connect(
        app.get(), &PhoneQApplication::appIdleSignal, config, [config] { emit config->appIdleSignal(); },
        Qt::DirectConnection);
    QObject::connect(config, &SoftPhoneManager::setIdleTimerSignal, app.get(), &PhoneQApplication::setAppIdleTimer);

    // 15. QML boundary: registrations, context properties, image providers and the start-up actions
    //     interleaved with them.
    SoftPhoneManager::registerqmlType();
    const QmlBoundary::Objects qmlObjects {qmlEngine, app.get(), languageManage.get()};
    const QmlBoundary::Switches switches {config->withMeeting(), config->withPtt()};
    QmlBoundary::setUpBeforeLoad(qmlObjects, switches);

    // 16. Start-up handler, queued so that it runs from the event loop, never inside load().
    const QUrl mainPage(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, app.get(),
        [mainPage](QObject *root, const QUrl &url) {
            qDebug() << "QtTag"
                     << "objectCreated...." << url.toString();
            if (!root && url == mainPage) {
                SdkInterface::getInstace()->setAppInitStatus(-1);
                QCoreApplication::exit(-1);
                return;
            }
            // The QR-code web-page plug-in works on the main page's objects.
            QrCode::instance(root);
            SdkInterface::getInstace()->setAppInitStatus(200);
        },
        Qt::QueuedConnection);

    // 17. Main page.
    qDebug() << "QtTag"
             << "load main page:" << mainPage;
    engine->load(mainPage);
    FirstFrame::watch(engine->rootObjects());

    // 18. SIP-library settings object, then what follows the load.
    auto configSettings = std::make_unique<ConfigSettings>();
    QmlBoundary::Objects loadedObjects = qmlObjects;
    loadedObjects.configSettings = configSettings.get();
    QmlBoundary::setUpAfterLoad(loadedObjects, switches);

    // 19. Event loop.
    auto quitSignals = std::make_unique<QuitSignals>();
    const int result = QCoreApplication::exec();
    quitSignals.reset();

    // 20. Work handed to the main thread by other threads still runs after the loop.
    PhoneQApplication::drainEvents(kDrainMsecs);

    // 21.
    qDebug() << "QtTag"
             << "Aplcation exiting...." << result;

    configSettings.reset();
    engine.reset();
    return shutDown(result);
}
