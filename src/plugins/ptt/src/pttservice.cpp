/*
 * Keeps a standing call to a chosen conference channel, muted until the talk key is pressed, and
 * gives way to the user's own calls. Adapter callbacks change a little shared state under m_mutex
 * and queue records; jobWork on the job thread then decides what to release, look up or dial. The
 * usual path is start job, room look-up, dial and answer, and after a release a delayed reconnect
 * starts it again. Signals carry the decisions to the adapter, whose slots run on its own thread.
 * start() has to run on the main thread before the queue does any work.
 */
#include "plugins/ptt/src/pttservice.h"

#include "app/appstate.h"
#include "common/threadcheck.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "plugins/ptt/src/pttsettingsstore.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include <voicewire/AcccConfig.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QSignalBlocker>
#include <QSoundEffect>
#include <QUrl>

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

const char kToneSource[] = "qrc:/musics/ptt.WAV";

// State 0 stands for a look-up or a missing registration, 1 for a dial or a release asked for by a
// pause, 5 for an answered call, and 6 for an ended one or a failed look-up.
bool isActiveState(int state)
{
    return state >= 1 && state <= 5;
}
} // namespace

PttService *PttService::instance()
{
    // Made on the main thread, where start-up asks first.
    static PttService *service = nullptr;
    if (!service) {
        assertMainThread("PttService::instance");
        service = new PttService(nullptr);
    }
    return service;
}

PttService::PttService(QObject *parent)
    : QObject(parent)
    , m_jobs(QStringLiteral("pttJobThread"))
{
    MeetingEngine *engine = MeetingEngine::Instance();
    connect(engine, &MeetingEngine::conferenceInfoRemoteReady, this, &PttService::conferenceInfoRemoteReadySlot);
    connect(engine, &MeetingEngine::conferenceInfoRemoteFailed, this, &PttService::conferenceInfoRemoteFailedSlot);
    connect(engine, &MeetingEngine::isReady, this, &PttService::meetingEngineIsReady);
    connect(engine, &MeetingEngine::mcuAccountAvailable, this, &PttService::mcuAccountAvailable);
    // The status object says it changed here, on the main thread, never while a page reads it.
    connect(this, &PttService::statusChanged, this, &PttService::announceStatus, Qt::QueuedConnection);

    OSProduct *os = OSFactory::get_OS_Instance();
    connect(os, &OSProduct::keyEvent, this, &PttService::keyEvent, Qt::QueuedConnection);
    connect(os, &OSProduct::appWasSentTobackground, this, &PttService::appWasSentTobackground, Qt::QueuedConnection);
    connect(os, &OSProduct::resumeToForeground, this, &PttService::resumeToForeground, Qt::QueuedConnection);

    // Drops that follow each other quickly share one reconnect.
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &PttService::reconnectJob);

    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PttService::stop, Qt::DirectConnection);
}

PttService::~PttService()
{
    stop();
    delete m_tone;
}

// The order matters: the store is set before the worker starts, the adapter's signals are
// connected before its hooks are bound, and the first start job comes last, when a dial can
// already reach the adapter.
void PttService::start()
{
    assertMainThread("PttService::start");
    {
        Lock lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
    }
    SoftPhoneManager *config = SoftPhoneManager::instance();
    // Without a store doStarted returns at once, so with meetings or push-to-talk switched off,
    // and no store set from outside, the channel is never dialled.
    if (config->withMeeting() && config->withPtt() && !settingsStore()) {
        m_ownStore = std::make_unique<PttSettingsStore>();
        setSettingsStore(m_ownStore.get());
    }
    m_jobs.start();

    m_adapter = qobject_cast<KorvanePhoneSDK *>(SoftPhoneSDKFactory::getSoftphoneSDKInstace());
    if (!m_adapter) {
        qWarning() << "PttService::start: no SIP adapter; push-to-talk stays off";
        startJob();
        return;
    }
    connect(this, &PttService::makeVoiceCallSignal, m_adapter, &KorvanePhoneSDK::makeVoiceCallNoBug,
            Qt::QueuedConnection);
    connect(this, &PttService::makeVoiceCallNoBugSignal, m_adapter, &KorvanePhoneSDK::makeVoiceCallNoBug,
            Qt::QueuedConnection);
    connect(this, &PttService::releaseCallSignal, m_adapter, &KorvanePhoneSDK::releaseCall, Qt::QueuedConnection);
    connect(this, &PttService::enableVideo, m_adapter, &KorvanePhoneSDK::enableVideo, Qt::QueuedConnection);
    connect(this, &PttService::changeMicrophoneMutedSignal, m_adapter, &KorvanePhoneSDK::setMicphoneMuted,
            Qt::QueuedConnection);
    // A user call the SIP layer refuses at once is reported ended without a release: it must still
    // end the pause it caused.
    connect(
        m_adapter, &AbstractSoftphoneSDK::callIsEndedSignal, this,
        [this](QString peer, int callId, int cause) {
            if (callId < 0)
                userCallRefused(peer, cause);
        },
        Qt::DirectConnection);

    const int slot = m_adapter->bindExtraCallback(QString::fromLatin1(kBindAddress), this, this, -1);
    {
        Lock lock(m_mutex);
        m_bindSlot = slot;
    }
    if (slot < 0)
        qWarning() << "PttService::start: the adapter's hook table is full";
    startJob();
}

void PttService::stop()
{
    m_jobs.stop();
    // A QTimer may only be stopped on its own thread; elsewhere it is left alone, and a start job
    // it still brings is dropped by the stopped queue.
    if (QThread::currentThread() == thread())
        m_reconnectTimer.stop();
}

void PttService::setSettingsStore(PttSettings *store)
{
    const int keyCode = store ? store->getPttKeyCode() : -1;
    Lock lock(m_mutex);
    m_store = store;
    if (keyCode != -1)
        m_keyCode = keyCode;
}

PttSettings *PttService::settingsStore() const
{
    Lock lock(m_mutex);
    return m_store;
}

void PttService::setTonePlayer(std::function<void(int)> play)
{
    m_tonePlayer = std::move(play);
}

void PttService::setReconnectDelay(std::function<int(int)> delay)
{
    m_reconnectDelay = std::move(delay);
}

// ---- jobs ----------------------------------------------------------------------------------------

void PttService::queueJobLocked(int type, CallInfo *record)
{
    // The caller holds m_mutex, so a state change and its job enter as one step and the jobs run
    // in the order the states changed. The queue owns the record from here: jobWork deletes it, or
    // the queue does if the job never runs.
    m_jobs.addJob(this, record, type);
}

void PttService::startJob()
{
    qDebug() << "PttService::startJob " << QDateTime::currentDateTime();
    Lock lock(m_mutex);
    queueJobLocked(JOB_START, new CallInfo);
}

void PttService::reconnectJob()
{
    qDebug() << "PttService::reconnectJob " << QDateTime::currentDateTime();
    auto *record = new CallInfo;
    // Lets doStarted tell this start from an ordinary one and skip it when the channel is already
    // back.
    record->reconnect = true;
    Lock lock(m_mutex);
    queueJobLocked(JOB_START, record);
}

void PttService::pauseJob(CallInfo *call)
{
    qDebug() << "PttService::pauseJob ";
    std::unique_ptr<CallInfo> taken(call);
    Lock lock(m_mutex);
    m_paused = true;
    // An earlier call still waiting is replaced and freed here, never dialled.
    m_pending = std::move(taken);
    // The job gets a copy because jobWork deletes its record, while m_pending has to last until
    // the channel is released. With a null call, as for an incoming one, nothing is left to dial.
    queueJobLocked(JOB_PAUSE, m_pending ? new CallInfo(*m_pending) : new CallInfo);
}

void PttService::resumeJob()
{
    qDebug() << "PttService::resumeJob ";
    Lock lock(m_mutex);
    // Clearing the pause and queueing the start happen under one lock, which startJob takes again;
    // the mutex is recursive for such nesting.
    m_paused = false;
    startJob();
}

// Handlers borrow the record, which is deleted here after each of them, so what they need later
// must be copied. A JOB_INCOMING lands in the default branch: its effect took place when
// queueCallRecord noted the call id.
bool PttService::jobWork(void *data, int type)
{
    auto *record = static_cast<CallInfo *>(data);
    switch (type) {
    case JOB_START:
        doStarted(record, type);
        break;
    case JOB_PAUSE:
        doPaused(record, type);
        break;
    case JOB_ANSWERED:
        doCallIsAnswserd(record, type);
        break;
    case JOB_RELEASED:
        doCallIsReleased(record, type);
        break;
    case JOB_REGISTERED:
        doRegistered();
        break;
    default:
        break;
    }
    delete record;
    emit statusChanged();
    return true;
}

bool PttService::timeOut(void *, int)
{
    return true;
}

bool PttService::dialUnderWayLocked() const
{
    // Bounds how long a dial without a reported call id counts as the channel. Once kDialWindowMs
    // has passed the channel is inactive again and the next start job may dial anew.
    return m_dialing && m_dialClock.isValid() && !m_dialClock.hasExpired(kDialWindowMs);
}

bool PttService::channelActiveLocked() const
{
    return isActiveState(m_channel.state) && (m_channel.callId != -1 || dialUnderWayLocked());
}

// With a known id only the id decides: if the channel is call 7, the end of call 9 from the same
// address is not the channel's. Before that, the peer has to equal the dial string while the dial
// is recent. Ids in m_callsFromChannelAddress are ruled out first, since such a call could pass
// the address test.
bool PttService::isChannelCallLocked(const QString &peer, int callId) const
{
    if (m_callsFromChannelAddress.contains(callId))
        return false;
    if (m_channel.callId != -1)
        return callId == m_channel.callId;
    return dialUnderWayLocked() && peer == m_channel.dialString;
}

// Needs an active channel and m_mutex held. True fills both out values, and the caller emits
// releaseCallSignal after unlocking; false leaves them untouched and hands the release to
// doCallIsAnswserd.
bool PttService::takeReleaseLocked(qint64 *accId, int *callId)
{
    if (m_channel.callId == -1) {
        // Dialled, no id reported yet: the answer brings it, and the release follows then.
        m_releaseWanted = true;
        return false;
    }
    *accId = m_channel.accId;
    *callId = m_channel.callId;
    return true;
}

// Brings the call in line with the channel id in the store. An active call is released first, even
// for an unchanged channel unless the job is a reconnect; in the foreground its release event then
// schedules the next start. Switching from channel 12 to 15 thus records 15, releases the call of
// 12, and looks up and dials 15 on the start job that follows.
void PttService::doStarted(CallInfo *record, int)
{
    PttSettings *store = nullptr;
    {
        Lock lock(m_mutex);
        qDebug() << "PttService::doStarted jobPaused:" << m_paused << "storedcallID:" << m_channel.callId
                 << "isactive:" << isActiveState(m_channel.state);
        if (m_paused)
            return;
        store = m_store;
    }
    if (!store)
        return;
    const int channelId = store->getInteractiveChannelID();
    qDebug() << "PttService::doStarted confID:" << channelId;
    qint64 accId = -1;
    int callId = -1;
    bool release = false;
    {
        Lock lock(m_mutex);
        // Another channel's failure says nothing about this one.
        if (channelId != m_channel.channelId)
            m_lastFailure.clear();
        const bool sameChannel = channelId == m_channel.channelId;
        m_channel.channelId = channelId;
        // A reconnect armed by an earlier drop or failed look-up may come due after the channel is
        // back, or while it is being dialled: it must not take down the call it was meant to bring.
        if (channelActiveLocked() && record && record->reconnect && sameChannel) {
            qDebug() << "PttService::doStarted: the channel is up or on its way; the reconnect is not needed";
            return;
        }
        if (channelActiveLocked())
            // The release event brings the rejoin.
            release = takeReleaseLocked(&accId, &callId);
        else if (channelId < 0)
            return;
    }
    // release is also false when the dial has no call id yet and takeReleaseLocked has put the
    // release off; channelActive() keeps a second dial from starting then.
    if (release)
        emit releaseCallSignal(long(accId), callId);
    else if (!channelActive())
        startJointPttInteractiveChannel(channelId);
}

bool PttService::channelActive() const
{
    Lock lock(m_mutex);
    return channelActiveLocked();
}

void PttService::startJointPttInteractiveChannel(int channelId)
{
    qDebug() << "PttService::startJointPttInteractiveChannel " << channelId;
    // Before the look-up: its answer, handled on the main thread, moves the state on to dialling,
    // and a later write here would take the dial back.
    {
        Lock lock(m_mutex);
        m_channel.state = 0;
    }
    MeetingEngine::Instance()->getConferencRemote(channelId);
}

void PttService::doPaused(CallInfo *, int)
{
    qDebug() << "PttService::doPaused ";
    qint64 accId = -1;
    int callId = -1;
    bool release = false;
    bool dialPending = false;
    {
        Lock lock(m_mutex);
        // An active channel has to end before the user's call is dialled: state 1 keeps it counted
        // as active until the release event, and doCallIsReleased then dials m_pending. An
        // inactive channel has no release to wait for, so a waiting call goes out now.
        if (channelActiveLocked()) {
            release = takeReleaseLocked(&accId, &callId);
            m_channel.state = 1;
        } else {
            dialPending = m_pending != nullptr;
        }
    }
    if (release)
        emit releaseCallSignal(long(accId), callId);
    if (dialPending)
        doMakeBuggegCall();
}

bool PttService::doMakeBuggegCall()
{
    std::unique_ptr<CallInfo> call;
    {
        Lock lock(m_mutex);
        // Taking the call out leaves m_pending empty, so a later release does not dial it again.
        // State 6 makes the channel inactive, and with it the talk key.
        call.swap(m_pending);
        m_channel.state = 6;
    }
    if (call)
        emit makeVoiceCallNoBugSignal(call->peer, true, long(call->accId));
    return true;
}

void PttService::doCallIsAnswserd(CallInfo *call, int)
{
    qDebug() << "PttService::doCallIsAnswserd " << call->peer << call->callId;
    qint64 accId = -1;
    int callId = -1;
    bool release = false;
    {
        Lock lock(m_mutex);
        // A call the user answered from the channel's own address is the user's: taking it as the
        // channel call would mute it, and its end would then never be seen as the channel's.
        if ((m_channel.callId != -1 && call->callId != m_channel.callId)
            || m_callsFromChannelAddress.contains(call->callId)) {
            qDebug() << "PttService::doCallIsAnswserd: not the channel call";
            return;
        }
        // From here the id identifies the call, so the dial window is no longer needed, and the
        // back-off starts over: the next drop waits 1000 ms.
        m_channel.callId = call->callId;
        m_channel.accId = call->accId;
        m_channel.state = 5;
        m_dialing = false;
        m_reconnectCounter = 1;
        m_lastFailure.clear();
        // A release was asked for while the dial had no id; with the id just stored
        // takeReleaseLocked now succeeds.
        if (m_releaseWanted) {
            m_releaseWanted = false;
            release = takeReleaseLocked(&accId, &callId);
        }
    }
    // The channel starts muted; startTalk opens the microphone when the key is pressed.
    emit changeMicrophoneMutedSignal(true);
    if (release)
        emit releaseCallSignal(long(accId), callId);
}

void PttService::doCallIsReleased(CallInfo *call, int)
{
    qDebug() << "PttService::doCallIsReleased " << call->peer << call->callId << call->cause;
    bool dialPending = false;
    {
        Lock lock(m_mutex);
        if (!isChannelCallLocked(call->peer, call->callId)) {
            m_callsFromChannelAddress.remove(call->callId);
            qDebug() << "PttService::doCallIsReleased: not the channel call";
            return;
        }
        m_channel.callId = -1;
        m_dialing = false;
        m_releaseWanted = false;
        // A release the service asked for itself is no failure.
        if (!m_paused && !failureOf(call->cause, call->reason).isEmpty())
            m_lastFailure = failureOf(call->cause, call->reason);
        dialPending = m_paused && m_pending;
        if (!dialPending)
            m_channel.state = 6;
    }
    if (dialPending)
        doMakeBuggegCall();
    // In the background no reconnect is armed; resumeToForeground queues the start job instead.
    // During a pause the timer still runs, but doStarted ignores its job.
    if (OSFactory::get_OS_Instance()->isBackgroundMod())
        return;
    scheduleReconnect();
}

// Each try without an answer in between waits a second longer: from a counter of 1 the waits are
// 1000, 2000 and 3000 ms, up to kMaxReconnectSeconds.
void PttService::scheduleReconnect()
{
    int delayMs = 0;
    {
        Lock lock(m_mutex);
        delayMs = m_reconnectCounter * 1000;
        m_reconnectCounter = qMin(m_reconnectCounter + 1, kMaxReconnectSeconds);
    }
    // The timer belongs to the main thread, where the service lives.
    QMetaObject::invokeMethod(
        this,
        [this, delayMs] {
            // m_reconnectDelay may replace the computed wait; a negative result counts as 0.
            // Starting a running timer restarts it, so close drops end in one timeout.
            const int wait = m_reconnectDelay ? m_reconnectDelay(delayMs) : delayMs;
            m_reconnectTimer.start(qMax(0, wait));
        },
        Qt::QueuedConnection);
}

// Runs on the job thread after sipConnected, because loading the account file may wait for the
// main thread. It copies the account into the settings store, marks the service connected and
// rejoins a channel whose dial string, longer than five characters, is left from an earlier
// look-up.
void PttService::doRegistered()
{
    AcccConfig account;
    if (PhoneSettings::instance()->loadAccConfileFromFile(account)) {
        AppState *session = AppState::existingInstance();
        const QString domain = session ? session->signedInDomain() : QString();
        const ServerConfigure &sip = account.sip;
        setSIPAccount(sip.serverAddr, sip.port, sip.userID, sip.userPWD, -1, domain, sip.authWithDomain, sip.idUri,
                      sip.useIMS3GPP, QString());
        qDebug() << "PttService::setSIPAccount ... accID=" << sip.userID << domain << " ok";
    } else {
        qCritical() << "PttService::setPttAccount load sip account failed ptt service will not work!!";
    }
    bool rejoin = false;
    {
        Lock lock(m_mutex);
        // A disconnect reported meanwhile wins.
        if (!m_registrationQueued)
            return;
        m_registrationQueued = false;
        m_connected = true;
        rejoin = m_channel.dialString.size() > 5 && !isActiveState(m_channel.state);
    }
    if (rejoin)
        startJob();
}

void PttService::userCallRefused(const QString &peer, int cause)
{
    bool paused = false;
    {
        Lock lock(m_mutex);
        paused = m_paused;
    }
    // Outside a pause there is nothing to resume, and the start job would take down a channel that
    // is up.
    if (!paused)
        return;
    qDebug() << "PttService: the call to" << peer << "was refused at once, cause" << cause;
    resumeJob();
}

// ---- status ----------------------------------------------------------------------------------------

void PttService::describeStatus(bool connected, int state, PTTServiceStatus *status, bool paused,
                                const QString &failure)
{
    // The first matching case wins, so a lost registration hides a pause and a pause hides the
    // channel's state: connected, paused and state 5 reads as paused. States 0 to 4 and 6 show the
    // last failure if there is one, so its text stays visible while the next try is under way.
    if (!connected) {
        status->setStatus(PTTServiceStatus::STATE_ERROR);
        status->setText(tr("服务器断开"));
    } else if (paused) {
        status->setStatus(PTTServiceStatus::STATE_IDLE);
        status->setText(tr("通话期间暂停"));
    } else if (state >= 0 && state <= 4) {
        status->setStatus(PTTServiceStatus::STATE_TRING);
        status->setText(failure.isEmpty() ? tr("正在连接") : failure);
    } else if (state == 5) {
        status->setStatus(PTTServiceStatus::STATE_READY);
        status->setText(tr("正常"));
    } else if (state == 6) {
        status->setStatus(PTTServiceStatus::STATE_ERROR);
        status->setText(failure.isEmpty() ? tr("断开") : failure);
    } else {
        status->setStatus(PTTServiceStatus::STATE_NULL);
        status->setText(tr("未知"));
    }
}

// Cause 486 with reason "Busy Here" gives the refusal text with "486 Busy Here"; 408 and 480 give
// the no-answer text instead. Without a reason the trim leaves just the number. Below 400 the
// result is empty, which doCallIsReleased takes as no failure.
QString PttService::failureOf(int cause, const QString &reason)
{
    if (cause < 400)
        return QString();
    const QString said = (QString::number(cause) + QLatin1Char(' ') + reason).trimmed();
    if (cause == 408 || cause == 480)
        return tr("频道无应答（%1）").arg(said);
    return tr("频道拒绝了呼叫（%1）").arg(said);
}

PTTServiceStatus *PttService::getPttStatus()
{
    // Read in the middle of a page's binding, which a change signal would start again.
    const QSignalBlocker quiet(&m_status);
    Lock lock(m_mutex);
    describeStatus(m_connected, m_channel.state, &m_status, m_paused, m_lastFailure);
    return &m_status;
}

void PttService::announceStatus()
{
    // Refreshed with its signals blocked, so both have to be emitted by hand for bindings to read
    // it again.
    getPttStatus();
    emit m_status.statusChanged();
    emit m_status.textChanged();
}

// ---- settings ----------------------------------------------------------------------------------------

void PttService::setPttAccount(QString mcuUrl, QString accID, QString accPWD, bool isAdmin, int version)
{
    qDebug() << "PttService::setPttAccount ... accID=" << accID;
    if (PttSettings *store = settingsStore())
        store->setPttAccount(mcuUrl, accID, accPWD, isAdmin, version);
}

void PttService::mcuAccountAvailable(QString mcuUrl, QString userID, QString pwd, bool isAmin, int version)
{
    qDebug() << "PttService::mcuAccountAvailable ... ";
    setPttAccount(mcuUrl, userID, pwd, isAmin, version);
}

void PttService::setSIPAccount(QString serverAddr, int port, QString userID, QString userPWD, int accountID,
                               QString domain, bool authWithDomain, QString idUri, bool useIMS3GPP, QString extraHeads)
{
    qDebug() << "PttService::setSIPAccount ...  userID=" << userID << "domain:" << domain;
    if (PttSettings *store = settingsStore())
        store->setSIPAccount(serverAddr, port, userID, userPWD, accountID, domain, authWithDomain, idUri, useIMS3GPP,
                             extraHeads);
}

void PttService::addAsWatcher(int watcherConfID)
{
    qDebug() << "PttService::addAsWatcher:" << watcherConfID;
    if (PttSettings *store = settingsStore())
        store->addAsWatcher(watcherConfID);
}

void PttService::removeWatcher(int watcherConfID)
{
    qDebug() << "PttService::removeWatcher:" << watcherConfID;
    if (PttSettings *store = settingsStore())
        store->removeWatcher(watcherConfID);
}

QStringList PttService::getWatchers()
{
    qDebug() << "PttService::getWatchers:";
    PttSettings *store = settingsStore();
    return store ? store->getWatchers() : QStringList();
}

bool PttService::existWatcher(int watcherConfID)
{
    // The store lists watchers as text, so id 42 is looked for as "42".
    return settingsStore() && getWatchers().contains(QString::number(watcherConfID));
}

void PttService::setPttMod(int mod)
{
    qDebug() << "PttService::setPttMod:" << mod;
    PttSettings *store = settingsStore();
    // -1 is what getPttMod answers without a store, so it is not taken as a mode to save.
    if (!store || mod == -1)
        return;
    store->setPttMod(mod);
    emit pttModChanged();
}

int PttService::getPttMod()
{
    PttSettings *store = settingsStore();
    return store ? store->getPttMod() : -1;
}

// The new id is stored before the job is queued, because doStarted reads it from the store. The
// job is queued even for an unchanged id, which makes an active channel leave and join again; only
// the change signal depends on the comparison.
void PttService::setInteractiveChannelID(int interactiveChannelID)
{
    if (PttSettings *store = settingsStore()) {
        const int stored = store->getInteractiveChannelID();
        store->setInteractiveChannelID(interactiveChannelID);
        if (stored != interactiveChannelID)
            emit interactiveChannelIDChanged();
    }
    startJob();
}

int PttService::getInteractiveChannelID()
{
    PttSettings *store = settingsStore();
    return store ? store->getInteractiveChannelID() : -1;
}

void PttService::setPttKeyCode(int keyCode)
{
    if (PttSettings *store = settingsStore())
        store->setPttKeyCode(keyCode);
    Lock lock(m_mutex);
    m_keyCode = keyCode;
}

// ---- talk ----------------------------------------------------------------------------------------------

void PttService::keyEvent(int keyCode, int action)
{
    const int channelId = getInteractiveChannelID();
    // The store is per user and read at each press, like the channel: a key read once at start-up
    // would be nobody's (no one signed in yet) or the previous user's.
    PttSettings *store = settingsStore();
    const int storedKey = store ? store->getPttKeyCode() : -1;
    bool talkable = false;
    {
        Lock lock(m_mutex);
        const int talkKey = storedKey != -1 ? storedKey : m_keyCode;
        // The stored channel must be the one last started: right after a switch from 12 to 15 the
        // key does nothing while m_channel still holds 12.
        talkable
            = keyCode == talkKey && channelId > 0 && channelId == m_channel.channelId && isActiveState(m_channel.state);
    }
    if (!talkable)
        return;
    if (action == 0)
        startTalk();
    else if (action == 1)
        endTalk();
}

void PttService::startTalk()
{
    qDebug() << "PttService::startTalk ";
    playTone(2);
    emit changeMicrophoneMutedSignal(false);
}

void PttService::endTalk()
{
    qDebug() << "PttService::endTalk ";
    emit changeMicrophoneMutedSignal(true);
}

void PttService::playTone(int loops)
{
    if (m_tonePlayer) {
        m_tonePlayer(loops);
        return;
    }
    // Made at the first talk: a program that never talks opens no sound device.
    if (!m_tone) {
        m_tone = new QSoundEffect;
        connect(m_tone, &QSoundEffect::statusChanged, this, &PttService::playerStatusChange);
        m_tone->setSource(QUrl(QString::fromLatin1(kToneSource)));
    }
    m_tone->setLoopCount(loops);
    m_tone->play();
}

void PttService::playerStatusChange()
{
    qDebug() << "playerStatusChange" << (m_tone ? int(m_tone->status()) : -1);
}

// ---- room and platform -------------------------------------------------------------------------------

void PttService::conferenceInfoRemoteReadySlot(MeetingRoom room)
{
    qDebug() << "PttService::conferenceInfoRemoteReadySlot getJoinNum:" << room.getJoinNum();
    PttSettings *store = nullptr;
    {
        Lock lock(m_mutex);
        store = m_store;
        if (!store || room.getId() != m_channel.channelId)
            return;
    }
    const QString joinNum = room.getJoinNum();
    // The join number becomes part of a dialled address, so an empty or undialable one ends the
    // attempt here, with no reconnect armed.
    if (joinNum.isEmpty() || !PttSettingsStore::isDialablePart(joinNum)) {
        qWarning() << "PttService: room" << room.getId() << "has no dialable join number:" << joinNum;
        return;
    }
    // A prefix "*7" with join number "8001" would dial "*78001".
    const QString dial = QString::fromLatin1(store->getDialPrefix()) + joinNum;
    int slot = -1;
    {
        Lock lock(m_mutex);
        if (room.getId() != m_channel.channelId)
            return;
        // Kept even when nothing is dialled now: doRegistered needs it to see that a channel is
        // waiting for the registration.
        m_channel.dialString = dial;
        if (!m_connected) {
            m_channel.state = 0;
            return;
        }
        if (channelActiveLocked())
            return;
        slot = m_bindSlot;
    }
    // The adapter takes its hook-table lock here, and holds it while it calls into this service:
    // m_mutex must be free meanwhile.
    if (m_adapter)
        slot = m_adapter->bindExtraCallback(dial, this, this, slot);
    qint64 accId = -1;
    {
        Lock lock(m_mutex);
        m_bindSlot = slot;
        // Things may have moved while the lock was free.
        if (!m_connected || m_paused || channelActiveLocked() || m_channel.dialString != dial
            || room.getId() != m_channel.channelId)
            return;
        accId = m_channel.accId;
        // Until the answer brings an id, the dial string, m_dialing and the clock identify this
        // call for isChannelCallLocked; an old id or release wish would be applied to the wrong
        // call.
        m_channel.callId = -1;
        m_channel.state = 1;
        m_dialing = true;
        m_releaseWanted = false;
        m_dialClock.start();
    }
    // Both are queued to the same receiver from this thread, so the request to switch video off is
    // handled before the dial.
    emit enableVideo(false);
    emit makeVoiceCallNoBugSignal(dial, true, long(accId));
}

void PttService::conferenceInfoRemoteFailedSlot(int roomId, const QString &reason)
{
    qDebug() << "PttService::conferenceInfoRemoteFailedSlot" << roomId << reason;
    {
        Lock lock(m_mutex);
        // Only the look-up of the channel waited for; a call of it up or on its way needs no room.
        if (!m_store || roomId != m_channel.channelId || channelActiveLocked() || m_paused)
            return;
        m_lastFailure = tr("频道所在的会议查询失败（%1）").arg(reason);
        m_channel.state = 6;
    }
    emit statusChanged();
    // Asked again as after a dropped call, ever less often while the server keeps refusing.
    if (!OSFactory::get_OS_Instance()->isBackgroundMod())
        scheduleReconnect();
}

void PttService::meetingEngineIsReady()
{
    qDebug() << "PttService::meetingEngineIsReady ... ";
    startJob();
}

void PttService::appWasSentTobackground() { }

void PttService::resumeToForeground()
{
    // Makes up for the reconnect that is not armed while the application is in the background.
    startJob();
}

// ---- adapter callbacks --------------------------------------------------------------------------------

void PttService::sipConnected(long accId)
{
    qDebug() << "PttService::sipConnected " << accId;
    // The account file waits for the main thread, which may itself wait for the adapter's lock that
    // is held around this call: the rest runs on the worker.
    Lock lock(m_mutex);
    // m_connected stays as it is until doRegistered has run; m_registrationQueued lets a
    // disconnect cancel that job before then.
    m_channel.accId = accId;
    m_registrationQueued = true;
    queueJobLocked(JOB_REGISTERED, new CallInfo);
}

void PttService::sipDisconnected(long)
{
    qDebug() << "PttService::sipDisconnected ";
    {
        Lock lock(m_mutex);
        m_connected = false;
        m_registrationQueued = false;
        m_channel.accId = -1;
    }
    emit statusChanged();
}

// Shared by the adapter's call callbacks, which leave the decisions to the job thread. An incoming
// call's id is noted at once rather than in the job, so that bugcallIsReleased, which tests it
// without going through the queue, already sees it.
void PttService::queueCallRecord(int type, const QString &peer, int callId, long accId, int state, int cause,
                                 const QString &reason)
{
    auto *record = new CallInfo;
    record->accId = accId;
    record->callId = callId;
    record->peer = peer;
    record->cause = cause;
    record->reason = reason;
    record->state = state;
    Lock lock(m_mutex);
    // A call from the channel's own address is the user's, not the channel call: its end must end
    // the pause.
    if (type == JOB_INCOMING)
        m_callsFromChannelAddress.insert(callId);
    queueJobLocked(type, record);
}

void PttService::callIsAnswserd(QString peer, int callId, long accId)
{
    qDebug() << "PttService::callIsAnswserd " << peer;
    queueCallRecord(JOB_ANSWERED, peer, callId, accId, 5);
}

void PttService::callIsReleased(QString peer, int callId, int cause, QString reason, long accId)
{
    qDebug() << "PttService::callIsReleased " << peer;
    queueCallRecord(JOB_RELEASED, peer, callId, accId, 6, cause, reason);
}

void PttService::callIsIncoming(QString peer, int callId, long accId)
{
    qDebug() << "PttService::callIsIncoming " << peer << "call" << callId;
    queueCallRecord(JOB_INCOMING, peer, callId, accId, 2);
}

void PttService::callMediaAnnounce(QString, MediaInfo::MediaType, int, long)
{
    Lock lock(m_mutex);
}

void PttService::callMediaIsRunning(QString, int, long)
{
    Lock lock(m_mutex);
}

void PttService::callIsBeingTransfered(QString, QString, int, long)
{
    Lock lock(m_mutex);
}

void PttService::sipInfoInComing(QString, QString, int, long)
{
    Lock lock(m_mutex);
}

void PttService::onBuddyState(QString, int, long)
{
    Lock lock(m_mutex);
}

// The user's call is not dialled here: pauseJob parks it in m_pending, and the job thread sends it
// through makeVoiceCallNoBugSignal once the channel is out of the way.
bool PttService::bugMakeVoiceCall(QString dest, bool, long accId)
{
    qDebug() << "PttService::bugMakeVoiceCall ... " << dest;
    auto *call = new CallInfo;
    call->accId = accId;
    call->peer = dest;
    pauseJob(call);
    return true;
}

void PttService::bugcallIsReleased(QString peer, int callId, int, QString, long)
{
    qDebug() << "PttService::bugcallIsReleased ... " << peer << callId;
    Lock lock(m_mutex);
    // The pause itself ends the channel call, and resuming on that would bring the channel back
    // during the user's call. The end of another call ends the pause.
    if (!isChannelCallLocked(peer, callId))
        resumeJob();
}

void PttService::bugcallIsIncoming(QString info, int, long)
{
    qDebug() << "PttService::bugcallIsIncoming ... " << info;
    // A null call pauses without anything to dial, and also drops an outgoing call still waiting
    // in m_pending.
    pauseJob(nullptr);
}
