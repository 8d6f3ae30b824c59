#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QStringList>

// A real kamailio SIP registrar and proxy for one test, on 127.0.0.1 and a free port (UDP and
// TCP), with its configuration generated into its folder. It runs in the foreground, logging to
// stderr; start, stop and the log are ServerProcess's. Accounts are registered under domain();
// with a password set, every user must authenticate with it, otherwise anyone may register;
// forbiddenUser() never may.
class KamailioRegistrar : public ServerProcess
{
public:
    explicit KamailioRegistrar(const QString &password = QString());

    QString domain() const { return QStringLiteral("voicewire.test"); }
    QString password() const { return m_password; }
    // The one user the registrar turns away with 403 Forbidden.
    static QString forbiddenUser() { return QStringLiteral("1403"); }
    // Everything it logged so far.
    QString log() const { return logLines().join(QLatin1Char('\n')); }

protected:
    bool writeConfig() override;
    QString program() const override;
    QStringList arguments() const override;
    bool isReady() const override;

private:
    // What the fixture's settings add to the fixed configuration: modules to load, and checks in
    // the REGISTER route before a binding is saved (each ends the request when it answers).
    QStringList extraModules() const;
    QStringList registerChecks() const;

    QString m_password;
};
