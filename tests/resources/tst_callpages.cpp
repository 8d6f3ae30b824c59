// The call pages of the main page as start-up loads it, signed in against a SIP registrar, an
// MQTT broker and the application server: live calls with peers of the SIP layer, driven by
// clicks and keys the way a user drives them.
#include "ApplicationServer.h"
#include "DatabaseTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "QmlPageItems.h"
#include "QuickPage.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "database/DataBase.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "message/instancemessage.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"
#include "phone/videorender.h"
#include "phone/videorenderinstance.h"
#include "phone/videosurfacehandle.h"
#include "qmlboundary.h"
#include "server_status/serverstatus.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QAbstractVideoSurface>
#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVideoSurfaceFormat>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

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

QString videoText(const char *text)
{
    return QCoreApplication::translate("CallVideo", text);
}

QString historyText(const char *text)
{
    return QCoreApplication::translate("CallHistory", text);
}

// The forwarding rules as the application server gives them: rule 0 forwards to `target`.
QByteArray forwardingRules(bool on, bool ruleActive, const QString &target, const QString &otherTarget)
{
    QJsonArray rules;
    for (int type = 0; type < 4; ++type)
        rules.append(QJsonObject {{"id", 11 + type},
                                  {"phonenum", type == 0 ? target : otherTarget},
                                  {"type", type},
                                  {"active", type == 0 && ruleActive ? 1 : 0}});
    const QJsonObject first {{"tranferto", on ? 1 : 0}, {"sipuid", "1001@voicewire.test"}, {"tranfercall", rules}};
    return QJsonDocument(QJsonArray {first}).toJson(QJsonDocument::Compact);
}

QByteArray transferFile()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/transfer.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int storedCalls(const QString &phone, int state = -1)
{
    const QVector<QSqlRecord> rows = DataBase::execQuery(
        QStringLiteral("select count(*) from call_records where phone=? and (?=-1 or call_statu=?)"), {phone, state, state});
    return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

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

    // A state of the ring view, which is made with the first call that rings here: before that
    // it neither shows nor is open.
    bool ringView(const char *state) const
    {
        const QObject *view = named<QObject>(QStringLiteral("ringView"));
        return view && view->property(state).toBool();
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

    // Controls that a state change shows are placed at the next polish: a frame later they are
    // where a person sees them.
    void settle()
    {
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        frame.wait(5000);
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
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("activeCalls")), kWaitMs);
    }

    // The peer calls this side (with the extra headers given); the ring view shows it.
    void ringFrom(SipTestPhone &peer, const QString &heads = QString())
    {
        QVERIFY(peer.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), heads, 0) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(record(peer) && record(peer)->getCallID() >= 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(ringView("opened"), kWaitMs);
        // A video call says so after its state.
        QTRY_VERIFY_WITH_TIMEOUT(rowText(peer, "callState").startsWith(callViewText("来电")), kWaitMs);
    }

    // Bee, a contact whose number leads to peer b, calls in while the dial tab is open.
    void ringFromContactBee()
    {
        const QString contactPhone = QStringLiteral("13899991002");
        if (!facade()->getSipNumber(contactPhone).contains(m_b.user))
            QVERIFY(facade()->addContact(QStringLiteral("Bee"), contactPhone, m_b.user));
        openDialTab();
        activate();
        ringFrom(m_b);
    }

    // Video on at both sides before the call, as users who make video calls have it, and a video call
    // from peer answered in the ring view. The pane shows from the ring on, its surfaces with a
    // placeholder of the call's size: the call's own frames and changes need the answer.
    void answerVideoCallFrom(SipTestPhone &peer)
    {
        QVERIFY(peer.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
        QVERIFY(peer.lib->enableVideo(true));
        QMetaObject::invokeMethod(
            KorvanePhoneSDK::instace(), [] { KorvanePhoneSDK::instace()->enableVideo(true); },
            Qt::BlockingQueuedConnection);
        activate();
        ringFrom(peer);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringAnswer"))));
        QTRY_VERIFY_WITH_TIMEOUT(rowText(peer, "callState").startsWith(callViewText("通话中")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(record(peer) && record(peer)->getHasVideo(), kWaitMs);
    }

    void videoOff(SipTestPhone &peer)
    {
        peer.lib->enableVideo(false);
        QMetaObject::invokeMethod(
            KorvanePhoneSDK::instace(), [] { KorvanePhoneSDK::instace()->enableVideo(false); },
            Qt::BlockingQueuedConnection);
    }

    // Dials the peer by keys on the dial tab and lets the peer answer.
    void dialAndAnswer(SipTestPhone &peer)
    {
        activate();
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("dialNumber"))));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("dialNumber"))->hasActiveFocus(), kWaitMs);
        named(QStringLiteral("dialNumber"))->setProperty("text", QString());
        quickpage::typeText(m_window, peer.user);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(peer.incomingCall() >= 0, kWaitMs);
        QVERIFY(peer.lib->answerCall(0, peer.incomingCall()));
        QTRY_COMPARE_WITH_TIMEOUT(rowText(peer, "callState"), callViewText("通话中"), kWaitMs);
    }

    InstanceMessage *facade() const { return named<InstanceMessage>(QStringLiteral("instanceMessage")); }

    // The delegate of a list (by its rows' name prefix) whose row holds that number, or null.
    QQuickItem *listRow(const QString &prefix, const QString &phone) const
    {
        for (int i = 0; i < 200; ++i) {
            auto *item = named(prefix + QString::number(i));
            if (!item)
                return nullptr;
            auto *record = item->property("record").value<QObject *>();
            if (record && record->property("phone").toString() == phone && item->isVisible())
                return item;
        }
        return nullptr;
    }

    QQuickItem *historyRow(const QString &phone) const { return listRow(QStringLiteral("historyRow_"), phone); }

    // The states the history's rows of a number say.
    QStringList historyStates(const QString &phone) const
    {
        QStringList states;
        for (int i = 0; i < 200; ++i) {
            auto *item = named(QStringLiteral("historyRow_") + QString::number(i));
            if (!item)
                break;
            auto *record = item->property("record").value<QObject *>();
            if (record && record->property("phone").toString() == phone)
                states << childText(item, "historyState");
        }
        return states;
    }

    static constexpr const char *kHistoryDay = "2026-12-14 ";

    // Five calls of four numbers on one day, the two missed ones unseen.
    void historyOfFourNumbers()
    {
        struct Seed
        {
            const char *name;
            const char *phone;
            int state;
            const char *start;
            const char *end;
        };
        const Seed seeds[] = {
            {"", "13800000001", 0, "10:00:00", "10:01:05"},
            {"Bea", "13800000002", 1, "11:00:00", "11:00:30"},
            {"", "13800000003", 2, "12:00:00", "12:00:00"},
            {"<b>x</b>", "13800000004", 3, "13:00:00", "13:00:00"},
            {"<b>x</b>", "13800000004", 3, "14:00:00", "14:00:00"},
        };
        const QString day = QString::fromLatin1(kHistoryDay);
        for (const Seed &seed : seeds)
            QVERIFY(facade()->addCallrecord(QString::fromUtf8(seed.name), QString::fromLatin1(seed.phone),
                                            day + QLatin1String(seed.start), day + QLatin1String(seed.end), QString(),
                                            uchar(seed.state)));
    }

    static QQuickItem *child(QQuickItem *item, const char *name)
    {
        return qobject_cast<QQuickItem *>(pageitems::findNamed(item, QString::fromLatin1(name)));
    }

    static QString childText(QQuickItem *item, const char *name)
    {
        QQuickItem *found = child(item, name);
        return found ? found->property("text").toString() : QString();
    }

    // The deletion dialog: yes deletes, Escape keeps everything.
    void confirmDeletion(bool yes)
    {
        QObject *dialog = named<QObject>(QStringLiteral("historyConfirmDelete"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);
        if (yes)
            QVERIFY(quickpage::click(m_window, named(QStringLiteral("confirmDeleteYes"))));
        else
            QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);
    }

    bool clickInView(QQuickItem *item) { return quickpage::clickInView(m_window, item, kWaitMs); }

    void openTab(const char *name)
    {
        QObject *view = named<QObject>(QStringLiteral("mainView"));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QString::fromLatin1(name))));
    }

    QQuickItem *ruleItem(int type, const char *name) const
    {
        return child(named(QStringLiteral("forwardRule_%1").arg(type)), name);
    }

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const FakeHttpServer::Request &request : m_server.requests())
            n += request.path == path;
        return n;
    }

    // The forwarding service of the application server: it keeps what the page changes.
    struct ForwardingService
    {
        std::mutex mutex;
        bool on = false;
        bool ruleActive = false;
        QString target = QStringLiteral("1003");
        QString otherTarget;
    };
    std::shared_ptr<ForwardingService> m_forwarding = std::make_shared<ForwardingService>();

    void serveForwarding()
    {
        auto service = m_forwarding;
        m_server.setHandler("GET", QStringLiteral("/gettransfer.do"), [service](const FakeHttpServer::Request &) {
            std::lock_guard<std::mutex> lock(service->mutex);
            return FakeHttpServer::Reply::json(
                forwardingRules(service->on, service->ruleActive, service->target, service->otherTarget));
        });
        m_server.setHandler("GET", QStringLiteral("/modifytransfer.do"), [service](const FakeHttpServer::Request &r) {
            std::lock_guard<std::mutex> lock(service->mutex);
            if (!r.queryItem(QStringLiteral("tranferto")).isEmpty())
                service->on = r.queryItem(QStringLiteral("tranferto")) == QLatin1String("1");
            if (r.queryItem(QStringLiteral("id")) == QLatin1String("11")) {
                service->ruleActive = r.queryItem(QStringLiteral("active")) == QLatin1String("1");
                service->target = r.queryItem(QStringLiteral("phonenum"));
            }
            return FakeHttpServer::Reply::json(R"({"success":true})");
        });
    }

    int unreadCalls() const { return facade()->getUnreadCallCount(); }

    static bool releasedEver(const SipTestPhone &peer) { return peer.log.find(QStringLiteral("released")); }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::prepareSipRoad(m_install.path()));
        // As start-up does it: the settings files in the data location.
        PhoneSettings::instance()->init();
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
        // The signed-in view is made in slices after the sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mainView")), kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(info->getIsHold(), kWaitMs);
        QCOMPARE(rowText(m_b, "callState"), callViewText("通话中") + callViewText("，") + callViewText("已保持"));
        QCOMPARE(rowText(m_b, "holdCall"), callViewText("恢复"));
        m_b.log.clear();
        QVERIFY(quickpage::click(m_window, inRow(m_b, "holdCall")));
        QTRY_VERIFY_WITH_TIMEOUT(!info->getIsHold(), kWaitMs);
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

    // The voice levels moved by keys in a call reach the SIP layer and read back from the
    // library's settings file.
    void voiceLevelsWritten()
    {
        QSignalSpy rx(m_call, &PhoneCall::changeCurrentRxValueSignal);
        QSignalSpy tx(m_call, &PhoneCall::changeCurrentTxValueSignal);
        openDialTab();
        dialAndAnswer(m_b);
        const auto stored = [](const char *key) {
            QFile file(ConfigSettings::getFilePath());
            if (!file.open(QIODevice::ReadOnly))
                return -1.0;
            return QJsonDocument::fromJson(file.readAll())
                .object()
                .value("Config").toObject().value("Call").toObject().value("voiceLevel").toObject()
                .value(QLatin1String(key))
                .toDouble(-1);
        };
        const struct { const char *slider; const char *key; Qt::Key press; double wanted; QSignalSpy *spy; } moves[] = {
            {"voiceRx", "rxLevel", Qt::Key_Right, stored("rxLevel") + 0.3, &rx},
            {"voiceTx", "txLevel", Qt::Key_Left, stored("txLevel") - 0.2, &tx},
        };
        for (const auto &move : moves) {
            QQuickItem *slider = inRow(m_b, move.slider);
            QVERIFY(slider && slider->isVisible());
            slider->forceActiveFocus();
            const int presses = qRound(qAbs(move.wanted - slider->property("value").toDouble()) / 0.1);
            for (int i = 0; i < presses; ++i)
                QTest::keyClick(m_window, move.press);
            QTRY_COMPARE_WITH_TIMEOUT(qRound(stored(move.key) * 10), qRound(move.wanted * 10), kWaitMs);
            QCOMPARE(qRound(move.spy->last().value(0).toFloat() * 10), qRound(move.wanted * 10));
        }
        QVERIFY(quickpage::click(m_window, inRow(m_b, "hangupCall")));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
    }

    // A video call from a peer: the pane shows while the call carries video, the peer's surface
    // gets the call's frames after its placeholder; when the peer drops its video the pane goes.
    void videoCallPane()
    {
        QSignalSpy voiceOnly(m_call, &PhoneCall::inComingCallHasOnlyVoice);
        // What the call's incoming frames carry, as they reach the main thread.
        QObject frames;
        QSize frameSize;
        QVideoFrame::PixelFormat framePixels = QVideoFrame::Format_Invalid;
        connect(
            m_call->getVideoRender()->videoRenderIn(), &VideoRender::presentSignal, &frames,
            [&frameSize, &framePixels](const QVideoFrame &frame) {
                frameSize = frame.size();
                framePixels = frame.pixelFormat();
            },
            Qt::QueuedConnection);
        answerVideoCallFrom(m_b);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(rowText(m_b, "callState").contains(callViewText("视频")), kWaitMs);
        VideoSurfaceHandle *remote = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((remote = qobject_cast<VideoSurfaceHandle *>(
                                      pageitems::findNamed(row(m_b), QStringLiteral("remoteVideo")))),
                                 kWaitMs);
        QCOMPARE(remote->getWindowRole(), VideoSurfaceHandle::INCOMING);
        QVERIFY(remote->getVideoSurface());
        // The call's frames replace the placeholder's format with the call's own (the placeholder
        // has the call's size, in RGB), at the size the frames carry: the media stack picks that
        // size from the machine's figures, so no fixed size is expected.
        QTRY_VERIFY_WITH_TIMEOUT(remote->getVideoSurface()->surfaceFormat().pixelFormat() != QVideoFrame::Format_ARGB32,
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(frameSize.isValid()
                                     && remote->getVideoSurface()->surfaceFormat().frameSize() == frameSize
                                     && remote->getVideoSurface()->surfaceFormat().pixelFormat() == framePixels,
                                 kWaitMs);
        QVERIFY(inRow(m_b, "dropVideo")->isVisible());

        QVERIFY(m_b.lib->removeIncominVideo());
        QTRY_VERIFY_WITH_TIMEOUT(!voiceOnly.isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!record(m_b)->getHasVideo(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!inRow(m_b, "videoPane")->property("active").toBool(), kWaitMs);
        QVERIFY(!rowText(m_b, "callState").contains(callViewText("视频")));
        QVERIFY(m_b.lib->releaseCall(0, -1));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        videoOff(m_b);
    }

    // The video pane says in words which camera is in use: the system's default, which counts as the
    // front camera, when a call starts; a camera picked for the call once the SIP layer took it.
    // The call then ends at this side, which made the last change of it.
    void cameraInUse()
    {
        const auto videoOffAfterwards = qScopeGuard([this] {
            m_b.releaseAll();
            videoOff(m_b);
        });
        answerVideoCallFrom(m_b);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *inUse = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((inUse = inRow(m_b, "cameraInUse")) && inUse->isVisible(), kWaitMs);
        QQuickItem *camera = inRow(m_b, "callCamera");
        QTRY_VERIFY_WITH_TIMEOUT(camera->property("count").toInt() > 0, kWaitMs);
        QString first;
        for (const QJsonValue &entry : PhoneSettings::instance()->getCameraDevices())
            if (entry.toObject().value("deviceId").toInt(-1) == 0)
                first = entry.toObject().value("name").toString();
        QVERIFY(!first.isEmpty());
        // The library's picture stand-in is named in words, the same in the pane and in its list,
        // and the default names the camera it is.
        const QString firstInWords = first.startsWith(QLatin1String("StaticImage"))
            ? QCoreApplication::translate("DeviceWords", "静态图片（不使用摄像头）")
            : first.section(QStringLiteral(": "), 1);
        QCOMPARE(inUse->property("text").toString(),
                 videoText("正在使用前置摄像头：%1")
                     .arg(QCoreApplication::translate("DeviceWords", "默认：%1").arg(firstInWords)));
        QCOMPARE(camera->property("currentText").toString(), firstInWords);
        camera->setProperty("currentIndex", 0);
        QVERIFY(QMetaObject::invokeMethod(camera, "activated", Q_ARG(int, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(inUse->property("text").toString(), videoText("正在使用摄像头：%1").arg(firstInWords),
                                  kWaitMs);
        QCOMPARE(m_call->property("inputCamera").toInt(), 0);

        QVERIFY(clickInView(inRow(m_b, "hangupCall")));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
    }

    // A call from a peer rings in the ring view and is answered there; the row then transfers it
    // to a third phone, typed in or picked among the contacts matching what is typed (the
    // contact's number differs from its SIP number, which the transfer must use): the peer is
    // sent on, and the third phone rings from the peer.
    void incomingCallAnsweredAndTransferred_data()
    {
        QTest::addColumn<bool>("pickContact");
        QTest::newRow("typed number") << false;
        QTest::newRow("picked contact") << true;
    }

    void incomingCallAnsweredAndTransferred()
    {
        QFETCH(bool, pickContact);
        const QString contactPhone = QStringLiteral("13899991003");
        if (pickContact && !facade()->getSipNumber(contactPhone).contains(m_c.user))
            QVERIFY(facade()->addContact(QStringLiteral("Cee <i>3</i>"), contactPhone, m_c.user));
        activate();
        ringFrom(m_b);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringAnswer"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(m_b, "callState"), callViewText("通话中"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);

        QSignalSpy transfers(m_call, &PhoneCall::xferCall);
        // At once after the answer: nothing renegotiates a voice call then, so the transfer goes
        // through at the first try.
        settle();
        QVERIFY(quickpage::click(m_window, inRow(m_b, "transferCall")));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(m_b, "callTargetNumber")->hasActiveFocus(), kWaitMs);
        if (pickContact) {
            quickpage::typeText(m_window, contactPhone);
            QQuickItem *match = nullptr;
            // The matches of an earlier key stay listed until the typed number's own come.
            QTRY_VERIFY_WITH_TIMEOUT((match = child(inRow(m_b, "callTargetMatches"), "dialMatch_0")) && match->isVisible()
                                         && childText(match, "matchNumber") == contactPhone,
                                     kWaitMs);
            QCOMPARE(childText(match, "matchName"), QStringLiteral("Cee <i>3</i>"));
            QVERIFY(quickpage::click(m_window, match));
        } else {
            quickpage::typeText(m_window, m_c.user);
            QTest::keyClick(m_window, Qt::Key_Return);
        }
        QVERIFY(!inRow(m_b, "callTarget")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("transfer")), kWaitMs);
        QCOMPARE(transfers.count(), 1);
        QVERIFY2(transfers.last().value(0).toString().contains(m_c.user), qPrintable(transfers.last().value(0).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(m_b.user + QLatin1Char('@')), qPrintable(incoming.text));
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
    }

    // A ringing call is sent on from the ring view, which asks for the number in place: to a typed
    // number it rings there, leaves this side and is listed as redirected, not as a missed call; an
    // empty target sends nothing, and the call still rings here, declined in the ring view.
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
        const int redirectedBefore = storedCalls(m_b.user, 4);
        const int missedBefore = storedCalls(m_b.user, 3);
        const int unreadBefore = unreadCalls();
        ringFrom(m_b);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringRedirect"))));
        auto *number = named(QStringLiteral("ringRedirectNumber"));
        QVERIFY(number);
        QTRY_VERIFY_WITH_TIMEOUT(number->hasActiveFocus(), kWaitMs);
        QVERIFY(number->isVisible());
        QVERIFY(ringView("visible"));
        quickpage::typeText(m_window, target);
        QTest::keyClick(m_window, Qt::Key_Return);
        if (target.trimmed().isEmpty()) {
            QVERIFY(!named(QStringLiteral("ringRedirect"))->isEnabled());
            QTest::qWait(500);
            QCOMPARE(redirects.count(), 0);
            QCOMPARE(record(m_b)->getState(), PhoneCall::CALL_INV_STATE_INCOMING);
            // Escape leaves the number, not the ring; the ring view declines the call.
            QTest::keyClick(m_window, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!number->isVisible(), kWaitMs);
            QVERIFY(ringView("visible"));
            QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringDecline"))));
            QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
            QVERIFY(m_c.incomingCall() < 0);
            return;
        }
        QCOMPARE(redirects.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(m_b.user + QLatin1Char('@')), qPrintable(incoming.text));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        // Listed as sent on, in words; no missed call, none counted unseen.
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(m_b.user, 4), redirectedBefore + 1, kWaitMs);
        QCOMPARE(storedCalls(m_b.user, 3), missedBefore);
        QCOMPARE(unreadCalls(), unreadBefore);
        QTRY_VERIFY_WITH_TIMEOUT(historyStates(m_b.user).contains(historyText("来电已转移")), kWaitMs);
    }

    // With the merge switch on, a second call answered in the ring view while the first runs is
    // put in conference with it; switched off, the second call is only answered. Both calls end
    // from their rows.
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
        // Both far ends stay in their calls. Answering the second call held the first; the merge
        // takes it off hold into the conference, so its media runs again.
        QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("running")), kWaitMs);
        if (merge)
            QTRY_VERIFY_WITH_TIMEOUT(m_b.log.count(QStringLiteral("running")) >= 2, kWaitMs);
        QVERIFY(!releasedEver(m_b));
        QVERIFY(!releasedEver(m_c));
        if (merge)
            QVERIFY(quickpage::click(m_window, mergeSwitch));

        // Ended from here once the conference stands, one after the other, as a person does; each
        // hang-up waits for this side's re-INVITE still out (the one that takes the last call out
        // of the conference). Far ends hanging up while this side's merge re-INVITEs reached them
        // have crashed inside liblinphone answering one, which no caller can prevent.
        for (SipTestPhone *peer : {&m_b, &m_c}) {
            QVERIFY(clickInView(inRow(*peer, "hangupCall")));
            QTRY_VERIFY_WITH_TIMEOUT(releasedEver(*peer), kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
    }

    // The history in words: outgoing, answered, missed seen, missed unseen (red, said so), with a
    // count for a group of calls; names as text. Opening a number shows its calls by day, turns
    // its unseen missed calls into seen ones and the dial tab's badge drops.
    void historyInWords()
    {
        const QString day = QString::fromLatin1(kHistoryDay);
        // Only these rows, all in view: the calls of the cases before go.
        for (const QString &earlier : {m_b.user, m_c.user})
            QVERIFY(facade()->delCallRecord(earlier));
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(m_b.user) + storedCalls(m_c.user), 0, kWaitMs);
        const int unreadBefore = unreadCalls();
        historyOfFourNumbers();
        QTRY_COMPARE_WITH_TIMEOUT(unreadCalls(), unreadBefore + 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            named(QStringLiteral("tab_dial"))->property("text").toString().contains(QString::number(unreadBefore + 2)),
            kWaitMs);

        const QList<QPair<QString, QString>> words {
            {"13800000001", historyText("呼出")},
            {"13800000002", historyText("已接来电")},
            {"13800000003", historyText("未接来电")},
            {"13800000004", historyText("未接来电（未查看）")},
        };
        for (const auto &word : words) {
            QQuickItem *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = historyRow(word.first)), kWaitMs);
            QCOMPARE(childText(row, "historyState"), word.second);
            const bool red = child(row, "historyState")->property("color").value<QColor>() == QColor(Qt::red);
            QCOMPARE(red, word.first == QLatin1String("13800000004"));
        }
        QQuickItem *unseen = historyRow(QStringLiteral("13800000004"));
        QCOMPARE(childText(unseen, "historyName"), QStringLiteral("<b>x</b> (2)"));
        QCOMPARE(child(unseen, "historyName")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(childText(historyRow(QStringLiteral("13800000002")), "historyName"), QStringLiteral("Bea"));

        // Opened: two calls under their day, the missed ones now seen, the badge down by two.
        activate();
        QVERIFY(quickpage::click(m_window, unseen));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), 2, kWaitMs);
        QCOMPARE(named(QStringLiteral("detailNumber"))->property("text").toString(), QStringLiteral("13800000004"));
        // The opened calls say they are seen as well.
        for (int i = 0; i < 2; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(childText(named(QStringLiteral("detailCall_%1").arg(i)), "detailState"),
                                      historyText("未接来电"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(QStringLiteral("13800000004"), 2), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(unreadCalls(), unreadBefore, kWaitMs);
        QVERIFY(!named(QStringLiteral("tab_dial"))->property("text").toString().contains(QString::number(unreadBefore + 2)));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailClose"))));
        QTRY_COMPARE_WITH_TIMEOUT(childText(historyRow(QStringLiteral("13800000004")), "historyState"),
                                  historyText("未接来电"), kWaitMs);

        // An answered call's talk time in words.
        QVERIFY(quickpage::click(m_window, historyRow(QStringLiteral("13800000002"))));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), 1, kWaitMs);
        QQuickItem *answered = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((answered = named(QStringLiteral("detailCall_0"))), kWaitMs);
        QCOMPARE(childText(answered, "detailDuration"), config()->getSecsto(day + "11:00:00", day + "11:00:30"));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailClose"))));

        // The search box: by name and by number, only matching rows.
        auto *search = named(QStringLiteral("historySearch"));
        search->setProperty("text", QStringLiteral("Bea"));
        QTRY_VERIFY_WITH_TIMEOUT(listRow(QStringLiteral("searchRow_"), QStringLiteral("13800000002")), kWaitMs);
        QVERIFY(!listRow(QStringLiteral("searchRow_"), QStringLiteral("13800000001")));
        search->setProperty("text", QStringLiteral("0000003"));
        QTRY_VERIFY_WITH_TIMEOUT(listRow(QStringLiteral("searchRow_"), QStringLiteral("13800000003")), kWaitMs);
        QVERIFY(!listRow(QStringLiteral("searchRow_"), QStringLiteral("13800000002")));
        search->setProperty("text", QString());
        QTRY_VERIFY_WITH_TIMEOUT(historyRow(QStringLiteral("13800000001")), kWaitMs);
    }

    // Deleting asks first: Delete on a focused row and Escape keep it; one row, two picked rows,
    // every call of an opened number go once confirmed. On the history historyInWords leaves (made
    // here when that did not run before).
    void historyDeletions()
    {
        if (storedCalls(QStringLiteral("13800000001")) == 0)
            historyOfFourNumbers();
        QTRY_VERIFY_WITH_TIMEOUT(historyRow(QStringLiteral("13800000001")), kWaitMs);
        activate();
        QQuickItem *row = historyRow(QStringLiteral("13800000001"));
        row->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(row->hasActiveFocus(), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Delete);
        confirmDeletion(false);
        QCOMPARE(storedCalls(QStringLiteral("13800000001")), 1);

        QVERIFY(quickpage::click(m_window, child(historyRow(QStringLiteral("13800000001")), "historyDelete")));
        confirmDeletion(true);
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(QStringLiteral("13800000001")), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!historyRow(QStringLiteral("13800000001")), kWaitMs);

        for (const char *phone : {"13800000002", "13800000003"})
            QVERIFY(quickpage::click(m_window, child(historyRow(QString::fromLatin1(phone)), "historyPick")));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("historyDeletePicked"))));
        confirmDeletion(true);
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(QStringLiteral("13800000002")) + storedCalls(QStringLiteral("13800000003")), 0,
                                  kWaitMs);
        QCOMPARE(storedCalls(QStringLiteral("13800000004")), 2);

        QTRY_VERIFY_WITH_TIMEOUT(historyRow(QStringLiteral("13800000004")), kWaitMs);
        QVERIFY(quickpage::click(m_window, historyRow(QStringLiteral("13800000004"))));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailDeleteAll"))));
        confirmDeletion(true);
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(QStringLiteral("13800000004")), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyList"))->isVisible(), kWaitMs);
    }

    // Typed digits list the contacts holding them and numbers of the history that belong to no
    // contact; names show as they are; a picked contact is called at its SIP number.
    void dialPadMatches()
    {
        const QStringList names = dbtest::hostileTexts() << QStringLiteral("<b>x</b>");
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(facade()->addContact(names[i], QStringLiteral("1385550%1").arg(i), QString()));
        QVERIFY(facade()->addContact(QStringLiteral("Bee"), QStringLiteral("13899991002"), m_b.user));
        QVERIFY(facade()->addCallrecord(QString(), QStringLiteral("13877770000"), QString(), QString(), QString(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(storedCalls(QStringLiteral("13877770000")) == 1, kWaitMs);

        activate();
        auto *number = named(QStringLiteral("dialNumber"));
        QVERIFY(quickpage::click(m_window, number));
        number->setProperty("text", QString());
        quickpage::typeText(m_window, QStringLiteral("138"));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("dialMatches"))->isVisible(), kWaitMs);
        QCOMPARE(facade()->getSearchPhone(), QStringLiteral("138"));
        const auto shown = [this](const QString &phone) -> QQuickItem * {
            for (int i = 0; i < 200; ++i) {
                QQuickItem *item = named(QStringLiteral("dialMatch_%1").arg(i));
                if (!item)
                    return nullptr;
                if (childText(item, "matchNumber") == phone)
                    return item;
            }
            return nullptr;
        };
        for (int i = 0; i < names.size(); ++i) {
            QQuickItem *match = nullptr;
            QTRY_VERIFY2((match = shown(QStringLiteral("1385550%1").arg(i))), qPrintable(names[i].left(40)));
            QCOMPARE(childText(match, "matchName"), names[i]);
            QCOMPARE(child(match, "matchName")->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QQuickItem *unknown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((unknown = shown(QStringLiteral("13877770000"))), kWaitMs);
        QCOMPARE(childText(unknown, "matchName"), QCoreApplication::translate("DialMatches", "未知号码"));

        // The contact with a SIP number: picked, the call goes to that number.
        number->setProperty("text", QString());
        quickpage::typeText(m_window, QStringLiteral("1389999"));
        QQuickItem *bee = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bee = shown(QStringLiteral("13899991002"))), kWaitMs);
        QVERIFY(quickpage::click(m_window, bee));
        QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kWaitMs);
        QVERIFY(m_b.lib->releaseCall(0, m_b.incomingCall()));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        number->setProperty("text", QString());
    }

    // A caller among the contacts: its live call's row names the contact, as the history does.
    void contactCallerNamedInItsRow()
    {
        ringFromContactBee();
        QTRY_VERIFY2_WITH_TIMEOUT(rowText(m_b, "callPeer").contains(QStringLiteral("Bee")),
                                  qPrintable(rowText(m_b, "callPeer")), kWaitMs);
        QVERIFY(rowText(m_b, "callPeer").contains(m_b.user));
        m_b.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);
    }

    // Enter answers every ring, also after a ring declined by a click on its button; Tab goes
    // through the ring view's buttons in their drawn order, and Enter presses the button the
    // keyboard is on: Answer in the ring view, hold in the call's row.
    void enterAnswersRingsAndPressesFocusedButtons()
    {
        const auto focused
            = [this] { return m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : QString(); };
        const auto callGone = [this] {
            QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);
            m_b.log.clear();
        };
        activate();
        ringFrom(m_b);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringDecline"))));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        callGone();
        ringFrom(m_b);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_b.log.find(QStringLiteral("answered")),
            qPrintable(QStringLiteral("Enter left the ring unanswered, the focus on \"%1\"").arg(focused())), kWaitMs);
        m_b.releaseAll();
        callGone();

        ringFrom(m_b);
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            order << focused();
        }
        QCOMPARE(order, (QStringList {"ringAnswer", "ringRedirect", "ringDecline"}));
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("ringAnswer"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(m_b, "callState"), callViewText("通话中"), kWaitMs);

        AcitveCallInfo *info = record(m_b);
        inRow(m_b, "holdCall")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(info->getIsHold(), kWaitMs);
        QCOMPARE(rowText(m_b, "holdCall"), callViewText("恢复"));
        QTest::keyClick(m_window, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!info->getIsHold(), kWaitMs);
        QVERIFY(!releasedEver(m_b));
        QVERIFY(quickpage::click(m_window, inRow(m_b, "hangupCall")));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
    }

    // A caller among the contacts is named wherever its number shows: the ring view, and the
    // header of its number opened in the history.
    void contactNamedInRingViewAndOpenedNumber()
    {
        ringFromContactBee();
        // The ring view's words on the incoming call, as drawn.
        const QStringList words = QCoreApplication::translate("main", "%1 来电").split(QStringLiteral("%1"));
        const std::function<QString(QObject *)> prompt = [&](QObject *object) {
            auto *item = qobject_cast<QQuickItem *>(object);
            const QString text = object->property("text").toString();
            if ((!item || item->isVisible()) && text.startsWith(words.first()) && text.endsWith(words.last())
                && text.size() > words.join(QString()).size())
                return text;
            QList<QObject *> below = object->children();
            if (item)
                for (QQuickItem *child : item->childItems())
                    if (!below.contains(child))
                        below << child;
            if (auto *window = qobject_cast<QQuickWindow *>(object))
                below << window->contentItem();
            for (QObject *child : qAsConst(below)) {
                const QString found = prompt(child);
                if (!found.isEmpty())
                    return found;
            }
            return QString();
        };
        const auto shown = [&] { return prompt(m_window); };
        QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(QStringLiteral("Bee")), qPrintable(shown()), kWaitMs);
        QVERIFY2(shown().contains(m_b.user), qPrintable(shown()));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringDecline"))));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);

        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible()
                                     || quickpage::click(m_window, historyRow(m_b.user)),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible(), kWaitMs);
        const QString header = named(QStringLiteral("detailNumber"))->property("text").toString();
        QVERIFY2(header.contains(QStringLiteral("Bee")) && header.contains(m_b.user), qPrintable(header));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailClose"))));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyList"))->isVisible(), kWaitMs);
    }

    // A meeting's bridge calling in is named by the meeting: in its live call's row, not by the
    // bridge's own name or the bare number, and in the history once the call is over.
    void meetingCallListedByItsName()
    {
        openDialTab();
        activate();
        const QByteArray head = QJsonDocument(QJsonObject {{"i_n", "Weekly review"}, {"c_i", 57}, {"i_b", "1009"}})
                                    .toJson(QJsonDocument::Compact)
                                    .toBase64();
        ringFrom(m_b, QStringLiteral("X-Conference-CALL:") + head);
        const QString meeting = callViewText("会议：%1").arg(QStringLiteral("Weekly review"));
        QTRY_VERIFY2_WITH_TIMEOUT(rowText(m_b, "callPeer").startsWith(meeting), qPrintable(rowText(m_b, "callPeer")),
                                  kWaitMs);
        QVERIFY2(rowText(m_b, "callPeer").contains(m_b.user), qPrintable(rowText(m_b, "callPeer")));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringDecline"))));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        const auto listedNames = [this] {
            QStringList names;
            for (int i = 0; i < 200; ++i) {
                QQuickItem *row = named(QStringLiteral("historyRow_%1").arg(i));
                if (!row)
                    break;
                names << childText(row, "historyName");
            }
            return names;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(listedNames().filter(QStringLiteral("Weekly review")).size() == 1,
                                  qPrintable(listedNames().join(QLatin1Char('|'))), kWaitMs);
    }

    // A number opened in the history lists the call that ends while it is open.
    void openNumberListsItsNewCalls()
    {
        const int before = storedCalls(m_b.user);
        QVERIFY(facade()->addCallrecord(QString(), m_b.user, QString(), QString(), QString(), 0));
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(m_b.user), before + 1, kWaitMs);
        openDialTab();
        activate();
        // The newest row, at the top; the list may be read again meanwhile, which makes its rows anew.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible()
                                     || quickpage::click(m_window, historyRow(m_b.user)),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), before + 1, kWaitMs);

        // The number calls and gives up: a missed call, listed under the open number.
        ringFrom(m_b);
        m_b.releaseAll();
        QTRY_COMPARE_WITH_TIMEOUT(storedCalls(m_b.user), before + 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), before + 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ringView("visible"), kWaitMs);
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailClose"))));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyList"))->isVisible(), kWaitMs);
    }

    // Transfer by the keyboard with a number's calls opened under the call: Tab from the number
    // field reaches the row's transfer button, the space bar opens the target field with the keys
    // in it, and they stay there while the history changes and the opened list is read again; the
    // typed number and Enter transfer the call.
    void transferTargetKeepsKeysAsHistoryChanges()
    {
        const int before = storedCalls(m_c.user);
        QVERIFY(facade()->addCallrecord(QString(), m_c.user, QString(), QString(), QString(), 0));
        openDialTab();
        activate();
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("historyDetail"))->isVisible()
                                     || quickpage::click(m_window, historyRow(m_c.user)),
                                 kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), before + 1, kWaitMs);

        dialAndAnswer(m_b);
        settle();
        QSignalSpy transfers(m_call, &PhoneCall::xferCall);
        QQuickItem *transfer = inRow(m_b, "transferCall");
        for (int i = 0; i < 20 && !transfer->hasActiveFocus(); ++i)
            QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY2(transfer->hasActiveFocus(), "Tab never reached the transfer button");
        QTest::keyClick(m_window, Qt::Key_Space);
        QQuickItem *target = inRow(m_b, "callTargetNumber");
        QTRY_VERIFY_WITH_TIMEOUT(target->hasActiveFocus(), kWaitMs);

        QVERIFY(facade()->addCallrecord(QString(), m_c.user, QString(), QString(), QString(), 0));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailCalls"))->property("count").toInt(), before + 2, kWaitMs);
        settle();
        QVERIFY2(target->hasActiveFocus(), qPrintable(m_window->activeFocusItem()
                                                          ? m_window->activeFocusItem()->objectName()
                                                          : QStringLiteral("no item")));
        quickpage::typeText(m_window, m_c.user);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(transfers.count(), 1, kWaitMs);
        QVERIFY2(transfers.last().value(0).toString().contains(m_c.user), qPrintable(transfers.last().value(0).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("detailClose"))));
    }

    // The forwarding rules are read when the setting tab opens (a target holding markup shows as
    // text and fetches nothing); switching rule 0 and the master switch on sends each change,
    // reads the rules again and "transfer.ini" follows; a call from a peer then rings at the target
    // and never here. Switched off again at the end.
    void forwardingSwitchedAndFollowed()
    {
        const QString picture = m_server.url(QStringLiteral("/x.png")).toString();
        m_forwarding->otherTarget = QStringLiteral("<img src=\"%1\">").arg(picture);
        serveForwarding();
        m_server.clearRequests();
        activate();
        openTab("setting");
        QTRY_VERIFY_WITH_TIMEOUT(ruleItem(0, "forwardTarget"), kWaitMs);
        QCOMPARE(ruleItem(0, "forwardTarget")->property("text").toString(), QStringLiteral("1003"));
        QCOMPARE(ruleItem(1, "forwardTarget")->property("text").toString(), m_forwarding->otherTarget);
        QCOMPARE(requestsTo(QStringLiteral("/gettransfer.do")), 1);
        QCOMPARE(requestsTo(QStringLiteral("/x.png")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(transferFile().contains("Detail_0"), kWaitMs);
        QCOMPARE(PhoneSettings::instance()->getTranferCallSettings().tranferto, false);

        QVERIFY(clickInView(ruleItem(0, "forwardActive")));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/gettransfer.do")), 2, kWaitMs);
        QCOMPARE(requestsTo(QStringLiteral("/modifytransfer.do")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(PhoneSettings::instance()->getTranferCallSettings().phonenum[0], QStringLiteral("1003"),
                                  kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            ruleItem(0, "forwardActive") && ruleItem(0, "forwardActive")->property("checked").toBool(), kWaitMs);

        QVERIFY(clickInView(named(QStringLiteral("forwardingMaster"))));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/gettransfer.do")), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(PhoneSettings::instance()->getTranferCallSettings().tranferto, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("forwardingState"))->property("text").toString(),
                                  QCoreApplication::translate("CallSettings", "已启用"), kWaitMs);

        // A call to this side goes on to 1003 before it rings here.
        QSignalSpy ringing(m_call, &PhoneCall::callingIsComing);
        QVERIFY(m_b.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), 0) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(m_b.user + QLatin1Char('@')), qPrintable(incoming.text));
        QCOMPARE(ringing.count(), 0);
        QVERIFY(!ringView("visible"));
        QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);

        QVERIFY(clickInView(named(QStringLiteral("forwardingMaster"))));
        QTRY_VERIFY_WITH_TIMEOUT(!PhoneSettings::instance()->getTranferCallSettings().tranferto, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("forwardingMaster"))->isEnabled(), kWaitMs);
    }

    // A change the server refuses, does not answer or answers with something else: said in words,
    // not read again, the file unchanged, the rule as the server last gave it.
    void forwardingFailures_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << FakeHttpServer::Reply::json(R"({"error":"<b>no right</b>"})")
                                 << QCoreApplication::translate("CallSettings", "服务器拒绝：%1").arg("<b>no right</b>");
        QTest::newRow("empty") << FakeHttpServer::Reply::json("")
                               << QCoreApplication::translate("CallSettings", "服务器没有应答");
        QTest::newRow("not JSON") << FakeHttpServer::Reply::json("<html>ok</html>")
                                  << QCoreApplication::translate("CallSettings", "服务器的应答无法识别");
        // An HTTP failure says what it means and which server gave it.
        QTest::newRow("unavailable") << FakeHttpServer::Reply::withStatus(503, "busy")
                                     << QCoreApplication::translate("CallSettings",
                                                                    "呼叫转移服务器（%1）未能处理请求：%2")
                                            .arg(QStringLiteral("127.0.0.1:%1").arg(m_server.port()))
                                            .arg(QCoreApplication::translate("HttpWords", "%1（HTTP %2）")
                                                     .arg(QCoreApplication::translate("HttpWords", "服务暂时不可用"))
                                                     .arg(503));
    }

    void forwardingFailures()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, said);
        serveForwarding();
        m_server.setRoute("GET", QStringLiteral("/modifytransfer.do"), reply);
        activate();
        openTab("setting");
        QTRY_VERIFY_WITH_TIMEOUT(ruleItem(0, "forwardActive") && ruleItem(0, "forwardActive")->isEnabled(), kWaitMs);
        const bool wasActive = ruleItem(0, "forwardActive")->property("checked").toBool();
        const QByteArray file = transferFile();
        m_server.clearRequests();
        QVERIFY(clickInView(ruleItem(0, "forwardActive")));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("forwardingError"))->property("text").toString(), said, kWaitMs);
        QCOMPARE(named(QStringLiteral("forwardingError"))->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::qWait(300);
        QCOMPARE(requestsTo(QStringLiteral("/modifytransfer.do")), 1);
        QCOMPARE(requestsTo(QStringLiteral("/gettransfer.do")), 0);
        QCOMPARE(transferFile(), file);
        QTRY_COMPARE_WITH_TIMEOUT(ruleItem(0, "forwardActive")->property("checked").toBool(), wasActive, kWaitMs);
        serveForwarding();
    }

    // Numbers answered without a click: too long or empty refused on the page; an entry switched
    // off lets the call ring; switched on, the caller's call is answered at once; removed again.
    void autoAnswer()
    {
        PhoneSettings::instance()->setAutoAnserCalls(QJsonArray());
        activate();
        openTab("setting");
        QQuickItem *added = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((added = named(QStringLiteral("autoAnswerNew"))), kWaitMs);
        const QString error = QStringLiteral("autoAnswerError");
        for (const QString &refused : {QStringLiteral("123456789012345678"), QString(), QStringLiteral("12a")}) {
            QVERIFY(clickInView(added));
            added->setProperty("text", QString());
            quickpage::typeText(m_window, refused);
            QTest::keyClick(m_window, Qt::Key_Return);
            QTRY_VERIFY2(named(error)->isVisible(), qPrintable(refused));
            QCOMPARE(PhoneSettings::instance()->getAutoAnserCalls().size(), 0);
        }
        QVERIFY(clickInView(added));
        added->setProperty("text", QString());
        quickpage::typeText(m_window, m_b.user);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(PhoneSettings::instance()->getAutoAnserCalls().size(), 1, kWaitMs);
        QVERIFY(!named(error)->isVisible());
        QCOMPARE(PhoneSettings::instance()->getAutoAnserCalls().first().toObject(),
                 (QJsonObject {{"callnum", m_b.user}, {"beActive", true}}));

        // Off: the call rings and waits.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("autoAnswer_0")), kWaitMs);
        QVERIFY(clickInView(child(named(QStringLiteral("autoAnswer_0")), "autoAnswerActive")));
        QTRY_COMPARE_WITH_TIMEOUT(
            PhoneSettings::instance()->getAutoAnserCalls().first().toObject().value("beActive").toBool(), false,
            kWaitMs);
        ringFrom(m_b);
        QTest::qWait(1000);
        QVERIFY(!m_b.log.find(QStringLiteral("answered")));
        QVERIFY(quickpage::click(m_window, named(QStringLiteral("ringDecline"))));
        QTRY_VERIFY_WITH_TIMEOUT(releasedEver(m_b), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kWaitMs);

        // On: answered without a click.
        m_b.log.clear();
        openTab("setting");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("autoAnswer_0")), kWaitMs);
        QVERIFY(clickInView(child(named(QStringLiteral("autoAnswer_0")), "autoAnswerActive")));
        QTRY_COMPARE_WITH_TIMEOUT(
            PhoneSettings::instance()->getAutoAnserCalls().first().toObject().value("beActive").toBool(), true,
            kWaitMs);
        QVERIFY(m_b.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), 0) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("answered")), kWaitMs);
        QVERIFY(m_b.lib->releaseCall(0, -1));
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);

        openTab("setting");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("autoAnswer_0")), kWaitMs);
        QVERIFY(clickInView(child(named(QStringLiteral("autoAnswer_0")), "autoAnswerRemove")));
        QTRY_COMPARE_WITH_TIMEOUT(PhoneSettings::instance()->getAutoAnserCalls().size(), 0, kWaitMs);
    }

    // Calls placed from the contact tab's pages go out through the registrar: a contact's number
    // is called at the SIP account the contact holds, a number without one as it stands, and a
    // directory person's number at the account a contact gives it. Each shows on the dial tab,
    // rings at the far end, is answered there and hung up from the page.
    void calledFromContactPages()
    {
        // A far end of its own: the other peers' accounts are contacts of earlier cases.
        SipTestPhone d;
        QVERIFY(d.joinRegistrar(QStringLiteral("1004"), m_registrar, kWaitMs));
        const auto releaseD = qScopeGuard([&d] { d.releaseAll(); });
        const auto callAndHangUp = [this](QQuickItem *button, SipTestPhone &peer) {
            QCOMPARE(named<QObject>(QStringLiteral("mainView"))->property("current").toString(), QStringLiteral("contact"));
            QVERIFY(quickpage::click(m_window, button));
            QTRY_COMPARE_WITH_TIMEOUT(named<QObject>(QStringLiteral("mainView"))->property("current").toString(),
                                      QStringLiteral("dial"), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(peer.incomingCall() >= 0, kWaitMs);
            QVERIFY(peer.lib->answerCall(0, peer.incomingCall()));
            QTRY_COMPARE_WITH_TIMEOUT(rowText(peer, "callState"), callViewText("通话中"), kWaitMs);
            // As for the dialled call, the hang-up once the call has run a second: one sent while
            // the media was still being set up was once lost in the SIP layer.
            QTRY_VERIFY_WITH_TIMEOUT(rowText(peer, "callDuration") >= QStringLiteral("00:01"), kWaitMs);
            QVERIFY(quickpage::click(m_window, inRow(peer, "hangupCall")));
            QTRY_VERIFY_WITH_TIMEOUT(releasedEver(peer), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("noCalls"))->isVisible(), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(peer.lib->getAviableCalls().empty(), kWaitMs);
        };
        const QString mobile = QStringLiteral("13911112222");

        QObject *contacts = quickpage::contactSection(m_window, QStringLiteral("contacts"), kWaitMs);
        QVERIFY(contacts);
        QVERIFY2(pageitems::call(contacts, "addContact", "Bea", QStringList {mobile}, d.user).toBool(),
                 qPrintable(contacts->property("notice").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getSipNumber(mobile), d.user, kWaitMs);
        QVERIFY(pageitems::call(contacts, "selectId", facade()->getid(mobile)).toInt() >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(quickpage::visibleItem(m_window, QStringLiteral("callNumber_0")), kWaitMs);
        callAndHangUp(named(QStringLiteral("callNumber_0")), d);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_b.incomingCall() < 0 && m_c.incomingCall() < 0);

        d.log.clear();
        QVERIFY(quickpage::contactSection(m_window, QStringLiteral("contacts"), kWaitMs) == contacts);
        QVERIFY2(pageitems::call(contacts, "addContact", "Cy", QStringList {m_c.user}, QString()).toBool(),
                 qPrintable(contacts->property("notice").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(quickpage::visibleItem(m_window, QStringLiteral("callNumber_0")), kWaitMs);
        callAndHangUp(named(QStringLiteral("callNumber_0")), m_c);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(d.incomingCall() < 0);

        // The directory: one department holding a person with the mobile number.
        m_server.setRoute("POST", QStringLiteral("/mobile/getContact.do"),
                          FakeHttpServer::Reply::json(R"({"success":true,"data":[{"groupId":7,"groupName":"Root"}]})"));
        m_server.setRoute("POST", QStringLiteral("/mobile/getDetailContacts.do"),
                          FakeHttpServer::Reply::json(QStringLiteral(R"({"success":true,"childGroups":[],"phones":[)"
                                                                     R"({"phoneUser":{"id":6,"cot_name":"Dee",)"
                                                                     R"("app_number":"%1","cot_phone":"%1","cot_type":1,)"
                                                                     R"("cot_department":"D","cot_honor":"H"}}]})")
                                                          .arg(mobile)
                                                          .toUtf8()));
        QVERIFY(quickpage::contactSection(m_window, QStringLiteral("directory"), kWaitMs));
        QQuickItem *person = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((person = quickpage::visibleItem(m_window, QStringLiteral("directoryPerson_") + mobile)),
                                 kWaitMs);
        callAndHangUp(qobject_cast<QQuickItem *>(pageitems::findNamed(person, QStringLiteral("directoryCall"))), d);
    }

    // A directory person no contact holds, called from the directory: the live call's row names
    // the person beside the number, and so does the history's row once the call is over.
    void directoryPersonNamedInCallRows()
    {
        SipTestPhone e;
        QVERIFY(e.joinRegistrar(QStringLiteral("1005"), m_registrar, kWaitMs));
        const auto releaseE = qScopeGuard([&e] { e.releaseAll(); });
        m_server.setRoute("POST", QStringLiteral("/mobile/getContact.do"),
                          FakeHttpServer::Reply::json(R"({"success":true,"data":[{"groupId":7,"groupName":"Root"}]})"));
        m_server.setRoute("POST", QStringLiteral("/mobile/getDetailContacts.do"),
                          FakeHttpServer::Reply::json(R"({"success":true,"childGroups":[],"phones":[)"
                                                      R"({"phoneUser":{"id":8,"cot_name":"Eve Dir",)"
                                                      R"("app_number":"1005","cot_phone":"1005","cot_type":1,)"
                                                      R"("cot_department":"D","cot_honor":"H"}}]})"));
        QObject *directory = quickpage::contactSection(m_window, QStringLiteral("directory"), kWaitMs);
        QVERIFY(directory);
        // Asked again, should an earlier case have shown the directory.
        QTRY_VERIFY_WITH_TIMEOUT(!directory->property("loading").toBool(), kWaitMs);
        QVERIFY(pageitems::call(directory, "openTop").toBool());
        QQuickItem *person = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((person = quickpage::visibleItem(m_window, QStringLiteral("directoryPerson_1005"))),
                                 kWaitMs);
        QVERIFY(quickpage::click(
            m_window, qobject_cast<QQuickItem *>(pageitems::findNamed(person, QStringLiteral("directoryCall")))));
        QTRY_VERIFY_WITH_TIMEOUT(e.incomingCall() >= 0, kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(rowText(e, "callPeer").contains(QStringLiteral("Eve Dir"))
                                      && rowText(e, "callPeer").contains(e.user),
                                  qPrintable(rowText(e, "callPeer")), kWaitMs);
        e.releaseAll();
        QTRY_COMPARE_WITH_TIMEOUT(m_call->getCallCount(), 0, kWaitMs);
        openTab("dial");
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = historyRow(e.user)), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(childText(row, "historyName"), QStringLiteral("Eve Dir"), kWaitMs);
    }

    // The video settings reach the stored settings.
    void videoSettings()
    {
        openTab("setting");
        QQuickItem *resolution = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((resolution = named(QStringLiteral("videoResolution"))), kWaitMs);
        const QJsonArray reses = m_call->supportVideoReses();
        QVERIFY(reses.size() > 1);
        const int last = reses.size() - 1;
        resolution->setProperty("currentIndex", last);
        QVERIFY(QMetaObject::invokeMethod(resolution, "activated", Q_ARG(int, last)));
        QCOMPARE(PhoneSettings::instance()->getVideoResolution(), reses.at(last).toObject().value("value").toString().toUInt());
        QQuickItem *angle = named(QStringLiteral("cameraAngle"));
        angle->setProperty("currentIndex", 2);
        QVERIFY(QMetaObject::invokeMethod(angle, "activated", Q_ARG(int, 2)));
        QCOMPARE(PhoneSettings::instance()->getCameraAngle(), 180u);
        QVERIFY(QMetaObject::invokeMethod(angle, "activated", Q_ARG(int, 0)));
        QCOMPARE(PhoneSettings::instance()->getCameraAngle(), 0u);
    }
};

// With the program's application object, which runs the main-thread hops.
FD_DATABASE_TEST_MAIN(TestCallPages)
#include "tst_callpages.moc"
