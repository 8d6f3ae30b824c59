/*
 * Copies a remote folder tree into a local folder in two phases, driven by signals. First InfoPath
 * lists one folder at a time, and RegisterRecursive adds new folders to pending and new files to
 * fileList until no folder is left. Then WakeUpsFile hands over to NextFileGet, which downloads
 * one file, and Wake_Finish saves it and moves on to the next. A filePosition below 0 marks the
 * listing phase, otherwise it is the index of the current file; together with stopped it decides
 * whether StartCicles lists again from the root or repeats one file.
 */
#include "gui_info.h"

#include "dav/davclient.h"
#include "dav/davdelete.h"
#include "dav/davpropfind.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <limits>

Gui_Info::Gui_Info(NetworkDav *dav, QString remoteRoot, QString localDir)
    : dav(dav)
    , remoteRoot(remoteRoot)
    , localDir(localDir)
{
    setupUi(this);
    // The dialog goes with its close; closing it never ends the program.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    displayPath = RealRemotePath(remoteRoot);
    label->setText(displayPath);
    label_2->clear();
    stopped = false;
    // Only a root ending in a slash is taken as a folder to list; with another one the dialog
    // closes itself.
    if (remoteRoot.endsWith(QLatin1Char('/')))
        Load_Connector();
    else
        close();
}

Gui_Info::~Gui_Info()
{
    // Covers a dialog deleted without being closed; after closeEvent there is nothing left to
    // release.
    releaseDownload();
}

QString Gui_Info::RealRemotePath(QString path) const
{
    // Base path and path may both bring a slash at the joint: "/dav/" and "/music/" give
    // "/dav/music/".
    return QString(dav->getBasePath() + path).replace(QLatin1String("//"), QLatin1String("/"));
}

QString Gui_Info::refusal(const QString &name) const
{
    const QStringList parts = name.split(QLatin1Char('/'));
    const bool dotPart = std::any_of(parts.begin(), parts.end(), [](const QString &part) {
        return part == QLatin1String(".") || part == QLatin1String("..");
    });
    if (dotPart || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QStringLiteral("not a plain path");
    QString root = QDir::cleanPath(localDir);
    // The closing slash makes the prefix test stop at a folder boundary: with localDir
    // "/home/u/Music" and name "2/x" the joined "/home/u/Music2/x" is refused.
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    if (!QDir::cleanPath(QString(localDir + name).replace(QLatin1String("//"), QLatin1String("/"))).startsWith(root))
        return QStringLiteral("outside %1").arg(localDir);
    // The file system takes no longer name; the save would fail only after the whole download.
    const bool tooLong = std::any_of(parts.begin(), parts.end(),
                                     [](const QString &part) { return QFile::encodeName(part).size() > NAME_MAX; });
    // The limit counts encoded bytes, not characters: 130 times "ä" is 260 bytes in UTF-8, over a
    // limit of 255.
    if (tooLong)
        return QStringLiteral("name too long");
    return QString();
}

QString Gui_Info::ToLocalPathPath(QString name)
{
    const QString refused = refusal(name);
    if (!refused.isEmpty()) {
        qWarning().noquote() << "Gui_Info: skipping the remote name" << name << "(" + refused + ")";
        return QString();
    }
    QString path = localDir + name;
    path.replace(QLatin1String("//"), QLatin1String("/"));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A failure is only logged here; opening the file in NextFileGet then fails too and puts it on
    // the skipped list.
    if (slash > 0 && !QDir().mkpath(path.left(slash)))
        qWarning().noquote() << "Gui_Info: cannot create the folder of" << path;
    // Tries the place out; a file already there stays until its replacement is complete.
    if (!QFileInfo::exists(path)) {
        QFile probe(path);
        if (probe.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            probe.write("1");
            probe.close();
            probe.remove();
        }
    }
    return path;
}

void Gui_Info::Load_Connector()
{
    skipped.clear();
    fileList.clear();
    fileSet.clear();
    pending.clear();
    visited.clear();
    stopped = false;
    ButtonSetup();
    filePosition = -1;
    // A restart in the listing phase comes through here again, and connecting twice would run each
    // slot twice per click.
    if (!buttonsConnected) {
        connect(dastop, &QPushButton::clicked, this, &Gui_Info::StopCicles);
        connect(dago, &QPushButton::clicked, this, &Gui_Info::StartCicles);
        buttonsConnected = true;
    }
    // Marked as seen beforehand, so that a listing naming them does not queue them again.
    visited.insert(QStringLiteral("/"));
    visited.insert(remoteRoot);
    InfoPath(remoteRoot, 0);
}

void Gui_Info::InfoPath(QString path, int level)
{
    if (stopped) {
        StopCicles();
        return;
    }
    this->level = level;
    filePosition = -1;
    // The folder now being listed leaves the queue. The root was never queued, and pending is
    // still empty when it is listed.
    if (visited.contains(path) && !pending.isEmpty())
        pending.removeFirst();
    label->setText(QStringLiteral("Get info from: %1").arg(RealRemotePath(path)));
    label_2->clear();
    // After a stop and restart the earlier listing may still be running; its late result must not
    // mix into the new run.
    if (listing)
        listing->disconnect(this);
    listing = new DavPROPFIND(dav, path);
    listing->SetFormat(1, level);
    connect(listing, &DavPROPFIND::WarningMsg, this, &Gui_Info::ShowMessageWarning);
    connect(listing, &DavPROPFIND::InfoDavList, this, &Gui_Info::RegisterRecursive);
}

void Gui_Info::RegisterRecursive(QStringList xdir, QStringList xfile, int level)
{
    bool newFolders = false;
    for (const QString &folder : qAsConst(xdir)) {
        // A depth 1 listing also names the folder itself, so without this check the crawl would
        // list the same folders forever.
        if (folder == remoteRoot || folder == dav->getBasePath() || visited.contains(folder))
            continue;
        visited.insert(folder);
        // New folders go to the end while the next one is taken from the front, so the tree is
        // walked level by level.
        pending << folder;
        newFolders = true;
    }
    for (const QString &file : qAsConst(xfile)) {
        if (fileSet.contains(file))
            continue;
        fileSet.insert(file);
        fileList << file;
    }
    if (newFolders || !pending.isEmpty())
        GrabNextlevel(level + 1);
    else if (!fileList.isEmpty())
        WakeUpsFile();
}

void Gui_Info::GrabNextlevel(int level)
{
    this->level = level;
    NextInfoDir(0, level);
}

void Gui_Info::NextInfoDir(int index, int level)
{
    if (stopped)
        return;
    // Empty entries are passed over without recursion.
    while (index >= 0 && index < pending.size() && pending.at(index).isEmpty())
        ++index;
    if (index < 0 || pending.size() <= index) {
        pending.clear();
        // With nothing left in the queue, the empty lists lead RegisterRecursive straight to the
        // downloads if files were found.
        RegisterRecursive(QStringList(), QStringList(), level + 1);
        return;
    }
    InfoPath(pending.at(index), level);
}

void Gui_Info::WakeUpsFile()
{
    ++startCounter;
    // Only the first call since the counter was reset starts the downloads; another would reverse
    // the list back and begin again.
    if (startCounter != 1)
        return;
    pending.clear();
    visited.clear();
    std::reverse(fileList.begin(), fileList.end());
    NextFileGet(0);
}

void Gui_Info::NextFileGet(int now)
{
    // Stored before the check for a stop, so that StartCicles can resume at this file.
    filePosition = now;
    if (stopped)
        return;
    // A file this side cannot write (a name that leads outside, is too long, or names a folder of
    // the same listing) is not fetched; it is named to the user when the copy ends.
    releaseDownload();
    while (now >= 0 && now < fileList.size()) {
        const QString local = ToLocalPathPath(fileList.at(now));
        if (local.isEmpty()) {
            skipped << QStringLiteral("%1 (%2)").arg(fileList.at(now), refusal(fileList.at(now)));
            ++now;
            continue;
        }
        // QSaveFile writes to a temporary file, and an existing local file is replaced only by the
        // commit in Wake_Finish.
        downloadFile = new QSaveFile(local, this);
        if (downloadFile->open(QIODevice::WriteOnly))
            break;
        qWarning().noquote() << "Gui_Info: cannot write" << local << downloadFile->errorString();
        skipped << QStringLiteral("%1 (%2)").arg(fileList.at(now), downloadFile->errorString());
        delete downloadFile;
        downloadFile = nullptr;
        ++now;
    }
    filePosition = now;
    if (now < 0 || now >= fileList.size()) {
        fileList.clear();
        fileSet.clear();
        label_2->clear();
        filePosition = -1;
        // Comes before the close, since the message box needs this dialog as its parent.
        reportSkipped();
        close();
        return;
    }
    currentRemotePath = RealRemotePath(fileList.at(now));
    label_2->setText(QStringLiteral("Download pos. %2 file %1").arg(currentRemotePath, QString::number(now)));
    label->setText(QStringLiteral("Recursive Download Path: %1").arg(RealRemotePath(remoteRoot)));

    http = new QHttp(this);
    // A file goes to disk as it arrives, however large.
    http->setReplyLimit(-1);
    DavClient::setUp(*http, *dav);
    requestId = http->request(DavClient::header(QStringLiteral("GET"), DavDelete::RequestPath(currentRemotePath), *dav),
                              nullptr, downloadFile);
    connect(http, &QHttp::dataReadProgress, this, &Gui_Info::SendStatus);
    connect(http, &QHttp::requestFinished, this, &Gui_Info::Wake_Finish);
}

void Gui_Info::reportSkipped()
{
    if (skipped.isEmpty())
        return;
    // Copied and cleared before the box opens, because its event loop lets other calls run
    // meanwhile.
    const QStringList names = skipped;
    skipped.clear();
    qWarning().noquote() << "Gui_Info: not written:" << names;
    // The box stays readable however many there are; the details hold every one.
    const int shown = qMin(names.size(), int(kSkippedShown));
    // The names are inserted last, so a "%1" inside a file name is not taken for a placeholder.
    QString text = QStringLiteral("Download ended; %1 file(s) were not written:\n%2")
                       .arg(names.size())
                       .arg(QStringList(names.mid(0, shown)).join(QLatin1Char('\n')));
    if (shown < names.size())
        text += QStringLiteral("\n... and %1 more").arg(names.size() - shown);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error from Gui Download Dav_Module!"), text, QMessageBox::Ok,
                    this);
    box.setDetailedText(names.join(QLatin1Char('\n')));
    box.exec();
}

void Gui_Info::SendStatus(qint64 bytesRead, qint64 totalBytes)
{
    // The bar counts in ints: sizes past 2 GiB are scaled down together.
    while (totalBytes > std::numeric_limits<int>::max()) {
        totalBytes >>= 10;
        bytesRead >>= 10;
    }
    running->setMaximum(int(qMax<qint64>(totalBytes, 0)));
    // With a total of 0 nothing was scaled above, so bytesRead may still exceed the int range and
    // is capped.
    running->setValue(int(qBound<qint64>(0, bytesRead, std::numeric_limits<int>::max())));
}

void Gui_Info::Wake_Finish(int id, bool error)
{
    // Drops signals from an earlier client and those for other requests of the current one.
    if (sender() != http || id != requestId)
        return;
    // Marks the request as over, so that neither releaseDownload nor StopCicles aborts it again.
    requestId = -1;
    const int status = http->lastResponse().statusCode();
    const bool complete = !error && status >= 200 && status <= 299;
    // Taken now because releaseDownload lets go of the client.
    QString failure = DavClient::failureText(*http);
    bool saved = complete;
    // The last step of a download is the file's replacement: failing there, it is no download.
    if (complete && !downloadFile->commit()) {
        saved = false;
        failure = QStringLiteral("Cannot save %1: %2").arg(downloadFile->fileName(), downloadFile->errorString());
        qWarning().noquote() << "Gui_Info:" << failure;
    }
    releaseDownload();
    if (!saved) {
        // filePosition stays as it is, so the start button tries the same file again.
        ShowMessageWarning(
            QStringLiteral("Error on url: \nErrorMsg %1\nheader code %2").arg(failure, QString::number(status)));
        return;
    }
    if (filePosition < 0)
        close();
    else
        NextFileGet(filePosition + 1);
}

void Gui_Info::releaseDownload()
{
    if (http) {
        // Disconnected first, so that the abort does not reach Wake_Finish. The abort in turn
        // comes before the target file is deleted, so the client stops writing to it.
        http->disconnect(this);
        if (requestId > 0)
            http->abort();
        // Deferred because this can run inside a signal of the client itself.
        http->deleteLater();
        http = nullptr;
    }
    requestId = -1;
    // An uncommitted file is discarded with its temporary file.
    delete downloadFile;
    downloadFile = nullptr;
}

void Gui_Info::StopCicles()
{
    // A running listing is not aborted; its result is still collected, but NextInfoDir then goes
    // no further.
    stopped = true;
    ButtonSetup();
    // The aborted request ends with the error flag, which shows the error box.
    if (filePosition >= 0 && requestId > 0 && http)
        http->abort();
}

void Gui_Info::StartCicles()
{
    stopped = false;
    ButtonSetup();
    if (filePosition < 0) {
        // Without the reset WakeUpsFile would ignore the new listing's files.
        startCounter = 0;
        Load_Connector();
    } else {
        // The current file again from its start, on a fresh client.
        NextFileGet(filePosition);
    }
}

void Gui_Info::ButtonSetup()
{
    dastop->setEnabled(!stopped);
    dago->setEnabled(stopped);
}

void Gui_Info::ShowMessageWarning(QString msg)
{
    // Stops before the box opens, since its event loop would otherwise let the copy run on behind
    // it.
    StopCicles();
    QMessageBox::warning(this, QStringLiteral("Error from Gui Download Dav_Module!"), msg, QMessageBox::Ok);
}

void Gui_Info::closeEvent(QCloseEvent *event)
{
    stopped = true;
    // The listing lives on by itself after the close, so its result must no longer reach this
    // dialog.
    if (listing)
        listing->disconnect(this);
    releaseDownload();
    event->accept();
}
