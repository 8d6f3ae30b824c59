/*
 * Keeps the list of phone calls in step with the softphone adapter and hands user commands on to
 * it. A command emits a signal to the adapter and for the most part does not wait; the adapter's
 * events come back as slots, and those about a call's progress meet in updateCallList, which finds
 * or makes the call's record, sets the overall state and writes the history. The call list and the
 * video renderer are shared between threads under callMutex. An ended call stays in the list until
 * clearTimer removes it, so the list can hold live and ended calls together. Static entry points
 * reach the controller through s_instance, which is set in the constructor and withdrawn first
 * thing in the destructor.
 */
#include "phonecall.h"

#include "app/appstate.h"
#include "applocker.h"
#include "common/postedconnection.h"
#include "common/workerthread.h"
#include "contact/singlecontactupdater.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "jsoncheck/outsidejson.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "message/instancemessage.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonenumutil.h"
#include "phone/videorenderinstance.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>

// Atomic, so that any thread may read it without a lock. The pointer alone does not keep the
// controller alive.
std::atomic<PhoneCall *> PhoneCall::s_instance {nullptr};
// Held by the destructor while it withdraws the pointer, and by firstListedCallOfInstance for as
// long as it uses the controller.
QMutex PhoneCall::s_instanceMutex;

namespace {
// Without an AM/PM mark Qt counts hh from 00 to 23, so two in the afternoon is written as 14.
const char kRecordTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

// The meeting fields of an incoming call, from its "X-Conference-CALL" header.
struct ConferenceHead
{
    // The defaults describe a plain call; readConferenceHead returns them unchanged whenever it
    // gives up early.
    bool isConference = false;
    QString confName;
    // -1 means no meeting. A meeting header that lacks the id gives 0 instead, because toInt()
    // falls back to 0.
    int confId = -1;
    QString inviteBy;
};

// The header is Base64 text of a JSON object. Anything else, or an empty object, is a plain call.
ConferenceHead readConferenceHead(const QString &head)
{
    ConferenceHead result;
    if (head.isEmpty())
        return result;
    // Without the abort flag Qt skips illegal characters and decodes the rest, so arbitrary text
    // could pass for a header.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(head.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The result tests false when decoding stopped at an error.
    if (!decoded)
        return result;
    const QJsonObject obj = OutsideJson::parse(decoded.decoded).object();
    if (obj.isEmpty())
        return result;
    // Any object with at least one member makes the call a meeting call, even if none of the three
    // fields is in it: {"x":1} gives an empty name, id 0 and an empty inviter.
    result.isConference = true;
    result.confName = obj.value(QStringLiteral("i_n")).toString();
    // Only a JSON number is read here; an id sent as text, such as "12", becomes 0.
    result.confId = obj.value(QStringLiteral("c_i")).toInt();
    result.inviteBy = obj.value(QStringLiteral("i_b")).toString();
    return result;
}
// An entry of the auto-answer list answers the caller whose number it is, as the settings pages
// show it; a number that only occurs inside the caller's ("100" in "21001") does not.
bool autoAnswers(const QJsonObject &entry, const QString &callerAddr)
{
    const QString number = entry.value(QStringLiteral("callnum")).toString();
    // An entry without a number answers nobody. One without "beActive" counts as switched on; only
    // an explicit false turns it off.
    if (number.isEmpty() || !entry.value(QStringLiteral("beActive")).toBool(true))
        return false;
    // Both numbers pass through the same filter, so a difference that the filter takes away does
    // not matter, while what is left must be equal as a whole.
    return PhoneNumUtil::filterCountryCode(number) == PhoneNumUtil::filterCountryCode(callerAddr);
}
} // namespace

// Fetches the adapter, wires its signals in both directions and publishes the controller. The call
// list is made early because the other methods use it without a null check.
PhoneCall::PhoneCall(QObject *parent)
    : QObject(parent)
    , setupTimeoutMs(AcitveCallInfo::kSetupTimeoutMs)
{
    qDebug() << "PhoneCall";
    // A queued connection stores copies of its arguments and can do so only for types Qt knows by
    // name, hence the registration before the connections are made.
    qRegisterMetaType<PhoneCall::SysState>("SysState");
    qRegisterMetaType<ActiveCallList *>("ActiveCallList*");
    qRegisterMetaType<VIDEO_RES>("VIDEO_RES");
    qRegisterMetaType<VIDEO_RES *>("VIDEO_RES*");
    qRegisterMetaType<AviableCallInfoList>("AviableCallInfoList");
    qRegisterMetaType<AviableCallInfo>("AviableCallInfo");

    isSpeakerOn = false;
    isMicrophoneMuted = false;
    putAllCallInConf = false;
    activeCallList = new ActiveCallList(this);
    setCallState(CALL_INV_STATE_NULL);
    sdk = SoftPhoneSDKFactory::getSoftphoneSDKInstace();

    using A = AbstractSoftphoneSDK;
    const auto Q = Qt::QueuedConnection;
    // Started when a call ends and stopped by the slot itself once the list is empty.
    connect(&clearTimer, &QTimer::timeout, this, &PhoneCall::timerClearCallSlot);
    // Queued, so the emit returns before the adapter acts: a command that emits while holding
    // callMutex does not wait for the adapter to carry it out.
    connect(this, &PhoneCall::makeVoiceCallSignal, sdk, &A::makeVoiceCall, Q);
    // This and the next two connections choose their mode at each emit: from the controller's own
    // thread the slot runs at once, inside the adapter's emit; from another thread it is queued.
    connect(sdk, &A::callIsMakingSignal, this, &PhoneCall::callIsMakingSlot);
    connect(sdk, &A::callIsAnswerdSignal, this, &PhoneCall::callIsAnsweredSlot);
    connect(sdk, &A::callIsEndedSignal, this, &PhoneCall::callIsEndedSlot);
    connect(sdk, &A::callIsIncomingSignal, this, &PhoneCall::callingIsComingSlot, Q);
    connect(sdk, &A::callMediaIsRuningSignal, this, &PhoneCall::callMediaIsRuningSlot, Q);
    // The adapter names the call as well; the controller finds the record by its address.
    connect(sdk, &A::inComingCallHasVideo, this, &PhoneCall::inComingCallHasVideoSlot, Q);
    connect(sdk, &A::inComingCallHasOnlyVoice, this, &PhoneCall::inComingCallHasOnlyVoiceSlot, Q);
    // Posted rather than queued where the arguments are the program's own types: see connectPosted.
    connectPosted(sdk, &A::aviableCallInfoListSignal, this, &PhoneCall::aviableCallInfoListSlot, Q);
    connect(this, &PhoneCall::answerCallSignal, sdk, &A::answerCall, Q);
    connect(this, &PhoneCall::releaseCallSignal, sdk, &A::releaseCall, Q);
    connect(this, &PhoneCall::holdCallSignal, sdk, &A::holdCall, Q);
    connect(this, &PhoneCall::sendDtmfSignal, sdk, &A::sendDtmf, Q);
    connect(this, &PhoneCall::sendInfoSignal, sdk, &A::sendInfo, Q);
    connect(this, &PhoneCall::retieveSpeakerState, sdk, &A::isSpeakerOn, Q);
    connect(this, &PhoneCall::changeSpeakerStateSignal, sdk, &A::setSpeakerOn, Q);
    connect(this, &PhoneCall::changeMicrophoneMutedSignal, sdk, &A::setMicphoneMuted, Q);
    connectPosted(this, &PhoneCall::sysStateSignal, this, &PhoneCall::sysStateSlot, Q);
    connect(this, &PhoneCall::subScribeSignal, sdk, &A::subScribe, Q);
    connect(this, &PhoneCall::acceptSubScribeSignal, sdk, &A::acceptSubScribe, Q);
    connect(this, &PhoneCall::unSubScribeSignal, sdk, &A::unSubScribe, Q);
    connect(this, &PhoneCall::startMcastRecieverSignal, sdk, &A::callMcastReciever, Q);
    connect(this, &PhoneCall::startMcastSenderSignal, sdk, &A::callMcastSender, Q);
    connect(this, &PhoneCall::stopMcasterSignal, sdk, &A::callstopMcaster, Q);
    connect(this, &PhoneCall::enableVideo, sdk, &A::enableVideo, Q);
    connect(this, &PhoneCall::showIncominWindow, sdk, &A::showIncominWindow, Q);
    connect(this, &PhoneCall::showOutgoingWindow, sdk, &A::showOutgoingWindow, Q);
    connect(this, &PhoneCall::hideIncominWindow, sdk, &A::hideIncominWindow, Q);
    connect(this, &PhoneCall::hideOutgoingWindow, sdk, &A::hideOutgoingWindow, Q);
    connect(this, &PhoneCall::addVideo, sdk, &A::addIncominVideo, Q);
    connect(this, &PhoneCall::removeVideo, sdk, &A::removeIncominVideo, Q);
    connect(this, &PhoneCall::xferCall, sdk, &A::xferCall, Q);
    // This connection is queued and the next one direct, so although it is made first, its
    // receiver runs second: markRedirected has finished before the emit returns.
    connect(this, &PhoneCall::redirectCall, sdk, &A::redirectCall, Q);
    // Before the adapter can end the call: its record must know why it ended.
    connect(
        this, &PhoneCall::redirectCall, this, [this](const QString &, int callID) { markRedirected(callID); },
        Qt::DirectConnection);
    connect(this, &PhoneCall::developeTestapi, sdk, &A::developeTestapi, Q);
    connect(this, &PhoneCall::setParameterSignal, sdk, &A::setParameter, Q);
    connect(sdk, &A::enterAppByMessage, this, &PhoneCall::enterAppByMessage, Q);

    AppState::setPhoneCallInstance(this);
    // From here on instance() and the static entry points find this controller.
    s_instance.store(this);

    // callingIsComingSlot uses phoneSettings without a check. Its connection is queued, so a call
    // reported early waits for the event loop instead of running in the middle of this
    // constructor.
    phoneSettings = PhoneSettings::instance();
    connect(phoneSettings, &PhoneSettings::phoneSettingsSignal, this, &PhoneCall::phoneSettingsChangedSlot);
    connect(phoneSettings, &PhoneSettings::cameraDevicesSignal, this, &PhoneCall::getCameraDeivcesChangedSlot);
    connect(phoneSettings, &PhoneSettings::getCodecInfomationSignal, this, &PhoneCall::getCodecsSlot);
    connect(phoneSettings, &PhoneSettings::windowsSettingSignal, this, &PhoneCall::phoneWindowSeetingChangedSlot);
    connect(phoneSettings, &PhoneSettings::setCodecPrioritySignal, this, &PhoneCall::setCodecPrioritySlot);
    connect(sdk, &A::phoneSettingResponseSignal, this, &PhoneCall::phoneSettingResponseSlot);
    connect(sdk, &A::phoneCameraSettingResponseSignal, this, &PhoneCall::phoneCameraSettingResponseSlot);
    connect(sdk, &A::phoneCodecsChangeSignal, this, &PhoneCall::phoneCodecsChangeSlot);
    connect(sdk, &A::currentCodecInfoChangeSignal, this, &PhoneCall::currentCodecInfoChangeSlot);
    connect(sdk, &A::phoneWindowSettingResponseSignal, this, &PhoneCall::phoneWindowSeetingResponseSlot);
    connect(sdk, &A::inputCameraChangedSignal, this, &PhoneCall::inputCameraChangedSlot, Q);
    // This and the next five commands use the automatic mode, so the adapter carries them out
    // within the emit if it lives in the emitting thread.
    connect(this, &PhoneCall::switchInputCameraSignal, sdk, &A::switchInputCameraSlot);
    connect(this, &PhoneCall::changeCurrentCameraSignal, sdk, &A::changeCamera);
    connect(this, &PhoneCall::setCodecPriority, sdk, &A::setCodecPriority);
    connect(this, &PhoneCall::changeCurrentTxValueSignal, sdk, &A::setTXValue);
    connect(this, &PhoneCall::changeCurrentRxValueSignal, sdk, &A::setRXValue);
    connect(this, &PhoneCall::changeCurrentWindowSignal, sdk, &A::changeWindow);
    connect(OSFactory::get_OS_Instance(), &OSProduct::handsetOff, this, &PhoneCall::handsetOff, Q);
    connect(this, &PhoneCall::getCameraDevicesSignal, sdk, &A::setCameraParameter, Q);
    connect(this, &PhoneCall::getCodecsSignal, sdk, &A::getCodecs, Q);
    connect(this, &PhoneCall::setWindowParameterSignal, sdk, &A::setWindowParameter, Q);
}

// The order matters: first no new user can find the controller, then the running look-up, which
// holds a pointer to it, comes to its end, and only then is the renderer freed.
PhoneCall::~PhoneCall()
{
    // The engine deletes the controller at exit while other threads may still ask for it: once
    // withdrawn here, none of them reaches it any more, and none is using it.
    {
        // Waits here if another thread is inside firstListedCallOfInstance, which holds the same
        // mutex while it reads the call list.
        QMutexLocker lock(&s_instanceMutex);
        // The exchange needs a variable to compare with. It clears the pointer only if it still
        // names this object, so a controller made later would keep its entry; the AppState entry
        // below is treated the same way.
        PhoneCall *self = this;
        s_instance.compare_exchange_strong(self, nullptr);
    }
    // A look-up still running finishes first; it stores the caller through a waited hop to this
    // thread, which therefore keeps serving posted work meanwhile. Its answer then finds no
    // controller. Only posted work: the engine destroys the controller with its window, and a
    // window-system event served here reached that window half destroyed (a crash at exit).
    if (profileFetcher)
        profileFetcher->stopServingEvents(ServedEvents::PostedOnly);
    if (AppState::getPhoneCallInstance() == this)
        AppState::setPhoneCallInstance(nullptr);
    // getVideoRender makes the renderer under this mutex, so it is freed under it too.
    AppLocker lock(&callMutex);
    dropVideoRender();
}

// Null before the constructor has published the controller and after the destructor has withdrawn
// it, so callers must test the result. Nothing keeps the object alive after the return.
PhoneCall *PhoneCall::instance()
{
    return s_instance.load();
}

// ---- properties ----

PhoneCall::CallState PhoneCall::getCallState()
{
    return readLocked(callState);
}

// One value for the whole phone: that of the last event, whichever call it came from. If call 1 is
// confirmed and call 2 ends, this reads DISCONNECTED while the record of call 1 still says
// CONFIRMED. The signal goes out even if the value is the same.
void PhoneCall::setCallState(CallState state)
{
    writeLocked(callState, state);
    emit callStateChanged();
}

QString PhoneCall::getPeerAddr()
{
    return readLocked(peerAddr);
}

void PhoneCall::setPeerAddr(const QString &addr)
{
    writeLocked(peerAddr, addr);
    emit peerAddrChanged();
}

bool PhoneCall::getIsSpeakerOn()
{
    return readLocked(isSpeakerOn);
}

// Stores the value at once, without waiting for the adapter, and repeats both signals even when
// nothing changed.
void PhoneCall::setIsSpeakerOn(bool value)
{
    writeLocked(isSpeakerOn, value);
    emit changeSpeakerStateSignal(value);
    emit isSpeakerOnChanged();
}

void PhoneCall::setPreDialNum(const QString &value)
{
    preDialNum = value;
    emit preDialNumChanged();
}

bool PhoneCall::getIsMicrophoneMuted()
{
    return readLocked(isMicrophoneMuted);
}

// The wish is stored at once; sysStateSlot later overwrites it with the state that the adapter
// reports.
void PhoneCall::setIsMicrophoneMuted(bool value)
{
    writeLocked(isMicrophoneMuted, value);
    qDebug() << "setIsMicrophoneMuted:" << value;
    // The property signals when the adapter reports the new state (sysStateSlot).
    emit changeMicrophoneMutedSignal(value);
}

ActiveCallList *PhoneCall::getActiveCallList()
{
    return readLocked(activeCallList);
}

void PhoneCall::setActiveCallList(ActiveCallList *list)
{
    writeLocked(activeCallList, list);
    emit activeCallListChanged();
}

QString PhoneCall::getCurrentCallee()
{
    return readLocked(currentCallee);
}

void PhoneCall::setCurrentCallee(const QString &callee)
{
    writeLocked(currentCallee, callee);
}

bool PhoneCall::getVideoForwardToWeb()
{
    return readLocked(videoForwardToWeb);
}

void PhoneCall::setVideoForwardToWeb(bool value)
{
    writeLocked(videoForwardToWeb, value);
}

// Stays true for a while after the last call has ended, because getCallCount also counts the ended
// records.
bool PhoneCall::isInCalling()
{
    return getCallCount() > 0;
}

// Counts rows, not live calls: an ended call is included until timerClearCallSlot has removed it.
int PhoneCall::getCallCount()
{
    AppLocker lock(&callMutex);
    return activeCallList->rowCount();
}

// Returns false and leaves both outputs untouched when no call is listed. The two pointers must
// not be null. The first row may be a call that has already ended.
bool PhoneCall::firstListedCall(long *accID, int *callID)
{
    AppLocker lock(&callMutex);
    AcitveCallInfo *first = activeCallList->callInfo(0);
    if (!first)
        return false;
    *accID = first->getAccID();
    *callID = first->getCallID();
    return true;
}

void PhoneCall::initVideos()
{
    AppLocker lock(&callMutex);
}

void PhoneCall::unInitVideos()
{
    AppLocker lock(&callMutex);
}

// ---- entry points for the program's own code ----

bool PhoneCall::firstListedCallOfInstance(long *accID, int *callID)
{
    // Held over the whole call and not just the load: the destructor needs this mutex before it
    // can go on, so the controller cannot vanish while the list is read. callMutex is taken inside
    // it, so code that holds callMutex must not ask for this one.
    QMutexLocker lock(&s_instanceMutex);
    PhoneCall *controller = s_instance.load();
    return controller && controller->firstListedCall(accID, callID);
}

// Runs fn later, in the thread of the application object. The request is dropped without notice if
// there is no application object or if the controller has gone by then.
void PhoneCall::postToInstance(std::function<void(PhoneCall *)> fn)
{
    // Any application object will do: the plug-in's callers may run before the program's own.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [fn = std::move(fn)] {
                // Looked up when the posted function runs, not when it is posted, since the
                // controller may come or go in between.
                if (PhoneCall *controller = instance())
                    fn(controller);
            },
            Qt::QueuedConnection);
}

// May be called from any thread. True means only that the request was taken: an empty number also
// gives true here, although makeVoiceCall refuses it later.
bool PhoneCall::WebMakeCall(QString calleeAddr, bool video)
{
    postToInstance([calleeAddr, video](PhoneCall *controller) { controller->WebMakeCallSlot(calleeAddr, video); });
    return true;
}

bool PhoneCall::WebHangupCall(long accID, int callID)
{
    postToInstance([accID, callID](PhoneCall *controller) { controller->WebHangupCallSlot(accID, callID); });
    return true;
}

// The two ways differ: a video call is refused while any call is listed, a voice call is not.
void PhoneCall::WebMakeCallSlot(QString calleeAddr, bool video)
{
    if (video)
        makeVideoCall(calleeAddr);
    else
        makeVoiceCall(calleeAddr, false);
}

void PhoneCall::WebHangupCallSlot(long accID, int callID)
{
    releaseCall(accID, callID);
}

// Free function for callers that do not use the class. It answers true even without a controller,
// so the result does not tell whether a call will be made.
bool WebMakeCall(QString number, bool video)
{
    return PhoneCall::instance() ? PhoneCall::WebMakeCall(number, video) : true;
}

bool WebHangupCall(long accID, int callID)
{
    return PhoneCall::instance() ? PhoneCall::WebHangupCall(accID, callID) : true;
}

// updateCallList gives this to each new record as its callback. Being static, it has no object of
// its own and finds the controller through instance(); without one it does nothing.
void PhoneCall::_KVR_CallTimeOutCallBack(long accID, int callID)
{
    if (PhoneCall *controller = instance())
        controller->releaseCall(accID, callID);
}

// ---- commands ----

bool PhoneCall::makeVoiceCall(QString calleeAddr, bool withVideo)
{
    // updateCallList and doMakeVoiceCall lock callMutex again further down, so the mutex must let
    // one thread take it more than once.
    AppLocker lock(&callMutex);
    OSProduct *os = OSFactory::get_OS_Instance();
    if (withVideo)
        os->dynamicRequestCameraPermission();
    os->dynamicRequestAuidoPermission();
    if (calleeAddr.isEmpty())
        return false;
    // These two keep the number as it was dialled; the record and the adapter get the filtered
    // address.
    setCurrentCallee(calleeAddr);
    setPeerAddr(calleeAddr);
    setEnableVideo(withVideo);
    const QString address = PhoneNumUtil::filterCountryCode(calleeAddr);
    // The call is listed before the adapter is asked, with id -1 as a placeholder. When the
    // adapter reports the same address with an id, matchingRecord puts that id into this record.
    updateCallList(address, QString(), -1, CALL_INV_STATE_CALLING, true, withVideo, QString(), -1, QString(), false);
    setIsSpeakerOn(false);
    return doMakeVoiceCall(address, nullptr);
}

bool PhoneCall::makeVideoCall(QString calleeAddr)
{
    qDebug() << "makeVideoCall----------------";
    // Ended calls count too, so a video call is refused until the timer has cleared the list.
    if (getCallCount() > 0)
        return false;
    return makeVoiceCall(calleeAddr, true);
}

bool PhoneCall::doMakeVoiceCall(QString calleeAddr, void *userData)
{
    AppLocker lock(&callMutex);
    if (calleeAddr.isEmpty()) {
        qDebug() << "doMakeVoiceCall calleeAddr empty!";
        return false;
    }
    if (userData) {
        // Needs a record listed under exactly this address. Without one userData is left out, and
        // the call still goes ahead.
        if (AcitveCallInfo *record = activeCallList->callInfoByAddr(calleeAddr))
            record->setUserDataP(userData);
    }
    qDebug() << "doMakeVoiceCall... ready" << calleeAddr;
    // The IM adapter is made on first use; a call may come before any chat did.
    AbstractImSdkFactory::getAbstractImSDKInstace();
    qDebug() << "doMakeVoiceCall..." << calleeAddr;
    emit makeVoiceCallSignal(calleeAddr, false, 0);
    return true;
}

// The list is searched only to decide about the camera permission; the request goes to the adapter
// whether or not a record matches.
bool PhoneCall::answerCall(long accID, int callID)
{
    AppLocker lock(&callMutex);
    qDebug() << "answerCall::accID:" << accID << " callID:" << callID;
    OSProduct *os = OSFactory::get_OS_Instance();
    for (int row = 0; row < activeCallList->rowCount(); ++row) {
        AcitveCallInfo *record = activeCallList->callInfo(row);
        if (record && record->getAccID() == accID && record->getCallID() == callID && record->getHasVideo())
            os->dynamicRequestCameraPermission();
    }
    os->dynamicRequestAuidoPermission();
    // No state is changed here: the call becomes confirmed when the adapter reports it to
    // callIsAnsweredSlot.
    emit answerCallSignal(accID, callID);
    setIsSpeakerOn(true);
    return true;
}

// The record is found by callID alone, and it takes the new flag at once without waiting for the
// adapter's answer.
void PhoneCall::holdCall(bool hold, long accID, int callID)
{
    AppLocker lock(&callMutex);
    emit holdCallSignal(hold, accID, callID);
    if (AcitveCallInfo *record = activeCallList->callInfoByCallID(callID))
        record->setIsHold(hold);
}

bool PhoneCall::releaseCall(long accID, int callID)
{
    AppLocker lock(&callMutex);
    // The pair 0 and -1 stands for "the call there is" and is filled in only if exactly one is
    // listed. handsetOff uses it: with one record of account 0 and id 7 the adapter is told (0,
    // 7); with two records it gets (0, -1) unchanged.
    if (accID == 0 && callID == -1 && activeCallList->rowCount() == 1) {
        AcitveCallInfo *only = activeCallList->callInfo(0);
        accID = only->getAccID();
        callID = only->getCallID();
    }
    // The record stays as it is until the adapter reports the end to callIsEndedSlot.
    emit releaseCallSignal(accID, callID);
    setIsSpeakerOn(true);
    dropVideoRender();
    return true;
}

// Returns false, with nothing sent, for an empty or unknown uuid; otherwise true, which says only
// that the request went out.
bool PhoneCall::doAnswerCallByUUID(QString uuid, void *userData)
{
    AppLocker lock(&callMutex);
    if (uuid.isEmpty())
        return false;
    AcitveCallInfo *record = activeCallList->callInfoByUUID(uuid);
    if (!record)
        return false;
    if (userData)
        record->setUserDataP(userData);
    emit answerCallSignal(record->getAccID(), record->getCallID());
    setIsSpeakerOn(false);
    // Sets the overall state ahead of the adapter's report. The record keeps its own state until
    // that report reaches updateCallList, which needs the old value to write the history.
    setCallState(CALL_INV_STATE_CONFIRMED);
    return true;
}

bool PhoneCall::doReleaseCallByUUID(QString uuid, void *userData)
{
    AppLocker lock(&callMutex);
    if (uuid.isEmpty())
        return false;
    AcitveCallInfo *record = activeCallList->callInfoByUUID(uuid);
    if (!record)
        return false;
    if (userData)
        record->setUserDataP(userData);
    // An ended call can still be listed here. It is not released a second time, but the result is
    // true all the same.
    if (record->getState() != CALL_INV_STATE_DISCONNECTED) {
        emit releaseCallSignal(record->getAccID(), record->getCallID());
        setIsSpeakerOn(true);
    }
    dropVideoRender();
    return true;
}

bool PhoneCall::sendDtmf(QString digits, int type)
{
    AppLocker lock(&callMutex);
    emit sendDtmfSignal(digits, type);
    return true;
}

bool PhoneCall::sendInfo(QString type, QString body)
{
    AppLocker lock(&callMutex);
    emit sendInfoSignal(type, body, -1);
    return true;
}

void PhoneCall::getSpeakerState()
{
    AppLocker lock(&callMutex);
    emit retieveSpeakerState();
}

bool PhoneCall::acceptSubScribe(QString phoneNum, QString uid, bool accept)
{
    AppLocker lock(&callMutex);
    emit acceptSubScribeSignal(phoneNum, uid, accept);
    return false;
}

bool PhoneCall::subScribe(QString phoneNum, QString uid, QString msg)
{
    AppLocker lock(&callMutex);
    emit subScribeSignal(phoneNum, uid, msg);
    return false;
}

bool PhoneCall::unSubScribe(QString phoneNum, QString uid, QString msg)
{
    AppLocker lock(&callMutex);
    emit unSubScribeSignal(phoneNum, uid, msg);
    return false;
}

bool PhoneCall::startMcastSender()
{
    AppLocker lock(&callMutex);
    qDebug() << "1111111PhoneCall::startMcastSender111111111";
    emit startMcastSenderSignal();
    return false;
}

bool PhoneCall::stopMcaster(bool isReciever)
{
    AppLocker lock(&callMutex);
    qDebug() << "1111111PhoneCall::stopMcaster111111111";
    emit stopMcasterSignal(isReciever);
    return false;
}

bool PhoneCall::startMcastReciever()
{
    AppLocker lock(&callMutex);
    qDebug() << "1111111PhoneCall::startMcastReciever111111111";
    emit startMcastRecieverSignal();
    return false;
}

void PhoneCall::setEnableVideo(bool isEnable)
{
    AppLocker lock(&callMutex);
    emit enableVideo(isEnable);
}

// Read only when a call is answered, so a change does not touch the calls already up until the
// next answer.
void PhoneCall::setPutAllCallInConf(bool value)
{
    AppLocker lock(&callMutex);
    putAllCallInConf = value;
}

// The request to the adapter names no call; callId only picks the record that takes the flag.
void PhoneCall::addVideoToCall(int callId)
{
    AppLocker lock(&callMutex);
    emit addVideo();
    if (AcitveCallInfo *record = activeCallList->callInfoByCallID(callId))
        record->setHasVideo(true);
}

// As in addVideoToCall, callId only picks the record. Video is switched off and the renderer freed
// even if no record has this id.
void PhoneCall::removeVideoToCal(int callId)
{
    AppLocker lock(&callMutex);
    emit removeVideo();
    setEnableVideo(false);
    dropVideoRender();
    if (AcitveCallInfo *record = activeCallList->callInfoByCallID(callId))
        record->setHasVideo(false);
}

// Asks the adapter directly instead of by signal, because the caller needs the answer as a return
// value.
bool PhoneCall::inputCameraIsFront()
{
    return sdk->inputCameraIsFront();
}

// The adapter may report the camera already in use; the early return keeps the property from
// signalling without a change.
void PhoneCall::inputCameraChangedSlot(int cameraId)
{
    if (cameraId == inputCamera)
        return;
    inputCamera = cameraId;
    emit inputCameraChanged();
}

void PhoneCall::switchInputCamera()
{
    emit switchInputCameraSignal();
}

void PhoneCall::changeCurrentCamera(int value, int callID, QString cameraDevice)
{
    emit changeCurrentCameraSignal(value, callID, cameraDevice);
}

void PhoneCall::changeCurrentWindow(int value, int callID, QString title)
{
    qDebug() << "changeCurrentWindow:" << value << callID << title;
    emit changeCurrentWindowSignal(value, callID, title);
}

void PhoneCall::setVoiceRxValue(float level)
{
    emit changeCurrentRxValueSignal(level);
}

void PhoneCall::setVoiceTxValue(float level)
{
    emit changeCurrentTxValueSignal(level);
}

// Built on first use and kept until the program ends, so the returned reference stays valid.
const QList<PhoneCall::VIDEO_RES> &PhoneCall::videoResolutions()
{
    static const QList<VIDEO_RES> table {
        {0, QStringLiteral("QVGA（320 x 240)"), QStringLiteral("low")},
        {1, QStringLiteral("CIF(352 x 288)"), QStringLiteral("better than low")},
        {2, QStringLiteral("VGA (640 x 480)"), QStringLiteral("better than low")},
        {3, QStringLiteral("4CIF (704 x 576)"), QStringLiteral("better than low")},
        {4, QStringLiteral("720p (1280 x 720)"), QStringLiteral("better than low")},
        {5, QStringLiteral("1080p (1920 x 1080)"), QStringLiteral("better than low")},
    };
    return table;
}

// The number is sent as text, 4 as "4", so a reader has to compare it with text.
QJsonArray PhoneCall::supportVideoReses()
{
    QJsonArray reses;
    for (const VIDEO_RES &res : videoResolutions())
        reses.append(QJsonObject {{QStringLiteral("value"), QString::number(res.value)},
                                  {QStringLiteral("name"), res.name},
                                  {QStringLiteral("desc"), res.desc}});
    return reses;
}

// Made on the first request and owned by the controller. The pointer dies when a call ends or is
// released or when video is removed, so a caller should ask again and not keep it.
VideoRenderInstance *PhoneCall::getVideoRender()
{
    AppLocker lock(&callMutex);
    if (!videoRender)
        videoRender = new VideoRenderInstance;
    return videoRender;
}

// Takes no lock of its own: the caller must hold callMutex. Deleting null does nothing, so it may
// be called when no renderer exists or several times in a row.
void PhoneCall::dropVideoRender()
{
    delete videoRender;
    videoRender = nullptr;
}

// ---- the adapter's call events ----

AcitveCallInfo *PhoneCall::matchingRecord(const QString &addr, int callID)
{
    // Live records are tried before ended ones, because an ended call to the same address may
    // still be listed. The second pass lets a repeated end event for call 3 find its old record
    // instead of adding a new one.
    for (const bool ended : {false, true}) {
        for (int row = 0; row < activeCallList->rowCount(); ++row) {
            AcitveCallInfo *record = activeCallList->callInfo(row);
            // Skips records of the other pass and those of another address. Addresses are compared
            // as plain text, so the same number written in another way does not match.
            if ((record->getState() == CALL_INV_STATE_DISCONNECTED) != ended || record->getPeerAddr() != addr)
                continue;
            // makeVoiceCall passes -1, so dialling an address again before its id has arrived
            // reuses the waiting record.
            if (record->getCallID() == callID)
                return record;
            // A record still without an id takes the one from this event: dialled as (addr, -1),
            // then reported as (addr, 5), it becomes call 5 and no second row appears.
            if (record->getCallID() == -1) {
                record->setCallID(callID);
                return record;
            }
        }
    }
    return nullptr;
}

// The one place where records are made and where their state changes. An existing record takes
// only the new state; the name, direction, video and meeting arguments count only for a new one.
// That is why many callers can pass blanks, and why callIsAnsweredSlot can say isCaller for an
// incoming call. Returns null for an empty address.
AcitveCallInfo *PhoneCall::updateCallList(QString addr, QString peerName, int callID, CallState state, bool isCaller,
                                          bool hasVideo, QString confName, int confId, QString inviteBy,
                                          bool isConference)
{
    AppLocker lock(&callMutex);
    if (addr.isEmpty())
        return nullptr;
    qDebug() << "updateCallList: url:" << addr << ",call id:" << callID << ",name:" << peerName << "state:" << state;
    AcitveCallInfo *record = matchingRecord(addr, callID);
    // Read before setState overwrites it: writeCallRecord judges by the change, not by the new
    // state alone. NULL stands for a call not listed before.
    const CallState before = record ? record->getState() : CALL_INV_STATE_NULL;
    if (record) {
        record->setState(state);
    } else {
        record = new AcitveCallInfo(addr, peerName, callID, state, isCaller, this);
        record->setSetupTimeout(setupTimeoutMs);
        record->setCallBack(&PhoneCall::_KVR_CallTimeOutCallBack);
        record->setAccID(0);
        record->setHasVideo(hasVideo);
        record->setPeerName(peerName);
        record->setIsConference(isConference);
        record->setConf_name(confName);
        record->setConf_id(confId);
        record->setInvite_by(inviteBy);
        // Appended only once its fields are set, so that whoever reacts to the new row finds a
        // complete record.
        activeCallList->append(record);
    }
    emit activeCallListChanged();
    setCallState(state);
    writeCallRecord(record, state, before);
    if (state == CALL_INV_STATE_DISCONNECTED)
        dropVideoRender();
    return record;
}

// Notes on the record that the user sent the call on, so that writeCallRecord can tell it from a
// missed one when it ends. The automatic forwarding in callingIsComingSlot emits the same signal
// before it lists the call, so such a call finds no record to mark.
void PhoneCall::markRedirected(int callID)
{
    AppLocker lock(&callMutex);
    for (int i = 0; i < activeCallList->rowCount(); ++i) {
        AcitveCallInfo *record = activeCallList->callInfo(i);
        const bool ringing = !record->getIsCaller()
            && (record->getState() == CALL_INV_STATE_INCOMING || record->getState() == CALL_INV_STATE_EARLY);
        // A negative callID means the first incoming call that still rings, in list order;
        // otherwise the id has to match as well.
        if (ringing && (callID < 0 || record->getCallID() == callID)) {
            record->setRedirected(true);
            return;
        }
    }
}

// The call history follows the live calls: one row per call, found again later by the call's uuid.
// An incoming call gets its row once it stops ringing, answered (1), ended unanswered (3) or sent
// on by the user (4): a call that still rings is none of them, and must not count as missed.
void PhoneCall::writeCallRecord(const AcitveCallInfo *record, CallState state, CallState before)
{
    // The function below works on the bare record pointer, which is good only while the caller's
    // callMutex keeps the record in the list.
    const bool redirected = record->getRedirected();
    InstanceMessage::withInstance([record, state, before, redirected](InstanceMessage *facade) {
        const QString uuid = record->getUuid().toString();
        // A meeting's bridge is known by the meeting, not by the bridge's own address.
        const QString name = record->getIsConference() && !record->getConf_name().isEmpty() ? record->getConf_name()
                                                                                            : record->getPeerName();
        const QString start = record->getStartTime().toString(QLatin1String(kRecordTimeFormat));
        const QString rang = record->getCreatedTime().toString(QLatin1String(kRecordTimeFormat));
        const QString now = QDateTime::currentDateTime().toString(QLatin1String(kRecordTimeFormat));
        // True only for an incoming call that was listed and neither answered nor ended before
        // this event. INCOMING to CONFIRMED therefore adds one row, and a second CONFIRMED adds
        // none, since the state before it is already CONFIRMED.
        const bool wasRinging = !record->getIsCaller() && before != CALL_INV_STATE_NULL
            && before != CALL_INV_STATE_CONFIRMED && before != CALL_INV_STATE_DISCONNECTED;
        switch (state) {
        // An outgoing call gets its row as soon as it is dialled, with the end left empty; the
        // DISCONNECTED case fills that in by uuid.
        case CALL_INV_STATE_CALLING:
            facade->addCallrecord(QString(), record->getPeerAddr(), start, QString(), QString(), 0, uuid);
            break;
        case CALL_INV_STATE_CONFIRMED:
            if (wasRinging)
                facade->addCallrecord(name, record->getPeerAddr(), rang, rang, QString(), 1, uuid);
            break;
        case CALL_INV_STATE_DISCONNECTED:
            // A call that ends while ringing has no row yet, so it gets a whole one, with its end
            // time. The others only have the end time of their row set.
            if (wasRinging)
                facade->addCallrecord(name, record->getPeerAddr(), rang, now, QString(), redirected ? 4 : 3, uuid);
            else
                facade->updateCallrecordEndTime2(uuid, now);
            break;
        default:
            break;
        }
    });
}

// The usual first report on a dialled call: it brings the id for the record that makeVoiceCall
// listed with -1.
void PhoneCall::callIsMakingSlot(QString calleeAddr, int callID)
{
    AppLocker lock(&callMutex);
    updateCallList(calleeAddr, QString(), callID, CALL_INV_STATE_CONNECTING, true, false, QString(), -1, QString(),
                   false);
}

void PhoneCall::callMediaIsRuningSlot(QString remoteUrl, int callID)
{
    AppLocker lock(&callMutex);
    // updateCallList sets the same state, but returns early for an empty address; set here, the
    // overall state moves on in that case too. The answered and ended slots do likewise.
    setCallState(CALL_INV_STATE_EARLY);
    updateCallList(remoteUrl, QString(), callID, CALL_INV_STATE_EARLY, false, false, QString(), -1, QString(), false);
}

void PhoneCall::callIsAnsweredSlot(QString calleeAddr, int callID)
{
    AppLocker lock(&callMutex);
    emit sdk->enbaleSoudDeviceSignal(true);
    setCallState(CALL_INV_STATE_CONFIRMED);
    updateCallList(calleeAddr, QString(), callID, CALL_INV_STATE_CONFIRMED, true, false, QString(), -1, QString(),
                   false);
    // At least two rows are needed, as a single call has nothing to be joined with.
    if (putAllCallInConf && activeCallList->rowCount() > 1)
        emit sdk->putCallInConfereceSignal();
}

// Chooses the phrase by the cause: 200 with 75 seconds names a call of 75 seconds, 603 says that
// the other side declined, and any other code, 486 for instance, reads as cancelled. The phrase
// has no subject because postCallRecordNotice puts the user's name in front.
QString PhoneCall::callRecordNotice(int causeCode, qint64 durationSecs) const
{
    if (causeCode == 200)
        return tr("发起的通话,通话时长：%1秒").arg(durationSecs);
    if (causeCode == 603)
        return tr("发起的通话，对方拒绝接听");
    return tr("发起的通话，已取消");
}

// The chat notice of an ended call goes to friends only. Posted: the friend test and the name look-up
// wait for the database, which must never happen under the call mutex (a caller on another thread
// may hold it while it waits for the main thread).
void PhoneCall::postCallRecordNotice(const QString &peer, const QString &phrase)
{
    // Both strings are captured by value, because the record they came from may be gone when this
    // runs.
    PhoneQApplication::postToMainThread([peer, phrase] {
        // On the main thread, where the facade is made and deleted, so it stays while this runs.
        InstanceMessage *im = InstanceMessage::getInstance();
        if (!im || !im->isFriend(peer))
            return;
        const QString notice = im->getName(SoftPhoneManager::instance()->getPhone()) + phrase;
        im->sendTextMessageTo(peer, notice, InstanceMessage::SINGLE_CALL_RECORD, QString(), false, 5);
    });
}

void PhoneCall::callIsEndedSlot(QString peerAddr, int callID, int causeCode)
{
    AppLocker lock(&callMutex);
    // The ending call is still listed, so a count below 2 means that no other call is. With two
    // rows the sound device stays on for the other one.
    if (activeCallList->rowCount() < 2) {
        setIsSpeakerOn(true);
        emit sdk->enbaleSoudDeviceSignal(false);
    }
    setCallState(CALL_INV_STATE_DISCONNECTED);
    // The record this event ended, not another call that was given the same id since.
    AcitveCallInfo *record = updateCallList(peerAddr, QString(), callID, CALL_INV_STATE_DISCONNECTED, false, false,
                                            QString(), -1, QString(), false);
    // Only the caller's side sends a notice, and not for meetings. The flag is set before the
    // setting is looked at, so a repeated end event sends no second notice. The record is null if
    // the event came without an address.
    if (record && !record->getIsConference() && !record->getHasRecord() && record->getIsCaller()) {
        record->setHasRecord(true);
        if (SoftPhoneManager::instance()->callRecordBindMsg()) {
            const QDateTime start = record->getStartTime();
            const qint64 duration = start.isNull() ? 0 : start.secsTo(QDateTime::currentDateTime());
            qDebug() << "PhoneCall::callIsEndedSlot causeCode:" << causeCode;
            postCallRecordNotice(record->getPeerAddr(), callRecordNotice(causeCode, duration));
        }
    }
    // A running timer is left alone, because restarting it at each end would put off the clearing
    // again and again. A call that ends while it runs may thus be removed sooner than
    // kClearCallMs.
    if (!clearTimer.isActive())
        clearTimer.start(kClearCallMs);
    OSFactory::get_OS_Instance()->tryReleaseScreenLocker();
}

void PhoneCall::timerClearCallSlot()
{
    AppLocker lock(&callMutex);
    // Collected first and removed afterwards, since removing a row inside the loop would shift the
    // ones behind it and the next would be skipped.
    QList<AcitveCallInfo *> ended;
    for (int row = 0; row < activeCallList->rowCount(); ++row) {
        AcitveCallInfo *record = activeCallList->callInfo(row);
        if (record->getState() != CALL_INV_STATE_DISCONNECTED)
            continue;
        qDebug() << " will removing ended call:" << record->getPeerAddr() << record->getCallID();
        ended.append(record);
    }
    qDebug() << " Do removing ended calls:" << ended.size();
    // The records themselves: a live call may carry the id of an ended one.
    for (AcitveCallInfo *record : qAsConst(ended))
        activeCallList->removeRecord(record);
    // While any call is still listed the timer is left running, so that later ends are cleared
    // too.
    if (activeCallList->rowCount() == 0) {
        clearTimer.stop();
        // The state value is not changed here; the signal tells listeners that the list is now
        // empty.
        emit callStateChanged();
    }
}

// Takes a new call through fixed steps: read the meeting header, forward if the settings say so,
// list the call, ring or answer, and last look up the caller's name. The tests on the meeting come
// first because the user's own meeting must not be forwarded.
void PhoneCall::callingIsComingSlot(QString callerAddr, QString name, bool hasVideo, int callID, long accid,
                                    QString conferenceHead)
{
    AppLocker lock(&callMutex);
    const ConferenceHead conf = readConferenceHead(conferenceHead);
    // The room the pages armed before the meeting server calls the user in; "0" or empty: none.
    const bool withMeeting = SoftPhoneManager::instance()->withMeeting();
    MeetingEngine *meetings = withMeeting ? MeetingEngine::Instance() : nullptr;
    // Stays empty without a meeting engine, which makes armedForIt false; this is why its branch
    // below can use meetings without a null test.
    const QString autoAnswerConfID = meetings ? meetings->getMeetingAutoAnswer() : QString();
    // The ids are compared as text: with "42" armed, a meeting call with id 42 is answered and one
    // with id 43 is not.
    const bool armedForIt = conf.isConference && !autoAnswerConfID.isEmpty() && autoAnswerConfID != QLatin1String("0")
        && QString::number(conf.confId) == autoAnswerConfID;
    // A room the user opened for an immediate meeting calls the user in first.
    const bool ownImmediateMeeting = conf.isConference && meetings
        && meetings->getMeetingOrderType(conf.confId) == MeetingRoom::ORDER_IMMED_DELETE && !conf.inviteBy.isEmpty()
        && conf.inviteBy == SoftPhoneManager::instance()->getPhone();
    // The bridge of a meeting the user is in or entering brings the user into it: sent on to the
    // forwarding target it would take the user out of the meeting.
    const bool ownMeetingCall = armedForIt || ownImmediateMeeting
        || (conf.isConference && meetings && meetings->getCurrMeetingRooomId() == conf.confId);

    const TransferInfo transfer = phoneSettings->getTranferCallSettings();
    if (!ownMeetingCall && transfer.tranferto && !transfer.phonenum[0].isEmpty()) {
        qDebug() << "呼叫转移到：" << transfer.phonenum[0];
        emit redirectCall(transfer.phonenum[0], callID);
        // Leaves before the call is listed, so the pages do not ring for a forwarded call.
        return;
    }

    if (conf.isConference) {
        qDebug() << "conf_name:" << conf.confName << "conf_id:" << conf.confId << "invite_by:" << conf.inviteBy;
        SoftPhoneManager::instance()->updatePhoneFromServer(conf.inviteBy);
    }

    setPeerAddr(callerAddr);
    emit sdk->enbaleSoudDeviceSignal(true);
    setCallState(CALL_INV_STATE_INCOMING);
    // Listed before callingIsComing is emitted, so that a page reacting to the signal finds the
    // record.
    updateCallList(callerAddr, name, callID, CALL_INV_STATE_INCOMING, false, hasVideo, conf.confName, conf.confId,
                   conf.inviteBy, conf.isConference);

    qDebug() << "CallingIsComing info:" << callerAddr << "name:" << name << "head" << conferenceHead
             << "is_conf:" << conf.isConference << "autoAnswerConfID:" << autoAnswerConfID << "hasVideo:" << hasVideo;

    // Plain calls and other people's meetings ring; an armed room and the user's own immediate
    // meeting are answered without ringing. The armed case is tested first, so the arming is used
    // up even when both apply.
    if (!conf.isConference) {
        emit callingIsComing(callerAddr, hasVideo);
    } else if (armedForIt) {
        // Armed for one call only.
        meetings->setMeetingAutoAnswer(QStringLiteral("0"));
        answerCall(accid, callID);
    } else if (ownImmediateMeeting) {
        answerCall(accid, callID);
    } else {
        emit callingIsComing(callerAddr, hasVideo);
    }

    // After the ring, so that the pages see the call before it is answered.
    for (const QJsonValue &entry : phoneSettings->getAutoAnserCalls())
        if (autoAnswers(entry.toObject(), callerAddr))
            answerCall(0, callID);

    // The look-up blocks on the server: it runs after the ring, elsewhere.
    if (!conf.isConference && SoftPhoneManager::instance()->directSIP() != 2)
        fetchCallerProfile(callerAddr, callID);
}

// Does the slow look-up on a worker thread and brings only the name back to the controller's
// thread, where the record may be changed.
void PhoneCall::fetchCallerProfile(const QString &callerAddr, int callID)
{
    // One worker serves all look-ups; it is made for the first call that needs one.
    if (!profileFetcher)
        profileFetcher = std::make_unique<WorkerThread>(QStringLiteral("callerProfile"));
    // The destructor waits for a running look-up, so the controller outlives this function; what it
    // posts back is dropped with the controller.
    profileFetcher->post([this, callerAddr, callID] {
        SingleContactUpdater lookup;
        // If several contacts come back, the last one with a name wins.
        QString name;
        for (const CONTACT_STRUCT &contact : lookup.getContact(QStringList {callerAddr}.join(QLatin1Char(',')))) {
            if (contact.name.isEmpty())
                continue;
            // The look-up answers the number in the record's SIP field.
            const QString phone = contact.sipuri;
            AbstractImSdkFactory::getAbstractImSDKInstace()->updateSIPContacts(
                phone, phone, contact.picname, contact.name, contact.nickName,
                contact.sex == 1 ? QStringLiteral("G") : QStringLiteral("B"));
            name = contact.name;
        }
        // Nothing found: the name that came with the call stays.
        if (name.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, callerAddr, callID, name] {
                // The record is searched again by id, not captured, because timerClearCallSlot may
                // have removed it during the look-up. The id alone could belong to a newer call,
                // hence the test of the address as well.
                AppLocker lock(&callMutex);
                // A call that ended meanwhile stays ended; only the same live call takes the name.
                AcitveCallInfo *record = activeCallList->callInfoByCallID(callID);
                if (record && record->getPeerAddr() == callerAddr && record->getState() != CALL_INV_STATE_DISCONNECTED)
                    record->setPeerName(name);
            },
            Qt::QueuedConnection);
    });
}

// Finds the call by address, as the signal brings no id that this slot takes. An unknown address
// is ignored, and the pages hear nothing.
void PhoneCall::inComingCallHasVideoSlot(QString remoteUrl)
{
    AppLocker lock(&callMutex);
    AcitveCallInfo *record = activeCallList->callInfoByAddr(remoteUrl);
    if (!record)
        return;
    record->setHasVideo(true);
    emit inComingCallHasVideo(remoteUrl);
    qDebug() << "Video is coming....<<" << remoteUrl;
}

// The counterpart for a call without video: it also asks the adapter to remove the video before
// the pages are told.
void PhoneCall::inComingCallHasOnlyVoiceSlot(QString remoteUrl)
{
    AppLocker lock(&callMutex);
    AcitveCallInfo *record = activeCallList->callInfoByAddr(remoteUrl);
    if (!record)
        return;
    record->setHasVideo(false);
    emit removeVideo();
    emit inComingCallHasOnlyVoice(remoteUrl);
}

// Feeds the adapter's own list through updateCallList one by one. Calls missing from it are not
// removed here. The state is cast as it stands, so the adapter's numbers must agree with
// CallState; an incoming value of 0 means that this side placed the call.
void PhoneCall::aviableCallInfoListSlot(AviableCallInfoList callList)
{
    AppLocker lock(&callMutex);
    qDebug() << "aviableCallInfoListSlot callList.size:" << callList.size();
    for (const AviableCallInfo &call : callList)
        updateCallList(QString::fromStdString(call.peerAddr), QString(), call.callId, CallState(call.state),
                       call.incoming == 0, false, QString(), -1, QString(), false);
}

void PhoneCall::sysStateSlot(PhoneCall::SysState state)
{
    AppLocker lock(&callMutex);
    // Only the two microphone states matter here; any other is ignored without a signal.
    if (state != MicPhoneIsNotMuted && state != MicPhoneIsMuted)
        return;
    // Replaces the value that setIsMicrophoneMuted stored in advance, so the property ends up with
    // what the adapter really did.
    isMicrophoneMuted = state == MicPhoneIsMuted;
    emit microphoneMutedChanged();
}

// Ends the call only while the speaker is off; with the speaker on the event is ignored. The pair
// (0, -1) lets releaseCall pick the call if just one is listed.
void PhoneCall::handsetOff()
{
    if (!getIsSpeakerOn())
        releaseCall(0, -1);
}

// Moves only the overall state; no record is touched and no history is written.
void PhoneCall::videoStreamIsRuning()
{
    setCallState(CALL_INV_STATE_EARLY);
}

// ---- relays between the settings object and the adapter ----

void PhoneCall::getCameraDeivcesChangedSlot(QVariant value)
{
    // Requests of the settings object are passed on by signal from here down to
    // phoneSettingsChangedSlot, so that the adapter gets them in the way its connection in the
    // constructor lays down.
    emit getCameraDevicesSignal(value);
}

void PhoneCall::phoneWindowSeetingChangedSlot(QVariant value)
{
    emit setWindowParameterSignal(value);
}

void PhoneCall::setCodecPrioritySlot(QString codecId, int pr)
{
    emit setCodecPriority(codecId, pr);
}

void PhoneCall::getCodecsSlot()
{
    emit getCodecsSignal();
}

void PhoneCall::phoneSettingsChangedSlot(PhoneSettings::SETTING_TYPE type, QVariant value)
{
    emit setParameterSignal(type, value);
}

void PhoneCall::phoneSettingResponseSlot(unsigned int type, QVariant result)
{
    // The way back: from here on the adapter's answers go to the settings object by direct call,
    // in the thread where the slot runs.
    phoneSettings->phoneSettingResponseSlot(type, result);
}

void PhoneCall::phoneCameraSettingResponseSlot(QVariant result)
{
    phoneSettings->phoneCameraSettingResponseSlot(result);
}

void PhoneCall::phoneCodecsChangeSlot(QVariant result)
{
    phoneSettings->phoneCodecsChangeSlot(result);
}

void PhoneCall::currentCodecInfoChangeSlot(QVariant result)
{
    phoneSettings->currentCodecInfoChangeSlot(result);
}

void PhoneCall::phoneWindowSeetingResponseSlot(QVariant result)
{
    phoneSettings->phoneWindowSeetingResponseSlot(result);
}
