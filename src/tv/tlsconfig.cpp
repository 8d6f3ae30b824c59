#include "tlsconfig.h"

#include "customized_version/customizedversion.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>

const char *const TlsConfig::kCaFileKey = "TLS_CA_FILE";

QString TlsConfig::caFilePath()
{
    const QString key = QLatin1String(kCaFileKey);
    const QString user = SoftPhoneManager::s_value(key).toString();
    if (!user.isEmpty())
        return user;
    return CustomizedVersion::installSetting(key).toString();
}

QSslConfiguration TlsConfig::configuration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);

    const QString caFile = caFilePath();
    if (caFile.isEmpty())
        return config;
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "TLS CA file cannot be read:" << caFile;
        return config;
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (extra.isEmpty()) {
        qWarning() << "TLS CA file holds no PEM certificate:" << caFile;
        return config;
    }
    // Setting the list switches off the on-demand loading of the system roots, so they are listed too.
    config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return config;
}
