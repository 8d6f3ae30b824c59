#pragma once

#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

// One WebDAV endpoint: its URL, host, port, TLS flag, credentials and base path, with the rules
// that turn endpoint-relative folder and file names into request paths, and the two path
// registries of the drive classes. The request classes keep a pointer to it and never free it.
class NetworkDav
{
public:
    NetworkDav(QString url, QString user, QString password, int port);

    bool getSsl() const { return ssl; }
    void setSsl(bool value) { ssl = value; }

    QString getUrl() const { return url; }
    QString getUrlPath() const { return urlPath; }
    QString getUser() const { return user; }
    QString getPassword() const { return password; }
    QString getHost() const { return host; }
    int getPort() const { return port; }
    QString getBasePath() const { return basePath; }
    QString getCurrentPath() const { return currentPath; }
    QMap<int, QStringList> getAppendedUrls() const { return appendedUrls; }
    QMap<int, QStringList> getRegisteredPaths() const { return registeredPaths; }

    // The endpoint-relative display form of a server path: a leading base path becomes "/".
    QString ResolvDisplayPath(QString path) const;
    // The absolute, percent-encoded request form of an endpoint-relative folder path.
    QString Resolvpath(QString path);
    // The request form of a local file's name inside a remote folder.
    QString FileResolverPut(QFileInfo file, QString folder);

    void Append_Url(QString a, QString b, QString c);
    void Register_Path(QString a, QString b, QString c);
    int InsertIndex(QString a) const;
    bool HavingPath(QString a) const;
    QString GetStreamPath(QString a) const;

    // The name rules shared by the drive classes.
    static QString normaliseFolderPath(const QString &path);
    static QString cleanRemoteName(QString name);
    static QString percentEncode(const QString &name);
    // A host as it stands in a "Host" field or a URL's authority: an IPv6 literal in brackets.
    static QString authorityHost(const QString &host);

private:
    int qualifyingEntry(const QString &a) const;

    QString localPath;
    QString url;
    QString urlPath;
    QString user;
    QString password;
    QString host;
    bool ssl = false;
    QString currentPath;
    QString basePath;
    int port = 0;
    QMap<int, QStringList> appendedUrls;
    QMap<int, QStringList> registeredPaths;
};
