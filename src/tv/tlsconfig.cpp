#include "tlsconfig.h"

#include "customized_version/customizedversion.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>

const char *const TlsConfig::kCaFileKey = "TLS_CA_FILE";

namespace {
// Qt reads and parses every system root (some hundreds) on each systemCaCertificates() call: for
// every request that would be a few hundred milliseconds, seconds on a busy machine. They are read
// once, by whichever thread asks first; roots installed later are taken at the next start.
const QList<QSslCertificate> &systemRoots()
{
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}
} // namespace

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
    config.setCaCertificates(systemRoots() + extra);
    return config;
}
