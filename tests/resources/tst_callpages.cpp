// The call pages of the main page as start-up loads it, signed in against a SIP registrar, an
// MQTT broker and the application server: live calls with peers of the SIP layer, driven by
// clicks and keys the way a user drives them.
#include "ApplicationServer.h"
#include "DatabaseTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "QmlPageItems.h"
#include "QuickPage.h"
#include "ProfileTestSupport.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"
#include "qmlboundary.h"
#include "server_status/serverstatus.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
const char kPhone[] = "13900000001";
const char kPassword[] = "pw-1";
const char kSipUser[] = "1001";

SoftPhoneManager *config()
{
    return SoftPhoneManager::instance();
}

QString callViewText(const char *text)
{
    return QCoreApplication::translate("CallView", text);
}

} // namespace

class TestCallPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    ApplicationServer m_server;
    pageitems::MainPage m_page;
    QQuickWindow *m_window = nullptr;
    PhoneCall *m_call = nullptr;
    // The far ends: 1002 calls and is called, 1003 is the third party.
    SipTestPhone m_b, m_c;

    template<typename T = QQuickItem> T *named(const QString &name) const
    {
        return qobject_cast<T *>(pageitems::findNamed(m_window, name));
    }

    // The record of the live call with that peer, or null.
    AcitveCallInfo *record(const SipTestPhone &peer) const
    {
        return m_call->getActiveCallList()->callInfoByAddr(peer.user);
    }

    // The call view of the call with that peer, and an item in it.
    QQuickItem *row(const SipTestPhone &peer) const
    {
        AcitveCallInfo *info = record(peer);
        return info ? qobject_cast<QQuickItem *>(
                   pageitems::findNamed(m_window, QStringLiteral("callRow_%1").arg(info->getCallID())))
                    : nullptr;
    }

    QQuickItem *inRow(const SipTestPhone &peer, const char *name) const
    {
        return qobject_cast<QQuickItem *>(pageitems::findNamed(row(peer), QString::fromLatin1(name)));
    }

    QString rowText(const SipTestPhone &peer, const char *name) const
    {
        QQuickItem *item = inRow(peer, name);
        return item ? item->property("text").toString() : QString();
    }

    void activate()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void openDialTab()
    {
        QObject *view = named<QObject>(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("dial"))));
        QTRY_VERIFY(named(QStringLiteral("activeCalls")));
    }

    // The peer calls this side; the ring view shows it.
    void ringFrom(SipTestPhone &peer)
    {
        QVERIFY(peer.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), 0) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(record(peer) && record(peer)->getCallID() >= 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named<QObject>(QStringLiteral("ringView"))->property("opened").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(peer, "callState"), callViewText("来电"), kWaitMs);
    }

    // Dials the peer by keys on the dial tab and lets the peer answer.
    void dialAndAnswer(SipTestPhone &peer)
    {
        activate();
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("dialNumber"))));
        QTRY_VERIFY(named(QStringLiteral("dialNumber"))->hasActiveFocus());
        named(QStringLiteral("dialNumber"))->setProperty("text", QString());
        quickpage::typeText(m_window, peer.user);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(peer.incomingCall() >= 0, kWaitMs);
        QVERIFY(peer.lib->answerCall(0, peer.incomingCall()));
        QTRY_COMPARE_WITH_TIMEOUT(rowText(peer, "callState"), callViewText("通话中"), kWaitMs);
    }

    static bool releasedEver(const SipTestPhone &peer) { return peer.log.find(QStringLiteral("released")); }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::prepareSipRoad(m_install.path()));
        QVERIFY(m_registrar.start());
        QVERIFY(startBrokerWithCapture(m_broker, m_capture, "callpages-capture", kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());
        QVERIFY(profiletest::useSignInServers(m_registrar, m_broker->host(), m_broker->port(),
                                              m_server.url(QStringLiteral("/")).toString()));
        QVERIFY(m_b.joinRegistrar(QStringLiteral("1002"), m_registrar, kWaitMs));
        QVERIFY(m_c.joinRegistrar(QStringLiteral("1003"), m_registrar, kWaitMs));
        m_window = m_page.load();
        QVERIFY(m_window);
        m_call = named<PhoneCall>(QStringLiteral("callControl"));
        QVERIFY(m_call);

        // Signed in as the form does it.
        QObject *signIn = named<QObject>(QStringLiteral("signIn"));
        QVERIFY(QMetaObject::invokeMethod(signIn, "login", Q_ARG(QVariant, QString::fromLatin1(kPhone)),
                                          Q_ARG(QVariant, QString::fromLatin1(kPassword)), Q_ARG(QVariant, false),
                                          Q_ARG(QVariant, m_registrar.domain()), Q_ARG(QVariant, QString()),
                                          Q_ARG(QVariant, QString())));
        QTRY_COMPARE_WITH_TIMEOUT(int(config()->getLoginStatu()), int(SoftPhoneManager::LoginSuccessStatu), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
        openDialTab();
    }

    void cleanupTestCase()
    {
        if (m_window) {
            QObject *signIn = named<QObject>(QStringLiteral("signIn"));
            if (signIn && config()->getLoginStatu() == SoftPhoneManager::LoginSuccessStatu) {
                QMetaObject::invokeMethod(signIn, "logout");
                QTRY_VERIFY_WITH_TIMEOUT(!signIn->property("closingDatabase").toBool(), kWaitMs);
            }
        }
        m_window = nullptr;
        m_page.unload();
        for (SipTestPhone *p : {&m_b, &m_c})
            p->lib.reset();
        m_capture.reset();
        m_broker.reset();
        logcapture::uninstall();
    }

    void init()
    {
        for (SipTestPhone *p : {&m_b, &m_c}) {
            QTRY_VERIFY_WITH_TIMEOUT(p->lib->getAviableCalls().empty(), kWaitMs);
            p->log.clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        QTRY_VERIFY(!named<QObject>(QStringLiteral("ringView"))->property("visible").toBool());
    }

    void cleanup()
    {
        // A failed case must not leave a call behind for the next one.
        for (SipTestPhone *p : {&m_b, &m_c})
            p->releaseAll();
    }

    void loadedWithoutWarnings()
    {
        QVERIFY2(m_page.warnings.isEmpty(), qPrintable(m_page.warningTexts().join(QLatin1Char('\n'))));
        QVERIFY(named(QStringLiteral("noCalls"))->isVisible());
    }

    // Dialled from the page by keys and answered by the peer: the row names the peer, says the
    // state in words and counts the time; hold and resume keep the peer's call up; the speaker and
    // the microphone follow their buttons; the hang-up click ends the call at the peer.
    void dialledCallHeldAndHungUp()
    {
        dialAndAnswer(m_b);
        QVERIFY(rowText(m_b, "callPeer").contains(m_b.user));
        QTRY_VERIFY_WITH_TIMEOUT(rowText(m_b, "callDuration") >= QStringLiteral("00:01"), kWaitMs);
        QVERIFY(!inRow(m_b, "answerCall")->isVisible());
        QVERIFY(!inRow(m_b, "redirectCall")->isVisible());

        // Hold: said in words, not only shown; the peer's call stays up.
        AcitveCallInfo *info = record(m_b);
        QVERIFY(quickpage::click(m_window, inRow(m_b, "holdCall")));
        QTRY_VERIFY(info->getIsHold());
        QCOMPARE(rowText(m_b, "callState"), callViewText("通话中") + callViewText("，") + callViewText("已保持"));
        QCOMPARE(rowText(m_b, "holdCall"), callViewText("恢复"));
        m_b.log.clear();
        QVERIFY(quickpage::click(m_window, inRow(m_b, "holdCall")));
        QTRY_VERIFY(!info->getIsHold());
        QCOMPARE(rowText(m_b, "callState"), callViewText("通话中"));
        // Media runs again after the resume.
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kWaitMs);
        QVERIFY(!releasedEver(m_b));

        // Speaker and microphone.
        QSignalSpy speaker(m_call, &PhoneCall::changeSpeakerStateSignal);
        const bool speakerBefore = m_call->getIsSpeakerOn();
        QVERIFY(quickpage::click(m_window, inRow(m_b, "speakerCall")));
        QCOMPARE(m_call->getIsSpeakerOn(), !speakerBefore);
        QCOMPARE(speaker.last().value(0).toBool(), !speakerBefore);
        QVERIFY(quickpage::click(m_window, inRow(m_b, "speakerCall")));
        QCOMPARE(m_call->getIsSpeakerOn(), speakerBefore);
        QVERIFY(quickpage::click(m_window, inRow(m_b, "muteCall")));
        QTRY_VERIFY_WITH_TIMEOUT(m_call->getIsMicrophoneMuted(), kWaitMs);
        QVERIFY(quickpage::click(m_window, inRow(m_b, "muteCall")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_call->getIsMicrophoneMuted(), kWaitMs);

        QVERIFY(quickpage::click(m_window, inRow(m_b, "hangupCall")));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("noCalls"))->isVisible(), kWaitMs);
    }

    // A call from a peer rings in the ring view and is answered there; the row then transfers it
    // to a third phone typed in: the peer is sent on, and the third phone rings from the peer.
    void incomingCallAnsweredAndTransferred()
    {
        activate();
        ringFrom(m_b);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringAnswer"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(m_b, "callState"), callViewText("通话中"), kWaitMs);
        QTRY_VERIFY(!named<QObject>(QStringLiteral("ringView"))->property("visible").toBool());

        // Just after the answer the adapter's speaker switch renegotiates the call, and the SIP
        // stack refuses a transfer meanwhile: the user tries again, as the test does.
        for (int attempt = 0; attempt < 5 && !m_b.log.find(QStringLiteral("transfer")); ++attempt) {
            QVERIFY(quickpage::click(m_window, inRow(m_b, "transferCall")));
            QTRY_VERIFY(inRow(m_b, "callTargetNumber")->hasActiveFocus());
            quickpage::typeText(m_window, m_c.user);
            QTest::keyClick(m_window, Qt::Key_Return);
            QVERIFY(!inRow(m_b, "callTarget")->isVisible());
            if (QTest::qWaitFor([this] { return m_b.log.find(QStringLiteral("transfer")); }, 5000))
                break;
        }
        QVERIFY(m_b.log.find(QStringLiteral("transfer")));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(m_b.user + QLatin1Char('@')), qPrintable(incoming.text));
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
    }

    // A ringing call is sent on from its row: to a typed number it rings there and leaves this
    // side; an empty target sends nothing and the call still rings here, declined by its row.
    void ringingCallRedirected_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("typed number") << "1003";
        QTest::newRow("empty target") << "   ";
    }

    void ringingCallRedirected()
    {
        QFETCH(QString, target);
        activate();
        QSignalSpy redirects(m_call, &PhoneCall::redirectCall);
        ringFrom(m_b);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringRedirect"))));
        QTRY_VERIFY(!named<QObject>(QStringLiteral("ringView"))->property("visible").toBool());
        QVERIFY(!inRow(m_b, "transferCall")->isVisible());
        QVERIFY(quickpage::click(m_window, inRow(m_b, "redirectCall")));
        QTRY_VERIFY(inRow(m_b, "callTargetNumber")->hasActiveFocus());
        quickpage::typeText(m_window, target);
        QTest::keyClick(m_window, Qt::Key_Return);
        if (target.trimmed().isEmpty()) {
            QVERIFY(!inRow(m_b, "callTargetSend")->isEnabled());
            QTest::qWait(500);
            QCOMPARE(redirects.count(), 0);
            QCOMPARE(record(m_b)->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
            // Escape closes the target field; the row declines the call.
            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY(!inRow(m_b, "callTarget")->isVisible());
            QVERIFY(quickpage::click(m_window, inRow(m_b, "hangupCall")));
            QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
            QVERIFY(m_c.incomingCall() < 0);
            return;
        }
        QCOMPARE(redirects.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(m_b.user + QLatin1Char('@')), qPrintable(incoming.text));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
    }

    // With the merge switch on, a second call answered in the ring view while the first runs is
    // put in conference with it; switched off, the second call is only answered.
    void secondCallMerged_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("merge on") << true;
        QTest::newRow("merge off") << false;
    }

    void secondCallMerged()
    {
        QFETCH(bool, merge);
        auto *mergeSwitch = named(QStringLiteral("mergeCalls"));
        if (mergeSwitch->property("checked").toBool() != merge)
            QVERIFY(quickpage::click(m_window, mergeSwitch));
        QCOMPARE(mergeSwitch->property("checked").toBool(), merge);
        QSignalSpy conference(KorvanePhoneSDK::instace(), &AbstractSoftphoneSDK::putCallInConfereceSignal);
        dialAndAnswer(m_b);
        ringFrom(m_c);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringAnswer"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("answered")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(record(m_c)->getState(), PhoneCall::CALL_INV_STATE_CONFIRMED, kWaitMs);
        if (merge)
            QTRY_COMPARE_WITH_TIMEOUT(conference.count(), 1, kWaitMs);
        else
            QCOMPARE(conference.count(), 0);
        // Both far ends stay in their calls.
        QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("running")), kWaitMs);
        QVERIFY(!releasedEver(m_b));
        QVERIFY(!releasedEver(m_c));
        if (merge)
            QVERIFY(quickpage::click(m_window, mergeSwitch));
    }
};

// With the program's application object, which runs the main-thread hops.
FD_DATABASE_TEST_MAIN(TestCallPages)
#include "tst_callpages.moc"
