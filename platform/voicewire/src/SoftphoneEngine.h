/*
 * Sets the boundary between the phone library and its SIP and media stack: a set of pure virtual
 * calls, plus the signature and name of the function that creates an implementation. That function
 * takes the event receiver, the transport and the video and IPv6 switches, and the caller then
 * works through the returned pointer. Accounts, calls and recordings cross as plain integers, so
 * no liblinphone type appears here. Both sides must be built from the same declaration, because
 * adding or reordering a method moves the vtable slots.
 */
#pragma once

#include "Softphone_lib.h"

// What Softphone_lib asks of the SIP and media stack. The stack lives in a module of its own,
// loaded when the first Softphone_lib is made, so that a process that has not started its phone
// yet does not load liblinphone and the media libraries behind it.
class SoftphoneEngine
{
public:
    // Virtual so that deleting through this base pointer runs the module's own destructor. A
    // default body written here would be inline, and the type information would no longer be tied
    // to one source file.
    virtual ~SoftphoneEngine();

    virtual bool registerToServer(AcccConfig acc, long &accId) = 0;
    virtual bool getSipAccountByUid(const QString &uid, long &accId) = 0;
    virtual bool getSipAccountById(long accId, QString &uid) = 0;
    virtual int getAccountRegSipCode(long accId) = 0;
    virtual bool unRegister(long accId, bool notify, int option) = 0;
    virtual int makeVoiceCall2(const QString &dest, const QString &extraHeaders, long accId) = 0;
    // Account comes before call here, but playFileToCall and getInvitedCallSipHead take the call
    // first. Both are integers, so swapped arguments still compile.
    virtual bool answerCall(long accId, int callId) = 0;
    virtual bool releaseCall(long accId, int callId) = 0;
    virtual bool setOnHold(long accId, int callId) = 0;
    virtual bool releaseHold(long accId, int callId) = 0;
    virtual bool xferCall(const QString &target, long accId, int callId) = 0;
    virtual bool redirectCall(const QString &target, long accId, int callId) = 0;
    virtual bool sendDtmf(const QString &digits, int type, int callId) = 0;
    virtual bool sendSipInfo(const QString &type, const QString &body, int callId) = 0;
    virtual bool putCallInConferece(long accId, int callId, int otherCallId) = 0;
    virtual bool playFileToCall(const QString &file, int callId, long accId) = 0;
    virtual int startRecord(const QString &file, long accId, int callId) = 0;
    virtual bool stopRecord(int recordId, long accId, int callId) = 0;
    virtual AviableCallInfoList getAviableCalls() = 0;
    virtual std::string getInvitedCallSipHead(const std::string &name, int callId, long accId) = 0;
    virtual std::string callStaticInfo(long accId) = 0;
    virtual bool developeTestapi(int option, const QString &target) = 0;
    // SoftphoneCore::setMonitor stores a bare pointer and takes no ownership, so the object must
    // stay alive while it is set.
    virtual void setMonitorCallBack(SDKMionitorCallBack *callback) = 0;
    virtual bool enbaleSoudDevice(bool enable) = 0;
    virtual bool isSoudDeviceEnabled() = 0;
    virtual bool isSpeakerOn() = 0;
    virtual bool setSpeakerOn(bool on) = 0;
    virtual bool isMicphoneMuted(int callId) = 0;
    virtual bool setMicphoneMuted(bool mute, int callId) = 0;
    virtual bool adjustPlayerRxLevel(float level) = 0;
    virtual bool adjustMicTxLevel(float level) = 0;
    virtual float getPlayerRxLevel() = 0;
    virtual float getMicTxLevel() = 0;
    virtual std::vector<SoundDevice> getSounDevice() = 0;
    virtual bool setSoundInputDev(int id) = 0;
    virtual bool setSoundOutputDev(int id) = 0;
    virtual std::vector<CameraDevice> getCameraDevice() = 0;
    virtual int getDefaultCameraDevice() = 0;
    virtual bool setDefaultCameraDevice(int id) = 0;
    virtual bool videoCodecInit(unsigned int resolution, unsigned int fps) = 0;
    virtual bool setVideoCaptureOrient(int angle, int cameraId) = 0;
    virtual bool changeVideoDeviceToCall(int callId, int cameraId) = 0;
    virtual bool enableVideo(bool enable) = 0;
    virtual bool showOutgoingWindow() = 0;
    virtual bool showIncominWindow() = 0;
    virtual bool hideOutgoingWindow() = 0;
    virtual bool hideIncominWindow() = 0;
    virtual bool addIncominVideo() = 0;
    virtual bool removeIncominVideo() = 0;
    virtual bool setPrewviewDisplays(VideoDisplay &display) = 0;
    virtual bool setIncomingDisplays(VideoDisplay &display) = 0;
    virtual std::vector<CodecInfo> getCodecs() = 0;
    virtual bool setCodecPriority(const std::string &codecId, int priority) = 0;
    virtual bool subscribeSipPrensece(const QString &address, long accId) = 0;
    virtual bool setPresenceState(int buddyState) = 0;
    virtual bool startMcastSender(const QString &group, int port, const QString &codec, const QString &iface) = 0;
    virtual bool startMcastReciever(const QString &group, int port, const QString &codec, const QString &iface) = 0;
    // The flag is needed because a sender and a receiver are both described by group and port,
    // which alone cannot tell them apart.
    virtual bool stopMcaster(const QString &group, int port, bool isReciever) = 0;
};

// The module's one exported function.
using CreateSoftphoneEngine
    = SoftphoneEngine *(*)(SipEventReciever *receiver, SIP_Transport transport, bool videoCapable, bool ipv6);
// A lookup by name yields an untyped address, so the compiler cannot check the export against
// CreateSoftphoneEngine: change both together. The export needs C linkage, as a mangled name would
// not match this string.
#define VOICEWIRE_ENGINE_ENTRY "voicewire_create_engine"
