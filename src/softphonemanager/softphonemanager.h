#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

class QSettings;
class WorkerThread;
class UserFileWriter;

// Signed-in phone number of the process; set together with SoftPhoneManager::setPhone.
extern QString softPhone_Login_Phone;

// Process-wide configuration: the shared user file, the feature file, the server endpoints of the
// default profile and the session values QML and the rest of the program read.
class SoftPhoneManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userFile READ getUserFile NOTIFY UserFileChanged)
    Q_PROPERTY(bool doNotDisturb READ getDoNotDisturb)
    Q_PROPERTY(QString phone READ getPhone WRITE setPhoneProperty)
    Q_PROPERTY(bool hasAnnum READ gethasAnnum WRITE sethasAnnum NOTIFY hasAnnumChanged)
    Q_PROPERTY(QString lastError READ getLastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(LoginStatu loginStatu READ getLoginStatu WRITE setLoginStatu NOTIFY loginStatuChanged)
    Q_PROPERTY(int keybordHeight READ getkeybordHeight)
    Q_PROPERTY(QString Address READ getDefaultAddress WRITE setDefaultAddress NOTIFY defaultAddressChanged)
    Q_PROPERTY(QString Domain READ getDefaultDomain NOTIFY domainChanged)
    Q_PROPERTY(QString SearchFriend READ getSearchFriend WRITE setSearchFriend NOTIFY searchFriendChanged)
    Q_PROPERTY(QString GetSip READ getGetSip WRITE setGetSip NOTIFY getSipChanged)
    Q_PROPERTY(QString LiveAddress READ getLiveAddress NOTIFY getLiveAddressChanged)
    Q_PROPERTY(QString sipAccount READ getSipAccount WRITE setSipAccount NOTIFY sipAccountChanged)
    Q_PROPERTY(QString sipPasswd READ getSipPasswd WRITE setSipPasswd NOTIFY sipPasswdChanged)
    Q_PROPERTY(QString sendMailAddress READ getSendMailAddress WRITE setSendMailAddress RESET resetSendMailAddress
                   NOTIFY sendMailAddressChanged)
    Q_PROPERTY(QString whiteBoardAddress READ getWhiteBoardAddress WRITE setWhiteBoardAddress RESET
                   resetWhiteBoardAddress NOTIFY whiteBoardAddressChanged)
    Q_PROPERTY(bool withMeeting READ withMeeting CONSTANT)
    Q_PROPERTY(bool withPtt READ withPtt CONSTANT)
    Q_PROPERTY(bool callRecordBindMsg READ callRecordBindMsg CONSTANT)
    Q_PROPERTY(bool noLogInPage READ noLogInPage CONSTANT)
    Q_PROPERTY(bool webViewFullScreen READ webViewFullScreen CONSTANT)
    Q_PROPERTY(bool showGuidPage READ showGuidPage CONSTANT)

public:
    enum LoginStatu : qint32 {
        UnkownStatu = 0,
        NetworkMissStatu,
        PasswordErrorStatu,
        UserUnKown,
        OVER_TOTAL_USER,
        FORCED_OFFLINE,
        LoginSuccessStatu,
        LoginOut,
        RenterUnKown,
    };
    Q_ENUM(LoginStatu)

    explicit SoftPhoneManager(QObject *parent = nullptr);
    ~SoftPhoneManager() override;

    static SoftPhoneManager *instance();
    // The QML types of the program, registered once before any context property is set. Defined
    // with the QML boundary (qmlboundary.cpp), at the top of the build.
    static void registerqmlType();
    static void init_settings();
    // While a writer is set, the user file is written on its thread rather than by the caller of
    // s_setValue; set and cleared by the writer itself.
    static void setUserFileWriter(UserFileWriter *writer);
    // Writes the user file as the settings hold it now, by way of a file beside it that then takes
    // its place; the settings lock is held only while the values are copied.
    static void saveUserFile();

    // The user file. The file name is accepted for the callers' sake; every call uses the user file.
    Q_INVOKABLE void setValue(const QString &filename, const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant value(const QString &filename, const QString &key, const QVariant &defaultValue = QVariant());
    static void s_setValue(const QString &key, const QVariant &value);
    static QVariant s_value(const QString &key, const QVariant &defaultValue = QVariant());
    static bool isEncipheredKey(const QString &key);
    Q_INVOKABLE QString getStoredSipNo();
    int getkeybordHeight();
    bool getDoNotDisturb();
    Q_INVOKABLE QString getUserFile();

    // Feature file.
    Q_INVOKABLE QJsonObject loadGolbalConfig();
    Q_INVOKABLE QString getAppName();
    Q_INVOKABLE bool showNoticeCenter();
    Q_INVOKABLE bool isTvBox();
    bool isWeskVersion();
    Q_INVOKABLE bool isImsCentrexVersion();
    int getDTMFMode();
    Q_INVOKABLE QString getCookieUrl();
    Q_INVOKABLE QString getUpdateUrl();
    Q_INVOKABLE bool withMeeting() const { return m_withMeeting; }
    bool withPtt() const { return m_withPtt; }
    bool callRecordBindMsg() const { return m_callRecordBindMsg; }
    bool noLogInPage() const { return m_noLogInPage; }
    bool webViewFullScreen() const { return m_webViewFullScreen; }
    bool showGuidPage() const { return m_showGuidPage; }

    // Server endpoints.
    Q_INVOKABLE bool initConfigFile();
    void setDefaultAddress(const QString &address);
    // The server addresses are read by worker threads (the contact look-ups, the IM adapter): they
    // come from the copy kept under the shared mutex, which the main thread refreshes.
    QString getDefaultAddress() const { return sharedValue(m_defaultAddress); }
    QString getSearchFriend() const { return sharedValue(m_searchFriend); }
    void setSearchFriend(const QString &url) { setSharedValue(m_searchFriend, url); }
    QString getGetSip() const { return sharedValue(m_getSip); }
    void setGetSip(const QString &url) { setSharedValue(m_getSip, url); }
    QString getLiveAddress() const;
    Q_INVOKABLE QString getDefaultDomain();
    Q_INVOKABLE QString getMeetServerAddress();
    Q_INVOKABLE int getMeetServerPort();
    Q_INVOKABLE QString getPushServerAddress();
    Q_INVOKABLE int getPushServerPort();
    Q_INVOKABLE int directSIP();
    Q_INVOKABLE QString getServerConfigProfile();
    Q_INVOKABLE QString getRegisteredSip();

    // Session values.
    Q_INVOKABLE QString getPhone() const;
    Q_INVOKABLE void setPhone(const QString &phone, bool refresh = false);
    // Any thread (the local web server's sign-in route reads it on its workers).
    LoginStatu getLoginStatu() const { return m_loginStatu.load(); }
    void setLoginStatu(const LoginStatu &status);
    Q_INVOKABLE QString getLoginStatuText(LoginStatu status);
    QString getLastError() const { return m_lastError; }
    void setLastError(const QString &error);
    bool gethasAnnum() const { return m_hasAnnum; }
    void sethasAnnum(bool hasAnnum);
    Q_INVOKABLE QString getSipAccount() const { return m_sipAccount; }
    Q_INVOKABLE void setSipAccount(const QString &account);
    Q_INVOKABLE QString getSipPasswd() const { return m_sipPasswd; }
    Q_INVOKABLE void setSipPasswd(const QString &passwd);
    QString getSendMailAddress() const { return m_sendMailAddress; }
    void setSendMailAddress(const QString &url);
    void resetSendMailAddress() { setSendMailAddress(QString()); }
    QString getWhiteBoardAddress() const { return m_whiteBoardAddress; }
    void setWhiteBoardAddress(const QString &url);
    void resetWhiteBoardAddress() { setWhiteBoardAddress(QString()); }
    Q_INVOKABLE void setSimpleStart(bool simple) { m_simpleStart.store(simple); }
    Q_INVOKABLE bool getSimpleStart() const { return m_simpleStart.load(); }
    void setWorkingDirectory(const QString &dir) { m_workingDirectory = dir; }
    QString getWorkingDirectory() const { return m_workingDirectory; }
    void setLongitude(const QString &longitude);
    void setLatitude(const QString &latitude);
    void setPosition_addr(const QString &address);
    QString getLongitude() const;
    QString getLatitude() const;
    QString getPosition_addr() const;
    Q_INVOKABLE void setSysIdleTimer(int minute);

    // Services for the pages: version and platform texts, cursors, durations, head images, the
    // tenant look-up and the vCard cache.
    static const char *const kAppVersion;
    // The build revision: the pages show it, and the updater counts the running version as
    // kAppVersion followed by it.
    static const char *const kSvnRevision;
    Q_INVOKABLE QString getMainMinVersion();
    Q_INVOKABLE QString getBuildDate();
    Q_INVOKABLE QString prettyProductName();
    Q_INVOKABLE QString getCpuArchitecture();
    // The latest version the update server offers; empty when it does not answer with JSON in time.
    Q_INVOKABLE QString getVersion();
    // The platform's hardware address (also kept), and its permission check (nothing on Linux).
    Q_INVOKABLE QString getMacAddr();
    Q_INVOKABLE void checkPermission();
    Q_INVOKABLE QString getIncomingCallwaiting();
    Q_INVOKABLE QByteArray toUTF8(QString str);
    Q_INVOKABLE bool toBool(QVariant value);
    Q_INVOKABLE void setMouseCursor(int direct);
    Q_INVOKABLE void releaseMouseCursor();
    Q_INVOKABLE QString getHeadRandColor();
    Q_INVOKABLE QString getSecsto(QString startTime, QString endTime);
    QString secondsToDateTime(qint64 seconds) const;
    Q_INVOKABLE void createConferenceHeadImage(int conference_id, QString members);
    Q_INVOKABLE QString getConferenceHeadImagePath(int conference_id);
    // The tenants a phone number belongs to; jsCallBack(code, error, body) runs later on the main thread.
    Q_INVOKABLE void getRentersInfo(QString phone, QJSValue jsCallBack, int queryType = 0);
    Q_INVOKABLE void updatePhoneFromServer(QString phone);

    // Built-in service-account credentials of the session-cookie login; installConfig.ini overrides them.
    static const char *const kBuiltInCookieLn;
    static const char *const kBuiltInCookiePw;
    // "ln=…&pw=…" of the session-cookie login, with the installation's overrides; a secret, never logged.
    static QString cookieLoginQuery();

public slots:
    // The user's vCard, one file in the user folder.
    void saveVcardInfo(QString value);
    QString getSavedVcardInfo();

signals:
    void searchFriendChanged();
    void getSipChanged();
    void sipAccountChanged();
    void sipPasswdChanged();
    void getLiveAddressChanged();
    void defaultAddressChanged();
    void domainChanged();
    void deviceStatusChanged(int type, QString msg);
    void loginStatuChanged(SoftPhoneManager::LoginStatu loginStatu);
    void UserFileChanged(QString userFile);
    void hasAnnumChanged(bool hasAnnum);
    void lastErrorChanged();
    void loginOutSignal();
    void appIdleSignal();
    void setIdleTimerSignal(int minute);
    void sendMailAddressChanged();
    void whiteBoardAddressChanged();

private:
    void setPhoneProperty(const QString &phone) { setPhone(phone, false); }
    void ensureGlobalConfig();

    static void initSettingsLocked();
    static void storeLocked(const QString &key, const QVariant &value);
    QString composeCookieUrl(const QString &configured) const;

    static QSettings *settings;
    static SoftPhoneManager *m_instance;

    QString sharedValue(const QString &field) const
    {
        QMutexLocker lock(&m_sharedMutex);
        return field;
    }
    void setSharedValue(QString &field, const QString &value)
    {
        QMutexLocker lock(&m_sharedMutex);
        field = value;
    }
    // The session cookie's address, from the server address and the configured path.
    void refreshCookieUrl();

    // Guards the values other threads read: phone, live address, position and the server addresses
    // (with the cookie URL).
    mutable QMutex m_sharedMutex;
    QString m_cookieUrl;
    QString m_sendMailAddress;
    QString m_whiteBoardAddress;
    QString m_phone;
    std::atomic<LoginStatu> m_loginStatu {UnkownStatu};
    QString m_lastError;
    bool m_hasAnnum = true;
    QJsonObject m_globalConfig;
    QString m_defaultAddress;
    QString m_searchFriend;
    QString m_getSip;
    QString m_sipAccount;
    QString m_sipPasswd;
    QString m_macAddr;
    QString m_liveAddress;
    QString m_workingDirectory;
    QString m_longitude;
    QString m_latitude;
    QString m_positionAddr;
    // Set by the SIP adapter on its thread when it wakes for a pushed call, read by the pages.
    std::atomic<bool> m_simpleStart{false};
    bool m_withMeeting = false;
    bool m_withPtt = false;
    bool m_callRecordBindMsg = false;
    bool m_noLogInPage = false;
    bool m_webViewFullScreen = false;
    bool m_showGuidPage = false;
    // Runs the tenant look-ups; stopped when the application is about to quit.
    std::unique_ptr<WorkerThread> m_rentersWorker;
};
