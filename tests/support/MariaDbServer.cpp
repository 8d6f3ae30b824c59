/*
 * Supplies the MariaDB steps of a ServerProcess: creating the data folder, writing an SQL start-up
 * file, and giving the program, its arguments and the readiness test. The password made in the
 * constructor reaches the server through that file, and arguments() names the same folder and file
 * again, so the paths must stay equal in all these methods.
 */
#include "MariaDbServer.h"

#include <QDebug>
#include <QProcess>
#include <QRandomGenerator>

#include <unistd.h>

// The 64 random bits are written in base 36, so the password holds only letters, digits and a
// hyphen and writeConfig() can put it between SQL quotes without escaping.
MariaDbServer::MariaDbServer()
    : ServerProcess(QStringLiteral("MariaDbServer"))
    , m_password(QStringLiteral("Pw-") + QString::number(QRandomGenerator::global()->generate64(), 36))
{
}

bool MariaDbServer::prepareFolder()
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + filePath(QStringLiteral("data")),
                           QStringLiteral("--skip-test-db")};
    // As root, the server would otherwise want a user of its own, which cannot enter our folder.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    install.start(QStringLiteral(FD_MARIADB_INSTALL_DB_BIN), arguments);
    // waitForFinished() is also false when the program could not be started, so this condition
    // covers that, a run over two minutes, a crash and a non-zero exit code.
    if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        qWarning() << "MariaDbServer: mariadb-install-db failed:" << install.errorString() << install.readAll().constData();
        return false;
    }
    return true;
}

// IF NOT EXISTS lets the file run again over data kept from an earlier start. The account then
// keeps its first password, which still fits because m_password is set once per object.
bool MariaDbServer::writeConfig()
{
    // Run at every start, before the server takes connections.
    const QString init = QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4;\n"
                                        "CREATE USER IF NOT EXISTS '%2'@'127.0.0.1' IDENTIFIED BY '%3';\n"
                                        "GRANT ALL ON %1.* TO '%2'@'127.0.0.1';\n")
                             .arg(databaseName(), user(), m_password);
    return writeFile(QStringLiteral("init.sql"), init.toUtf8());
}

QString MariaDbServer::program() const
{
    return QStringLiteral(FD_MARIADBD_BIN);
}

QStringList MariaDbServer::arguments() const
{
    // Errors go to standard error, which the fixture shows when the server does not come up.
    QStringList arguments {QStringLiteral("--no-defaults"),
            QStringLiteral("--datadir=") + filePath(QStringLiteral("data")),
            QStringLiteral("--socket=") + socketPath(),
            QStringLiteral("--port=%1").arg(port()),
            QStringLiteral("--bind-address=127.0.0.1"),
            QStringLiteral("--skip-name-resolve"),
            QStringLiteral("--pid-file=") + filePath(QStringLiteral("mariadbd.pid")),
            QStringLiteral("--innodb-buffer-pool-size=16M"),
            QStringLiteral("--init-file=") + filePath(QStringLiteral("init.sql"))};
    if (::geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    return arguments;
}

bool MariaDbServer::isReady() const
{
    return ServerProcess::isReady() && logLines().join(QLatin1Char('\n')).contains(QLatin1String("ready for connections"));
}
