#pragma once

#include <QString>

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made with the openssl tool in a private temporary folder that goes with the object.
// Nothing but a client told to trust caFile() trusts them.
class TestCertificates
{
public:
    TestCertificates() = default;
    ~TestCertificates();

    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // Makes the files (once); false, with a logged reason, when openssl fails.
    bool create();
    bool isCreated() const { return !m_folder.isEmpty(); }

    QString caFile() const { return file(QStringLiteral("ca.pem")); }
    QString serverCertificateFile() const { return file(QStringLiteral("server.pem")); }
    QString serverKeyFile() const { return file(QStringLiteral("server.key")); }

private:
    QString file(const QString &name) const;

    QString m_folder;
};
