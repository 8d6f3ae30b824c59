#pragma once

#include "instant_message/SMS_STRUCT.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

class NetworkDav;

// A file of a project upload list; nothing fills it yet.
struct ProjecFileUiInfo
{
    QString first;
    QString second;
    QString third;
};

// One upload task: the file message and where its file goes.
struct UpLoadStruct
{
    QString localFile;
    // The absolute server path of the file, its last part not yet percent-encoded.
    QString remoteFile;
    QString remotePath;
    SMS_STRUCT sms;
};

// The attachment upload worker: a thread that takes queued file messages one at a time, creates
// the remote folder and every folder above it, sends the file with a PUT, and reports each step
// with the message's id (its messageId). The endpoint is the default profile's WebDAV server as it
// was when the worker was built.
//
// Per task the reports are (STARTED, 0), (TRANSFERRING, 1) once the folders exist, (TRANSFERRING,
// percent) while the PUT sends, then exactly one final report, (FINISHED, 100) or (FAILED, 100).
// All of them leave from the worker's thread in that order, so a queued consumer never sees a
// percentage after the final word.
//
// The creator calls start(), and stopThread() then wait() before destroying a started worker.
class UploadProject : public QThread
{
    Q_OBJECT
public:
    enum state {
        UPLOAD_STARTED = 0,
        UPLOAD_TRANSFERRING = 2,
        UPLOAD_FINISHED = 4,
        UPLOAD_FAILED = 5,
    };
    Q_ENUM(state)

    explicit UploadProject(QObject *parent = nullptr);
    ~UploadProject() override;

    // Queues one task; any thread. sms.messageId is the index of its reports.
    Q_INVOKABLE bool setUpLoadValue(SMS_STRUCT &sms, QString localFile, QString remoteFile, QString remotePath);
    // Carries out one task on the calling thread; the worker loop calls it.
    Q_INVOKABLE bool doUpLoad(SMS_STRUCT &sms, QString localFile, QString remoteFile, QString remotePath);
    // Fetches a received attachment of fromname into savePath; both names must be plain file names.
    Q_INVOKABLE void doDownLoad(QString filename, QString savePath, QString fromname);
    // Ends the loop: wakes it, and ends a request under way as failed. Any thread.
    void stopThread();
    void setUploadList(QList<ProjecFileUiInfo> list, QMap<QString, QString> map);

    // The endpoint's URL (empty without an application server).
    QString webDavUrl() const;

signals:
    void uploadProgres(int index, UploadProject::state state, int percent, SMS_STRUCT sms);

public slots:
    void progressReportSlot(int taskID, int percent, int speed, SMS_STRUCT sms);

protected:
    void run() override;

private:
    NetworkDav *dav = nullptr;
    QList<ProjecFileUiInfo> uploadList;
    QMap<QString, QString> uploadMap;
    QList<UpLoadStruct> taskQueue;
    QMutex taskMutex;
    QSemaphore taskSemaphore;
    bool running = true;
};
