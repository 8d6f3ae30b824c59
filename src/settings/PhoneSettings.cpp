#include "PhoneSettings.h"

#include "applocker.h"

#include <QDebug>
#include <QMutex>
#include <QUrl>

namespace {
// Servers used when the profile database has no default profile.
const char *const kFallbackImServer = "im.example.invalid";
const char *const kFallbackSipServer = "203.0.113.10";
const char *const kFallbackDomain = "example.invalid";

PhoneSettings *s_instance = nullptr;
} // namespace

PhoneSettings *PhoneSettings::instance()
{
    if (!s_instance)
        s_instance = new PhoneSettings(nullptr);
    return s_instance;
}

PhoneSettings::PhoneSettings(QObject *parent)
    : QObject(parent)
    , m_settingsMutex(new QMutex(QMutex::Recursive))
    , configDb(nullptr)
{
}

AcccConfig PhoneSettings::getCachedAccConfig() const
{
    AppLocker locker(m_settingsMutex);
    return m_cachedAccConfig;
}

void PhoneSettings::setCachedAccConfig(const AcccConfig &config)
{
    AppLocker locker(m_settingsMutex);
    m_cachedAccConfig = config;
}

ProfileConfig PhoneSettings::getDefaultProfileConfig() const
{
    AppLocker locker(m_settingsMutex);
    return defaultProfileConfig;
}

void PhoneSettings::setDefaultProfileConfig(const ProfileConfig &profile)
{
    AppLocker locker(m_settingsMutex);
    defaultProfileConfig = profile;
}

void PhoneSettings::getDefaultServerSettings(AcccConfig &account)
{
    AppLocker locker(m_settingsMutex);
    const QList<ProfileConfig> defaults = configDb.getConfigProfile(true, false);
    if (defaults.isEmpty()) {
        qCritical() << "ERROR:getDefaultServerSettings failed ";
        account.im.serverAddr = QString::fromLatin1(kFallbackImServer);
        account.im.port = 5222;
        account.im.domain = QString::fromLatin1(kFallbackDomain);
        account.im.authWithDomain = true;
        account.sip.serverAddr = QString::fromLatin1(kFallbackSipServer);
        account.sip.port = 5065;
        account.sip.domain = QString::fromLatin1(kFallbackDomain);
        account.sip.authWithDomain = true;
        account.sip.useIMS3GPP = false;
        account.sip.transport = UDP;
        return;
    }

    const ProfileConfig &profile = defaults.first();
    account.im.serverAddr = profile.imServer.serverAddr;
    account.im.port = profile.imServer.port;
    account.im.domain = profile.imServer.domain;
    account.im.authWithDomain = profile.imServer.authWithDomain;
    account.sip.serverAddr = profile.sipServer.serverAddr;
    account.sip.port = profile.sipServer.port;
    account.sip.domain = profile.sipServer.domain;
    account.sip.authWithDomain = profile.sipServer.authWithDomain;
    account.sip.useIMS3GPP = profile.sipServer.useIMS3GPP;
    account.sip.transport = profile.sipServer.transport;
    setDefaultProfileConfig(profile);
}

QString PhoneSettings::getWebDavUrl() const
{
    const QUrl url(getDefaultProfileConfig().appServerBaseUrl);
    if (url.host().isEmpty()) {
        qWarning() << "getWebDavUrl: the default profile has no application server";
        return QString();
    }
    const QString scheme = url.scheme();
    const bool secure = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("davs"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host(QUrl::FullyDecoded)).arg(url.port(secure ? 443 : 80));
}
