/*
 * Builds paths in the drive's scratch folder and writes text files there, creating the folder on
 * each request for a path.
 */
#include "drivescratch.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

QString DriveScratch::folder()
{
    const QString path = QStringLiteral("%1/.%2/").arg(QDir::homePath(), QStringLiteral("zizorida_0"));
    if (!QDir().mkpath(path)) {
        qWarning().noquote() << "DriveScratch: cannot create" << path;
        return QString();
    }
    return path;
}

QString DriveScratch::filePath(const QString &name)
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + name;
}

bool DriveScratch::writeText(const QString &name, const QString &text)
{
    QFile file(filePath(name));
    // An empty name means the folder could not be created.
    if (file.fileName().isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qWarning().noquote() << "DriveScratch: cannot write" << name << file.errorString();
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << text;
    // The text may sit in the stream's buffer until now, so a failed write shows in the status
    // only after this.
    stream.flush();
    return stream.status() == QTextStream::Ok;
}
