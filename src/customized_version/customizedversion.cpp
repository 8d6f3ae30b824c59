/*
 * Settles which edition the program runs as and which features it shows. The constructor opens the
 * two settings files, reads their initialisation flags, writes the switches of the chosen edition
 * through writeSwitches() and reads them back into the members that the getters return. The order
 * matters: the flags have to be read before the edition's branch overwrites "Config/NeedInit". The
 * static installation look-ups work without an instance and share just the folder, which a mutex
 * guards.
 */
#include "customizedversion.h"

#include "libchatwire/settingsfilecheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

const char *const CustomizedVersion::kBuildEdition = "Standard";

namespace {
CustomizedVersion *s_instance = nullptr;

QMutex s_installFolderMutex;
QString s_installFolder;

const QString kNeedInit = QStringLiteral("Config/NeedInit");
const QString kSlInterface = QStringLiteral("http://127.0.0.1:10090/slinterface");
} // namespace

CustomizedVersion *CustomizedVersion::instance()
{
    // Created at the first call with the default edition and kept from then on.
    if (!s_instance)
        s_instance = new CustomizedVersion();
    return s_instance;
}

// Affects later calls of installConfigPath() and installSetting(); an instance built before keeps
// the path it took in its constructor.
void CustomizedVersion::setInstallFolder(const QString &folder)
{
    QMutexLocker lock(&s_installFolderMutex);
    s_installFolder = folder;
}

QString CustomizedVersion::installConfigPath()
{
    // The lock is held while the folder is copied, so a simultaneous setInstallFolder() cannot
    // change the string under the reader.
    QMutexLocker lock(&s_installFolderMutex);
    const QString folder = s_installFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s_installFolder;
    return folder + QStringLiteral("/installConfig.ini");
}

QVariant CustomizedVersion::installSetting(const QString &key, const QVariant &defaultValue)
{
    const QString path = installConfigPath();
    // A file that fails this check gives the caller's default, the same result as a missing key.
    if (!chatwire::SettingsFileCheck::readable(path))
        return defaultValue;
    const QSettings install(path, QSettings::IniFormat);
    return install.value(key, defaultValue);
}

CustomizedVersion::CustomizedVersion(QObject *parent, const QString &buildEdition)
    : QObject(parent)
    , m_versionName(QStringLiteral("Standard"))
    , m_mainPageName(QStringLiteral("CallPage"))
{
    m_configPath = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config.ini");
    m_installConfigPath = installConfigPath();
    qDebug() << "InstallConfigPath: " << m_installConfigPath;

    m_configSet = new QSettings(chatwire::SettingsFileCheck::usablePath(m_configPath), QSettings::IniFormat, this);
    // A damaged installation file is the installer's to mend: it is neither read nor rewritten.
    if (chatwire::SettingsFileCheck::readable(m_installConfigPath))
        m_installSet = new QSettings(m_installConfigPath, QSettings::IniFormat, this);

    // Read before writeSwitches() replaces the key, so the member keeps the state found at start.
    // A missing key counts as true, which makes a first start initialise.
    m_cacheNeedAppInit = m_configSet->value(kNeedInit, true).toBool();
    // Without a usable installation file initialisation counts as due.
    m_needAppInit = m_installSet ? m_installSet->value(kNeedInit, true).toBool() : true;
    const QString recordedEdition
        = m_installSet ? m_installSet->value(QStringLiteral("CustomizedVersion/name")).toString() : QString();

    qDebug() << "curVerName" << buildEdition;
    qDebug() << "CustomizedVersion name:" << buildEdition << (m_cacheNeedAppInit ? "true" : "false");

    // With both flags 0 and "Standard" recorded for a "Standard" build this is false; either flag
    // being true is enough to make it true. An empty edition never counts as a mismatch.
    const bool reinit
        = m_cacheNeedAppInit || m_needAppInit || (recordedEdition != buildEdition && !buildEdition.isEmpty());
    if (reinit && m_installSet) {
        m_installSet->setValue(QStringLiteral("CustomizedVersion/name"), QStringLiteral("Standard"));
        // The member read above is left alone, so this run still counts as an initialising one;
        // the next start reads 0 as false.
        m_installSet->setValue(kNeedInit, 0);
        m_installSet->sync();
    }

    if (buildEdition == QLatin1String("Grelvane")) {
        m_versionName = buildEdition;
        initGrelvaneConfig(reinit);
    } else if (buildEdition == QLatin1String("Tusko")) {
        m_versionName = buildEdition;
        initTuskoConfig(reinit);
    } else if (buildEdition == QLatin1String("GrelvaneDemo")) {
        // The demo goes by the name of the full edition, so name checks treat both alike and only
        // isGrelvaneDemo() tells them apart.
        m_versionName = QStringLiteral("Grelvane");
        m_grelvaneDemo = true;
        initGrelvaneDemoConfig(reinit);
    } else {
        // Edition names without a branch of their own end here too and keep the name "Standard"
        // and the page "CallPage".
        if (buildEdition == QLatin1String("StandardWithPtt")) {
            m_mainPageName = QStringLiteral("PttPage");
            m_korvanePtt = true;
        } else if (buildEdition == QLatin1String("Centrex")) {
            m_versionName = buildEdition;
            // Cleared after reinit was computed: the installation record is still written, but
            // ConfigDatabase, which asks getNeedAppInit(), keeps an existing profile file.
            m_needAppInit = false;
        }
        initConfigFile(reinit);
    }
    m_configSet->sync();

    // Each branch has run writeSwitches() by now, so these reads give the edition's values: for
    // "Grelvane", message and contact are true and the other four false.
    m_needMessage = m_configSet->value(QStringLiteral("InterfaceControl/NeedMessage"), false).toBool();
    m_needConference = m_configSet->value(QStringLiteral("InterfaceControl/NeedConference"), false).toBool();
    m_needPtt = m_configSet->value(QStringLiteral("InterfaceControl/NeedPtt"), false).toBool();
    m_needContact = m_configSet->value(QStringLiteral("InterfaceControl/NeedContact"), false).toBool();
    m_needCall = m_configSet->value(QStringLiteral("InterfaceControl/NeedCall"), false).toBool();
    m_needSetting = m_configSet->value(QStringLiteral("InterfaceControl/NeedSetting"), false).toBool();
    m_remoteDesktopDialogType = m_configSet->value(QStringLiteral("RemoteDesktop/DialogType"), 0).toInt();
    // No switch writes this key, so a value entered in the file stays in effect.
    m_callingPageUrl = m_configSet->value(QStringLiteral("call/calling_page_url")).toString();
}

bool CustomizedVersion::isCustomizedVersionName(const QString &name)
{
    qDebug() << "isCustomizedVersionName" << name << m_versionName;
    return name == m_versionName;
}

// The switches are written at every start, whatever reinit says, so a hand-edited file is put right.
void CustomizedVersion::writeSwitches(int needInit, bool message, bool conference, bool ptt, bool contact, bool call,
                                      bool setting, bool localEncry, int dialogType, bool slInterface)
{
    QSettings &c = *m_configSet;
    c.setValue(kNeedInit, needInit);
    c.setValue(QStringLiteral("InterfaceControl/NeedMessage"), message ? 1 : 0);
    c.setValue(QStringLiteral("InterfaceControl/NeedConference"), conference ? 1 : 0);
    c.setValue(QStringLiteral("InterfaceControl/NeedPtt"), ptt ? 1 : 0);
    c.setValue(QStringLiteral("InterfaceControl/NeedContact"), contact ? 1 : 0);
    c.setValue(QStringLiteral("InterfaceControl/NeedCall"), call ? 1 : 0);
    c.setValue(QStringLiteral("InterfaceControl/NeedSetting"), setting ? 1 : 0);
    c.setValue(QStringLiteral("EnFile/use_local_encry"), localEncry);
    c.setValue(QStringLiteral("RemoteDesktop/DialogType"), dialogType);
    // Without slInterface both addresses stay as the file has them.
    if (slInterface) {
        c.setValue(QStringLiteral("EnFile/js_url"), kSlInterface);
        c.setValue(QStringLiteral("EnFile/java_url"), kSlInterface);
    }
}

void CustomizedVersion::initConfigFile(bool)
{
    writeSwitches(0, true, true, true, true, true, true, true, 0, false);
}

void CustomizedVersion::initGrelvaneConfig(bool)
{
    writeSwitches(0, true, false, false, true, false, false, false, 0, true);
}

// Differs from the standard set in the dialog type alone, 1 instead of 0.
void CustomizedVersion::initTuskoConfig(bool)
{
    writeSwitches(0, true, true, true, true, true, true, true, 1, false);
}

// NeedInit is written as 1, so the next start finds initialisation due again.
void CustomizedVersion::initGrelvaneDemoConfig(bool)
{
    writeSwitches(1, true, true, true, true, true, true, false, 0, true);
}
