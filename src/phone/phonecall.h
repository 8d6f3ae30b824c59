#pragma once

#include "applocker.h"
#include "settings/PhoneSettings.h"
#include <voicewire/AviableCallInfo.h>

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class AbstractSoftphoneSDK;
class ActiveCallList;
class AcitveCallInfo;
class VideoRenderInstance;
class WorkerThread;

// The call controller of the QML pages ("PhoneCall"): turns the pages' requests into queued signals
// to the SIP adapter on "SoftphoneSDKThread", and keeps what the pages show of the live calls, from
// the adapter's call events. It lives on the main thread; other threads reach it only through
// WebMakeCall/WebHangupCall, which hop to the main thread, and the few reads made under the call
// mutex (getCallCount, isInCalling, firstListedCall). The main thread deletes it (the QML engine
// does) while other threads may still ask for it: they never keep the pointer instance() gave
// them, but reach the controller through the static entry points below, which look it up on the
// main thread or use it under the lock its destructor takes to withdraw it.
class Q_DECL_EXPORT PhoneCall : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CallState callState READ getCallState NOTIFY callStateChanged)
    Q_PROPERTY(QString peerAddr READ getPeerAddr NOTIFY peerAddrChanged)
    Q_PROPERTY(bool isSpeakerOn READ getIsSpeakerOn WRITE setIsSpeakerOn NOTIFY isSpeakerOnChanged)
    Q_PROPERTY(QString preDialNum READ getPreDialNum WRITE setPreDialNum NOTIFY preDialNumChanged)
    Q_PROPERTY(bool isMicrophoneMuted READ getIsMicrophoneMuted WRITE setIsMicrophoneMuted NOTIFY microphoneMutedChanged)
    Q_PROPERTY(ActiveCallList *activeCallList READ getActiveCallList WRITE setActiveCallList NOTIFY
                   activeCallListChanged)
    // The camera in use as the adapter last reported it: its index in the camera list, -1 for the
    // system's default.
    Q_PROPERTY(int inputCamera READ getInputCamera NOTIFY inputCameraChanged)
public:
    // The states of a SIP INVITE session.
    enum CallState {
        CALL_INV_STATE_NULL = 0,
        CALL_INV_STATE_CALLING = 1,
        CALL_INV_STATE_INCOMING = 2,
        CALL_INV_STATE_EARLY = 3,
        CALL_INV_STATE_CONNECTING = 4,
        CALL_INV_STATE_CONFIRMED = 5,
        CALL_INV_STATE_DISCONNECTED = 6,
    };
    Q_ENUM(CallState)

    // The adapter's reports on speaker and microphone.
    enum SysState {
        SpeakerIsOn = 0,
        SpeakerIsOff = 1,
        MicPhoneIsNotMuted = 2,
        MicPhoneIsMuted = 3,
    };
    Q_ENUM(SysState)

    // One video resolution the settings pages offer.
    struct VIDEO_RES
    {
        int value;
        QString name;
        QString desc;
    };

    static const int kClearCallMs = 2000;

    explicit PhoneCall(QObject *parent = nullptr);
    ~PhoneCall() override;

    // The controller the main page made; null before it exists and after it is gone.
    static PhoneCall *instance();

    CallState getCallState();
    void setCallState(CallState state);
    QString getPeerAddr();
    void setPeerAddr(const QString &addr);
    bool getIsSpeakerOn();
    void setIsSpeakerOn(bool value);
    QString getPreDialNum() const { return preDialNum; }
    void setPreDialNum(const QString &value);
    bool getIsMicrophoneMuted();
    void setIsMicrophoneMuted(bool value);
    ActiveCallList *getActiveCallList();
    void setActiveCallList(ActiveCallList *list);
    QString getCurrentCallee();
    void setCurrentCallee(const QString &callee);

    // Callable from any thread: the request is carried out on the main thread.
    static bool WebMakeCall(QString calleeAddr, bool video);
    static bool WebHangupCall(long accID, int callID);
    // The set-up time-out of every record: that call is released.
    static void _KVR_CallTimeOutCallBack(long accID, int callID);

    bool doMakeVoiceCall(QString calleeAddr, void *userData);
    bool doAnswerCallByUUID(QString uuid, void *userData);
    bool doReleaseCallByUUID(QString uuid, void *userData);

    // Made on the first call after the last drop.
    VideoRenderInstance *getVideoRender();
    bool getVideoForwardToWeb();
    void setVideoForwardToWeb(bool value);
    // Any thread: read under the call mutex.
    bool isInCalling();
    int getCallCount();
    // The ids of the first listed call; false when no call is listed.
    bool firstListedCall(long *accID, int *callID);
    // Any thread: firstListedCall of the controller, if one exists, used under the lock that keeps
    // its destructor from withdrawing it meanwhile.
    static bool firstListedCallOfInstance(long *accID, int *callID);
    void initVideos();
    void unInitVideos();

    // Records made from now on are released after ms without confirmation (tests shorten it).
    void setSetupTimeout(int ms) { setupTimeoutMs = ms; }

    static const QList<VIDEO_RES> &videoResolutions();

    Q_INVOKABLE bool makeVoiceCall(QString calleeAddr, bool withVideo = false);
    Q_INVOKABLE bool makeVideoCall(QString calleeAddr);
    Q_INVOKABLE bool answerCall(long accID = 0, int callID = -1);
    Q_INVOKABLE void holdCall(bool hold, long accID, int callID);
    Q_INVOKABLE bool releaseCall(long accID = 0, int callID = -1);
    Q_INVOKABLE bool sendDtmf(QString digits, int type = 0);
    Q_INVOKABLE bool sendInfo(QString type, QString body);
    Q_INVOKABLE void getSpeakerState();
    Q_INVOKABLE bool acceptSubScribe(QString phoneNum, QString uid, bool accept = true);
    Q_INVOKABLE bool subScribe(QString phoneNum, QString uid, QString msg);
    Q_INVOKABLE bool unSubScribe(QString phoneNum, QString uid, QString msg);
    Q_INVOKABLE bool startMcastSender();
    Q_INVOKABLE bool stopMcaster(bool isReciever);
    Q_INVOKABLE bool startMcastReciever();
    Q_INVOKABLE void setEnableVideo(bool isEnable);
    Q_INVOKABLE void setPutAllCallInConf(bool value);
    Q_INVOKABLE void addVideoToCall(int callId = -1);
    Q_INVOKABLE void removeVideoToCal(int callId = -1);
    Q_INVOKABLE bool inputCameraIsFront();
    int getInputCamera() const { return inputCamera; }
    Q_INVOKABLE void switchInputCamera();
    Q_INVOKABLE void changeCurrentCamera(int value, int callID, QString cameraDevice);
    Q_INVOKABLE void changeCurrentWindow(int value, int callID, QString title);
    Q_INVOKABLE void setVoiceRxValue(float level);
    Q_INVOKABLE void setVoiceTxValue(float level);
    Q_INVOKABLE QJsonArray supportVideoReses();

signals:
    void callStateChanged();
    void peerAddrChanged();
    void isSpeakerOnChanged();
    void preDialNumChanged();
    void microphoneMutedChanged();
    void activeCallListChanged();
    void inputCameraChanged();

    void callingIsComing(QString callerAddr, bool hasVideo);
    void inComingCallHasVideo(QString callerAddr);
    void inComingCallHasOnlyVoice(QString callerAddr);
    void enterAppByMessage(QString from, bool isGroupTalk);
    // Declared for the pages; nothing emits them.
    void callIsEnded();
    void callIsAnswered(QString calleeAddr);
    void videoCallIncoming(QString callerAddr);
    void makeVideoCallSignal(QString calleeAddr);
    void callMediaIsRuningSignal(QString remoteUrl);

    // To the adapter, queued.
    void makeVoiceCallSignal(QString calleeAddr, bool immediately, long accountID);
    void answerCallSignal(long accID, int callID);
    void releaseCallSignal(long accID, int callID);
    void holdCallSignal(bool hold, long accID, int callID);
    void sendDtmfSignal(QString digits, int type);
    void sendInfoSignal(QString type, QString body, int callID);
    void retieveSpeakerState();
    void changeSpeakerStateSignal(bool on);
    void changeMicrophoneMutedSignal(bool muted);
    // The adapter emits this on the controller after it set or read the speaker or the microphone.
    void sysStateSignal(PhoneCall::SysState state);
    bool subScribeSignal(QString phoneNum, QString uid, QString msg);
    bool acceptSubScribeSignal(QString phoneNum, QString uid, bool accept);
    bool unSubScribeSignal(QString phoneNum, QString uid, QString msg);
    bool startMcastRecieverSignal();
    bool startMcastSenderSignal();
    bool stopMcasterSignal(bool isReciever);
    void enableVideo(bool isEnable);
    void showIncominWindow();
    void showOutgoingWindow();
    void hideIncominWindow();
    void hideOutgoingWindow();
    void addVideo();
    void removeVideo();
    void xferCall(QString targetAddr);
    void redirectCall(QString targetAddr, int callID);
    void developeTestapi(int option, QString targetAddr);
    void setParameterSignal(unsigned int type, QVariant value);
    void switchInputCameraSignal();
    void changeCurrentCameraSignal(int value, int callID, QString cameraDevice);
    void setCodecPriority(QString codecId, int pr);
    void changeCurrentTxValueSignal(float level);
    void changeCurrentRxValueSignal(float level);
    void changeCurrentWindowSignal(int value, int callID, QString title);
    void getCameraDevicesSignal(QVariant value);
    void getCodecsSignal();
    void setWindowParameterSignal(QVariant value);

public slots:
    void callIsMakingSlot(QString calleeAddr, int callID);
    void callMediaIsRuningSlot(QString remoteUrl, int callID);
    void callIsAnsweredSlot(QString calleeAddr, int callID);
    void callIsEndedSlot(QString peerAddr, int callID, int causeCode);
    void callingIsComingSlot(QString callerAddr, QString name, bool hasVideo, int callID, long accid,
                             QString conferenceHead);
    void inComingCallHasVideoSlot(QString remoteUrl);
    void inComingCallHasOnlyVoiceSlot(QString remoteUrl);
    void aviableCallInfoListSlot(AviableCallInfoList callList);
    void timerClearCallSlot();
    void sysStateSlot(PhoneCall::SysState state);
    void handsetOff();
    void videoStreamIsRuning();
    void WebMakeCallSlot(QString calleeAddr, bool video);
    void WebHangupCallSlot(long accID, int callID);

    // Relays between the settings object and the adapter.
    void phoneSettingsChangedSlot(PhoneSettings::SETTING_TYPE type, QVariant value);
    void getCameraDeivcesChangedSlot(QVariant value);
    void phoneWindowSeetingChangedSlot(QVariant value);
    void setCodecPrioritySlot(QString codecId, int pr);
    void getCodecsSlot();
    void phoneSettingResponseSlot(unsigned int type, QVariant result);
    void phoneCameraSettingResponseSlot(QVariant result);
    void phoneCodecsChangeSlot(QVariant result);
    void currentCodecInfoChangeSlot(QVariant result);
    void phoneWindowSeetingResponseSlot(QVariant result);
    void inputCameraChangedSlot(int cameraId);

private:
    // A ringing call sent on (callID -1: the one ringing) is listed as redirected once it ends.
    void markRedirected(int callID);
    void writeCallRecord(const AcitveCallInfo *record, CallState state, CallState before);
    AcitveCallInfo *updateCallList(QString peerAddr, QString peerName, int callID, CallState state, bool isCaller,
                        bool hasVideo, QString confName, int confId, QString inviteBy, bool isConference);
    // The record an event names: a live record first, so that a call given the id of an ended call
    // still waiting to be cleared is neither merged into it nor cleared with it.
    AcitveCallInfo *matchingRecord(const QString &peerAddr, int callID);
    void dropVideoRender();
    // Asks the application server about a ringing caller on a thread of its own, outside the call
    // mutex: the profile goes to the contacts, and its name to the record while the call lives.
    void fetchCallerProfile(const QString &callerAddr, int callID);
    // Fields that other threads read are read and written under the call mutex.
    template<typename T> T readLocked(const T &field)
    {
        AppLocker lock(&callMutex);
        return field;
    }
    template<typename T> void writeLocked(T &field, const T &value)
    {
        AppLocker lock(&callMutex);
        field = value;
    }
    QString callRecordNotice(int causeCode, qint64 durationSecs) const;
    static void postCallRecordNotice(const QString &peer, const QString &phrase);
    // Runs fn with the controller on the main thread, where it is deleted; nothing when there is
    // none by then.
    static void postToInstance(std::function<void(PhoneCall *)> fn);

    QMutex callMutex {QMutex::Recursive};
    CallState callState = CALL_INV_STATE_NULL;
    AbstractSoftphoneSDK *sdk = nullptr;
    QString peerAddr;
    bool isSpeakerOn = false;
    bool isMicrophoneMuted = false;
    QString currentCallee;
    ActiveCallList *activeCallList = nullptr;
    bool putAllCallInConf = false;
    QTimer clearTimer;
    QString preDialNum;
    PhoneSettings *phoneSettings = nullptr;
    VideoRenderInstance *videoRender = nullptr;
    bool videoForwardToWeb = false;
    int inputCamera = -1;
    int setupTimeoutMs;
    // Made by the first caller look-up.
    std::unique_ptr<WorkerThread> profileFetcher;

    static std::atomic<PhoneCall *> s_instance;
    // Held by other threads while they use the controller, and by its destructor to withdraw it.
    static QMutex s_instanceMutex;
};

Q_DECLARE_METATYPE(PhoneCall::VIDEO_RES)
Q_DECLARE_METATYPE(PhoneCall::VIDEO_RES *)

// For the web-server plug-in: true when no controller exists (the request is then dropped).
Q_DECL_EXPORT bool WebMakeCall(QString number, bool video);
Q_DECL_EXPORT bool WebHangupCall(long accID, int callID);
