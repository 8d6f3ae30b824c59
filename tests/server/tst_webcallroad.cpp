// Calls placed and ended by local pages through the web routes, on the real road: the SIP registrar
// fixture, the real adapter and the call controller as the main page makes it, and a peer phone.

#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "phone/phonecall.h"
#include "phoneqapplication.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "softphonemanager/softphonemanager.h"
#include "webcommond.h"

#include "WebRouteExchange.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for one wait, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int kSipTimeoutMs = 30000;
// The registrar fixture, the register command and the AuthInfo in the QML text all take this one
// value; they have to agree or the sign-in fails.
const char kPassword[] = "pw-5711";

} // namespace

// Both rows of the call test share one registrar, one sign-in and one peer set up in initTestCase,
// so each row has to leave no call behind on either end.
class TestWebCallRoad : public QObject
{
    Q_OBJECT

    KamailioRegistrar m_registrar {QString::fromLatin1(kPassword)};
    QTemporaryDir m_install;
    // Holds WebCommond::kPort for the whole run, so the server has to listen on another port and a
    // real program on that port is never asked.
    QTcpServer m_holder;
    SipTestPhone m_peer;
    std::unique_ptr<QQmlEngine> m_engine;
    // Not owned here: the QML root object is parented to m_engine and goes with it, so this
    // pointer is dead after m_engine.reset().
    PhoneCall *m_call = nullptr;
    WebCommond *m_commond = nullptr;

    // Reads the port at each request, because the server's port is the one it really got and not
    // kPort.
    QByteArray ask(const QByteArray &target) { return askRoute(m_commond->listeningPort(), target); }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(RecordingOSProduct::install());
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::prepareSipRoad(m_install.path()));
        QVERIFY(m_registrar.start());
        QVERIFY(m_peer.joinRegistrar(QStringLiteral("1002"), m_registrar, kSipTimeoutMs));
        // The profile is built from the registrar, so it is stored only after start(), and init()
        // runs after it.
        QVERIFY(profiletest::setDefaultProfile(profiletest::registrarProfile(m_registrar)));
        PhoneSettings::instance()->init();

        // Has to come before the first getInstace(): the port must be taken by the time the server
        // tries it.
        m_holder.listen(QHostAddress::LocalHost, quint16(WebCommond::kPort));
        m_commond = WebCommond::getInstace();
        QTRY_VERIFY_WITH_TIMEOUT(m_commond->started(), kSipTimeoutMs);

        // A local program registers the registrar's profile; the pages sign in on reloginZorvik.
        SdkInterface *api = SdkInterface::getInstace();
        // The four service addresses all point at a closed loopback port, so only the SIP part of
        // the profile leads anywhere.
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(profiletest::closedLoopbackPort());
        // The first two arg() calls fill %1 and %2; the last one fills %3, %4 and %5 in a single
        // pass, with %5 used four times. The port stands without quotes, so it is a JSON number.
        api->requestRecieved(QStringLiteral("{\"command\":\"register\",\"data\":{\"sipaddr\":\"%1\",\"port\":%2,"
                                            "\"userid\":\"1001\",\"pwd\":\"%3\",\"domain\":\"%4\",\"sipAppAddr\":\"%5\","
                                            "\"im_addr\":\"%5\",\"push_addr\":\"%5\",\"conference_addr\":\"%5\"}}")
                                 .arg(m_registrar.host())
                                 .arg(m_registrar.port())
                                 .arg(QLatin1String(kPassword), m_registrar.domain(), closed),
                             nullptr);

        AppState *session = AppState::instace();
        QmlBoundary::registerTypes();
        m_engine = std::make_unique<QQmlEngine>();
        // Component.onCompleted in the QML below assigns to appState, so the name has to be in the
        // context before the component is created.
        m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), session);
        // Watches from before create(), since setting authInfo there starts the sign-in and an
        // early result would be missed.
        QSignalSpy registered(session, &AppState::registerResult);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "PhoneCall {\n"
                          "    property AuthInfo auth: AuthInfo { userid: \"1001\"; passwd: \"" + QByteArray(kPassword) + "\" }\n"
                          "    Component.onCompleted: appState.authInfo = auth\n"
                          "}\n",
                          QUrl());
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParent(m_engine.get());
        m_call = qobject_cast<PhoneCall *>(root);
        QCOMPARE(PhoneCall::instance(), m_call);
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), kSipTimeoutMs);
        QCOMPARE(registered.first().value(0).toBool(), true);
    }

    void cleanupTestCase()
    {
        // The registrar stops only after the controller and the peer's library are gone, so it is
        // still up for whatever they send while closing.
        m_peer.releaseAll();
        m_engine.reset();
        m_peer.lib.reset();
        m_registrar.stop();
        logcapture::uninstall();
    }

    // A page dials the peer (as video when asked), a second dial is refused while the call lasts,
    // the page hangs up, and the last call state then says so.
    void placeAndEndACall_data()
    {
        // "video" goes into the query as it stands; "withVideo" is what the controller's
        // enableVideo signal should then carry.
        QTest::addColumn<QByteArray>("video");
        QTest::addColumn<bool>("withVideo");
        QTest::newRow("voice") << QByteArray("0") << false;
        QTest::newRow("video") << QByteArray("1") << true;
    }

    void placeAndEndACall()
    {
        QFETCH(QByteArray, video);
        QFETCH(bool, withVideo);
        QSignalSpy videoRequests(m_call, &PhoneCall::enableVideo);
        // The reply only says that the command was taken; the call itself comes up later, hence
        // the waits on both ends that follow.
        QCOMPARE(ask("/call?number=1002&video=" + video),
                 QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"call: 1002\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.incomingCall() >= 0, kSipTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 1, kSipTimeoutMs);
        // For voice, no signal at all and a first signal carrying false both pass; for video the
        // first signal has to carry true.
        QCOMPARE(!videoRequests.isEmpty() && videoRequests.first().at(0).toBool(), withVideo);

        // With one call listed a further dial is already refused, so the count of 1 must have been
        // reached before this request.
        QCOMPARE(ask("/call?number=1003"),
                 QByteArray("{\"result\":\"fault\",\"reason\":\"fault\",\"message\":\"The number of calls is greater than 1\"}"));
        // A name that is not one of the program's sounds plays nothing.
        const int refused = logcapture::count(QStringLiteral("file is not found \":/imstest/imstest/../x.wav\""));
        // "..%2Fx" decodes to "../x" and gets ".wav" added. The route answers success even so;
        // only the log shows that no file was found.
        QCOMPARE(ask("/play_file?filepath=..%2Fx&callid=0&accid=0"),
                 QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"\"}"));
        // Compared with the count taken before, because the second row finds the first row's entry
        // still in the log.
        QCOMPARE(logcapture::count(QStringLiteral("file is not found \":/imstest/imstest/../x.wav\"")), refused + 1);

        // Hanging up needs both ids. callId starts at -1, and the wait goes on until a listed call
        // has an id of 0 or more.
        long accId = 0;
        int callId = -1;
        QTRY_VERIFY_WITH_TIMEOUT(m_call->firstListedCall(&accId, &callId) && callId >= 0, kSipTimeoutMs);
        QCOMPARE(ask("/hangup_call?callid=" + QByteArray::number(callId) + "&accid=" + QByteArray::number(qint64(accId))),
                 QByteArray("{\"result\":\"success\",\"reason\":\"command ok\",\"message\":\"\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kSipTimeoutMs);
        // The peer has to drop the call too, or the next row would start with an old one.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.lib->getAviableCalls().empty(), kSipTimeoutMs);
        const QJsonObject info = QJsonDocument::fromJson(ask("/call_state_info")).object();
        // state_info is a string that itself holds JSON, so it is parsed a second time to reach
        // "state" and "num".
        const QJsonObject state =
            QJsonDocument::fromJson(info.value(QStringLiteral("state_info")).toString().toUtf8()).object();
        // 3 is the state expected once the call has ended; "num" need only contain the dialled
        // number.
        QCOMPARE(state.value(QStringLiteral("state")).toInt(), 3);
        QVERIFY2(state.value(QStringLiteral("num")).toString().contains(QLatin1String("1002")),
                 qPrintable(state.value(QStringLiteral("num")).toString()));
        // The peer outlives the row; emptying its log keeps this call's entries out of the next
        // row's checks.
        m_peer.log.clear();
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestWebCallRoad)

#include "tst_webcallroad.moc"
