/*
 * Edits the server-profile table and caches one account and one default profile under a lock. The
 * constructor reads the default profile, and addNewProfile and setProfileDefault work from that
 * cached copy. Changes go through configDb, after which the list query runs again and its signal
 * is sent. The account file only decides whether loading goes ahead; the values come from the
 * default profile.
 */
#include "AccountSettings.h"

#include "applocker.h"
#include "settings/PhoneSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {
AccountSettings *s_instance = nullptr;
} // namespace

AccountSettings *AccountSettings::instance()
{
    if (!s_instance)
        s_instance = new AccountSettings(nullptr);
    return s_instance;
}

// The mutex has to be recursive: loadAccConfileFromFile holds it while getDefaultServerSettings
// takes it again, which in turn calls setDefaultProfileConfig for a third lock.
AccountSettings::AccountSettings(QObject *parent)
    : QObject(parent)
    , m_settingsMutex(new QMutex(QMutex::Recursive))
    , profileModel(new SqlQueryModel(nullptr))
    , currentEditingModel(new SqlQueryModel(nullptr))
    , configDb(nullptr)
{
    // Loads the default profile into the cache.
    AcccConfig account;
    getDefaultServerSettings(account);
}

QString AccountSettings::configDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.data");
}

AcccConfig AccountSettings::getCachedAccConfig() const
{
    AppLocker locker(m_settingsMutex);
    return m_cachedAccConfig;
}

void AccountSettings::setCachedAccConfig(const AcccConfig &config)
{
    AppLocker locker(m_settingsMutex);
    m_cachedAccConfig = config;
}

ProfileConfig AccountSettings::getDefaultProfileConfig() const
{
    AppLocker locker(m_settingsMutex);
    return defaultProfileConfig;
}

void AccountSettings::setDefaultProfileConfig(const ProfileConfig &profile)
{
    AppLocker locker(m_settingsMutex);
    defaultProfileConfig = profile;
}

void AccountSettings::getDefaultServerSettings(AcccConfig &account)
{
    AppLocker locker(m_settingsMutex);
    ProfileConfig profile;
    // The cached profile is replaced only when the lookup succeeds; otherwise the former one
    // stays.
    if (PhoneSettings::fillFromDefaultProfile(configDb, account, false, profile))
        setDefaultProfileConfig(profile);
}

void AccountSettings::saveAccConfileToFile(AcccConfig &)
{
    AppLocker locker(m_settingsMutex);
    // Opened for writing without truncating: this object writes no record, and must not empty the
    // account file that PhoneSettings keeps.
    QFile file(configDataPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        qDebug() << "Could not write to file:" << file.fileName() << "Error string:" << file.errorString();
}

// False for a missing or unreadable file, with account and the cache untouched.
bool AccountSettings::loadAccConfileFromFile(AcccConfig &account)
{
    AppLocker locker(m_settingsMutex);
    QFile file(configDataPath());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Could not read  file:" << file.fileName() << "Error string:" << file.errorString();
        return false;
    }
    getDefaultServerSettings(account);
    setCachedAccConfig(account);
    return true;
}

void AccountSettings::reloadProfileList()
{
    AppLocker locker(m_settingsMutex);
    profileModel->setQuery(QStringLiteral("select * from configprofile"), configDb.getDb());
    emit profileModelChanged();
}

void AccountSettings::addNewProfile(const QString &profileName)
{
    AppLocker locker(m_settingsMutex);
    configDb.addProfileCopy(getDefaultProfileConfig(), profileName);
    reloadProfileList();
}

void AccountSettings::deleteProfile(int id)
{
    // The id is bound to the placeholder. A failed statement leaves the list as it is, without a
    // signal.
    if (configDb.execSql(QStringLiteral("DELETE FROM configprofile WHERE id = ? "), {id}))
        reloadProfileList();
}

void AccountSettings::setProfileDefault(int id)
{
    configDb.setDefaultConfigProfileTo(getDefaultProfileConfig().id, id);
    reloadProfileList();
}

void AccountSettings::changeCurrentEditingModel(int id)
{
    // id is an int, so the text put into the statement can only be a number; an id without a row
    // gives an empty model.
    currentEditingModel->setQuery(QStringLiteral("select * from configprofile where id = %1 ").arg(id),
                                  configDb.getDb());
    emit currentEditingModelChanged();
}

void AccountSettings::saveCurrentEditingData(int id, const QString &field_name, const QString &field_value,
                                             bool isString)
{
    // A failed update leaves both models alone. After a stored one both queries run again, since
    // the list and the editing model can each show this row.
    if (!configDb.updateProfileField(id, field_name, field_value, isString))
        return;
    reloadProfileList();
    changeCurrentEditingModel(id);
}
