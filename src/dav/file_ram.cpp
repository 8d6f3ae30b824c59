/*
 * Opens the upload's source as a child of the item; a failed open only leaves ready false, so
 * check that before reading from source.
 */
#include "file_ram.h"

#include <QDebug>
#include <QFile>

File_Ram::File_Ram(QFileInfo info, QString remoteFolder, QString remoteFile)
    : info(info)
    , absolutePath(info.absoluteFilePath())
    , fileName(info.fileName())
    , remoteFolder(remoteFolder)
    , remoteFile(remoteFile)
    , source(new QFile(info.absoluteFilePath(), this))
{
    ready = source->open(QIODevice::ReadOnly);
    qDebug().noquote() << "File_Ram:" << absolutePath << "ready" << ready;
}

File_Ram::~File_Ram() = default;
