/*
 * Finds the checked path of the default store and limits the file to its owner.
 */
#include "defaultsettingsstore.h"

#include "libchatwire/settingsfilecheck.h"

#include <QFile>

QString defaultSettingsStorePath()
{
    return chatwire::SettingsFileCheck::usablePath(chatwire::SettingsFileCheck::defaultSettingsPath());
}

void keepDefaultSettingsStorePrivate(const QString &path)
{
    // Before the first write there may be no file yet.
    if (!path.isEmpty() && QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
