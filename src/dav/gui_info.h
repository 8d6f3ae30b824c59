#pragma once

#include "dav/base_modul.h"
#include "ui_gui_info.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class DavPROPFIND;
class NetworkDav;
class QCloseEvent;
class QHttp;
class QSaveFile;

// The "Download dir" dialog: copies a remote folder of the drive, with all its subfolders, into a
// local folder. It walks the remote tree level by level with flat listings, collecting every file
// once, then downloads the files one after another (the file found last first), each into the
// local path that mirrors its remote path, with "Stop" and "Continue".
//
// Remote names are outside input: a name that would lead out of the local folder is never written,
// and every file left out is named to the user when the copy ends. A download replaces its local
// file only when it completed with a 2xx answer; a replacement that fails stops the dialog with the
// error box. The dialog starts
// from its constructor and deletes itself once closed (also when it closes from its constructor);
// its creator must not use it after that.
class Gui_Info : public QDialog, public Ui::Gui_Info, public Base_Modul
{
    Q_OBJECT
public:
    Gui_Info(NetworkDav *dav, QString remoteRoot, QString localDir);
    ~Gui_Info() override;

    void Load_Connector();
    void InfoPath(QString path, int level);
    void NextInfoDir(int index, int level);
    void GrabNextlevel(int level);
    void WakeUpsFile();
    void ButtonSetup();
    // The endpoint's base path followed by path.
    QString RealRemotePath(QString path) const;
    // The local path of a remote name, its folders created; empty (logged) for a name that would
    // lead outside the local folder.
    QString ToLocalPathPath(QString name);

public slots:
    void StopCicles();
    void StartCicles();
    void NextFileGet(int now);
    void ShowMessageWarning(QString msg);
    void RegisterRecursive(QStringList xdir, QStringList xfile, int level);
    void SendStatus(qint64 bytesRead, qint64 totalBytes);
    void Wake_Finish(int requestId, bool error);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Ends the current file's client and local file; an unfinished download leaves nothing.
    void releaseDownload();
    // Why a remote name is not written here (leads outside, not a plain path, too long); empty
    // when it may be.
    QString refusal(const QString &name) const;
    // Names, once the copy has ended, every file that was left out, and why.
    void reportSkipped();
    static constexpr int kSkippedShown = 20;

    NetworkDav *dav = nullptr;
    QString remoteRoot;
    QString localDir;
    QString displayPath;
    // Folders already listed or queued; a set, since a tree may hold tens of thousands.
    QSet<QString> visited;
    QStringList pending;
    QStringList fileList;
    QSet<QString> fileSet;
    QStringList skipped;
    int level = -1;
    int filePosition = -1;
    int startCounter = 0;
    bool stopped = false;
    bool buttonsConnected = false;
    QString currentRemotePath;
    QHttp *http = nullptr;
    int requestId = -1;
    QSaveFile *downloadFile = nullptr;
    // Only the latest listing reports: one left running by Stop must not walk a second tree.
    QPointer<DavPROPFIND> listing;
};
