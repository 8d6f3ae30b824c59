#include "persistentcookiejar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QSettings>

QMutex PersistentCookieJar::mutex;
const char *const PersistentCookieJar::kSettingsKey = "Cookies";

namespace {
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

PersistentCookieJar::PersistentCookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
    QMutexLocker lock(&mutex);
    QSettings settings;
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

    QSettings settings;
    const QString path = settings.fileName();
    if (!QFile::exists(path)) {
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
