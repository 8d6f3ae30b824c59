/*
 * Turns one set of options into a folder, a configuration file and a command line from which a
 * mosquitto process can run. prepareFolder creates what the broker will need on disk: the data
 * directory, the certificates and the password file. writeConfig names those same paths in
 * mosquitto.conf, and arguments passes that file to the program, so both must have succeeded
 * before the broker starts.
 */
#include "MosquittoBroker.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

#include <unistd.h>

MosquittoBroker::MosquittoBroker()
    : MosquittoBroker(Options())
{
}

MosquittoBroker::MosquittoBroker(Options options)
    : ServerProcess(QStringLiteral("MosquittoBroker"))
    , m_options(std::move(options))
{
}

bool MosquittoBroker::prepareFolder()
{
    // mkdir also fails when the directory already exists, so with persistence this step succeeds
    // only once per folder.
    if (m_options.persistence && !QDir(folder()).mkdir(QStringLiteral("data")))
        return false;
    if (m_options.tls && !m_certificates.create())
        return false;
    if (!m_options.requirePassword)
        return true;

    // Both stay empty unless a password is required. A generated password is a 64-bit random
    // number in base 36: at most 13 characters, digits and lower-case letters only.
    m_user = m_options.user.isEmpty() ? QStringLiteral("fdtest") : m_options.user;
    m_password = m_options.password.isEmpty() ? QString::number(QRandomGenerator::global()->generate64(), 36)
                                              : m_options.password;
    QProcess passwd;
    passwd.setProcessChannelMode(QProcess::MergedChannels);
    // -c creates the file anew, and -b takes the password from the command line, so the tool does
    // not wait at a prompt.
    passwd.start(
        QStringLiteral(FD_MOSQUITTO_PASSWD_BIN),
        {QStringLiteral("-c"), QStringLiteral("-b"), filePath(QStringLiteral("passwords")), m_user, m_password});
    // waitForFinished returns false both when the tool could not be started and when it runs past
    // 30 seconds.
    if (!passwd.waitForFinished(30000) || passwd.exitStatus() != QProcess::NormalExit || passwd.exitCode() != 0) {
        qWarning() << "MosquittoBroker: mosquitto_passwd failed:" << passwd.errorString()
                   << passwd.readAll().constData();
        return false;
    }
    return true;
}

bool MosquittoBroker::writeConfig()
{
    QStringList lines;
    // This line comes first because mosquitto applies the certificate options below to the
    // listener defined before them.
    lines << QStringLiteral("listener %1 127.0.0.1").arg(port());
    if (m_options.tls) {
        lines << QStringLiteral("cafile ") + m_certificates.caFile()
              << QStringLiteral("certfile ") + m_certificates.serverCertificateFile()
              << QStringLiteral("keyfile ") + m_certificates.serverKeyFile();
    }
    if (m_options.requirePassword) {
        lines << QStringLiteral("allow_anonymous false")
              << QStringLiteral("password_file ") + filePath(QStringLiteral("passwords"));
    } else {
        lines << QStringLiteral("allow_anonymous true");
    }
    if (m_options.persistence) {
        lines << QStringLiteral("persistence true")
              << QStringLiteral("persistence_location ") + filePath(QStringLiteral("data/"));
    } else {
        lines << QStringLiteral("persistence false");
    }
    // Run as root, mosquitto would switch to its own user, which cannot read our private folder
    // and would outlive us (the parent-death signal is dropped with the switch).
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");
    lines << QStringLiteral("log_dest stderr") << QStringLiteral("log_timestamp false")
          << QStringLiteral("connection_messages true");
    for (const char *type : {"error", "warning", "notice", "information"})
        lines << QStringLiteral("log_type ") + QLatin1String(type);
    if (m_options.logSubscriptions)
        lines << QStringLiteral("log_type subscribe") << QStringLiteral("log_type unsubscribe");
    lines << m_options.extraConfig;
    return writeFile(QStringLiteral("mosquitto.conf"), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

QString MosquittoBroker::program() const
{
    return QStringLiteral(FD_MOSQUITTO_BIN);
}

QStringList MosquittoBroker::arguments() const
{
    return {QStringLiteral("-c"), filePath(QStringLiteral("mosquitto.conf"))};
}
