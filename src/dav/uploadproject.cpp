/*
 * Runs queued uploads one after another on a worker thread, and fetches single files over HTTP for
 * a caller. setUpLoadValue puts a task in taskQueue and releases a permit; run waits for permits,
 * takes one task per pass and hands it to doUpLoad, which creates the remote folder, sends the
 * file and signals the steps. taskQueue and running are shared between threads under taskMutex,
 * while the uploads use dav without a lock, one at a time. stopThread clears running, requests an
 * interruption and wakes the loop. doDownLoad bypasses the queue and builds an endpoint of its
 * own.
 */
#include "uploadproject.h"

#include "dav/dav_get.h"
#include "dav/makedavdir.h"
#include "dav/networkdav.h"
#include "dav/projectinstance.h"
#include "dav/uploaddavfile.h"
#include "settings/PhoneSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QUrl>

namespace {

// Longest wait for a permit, in milliseconds, before the loop looks at the queue and the running
// flag unasked.
const int kIdleWakeMs = 3000;
const int kDownloadPort = 8081;

// A name that stays one plain file name once decoded.
bool isPlainName(const QString &name)
{
    // Checked in decoded form, so an encoded separator counts too: "a%2Fb" decodes to "a/b" and is
    // refused, as is "%2E%2E", which decodes to "..".
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    return !decoded.isEmpty() && decoded != QLatin1String(".") && decoded != QLatin1String("..")
        && !decoded.contains(QLatin1Char('/')) && !decoded.contains(QLatin1Char('\\'))
        && !decoded.contains(QChar(0));
}

} // namespace

UploadProject::UploadProject(QObject *parent)
    : QThread(parent)
{
    // uploadProgres leaves from the worker thread, and a queued connection can copy its arguments
    // only if both types are registered.
    qRegisterMetaType<UploadProject::state>("UploadProject::state");
    qRegisterMetaType<SMS_STRUCT>("SMS_STRUCT");
    setObjectName(QStringLiteral("UploadProject"));

    const QString url = PhoneSettings::instance()->getWebDavUrl();
    const ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    dav = new NetworkDav(url, profile.imServer.userID, profile.imServer.userPWD, QUrl(url).port(-1));
    running = true;
    // Read once here for the project store; none of its values is used by the uploads.
    ProjectInstance::getInstance()->getLocalSetting();
}

UploadProject::~UploadProject()
{
    // The thread must have ended by now, since doUpLoad uses dav on it without a lock.
    delete dav;
}

QString UploadProject::webDavUrl() const
{
    return dav->getUrl();
}

bool UploadProject::setUpLoadValue(SMS_STRUCT &sms, QString localFile, QString remoteFile, QString remotePath)
{
    UpLoadStruct task;
    task.localFile = localFile;
    task.remoteFile = remoteFile;
    task.remotePath = remotePath;
    task.sms = sms;
    {
        QMutexLocker lock(&taskMutex);
        taskQueue.append(task);
    }
    // Released only after the task is in the queue, so the loop woken by this permit finds it. The
    // result true means queued, not uploaded.
    taskSemaphore.release();
    return true;
}

void UploadProject::run()
{
    {
        QMutexLocker lock(&taskMutex);
        // A stop that came before the thread got going ends it here, with no task taken.
        if (!running) {
            qDebug() << "UploadProject thread .... finished";
            return;
        }
    }
    bool goOn = true;
    while (goOn) {
        // A permit or the time running out: either way the queue is looked at.
        taskSemaphore.tryAcquire(1, kIdleWakeMs);
        UpLoadStruct task;
        bool haveTask = false;
        {
            QMutexLocker lock(&taskMutex);
            if (!taskQueue.isEmpty()) {
                task = taskQueue.takeFirst();
                haveTask = true;
            }
            // Read under the same lock as the queue. After a stop, a task just taken still goes to
            // doUpLoad before the loop ends.
            goOn = running;
        }
        if (haveTask) {
            qDebug() << "haveTask....";
            doUpLoad(task.sms, task.localFile, task.remoteFile, task.remotePath);
            // The finished requests' replies, released between tasks rather than when the thread ends.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    qDebug() << "UploadProject thread .... finished";
}

bool UploadProject::doUpLoad(SMS_STRUCT &sms, QString localFile, QString remoteFile, QString remotePath)
{
    const int index = sms.messageId;
    const SMS_STRUCT message = sms;
    emit uploadProgres(index, UPLOAD_STARTED, 0, message);
    if (dav->getUrl().isEmpty()) {
        qWarning() << "UploadProject: no WebDAV server (the default profile names no application server), task"
                   << index << "failed";
        // A failure carries 100 as well, so a consumer has to read the outcome from the state, not
        // from the percentage.
        emit uploadProgres(index, UPLOAD_FAILED, 100, message);
        return false;
    }
    // Asked to stop: no new request starts.
    if (QThread::currentThread()->isInterruptionRequested()) {
        qWarning() << "UploadProject: stopping, task" << index << "not sent";
        emit uploadProgres(index, UPLOAD_FAILED, 100, message);
        return false;
    }
    // The folders come first because a WebDAV server refuses a PUT into a folder that does not
    // exist.
    if (!MakeDAVDir::MakeRecursiveDirs(dav, remotePath)) {
        emit uploadProgres(index, UPLOAD_FAILED, 100, message);
        return false;
    }
    emit uploadProgres(index, UPLOAD_TRANSFERRING, 1, message);

    bool stored;
    {
        UploadDavFile upload(dav);
        // Direct: the relay runs on this thread, so every percentage leaves before the final report.
        connect(&upload, &UploadDavFile::progressReport, this, &UploadProject::progressReportSlot,
                Qt::DirectConnection);
        stored = upload.uploadFile(message, index, localFile, remoteFile);
    }
    emit uploadProgres(index, stored ? UPLOAD_FINISHED : UPLOAD_FAILED, 100, message);
    return stored;
}

void UploadProject::progressReportSlot(int taskID, int percent, int speed, SMS_STRUCT sms)
{
    qDebug() << "percent:" << percent << "|" << speed << "Kb/s" << " taskID:" << taskID;
    // A negative percentage is logged but not passed on.
    if (percent >= 0)
        emit uploadProgres(taskID, UPLOAD_TRANSFERRING, percent, sms);
}

void UploadProject::stopThread()
{
    {
        QMutexLocker lock(&taskMutex);
        // Cleared before the permit is released, so the woken loop reads false instead of waiting
        // out another kIdleWakeMs.
        running = false;
    }
    requestInterruption();
    taskSemaphore.release();
}

void UploadProject::setUploadList(QList<ProjecFileUiInfo> list, QMap<QString, QString> map)
{
    // Only stored; the upload loop takes its work from taskQueue alone.
    uploadList = list;
    uploadMap = map;
}

void UploadProject::doDownLoad(QString filename, QString savePath, QString fromname)
{
    ProjectInstance::getInstance()->getLocalSetting();
    ProjectInstance::getInstance()->getProjINFO();
    // The names become a request path and a local file: each must stay one plain name.
    if (!isPlainName(filename) || !isPlainName(fromname)) {
        qWarning().noquote() << "doDownLoad: refused, not a plain file name:" << fromname << filename;
        return;
    }
    const ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    QUrl serverUrl;
    serverUrl.setScheme(QStringLiteral("http"));
    serverUrl.setHost(profile.imServer.serverAddr);
    serverUrl.setPort(kDownloadPort);
    const QString server = serverUrl.toString();
    auto *endpoint = new NetworkDav(server, profile.imServer.userID, profile.imServer.userPWD, kDownloadPort);
    const QString path = server + QStringLiteral("/webdav/files/smsfile/") + fromname + QLatin1Char('/') + filename;
    // The save path may end in a slash or not: "/tmp" and "/tmp/" both give "/tmp/a.jpg" for
    // a.jpg.
    const QString target = savePath.endsWith(QLatin1Char('/')) ? savePath + filename
                                                                : savePath + QLatin1Char('/') + filename;
    auto *get = new Dav_Get(endpoint, path, target);
    // Connected without a receiver object, so both lambdas stay connected until the download is
    // destroyed, even if this object goes first.
    connect(get, &Dav_Get::WarningMsg, [](const QString &e) { qWarning().noquote() << "doDownLoad:" << e; });
    // The download deletes itself when it ends; its endpoint goes with it.
    connect(get, &QObject::destroyed, [endpoint] { delete endpoint; });
}
