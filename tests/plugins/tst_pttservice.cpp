#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MeetingServer.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"
#include "ThreadNames.h"
#include <voicewire/Softphone_lib.h>

#include "app/appstate.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "plugins/ptt/src/pttservice.h"
#include "plugins/ptt/src/pttsettingsstore.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kSipTimeoutMs = 30000;
const QString kUser = QStringLiteral("1001");
// "55" from the installation's PTT_DIAL_PREFIX, then room 7's join number.
const QString kBridge = QStringLiteral("558001");
const QString kById = QStringLiteral("req_get_conf_by_id");

QByteArray roomReply(int id, const QString &joinNumber)
{
    const QJsonObject room {{"id", id}, {"name", QStringLiteral("channel %1").arg(id)}, {"join_number", joinNumber}};
    return QJsonDocument(QJsonObject {{"result", "success"}, {"conferences", room}}).toJson(QJsonDocument::Compact);
}

// What the service and the adapter emitted, on whatever thread.
class Record
{
public:
    void add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append(entry);
    }
    QStringList entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    int count(const QString &entry) const { return entries().count(entry); }
    int countStarting(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : entries())
            n += e.startsWith(prefix);
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_entries;
};

// A SIP peer. The bridge answers the channel's calls at once, refuses them, or lets them ring.
struct Peer : SipTestPhone
{
    enum Mode { Answer, Refuse, Ring, Idle };
    std::atomic<int> mode {Idle};

    bool start(const KamailioRegistrar &registrar)
    {
        log.onEvent = [this](const SipEventLog::Event &e) {
            if (e.kind != QLatin1String("incoming"))
                return;
            if (mode == Answer)
                lib->answerCall(e.accId, e.callId);
            else if (mode == Refuse)
                lib->releaseCall(e.accId, e.callId);
        };
        create();
        return registerAt(registrar, registrar.password());
    }
    int live() const { return int(lib->getAviableCalls().size()); }
};

} // namespace

class tst_PttService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void statusTable_data();
    void statusTable();
    void channelFailuresInWords_data();
    void channelFailuresInWords();
    void withoutAStore();
    void storeKeepsChannelsNotPasswords();
    void channelJoinsAfterRegistration();
    void talkAndKeys_data();
    void talkAndKeys();
    void keyIgnoredOnChannelZeroAndWhenDown();
    void twoStartJobsPlaceOneCall();
    void reconnectComingDueAfterTheRejoinKeepsTheChannel();
    void joinNumbersThatAreNotDialled_data();
    void joinNumbersThatAreNotDialled();
    void userCallGivesWayAndRejoins();
    void userCallWithoutChannelReachesTheCallPages();
    void onlyTheLastOfTwoUserCallsIsDialled();
    void userCallWhileTheChannelRings();
    void refusedUserCallEndsThePause();
    void incomingCallsPauseAndRejoin_data();
    void incomingCallsPauseAndRejoin();
    void reconnectBackOff();
    void backgroundModeWaitsForTheForeground();
    void failedRoomLookupSaysWhy_data();
    void failedRoomLookupSaysWhy();
    void registrationRejoinsByDialStringLength_data();
    void registrationRejoinsByDialStringLength();
    void registrationWithoutAccountFile();
    void bindingWhileAdapterCallbacksFire();

private:
    bool waitStatus(PTTServiceStatus::PTTStatus status, const QString &text = QString());
    void placeUserCall(const QString &dest);
    void signIn();
    void channelUp();
    // Ends the channel call from the bridge; no reconnect comes by itself until the next start job.
    void channelDown();
    void holdReconnects(bool hold) { m_reconnectWaitMs = hold ? 3600 * 1000 : 20; }
    int bridgeCalls() const { return m_bridge.log.count(QStringLiteral("incoming")); }

    KamailioRegistrar m_registrar {QStringLiteral("pw-ptt")};
    QTemporaryDir m_install;
    MeetingServer m_meeting;
    Peer m_bridge, m_callee, m_caller;
    RecordingOSProduct *m_os = nullptr;
    KorvanePhoneSDK *m_sdk = nullptr;
    PttService *m_svc = nullptr;
    PttSettings *m_store = nullptr;
    Record m_emitted;
    QList<int> m_delays;
    std::atomic<int> m_reconnectWaitMs {20};
    QList<int> m_tones;
    bool m_signedIn = false;
};

bool tst_PttService::waitStatus(PTTServiceStatus::PTTStatus status, const QString &text)
{
    return QTest::qWaitFor(
        [&] {
            PTTServiceStatus *s = m_svc->getPttStatus();
            return s->status() == status && (text.isEmpty() || s->text() == text);
        },
        kSipTimeoutMs);
}

void tst_PttService::placeUserCall(const QString &dest)
{
    // As the call pages do: through the adapter, on its thread.
    KorvanePhoneSDK *sdk = m_sdk;
    QMetaObject::invokeMethod(
        sdk, [sdk, dest] { sdk->makeVoiceCall(dest, false, 0); }, Qt::QueuedConnection);
}

// The channel and its talk key chosen, the user registered and signed in to the meeting server, as
// the first functions leave them: whatever ran before, a function on the channel starts from here.
void tst_PttService::signIn()
{
    if (m_signedIn)
        return;
    m_svc->setInteractiveChannelID(7);
    m_svc->setPttKeyCode(66);
    m_bridge.mode = Peer::Answer;
    profiletest::registerAdapterAt(m_registrar, kUser);
    MeetingEngine::Instance()->registerMeeting(m_meeting.baseUrl(), kUser, QStringLiteral("pw"), m_registrar.domain());
    m_signedIn = true;
}

void tst_PttService::channelUp()
{
    signIn();
    m_bridge.mode = Peer::Answer;
    if (m_svc->getPttStatus()->status() != PTTServiceStatus::STATE_READY)
        m_svc->startJob();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY, QStringLiteral("正常")));
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.live(), 1, kSipTimeoutMs);
}

void tst_PttService::channelDown()
{
    holdReconnects(true);
    const int asked = m_delays.size();
    m_bridge.releaseAll();
    // The reconnect is armed with the long wait before the test goes on.
    QTRY_VERIFY_WITH_TIMEOUT(m_delays.size() > asked, kSipTimeoutMs);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_ERROR, QStringLiteral("断开")));
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.live(), 0, kSipTimeoutMs);
}

void tst_PttService::initTestCase()
{
    logcapture::install();
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    {
        QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
        install.setValue(QStringLiteral("PTT_DIAL_PREFIX"), QStringLiteral("55"));
    }
    QVERIFY(m_registrar.start());
    m_bridge.user = kBridge;
    m_callee.user = QStringLiteral("1003");
    m_caller.user = QStringLiteral("1004");
    for (Peer *p : {&m_bridge, &m_callee, &m_caller})
        QVERIFY(p->start(m_registrar));
    for (Peer *p : {&m_bridge, &m_callee, &m_caller})
        QTRY_VERIFY_WITH_TIMEOUT(p->log.find(QStringLiteral("connected")), kSipTimeoutMs);

    m_os = RecordingOSProduct::install();
    QVERIFY(m_os);
    SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    QVERIFY(m_meeting.start());
    m_meeting.grantToken(QStringLiteral("tok"));
    m_meeting.setJson(QStringLiteral("req_get_conf_list"), R"({"result":"success","conferences":[]})");
    m_meeting.setJson(kById, roomReply(7, QStringLiteral("8001")));
    QVariantMap profile = profiletest::registrarProfile(m_registrar);
    profile.insert(profiletest::meetingServerProfile(m_meeting.port()));
    QVERIFY(profiletest::setDefaultProfile(profile));
    PhoneSettings::instance()->reloadProfileList();

    // Start-up as the program does it: the session starts the service, which binds into the adapter.
    QVERIFY(SoftPhoneManager::instance()->withMeeting() && SoftPhoneManager::instance()->withPtt());
    AppState::instace();
    // The SIP library is set up first thing on the adapter's thread; the tests start after it.
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("m_firstInit:")) >= 1, kSipTimeoutMs);
    m_svc = PttService::instance();
    m_sdk = KorvanePhoneSDK::instace();
    QVERIFY(m_sdk);
    QCOMPARE(m_sdk->getBindCallback(QString::fromLatin1(PttService::kBindAddress)),
             static_cast<SipEventReciever *>(m_svc));
    m_store = m_svc->settingsStore();
    QVERIFY(m_store);
    m_svc->setTonePlayer([this](int loops) { m_tones.append(loops); });
    m_svc->setReconnectDelay([this](int delayMs) {
        m_delays.append(delayMs);
        return m_reconnectWaitMs.load();
    });
    Record *r = &m_emitted;
    // Without a context object: recorded on the emitting thread.
    connect(m_svc, &PttService::makeVoiceCallNoBugSignal, [r](QString dest, bool immediately, long acc) {
        r->add(QStringLiteral("dial %1 %2 %3").arg(dest).arg(immediately).arg(acc));
    });
    connect(m_svc, &PttService::releaseCallSignal, [r](long, int) { r->add(QStringLiteral("release")); });
    connect(m_svc, &PttService::changeMicrophoneMutedSignal,
            [r](bool muted) { r->add(muted ? QStringLiteral("mute") : QStringLiteral("unmute")); });
    connect(m_svc, &PttService::enableVideo,
            [r](bool on) { r->add(on ? QStringLiteral("video on") : QStringLiteral("video off")); });
    // What reaches the call pages.
    connect(m_sdk, &AbstractSoftphoneSDK::callIsMakingSignal,
            [r](QString peer, int) { r->add(QStringLiteral("pages making ") + peer); });
    connect(m_sdk, &AbstractSoftphoneSDK::callIsIncomingSignal,
            [r](QString peer, QString, bool, int, long, QString) { r->add(QStringLiteral("pages incoming ") + peer); });
    connect(m_sdk, &AbstractSoftphoneSDK::callIsAnswerdSignal,
            [r](QString peer, int) { r->add(QStringLiteral("pages answered ") + peer); });
    connect(m_sdk, &AbstractSoftphoneSDK::callIsEndedSignal,
            [r](QString peer, int, int cause) { r->add(QStringLiteral("pages ended %1 %2").arg(peer).arg(cause)); });

    // Before any registration the pages show the server as gone.
    QVERIFY(waitStatus(PTTServiceStatus::STATE_ERROR, QStringLiteral("服务器断开")));
}

void tst_PttService::cleanupTestCase()
{
    // As the program quits, while the servers are still there: the service's queue and the SIP
    // adapter stop, and their threads end before main returns. Jobs still queued (the registrations
    // of bindingWhileAdapterCallbacksFire) are dropped, not left to run past the test's objects.
    QVERIFY(threadNames().contains(QStringLiteral("SoftphoneSDKThr")));
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(m_sdk->thread()->isFinished());
    // The thread has run its last code; the system takes a moment to drop it from the list.
    QTRY_VERIFY2_WITH_TIMEOUT(!threadNames().contains(QStringLiteral("SoftphoneSDKThr")),
                              qPrintable(threadNames().join(',')), kSipTimeoutMs);
    for (Peer *p : {&m_bridge, &m_callee, &m_caller})
        p->lib.reset();
    m_registrar.stop();
    logcapture::uninstall();
}

void tst_PttService::init()
{
    for (Peer *p : {&m_bridge, &m_callee, &m_caller})
        p->log.clear();
    m_emitted.clear();
    m_tones.clear();
}

void tst_PttService::cleanup()
{
    m_callee.releaseAll();
    m_caller.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_callee.live() == 0 && m_caller.live() == 0, kSipTimeoutMs);
    if (m_svc->settingsStore() != m_store)
        m_svc->setSettingsStore(m_store);
}

void tst_PttService::statusTable_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("not connected") << false << 5 << int(PTTServiceStatus::STATE_ERROR) << "服务器断开";
    for (int state = 0; state <= 4; ++state)
        QTest::addRow("state %d", state) << true << state << int(PTTServiceStatus::STATE_TRING) << "正在连接";
    QTest::newRow("state 5") << true << 5 << int(PTTServiceStatus::STATE_READY) << "正常";
    QTest::newRow("state 6") << true << 6 << int(PTTServiceStatus::STATE_ERROR) << "断开";
    QTest::newRow("other") << true << 9 << int(PTTServiceStatus::STATE_NULL) << "未知";
}

void tst_PttService::statusTable()
{
    QFETCH(bool, connected);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(QString, text);
    PTTServiceStatus s;
    PttService::describeStatus(connected, state, &s);
    QCOMPARE(int(s.status()), status);
    QCOMPARE(s.text(), text);
}

void tst_PttService::channelFailuresInWords_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("said");
    const auto refused
        = [](const char *code) { return PttService::tr("频道拒绝了呼叫（%1）").arg(QLatin1String(code)); };
    const auto silent = [](const char *code) { return PttService::tr("频道无应答（%1）").arg(QLatin1String(code)); };
    QTest::newRow("declined") << 603 << "Decline" << refused("603 Decline");
    QTest::newRow("busy") << 486 << "Busy Here" << refused("486 Busy Here");
    QTest::newRow("no such channel") << 404 << "" << refused("404");
    QTest::newRow("timed out") << 408 << "Request Timeout" << silent("408 Request Timeout");
    QTest::newRow("unavailable") << 480 << "Temporarily Unavailable" << silent("480 Temporarily Unavailable");
    QTest::newRow("normal end") << 200 << "OK" << QString();
    QTest::newRow("no cause") << 0 << "" << QString();
}

// Why the channel's last call failed is what the status says while the service dials again, and
// once it gave up; a normal end says nothing of its own.
void tst_PttService::channelFailuresInWords()
{
    QFETCH(int, cause);
    QFETCH(QString, reason);
    QFETCH(QString, said);
    QCOMPARE(PttService::failureOf(cause, reason), said);
    PTTServiceStatus s;
    PttService::describeStatus(true, 1, &s, false, said);
    QCOMPARE(s.status(), PTTServiceStatus::STATE_TRING);
    QCOMPARE(s.text(), said.isEmpty() ? QStringLiteral("正在连接") : said);
    PttService::describeStatus(true, 6, &s, false, said);
    QCOMPARE(s.status(), PTTServiceStatus::STATE_ERROR);
    QCOMPARE(s.text(), said.isEmpty() ? QStringLiteral("断开") : said);
    // Paused for the user's call, whatever failed before.
    PttService::describeStatus(true, 6, &s, true, said);
    QCOMPARE(s.status(), PTTServiceStatus::STATE_IDLE);
    QCOMPARE(s.text(), QStringLiteral("通话期间暂停"));
}

void tst_PttService::withoutAStore()
{
    m_svc->setSettingsStore(nullptr);
    QCOMPARE(m_svc->getInteractiveChannelID(), -1);
    QCOMPARE(m_svc->getPttMod(), -1);
    QCOMPARE(m_svc->getWatchers(), QStringList());
    QVERIFY(!m_svc->existWatcher(7));
    QSignalSpy modChanged(m_svc, &PttService::pttModChanged);
    QSignalSpy channelChanged(m_svc, &PttService::interactiveChannelIDChanged);
    m_svc->setPttMod(101);
    QCOMPARE(m_svc->getPttMod(), -1);

    const int started = logcapture::count(QStringLiteral("PttService::doStarted jobPaused:"));
    const int lookups = m_meeting.requestCount(kById);
    m_svc->setInteractiveChannelID(5);
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("PttService::doStarted jobPaused:")) > started,
                             kSipTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(m_meeting.requestCount(kById), lookups);
    QCOMPARE(modChanged.count(), 0);
    QCOMPARE(channelChanged.count(), 0);

    m_svc->setPttKeyCode(66);
    emit m_os->keyEvent(66, 0);
    QTest::qWait(200);
    QVERIFY(m_tones.isEmpty());
    QCOMPARE(m_emitted.count(QStringLiteral("unmute")), 0);
}

void tst_PttService::storeKeepsChannelsNotPasswords()
{
    QSignalSpy modChanged(m_svc, &PttService::pttModChanged);
    QSignalSpy channelChanged(m_svc, &PttService::interactiveChannelIDChanged);
    m_svc->setPttMod(101);
    QCOMPARE(m_svc->getPttMod(), 101);
    m_svc->setPttMod(-1);
    QCOMPARE(m_svc->getPttMod(), 101);
    QCOMPARE(modChanged.count(), 1);

    // Not registered yet: the channel is chosen, nothing is dialled.
    m_svc->setInteractiveChannelID(7);
    QCOMPARE(channelChanged.count(), 1);
    const int started = logcapture::count(QStringLiteral("PttService::doStarted confID: 7"));
    m_svc->setInteractiveChannelID(7);
    QCOMPARE(channelChanged.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("PttService::doStarted confID: 7")) > started,
                             kSipTimeoutMs);
    QCOMPARE(m_svc->getInteractiveChannelID(), 7);

    m_svc->setPttAccount(QStringLiteral("http://127.0.0.1:1"), kUser, QStringLiteral("secret-meeting"), false, 2);
    m_svc->setSIPAccount(QStringLiteral("127.0.0.1"), 5060, kUser, QStringLiteral("secret-sip"), -1,
                         QStringLiteral("voicewire.test"), true, QString(), false, QString());
    m_svc->addAsWatcher(9);
    m_svc->addAsWatcher(9);
    m_svc->setPttKeyCode(66);
    const QString path = PttSettingsStore::filePath();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    QVERIFY2(!content.contains("secret"), content.constData());
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QCOMPARE(m_svc->getWatchers(), QStringList {QStringLiteral("9")});

    // Watched channels match by their exact text.
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("watchers"),
                     QStringList {QStringLiteral("07"), QStringLiteral(" 8"), QStringLiteral("9")});
    }
    QVERIFY(!m_svc->existWatcher(7));
    QVERIFY(!m_svc->existWatcher(8));
    QVERIFY(m_svc->existWatcher(9));
    m_svc->removeWatcher(9);
    QVERIFY(!m_svc->existWatcher(9));

    // A damaged file is moved aside; the channel reads as none until chosen again.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nwatchers=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    file.close();
    QCOMPARE(m_svc->getWatchers(), QStringList());
    QCOMPARE(m_svc->getInteractiveChannelID(), -1);
    const QStringList aside = QFileInfo(path).dir().entryList({QStringLiteral("pttsettings.ini.broken-*")});
    QCOMPARE(aside.size(), 1);
    m_svc->setInteractiveChannelID(7);
    m_svc->setPttKeyCode(66);
    QCOMPARE(m_svc->getInteractiveChannelID(), 7);
}

void tst_PttService::channelJoinsAfterRegistration()
{
    // The channel chosen before the user signs in.
    m_svc->setInteractiveChannelID(7);
    m_bridge.mode = Peer::Answer;
    profiletest::registerAdapterAt(m_registrar, kUser);
    // Registered, the channel is still being looked for.
    QVERIFY(waitStatus(PTTServiceStatus::STATE_TRING, QStringLiteral("正在连接")));
    MeetingEngine::Instance()->registerMeeting(m_meeting.baseUrl(), kUser, QStringLiteral("pw"), m_registrar.domain());
    m_signedIn = true;
    QVERIFY(m_meeting.waitForRequests(kById, 1));
    QCOMPARE(m_meeting.form(kById), (MeetingServer::Form {{"token", "tok"}, {"conf_id", "7"}}));
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY, QStringLiteral("正常")));
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.live(), 1, kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_emitted.count(QStringLiteral("mute")), 1, kSipTimeoutMs);
    const QStringList emitted = m_emitted.entries();
    QVERIFY2(emitted.indexOf(QStringLiteral("video off")) >= 0
                 && emitted.indexOf(QStringLiteral("video off")) < emitted.indexOf(QStringLiteral("mute")),
             qPrintable(emitted.join('|')));
    QVERIFY2(emitted.filter(QStringLiteral("pages")).isEmpty(), qPrintable(emitted.join('|')));
    // The bridge sees the user's registered number.
    SipEventLog::Event incoming;
    QVERIFY(m_bridge.log.find(QStringLiteral("incoming"), &incoming));
    QVERIFY2(incoming.text.contains(kUser), qPrintable(incoming.text));
}

void tst_PttService::talkAndKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<int>("tones");
    QTest::newRow("push-to-talk key down") << 66 << 0 << "unmute" << 1;
    QTest::newRow("push-to-talk key up") << 66 << 1 << "mute" << 0;
    QTest::newRow("action 2") << 66 << 2 << "" << 0;
    QTest::newRow("another key") << 65 << 0 << "" << 0;
}

void tst_PttService::talkAndKeys()
{
    QFETCH(int, key);
    QFETCH(int, action);
    QFETCH(QString, emitted);
    QFETCH(int, tones);
    channelUp();
    m_emitted.clear();
    emit m_os->keyEvent(key, action);
    QTest::qWait(200);
    QCOMPARE(m_emitted.entries().join('|'), emitted);
    QCOMPARE(m_tones, tones ? QList<int> {2} : QList<int>());

    // From QML, whatever the key.
    m_emitted.clear();
    m_tones.clear();
    m_svc->startTalk();
    m_svc->endTalk();
    QCOMPARE(m_emitted.entries(), (QStringList {QStringLiteral("unmute"), QStringLiteral("mute")}));
    QCOMPARE(m_tones, QList<int> {2});
}

void tst_PttService::keyIgnoredOnChannelZeroAndWhenDown()
{
    channelUp();
    channelDown();
    m_emitted.clear();
    emit m_os->keyEvent(66, 0);
    QTest::qWait(200);
    QVERIFY(m_tones.isEmpty());

    // Channel 0 is joined like any other, but talks only from QML.
    holdReconnects(false);
    m_meeting.setJson(kById, roomReply(0, QStringLiteral("8001")));
    m_svc->setInteractiveChannelID(0);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    emit m_os->keyEvent(66, 0);
    QTest::qWait(200);
    QVERIFY(m_tones.isEmpty());
    QCOMPARE(m_emitted.count(QStringLiteral("unmute")), 0);

    m_meeting.setJson(kById, roomReply(7, QStringLiteral("8001")));
    m_svc->setInteractiveChannelID(7);
    // The change releases the call on channel 0; the reconnect joins channel 7.
    QTRY_VERIFY_WITH_TIMEOUT(m_meeting.form(kById).value(1).second == QLatin1String("7"), kSipTimeoutMs);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

void tst_PttService::twoStartJobsPlaceOneCall()
{
    channelUp();
    channelDown();
    const int before = bridgeCalls();
    const int lookups = m_meeting.requestCount(kById);
    m_bridge.mode = Peer::Answer;
    m_svc->startJob();
    m_svc->startJob();
    QVERIFY(m_meeting.waitForRequests(kById, lookups + 2));
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    QTest::qWait(1000);
    QCOMPARE(bridgeCalls(), before + 1);
    QCOMPARE(m_bridge.live(), 1);
    holdReconnects(false);
}

// A drop arms a reconnect; the user's channel choice (or a return to the foreground) brings the
// channel back before it comes due. When it does, the call it was meant to bring is already up.
void tst_PttService::reconnectComingDueAfterTheRejoinKeepsTheChannel()
{
    channelUp();
    const int bridged = bridgeCalls();
    const int asked = m_delays.size();
    m_reconnectWaitMs = 3000;
    m_bridge.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_delays.size() > asked, kSipTimeoutMs);
    const int reconnects = logcapture::count(QStringLiteral("PttService::reconnectJob"));
    const int passedBy = logcapture::count(QStringLiteral("the reconnect is not needed"));
    m_svc->startJob();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    m_emitted.clear();
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("PttService::reconnectJob")) > reconnects, kSipTimeoutMs);
    // Either the reconnect's start job passes by, or it releases the channel.
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("the reconnect is not needed")) > passedBy
                                 || m_emitted.countStarting(QStringLiteral("release")) > 0,
                             kSipTimeoutMs);
    QCOMPARE(m_emitted.countStarting(QStringLiteral("release")), 0);
    QCOMPARE(bridgeCalls(), bridged + 1);
    QCOMPARE(m_bridge.live(), 1);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    holdReconnects(false);
}

void tst_PttService::joinNumbersThatAreNotDialled_data()
{
    QTest::addColumn<QString>("joinNumber");
    QTest::newRow("a SIP address") << "8001@evil.example";
    QTest::newRow("a blank") << "80 01";
    QTest::newRow("empty") << "";
    QTest::newRow("a line break at the end") << "8001\n";
    QTest::newRow("CR LF at the end") << "8001\r\n";
    QTest::newRow("a control character") << "80\x01"
                                            "01";
}

void tst_PttService::joinNumbersThatAreNotDialled()
{
    QFETCH(QString, joinNumber);
    channelUp();
    channelDown();
    m_emitted.clear();
    m_meeting.setJson(kById, roomReply(7, joinNumber));
    const int warned = logcapture::count(QStringLiteral("has no dialable join number"));
    m_svc->startJob();
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("has no dialable join number")), warned + 1,
                              kSipTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(m_emitted.countStarting(QStringLiteral("dial")), 0);
    m_meeting.setJson(kById, roomReply(7, QStringLiteral("8001")));
    holdReconnects(false);
}

void tst_PttService::userCallGivesWayAndRejoins()
{
    channelUp();
    const int bridged = bridgeCalls();
    m_callee.mode = Peer::Answer;
    placeUserCall(m_callee.user);
    // The channel goes first; then the user's call, with immediately set, on the user's account.
    QTRY_COMPARE_WITH_TIMEOUT(m_callee.live(), 1, kSipTimeoutMs);
    QCOMPARE(m_bridge.live(), 0);
    QCOMPARE(m_emitted.count(QStringLiteral("release")), 1);
    QCOMPARE(m_emitted.count(QStringLiteral("dial 1003 1 0")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_emitted.count(QStringLiteral("pages making 1003")) == 1, kSipTimeoutMs);
    // Reconnects while the user talks do nothing.
    QTest::qWait(500);
    QCOMPARE(bridgeCalls(), bridged);

    m_callee.releaseAll();
    QTRY_COMPARE_WITH_TIMEOUT(bridgeCalls(), bridged + 1, kSipTimeoutMs);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    m_callee.mode = Peer::Idle;
}

void tst_PttService::userCallWithoutChannelReachesTheCallPages()
{
    channelUp();
    channelDown();
    m_callee.mode = Peer::Answer;
    placeUserCall(m_callee.user);
    QTRY_COMPARE_WITH_TIMEOUT(m_callee.live(), 1, kSipTimeoutMs);
    QCOMPARE(m_emitted.count(QStringLiteral("release")), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_emitted.count(QStringLiteral("pages answered 1003")) == 1, kSipTimeoutMs);
    QCOMPARE(m_emitted.count(QStringLiteral("pages making 1003")), 1);
    holdReconnects(false);
    m_callee.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_emitted.countStarting(QStringLiteral("pages ended 1003")) == 1, kSipTimeoutMs);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    m_callee.mode = Peer::Idle;
}

void tst_PttService::onlyTheLastOfTwoUserCallsIsDialled()
{
    channelUp();
    KorvanePhoneSDK *sdk = m_sdk;
    QMetaObject::invokeMethod(
        sdk,
        [sdk] {
            sdk->makeVoiceCall(QStringLiteral("1003"), false, 0);
            sdk->makeVoiceCall(QStringLiteral("1004"), false, 0);
        },
        Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(m_caller.log.count(QStringLiteral("incoming")), 1, kSipTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(m_callee.log.count(QStringLiteral("incoming")), 0);
    QCOMPARE(m_emitted.countStarting(QStringLiteral("dial 1003")), 0);
    m_caller.releaseAll();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

void tst_PttService::userCallWhileTheChannelRings()
{
    channelUp();
    channelDown();
    m_bridge.mode = Peer::Ring;
    m_svc->startJob();
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.live(), 1, kSipTimeoutMs);
    // The service's own record of the channel call's end, taken as it dials the user's call. The
    // bridge's view is no measure: the end and the new call reach two phones by separate routes, so
    // on a busy machine the callee may ring before the bridge has taken the end in.
    const QString channelEnded = QStringLiteral("PttService::doCallIsReleased  \"%1\"").arg(kBridge);
    const int endedBefore = logcapture::count(channelEnded);
    // Shared: the service's worker may still be in the slot as the test returns.
    const auto endedAtDial = std::make_shared<std::atomic<int>>(-1);
    const QString callee = m_callee.user;
    const QMetaObject::Connection dialled = connect(
        m_svc, &PttService::makeVoiceCallNoBugSignal, m_svc,
        [endedAtDial, callee, channelEnded](QString dest, bool, long) {
            if (dest == callee)
                *endedAtDial = logcapture::count(channelEnded);
        },
        Qt::DirectConnection);
    const auto undial = qScopeGuard([dialled] { disconnect(dialled); });
    placeUserCall(m_callee.user);
    QTest::qWait(500);
    // Still ringing: the user's call waits for the channel call's end.
    QCOMPARE(m_callee.log.count(QStringLiteral("incoming")), 0);
    QCOMPARE(endedAtDial->load(), -1);
    const int ringing = m_bridge.incomingCall();
    QVERIFY(ringing >= 0);
    QVERIFY(m_bridge.lib->answerCall(0, ringing));
    QTRY_COMPARE_WITH_TIMEOUT(m_callee.log.count(QStringLiteral("incoming")), 1, kSipTimeoutMs);
    QCOMPARE(endedAtDial->load(), endedBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.live(), 0, kSipTimeoutMs);
    QCOMPARE(m_emitted.count(QStringLiteral("release")), 1);
    m_bridge.mode = Peer::Answer;
    holdReconnects(false);
    m_callee.releaseAll();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

void tst_PttService::refusedUserCallEndsThePause()
{
    channelUp();
    channelDown();
    const int bridged = bridgeCalls();
    m_bridge.mode = Peer::Answer;
    placeUserCall(QStringLiteral("sip:"));
    QTRY_VERIFY_WITH_TIMEOUT(m_emitted.count(QStringLiteral("pages ended sip: 487")) == 1, kSipTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(bridgeCalls(), bridged + 1, kSipTimeoutMs);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    holdReconnects(false);
}

void tst_PttService::incomingCallsPauseAndRejoin_data()
{
    QTest::addColumn<bool>("fromTheBridge");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a third party") << false << false;
    QTest::newRow("the dial string's own address") << true << false;
    QTest::newRow("the dial string's own address, answered") << true << true;
}

// The SIP layer turns away a second call from the address of a call it already has, so the call
// from the channel's own address comes while the channel is down; it must not pause for good.
void tst_PttService::incomingCallsPauseAndRejoin()
{
    QFETCH(bool, fromTheBridge);
    QFETCH(bool, answered);
    channelUp();
    if (fromTheBridge)
        channelDown();
    m_emitted.clear();
    Peer &from = fromTheBridge ? m_bridge : m_caller;
    const int bridged = bridgeCalls();
    const int call = from.lib->makeVoiceCall2(kUser, QString(), 0);
    QVERIFY(call >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(from.live(), 1, kSipTimeoutMs);
    // The service gives way: it says it is paused, and its channel call ends while the call rings
    // (the pause shows at once, the release follows from the service's queue).
    QVERIFY(waitStatus(PTTServiceStatus::STATE_IDLE, QStringLiteral("通话期间暂停")));
    QTRY_COMPARE_WITH_TIMEOUT(m_emitted.count(QStringLiteral("release")), fromTheBridge ? 0 : 1, kSipTimeoutMs);
    // A third party's call reaches the call pages; a call from the channel's address does not.
    QTRY_COMPARE_WITH_TIMEOUT(m_emitted.count(QStringLiteral("pages incoming ") + from.user), fromTheBridge ? 0 : 1,
                              kSipTimeoutMs);
    holdReconnects(false);
    QTest::qWait(500);
    QCOMPARE(bridgeCalls(), bridged);
    QCOMPARE(m_emitted.count(QStringLiteral("release")), fromTheBridge ? 0 : 1);
    if (answered) {
        // The user takes the call (as an armed meeting call is taken): it stays the user's, neither
        // muted as the channel's nor mistaken for it when it ends.
        int ownId = -1;
        {
            std::lock_guard<std::mutex> lock(logcapture::mutex());
            for (const QString &line : logcapture::lines()) {
                const int at = line.indexOf(QStringLiteral("PttService::callIsIncoming "));
                if (at >= 0 && line.contains(from.user))
                    ownId = line.section(QStringLiteral("call "), -1).trimmed().toInt();
            }
        }
        QVERIFY(ownId >= 0);
        KorvanePhoneSDK *sdk = m_sdk;
        QMetaObject::invokeMethod(
            sdk, [sdk, ownId] { sdk->answerCall(0, ownId); }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(from.log.find(QStringLiteral("answered")), kSipTimeoutMs);
        QTest::qWait(500);
        QCOMPARE(m_emitted.count(QStringLiteral("mute")), 0);
    }
    QVERIFY(from.lib->releaseCall(0, call));
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    QCOMPARE(m_bridge.live(), 1);
}

void tst_PttService::reconnectBackOff()
{
    channelUp();
    m_delays.clear();
    // Every rejoin is refused: the delays grow by a second up to 30.
    m_bridge.mode = Peer::Refuse;
    holdReconnects(false);
    m_bridge.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(m_delays.size() >= 32, 120000);
    QList<int> expected;
    for (int s = 1; s <= 32; ++s)
        expected.append(qMin(s, 30) * 1000);
    QCOMPARE(m_delays.mid(0, 32), expected);
    // An answered call starts again at one second.
    m_bridge.mode = Peer::Answer;
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    m_delays.clear();
    m_bridge.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(!m_delays.isEmpty(), kSipTimeoutMs);
    QCOMPARE(m_delays.first(), 1000);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

void tst_PttService::backgroundModeWaitsForTheForeground()
{
    channelUp();
    m_delays.clear();
    m_os->setBackground(true);
    const int bridged = bridgeCalls();
    m_bridge.releaseAll();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_ERROR, QStringLiteral("断开")));
    QTest::qWait(1000);
    QVERIFY(m_delays.isEmpty());
    QCOMPARE(bridgeCalls(), bridged);
    m_os->setBackground(false);
    emit m_os->appWasSentTobackground();
    emit m_os->resumeToForeground();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    QCOMPARE(bridgeCalls(), bridged + 1);
}

void tst_PttService::failedRoomLookupSaysWhy_data()
{
    QTest::addColumn<bool>("webPage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused by the service") << false << "gone";
    QTest::newRow("the web server's 404 page") << true << "HTTP 404 Not Found";
}

void tst_PttService::failedRoomLookupSaysWhy()
{
    QFETCH(bool, webPage);
    QFETCH(QString, reason);
    channelUp();
    channelDown();
    if (webPage)
        m_meeting.setReply(kById, FakeHttpServer::Reply::withStatus(404, "not found"));
    else
        m_meeting.setJson(kById, R"({"result":"failed","code":5000,"reason":"gone"})");
    const int lookups = m_meeting.requestCount(kById);
    const int reconnects = m_delays.size();
    m_svc->startJob();
    QVERIFY(m_meeting.waitForRequests(kById, lookups + 1));
    // Said as soon as the answer is in, and asked again later as after a dropped call (held here).
    QVERIFY(waitStatus(PTTServiceStatus::STATE_ERROR, PttService::tr("频道所在的会议查询失败（%1）").arg(reason)));
    QTRY_COMPARE_WITH_TIMEOUT(m_delays.size(), reconnects + 1, kSipTimeoutMs);
    QCOMPARE(m_meeting.requestCount(kById), lookups + 1);
    QCOMPARE(m_bridge.live(), 0);
    m_meeting.setJson(kById, roomReply(7, QStringLiteral("8001")));
    holdReconnects(false);
    m_svc->startJob();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

void tst_PttService::registrationRejoinsByDialStringLength_data()
{
    QTest::addColumn<QString>("joinNumber");
    QTest::addColumn<bool>("rejoins");
    QTest::newRow("six characters") << "8001" << true;
    QTest::newRow("five characters") << "801" << false;
}

// A room that arrives while unregistered is kept; the next registration joins it when its dial
// string is long enough.
void tst_PttService::registrationRejoinsByDialStringLength()
{
    QFETCH(QString, joinNumber);
    QFETCH(bool, rejoins);
    channelUp();
    channelDown();
    const long accId = 0;
    m_svc->sipDisconnected(accId);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_ERROR, QStringLiteral("服务器断开")));
    m_meeting.setJson(kById, roomReply(7, joinNumber));
    const int lookups = m_meeting.requestCount(kById);
    m_svc->startJob();
    QVERIFY(m_meeting.waitForRequests(kById, lookups + 1));
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("getJoinNum: \"") + joinNumber + "\"") > 0,
                             kSipTimeoutMs);
    m_meeting.setJson(kById, roomReply(7, QStringLiteral("8001")));
    const int started = logcapture::count(QStringLiteral("PttService::startJob"));
    m_svc->sipConnected(accId);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_TRING));
    if (rejoins) {
        QVERIFY(m_meeting.waitForRequests(kById, lookups + 2));
        QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    } else {
        QTest::qWait(1000);
        QCOMPARE(logcapture::count(QStringLiteral("PttService::startJob")), started);
        QCOMPARE(m_meeting.requestCount(kById), lookups + 1);
    }
    holdReconnects(false);
}

void tst_PttService::registrationWithoutAccountFile()
{
    channelUp();
    channelDown();
    PhoneSettings::instance()->resetAccConfileToFile();
    const int critical = logcapture::count(QStringLiteral("load sip account failed ptt service will not work!!"));
    m_svc->sipDisconnected(0);
    m_svc->sipConnected(0);
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("load sip account failed ptt service will not work!!")),
                              critical + 1, kSipTimeoutMs);
    // Still counted as registered: the rejoin follows.
    holdReconnects(false);
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
}

// The adapter calls the service under its hook-table lock while the main thread binds a room under
// that same lock: neither waits for the other, and the registration's account load, which waits
// for the main thread, ends too.
void tst_PttService::bindingWhileAdapterCallbacksFire()
{
    channelUp();
    MeetingRoom room;
    {
        // The reply's room, as the engine hands it over.
        QSignalSpy ready(MeetingEngine::Instance(), &MeetingEngine::conferenceInfoRemoteReady);
        MeetingEngine::Instance()->getConferencRemote(7);
        QVERIFY(ready.wait(kSipTimeoutMs));
        room = ready.first().first().value<MeetingRoom>();
    }
    std::atomic<bool> done {false};
    KorvanePhoneSDK *sdk = m_sdk;
    std::thread callbacks([sdk, &done] {
        for (int i = 0; i < 50; ++i) {
            sdk->sipConnected(0);
            sdk->callMediaAnnounce(QStringLiteral("558001"), MediaInfo::MEDIA_AUDIO, 1, 0);
        }
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) {
        m_svc->conferenceInfoRemoteReadySlot(room);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
    callbacks.join();
    QVERIFY(waitStatus(PTTServiceStatus::STATE_READY));
    QCOMPARE(m_bridge.live(), 1);
}

FD_TEST_MAIN(tst_PttService)
#include "tst_pttservice.moc"
