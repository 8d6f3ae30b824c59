#pragma once

#include <QCryptographicHash>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One update download at a time, on the updater's thread "versionUpdate": the file named by the
// update document goes into the updater's own folder inside the user's download folder, first as
// "<name>.part", renamed to its name once complete and its digest matched. Only an update that
// can be verified is fetched: its document came over verified https and gives the file's sha256.
// Every failure ends the download, removes what it wrote and is reported once by downloadError, so
// a progress page never waits for ever.
//
// Apart from installUpdate, which the main thread calls, and setStallTimeoutMs, everything here is
// called on the object's own thread.
class VersionDownload : public QObject
{
    Q_OBJECT
public:
    // A download that receives nothing for this long has failed.
    static const int kStallTimeoutMs = 30000;
    // What the reply may hold before it is written out.
    static const int kReadBufferBytes = 256 * 1024;
    static const char *const kFallbackName;
    static const char *const kFolderName;

    explicit VersionDownload(QObject *parent = nullptr);
    ~VersionDownload() override;

    // Where updates are saved: the updater's folder in the download folder. Only files there are
    // ever replaced or deleted.
    static QString downloadFolder();
    // The name the file of url is saved under: the last part of its path, reduced to a plain name.
    static QString fileNameFor(const QUrl &url);
    // Whole percent received; 0 while the total is unknown.
    static int percent(qint64 received, qint64 total);
    static QString sizeText(qint64 bytes);
    static QString timeRemainingText(qint64 seconds);

    // The next download: its URL (the saved name follows it), the digest the document gave ("sha256",
    // hasDigest false when it gave none), whether the document came over verified HTTPS, and the TLS
    // settings, read on the main thread. Never while a download runs.
    void setUrl(const QString &url);
    void setIntegrity(bool hasDigest, const QString &sha256, bool documentVerified);
    void setTlsConfiguration(const QSslConfiguration &configuration);
    void setStallTimeoutMs(int msecs);

    bool isRunning() const { return m_running; }
    QString fileName() const { return m_fileName; }

    // Ends the running download without a signal; nothing of it is left on disk.
    void caneclDownload();
    // Main thread: hands the last complete download to the desktop and quits the program. False,
    // and the program keeps running, when no download is complete or the desktop refuses it.
    bool installUpdate();

signals:
    void downloadFinished(QString url, QString filepath);
    void currentPercent(int value);
    void downloadError(QString reason);

public slots:
    void startSlot();

private slots:
    void httpFinished();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void dataArrived();
    // Build the size and remaining-time texts of a progress display; no page shows them yet.
    void calculateSizes(qint64 received, qint64 total);
    void calculateTimeRemaining(qint64 received, qint64 total);

private:
    QString filePath() const;
    QString partPath() const;
    // Moves what the reply holds to the ".part" file; false (the download failed) when that fails.
    bool appendToPart();
    // Restarts the stall watchdog; false when the answer so far is a redirect or a failure.
    bool answerIsUsable();
    // The integrity rule at completion: false (the download failed) when the digest of what
    // arrived does not match the document's.
    bool verifyDigest();
    void fail(const QString &reason);
    void dropReply();

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_watchdog = nullptr;
    QString m_url;
    QString m_fileName;
    qint64 m_startTime = 0;
    bool m_running = false;
    bool m_hasDigest = false;
    QString m_sha256;
    bool m_documentVerified = false;
    QCryptographicHash m_hash {QCryptographicHash::Sha256};
    QSslConfiguration m_tls;
    std::atomic<int> m_stallTimeoutMs {kStallTimeoutMs};
    int m_lastLoggedPercent = -1;

    QString m_totalSizeText;
    QString m_receivedSizeText;
    QString m_timeRemainingText;

    // The main thread reads it in installUpdate.
    mutable QMutex m_mutex;
    QString m_completedFile;
};
