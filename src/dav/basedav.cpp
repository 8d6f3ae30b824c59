/*
 * Runs uploads and folder making as chains over list indexes: a step starts one request for the
 * entry at its index, and the request's signal calls that step again with the index to go on with,
 * until it lies past the end. Folder steps (MkdirItemat) hand over to file steps (SendPutList),
 * which end in ExitNextOperation. That one reads the folder to report back from the settings, so
 * uploads, folder making and deletion store it before their first request. The upload list owns
 * its items until a running upload takes them over.
 */
#include "basedav.h"

#include "common/defaultsettingsstore.h"
#include "dav/davdelete.h"
#include "dav/davmkcol.h"
#include "dav/davpropfind.h"
#include "dav/davput.h"
#include "dav/drivescratch.h"
#include "dav/file_ram.h"
#include "dav/networkdav.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

const char *const BaseDav::kLastDirKey = "LastDirRemote";

namespace {

// Qt ignores a restore when no override cursor is set, so times is an upper limit: callers may
// pass more than were set.
void popCursor(int times)
{
    for (int i = 0; i < times; ++i)
        QApplication::restoreOverrideCursor();
}

} // namespace

BaseDav::BaseDav(NetworkDav *dav, QWidget *parent)
    : dav(dav)
    , parent(parent)
{
    // Writing the request body once makes the scratch folder the requests rely on.
    const QString body = QStringLiteral("._up.xml");
    DriveScratch::writeText(body, QString());
    QFile::remove(DriveScratch::filePath(body));
}

BaseDav::~BaseDav()
{
    // The items become children of the running upload and are deleted with it. Its signals are cut
    // first, and the list is emptied so that clearUploads() below deletes none of them.
    if (currentPut) {
        currentPut->disconnect(this);
        for (File_Ram *item : qAsConst(uploadList))
            item->setParent(currentPut);
        uploadList.clear();
    }
    clearUploads();
}

QStringList BaseDav::uploadRemoteFiles() const
{
    QStringList files;
    for (const File_Ram *item : uploadList)
        files << item->remoteFile;
    return files;
}

QString BaseDav::lastDir() const
{
    const QSettings settings(defaultSettingsStorePath(), QSettings::IniFormat);
    return settings.value(QLatin1String(kLastDirKey)).toString();
}

void BaseDav::setLastDir(const QString &folder)
{
    const QString path = defaultSettingsStorePath();
    {
        // The inner block ends the QSettings object, which may still write when destroyed, before
        // the file itself is handled below.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QLatin1String(kLastDirKey), folder);
        settings.sync();
    }
    keepDefaultSettingsStorePrivate(path);
}

void BaseDav::clearUploads()
{
    // Another operation may end while a file is still on its way: the upload reads its item's
    // file until it ends, so that item goes with the upload.
    for (File_Ram *item : qAsConst(uploadList)) {
        // currentItem may point to a deleted item once its upload is gone. It is therefore
        // compared only while currentPut, which turns null by itself, is set, and it is never
        // dereferenced here.
        if (currentPut && item == currentItem)
            item->setParent(currentPut);
        else
            delete item;
    }
    uploadList.clear();
}

// An empty path opens the last stored folder. The answer comes later through TreeInfo, where a
// null document means that there is no tree to build.
void BaseDav::OpenDir(QString path, bool flag)
{
    openFlag = flag;
    if (path.isEmpty())
        path = lastDir();
    qDebug().noquote() << "BaseDav::OpenDir" << dav->ResolvDisplayPath(path) << dav->Resolvpath(path);
    auto *listing = new DavPROPFIND(dav, path);
    connect(listing, &DavPROPFIND::WarningMsg, this, &BaseDav::ShowMessageWarning);
    connect(listing, &DavPROPFIND::MDavInfoXmlItem, this, &BaseDav::TreeInfo);
}

void BaseDav::TreeInfo(QDomDocument infoxml, QString path)
{
    if (infoxml.isNull())
        emit StopCicleFull();
    else
        emit BuildTreeFromRemote(infoxml, path);
}

void BaseDav::RemoveDirorFileDav(QString path)
{
    popCursor(2);
    const bool folder = path.endsWith(QLatin1Char('/'));
    // For "/a/b.txt" this stores "/a/", the folder that ExitNextOperation reports once the file is
    // gone.
    setLastDir(folder ? path : path.left(path.lastIndexOf(QLatin1Char('/'))) + QLatin1Char('/'));
    if (folder) {
        // Folders are not deleted from here.
        ExitNextOperation();
        return;
    }
    // A base path ending in a slash and a path starting with one would meet as "//": "/dav/" and
    // "/a/b.txt" give "/dav/a/b.txt".
    const QString target = QString(dav->getBasePath() + path).replace(QLatin1String("//"), QLatin1String("/"));
    auto *request = new DavDelete(dav, target);
    connect(request, &DavDelete::WarningMsg, this, &BaseDav::ShowMessageWarning);
    connect(request, &DavDelete::Confirmer, this, &BaseDav::ExitNextOperation);
}

void BaseDav::ProcessPutList(QStringList xx, QString DirReload)
{
    qDebug().noquote() << "BaseDav::ProcessPutList into" << DirReload << xx;
    setLastDir(DirReload);
    for (const QString &local : qAsConst(xx)) {
        const QFileInfo info(local);
        // New items go behind what is already listed, and the sending starts at index 0. The list
        // owns them from here on.
        uploadList.append(new File_Ram(info, DirReload, dav->FileResolverPut(info, DirReload)));
    }
    if (uploadList.isEmpty())
        emit WakeUpFromList(DirReload);
    else
        SendPutList(0);
}

// Sends the first ready item at or after now. With three items of which the second is not ready, a
// call with 1 sends index 2; when none is left, the operation ends.
void BaseDav::SendPutList(int now)
{
    popCursor(1);
    qDebug() << "BaseDav::SendPutList" << now << "of" << uploadList.size();
    // Unreadable files are passed over here rather than by recursion: a long run of them must not
    // deepen the stack.
    while (now >= 0 && now < uploadList.size() && !uploadList.at(now)->ready)
        ++now;
    if (now < 0 || now >= uploadList.size()) {
        ExitNextOperation();
        return;
    }
    File_Ram *item = uploadList.at(now);
    popCursor(1);
    auto *put = new DavPUT(dav, item->source, item->remoteFile, item->remoteFolder, parent);
    // Both are set together: clearUploads() and the destructor need to know which item this upload
    // is reading.
    currentPut = put;
    currentItem = item;
    put->SetPosition(now);
    connect(put, &DavPUT::WarningMsg, this, &BaseDav::ShowMessageWarning);
    connect(put, &DavPUT::UploadFileLoop, this, &BaseDav::SendPutList);
}

void BaseDav::ProcessMkDirList(QStringList xx, QString DirReload)
{
    qDebug().noquote() << "BaseDav::ProcessMkDirList into" << DirReload << xx;
    setLastDir(DirReload);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only the folder list starts afresh. Files still in uploadList stay there and are sent after
    // the new folders.
    mkdirList.clear();
    for (const QString &local : qAsConst(xx)) {
        const QString name = NetworkDav::percentEncode(NetworkDav::cleanRemoteName(QFileInfo(local).fileName()));
        const QString remote =
            NetworkDav::normaliseFolderPath(QStringLiteral("%1/%2/").arg(dav->Resolvpath(DirReload), name));
        // Two local folders that give the same remote path are entered once, with the contents of
        // the first. The folder is listed before its contents are walked, because WebDAV refuses
        // to make a collection whose parent does not exist.
        if (!mkdirList.contains(remote)) {
            mkdirList.append(remote);
            MkDirRecursiveFiDi(local, remote);
        }
    }
    if (mkdirList.isEmpty())
        emit WakeUpFromList(DirReload);
    else
        MkdirItemat(0, QString());
}

// Walks local depth first, adding subfolders to mkdirList and files to uploadList without sending
// anything. remote must end in a slash, as file names are appended to it directly. A local path
// that is no folder adds nothing here, though the caller has already listed its remote folder.
void BaseDav::MkDirRecursiveFiDi(QString local, QString remote)
{
    const QDir dir(local);
    if (!dir.exists())
        return;
    // QDir's default filter leaves out hidden entries, so they are not uploaded.
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (entry.isDir()) {
            // A link to a folder may lead back to an enclosing one and make the collection endless.
            if (entry.isSymLink()) {
                qWarning().noquote() << "BaseDav: not following the folder link" << entry.absoluteFilePath();
                continue;
            }
            const QString folder = NetworkDav::normaliseFolderPath(
                QStringLiteral("%1/%2/").arg(remote, NetworkDav::cleanRemoteName(name)));
            if (!mkdirList.contains(folder)) {
                mkdirList.append(folder);
                MkDirRecursiveFiDi(entry.absoluteFilePath(), folder);
            }
        } else if (entry.exists()) {
            uploadList.append(
                new File_Ram(entry, remote, remote + NetworkDav::percentEncode(NetworkDav::cleanRemoteName(name))));
        }
    }
}

void BaseDav::MkdirItemat(int now, QString fmsg)
{
    // A message does not stop the chain: the user confirms it without the wait cursor, then the
    // folder at now is requested as usual.
    if (!fmsg.isEmpty()) {
        popCursor(5);
        QMessageBox::information(parent, tr("Message From Collection."), fmsg, QMessageBox::Ok);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    qDebug() << "BaseDav::MkdirItemat" << now << "of" << mkdirList.size();
    // The files wait until the last folder has been dealt with, since each needs its folder on the
    // server.
    if (now < 0 || now >= mkdirList.size()) {
        mkdirList.clear();
        if (uploadList.isEmpty())
            ExitNextOperation();
        else
            SendPutList(0);
        return;
    }
    auto *request = new DavMKCOL(dav, mkdirList.at(now));
    request->SetPosition(now);
    connect(request, &DavMKCOL::WarningMsg, this, &BaseDav::ShowMessageWarning);
    connect(request, &DavMKCOL::RemoteMkDir, this, &BaseDav::MkdirItemat);
}

// Makes folders from bare names, with no local folder behind them. mkdirList is not emptied first,
// so entries already in it are requested before the new ones.
void BaseDav::ProcessVirtualMkDirList(QStringList xx, QString DirReload)
{
    setLastDir(DirReload);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString &name : qAsConst(xx)) {
        const QString remote = NetworkDav::normaliseFolderPath(
            QStringLiteral("%1/%2/").arg(dav->Resolvpath(DirReload), NetworkDav::cleanRemoteName(name)));
        if (!mkdirList.contains(remote))
            mkdirList.append(remote);
    }
    if (mkdirList.isEmpty())
        emit WakeUpFromList(DirReload);
    else
        MkdirItemat(0, QString());
}

// Emptying crawlList also ends a running crawl, whose next step finds its index past the end. The
// signal comes last, so that a slot starting another operation finds empty lists.
void BaseDav::ExitNextOperation()
{
    qDebug() << "BaseDav: operation ended";
    popCursor(5);
    mkdirList.clear();
    crawlList.clear();
    clearUploads();
    const QString folder = lastDir();
    if (parent && parent->isHidden())
        parent->show();
    emit WakeUpFromList(folder);
}

// The lists are left as they are, and ErrorBuil is emitted only after the user has closed the box.
void BaseDav::ShowMessageWarning(QString msg)
{
    popCursor(5);
    if (parent && parent->isHidden())
        parent->show();
    QMessageBox::warning(parent, tr("Error from Dav_Module!"), msg, QMessageBox::Ok);
    emit ErrorBuil();
}

// Lists one crawl folder per call. A failed listing goes to StopLoop and ends the crawl without a
// message box. A listing that still arrives after StopLoop is registered, but the step after it
// finds the list empty.
void BaseDav::SubinfoGrabPosition(int now)
{
    if (now < 0 || now >= crawlList.size()) {
        crawlList.clear();
        return;
    }
    qDebug() << "BaseDav::SubinfoGrabPosition" << now << "of" << crawlList.size();
    auto *listing = new DavPROPFIND(dav, dav->ResolvDisplayPath(crawlList.at(now)));
    listing->SetPosition(now);
    connect(listing, &DavPROPFIND::WarningMsg, this, &BaseDav::StopLoop);
    connect(listing, &DavPROPFIND::LoopSubdir, this, [this](const QDomDocument &doc, const QString &path, int next) {
        // The register names a file that holds the folder's listing.
        const QString name = QStringLiteral("crawl_%1.xml").arg(next - 1);
        if (!DriveScratch::writeText(name, doc.toString(1))) {
            StopLoop();
            return;
        }
        SubTreeRegister(DriveScratch::filePath(name), path, next);
    });
}

void BaseDav::SubTreeRegister(QString file, QString path, int pos)
{
    dav->Register_Path(path, file, QStringLiteral("PROPFIND"));
    SubinfoGrabPosition(pos);
}
