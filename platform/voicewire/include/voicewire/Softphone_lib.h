#pragma once

#include "AcccConfig.h"
#include "AviableCallInfo.h"
#include "CameraDevice.h"
#include "CodecInfo.h"
#include "SDKMionitorCallBack.h"
#include "SIP_Transport.h"
#include "SipEventReciever.h"
#include "SoundDevice.h"
#include "VirtualVideoRender.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

class SoftphoneEngine;

// Video sizes offered by videoCodecInit.
enum VIDEO_RESOLUTION {
    VIDEO_RES_QVGA = 0,
    VIDEO_RES_CIF = 1,
    VIDEO_RES_VGA = 2,
    VIDEO_RES_4CIF = 3,
    VIDEO_RES_720P = 4,
    VIDEO_RES_1080P = 5,
};

// DTMF modes of sendDtmf.
enum DTMF_MODE {
    DTMF_RFC2833 = 0,
    DTMF_SIP_INFO = 1,
    DTMF_INBAND = 2,
};

// One SIP user agent with its media. Every command may be called from any thread; it runs on
// the stack's own thread and returns when done. Events go to the receiver on that thread.
// Call ids are small numbers that are reused once a call has ended; -1 as a call id names the
// current call (the one answered last, else the first live one). Account 0 is the first account.
class Softphone_lib
{
public:
    Softphone_lib(void *context, void *userData, SipEventReciever *receiver, SIP_Transport transport, bool videoCapable,
                  bool ipv6, int logLevel);
    ~Softphone_lib();

    Softphone_lib(const Softphone_lib &) = delete;
    Softphone_lib &operator=(const Softphone_lib &) = delete;

    // Registration. The outcome arrives as sipConnected or sipDisconnected.
    bool registerToServer(AcccConfig acc, long &accId);
    bool getSipAccountByUid(const QString &uid, long &accId); // uid: "user@domain"
    bool getSipAccountById(long accId, QString &uid);
    int getAccountRegSipCode(long accId);
    bool unRegister(long accId, bool notify, int option);

    // Calls. dest is a user name, a number or a SIP address; extraHeaders "Name:value" pairs joined by ";".
    int makeVoiceCall2(const QString &dest, const QString &extraHeaders, long accId);
    bool answerCall(long accId, int callId);
    bool releaseCall(long accId, int callId);
    bool setOnHold(long accId, int callId);
    bool releaseHold(long accId, int callId);
    bool xferCall(const QString &target, long accId, int callId);
    bool redirectCall(const QString &target, long accId, int callId);
    // false when the digits cannot go: no answered call, or RFC 2833 on a call whose media has no
    // telephone-event. The mode applies to these digits only.
    bool sendDtmf(const QString &digits, int type, int callId);
    // type: a content type ("application/x-demo") for body, or a plain word sent as the X-Info-Type header
    bool sendSipInfo(const QString &type, const QString &body, int callId);
    bool putCallInConferece(long accId, int callId, int otherCallId);
    bool playFileToCall(const QString &file, int callId, long accId);
    int startRecord(const QString &file, long accId, int callId); // record id, -1 on failure
    bool stopRecord(int recordId, long accId, int callId);
    AviableCallInfoList getAviableCalls();
    std::string getInvitedCallSipHead(const std::string &name, int callId, long accId);
    std::string callStaticInfo(long accId); // JSON text of the current call's statistics
    // option 1: the stack's network reachability, target "0" (network gone) or "1" (back)
    bool developeTestapi(int option, const QString &target);
    void setMonitorCallBack(SDKMionitorCallBack *callback);

    // Sound.
    bool enbaleSoudDevice(bool enable);
    bool isSoudDeviceEnabled();
    bool isSpeakerOn();
    bool setSpeakerOn(bool on);
    bool isMicphoneMuted(int callId);
    bool setMicphoneMuted(bool mute, int callId);
    // levels are linear factors: 1.0 leaves the signal unchanged
    bool adjustPlayerRxLevel(float level);
    bool adjustMicTxLevel(float level);
    float getPlayerRxLevel();
    float getMicTxLevel();
    std::vector<SoundDevice> getSounDevice();
    bool setSoundInputDev(int id);
    bool setSoundOutputDev(int id);

    // Video.
    std::vector<CameraDevice> getCameraDevice();
    int getDefaultCameraDevice();
    bool setDefaultCameraDevice(int id); // -1: the system's default camera
    bool videoCodecInit(unsigned int resolution, unsigned int fps);
    bool setVideoCaptureOrient(int angle, int cameraId);
    bool changeVideoDeviceToCall(int callId, int cameraId);
    bool enableVideo(bool enable);
    bool showOutgoingWindow();
    bool showIncominWindow();
    bool hideOutgoingWindow();
    bool hideIncominWindow();
    bool addIncominVideo();
    bool removeIncominVideo();
    bool setPrewviewDisplays(VideoDisplay &display);
    bool setIncomingDisplays(VideoDisplay &display);

    // Codecs.
    std::vector<CodecInfo> getCodecs();
    bool setCodecPriority(const std::string &codecId, int priority);

    // Presence: answers arrive through onBuddyState.
    bool subscribeSipPrensece(const QString &address, long accId);
    bool setPresenceState(int buddyState); // a SipEventReciever::BuddyState value

    // Multicast audio outside a call.
    bool startMcastSender(const QString &group, int port, const QString &codec, const QString &iface);
    bool startMcastReciever(const QString &group, int port, const QString &codec, const QString &iface);
    bool stopMcaster(const QString &group, int port, bool isReciever);

private:
    // Null when the stack's module could not be loaded: every command then fails.
    std::unique_ptr<SoftphoneEngine> d;
};
