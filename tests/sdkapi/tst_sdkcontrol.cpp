// The main page's command-API item with the QML boundary in place, as the program has it: the
// sign-in state it sends to the listeners, the location start, and the meetings it creates at the
// meeting-server fixture.
#include "LogCapture.h"
#include "MeetingServer.h"
#include "ProfileTestSupport.h"
#include "SdkListener.h"
#include "TestEnvironment.h"

#include "meeting/meetingengine.h"
#include "phoneqapplication.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "settings/ConfigSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QJsonArray>
#include <QJSValue>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for the polled waits. They return as soon as their condition holds, so the full 30
// seconds are spent only when something fails.
constexpr int kWaitMs = 30000;

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A meeting as the meeting server lists it.
QJsonObject room(int id, const QString &name, const QString &number)
{
    // PIN and description derive from the id: meeting 9 gets PIN "129" and description "d9". The
    // creation test builds the same two strings for its expected event, so both places have to
    // change together.
    return {{"id", id},
            {"name", name},
            {"call_number", number},
            {"pin", QStringLiteral("12%1").arg(id)},
            {"desc", QStringLiteral("d%1").arg(id)},
            {"zone", 2},
            {"type", 0},
            {"ownerId", "8001"},
            {"order_para", QJsonObject {{"type", 0}}}};
}

// The text comes from SoftPhoneManager when this is called, so the tests follow its wording; what
// they fix is the three keys and the numeric status.
QJsonObject loginEvent(SoftPhoneManager::LoginStatu status)
{
    return {{QStringLiteral("command"), QStringLiteral("login_status_changed")},
            {QStringLiteral("login_status"), int(status)},
            {QStringLiteral("login_status_text"), SoftPhoneManager::instance()->getLoginStatuText(status)}};
}

} // namespace

// The test functions share one fixture and run in the order declared, so the listeners stay bound
// and the engine stays registered from one function to the next. The two helpers below redo that
// preparation when a function is run alone.
class TestSdkControl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    MeetingServer m_meetings;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<LanguageManage> m_language;
    std::unique_ptr<QObject> m_control;
    SdkInterface *m_api = nullptr;
    SdkListener m_first;
    SdkListener m_second;
    // Makes the registration happen once per run: the list passed by the first caller is the one
    // the engine gets.
    bool m_meetingsRegistered = false;
    bool m_listenersBound = false;

    // Both listeners bound, as the first test function leaves them, and the sign-in state each
    // bind resends to every bound listener received.
    void bindListeners()
    {
        // A further bind would resend the sign-in state to the listeners and upset the message
        // counts of the calling test.
        if (m_listenersBound)
            return;
        QVERIFY(m_api->bindResPonse(&m_first));
        // Waiting for the first resend before the second bind keeps the two resends apart, so the
        // counts checked next have one possible meaning.
        QTRY_COMPARE_WITH_TIMEOUT(m_first.count(), 1, kWaitMs);
        QVERIFY(m_api->bindResPonse(&m_second));
        // The first listener has heard its own bind and the second one's, hence two messages
        // against one.
        QTRY_VERIFY_WITH_TIMEOUT(m_first.count() == 2 && m_second.count() == 1, kWaitMs);
        m_listenersBound = true;
    }

    // The meeting engine registered at the meeting server once, which lists the meetings given.
    void registerMeetings(const QJsonArray &listed)
    {
        // In a full run the creation test comes first with an empty list, so the list given by
        // conferenceLaunch counts only when that function runs alone.
        if (m_meetingsRegistered)
            return;
        MeetingEngine *engine = MeetingEngine::Instance();
        // The token and the listing have to be in place before registerMeeting, which may ask for
        // them at once.
        m_meetings.grantToken(QStringLiteral("t-sdk"));
        m_meetings.setJson(QStringLiteral("req_get_conf_list"), json({{"result", "success"}, {"conferences", listed}}));
        // Created before the registration, so that a refresh emitted during the call is counted
        // too.
        QSignalSpy rebuilt(engine, &MeetingEngine::refreshMeetingList);
        engine->registerMeeting(m_meetings.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                                QStringLiteral("example.org"));
        // wait() sees only emissions that come after it starts. The count is therefore tested
        // first, or a refresh already recorded would end in a timeout.
        QVERIFY(rebuilt.count() > 0 || rebuilt.wait(kWaitMs));
        m_meetingsRegistered = true;
    }

private slots:
    void initTestCase()
    {
        // The capture goes in first, so that messages from the rest of the set-up are recorded as
        // well.
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        // The server has to be listening before the next line, because the default profile carries
        // its port.
        QVERIFY(m_meetings.start());
        QVERIFY(profiletest::setDefaultProfile(profiletest::meetingServerProfile(m_meetings.port())));

        m_api = SdkInterface::getInstace();
        // The QML types must be registered before the component below is compiled, as its import
        // statement looks them up.
        SoftPhoneManager::registerqmlType();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_language = std::make_unique<LanguageManage>();
        const QmlBoundary::Objects objects {m_engine.get(), QCoreApplication::instance(), m_language.get()};
        QmlBoundary::setUpBeforeLoad(objects, QmlBoundary::Switches {true, false});

        // The component is built from inline text instead of the program's main page, so the
        // command item is created without the rest of the window. If the text fails to compile,
        // create() returns null and errorString() tells why.
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport com.korvane.softphone 1.0\nimport \"qrc:/\"\n"
                          "SdkControl { locationService: LocationService {} }\n",
                          QUrl());
        m_control.reset(component.create());
        QVERIFY2(m_control, qPrintable(component.errorString()));
    }

    void cleanupTestCase()
    {
        // The item goes before the engine that created it. Dropping the engine here also keeps
        // LanguageManage alive longer than the engine that was set up with it, although member
        // order alone would destroy it earlier.
        m_control.reset();
        m_engine.reset();
        logcapture::uninstall();
    }

    // Each bind tells every bound listener the sign-in state again.
    void bindingResendsTheSignInState()
    {
        // Read before binding; nothing in this function changes the sign-in state, so one expected
        // event serves for both binds.
        const QJsonObject now = loginEvent(SoftPhoneManager::instance()->getLoginStatu());
        QVERIFY(m_api->bindResPonse(&m_first));
        QTRY_COMPARE_WITH_TIMEOUT(m_first.messages(), (QList<QJsonObject> {now}), kWaitMs);
        QVERIFY(m_api->bindResPonse(&m_second));
        QTRY_COMPARE_WITH_TIMEOUT(m_second.messages(), (QList<QJsonObject> {now}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_first.messages(), (QList<QJsonObject> {now, now}), kWaitMs);
        QVERIFY(m_first.allOnMain());
        // Spares later functions the binds in bindListeners().
        m_listenersBound = true;
    }

    void signInChangesReachTheListeners()
    {
        bindListeners();
        // Drops the events caused by binding, so that the exact comparison below sees the status
        // change alone.
        m_first.clear();
        m_second.clear();
        SoftPhoneManager::instance()->setLoginStatu(SoftPhoneManager::LoginSuccessStatu);
        const QJsonObject expected = loginEvent(SoftPhoneManager::LoginSuccessStatu);
        // Fixes the number that goes out to API clients; a reordered enum would otherwise pass,
        // since the expected event is built from the same enum.
        QCOMPARE(expected.value(QStringLiteral("login_status")).toInt(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(m_second.messages(), (QList<QJsonObject> {expected}), kWaitMs);
        // Compared without a wait of its own: the first listener has to be served no later than
        // the second.
        QCOMPARE(m_first.messages(), (QList<QJsonObject> {expected}));
    }

    void locationStartStartsTheService()
    {
        // The capture covers the whole run, so the test looks for one more message than before,
        // not for a total of one.
        const int before = logcapture::count(QStringLiteral("LocationService start:"));
        m_api->requestRecieved(QStringLiteral(R"({"command":"location_start"})"), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("LocationService start:")), before + 1, kWaitMs);
    }

    // A meeting asked for through the API is created at the meeting server, and every listener
    // learns its id and PIN, whether the caller gave it a number or the server chose one.
    void conferenceCreateReachesEveryListener_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("askedNumber");
        QTest::newRow("with call number") << 9 << QStringLiteral("nine") << QStringLiteral("7009");
        QTest::newRow("without call number") << 10 << QStringLiteral("ten") << QString();
    }

    void conferenceCreateReachesEveryListener()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QString, askedNumber);
        bindListeners();
        registerMeetings({});
        // Same patterns as in room(). The number the server chooses is "7" and the id padded to
        // three digits, so id 10 gives "7010".
        const QString pin = QStringLiteral("12%1").arg(id);
        const QString desc = QStringLiteral("d%1").arg(id);
        // Without a number asked for, the server gives the meeting one.
        const QString number = askedNumber.isEmpty() ? QStringLiteral("7%1").arg(id, 3, 10, QLatin1Char('0'))
                                                     : askedNumber;
        // The answer is stored before the command is sent, since the creation request may follow
        // at once. It names the new meeting by id and lists it with its number and PIN.
        m_meetings.setJson(
            QStringLiteral("req_create_conf"),
            json({{"result", "success"}, {"new_conf_id", id}, {"conferences", QJsonArray {room(id, name, number)}}}));
        m_first.clear();
        m_second.clear();

        QJsonObject data {{"name", name},
                          {"password", pin},
                          {"desc", desc},
                          {"launch_when_ready", true},
                          {"call_all", true},
                          {"members", QJsonArray {QJsonObject {{"name", "b"}, {"number", "8002"}}}}};
        // Without a number the key is left out altogether, which is a different input from an
        // empty string.
        if (!askedNumber.isEmpty())
            data.insert(QStringLiteral("call_number"), askedNumber);
        m_api->requestRecieved(
            QStringLiteral(R"({"command":"conference_create","data":%1})").arg(QString::fromUtf8(json(data))), nullptr);
        const QJsonObject expected {{"command", "conference_create"}, {"id", id}, {"name", name}, {"desc", desc},
                                    {"pin", pin}};
        // Filtered by command, because other events may reach the listeners during the creation.
        QTRY_COMPARE_WITH_TIMEOUT(m_second.messages(QStringLiteral("conference_create")),
                                  (QList<QJsonObject> {expected}), kWaitMs);
        QCOMPARE(m_first.messages(QStringLiteral("conference_create")), (QList<QJsonObject> {expected}));
        // Reported once: the meeting is awaited no more.
        QCOMPARE(m_control->property("pendingConferences").value<QJSValue>().property("length").toInt(), 0);

        // The creation the server saw: the caller's values and the meeting's extra data.
        const MeetingServer::Form form = m_meetings.form(QStringLiteral("req_create_conf"));
        QString sentName, extra;
        for (const auto &field : form) {
            if (field.first == QLatin1String("name"))
                sentName = field.second;
            if (field.first == QLatin1String("extra_data"))
                extra = field.second;
        }
        QCOMPARE(sentName, name);
        const QJsonObject extraData = QJsonDocument::fromJson(extra.toUtf8()).object();
        // The fallback of -1 makes a missing screen_popup fail; with the usual fallback of 0 it
        // would look like the expected value.
        QCOMPARE(extraData.value(QStringLiteral("screen_popup")).toInt(-1), 0);
        QCOMPARE(extraData.value(QStringLiteral("call_all")).toBool(), true);
        QCOMPARE(extraData.value(QStringLiteral("launch_when_ready")).toBool(), true);
    }

    void conferenceLaunch()
    {
        // Meeting 9 as the creation above leaves it, known to the engine.
        registerMeetings({room(9, QStringLiteral("nine"), QStringLiteral("7009"))});
        // The signal is declared in QML, so there is no C++ member to point to and the string form
        // is needed.
        QSignalSpy pageAsked(m_control.get(), SIGNAL(openMeetingsPage()));
        // Id 0 names no meeting and asks for the meetings page instead.
        m_api->requestRecieved(QStringLiteral(R"({"command":"conference_launch","data":{"conf_id":0}})"), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(pageAsked.count(), 1, kWaitMs);
        m_api->requestRecieved(QStringLiteral(R"({"command":"conference_launch","data":{"conf_id":9}})"), nullptr);
        // The engine switches to the meeting: it subscribes to that meeting's events.
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_sub_conf_events"), 1, kWaitMs));
        QString conference;
        for (const auto &field : m_meetings.form(QStringLiteral("req_sub_conf_events")))
            if (field.first == QLatin1String("conf_id"))
                conference = field.second;
        QCOMPARE(conference, QStringLiteral("9"));
        // Still one: launching meeting 9 did not ask for the page again.
        QCOMPARE(pageAsked.count(), 1);
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestSdkControl)
#include "tst_sdkcontrol.moc"
