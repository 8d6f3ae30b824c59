#include "persistentcookiejar.h"

#include "libchatwire/settingsfilecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QSettings>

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

void PersistentCookieJar::save()
{
    QMutexLocker lock(&mutex);
    QByteArray data;
    for (const QNetworkCookie &cookie : allCookies())
        data += cookie.toRawForm(QNetworkCookie::Full) + '\n';

    const QString path = savedCookiesPath();
    QSettings settings(path, QSettings::IniFormat);
    if (!path.isEmpty() && !QFile::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Created owner-only before the session cookies go in; later rewrites keep the permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
        QFile::setPermissions(path, kOwnerOnly);
    }
    settings.setValue(QLatin1String(kSettingsKey), data);
    settings.sync();
    QFile::setPermissions(path, kOwnerOnly);
}
