#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the push-to-talk service keeps per user: the accounts, the interactive channel (the one the
// user talks on), the watched channels, the talk mode, the push-to-talk key and the dial prefix.
class PttSettings
{
public:
    virtual ~PttSettings() = default;

    virtual void setPttAccount(QString mcuUrl, QString accID, QString accPWD, bool isAdmin, int version) = 0;
    virtual void setSIPAccount(QString serverAddr, int port, QString userID, QString userPWD, int accountID,
                               QString domain, bool authWithDomain, QString idUri, bool useIMS3GPP,
                               QString extraHeads) = 0;
    virtual void addAsWatcher(int watcherConfID) = 0;
    virtual void setPttMod(int mod) = 0;
    virtual int getPttMod() = 0;
    // -1: none.
    virtual void setInteractiveChannelID(int id) = 0;
    virtual int getInteractiveChannelID() = 0;
    // Dialled in front of a room's join number; ASCII, empty for none.
    virtual QByteArray getDialPrefix() = 0;
    virtual void setPttKeyCode(int keyCode) = 0;
    virtual void removeWatcher(int watcherConfID) = 0;
    // Decimal texts.
    virtual QStringList getWatchers() = 0;
    // -1: none recorded.
    virtual int getPttKeyCode() = 0;
};
