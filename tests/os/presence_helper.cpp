// Runs the platform product with its presence connection until it is killed: the last will is only
// published when a client ends without saying goodbye, which an in-process product always does.
// Usage: presence_helper <broker port> <network card address> <user> <domain> <user 2> <domain 2>
// Opens the connection as <user>@<domain>; after a line on standard input, calls initPushClient
// again with the second pair and prints "again". PRESENCE_HELPER_INSTALL names the installation
// folder when the test gives one (the broker's CA).
#include "ProfileTestSupport.h"

#include "customized_version/customizedversion.h"
#include "os/abstract/linuxos.h"
#include "settings/PhoneSettings.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s port card-address user domain user2 domain2\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("PRESENCE_HELPER_INSTALL"))
        CustomizedVersion::setInstallFolder(qEnvironmentVariable("PRESENCE_HELPER_INSTALL"));
    const QString card = QString::fromUtf8(argv[2]);
    OSProduct::setNetworkCardSource([card] { return QList<OSProduct::NetworkCard> {{QStringLiteral("eth0"), card}}; });
    if (!profiletest::setDefaultProfile(profiletest::pushBrokerProfile(quint16(QByteArray(argv[1]).toUInt())))) {
        std::fprintf(stderr, "the server profile cannot be set\n");
        return 1;
    }
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);

    LinuxOS product;
    product.initPushClient(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]), QStringLiteral("x"));
    std::string line;
    std::getline(std::cin, line);
    product.initPushClient(QString::fromUtf8(argv[5]), QString::fromUtf8(argv[6]), QStringLiteral("y"));
    std::printf("again\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
