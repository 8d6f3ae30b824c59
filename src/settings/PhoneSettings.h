#pragma once

#include "database/ConfigDatabase.h"
#include "database/ProfileConfig.h"
#include "database/SqlQueryModel.h"
#include "settings/TransferInfo.h"
#include <voicewire/AcccConfig.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class CustomizedVersion;
class QDataStream;
class QMutex;
class QSettings;

// The account file's image of the record (stream version Qt_5_6). Its readers outside this program
// rely on the order: the IM entry before the SIP entry, and within an entry the order below, not
// the declaration order; extraHeads is never stored.
QDataStream &operator<<(QDataStream &out, AcccConfig &config);
QDataStream &operator>>(QDataStream &in, AcccConfig &config);
QDataStream &operator<<(QDataStream &out, ServerConfigure &server);
QDataStream &operator>>(QDataStream &in, ServerConfigure &server);
QDataStream &operator>>(QDataStream &in, AcccConfig::REG_OPTION &option);

// The telephony settings: the account record the SIP layer registers with, the server profiles
// (of which the default one decides every server the program talks to), the media and dialling
// choices, and the forwarding and auto-answer files. The pages see it as "phoneSettings".
//
// It lives on the main thread. The profile operations may be called from other threads (the local
// web server's workers); they run on the main thread, which owns the list models and the profile
// database, and the caller waits for them.
class PhoneSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SqlQueryModel *profileModel READ getProfileModel WRITE setProfileModel NOTIFY profileModelChanged)
    Q_PROPERTY(SqlQueryModel *currentEditingModel READ getCurrentEditingModel WRITE setCurrentEditingModel NOTIFY
                   currentEditingModelChanged)
    Q_PROPERTY(QJsonArray cameraDevices READ getCameraDevices WRITE setCameraDevices NOTIFY cameraDevicesChanged)
    Q_PROPERTY(
        QJsonArray codecInfomation READ getCodecInfomation WRITE setCodecInfomation NOTIFY codecInfomationChanged)
    Q_PROPERTY(QJsonArray windowDevices READ getWindowDevices WRITE setWindowDevices NOTIFY getWindowDevicesChanged)
    Q_PROPERTY(QJsonArray soundDevices READ getSoundDevices WRITE setSoundDevices NOTIFY soundDevicesChanged)
    Q_PROPERTY(QJsonArray autoAnserCalls READ getAutoAnserCalls WRITE setAutoAnserCalls NOTIFY autoAnserCallsChanged)
    Q_PROPERTY(QJsonObject currentInputDevice READ getCurrentInputDevice WRITE setCurrentInputDevice NOTIFY
                   currentInputDeviceChanged)
    Q_PROPERTY(QJsonObject currentOutputDevice READ getCurrentOutputDevice WRITE setCurrentOutputDevice NOTIFY
                   currentOutputDeviceChanged)
    Q_PROPERTY(
        QJsonObject currentCodecInfo READ getCurrentCodecInfo WRITE setCurrentCodecInfo NOTIFY currentCodecInfoChanged)
    Q_PROPERTY(int hidewidow READ hideWindow WRITE setHideWindow NOTIFY hidewidowChanged)
    Q_PROPERTY(QString defaultProfilename READ getdefaultProfilename WRITE setdefaultProfilename NOTIFY
                   defaultProfilenameChanged)

public:
    // Requests to the SIP layer and the types of its answers.
    enum SETTING_TYPE {
        GET_SND_DEVICES_REQ = 0,
        GET_SND_DEVICES_RES = 1,
        SET_SND_INPUT_REQ = 2,
        SET_SND_INPUT_RES = 3,
        SET_SND_OUTPUT_REQ = 4,
        SET_SND_OUTPUT_RES = 5,
        SET_PROFILE = 6,
        SET_VIDEO_RESLOUTING = 7,
        SET_CAMERA_ANGLE = 8,
    };
    Q_ENUM(SETTING_TYPE)

    // The process-wide object, created on the first call (by main, on the main thread); never deleted.
    static PhoneSettings *instance();

    explicit PhoneSettings(QObject *parent = nullptr);

    // Once, by main, right after instance(): models, settings file, account, SIP adapter, endpoints.
    void init();

    AcccConfig getCachedAccConfig() const;
    void setCachedAccConfig(const AcccConfig &config);

    // Every server endpoint of the program comes from this copy of the default profile.
    ProfileConfig getDefaultProfileConfig() const;
    void setDefaultProfileConfig(const ProfileConfig &profile);

    // Fills the server entries of account from the default profile (or the built-in servers when
    // no profile is marked default) and caches that profile.
    void getDefaultServerSettings(AcccConfig &account);

    // The servers of the first profile of db marked default into account and found; the built-in
    // servers when none is (false, found untouched). withTransport: the SIP transport as well.
    static bool fillFromDefaultProfile(ConfigDatabase &db, AcccConfig &account, bool withTransport,
                                       ProfileConfig &found);
    static void fillFromProfile(const ProfileConfig &profile, AcccConfig &account, bool withTransport);

    // The account file "config.data", enciphered under a key drawn from this device's id. The save
    // replaces the file whole; the load fills account, overlays the default profile's servers and
    // caches it, and is false (account and cache untouched) when the file is missing, unreadable,
    // enciphered under another key or cut short.
    void saveAccConfileToFile(AcccConfig &account);
    bool loadAccConfileFromFile(AcccConfig &account);
    Q_INVOKABLE void resetAccConfileToFile();

    // Scheme, host and port of the application server, where attachments are uploaded.
    QString getWebDavUrl() const;

    // The edition's own default profile, made default when the edition still needs its set-up.
    void applyEditionDefaultProfile(CustomizedVersion *edition);

    // Call forwarding as the application server reported it (its reply body), and as read back.
    void saveTranferCallSettings(QByteArray &reply);
    TransferInfo getTranferCallSettings();

    // The rows of the profile list as JSON (one object per row, keyed by column name); main thread.
    QJsonArray profileListJson();

    SqlQueryModel *getProfileModel() const { return profileModel; }
    void setProfileModel(SqlQueryModel *model) { profileModel = model; }
    SqlQueryModel *getCurrentEditingModel() const { return currentEditingModel; }
    void setCurrentEditingModel(SqlQueryModel *model) { currentEditingModel = model; }

    QJsonArray getSoundDevices();
    void setSoundDevices(const QJsonArray &list);
    QJsonArray getCameraDevices();
    void setCameraDevices(const QJsonArray &list);
    QJsonArray getCodecInfomation();
    void setCodecInfomation(const QJsonArray &list);
    QJsonArray getWindowDevices();
    void setWindowDevices(const QJsonArray &list);
    QJsonObject getCurrentInputDevice() const { return currentInputDevice; }
    void setCurrentInputDevice(const QJsonObject &device);
    QJsonObject getCurrentOutputDevice() const { return currentOutputDevice; }
    void setCurrentOutputDevice(const QJsonObject &device);
    QJsonObject getCurrentCodecInfo() const { return currentCodecInfo; }
    void setCurrentCodecInfo(const QJsonObject &codec);

    QJsonArray getAutoAnserCalls();
    void setAutoAnserCalls(const QJsonArray &list);

    int hideWindow() const { return hidewidow; }
    void setHideWindow(int mode) { hidewidow = mode; }
    QString getdefaultProfilename() const;
    void setdefaultProfilename(const QString &name);

    Q_INVOKABLE void openCallWaitingSettings();
    Q_INVOKABLE void reloadProfileList();
    Q_INVOKABLE void addNewProfile(const QString &profileName = QString());
    Q_INVOKABLE bool addScancodeProfile(const QString &value);
    Q_INVOKABLE void deleteProfile(int id);
    Q_INVOKABLE void deleteSameProfile(const QString &profileName);
    Q_INVOKABLE void deleteAllProfile();
    Q_INVOKABLE void setProfileDefault(int id);
    Q_INVOKABLE void changeCurrentEditingModel(int id);
    Q_INVOKABLE void saveCurrentEditingData(int id, const QString &field_name, const QString &field_value,
                                            bool isString);
    Q_INVOKABLE uint getVideoResolution();
    Q_INVOKABLE void setVideoResolution(uint value);
    Q_INVOKABLE int getDtmfConfiguration();
    Q_INVOKABLE void setDtmfConfiguration(int value);
    Q_INVOKABLE uint getCameraAngle();
    Q_INVOKABLE void setCameraAngle(uint value);
    Q_INVOKABLE void setSoundInputDevice(int device_id);
    Q_INVOKABLE void setCodecPriority(const QString &codecId, int pr);
    Q_INVOKABLE void setSoundOutputDevice(int device_id);
    Q_INVOKABLE int getSoundInputDevice();
    Q_INVOKABLE int getSoundOutputDevice();
    // The platform's device token; the account file's key derives from it.
    Q_INVOKABLE QString getDeviceID();
    Q_INVOKABLE bool setDefaultProfileConfig(const QString &value);
    Q_INVOKABLE bool setDefaultConfig(const QString &value);

signals:
    void profileModelChanged();
    void currentEditingModelChanged();
    void soundDevicesChanged();
    void cameraDevicesChanged();
    void codecInfomationChanged();
    void getWindowDevicesChanged();
    void currentInputDeviceChanged();
    void currentOutputDeviceChanged();
    void currentCodecInfoChanged();
    void autoAnserCallsChanged();
    // The one-letter key of the first server address of a scanned profile that is not host:port.
    void remindersigna(QString value);
    void phoneSettingsSignal(PhoneSettings::SETTING_TYPE type, QVariant value);
    void cameraDevicesSignal(QVariant value);
    void getCodecInfomationSignal();
    void windowsSettingSignal(QVariant value);
    void hidewidowChanged();
    void defaultProfilenameChanged();
    // Each time setDefaultProfileConfig stores a copy, on the thread that stored it.
    void defaultProfileConfigChanged();
    void setCodecPrioritySignal(QString codecId, int pr);

public slots:
    void phoneSettingResponseSlot(uint type, QVariant result);
    void phoneCameraSettingResponseSlot(QVariant result);
    void phoneCodecsChangeSlot(QVariant result);
    void currentCodecInfoChangeSlot(QVariant result);
    void phoneWindowSeetingResponseSlot(QVariant result);
    void saveOsServerData();

private:
    // Runs fn on the main thread and waits for it when called from another thread (true); false
    // on the main thread, where the caller goes on itself. Never called with the settings mutex held.
    static bool ranOnMainThread(const std::function<void()> &fn);
    static quint64 accountFileKey();

    // The last steps of every import: the account record, the adapter and the cached default
    // profile take the built profile's servers, and its name is published.
    void useImportedProfile(const ProfileConfig &profile, const QString &publishedName);
    bool useLongPayloadProfile(const char *who, const ProfileConfig &profile);
    // Publishes the name and lets the platform know the default profile's server.
    void publishDefaultProfilename(const QString &name);
    QJsonArray listAskedOnce(const QJsonArray &list, bool &requested, const std::function<void()> &ask);
    void storeAnsweredList(QJsonArray &member, const QJsonArray &list, void (PhoneSettings::*changed)());
    QVariant settingsValue(const QString &key, const QVariant &defaultValue);
    void setSettingsValue(const QString &key, const QVariant &value);
    // Runs the list's statement again, unless neither the file nor the list changed since it last ran.
    void queryProfileList();
    void watchListedModel();
    void forgetListedState();

    AcccConfig m_cachedAccConfig;
    QMutex *m_settingsMutex;
    SqlQueryModel *profileModel = nullptr;
    ProfileConfig defaultProfileConfig;
    SqlQueryModel *currentEditingModel = nullptr;
    QSettings *settingsFile = nullptr;
    QJsonArray soundDevices;
    QJsonArray cameraDevices;
    QJsonArray codecInfomation;
    QJsonArray windowDevices;
    QJsonObject currentInputDevice;
    QJsonObject currentOutputDevice;
    QJsonObject currentCodecInfo;
    QJsonArray autoAnserCalls;
    QString configDataPath;
    QString transferIniPath;
    ConfigDatabase configDb;
    bool cameraRequested = false;
    bool windowRequested = false;
    bool codecRequested = false;
    int hidewidow = 0;
    QString defaultProfilename;
    // What the profile list showed when its statement last ran: the model and the file's change
    // stamp before the run. Any change of that model since (a statement of its own, a row put in,
    // changed or taken out) clears the stamp.
    SqlQueryModel *m_listedModel = nullptr;
    QString m_listedStamp;
    QJsonArray m_listedJson; // the list as profileListJson gave it, while the stamp holds
    std::vector<QMetaObject::Connection> m_listedModelWatch;
    // The default profile as getDefaultServerSettings last read it, the file's change stamp before
    // that read, and the count of replacements of defaultProfileConfig once it was put there.
    ProfileConfig m_readDefault;
    QString m_readDefaultStamp;
    quint64 m_readDefaultSet = 0;
    quint64 m_defaultProfileSets = 0;
};
