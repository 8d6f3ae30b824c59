/*
 * Holds one WebDAV endpoint and converts between folder names relative to it and the paths sent to
 * the server. The constructor splits the URL once and derives the base path; Resolvpath() puts
 * that base in front of a folder and encodes the result, and ResolvDisplayPath() goes the other
 * way. Separately, two maps numbered from 0 keep lists of strings, and lookups in registeredPaths
 * depend on which local files exist at that moment.
 */
#include "networkdav.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QUrl>

NetworkDav::NetworkDav(QString url, QString user, QString password, int port)
    : localPath(QDir::currentPath())
    , url(url)
    , user(user)
    , password(password)
    , port(port)
{
    const QUrl parsed(url, QUrl::StrictMode);
    ssl = parsed.scheme() == QLatin1String("https");
    host = parsed.host(QUrl::FullyDecoded);
    urlPath = parsed.path(QUrl::FullyDecoded);
    basePath = normaliseFolderPath(urlPath);
}

QString NetworkDav::normaliseFolderPath(const QString &path)
{
    if (path == QLatin1String("/"))
        return path;
    QString result = path;
    if (!result.startsWith(QLatin1Char('/')))
        result.prepend(QLatin1Char('/'));
    if (!result.endsWith(QLatin1Char('/')))
        result.append(QLatin1Char('/'));
    // One pass from left to right: "///" becomes "//".
    return result.replace(QLatin1String("//"), QLatin1String("/"));
}

// Drops each backslash-quote pair and each backtick and turns spaces into underscores: "my
// file.txt" becomes "my_file.txt". A quote with no backslash before it stays.
QString NetworkDav::cleanRemoteName(QString name)
{
    return name.remove(QLatin1String("\\\"")).remove(QLatin1Char('`')).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString NetworkDav::percentEncode(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString NetworkDav::ResolvDisplayPath(QString path) const
{
    if (path == QLatin1String("/"))
        return path;
    // Only a leading base path: one further inside names another file.
    if (path.startsWith(basePath))
        path = QLatin1Char('/') + path.mid(basePath.size());
    if (path == QLatin1String("/"))
        return path;
    return normaliseFolderPath(path);
}

QString NetworkDav::Resolvpath(QString path)
{
    if (path == QLatin1String("/"))
        return basePath;
    // With base "/dav/", "docs" is remembered as "/docs/" and joined to "/dav/docs/". A path of
    // "/" has returned above and leaves currentPath as it was.
    currentPath = normaliseFolderPath(path);
    const QString joined = normaliseFolderPath(basePath + currentPath);
    const QString text
        = (url.startsWith(QLatin1String("https://")) ? QStringLiteral("https://%1%2") : QStringLiteral("http://%1%2"))
              .arg(authorityHost(host), joined);
    const QUrl parsed(text, QUrl::StrictMode);
    // A path that strict parsing refuses, or that it would split into a query or fragment, is
    // encoded whole instead, so that the request still names this folder.
    if (!parsed.isValid() || parsed.hasQuery() || parsed.hasFragment()
        || parsed.path(QUrl::FullyDecoded) != joined) {
        // A folder "a#b" would lose its end to a fragment, and "a%20b" would decode to another
        // name; here they become "a%23b" and "a%2520b", with the slashes kept.
        return QString::fromLatin1(QUrl::toPercentEncoding(joined, QByteArrayLiteral("/")));
    }
    const QString full = parsed.toString(QUrl::FullyEncoded);
    // Scheme and host served only to make the text parse; cutting off their length leaves the
    // encoded path.
    const QString prefix = parsed.toString(QUrl::FullyEncoded | QUrl::RemovePath);
    return full.mid(prefix.size());
}

QString NetworkDav::FileResolverPut(QFileInfo file, QString folder)
{
    const QString result = Resolvpath(folder) + percentEncode(cleanRemoteName(file.fileName()));
    qDebug().noquote() << "NetworkDav::FileResolverPut:" << result;
    return result;
}

void NetworkDav::Append_Url(QString a, QString b, QString c)
{
    appendedUrls.insert(appendedUrls.size(), QStringList{a, b, c});
}

// Returns the lowest key whose first string is a and whose second names an existing file that is
// no folder, or -1. The disk is asked at each call, so the answer can change without a new
// registration.
int NetworkDav::qualifyingEntry(const QString &a) const
{
    for (auto it = registeredPaths.constBegin(); it != registeredPaths.constEnd(); ++it) {
        const QStringList &entry = it.value();
        if (entry.value(0) != a || entry.value(1).isEmpty())
            continue;
        const QFileInfo info(entry.value(1));
        if (info.exists() && !info.isDir())
            return it.key();
    }
    return -1;
}

int NetworkDav::InsertIndex(QString a) const
{
    const int key = qualifyingEntry(a);
    return key >= 0 ? key : registeredPaths.size();
}

void NetworkDav::Register_Path(QString a, QString b, QString c)
{
    // A qualifying entry is replaced under its key; otherwise the map's size is the next free key,
    // as entries are never removed. An entry whose file does not exist is therefore kept, and a
    // second one is added.
    registeredPaths.insert(InsertIndex(a),
                           QStringList{a, b, c, QString::number(QDateTime::currentSecsSinceEpoch())});
}

bool NetworkDav::HavingPath(QString a) const
{
    return qualifyingEntry(a) >= 0;
}

QString NetworkDav::GetStreamPath(QString a) const
{
    const int key = qualifyingEntry(a);
    if (key < 0)
        return QString();
    QFile file(registeredPaths.value(key).value(1));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return stream.readAll();
}

QString NetworkDav::authorityHost(const QString &host)
{
    // Only an IPv6 literal holds a colon; bare, it reads as a host and a port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}
