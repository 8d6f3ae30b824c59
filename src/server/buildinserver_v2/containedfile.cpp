#include "containedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Caches stay small: a server serves a few folders, and pages a modest set of names.
constexpr int kMaxCached = 512;

struct Folder
{
    QString real;
    dev_t device = 0;
    ino_t inode = 0;
};

QMutex s_folderLock;
QHash<QString, Folder> s_folders;

// A file found inside its folder, known by what changes whenever it is written, renamed, linked or
// replaced: its device, inode and status change time; and kept open.
struct Verified
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed {};
    QString real;
    ContainedFile::Descriptor fd;
    QByteArray content;
};
// Files kept open, at most: a few pages' scripts and pictures, well below the descriptors'
// limit the connections share.
constexpr int kMaxOpenKept = 32;

QMutex s_verifiedLock;
QHash<QString, Verified> s_verified;

bool sameFile(const Verified &known, const struct stat &status)
{
    return known.device == status.st_dev && known.inode == status.st_ino
        && known.changed.tv_sec == status.st_ctim.tv_sec && known.changed.tv_nsec == status.st_ctim.tv_nsec;
}

// The bytes of a small file that has stood unchanged for over a second, else null (larger, younger,
// not read whole). A write during or after the read then gives the file a later status change time,
// which the next request's look-up sees; a younger file could be written within the same tick of the
// clock that stamps it, unseen.
QByteArray settledContent(int fd, const struct stat &status)
{
    if (status.st_size > ContainedFile::kKeptContentBytes)
        return QByteArray();
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || status.st_ctim.tv_sec + 1 >= now.tv_sec)
        return QByteArray();
    QByteArray content(int(status.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t got = ::pread(fd, content.data() + done, size_t(content.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return QByteArray();
        done += got;
    }
    // An empty file has no bytes to keep, yet is read whole.
    if (content.isEmpty())
        content = QByteArray("");
    return content;
}

QMutex s_typeLock;
QHash<QString, QByteArray> s_types;

// The real path of the folder root names now: the one looked up before while root still names the
// same folder, else looked up again (lookAgain forces that). Empty when root names no folder.
QString realFolder(const QString &root, bool lookAgain)
{
    struct stat status;
    if (::stat(QFile::encodeName(root).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QString();
    {
        QMutexLocker lock(&s_folderLock);
        const auto found = s_folders.constFind(root);
        if (!lookAgain && found != s_folders.constEnd() && found->device == status.st_dev
            && found->inode == status.st_ino)
            return found->real;
    }
    const QString real = QFileInfo(root).canonicalFilePath();
    QMutexLocker lock(&s_folderLock);
    if (s_folders.size() >= kMaxCached)
        s_folders.clear();
    s_folders.insert(root, Folder {real, status.st_dev, status.st_ino});
    return real;
}

bool isInside(const QString &real, const QString &folder)
{
    if (folder.isEmpty() || real.isEmpty())
        return false;
    return folder == QLatin1String("/")
        || (real.startsWith(folder) && real.size() > folder.size() && real.at(folder.size()) == QLatin1Char('/'));
}

// The path the system opened the descriptor by; empty when it cannot tell.
QString descriptorPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || length >= ssize_t(sizeof target) || target[0] != '/')
        return QString();
    return QFile::decodeName(QByteArray(target, int(length)));
}

} // namespace

ContainedFile::Opened ContainedFile::open(const QString &root, const QString &path)
{
    if (root.isEmpty() || path.isEmpty() || root.contains(QChar(0)) || path.contains(QChar(0)))
        return Opened();
    const QByteArray name = QFile::encodeName(path);
    const QString key = root + QChar(0) + path;
    // Opening a device or a pipe may do something by itself: only what is a regular file now is
    // opened, and the descriptor is checked again below.
    struct stat before;
    if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode)) {
        // A file removed is not held open.
        QMutexLocker lock(&s_verifiedLock);
        s_verified.remove(key);
        return Opened();
    }
    const auto served = [](Descriptor fd, const struct stat &status, const QString &real, const QByteArray &content) {
        return Opened {std::move(fd), qint64(status.st_size), qint64(status.st_mtim.tv_sec), real, content};
    };

    // The same file as last time, untouched since it was found inside: it still is.
    {
        QMutexLocker lock(&s_verifiedLock);
        const auto found = s_verified.constFind(key);
        if (found != s_verified.constEnd() && sameFile(*found, before)) {
            if (!found->content.isNull() || before.st_size > kKeptContentBytes)
                return served(found->fd, before, found->real, found->content);
            // A file too young to keep its bytes when it was found: they may be kept now.
            const QByteArray content = settledContent(*found->fd, before);
            s_verified[key].content = content;
            return served(found->fd, before, found->real, content);
        }
    }
    int number;
    do {
        number = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (number < 0 && errno == EINTR);
    if (number < 0)
        return Opened();
    const Descriptor fd(new int(number), [](const int *held) {
        ::close(*held);
        delete held;
    });
    struct stat status;
    // A file removed meanwhile has no links left.
    if (::fstat(number, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0)
        return Opened();
    QString real = descriptorPath(number);
    if (real.isEmpty()) {
        // Without /proc: the path resolved, and the file it names now must be the one opened.
        real = QFileInfo(path).canonicalFilePath();
        struct stat named;
        if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &named) != 0 || named.st_dev != status.st_dev
            || named.st_ino != status.st_ino)
            real.clear();
    }
    if (!isInside(real, realFolder(root, false)) && !isInside(real, realFolder(root, true)))
        return Opened();
    QMutexLocker lock(&s_verifiedLock);
    if (s_verified.size() >= kMaxOpenKept)
        s_verified.clear();
    const QByteArray content = settledContent(number, status);
    s_verified.insert(key, Verified {status.st_dev, status.st_ino, status.st_ctim, real, fd, content});
    return served(fd, status, real, content);
}

QByteArray ContainedFile::contentType(const QString &realPath)
{
    // The database matches the name alone, and it does not change while the program runs.
    const QString name = realPath.mid(realPath.lastIndexOf(QLatin1Char('/')) + 1);
    {
        QMutexLocker lock(&s_typeLock);
        const auto found = s_types.constFind(name);
        if (found != s_types.constEnd())
            return *found;
    }
    const QByteArray type = QMimeDatabase().mimeTypeForFile(realPath, QMimeDatabase::MatchExtension).name().toLatin1();
    QMutexLocker lock(&s_typeLock);
    if (s_types.size() >= kMaxCached)
        s_types.clear();
    s_types.insert(name, type);
    return type;
}
