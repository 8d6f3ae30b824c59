// The command API on the real road: a local program registers the server profile of the SIP
// registrar fixture, the session signs in there, and calls placed and received through the real
// adapter and call controller reach every listener.
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SdkListener.h"
#include "SipTestPhone.h"
#include "SippScenario.h"
#include "StepsBefore.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "phone/phonecall.h"
#include "phoneqapplication.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Bounds each single wait, so a test function with several waits can take a multiple of it.
constexpr int kSipTimeoutMs = 30000;
const char kPassword[] = "pw-4711";

// Takes the program's call as a callee that is busy.
const char kBusyCallee[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="busy callee">
<Global variables="domain"/>
<Reference variables="domain"/>
<recv request="INVITE"/>
<send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
<recv request="ACK"/>
</scenario>
)";

} // namespace

// The test functions share one registrar, one peer, one controller and one signed-in session, all
// set up in initTestCase. The program signs in as 1001 and the peer as 1002. Every function after
// registerAndSignIn asks m_steps for that step first, and the two that call the peer end with no
// call left and the peer's log cleared, so the next one starts from a quiet session.
class TestSdkApiRoad : public QObject
{
    Q_OBJECT

    KamailioRegistrar m_registrar {QString::fromLatin1(kPassword)};
    QTemporaryDir m_install;
    SipTestPhone m_peer;
    std::unique_ptr<QQmlEngine> m_engine;
    // Owned by the engine through its parent, so it dangles once m_engine is reset.
    PhoneCall *m_call = nullptr;
    SdkInterface *m_api = nullptr;
    SdkListener m_first;
    SdkListener m_second;

    // Counts the register events with this code; an event without a numeric code counts as 0.
    int registered(const SdkListener &listener, int code) const
    {
        int found = 0;
        for (const QJsonObject &event : listener.messages(QStringLiteral("register")))
            if (event.value(QStringLiteral("code")).toInt() == code)
                ++found;
        return found;
    }

    // Looks at everything since the listener was last cleared, and proves at least one such event,
    // not exactly one.
    bool heard(const SdkListener &listener, const QString &status) const
    {
        for (const QJsonObject &event : listener.messages(QStringLiteral("callstate")))
            if (event.value(QStringLiteral("status")).toString() == status)
                return true;
        return false;
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(RecordingOSProduct::install());
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::prepareSipRoad(m_install.path()));
        QVERIFY(m_registrar.start());
        QVERIFY(m_peer.joinRegistrar(QStringLiteral("1002"), m_registrar, kSipTimeoutMs));
        // Until "register" names the registrar, the template's servers would be looked up.
        QVERIFY(profiletest::setDefaultProfile(profiletest::registrarProfile(m_registrar)));
        PhoneSettings::instance()->init();

        m_api = SdkInterface::getInstace();
        // Both listeners are bound before any command is sent, so they hear the first registration
        // too.
        QVERIFY(m_api->bindResPonse(&m_first));
        QVERIFY(m_api->bindResPonse(&m_second));

        // The controller as the main page makes it.
        AppState *session = AppState::instace();
        QmlBoundary::registerTypes();
        m_engine = std::make_unique<QQmlEngine>();
        // Set before any item is created, because the sign-in item in registerAndSignIn assigns to
        // appState as soon as it completes.
        m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), session);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\nPhoneCall {}\n", QUrl());
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        // An object made by create() belongs to the caller; with the engine as parent it goes when
        // the engine is reset.
        root->setParent(m_engine.get());
        m_call = qobject_cast<PhoneCall *>(root);
        QCOMPARE(PhoneCall::instance(), m_call);
    }

    void cleanupTestCase()
    {
        // Calls end first, then the controller goes with the engine, then the peer's stack; the
        // registrar stops after both of its clients.
        m_peer.releaseAll();
        m_engine.reset();
        m_peer.lib.reset();
        m_registrar.stop();
        logcapture::uninstall();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // "register" names the registrar; the session signs in as the login page has it do; every
    // listener hears the registration once per result.
    void registerAndSignIn()
    {
        // One address for the four services other than SIP, on a loopback port meant to have no
        // listener, so that the sign-in reaches for no outside host.
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(profiletest::closedLoopbackPort());
        QSignalSpy relogin(m_api, &SdkInterface::reloginZorvik);
        // The first two arg calls fill %1 and %2; the last one fills %3 to %5 in a single pass, so
        // a percent sign in the password would not be taken for a place marker. The password goes
        // into the JSON unescaped and must hold no quote or backslash.
        m_api->requestRecieved(QStringLiteral(R"({"command":"register","data":{"sipaddr":"%1","port":%2,)"
                                              R"("userid":"1001","pwd":"%3","domain":"%4","sipAppAddr":"%5",)"
                                              R"("im_addr":"%5","push_addr":"%5","conference_addr":"%5"}})")
                                   .arg(m_registrar.host())
                                   .arg(m_registrar.port())
                                   .arg(QLatin1String(kPassword), m_registrar.domain(), closed),
                               nullptr);
        // Compared without waiting: the signal has to come while requestRecieved runs.
        QCOMPARE(relogin.count(), 1);

        // What the sign-in item does on reloginZorvik.
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "AuthInfo { userid: \"1001\"; passwd: \"" + QByteArray(kPassword) + "\"\n"
                          "    Component.onCompleted: appState.authInfo = this }\n",
                          QUrl());
        QObject *auth = component.create();
        QVERIFY2(auth, qPrintable(component.errorString()));
        // The session keeps using this item after the function returns, so it must outlive the
        // local component.
        auth->setParent(m_engine.get());

        // At least one, because a registration may be repeated; the next line then waits until the
        // second listener has heard as many as the first, reading both counts anew on each try.
        QTRY_VERIFY_WITH_TIMEOUT(registered(m_first, 200) >= 1, kSipTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(registered(m_second, 200), registered(m_first, 200), kSipTimeoutMs);
        QCOMPARE(m_first.last(QStringLiteral("register")).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("SDK 初始化成功"));
        QVERIFY(m_first.allOnMain() && m_second.allOnMain());
    }

    // A peer's video call: the listeners hear it ring, answered and ended, once each, and the
    // last call state is the end.
    void incomingVideoCall()
    {
        QVERIFY(m_steps.run(this, {"registerAndSignIn"}));
        // Both are cleared together, since their total counts are compared at the end.
        m_first.clear();
        m_second.clear();
        QVERIFY(m_peer.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
        // Video is switched on before dialling, so that the call placed by makeVoiceCall2 can
        // offer it.
        QVERIFY(m_peer.lib->enableVideo(true));
        const int id = m_peer.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
        QVERIFY(id >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(heard(m_first, QStringLiteral("Incoming")), kSipTimeoutMs);
        // The first call state since the clear must be the ringing one, so an earlier event of
        // another kind would fail the checks below.
        const QJsonObject ringing = m_first.messages(QStringLiteral("callstate")).first();
        QVERIFY2(ringing.value(QStringLiteral("num")).toString().contains(QLatin1String("1002")),
                 qPrintable(ringing.value(QStringLiteral("num")).toString()));
        QCOMPARE(ringing.value(QStringLiteral("state")).toInt(), 9);

        // The event alone does not show that the controller holds the call, which answerCall
        // needs.
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
        QVERIFY(m_call->answerCall());
        // The peer hangs up only after it has seen the answer, so an established call ends here,
        // not a ringing one.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.log.find(QStringLiteral("answered")), kSipTimeoutMs);
        QVERIFY(m_peer.lib->releaseCall(0, id));
        QTRY_VERIFY_WITH_TIMEOUT(heard(m_first, QStringLiteral("Ended")), kSipTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        // Delivery to the second listener may lag; equal totals also carry the exact counts
        // checked below over to the first.
        QTRY_COMPARE_WITH_TIMEOUT(m_second.count(), m_first.count(), kSipTimeoutMs);
        for (const QString &status : {QStringLiteral("Incoming"), QStringLiteral("Ended")}) {
            int times = 0;
            for (const QJsonObject &event : m_second.messages(QStringLiteral("callstate")))
                times += event.value(QStringLiteral("status")).toString() == status ? 1 : 0;
            QVERIFY2(times == 1, qPrintable(status));
        }
        QVERIFY(m_first.allOnMain() && m_second.allOnMain());
        QCOMPARE(m_api->getLastStatus().value(QStringLiteral("state")).toInt(), 3);
        // An old "answered" entry would satisfy a later wait at once.
        m_peer.log.clear();
    }

    // "makecall" without "voice" has the controller place a video call at the peer.
    void makeCallPlacesAVideoCall()
    {
        QVERIFY(m_steps.run(this, {"registerAndSignIn"}));
        m_first.clear();
        // Made before the command, so that a signal emitted during the request is recorded as
        // well.
        QSignalSpy video(m_call, &PhoneCall::enableVideo);
        SdkListener reply;
        m_api->requestRecieved(QStringLiteral(R"({"command":"makecall","data":{"num":"1002"}})"), &reply);
        // The direct answer goes to the listener passed with the request, at once and as its only
        // message; the outcome of the dialling comes later, as a makecall event to the bound
        // listeners.
        QCOMPARE(reply.messages(), (QList<QJsonObject> {{{QStringLiteral("ret"), true},
                                                          {QStringLiteral("msg"), QStringLiteral("正在拨打视频电话")}}}));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.incomingCall() >= 0, kSipTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_first.count(QStringLiteral("makecall")), 1, kSipTimeoutMs);
        QCOMPARE(m_first.last(QStringLiteral("makecall")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("拨号成功"));
        QVERIFY(!video.isEmpty());
        QCOMPARE(video.first().at(0).toBool(), true);
        m_peer.releaseAll();
        // The next function waits for the count to fall to 0 and must not start with this call
        // still in it.
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        m_peer.log.clear();
    }

    // Header text from a caller cannot end the header block: a line break and a Via line in it
    // add nothing to the call's request.
    void callerHeadersCannotAddLines()
    {
        QVERIFY(m_steps.run(this, {"registerAndSignIn"}));
        SippScenario callee(QString::fromLatin1(kBusyCallee));
        QVERIFY(callee.start(m_registrar));
        SippScenario registration(SippScenario::registration());
        // The callee is started first because its port is what this registration hands to the
        // registrar as cport; it must be finished before the program dials, or the registrar could
        // not route the call.
        QVERIFY(registration.start(m_registrar, {{QStringLiteral("cport"), QString::number(callee.port())}}));
        QVERIFY2(registration.finished(kSipTimeoutMs), qPrintable(registration.log() + registration.messages()));

        // One header, then a real line break and a whole Via line: copied as it stands, it would
        // put a second header into the INVITE.
        const QString heads = QStringLiteral("X-Web-Tag:7\r\nVia: SIP/2.0/UDP 6.6.6.6:5060;branch=z9hG4bK-forged");
        QJsonObject call {{QStringLiteral("command"), QStringLiteral("makecall")},
                          {QStringLiteral("data"), QJsonObject {{QStringLiteral("num"), SippScenario::service()},
                                                                {QStringLiteral("voice"), true},
                                                                {QStringLiteral("extraHeads"), heads}}}};
        SdkListener reply;
        m_api->requestRecieved(call, &reply);
        QCOMPARE(reply.last().value(QStringLiteral("msg")).toString(), QStringLiteral("正在拨打语音电话"));
        // The controller dials on the main thread, which serves its events meanwhile.
        QTRY_VERIFY2_WITH_TIMEOUT(callee.messages().contains(QLatin1String("INVITE sip:")),
                                  qPrintable(callee.log()), kSipTimeoutMs);
        // Waiting for the INVITE first matters: the count is also 0 before dialling. The callee's
        // 486 then brings it back to 0.
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        QVERIFY2(callee.finished(kSipTimeoutMs), qPrintable(callee.log() + callee.messages()));
        // Read after the scenario has ended, so the log covers the ACK as well as the INVITE.
        const QString messages = callee.messages();
        QVERIFY2(messages.contains(QLatin1String("INVITE sip:")), qPrintable(messages));
        // The forged text may appear nowhere, not even folded into another header's value. The
        // INVITE check before it keeps an empty log from passing.
        QVERIFY2(!messages.contains(QLatin1String("6.6.6.6")) && !messages.contains(QLatin1String("forged")),
                 qPrintable(messages));
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestSdkApiRoad)
#include "tst_sdkapiroad.moc"
