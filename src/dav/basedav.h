#pragma once

#include "dav/base_modul.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class DavPUT;
class File_Ram;
class NetworkDav;
class QWidget;

// The controller behind a remote-folder browser of the WebDAV drive. For its owner window it opens
// a remote folder as a listing document, uploads local files and whole local folder trees (every
// folder first, then every file), makes named empty folders, deletes remote files and crawls a list
// of folders. Each operation is a chain of single requests, each started when the previous one
// reports; an operation ends with WakeUpFromList, or with ErrorBuil after an error box. The engine
// talks to the user through message boxes on the owner and the override cursor, and keeps the last
// remote folder of an operation as "LastDirRemote" in the application's default settings store.
//
// The lists are shared by all operations: an operation stopped by an error leaves its entries,
// and the next one of its kind runs them again first.
class BaseDav : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    BaseDav(NetworkDav *dav, QWidget *parent);
    ~BaseDav() override;

    void OpenDir(QString path, bool flag = false);
    void RemoveDirorFileDav(QString path);
    void ProcessPutList(QStringList xx, QString DirReload);
    void ProcessMkDirList(QStringList xx, QString DirReload);
    void ProcessVirtualMkDirList(QStringList xx, QString DirReload);
    void SubinfoGrabPosition(int now);
    void StopLoop() { crawlList.clear(); }
    void Load_Connector() {}
    void MkDirRecursiveFiDi(QString local, QString remote);

    // The folders a crawl lists one after another; the owner fills it, no operation adds to it.
    void setCrawlList(const QStringList &folders) { crawlList = folders; }
    QStringList crawlFolders() const { return crawlList; }
    QStringList folderCreationList() const { return mkdirList; }
    // The remote file paths of the upload list, in order.
    QStringList uploadRemoteFiles() const;

    // The settings key of the last remote folder.
    static const char *const kLastDirKey;

signals:
    void BuildTreeFromRemote(QDomDocument d, QString path);
    void StopCicleFull();
    void ErrorBuil();
    void WakeUpFromList(QString folder);

public slots:
    void TreeInfo(QDomDocument infoxml, QString path);
    void MkdirItemat(int now, QString fmsg);
    void SendPutList(int now);
    void SubTreeRegister(QString file, QString path, int pos);
    void ShowMessageWarning(QString msg);
    void ExitNextOperation();

private:
    QString lastDir() const;
    void setLastDir(const QString &folder);
    void clearUploads();

    NetworkDav *dav = nullptr;
    QPointer<QWidget> parent;
    QStringList crawlList;
    QStringList mkdirList;
    QList<File_Ram *> uploadList;
    // The upload under way reads its item's file: an engine destroyed meanwhile leaves the items
    // to it.
    QPointer<DavPUT> currentPut;
    File_Ram *currentItem = nullptr;
    bool openFlag = false;
};
