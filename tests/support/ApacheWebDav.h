#pragma once

#include "ServerProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A real Apache httpd with mod_dav for one test, on 127.0.0.1 and a free port, its configuration,
// password file, DAV root and logs in its folder. The DAV root is served at "/webdav" to the one
// user, who authenticates with Basic or Digest; with a certificate given, it speaks HTTPS only.
// It runs in the foreground, logging errors to stderr; start, stop and the log are ServerProcess's.
//
// Run as root, Apache serves as www-data: the DAV root and the lock folder belong to it, and the
// fixture's folder is opened for it to pass. putFile() writes files it may then replace.
class ApacheWebDav : public ServerProcess
{
public:
    enum class Auth {
        Basic,
        Digest,
    };

    struct AccessEntry
    {
        QString method;
        // The request path as Apache decoded it.
        QString target;
        int status = 0;
        qint64 bytesIn = 0;
        qint64 bytesOut = 0;
    };

    explicit ApacheWebDav(Auth auth = Auth::Basic, const QString &user = QStringLiteral("davuser"),
                          const QString &password = QStringLiteral("davsecret"));

    // HTTPS with this certificate and key (TestCertificates' files) from the next start on.
    void setCertificate(const QString &certificateFile, const QString &keyFile);
    // From the next start on: the DAV root open to anyone, and every other path passed on to that
    // server (a program that reaches its application server and its files at one address).
    void openTo(const QUrl &rest)
    {
        m_anonymous = true;
        m_rest = rest;
    }
    // From the next start on: listening on the IPv6 loopback [::1] instead of 127.0.0.1.
    void listenOnIpv6() { m_ipv6 = true; }
    // A second account the server also accepts.
    void addUser(const QString &user, const QString &password);
    // The first account's password from the next start on (restart() keeps the port).
    void setPassword(const QString &password) { m_users.first().second = password; }

    QString user() const { return m_users.first().first; }
    QString password() const { return m_users.first().second; }
    QString realm() const { return QStringLiteral("webdav"); }
    bool isHttps() const { return !m_certificateFile.isEmpty(); }
    // "http(s)://127.0.0.1:<port>/webdav" ("[::1]" on IPv6)
    QString url() const;
    static QString davPath() { return QStringLiteral("/webdav"); }

    // The folder served at "/webdav".
    QString documentRoot() const { return filePath(QStringLiteral("dav")); }
    // Writes a file (and its folders) under the DAV root, owned by the server's user.
    bool putFile(const QString &relativePath, const QByteArray &content) const;
    QByteArray fileContent(const QString &relativePath) const;

    // The access log so far, one entry per finished request, in order.
    QList<AccessEntry> accessLog() const;
    // The access log as "METHOD target", the authentication challenges (401) left out.
    QStringList answeredRequests() const;
    // Waits (running the event loop) until the access log holds at least count entries: Apache
    // writes a line after its answer has gone out.
    bool waitForAccessEntries(int count, int timeoutMs = 10000) const;

protected:
    bool prepareFolder() override;
    bool writeConfig() override;
    QString program() const override;
    QStringList arguments() const override;
    bool isReady() const override;

private:
    bool giveToServer(const QString &path) const;
    QByteArray passwordFile() const;

    const Auth m_auth;
    QList<QPair<QString, QString>> m_users;
    bool m_anonymous = false;
    bool m_ipv6 = false;
    QUrl m_rest;
    QString m_certificateFile;
    QString m_keyFile;
};
