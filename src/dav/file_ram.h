#pragma once

#include "dav/base_modul.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

class QFile;

// One local file queued for upload to the drive: its file info, its local and remote paths and the
// source file, opened for reading when the item is built (ready tells whether that worked). The
// item owns the source file, which the upload request reads.
class File_Ram : public QObject, public Base_Modul
{
public:
    File_Ram(QFileInfo info, QString remoteFolder, QString remoteFile);
    ~File_Ram() override;

    QFileInfo info;
    QString absolutePath;
    QString fileName;
    QString remoteFolder;
    QString remoteFile;
    QFile *source = nullptr;
    bool ready = false;
};
