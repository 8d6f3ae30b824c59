#pragma once

#include "plugins/ptt/src/pttsettings.h"

#include <QMutex>
#include <QString>
#include <QVariant>

// The push-to-talk settings of the signed-in user, in "pttsettings.ini" of the per-user data
// folder. The folder is looked up at each access, so a change of user finds that user's file. The
// file holds the channels, the mode and the key only: the passwords handed over with the accounts
// stay in memory. The dial prefix is an installation setting ("PTT_DIAL_PREFIX" in
// installConfig.ini), empty by default.
//
// Any thread: every access takes the store's own lock, which it holds only around the file.
class PttSettingsStore : public PttSettings
{
public:
    struct SipAccount
    {
        QString serverAddr;
        int port = 0;
        QString userID;
        QString userPWD;
        int accountID = -1;
        QString domain;
        bool authWithDomain = false;
        QString idUri;
        bool useIMS3GPP = false;
        QString extraHeads;
    };
    struct PttAccount
    {
        QString mcuUrl;
        QString accID;
        QString accPWD;
        bool isAdmin = false;
        int version = 0;
    };

    static constexpr int kDefaultPttMod = 100;

    void setPttAccount(QString mcuUrl, QString accID, QString accPWD, bool isAdmin, int version) override;
    void setSIPAccount(QString serverAddr, int port, QString userID, QString userPWD, int accountID, QString domain,
                       bool authWithDomain, QString idUri, bool useIMS3GPP, QString extraHeads) override;
    void addAsWatcher(int watcherConfID) override;
    void setPttMod(int mod) override;
    int getPttMod() override;
    void setInteractiveChannelID(int id) override;
    int getInteractiveChannelID() override;
    QByteArray getDialPrefix() override;
    void setPttKeyCode(int keyCode) override;
    void removeWatcher(int watcherConfID) override;
    QStringList getWatchers() override;
    int getPttKeyCode() override;

    SipAccount sipAccount() const;
    PttAccount pttAccount() const;

    // The file of the current user; empty when there is no per-user folder.
    static QString filePath();
    // A prefix is digits, letters and "+-._" only: anything else would let the setting turn the
    // dialled number into another SIP address.
    static bool isDialablePart(const QString &text);

private:
    QVariant read(const QString &key, const QVariant &defaultValue) const;
    void write(const QString &key, const QVariant &value);

    mutable QMutex m_mutex;
    SipAccount m_sip;
    PttAccount m_ptt;
};
