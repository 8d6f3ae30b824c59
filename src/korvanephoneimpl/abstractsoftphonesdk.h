/*
 * Separates the users of telephony from its implementation: requests come in through virtual
 * slots, and what happens goes out through signals. Since the slots are virtual, a call or
 * connection made through this class reaches the override. The little state kept here can be used
 * from several threads: the SDK state is atomic, and the personal data and the header text have a
 * mutex each. The constructor registers the custom types that the signals carry, so an object must
 * exist before such a signal is queued between threads.
 */
#pragma once

#include "contact/groupinfo.h"
#include "korvanephoneimpl/userinfo.h"
#include "libchatwire/imenums.h"
#include "server_status/serverstatus.h"
#include <voicewire/AviableCallInfo.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>

// Used here by pointer alone, so the declaration is enough and the full header stays in the .cpp.
class QThread;

// The telephony service as the rest of the program sees it: commands as virtual slots, results and
// events as signals. KorvanePhoneSDK is the implementation; QML reads only the enumeration values.
class AbstractSoftphoneSDK : public ServerStatus
{
    Q_OBJECT
public:
    // The numbers index sdkStateText. A new state needs a text at the same position and a higher
    // bound in getSdkStateText.
    enum SDK_STATE {
        NOT_CONFIRMED = 0,
        OFFLINE_STATE = 1,
        ONLINE_STATE = 2,
        OFFLINE_TO_ONLINE_STATE = 3,
    };
    Q_ENUM(SDK_STATE)

    explicit AbstractSoftphoneSDK(QObject *parent = nullptr);
    ~AbstractSoftphoneSDK() override;

    virtual QString getSDKInfo();

    SDK_STATE getSdkState() const;
    // Emits sdkStateChanged on the calling thread, and not at all when the state is already the
    // one given.
    void setSdkState(const SDK_STATE &state);
    // Gives an empty string for a number that is no SDK_STATE.
    static QString getSdkStateText(SDK_STATE state);

    // Static, as is the text behind it: a change made here holds for all objects of the process.
    static void setExtraHeads(const QString &heads);
    static QString getExtraHeads();

    // To be called before the thread is started: a connection made after started was emitted
    // misses that start.
    void connectSgngalsToThread(QThread *thread);

    // Only raise the matching groupDataChanged.
    void notifyGroupDataChanged(QList<GroupInfo> groupList);
    void notifyGroupDataChanged(QString groupID, int state);

public slots:
    void start() override;
    void stop() override;

    // When run through connectSgngalsToThread the result is dropped, so an implementation has to
    // make a failure known by some other means, such as a signal.
    virtual bool initSDK();
    // Default arguments are taken from the type the call is made through. An override that
    // declares other defaults does not change what callers holding an AbstractSoftphoneSDK pointer
    // pass.
    virtual bool makeVoiceCall(QString calleeAddr, bool immediately = false, long accountID = 0);
    virtual bool answerCall(long accID, int callID = -1);
    virtual bool releaseCall(long accID, int callID = -1);
    virtual bool holdCall(bool hold, long accID, int callID = -1);
    virtual bool callVideoto(QString destAddr, bool isGroup = false);
    // With the defaults, a call may stop after domain: cellPhone is then an empty string and
    // isTmpAccount is false.
    virtual bool registerToServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                                  QString cellPhone = QString(), bool isTmpAccount = false);
    virtual bool unRegisterAll(long accountID = 0, bool eventReciverOK = true);
    virtual bool subscribeSipPrenseceSlot(QString destAddrs, long accountID = 0);
    virtual bool purgeAccountSlot(long accountID = 0, bool eventReciverOK = true);
    virtual bool sendDtmf(QString digits, int type = 0);
    virtual bool sendInfo(QString type, QString body, int callID);
    virtual bool isSpeakerOn();
    virtual bool setSpeakerOn(bool setOn);
    virtual bool isMicphoneMuted();
    virtual bool setMicphoneMuted(bool setOn);
    // The room name is the IM library's string type (a QString).
    virtual void createMucRoom(QString roomName, QString myNickname, QString invites, ROOM_TYPE type);
    virtual void setParameter(unsigned int type, QVariant value);
    virtual void setCameraParameter(QVariant value);
    virtual void getCodecs();
    virtual void setCodecPriority(QString codecId, int pr);
    virtual void setWindowParameter(QVariant value);
    virtual void switchInputCameraSlot();
    virtual void changeCamera(int value, int data, QString cameraDevice);
    virtual void changeWindow(int value, int callID, QString title);
    virtual void setRXValue(float level);
    virtual void setTXValue(float level);
    virtual bool inputCameraIsFront();
    virtual QString callStaticInfo(long accountID);
    virtual bool callMcastReciever();
    virtual bool callstopMcaster(bool isReciever);
    virtual bool callMcastSender();
    virtual bool acceptSubScribe(QString phoneNumber, QString uid, bool accept = true);
    virtual bool subScribe(QString phoneNumber, QString uid, QString msg);
    virtual bool unSubScribe(QString phoneNumber, QString uid, QString msg);
    virtual bool enableVideo(bool isEnable);
    virtual bool showOutgoingWindow();
    virtual bool showIncominWindow();
    virtual bool hideOutgoingWindow();
    virtual bool hideIncominWindow();
    virtual bool addIncominVideo();
    virtual bool removeIncominVideo();
    virtual bool redirectCall(QString targetAddr, int callID);
    virtual bool xferCall(QString targetAddr);
    virtual bool developeTestapi(int option, QString targetAddr);
    virtual void uploadVCardInfo(QString vcardInfo);
    virtual void keepAlive();
    virtual bool registerToSipServerSlot();
    virtual void enbaleSoudDeviceSlot(bool enable);
    virtual void interSleep();
    virtual void backgroundEvent();
    virtual void offlineEvent();
    virtual void putCallInConfereceSlot();
    virtual void regRetryTimerSlot();
    virtual void bacgroudModEableSlot(bool enable);
    // Kept in the user file as Base64 of the UTF-8 text under "PersonalData".
    virtual void setPersonalData(QString value);
    // Returns a copy: editing it changes neither the cache nor the user file, which takes a
    // setPersonalData call. Not const, since it locks the mutex and may fill the cache.
    virtual QJsonObject getPersonalData();
    virtual void startRecord(QString filename);
    virtual void stopRecord();
    virtual void changeCameraSlot(int value, int callID, QString cameraDevice);

signals:
    // Signals have no body in the .cpp, because Qt's moc generates them.
    void playFileToCallSignal(QString filenname, int toCallId, long accountID);
    void registerImStatus(bool isSucess, QString info);
    void registerSipStatus(bool isSucess, QString info, int code);
    void sipBuddyState(QString buddyAddr, int code, long accid);
    void makeVoiceCallStatusReport(QString calleeAddr);
    void incomingCall(QString srcAddr);
    void streamingIsruningSignal();
    void vCardInfoRievced(QString vcardInfo);
    // UserInfo travels by value, so a receiver on another thread works on its own copy.
    void userStateChanged(QString groupID, UserInfo userInfo);
    void aviableCallInfoListSignal(AviableCallInfoList callList);
    void phoneWindowSettingResponseSignal(QVariant result);
    // Two signals share this name, so a connection by function pointer has to choose one, for
    // instance with qOverload<QString, int> for the group and state form.
    void groupDataChanged(QList<GroupInfo> groupList);
    void groupDataChanged(QString groupID, int state);
    void userDataChanged(QString groupID, QList<UserInfo> users);
    void registerToSipServerSignal();
    // Takes the same arguments as the answerCall slot, so the two can be connected directly.
    // Through such a connection, a request emitted on another thread runs on the thread of the
    // receiving object. releaseCallSignal matches releaseCall in the same way.
    void answerCallSignal(long accID, int callID);
    void releaseCallSignal(long accID, int callID);
    // The type is written with its class name because Qt looks up queued argument types by their
    // spelling, and this is the name the constructor registers.
    void sdkStateChanged(AbstractSoftphoneSDK::SDK_STATE state);
    void enbaleSoudDeviceSignal(bool enabled);
    void sipConnectionQualitySignal(int strength, int accID);
    void subscribeSipPrenseceSignal(QString destAddrs, long accountID = 0);
    // Has the argument list of changeCameraSlot, so it can be connected to it without an adapter.
    void changeCameraSignal(int value, int callID, QString cameraDevice);
    void interSleepSignal();
    void callIsMakingSignal(QString peerAddr, int callID);
    void callIsIncomingSignal(QString peerAddr, QString name, bool hasVideo, int callID, long accountID,
                              QString conferenceHead);
    void callIsEndedSignal(QString peerAddr, int callID, int causeCode);
    void callIsAnswerdSignal(QString peerAddr, int callID);
    void callMediaIsRuningSignal(QString peerAddr, int callID);
    void inComingCallHasVideo(QString callerAddr, int callID);
    void inComingCallHasOnlyVoice(QString callerAddr, int callID);
    // Carries the same defaults as purgeAccountSlot: emitted without arguments, it means account 0
    // with eventReciverOK true.
    void purgeAccountSignal(long accountID = 0, bool eventReciverOK = true);
    void putCallInConfereceSignal();
    void bacgroudModEableSignal(bool enable);
    void phoneSettingResponseSignal(unsigned int type, QVariant result);
    void phoneCameraSettingResponseSignal(QVariant result);
    // The camera switches are queued: this says when one took effect (the camera's index, -1 for
    // the system's default).
    void inputCameraChangedSignal(int cameraId);
    void phoneCodecsChangeSignal(QVariant result);
    void currentCodecInfoChangeSignal(QVariant result);
    void enterAppByMessage(QString from, bool isGroupTalk);

private:
    // Starts as NOT_CONFIRMED, so setting that state first emits nothing. Atomic because the state
    // can be set and read on different threads without a lock.
    std::atomic<int> sdkState {NOT_CONFIRMED};
    // AppState sets the personal data from the main thread while the adapter's thread may read it.
    QMutex m_personalDataMutex;
    // Parsed form of the stored text, to be touched with m_personalDataMutex held. Empty means not
    // loaded yet or nothing usable stored.
    QJsonObject m_personalData;

    // Guards extraHeads. Static like the text itself: a mutex in each object would not keep two
    // objects from changing the shared string together.
    static QMutex s_extraHeadsMutex;
    static QString extraHeads;
    static const char *const sdkStateText[4];
};
