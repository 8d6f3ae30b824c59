/*
 * Sends JSON commands to the projector and viewer modules through PluginManager and passes their
 * status reports on to this object's own listeners. Starting the projector waits for its reply;
 * the other module commands are posted and bring nothing back but later reports. Both module names
 * come from the RemoteDesktopPrivate singleton, so the first object or command also registers the
 * report handlers before a module is addressed from here. Asking a peer for control takes another
 * way, through the instant-messaging SDK.
 */
#include "pluginmanager/remotedesktop.h"

#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "outsidejson.h"
#include "pluginmanager/pluginmanager.h"
#include "pluginmanager/remotedesktopprivate.h"
#include "settings/PhoneSettings.h"

#include <QDebug>

namespace {
// The viewer's window size; the projector scales to it.
constexpr int kRenderWidth = 1920;
constexpr int kRenderHeight = 1080;

// The module name goes into the envelope as well as being the address, for example {"command":
// "RdRender", "data": {"cmd": "stopConnect"}}.
QJsonObject command(const QString &module, const QJsonObject &data)
{
    return {{QStringLiteral("command"), module}, {QStringLiteral("data"), data}};
}
} // namespace

RemoteDesktop::RemoteDesktop(QObject *parent)
    : QObject(parent)
    , d(RemoteDesktopPrivate::instance())
{
    // Reports are emitted on module threads; the queued connection copies their arguments and
    // delivers them on the thread this object lives on.
    connect(d, &RemoteDesktopPrivate::remoteDesktopStaus, this, &RemoteDesktop::remoteDesktopStaus,
            Qt::QueuedConnection);
}

QJsonObject RemoteDesktop::startPojector(bool lanOnly, QString to, QString serverAddr)
{
    const QString projector = RemoteDesktopPrivate::instance()->projectorName();
    const QJsonObject request = command(projector, {{QStringLiteral("cmd"), QStringLiteral("startPojector")},
                                                    {QStringLiteral("to"), to},
                                                    {QStringLiteral("lanOnly"), lanOnly},
                                                    {QStringLiteral("serverAddr"), serverAddr}});
    QJsonObject reply;
    PluginManager::instance()->commandMod(projector, request, &reply);
    // Without an answer reply stays empty, and a missing "data" turns into an empty object rather
    // than an error.
    return reply.value(QStringLiteral("data")).toObject();
}

void RemoteDesktop::stopPojector()
{
    const QString projector = RemoteDesktopPrivate::instance()->projectorName();
    PluginManager::instance()->commandModAsync(
        projector, command(projector, {{QStringLiteral("cmd"), QStringLiteral("stopPojector")}}));
}

bool RemoteDesktop::startConnect(QJsonObject &peer)
{
    const QString viewer = RemoteDesktopPrivate::instance()->viewerName();
    const QString relay = ownServerAddr();
    // Missing credentials become empty strings and a missing lanFirst becomes false.
    const QJsonObject data {{QStringLiteral("cmd"), QStringLiteral("startConnect")},
                            {QStringLiteral("peer_userName"), peer.value(QStringLiteral("username")).toString()},
                            {QStringLiteral("peer_userPwd"), peer.value(QStringLiteral("password")).toString()},
                            {QStringLiteral("serverAddr"), relay},
                            {QStringLiteral("w"), kRenderWidth},
                            {QStringLiteral("h"), kRenderHeight},
                            {QStringLiteral("lanFirst"), peer.value(QStringLiteral("lanFirst")).toBool(false)}};
    PluginManager::instance()->commandModAsync(viewer, command(viewer, data));
    return true;
}

bool RemoteDesktop::startConnect(QString, QString peerJson)
{
    QJsonObject peer = OutsideJson::parse(peerJson.toUtf8()).object();
    return startConnect(peer);
}

QString RemoteDesktop::ownServerAddr()
{
    AcccConfig servers;
    // Read on each call, so a changed default profile counts from the next command; host "im" and
    // port 5222 give "im:5222".
    PhoneSettings::instance()->getDefaultServerSettings(servers);
    return QStringLiteral("%1:%2").arg(servers.im.serverAddr).arg(servers.im.port);
}

void RemoteDesktop::stopRender()
{
    const QString viewer = RemoteDesktopPrivate::instance()->viewerName();
    PluginManager::instance()->commandModAsync(viewer,
                                               command(viewer, {{QStringLiteral("cmd"), QStringLiteral("stopConnect")}}));
}

bool RemoteDesktop::requestConnect(QString to, QString json)
{
    return AbstractImSdkFactory::getAbstractImSDKInstace()->remoteDesktopControl(to, json);
}
