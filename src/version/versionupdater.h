#pragma once

#include "common/workerthread.h"

#include <QObject>
#include <QString>

class VersionDownload;

// What the pages use to find, fetch and start a newer version of the program. The check runs on
// the calling (main) thread and waits for its answer; the download runs on the thread
// "versionUpdate", one at a time, and reports its progress, its end or its failure by signals.
class VersionUpdater : public QObject
{
    Q_OBJECT
public:
    explicit VersionUpdater(QObject *parent = nullptr);
    ~VersionUpdater() override;

    // Fetches the update document; true when it offers a version newer than the running one. False
    // as well when the server cannot be reached in time or its document is unusable.
    Q_INVOKABLE bool checkUpdates();
    // Why the last check failed, in a few words; empty when it read the document.
    Q_INVOKABLE QString checkProblem() const { return m_checkProblem; }
    Q_INVOKABLE QString getServerVersion();
    // Downloads the file the last document named, when it offered a newer version; while a
    // download runs, nothing changes. Otherwise downloadError says why nothing is fetched.
    Q_INVOKABLE void updateApp();
    // Ends a running download; when it returns, nothing of it is left.
    Q_INVOKABLE void caneclDownload();
    // Hands the downloaded file to the desktop and quits; false, and the program runs on, otherwise.
    Q_INVOKABLE bool installUpdate();

    // Whether server names a newer version than local, the running version followed by the build
    // revision.
    static bool compare(const QString &server, const QString &local);
    static QString getPlatform();

    QString updateUrl() const { return m_updateUrl; }
    // How long a download may receive nothing before it fails (for tests; 30 s otherwise).
    void setStallTimeoutMs(int msecs);

signals:
    void downloadFinished(QString url, QString filepath);
    void currentPercent(int value);
    void downloadError(QString reason);

private:
    static QString chooseUpdateUrl();

    const QString m_updateUrl;
    WorkerThread m_worker;
    // Lives on m_worker, which deletes it when it stops.
    VersionDownload *const m_download;
    QString m_openUrl;
    QString m_downloadUrl;
    QString m_latestVersion;
    bool m_hasDigest = false;
    QString m_sha256;
    bool m_documentVerified = false;
    // What the last check found; only then does updateApp fetch anything.
    bool m_newerOffered = false;
    QString m_checkProblem;
};
