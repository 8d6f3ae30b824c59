/*
 * Connects the application to the SIP library: requests raised as signals are queued to slots that
 * call the library, and the library's callbacks come back as signals, state changes or calls to
 * receivers bound to an address. A login stores one set of credentials, creates the library when
 * there is none, registers with SIP and then hands the same user to the IM adapter. Going to sleep
 * unregisters, destroys the library and starts a poll that runs the start-up again once the
 * application comes forward or a pushed call waits. The library pointer, the stored account and
 * the table of bound callbacks are shared between threads, and each has its own mutex. Work that
 * destroys the library has to leave the library's callback first, which is why it goes through
 * queued signals.
 */
#include "korvanephonesdk.h"

#include "app/appstate.h"
#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "libchatwire/boundedimageloader.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phone/phonecall.h"
#include "phone/utils.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "outsidejson.h"
#include <voicewire/LibConfig.h>
#include <voicewire/PhoneAsstant.h>
#include <voicewire/Softphone_lib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {
// Delay before a registration that could not be sent is tried again through initSDK.
const int kRegRetryMs = 5000;
// Shared by two timers: the one that announces readiness for an offline call and the one that
// watches for the end of the background state.
const int kPollMs = 2000;
const int kIpv6ProbeTimeoutMs = 1000;
const int kChangedTabDelayMs = 2000;
// Sender, receiver and stop use the same group and port, so that a stop names the stream that was
// started.
const char kMcastGroup[] = "224.0.0.251";
const int kMcastPort = 4010;
const char kMcastCodec[] = "PCMA/8000/1";
// Compared letter by letter with the device names the library lists, so these texts must not be
// translated or reworded.
const char kFrontCamera[] = "前置相机";
const char kBackCamera[] = "后置相机";
// Only marked for translation here; deviceName translates it at each use, so that the language in
// force at that moment applies.
const char kSystemDefault[] = QT_TRANSLATE_NOOP("KorvanePhoneSDK", "系统默认");

// Guards the creation of s_instance.
QMutex s_instanceMutex;
KorvanePhoneSDK *s_instance = nullptr;

// A negative id stands for the system's choice and gets the translated text; an id of 0 or more
// keeps the name it came with.
QString deviceName(int id, const QString &name)
{
    return id < 0 ? KorvanePhoneSDK::tr(kSystemDefault) : name;
}

// Waits until no other thread holds the library, then destroys it here: never on the library's own
// thread, whose destructor joins it.
void releaseWhenUnused(std::shared_ptr<Softphone_lib> lib)
{
    // A count of 1 means that this parameter is the last owner. The caller must have taken the
    // pointer out of m_lib and moved it in, otherwise the count stays at 2 or more and the loop
    // does not end.
    while (lib && lib.use_count() > 1)
        QThread::msleep(1);
    lib.reset();
}
} // namespace

// Creates the adapter on the first call; later calls get the same object. The constructor runs
// with the mutex held, and a QMutex is not recursive by default, so code reached from the
// constructor must not call this method again.
KorvanePhoneSDK *KorvanePhoneSDK::instace()
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new KorvanePhoneSDK;
    return s_instance;
}

// Sets up the object before the library exists; initVoIP creates that later. The connections are
// queued although sender and receiver are the same object: an emit made inside a library callback
// returns at once, and the slot runs later from the event loop of the adapter's thread. Were
// interSleep called directly from such a callback, it would destroy the library on the very thread
// that the destructor joins.
KorvanePhoneSDK::KorvanePhoneSDK()
    : AbstractSoftphoneSDK(nullptr)
{
    setObjectName(QStringLiteral("KorvanePhoneSDK"));
    // Both are read later from the adapter's and the library's threads; they belong to the main thread.
    CustomizedVersion::instance();
    PhoneSettings::instance();

    connect(this, &AbstractSoftphoneSDK::registerToSipServerSignal, this, &KorvanePhoneSDK::registerToSipServerSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::answerCallSignal, this, &KorvanePhoneSDK::answerCall, Qt::QueuedConnection);
    connect(
        this, &AbstractSoftphoneSDK::releaseCallSignal, this, [this](long accID, int) { releaseCall(accID); },
        Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::enbaleSoudDeviceSignal, this, &KorvanePhoneSDK::enbaleSoudDeviceSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::interSleepSignal, this, &KorvanePhoneSDK::interSleep, Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::purgeAccountSignal, this, &KorvanePhoneSDK::purgeAccountSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::putCallInConfereceSignal, this, &KorvanePhoneSDK::putCallInConfereceSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::bacgroudModEableSignal, this, &KorvanePhoneSDK::bacgroudModEableSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::subscribeSipPrenseceSignal, this, &KorvanePhoneSDK::subscribeSipPrenseceSlot,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::changeCameraSignal, this, &KorvanePhoneSDK::changeCameraSlot,
            Qt::QueuedConnection);
    // The system going to the background leads to the same slot as a call released while in the
    // background; interSleep itself declines while calls are listed.
    connect(OSFactory::get_OS_Instance(), &OSProduct::appWasSentTobackground, this, &KorvanePhoneSDK::interSleep,
            Qt::QueuedConnection);
    connect(this, &AbstractSoftphoneSDK::playFileToCallSignal, this, &KorvanePhoneSDK::playFileToCallSlot,
            Qt::QueuedConnection);

    initExtraCallback();
    PhoneQApplication::runInMainThreadAndWait([] { qDebug() << "runInMainThread now ?"; });
}

// The flag goes first, so that a disconnect reported during the teardown returns early in
// sipDisconnected. The library goes before the callback entries, because its callbacks walk that
// table. After releaseLibrary the timer pointers are null and deleting them does nothing.
KorvanePhoneSDK::~KorvanePhoneSDK()
{
    m_destroying = true;
    destroyLibrary();
    for (ExtraCallback *&entry : m_extraCallbacks) {
        delete entry;
        entry = nullptr;
    }
    delete m_backgroundTimer;
    delete m_offlineTimer;
    delete m_regRetryTimer;
}

QString KorvanePhoneSDK::getSDKInfo()
{
    return QStringLiteral("KorvanePhoneSDK");
}

// Replaces the whole account under the mutex, so that a reader on another thread sees either the
// old or the new one and no mixture.
void KorvanePhoneSDK::setAccStore(const AcccConfig &acc)
{
    QMutexLocker lock(&m_accMutex);
    accStore = acc;
}

// Returns a copy: changes a caller makes to it do not reach the store unless they are written back
// under the mutex.
AcccConfig KorvanePhoneSDK::getAccStore() const
{
    QMutexLocker lock(&m_accMutex);
    return accStore;
}

// The returned pointer keeps the library alive for as long as the caller holds it, and
// destroyLibrary waits for that. Hold it for one call and do not store it, or the destroying
// thread keeps waiting.
std::shared_ptr<Softphone_lib> KorvanePhoneSDK::sharedLib() const
{
    QMutexLocker lock(&m_libMutex);
    return m_lib;
}

// Takes the library out of reach first and waits for its remaining users afterwards. Calling it
// again, or before initVoIP, finds a null pointer and does nothing.
void KorvanePhoneSDK::destroyLibrary()
{
    std::shared_ptr<Softphone_lib> detached;
    {
        QMutexLocker lock(&m_libMutex);
        // The swap under the mutex makes later sharedLib() calls return null, so the number of
        // owners can only fall from here on. The wait comes after the block, since waiting with
        // the mutex held would block the threads that ask for the library.
        detached.swap(m_lib);
        m_libForCallbacks.store(nullptr, std::memory_order_release);
    }
    releaseWhenUnused(std::move(detached));
}

// Ends the adapter's work while the object itself stays. The unregistration has to come before
// destroyLibrary because it needs the library. The timer pointers are set to null, since the
// destructor deletes them again and the timer slots test them.
void KorvanePhoneSDK::releaseLibrary()
{
    if (m_backgroundTimer)
        m_backgroundTimer->stop();
    qDebug() << "KorvanePhoneSDK destroying....";
    m_destroying = true;
    // From here on the object's signals reach no one, so callbacks arriving during the teardown no
    // longer touch the rest of the application.
    blockSignals(true);
    unRegisterAll(0, false);
    destroyLibrary();
    delete m_backgroundTimer;
    m_backgroundTimer = nullptr;
    delete m_offlineTimer;
    m_offlineTimer = nullptr;
    delete m_regRetryTimer;
    m_regRetryTimer = nullptr;
}

// ---- start-up, registration and power states ----

bool KorvanePhoneSDK::initSDK()
{
    // Start-up that can run many times: the background poll and the registration retry both come
    // back here. The offline timer is therefore created once, and initVoIP returns at once when a
    // library exists. In the background it only starts the poll; with no stored user, or while
    // m_firstInit is set, it sets the state and leaves the registration to registerToServer.
    m_registered = false;
    LibConfig config;
    // The value is true for each customized version except Centrex.
    config.setValue("Media.no_vad", !CustomizedVersion::instance()->isCustomizedVersionName(QStringLiteral("Centrex")));
    config.setValue("AccountReg.nat_rewrite", "UNREGISTER");
    config.setValue("AccountReg.maxCalls", 2);

    // Created here but not started: sipConnected starts it through startOfflineTimer when the
    // state is not ONLINE_STATE.
    if (!m_offlineTimer) {
        m_offlineTimer = new QTimer;
        m_offlineTimer->setInterval(kPollMs);
        connect(m_offlineTimer, &QTimer::timeout, this, &KorvanePhoneSDK::offlineEvent);
    }

    OSProduct *os = OSFactory::get_OS_Instance();
    const QString pushedCall = os->getImComgingCallAddress();
    const bool background = os->isBackgroundMod();
    qDebug() << "backgroundEvent....." << background << pushedCall;
    if (!pushedCall.isEmpty())
        SoftPhoneManager::instance()->setSimpleStart(true);
    if (background) {
        // Woken in the background without a call to take: poll until the application comes forward.
        qDebug() << "initSDK: background mode and no call to answer";
        // Queued to bacgroudModEableSlot, which starts the timer that leads back to this method
        // through backgroundEvent.
        emit bacgroudModEableSignal(true);
        return true;
    }

    setSdkState(ONLINE_STATE);
    const AcccConfig acc = getAccStore();
    qDebug() << "m_firstInit:" << m_firstInit.load() << "userID:" << acc.sip.userID;
    // purgeAccountSlot clears m_firstInit. After a sleep the stored user is therefore registered
    // again without a new login.
    if (m_firstInit || acc.sip.userID.isEmpty()) {
        setSdkState(ONLINE_STATE);
    } else {
        qDebug() << "registerToServerByAcc";
        initVoIP();
        registerToServerByAcc();
    }

    enterAppByPushData(os->getExtraPushData(QStringLiteral("extra_data")));
    return true;
}

// Opens the conversation a push message names. The text is Base64 of a JSON object: with from
// "1001@host" and isGroupTalk true, enterAppByMessage gets "1001" and true. An empty text or
// "UNKNOWN" counts as no payload, and a missing isGroupTalk as false.
void KorvanePhoneSDK::enterAppByPushData(const QString &extraData)
{
    if (extraData.isEmpty() || extraData == QLatin1String("UNKNOWN"))
        return;
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument doc = OutsideJson::parse(QByteArray::fromBase64(extraData.toLatin1()), &verdict);
    if (!doc.isObject()) {
        // Valid JSON that is not an object, such as an array, leaves the verdict at Accepted and
        // is logged as "another value"; otherwise the parser's own reason is logged.
        qWarning() << "enterAppByPushData: the push payload is not a JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "another value");
        return;
    }
    const QJsonObject obj = doc.object();
    QString from = obj.value(QStringLiteral("from")).toString();
    const bool isGroupTalk = obj.value(QStringLiteral("isGroupTalk")).toBool(false);
    if (from.contains(QLatin1Char('@')))
        from = from.section(QLatin1Char('@'), 0, 0);
    if (m_firstInit)
        delayChangedTab(from, isGroupTalk);
    else
        emit enterAppByMessage(from, isGroupTalk);
}

// The arguments are copied into the lambda because it runs two seconds after this method has
// returned. With the adapter as context object, the pending call is dropped if the adapter is
// destroyed first.
void KorvanePhoneSDK::delayChangedTab(QString from, bool isGroupTalk)
{
    // The pages are not up yet on a first start.
    QTimer::singleShot(kChangedTabDelayMs, this,
                       [this, from, isGroupTalk] { emit enterAppByMessage(from, isGroupTalk); });
}

// Creates and sets up the library once; a second call finds it and returns true. The constructor
// arguments include the result of isIpV6Network, whose probe can hold the calling thread for up to
// 1000 ms.
bool KorvanePhoneSDK::initVoIP()
{
    if (lib())
        return true;
    const ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    qDebug() << "phoneLib: new phoneLib";
    auto created = std::make_shared<Softphone_lib>(static_cast<QObject *>(this), static_cast<QObject *>(this),
                                                   static_cast<SipEventReciever *>(this), profile.sipServer.transport,
                                                   true, isIpV6Network(), 0);
    {
        // Both pointers change under one lock, so they name the same library. It was constructed
        // before the lock was taken, which keeps the slow part from blocking sharedLib().
        QMutexLocker lock(&m_libMutex);
        m_lib = created;
        m_libForCallbacks.store(created.get(), std::memory_order_release);
    }
    // The sound device stays off while there is no call; callIsReleased switches it off again at
    // the end of one.
    created->enbaleSoudDevice(false);
    setSdkState(ONLINE_STATE);
    PhoneSettings *settings = PhoneSettings::instance();
    created->videoCodecInit(settings->getVideoResolution(), 15);
    created->setVideoCaptureOrient(int(settings->getCameraAngle()), -1);
    // -1 and -2 (nothing chosen yet) leave the library's own choice.
    const int input = settings->getSoundInputDevice();
    if (input > 0)
        created->setSoundInputDev(input);
    const int output = settings->getSoundOutputDevice();
    if (output > 0)
        created->setSoundOutputDev(output);
    // Remembered so that purgeAccountSlot can put the speaker back to how the library started.
    m_speakerOn = created->isSpeakerOn();
    return true;
}

// Takes new credentials for SIP and IM and starts both sign-ins. The server, the port and the last
// flag are not used. The result says whether the IM sign-in was handed over; the SIP outcome
// arrives later through sipConnected or sipDisconnected. With an empty user or password it returns
// false and leaves the stored account as it was, though the library has been created by then.
bool KorvanePhoneSDK::registerToServer(QString, int, QString userID, QString userPWD, QString domain, QString cellPhone,
                                       bool)
{
    initVoIP();
    const AcccConfig stored = getAccStore();
    qDebug() << " registerToServer accStore.sip.userID" << stored.sip.userID << "accStore.sip.userPWD"
             << LogRedact::mask(stored.sip.userPWD);
    if (userID.isEmpty() || userPWD.isEmpty()) {
        qCritical() << "userID or userPWD isEmpty:" << userID << LogRedact::mask(userPWD);
        return false;
    }
    {
        // The SIP and IM halves are filled under one lock, so that a reader cannot meet the new
        // user in one and the old user in the other.
        QMutexLocker lock(&m_accMutex);
        accStore.sip.domain = domain;
        accStore.sip.userID = userID;
        accStore.sip.userPWD = userPWD;
        accStore.cellPhone = cellPhone;
        accStore.im.domain = domain;
        accStore.im.userID = userID;
        accStore.im.userPWD = userPWD;
    }
    return registerToServerByAcc();
}

// Registers the stored account with SIP, then with IM. A SIP request that could not be sent starts
// the retry timer but does not stop the IM sign-in, so chat can work while SIP is still being
// retried.
bool KorvanePhoneSDK::registerToServerByAcc()
{
    AcccConfig acc;
    {
        // The extra headers are refreshed and the account is copied in one step; the sign-ins then
        // work on the copy, so the mutex is not held during calls into the library.
        QMutexLocker lock(&m_accMutex);
        accStore.sip.extraHeads = AbstractSoftphoneSDK::getExtraHeads();
        acc = accStore;
    }
    if (!registerToSipServer(acc)) {
        if (!m_regRetryTimer) {
            m_regRetryTimer = new QTimer;
            connect(m_regRetryTimer, &QTimer::timeout, this, &KorvanePhoneSDK::regRetryTimerSlot);
        }
        // A QTimer has to be started from the thread it lives in.
        m_regRetryTimer->moveToThread(QThread::currentThread());
        m_regRetryTimer->start(kRegRetryMs);
    }
    // OFFLINE_STATE moves on to OFFLINE_TO_ONLINE_STATE, and other states become ONLINE_STATE. The
    // difference matters in sipConnected, which saves the credentials in ONLINE_STATE and
    // otherwise calls offlineReady.
    setSdkState(getSdkState() == OFFLINE_STATE ? OFFLINE_TO_ONLINE_STATE : ONLINE_STATE);
    setState(STATE_TRING);
    OSFactory::get_OS_Instance()->initPushClient(acc.sip.userID, acc.sip.domain, acc.sip.userPWD);
    const bool imHandedOver = registerToImServer(acc);
    {
        // Only regOption is written back. Storing the whole copy would undo credentials that
        // another thread has set in the meantime.
        QMutexLocker lock(&m_accMutex);
        accStore.regOption = acc.regOption;
    }
    return imHandedOver;
}

// Sends the SIP registration and records its way in the caller's copy. True means that the request
// went out, not that the server accepted it; without a library the result is false, which makes
// registerToServerByAcc start its retry.
bool KorvanePhoneSDK::registerToSipServer(AcccConfig &acc)
{
    acc.regOption = AcccConfig::REG_SIP_ONLY;
    Softphone_lib *l = lib();
    if (!l)
        return false;
    long accountId = 0;
    // Looks up the id of an account for this user and domain, so that it can be passed to the
    // registration; the local id starts at 0.
    l->getSipAccountByUid(acc.sip.userID + QLatin1Char('@') + acc.sip.domain, accountId);
    // The account counts as active again only when sipConnected reports it.
    m_accountActive = false;
    qDebug() << "KorvanePhoneSDK::registerToSipServer";
    // Set before the library may answer on its own thread, so that its report always clears it.
    m_registrationInFlight = true;
    const bool sent = l->registerToServer(acc, accountId);
    if (!sent)
        m_registrationInFlight = false;
    return sent;
}

// Works on a copy of the account, so the regOption set on the way is dropped, and a failure here
// does not start the retry timer.
bool KorvanePhoneSDK::registerToSipServerSlot()
{
    AcccConfig acc = getAccStore();
    return registerToSipServer(acc);
}

bool KorvanePhoneSDK::registerToImServer(AcccConfig &acc)
{
    qDebug() << "KorvanePhoneSDK::registerToImServer";
    acc.regOption = AcccConfig::REG_WITH_IM;
    qDebug() << "[registerToImServer] server:" << acc.im.serverAddr << "port:" << acc.im.port;
    // Seven characters is the shortest server address accepted; an empty or shorter one means that
    // no IM sign-in is made and the result is false.
    if (acc.im.serverAddr.length() > 6) {
        // The IM sign-in runs on the IM adapter's thread; its outcome is the "ImServer" state.
        KorvaneImSDK *im = KorvaneImSDK::instace();
        im->start();
        emit im->registerToImServer(acc.im.serverAddr, acc.im.port, acc.im.userID, acc.im.userPWD, acc.im.domain,
                                    acc.im.userID);
        return true;
    }
    qDebug() << "[registerToImServer] server addr netsetted return";
    return false;
}

// The result is the library's answer to the request, or false when there is no library.
bool KorvanePhoneSDK::unRegisterAll(long accountID, bool eventReciverOK)
{
    qDebug() << "unRegisterAll....:" << accountID;
    Softphone_lib *l = lib();
    if (!l)
        return false;
    return l->unRegister(accountID, eventReciverOK, AcccConfig::REG_UNREGISTER);
}

// Unregisters SIP and IM if an account is active or on its way. Both flags are taken with
// exchange, so a second purge, for example one queued before interSleep ran its own, finds them
// false and sends nothing. Without a library it returns before touching any flag.
bool KorvanePhoneSDK::purgeAccountSlot(long accountID, bool eventReciverOK)
{
    qDebug() << "purgeAccountSlot....:" << accountID;
    Softphone_lib *l = lib();
    if (!l)
        return false;
    // In flight first: sipConnected marks the account active before it clears that flag, so one of
    // the two is seen whichever way the report and the purge interleave.
    const bool inFlight = m_registrationInFlight.exchange(false);
    const bool active = m_accountActive.exchange(false);
    if (active || inFlight) {
        l->setSpeakerOn(m_speakerOn);
        qDebug() << "purgeAccountSlot: unregistering account" << accountID;
        l->unRegister(accountID, eventReciverOK, AcccConfig::REG_UNREGISTER);
        emit KorvaneImSDK::instace()->unRegisterToImServer();
    }
    // Cleared even when there was nothing to unregister; from now on initSDK registers a stored
    // user by itself.
    m_firstInit = false;
    return true;
}

// Only queues the purge: the account is still registered when this returns.
void KorvanePhoneSDK::stop()
{
    emit purgeAccountSignal(0, true);
}

void KorvanePhoneSDK::keepAlive() { }

// Builds user@domain for an account of the library. An id text "1001" gets the domain of the
// stored account, while one that already holds "@" is taken as it is. A null library or an unknown
// account gives false and leaves *address untouched.
bool KorvanePhoneSDK::fullAddressOf(Softphone_lib *l, long accountID, QString *address) const
{
    QString uid;
    if (!l || !l->getSipAccountById(accountID, uid))
        return false;
    *address = uid.contains(QLatin1Char('@')) ? uid : QStringLiteral("%1@%2").arg(uid, getAccStore().sip.domain);
    return true;
}

// The lambda holds copies of its arguments, because it runs after the library's callback has
// returned. withReason selects setStatus, which carries the text, instead of setState.
void KorvanePhoneSDK::setServerStatusLater(ServerStatus::State state, const QString &reason, bool withReason)
{
    // The registry state belongs to the adapter's thread; the library reports from its own.
    QMetaObject::invokeMethod(
        this,
        [this, state, reason, withReason] {
            if (withReason)
                setStatus(state, reason);
            else
                setState(state);
        },
        Qt::QueuedConnection);
}

// The timer pointer is tested inside the queued call, not here: it is null before initSDK and
// after releaseLibrary, and that can change between the request and its turn.
void KorvanePhoneSDK::startOfflineTimer()
{
    // The library's thread has no event loop: the timer runs on the adapter's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_offlineTimer)
                m_offlineTimer->start(kPollMs);
        },
        Qt::QueuedConnection);
}

void KorvanePhoneSDK::stopOfflineTimer()
{
    // Queued like the start, so a start and a stop requested one after the other from the same
    // thread take effect in that order.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_offlineTimer)
                m_offlineTimer->stop();
        },
        Qt::QueuedConnection);
}

// Handles a successful registration: sets the flags, tells the listeners, then acts on the SDK
// state. If no address can be built for the account, the flags stay set but nothing is announced.
void KorvanePhoneSDK::sipConnected(long accountID)
{
    Softphone_lib *l = lib();
    if (!l)
        return;
    qDebug() << "sipConnected: accountID=" << accountID;
    m_registered = true;
    // A purge that arrives before this line sees the request in flight, one between this line and
    // the next sees both flags, and a later one sees the active account. Swapping the lines would
    // open a moment in which it sees neither.
    m_accountActive = true;
    m_registrationInFlight = false;
    // Kept for offlineEvent, which runs from a timer and gets no account id of its own.
    m_accountId = accountID;
    QString address;
    if (!fullAddressOf(l, accountID, &address))
        return;
    emit registerSipStatus(true, address, 200);
    if (getSdkState() == ONLINE_STATE) {
        // The credentials that registered are the ones to know again at the next start.
        AcccConfig acc = getAccStore();
        PhoneSettings::instance()->saveAccConfileToFile(acc);
    } else {
        // Not the normal state: the server in assServer is told that this account is ready, and
        // the offline timer then repeats the notice to the system until a call comes in.
        const QString assServer = PhoneSettings::instance()->getDefaultProfileConfig().assServer.serverAddr;
        qDebug() << "offlineReady....assServer:" << assServer;
        AcccConfig acc = getAccStore();
        PhoneAsstant::offlineReady(acc, address, assServer);
        startOfflineTimer();
    }
    {
        // The receivers are called with m_mutex held. It is not recursive, so a receiver must not
        // call bindExtraCallback, getBindCallback or makeVoiceCall from inside this callback.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ExtraCallback *entry : m_extraCallbacks)
            if (entry && entry->receiver)
                entry->receiver->sipConnected(accountID);
    }
    setServerStatusLater(STATE_READY, QString(), false);
}

// Handles a lost or refused registration. The check of m_destroying keeps the adapter's own
// teardown from being announced as a disconnect.
void KorvanePhoneSDK::sipDisconnected(long accountID)
{
    Softphone_lib *l = lib();
    if (!l || m_destroying)
        return;
    m_registered = false;
    m_accountActive = false;
    m_registrationInFlight = false;
    QString address;
    if (!fullAddressOf(l, accountID, &address))
        return;
    // The SIP code goes both into the signal and into the state's text; 408, for example, becomes
    // "code=408".
    const int code = l->getAccountRegSipCode(accountID);
    qDebug() << "sipDisconnected sipcode=" << code;
    OSFactory::get_OS_Instance()->unInitPushClient();
    emit registerSipStatus(false, address, code);
    setServerStatusLater(STATE_DISCONNECT, QStringLiteral("code=%1").arg(code), true);
    // 403 is SIP's Forbidden. The purge is queued, so that it runs after this callback has
    // returned to the library.
    if (code == 403)
        emit purgeAccountSignal(accountID, true);
    // Held during the receivers' calls as in sipConnected, with the same restriction on what they
    // may call.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ExtraCallback *entry : m_extraCallbacks)
        if (entry && entry->receiver)
            entry->receiver->sipDisconnected(accountID);
}

void KorvanePhoneSDK::sipConnectionQualityReport(int strength, long accountID)
{
    qDebug() << "sipConnectionQualityReport() Strength:" << strength << " accid:" << accountID;
    emit sipConnectionQualitySignal(strength, int(accountID));
}

// Puts the adapter to sleep and leaves a poll running that wakes it. It does nothing without a
// library, while a call is listed or with no stored user. The order matters: unregistering needs
// the library, so purgeAccountSlot is called directly and not through its queued signal, and
// destroyLibrary follows it.
void KorvanePhoneSDK::interSleep()
{
    qDebug() << "interSleep() sender=:" << (sender() ? sender()->objectName() : QString());
    if (!lib() || isSdkBusy() || getAccStore().sip.userID.isEmpty())
        return;
    qDebug() << "睡眠：注销sip";
    purgeAccountSlot(0, false);
    emit bacgroudModEableSignal(false);
    qDebug() << "睡眠：注销Push";
    OSFactory::get_OS_Instance()->unInitPushClient();
    qDebug() << "睡眠：等待2秒";
    destroyLibrary();
    qDebug() << "睡眠：等待2秒 ... ... 结束";
    // This signal and the earlier one with false are both queued, so the slot runs after this
    // method returns: first stop, then start. The poll is running at the end.
    emit bacgroudModEableSignal(true);
    qDebug() << "睡眠：完整";
}

// The timer is created at the first request, on the thread that runs this slot. Enabling it while
// it runs starts its interval afresh.
void KorvanePhoneSDK::bacgroudModEableSlot(bool enable)
{
    if (!m_backgroundTimer) {
        m_backgroundTimer = new QTimer;
        m_backgroundTimer->setInterval(kPollMs);
        connect(m_backgroundTimer, &QTimer::timeout, this, &KorvanePhoneSDK::backgroundEvent);
    }
    if (enable)
        m_backgroundTimer->start(kPollMs);
    else
        m_backgroundTimer->stop();
}

// Runs every two seconds while the adapter sleeps. In the background with no pushed call it waits
// on; when the application is in front, or a pushed call has an address, it goes through the
// start-up again.
void KorvanePhoneSDK::backgroundEvent()
{
    OSProduct *os = OSFactory::get_OS_Instance();
    const bool background = os->isBackgroundMod();
    const QString pushedCall = os->getImComgingCallAddress();
    qDebug() << "backgroundEvent....." << background << pushedCall;
    if (background && pushedCall.isEmpty()) {
        qDebug() << "backgroundEvent..... still in BackgroundMod,and no callincomind reutrn and do nothiong";
        return;
    }
    // Stopped before initSDK, which may itself ask for the poll again; stopping it afterwards
    // would not be equivalent.
    if (m_backgroundTimer)
        m_backgroundTimer->stop();
    initSDK();
}

// Tells the system at each tick that the account can take its offline call, for as long as the
// state is OFFLINE_STATE. In other states a tick has no effect; the timer itself runs until
// callIsIncoming stops it.
void KorvanePhoneSDK::offlineEvent()
{
    const long accountId = m_accountId;
    if (accountId == -1 && !m_registered)
        return;
    QString address;
    if (!fullAddressOf(lib(), accountId, &address))
        return;
    if (getSdkState() != OFFLINE_STATE)
        return;
    const AcccConfig acc = getAccStore();
    OSFactory::get_OS_Instance()->notifyreadyTogetOffilineCall(acc.sip.userID + QLatin1Char('@') + acc.sip.domain,
                                                               address);
}

// Stopping the timer first makes each retry a single shot. If the request fails again inside
// initSDK, registerToServerByAcc starts it for another five seconds.
void KorvanePhoneSDK::regRetryTimerSlot()
{
    if (m_regRetryTimer)
        m_regRetryTimer->stop();
    initSDK();
}

// Having no library counts as not busy.
bool KorvanePhoneSDK::isSdkBusy()
{
    Softphone_lib *l = lib();
    return l && !l->getAviableCalls().empty();
}

// Gives the host and port for the IPv6 probe; an empty host makes isIpV6Network give up.
QString KorvanePhoneSDK::ipv6ProbeTarget(quint16 *port) const
{
    const QString configured
        = CustomizedVersion::installSetting(QStringLiteral("IPV6_PROBE_HOST")).toString().trimmed();
    if (!configured.isEmpty()) {
        // The leading "//" makes QUrl read the text as host and optional port, not as a path:
        // "probe:8443" gives host probe and port 8443, and "probe" alone gives port 443.
        const QUrl url(QStringLiteral("//") + configured);
        *port = quint16(url.port(443));
        return url.host();
    }
    // The operator's own server, so that no third party learns of the client.
    *port = 443;
    return QUrl(PhoneSettings::instance()->getDefaultProfileConfig().appServerBaseUrl).host();
}

// Finds out which address family the system uses by making a real TCP connection and looking at
// the local end of it. No host, or no connection within the timeout, counts as not IPv6.
bool KorvanePhoneSDK::isIpV6Network()
{
    quint16 port = 0;
    const QString host = ipv6ProbeTarget(&port);
    if (host.isEmpty() || port == 0) {
        qWarning() << "could not determine local IP  address:"
                   << "no probe host";
        return false;
    }
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(kIpv6ProbeTimeoutMs)) {
        qWarning() << "could not determine local IP  address:" << socket.errorString();
        return false;
    }
    const QHostAddress local = socket.localAddress();
    const bool ipv6 = local.protocol() == QAbstractSocket::IPv6Protocol;
    qDebug() << "local IP:" << local.toString() << " is ipV6:" << ipv6;
    // Closes the connection at once; it was needed only for its local address.
    socket.abort();
    return ipv6;
}

bool KorvanePhoneSDK::getOfflineCallIsAnswered() const
{
    return m_offlineCallIsAnswered;
}

void KorvanePhoneSDK::setOfflineCallIsAnswered(bool answered)
{
    m_offlineCallIsAnswered = answered;
}

// ---- calls and call hooks ----

void KorvanePhoneSDK::initExtraCallback()
{
    // Leaves each slot null, which is what bindExtraCallback takes as free.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ExtraCallback *&entry : m_extraCallbacks) {
        delete entry;
        entry = nullptr;
    }
}

// Binds an address to a receiver and a hook, and returns the slot or -1. With a slot other than 0
// or 1 it fills the first free entry, or fails when there is none. With 0 or 1 it adds the address
// to that existing entry and ignores the receiver and hook passed. So a first bind with -1 may
// return 0, and a further address is then added with slot 0.
int KorvanePhoneSDK::bindExtraCallback(QString address, SipEventReciever *receiver, CallBug *hook, int slot)
{
    // Kept in the form the callbacks report, so a dialled SIP address and its reported peer meet.
    const QString key = filterSipAddr(address);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot != 0 && slot != 1) {
        for (int i = 0; i < int(m_extraCallbacks.size()); ++i) {
            if (!m_extraCallbacks[i]) {
                m_extraCallbacks[i] = new ExtraCallback {QStringList {key}, hook, receiver};
                return i;
            }
        }
        return -1;
    }
    ExtraCallback *entry = m_extraCallbacks[slot];
    if (!entry)
        return -1;
    // Binding the same address twice leaves one entry in the list.
    if (!entry->addresses.contains(key))
        entry->addresses.append(key);
    return slot;
}

// The first slot that has a receiver and holds the address wins. The mutex is free again when the
// caller uses the result, so a bound receiver must stay alive for as long as calls can be
// reported.
SipEventReciever *KorvanePhoneSDK::getBindCallback(QString address)
{
    const QString key = filterSipAddr(address);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ExtraCallback *entry : m_extraCallbacks)
        if (entry && entry->receiver && entry->addresses.contains(key))
            return entry->receiver;
    return nullptr;
}

// Lets bound hooks take over an outgoing call. If an entry has a hook, each hook is given the call
// and the library is not asked here. The result is true in both cases and says nothing about the
// call itself.
bool KorvanePhoneSDK::makeVoiceCall(QString calleeAddr, bool immediately, long accountID)
{
    bool hooked = false;
    {
        // The hooks run with m_mutex held. makeVoiceCallNoBug takes the same mutex through
        // getBindCallback, so a hook must not call it directly from here; for the same reason the
        // call below stands outside the block.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ExtraCallback *entry : m_extraCallbacks) {
            if (entry && entry->hook) {
                entry->hook->bugMakeVoiceCall(calleeAddr, immediately, accountID);
                hooked = true;
            }
        }
    }
    if (!hooked)
        makeVoiceCallNoBug(calleeAddr, immediately, accountID);
    return true;
}

// Places the call in the library and announces it, unless the destination has a bound receiver.
// Without a library the call is reported as released, with call id -1, so that those waiting for
// it learn of its end.
bool KorvanePhoneSDK::makeVoiceCallNoBug(QString calleeAddr, bool, long accountID)
{
    Softphone_lib *l = lib();
    if (!l) {
        callIsReleased(calleeAddr, -1, 100, QStringLiteral("Lib is not inited"), accountID);
        return false;
    }
    // The camera returns to the default only when no other call is listed, so that a running video
    // call keeps its picture.
    if (l->getAviableCalls().empty())
        resetCamera(l);
    const int callId = l->makeVoiceCall2(calleeAddr, AbstractSoftphoneSDK::getExtraHeads(), 0);
    // A bound destination's receiver hears of the call from the library; the failure is logged
    // all the same.
    const bool bound = getBindCallback(calleeAddr) != nullptr;
    if (callId < 0)
        qDebug() << "Make Call faild callID=" << callId;
    if (bound)
        return true;
    if (callId < 0) {
        reportOutCallState(calleeAddr, CALL_REFUSED, callId);
        return false;
    }
    qDebug() << "Make Call ok callID=" << callId;
    reportOutCallState(calleeAddr, CALL_MAKING, callId);
    return true;
}

// Turns the result of an outgoing call into the signals that listeners already handle. A refused
// or failed call looks to them like one that ended with 487, SIP's Request Terminated; the
// library's negative result travels as the call id.
void KorvanePhoneSDK::reportOutCallState(QString addr, SDK_CALL_STATE state, int callId)
{
    switch (state) {
    case CALL_MAKING:
        emit callIsMakingSignal(addr, callId);
        break;
    case CALL_REFUSED:
    case CALL_FAILED:
        emit callIsEndedSignal(addr, callId, 487);
        break;
    case CALL_NONE:
        break;
    }
}

bool KorvanePhoneSDK::answerCall(long accID, int callID)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    resetCamera(l);
    return l->answerCall(accID, callID);
}

bool KorvanePhoneSDK::releaseCall(long accID, int callID)
{
    Softphone_lib *l = lib();
    return l && l->releaseCall(accID, callID);
}

bool KorvanePhoneSDK::holdCall(bool hold, long accID, int callID)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    return hold ? l->setOnHold(accID, callID) : l->releaseHold(accID, callID);
}

bool KorvanePhoneSDK::callVideoto(QString, bool)
{
    return false;
}

bool KorvanePhoneSDK::sendDtmf(QString digits, int type)
{
    Softphone_lib *l = lib();
    return l && l->sendDtmf(digits, type, -1);
}

bool KorvanePhoneSDK::sendInfo(QString type, QString body, int)
{
    Softphone_lib *l = lib();
    return l && l->sendSipInfo(type, body, -1);
}

bool KorvanePhoneSDK::xferCall(QString targetAddr)
{
    Softphone_lib *l = lib();
    return l && l->xferCall(targetAddr, 0, -1);
}

// Only the ringing call it names: the current one may be another call that is up.
bool KorvanePhoneSDK::redirectCall(QString targetAddr, int callID)
{
    Softphone_lib *l = lib();
    if (callID < 0 || !l)
        return false;
    if (l->redirectCall(targetAddr, 0, callID))
        return true;
    qWarning() << "KorvanePhoneSDK::redirectCall: call" << callID << "could not be sent on";
    return false;
}

// The id is kept for stopRecord, which ends the recording it names; a new start replaces it.
void KorvanePhoneSDK::startRecord(QString filename)
{
    if (Softphone_lib *l = lib())
        m_recordId = l->startRecord(filename, 0, -1);
}

void KorvanePhoneSDK::stopRecord()
{
    if (Softphone_lib *l = lib())
        l->stopRecord(m_recordId, 0, -1);
}

void KorvanePhoneSDK::putCallInConfereceSlot()
{
    if (Softphone_lib *l = lib()) {
        l->putCallInConferece(0, -1, -1);
        l->enbaleSoudDevice(true);
    }
}

void KorvanePhoneSDK::enbaleSoudDeviceSlot(bool enable)
{
    if (Softphone_lib *l = lib())
        l->enbaleSoudDevice(enable);
}

bool KorvanePhoneSDK::callMcastSender()
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    const bool state = l->startMcastSender(QString::fromLatin1(kMcastGroup), kMcastPort,
                                           QString::fromLatin1(kMcastCodec), QString());
    qDebug() << "~~~~~~~~~~~~~startMcastSenderstate~~~~~~~~~~~~~~~" << state;
    return state;
}

bool KorvanePhoneSDK::callMcastReciever()
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    const bool state = l->startMcastReciever(QString::fromLatin1(kMcastGroup), kMcastPort,
                                             QString::fromLatin1(kMcastCodec), QString());
    qDebug() << "~~~~~~~~~~~~~startMcastRecieverstate~~~~~~~~~~~~~~~" << state;
    return state;
}

bool KorvanePhoneSDK::callstopMcaster(bool isReciever)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    const bool state = l->stopMcaster(QString::fromLatin1(kMcastGroup), kMcastPort, isReciever);
    qDebug() << "~~~~~~~~~~~~~stopMcastMcasterstate~~~~~~~~~~~~~~~" << state;
    return state;
}

// Goes through a queued signal, so the caller may be on another thread; the library is touched in
// playFileToCallSlot.
void KorvanePhoneSDK::playFileToCall(QString file, int callId, long accId)
{
    emit playFileToCallSignal(file, callId, accId);
}

void KorvanePhoneSDK::playFileToCallSlot(QString file, int callId, long accId)
{
    qDebug() << "playFileToCall:" << file << " callid:" << callId << "accountID" << accId
             << "exists :" << QFileInfo::exists(file);
    if (Softphone_lib *l = lib())
        l->playFileToCall(file, callId, accId);
}

// Plays one of the built-in sounds into a call. The sound lives in the program's resources under
// ":/", a path that only Qt can open, so it is first copied to a real file whose path can be
// handed to the library.
void PlayFileToCall(QString name, int callId, long accId)
{
    qDebug() << "PlayFileToCall" << name;
    const QString source = QStringLiteral(":/imstest/imstest/%1.wav").arg(name);
    // The name comes from a local web caller: only a plain name may become part of a path.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The pattern allows letters, digits, "_" and "-": "ring_1" passes, while a name with a dot or
    // a slash is refused before a target path is built from it.
    if (!plainName.match(name).hasMatch() || !QFileInfo::exists(source)) {
        qWarning() << "file is not found" << source;
        return;
    }
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/playfile/");
    QDir().mkpath(folder);
    const QString target = folder + name + QStringLiteral(".wav");
    const QFileInfo targetInfo(target);
    // An existing copy of the same size is used as it is, so repeated requests do not write the
    // file again.
    if (!targetInfo.exists() || targetInfo.size() != QFileInfo(source).size()) {
        // QFile::copy does not overwrite, so an old copy has to go first.
        if (targetInfo.exists())
            QFile::remove(target);
        if (!QFile::copy(source, target)) {
            qWarning() << "PlayFileToCall: cannot copy" << source << "to" << target;
            return;
        }
    }
    // Without a call named, the first listed call takes the sound.
    if (callId == -1 && accId == -1) {
        long firstAcc = 0;
        int firstCall = -1;
        // If no call is listed, both ids stay -1 and are passed on like that.
        if (PhoneCall::firstListedCallOfInstance(&firstAcc, &firstCall)) {
            accId = firstAcc;
            callId = firstCall;
        }
    }
    KorvanePhoneSDK::instace()->playFileToCall(target, callId, accId);
}

// Splits what the library reports and passes it on. The text is the address followed by markers
// after slashes: "sip:1001@host/video/conference" gives the peer 1001, with video and conference
// both true. Hooks hear of the call first; then it goes either to the receiver bound to the peer
// or out as a signal, not to both.
void KorvanePhoneSDK::callIsIncoming(QString info, int callId, long accId)
{
    const QStringList parts = info.split(QLatin1Char('/'));
    const QString address = parts.value(0);
    const QStringList markers = parts.mid(1);
    const bool conference = markers.contains(QStringLiteral("conference"));
    const bool hasVideo = markers.contains(QStringLiteral("video"));
    const SIP_url url = Utils::parseSipAddr(address);
    const QString number = url.valid ? url.user : address;
    {
        // The block ends before getBindCallback, which locks the same mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ExtraCallback *entry : m_extraCallbacks)
            if (entry && entry->hook)
                entry->hook->bugcallIsIncoming(info, callId, accId);
    }
    if (getSdkState() == ONLINE_STATE)
        OSFactory::get_OS_Instance()->tryShowMainUi();
    const QString peer = filterSipAddr(number);
    if (SipEventReciever *receiver = getBindCallback(peer)) {
        receiver->callIsIncoming(peer, callId, accId);
    } else {
        Softphone_lib *l = lib();
        const QString head
            = l ? QString::fromStdString(l->getInvitedCallSipHead("X-Conference-CALL", callId, accId)) : QString();
        QString name = url.displayName;
        // The signal has no field for a conference, so the mark travels at the end of the display
        // name.
        if (conference)
            name += QStringLiteral("/conference");
        emit callIsIncomingSignal(peer, name, hasVideo, callId, accId, head);
    }
    // The push-woken account has its call.
    stopOfflineTimer();
}

void KorvanePhoneSDK::callIsAnswserd(QString peer, int callId, long accId)
{
    const QString p = filterSipAddr(peer);
    if (SipEventReciever *receiver = getBindCallback(p))
        receiver->callIsAnswserd(p, callId, accId);
    else
        emit callIsAnswerdSignal(p, callId);
}

// A bound peer is left out here: its call raises no signal and reports no speaker or microphone
// state. For other calls both states are sent, so that the display starts from the library's real
// values.
void KorvanePhoneSDK::callMediaIsRunning(QString peer, int callId, long)
{
    const QString p = filterSipAddr(peer);
    if (getBindCallback(p))
        return;
    emit callMediaIsRuningSignal(p, callId);
    Softphone_lib *l = lib();
    speakerStateOf(l);
    micphoneStateOf(l);
}

void KorvanePhoneSDK::callMediaAnnounce(QString peer, MediaInfo::MediaType type, int, long accId)
{
    const QString p = filterSipAddr(peer);
    qDebug() << "callMediaAnnounce from:" << p << " type:" << int(type) << " accId:" << accId;
    // Video is switched on only after the listeners have been told. Types other than these and
    // plain audio are logged and otherwise ignored.
    if (type == MediaInfo::MEDIA_VIDEO || type == MediaInfo::MEDIA_AUDIO_VIDEO) {
        emit inComingCallHasVideo(p, -1);
        qDebug() << " type:HAS_VIDEO";
        enableVideoWith(lib(), true);
    } else if (type == MediaInfo::MEDIA_AUDIO) {
        emit inComingCallHasOnlyVoice(p, -1);
        qDebug() << " type:ONLY_VOICE";
    }
}

// Gives the hooks the end of the call and then continues in callIsReleasedNoBug. That call has to
// stay outside the block, because it takes m_mutex again through getBindCallback.
void KorvanePhoneSDK::callIsReleased(QString peer, int callId, int cause, QString reason, long accId)
{
    if (Softphone_lib *l = lib())
        l->enbaleSoudDevice(false);
    {
        const QString p = filterSipAddr(peer);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ExtraCallback *entry : m_extraCallbacks)
            if (entry && entry->hook)
                entry->hook->bugcallIsReleased(p, callId, cause, reason, accId);
    }
    callIsReleasedNoBug(peer, callId, cause, reason, accId);
}

// Decides whether the adapter should sleep after a call, then reports the end to the bound
// receiver or as a signal.
void KorvanePhoneSDK::callIsReleasedNoBug(QString peer, int callId, int cause, QString reason, long accId)
{
    const QString p = filterSipAddr(peer);
    if (getSdkState() == OFFLINE_STATE) {
        // The call came in through a push while the application slept.
        setSdkState(OFFLINE_TO_ONLINE_STATE);
        qDebug() << "注销原有账号，重新初始化";
        QString address;
        if (fullAddressOf(lib(), accId, &address)) {
            const QString assServer = PhoneSettings::instance()->getDefaultProfileConfig().assServer.serverAddr;
            qDebug() << "PhoneAsstant::offlineEnd  ....assServer:" << assServer;
            AcccConfig acc = getAccStore();
            PhoneAsstant::offlineEnd(acc, address, assServer);
        }
        emit interSleepSignal();
    } else if (OSFactory::get_OS_Instance()->isBackgroundMod()) {
        qDebug() << "进入睡眠模式";
        // Only queued: the library still exists for the rest of this callback, and interSleep
        // declines if another call is listed when its turn comes.
        emit interSleepSignal();
    }
    qDebug() << "call is released";
    if (SipEventReciever *receiver = getBindCallback(p))
        receiver->callIsReleased(p, callId, cause, reason, accId);
    else
        emit callIsEndedSignal(p, callId, cause);
}

void KorvanePhoneSDK::DTMFInComing(QString digits, unsigned int, int, long)
{
    qDebug() << "DTMFInComing:" << digits;
}

void KorvanePhoneSDK::sipIMMessageInComing(QString, QString, QString, long) { }

void KorvanePhoneSDK::callIsBeingTransfered(QString, QString, int, long) { }

void KorvanePhoneSDK::sipInfoInComing(QString, QString, int, long) { }

// ---- devices, codecs, video windows and presence ----

void KorvanePhoneSDK::setParameter(unsigned int type, QVariant value)
{
    // Handles settings by number. The questions 0, 2 and 4 are answered with
    // phoneSettingResponseSignal under the next number, 1, 3 and 5; 7 and 8 set something without
    // an answer, and other numbers are ignored. Without a library there is no answer at all.
    Softphone_lib *l = lib();
    if (!l)
        return;
    switch (type) {
    case 0: {
        QJsonArray devices;
        for (const SoundDevice &d : l->getSounDevice())
            devices.append(QJsonObject {{QStringLiteral("deviceId"), d.id},
                                        {QStringLiteral("name"), deviceName(d.id, d.name)},
                                        {QStringLiteral("driver"), d.driver},
                                        {QStringLiteral("inputCount"), d.inputCount},
                                        {QStringLiteral("outputCount"), d.outputCount},
                                        {QStringLiteral("active"), d.active}});
        emit phoneSettingResponseSignal(1, QVariant(devices));
        break;
    }
    case 2:
        emit phoneSettingResponseSignal(3, l->setSoundInputDev(value.toInt()));
        break;
    case 4:
        emit phoneSettingResponseSignal(5, l->setSoundOutputDev(value.toInt()));
        break;
    case 7:
        l->videoCodecInit(value.toUInt(), 30);
        break;
    case 8:
        l->setVideoCaptureOrient(value.toInt(), -1);
        break;
    default:
        break;
    }
}

// The argument is ignored: the answer is the full camera list, in which a negative id appears
// under the translated default name.
void KorvanePhoneSDK::setCameraParameter(QVariant)
{
    Softphone_lib *l = lib();
    if (!l)
        return;
    QJsonArray cameras;
    for (const CameraDevice &c : l->getCameraDevice())
        cameras.append(
            QJsonObject {{QStringLiteral("deviceId"), c.id}, {QStringLiteral("name"), deviceName(c.id, c.name)}});
    emit phoneCameraSettingResponseSignal(QVariant(cameras));
}

void KorvanePhoneSDK::getCodecs()
{
    Softphone_lib *l = lib();
    if (!l)
        return;
    QJsonArray codecs;
    // The priority is sent as text here, while setCodecPriority reports it as a number; receivers
    // of the two signals have to expect that.
    for (const CodecInfo &c : l->getCodecs())
        codecs.append(QJsonObject {{QStringLiteral("codecId"), c.id},
                                   {QStringLiteral("priority"), QString::number(c.priority)},
                                   {QStringLiteral("desc"), c.description}});
    emit phoneCodecsChangeSignal(QVariant(codecs));
}

// The new value is announced only if the library took it, so listeners keep the old one after a
// failure.
void KorvanePhoneSDK::setCodecPriority(QString codecId, int pr)
{
    Softphone_lib *l = lib();
    if (!l)
        return;
    const bool ok = l->setCodecPriority(codecId.toUtf8().toStdString(), pr);
    qDebug() << "KorvanePhoneSDK setCodecPriority isSuccess: " << ok;
    if (!ok)
        return;
    const QJsonObject obj {{QStringLiteral("codecId"), codecId}, {QStringLiteral("priority"), pr}};
    qDebug() << "setCurrentCodecInfo obj: " << obj;
    emit currentCodecInfoChangeSignal(QVariant(obj));
}

// Goes back to the default camera, id -1, and signals only a real change: from 3 to -1 it signals,
// from -1 to -1 it does not. The pointer must not be null; the callers check it.
void KorvanePhoneSDK::resetCamera(Softphone_lib *l)
{
    const int before = l->getDefaultCameraDevice();
    if (l->setDefaultCameraDevice(-1) && before != -1)
        emit inputCameraChangedSignal(-1);
}

bool KorvanePhoneSDK::inputCameraIsFront()
{
    // Called on the main thread.
    const std::shared_ptr<Softphone_lib> l = sharedLib();
    if (!l)
        return false;
    const int current = l->getDefaultCameraDevice();
    // The default that resetCamera sets counts as the front camera. Another id is judged by its
    // listed name, and one missing from the list gives false.
    if (current == -1)
        return true;
    for (const CameraDevice &c : l->getCameraDevice())
        if (c.id == current)
            return c.name == QString::fromUtf8(kFrontCamera);
    return false;
}

// Tries each front or back camera other than the one in use. The id in use is read once before the
// loop, so from the front camera the back one is chosen. From the default -1 both qualify, and the
// last one the library accepts stays.
void KorvanePhoneSDK::switchInputCameraSlot()
{
    Softphone_lib *l = lib();
    if (!l)
        return;
    const int current = l->getDefaultCameraDevice();
    int made = current;
    for (const CameraDevice &c : l->getCameraDevice()) {
        if (c.id != current && (c.name == QString::fromUtf8(kFrontCamera) || c.name == QString::fromUtf8(kBackCamera))
            && l->setDefaultCameraDevice(c.id))
            made = c.id;
    }
    if (made != current)
        emit inputCameraChangedSignal(made);
}

// The second number arrives in changeCameraSlot as the call id.
void KorvanePhoneSDK::changeCamera(int value, int data, QString cameraDevice)
{
    emit changeCameraSignal(value, data, cameraDevice);
}

void KorvanePhoneSDK::changeCameraSlot(int value, int callID, QString)
{
    if (Softphone_lib *l = lib(); l && l->changeVideoDeviceToCall(callID, value))
        emit inputCameraChangedSignal(value);
}

void KorvanePhoneSDK::changeWindow(int value, int callID, QString)
{
    qDebug() << "the value is: " << value;
    qDebug() << "the callID is: " << callID;
}

void KorvanePhoneSDK::setWindowParameter(QVariant) { }

void KorvanePhoneSDK::setRXValue(float level)
{
    if (Softphone_lib *l = lib())
        l->adjustPlayerRxLevel(level);
}

void KorvanePhoneSDK::setTXValue(float level)
{
    if (Softphone_lib *l = lib())
        l->adjustMicTxLevel(level);
}

void KorvanePhoneSDK::reportSysState(int state)
{
    // The controller lives on the main thread, which may delete it at exit: it is looked up there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state] {
            if (PhoneCall *controller = AppState::getPhoneCallInstance())
                emit controller->sysStateSignal(PhoneCall::SysState(state));
        },
        Qt::QueuedConnection);
}

// The result says whether there was a library to ask, not whether the speaker is on; that goes out
// through reportSysState. isSpeakerOn and setSpeakerOn return the same kind of answer.
bool KorvanePhoneSDK::speakerStateOf(Softphone_lib *l)
{
    if (!l)
        return false;
    const bool on = l->isSpeakerOn();
    qDebug() << "isSpeakerOn:" << on;
    reportSysState(on ? PhoneCall::SpeakerIsOn : PhoneCall::SpeakerIsOff);
    return true;
}

// As with the speaker, true means that the state could be read and was reported, even when the
// microphone is not muted.
bool KorvanePhoneSDK::micphoneStateOf(Softphone_lib *l)
{
    if (!l)
        return false;
    const bool muted = l->isMicphoneMuted(-1);
    qDebug() << "isMicphoneMuted:" << muted;
    reportSysState(muted ? PhoneCall::MicPhoneIsMuted : PhoneCall::MicPhoneIsNotMuted);
    return true;
}

bool KorvanePhoneSDK::isSpeakerOn()
{
    return speakerStateOf(lib());
}

// Reads the state back after setting it, so what gets reported is what the library did and not
// what was asked for.
bool KorvanePhoneSDK::setSpeakerOn(bool setOn)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    l->setSpeakerOn(setOn);
    return isSpeakerOn();
}

bool KorvanePhoneSDK::isMicphoneMuted()
{
    return micphoneStateOf(lib());
}

bool KorvanePhoneSDK::setMicphoneMuted(bool setOn)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    l->setMicphoneMuted(setOn, -1);
    return isMicphoneMuted();
}

bool KorvanePhoneSDK::enableVideoWith(Softphone_lib *l, bool isEnable)
{
    return l && l->enableVideo(isEnable);
}

bool KorvanePhoneSDK::enableVideo(bool isEnable)
{
    return enableVideoWith(lib(), isEnable);
}

bool KorvanePhoneSDK::showOutgoingWindow()
{
    Softphone_lib *l = lib();
    return l && l->showOutgoingWindow();
}

bool KorvanePhoneSDK::showIncominWindow()
{
    Softphone_lib *l = lib();
    return l && l->showIncominWindow();
}

bool KorvanePhoneSDK::hideOutgoingWindow()
{
    Softphone_lib *l = lib();
    return l && l->hideOutgoingWindow();
}

bool KorvanePhoneSDK::hideIncominWindow()
{
    Softphone_lib *l = lib();
    return l && l->hideIncominWindow();
}

bool KorvanePhoneSDK::addIncominVideo()
{
    Softphone_lib *l = lib();
    return l && l->addIncominVideo();
}

// Hides both windows before the video is removed; the result is that of the removal alone.
bool KorvanePhoneSDK::removeIncominVideo()
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    l->hideIncominWindow();
    l->hideOutgoingWindow();
    return l->removeIncominVideo();
}

bool KorvanePhoneSDK::setPrewviewDisplays(VideoDisplay &display)
{
    // Called on the main thread.
    const std::shared_ptr<Softphone_lib> l = sharedLib();
    return l && l->setPrewviewDisplays(display);
}

// Holds the library for the length of the call, so that a destroyLibrary on another thread waits
// until the display is set.
bool KorvanePhoneSDK::setIncomingDisplays(VideoDisplay &display)
{
    const std::shared_ptr<Softphone_lib> l = sharedLib();
    return l && l->setIncomingDisplays(display);
}

QString KorvanePhoneSDK::callStaticInfo(long accountID)
{
    Softphone_lib *l = lib();
    return l ? QString::fromStdString(l->callStaticInfo(accountID)) : QString();
}

bool KorvanePhoneSDK::developeTestapi(int option, QString targetAddr)
{
    Softphone_lib *l = lib();
    return l && l->developeTestapi(option, targetAddr);
}

// Subscribes to a comma-separated list: "1001, 1002" becomes two subscriptions, "1001" and "1002",
// with spaces removed. A single failure is logged and the loop goes on, so true means only that
// there was a library.
bool KorvanePhoneSDK::subscribeSipPrenseceSlot(QString destAddrs, long accountID)
{
    Softphone_lib *l = lib();
    if (!l)
        return false;
    for (QString item : destAddrs.split(QLatin1Char(','))) {
        item.remove(QLatin1Char(' '));
        const bool ok = l->subscribeSipPrensece(item, accountID);
        qDebug() << "subscribeSipPrensece: " << destAddrs << item << (ok ? "success" : "failed");
    }
    return true;
}

// Passes on the user part alone, without the domain.
void KorvanePhoneSDK::onBuddyState(QString buddy, int code, long accId)
{
    qDebug() << "onBuddyState....:" << buddy << " code=" << code;
    emit sipBuddyState(Utils::parseSipAddr(buddy).user, code, accId);
}

// ---- address utilities ----

QString KorvanePhoneSDK::filterSipAddr(QString addr)
{
    // The end is looked for after the start: a display name before the address may hold "@" too.
    auto between = [&addr](const QString &open, const QString &close) {
        // Example: for "a@b" <sip:1001@host> the search starts behind "<sip:", so it finds the "@"
        // after 1001 and not the one in the name.
        const int start = addr.indexOf(open) + open.size();
        // If the closing text is missing after the start, indexOf gives -1 and the result is an
        // empty string.
        const int end = addr.indexOf(close, start);
        return end >= start ? addr.mid(start, end - start) : QString();
    };
    // An address that matches none of the forms below comes back unchanged, so a plain number may
    // be passed in as well. The bracketed form is tested first because it also contains the
    // shorter "sip:".
    QString result = addr;
    const QChar at = QLatin1Char('@');
    if (addr.contains(QLatin1String("<sip:")) && addr.contains(at))
        result = between(QStringLiteral("<sip:"), QStringLiteral("@"));
    else if (addr.contains(QLatin1String("sip:")) && addr.contains(at))
        result = between(QStringLiteral("sip:"), QStringLiteral("@"));
    else if (addr.contains(QLatin1String("<tel:")) && addr.contains(QLatin1Char('>')))
        result = between(QStringLiteral("<tel:"), QStringLiteral(">"));
    // The five characters of this prefix are cut off: "+862588001234" becomes "88001234". Bound
    // addresses and reported peers both pass through here, so they meet in the same short form.
    if (result.startsWith(QLatin1String("+8625")))
        result.remove(0, 5);
    return result;
}

// Cuts at the first "@": "1001@host" gives "1001", and a text without one comes back as it is.
QString KorvanePhoneSDK::filterIMAddr(QString addr)
{
    const int at = addr.indexOf(QLatin1Char('@'));
    return at < 0 ? addr : addr.left(at);
}

// Loads the image and encodes it anew, so the Base64 text holds a JPEG whatever format the file
// had. A file that cannot be loaded gives an empty string.
QString KorvanePhoneSDK::getImageEncodeStr(QString path)
{
    const QImage image = BoundedImageLoader::fromFile(path);
    if (image.isNull())
        return QString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg");
    qDebug() << "image:" << bytes.size();
    return QString::fromLatin1(bytes.toBase64());
}
