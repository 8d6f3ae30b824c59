#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class KamailioRegistrar;

// One run of sipp, an independent SIP user agent, through the registrar on loopback: the test
// gives the scenario (sipp's XML) and reads the SIP messages it exchanged. The agent sends from
// 127.0.0.1 as service() in the registrar's domain. It is stopped by its pid.
class SippScenario
{
public:
    explicit SippScenario(const QString &scenarioXml);
    ~SippScenario();

    SippScenario(const SippScenario &) = delete;
    SippScenario &operator=(const SippScenario &) = delete;

    // Starts one call of the scenario toward the registrar; variables are sipp's "-set" pairs.
    bool start(const KamailioRegistrar &registrar, const QList<QPair<QString, QString>> &variables = {});
    // Waits for the scenario to end; true when every step of it passed.
    bool finished(int timeoutMs);
    void stop();

    static QString service() { return QStringLiteral("2001"); }
    // A scenario that registers service() at the registrar, answering its challenge, with its
    // contact at the port of the variable "cport", where a second agent takes the calls.
    static QString registration();
    quint16 port() const { return m_port; }
    // Every SIP message sent and received, as sipp traced them.
    QString messages() const;
    // The scenario's errors and output, for a failure message.
    QString log() const;

private:
    bool launch(const KamailioRegistrar &registrar, const QString &scenario,
                const QList<QPair<QString, QString>> &variables);

    QString m_xml;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};
