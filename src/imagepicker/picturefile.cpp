/*
 * Helpers that name, crop and store JPEG pictures. An empty folder or path signals failure, and
 * saveJpeg turns down an empty path.
 */
#include "picturefile.h"

#include "softphonemanager/filemanager.h"

#include <QDebug>
#include <QPixmap>
#include <QSaveFile>
#include <QUuid>

QString PictureFile::newName()
{
    return QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')) + QStringLiteral(".jpg");
}

QString PictureFile::userFolder(const QString &suffix)
{
    QString folder;
    if (!FileManager::getInstance()->getUserPath(folder, suffix) || folder.isEmpty())
        return QString();
    // Callers append the file name directly, so the slash must be there.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QPixmap PictureFile::part(const QPixmap &picture, const QRect &area)
{
    // QPixmap::copy reads an empty overlap as "everything".
    if (!area.isEmpty() && !area.intersects(picture.rect()))
        return QPixmap();
    // An empty area copies the whole picture.
    return picture.copy(area);
}

bool PictureFile::saveJpeg(const QPixmap &picture, const QString &path)
{
    if (picture.isNull() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot write" << path << file.errorString();
        return false;
    }
    if (!picture.save(&file, "JPG")) {
        file.cancelWriting();
        return false;
    }
    // The target file is replaced only here, so a failed encoding leaves an earlier picture
    // intact.
    return file.commit();
}
