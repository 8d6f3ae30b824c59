#pragma once

#include "KamailioRegistrar.h"
#include "ProgramProfileSeed.h"
#include <voicewire/LibConfig.h>

#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QMetaObject>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

// The server profile and SIP adapter of a test program. Header only, for tests that link fd_core.
namespace profiletest {

// Sets columns of the default row of "config.sqlite" (created by the telephony settings); the
// configuration picks them up at its next getDefaultServerSettings.
inline bool setDefaultProfile(const QVariantMap &columns)
{
    PhoneSettings::instance();
    return programseed::setDefaultRow(
        QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config.sqlite"), columns);
}

using programseed::closedLoopbackPort;

// The columns that point the default profile's push broker at 127.0.0.1 and port.
inline QVariantMap pushBrokerProfile(quint16 port)
{
    return {{QStringLiteral("push_server"), QStringLiteral("127.0.0.1")}, {QStringLiteral("push_server_port"), port}};
}

// The columns that point the default profile's meeting server at 127.0.0.1 and port.
inline QVariantMap meetingServerProfile(quint16 port)
{
    return {{QStringLiteral("meet_server"), QStringLiteral("127.0.0.1")}, {QStringLiteral("meet_server_port"), port}};
}

// The columns that point the default profile's SIP server at the registrar fixture. The push broker
// and the meeting server go to closed loopback ports: a signed-in adapter opens the presence
// connection and a sign-in registers the meeting client, and neither may look up the template's
// server names.
inline QVariantMap registrarProfile(const KamailioRegistrar &registrar)
{
    QVariantMap columns {{QStringLiteral("sip_proxy"), registrar.host()},
                         {QStringLiteral("sip_proxy_port"), registrar.port()},
                         {QStringLiteral("sip_domain"), registrar.domain()},
                         {QStringLiteral("sip_auth_with_doman"), 1},
                         {QStringLiteral("sipTransPort"), QStringLiteral("UDP")}};
    columns.insert(pushBrokerProfile(closedLoopbackPort()));
    columns.insert(meetingServerProfile(closedLoopbackPort()));
    return columns;
}

// The SIP layer binds to 127.0.0.1, and the adapter's IPv6 probe goes to a loopback port where
// nothing listens, through an installConfig.ini in installFolder.
inline bool keepSipAdapterOnLoopback(const QString &installFolder)
{
    LibConfig config;
    config.setValue("Network.bindAddress", "127.0.0.1");
    const quint16 closedPort = closedLoopbackPort();
    if (!closedPort)
        return false;
    {
        QSettings install(installFolder + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
        install.setValue(QStringLiteral("IPV6_PROBE_HOST"), QStringLiteral("127.0.0.1:%1").arg(closedPort));
    }
    CustomizedVersion::setInstallFolder(installFolder);
    return true;
}

// keepSipAdapterOnLoopback, plus media from files and a still picture for a camera, as the tests
// that place real calls need them on a machine without sound or video devices.
inline bool prepareSipRoad(const QString &installFolder)
{
    if (!keepSipAdapterOnLoopback(installFolder))
        return false;
    LibConfig config;
    config.setValue("Media.useFiles", true);
    config.setValue("Video.camera", "StaticImage: Static picture");
    return true;
}

// Signs the process's SIP adapter in at the registrar as `user`, on the adapter's own thread as the
// pages' requests reach it; the outcome arrives as registerSipStatus.
inline void registerAdapterAt(const KamailioRegistrar &registrar, const QString &user = QStringLiteral("1001"))
{
    AbstractSoftphoneSDK *sdk = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    QMetaObject::invokeMethod(
        sdk, [sdk, &registrar, user] { sdk->registerToServer(QString(), 0, user, registrar.password(), registrar.domain()); },
        Qt::BlockingQueuedConnection);
}

// The sign-in's servers: the default profile at the registrar and the IM broker, the application
// server's base address, and the SIP adapter given the profile as start-up leaves it.
inline bool useSignInServers(const KamailioRegistrar &registrar, const QString &imHost, quint16 imPort,
                             const QString &appServerBase)
{
    QVariantMap profile = registrarProfile(registrar);
    profile.insert(QStringLiteral("im_server"), imHost);
    profile.insert(QStringLiteral("im_server_port"), imPort);
    profile.insert(QStringLiteral("appServerBaseUrl"), appServerBase);
    if (!setDefaultProfile(profile))
        return false;
    SoftPhoneManager::instance()->setDefaultAddress(appServerBase);
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    KorvanePhoneSDK::instace()->setAccStore(account);
    return true;
}

} // namespace profiletest
