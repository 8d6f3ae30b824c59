#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QStringList>

// A real MariaDB server for one test: a data folder of its own made by mariadb-install-db, the
// server on 127.0.0.1 and a free port (and a socket in its folder), the database "korvane" and
// one account for 127.0.0.1 with all rights on it. The data stays across stop()/restart().
class MariaDbServer : public ServerProcess
{
public:
    MariaDbServer();

    QString databaseName() const { return QStringLiteral("korvane"); }
    QString user() const { return QStringLiteral("fdtest"); }
    QString password() const { return m_password; }
    QString socketPath() const { return filePath(QStringLiteral("sock")); }

protected:
    bool prepareFolder() override;
    bool writeConfig() override;
    QString program() const override;
    QStringList arguments() const override;
    // Accepting connections and done with the start-up file.
    bool isReady() const override;

private:
    QString m_password;
};
