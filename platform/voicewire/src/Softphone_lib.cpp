/*
 * Keeps the SIP stack out of this library: the stack is a separate module that engineEntry loads
 * once per process, and d holds the engine object created through it. The constructor is the one
 * place that fills d. Each method after it hands its arguments to the engine unchanged, or returns
 * a fixed fallback if d is empty, so a failed load leaves a working object that refuses requests
 * instead of crashing. The fallbacks are false, -1, zero or an empty value, depending on the
 * method. They carry no reason; that goes to the log alone.
 */
#include "Softphone_lib.h"

#include "SoftphoneEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <mutex>

#include <dlfcn.h>

// Load failures are reported here at critical level, since the code that creates a Softphone_lib
// gets no error from the constructor.
Q_LOGGING_CATEGORY(lcLibLoad, "voicewire.lib")

namespace {

// The stack's module lies beside this library and is opened by that full path only, never
// through the loader's search path. It stays loaded until the process ends. Its libraries join the
// global scope, as when this library linked them, so that what they look up there or load later
// binds as before.
CreateSoftphoneEngine engineEntry()
{
    // The first caller does the loading while callers on other threads wait for it. Each failure
    // leaves the lambda by a plain return, which call_once counts as done, so a failed load is not
    // tried again and entry stays null until the process ends.
    static std::once_flag once;
    static CreateSoftphoneEngine entry = nullptr;
    std::call_once(once, [] {
        Dl_info self {};
        // Any address inside this library would do for dladdr, which reports the file it was
        // mapped from. The function's own address is used because it is sure to lie here and not
        // in the main program.
        if (!dladdr(reinterpret_cast<void *>(&engineEntry), &self) || !self.dli_fname) {
            qCCritical(lcLibLoad) << "the SIP stack's module cannot be found: this library's own path is unknown";
            return;
        }
        // absolutePath drops the file name: a library at /opt/app/lib/this.so gives /opt/app/lib,
        // to which the slash and the module's file name are added. decodeName here and encodeName
        // below convert between the system's file name encoding and QString, so that a directory
        // with non-ASCII letters still opens.
        const QString path = QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() + QLatin1Char('/')
            + QStringLiteral(VOICEWIRE_ENGINE_FILE);
        // RTLD_NOW resolves the module's functions during the load, so a missing one makes dlopen
        // fail here, where it is logged, rather than ending the process in the middle of a call.
        // The handle is dropped on purpose: entry and every engine run code from the module, so it
        // must not be closed.
        void *module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            // dlerror gives the text of the latest failure and clears it, so it has to be read
            // before any other dl function is called.
            qCCritical(lcLibLoad) << "the SIP stack's module did not load:" << dlerror();
            return;
        }
        // The cast is unchecked: the module's exported function must have exactly the signature of
        // CreateSoftphoneEngine, so both sides have to be built against the same
        // SoftphoneEngine.h.
        entry = reinterpret_cast<CreateSoftphoneEngine>(dlsym(module, VOICEWIRE_ENGINE_ENTRY));
        if (!entry)
            qCCritical(lcLibLoad) << "the SIP stack's module has no entry:" << path;
    });
    // No lock is needed for this read: call_once makes the finished write visible to each thread
    // that returns from it, and nothing writes entry afterwards.
    return entry;
}

} // namespace

// The first two pointers and the last int are unnamed and ignored; whatever a caller passes there
// has no effect. If no engine can be made, d stays empty and the object keeps its fallbacks for
// life, since nothing here fills d later.
Softphone_lib::Softphone_lib(void *, void *, SipEventReciever *receiver, SIP_Transport transport, bool videoCapable,
                             bool ipv6, int)
{
    if (CreateSoftphoneEngine create = engineEntry())
        d.reset(create(receiver, transport, videoCapable, ipv6));
}

// Defined here, where SoftphoneEngine.h is included, so that the engine's full type is known when
// d destroys it. The module is still mapped at that point because engineEntry never closes it.
Softphone_lib::~Softphone_lib() = default;

// accId is handed on by reference for the engine to fill. Without an engine it is left untouched,
// so it may be read only after a true result; the same goes for the output arguments of the two
// account lookups below.
bool Softphone_lib::registerToServer(AcccConfig acc, long &accId)
{
    return d ? d->registerToServer(acc, accId) : false;
}

bool Softphone_lib::getSipAccountByUid(const QString &uid, long &accId)
{
    return d ? d->getSipAccountByUid(uid, accId) : false;
}

bool Softphone_lib::getSipAccountById(long accId, QString &uid)
{
    return d ? d->getSipAccountById(accId, uid) : false;
}

// The fallback 0 cannot be mistaken for an answer from a server, as SIP status codes run from 100
// to 699.
int Softphone_lib::getAccountRegSipCode(long accId)
{
    return d ? d->getAccountRegSipCode(accId) : 0;
}

bool Softphone_lib::unRegister(long accId, bool notify, int option)
{
    return d ? d->unRegister(accId, notify, option) : false;
}

// Here the fallback is -1, as in startRecord and getDefaultCameraDevice, whereas
// getAccountRegSipCode falls back to 0. The int results therefore cannot all be tested in the same
// way.
int Softphone_lib::makeVoiceCall2(const QString &dest, const QString &extraHeaders, long accId)
{
    return d ? d->makeVoiceCall2(dest, extraHeaders, accId) : -1;
}

bool Softphone_lib::answerCall(long accId, int callId)
{
    return d ? d->answerCall(accId, callId) : false;
}

bool Softphone_lib::releaseCall(long accId, int callId)
{
    return d ? d->releaseCall(accId, callId) : false;
}

bool Softphone_lib::setOnHold(long accId, int callId)
{
    return d ? d->setOnHold(accId, callId) : false;
}

bool Softphone_lib::releaseHold(long accId, int callId)
{
    return d ? d->releaseHold(accId, callId) : false;
}

bool Softphone_lib::xferCall(const QString &target, long accId, int callId)
{
    return d ? d->xferCall(target, accId, callId) : false;
}

bool Softphone_lib::redirectCall(const QString &target, long accId, int callId)
{
    return d ? d->redirectCall(target, accId, callId) : false;
}

bool Softphone_lib::sendDtmf(const QString &digits, int type, int callId)
{
    return d ? d->sendDtmf(digits, type, callId) : false;
}

bool Softphone_lib::sendSipInfo(const QString &type, const QString &body, int callId)
{
    return d ? d->sendSipInfo(type, body, callId) : false;
}

bool Softphone_lib::putCallInConferece(long accId, int callId, int otherCallId)
{
    return d ? d->putCallInConferece(accId, callId, otherCallId) : false;
}

// callId comes before accId here and in getInvitedCallSipHead, the reverse of startRecord and
// answerCall. int and long convert into each other silently, so swapped arguments would compile.
bool Softphone_lib::playFileToCall(const QString &file, int callId, long accId)
{
    return d ? d->playFileToCall(file, callId, accId) : false;
}

int Softphone_lib::startRecord(const QString &file, long accId, int callId)
{
    return d ? d->startRecord(file, accId, callId) : -1;
}

bool Softphone_lib::stopRecord(int recordId, long accId, int callId)
{
    return d ? d->stopRecord(recordId, accId, callId) : false;
}

// The empty list is spelled with its type because both branches of the conditional need a common
// one; a bare pair of braces would not compile.
AviableCallInfoList Softphone_lib::getAviableCalls()
{
    return d ? d->getAviableCalls() : AviableCallInfoList {};
}

// An empty result does not prove that the call lacks the header, since without an engine every
// name gives an empty string.
std::string Softphone_lib::getInvitedCallSipHead(const std::string &name, int callId, long accId)
{
    return d ? d->getInvitedCallSipHead(name, callId, accId) : std::string {};
}

std::string Softphone_lib::callStaticInfo(long accId)
{
    return d ? d->callStaticInfo(accId) : std::string {};
}

bool Softphone_lib::developeTestapi(int option, const QString &target)
{
    return d ? d->developeTestapi(option, target) : false;
}

// With no return value, the caller cannot learn that the callback was dropped. It is not kept for
// later either.
void Softphone_lib::setMonitorCallBack(SDKMionitorCallBack *callback)
{
    if (d)
        d->setMonitorCallBack(callback);
}

bool Softphone_lib::enbaleSoudDevice(bool enable)
{
    return d ? d->enbaleSoudDevice(enable) : false;
}

bool Softphone_lib::isSoudDeviceEnabled()
{
    return d ? d->isSoudDeviceEnabled() : false;
}

bool Softphone_lib::isSpeakerOn()
{
    return d ? d->isSpeakerOn() : false;
}

bool Softphone_lib::setSpeakerOn(bool on)
{
    return d ? d->setSpeakerOn(on) : false;
}

// False is also the answer without an engine, so it does not prove that a microphone is live.
bool Softphone_lib::isMicphoneMuted(int callId)
{
    return d ? d->isMicphoneMuted(callId) : false;
}

bool Softphone_lib::setMicphoneMuted(bool mute, int callId)
{
    return d ? d->setMicphoneMuted(mute, callId) : false;
}

bool Softphone_lib::adjustPlayerRxLevel(float level)
{
    return d ? d->adjustPlayerRxLevel(level) : false;
}

bool Softphone_lib::adjustMicTxLevel(float level)
{
    return d ? d->adjustMicTxLevel(level) : false;
}

// A result of 0.0 may mean that there is no engine, not that the level was turned down;
// getMicTxLevel shares this.
float Softphone_lib::getPlayerRxLevel()
{
    return d ? d->getPlayerRxLevel() : 0.0f;
}

float Softphone_lib::getMicTxLevel()
{
    return d ? d->getMicTxLevel() : 0.0f;
}

std::vector<SoundDevice> Softphone_lib::getSounDevice()
{
    return d ? d->getSounDevice() : std::vector<SoundDevice> {};
}

bool Softphone_lib::setSoundInputDev(int id)
{
    return d ? d->setSoundInputDev(id) : false;
}

bool Softphone_lib::setSoundOutputDev(int id)
{
    return d ? d->setSoundOutputDev(id) : false;
}

std::vector<CameraDevice> Softphone_lib::getCameraDevice()
{
    return d ? d->getCameraDevice() : std::vector<CameraDevice> {};
}

int Softphone_lib::getDefaultCameraDevice()
{
    return d ? d->getDefaultCameraDevice() : -1;
}

bool Softphone_lib::setDefaultCameraDevice(int id)
{
    return d ? d->setDefaultCameraDevice(id) : false;
}

bool Softphone_lib::videoCodecInit(unsigned int resolution, unsigned int fps)
{
    return d ? d->videoCodecInit(resolution, fps) : false;
}

bool Softphone_lib::setVideoCaptureOrient(int angle, int cameraId)
{
    return d ? d->setVideoCaptureOrient(angle, cameraId) : false;
}

bool Softphone_lib::changeVideoDeviceToCall(int callId, int cameraId)
{
    return d ? d->changeVideoDeviceToCall(callId, cameraId) : false;
}

bool Softphone_lib::enableVideo(bool enable)
{
    return d ? d->enableVideo(enable) : false;
}

bool Softphone_lib::showOutgoingWindow()
{
    return d ? d->showOutgoingWindow() : false;
}

bool Softphone_lib::showIncominWindow()
{
    return d ? d->showIncominWindow() : false;
}

bool Softphone_lib::hideOutgoingWindow()
{
    return d ? d->hideOutgoingWindow() : false;
}

bool Softphone_lib::hideIncominWindow()
{
    return d ? d->hideIncominWindow() : false;
}

bool Softphone_lib::addIncominVideo()
{
    return d ? d->addIncominVideo() : false;
}

bool Softphone_lib::removeIncominVideo()
{
    return d ? d->removeIncominVideo() : false;
}

// display goes to the engine as a modifiable reference; without an engine it is neither read nor
// changed.
bool Softphone_lib::setPrewviewDisplays(VideoDisplay &display)
{
    return d ? d->setPrewviewDisplays(display) : false;
}

bool Softphone_lib::setIncomingDisplays(VideoDisplay &display)
{
    return d ? d->setIncomingDisplays(display) : false;
}

std::vector<CodecInfo> Softphone_lib::getCodecs()
{
    return d ? d->getCodecs() : std::vector<CodecInfo> {};
}

bool Softphone_lib::setCodecPriority(const std::string &codecId, int priority)
{
    return d ? d->setCodecPriority(codecId, priority) : false;
}

bool Softphone_lib::subscribeSipPrensece(const QString &address, long accId)
{
    return d ? d->subscribeSipPrensece(address, accId) : false;
}

bool Softphone_lib::setPresenceState(int buddyState)
{
    return d ? d->setPresenceState(buddyState) : false;
}

bool Softphone_lib::startMcastSender(const QString &group, int port, const QString &codec, const QString &iface)
{
    return d ? d->startMcastSender(group, port, codec, iface) : false;
}

bool Softphone_lib::startMcastReciever(const QString &group, int port, const QString &codec, const QString &iface)
{
    return d ? d->startMcastReciever(group, port, codec, iface) : false;
}

bool Softphone_lib::stopMcaster(const QString &group, int port, bool isReciever)
{
    return d ? d->stopMcaster(group, port, isReciever) : false;
}
