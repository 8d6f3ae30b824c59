#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// One attachment download into the user's "ReceiveFile/" folder: written as the data arrive, kept
// only when the server answered 2xx and the transfer completed; a failed download leaves no file.
// The object deletes itself when the transfer has ended.
class HttpFileDownload : public QObject
{
    Q_OBJECT
public:
    explicit HttpFileDownload(QObject *parent = nullptr);
    ~HttpFileDownload() override;

    void dealOneRequest(QString url, QString remote_size, QString file_name, int message_id);

    // The first free path for fileName in the folder: name, then name(1).suffix, name(2).suffix...
    // The name is reduced to a safe base name first; empty when the folder is not available.
    static QString generateSaveFilePathName(QString &fileName);
    static QString safeFileName(const QString &fileName);

    // No data for this long ends a download.
    static const int kTransferTimeoutMs = 30000;

signals:
    void updateMessageProgressSignal(int message_id, int percent);
    void downloadFinished(int message_id, bool ok, QString savePath);

public slots:
    void downloadProgress(qint64 received, qint64 total);

private:
    bool reserveSavePath(QString fileName);
    void writeArrived();
    void transferEnded();
    void end(bool ok);

    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QString m_savePath;
    int m_messageId = 0;
    QString m_remoteSize;
    QString m_url;
    QFile m_file;
    int m_lastPercent = -1;
    bool m_writeFailed = false;
    qint64 m_written = 0;
};
