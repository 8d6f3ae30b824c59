#pragma once

#include "app/authinfo.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class PhoneCall;
class QJsonObject;
class QTimer;

// The signed-in user's session as QML sees it: who is signed in, how far registration has come,
// what the SIP adapter reports, the vCard and personal data, and the conversations and views on
// screen. Assigning an AuthInfo starts registration; the adapter's results come back here.
// Lives on the main thread; other threads read only signedInDomain() and the call controller.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(GlobalState gloabeState READ getGloabeState NOTIFY gloabeStateChanged)
    Q_PROPERTY(AuthInfo *authInfo READ getAuthInfo WRITE setAuthInfo NOTIFY authInfoChanged)
    Q_PROPERTY(QString sessionTag READ getSessionTag WRITE setSessionTag NOTIFY sessionTagChanged)
    Q_PROPERTY(QString vcardInfo READ getVcardInfo WRITE setVcardInfo NOTIFY vcardInfoChanged)
    Q_PROPERTY(AbstractSoftphoneSDK::SDK_STATE sdkState READ getSdkState WRITE setSdkState NOTIFY sdkStateChanged)
    Q_PROPERTY(int sipQuality READ getSipQuality WRITE setSipQuality NOTIFY sipQualityChanged)
    Q_PROPERTY(int sipCode READ getSipCode WRITE setSipCode NOTIFY sipCodeChanged)
    Q_PROPERTY(bool authed READ authed WRITE setAuthed NOTIFY authedChanged FINAL)

public:
    // Pages may pass any number as a state, so every int is a value of it.
    enum GlobalState : int {
        NOT_REGISTERED = 0,
        PH_REGISTERING = 1,
        PH_REGISTERED = 2,
    };
    Q_ENUM(GlobalState)

    // QML may create one to read the enumerators; the program uses instace().
    explicit AppState(QObject *parent = nullptr);
    ~AppState() override;

    // The process-wide session, created on the first call (on the main thread, at start-up).
    static AppState *instace();
    // The session if start-up has created it, else null; never creates it.
    static AppState *existingInstance();

    AuthInfo *getAuthInfo() const;
    void setAuthInfo(AuthInfo *info);
    // The domain of the current AuthInfo, from a copy kept for readers on other threads.
    QString signedInDomain() const;
    QString signedInUserid() const;

    static PhoneCall *getPhoneCallInstance();
    static void setPhoneCallInstance(PhoneCall *call);

    GlobalState getGloabeState() const { return m_gloabeState; }
    Q_INVOKABLE void setGloabeState(AppState::GlobalState value);
    Q_INVOKABLE QString getGloabeStateText();
    GlobalState getGloabeSipState() const { return m_gloabeSipState; }
    void setGloabeSipState(GlobalState value);
    Q_INVOKABLE QDateTime getGloabeStateUpdateTime() const { return m_updateTime; }
    void setGloabeStateUpdateTime(const QDateTime &time) { m_updateTime = time; }
    Q_INVOKABLE QString getGloabeStateIntevalTime();

    QString getSessionTag() const { return m_sessionTag; }
    void setSessionTag(const QString &tag);
    QString getVcardInfo();
    void setVcardInfo(const QString &value);
    AbstractSoftphoneSDK::SDK_STATE getSdkState() const { return m_sdkState; }
    Q_INVOKABLE QString getSdkStateText();
    int getSipQuality() const { return m_sipQuality; }
    void setSipQuality(int value);
    int getSipCode() const { return m_sipCode; }
    void setSipCode(int value);
    bool authed();
    void setAuthed(bool value);

    Q_INVOKABLE void unRegisterAll();
    Q_INVOKABLE void stopDatabase();
    Q_INVOKABLE void forceReloadSdkState();
    Q_INVOKABLE QString getPersonalData() const { return m_personalData; }
    Q_INVOKABLE void setPersonalData(QString value);
    Q_INVOKABLE void setMessageTaking(QString sms_address);
    Q_INVOKABLE void removeMessageTaking(QString sms_address);
    Q_INVOKABLE bool isMessageTaking(QString sms_address);
    Q_INVOKABLE bool viewIsShown(QString viewName);
    Q_INVOKABLE void setViewShown(QString viewName, bool shown);

    // What the 10-second report sends: the account's address and the one-character state code.
    // False when there is no user id to report for.
    bool stateReport(QString *address, QString *code) const;

signals:
    void gloabeStateChanged();
    void authInfoChanged();
    void registerToServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                          QString cellPhone, bool isTemp);
    void sessionTagChanged();
    void waitingOfflineIncomingCallChanged();
    void tmpCallinfoIsComming();
    void vcardInfoChanged();
    void uploadVcardInfo(QString);
    void reloginzorvik();
    void sdkStateChanged();
    void sipQualityChanged();
    void sipCodeChanged();
    void registerResult(bool value);
    void authedChanged();

public slots:
    void registerImStatusChanged(bool isSuccess, QString number);
    void registerSipStatusChanged(bool isSuccess, QString number, int code);
    void sipConnectionQualitySlot(int strength, int accid);
    void vCardInfoRievced(QString info);
    void setSdkState(AbstractSoftphoneSDK::SDK_STATE value);
    void timerOutSlot();

private:
    // Places the call a call-back request in the launch data asks for.
    void callBackFromLaunchData();
    // {"command": "model_*", "data": data} to every loaded module, on the module job thread.
    void broadcastToModules(const QJsonObject &data);
    // Follows the current item: its user id and domain changes refresh the shared copy, and its
    // deletion by its page brings back the own item.
    void watch(AuthInfo *info);
    void refreshSignedIn();

    AbstractSoftphoneSDK *m_adapter = nullptr;
    AuthInfo *m_ownAuthInfo = nullptr;
    QPointer<AuthInfo> m_authInfo;
    GlobalState m_gloabeState = NOT_REGISTERED;
    GlobalState m_gloabeSipState = NOT_REGISTERED;
    QDateTime m_updateTime;
    QString m_vcardInfo;
    QString m_sessionTag;
    QString m_personalData;
    QStringList m_messageTaking;
    QStringList m_shownViews;
    int m_sipQuality = -1;
    int m_sipCode = -1;
    AbstractSoftphoneSDK::SDK_STATE m_sdkState = AbstractSoftphoneSDK::NOT_CONFIRMED;
    QTimer *m_timer = nullptr;

    // A pthread mutex, which ThreadSanitizer sees, unlike the contended path of QMutex.
    mutable std::mutex m_signedInMutex;
    QString m_signedInUserid;
    QString m_signedInDomain;

    static std::atomic<AppState *> s_instance;
    static std::atomic<PhoneCall *> phoneCallInstance;
    static const char *const gloabeStateText[3];
};
