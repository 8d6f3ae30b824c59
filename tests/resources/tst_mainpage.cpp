// The main page as start-up loads it, with the QML boundary of this build's switches: its named
// objects, its tabs, and its sign-in against a SIP registrar, an MQTT broker and the application
// server, typed in by keys or asked for by the command API.
#include "../sdkapi/SdkListener.h"
#include "ApplicationServer.h"
#include "ChildProcesses.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MainThreadWatchdog.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "QmlPageItems.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "common/filedialogs.h"
#include "database/DataBase.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "message/instancemessage.h"
#include "phone/operationlog.h"
#include "phone/phonecall.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "server_status/serverstatus.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/loginheartbeat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;
// A build without meetings, push-to-talk and the sign-in page.
#ifdef FD_MAINPAGE_BARE
constexpr bool kBare = true;
#else
constexpr bool kBare = false;
#endif
const char kPhone[] = "13900000001";
// Characters a form must carry as they are.
const char kPassword[] = "p&w%d=1";
const char kSipUser[] = "1001";
// The longest the sign-in may hold the main thread (the window, its input, every reply) in one
// piece, as the main thread spent it: working, or asleep waiting for another thread or a lock. On
// the clock the same hold takes several times longer on a machine busy with other programs, which
// keep the thread waiting for a processor or the disk. The thread sanitizer's build does the same
// work several times slower. On the clock no hold may come near the 19 s once seen.
#if defined(__SANITIZE_THREAD__)
constexpr int kMostWorkMs = 5000;
#else
constexpr int kMostWorkMs = 1000;
#endif
constexpr int kLongestHoldMs = 15000;

SoftPhoneManager *config()
{
    return SoftPhoneManager::instance();
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

// The web-server module's command object as the page meets it: its requests and the answer to its
// account-switching prompt, with the sign-in status at the moment of that answer.
class WebCommondStandIn : public QObject
{
    Q_OBJECT
public:
    // Taken by a waiting sign-in unless waiting says none waits (it gave up, or waits for another).
    Q_INVOKABLE bool closeAccountSwitchingPromptPage(bool allow, const QString &userId)
    {
        answers << allow;
        answeredFor << userId;
        statusAtAnswer << int(SoftPhoneManager::instance()->getLoginStatu());
        return waiting;
    }
    QList<bool> answers;
    QStringList answeredFor;
    QList<int> statusAtAnswer;
    bool waiting = true;

signals:
    void accountSwitchingPromptShow(QString userId);
    void accountSwitchingPromptHide();
    void loginApp(QString userId, QString pwd);
    void reloginZorvik();
    void cmdDTMF(QString code);
};

class TestMainPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    std::unique_ptr<MosquittoBroker> m_broker;
    // Plays the IM service: relays a peer's messages to the user.
    std::unique_ptr<ImCapture> m_capture;
    ApplicationServer m_server;
    pageitems::MainPage m_page;
    QQuickWindow *m_window = nullptr;
    WebCommondStandIn m_commond;
    // Bound to the command API for the life of the process.
    SdkListener m_listener;

    template<typename T = QObject> T *named(const QString &name) const
    {
        return qobject_cast<T *>(pageitems::findNamed(m_window, name));
    }

    QObject *signIn() const { return named(QStringLiteral("signIn")); }

    // The web engine's helper processes started by this process.
    static int webEngineHelpers()
    {
        return childprocesses::named(QCoreApplication::applicationPid(), "QtWebEngine");
    }

    static int status() { return int(config()->getLoginStatu()); }

    QString imState() const
    {
        ServerManager servers;
        auto *im = servers.getNamedServers().value(QStringLiteral("ImServer")).value<ServerStatus *>();
        return im ? QString::fromLatin1(ServerStatus::stateText(im->state())) : QString();
    }

    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    // The form fields by keys: number, Tab, password, Enter.
    void typeSignIn(const QString &phone, const QString &password)
    {
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("loginPhone")), kWaitMs);
        auto *phoneField = named(QStringLiteral("loginPhone"));
        auto *passwordField = named(QStringLiteral("loginPassword"));
        phoneField->setProperty("text", QString());
        passwordField->setProperty("text", QString());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // After a failure the form waits in the password field: back to the number.
        const auto focused = [this] {
            return m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            focused() == QLatin1String("loginPhone") || focused() == QLatin1String("loginPassword"), kWaitMs);
        if (focused() == QLatin1String("loginPassword"))
            QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("loginPhone"));
        typeText(phone);
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("loginPassword"));
        typeText(password);
        QTest::keyClick(m_window, Qt::Key_Return);
    }

    // Waits for the sign-in to end in the given status.
    void waitForStatus(int wanted)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("busy").toBool(), kWaitMs);
        QCOMPARE(status(), wanted);
    }

    void signOut()
    {
        // A registered account reports its unregistration later, from the SIP side; the next
        // sign-in must not take that report for its own result, so it is waited for here.
        const bool wasRegistered = AppState::instace()->getGloabeState() == AppState::PH_REGISTERED;
        QSignalSpy results(AppState::instace(), &AppState::registerResult);
        if (status() == SoftPhoneManager::LoginSuccessStatu) {
            QVERIFY(QMetaObject::invokeMethod(signIn(), "logout"));
            QCOMPARE(status(), int(SoftPhoneManager::LoginOut));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("closingDatabase").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::NOT_REGISTERED, kWaitMs);
        if (wasRegistered)
            (void)QTest::qWaitFor([&results] { return !results.isEmpty(); }, kWaitMs);
    }

    // Signs in by keys and waits until the registration and the IM link are up.
    void signInFully()
    {
        typeSignIn(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword));
        waitForStatus(SoftPhoneManager::LoginSuccessStatu);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(imState(), QStringLiteral("STATE_READY"), kWaitMs);
        // The signed-in view is made in slices after the sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mainView")), kWaitMs);
    }

    // Signed in with the registration and the IM link up, as the sign-in functions before leave
    // the page; a build without the sign-in page shows the main view without one.
    void signedIn()
    {
        if (!kBare && status() != SoftPhoneManager::LoginSuccessStatu)
            signInFully();
    }

    int registrationsLogged() const
    {
        auto *log = named<OperationLog>(QStringLiteral("operationLog"));
        QSignalSpy records(log, &OperationLog::operationLogChanged);
        if (!log->loadAperationLog(QString(), QString(), QString(), QString(), OperationLog::OI_REGISTER, QString()))
            return 0;
        return records.isEmpty() ? -1 : records.first().first().toJsonArray().size();
    }

    static bool stored(const QString &uuid)
    {
        const QVector<QSqlRecord> rows
            = DataBase::execQuery(QStringLiteral("select count(*) from sms_messages where uuid=?"), {uuid});
        return !rows.isEmpty() && rows.first().value(0).toInt() == 1;
    }

    static int welcomeNotices()
    {
        const QVector<QSqlRecord> rows = DataBase::execQuery(
            QStringLiteral("select count(*) from sms_messages where sms_address=?"), {QStringLiteral("00000000")});
        return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
    }

    void startServers()
    {
        QVERIFY(m_registrar.start());
        QVERIFY(startBrokerWithCapture(m_broker, m_capture, "mainpage-capture", kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("<b>Ann</b>"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());
        QVERIFY(profiletest::useSignInServers(m_registrar, m_broker->host(), m_broker->port(),
                                              m_server.url(QStringLiteral("/")).toString()));
    }

private slots:
    void initTestCase()
    {
#ifdef FD_MAINPAGE_BARE
        // Resources of one path: the first registered wins, and the program's feature file
        // registers before this build's own.
        Q_CLEANUP_RESOURCE(config);
        QFile features(QStringLiteral(":/js/config.json"));
        QVERIFY(features.open(QIODevice::ReadOnly));
        QVERIFY(features.readAll().contains("\"NO_LOGINPAGE\": true"));
#endif
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        if (!kBare)
            startServers();
        if (QTest::currentTestFailed())
            return;

        // As start-up does it.
        m_window = m_page.load([this](QQmlContext *context) {
            context->setContextProperty(QStringLiteral("webCommond"), &m_commond);
        });
        QVERIFY(m_window);
    }

    void cleanupTestCase()
    {
        if (!kBare && m_window && signIn())
            signOut();
        m_page.unload();
        m_capture.reset();
        m_broker.reset();
        logcapture::uninstall();
    }

    // Every object the page declares once, found by its name; the controller and the facade are
    // the ones the program's code reaches.
    void namedObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        const QList<QPair<const char *, const char *>> objects {
            {"callControl", "PhoneCall"},          {"authInfo", "AuthInfo"},
            {"pageLocation", "LocationService"},   {"__msgfmt", "MessageFormat"},
            {"headDeal", "headDeal"},              {"httpDownFile", "HttpDownFile"},
            {"callClass", "DesktopCall"},          {"operationLog", "OperationLog"},
            {"deviceManager", "DeviceManager"},    {"networkQuality", "NetworkQuality"},
            {"clipBoard", "ClipBoard"},            {"groupListModel", "GroupListModel"},
            {"versionUpdater", "VersionUpdater"},  {"uploadProject", "UploadProject"},
            {"instanceMessage", "InstanceMessage"}, {"signIn", ""},
            {"sdkControl", ""},                    {"QRCode_loader", ""},
        };
        for (const auto &object : objects)
            QTest::newRow(object.first) << object.first << object.second;
    }

    void namedObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        const QList<QObject *> found = m_window->findChildren<QObject *>(name);
        QCOMPARE(found.size(), 1);
        if (!className.isEmpty())
            QVERIFY2(found.first()->inherits(className.toLatin1()), found.first()->metaObject()->className());
    }

    void loadedWithoutWarnings()
    {
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        QCOMPARE(PhoneCall::instance(), named<PhoneCall>(QStringLiteral("callControl")));
        QCOMPARE(InstanceMessage::getInstance(), named<InstanceMessage>(QStringLiteral("instanceMessage")));
        auto *call = named<PhoneCall>(QStringLiteral("callControl"));
        QTRY_VERIFY_WITH_TIMEOUT(call->getIsSpeakerOn(), kWaitMs);
        auto *auth = named<AuthInfo>(QStringLiteral("authInfo"));
        QCOMPARE(auth->domain(), config()->getDefaultDomain());
        // Not signed in: the form, not the tabs; without a sign-in page the tabs at once.
        QCOMPARE(named(QStringLiteral("signInForm")) != nullptr, !kBare);
        QCOMPARE(named(QStringLiteral("mainView")) != nullptr, kBare);
        QCOMPARE(AppState::instace()->authed(), kBare);
    }

    // Dialogs the start-up page may never need are made when first shown, not with the page, and
    // the one made is kept for the next showing.
    void dialogsMadeWhenFirstShown()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QObject *form = named(QStringLiteral("signInForm"));
        QVERIFY(form);
        const struct
        {
            const char *name;
            std::function<bool()> show;
        } dialogs[] = {
            {"signInServerProfiles", [form] { return QMetaObject::invokeMethod(form, "openProfiles"); }},
            {"accountForms",
             [form] {
                 return QMetaObject::invokeMethod(form, "openAccountForms", Q_ARG(QVariant, QStringLiteral("code")),
                                                  Q_ARG(QVariant, QString()));
             }},
            {"crashReportOffer",
             [this] { return QMetaObject::invokeMethod(named(QStringLiteral("crashReport")), "offer"); }},
            {"ringView",
             [this] {
                 emit named<PhoneCall>(QStringLiteral("callControl"))->callingIsComing(QStringLiteral("1002"), false);
                 return true;
             }},
        };
        for (const auto &dialog : dialogs)
            QVERIFY2(!named(QString::fromLatin1(dialog.name)), dialog.name);
        for (const auto &dialog : dialogs) {
            QObject *first = nullptr;
            for (int showing = 0; showing < 2; ++showing) {
                QVERIFY2(dialog.show(), dialog.name);
                QObject *made = named(QString::fromLatin1(dialog.name));
                QVERIFY2(made, dialog.name);
                QTRY_VERIFY2(made->property("opened").toBool(), dialog.name);
                if (!first)
                    first = made;
                QCOMPARE(made, first);
                QVERIFY(QMetaObject::invokeMethod(made, "close"));
                QTRY_VERIFY2(!made->property("visible").toBool(), dialog.name);
            }
        }
        // A closed dialog leaves the focus with the window: back to the form for the next tests.
        QVERIFY(QMetaObject::invokeMethod(form, "focusFirst"));
    }

    // Without a translation for the locale (LANG=C, a language the program does not know) the form
    // keeps its Chinese texts: the machine offers fonts for both Chinese scripts, and every
    // character the form shows has a glyph in the font it is drawn with, never an empty box. The
    // form is checked untranslated whatever translation the machine's locale chose when the pages
    // were made, and that translation is put back afterwards.
    void signInFormHasGlyphs()
    {
        if (kBare)
            QSKIP("no sign-in form in this build");
        const auto putBack = qScopeGuard([this] {
            m_page.language->installLanguage();
            m_page.engine->retranslate();
        });
        m_page.language->unInstallLanguage();
        m_page.engine->retranslate();
        auto *form = named<QQuickItem>(QStringLiteral("signInForm"));
        QVERIFY(form);
        auto *button = named<QQuickItem>(QStringLiteral("loginButton"));
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), QStringLiteral("登录"));

        QStringList missing;
        int han = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            const QVariant text = item->property("text");
            const QVariant font = item->property("font");
            if (text.userType() == QMetaType::QString && font.userType() == QMetaType::QFont) {
                const QFontMetrics metrics(font.value<QFont>());
                const QVector<uint> characters = text.toString().toUcs4();
                for (const uint c : characters) {
                    if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control)
                        continue;
                    han += QChar::script(c) == QChar::Script_Han;
                    if (!metrics.inFontUcs4(c))
                        missing << QStringLiteral("%1 in \"%2\"").arg(QString::fromUcs4(&c, 1), text.toString());
                }
            }
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(form);
        QVERIFY2(han > 0, "the form shows no Chinese text");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        const QFontDatabase fonts;
        QVERIFY2(!fonts.families(QFontDatabase::SimplifiedChinese).isEmpty(), "no font for simplified Chinese");
        QVERIFY2(!fonts.families(QFontDatabase::TraditionalChinese).isEmpty(), "no font for traditional Chinese");
    }

    // Refusals before anything reaches a server: the form's separator, an empty field.
    void refusedUnsent_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::newRow("comma in the password") << kPhone << "pass,word";
        QTest::newRow("comma in the number") << "139,1" << kPassword;
        QTest::newRow("no password") << kPhone << "";
    }

    void refusedUnsent()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(QString, phone);
        QFETCH(QString, password);
        m_server.clearRequests();
        typeSignIn(phone, password);
        QCOMPARE(status(), int(SoftPhoneManager::UnkownStatu));
        QVERIFY(!config()->getLastError().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("loginError"))->property("text").toString(),
                                  config()->getLastError(), kWaitMs);
        QTest::qWait(200);
        // Only the sign-in's own requests count: the network-quality probe asks the same server.
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::loginPath()).size(), 0);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::bindingPath()).size(), 0);
    }

    // What goes wrong at the application server ends in a status and a text that names it;
    // nothing registers and nothing is stored.
    void serverFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("scripted"); // "login", "binding" or none
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("said");
        using Reply = FakeHttpServer::Reply;
        QTest::newRow("wrong password") << "wrong" << "" << Reply() << int(SoftPhoneManager::PasswordErrorStatu)
                                        << QString();
        QTest::newRow("silent server") << kPassword << "login" << Reply::never()
                                       << int(SoftPhoneManager::NetworkMissStatu) << QString();
        QTest::newRow("not JSON") << kPassword << "login" << Reply::json("<html>ok</html>")
                                  << int(SoftPhoneManager::UnkownStatu) << QString();
        QTest::newRow("unknown refusal") << kPassword << "login"
                                         << Reply::json(ApplicationServer::loginRefused(QStringLiteral("ACCOUNT_LOCKED")))
                                         << int(SoftPhoneManager::UnkownStatu) << "ACCOUNT_LOCKED";
        QTest::newRow("binding refused 401") << kPassword << "binding" << Reply::withStatus(401)
                                             << int(SoftPhoneManager::UnkownStatu) << "401";
        // The message names the address it tried, as the sign-in's own do.
        QTest::newRow("binding refused 404")
            << kPassword << "binding" << Reply::withStatus(404) << int(SoftPhoneManager::UnkownStatu)
            << m_server.url(ApplicationServer::bindingPath()).toString();
        QTest::newRow("no SIP account") << kPassword << "binding"
                                        << Reply::json(R"({"type":1005,"success":false,"errorStr":"sip not exists"})")
                                        << int(SoftPhoneManager::UserUnKown) << QString();
    }

    void serverFailures()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(QString, password);
        QFETCH(QString, scripted);
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(int, expected);
        QFETCH(QString, said);
        config()->setValue(QString(), QStringLiteral("phone"), QStringLiteral("stored-before"));
        m_server.resetScripts();
        if (scripted == QLatin1String("login"))
            m_server.scriptLogin(reply);
        else if (scripted == QLatin1String("binding"))
            m_server.scriptBinding(reply);
        typeSignIn(QString::fromLatin1(kPhone), password);
        waitForStatus(expected);
        m_server.resetScripts();
        const QString shown = named(QStringLiteral("loginError"))->property("text").toString();
        QVERIFY(!shown.isEmpty());
        QVERIFY2(shown.contains(said), qPrintable(shown));
        QCOMPARE(AppState::instace()->getGloabeState(), AppState::NOT_REGISTERED);
        QCOMPARE(config()->value(QString(), QStringLiteral("phone")).toString(), QStringLiteral("stored-before"));
        QVERIFY(!named(QStringLiteral("mainView")));
    }

    // The good sign-in by keys: the form carries the password as typed, the SIP account of the
    // binding registers, the IM link comes up, the first registration is logged once and the
    // welcome notice stored once over two sign-ins. Nothing on the way, the signed-in view's
    // making included, keeps the main thread at work for more than a second in one piece.
    void signInByKeys()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        m_server.clearRequests();
        MainThreadWatchdog watch(kMostWorkMs);
        signInFully();
        QTRY_COMPARE_WITH_TIMEOUT(registrationsLogged(), 1, kWaitMs);
        watch.stop();
        qInfo() << "the longest hold of the main thread:" << watch.longestHoldMs()
                << "ms; the most it spent on one:" << watch.longestWorkMs() << "ms";
        QVERIFY(watch.longestWorkMs() >= 0);
        QVERIFY2(watch.longestWorkMs() <= kMostWorkMs,
                 qPrintable(QStringLiteral("the main thread spent %1 ms on one hold from %2")
                                .arg(watch.longestWorkMs())
                                .arg(watch.longestWorkStart())));
        QVERIFY2(watch.longestHoldMs() <= kLongestHoldMs,
                 qPrintable(QStringLiteral("the main thread was held for %1 ms").arg(watch.longestHoldMs())));
        const auto forms = m_server.forms(ApplicationServer::loginPath());
        QCOMPARE(forms.size(), 1);
        QCOMPARE(forms.first().value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        QCOMPARE(forms.first().value(QStringLiteral("pwd")), QString::fromLatin1(kPassword));
        QCOMPARE(forms.first().value(QStringLiteral("call_type")), QStringLiteral("0"));
        QCOMPARE(forms.first().value(QStringLiteral("mac")), config()->getMacAddr());
        auto *auth = named<AuthInfo>(QStringLiteral("authInfo"));
        QCOMPARE(auth->userid(), QString::fromLatin1(kSipUser));
        QCOMPARE(auth->domain(), m_registrar.domain());
        QCOMPARE(AppState::instace()->getAuthInfo(), auth);
        QVERIFY(AppState::instace()->authed());
        QCOMPARE(config()->value(QString(), QStringLiteral("phone")).toString(), QString::fromLatin1(kPhone));
        QTRY_COMPARE_WITH_TIMEOUT(registrationsLogged(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(welcomeNotices(), 1, kWaitMs);
        QVERIFY(named(QStringLiteral("mainView")));
        // The status line says it in words.
        QCOMPARE(named(QStringLiteral("registrationStatus"))->property("text").toString(), QCoreApplication::translate("StatusLine", "SIP已注册"));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("imStatus"))->property("text").toString(),
                                  QCoreApplication::translate("StatusLine", "消息：已连接"), kWaitMs);
        // The network rating comes from probing the application server, which answers: any rating
        // but "checking" and "no network" (how good depends on the machine's load).
        const auto networkText = [this] { return named(QStringLiteral("networkStatus"))->property("text").toString(); };
        const QString checking = QCoreApplication::translate("StatusLine", "网络：%1")
                                     .arg(QCoreApplication::translate("NetworkQualityPrivate", "检测中"));
        const QString none = QCoreApplication::translate("StatusLine", "网络：%1")
                                 .arg(QCoreApplication::translate("NetworkQualityPrivate", "无网络"));
        QTRY_VERIFY_WITH_TIMEOUT(!networkText().isEmpty() && networkText() != checking, kWaitMs);
        QVERIFY2(networkText() != none, qPrintable(networkText()));
        // The user's own clearance from the sign-in data, which the send-file dialog checks.
        QCOMPARE(named(QStringLiteral("signIn"))->property("securityLevel").toInt(), 3);
        // The peer-given name is plain text in the page.
        QCOMPARE(auth->username(), QStringLiteral("<b>Ann</b>"));
    }

    // The tabs this build switches on, the edition's main page first; a web caller's page names
    // a tab, other names nothing.
    void tabsFollowTheSwitches()
    {
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QStringList expected {"home", "dial", "message", "contact"};
        if (config()->withMeeting())
            expected << "meeting";
        if (config()->withMeeting() && config()->withPtt())
            expected << "ptt";
        expected << "setting";
        // The web tools with an address, which the configuration gives by default.
        if (!config()->getWhiteBoardAddress().isEmpty())
            expected << "whiteboard";
        if (!config()->getSendMailAddress().isEmpty())
            expected << "mail";
        QCOMPARE(view->property("tabNames").toStringList(), expected);
        for (const QString &tab : expected)
            QVERIFY2(named(tab + QStringLiteral("Tab")), qPrintable(tab));
        QCOMPARE(named(QStringLiteral("meetingTab")) != nullptr, config()->withMeeting());
        QVariant current;
        QVERIFY(QMetaObject::invokeMethod(view, "currentTab", Q_RETURN_ARG(QVariant, current)));
        QCOMPARE(current.toString(), QStringLiteral("dial"));
    }

    // The home pane's web view, and with it the web engine's helper processes, come when the pane
    // first shows, and stay; a page a web caller opens is shown in it, also when that makes it, and
    // is not replaced by the home address afterwards.
    void homeWebViewWhenShown()
    {
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("dial"))));
        QVERIFY(!named(QStringLiteral("webView")));
        QCOMPARE(webEngineHelpers(), 0);

        const QString page = QStringLiteral("http://127.0.0.1:1/opened.html");
        emit InstanceMessage::getInstance()->webOpenUrlSignal(page);
        QTRY_COMPARE_WITH_TIMEOUT(view->property("current").toString(), QStringLiteral("home"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("webView")), kWaitMs);
        QObject *webView = named(QStringLiteral("webView"));
        QCOMPARE(m_window->findChildren<QObject *>(QStringLiteral("webView")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem *>(webView)->isVisible(), kWaitMs);
        QCOMPARE(webView->property("url").toUrl(), QUrl(page));
        QVERIFY(webView->property("homeRequested").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(webEngineHelpers() > 0, kWaitMs);
        // Port 1 is one the engine refuses: said in words over the page, not the engine's own
        // error page.
        QQuickItem *failure = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((failure = named<QQuickItem>(QStringLiteral("homeFailure"))) && failure->isVisible(),
                                 kWaitMs);
        const QString said = failure->property("text").toString();
        QVERIFY2(said.contains(page) && said.contains(QCoreApplication::translate("HttpWords", "不允许访问该端口"))
                     && !said.contains(QStringLiteral("net::")),
                 qPrintable(said));

        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("dial"))));
        QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<QQuickItem *>(webView)->isVisible(), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("home"))));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem *>(webView)->isVisible(), kWaitMs);
        QCOMPARE(named(QStringLiteral("webView")), webView);
        QCOMPARE(webView->property("url").toUrl(), QUrl(page));
    }

    // The setting tab lists the operation log in words: the sign-in's registration is there as
    // "register" with its account, newest first.
    void operationLogInWords()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("setting"))));
        QQuickItem *rows = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((rows = named<QQuickItem>(QStringLiteral("operationLogRows"))), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rows->property("count").toInt() > 0, kWaitMs);
        QQuickItem *first = nullptr;
        QVERIFY(QMetaObject::invokeMethod(rows, "itemAt", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0)));
        QVERIFY(first);
        const QString shown = first->property("text").toString();
        QVERIFY2(shown.contains(QCoreApplication::translate("SettingTab", "注册")), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1Char('{')), qPrintable(shown));
    }

    void webOpenPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("tab");
        QTest::newRow("meeting.qml") << "meeting.qml" << (config()->withMeeting() ? "meeting" : "dial");
        QTest::newRow("message") << "message" << "message";
        QTest::newRow("settings folder page") << "pages/setting.qml" << "setting";
        QTest::newRow("unknown") << "nothing.qml" << "dial";
        QTest::newRow("empty") << "" << "dial";
    }

    void webOpenPage()
    {
        signedIn();
        QFETCH(QString, page);
        QFETCH(QString, tab);
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("dial"))));
        WebOpenPage(page);
        QVariant current;
        QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(view, "currentTab", Q_RETURN_ARG(QVariant, current))
                                     && current.toString() == tab,
                                 kWaitMs);
    }

    // The notice of a message opens that chat, for a number and for a room.
    void enterAppByMessage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("address");
        QTest::newRow("number") << QStringLiteral("2002@x.test") << false << "2002";
        QTest::newRow("room") << QStringLiteral("r9") << true << "r9";
    }

    void enterAppByMessage()
    {
        signedIn();
        QFETCH(QString, from);
        QFETCH(bool, room);
        QFETCH(QString, address);
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("dial"))));
        emit named<PhoneCall>(QStringLiteral("callControl"))->enterAppByMessage(from, room);
        QVariant current;
        QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(view, "currentTab", Q_RETURN_ARG(QVariant, current))
                                     && current.toString() == QLatin1String("message"),
                                 kWaitMs);
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QTRY_COMPARE_WITH_TIMEOUT(pane->property("chatAddress").toString(), address, kWaitMs);
        QCOMPARE(pane->property("chatIsRoom").toBool(), room);
        QVERIFY(QMetaObject::invokeMethod(pane, "closeChat"));
    }

    // A peer's text as the IM service relays it: a conversation row with its badge, the sound
    // unless the conversation is silenced or its chat is open in the active window; markup in the
    // body and the peer's name shows as text, and no picture it names is fetched.
    void incomingTextShownAndAnnounced_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("sound");
        QTest::newRow("plain") << "plain" << true;
        QTest::newRow("do not disturb") << "silenced" << false;
        QTest::newRow("chat open") << "open" << false;
    }

    void incomingTextShownAndAnnounced()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(QString, situation);
        QFETCH(bool, sound);
        signedIn();
        static int sent = 0;
        const QString peer = QStringLiteral("2002@%1").arg(m_registrar.domain());
        const QString uuid = QStringLiteral("mainpage-%1").arg(++sent);
        const QString body = QStringLiteral("<img src=\"%1\"> <b>%2</b>")
                                 .arg(m_server.url(QStringLiteral("/peer.png")).toString(), uuid);
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *tab = named(QStringLiteral("messageTab"));
        QVERIFY(tab);
        auto *facade = named<InstanceMessage>(QStringLiteral("instanceMessage"));
        if (situation != QLatin1String("plain")) {
            const int group = facade->getGroupidByaddress(QStringLiteral("2002"));
            QVERIFY2(group > 0, "the plain row runs first and makes the conversation");
            // The conversation's message flag 0: silenced.
            if (situation == QLatin1String("silenced"))
                QVERIFY(facade->setTopchatorSmsNoteStatus(1, group, 0));
            else
                QVERIFY(QMetaObject::invokeMethod(tab->findChild<QObject *>(QStringLiteral("messagePane")), "openChat",
                                                  Q_ARG(QVariant, group), Q_ARG(QVariant, QStringLiteral("2002")),
                                                  Q_ARG(QVariant, false), Q_ARG(QVariant, QStringLiteral("2002"))));
        }
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QSignalSpy sounds(m_window, SIGNAL(messageSoundRequested(QString)));
        m_server.clearRequests();
        m_capture->publishRaw(QStringLiteral("m/i/%1@%2/n").arg(kSipUser, m_registrar.domain()),
                              ImCapture::envelope(peer, QJsonDocument(QJsonObject {{"message_text", body}})
                                                            .toJson(QJsonDocument::Compact),
                                                  9999, 1, 1, uuid, QStringLiteral("%1@%2").arg(kSipUser, m_registrar.domain()),
                                                  QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("conversation_2002")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(stored(uuid), kWaitMs);
        // The sound follows the stored row; a busy machine may take a while for it.
        if (sound)
            QTRY_COMPARE_WITH_TIMEOUT(sounds.size(), 1, kWaitMs);
        else
            QTest::qWait(500);
        QCOMPARE(sounds.size(), sound ? 1 : 0);
        if (situation == QLatin1String("plain")) {
            QTRY_VERIFY_WITH_TIMEOUT(facade->getUnreadCount() > 0, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tab_message"))
                                         ->property("text")
                                         .toString()
                                         .contains(QString::number(facade->getUnreadCount())),
                                     kWaitMs);
        }
        if (situation == QLatin1String("open")) {
            QQuickItem *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = named<QQuickItem>(QStringLiteral("chatRow_") + uuid)), kWaitMs);
            const QString shown = row->findChild<QObject *>(QStringLiteral("chatBody"))->property("text").toString();
            QVERIFY2(shown.contains(QStringLiteral("&lt;img")) && shown.contains(QStringLiteral("&lt;b&gt;")),
                     qPrintable(shown));
        }
        if (situation == QLatin1String("silenced")) {
            const int group = facade->getGroupidByaddress(QStringLiteral("2002"));
            QVERIFY(facade->setTopchatorSmsNoteStatus(1, group, -1));
        }
        QTest::qWait(300);
        QCOMPARE(appserver::requestsTo(m_server, QStringLiteral("/peer.png")).size(), 0);
    }

    // The notice conversation, clicked in the list, opens the application server's notice-centre
    // page instead of a chat: no messages, input or room line, and its settings keep only what
    // fits any conversation. A page the server does not serve says so, with the address and why.
    void noticeCentreShowsTheServerPage_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("served") << 200;
        QTest::newRow("not found") << 404;
        QTest::newRow("unavailable") << 503;
    }

    void noticeCentreShowsTheServerPage()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(int, status);
        const bool served = status == 200;
        signedIn();
        if (!served) {
            // The server's own error page, as web servers send it.
            FakeHttpServer::Reply error
                = FakeHttpServer::Reply::withStatus(status, "<html><body>Not Found</body></html>");
            error.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/html"));
            m_server.setRoute("GET", ApplicationServer::noticeCentrePath(), error);
        }
        const auto restore = qScopeGuard([this] { m_server.restoreRoutes(); });
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QVERIFY(QMetaObject::invokeMethod(pane, "closeChat"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = named<QQuickItem>(QStringLiteral("conversation_00000000"))), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(row->isVisible() && row->width() > 0, kWaitMs);
        m_server.clearRequests();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("chatTitle"))->property("text").toString(),
                                  QCoreApplication::translate("MessageTab", "通知中心"), kWaitMs);

        const QString address = m_server.url(ApplicationServer::noticeCentrePath()).toString();
        QObject *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = named(QStringLiteral("webTool_notices"))), kWaitMs);
        QCOMPARE(page->property("url").toUrl(), QUrl(address));
        QTRY_VERIFY_WITH_TIMEOUT(!appserver::requestsTo(m_server, ApplicationServer::noticeCentrePath()).isEmpty(),
                                 kWaitMs);
        const auto shown = [this](const char *name) {
            auto *item = named<QQuickItem>(QString::fromLatin1(name));
            return item && item->isVisible();
        };
        if (served) {
            QTRY_COMPARE_WITH_TIMEOUT(page->property("title").toString(), ApplicationServer::noticeCentreTitle(),
                                      kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page->property("loading").toBool(), kWaitMs);
            QVERIFY(shown("webTool_notices"));
            QVERIFY(!shown("webToolFailure_notices"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(shown("webToolFailure_notices"), kWaitMs);
            const QString said = named(QStringLiteral("webToolFailure_notices"))->property("text").toString();
            QVERIFY2(said.contains(address) && said.contains(QString::number(status)), qPrintable(said));
            // What the status means, in words.
            const char *meaning = status == 404 ? "地址不存在" : "服务暂时不可用";
            QVERIFY2(said.contains(QCoreApplication::translate("HttpWords", meaning)), qPrintable(said));
            QVERIFY(!shown("webTool_notices"));
        }
        for (const char *absent :
             {"chatMessages", "chatInputPane", "chatNotMember", "chatAskControl", "chatOfferDesktop", "searchThisChat",
              "chatAllTexts", "chatAllPictures", "chatAllFiles"})
            QVERIFY2(!shown(absent), absent);

        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatSettingsButton")), "clicked"));
        QObject *settings = named(QStringLiteral("chatSettings"));
        QTRY_VERIFY_WITH_TIMEOUT(settings->property("opened").toBool(), kWaitMs);
        QVERIFY(shown("chatDeleteConversation"));
        for (const char *absent : {"chatShowNames", "chatAddToCompanyBook"})
            QVERIFY2(!shown(absent), absent);
        QVERIFY(QMetaObject::invokeMethod(settings, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!settings->property("visible").toBool(), kWaitMs);

        // Another chat takes the page's place.
        QVERIFY(QMetaObject::invokeMethod(pane, "closeChat"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("webTool_notices")), kWaitMs);
    }

    // The document-label edition's send-file dialog: what the send button does for each file
    // level against the user's own clearance; an allowed file goes out carrying its level.
    void labelledFileDialog_data()
    {
        QTest::addColumn<int>("fileLevel");
        QTest::addColumn<int>("ownLevel");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("choosesAgain");
        const QString unlabelled = QCoreApplication::translate("FileLevelDialog", "你的文件未加密，请重新选择文件。");
        const QString refused = QCoreApplication::translate("FileLevelDialog", "发送失败，你的密级不支持发送高密级文件。");
        QTest::newRow("no label") << -1 << 3 << unlabelled << true;
        QTest::newRow("public") << 5 << 3 << unlabelled << false;
        QTest::newRow("above the clearance") << 2 << 3 << refused << false;
        QTest::newRow("no clearance known") << 3 << -1 << refused << false;
        QTest::newRow("within the clearance") << 3 << 2 << QString() << false;
        QTest::newRow("top secret, cleared") << 1 << 1 << QString() << false;
    }

    void labelledFileDialog()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(int, fileLevel);
        QFETCH(int, ownLevel);
        QFETCH(QString, problem);
        QFETCH(bool, choosesAgain);
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QVERIFY(QMetaObject::invokeMethod(pane, "openChat", Q_ARG(QVariant, -2), Q_ARG(QVariant, QStringLiteral("2003")),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, QStringLiteral("2003"))));
        pane->setProperty("ownSecurityLevel", ownLevel);
        QObject *dialog = named(QStringLiteral("fileLevelDialog"));
        QVERIFY(dialog);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report <1>.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("content") > 0);
        out.close();

        // The user stands in front of the file picker and cancels it.
        int pickerOpened = 0;
        FileDialogs::setHandler([&pickerOpened](const FileDialogs::Request &) {
            ++pickerOpened;
            return QString();
        });
        const auto restore = qScopeGuard([] { FileDialogs::setHandler({}); });
        QSignalSpy again(dialog, SIGNAL(chooseAgain()));
        QSignalSpy sent(imtest::im(), &AbstractImSDK::sendTextMessageToSignal);
        QVERIFY(QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, file), Q_ARG(QVariant, fileLevel)));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kWaitMs);
        // The name as plain text, the level in words.
        QCOMPARE(named(QStringLiteral("fileLevelName"))->property("text").toString(), QStringLiteral("report <1>.txt"));
        QVariant accepted;
        QVERIFY(QMetaObject::invokeMethod(dialog, "trySend", Q_RETURN_ARG(QVariant, accepted)));
        QCOMPARE(dialog->property("problem").toString(), problem);
        QCOMPARE(again.size(), choosesAgain ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(pickerOpened, choosesAgain ? 1 : 0, kWaitMs);
        if (!problem.isEmpty()) {
            QVERIFY(!accepted.toBool());
            QCOMPARE(sent.size(), 0);
            QMetaObject::invokeMethod(dialog, "close");
            return;
        }
        QVERIFY(accepted.toBool());
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kWaitMs);
        const SMS_STRUCT sms = sent.first().at(0).value<SMS_STRUCT>();
        QCOMPARE(sms.securityLevel, fileLevel);
        QCOMPARE(sms.type, int(InstanceMessage::MESSAGE_FILE));
        QCOMPARE(sms.text, file);
    }

    // Without a label service the picked file reads as unlabelled: the dialog opens with the hint
    // and nothing is sent.
    void labelledFileWithoutService()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QVERIFY(QMetaObject::invokeMethod(pane, "openChat", Q_ARG(QVariant, -2),
                                          Q_ARG(QVariant, QStringLiteral("2003")), Q_ARG(QVariant, false),
                                          Q_ARG(QVariant, QStringLiteral("2003"))));
        pane->setProperty("labelledFiles", true);
        pane->setProperty("ownSecurityLevel", 1);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plain.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("content") > 0);
        out.close();
        QSignalSpy sent(imtest::im(), &AbstractImSDK::sendTextMessageToSignal);
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(pane, "sendFile", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, file)));
        QVERIFY(!result.toBool());
        QObject *dialog = named(QStringLiteral("fileLevelDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kWaitMs);
        QCOMPARE(dialog->property("level").toInt(), -1);
        QCOMPARE(named(QStringLiteral("fileLevelText"))->property("text").toString(),
                 QCoreApplication::translate("FileLevelDialog", "你的文件未加密，请重新选择文件。"));
        QMetaObject::invokeMethod(dialog, "close");
        pane->setProperty("labelledFiles", false);
        QTest::qWait(200);
        QCOMPARE(sent.size(), 0);
    }

    // The IM server gone: the status line says so in words. A text typed meanwhile is taken by
    // the push client, which keeps it until the connection is back, so its row shows it sending
    // or sent, never failed; the link comes back with the server.
    void brokerDown()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QVERIFY(QMetaObject::invokeMethod(pane, "openChatWith", Q_ARG(QVariant, QStringLiteral("2004")),
                                          Q_ARG(QVariant, QStringLiteral("2004"))));
        const QString ready = QCoreApplication::translate("StatusLine", "消息：已连接");
        const auto imText = [this] { return named(QStringLiteral("imStatus"))->property("text").toString(); };
        QTRY_COMPARE_WITH_TIMEOUT(imText(), ready, kWaitMs);

        m_broker->stop();
        // The later cases need the server, whatever happens here.
        auto restart = qScopeGuard([this] {
            if (!m_broker->isRunning())
                m_broker->start();
        });
        QTRY_VERIFY_WITH_TIMEOUT(imText() != ready, kWaitMs);
        QVERIFY2(imText().startsWith(QCoreApplication::translate("StatusLine", "消息：已断开"))
                     || imText().startsWith(QCoreApplication::translate("StatusLine", "消息：连接中")),
                 qPrintable(imText()));
        QObject *input = named(QStringLiteral("chatInput"));
        QVERIFY(input);
        input->setProperty("text", QStringLiteral("typed while the server is gone"));
        QSignalSpy records(imtest::im(), &AbstractImSDK::sendTextMessageToSignal);
        QVariant sent;
        QVERIFY(QMetaObject::invokeMethod(pane, "send", Q_RETURN_ARG(QVariant, sent)));
        QVERIFY(sent.toBool());
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 1, kWaitMs);
        const QString uuid = records.first().at(0).value<SMS_STRUCT>().uuid;
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = named<QQuickItem>(QStringLiteral("chatRow_") + uuid)), kWaitMs);
        QObject *status = row->findChild<QObject *>(QStringLiteral("chatRowStatus"));
        QVERIFY(status);
        QTest::qWait(1000);
        QVERIFY2(!(status->property("visible").toBool()
                   && status->property("text").toString() == QCoreApplication::translate("ChatRow", "发送失败")),
                 "a text the push client holds is not marked failed");

        QVERIFY(m_broker->start());
        QTRY_COMPARE_WITH_TIMEOUT(imText(), ready, 60000);
    }

    // Sign-out: the server hears it, the servers stop, then the user's database closes. A second
    // sign-in, asked for by the command API, logs its registration once more and stores no second
    // A local web caller's chat request (the route's exported call): the chat with that number
    // opens on the message tab in place of the one open, a new one when there is none, titled by
    // the name given, else by the number.
    void webChatRequestOpensTheChat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << "Pat Peer"
                               << "2006"
                               << "Pat Peer";
        QTest::newRow("number only") << ""
                                     << " 2007 "
                                     << "2007";
    }

    void webChatRequestOpensTheChat()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, title);
        signedIn();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("message"))));
        QObject *pane = named(QStringLiteral("messagePane"));
        QVERIFY(pane);
        QVERIFY(QMetaObject::invokeMethod(pane, "openChatWith", Q_ARG(QVariant, QStringLiteral("2003")),
                                          Q_ARG(QVariant, QStringLiteral("2003"))));
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("home"))));
        WebOpenChart(name, number);
        QTRY_COMPARE_WITH_TIMEOUT(pane->property("chatAddress").toString(), number.trimmed(), kWaitMs);
        QCOMPARE(pane->property("chatTitle").toString(), title);
        QCOMPARE(view->property("current").toString(), QStringLiteral("message"));
    }

    // welcome notice.
    void signOutAndInAgain()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        signedIn();
        m_server.clearRequests();
        emit config()->loginOutSignal();
        QCOMPARE(status(), int(SoftPhoneManager::LoginOut));
        // The network-quality probe asks the same server, so wait for the sign-out request itself.
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, ApplicationServer::logoutPath()).size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("signIn: the user's database is closed")) >= 1, kWaitMs);
        QVERIFY(!AppState::instace()->authed());
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);

        QVERIFY(SdkInterface::getInstace()->bindResPonse(&m_listener));
        m_listener.clear();
        emit SdkInterface::getInstace()->login(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), false,
                                               QString(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(status() == SoftPhoneManager::LoginSuccessStatu, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(registrationsLogged(), 2, kWaitMs);
        QCOMPARE(welcomeNotices(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_listener.count(QStringLiteral("login_status_changed")) > 0, kWaitMs);
        QCOMPARE(m_listener.last(QStringLiteral("login_status_changed")).value(QStringLiteral("login_status")).toInt(),
                 int(SoftPhoneManager::LoginSuccessStatu));
    }

    // A local web page signs in another account. A yes that the waiting sign-in took signs the
    // current user out (after the answer went back, before the sign-in it lets through reaches the
    // page), then the page's sign-in runs with the account asked for; a refused one leaves that
    // account on the form beside the reason. A yes nobody waits for any more signs nobody out.
    void webSignInAfterThePrompt_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("password");
        QTest::newRow("signed in") << true << QString::fromLatin1(kPassword);
        QTest::newRow("refused") << true << QStringLiteral("not-it");
        QTest::newRow("sign-in gave up") << false << QString();
    }

    void webSignInAfterThePrompt()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(bool, waiting);
        QFETCH(QString, password);
        signedIn();
        // Another account, known to the server, for the refused sign-in: the form must name it.
        const QString asked
            = password == QLatin1String(kPassword) ? QString::fromLatin1(kPhone) : QStringLiteral("13900000077");
        m_commond.answers.clear();
        m_commond.answeredFor.clear();
        m_commond.statusAtAnswer.clear();
        m_commond.waiting = waiting;
        emit m_commond.accountSwitchingPromptShow(asked);
        // Made with the first request that asks.
        QObject *prompt = named(QStringLiteral("accountSwitchingPrompt"));
        QVERIFY(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(prompt->property("opened").toBool(), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(prompt, "accept"));
        QTRY_COMPARE_WITH_TIMEOUT(m_commond.answers, QList<bool> {true}, kWaitMs);
        QCOMPARE(m_commond.answeredFor, QStringList {asked});
        QCOMPARE(m_commond.statusAtAnswer, QList<int> {int(SoftPhoneManager::LoginSuccessStatu)});
        if (!waiting) {
            QCoreApplication::processEvents();
            QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
            QVERIFY(named(QStringLiteral("mainView")));
            return;
        }
        QCOMPARE(status(), int(SoftPhoneManager::LoginOut));
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("closingDatabase").toBool(), kWaitMs);
        emit m_commond.loginApp(asked, password);
        if (asked == QLatin1String(kPhone)) {
            QTRY_COMPARE_WITH_TIMEOUT(status(), int(SoftPhoneManager::LoginSuccessStatu), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
            return;
        }
        waitForStatus(int(SoftPhoneManager::PasswordErrorStatu));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        QCOMPARE(named(QStringLiteral("loginPhone"))->property("text").toString(), asked);
        QCOMPARE(named(QStringLiteral("loginError"))->property("text").toString(),
                 QCoreApplication::translate("SignIn", "账号或密码错误，请检查后重试。"));
    }

    // The prompt left open when its sign-in gives up is closed: a later yes reaches nobody.
    void promptClosedWhenItsSignInGivesUp()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        signedIn();
        m_commond.answers.clear();
        emit m_commond.accountSwitchingPromptShow(QStringLiteral("13900000078"));
        QObject *prompt = named(QStringLiteral("accountSwitchingPrompt"));
        QVERIFY(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(prompt->property("opened").toBool(), kWaitMs);
        emit m_commond.accountSwitchingPromptHide();
        QTRY_VERIFY_WITH_TIMEOUT(!prompt->property("visible").toBool(), kWaitMs);
        QVERIFY(m_commond.answers.isEmpty());
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
    }

    // The server's heartbeat answers end the session with their own status.
    void heartBeatErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        QTest::newRow("over total") << int(LoginHeartBeat::EC_OVER_TOTAL_USER) << int(SoftPhoneManager::OVER_TOTAL_USER);
        QTest::newRow("forced offline") << int(LoginHeartBeat::EC_FORCED_OFFLINE) << int(SoftPhoneManager::FORCED_OFFLINE);
    }

    void heartBeatErrors()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(int, code);
        QFETCH(int, expected);
        signedIn();
        auto *heartBeat = named<LoginHeartBeat>(QStringLiteral("loginHeartBeat"));
        QVERIFY(heartBeat);
        emit heartBeat->errorSignal(LoginHeartBeat::ERROR_CODE(code));
        QCOMPARE(status(), expected);
        QVERIFY(!config()->getLastError().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::NOT_REGISTERED, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
    }

    // Direct SIP: no application server; the registration decides, a refused one says so.
    void directSip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::newRow("registered") << "sip-secret" << int(SoftPhoneManager::LoginSuccessStatu);
        QTest::newRow("refused") << "not-it" << int(SoftPhoneManager::PasswordErrorStatu);
    }

    void directSip()
    {
        if (kBare)
            QSKIP("no sign-in page in this build");
        QFETCH(QString, password);
        QFETCH(int, expected);
        signOut();
        m_server.clearRequests();
        QVERIFY(QMetaObject::invokeMethod(signIn(), "login", Q_ARG(QVariant, QString::fromLatin1(kSipUser)),
                                          Q_ARG(QVariant, password), Q_ARG(QVariant, true),
                                          Q_ARG(QVariant, m_registrar.domain()), Q_ARG(QVariant, QString()),
                                          Q_ARG(QVariant, QString())));
        waitForStatus(expected);
        QCOMPARE(named<AuthInfo>(QStringLiteral("authInfo"))->userid(), QString::fromLatin1(kSipUser));
        QCOMPARE(AppState::instace()->authed(), expected == SoftPhoneManager::LoginSuccessStatu);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::loginPath()).size(), 0);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::bindingPath()).size(), 0);
        signOut();
    }

    // A scanned profile whose IM server is not a host and port is refused, and the page names
    // that server.
    void scannedProfileNamesTheBadServer()
    {
        const QByteArray scanned = R"({"a":"Scan","b":"127.0.0.1:1","c":"http://127.0.0.1:1/","d":"no port",)"
                                   R"("e":"127.0.0.1:2","f":"127.0.0.1:3","g":"x.test","h":"udp","i":"0","j":"0",)"
                                   R"("k":"0","l":"127.0.0.1:4"})";
        QVariant added;
        QVERIFY(QMetaObject::invokeMethod(signIn(), "addScannedProfile", Q_RETURN_ARG(QVariant, added),
                                          Q_ARG(QVariant, QString::fromLatin1(scanned))));
        QCOMPARE(added.toBool(), false);
        QVERIFY2(config()->getLastError().contains(QCoreApplication::translate("SignIn", "IM服务器")), qPrintable(config()->getLastError()));
    }
};

// With the program's application object, which runs the main-thread hops.
FD_DATABASE_TEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
