/*
 * Carries out a page's file operations inside two folder trees, the temporary and the persistent
 * root, and answers with strings that hold script expressions such as FileEntry.cast(...). A path
 * from the page first goes through confined, which follows links and refuses whatever ends outside
 * the roots; the operations then work on the resolved path. requestFileSystem sets
 * m_persistentRoot, and while that is empty only the temporary folder counts as a root. Copying
 * and moving share the checks in fileTarget and folderTarget, whose error text, when not empty,
 * goes straight to the error callback.
 */
#include "fileapi.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Exists before main: the plug-in list enables it for every page.
[[maybe_unused]] FileAPI *const s_fileApi = FileAPI::instance();

// fileError pastes these names unquoted behind "FileException.", so each has to be a bare script
// identifier: the first gives FileException.cast( FileException.NOT_FOUND_ERR ).
const char kNotFound[] = "NOT_FOUND_ERR";
const char kEncoding[] = "ENCODING_ERR";
const char kTypeMismatch[] = "TYPE_MISMATCH_ERR";
const char kPathExists[] = "PATH_EXISTS_ERR";
const char kNoModification[] = "NO_MODIFICATION_ALLOWED_ERR";
const char kInvalidModification[] = "INVALID_MODIFICATION_ERR";
const char kNotReadable[] = "NOT_READABLE_ERR";
const char kSyntax[] = "SYNTAX_ERR";

// Why a page's path or URL names no local file, or null.
const char *urlError(const QUrl &url)
{
    if (!url.isValid())
        return kEncoding;
    // Tells a malformed address (ENCODING_ERR) from a well-formed one of another scheme, such as
    // http (TYPE_MISMATCH_ERR).
    return url.scheme() == QLatin1String("file") ? nullptr : kTypeMismatch;
}

QString fileError(const char *name)
{
    return QStringLiteral("FileException.cast( FileException.") + QLatin1String(name) + QStringLiteral(" )");
}

// With the sizes that write and truncate answer beside an error.
QString fileError(const char *name, qint64 first, qint64 second)
{
    return fileError(name) + QStringLiteral(", ") + QString::number(first) + QStringLiteral(", ")
        + QString::number(second);
}

// A name or path inside an answer expression.
QString quoted(const QString &text)
{
    // This literal is part of an expression that callback quotes once more as a whole, so the name
    // is escaped twice and comes out intact when the page evaluates the expression.
    return CPlugin::stringLiteral(text, QLatin1Char('\''));
}

QString fileEntry(const QString &name, const QString &path)
{
    return QStringLiteral("FileEntry.cast( ") + quoted(name) + QStringLiteral(", ") + quoted(path)
        + QStringLiteral(" )");
}

QString directoryEntry(const QString &name, const QString &path)
{
    return QStringLiteral("DirectoryEntry.cast( ") + quoted(name) + QStringLiteral(", ") + quoted(path)
        + QStringLiteral(" )");
}

QString date(const QFileInfo &info)
{
    // Milliseconds since the epoch are what the script's Date constructor takes as a single
    // number, so no date format or time zone has to be agreed on.
    return QStringLiteral("new Date(") + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(')');
}

// The size goes out twice, as both values of the answer: 12 gives "12, 12".
QString sizePair(qint64 size)
{
    return QString::number(size) + QStringLiteral(", ") + QString::number(size);
}

QString folderName(const QString &path)
{
    return QDir(path).dirName();
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/a", whose only slash is at 0, and "/" both give "/", so climbing stops
    // at the top.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// path as the file system resolves it: every existing link followed, "." and ".." applied to the
// real folders; a missing tail is kept as written. Empty for a link that leads nowhere (a dangling
// link would let a write land wherever it points).
QString realPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // A relative path is taken from the process's current folder.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    QString current = QStringLiteral("/");
    // Skipping empty parts drops doubled and trailing slashes, so "/a//b/" resolves to "/a/b" and
    // can be compared as text.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        // Applied to what has been resolved so far, not to the written text: where /a/l links to
        // /x/y, "/a/l/../f" becomes /x/f, as the system would open it, and not /a/f.
        if (part == QLatin1String("..")) {
            current = parentOf(current);
            continue;
        }
        QString next = current == QLatin1String("/") ? current + part : current + QLatin1Char('/') + part;
        const QFileInfo info(next);
        if (info.isSymLink()) {
            // canonicalFilePath follows a whole chain of links and is empty when the end is
            // missing. That separates a dangling link, which is refused, from a plain name that
            // does not exist yet, which is kept.
            next = info.canonicalFilePath();
            if (next.isEmpty())
                return QString();
        }
        current = next;
    }
    return current;
}

bool within(const QString &path, const QString &folder)
{
    // The added slash makes the match end at a folder name: /r/ab is not within /r/a. "/" already
    // ends in one. A folder counts as within itself.
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// Entries as a page lists them: no "." and "..", nothing hidden, folders and files together.
QFileInfoList listing(const QDir &dir)
{
    // System also brings in links whose target is gone, sockets and devices, so that rmDir can
    // clear them from a folder.
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                             QDir::Name | QDir::IgnoreCase);
}
} // namespace

FileAPI *FileAPI::instance()
{
    // Made at the first call, so the initialiser of s_fileApi can use it before main.
    static FileAPI *plugin = new FileAPI;
    return plugin;
}

FileAPI::FileAPI()
    : CPlugin(QStringLiteral("com.cordova.File"))
{
}

QString FileAPI::temporaryRootPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/temporary");
}

// Pages of several origins reach this folder: it is the user's own and closed to everyone else,
// never the shared temporary folder, where other programs and users keep their files. Made on first
// use; a folder found there is used only when it is a real folder of this user's.
bool FileAPI::makeTemporaryRoot()
{
    const QString path = temporaryRootPath();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    // lstat looks at the entry itself: a link under this name is seen as a link and fails the
    // S_ISDIR test below, even when it leads to a folder.
    if (::lstat(encoded.constData(), &status) != 0) {
        // EEXIST is no failure, since another process may have made the folder after the first
        // lstat. The second lstat fills status in either case, so the checks below also judge a
        // folder that appeared in between.
        if (!QDir().mkpath(parentOf(path)) || (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST)
            || ::lstat(encoded.constData(), &status) != 0) {
            qWarning().noquote() << "FileAPI: the temporary folder" << path << "cannot be made";
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        qWarning().noquote() << "FileAPI: refused the temporary folder" << path << "- it is no folder of this user's";
        return false;
    }
    // The mask takes in the set-id and sticky bits too, so any mode other than exactly 0700 is
    // reset: a folder found with 0755 is closed here. The owner test has to come first, because
    // this changes the folder.
    if ((status.st_mode & 07777) != S_IRWXU && ::chmod(encoded.constData(), S_IRWXU) != 0) {
        qWarning().noquote() << "FileAPI: the temporary folder" << path << "cannot be closed to others";
        return false;
    }
    return true;
}

QString FileAPI::persistentRootPath()
{
    return QDir::homePath() + QStringLiteral("/MyDocs/persistent");
}

const QMap<QString, QString> &FileAPI::mimeTypes()
{
    static const QMap<QString, QString> map = createMimeTypeMap();
    return map;
}

QMap<QString, QString> FileAPI::createMimeTypeMap()
{
    return {
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("js"), QStringLiteral("text/javascript")},
        {QStringLiteral("xml"), QStringLiteral("text/xml")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
    };
}

QStringList FileAPI::roots() const
{
    // The roots are resolved in the same way as the paths compared with them. If the home folder
    // is reached through a link, an unresolved root would match none of its own files.
    QStringList list {realPath(temporaryRootPath())};
    if (!m_persistentRoot.isEmpty())
        list.append(realPath(m_persistentRoot));
    // An empty root must not stay in the list: within would then look for the prefix "/" and
    // accept every absolute path.
    list.removeAll(QString());
    return list;
}

// Gives the resolved path when it lies in one of the roots, else an empty string, which callers
// must treat as a refusal. The path need not exist: for a file still to be made, the result is its
// real folder plus the name as written.
QString FileAPI::confined(const QString &path) const
{
    const QString real = realPath(path);
    if (real.isEmpty())
        return QString();
    for (const QString &root : roots()) {
        if (within(real, root))
            return real;
    }
    qWarning() << "FileAPI: refused a path outside the file systems:" << path;
    return QString();
}

bool FileAPI::isRoot(const QString &realPath) const
{
    // A plain text comparison with resolved roots, so the argument has to be resolved already, as
    // confined returns it.
    return roots().contains(realPath);
}

bool FileAPI::isPersistentRoot(const QString &real) const
{
    return !m_persistentRoot.isEmpty() && real == realPath(m_persistentRoot);
}

void FileAPI::requestFileSystem(int scId, int ecId, unsigned short p_type, qulonglong p_size)
{
    // Set whatever type is asked for: from here on roots() includes the persistent folder, and
    // confined accepts paths in it.
    m_persistentRoot = persistentRootPath();
    // The size is only compared, nothing is reserved: 9999 passes and 10000 gets the quota error.
    if (p_size > 9999) {
        callback(ecId, QStringLiteral("FileException.cast( FileException.QUOTA_EXCEEDED_ERR)"));
        return;
    }
    if (p_type == 0) {
        if (!makeTemporaryRoot()) {
            callback(ecId, fileError(kNotFound));
            return;
        }
        const QString temp = QDir(temporaryRootPath()).absolutePath();
        callback(scId, QStringLiteral("FileSystem.cast( 'temporary', ") + quoted(folderName(temp))
                     + QStringLiteral(", ") + quoted(temp) + QStringLiteral(")"));
        return;
    }
    if (!QDir(m_persistentRoot).exists()) {
        // mkdir makes a single level, so "MyDocs" has to be there already.
        const bool made = QDir(QDir::homePath() + QStringLiteral("/MyDocs")).mkdir(QStringLiteral("persistent"));
        qDebug() << "FileAPI: creating the persistent root" << m_persistentRoot << made;
    }
    if (p_type == 1) {
        callback(scId, QStringLiteral("FileSystem.cast( 'persistent', 'persistent', ") + quoted(m_persistentRoot)
                     + QStringLiteral(")"));
        return;
    }
    callback(ecId, fileError(kSyntax));
}

void FileAPI::resolveLocalFileSystemURL(int scId, int ecId, QString p_url)
{
    // Accepts both a "file:" URL and a bare absolute path, which fromUserInput turns into one. A
    // bare name such as notes.txt is read as a web address and ends in TYPE_MISMATCH_ERR.
    const QUrl url = QUrl::fromUserInput(p_url);
    if (const char *error = urlError(url)) {
        callback(ecId, fileError(error));
        return;
    }
    // Escapes are decoded before the path is confined: "%20" finds a name with a space, and an
    // escaped ".." is resolved like a plain one.
    const QString real = confined(url.path(QUrl::FullyDecoded));
    const QFileInfo info(real);
    if (real.isEmpty() || !info.exists()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    if (info.isDir())
        callback(scId, directoryEntry(folderName(real), real));
    else
        callback(scId, fileEntry(info.fileName(), real));
}

void FileAPI::getDirectory(int scId, int ecId, QString p_path, QVariantMap p_options)
{
    getEntry(scId, ecId, p_path, p_options, true);
}

void FileAPI::getFile(int scId, int ecId, QString p_path, QVariantMap p_options)
{
    getEntry(scId, ecId, p_path, p_options, false);
}

// Without create, the entry must exist and be of the kind asked for. With create, an entry of that
// kind is returned as it is, unless exclusive is set, and a missing one is made. If an entry of
// the other kind stands there, nothing is made, and the check after the attempt answers
// NO_MODIFICATION_ALLOWED_ERR.
void FileAPI::getEntry(int scId, int ecId, const QString &path, const QVariantMap &options, bool folder)
{
    const bool create = options.value(QStringLiteral("create")).toBool();
    const bool exclusive = options.value(QStringLiteral("exclusive")).toBool();
    // Tested apart from the URL check below, which would let an absolute path with a colon, such
    // as "/a:b", pass as a local file.
    if (path.contains(QLatin1Char(':'))) {
        callback(ecId, fileError(kEncoding));
        return;
    }
    if (const char *error = urlError(QUrl::fromUserInput(path))) {
        callback(ecId, fileError(error));
        return;
    }
    const QString real = confined(path);
    if (real.isEmpty()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    QFileInfo info(real);
    // A folder asked for as a file, or a file as a folder.
    if (!create && info.exists() && info.isDir() != folder) {
        callback(ecId, fileError(kTypeMismatch));
        return;
    }
    const bool present = folder ? info.isDir() : info.isFile();
    if (present && create && exclusive) {
        callback(ecId, fileError(kPathExists));
        return;
    }
    if (!present) {
        if (!create) {
            callback(ecId, fileError(kNotFound));
            return;
        }
        if (folder) {
            // Only the last level is made: if the parent folder is missing, the check below
            // reports the failure.
            QDir(parentOf(real)).mkdir(info.fileName());
        } else if (!info.exists()) {
            // Opening for writing would empty an existing file, so this is reached only when
            // nothing stands at the path. Opening and closing leaves an empty file behind.
            QFile made(real);
            if (made.open(QIODevice::WriteOnly))
                made.close();
        }
        // QFileInfo keeps what it read before the creation; without the refresh the new entry
        // would still look missing. The disk decides here, not the result of mkdir or open.
        info.refresh();
        if (folder ? !info.isDir() : !info.isFile()) {
            callback(ecId, fileError(kNoModification));
            return;
        }
    }
    callback(scId, folder ? directoryEntry(folderName(real), real) : fileEntry(info.fileName(), real));
}

void FileAPI::getParent(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    if (real.isEmpty() || !QFileInfo::exists(real)) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    // A file system's root is its own parent; above it lies nothing a page may see.
    if (isRoot(real)) {
        callback(scId, directoryEntry(folderName(real), real));
        return;
    }
    // real lies below a root at this point, so its parent is still inside the same file system.
    QDir dir(real);
    if (!dir.cdUp()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    callback(scId, directoryEntry(dir.dirName(), dir.absolutePath()));
}

void FileAPI::getMetadata(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    const QFileInfo info(real);
    if (real.isEmpty() || !info.exists()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    callback(scId, QStringLiteral("Metadata.cast( ") + date(info) + QStringLiteral(" )"));
}

void FileAPI::file(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    const QFileInfo info(real);
    if (real.isEmpty() || !info.exists()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    callback(scId, QStringLiteral("File.cast( ") + quoted(info.fileName()) + QStringLiteral(", ") + quoted(real)
                 + QStringLiteral(", 'unknown/unknown', ") + date(info) + QStringLiteral(", ")
                 + QString::number(info.size()) + QStringLiteral(" )"));
}

void FileAPI::readEntries(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    if (real.isEmpty() || !QFileInfo(real).isDir()) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    QStringList entries;
    for (const QFileInfo &entry : listing(QDir(real))) {
        // Folders are listed with a trailing slash, unlike the paths in the other directory
        // answers: a folder sub in /r is given as '/r/sub/'. An empty folder answers "new
        // Array()".
        const QString path = real + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            entries.append(QStringLiteral("DirectoryEntry.cast(") + quoted(entry.fileName()) + QLatin1Char(',')
                           + quoted(path + QLatin1Char('/')) + QLatin1Char(')'));
        else
            entries.append(QStringLiteral("FileEntry.cast(") + quoted(entry.fileName()) + QLatin1Char(',')
                           + quoted(path) + QLatin1Char(')'));
    }
    callback(scId, QStringLiteral("new Array(") + entries.join(QLatin1Char(',')) + QLatin1Char(')'));
}

void FileAPI::readAsText(int scId, int ecId, QString p_path)
{
    read(scId, ecId, p_path, false);
}

void FileAPI::readAsDataURL(int scId, int ecId, QString p_path)
{
    read(scId, ecId, p_path, true);
}

// Both forms send the content as Base64 in single quotes. The text form holds nothing else, so its
// reader has to decode it; the data URL form puts "data:", the type and ";base64," in front.
void FileAPI::read(int scId, int ecId, const QString &path, bool dataUrl)
{
    // Such an address names no path here; tested first, it gets NOT_READABLE_ERR instead of the
    // NOT_FOUND_ERR that confined would lead to.
    if (dataUrl && path.startsWith(QLatin1String("content:"))) {
        callback(ecId, fileError(kNotReadable));
        return;
    }
    const QString real = confined(path);
    if (real.isEmpty() || !QFileInfo::exists(real)) {
        callback(ecId, fileError(kNotFound));
        return;
    }
    QFile file(real);
    // Opening a folder fails as well, so a folder is answered with NOT_READABLE_ERR.
    if (!file.open(QIODevice::ReadOnly)) {
        callback(ecId, fileError(kNotReadable));
        return;
    }
    // The answer holds the file about four times over (Base64, text, script, the page's string):
    // beyond this a page could exhaust the program's memory.
    if (file.size() > FileAPI::kReadLimit) {
        qWarning() << "FileAPI: refused to read" << file.size() << "bytes, more than" << FileAPI::kReadLimit;
        callback(ecId, fileError(kNotReadable));
        return;
    }
    // Every 3 bytes become 4 characters, so 3000 bytes are answered as 4000.
    const QByteArray base64 = file.readAll().toBase64();
    file.close();
    QString answer;
    if (dataUrl) {
        // A suffix that is not in the table gives an empty type, and the answer then starts with
        // "data:;base64,".
        const QString mime = mimeTypes().value(QFileInfo(real).completeSuffix());
        answer.reserve(base64.size() + mime.size() + 16);
        answer = QStringLiteral("'data:") + mime + QStringLiteral(";base64,");
    } else {
        answer.reserve(base64.size() + 2);
        answer = QStringLiteral("'");
    }
    // The Base64 alphabet has neither quotes nor backslashes, so this goes between the quotes
    // without passing through quoted().
    answer += QLatin1String(base64);
    answer += QLatin1Char('\'');
    callback(scId, answer);
}

void FileAPI::write(int scId, int ecId, QString p_path, qulonglong p_position, QString p_data)
{
    // What is written stays out of the log: pages write the user's own content.
    qDebug() << "FileAPI::write(int, int, QString, qulonglong, QString)" << p_path << p_position << p_data.size()
             << "characters";
    const QString real = confined(p_path);
    if (real.isEmpty()) {
        callback(ecId, fileError(kNoModification, 0, 0));
        return;
    }
    QFile file(real);
    // A missing file is made empty first. This fails when its folder does not exist, and the
    // isFile test below then answers NOT_FOUND_ERR, as it does for a folder.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    if (!QFileInfo(real).isFile()) {
        callback(ecId, fileError(kNotFound, 0, 0));
        return;
    }
    // ReadWrite keeps the existing content, where WriteOnly would empty the file before the seek.
    if (!file.open(QIODevice::ReadWrite)) {
        callback(ecId, fileError(kNoModification) + QStringLiteral(", 0, ") + QString::number(file.size()));
        return;
    }
    // Positions and sizes count UTF-8 bytes, not characters: "é" moves the end by 2.
    const QByteArray bytes = p_data.toUtf8();
    // The limit is tested before the cast, because a larger value would turn into a negative
    // offset.
    if (p_position > qulonglong(std::numeric_limits<qint64>::max()) || !file.seek(qint64(p_position))) {
        file.close();
        callback(ecId, fileError(kInvalidModification) + QStringLiteral(", 0, ") + QString::number(file.size()));
        return;
    }
    file.write(bytes);
    file.flush();
    file.close();
    // A write inside the file ends it after the written text; one at the start keeps the rest.
    if (p_position != 0 && !file.resize(qint64(p_position) + bytes.size())) {
        callback(ecId, fileError(kNoModification, file.size(), file.size()));
        return;
    }
    // Asked of the file system afresh after the file is closed, so the answer is the size on disk.
    callback(scId, sizePair(QFileInfo(real).size()));
}

void FileAPI::truncate(int scId, int ecId, QString p_path, qulonglong p_size)
{
    const QString real = confined(p_path);
    if (real.isEmpty()) {
        callback(ecId, fileError(kNoModification, 0, 0));
        return;
    }
    QFile file(real);
    if (!file.exists()) {
        callback(ecId, fileError(kNotFound, 0, 0));
        return;
    }
    // As in write, the limit comes before the cast. resize works both ways: a p_size above the
    // present size lengthens the file. On failure the answer carries the size the file still has.
    if (p_size > qulonglong(std::numeric_limits<qint64>::max()) || !QFileInfo(real).isFile()
        || !file.resize(qint64(p_size))) {
        callback(ecId, fileError(kNoModification, file.size(), file.size()));
        return;
    }
    callback(scId, sizePair(qint64(p_size)));
}

void FileAPI::remove(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    const QFileInfo info(real);
    // A root is refused even when it is empty, since later paths are checked against it.
    if (real.isEmpty() || !info.exists() || isRoot(real)) {
        callback(ecId, fileError(kNoModification));
        return;
    }
    // rmdir takes only an empty folder; one with entries stays and gets INVALID_MODIFICATION_ERR.
    // removeRecursively is the call for those.
    const bool removed = info.isDir() ? QDir().rmdir(real) : QFile::remove(real);
    // Empty data makes the success callback run without arguments.
    if (removed)
        callback(scId, QString());
    else
        callback(ecId, fileError(kInvalidModification));
}

void FileAPI::removeRecursively(int scId, int ecId, QString p_path)
{
    const QString real = confined(p_path);
    if (real.isEmpty() || !rmDir(QDir(real))) {
        callback(ecId, fileError(kNoModification));
        return;
    }
    callback(scId, QString());
}

// Works depth first, because a folder can go only once it is empty. The first failure stops it,
// and what was deleted until then stays deleted. The root test runs at every level, and a folder
// that is already gone counts as removed.
bool FileAPI::rmDir(const QDir &dir) const
{
    const QString path = dir.absolutePath();
    if (isRoot(path))
        return false;
    if (!dir.exists())
        return true;
    for (const QFileInfo &entry : listing(dir)) {
        // A link goes, never what it leads to: that may lie outside the file systems.
        const bool removed = entry.isDir() && !entry.isSymLink() ? rmDir(QDir(entry.absoluteFilePath()))
                                                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    // Whatever listing leaves out, such as a hidden file, keeps the folder in place and makes the
    // result false.
    return QDir().rmdir(path);
}

// Works out source and target for copyFile and moveFile without touching the disk. Callers look at
// error first: the other fields count only when it is empty.
FileAPI::FileTarget FileAPI::fileTarget(const QString &sourceFile, const QString &destinationParentDir,
                                        const QString &newName) const
{
    FileTarget target;
    const QString folder = confined(destinationParentDir);
    if (folder.isEmpty()) {
        target.error = fileError(kInvalidModification);
        return target;
    }
    if (!QFileInfo(folder).isDir()) {
        target.error = fileError(kNotFound);
        return target;
    }
    target.name = newName.isEmpty() ? QFileInfo(sourceFile).fileName() : newName;
    const QString path = folder + QLatin1Char('/') + target.name;
    if (!QUrl::fromUserInput(path).isValid() || path.contains(QLatin1Char(':'))) {
        target.error = fileError(kEncoding);
        return target;
    }
    target.source = confined(sourceFile);
    // The new name comes from the page and may hold "../" or be the name of a link, so the joined
    // path is confined again although its folder already was.
    target.path = confined(path);
    if (target.source.isEmpty() || target.path.isEmpty())
        target.error = fileError(kInvalidModification);
    return target;
}

// Calls exactly one of the two callbacks, whatever the outcome. The result tells moveFile whether
// the source may go.
bool FileAPI::copyFile(int scId, int ecId, QString sourceFile, QString destinationParentDir, QString newName)
{
    const FileTarget target = fileTarget(sourceFile, destinationParentDir, newName);
    if (!target.error.isEmpty()) {
        callback(ecId, target.error);
        return false;
    }
    // QFile::copy does not overwrite, so an existing target ends in INVALID_MODIFICATION_ERR.
    if (!QFileInfo(target.source).isFile() || !QFile::copy(target.source, target.path)) {
        callback(ecId, fileError(kInvalidModification));
        return false;
    }
    callback(scId, fileEntry(target.name, target.path));
    return true;
}

void FileAPI::moveFile(int scId, int ecId, QString sourceFile, QString destinationParentDir, QString newName)
{
    const FileTarget target = fileTarget(sourceFile, destinationParentDir, newName);
    if (!target.error.isEmpty()) {
        callback(ecId, target.error);
        return;
    }
    // An existing file at the target is replaced; otherwise the move is a copy followed by a
    // removal. A file moved onto itself also takes the second way, where copyFile refuses the
    // existing target and the file stays.
    if (QFileInfo::exists(target.path) && target.path != target.source) {
        // The order matters: the source is checked before the target is deleted, and the target
        // has to go because QFile::rename does not overwrite.
        if (!QFileInfo(target.source).isFile() || !QFile::remove(target.path)
            || !QFile::rename(target.source, target.path)) {
            callback(ecId, fileError(kInvalidModification));
            return;
        }
        callback(scId, fileEntry(target.name, target.path));
        return;
    }
    // copyFile has answered the page by the time it returns, so neither outcome may call a
    // callback again.
    if (!copyFile(scId, ecId, target.source, parentOf(target.path), target.name)) {
        qDebug() << "unable to copy the file, ecID is callbacked by copyFile";
        return;
    }
    // Reached only after a successful copy, so a failed one leaves the source in place.
    if (!isRoot(target.source))
        QFile::remove(target.source);
}

// Shared by copyDir and moveDir. Since within also holds for equal paths, a folder cannot be put
// in its own place: /r/a into /r without a new name gives /r/a and is refused, as is /r/a into
// /r/a/b, which gives /r/a/b/a.
FileAPI::FileTarget FileAPI::folderTarget(const QString &sourceFolder, const QString &destFolder,
                                          const QString &newName) const
{
    FileTarget target;
    target.source = confined(sourceFolder);
    const QString folder = confined(destFolder);
    target.name = newName.isEmpty() ? folderName(target.source) : newName;
    // A refused folder is empty and must not be joined, or the target would become "/name" at the
    // top of the disk.
    target.path = folder.isEmpty() ? QString() : confined(folder + QLatin1Char('/') + target.name);
    // A target inside the source would take in its own copy without end.
    if (target.source.isEmpty() || target.path.isEmpty() || QFileInfo(target.path).isFile()
        || within(target.path, target.source) || target.source == folder)
        target.error = fileError(kInvalidModification);
    return target;
}

void FileAPI::copyDir(int scId, int ecId, QString sourceFolder, QString destFolder, QString newName)
{
    const FileTarget target = folderTarget(sourceFolder, destFolder, newName);
    // Unlike moveDir, a copy accepts no existing folder as its target, not even an empty one.
    if (!target.error.isEmpty() || QFileInfo(target.path).isDir()) {
        callback(ecId, target.error.isEmpty() ? fileError(kInvalidModification) : target.error);
        return;
    }
    // The folder is made inside the log statement; copyFolder makes it too if it is missing.
    qDebug() << "mkdir" << QDir().mkdir(target.path);
    if (!copyFolder(target.source, target.path)) {
        callback(ecId, fileError(kInvalidModification));
        return;
    }
    callback(scId, directoryEntry(target.name, target.path));
}

void FileAPI::moveDir(int scId, int ecId, QString sourceFolder, QString destFolder, QString newName)
{
    const FileTarget target = folderTarget(sourceFolder, destFolder, newName);
    if (!target.error.isEmpty()) {
        callback(ecId, target.error);
        return;
    }
    if (QFileInfo(target.path).isDir() && target.path != target.source) {
        // rmdir doubles as the test for emptiness: a target folder with entries stays, and the
        // move is refused.
        if (!QDir().rmdir(target.path)) {
            callback(ecId, fileError(kInvalidModification));
            return;
        }
        qDebug() << "empty folder rmed";
    }
    if (!copyFolder(target.source, target.path)) {
        qDebug() << "unable to copy dirs" << "FileAPI::moveDir" << sourceFolder << destFolder << newName;
        callback(ecId, fileError(kInvalidModification));
        return;
    }
    qDebug() << "rming src dir if src-> dest copy success";
    rmDir(QDir(target.source));
    callback(scId, directoryEntry(target.name, target.path));
}

bool FileAPI::copyFolder(const QString &src, const QString &dest) const
{
    const QDir source(src);
    if (!source.exists())
        return false;
    // A folder that is already there is filled as it stands; files in it are kept, because
    // QFile::copy does not overwrite.
    if (!QDir(dest).exists())
        QDir().mkpath(dest);
    for (const QFileInfo &entry : listing(source)) {
        // Links to folders are not followed (one may lead back up the tree), nor links that lead
        // out of the file systems.
        if (entry.isSymLink() && (entry.isDir() || confined(entry.absoluteFilePath()).isEmpty()))
            continue;
        // A link to a file inside the roots gets this far and is copied as a regular file with the
        // content it leads to.
        const QString target = dest + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.absoluteFilePath(), target);
        else
            QFile::copy(entry.absoluteFilePath(), target);
    }
    return true;
}
