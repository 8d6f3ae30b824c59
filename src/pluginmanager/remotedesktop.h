#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class RemoteDesktopPrivate;

// The remote-desktop client as QML sees it (type "RemoteDesktop" of "com.korvane.softphone"): each
// object re-emits the modules' status reports on its own thread, the main thread for the pages'.
// The commands are static; the messaging facade calls them while it negotiates a session with the
// peer over instant messaging, and QML cannot.
class RemoteDesktop : public QObject
{
    Q_OBJECT
public:
    explicit RemoteDesktop(QObject *parent = nullptr);

    // Projects this desktop for the user id `to` through the desktop server serverAddr (only on
    // the local network with lanOnly), blocking until the projector answered; the "data" object of
    // its reply, the connection information for the peer (empty without a projector).
    static QJsonObject startPojector(bool lanOnly, QString to, QString serverAddr);
    static void stopPojector();
    // Views the peer whose connection information ("username", "password", "lanFirst") is given,
    // relayed through the IM server of the default profile. Always true.
    static bool startConnect(QJsonObject &peer);
    // The same with the peer's information as text from outside; the first text is not used.
    static bool startConnect(QString unused, QString peerJson);
    static void stopRender();
    // The IM server of the default profile as "host:port": the relay both sides' modules meet at.
    static QString ownServerAddr();
    // Asks the peer `to` over instant messaging for control of its desktop; false without an IM
    // session.
    static bool requestConnect(QString to, QString json);

signals:
    void remoteDesktopStaus(QString mod_name, QJsonObject msg);

private:
    RemoteDesktopPrivate *d;
};
