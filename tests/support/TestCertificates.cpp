/*
 * Builds a small certificate chain by running the openssl command line tool in a fresh temporary
 * folder. create() writes one configuration file, then makes the CA, a server key with its signing
 * request, and the server certificate signed by that CA. The folder's path is stored in m_folder
 * only after every step has passed, so an empty m_folder means there are no files: file() then
 * gives an empty path and the destructor removes nothing.
 */
#include "TestCertificates.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Both ends of the extensions: a CA that may only sign, a leaf that names the loopback host.
const char kOpenSslConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

bool runOpenSsl(const QStringList &arguments)
{
    // A tool that cannot be started, runs past 60 seconds, crashes or exits with a non-zero code
    // counts as failed. Both output channels are merged, so the warning also carries what openssl
    // wrote to stderr.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral(FD_OPENSSL_BIN), arguments);
    if (openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0)
        return true;
    qWarning() << "TestCertificates: openssl" << arguments << "failed:" << openssl.errorString()
               << openssl.readAll().constData();
    return false;
}
} // namespace

TestCertificates::~TestCertificates()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString TestCertificates::file(const QString &name) const
{
    return m_folder.isEmpty() ? QString() : m_folder + QLatin1Char('/') + name;
}

bool TestCertificates::create()
{
    if (isCreated())
        return true;
    // mkdtemp replaces the six X in this buffer with the name it picked and creates the folder for
    // the owner only, which matters because the keys are written without a passphrase.
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/fdcerts-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        qWarning() << "TestCertificates: cannot create a temporary folder:" << strerror(errno);
        return false;
    }
    const QString folder = QFile::decodeName(pattern);
    const QString dir = folder + QLatin1Char('/');
    QFile config(dir + QStringLiteral("openssl.cnf"));
    if (!config.open(QIODevice::WriteOnly) || config.write(kOpenSslConfig) < 0) {
        // m_folder is not set yet, so the destructor would not remove this folder; each failing
        // exit from here on has to do it.
        QDir(folder).removeRecursively();
        return false;
    }
    // Closing flushes the text to disk before openssl, a separate process, reads it.
    config.close();

    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // bounded() gives 0 to 2^30 - 1, so the serial lies between 1 and 1073741824 and is never
    // zero.
    const QString serial = QString::number(QRandomGenerator::global()->bounded(1u << 30) + 1);
    // The order matters, and && stops at the first failure: signing needs the CA's key and
    // certificate as well as the server's request. The server extensions are given at the signing
    // step, because the request itself carries none.
    const bool made
        = runOpenSsl(QStringList {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                                  config.fileName(), QStringLiteral("-extensions"), QStringLiteral("ca_ext")}
                     + ecKey
                     + QStringList {QStringLiteral("-keyout"), dir + QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    dir + QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("30"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=Fonedesk Test CA")})
        && runOpenSsl(
              QStringList {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), config.fileName()}
              + ecKey
              + QStringList {QStringLiteral("-keyout"), dir + QStringLiteral("server.key"), QStringLiteral("-out"),
                             dir + QStringLiteral("server.csr"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=127.0.0.1")})
        && runOpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       dir + QStringLiteral("server.csr"), QStringLiteral("-CA"), dir + QStringLiteral("ca.pem"),
                       QStringLiteral("-CAkey"), dir + QStringLiteral("ca.key"), QStringLiteral("-set_serial"), serial,
                       QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"), config.fileName(),
                       QStringLiteral("-extensions"), QStringLiteral("server_ext"), QStringLiteral("-out"),
                       dir + QStringLiteral("server.pem")});
    if (!made) {
        QDir(folder).removeRecursively();
        return false;
    }
    m_folder = folder;
    return true;
}
