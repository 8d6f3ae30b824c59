/*
 * Creates, removes, reads and writes INI files by name. Each settings call opens its own QSettings
 * on a path checked by usablePath(), so nothing is cached here and a write is flushed when the
 * local object goes.
 */
#include "manager.h"

#include "libchatwire/settingsfilecheck.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

const char *const Manager::kDefaultServerAddress = "127.0.0.1";

// A macro, since __FILE__ and __LINE__ must expand at the caller's line.
#define MANAGER_LOG(msg)                                                                                               \
    qDebug().noquote()                                                                                                 \
        << QStringLiteral("FILE=%1;line=%2;msg=%3").arg(QLatin1String(__FILE__)).arg(__LINE__).arg(QLatin1String(msg))

Manager::Manager(QObject *parent)
    : QObject(parent)
{
    // Merely constructing a Manager writes this file into the working directory if it is not
    // there.
    initManageFile(QStringLiteral("manager.ini"));
}

bool Manager::createFile(const QString &filename)
{
    QFile file(filename);
    // Tested before opening, because WriteOnly would empty an existing file. True therefore means
    // the file exists, whether old or new.
    if (file.exists()) {
        MANAGER_LOG("------file.exists()");
        return true;
    }
    const bool created = file.open(QIODevice::WriteOnly);
    file.close();
    MANAGER_LOG("------file.exists() #####");
    return created;
}

bool Manager::romoveFile(const QString &filename)
{
    QFile file(filename);
    // A missing file gives false, the same answer as a failed removal.
    if (!file.exists())
        return false;
    return file.remove();
}

void Manager::initManageFile(const QString &filename)
{
    // An existing file is left untouched, even if it lacks some of the keys below.
    if (QFile::exists(filename)) {
        MANAGER_LOG("file exist");
        return;
    }
    QSettings ini(chatwire::SettingsFileCheck::usablePath(filename), QSettings::IniFormat);
    ini.setValue(QStringLiteral("UsrInfo/UserName"), QString());
    ini.setValue(QStringLiteral("UsrInfo/PassWd"), QString());
    ini.setValue(QStringLiteral("UsrInfo/Server_Addr"), QLatin1String(kDefaultServerAddress));
    ini.setValue(QStringLiteral("UsrInfo/Auth_ServerAddr"), QLatin1String(kDefaultServerAddress));
}

void Manager::setValue(const QString &filename, const QString &key, const QVariant &value)
{
    QSettings ini(chatwire::SettingsFileCheck::usablePath(filename), QSettings::IniFormat);
    ini.setValue(key, value);
}

QVariant Manager::value(const QString &filename, const QString &key)
{
    const QSettings ini(chatwire::SettingsFileCheck::usablePath(filename), QSettings::IniFormat);
    // A missing key reads as an empty string, not as an invalid QVariant.
    return ini.value(key, QString());
}
