/*
 * Drives the telephony adapter, which lives on a thread of its own, against a registrar and three
 * peer phones, and checks what it reports. A test posts its request to the adapter's thread
 * through onSdk. The adapter's signals land in m_signals straight from the emitting thread, and
 * the test then waits for the outcome there, in the peers' event logs, in the captured log or in
 * the recorded platform calls. The tests share one adapter and run in declaration order:
 * registration leaves 1001 signed in for the call tests, hookTable leaves hooks bound, and
 * exitEndsTheSipThreads ends the adapter's thread, so it has to stay last.
 */
#include "ImAdapterTestSupport.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "SipEventLog.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"
#include "ThreadNames.h"
#include <voicewire/LibConfig.h>
#include <voicewire/Softphone_lib.h>

#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/callstats.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "korvanephoneimpl/userinfo.h"
#include "qmlboundary.h"
#include "softphonemanager/softphonemanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// A bound for each SIP step, as the SIP layer's own tests have it: on a loaded machine under the
// sanitizers one answer can take many seconds (18 s seen for a third party's answer to reach its
// caller, with two suites and eight busy loops on eight cores).
constexpr int kSipTimeoutMs = 60000;

// The adapter's signals, recorded on whatever thread emits them.
class SignalRecord
{
public:
    // Runs on the thread that emits the signal while the main thread may be polling in wait(),
    // hence the lock around the append.
    void add(const QString &name, const QVariantList &args)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append({name, args});
    }
    // A test that needs a second signal of the same name calls this first, because wait() is
    // satisfied by entries recorded before it was called.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }
    // Returns a copy, in the order of recording, so callers can go through it without holding the
    // lock while the adapter goes on emitting.
    QList<QVariantList> of(const QString &name) const
    {
        QMutexLocker lock(&m_mutex);
        QList<QVariantList> found;
        for (const auto &e : m_entries)
            if (e.first == name)
                found.append(e.second);
        return found;
    }
    int count(const QString &name) const { return of(name).size(); }
    // Waits for the first such signal that passes the filter.
    bool wait(const QString &name, QVariantList *args = nullptr,
              const std::function<bool(const QVariantList &)> &filter = {}, int timeoutMs = kSipTimeoutMs) const
    {
        // Each poll goes through the recorded signals again from the oldest, so the earliest match
        // wins even if it was there before the wait began. The filter runs on the copy made by
        // of(), outside the lock. qWaitFor serves the main thread's events between polls, which
        // the parts of the test living on that thread depend on.
        QVariantList found;
        const bool ok = QTest::qWaitFor(
            [&] {
                for (const QVariantList &a : of(name)) {
                    if (!filter || filter(a)) {
                        found = a;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        // On a timeout the caller's list is left as it was, so a test has to check the result
        // before it reads the arguments.
        if (ok && args)
            *args = found;
        return ok;
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable QMutex m_mutex;
    // One list for all names, so the order between different signals is kept as well; of() picks
    // out one name.
    QList<QPair<QString, QVariantList>> m_entries;
};

// One far end of a call: a test phone with its own library, signed in at the same registrar as the
// adapter. The user number has to be set before start(), since that is what gets registered.
struct Peer : SipTestPhone
{
    bool start(const KamailioRegistrar &registrar)
    {
        create();
        return registerAt(registrar, registrar.password());
    }
};

// A second consumer of calls, bound into the hook table.
class RecordingHook : public CallBug
{
public:
    // Answers true for each request and places no call itself. hookTable relies on that:
    // makeVoiceCall succeeds there while no peer rings.
    bool bugMakeVoiceCall(QString dest, bool, long) override
    {
        QMutexLocker lock(&m_mutex);
        requests.append(dest);
        return true;
    }
    void bugcallIsReleased(QString peer, int, int, QString, long) override
    {
        QMutexLocker lock(&m_mutex);
        released.append(peer);
    }
    void bugcallIsIncoming(QString info, int, long) override
    {
        QMutexLocker lock(&m_mutex);
        incoming.append(info);
    }
    QStringList requestsSeen() const
    {
        QMutexLocker lock(&m_mutex);
        return requests;
    }
    QStringList releasedSeen() const
    {
        QMutexLocker lock(&m_mutex);
        return released;
    }

private:
    // The adapter's events fill the lists while the main thread reads them, so writers and readers
    // both take this lock and the readers return copies.
    mutable QMutex m_mutex;
    QStringList requests, released, incoming;
};


// A registrar on loopback UDP that holds every REGISTER until the test lets it answer, so that a
// sign-out can be asked while the registration is still in flight. Once released it accepts every
// REGISTER at once, echoing the asked lifetime.
class HeldRegistrar : public QObject
{
public:
    // Binds to port 0, so the system picks a free port. port() therefore has no useful value until
    // this has succeeded.
    bool start()
    {
        connect(&m_socket, &QUdpSocket::readyRead, this, &HeldRegistrar::read);
        return m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    quint16 port() const { return m_socket.localPort(); }
    // Counts datagrams, not registrations: SIP over UDP repeats an unanswered request, so one held
    // REGISTER may be counted several times. Tests can ask for more than none, not for an exact
    // number.
    int registers() const { return m_registers.size(); }
    // REGISTERs that take the binding back (a lifetime of 0).
    int unregistrations() const
    {
        // A binding is taken back either by an Expires header of 0 or by expires=0 on the contact.
        // "Expires: 0" matches, and the \s* before the line end takes up the carriage return;
        // "Expires: 3600" does not match, as the value has to begin with 0 and end there. In the
        // contact form the \b does the same work, and since the dot stops at a line end the
        // parameter has to stand on the contact's own line.
        static const QRegularExpression zero(QStringLiteral("^(expires:\\s*0\\s*$|(contact|m):.*;\\s*expires=0\\b)"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::MultilineOption);
        return int(std::count_if(m_registers.begin(), m_registers.end(), [](const QByteArray &r) {
            return zero.match(QString::fromUtf8(r)).hasMatch();
        }));
    }
    // The flag is set before the backlog is answered, so a REGISTER read from then on is answered
    // directly and is not put on a list that has just been emptied. Reading and releasing both
    // happen on the main thread, so no datagram can come in between the loop and the clear.
    void release()
    {
        m_answering = true;
        for (const QNetworkDatagram &d : qAsConst(m_held))
            answer(d);
        m_held.clear();
    }

private:
    void read()
    {
        // One readyRead may stand for several datagrams, and Qt gives no further one while some
        // are left unread. The loop therefore has to drain the socket, or later REGISTERs would go
        // unnoticed.
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            // Other datagrams get no answer and are not counted.
            if (!d.data().startsWith("REGISTER "))
                continue;
            m_registers.append(d.data());
            if (m_answering)
                answer(d);
            else
                m_held.append(d);
        }
    }
    void answer(const QNetworkDatagram &request)
    {
        QByteArray reply = "SIP/2.0 200 OK\r\n";
        const QList<QByteArray> lines = request.data().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                break;
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "via" || name == "v" || name == "from" || name == "f" || name == "call-id" || name == "i"
                || name == "cseq" || name == "contact" || name == "m" || name == "expires")
                reply += line + "\r\n";
            else if (name == "to" || name == "t")
                reply += line + (line.contains(";tag=") ? "" : ";tag=held") + "\r\n";
        }
        // There is no body; the second line break is the empty line that closes the headers.
        reply += "Content-Length: 0\r\n\r\n";
        // makeReply turns the sender's address and port into the destination, which is why whole
        // datagrams are held and not just their data.
        m_socket.writeDatagram(request.makeReply(reply));
    }

    QUdpSocket m_socket;
    bool m_answering = false;
    // Requests waiting for release(), in the order they came, each with the sender's address.
    QList<QNetworkDatagram> m_held;
    // Each REGISTER received, whether answered or still held; registers() and unregistrations()
    // count from it.
    QList<QByteArray> m_registers;
};
} // namespace

// Qt Test runs the slots as they are declared, and their places matter. The push payload and
// stored account tests expect the behaviour of a first start, which ends with the 403 row of
// registration. The tests that look for "making" and "ended" have to come before hookTable,
// because bound hooks take over makeVoiceCall and a bound address keeps its call events from those
// signals.
class TestKorvanePhoneSDK : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void smallRecordsAndState();
    void qmlReadsStatesAndCallsHooks();
    void filterSipAddr_data();
    void filterSipAddr();
    void pushPayloadOpensTheConversation();
    void storedAccountWaitsForSignIn();
    void refusedRegistrationRetriesOnce();
    void registration_data();
    void registration();
    void callWithPeer();
    void releaseCauses_data();
    void releaseCauses();
    void uncallableAddressGives487();
    void incomingCalls();
    void redirectIncomingCall();
    void devicesCodecsAndPresence();
    void playFileToCall();
    void powerCycle();
    void offlineReadinessReachesThePushBridge();
    void platformHooks();
    void threadsShareTheAdapter();
    void hookTable();
    void signOutWhileRegistering();
    void exitEndsTheSipThreads();

private:
    bool onSdk(const std::function<bool()> &fn);
    AcccConfig account(const QString &user, const QString &password, bool withServer = true) const;
    void registerAs(const QString &user, const QString &password);
    int dialAndAnswer(Peer &callee, int *calleeId);
    void connectSignals();

    KamailioRegistrar m_registrar {QStringLiteral("pw-4711")};
    QTemporaryDir m_install;
    Peer m_b, m_c, m_prefixed;
    // Set once in initTestCase and not owned here. Its methods that use the SIP library are called
    // through onSdk, while setAccStore, getAccStore and the state getters are also called straight
    // from the main thread.
    KorvanePhoneSDK *m_sdk = nullptr;
    RecordingOSProduct *m_os = nullptr;
    // The lambdas made in connectSignals hold this member's address and write to it from the
    // adapter's thread.
    SignalRecord m_signals;
};

// Runs fn on the adapter's thread and gives its result back. The caller is blocked meanwhile, so
// fn may capture locals by reference, but nothing on the main thread is served until it returns.
// It would deadlock if called from the adapter's own thread, and it needs that thread's event
// loop, so it cannot be used once the thread has ended. Signals that fn emits directly are already
// in m_signals when this returns.
bool TestKorvanePhoneSDK::onSdk(const std::function<bool()> &fn)
{
    bool result = false;
    QMetaObject::invokeMethod(
        m_sdk, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Fills an account for the test registrar. Without a server the SIP host stays empty while the
// rest, including the IM host, is set; refusedRegistrationRetriesOnce uses that form.
AcccConfig TestKorvanePhoneSDK::account(const QString &user, const QString &password, bool withServer) const
{
    AcccConfig acc;
    acc.sip.serverAddr = withServer ? m_registrar.host() : QString();
    acc.sip.port = m_registrar.port();
    acc.sip.domain = m_registrar.domain();
    acc.sip.userID = user;
    acc.sip.userPWD = password;
    acc.sip.authWithDomain = true;
    // Copied once the SIP part is complete, so the IM part has the same user, password, domain and
    // port; a SIP field set after this line would be missing from it. Then the IM host alone is
    // replaced.
    acc.im = acc.sip;
    acc.im.serverAddr = QStringLiteral("127.0.0.1");
    return acc;
}

// registerToServer is given an empty host and port 0, so the server to register at comes from the
// account stored just before; the two steps cannot change places. The result is dropped, and
// callers learn the outcome from registerSipStatus.
void TestKorvanePhoneSDK::registerAs(const QString &user, const QString &password)
{
    m_sdk->setAccStore(account(user, password));
    onSdk([=] { return m_sdk->registerToServer(QString(), 0, user, password, m_registrar.domain()); });
}

// Gives each adapter signal a short name that the tests look for, with its arguments in the
// signal's own order; a test reads them by position, such as value(1) of "making" for the call's
// id.
void TestKorvanePhoneSDK::connectSignals()
{
    AbstractSoftphoneSDK *s = m_sdk;
    using A = AbstractSoftphoneSDK;
    SignalRecord *r = &m_signals;
    // Connections without a context object are direct: each lands on the emitting thread.
    connect(s, &A::registerSipStatus, [r](bool ok, QString info, int code) {
        r->add("registerSipStatus", {ok, info, code});
    });
    connect(s, &A::callIsMakingSignal, [r](QString peer, int id) { r->add("making", {peer, id}); });
    connect(s, &A::callIsAnswerdSignal, [r](QString peer, int id) { r->add("answered", {peer, id}); });
    connect(s, &A::callMediaIsRuningSignal, [r](QString peer, int id) { r->add("running", {peer, id}); });
    connect(s, &A::callIsEndedSignal, [r](QString peer, int id, int cause) { r->add("ended", {peer, id, cause}); });
    connect(s, &A::callIsIncomingSignal, [r](QString peer, QString name, bool video, int id, long acc, QString head) {
        // The long is cast because QVariant has no constructor of its own for it and the choice
        // between the others would be ambiguous. Comparisons therefore have to use qlonglong as
        // well, as playFileToCall does.
        r->add("incoming", {peer, name, video, id, qlonglong(acc), head});
    });
    connect(s, &A::inComingCallHasVideo, [r](QString peer, int id) { r->add("hasVideo", {peer, id}); });
    connect(s, &A::inComingCallHasOnlyVoice, [r](QString peer, int id) { r->add("onlyVoice", {peer, id}); });
    connect(s, &A::phoneSettingResponseSignal, [r](unsigned int type, QVariant v) { r->add("setting", {type, v}); });
    connect(s, &A::phoneCodecsChangeSignal, [r](QVariant v) { r->add("codecs", {v}); });
    connect(s, &A::currentCodecInfoChangeSignal, [r](QVariant v) { r->add("currentCodec", {v}); });
    connect(s, &A::sipBuddyState, [r](QString buddy, int code, long acc) {
        r->add("buddy", {buddy, code, qlonglong(acc)});
    });
    connect(s, &A::enterAppByMessage, [r](QString from, bool group) { r->add("enterApp", {from, group}); });
    connect(s, &A::playFileToCallSignal, [r](QString file, int id, long acc) {
        r->add("playFile", {file, id, qlonglong(acc)});
    });
}

// Log capture comes first so that the line initSDK writes at the adapter's start is caught and can
// be counted below.
void TestKorvanePhoneSDK::initTestCase()
{
    logcapture::install();
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::prepareSipRoad(m_install.path()));

    QVERIFY(m_registrar.start());
    m_b.user = QStringLiteral("1002");
    m_c.user = QStringLiteral("1003");
    m_prefixed.user = QStringLiteral("+86251003");
    // The peers are started together and waited for in a second loop, so their registrations run
    // side by side instead of one after the other.
    for (Peer *p : {&m_b, &m_c, &m_prefixed})
        QVERIFY(p->start(m_registrar));
    for (Peer *p : {&m_b, &m_c, &m_prefixed})
        QTRY_VERIFY_WITH_TIMEOUT(p->log.find(QStringLiteral("connected")), kSipTimeoutMs);

    // The adapter asks the platform from its constructor on.
    m_os = RecordingOSProduct::install();
    QVERIFY(m_os);
    // Asking for an existing instance must not make one. Only the next call creates the adapter,
    // and from then on both functions give the same object.
    QVERIFY(!SoftPhoneSDKFactory::existingSoftphoneSDKInstance());
    AbstractSoftphoneSDK *sdk = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    QVERIFY(sdk);
    QCOMPARE(SoftPhoneSDKFactory::existingSoftphoneSDKInstance(), sdk);
    QCOMPARE(SoftPhoneSDKFactory::getSoftphoneSDKInstace(), sdk);
    QCOMPARE(sdk->getSDKInfo(), QStringLiteral("KorvanePhoneSDK"));
    QCOMPARE(sdk->thread()->objectName(), QStringLiteral("SoftphoneSDKThread"));
    m_sdk = KorvanePhoneSDK::instace();
    QCOMPARE(static_cast<AbstractSoftphoneSDK *>(m_sdk), sdk);
    connectSignals();
    // initSDK ran first thing on the thread; a first start registers nothing by itself.
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("m_firstInit:")), 1, kSipTimeoutMs);
    QCOMPARE(sdk->getSdkState(), AbstractSoftphoneSDK::ONLINE_STATE);
}

void TestKorvanePhoneSDK::cleanupTestCase()
{
    // The IM sign-in that followed the SIP one is undone: the IM library's threads end before the
    // process does.
    emit imtest::im()->unRegisterToImServer();
    // The sign-out above reaches the IM adapter through its thread, so that thread's pending work
    // is let through before the releases are waited for.
    QVERIFY(imtest::flushAdapterThread());
    // Asked with no wait of its own and repeated, so the main thread's events are served between
    // the attempts.
    QTRY_VERIFY_WITH_TIMEOUT(KorvaneImSDK::waitForUnregistrations(0), kSipTimeoutMs);
    for (Peer *p : {&m_b, &m_c, &m_prefixed})
        p->lib.reset();
    m_registrar.stop();
    logcapture::uninstall();
}

// cleanup only asks for the release of leftover calls; here their end is waited for. The logs are
// emptied after that, as a late "released" or "ended" would otherwise be taken for an event of the
// next test.
void TestKorvanePhoneSDK::init()
{
    for (Peer *p : {&m_b, &m_c, &m_prefixed}) {
        if (p->lib)
            QTRY_VERIFY_WITH_TIMEOUT(p->lib->getAviableCalls().empty(), kSipTimeoutMs);
        p->log.clear();
    }
    if (m_sdk)
        QTRY_VERIFY_WITH_TIMEOUT(!onSdk([this] { return m_sdk->isSdkBusy(); }), kSipTimeoutMs);
    m_signals.clear();
}

void TestKorvanePhoneSDK::cleanup()
{
    // A failed test must not leave a call behind for the next one.
    for (Peer *p : {&m_b, &m_c, &m_prefixed})
        if (p->lib)
            for (const AviableCallInfo &call : p->lib->getAviableCalls())
                p->lib->releaseCall(0, call.callId);
}

void TestKorvanePhoneSDK::smallRecordsAndState()
{
    UserInfo offlineA, onlineZ, onlineB;
    offlineA.setID(QStringLiteral("a"));
    onlineZ.setID(QStringLiteral("z"));
    onlineZ.setOnline(true);
    onlineB.setID(QStringLiteral("b"));
    onlineB.setOnline(true);
    QList<UserInfo> members {offlineA, onlineZ, onlineB};
    // Online members come first and each group is ordered by ID: offline a, online z and online b
    // become b, z, a. The next check shows that equality leaves the user type out, since type 7
    // still compares equal.
    std::sort(members.begin(), members.end());
    QCOMPARE(members, (QList<UserInfo> {onlineB, onlineZ, offlineA}));
    UserInfo otherType = onlineB;
    otherType.setUserType(7);
    QVERIFY(otherType == onlineB);

    AbstractSoftphoneSDK base;
    QSignalSpy changed(&base, &AbstractSoftphoneSDK::sdkStateChanged);
    // A fresh object is already in this state, so setting it announces nothing. Of the two
    // OFFLINE_STATE calls that follow the first changes the state and the second does not, which
    // leaves the count at 1.
    base.setSdkState(AbstractSoftphoneSDK::NOT_CONFIRMED);
    QCOMPARE(changed.count(), 0);
    base.setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
    base.setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(AbstractSoftphoneSDK::getSdkStateText(AbstractSoftphoneSDK::OFFLINE_TO_ONLINE_STATE),
             QStringLiteral("OFFLINE_TO_ONLINE_STATE"));
    QCOMPARE(base.getSDKInfo(), QStringLiteral("AbstractSoftphoneSDK"));
    // No "extraHeads" in the user file: the built-in headers stand.
    QCOMPARE(AbstractSoftphoneSDK::getExtraHeads(), QStringLiteral("X-A:7989;X-T:xxxxxxxxxxxx"));

    QVERIFY(base.getPersonalData().isEmpty());
    base.setPersonalData(QStringLiteral("{\"nick\":\"安\"}"));
    // The settings hold the UTF-8 text in base64. The non-ASCII nick would come back damaged if
    // either direction used another encoding.
    QCOMPARE(QByteArray::fromBase64(SoftPhoneManager::s_value(QStringLiteral("PersonalData")).toByteArray()),
             QStringLiteral("{\"nick\":\"安\"}").toUtf8());
    // A second object has none of the first one's memory, so what it returns has been read back
    // from the settings.
    AbstractSoftphoneSDK reader;
    QCOMPARE(reader.getPersonalData().value(QStringLiteral("nick")).toString(), QStringLiteral("安"));
    // Personal data comes from the pages: a document that names a member twice is not taken.
    AbstractSoftphoneSDK twice;
    twice.setPersonalData(QStringLiteral("{\"nick\":[1],\"nick\":{\"a\":2}}"));
    QVERIFY(twice.getPersonalData().isEmpty());
    // Written to the settings directly, past setPersonalData, to show that a new object answers a
    // stored value it cannot use with empty data.
    SoftPhoneManager::s_setValue(QStringLiteral("PersonalData"), QStringLiteral("bm90IGpzb24="));
    AbstractSoftphoneSDK broken;
    QVERIFY(broken.getPersonalData().isEmpty());

    CallStats stats;
    // Data announced for id 3 without having been delivered leaves an empty string to pull.
    stats.mionitorDataAviable(3);
    QCOMPARE(stats.pullData(3), std::string());
}

void TestKorvanePhoneSDK::qmlReadsStatesAndCallsHooks()
{
    QmlBoundary::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\n"
        "import com.korvane.softphone 1.0\n"
        "import com.korvane.call 1.0\n"
        "QtObject {\n"
        "    property int online: PhoneSDK.ONLINE_STATE\n"
        "    property int backOnline: PhoneSDK.OFFLINE_TO_ONLINE_STATE\n"
        "    property CallClass hooks: CallClass {}\n"
        "    Component.onCompleted: { hooks.callFun(\"1002\"); hooks.setCaing(true); hooks.getRecord() }\n"
        "}\n",
        QUrl());
    // Component.onCompleted runs inside create(), so the three hook calls have been made before
    // the first property is compared.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("online").toInt(), int(AbstractSoftphoneSDK::ONLINE_STATE));
    QCOMPARE(root->property("backOnline").toInt(), int(AbstractSoftphoneSDK::OFFLINE_TO_ONLINE_STATE));
}

void TestKorvanePhoneSDK::filterSipAddr_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("number");
    QTest::newRow("prefixed sip") << "<sip:+86251001@h>"
                                  << "1001";
    QTest::newRow("named sip") << "\"Ann\" <sip:1002@voicewire.test;transport=udp>"
                               << "1002";
    QTest::newRow("bare sip") << "sip:1004@voicewire.test"
                              << "1004";
    QTest::newRow("tel") << "<tel:1002>"
                         << "1002";
    QTest::newRow("plain") << "1003"
                           << "1003";
    QTest::newRow("display name with @") << "ann@corp <sip:1005@voicewire.test>"
                                         << "1005";
    QTest::newRow("quoted name with @ and <") << "\"Ann <ann@corp>\" <sip:1006@voicewire.test>"
                                              << "1006";
    QTest::newRow("bare sip after a name with @") << "a@b sip:1007@voicewire.test"
                                                  << "1007";
    QTest::newRow("push-to-talk") << "pttcall____"
                                  << "pttcall____";
}

void TestKorvanePhoneSDK::filterSipAddr()
{
    QFETCH(QString, address);
    QFETCH(QString, number);
    QCOMPARE(KorvanePhoneSDK::filterSipAddr(address), number);
    QCOMPARE(KorvanePhoneSDK::filterIMAddr(QStringLiteral("u1@imhost")), QStringLiteral("u1"));
}

void TestKorvanePhoneSDK::pushPayloadOpensTheConversation()
{
    const QByteArray payload = QJsonDocument(QJsonObject {{"from", "1002@im.voicewire.test"}, {"isGroupTalk", true}})
                                   .toJson(QJsonDocument::Compact);
    onSdk([&] {
        // The first three are an empty text, the platform's placeholder and text that is not
        // base64. They must open nothing, so the count at the end is 1, from the fourth payload.
        m_sdk->enterAppByPushData(QString());
        m_sdk->enterAppByPushData(QStringLiteral("UNKNOWN"));
        m_sdk->enterAppByPushData(QStringLiteral("%%%not base64"));
        m_sdk->enterAppByPushData(QString::fromLatin1(payload.toBase64()));
        return true;
    });
    // On a first start the pages get it a moment later.
    QCOMPARE(m_signals.count("enterApp"), 0);
    QVariantList args;
    QVERIFY(m_signals.wait("enterApp", &args));
    QCOMPARE(args, (QVariantList {QStringLiteral("1002"), true}));
    QCOMPARE(m_signals.count("enterApp"), 1);
}

void TestKorvanePhoneSDK::storedAccountWaitsForSignIn()
{
    const AcccConfig stored = account(QStringLiteral("1001"), m_registrar.password());
    m_sdk->setAccStore(stored);
    QVERIFY(onSdk([this] { return m_sdk->initSDK(); }));
    // An event that must not happen can only be given time: three seconds in which a registration
    // by initSDK would have shown itself.
    QTest::qWait(3000);
    QCOMPARE(m_signals.count("registerSipStatus"), 0);

    // Without a password nothing is stored and nothing registers.
    QVERIFY(!onSdk([this] {
        return m_sdk->registerToServer(QString(), 0, QStringLiteral("1005"), QString(), QStringLiteral("other.test"));
    }));
    // The refused call named user 1005 and another domain, so a partly stored account would show
    // up in these comparisons.
    const AcccConfig after = m_sdk->getAccStore();
    QCOMPARE(after.sip.userID, stored.sip.userID);
    QCOMPARE(after.sip.userPWD, stored.sip.userPWD);
    QCOMPARE(after.sip.domain, stored.sip.domain);
    QCOMPARE(after.im.userID, stored.im.userID);
    // The password never reaches the log.
    QCOMPARE(logcapture::count(m_registrar.password()), 0);
}

// Each run of initSDK logs one "m_firstInit:" line, so counting those lines counts the retries.
void TestKorvanePhoneSDK::refusedRegistrationRetriesOnce()
{
    // A default profile without a SIP server: the layer refuses the account.
    m_sdk->setAccStore(account(QStringLiteral("1001"), m_registrar.password(), false));
    const int runsBefore = logcapture::count(QStringLiteral("m_firstInit:"));
    QElapsedTimer clock;
    clock.start();
    onSdk([this] {
        return m_sdk->registerToServer(QString(), 0, QStringLiteral("1001"), m_registrar.password(),
                                       m_registrar.domain());
    });
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("m_firstInit:")), runsBefore + 1, kSipTimeoutMs);
    // The clock started before the refused call, so this proves a real pause before the retry and
    // not an immediate second attempt.
    QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
    // That run registers nothing (first start), so nothing is refused again and no run follows.
    QTest::qWait(6500);
    QCOMPARE(logcapture::count(QStringLiteral("m_firstInit:")), runsBefore + 1);
    QCOMPARE(m_signals.count("registerSipStatus"), 0);
}

// The forbidden user comes last because its row changes how the adapter behaves from then on and
// ends with 1001 signed in by initSDK. The states are held as int, since the enum is not a type of
// the test table.
void TestKorvanePhoneSDK::registration_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    const int ready = ServerStatus::STATE_READY;
    const int down = ServerStatus::STATE_DISCONNECT;
    QTest::newRow("right password") << "1001"
                                    << "pw-4711" << true << 200 << ready << "";
    QTest::newRow("wrong password") << "1001"
                                    << "wrong" << false << 401 << down << "code=401";
    QTest::newRow("forbidden user") << KamailioRegistrar::forbiddenUser() << "pw-4711" << false << 403 << down
                                    << "code=403";
}

void TestKorvanePhoneSDK::registration()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(int, state);
    QFETCH(QString, reason);

    // Earlier rows and tests leave their lines in the log, so the counts are taken now and
    // compared as differences.
    const int unregisterLines = logcapture::count(QStringLiteral("purgeAccountSlot: unregistering"));
    const int purges = logcapture::count(QStringLiteral("purgeAccountSlot....:"));
    m_os->clear();
    registerAs(user, password);
    QVariantList args;
    QVERIFY(m_signals.wait("registerSipStatus", &args));
    QCOMPARE(args, (QVariantList {ok, QStringLiteral("%1@voicewire.test").arg(user), code}));
    // Presence opens with each registration and closes with a lost one.
    QVERIFY(m_os->calls().contains(QStringLiteral("initPushClient(%1|voicewire.test)").arg(user)));
    if (!ok)
        QVERIFY(m_os->count(QStringLiteral("unInitPushClient")) >= 1);
    // The signal is recorded on the emitting thread, possibly before the adapter has finished
    // changing its state, so state and reason are polled instead of being read once.
    QTRY_COMPARE(int(m_sdk->state()), state);
    if (!reason.isEmpty())
        QTRY_COMPARE(m_sdk->reason(), reason);
    QCOMPARE(m_sdk->getSdkState(), AbstractSoftphoneSDK::ONLINE_STATE);
    QCOMPARE(m_sdk->getAccStore().regOption, AcccConfig::REG_WITH_IM);
    if (code == 401) {
        // The right password again, so the refused one is not tried any more.
        m_signals.clear();
        registerAs(user, m_registrar.password());
        QVERIFY(m_signals.wait("registerSipStatus", &args));
        QCOMPARE(args.value(0).toBool(), true);
    }
    if (code != 403)
        return;

    // The purge that follows a 403 finds the account inactive: it unregisters nothing, but from now on
    // initSDK registers the stored account by itself.
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("purgeAccountSlot....:")), purges + 1, kSipTimeoutMs);
    QCOMPARE(logcapture::count(QStringLiteral("purgeAccountSlot: unregistering")), unregisterLines);
    // Without this the wait below would be satisfied at once by the 403 already recorded.
    m_signals.clear();
    m_sdk->setAccStore(account(QStringLiteral("1001"), m_registrar.password()));
    QVERIFY(onSdk([this] { return m_sdk->initSDK(); }));
    QVERIFY(m_signals.wait("registerSipStatus", &args));
    QCOMPARE(args, (QVariantList {true, QStringLiteral("1001@voicewire.test"), 200}));
    QTRY_COMPARE(m_sdk->state(), ServerStatus::STATE_READY);
    // The refused account goes: the later tests run with 1001 alone.
    QVERIFY(onSdk([this] { return m_sdk->unRegisterAll(1, false); }));
}

// Takes a call to the point where media runs. It returns the adapter's id for the call, or -1 if a
// step fails, and puts the peer's own id for the same call in *calleeId, which is written only
// once the peer rings. The two ids belong to different libraries and cannot be exchanged. "making"
// is looked for from the oldest record on, so the signals have to be clear of earlier calls.
int TestKorvanePhoneSDK::dialAndAnswer(Peer &callee, int *calleeId)
{
    // The account as the registration rows leave it; a function run alone registers it here.
    if (int(m_sdk->state()) != ServerStatus::STATE_READY) {
        registerAs(QStringLiteral("1001"), m_registrar.password());
        // The filter passes over a refusal recorded earlier and waits for a success.
        if (!m_signals.wait("registerSipStatus", nullptr, [](const QVariantList &a) { return a.value(0).toBool(); })
            || !QTest::qWaitFor([this] { return int(m_sdk->state()) == ServerStatus::STATE_READY; }, kSipTimeoutMs))
            return -1;
    }
    onSdk([&] { return m_sdk->makeVoiceCall(callee.user); });
    QVariantList making;
    if (!m_signals.wait("making", &making))
        return -1;
    if (making.value(0).toString() != callee.user)
        return -1;
    const int id = making.value(1).toInt();
    if (!QTest::qWaitFor([&] { return callee.incomingCall() >= 0; }, kSipTimeoutMs))
        return -1;
    *calleeId = callee.incomingCall();
    if (!callee.lib->answerCall(0, *calleeId))
        return -1;
    // Compared with both the number and the id, so media reported for another call does not count.
    if (!m_signals.wait("running", nullptr, [&](const QVariantList &a) { return a == QVariantList {callee.user, id}; }))
        return -1;
    return id;
}

void TestKorvanePhoneSDK::callWithPeer()
{
    int bId = -1;
    const int id = dialAndAnswer(m_b, &bId);
    QVERIFY(id >= 0);
    QVERIFY(m_signals.wait("answered", nullptr, [&](const QVariantList &a) { return a == QVariantList {"1002", id}; }));
    QVERIFY(onSdk([this] { return m_sdk->isSdkBusy(); }));

    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);
    // Digits in the media stream and over SIP INFO; an INFO goes to the current call whatever id is given.
    QVERIFY(onSdk([this] { return m_sdk->sendDtmf(QStringLiteral("12"), DTMF_RFC2833); }));
    QVERIFY(onSdk([this] { return m_sdk->sendDtmf(QStringLiteral("3"), DTMF_SIP_INFO); }));
    QTRY_COMPARE_WITH_TIMEOUT(m_b.digits(), QStringLiteral("123"), kSipTimeoutMs);
    QVERIFY(
        onSdk([=] { return m_sdk->sendInfo(QStringLiteral("application/x-demo"), QStringLiteral("hello"), id + 5); }));
    SipEventLog::Event info;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_b.log.find(QStringLiteral("info"), &info,
                     [](const SipEventLog::Event &e) { return e.text == QLatin1String("application/x-demo"); }),
        kSipTimeoutMs);
    QCOMPARE(info.extra, QStringLiteral("hello"));

    // Hold and resume: the peer's media runs again only after a hold that really happened.
    m_b.log.clear();
    QVERIFY(onSdk([=] { return m_sdk->holdCall(true, 0, id); }));
    QVERIFY(onSdk([=] { return m_sdk->holdCall(false, 0, id); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);

    // Recording the call: the call records only while its media runs, which on this side comes back
    // after the resume (a second report for the call), later than the peer's on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(m_signals.of(QStringLiteral("running")).count(QVariantList {QStringLiteral("1002"), id}) >= 2,
                             kSipTimeoutMs);
    const QString record = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("call-record.wav"));
    onSdk([=] {
        m_sdk->startRecord(record);
        return true;
    });
    QTest::qWait(1500);
    onSdk([this] {
        m_sdk->stopRecord();
        return true;
    });
    // How much sound a busy machine records in that time varies; the recording exists once stopped.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), kSipTimeoutMs);

    // Transfer: the peer is sent on to 1003, and this side's call ends.
    QVERIFY(onSdk([this] { return m_sdk->xferCall(QStringLiteral("1003")); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("transfer")), kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
    SipEventLog::Event incoming;
    QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
    // The call at 1003 has to come from 1002, which shows that the peer placed it after the
    // transfer and not the adapter as 1001.
    QVERIFY2(incoming.text.contains(QStringLiteral("1002@")), qPrintable(incoming.text));
    QVERIFY(m_c.lib->answerCall(0, m_c.incomingCall()));
    QVERIFY(m_signals.wait("ended", nullptr, [=](const QVariantList &a) { return a.value(1).toInt() == id; }));
    QVERIFY(m_c.lib->releaseCall(0, -1));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

// The cause is a SIP status: 200 for an answered call that either side ends, 603 for a call
// declined while ringing.
void TestKorvanePhoneSDK::releaseCauses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("cause");
    QTest::newRow("hung up here") << "local" << 200;
    QTest::newRow("hung up by the peer") << "remote" << 200;
    QTest::newRow("declined by the peer") << "decline" << 603;
}

void TestKorvanePhoneSDK::releaseCauses()
{
    QFETCH(QString, how);
    QFETCH(int, cause);
    int id = -1;
    // This way cannot use dialAndAnswer, since the peer has to give the call up unanswered. It
    // therefore depends on 1001 being signed in already; the other rows would register it
    // themselves.
    if (how == QLatin1String("decline")) {
        onSdk([this] { return m_sdk->makeVoiceCall(QStringLiteral("1002")); });
        QVariantList making;
        QVERIFY(m_signals.wait("making", &making));
        id = making.value(1).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
        QVERIFY(m_b.lib->releaseCall(0, m_b.incomingCall()));
    } else {
        int bId = -1;
        id = dialAndAnswer(m_b, &bId);
        QVERIFY(id >= 0);
        if (how == QLatin1String("local"))
            QVERIFY(onSdk([=] { return m_sdk->releaseCall(0, id); }));
        else
            QVERIFY(m_b.lib->releaseCall(0, bId));
    }
    QVariantList ended;
    QVERIFY(m_signals.wait("ended", &ended));
    QCOMPARE(ended, (QVariantList {QStringLiteral("1002"), id, cause}));
}

// A scheme without a number cannot be dialled. makeVoiceCall still returns true, and the failure
// arrives as an "ended" with a negative id and cause 487, carrying the address as given and with
// no "making" before it.
void TestKorvanePhoneSDK::uncallableAddressGives487()
{
    const QString address = QStringLiteral("sip:");
    QVERIFY(onSdk([=] { return m_sdk->makeVoiceCall(address); }));
    QVariantList ended;
    QVERIFY(m_signals.wait("ended", &ended));
    QCOMPARE(ended.value(0).toString(), address);
    QVERIFY(ended.value(1).toInt() < 0);
    QCOMPARE(ended.value(2).toInt(), 487);
    QCOMPARE(m_signals.count("making"), 0);
}

void TestKorvanePhoneSDK::incomingCalls()
{
    // A caller whose number carries the national prefix is reported by its short number.
    const int fromPrefixed = m_prefixed.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(fromPrefixed >= 0);
    QVariantList incoming;
    QVERIFY(m_signals.wait("incoming", &incoming));
    QCOMPARE(incoming.value(0).toString(), QStringLiteral("1003"));
    QCOMPARE(incoming.value(2).toBool(), false);
    QVERIFY(m_prefixed.lib->releaseCall(0, fromPrefixed));
    QVERIFY(m_signals.wait("ended", nullptr, [](const QVariantList &a) { return a.value(0) == "1003"; }));
    // The adapter has to be idle before the second call, and the signals are emptied next because
    // wait() would otherwise return the first caller's "incoming" again.
    QTRY_VERIFY_WITH_TIMEOUT(!onSdk([this] { return m_sdk->isSdkBusy(); }), kSipTimeoutMs);

    // A video conference call: its marker, the header text and, once answered, the video announcement.
    m_signals.clear();
    // Video is switched on at both ends before the call is placed, and off again at the end so
    // that the later calls are plain voice calls.
    QVERIFY(m_b.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
    QVERIFY(m_b.lib->enableVideo(true));
    QVERIFY(onSdk([this] { return m_sdk->enableVideo(true); }));
    // The value of this header comes out as the last argument of "incoming", room-7, and its
    // presence adds "/conference" to the caller's name.
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QStringLiteral("X-Conference-CALL:room-7"), 0);
    QVERIFY(bId >= 0);
    QVERIFY(m_signals.wait("incoming", &incoming));
    QCOMPARE(incoming.value(0).toString(), QStringLiteral("1002"));
    QVERIFY2(incoming.value(1).toString().endsWith(QStringLiteral("/conference")),
             qPrintable(incoming.value(1).toString()));
    QCOMPARE(incoming.value(2).toBool(), true);
    QCOMPARE(incoming.value(5).toString(), QStringLiteral("room-7"));
    const int id = incoming.value(3).toInt();
    QVERIFY(onSdk([=] { return m_sdk->answerCall(0, id); }));
    QVariantList video;
    QVERIFY(m_signals.wait("hasVideo", &video));
    // The video announcement carries -1 in place of the call's id, so it can be matched by the
    // number alone.
    QCOMPARE(video, (QVariantList {QStringLiteral("1002"), -1}));
    QVERIFY(m_b.lib->releaseCall(0, bId));
    QVERIFY(m_signals.wait("ended"));
    QVERIFY(m_b.lib->enableVideo(false));
    QVERIFY(onSdk([this] { return m_sdk->enableVideo(false); }));
}

void TestKorvanePhoneSDK::redirectIncomingCall()
{
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(bId >= 0);
    QVariantList ringing;
    QVERIFY(m_signals.wait("incoming", &ringing));
    const int id = ringing.value(3).toInt();
    // A call that is not this one's is not sent on.
    QVERIFY(!onSdk([this] { return m_sdk->redirectCall(QStringLiteral("1003"), -1); }));
    // The same call goes on to 1003 and still shows 1002 as its caller. When 1003 turns it down,
    // the release reaches 1002.
    QVERIFY(onSdk([=] { return m_sdk->redirectCall(QStringLiteral("1003"), id); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
    SipEventLog::Event incoming;
    QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
    QVERIFY2(incoming.text.contains(QStringLiteral("1002@")), qPrintable(incoming.text));
    QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestKorvanePhoneSDK::devicesCodecsAndPresence()
{
    // Types that mean nothing emit nothing; the sound devices answer as type 1.
    onSdk([this] {
        m_sdk->setParameter(1, 0);
        m_sdk->setParameter(9, 0);
        m_sdk->setParameter(0, QVariant());
        return true;
    });
    // No wait is needed: onSdk returns after the calls have run, and signals emitted within them
    // are recorded on that same thread.
    const QList<QVariantList> settings = m_signals.of("setting");
    QCOMPARE(settings.size(), 1);
    QCOMPARE(settings[0].value(0).toUInt(), 1u);
    for (const QJsonValue &device : settings[0].value(1).toJsonArray())
        QVERIFY(device.toObject().contains(QStringLiteral("inputCount")));

    // Codec priority round trip.
    auto codecPriority = [this](const QString &id) {
        m_signals.clear();
        onSdk([this] {
            m_sdk->getCodecs();
            return true;
        });
        const QList<QVariantList> lists = m_signals.of("codecs");
        if (lists.isEmpty())
            return QString();
        for (const QJsonValue &c : lists.last().value(0).toJsonArray())
            if (c.toObject().value(QStringLiteral("codecId")).toString() == id)
                return c.toObject().value(QStringLiteral("priority")).toString();
        return QString();
    };
    const QString before = codecPriority(QStringLiteral("PCMA/8000/1"));
    QVERIFY(!before.isEmpty());
    m_signals.clear();
    onSdk([this] {
        m_sdk->setCodecPriority(QStringLiteral("NOPE/8000/1"), 10);
        m_sdk->setCodecPriority(QStringLiteral("PCMA/8000/1"), 250);
        return true;
    });
    // Read before codecPriority runs again and empties the record. One entry for two calls shows
    // that the unknown codec was passed over without a signal.
    const QList<QVariantList> current = m_signals.of("currentCodec");
    QCOMPARE(current.size(), 1);
    // The signal has the priority as the number 250, whereas the codec list has it as text, hence
    // "250" in the next comparison.
    QCOMPARE(current[0].value(0).toJsonObject(), (QJsonObject {{"codecId", "PCMA/8000/1"}, {"priority", 250}}));
    QCOMPARE(codecPriority(QStringLiteral("PCMA/8000/1")), QStringLiteral("250"));
    // The earlier priority is put back so that later calls choose their codec as before.
    onSdk([&] {
        m_sdk->setCodecPriority(QStringLiteral("PCMA/8000/1"), before.toInt());
        return true;
    });
    QCOMPARE(codecPriority(QStringLiteral("PCMA/8000/1")), before);

    // Presence of a list of peers, each reported under its number.
    m_signals.clear();
    // The list is split at the comma, and the space after it must not end up in the second number.
    QVERIFY(onSdk([this] { return m_sdk->subscribeSipPrenseceSlot(QStringLiteral("1002, 1003")); }));
    QVariantList buddy;
    QVERIFY(m_signals.wait("buddy", &buddy, [](const QVariantList &a) { return a.value(0) == "1002"; }));
    QCOMPARE(buddy.value(1).toInt(), int(SipEventReciever::BUDDY_ONLINE));
    QVERIFY(m_signals.wait("buddy", &buddy, [](const QVariantList &a) { return a.value(0) == "1003"; }));
}

void TestKorvanePhoneSDK::playFileToCall()
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/playfile");
    const QString target = folder + QStringLiteral("/beep.wav");
    // The sound is copied out of the program's resources into the playfile folder, and the signal
    // names that copy by its full path, with the call's id 3 and account 0 passed through.
    PlayFileToCall(QStringLiteral("beep"), 3, 0);
    QVariantList played;
    QVERIFY(m_signals.wait("playFile", &played));
    QCOMPARE(played, (QVariantList {target, 3, qlonglong(0)}));
    QCOMPARE(QFileInfo(target).size(), QFileInfo(QStringLiteral(":/imstest/imstest/beep.wav")).size());

    // A copy of the same size is kept as it is; one of another size is replaced.
    QFile copy(target);
    // Files copied out of Qt resources are read-only, so the test has to add the write permission
    // before it can alter the copy.
    copy.setPermissions(copy.permissions() | QFileDevice::WriteOwner);
    QVERIFY(copy.open(QIODevice::ReadWrite));
    // Overwrites bytes 100 to 105 in place. The size stays the same, so the next request has to
    // keep this file, marker included.
    copy.seek(100);
    copy.write("marker");
    copy.close();
    PlayFileToCall(QStringLiteral("beep"), 3, 0);
    QTRY_COMPARE(m_signals.count("playFile"), 2);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().contains("marker"));
    copy.close();
    // Six more bytes change the size, so the third request has to bring back a copy as long as the
    // resource.
    QVERIFY(copy.open(QIODevice::Append));
    copy.write("longer");
    copy.close();
    PlayFileToCall(QStringLiteral("beep"), 3, 0);
    QTRY_COMPARE(m_signals.count("playFile"), 3);
    QCOMPARE(QFileInfo(target).size(), QFileInfo(QStringLiteral(":/imstest/imstest/beep.wav")).size());

    // Names that are not plain names go nowhere.
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(), QStringLiteral("missing")})
        PlayFileToCall(name, 3, 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList {QStringLiteral("beep.wav")});
    // Where "../x" would have landed if the name had been joined to the folder unchecked.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/../x.wav")));
    // Gives a wrongly sent fourth signal time to arrive before the count is compared.
    QTest::qWait(200);
    QCOMPARE(m_signals.count("playFile"), 3);
}

void TestKorvanePhoneSDK::powerCycle()
{
    // Asleep, the adapter has no library: a dial ends at once with cause 100.
    m_os->clear();
    // Sleep and dial run in one piece on the adapter's thread, so no poll tick can get in between
    // and wake it. The result is false either because the dial fails or because the adapter is not
    // busy afterwards.
    QVERIFY(!onSdk([this] {
        m_sdk->interSleep();
        return m_sdk->makeVoiceCall(QStringLiteral("1002")) && m_sdk->isSdkBusy();
    }));
    QVariantList ended;
    QVERIFY(m_signals.wait("ended", &ended));
    QCOMPARE(ended, (QVariantList {QStringLiteral("1002"), -1, 100}));
    // Without a library there is no account to take back, so both calls report false.
    QVERIFY(!onSdk([this] { return m_sdk->unRegisterAll(); }));
    QVERIFY(!onSdk([this] { return m_sdk->purgeAccountSlot(); }));
    QCOMPARE(m_b.incomingCall(), -1);
    QVERIFY(m_os->count(QStringLiteral("unInitPushClient")) >= 1);
    QCOMPARE(m_os->count(QStringLiteral("initPushClient")), 0);

    // The next poll tick creates the library again and registers.
    QVariantList status;
    QVERIFY(m_signals.wait("registerSipStatus", &status));
    QCOMPARE(status, (QVariantList {true, QStringLiteral("1001@voicewire.test"), 200}));
    QCOMPARE(m_signals.count("registerSipStatus"), 1);
    QCOMPARE(m_os->count(QStringLiteral("initPushClient(1001|voicewire.test)")), 1);

    // During a call the adapter stays awake.
    m_signals.clear();
    int bId = -1;
    const int id = dialAndAnswer(m_b, &bId);
    QVERIFY(id >= 0);
    // A sleep here would have dropped the library and the call with it; still being busy shows
    // that the request was ignored.
    QVERIFY(onSdk([this] {
        m_sdk->interSleep();
        return m_sdk->isSdkBusy();
    }));
    QVERIFY(onSdk([=] { return m_sdk->releaseCall(0, id); }));
    QVERIFY(m_signals.wait("ended"));
    // Waking up registers the account again, so no new status means that the adapter did not sleep
    // during the call.
    QCOMPARE(m_signals.count("registerSipStatus"), 0);
}

// Woken by a push, the registered account tells the push bridge every poll that it is ready for
// the offline call, until that call comes.
void TestKorvanePhoneSDK::offlineReadinessReachesThePushBridge()
{
    // A failed check returns from the test at once, so the state is put back in a destructor,
    // which runs on that way out too.
    struct Online
    {
        TestKorvanePhoneSDK *test;
        ~Online()
        {
            test->onSdk([this] {
                test->m_sdk->setSdkState(AbstractSoftphoneSDK::ONLINE_STATE);
                return true;
            });
        }
    } online {this};

    // A library that exists already: making one sets the state online.
    QVariantList status;
    registerAs(QStringLiteral("1001"), m_registrar.password());
    QVERIFY(m_signals.wait("registerSipStatus", &status));
    // Emptied so that the next wait sees the registration made while offline and not this one.
    m_signals.clear();

    const int readies = logcapture::count(QStringLiteral("offlineReady....assServer:"));
    onSdk([this] {
        m_sdk->setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
        return true;
    });
    registerAs(QStringLiteral("1001"), m_registrar.password());
    QVERIFY(m_signals.wait("registerSipStatus", &status));
    QCOMPARE(status.value(0).toBool(), true);
    // Registering moved the state on from OFFLINE_STATE by itself, so the test sets it back
    // further down to have the polls report again.
    QCOMPARE(m_sdk->getSdkState(), AbstractSoftphoneSDK::OFFLINE_TO_ONLINE_STATE);
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("offlineReady....assServer:")) > readies, kSipTimeoutMs);

    m_os->clear();
    onSdk([this] {
        m_sdk->setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
        return true;
    });
    // Two notifications show that the report is repeated and not sent once. The comparison after
    // it shows that each of them names 1001's address in both places.
    QVERIFY(m_os->waitFor(QStringLiteral("notifyreadyTogetOffilineCall"), 2, kSipTimeoutMs));
    QCOMPARE(m_os->count(QStringLiteral("notifyreadyTogetOffilineCall(1001@voicewire.test|1001@voicewire.test)")),
             m_os->count(QStringLiteral("notifyreadyTogetOffilineCall")));
}

void TestKorvanePhoneSDK::platformHooks()
{
    // Whatever happens here, the tests after this one find the platform in front again.
    struct Front
    {
        RecordingOSProduct *os;
        ~Front()
        {
            os->setBackground(false);
            os->setPushedCall(QString());
            os->setPushData(QStringLiteral("extra_data"), QStringLiteral("UNKNOWN"));
            SoftPhoneManager::instance()->setSimpleStart(false);
        }
    } front {m_os};

    // An incoming call while online brings the main window up.
    m_os->clear();
    const int bId = m_b.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), 0);
    QVERIFY(bId >= 0);
    QVERIFY(m_signals.wait("incoming"));
    QCOMPARE(m_os->count(QStringLiteral("tryShowMainUi")), 1);

    // A call that ends in background mode puts the adapter to sleep, and it stays asleep while the
    // platform keeps it in the background without a pushed call.
    m_os->setBackground(true);
    const int sleeping = logcapture::count(QStringLiteral("进入睡眠模式"));
    const int polled = logcapture::count(QStringLiteral("still in BackgroundMod"));
    QVERIFY(m_b.lib->releaseCall(0, bId));
    QVERIFY(m_signals.wait("ended"));
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("进入睡眠模式")), sleeping + 1, kSipTimeoutMs);
    // The poll runs only once the adapter slept.
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("still in BackgroundMod")) > polled, kSipTimeoutMs);

    // The platform's own "sent to the background" reaches the adapter's sleep.
    const int sleeps = logcapture::count(QStringLiteral("interSleep() sender="));
    emit m_os->appWasSentTobackground();
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("interSleep() sender=")), sleeps + 1, kSipTimeoutMs);

    // A pushed call marks a simple start; the adapter wakes once the platform is in front again,
    // registers and opens the conversation the push named.
    m_signals.clear();
    // Cleared first, so that a true value seen below can only come from the pushed call.
    SoftPhoneManager::instance()->setSimpleStart(false);
    m_os->setPushedCall(QStringLiteral("1002"));
    QTRY_VERIFY_WITH_TIMEOUT(SoftPhoneManager::instance()->getSimpleStart(), kSipTimeoutMs);
    // The platform is still in the background, so the pushed call by itself must not register yet.
    QCOMPARE(m_signals.count("registerSipStatus"), 0);
    const QByteArray payload
        = QJsonDocument(QJsonObject {{"from", "a@b"}, {"isGroupTalk", true}}).toJson(QJsonDocument::Compact);
    // The payload is in place before the platform comes to the front, because the wake-up that
    // follows reads it; a poll between the two steps would otherwise find the placeholder.
    m_os->setPushData(QStringLiteral("extra_data"), QString::fromLatin1(payload.toBase64()));
    m_os->setBackground(false);
    m_os->setPushedCall(QString());
    QVariantList status, entered;
    QVERIFY(m_signals.wait("registerSipStatus", &status));
    QCOMPARE(status.value(0).toBool(), true);
    QVERIFY(m_signals.wait("enterApp", &entered));
    QCOMPARE(entered, (QVariantList {QStringLiteral("a"), true}));
}

// The main thread keeps storing and reading while the adapter sleeps, wakes and registers from the
// same account on its own thread.
void TestKorvanePhoneSDK::threadsShareTheAdapter()
{
    // Atomic because the lambda sets it on the adapter's thread while the loop below reads it.
    std::atomic<bool> registered {false};
    const QMetaObject::Connection watch
        = connect(m_sdk, &AbstractSoftphoneSDK::registerSipStatus, [&registered](bool ok, QString, int) {
              if (ok)
                  registered = true;
          });
    // Queued, not blocking, so that the loop already runs while the adapter goes to sleep and
    // wakes. The loop serves no events, which works because the watch is a direct connection.
    QMetaObject::invokeMethod(m_sdk, "interSleep", Qt::QueuedConnection);
    AcccConfig acc = account(QStringLiteral("1001"), m_registrar.password());
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    while (!registered && clock.elapsed() < 60000) {
        acc.cellPhone = QString::number(++round);
        m_sdk->setAccStore(acc);
        m_sdk->getSdkState();
        m_sdk->inputCameraIsFront();
    }
    acc.cellPhone = QStringLiteral("last");
    m_sdk->setAccStore(acc);
    // The lambda refers to the local flag, so it has to be disconnected before a failed check can
    // leave the function.
    disconnect(watch);
    QVERIFY(registered);
    QVERIFY(round > 1);
    // The value stored after the loop has to be the one that stays; the adapter's own use of the
    // account must not bring back an older copy.
    QCOMPARE(m_sdk->getAccStore().cellPhone, QStringLiteral("last"));
    QTRY_COMPARE(m_sdk->state(), ServerStatus::STATE_READY);
}

void TestKorvanePhoneSDK::hookTable()
{
    // The table has no way to unbind: what is bound must outlive the adapter's later events.
    static RecordingHook hookA, hookB;
    static SipEventLog receiverA;
    // Slot 0 is still empty: an address cannot be added to it.
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("1002"), &receiverA, &hookA, 0), -1);
    // A slot of -1 asks for a new entry and the result is its index, so the first two get 0 and 1.
    // The third gets -1, as the table holds two.
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("pttcall____"), &receiverA, &hookA, -1), 0);
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("pttcall2"), nullptr, &hookB, -1), 1);
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("other"), nullptr, &hookB, -1), -1);
    // Adds a second address to slot 0 without giving a receiver, which leaves the slot's own in
    // place. Repeating it gives 0 again and does no harm. A look-up then finds receiverA by the
    // bare number as well as by the SIP address.
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("1002"), nullptr, nullptr, 0), 0);
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("1002"), nullptr, nullptr, 0), 0);
    QCOMPARE(m_sdk->getBindCallback(QStringLiteral("1002")), static_cast<SipEventReciever *>(&receiverA));
    QCOMPARE(m_sdk->getBindCallback(QStringLiteral("<sip:1002@voicewire.test>")),
             static_cast<SipEventReciever *>(&receiverA));
    // This address is bound, but to a slot without a receiver, so the look-up gives null.
    QVERIFY(!m_sdk->getBindCallback(QStringLiteral("pttcall2")));

    // Both hooks get the request; no peer is called and nothing is reported.
    QVERIFY(onSdk([this] { return m_sdk->makeVoiceCall(QStringLiteral("1003")); }));
    QCOMPARE(hookA.requestsSeen(), QStringList {QStringLiteral("1003")});
    QCOMPARE(hookB.requestsSeen(), QStringList {QStringLiteral("1003")});
    // Time for a call to reach the peer if one had been placed in spite of the hooks.
    QTest::qWait(1000);
    QCOMPARE(m_c.incomingCall(), -1);
    QCOMPARE(m_signals.count("making"), 0);

    // The direct path with the bound address as a SIP address: its events go to the receiver.
    QVERIFY(onSdk([this] { return m_sdk->makeVoiceCallNoBug(QStringLiteral("sip:1002@voicewire.test")); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    SipEventLog::Event answered;
    QTRY_VERIFY_WITH_TIMEOUT(receiverA.find(QStringLiteral("answered"), &answered), kSipTimeoutMs);
    QCOMPARE(answered.text, QStringLiteral("1002"));
    QVERIFY(m_b.lib->releaseCall(0, m_b.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(receiverA.find(QStringLiteral("released")), kSipTimeoutMs);
    // The bound call's release reaches the hook too, although the adapter's own four call signals
    // stay silent, as the counts below show.
    QTRY_COMPARE_WITH_TIMEOUT(hookB.releasedSeen(), QStringList {QStringLiteral("1002")}, kSipTimeoutMs);
    QCOMPARE(m_signals.count("making"), 0);
    QCOMPARE(m_signals.count("answered"), 0);
    QCOMPARE(m_signals.count("running"), 0);
    QCOMPARE(m_signals.count("ended"), 0);

    // A bound destination that cannot be dialled is logged like any other.
    QCOMPARE(m_sdk->bindExtraCallback(QStringLiteral("sip:"), nullptr, nullptr, 0), 0);
    const int before = logcapture::count(QStringLiteral("Make Call faild callID="));
    QVERIFY(onSdk([this] { return m_sdk->makeVoiceCallNoBug(QStringLiteral("sip:")); }));
    QCOMPARE(logcapture::count(QStringLiteral("Make Call faild callID=")), before + 1);
    QCOMPARE(m_signals.count("ended"), 0);
}

// A sign-out asked while the REGISTER is still unanswered takes the account back once the
// registrar answers: the late success must not leave it registered behind a signed-out session.
void TestKorvanePhoneSDK::signOutWhileRegistering()
{
    HeldRegistrar held;
    QVERIFY(held.start());
    AcccConfig acc = account(QStringLiteral("1001"), m_registrar.password());
    // The account points at the held registrar, so registerAs cannot be used here: it would store
    // the usual registrar's port again.
    acc.sip.port = held.port();
    m_sdk->setAccStore(acc);
    QVERIFY(onSdk([this] {
        return m_sdk->registerToServer(QString(), 0, QStringLiteral("1001"), m_registrar.password(),
                                       m_registrar.domain());
    }));
    QTRY_VERIFY_WITH_TIMEOUT(held.registers() > 0, kSipTimeoutMs);

    // The session's sign-out, as AppState::unRegisterAll reaches the adapter.
    const int purges = logcapture::count(QStringLiteral("purgeAccountSlot....:"));
    m_sdk->stop();
    // The sign-out has to have run before the answer is let go. Released earlier, the registration
    // could succeed first and the test would cover an ordinary sign-out instead.
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("purgeAccountSlot....:")), purges + 1, kSipTimeoutMs);
    held.release();

    // The proof on the wire is a REGISTER with lifetime 0, sent after the late success. The
    // adapter then reports the account as no longer registered.
    QTRY_VERIFY_WITH_TIMEOUT(held.unregistrations() > 0, kSipTimeoutMs);
    QVERIFY(m_signals.wait("registerSipStatus", nullptr, [](const QVariantList &a) {
        return !a.value(0).toBool() && a.value(1).toString() == QStringLiteral("1001@voicewire.test");
    }));
}

void TestKorvanePhoneSDK::exitEndsTheSipThreads()
{
    // The peers run the same library with threads of the same name, so they go first; a
    // "voicewire" thread seen after this belongs to the adapter.
    for (Peer *p : {&m_b, &m_c, &m_prefixed})
        p->lib.reset();
    // The system keeps 15 characters of a thread's name, so SoftphoneSDKThread is listed as
    // SoftphoneSDKThr.
    QVERIFY(threadNames().contains(QStringLiteral("SoftphoneSDKThr")));
    QVERIFY(threadNames().contains(QStringLiteral("voicewire")));
    // aboutToQuit is a private signal that cannot be emitted from here, so it is raised through
    // the meta-object. The handlers connected directly have run when this returns, which is why
    // the thread can be checked as finished without waiting.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(m_sdk->thread()->isFinished());
    // The thread has run its last code; the system takes a moment to drop it from the list.
    QTRY_VERIFY2(!threadNames().contains(QStringLiteral("SoftphoneSDKThr")), qPrintable(threadNames().join(',')));
    QVERIFY2(!threadNames().contains(QStringLiteral("voicewire")), qPrintable(threadNames().join(',')));
}

FD_TEST_MAIN(TestKorvanePhoneSDK)
#include "tst_korvanephonesdk.moc"
