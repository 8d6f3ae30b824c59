#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class NetworkDav;

// The folder and file names of one remote folder (its own entry left out), collected through a
// flat listing on an endpoint of its own. RecursiveReady follows the listing's end; the two lists
// are empty after a failure. The object then deletes itself: its creator reads the lists in the
// slot it connects to RecursiveReady.
class DavDirRecursive : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavDirRecursive(NetworkDav *dav, QString path);
    ~DavDirRecursive() override;

    void StartGrabInfo(QString path, int level);

    QStringList folderList() const { return folders; }
    QStringList fileList() const { return files; }

signals:
    void RecursiveReady();

public slots:
    void RegisterRecursive(QStringList xdir, QStringList xfile, int level);

private:
    void listingFailed(const QString &message);

    QString url;
    QString user;
    QString password;
    int port = 0;
    QString rootPath;
    std::unique_ptr<NetworkDav> endpoint;
    QStringList folders;
    QStringList files;
};
