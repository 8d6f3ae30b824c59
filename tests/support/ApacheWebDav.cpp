/*
 * Runs an Apache httpd on the loopback address as a WebDAV server for tests. Its folders, password
 * file and httpd.conf are created in the fixture's own folder, and when the tests run as root they
 * are handed to the www-data user where the server has to write. Accounts, certificate paths and
 * the other options are only stored at first and take effect when writeConfig() fills the
 * template, so they must be set before that. Tests can then place and read files directly in the
 * DAV root and follow the requests through the access log.
 */
#include "ApacheWebDav.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Template for httpd.conf; writeConfig() replaces the names between percent signs, and an option
// that is not used leaves an empty line. The thread numbers belong together: 2 processes with 16
// threads each give the 32 workers. The log format writes five fields separated by tabs, which
// accessLog() reads back by position, so both must change together. Access is denied for the whole
// file system and then opened for the dav folder alone.
const char *const kConfig = R"(ServerRoot "/usr/lib/apache2"
ServerName 127.0.0.1
Listen %ADDRESS%:%PORT%
PidFile "%FOLDER%/httpd.pid"
DefaultRuntimeDir "%FOLDER%/run"
ErrorLog /dev/stderr
LogLevel warn
%USER%
LoadModule mpm_event_module modules/mod_mpm_event.so
LoadModule authn_core_module modules/mod_authn_core.so
LoadModule authn_file_module modules/mod_authn_file.so
LoadModule authz_core_module modules/mod_authz_core.so
LoadModule authz_user_module modules/mod_authz_user.so
LoadModule auth_basic_module modules/mod_auth_basic.so
LoadModule auth_digest_module modules/mod_auth_digest.so
LoadModule dav_module modules/mod_dav.so
LoadModule dav_fs_module modules/mod_dav_fs.so
LoadModule alias_module modules/mod_alias.so
LoadModule mime_module modules/mod_mime.so
%SSL%
%PROXY%
StartServers 1
ServerLimit 2
ThreadsPerChild 16
MaxRequestWorkers 32
KeepAlive On
MaxKeepAliveRequests 0
KeepAliveTimeout 15
Timeout 60
LimitRequestBody 0
TypesConfig /etc/mime.types
LogFormat "%m\t%>s\t%I\t%O\t%U" davaccess
CustomLog "%FOLDER%/access.log" davaccess
DocumentRoot "%FOLDER%/dav"
DavLockDB "%FOLDER%/lock/DavLock"
<Directory />
    Require all denied
</Directory>
Alias /webdav "%FOLDER%/dav"
<Directory "%FOLDER%/dav">
    Dav On
    Options None
    AllowOverride None
    AuthName "%REALM%"
%AUTH%
    AuthUserFile "%FOLDER%/users"
    %REQUIRE%
</Directory>
)";

QString hexMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

ApacheWebDav::ApacheWebDav(Auth auth, const QString &user, const QString &password)
    : ServerProcess(QStringLiteral("ApacheWebDav"))
    , m_auth(auth)
{
    // The first account; addUser() appends further ones to the same list.
    m_users << qMakePair(user, password);
}

void ApacheWebDav::setCertificate(const QString &certificateFile, const QString &keyFile)
{
    // Only the paths are kept, so both files must exist when httpd reads its configuration.
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

void ApacheWebDav::addUser(const QString &user, const QString &password)
{
    // The password file is built from this list in writeConfig(); an account added later is not in
    // it.
    m_users << qMakePair(user, password);
}

QString ApacheWebDav::url() const
{
    return QStringLiteral("%1://%4:%2%3")
        .arg(isHttps() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(davPath())
        .arg(m_ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"));
}

bool ApacheWebDav::isReady() const
{
    if (!m_ipv6)
        return ServerProcess::isReady();
    // For IPv6 a plain TCP connection to ::1 is the test: it succeeds as soon as the server
    // listens, and no HTTP request is sent that would show up in the access log.
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port());
    address.sin6_addr = in6addr_loopback;
    // The result is kept until the socket is closed, so repeated attempts do not use up
    // descriptors.
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

bool ApacheWebDav::giveToServer(const QString &path) const
{
    // Without root rights httpd runs as the user who created the files, so there is no owner to
    // change. writeConfig() uses the same condition for the User and Group lines.
    if (::geteuid() != 0)
        return true;
    const struct passwd *pw = ::getpwnam("www-data");
    const struct group *gr = ::getgrnam("www-data");
    if (!pw || !gr) {
        qWarning().noquote() << "ApacheWebDav: no www-data user to run as";
        return false;
    }
    // Changes this one path and not what lies below it, so callers pass each folder and file
    // separately.
    if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, gr->gr_gid) != 0) {
        qWarning().noquote() << "ApacheWebDav: cannot give" << path << "to www-data:" << strerror(errno);
        return false;
    }
    return true;
}

bool ApacheWebDav::prepareFolder()
{
    // The server's user must pass through the fixture's private folder to reach the DAV root.
    if (::chmod(QFile::encodeName(folder()).constData(), 0755) != 0)
        return false;
    QDir dir(folder());
    // The server writes into all three: uploads into dav, the lock database into lock and its
    // runtime files into run.
    for (const QString &sub : {QStringLiteral("dav"), QStringLiteral("lock"), QStringLiteral("run")}) {
        if (!dir.mkpath(sub) || !giveToServer(filePath(sub)))
            return false;
    }
    // An empty log from the start lets accessLog() return an empty list before the first request.
    return writeFile(QStringLiteral("access.log"), QByteArray()) && giveToServer(filePath(QStringLiteral("access.log")));
}

QByteArray ApacheWebDav::passwordFile() const
{
    // One line per account, in the format that the chosen AuthType expects. The colon separates
    // the fields, so a user name must not contain one.
    QByteArray lines;
    for (const auto &account : m_users) {
        if (m_auth == Auth::Basic) {
            // Basic stores the Base64 form of the binary SHA-1 hash, not of its hex digits.
            lines += account.first.toUtf8() + ":{SHA}"
                     + QCryptographicHash::hash(account.second.toUtf8(), QCryptographicHash::Sha1).toBase64() + '\n';
        } else {
            // Digest stores user:realm:hash, where the hash is the MD5 of user:realm:password. The
            // realm is part of the hash, so it must equal the AuthName in the configuration; both
            // come from realm().
            lines += account.first.toUtf8() + ':' + realm().toUtf8() + ':'
                     + hexMd5(account.first + QLatin1Char(':') + realm() + QLatin1Char(':') + account.second).toLatin1()
                     + '\n';
        }
    }
    return lines;
}

bool ApacheWebDav::writeConfig()
{
    QString text = QString::fromLatin1(kConfig);
    text.replace(QStringLiteral("%PORT%"), QString::number(port()));
    text.replace(QStringLiteral("%ADDRESS%"), m_ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"));
    text.replace(QStringLiteral("%FOLDER%"), folder());
    text.replace(QStringLiteral("%REALM%"), realm());
    // Started as root, httpd needs a user for its worker processes, and it must be the one that
    // giveToServer() makes the owner.
    text.replace(QStringLiteral("%USER%"), ::geteuid() == 0 ? QStringLiteral("User www-data\nGroup www-data") : QString());
    // Must fit the format written by passwordFile(), which looks at the same m_auth.
    text.replace(QStringLiteral("%AUTH%"), m_auth == Auth::Basic
                                               ? QStringLiteral("    AuthType Basic\n    AuthBasicProvider file")
                                               : QStringLiteral("    AuthType Digest\n    AuthDigestProvider file"));
    QString ssl;
    if (isHttps()) {
        // The block stands outside any virtual host, so the single port speaks HTTPS only.
        ssl = QStringLiteral("LoadModule ssl_module modules/mod_ssl.so\nSSLEngine on\nSSLCertificateFile \"%1\"\n"
                             "SSLCertificateKeyFile \"%2\"\nSSLSessionCache none")
                  .arg(m_certificateFile, m_keyFile);
    }
    text.replace(QStringLiteral("%SSL%"), ssl);
    // Anonymous access only lifts the demand for a login; the accounts are still written to the
    // password file.
    text.replace(QStringLiteral("%REQUIRE%"), m_anonymous ? QStringLiteral("Require all granted") : QStringLiteral("Require valid-user"));
    QString proxy;
    if (m_rest.isValid()) {
        // The exception for /webdav must come before the rule for /, because the first matching
        // ProxyPass wins. In the other order DAV requests would be passed on too.
        proxy = QStringLiteral("LoadModule proxy_module modules/mod_proxy.so\n"
                               "LoadModule proxy_http_module modules/mod_proxy_http.so\n"
                               "ProxyPass /webdav !\nProxyPass / %1\nProxyPassReverse / %1")
                    .arg(m_rest.toString());
    }
    text.replace(QStringLiteral("%PROXY%"), proxy);
    // httpd.conf is written only after the password file it refers to was written successfully.
    return writeFile(QStringLiteral("users"), passwordFile()) && writeFile(QStringLiteral("httpd.conf"), text.toUtf8());
}

QString ApacheWebDav::program() const
{
    return QStringLiteral(FD_APACHE_BIN);
}

QStringList ApacheWebDav::arguments() const
{
    // FOREGROUND keeps httpd from detaching, so the started process stays the server itself and
    // can be watched and stopped.
    return {QStringLiteral("-f"), filePath(QStringLiteral("httpd.conf")), QStringLiteral("-DFOREGROUND")};
}

bool ApacheWebDav::putFile(const QString &relativePath, const QByteArray &content) const
{
    const QString path = documentRoot() + QLatin1Char('/') + relativePath;
    // Each folder on the way is the server's, so that it can write into it.
    QString folderPath = documentRoot();
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Stops before the last part, which is the file name: for a/b/c.txt the folders a and a/b are
    // created, for c.txt none.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        folderPath += QLatin1Char('/') + parts.at(i);
        if (!QDir().mkpath(folderPath) || !giveToServer(folderPath))
            return false;
    }
    QFile file(path);
    // An existing file is replaced, and a write that stores fewer bytes than given counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        qWarning().noquote() << "ApacheWebDav: cannot write" << path << file.errorString();
        return false;
    }
    // Closing writes out buffered data, so the server finds the complete content once this
    // returns.
    file.close();
    return giveToServer(path);
}

QByteArray ApacheWebDav::fileContent(const QString &relativePath) const
{
    QFile file(documentRoot() + QLatin1Char('/') + relativePath);
    // A missing file and an empty one both give an empty array, so this cannot prove that a file
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<ApacheWebDav::AccessEntry> ApacheWebDav::accessLog() const
{
    QList<AccessEntry> entries;
    QFile file(filePath(QStringLiteral("access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The text after the last line break is empty and gives a single field, so it is skipped
        // here, as is a line that is not yet fully written.
        if (fields.size() < 5)
            continue;
        AccessEntry entry;
        // A line with PUT, 201, 512, 300 and /webdav/a.txt becomes a PUT answered with 201, with
        // 512 bytes received and 300 sent.
        entry.method = QString::fromLatin1(fields.at(0));
        entry.status = fields.at(1).toInt();
        entry.bytesIn = fields.at(2).toLongLong();
        entry.bytesOut = fields.at(3).toLongLong();
        entry.target = QString::fromUtf8(fields.at(4));
        entries << entry;
    }
    return entries;
}

QStringList ApacheWebDav::answeredRequests() const
{
    QStringList out;
    for (const AccessEntry &entry : accessLog()) {
        // A client often sends a request without credentials first and repeats it after the 401.
        // Leaving out the 401 entries lists a PUT answered with 401 and then 201 once, as "PUT
        // /webdav/a.txt".
        if (entry.status != 401)
            out << entry.method + QLatin1Char(' ') + entry.target;
    }
    return out;
}

bool ApacheWebDav::waitForAccessEntries(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The server logs a request only after answering it, so a client may be done before the line
    // is there. The whole log is read again in each round, 401 answers count as entries, and the
    // check comes before the deadline, so a timeout of 0 still looks once.
    while (accessLog().size() < count) {
        if (deadline.hasExpired())
            return false;
        // Lets a client living in this thread carry on with its requests; sleeping alone would
        // block it and the entries might never come.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}
