#pragma once

#include "ServerProcess.h"
#include "TestCertificates.h"

#include <QString>
#include <QStringList>

// A real mosquitto broker for one test, listening on 127.0.0.1 only, on a free port that stays
// the same across stop()/restart() so that reconnect tests see "the same server" come back.
// Start, stop, the port, the folder and the log are ServerProcess's; the log is the broker's
// own, without timestamps.
//
// Typical use:
//     MosquittoBroker::Options options;
//     options.logSubscriptions = true;
//     MosquittoBroker broker(options);
//     QVERIFY(broker.start());
//     client.connectToHost(broker.host(), broker.port());
//     QVERIFY(broker.waitForLog("my/topic", 5000));        // the client subscribed
//     QVERIFY(broker.restart());                            // same port, clients must reconnect
class MosquittoBroker : public ServerProcess
{
public:
    struct Options
    {
        // Keeps retained messages and persistent sessions across stop()/restart().
        bool persistence = false;
        // Anonymous clients are refused (CONNACK "not authorised"); connect with user()/password().
        bool requirePassword = false;
        // The one login accepted with requirePassword ("fdtest" when empty) and its password (a
        // generated one when empty).
        QString user;
        QString password;
        // The listener speaks TLS only, with a server certificate for 127.0.0.1 from a test CA
        // (caFile()), which nothing else trusts.
        bool tls = false;
        // Adds subscribe/unsubscribe lines to the log ("<client id> <qos> <topic>" and
        // "<client id> <topic>"), so tests can see what a client subscribed.
        bool logSubscriptions = false;
        // Further mosquitto.conf lines, written after the generated ones.
        QStringList extraConfig;
    };

    MosquittoBroker();
    explicit MosquittoBroker(Options options);

    // Credentials accepted when requirePassword is set (generated per broker).
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    bool requiresPassword() const { return m_options.requirePassword; }
    // With tls: the CA that signed the broker's certificate.
    QString caFile() const { return m_certificates.caFile(); }

protected:
    bool prepareFolder() override;
    bool writeConfig() override;
    QString program() const override;
    QStringList arguments() const override;

private:
    Options m_options;
    QString m_user;
    QString m_password;
    TestCertificates m_certificates;
};
