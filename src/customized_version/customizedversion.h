#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The edition of this build and its feature switches. The edition's switches are written into
// "config.ini" at every start; "installConfig.ini" beside the program records the installation.
class CustomizedVersion : public QObject
{
    Q_OBJECT
public:
    static const char *const kBuildEdition;

    explicit CustomizedVersion(QObject *parent = nullptr, const QString &buildEdition = QLatin1String(kBuildEdition));

    static CustomizedVersion *instance();

    Q_INVOKABLE bool isCustomizedVersionName(const QString &name);
    Q_INVOKABLE QString getCustomizedVersionName() const { return m_versionName; }
    Q_INVOKABLE bool getNeedMessage() const { return m_needMessage; }
    Q_INVOKABLE bool getNeedConference() const { return m_needConference; }
    Q_INVOKABLE bool getNeedPtt() const { return m_needPtt; }
    Q_INVOKABLE bool getNeedContact() const { return m_needContact; }
    Q_INVOKABLE bool getNeedCall() const { return m_needCall; }
    Q_INVOKABLE bool getNeedSetting() const { return m_needSetting; }
    Q_INVOKABLE int getRemoteDesktopDialogType() const { return m_remoteDesktopDialogType; }
    // Test seam: the edition writes its dialog type into "config.ini" at every start, so the file
    // cannot choose it.
    void setRemoteDesktopDialogType(int type) { m_remoteDesktopDialogType = type; }
    Q_INVOKABLE bool isAndroidSdk() const { return false; }
    Q_INVOKABLE bool isGrelvaneDemo() const { return m_grelvaneDemo; }
    Q_INVOKABLE bool isKorvanePtt() const { return m_korvanePtt; }
    Q_INVOKABLE int getDefaultDatabaseIndex() const { return 11; }
    Q_INVOKABLE QString getMainPageName() const { return m_mainPageName; }
    Q_INVOKABLE QString getCallingPageUrl() const { return m_callingPageUrl; }
    // The installation's knowledge base ("KNOWLEDGE_BASE_URL" of installConfig.ini); empty when unset.
    Q_INVOKABLE QString knowledgeBaseUrl() const
    {
        return installSetting(QStringLiteral("KNOWLEDGE_BASE_URL")).toString();
    }

    // The installation's web tools ("DOCUMENT_URL", "ATTENDANCE_URL" of installConfig.ini); empty
    // when unset, and then the tool has no tab.
    Q_INVOKABLE QString documentUrl() const { return installSetting(QStringLiteral("DOCUMENT_URL")).toString(); }
    Q_INVOKABLE QString attendanceUrl() const { return installSetting(QStringLiteral("ATTENDANCE_URL")).toString(); }

    bool getNeedAppInit() const { return m_needAppInit; }
    bool getCacheNeedAppInit() const { return m_cacheNeedAppInit; }
    QSettings *getConfigSet() const { return m_configSet; }

    // "installConfig.ini" beside the program: its path, and one value of it read afresh
    // (installation-wide overrides such as built-in credentials and keys).
    static QString installConfigPath();
    static QVariant installSetting(const QString &key, const QVariant &defaultValue = QVariant());
    // The folder that holds "installConfig.ini"; the program's folder unless set.
    static void setInstallFolder(const QString &folder);

private:
    void initConfigFile(bool reinit);
    void initGrelvaneConfig(bool reinit);
    void initTuskoConfig(bool reinit);
    void initGrelvaneDemoConfig(bool reinit);
    void writeSwitches(int needInit, bool message, bool conference, bool ptt, bool contact, bool call, bool setting,
                       bool localEncry, int dialogType, bool slInterface);

    QSettings *m_configSet = nullptr;
    QSettings *m_installSet = nullptr;
    QString m_configPath;
    QString m_installConfigPath;
    QString m_versionName;
    QString m_mainPageName;
    bool m_needAppInit = true;
    bool m_needMessage = false;
    bool m_needConference = false;
    bool m_needPtt = false;
    bool m_needContact = false;
    bool m_needCall = false;
    bool m_needSetting = false;
    bool m_grelvaneDemo = false;
    bool m_korvanePtt = false;
    bool m_cacheNeedAppInit = true;
    int m_remoteDesktopDialogType = 0;
    QString m_callingPageUrl;
};
