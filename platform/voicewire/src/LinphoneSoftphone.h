/*
 * Puts a SIP stack behind SoftphoneEngine, its whole state in one owned SoftphoneCore. The core's
 * thread runs posted tasks in order, iterates liblinphone, then retries held-back call changes and
 * queued digits. Receiver events are queued meanwhile and delivered on that thread between these
 * steps, once the loop has let go of the process-wide linphone lock.
 */
#pragma once

#include "SoftphoneEngine.h"

#include <memory>

class SoftphoneCore;

// The stack over liblinphone: every command runs on the stack's own thread (SoftphoneCore).
class LinphoneSoftphone final : public SoftphoneEngine
{
public:
    // Building the core blocks until its thread has started liblinphone. Events go to the receiver
    // by plain pointer, so it must outlive the stack.
    LinphoneSoftphone(SipEventReciever *receiver, SIP_Transport transport, bool videoCapable, bool ipv6);
    // Out of line because deleting SoftphoneCore needs its full type. The core joins its thread
    // here, so never destroy it from a receiver event.
    ~LinphoneSoftphone() override;

    LinphoneSoftphone(const LinphoneSoftphone &) = delete;
    LinphoneSoftphone &operator=(const LinphoneSoftphone &) = delete;

    // The core numbers accounts with the lowest free id: with 0 and 2 taken, the next gets 1.
    bool registerToServer(AcccConfig acc, long &accId) override;
    bool getSipAccountByUid(const QString &uid, long &accId) override;
    bool getSipAccountById(long accId, QString &uid) override;
    int getAccountRegSipCode(long accId) override;
    bool unRegister(long accId, bool notify, int option) override;
    int makeVoiceCall2(const QString &dest, const QString &extraHeaders, long accId) override;
    bool answerCall(long accId, int callId) override;
    // The core's endCall drops the call's waiting changes; with a re-INVITE unanswered, the
    // hang-up waits for it, about 40 s at most.
    bool releaseCall(long accId, int callId) override;
    // When both ends' changes cross, the core retries after 2.1 to 4 s on outgoing calls, 0 to 2 s
    // on incoming ones.
    bool setOnHold(long accId, int callId) override;
    bool releaseHold(long accId, int callId) override;
    bool xferCall(const QString &target, long accId, int callId) override;
    bool redirectCall(const QString &target, long accId, int callId) override;
    // The core spaces digits 200 ms apart across all calls, so "1234" takes at least 600 ms.
    bool sendDtmf(const QString &digits, int type, int callId) override;
    bool sendSipInfo(const QString &type, const QString &body, int callId) override;
    bool putCallInConferece(long accId, int callId, int otherCallId) override;
    bool playFileToCall(const QString &file, int callId, long accId) override;
    int startRecord(const QString &file, long accId, int callId) override;
    bool stopRecord(int recordId, long accId, int callId) override;
    AviableCallInfoList getAviableCalls() override;
    std::string getInvitedCallSipHead(const std::string &name, int callId, long accId) override;
    std::string callStaticInfo(long accId) override;
    bool developeTestapi(int option, const QString &target) override;
    void setMonitorCallBack(SDKMionitorCallBack *callback) override;
    bool enbaleSoudDevice(bool enable) override;
    bool isSoudDeviceEnabled() override;
    bool isSpeakerOn() override;
    bool setSpeakerOn(bool on) override;
    bool isMicphoneMuted(int callId) override;
    bool setMicphoneMuted(bool mute, int callId) override;
    bool adjustPlayerRxLevel(float level) override;
    bool adjustMicTxLevel(float level) override;
    float getPlayerRxLevel() override;
    float getMicTxLevel() override;
    std::vector<SoundDevice> getSounDevice() override;
    bool setSoundInputDev(int id) override;
    bool setSoundOutputDev(int id) override;
    std::vector<CameraDevice> getCameraDevice() override;
    int getDefaultCameraDevice() override;
    bool setDefaultCameraDevice(int id) override;
    bool videoCodecInit(unsigned int resolution, unsigned int fps) override;
    bool setVideoCaptureOrient(int angle, int cameraId) override;
    bool changeVideoDeviceToCall(int callId, int cameraId) override;
    bool enableVideo(bool enable) override;
    bool showOutgoingWindow() override;
    bool showIncominWindow() override;
    bool hideOutgoingWindow() override;
    bool hideIncominWindow() override;
    bool addIncominVideo() override;
    bool removeIncominVideo() override;
    // The core swaps and feeds sinks under one mutex, so once setSink returns, no other thread is
    // still delivering to the old one.
    bool setPrewviewDisplays(VideoDisplay &display) override;
    bool setIncomingDisplays(VideoDisplay &display) override;
    std::vector<CodecInfo> getCodecs() override;
    bool setCodecPriority(const std::string &codecId, int priority) override;
    bool subscribeSipPrensece(const QString &address, long accId) override;
    bool setPresenceState(int buddyState) override;
    bool startMcastSender(const QString &group, int port, const QString &codec, const QString &iface) override;
    bool startMcastReciever(const QString &group, int port, const QString &codec, const QString &iface) override;
    bool stopMcaster(const QString &group, int port, bool isReciever) override;

private:
    std::unique_ptr<SoftphoneCore> d;
};
