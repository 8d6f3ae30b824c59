/*
 * Drives the command API as a client would, sending commands as text or JSON objects and reading
 * answers from a reply listener or callback and events from bound listeners. Telephony events are
 * raised on the adapter's thread with a marker event behind them, which shows when everything
 * before it has been delivered. Profile commands are checked against the settings model and
 * against the SQLite file read through a separate connection. The functions depend on their order:
 * start-up is checked before any register command, the register commands open the way for
 * telephony events, and the last functions use up listener and handler slots that are not given
 * back.
 */
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SdkListener.h"
#include "TestEnvironment.h"

#include "database/SqlQueryModel.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "phoneqapplication.h"
#include "pluginmanager/pluginmanager.h"
#include "pluginmanager/remotedesktop.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Upper limit for the polled waits; a passing wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;

// Gives failure messages a readable row and lets two objects be compared as text.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Without a second argument the command still carries an empty "data" object. Tests that need the
// member to be absent build the object themselves.
QJsonObject command(const QString &name, const QJsonObject &data = {})
{
    return {{QStringLiteral("command"), name}, {QStringLiteral("data"), data}};
}

// The profile row with that id, as the settings commands list it.
QJsonObject profileRow(int id)
{
    // The model keeps the rows of its last load, so it is reloaded to show what a command has just
    // written. An unknown id gives an empty object, which callers use as proof that the row is
    // gone.
    PhoneSettings::instance()->reloadProfileList();
    for (const QJsonValue &row : PhoneSettings::instance()->getProfileModel()->toJson())
        if (row.toObject().value(QStringLiteral("id")).toInt() == id)
            return row.toObject();
    return {};
}

// Looks up a row whose id is not known yet. If several rows share the name, the first one is
// returned.
QJsonObject profileNamed(const QString &name)
{
    PhoneSettings::instance()->reloadProfileList();
    for (const QJsonValue &row : PhoneSettings::instance()->getProfileModel()->toJson())
        if (row.toObject().value(QStringLiteral("profile_name")).toString() == name)
            return row.toObject();
    return {};
}

// The profiles as a settings_list answer lists them: "id|profile_name|isDefault" per row.
QStringList listedProfiles(SdkInterface *api)
{
    SdkListener reply;
    QJsonObject list {{QStringLiteral("command"), QStringLiteral("settings_list")}};
    api->requestRecieved(list, &reply);
    QStringList rows;
    // The answer is expected before requestRecieved returns, so nothing waits here. The substitute
    // row has no bars and so can't equal a real listing; the comparison in the caller then fails
    // with a readable text.
    if (reply.count() != 1)
        return {QStringLiteral("no answer")};
    for (const QJsonValue &value : reply.last().value(QStringLiteral("data")).toArray()) {
        const QJsonObject row = value.toObject();
        // Going through QVariant turns numbers and strings into the same text, 3 and "3" both into
        // "3", so these rows can be compared with those runOutside() reads from the file.
        rows << QStringLiteral("%1|%2|%3")
                    .arg(row.value(QStringLiteral("id")).toVariant().toString(),
                         row.value(QStringLiteral("profile_name")).toVariant().toString(),
                         row.value(QStringLiteral("isDefault")).toVariant().toString());
    }
    return rows;
}

// Has to name the file the settings store itself uses. The standard location depends on the
// application's names, so this is asked at call time and not kept in a global constant.
QString profileFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config.sqlite");
}

// Runs statement on the profile file through a connection of its own, as another program would.
bool runOutside(const QString &statement, QStringList *rows = nullptr)
{
    // The connection name is fixed, so calls can't be nested; each one removes the connection
    // before it returns.
    const QString name = QStringLiteral("outside");
    bool ran = false;
    {
        // The inner braces matter: the database handle and the query have to be gone before
        // removeDatabase(), otherwise Qt still counts the connection as in use and warns.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(profileFile());
        QSqlQuery query(db);
        ran = db.open() && query.exec(statement);
        // Three columns are read whatever the statement selects, so a caller that needs fewer pads
        // its select list, as the max(id) query further down does. With rows left null the result
        // is ignored.
        while (rows && ran && query.next())
            *rows << QStringLiteral("%1|%2|%3")
                         .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
    }
    QSqlDatabase::removeDatabase(name);
    return ran;
}

AbstractSoftphoneSDK *adapter()
{
    return SoftPhoneSDKFactory::getSoftphoneSDKInstace();
}

// Runs emit on the adapter's own thread, as its events are raised, and then has a marker event pass
// through eventNotify from there: once the marker reached listener, whatever the emit caused has too.
bool raiseOnAdapter(const std::function<void(AbstractSoftphoneSDK *)> &emitter, const SdkListener &listener)
{
    // A fresh number for each call, so the marker of an earlier call can't satisfy this wait.
    static int markers = 0;
    const QString marker = QStringLiteral("marker-%1").arg(++markers);
    AbstractSoftphoneSDK *sdk = adapter();
    // A queued call with sdk as its context runs on the thread sdk lives in, even when that is
    // another thread than the caller's. The lambda holds copies, because it runs after this
    // statement has returned.
    QMetaObject::invokeMethod(
        sdk,
        [sdk, emitter, marker] {
            emitter(sdk);
            // Emitted from the same thread after the events under test, so it queues up behind
            // them on the way to the listeners.
            emit SdkInterface::getInstace()->eventNotify({{QStringLiteral("command"), marker}});
        },
        Qt::QueuedConnection);
    // qWaitFor keeps the main thread's event loop running, which the deliveries need. False means
    // the marker did not arrive in time or arrived more than once.
    return QTest::qWaitFor([&] { return listener.count(marker) == 1; }, kWaitMs);
}

} // namespace

// One API singleton and one profile file serve the whole run. Bindings, stored settings and the
// last call state carry over from function to function, so moving a function changes what the
// later ones start from.
class TestSdkInterface : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    SdkInterface *m_api = nullptr;
    // Bound by address and not unbound anywhere in the run, so they are members and not locals.
    // This one is bound in the first test function, m_second only before the adapter events.
    SdkListener m_first;
    SdkListener m_second;

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(RecordingOSProduct::install());
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        // The profile list can be loaded only once the settings are initialised.
        PhoneSettings::instance()->init();
        PhoneSettings::instance()->reloadProfileList();
        // The echo module beside the test answers "module_echo".
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("echo")));
        // Later functions send commands to these two modules. Checking here makes a missing module
        // stop the run at once instead of showing up as a lost event.
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RemoteDesktop")));
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RdRender")));
        m_api = SdkInterface::getInstace();
        QCOMPARE(SdkInterface::getInstace(), m_api);
    }

    void cleanupTestCase() { logcapture::uninstall(); }

    // Before any "register" a bound listener hears the start-up, but no telephony event.
    void startUpBeforeRegister()
    {
        // -1 is the value before anything has set a status, so this check works only while no
        // earlier function has touched it.
        QCOMPARE(m_api->getAppInitStatus(), -1);
        QCOMPARE(m_api->getLastStatus(),
                 (QJsonObject {{QStringLiteral("num"), QString()}, {QStringLiteral("time"), QString()},
                               {QStringLiteral("state"), 0}}));
        QVERIFY(m_api->bindResPonse(&m_first));

        // Status 0 is stored but not announced; bound listeners hear of the outcome 200.
        m_api->setAppInitStatus(0);
        QCOMPARE(m_api->getAppInitStatus(), 0);
        QCOMPARE(m_first.count(), 0);
        // Set twice on purpose: the announcement is repeated for an equal value, so two identical
        // messages are expected.
        m_api->setAppInitStatus(200);
        m_api->setAppInitStatus(200);
        QCOMPARE(m_api->getAppInitStatus(), 200);
        const QJsonObject announced {{QStringLiteral("command"), QStringLiteral("app_init")},
                                     {QStringLiteral("code"), 200},
                                     {QStringLiteral("reason"), QStringLiteral("SDK 初始化成功")}};
        QCOMPARE(m_first.messages(), (QList<QJsonObject> {announced, announced}));

        // The marker does get through, which shows that the listener is bound and served. What is
        // missing are the telephony events alone.
        QVERIFY(raiseOnAdapter(
            [](AbstractSoftphoneSDK *sdk) {
                emit sdk->callIsAnswerdSignal(QStringLiteral("sip:1002@x"), 1);
                emit sdk->registerSipStatus(true, QStringLiteral("1001"), 200);
            },
            m_first));
        QCOMPARE(m_first.count(QStringLiteral("callstate")) + m_first.count(QStringLiteral("register")), 0);
        // The last call state is left alone too: an answered call before any register command does
        // not move it from 0.
        QCOMPARE(m_api->getLastStatus().value(QStringLiteral("state")).toInt(), 0);
        m_first.clear();
    }

    void startUpTexts()
    {
        // Clients see these texts as the "reason" of app_init: 200 is success, 0 still starting,
        // -1 failure.
        QCOMPARE(SdkInterface::appInitReason(200), QStringLiteral("SDK 初始化成功"));
        QCOMPARE(SdkInterface::appInitReason(0), QStringLiteral("SDK 正在初始化"));
        QCOMPARE(SdkInterface::appInitReason(-1), QStringLiteral("SDK 初始化失败"));
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // the signal that fires, or "" for none
        QTest::addColumn<bool>("warns");
        // One set of login arguments, shared by the rows for "login" and "login2", so that these
        // two differ in nothing but the command name.
        const QString data = QStringLiteral(R"("data":{"userid":"1001","pwd":"pw-1","isSip":1,"domain":"d",)"
                                            R"("renderId":"r1","renderName":"R"})");
        QTest::newRow("login") << QStringLiteral(R"({"command":"login",%1})").arg(data) << "login" << false;
        // "login" has to match exactly, in length and in case, and a near miss is ignored without
        // a warning.
        QTest::newRow("login2 is no login") << QStringLiteral(R"({"command":"login2",%1})").arg(data) << "" << false;
        QTest::newRow("Login is no login") << QStringLiteral(R"({"command":"Login"})") << "" << false;
        QTest::newRow("conferences") << QStringLiteral(R"({"command":"conferences","data":{"a":1}})")
                                     << "conferences" << false;
        // Commands of the conference family share one signal; the receiver tells them apart by the
        // command text it is handed.
        QTest::newRow("conference_launch") << QStringLiteral(R"({"command":"conference_launch"})") << "conferences"
                                           << false;
        // Here a prefix is enough: "location_start_now" counts as "location_start", while
        // "location" alone is too short.
        QTest::newRow("location_start by prefix") << QStringLiteral(R"({"command":"location_start_now"})")
                                                  << "locationStart" << false;
        QTest::newRow("location alone") << QStringLiteral(R"({"command":"location"})") << "" << false;
        // A proper object without a usable command is ignored silently. The warning is kept for
        // text that can't be taken as a command object at all, as in the last three rows.
        QTest::newRow("no command") << QStringLiteral(R"({"data":{}})") << "" << false;
        QTest::newRow("command not a string") << QStringLiteral(R"({"command":7})") << "" << false;
        QTest::newRow("not an object") << QStringLiteral(R"(["login"])") << "" << true;
        QTest::newRow("not JSON") << QStringLiteral(R"({"command":"login")") << "" << true;
        // A name given twice makes the whole command invalid. Qt's own parser would quietly settle
        // for one of the two values.
        QTest::newRow("command named twice")
            << QStringLiteral(R"({"command":"location_start","command":"login"})") << "" << true;
    }

    void dispatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        // New spies for each row start at zero, so the counts below belong to this one command.
        QSignalSpy login(m_api, &SdkInterface::login);
        QSignalSpy conferences(m_api, &SdkInterface::conferences);
        QSignalSpy location(m_api, &SdkInterface::locationStart);
        QSignalSpy relogin(m_api, &SdkInterface::reloginZorvik);
        SdkListener reply;
        // The warning gives the size in UTF-8 bytes and not the text. Its count is compared before
        // and after, because the log covers the whole run and another command of equal length
        // would give the same message.
        const QString warning =
            QStringLiteral("SdkInterface::requestRecieved: command of %1 bytes dropped").arg(text.toUtf8().size());
        const int warnings = logcapture::count(warning);
        // Counts how often the text itself appears in the log, to show that a dropped command is
        // not quoted there.
        const int mentions = logcapture::count(text);

        m_api->requestRecieved(text, &reply);

        // No event loop runs between the command and these checks, so the signals have to be
        // emitted before requestRecieved returns.
        QCOMPARE(login.count(), expected == QLatin1String("login") ? 1 : 0);
        QCOMPARE(conferences.count(), expected == QLatin1String("conferences") ? 1 : 0);
        QCOMPARE(location.count(), expected == QLatin1String("locationStart") ? 1 : 0);
        QCOMPARE(relogin.count(), 0);
        // None of these commands answers its sender; what follows from them is reported through
        // signals.
        QCOMPARE(reply.count(), 0);
        QCOMPARE(logcapture::count(warning), warnings + (warns ? 1 : 0));
        if (warns)
            QCOMPARE(logcapture::count(text), mentions);
        if (expected == QLatin1String("login")) {
            // The signal's arguments are userid, pwd, isSip, domain, renderId and renderName, in
            // this order and with isSip as a number.
            QCOMPARE(login.first(), (QList<QVariant> {QStringLiteral("1001"), QStringLiteral("pw-1"), 1,
                                                      QStringLiteral("d"), QStringLiteral("r1"), QStringLiteral("R")}));
            // The password never reaches the log.
            QCOMPARE(logcapture::count(QStringLiteral("pw-1")), 0);
        }
        // The signal carries the whole command object, "command" member included, and not just its
        // "data".
        if (expected == QLatin1String("conferences"))
            QCOMPARE(compact(conferences.first().at(0).toJsonObject()),
                     compact(QJsonDocument::fromJson(text.toUtf8()).object()));
    }

    // The callback form hands the reply to its function.
    void callbackForm()
    {
        // The callback stores into a local list, which is fine because it has to run before the
        // call returns, as the size check right after it requires.
        QList<QJsonObject> replies;
        QJsonObject call = command(QStringLiteral("makecall"), {{QStringLiteral("num"), QStringLiteral("1003")},
                                                                {QStringLiteral("voice"), true}});
        m_api->requestRecieved(call, [&replies](QJsonObject &reply) { replies.append(reply); });
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().value(QStringLiteral("msg")).toString(), QStringLiteral("正在拨打语音电话"));
    }

    // Without the main page's call controller nothing is dialled, and the caller learns it.
    void makeCallWithoutController_data()
    {
        // "voice" decides the text alone: a missing member counts as false and therefore means a
        // video call.
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("msg");
        QTest::newRow("no voice member: video") << QJsonObject {{"num", "1003"}} << "正在拨打视频电话";
        QTest::newRow("voice false: video") << QJsonObject {{"num", "1003"}, {"voice", false}} << "正在拨打视频电话";
        QTest::newRow("voice") << QJsonObject {{"num", "1003"}, {"voice", true}} << "正在拨打语音电话";
    }

    void makeCallWithoutController()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, msg);
        SdkListener reply;
        QJsonObject call = command(QStringLiteral("makecall"), data);
        m_api->requestRecieved(call, &reply);
        // "ret" is false because nobody takes the call, yet the text is the one for a call being
        // dialled. The comparison is exact, so an additional member would fail.
        QCOMPARE(reply.messages(),
                 (QList<QJsonObject> {{{QStringLiteral("ret"), false}, {QStringLiteral("msg"), msg}}}));
        // Without a listener there is nobody to answer, and nothing fails.
        m_api->requestRecieved(call, static_cast<SdkInterface::ResponseListener *>(nullptr));
    }

    // The headers are taken over even though the call itself can't be made here. They go both to
    // the adapter's static value and to the stored settings, where a later register command finds
    // them.
    void makeCallKeepsItsHeaders()
    {
        QJsonObject call = command(QStringLiteral("makecall"), {{QStringLiteral("num"), QStringLiteral("1003")},
                                                                {QStringLiteral("extraHeads"), QStringLiteral("X-Tag:7")}});
        m_api->requestRecieved(call, static_cast<SdkInterface::ResponseListener *>(nullptr));
        QCOMPARE(AbstractSoftphoneSDK::getExtraHeads(), QStringLiteral("X-Tag:7"));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("extraHeads")).toString(), QStringLiteral("X-Tag:7"));
    }

    void registerBuildsTheProfile_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("expected"); // columns of the new default profile
        QTest::newRow("only the SIP server given")
            << QJsonObject {{"sipaddr", "10.0.0.5"}, {"port", 5060}, {"userid", "1001"}, {"pwd", "pw-9"}}
            << QJsonObject {{"sip_proxy", "10.0.0.5"},     {"sip_proxy_port", 5060}, {"im_server", "10.0.0.5"},
                            {"im_server_port", 1883},      {"push_server", "10.0.0.5"}, {"push_server_port", 1883},
                            {"meet_server", "10.0.0.5"},   {"meet_server_port", 8061}, {"ass_server", "10.0.0.9"},
                            {"ass_server_port", 8080},     {"appServerBaseUrl", "http://10.0.0.9:8080/app"},
                            {"sipTransPort", "TCP"}};
        QTest::newRow("every address given")
            << QJsonObject {{"sipaddr", "10.0.0.6"},          {"port", 5070},
                            {"userid", "1002"},               {"pwd", "pw-8"},
                            {"domain", "voicewire.test"},     {"sipAppAddr", "10.0.0.7:81"},
                            {"messageAddr", "http://m.test"}, {"conference_addr", "10.0.0.8:82"},
                            {"im_addr", "10.0.0.8:1884"},     {"push_addr", "10.0.0.8:1885"}}
            << QJsonObject {{"sip_proxy", "10.0.0.6"},     {"sip_proxy_port", 5070}, {"sip_domain", "voicewire.test"},
                            {"im_server", "10.0.0.8"},     {"im_server_port", 1884}, {"push_server", "10.0.0.8"},
                            {"push_server_port", 1885},    {"meet_server", "10.0.0.8"}, {"meet_server_port", 82},
                            {"ass_server", "10.0.0.7"},    {"ass_server_port", 81}, {"appServerBaseUrl", "http://m.test"}};
    }

    void registerBuildsTheProfile()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, expected);
        // What the web-server module stores for the addresses a caller leaves out.
        SoftPhoneManager::s_setValue(QStringLiteral("interal_SipAppAddr"), QStringLiteral("10.0.0.9:8080"));
        SoftPhoneManager::s_setValue(QStringLiteral("interal_messageAddr"), QStringLiteral("http://10.0.0.9:8080/app"));
        // Neither data row brings headers of its own, so this stored value is what the last check
        // of the function expects the adapter to have.
        SoftPhoneManager::s_setValue(QStringLiteral("extraHeads"), QStringLiteral("X-Stored:1"));
        QSignalSpy relogin(m_api, &SdkInterface::reloginZorvik);
        SdkListener reply;

        QJsonObject call = command(QStringLiteral("register"), data);
        m_api->requestRecieved(call, &reply);

        QCOMPARE(relogin.count(), 1);
        QCOMPARE(reply.count(), 0);
        // Both data rows end in a profile of this name. The first match is taken, so the second
        // row passes only if that profile holds the new values and not those of the first
        // registration.
        const QJsonObject row = profileNamed(QStringLiteral("WebAdded"));
        QVERIFY(!row.isEmpty());
        QCOMPARE(row.value(QStringLiteral("isDefault")).toInt(), 1);
        // The default in use, held by PhoneSettings, has to follow the table as well.
        QCOMPARE(PhoneSettings::instance()->getDefaultProfileConfig().profile_name, QStringLiteral("WebAdded"));
        // Only the listed columns are compared; the failure text shows the column and the whole
        // row.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(), qPrintable(it.key() + QLatin1String(": ") + compact(row)));

        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("phone")).toString(), data.value("userid").toString());
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), data.value("pwd").toString());
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("no_contacts")).toString(), QStringLiteral("yes"));
        // The password is stored enciphered, and never logged.
        QSettings userFile(SoftPhoneManager::instance()->getUserFile(), QSettings::IniFormat);
        // Reads the ini file directly, past s_value(), which gives back the plain password as
        // checked above.
        QVERIFY(userFile.value(QStringLiteral("pwd")).toString() != data.value("pwd").toString());
        QCOMPARE(logcapture::count(data.value("pwd").toString()), 0);
        // No headers given: the stored ones are taken back.
        QCOMPARE(AbstractSoftphoneSDK::getExtraHeads(), QStringLiteral("X-Stored:1"));
    }

    // Counterpart of the stored headers above: those given in the command replace the stored ones
    // and reach the adapter.
    void registerStoresGivenHeaders()
    {
        QJsonObject call = command(QStringLiteral("register"), {{"sipaddr", "10.0.0.5"},
                                                                {"port", 5060},
                                                                {"sipAppAddr", "10.0.0.5:80"},
                                                                {"extraHeads", "X-Web:2"}});
        m_api->requestRecieved(call, static_cast<SdkInterface::ResponseListener *>(nullptr));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("extraHeads")).toString(), QStringLiteral("X-Web:2"));
        QCOMPARE(AbstractSoftphoneSDK::getExtraHeads(), QStringLiteral("X-Web:2"));
    }

    // After two "register" commands every adapter event reaches each listener once, on the main
    // thread, with the members of its kind.
    void adapterEventsReachEachListenerOnce()
    {
        // From here on two listeners are bound, so each event can also be checked for double
        // delivery.
        QVERIFY(m_api->bindResPonse(&m_second));
        m_first.clear();
        m_second.clear();
        struct Case
        {
            const char *name;
            // Runs later on the adapter's thread, which is why the table's lambdas capture the
            // peer by value.
            std::function<void(AbstractSoftphoneSDK *)> raise;
            QJsonObject expected; // without "time"
            // Marks events with a "time" member, whose value can't be known beforehand and is
            // checked apart.
            bool timed;
        };
        const QString peer = QStringLiteral("sip:1002@voicewire.test");
        // The reason follows the code and not the flag: 486 comes with a true flag and still reads
        // as an unknown error. Incoming, media, video offered and voice only share state 9, so
        // only "status" tells them apart.
        const QList<Case> cases {
            {"registration 200", [](AbstractSoftphoneSDK *sdk) { emit sdk->registerSipStatus(true, "1001", 200); },
             {{"command", "register"}, {"code", 200}, {"reason", "SDK 初始化成功"}}, false},
            {"registration 403", [](AbstractSoftphoneSDK *sdk) { emit sdk->registerSipStatus(false, "1001", 403); },
             {{"command", "register"}, {"code", 403}, {"reason", "密码出错"}}, false},
            {"registration 503", [](AbstractSoftphoneSDK *sdk) { emit sdk->registerSipStatus(false, "1001", 503); },
             {{"command", "register"}, {"code", 503}, {"reason", "连接服务器出错"}}, false},
            {"registration 486", [](AbstractSoftphoneSDK *sdk) { emit sdk->registerSipStatus(true, "1001", 486); },
             {{"command", "register"}, {"code", 486}, {"reason", "未知错误"}}, false},
            {"dialled", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->callIsMakingSignal(peer, 4); },
             {{"command", "makecall"}, {"state", "拨号成功"}, {"num", peer}}, false},
            {"answered", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->callIsAnswerdSignal(peer, 4); },
             {{"command", "callstate"}, {"num", peer}, {"state", 7}, {"status", "Answered"}}, true},
            {"ended", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->callIsEndedSignal(peer, 4, 487); },
             {{"command", "callstate"}, {"num", peer}, {"state", 3}, {"status", "Ended"}, {"causeCode", 487}}, true},
            {"incoming",
             [peer](AbstractSoftphoneSDK *sdk) { emit sdk->callIsIncomingSignal(peer, "Bo", true, 5, 0, QString()); },
             {{"command", "callstate"}, {"num", peer}, {"name", "Bo"}, {"state", 9}, {"status", "Incoming"}}, true},
            {"media", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->callMediaIsRuningSignal(peer, 5); },
             {{"command", "callstate"}, {"num", peer}, {"state", 9}, {"status", "MediaIsRuning"}}, true},
            {"video offered", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->inComingCallHasVideo(peer, 5); },
             {{"command", "callstate"}, {"num", peer}, {"state", 9}, {"status", "ComingCallHasVideo"}}, true},
            {"voice only", [peer](AbstractSoftphoneSDK *sdk) { emit sdk->inComingCallHasOnlyVoice(peer, 5); },
             {{"command", "callstate"}, {"num", peer}, {"state", 9}, {"status", "ComingCallHasOnlyVoice"}}, true},
            {"quality and call lists say nothing",
             [](AbstractSoftphoneSDK *sdk) {
                 emit sdk->sipConnectionQualitySignal(3, 0);
                 emit sdk->aviableCallInfoListSignal(AviableCallInfoList {});
             },
             {}, false},
        };
        for (const Case &c : cases) {
            // Empties both lists, so the sizes below count this case alone.
            for (SdkListener *listener : {&m_first, &m_second})
                listener->clear();
            // The wait is on m_second only. The checks on m_first rely on it having been served by
            // the time m_second has the marker.
            QVERIFY2(raiseOnAdapter(c.raise, m_second), c.name);
            for (SdkListener *listener : {&m_first, &m_second}) {
                QList<QJsonObject> got = listener->messages();
                // A silent event leaves the marker alone, one message. A reported one gives two,
                // and a handler connected once too often would give three.
                QVERIFY2(got.size() == (c.expected.isEmpty() ? 1 : 2), c.name); // the event and the marker
                QVERIFY2(listener->allOnMain(), c.name);
                if (c.expected.isEmpty())
                    continue;
                QJsonObject event = got.first();
                if (c.timed) {
                    // take() removes the time from the event, so the rest can be compared exactly
                    // afterwards. Ten minutes of tolerance keep a slow run from failing.
                    const QDateTime time = QDateTime::fromString(event.take(QStringLiteral("time")).toString(),
                                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    QVERIFY2(time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTime())) < 600, c.name);
                }
                QVERIFY2(event == c.expected, qPrintable(QLatin1String(c.name) + QLatin1String(": ") + compact(event)));
            }
        }
    }

    // The last call state follows the call events only: answered, then ended, leaves state 3.
    void lastStatusFollowsTheCall()
    {
        // The dialling of another number and a registration come last on purpose: if either
        // changed the last state, peer or state 3 would be lost.
        const QString peer = QStringLiteral("sip:1004@voicewire.test");
        QVERIFY(raiseOnAdapter(
            [peer](AbstractSoftphoneSDK *sdk) {
                emit sdk->callIsAnswerdSignal(peer, 8);
                emit sdk->callIsEndedSignal(peer, 8, 0);
                emit sdk->callIsMakingSignal(QStringLiteral("sip:other@x"), 9);
                emit sdk->registerSipStatus(true, QStringLiteral("1001"), 200);
            },
            m_first));
        const QJsonObject last = m_api->getLastStatus();
        QCOMPARE(last.value(QStringLiteral("num")).toString(), peer);
        QCOMPARE(last.value(QStringLiteral("state")).toInt(), 3);
        // The stored time is the one sent in the event, not a second reading of the clock.
        QCOMPARE(last.value(QStringLiteral("time")).toString(), m_first.last(QStringLiteral("callstate")).value("time").toString());
    }

    // What the main page emits reaches every listener on the main thread, whichever thread emitted.
    void eventNotifyGoesThroughTheMainThread()
    {
        m_first.clear();
        m_second.clear();
        const QJsonObject event {{QStringLiteral("command"), QStringLiteral("login_status_changed")},
                                 {QStringLiteral("login_status"), 6}};
        // join() blocks the main thread before its event loop runs again, so the emit has to hand
        // the event over and return. A delivery that waited for the main thread would hang here.
        std::thread([this, event] { emit m_api->eventNotify(event); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(m_second.count(), 1, kWaitMs);
        // Both listeners are served in the same pass, so the first is compared without another
        // wait.
        QCOMPARE(m_first.messages(), (QList<QJsonObject> {event}));
        QVERIFY(m_first.allOnMain() && m_second.allOnMain());
    }

    // Module commands: the reply goes to the caller, the module's reports to every listener with
    // the user data of the first command for that module.
    void moduleCommands()
    {
        m_first.clear();
        m_second.clear();
        SdkListener reply;
        QJsonObject first {{QStringLiteral("command"), QStringLiteral("module_echo")},
                           {QStringLiteral("user_data"), 7},
                           {QStringLiteral("data"), QJsonObject {{QStringLiteral("seq"), 1}}}};
        // The echo module sends the command back as its reply and also reports it. Both have
        // arrived when the call returns, so the checks need no wait.
        m_api->requestRecieved(first, &reply);
        QCOMPARE(reply.messages(), (QList<QJsonObject> {first}));
        QJsonObject report = first;
        report.insert(QStringLiteral("user_data"), 7);
        QCOMPARE(m_first.messages(), (QList<QJsonObject> {report}));
        QCOMPARE(m_second.messages(), (QList<QJsonObject> {report}));

        // The second command differs in user_data, 8 against 7, and in seq. The report then
        // carries the new seq 2 with the old 7: the payload is the current one, while the user
        // data stays with the handler set up by the first command.
        QJsonObject second = first;
        second.insert(QStringLiteral("user_data"), 8);
        second.insert(QStringLiteral("data"), QJsonObject {{QStringLiteral("seq"), 2}});
        m_api->requestRecieved(second, static_cast<SdkInterface::ResponseListener *>(nullptr));
        QCOMPARE(m_first.count(), 2);
        QCOMPARE(m_first.last().value(QStringLiteral("user_data")).toInt(), 7);
        QCOMPARE(m_first.last().value(QStringLiteral("data")).toObject().value(QStringLiteral("seq")).toInt(), 2);

        // A report whose length says nothing still counts; one without an object does not.
        QJsonObject bare {{QStringLiteral("note"), QStringLiteral("zero length")}};
        // Goes to the module host directly, past the command API, to produce reports that no
        // command would lead to.
        QVERIFY(PluginManager::instance()->request("echo", &bare, 0, nullptr, nullptr));
        QCOMPARE(m_second.last().value(QStringLiteral("note")).toString(), QStringLiteral("zero length"));
        QCOMPARE(m_second.last().value(QStringLiteral("user_data")).toInt(), 7);
        const int before = m_second.count();
        // The length claims 16 bytes but there is no object; the object decides, so no report may
        // follow.
        PluginManager::instance()->request("echo", nullptr, 16, nullptr, nullptr);
        QCOMPARE(m_second.count(), before);

        // No module of that name, a name too short, a bare "module": no reply.
        for (const char *name : {"module_nosuch", "module_x", "module", "module_"}) {
            SdkListener nobody;
            QJsonObject call {{QStringLiteral("command"), QLatin1String(name)}};
            m_api->requestRecieved(call, &nobody);
            QVERIFY2(nobody.count() == 0, name);
        }
    }

    // Commands to modules that are not there take none of the module host's handler slots: the
    // remote-desktop client, made afterwards, still hears the viewer.
    void absentModulesLeaveTheHandlerSlots()
    {
        const int handlerSlots = PluginManager::kHandlerSlots;
        // Ten more names than there are slots: if each unknown module took one, the table would be
        // full before the loop ends and the client below would stay deaf.
        for (int i = 0; i < handlerSlots + 10; ++i) {
            SdkListener nobody;
            QJsonObject call {{QStringLiteral("command"), QStringLiteral("module_absent%1").arg(i)}};
            m_api->requestRecieved(call, &nobody);
            QCOMPARE(nobody.count(), 0);
        }

        RemoteDesktop client;
        // The spy has to exist before the command, as the report may come back during
        // commandMod().
        QSignalSpy heard(&client, &RemoteDesktop::remoteDesktopStaus);
        const QJsonObject state {{QStringLiteral("state"), QStringLiteral("rendering")}};
        QVERIFY(PluginManager::instance()->commandMod(
            QStringLiteral("RdRender"),
            command(QStringLiteral("RdRender"), {{QStringLiteral("cmd"), QStringLiteral("testReport")},
                                                 {QStringLiteral("report"), state}})));
        // Accepts a report that has arrived already as well as one still on its way; wait() alone
        // would miss the first kind.
        QVERIFY(heard.count() > 0 || heard.wait(kWaitMs));
        QCOMPARE(heard.first().at(0).toString(), QStringLiteral("RdRender"));
        QCOMPARE(heard.first().at(1).toJsonObject(), state);
        QJsonObject probe {{QStringLiteral("command"), QStringLiteral("absent0")}};
        // A false result confirms that no handler was left behind under the name of an absent
        // module.
        QVERIFY(!PluginManager::instance()->request("absent0", &probe, 16, nullptr, nullptr));
    }

    void settingsChanges_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("changes");
        // Quotes and comment marks are data and have to come back unchanged from the profile name.
        QTest::newRow("quotes in a value") << QJsonObject {{"profile_name", "It's \"q\"; --"}}
                                           << QJsonObject {{"profile_name", "It's \"q\"; --"}};
        // The key picks the column, so it is the part that must match a known name. Anything else
        // is passed over and leaves the row as it was.
        QTest::newRow("a statement as key") << QJsonObject {{"x' OR 1=1 --", "a"}} << QJsonObject {};
        QTest::newRow("no such column") << QJsonObject {{"nosuch", "a"}} << QJsonObject {};
        QTest::newRow("the id is no field") << QJsonObject {{"id", "99"}} << QJsonObject {};
        QTest::newRow("host and port") << QJsonObject {{"sip_proxy:sip_proxy_port", "10.1.1.1:5070"}}
                                       << QJsonObject {{"sip_proxy", "10.1.1.1"}, {"sip_proxy_port", 5070}};
        QTest::newRow("host without port") << QJsonObject {{"sip_proxy:sip_proxy_port", "10.1.1.2"}} << QJsonObject {};
        // A number column takes the text only if the whole of it is a number: "1" is stored as 1,
        // while "1 OR 1=1" changes nothing.
        QTest::newRow("a statement in a number") << QJsonObject {{"directsip", "1 OR 1=1"}} << QJsonObject {};
        QTest::newRow("a number column") << QJsonObject {{"directsip", "1"}} << QJsonObject {{"directsip", 1}};
        // Values are read as strings, and a JSON number read that way gives an empty one, which is
        // then stored.
        QTest::newRow("a number as value: empty") << QJsonObject {{"sip_domain", 5}} << QJsonObject {{"sip_domain", ""}};
        QTest::newRow("two fields") << QJsonObject {{"im_server", "10.2.2.2"}, {"meet_server", "10.3.3.3"}}
                                    << QJsonObject {{"im_server", "10.2.2.2"}, {"meet_server", "10.3.3.3"}};
    }

    // Only the named columns of the named profile change, to exactly the values given.
    void settingsChanges()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, changes);
        const int id = 3;
        const QJsonObject before = profileRow(id);
        // The test needs a profile with this id in the initial table; an empty row would make the
        // comparisons below meaningless.
        QVERIFY(!before.isEmpty());
        PhoneSettings::instance()->reloadProfileList();
        const QJsonArray othersBefore = PhoneSettings::instance()->getProfileModel()->toJson();
        data.insert(QStringLiteral("profile_id"), id);
        SdkListener reply;
        QJsonObject call {{QStringLiteral("command"), QStringLiteral("settings_change")},
                          {QStringLiteral("user_data"), QStringLiteral("u-1")},
                          {QStringLiteral("data"), data}};
        m_api->requestRecieved(call, &reply);

        // The row as it was, with the expected changes laid over it. Comparing whole rows also
        // catches a column that should have stayed as it was.
        QJsonObject expected = before;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            expected.insert(it.key(), it.value());
        // profileRow() reloads the model, so the list read after it is current as well.
        const QJsonObject after = profileRow(id);
        QVERIFY2(after == expected, qPrintable(compact(after)));
        // Every other row as it was.
        const QJsonArray othersAfter = PhoneSettings::instance()->getProfileModel()->toJson();
        QCOMPARE(othersAfter.size(), othersBefore.size());
        // Compared by position, so the order of the rows has to stay the same too.
        for (int i = 0; i < othersAfter.size(); ++i)
            if (othersAfter.at(i).toObject().value("id").toInt() != id)
                QCOMPARE(othersAfter.at(i), othersBefore.at(i));

        QCOMPARE(reply.count(), 1);
        const QJsonObject answer = reply.last();
        // A command whose fields were all passed over is still answered with success; the caller
        // sees the outcome in the list that comes with the answer.
        QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QCOMPARE(answer.value(QStringLiteral("reason")).toString(), QStringLiteral("ok"));
        QCOMPARE(answer.value(QStringLiteral("command")).toString(), QStringLiteral("settings_change"));
        QCOMPARE(answer.value(QStringLiteral("user_data")).toString(), QStringLiteral("u-1"));
        QCOMPARE(answer.value(QStringLiteral("data")).toArray(), othersAfter);
    }

    void settingsCreateDefaultAndDelete()
    {
        SdkListener reply;
        QJsonObject create = command(QStringLiteral("settings_create"), {{"profile_name", "From web"}});
        m_api->requestRecieved(create, &reply);
        // The new id is looked up by name, then used for the two commands that follow. A missing
        // row would give 0 and fail the check.
        const int id = profileNamed(QStringLiteral("From web")).value(QStringLiteral("id")).toInt();
        QVERIFY(id > 0);

        QJsonObject makeDefault = command(QStringLiteral("settings_change"), {{"profile_id", id}, {"isDefault", "1"}});
        m_api->requestRecieved(makeDefault, &reply);
        QCOMPARE(profileRow(id).value(QStringLiteral("isDefault")).toInt(), 1);
        // Becoming the default has to show in the table and in the profile the program is using.
        QCOMPARE(PhoneSettings::instance()->getDefaultProfileConfig().id, id);

        // The row removed is the default at this moment, so the deletion can leave the table
        // without one; settingsListShowsEveryWrite() allows for that.
        QJsonObject remove = command(QStringLiteral("settings_delete"), {{"profile_id", id}});
        m_api->requestRecieved(remove, &reply);
        QVERIFY(profileRow(id).isEmpty());
        // One answer for each of the three commands, all collected by the same listener.
        QCOMPARE(reply.count(), 3);
        QCOMPARE(reply.last().value(QStringLiteral("data")).toArray(), PhoneSettings::instance()->getProfileModel()->toJson());
    }

    // Without a listener of its own, a settings answer goes to every bound listener.
    void settingsListWithoutListener()
    {
        m_first.clear();
        m_second.clear();
        QJsonObject list {{QStringLiteral("command"), QStringLiteral("settings_list")},
                          {QStringLiteral("user_data"), QStringLiteral("all")}};
        // The answer needs the main thread, which keeps serving events until the command is done.
        std::atomic<bool> done {false};
        // The command runs on another thread so that the main thread stays free for the answer.
        // The lambda refers to locals, which is fine because the thread is joined before they go.
        std::thread worker([this, &list, &done] {
            m_api->requestRecieved(list, static_cast<SdkInterface::ResponseListener *>(nullptr));
            done = true;
        });
        // Waiting in the event loop and not in join() is what lets the answer through; a blocked
        // main thread could not serve it.
        const bool finished = QTest::qWaitFor([&done] { return done.load(); }, kWaitMs);
        // Joined before the check, because a failing QVERIFY returns at once and destroying a
        // thread that is still joinable ends the program.
        worker.join();
        QVERIFY(finished);
        QCOMPARE(m_second.count(), 1);
        for (SdkListener *listener : {&m_first, &m_second}) {
            QCOMPARE(listener->count(QStringLiteral("settings_list")), 1);
            QCOMPARE(listener->last().value(QStringLiteral("user_data")).toString(), QStringLiteral("all"));
            QCOMPARE(listener->last().value(QStringLiteral("data")).toArray(),
                     PhoneSettings::instance()->getProfileModel()->toJson());
        }
    }

    // A listener bound twice keeps one slot; five slots in all.
    void binding()
    {
        // Counts successful binds, so binding the same listener again raises it as well, although
        // no new slot is taken.
        QSignalSpy bound(m_api, &SdkInterface::newClientBound);
        QVERIFY(m_api->bindResPonse(&m_first));
        QVERIFY(m_api->bindResPonse(&m_first));
        QCOMPARE(bound.count(), 2);
        m_first.clear();
        emit m_api->eventNotify({{QStringLiteral("command"), QStringLiteral("once")}});
        QTRY_COMPARE_WITH_TIMEOUT(m_first.count(), 1, kWaitMs);

        // Static, because these listeners are still bound when the function returns and go on
        // receiving events. The fourth is there only to be refused.
        static SdkListener more[4];
        // With m_first and m_second already bound, these three fill the remaining slots.
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_api->bindResPonse(&more[i]));
        // Two binds of m_first and three new ones; the refused binds below leave the count at 5.
        QCOMPARE(bound.count(), 5);
        QVERIFY(!m_api->bindResPonse(&more[3]));
        QVERIFY(!m_api->bindResPonse(nullptr));
        QCOMPARE(bound.count(), 5);
        emit m_api->eventNotify({{QStringLiteral("command"), QStringLiteral("to all")}});
        // The listener bound last is the one waited for, so the others can be checked directly
        // afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(more[2].count(), 1, kWaitMs);
        QCOMPARE(more[3].count(), 0);
        QCOMPARE(m_second.count(QStringLiteral("to all")), 1);
    }

    // Commands from many threads while listeners bind and events arrive; the sanitizers watch.
    void commandsFromManyThreads()
    {
        m_first.clear();
        constexpr int kThreads = 6;
        constexpr int kRounds = 40;
        std::atomic<int> done {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, t, &done] {
                // One reply listener per thread, so answers to different threads don't mix.
                SdkListener reply;
                for (int i = 0; i < kRounds; ++i) {
                    QJsonObject echo {{QStringLiteral("command"), QStringLiteral("module_echo")},
                                      {QStringLiteral("user_data"), t}};
                    m_api->requestRecieved(echo, &reply);
                    // Five names without a module, asked for again and again by the competing
                    // threads, to show at the end that no handler was set up for them.
                    m_api->requestRecieved(QStringLiteral(R"({"command":"module_th%1"})").arg(i % 5), &reply);
                    m_api->requestRecieved(QStringLiteral(R"({"command":"module_RdRender"})"), &reply);
                    // Odd threads rebind m_first, even ones m_second. Both are bound already, so
                    // this succeeds with the slots full and must not lead to double delivery.
                    m_api->bindResPonse(t % 2 ? &m_first : &m_second);
                    emit m_api->eventNotify({{QStringLiteral("command"), QStringLiteral("burst")}});
                    m_api->getLastStatus();
                    m_api->getAppInitStatus();
                    // Only each tenth round, since these commands wait for the main thread and
                    // would otherwise slow down the race between the others.
                    if (i % 10 == 0) {
                        QJsonObject list {{QStringLiteral("command"), QStringLiteral("settings_list")}};
                        m_api->requestRecieved(list, &reply);
                    }
                }
                ++done;
            });
        }
        // The settings answers need the main thread, which keeps serving events meanwhile.
        QVERIFY(QTest::qWaitFor([&done] { return done.load() == kThreads; }, 120000));
        for (std::thread &thread : threads)
            thread.join();
        // 6 threads with 40 rounds make 240 events. Rebinding during the burst may neither lose
        // nor repeat one.
        QTRY_COMPARE_WITH_TIMEOUT(m_first.count(QStringLiteral("burst")), kThreads * kRounds, kWaitMs);
        // The module got one handler however many commands raced for it: one report, one delivery
        // per listener. The names without a module got none.
        QJsonObject report {{QStringLiteral("command"), QStringLiteral("RdRender")}};
        // Sent to the host directly: a second handler for the same module would show up as a
        // second report.
        QVERIFY(PluginManager::instance()->request("RdRender", &report, 16, nullptr, nullptr));
        QCOMPARE(m_first.count(QStringLiteral("RdRender")), 1);
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("th%1").arg(i);
            QJsonObject absent {{QStringLiteral("command"), name}};
            QVERIFY(!PluginManager::instance()->request(name.toLatin1().constData(), &absent, 16, nullptr, nullptr));
        }
    }

    void settingsListShowsEveryWrite_data()
    {
        QTest::addColumn<QString>("path");
        // The row name also selects the branch in the test, and for the three settings commands it
        // is the command name itself.
        for (const char *path : {"settings_change", "settings_create", "settings_delete", "page save", "new default",
                                 "statement on the store's connection", "another connection", "imported servers"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    // The answer of settings_list that follows a write shows it, whichever way the write went, and
    // after a listing that found the rows as they were; the default profile in use is the table's.
    void settingsListShowsEveryWrite()
    {
        QFETCH(QString, path);
        // Gives each row a name not written before, so finding it in the table proves this write
        // and not an earlier one.
        static int writes = 0;
        const QString name = QStringLiteral("written %1").arg(++writes);
        PhoneSettings *settings = PhoneSettings::instance();
        const int id = 3;
        // Three columns, to fit the row format of runOutside().
        const QString inUseRow
            = QStringLiteral("select id, profile_name, sip_proxy from configprofile where isDefault = 1");
        QStringList inUse;
        QVERIFY(runOutside(inUseRow, &inUse));
        // The table has no default row if the last one was deleted, and the comparisons of the
        // profile in use need one.
        if (inUse.isEmpty())
            settings->setProfileDefault(2);
        // Clears any leftover before adding one row by an outside write. That row is the one meant
        // for the settings_delete branch, and the first listing already has to notice it.
        QVERIFY(runOutside(QStringLiteral("delete from configprofile where profile_name = 'to delete'")));
        QVERIFY(runOutside(QStringLiteral("insert into configprofile (profile_name) values ('to delete')")));
        QStringList table;
        QVERIFY(runOutside(QStringLiteral("select id, profile_name, isDefault from configprofile"), &table));
        QCOMPARE(listedProfiles(m_api), table);
        // The second listing finds nothing changed. If the API keeps rows between listings, this
        // is the state in which the write below has to be noticed.
        QCOMPARE(listedProfiles(m_api), table);
        const int formerDefault = settings->getDefaultProfileConfig().id;
        // Renames the default profile together with row 3, so the write also has to reach the
        // profile in use, which is compared at the end.
        const QString rename
            = QStringLiteral("update configprofile set profile_name = '%1' where id = %2 or isDefault = 1");

        SdkListener reply;
        if (path == QLatin1String("settings_change")) {
            QJsonObject change = command(path, {{"profile_id", id}, {"profile_name", name}});
            m_api->requestRecieved(change, &reply);
        } else if (path == QLatin1String("settings_create")) {
            QJsonObject create = command(path, {{"profile_name", name}});
            m_api->requestRecieved(create, &reply);
        } else if (path == QLatin1String("settings_delete")) {
            QStringList last;
            QVERIFY(runOutside(QStringLiteral("select max(id), '', '' from configprofile"), &last));
            // The padded row reads like "12||", and the part before the first bar is the id. The
            // highest id belongs to the row added last.
            QJsonObject remove = command(path, {{"profile_id", last.value(0).section(QLatin1Char('|'), 0, 0).toInt()}});
            m_api->requestRecieved(remove, &reply);
        } else if (path == QLatin1String("page save")) {
            settings->saveCurrentEditingData(id, QStringLiteral("profile_name"), name, true);
        } else if (path == QLatin1String("new default")) {
            // Picks a profile that is not the default yet: 4 if 3 is the default, otherwise 3.
            settings->setProfileDefault(id == formerDefault ? id + 1 : id);
        } else if (path == QLatin1String("statement on the store's connection")) {
            // Uses the store's own connection but none of its functions, so the store is not told
            // of the change.
            QSqlQuery query(QSqlDatabase::database(QStringLiteral("CONFIG_DB")));
            QVERIFY(query.exec(rename.arg(name).arg(id)));
        } else if (path == QLatin1String("another connection")) {
            QVERIFY(runOutside(rename.arg(name).arg(id)));
        } else {
            // Servers taken from a payload replace the default profile in use, not a row.
            QVERIFY(settings->setDefaultConfig(QStringLiteral(
                R"({"ass_server":"10.9.9.1:5222","sip_server":"10.9.9.2:5070","push_server":"10.9.9.3:1883",)"
                R"("sip_proxy":"10.9.9.4:5060","meet_server":"10.9.9.5:8061"})")));
            // The server in use comes from "sip_proxy", not from "sip_server", whose address ends
            // in .2.
            QCOMPARE(settings->getDefaultProfileConfig().sipServer.serverAddr, QStringLiteral("10.9.9.4"));
        }

        table.clear();
        QVERIFY(runOutside(QStringLiteral("select id, profile_name, isDefault from configprofile"), &table));
        QCOMPARE(listedProfiles(m_api), table);
        // These three ways don't write the name, so there is nothing to look for.
        if (path != QLatin1String("settings_delete") && path != QLatin1String("new default")
            && path != QLatin1String("imported servers"))
            QVERIFY(table.join(QLatin1Char('\n')).contains(name));
        inUse.clear();
        QVERIFY(runOutside(inUseRow, &inUse));
        const ProfileConfig profile = settings->getDefaultProfileConfig();
        // Id, name and SIP address of the profile in use, put together in the row format of
        // runOutside().
        QCOMPARE(QStringLiteral("%1|%2|%3").arg(profile.id).arg(profile.profile_name, profile.sipServer.serverAddr),
                 inUse.value(0));
        // Puts the former default back, so each data row starts from the same choice.
        if (settings->getDefaultProfileConfig().id != formerDefault)
            settings->setProfileDefault(formerDefault);
        QVERIFY(runOutside(QStringLiteral("delete from configprofile where profile_name = 'to delete'")));
    }

    // Last: it takes every free handler slot of the module host for good.
    void refusedHandlerIsRetried()
    {
        int filled = 0;
        // A negative result means that the table is full. The generic lambda takes whatever
        // arguments a handler is given and ignores them.
        while (PluginManager::instance()->registerModReqHandles(QStringLiteral("filler"), [](auto...) { }) >= 0)
            ++filled;
        const QString warning = QStringLiteral("no free handler slot for \"RemoteDesktop\"");
        const int before = logcapture::count(warning);
        QJsonObject call {{QStringLiteral("command"), QStringLiteral("module_RemoteDesktop")}};
        // Sent twice because a refused registration must not be remembered as done: each command
        // tries again and logs its own warning, hence two more than before.
        m_api->requestRecieved(call, static_cast<SdkInterface::ResponseListener *>(nullptr));
        m_api->requestRecieved(call, static_cast<SdkInterface::ResponseListener *>(nullptr));
        QCOMPARE(logcapture::count(warning), before + 2);
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestSdkInterface)
#include "tst_sdkinterface.moc"
