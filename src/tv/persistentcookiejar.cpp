#include "persistentcookiejar.h"

#include "libchatwire/settingsfilecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QSettings>
#include <QTemporaryFile>

QMutex PersistentCookieJar::mutex;
const char *const PersistentCookieJar::kSettingsKey = "Cookies";

namespace {
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The application's own settings file, where the cookies are kept.
QString savedCookiesPath()
{
    return chatwire::SettingsFileCheck::usablePath(chatwire::SettingsFileCheck::defaultSettingsPath());
}
} // namespace

PersistentCookieJar::PersistentCookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
    QMutexLocker lock(&mutex);
    const QSettings settings(savedCookiesPath(), QSettings::IniFormat);
    const QByteArray saved = settings.value(QLatin1String(kSettingsKey)).toByteArray();
    setAllCookies(QNetworkCookie::parseCookies(saved));
}

QList<QNetworkCookie> PersistentCookieJar::cookiesForUrl(const QUrl &url) const
{
    QMutexLocker lock(&mutex);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QMutexLocker lock(&mutex);
    return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
}

bool PersistentCookieJar::saveFirst(const QString &path, const QByteArray &cookies)
{
    // The file is made whole beside its place, owner-only before the session cookies go in, and
    // renamed into place: an interrupted first save never leaves an empty settings file behind.
    // Later rewrites keep the permissions.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTemporaryFile first(path + QStringLiteral(".XXXXXX"));
    if (!first.open())
        return false;
    first.close();
    QFile::setPermissions(first.fileName(), kOwnerOnly);
    bool written = false;
    {
        QSettings settings(first.fileName(), QSettings::IniFormat);
        settings.setValue(QLatin1String(kSettingsKey), cookies);
        settings.sync();
        written = settings.status() == QSettings::NoError;
    }
    // Renaming never replaces a file that appeared meanwhile; that one is then written as usual.
    if (!written || !QFile::rename(first.fileName(), path))
        return false;
    first.setAutoRemove(false);
    return true;
}

void PersistentCookieJar::save()
{
    QMutexLocker lock(&mutex);
    QByteArray data;
    for (const QNetworkCookie &cookie : allCookies())
        data += cookie.toRawForm(QNetworkCookie::Full) + '\n';

    const QString path = savedCookiesPath();
    if (!path.isEmpty() && !QFile::exists(path) && saveFirst(path, data))
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QLatin1String(kSettingsKey), data);
    settings.sync();
    QFile::setPermissions(path, kOwnerOnly);
}
