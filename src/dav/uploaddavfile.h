#pragma once

#include "dav/base_modul.h"
#include "instant_message/SMS_STRUCT.h"

#include <QObject>
#include <QString>
#include <QElapsedTimer>

class NetworkDav;
class QFile;
class QHttp;
class QHttpResponseHeader;

// Sends one local file to the WebDAV server with a PUT and reports the transfer's progress. One
// object serves one upload; uploadFile waits for the answer in a local event loop on the calling
// thread (the upload worker's).
class UploadDavFile : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    explicit UploadDavFile(NetworkDav *dav, QObject *parent = nullptr);
    ~UploadDavFile() override;

    // Sends the PUT and returns at once; false, with nothing sent, when the local file is missing
    // or unreadable. remotePath is the server path with its last part not yet encoded; a
    // "file://" prefix of localFile is allowed.
    bool upload(QString localFile, QString remotePath);
    // upload, then waits for the end: true when the server stored the file (201 or 204).
    bool uploadFile(SMS_STRUCT sms, int taskId, QString localFile, QString remotePath);
    void DavClose();

    int getStatusCode() const { return statusCode; }
    QString getUrl() const { return url; }

public slots:
    void SendStatus(qint64 bytesRead, qint64 totalBytes);
    void Wake_Finish(int requestId, bool error);
    void RegisterBackHeader(const QHttpResponseHeader &responseHeader);
    void CloseActual();
    void DavWake(bool error);

signals:
    void progressReport(int taskID, int percent, int speed, SMS_STRUCT sms);
    void WarningMsg(QString e);
    void workFinished();

private:
    // Ends a request that has not ended as a transport failure, whether or not its body is out.
    void cancel();

    QElapsedTimer timer; // monotonic: a clock change must not bend the speed shown
    NetworkDav *dav = nullptr;
    QHttp *http = nullptr;
    int requestId = 0;
    int lastSecond = 0;
    // The last computed speed in KB/s, handed on while no new whole second has begun.
    int speed = 0;
    qint64 totalSize = 0;
    bool cancelled = false;
    bool finished = false;
    bool ended = false;
    bool failed = false;
    int taskId = 0;
    SMS_STRUCT sms;
    int statusCode = 0;
    QFile *sourceFile = nullptr;
    QFile *stateFile = nullptr;
    QString url;
    QString timeText;
    QString speedText;
};
