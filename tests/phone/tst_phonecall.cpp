/*
 * Runs the phone controller through real SIP calls between this side, signed in as 1001, and two
 * peers, 1002 and 1003, that register at the same local registrar. The environment and the
 * controller are built once and shared by the tests, so one test's leftovers would reach the next;
 * the per-test set-up therefore waits until peers, adapter and call list are empty. A test starts
 * a call from one side, then compares the controller's list records and signals with what the peer
 * logged. The adapter lives on another thread, so its effects are awaited with a timeout, while
 * checks made without a wait cover what the controller does within the call itself.
 */
#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MeetingServer.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SipEventLog.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"
#include <voicewire/LibConfig.h>
#include <voicewire/Softphone_lib.h>

#include "app/appstate.h"
#include "contact/contactmanager.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"
#include "phone/videosurfacehandle.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QAbstractVideoSurface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoSurfaceFormat>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Upper limit for one wait, 20 seconds. The waits return as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int kSipTimeoutMs = 20000;
// The registrar checks this password and the QML sign-in sends it; both read this constant because
// the sign-in fails if they differ.
const char kPassword[] = "pw-4711";

using Peer = SipTestPhone;

// What a VideoOutput would get: counts the starts and keeps the frames' formats.
class RecordingSurface : public QAbstractVideoSurface
{
public:
    // Both kinds of picture have to be accepted here: the placeholder in an RGB format and the
    // call's own frames in YUV420P.
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB32, QVideoFrame::Format_YUV420P};
    }
    bool start(const QVideoSurfaceFormat &format) override
    {
        // The base class stores the format, which is what lets videoCall read the new frame size
        // back through surfaceFormat() after a restart.
        ++starts;
        return QAbstractVideoSurface::start(format);
    }
    bool present(const QVideoFrame &frame) override
    {
        // The pixel format tells the two sources apart: YUV420P counts as a frame of the call,
        // anything else as the placeholder.
        if (frame.pixelFormat() == QVideoFrame::Format_YUV420P)
            ++callFrames;
        else
            ++placeholderFrames;
        return true;
    }
    int starts = 0;
    int callFrames = 0;
    int placeholderFrames = 0;
};

// The row is a position and not a lasting key: when an ended record is cleared, the later ones
// move up, so row 1 can become row 0 during a test.
AcitveCallInfo *listed(PhoneCall *call, int row)
{
    return call->getActiveCallList()->callInfo(row);
}

// Base64 keeps the JSON within ASCII, so a room name in Chinese can travel in a SIP header and the
// Latin-1 conversion loses nothing.
QString base64Json(const QJsonObject &obj)
{
    return QString::fromLatin1(QJsonDocument(obj).toJson(QJsonDocument::Compact).toBase64());
}

} // namespace

// Qt Test finds the private slots by name and runs the tests in the order they are declared. A
// slot ending in _data supplies the rows for the test of the same name, and init and cleanup
// surround each row, not just each test.
class TestPhoneCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void outgoingCall();
    void ourHangUp();
    void refusedCalls();
    void unansweredCallIsReleased();
    void incomingCalls_data();
    void incomingCalls();
    void incomingCallRules_data();
    void incomingCallRules();
    void meetingCallsAnsweredAsArmed();
    void callerProfile_data();
    void callerProfile();
    void settingsRelays();
    void reusedCallId();
    void videoCall();
    void microphoneAndResolutions();
    void otherThreads();
    void platformCalls();

private:
    bool onSdk(const std::function<bool()> &fn);
    // This side dials `peer` through the controller and the peer answers; the peer's call id.
    int dialAndAnswer(Peer &peer);

    KamailioRegistrar m_registrar {QString::fromLatin1(kPassword)};
    // The application server: the caller look-ups of ringing calls.
    FakeHttpServer m_server;
    // The meeting server of the sign-in: its room list holds the immediate meeting 30.
    MeetingServer m_meeting;
    // Removed from disk together with this object, so nothing written below it outlives the run.
    QTemporaryDir m_install;
    Peer m_b, m_c;
    // Not owned: this is the program's single adapter. It works on its own thread, so its state is
    // read through onSdk.
    KorvanePhoneSDK *m_sdk = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    // Owned by m_engine through the QObject parent set in initTestCase. The pointer is invalid
    // once the engine is reset.
    PhoneCall *m_call = nullptr;
};

// Runs fn on the adapter's thread and hands its result back. The caller blocks until fn has
// returned, which keeps the by-reference captures valid. Called from the adapter's own thread, it
// would wait for itself for ever.
bool TestPhoneCall::onSdk(const std::function<bool()> &fn)
{
    bool result = false;
    QMetaObject::invokeMethod(
        m_sdk, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

void TestPhoneCall::initTestCase()
{
    // The platform product records its calls; it must be in place before anything asks for one.
    QVERIFY(RecordingOSProduct::install());
    logcapture::install();
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::prepareSipRoad(m_install.path()));

    QVERIFY(m_registrar.start());
    m_b.user = QStringLiteral("1002");
    m_c.user = QStringLiteral("1003");
    // Both peers start registering before either is waited for, so the two registrations overlap.
    // A call to a number that is not registered ends at once, as refusedCalls shows with 1009, so
    // the tests cannot begin before both are connected.
    for (Peer *p : {&m_b, &m_c}) {
        p->create();
        QVERIFY(p->registerAt(m_registrar, m_registrar.password()));
    }
    for (Peer *p : {&m_b, &m_c})
        QTRY_VERIFY_WITH_TIMEOUT(p->log.find(QStringLiteral("connected")), kSipTimeoutMs);

    // Before the main page made the controller, a web caller's request is dropped.
    QVERIFY(!PhoneCall::instance());
    // The result is true although no call can be made, so it says nothing about whether a call was
    // started. The same holds after the controller is gone, in cleanupTestCase.
    QVERIFY(WebMakeCall(QStringLiteral("1002"), false));
    QVERIFY(WebHangupCall(0, -1));

    // The default server profile points at the registrar and the local application server;
    // start-up hands it to the adapter.
    QVERIFY(m_server.start());
    m_server.setRoute("*", appserver::cookiePath(), appserver::cookieResult("P1"));
    // A look-up succeeds but finds nobody. callerProfile later puts its own reply on this route.
    m_server.setRoute("GET", QStringLiteral("/mobile/friends.do"),
                      FakeHttpServer::Reply::json("{\"success\":true,\"list\":[]}"));
    SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    QVERIFY(m_meeting.start());
    m_meeting.grantToken(QStringLiteral("t-call"));
    // Owned by 1001, the account that signs in below. The order type 5 is what the meeting engine
    // later reports as ORDER_IMMED_DELETE for room 30.
    const QJsonObject immediate {{"id", 30}, {"ownerId", "1001"}, {"order_para", QJsonObject {{"type", 5}}}};
    m_meeting.setJson(QStringLiteral("req_get_conf_list"),
                      QJsonDocument(QJsonObject {{"result", "success"}, {"conferences", QJsonArray {immediate}}})
                          .toJson(QJsonDocument::Compact));
    // The order matters: the servers are started first because their ports go into the profile,
    // the profile is stored before the default settings are read from it, and the adapter has the
    // account before the QML below signs in.
    QVariantMap profile = profiletest::registrarProfile(m_registrar);
    profile.insert(QStringLiteral("appServerBaseUrl"), m_server.url(QStringLiteral("/")).toString());
    profile.insert(profiletest::meetingServerProfile(m_meeting.port()));
    QVERIFY(profiletest::setDefaultProfile(profile));
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    m_sdk = KorvanePhoneSDK::instace();
    m_sdk->setAccStore(account);
    AppState *session = AppState::instace();

    QmlBoundary::registerTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), session);
    // The controller as the main page makes it, and the sign-in as the login page does it.
    QSignalSpy registered(session, &AppState::registerResult);
    QQmlComponent component(m_engine.get());
    component.setData("import QtQml 2.15\n"
                      "import com.korvane.softphone 1.0\n"
                      "PhoneCall {\n"
                      "    property int confirmed: PhoneCall.CALL_INV_STATE_CONFIRMED\n"
                      "    property AuthInfo auth: AuthInfo { userid: \"1001\"; passwd: \"" + QByteArray(kPassword) + "\" }\n"
                      "    Component.onCompleted: appState.authInfo = auth\n"
                      "}\n",
                      QUrl());
    QObject *root = component.create();
    QVERIFY2(root, qPrintable(component.errorString()));
    // Makes the engine the owner of the controller. cleanupTestCase relies on this: resetting the
    // engine is what deletes it.
    root->setParent(m_engine.get());
    m_call = qobject_cast<PhoneCall *>(root);
    QVERIFY(m_call);
    QCOMPARE(PhoneCall::instance(), m_call);
    QCOMPARE(AppState::getPhoneCallInstance(), m_call);
    // Reads the enum value as QML resolved it, which shows that the registered type exposes the
    // same number as the C++ enum.
    QCOMPARE(root->property("confirmed").toInt(), int(PhoneCall::CALL_INV_STATE_CONFIRMED));
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), kSipTimeoutMs);
    QCOMPARE(registered.first().value(0).toBool(), true);
    // Holds only before the first call. Once a call has ended, the controller stays in the
    // disconnected state even with an empty list.
    QCOMPARE(m_call->getCallState(), PhoneCall::CALL_INV_STATE_NULL);
}

void TestPhoneCall::cleanupTestCase()
{
    m_engine.reset();
    // The engine deleted the controller: the program's own code no longer reaches it.
    QVERIFY(!PhoneCall::instance());
    QVERIFY(!AppState::getPhoneCallInstance());
    QVERIFY(WebMakeCall(QStringLiteral("1002"), false));
    // The peers go before the registrar, so it is still there while they shut down.
    for (Peer *p : {&m_b, &m_c})
        p->lib.reset();
    m_registrar.stop();
    logcapture::uninstall();
}

// Runs before each test and each data row. If one of these waits fails, Qt Test skips the test
// body instead of running it with a call left over.
void TestPhoneCall::init()
{
    for (Peer *p : {&m_b, &m_c}) {
        // The log is cleared only after the peer's calls are gone. Cleared earlier, it could still
        // receive the "released" of the previous call, and a later search for that word would
        // succeed too soon.
        QTRY_VERIFY_WITH_TIMEOUT(p->lib->getAviableCalls().empty(), kSipTimeoutMs);
        p->log.clear();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!onSdk([this] { return m_sdk->isSdkBusy(); }), kSipTimeoutMs);
    // An ended call stays listed for a while before it is cleared, so idle peers and an idle
    // adapter do not yet mean an empty list.
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

void TestPhoneCall::cleanup()
{
    // A failed test must not leave a call behind for the next one.
    for (Peer *p : {&m_b, &m_c})
        p->releaseAll();
    // unansweredCallIsReleased shortens this on the shared controller; without the reset, later
    // calls could be given up while still ringing.
    m_call->setSetupTimeout(AcitveCallInfo::kSetupTimeoutMs);
}

// Returns the id the peer uses for the call, or -1 as soon as a step fails. This side numbers the
// call by itself, so tests that need its id read it from the list record. The waits use qWaitFor
// because the QTRY macros leave the function with a plain return, which does not compile where an
// int is expected.
int TestPhoneCall::dialAndAnswer(Peer &peer)
{
    if (!QTest::qWaitFor([&] { return peer.lib->getAviableCalls().empty(); }, kSipTimeoutMs))
        return -1;
    peer.log.clear();
    if (!m_call->makeVoiceCall(peer.user))
        return -1;
    if (!QTest::qWaitFor([&] { return peer.incomingCall() >= 0; }, kSipTimeoutMs))
        return -1;
    const int id = peer.incomingCall();
    if (!peer.lib->answerCall(0, id))
        return -1;
    // The peer's answer still has to travel back, so the helper returns only when this side's
    // record is confirmed as well. The record is looked up afresh in each poll, by the number
    // without country code, and may be null.
    const bool confirmed = QTest::qWaitFor(
        [&] {
            AcitveCallInfo *record = m_call->getActiveCallList()->callInfoByAddr(peer.user);
            return record && record->getState() == PhoneCall::CALL_INV_STATE_CONFIRMED;
        },
        kSipTimeoutMs);
    return confirmed ? id : -1;
}

void TestPhoneCall::outgoingCall()
{
    QSignalSpy speakerRequests(m_call, &PhoneCall::changeSpeakerStateSignal);
    QSignalSpy sound(m_sdk, &AbstractSoftphoneSDK::enbaleSoudDeviceSignal);
    QVERIFY(m_call->makeVoiceCall(QStringLiteral("+861002")));
    // The pages keep the number as dialled; the call goes to the number without the country code.
    QCOMPARE(m_call->getPeerAddr(), QStringLiteral("+861002"));
    QCOMPARE(m_call->getCallCount(), 1);
    AcitveCallInfo *record = listed(m_call, 0);
    QCOMPARE(record->getPeerAddr(), QStringLiteral("1002"));
    // -1 stands for a call the adapter has not numbered yet. When the id arrives, the record goes
    // from calling to connecting, which is what the next wait observes.
    QCOMPARE(record->getCallID(), -1);
    QCOMPARE(record->getState(), PhoneCall::CALL_INV_STATE_CALLING);
    QVERIFY(record->getIsCaller());
    QCOMPARE(m_call->getCallState(), PhoneCall::CALL_INV_STATE_CALLING);
    // An outgoing voice call starts with the speaker off. Answering a call and the end of a call
    // both switch it on, as checked further down and in incomingCalls.
    QCOMPARE(m_call->getIsSpeakerOn(), false);

    QTRY_VERIFY_WITH_TIMEOUT(record->getCallID() >= 0, kSipTimeoutMs);
    QCOMPARE(record->getState(), PhoneCall::CALL_INV_STATE_CONNECTING);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);
    QVERIFY(record->getStartTime().isValid());
    QCOMPARE(m_call->getCallCount(), 1);
    // Waits for the media to run at the peer before the digits are sent into the call.
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);

    QVERIFY(m_call->sendDtmf(QStringLiteral("12")));
    QTRY_COMPARE_WITH_TIMEOUT(m_b.digits(), QStringLiteral("12"), kSipTimeoutMs);
    QVERIFY(m_call->sendInfo(QStringLiteral("application/x-demo"), QStringLiteral("hello")));
    SipEventLog::Event info;
    // The search also copies the event it found into info, and the text sent comes back in its
    // extra field.
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("info"), &info), kSipTimeoutMs);
    QCOMPARE(info.extra, QStringLiteral("hello"));
    // Hold and resume: the peer's media runs again only after a hold that really happened.
    m_b.log.clear();
    // The hold flag on the record changes within the call itself, so it is checked without a wait.
    // The peer's side follows later and is awaited after the resume.
    m_call->holdCall(true, 0, record->getCallID());
    QVERIFY(record->getIsHold());
    m_call->holdCall(false, 0, record->getCallID());
    QVERIFY(!record->getIsHold());
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);

    // The peer hangs up.
    QSignalSpy stateChanged(m_call, &PhoneCall::callStateChanged);
    QVERIFY(m_b.lib->releaseCall(0, m_b.incomingCall()));
    QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_DISCONNECTED, kSipTimeoutMs);
    QCOMPARE(m_call->getCallState(), PhoneCall::CALL_INV_STATE_DISCONNECTED);
    QCOMPARE(m_call->getIsSpeakerOn(), true);
    QCOMPARE(speakerRequests.last().value(0).toBool(), true);
    // The emptiness test comes first because last() must not be called on an empty list. The final
    // request to the adapter has to switch the sound device off.
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isEmpty() && sound.last().value(0).toBool() == false, kSipTimeoutMs);
    // Taken when the call has ended but is still listed. If the pages had heard 2 changes by then,
    // the removal of the record has to bring the count to exactly 3.
    const int changesAtEnd = stateChanged.count();
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
    // Cleared: the pages hear once more, and the state stays as it was.
    QTRY_COMPARE_WITH_TIMEOUT(stateChanged.count(), changesAtEnd + 1, kSipTimeoutMs);
    QCOMPARE(m_call->getCallState(), PhoneCall::CALL_INV_STATE_DISCONNECTED);
}

void TestPhoneCall::ourHangUp()
{
    // One call: the ids of that call go to the adapter.
    QSignalSpy releases(m_call, &PhoneCall::releaseCallSignal);
    QVERIFY(dialAndAnswer(m_b) >= 0);
    const int id = listed(m_call, 0)->getCallID();
    QVERIFY(m_call->releaseCall());
    // The signal carries the account and the call id; with a single call listed, releaseCall()
    // without arguments fills in that call's id.
    QCOMPARE(releases.last(), (QVariantList {qlonglong(0), id}));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);

    // Two calls: the request names none of them.
    QVERIFY(dialAndAnswer(m_b) >= 0);
    // 1003 dials in while the call with 1002 is up, so the new call takes row 1 and the older one
    // keeps row 0. It is answered by its id because two calls are listed.
    const int fromC = m_c.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(fromC >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 2, kSipTimeoutMs);
    QCOMPARE(listed(m_call, 1)->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
    QVERIFY(m_call->answerCall(0, listed(m_call, 1)->getCallID()));
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_call, 1)->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);
    releases.clear();
    QVERIFY(m_call->releaseCall());
    // With two calls listed, the id in the request is -1 instead of one call's id. The test stops
    // at the request; the next init waits for the calls themselves to disappear.
    QCOMPARE(releases.last(), (QVariantList {qlonglong(0), -1}));
}

void TestPhoneCall::refusedCalls()
{
    QSignalSpy requests(m_call, &PhoneCall::makeVoiceCallSignal);
    // An empty number is refused before anything is listed. The spy already watches here, so the
    // count of 1 after the next dial also shows that this attempt sent no request.
    QVERIFY(!m_call->makeVoiceCall(QString()));
    QCOMPARE(m_call->getCallCount(), 0);

    // Nobody registered 1009: the call ends with the layer's cause and is cleared.
    QVERIFY(m_call->makeVideoCall(QStringLiteral("1009")));
    QCOMPARE(requests.count(), 1);
    AcitveCallInfo *record = listed(m_call, 0);
    QVERIFY(record->getHasVideo());
    // Calls exist: no second video call.
    QVERIFY(!m_call->makeVideoCall(QStringLiteral("1002")));
    QCOMPARE(requests.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_DISCONNECTED, kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
    QCOMPARE(m_b.incomingCall(), -1);
    // Switches video off again on the shared controller, so that the tests after this one dial and
    // answer voice calls.
    m_call->setEnableVideo(false);
}

void TestPhoneCall::unansweredCallIsReleased()
{
    // Set before dialling so that it applies to this call. Three seconds are far below the
    // 20-second wait, so the release at the peer is seen well before the test would time out.
    m_call->setSetupTimeout(3000);
    QVERIFY(m_call->makeVoiceCall(QStringLiteral("1002")));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    // Left ringing: this side gives up and the peer sees the call end.
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

// Each row pairs a header value with what the record must then hold. In the JSON, i_n gives the
// name, c_i the room and i_b the inviter. Room -1 means the call is no conference, while 0 means a
// conference whose header names no room. Text that is not Base64 and the empty object, sent as
// "e30=", both leave a plain call.
void TestPhoneCall::incomingCalls_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("isConference");
    QTest::addColumn<int>("confId");
    QTest::addColumn<QString>("confName");
    QTest::addColumn<QString>("inviteBy");
    QTest::newRow("plain") << QString() << false << -1 << QString() << QString();
    QTest::newRow("conference") << base64Json({{"i_n", "周会"}, {"c_i", 57}, {"i_b", "1003"}}) << true << 57
                                << QStringLiteral("周会") << QStringLiteral("1003");
    QTest::newRow("conference without room") << base64Json({{"i_n", "x"}}) << true << 0 << QStringLiteral("x")
                                             << QString();
    QTest::newRow("not base64") << QStringLiteral("room-7") << false << -1 << QString() << QString();
    QTest::newRow("empty object") << base64Json({}) << false << -1 << QString() << QString();
}

void TestPhoneCall::incomingCalls()
{
    QFETCH(QString, header);
    QFETCH(bool, isConference);
    QFETCH(int, confId);
    QFETCH(QString, confName);
    QFETCH(QString, inviteBy);
    QSignalSpy ringing(m_call, &PhoneCall::callingIsComing);
    // With no header value the line is left out altogether, so the plain row tests a call without
    // the header and not one with an empty header.
    const QString heads = header.isEmpty() ? QString() : QStringLiteral("X-Conference-CALL:") + header;
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), heads, 0);
    QVERIFY(bId >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 1, kSipTimeoutMs);
    QCOMPARE(ringing.first(), (QVariantList {QStringLiteral("1002"), false}));
    QCOMPARE(m_call->getPeerAddr(), QStringLiteral("1002"));
    QCOMPARE(m_call->getCallState(), PhoneCall::CALL_INV_STATE_INCOMING);
    // The conference fields are read straight after the ring, so the header has to be evaluated
    // before the pages hear of the call.
    AcitveCallInfo *record = listed(m_call, 0);
    QCOMPARE(record->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
    QVERIFY(!record->getIsCaller());
    QCOMPARE(record->getIsConference(), isConference);
    QCOMPARE(record->getConf_id(), confId);
    QCOMPARE(record->getConf_name(), confName);
    QCOMPARE(record->getInvite_by(), inviteBy);

    // Without arguments, the single listed call is the one answered. The speaker is switched on
    // within this call, before the peer has seen the answer.
    QVERIFY(m_call->answerCall());
    QCOMPARE(m_call->getIsSpeakerOn(), true);
    QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kSipTimeoutMs);
    QVERIFY(m_b.lib->releaseCall(0, bId));
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

namespace {
// A forwarding query's reply as the application server gives it: forwarding on or off, entry 0 with
// its target and whether it is active.
QByteArray forwardingReply(bool on, const QString &target, bool active)
{
    // The switch for forwarding as a whole and the entry's own active flag are independent. A call
    // is forwarded only when both are 1, and the rows below try each of them alone.
    const QJsonObject entry {{"id", 1}, {"phonenum", target}, {"type", 0}, {"active", active ? 1 : 0}};
    const QJsonObject reply {{"tranferto", on ? 1 : 0}, {"sipuid", "1001"}, {"tranfercall", QJsonArray {entry}}};
    return QJsonDocument(QJsonArray {reply}).toJson(QJsonDocument::Compact);
}
} // namespace

void TestPhoneCall::incomingCallRules_data()
{
    QTest::addColumn<QByteArray>("forwarding");
    QTest::addColumn<QJsonArray>("autoAnswer");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<bool>("answered");
    // Forwarding is off although the entry is active. The rows using this value therefore also
    // show that an active target alone does not forward the call.
    const QByteArray off = forwardingReply(false, QStringLiteral("1003"), true);
    auto entry = [](const char *number) { return QJsonObject {{"callnum", number}}; };
    QTest::newRow("forwarded") << forwardingReply(true, QStringLiteral("1003"), true) << QJsonArray() << true
                               << false;
    QTest::newRow("forwarding without target")
        << forwardingReply(true, QStringLiteral("1003"), false) << QJsonArray() << false << false;
    // An entry without beActive counts as switched on; only an explicit false disables it. The
    // country code is ignored in the comparison, so "+861002" matches the caller 1002.
    QTest::newRow("auto-answer caller") << off << QJsonArray {entry("1002")} << false << true;
    QTest::newRow("auto-answer with country code") << off << QJsonArray {entry("+861002")} << false << true;
    QTest::newRow("auto-answer entry off")
        << off << QJsonArray {QJsonObject {{"callnum", "1002"}, {"beActive", false}}} << false << false;
    // Entries are compared as whole numbers. "100" is the beginning of "1002", and the empty
    // string is part of any number, so a prefix or substring comparison would wrongly answer this
    // call.
    QTest::newRow("part of the number") << off << QJsonArray {entry("100"), entry("")} << false << false;
}

void TestPhoneCall::incomingCallRules()
{
    QFETCH(QByteArray, forwarding);
    QFETCH(QJsonArray, autoAnswer);
    QFETCH(bool, forwarded);
    QFETCH(bool, answered);
    // As the forwarding client and the settings pages leave them.
    PhoneSettings *settings = PhoneSettings::instance();
    // Both rules live in the shared settings, so each row writes both of them and does not depend
    // on the row before.
    settings->saveTranferCallSettings(forwarding);
    settings->setAutoAnserCalls(autoAnswer);

    QSignalSpy ringing(m_call, &PhoneCall::callingIsComing);
    QSignalSpy answers(m_call, &PhoneCall::answerCallSignal);
    QList<int> listedStates;
    // Takes the state at the moment a row is inserted. Read later, the record could already have
    // moved on, and the test could not tell whether a forwarded call had been listed as ringing
    // first.
    const QMetaObject::Connection listing
        = connect(m_call->getActiveCallList(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row) {
              listedStates.append(listed(m_call, row)->getState());
          });
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(bId >= 0);
    if (forwarded) {
        // The call goes on to 1003 without ringing here; its end passes the list as ended only.
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
        // Once 1003 has ended the forwarded call, the caller's own call has to end too. Only then
        // is it certain that no ring can follow, and the count of 0 means something.
        QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kSipTimeoutMs);
        QCOMPARE(ringing.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        disconnect(listing);
        // The list of states may be empty, and then there is nothing to check. The rule is that no
        // forwarded call is ever listed in a live state.
        for (int state : qAsConst(listedStates))
            QCOMPARE(state, int(PhoneCall::CALL_INV_STATE_DISCONNECTED));
        // Switches forwarding off in the shared settings; otherwise calls from 1002 in the
        // following rows and tests would go on to 1003.
        QByteArray off = forwardingReply(false, QString(), false);
        settings->saveTranferCallSettings(off);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 1, kSipTimeoutMs);
    disconnect(listing);
    // Exactly one row was added, and it was listed as incoming even where a rule answers the call
    // straight afterwards.
    QCOMPARE(listedStates, QList<int> {PhoneCall::CALL_INV_STATE_INCOMING});
    // The list answers in the same step as the ring, after it.
    QCOMPARE(answers.count(), answered ? 1 : 0);
    if (answered) {
        QCOMPARE(answers.first(), (QVariantList {qlonglong(0), listed(m_call, 0)->getCallID()}));
        QTRY_COMPARE_WITH_TIMEOUT(listed(m_call, 0)->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);
    } else {
        QCOMPARE(listed(m_call, 0)->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
    }
    QVERIFY(m_b.lib->releaseCall(0, bId));
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

// The pages arm a room before the meeting server calls the user in: its next conference call is
// answered without ringing, once. An immediate meeting of the user's own is answered too.
void TestPhoneCall::meetingCallsAnsweredAsArmed()
{
    QVERIFY(SoftPhoneManager::instance()->withMeeting());
    MeetingEngine *engine = MeetingEngine::Instance();
    // The room list comes from the meeting server after the sign-in. Until it is here, room 30 is
    // not known as an immediate meeting, and the last part of the test would ring.
    QTRY_COMPARE_WITH_TIMEOUT(engine->getMeetingOrderType(30), int(MeetingRoom::ORDER_IMMED_DELETE), kSipTimeoutMs);
    QSignalSpy ringing(m_call, &PhoneCall::callingIsComing);
    const auto conferenceCall = [this](int room, const QString &inviter) {
        // The log is emptied for each call, because an "answered" left from the call before would
        // satisfy the search for the next one.
        m_b.log.clear();
        return m_b.lib->makeVoiceCall2(
            QStringLiteral("1001"),
            QStringLiteral("X-Conference-CALL:") + base64Json({{"i_n", "m"}, {"c_i", room}, {"i_b", inviter}}), 0);
    };
    // Waits until the ended record has been cleared as well, so the next conference call arrives
    // at an empty list.
    const auto hangUp = [this](int id) {
        return m_b.lib->releaseCall(0, id)
            && QTest::qWaitFor([this] { return m_call->getCallCount() == 0; }, kSipTimeoutMs);
    };

    engine->setMeetingAutoAnswer(QStringLiteral("12"));
    int id = conferenceCall(12, QStringLiteral("1003"));
    QVERIFY(id >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kSipTimeoutMs);
    QCOMPARE(ringing.count(), 0);
    // Answering has used up the armed room and set it back to "0". The same call, placed again
    // below, therefore rings.
    QCOMPARE(engine->getMeetingAutoAnswer(), QStringLiteral("0"));
    QVERIFY(hangUp(id));

    id = conferenceCall(12, QStringLiteral("1003"));
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 1, kSipTimeoutMs);
    QVERIFY(!m_b.log.find(QStringLiteral("answered")));
    QVERIFY(hangUp(id));

    // Armed as "0", nothing is answered by that rule.
    engine->setMeetingAutoAnswer(QStringLiteral("0"));
    // "0" is the value for nothing armed, yet it equals the room in this header. A bare comparison
    // of the two would answer the call, so the ring shows that 0 is excluded.
    id = conferenceCall(0, QStringLiteral("1003"));
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 2, kSipTimeoutMs);
    QVERIFY(hangUp(id));

    // Makes 1001 this side's own number. The next header names 1001 as inviter and room 30, which
    // is immediate, so both conditions of the rule are met and the ring count stays at 2.
    SoftPhoneManager::instance()->setPhone(QStringLiteral("1001"), false);
    id = conferenceCall(30, QStringLiteral("1001"));
    QVERIFY(id >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kSipTimeoutMs);
    QCOMPARE(ringing.count(), 2);
    QVERIFY(hangUp(id));

    // Invited by someone else, the immediate meeting rings.
    id = conferenceCall(30, QStringLiteral("1003"));
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 3, kSipTimeoutMs);
    QVERIFY(hangUp(id));
}

void TestPhoneCall::callerProfile_data()
{
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<bool>("hangUpFirst");
    QTest::newRow("named while ringing") << 0 << false;
    // The delay of 1500 ms leaves time to hang up while the look-up is still open, so its reply
    // finds the call already ended.
    QTest::newRow("ended before the answer") << 1500 << true;
}

// The caller is looked up after the ring: the profile goes to the contacts, and its name to the
// ringing call; a call that ended meanwhile does not come back.
void TestPhoneCall::callerProfile()
{
    QFETCH(int, answerDelayMs);
    QFETCH(bool, hangUpFirst);
    const QJsonObject entry {{"phone", "1002"}, {"spId", "1002"}, {"name", "Bee"}, {"nickName", "b"}, {"sex", "G"}};
    const QByteArray answer
        = QJsonDocument(QJsonObject {{"success", true}, {"list", QJsonArray {entry}}}).toJson(QJsonDocument::Compact);
    m_server.setRoute("GET", QStringLiteral("/mobile/friends.do"),
                      FakeHttpServer::Reply::delayed(answerDelayMs, FakeHttpServer::Reply::json(answer)));
    // Drops earlier look-ups, so the request found below was caused by this row's call.
    m_server.clearRequests();
    QSignalSpy ringing(m_call, &PhoneCall::callingIsComing);
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(bId >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(ringing.count(), 1, kSipTimeoutMs);
    AcitveCallInfo *record = listed(m_call, 0);
    if (hangUpFirst) {
        QVERIFY(m_b.lib->releaseCall(0, bId));
        QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_DISCONNECTED, kSipTimeoutMs);
    }
    // The contact is stored in both rows, even when the call has ended. This also proves that the
    // delayed reply has been processed before the record's name is checked.
    QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById(QStringLiteral("1002")), QStringLiteral("Bee"),
                              kSipTimeoutMs);
    const QList<FakeHttpServer::Request> asked = m_server.requests();
    QVERIFY(std::any_of(asked.begin(), asked.end(), [](const FakeHttpServer::Request &r) {
        return r.path == QLatin1String("/mobile/friends.do") && r.queryItem(QStringLiteral("phones")) == "1002";
    }));
    if (hangUpFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        // Nothing signals that a name was not set, so a fixed pause gives a late update the chance
        // to show itself before the check.
        QTest::qWait(300);
        QVERIFY(record->getPeerName() != QLatin1String("Bee"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(record->getPeerName(), QStringLiteral("Bee"), kSipTimeoutMs);
    QCOMPARE(record->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
    QVERIFY(m_b.lib->releaseCall(0, bId));
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
    // Blanks the stored name and waits until the change is visible. The next row waits for "Bee"
    // as well and would otherwise pass on the contact left by this one.
    ContactManager::getInstance()->insertContact(QStringLiteral("1002"), QString(), QString(), QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById(QStringLiteral("1002")), QString(), 10000);
}

void TestPhoneCall::settingsRelays()
{
    PhoneSettings *settings = PhoneSettings::instance();
    // The adapter's answers, recorded on this thread.
    QList<QVariantList> answers;
    // With this object as context, the lambda is queued to the test's thread, so the list needs no
    // lock although the adapter emits from its own.
    const QMetaObject::Connection recording
        = connect(m_sdk, &AbstractSoftphoneSDK::phoneSettingResponseSignal, this,
                  [&answers](unsigned int type, QVariant result) { answers.append({type, result}); });
    // The call starts a query, and the answer comes later by signal. The recording stops before
    // the comparison below, which keeps calling the getter until it returns the list that the
    // adapter sent.
    settings->getSoundDevices();
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), kSipTimeoutMs);
    disconnect(recording);
    QCOMPARE(answers.first().value(0).toUInt(), uint(PhoneSettings::GET_SND_DEVICES_RES));
    QTRY_COMPARE_WITH_TIMEOUT(settings->getSoundDevices(), answers.first().value(1).toJsonArray(), kSipTimeoutMs);

    // The still-picture camera of the tests.
    settings->getCameraDevices();
    QTRY_VERIFY_WITH_TIMEOUT(!settings->getCameraDevices().isEmpty(), kSipTimeoutMs);

    // The request travels to the adapter and back; the settings show the changed codec once its
    // answer has arrived.
    settings->setCodecPriority(QStringLiteral("PCMA/8000/1"), 250);
    const QJsonObject changed {{"codecId", "PCMA/8000/1"}, {"priority", 250}};
    QTRY_COMPARE_WITH_TIMEOUT(settings->getCurrentCodecInfo(), changed, kSipTimeoutMs);
}

// A call id is unique only among live calls. Here an ended and a new record carry the same id at
// the same time, and news for that id has to reach the new one.
void TestPhoneCall::reusedCallId()
{
    QVERIFY(dialAndAnswer(m_b) >= 0);
    AcitveCallInfo *first = listed(m_call, 0);
    const int id = first->getCallID();
    QVERIFY(m_b.lib->releaseCall(0, m_b.incomingCall()));
    QTRY_COMPARE_WITH_TIMEOUT(first->getState(), PhoneCall::CALL_INV_STATE_DISCONNECTED, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kSipTimeoutMs);
    m_b.log.clear();

    // The next call, before the ended one is cleared, gets the same id from the layer.
    QVERIFY(m_call->makeVoiceCall(QStringLiteral("1002")));
    QCOMPARE(m_call->getCallCount(), 2);
    AcitveCallInfo *second = listed(m_call, 1);
    QTRY_COMPARE_WITH_TIMEOUT(second->getState(), PhoneCall::CALL_INV_STATE_CONNECTING, kSipTimeoutMs);
    // The new record has taken up the reused id and moved to connecting, while the ended one with
    // the same id has kept its state. A search for the first record with this id would have
    // changed the wrong one.
    QCOMPARE(second->getCallID(), id);
    QCOMPARE(first->getState(), PhoneCall::CALL_INV_STATE_DISCONNECTED);
    // The clear tick takes the ended record only.
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
    // Compares the pointers: the same record has moved from row 1 to row 0, so the clearing
    // removed the ended call and did not replace the live one.
    QCOMPARE(listed(m_call, 0), second);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    QTRY_COMPARE_WITH_TIMEOUT(second->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);
    QVERIFY(m_call->releaseCall());
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

void TestPhoneCall::videoCall()
{
    // The call page's surfaces: one per role, each the source of a VideoOutput.
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick 2.15\n"
                      "import QtMultimedia 5.15\n"
                      "import com.korvane.softphone 1.0\n"
                      "Item {\n"
                      "    property alias handle: h\n"
                      "    VideoSurfaceHandle { id: h }\n"
                      "    VideoOutput { source: h; anchors.fill: parent }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    auto *bound = page->property("handle").value<VideoSurfaceHandle *>();
    QVERIFY(bound);
    // The VideoOutput sets its surface on its source, so a surface here shows that the handle
    // works as a source in QML.
    QVERIFY(bound->getVideoSurface());

    // The surfaces are declared before the handles that point to them. Locals are destroyed in
    // reverse order, so the handles go first.
    RecordingSurface remote, preview;
    VideoSurfaceHandle incoming, outgoing, unattached;
    incoming.setVideoSurface(&remote);
    outgoing.setVideoSurface(&preview);
    // The placeholder shows at once.
    QTRY_VERIFY_WITH_TIMEOUT(remote.placeholderFrames > 0, kSipTimeoutMs);
    incoming.setWindowRole(VideoSurfaceHandle::INCOMING);
    outgoing.setWindowRole(VideoSurfaceHandle::OUTGOING);
    // This handle has a role but no surface. Frames that reach it cannot be shown and leave a
    // warning in the log, which is counted further down.
    unattached.setWindowRole(VideoSurfaceHandle::INCOMING);
    QCOMPARE(incoming.getWindowRole(), VideoSurfaceHandle::INCOMING);

    QSignalSpy hasVideo(m_call, &PhoneCall::inComingCallHasVideo);
    // The peer has to have video set up before it dials, so that its call offers video from the
    // start.
    QVERIFY(m_b.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
    QVERIFY(m_b.lib->enableVideo(true));
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(bId >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
    AcitveCallInfo *record = listed(m_call, 0);
    QVERIFY(m_call->answerCall(0, record->getCallID()));
    QTRY_COMPARE_WITH_TIMEOUT(hasVideo.count(), 1, kSipTimeoutMs);
    QCOMPARE(hasVideo.first().value(0).toString(), QStringLiteral("1002"));
    QVERIFY(record->getHasVideo());

    // The count so far, since the log runs through all tests. Only an increase shows that the
    // handle without a surface is being given frames of this call.
    const int warnings = logcapture::count(QStringLiteral("presentSlot videoSurface not setted"));
    QTRY_VERIFY_WITH_TIMEOUT(remote.callFrames > 0, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(preview.callFrames > 0, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("presentSlot videoSurface not setted")) > warnings,
                             kSipTimeoutMs);
    // The first real frame ends the placeholder for good.
    const int placeholders = remote.placeholderFrames;
    // Long enough for further placeholder pictures to appear if they were still being produced;
    // the count has to stay where it was.
    QTest::qWait(1500);
    QCOMPARE(remote.placeholderFrames, placeholders);

    // A frame of another size restarts the surface with that size before it is shown.
    const int starts = remote.starts;
    // A YUV420P picture needs one byte per pixel for brightness and half as much again for colour:
    // 160 * 120 * 3 / 2 = 28800 bytes, with 160 bytes per brightness line.
    QVideoFrame small(160 * 120 * 3 / 2, QSize(160, 120), 160, QVideoFrame::Format_YUV420P);
    incoming.presentSlot(small);
    // Presented directly, with no events processed in between, so no frame of the call can cause a
    // restart of its own and the count grows by exactly one.
    QCOMPARE(remote.starts, starts + 1);
    QCOMPARE(remote.surfaceFormat().frameSize(), QSize(160, 120));

    QVERIFY(m_b.lib->releaseCall(0, bId));
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->enableVideo(false));
    // Video is switched off at the peer and, on its own thread, in the adapter. Both are shared,
    // and later tests count on voice calls, above all platformCalls with its count of camera
    // requests.
    QVERIFY(onSdk([this] { return m_sdk->enableVideo(false); }));
}

void TestPhoneCall::microphoneAndResolutions()
{
    QSignalSpy muted(m_call, &PhoneCall::microphoneMutedChanged);
    QVERIFY(dialAndAnswer(m_b) >= 0);
    // Once the media runs the adapter reports the microphone by itself.
    QTRY_VERIFY_WITH_TIMEOUT(muted.count() >= 1, kSipTimeoutMs);
    QVERIFY(!m_call->getIsMicrophoneMuted());
    muted.clear();
    m_call->setIsMicrophoneMuted(true);
    // Stored at once; the property changes when the adapter reports it.
    QVERIFY(m_call->getIsMicrophoneMuted());
    QCOMPARE(muted.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(muted.count() >= 1, kSipTimeoutMs);
    QVERIFY(m_call->getIsMicrophoneMuted());
    m_call->setIsMicrophoneMuted(false);
    // The getter returns the stored value at once, so it alone would not show that the adapter
    // answered. The count does: at least 1 report after muting and at least 2 after unmuting.
    QTRY_VERIFY_WITH_TIMEOUT(muted.count() >= 2 && !m_call->getIsMicrophoneMuted(), kSipTimeoutMs);
    QVERIFY(m_call->releaseCall());

    const QJsonArray reses = m_call->supportVideoReses();
    // The value of each entry is its position as text, "0" to "5", so the order of this list must
    // not change on its own. The name is compared exactly, including its full-width opening
    // bracket.
    QCOMPARE(reses.size(), 6);
    for (int i = 0; i < reses.size(); ++i)
        QCOMPARE(reses[i].toObject().value(QStringLiteral("value")).toString(), QString::number(i));
    QCOMPARE(reses[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("QVGA（320 x 240)"));
}

void TestPhoneCall::otherThreads()
{
    std::atomic<bool> polling {true};
    std::atomic<int> polls {0};
    std::atomic<int> seenCalls {0};
    // Reads the controller from another thread every millisecond while the main thread adds and
    // removes calls. Only this thread writes seenCalls, so reading it and then storing the larger
    // value loses no update.
    std::thread poller([&] {
        while (polling) {
            if (PhoneCall *call = PhoneCall::instance()) {
                seenCalls = std::max(seenCalls.load(), call->getCallCount());
                call->isInCalling();
            }
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // A web caller dials from a worker thread; the call starts on the main thread.
    std::thread([] { WebMakeCall(QStringLiteral("1002"), false); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    AcitveCallInfo *record = listed(m_call, 0);
    QTRY_COMPARE_WITH_TIMEOUT(record->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kSipTimeoutMs);

    // A sound played with no call named goes into the listed call. The request is recorded here.
    QList<QVariantList> played;
    const QMetaObject::Connection recording
        = connect(m_sdk, &AbstractSoftphoneSDK::playFileToCallSignal, this,
                  [&played](QString file, int callId, long accId) { played.append({file, callId, qlonglong(accId)}); });
    // Both ids are given as -1. The recorded request has to carry the id and the account of the
    // listed call instead.
    std::thread([] { PlayFileToCall(QStringLiteral("beep"), -1, -1); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, kSipTimeoutMs);
    disconnect(recording);
    QCOMPARE(played.first().value(1).toInt(), record->getCallID());
    QCOMPARE(played.first().value(2).toLongLong(), qlonglong(record->getAccID()));

    std::thread([] { WebHangupCall(0, -1); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
    // The poller is stopped and joined before the counters are checked, so they no longer change.
    polling = false;
    poller.join();
    QVERIFY(polls > 0);
    // The largest number of calls the poller saw. It has to be exactly 1: more would mean a call
    // listed twice, 0 that the other thread never saw it.
    QCOMPARE(seenCalls.load(), 1);
}

void TestPhoneCall::platformCalls()
{
    RecordingOSProduct *os = RecordingOSProduct::install();
    // The recorder has been collecting since initTestCase, so its counts are reset before they are
    // compared with exact numbers.
    os->clear();
    // Dialling a video call asks for the camera and the microphone.
    QVERIFY(m_call->makeVoiceCall(QStringLiteral("1002"), true));
    QCOMPARE(os->count(QStringLiteral("dynamicRequestCameraPermission")), 1);
    QCOMPARE(os->count(QStringLiteral("dynamicRequestAuidoPermission")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    // The handset put down with the speaker off ends the call; an ended call releases the screen
    // locker.
    m_call->setIsSpeakerOn(false);
    QSignalSpy releases(m_call, &PhoneCall::releaseCallSignal);
    emit os->handsetOff();
    QTRY_COMPARE_WITH_TIMEOUT(releases.count(), 1, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(os->count(QStringLiteral("tryReleaseScreenLocker")) >= 1, kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);

    // Answering a voice call asks for the microphone only.
    QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kSipTimeoutMs);
    // Forgets the requests made for the video call, so the counts below belong to answering alone.
    os->clear();
    QVERIFY(m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0) >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
    // The call is answered by its id, so the id has to be known first; a listed record may still
    // hold -1.
    QTRY_VERIFY_WITH_TIMEOUT(listed(m_call, 0)->getCallID() >= 0, kSipTimeoutMs);
    QVERIFY(m_call->answerCall(0, listed(m_call, 0)->getCallID()));
    QCOMPARE(os->count(QStringLiteral("dynamicRequestAuidoPermission")), 1);
    QCOMPARE(os->count(QStringLiteral("dynamicRequestCameraPermission")), 0);
    QVERIFY(m_call->releaseCall());
    QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code is included below, after the definition.
FD_TEST_MAIN(TestPhoneCall)
#include "tst_phonecall.moc"
