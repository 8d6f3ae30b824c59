#pragma once

#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/callbug.h"
#include <voicewire/AcccConfig.h>
#include <voicewire/SipEventReciever.h>
#include <voicewire/VirtualVideoRender.h>

#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class QTimer;
class Softphone_lib;

// The telephony service over the SIP library. Its slots run on "SoftphoneSDKThread"; the library
// calls the SipEventReciever half on its own thread, and those calls become the interface's signals.
//
// The library object is created and destroyed only on the adapter's thread. Callbacks read it
// through an atomic pointer (the library cannot go away while its own thread runs them); the few
// calls made from the main thread hold a shared reference, which the release waits for.
class KorvanePhoneSDK : public AbstractSoftphoneSDK, public SipEventReciever
{
    Q_OBJECT
public:
    // The outgoing-call reports of the direct path.
    enum SDK_CALL_STATE {
        CALL_MAKING = 0,
        CALL_NONE = 1,
        CALL_REFUSED = 2,
        CALL_FAILED = 3,
    };

    static KorvanePhoneSDK *instace();

    KorvanePhoneSDK();
    ~KorvanePhoneSDK() override;

    QString getSDKInfo() override;

    // Replaced whenever the default profile or the account changes, on the caller's thread.
    void setAccStore(const AcccConfig &acc);
    AcccConfig getAccStore() const;

    bool initVoIP();
    bool registerToServerByAcc();
    bool registerToSipServer(AcccConfig &acc);
    bool registerToImServer(AcccConfig &acc);
    bool isIpV6Network();
    bool isSdkBusy();

    bool getOfflineCallIsAnswered() const;
    void setOfflineCallIsAnswered(bool answered);

    // The hook table: two slots, each with its addresses, a call hook and an event receiver.
    int bindExtraCallback(QString address, SipEventReciever *receiver, CallBug *hook, int slot);
    SipEventReciever *getBindCallback(QString address);
    void initExtraCallback();

    void playFileToCall(QString file, int callId, long accId);

    // Every peer the library reports is reduced to the number the rest of the program keys on.
    static QString filterSipAddr(QString addr);
    static QString filterIMAddr(QString addr);
    static QString getImageEncodeStr(QString path);

    // The push payload that woke the application: tells the pages which conversation to open.
    void enterAppByPushData(const QString &extraData);

    // Main-thread callers: the video render objects register their frame sinks here.
    bool setPrewviewDisplays(VideoDisplay &display);
    bool setIncomingDisplays(VideoDisplay &display);

    // The end of the adapter's life at application exit, on its own thread: unregisters and
    // releases the library.
    void releaseLibrary();

    // SipEventReciever, on the library's thread.
    void sipConnected(long accountID) override;
    void sipDisconnected(long accountID) override;
    void sipConnectionQualityReport(int strength, long accountID) override;
    void callIsAnswserd(QString peer, int callId, long accId) override;
    void callIsReleased(QString peer, int callId, int cause, QString reason, long accId) override;
    void callIsIncoming(QString info, int callId, long accId) override;
    void callMediaAnnounce(QString peer, MediaInfo::MediaType type, int callId, long accId) override;
    void callMediaIsRunning(QString peer, int callId, long accId) override;
    void sipIMMessageInComing(QString from, QString contentType, QString body, long accId) override;
    void callIsBeingTransfered(QString peer, QString target, int callId, long accId) override;
    void sipInfoInComing(QString type, QString body, int callId, long accId) override;
    void DTMFInComing(QString digits, unsigned int durationMs, int callId, long accId) override;
    void onBuddyState(QString buddy, int code, long accId) override;

public slots:
    void stop() override;

    bool initSDK() override;
    bool registerToServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                          QString cellPhone = QString(), bool isTmpAccount = false) override;
    bool unRegisterAll(long accountID = 0, bool eventReciverOK = true) override;
    bool purgeAccountSlot(long accountID = 0, bool eventReciverOK = true) override;
    bool registerToSipServerSlot() override;
    void keepAlive() override;
    void regRetryTimerSlot() override;
    void interSleep() override;
    void backgroundEvent() override;
    void offlineEvent() override;
    void bacgroudModEableSlot(bool enable) override;

    bool makeVoiceCall(QString calleeAddr, bool immediately = false, long accountID = 0) override;
    bool makeVoiceCallNoBug(QString calleeAddr, bool immediately = false, long accountID = 0);
    bool answerCall(long accID, int callID = -1) override;
    bool releaseCall(long accID, int callID = -1) override;
    bool holdCall(bool hold, long accID, int callID = -1) override;
    bool callVideoto(QString destAddr, bool isGroup = false) override;
    bool sendDtmf(QString digits, int type = 0) override;
    bool sendInfo(QString type, QString body, int callID) override;
    bool xferCall(QString targetAddr) override;
    bool redirectCall(QString targetAddr, int callID) override;
    void startRecord(QString filename) override;
    void stopRecord() override;
    void putCallInConfereceSlot() override;
    void enbaleSoudDeviceSlot(bool enable) override;
    bool callMcastSender() override;
    bool callMcastReciever() override;
    bool callstopMcaster(bool isReciever) override;
    void playFileToCallSlot(QString file, int callId, long accId);

    void setParameter(unsigned int type, QVariant value) override;
    void setCameraParameter(QVariant value) override;
    void getCodecs() override;
    void setCodecPriority(QString codecId, int pr) override;
    bool inputCameraIsFront() override;
    void switchInputCameraSlot() override;
    void changeCamera(int value, int data, QString cameraDevice) override;
    void changeCameraSlot(int value, int callID, QString cameraDevice) override;
    void changeWindow(int value, int callID, QString title) override;
    void setWindowParameter(QVariant value) override;
    void setRXValue(float level) override;
    void setTXValue(float level) override;
    bool isSpeakerOn() override;
    bool setSpeakerOn(bool setOn) override;
    bool isMicphoneMuted() override;
    bool setMicphoneMuted(bool setOn) override;
    bool enableVideo(bool isEnable) override;
    bool showOutgoingWindow() override;
    bool showIncominWindow() override;
    bool hideOutgoingWindow() override;
    bool hideIncominWindow() override;
    bool addIncominVideo() override;
    bool removeIncominVideo() override;
    QString callStaticInfo(long accountID) override;
    bool developeTestapi(int option, QString targetAddr) override;
    bool subscribeSipPrenseceSlot(QString destAddrs, long accountID = 0) override;

private:
    struct ExtraCallback
    {
        QStringList addresses;
        CallBug *hook = nullptr;
        SipEventReciever *receiver = nullptr;
    };

    // The library as callbacks and the adapter's own thread see it.
    Softphone_lib *lib() const { return m_libForCallbacks.load(std::memory_order_acquire); }
    // A reference that keeps the library alive for a caller on another thread.
    std::shared_ptr<Softphone_lib> sharedLib() const;
    void destroyLibrary();

    // The user id of an account with the SIP domain added when it has none; false when unknown.
    bool fullAddressOf(Softphone_lib *lib, long accountID, QString *address) const;
    void callIsReleasedNoBug(QString peer, int callId, int cause, QString reason, long accId);
    void reportOutCallState(QString addr, SDK_CALL_STATE state, int callId);
    // Back to the system's default camera, as every new call starts.
    void resetCamera(Softphone_lib *l);
    void delayChangedTab(QString from, bool isGroupTalk);
    void startOfflineTimer();
    void stopOfflineTimer();
    void setServerStatusLater(ServerStatus::State state, const QString &reason, bool withReason);
    bool speakerStateOf(Softphone_lib *lib);
    // Hands a PhoneCall::SysState report to the call controller on the main thread.
    void reportSysState(int state);
    bool micphoneStateOf(Softphone_lib *lib);
    bool enableVideoWith(Softphone_lib *lib, bool isEnable);
    QString ipv6ProbeTarget(quint16 *port) const;

    mutable QMutex m_libMutex; // guards m_lib for readers off the adapter's thread
    std::shared_ptr<Softphone_lib> m_lib;
    std::atomic<Softphone_lib *> m_libForCallbacks {nullptr};
    std::atomic<bool> m_registered {false};
    std::atomic<bool> m_accountActive {false};
    // A REGISTER the library has sent and the registrar not yet answered: a sign-out in that window
    // must still take the account back, or the late success leaves it registered.
    std::atomic<bool> m_registrationInFlight {false};
    std::atomic<bool> m_firstInit {true};
    std::atomic<bool> m_destroying {false};
    // Guards accStore: slots and callbacks take copies and call nothing while holding it.
    mutable QMutex m_accMutex;
    AcccConfig accStore;
    std::array<ExtraCallback *, 2> m_extraCallbacks {{nullptr, nullptr}};
    std::mutex m_mutex;
    std::atomic<bool> m_offlineCallIsAnswered {false};
    QTimer *m_backgroundTimer = nullptr;
    QTimer *m_offlineTimer = nullptr;
    QTimer *m_regRetryTimer = nullptr;
    std::atomic<long> m_accountId {-1};
    std::atomic<bool> m_speakerOn {false};
    int m_recordId = -1;
};

// Plays the sound name (letters, digits, "_" and "-") from the program's resources into a call.
// Exported for the web-server plug-in's play-file route.
Q_DECL_EXPORT void PlayFileToCall(QString name, int callId, long accId);
