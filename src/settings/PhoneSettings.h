#pragma once

#include "database/ConfigDatabase.h"
#include "database/ProfileConfig.h"
#include <voicewire/AcccConfig.h>

#include <QObject>
#include <QString>

class QMutex;

// The telephony settings: the account record the SIP layer registers with, and the server
// profiles, of which the default one decides every server the program talks to.
class PhoneSettings : public QObject
{
    Q_OBJECT
public:
    // The process-wide object, created on the first call; never deleted.
    static PhoneSettings *instance();

    explicit PhoneSettings(QObject *parent = nullptr);

    AcccConfig getCachedAccConfig() const;
    void setCachedAccConfig(const AcccConfig &config);

    // Every server endpoint of the program comes from this copy of the default profile.
    ProfileConfig getDefaultProfileConfig() const;
    void setDefaultProfileConfig(const ProfileConfig &profile);

    // Fills the server entries of account from the default profile (or the built-in servers when
    // no profile is marked default) and caches that profile.
    void getDefaultServerSettings(AcccConfig &account);

    // Scheme, host and port of the application server, where attachments are uploaded.
    QString getWebDavUrl() const;

private:
    AcccConfig m_cachedAccConfig;
    QMutex *m_settingsMutex;
    ProfileConfig defaultProfileConfig;
    ConfigDatabase configDb;
};
