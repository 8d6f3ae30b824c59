/*
 * Works out where a signed-in user's files live on disk, creates those folders, and offers pages
 * small helpers for head images, file sizes, icons and saving a picture. Folder paths are built
 * from the current SoftPhoneManager values on each call, so they follow a change of account. An
 * unsafe or refused path travels through the helpers as an empty string, which callers have to
 * test before using it. One shared object is registered by the first constructor that runs,
 * whether a page or getInstance triggered it.
 */
#include "filemanager.h"

#include "common/filedialogs.h"
#include "common/logredact.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <limits>

FileManager *FileManager::s_instance = nullptr;

namespace {
const QString kManImage = QStringLiteral("qrc:/images/image_man.png");
const QString kWomanImage = QStringLiteral("qrc:/images/image_woman.png");
const qint64 kMiB = 1048576;

// Qt derives this location from the application and organisation names, so changing either one
// moves the user folders built on it.
QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

QString defaultProfileSipDomain()
{
    return PhoneSettings::instance()->getDefaultProfileConfig().sipServer.domain;
}
} // namespace

// Pages may create their own objects of the type; the shared one is the first and stays.
FileManager::FileManager(QObject *parent)
    : QObject(parent)
{
    if (!s_instance)
        s_instance = this;
}

FileManager::~FileManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

FileManager *FileManager::getInstance()
{
    // The constructor stores the new object in s_instance itself, which is why the result of new
    // is not kept here. After the shared object is destroyed, the next call creates another.
    if (!s_instance)
        new FileManager(nullptr);
    return s_instance;
}

// An empty component passes, because joinUserLevels leaves empty levels out. Separators are
// refused so that one value can't add levels of its own, and the dot names so that it can't climb
// out of the root.
bool FileManager::isSafePathComponent(const QString &component)
{
    if (component == QLatin1String(".") || component == QLatin1String(".."))
        return false;
    return !component.contains(QLatin1Char('/')) && !component.contains(QLatin1Char('\\'))
        && !component.contains(QChar(0));
}

bool FileManager::isSafeFileBaseName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z+@._-]{1,64}$"));
    // Both dot names consist of characters the pattern allows, so they need their own test.
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
}

// The match is exact: "B" gives the man image, while an empty text or "b" gives the woman image.
QString FileManager::defaultHeadImage(const QString &sexTxt)
{
    return sexTxt == QLatin1String("B") ? kManImage : kWomanImage;
}

// With root "/data" and levels "a", "" and "100" the result is "/data/a/100". A single unsafe
// level empties the whole result rather than being dropped, since a shortened path could be
// another user's folder.
QString FileManager::joinUserLevels(const QString &root, const QStringList &levels)
{
    QString path = root;
    for (const QString &level : levels) {
        if (!isSafePathComponent(level)) {
            qWarning() << "Refusing a user folder with an unsafe level:" << level;
            return QString();
        }
        if (!level.isEmpty())
            path += QLatin1Char('/') + level;
    }
    return path;
}

// The fallback matters while the domain setting is empty: getUserStandardPath then uses the
// default profile's SIP domain, whereas callers passing false get a path without that level. The
// two can therefore name different folders.
QString FileManager::userFolder(bool profileDomainFallback)
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    QString domain = SoftPhoneManager::s_value(QStringLiteral("domain")).toString();
    if (domain.isEmpty() && profileDomainFallback)
        domain = defaultProfileSipDomain();
    return joinUserLevels(dataLocation(), {config->getLiveAddress(), domain, config->getPhone()});
}

QString FileManager::sharedFolder()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString domain = SoftPhoneManager::s_value(QStringLiteral("domain")).toString();
    return joinUserLevels(dataLocation(), {config->getAppName(), config->getLiveAddress(), domain, config->getPhone()});
}

bool FileManager::ensureFolder(const QString &path)
{
    // QDir takes an empty path as the current directory, which would count as existing and hide a
    // refused path.
    if (path.isEmpty())
        return false;
    if (QDir(path).exists())
        return true;
    if (QDir().mkpath(path)) {
        qDebug() << "Make user file path successfully ,path is " << path;
        return true;
    }
    qWarning() << "Make user file path failed, path is " << path;
    return false;
}

// Only composes the path; the folder is not created here.
QString FileManager::getAppStandardPath()
{
    return dataLocation() + QStringLiteral("/userFile");
}

QString FileManager::getUserStandardPath()
{
    const QString path = userFolder(true);
    if (path.isEmpty())
        return QString();
    if (QDir(path).exists()) {
        qDebug() << "User file path already exist: " << path;
        return path;
    }
    return ensureFolder(path) ? path : QString();
}

// A refused folder clears file_path, but a failed creation leaves the attempted path in it.
// Callers must go by the returned bool, not by whether file_path is filled.
bool FileManager::ensureSubFolder(const QString &folder, QString &file_path, const QString &file_suffix)
{
    if (folder.isEmpty()) {
        file_path.clear();
        return false;
    }
    file_path = file_suffix.isEmpty() ? folder : folder + QLatin1Char('/') + file_suffix;
    return ensureFolder(file_path);
}

bool FileManager::getUserPath(QString &file_path, QString file_suffix)
{
    return ensureSubFolder(userFolder(false), file_path, file_suffix);
}

bool FileManager::getUserSharedPath(QString &file_path, QString file_suffix)
{
    return ensureSubFolder(sharedFolder(), file_path, file_suffix);
}

QString FileManager::packagePlatformPath(QString file_path)
{
    // A bare scheme names no file, so it is treated like an empty path.
    if (file_path.isEmpty() || file_path == QLatin1String("file://") || file_path == QLatin1String("file:///"))
        return kManImage;
    if (file_path.startsWith(QLatin1String("qrc:")))
        return file_path;
    QString url = QStringLiteral("file://") + file_path;
    if (url.contains(QLatin1String("/////")))
        url.remove(QLatin1String("///"));
    return url;
}

QString FileManager::removePackagePlatformPath(QString file_path)
{
    file_path.remove(QLatin1String("file://"));
    const int query = file_path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        file_path.truncate(query);
    return file_path;
}

// Without checkExist the plain path comes back, possibly empty, and package and sexTxt have no
// effect. With it, a missing picture is replaced by a built-in image.
QString FileManager::getOwnHeadImagePath(bool package, QString sexTxt, bool checkExist)
{
    const QString folder = userFolder(false);
    const QString path = folder.isEmpty() ? QString() : folder + QStringLiteral("/headImageHttp.jpg");
    qDebug() << "FileManager::getOwnHeadImagePath: (file_path)" << path;
    if (!checkExist)
        return path;
    if (!path.isEmpty() && QFile::exists(path))
        return package ? packagePlatformPath(path) : path;
    return defaultHeadImage(sexTxt);
}

QString FileManager::getOwnTempHeadImagePath()
{
    const QString folder = userFolder(false);
    if (folder.isEmpty())
        return QString();
    // The file name equals that of the picture in use, so this separate folder is what keeps the
    // two apart.
    const QString tempFolder = folder + QStringLiteral("/tempHeadImage");
    ensureFolder(tempFolder);
    const QString path = tempFolder + QStringLiteral("/headImageHttp.jpg");
    qDebug() << "FileManager::getOwnHeadImagePath: (file_path)" << path;
    return path;
}

QString FileManager::getPathByWholePath(QString whole_path)
{
    whole_path.remove(QLatin1String("file:///"));
    whole_path.remove(QLatin1String("file://"));
    whole_path.remove(QLatin1String("qrc:"));
    const int slash = whole_path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        whole_path.truncate(slash);
    return QStringLiteral("file://") + whole_path;
}

int FileManager::getImageWidth(QString file_name)
{
    // The reader asks for the size without loading the whole picture into a pixmap; an unreadable
    // file gives an invalid size and so 0.
    const QSize size = QImageReader(file_name).size();
    return size.isValid() ? size.width() : 0;
}

int FileManager::getImageHeight(QString file_name)
{
    const QSize size = QImageReader(file_name).size();
    return size.isValid() ? size.height() : 0;
}

// Division drops the remainder: 1536 bytes show as "1 KB" and 1048575 as "1023 KB". A missing file
// shows as "0 B".
QString FileManager::getFileSize(QString file_name)
{
    const qint64 size = QFileInfo(file_name).size();
    if (size < 1024)
        return QStringLiteral("%1 B").arg(size);
    if (size < kMiB)
        return QStringLiteral("%1 KB").arg(size / 1024);
    return QStringLiteral("%1 MB").arg(size / kMiB);
}

// Returns 1 for a file over the limit, 2 for an empty or missing one and 0 otherwise. The limit is
// in MiB: with 10, a file of 10485760 bytes passes and one byte more gives 1.
int FileManager::compFileSize(QString file_name)
{
    const qint64 maxFileSize = SoftPhoneManager::s_value(QStringLiteral("maxFileSize")).toLongLong();
    qDebug() << "compFileSize maxFileSize=" << maxFileSize;
    const qint64 size = QFileInfo(file_name).size();
    qDebug() << "compFileSize FileSize=" << size;
    // Without a positive limit the answer is 0 even for an empty file.
    if (maxFileSize <= 0)
        return 0;
    // A limit beyond what a file size can reach is no limit.
    if (maxFileSize <= std::numeric_limits<qint64>::max() / kMiB && size > maxFileSize * kMiB)
        return 1;
    return size == 0 ? 2 : 0;
}

QPixmap FileManager::getFileIcon(QString file_name)
{
    QFileIconProvider provider;
    return provider.icon(QFileInfo(file_name)).pixmap(48, 48, QIcon::Normal, QIcon::Off);
}

bool FileManager::saveImageToLocal(QString file_name)
{
    const QString source = removePackagePlatformPath(file_name);
    qDebug() << "removePackagePlatformPath:" << source;
    QFile in(source);
    if (!in.exists()) {
        qWarning() << "[saveImageToLocal] src file not exist:" << source;
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "[saveImageToLocal] src file open failed:" << source;
        return false;
    }
    // The picture is held in memory before the dialog opens, so choosing the source file itself as
    // the target still works.
    const QByteArray bytes = in.readAll();
    in.close();

    const QString startFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/')
        + SoftPhoneManager::instance()->getAppName() + QLatin1Char('/');
    // With its parents: a new account may have no pictures folder yet.
    if (!QDir().mkpath(startFolder)) {
        qWarning() << "[saveImageToLocal] des file mkdir failed:" << startFolder;
        return false;
    }
    // Owner-only, but still a folder one can enter.
    if (!QFile::setPermissions(startFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        qWarning() << "[saveImageToLocal] Set dir permissions failed:" << startFolder;

    const QString proposed = startFolder + source.section(QLatin1Char('/'), -1);
    const QString chosen = FileDialogs::saveFile(tr("另存为"), proposed, tr("文件 (*.*)"));
    qDebug() << "filename1---------------" << chosen;

    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure before
    // that leaves an existing picture as it was.
    QSaveFile out(chosen);
    // A cancelled dialog gives an empty name and ends like a failed open.
    if (chosen.isEmpty() || !out.open(QIODevice::WriteOnly)) {
        qWarning() << "[saveImageToLocal] des file open failed:" << chosen;
        return false;
    }
    // Writing zero bytes counts as failure, so an empty source is never committed.
    if (out.write(bytes) <= 0 || !out.commit()) {
        qWarning() << "[saveImageToLocal] des file write failed:" << chosen;
        return false;
    }
    if (!QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qWarning() << "[saveImageToLocal] Set file permissions failed:" << chosen;
    OSFactory::get_OS_Instance()->refreshLocalPicture(chosen);
    qDebug() << "[saveImageToLocal] success des file:" << chosen;
    return true;
}

bool FileManager::openLocalFile(QString file_name)
{
    Q_UNUSED(file_name)
    return true;
}

void FileManager::showWindowByName(QString name)
{
    operateWindowHandByName(name, 0);
}

void FileManager::quitWindowByName(QString name)
{
    operateWindowHandByName(name, 1);
}

void FileManager::logToFile(QString log)
{
    // Text from the pages passes through LogRedact::text before it is logged; keep that step when
    // changing the output.
    qDebug().noquote() << "qml:" + LogRedact::text(log);
}

// Other programs' windows are not reachable on this platform.
void FileManager::operateWindowHandByName(QString name, int op)
{
    Q_UNUSED(name)
    Q_UNUSED(op)
}
