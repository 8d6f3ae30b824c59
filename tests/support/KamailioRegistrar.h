#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real kamailio SIP registrar and proxy for one test, on 127.0.0.1 and a free port (UDP and
// TCP), with its configuration generated into a temporary folder. It runs in the foreground and
// is stopped by its pid. Accounts are registered under domain(); with a password set, every
// user must authenticate with it, otherwise anyone may register; forbiddenUser() never may.
class KamailioRegistrar
{
public:
    explicit KamailioRegistrar(const QString &password = QString());
    ~KamailioRegistrar();

    KamailioRegistrar(const KamailioRegistrar &) = delete;
    KamailioRegistrar &operator=(const KamailioRegistrar &) = delete;

    // Returns once the registrar answers on its TCP port (false with its log when it does not).
    bool start();
    void stop();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString domain() const { return QStringLiteral("voicewire.test"); }
    QString password() const { return m_password; }
    // The one user the registrar turns away with 403 Forbidden.
    static QString forbiddenUser() { return QStringLiteral("1403"); }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QString log() const;

private:
    bool writeConfig();

    QString m_password;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
