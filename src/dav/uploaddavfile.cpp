/*
 * Uploads a local file with a WebDAV PUT and reports progress and the outcome. upload() opens the
 * source and queues the request; the client then calls SendStatus() as bytes go out and
 * Wake_Finish() at the end, which stores the result and emits workFinished(). uploadFile() wraps
 * this in a blocking wait. The flag ended lets only the first end through, finished keeps a late
 * CloseActual() from aborting, and cancelled silences progress.
 */
#include "uploaddavfile.h"

#include "dav/davclient.h"
#include "dav/davwait.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>
#include <QFile>
#include <QStringList>

UploadDavFile::UploadDavFile(NetworkDav *dav, QObject *parent)
    : QObject(parent)
    , dav(dav)
    , http(new QHttp)
{
    DavClient::setUp(*http, *dav);
    const QString scratch = DriveScratch::filePath(QStringLiteral("._down.xml"));
    stateFile = new QFile(scratch);
    if (scratch.isEmpty() || !stateFile->open(QIODevice::ReadWrite))
        qWarning().noquote() << "UploadDavFile: cannot open the scratch file" << scratch;
    connect(http, &QHttp::dataSendProgress, this, &UploadDavFile::SendStatus);
    connect(http, &QHttp::requestFinished, this, &UploadDavFile::Wake_Finish);
    connect(http, &QHttp::responseHeaderReceived, this, &UploadDavFile::RegisterBackHeader);
}

UploadDavFile::~UploadDavFile()
{
    // The client first: it must not read the source file any more.
    delete http;
    delete sourceFile;
    delete stateFile;
}

bool UploadDavFile::upload(QString localFile, QString remotePath)
{
    timer.start();
    // Only the file name is encoded; the folders go as they are.
    QStringList parts = remotePath.split(QLatin1Char('/'));
    // Encoding would also change slashes, hence the split: "/docs/my file.txt" becomes
    // "/docs/my%20file.txt". Even an empty path splits into one part, so last() has something to
    // return.
    parts.last() = NetworkDav::percentEncode(parts.last());
    url = parts.join(QLatin1Char('/'));

    localFile.remove(QStringLiteral("file://"));
    qDebug().noquote() << "uploading..." << localFile;
    auto *file = new QFile(localFile);
    if (!file->exists()) {
        qCritical().noquote() << "Error:file not exist: " + localFile;
        delete file;
        return false;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Error:file open falid: " + file->errorString() + " file=" + localFile;
        delete file;
        return false;
    }
    delete sourceFile;
    sourceFile = file;
    totalSize = file->size();
    qDebug().noquote() << "DavPUT actualurl=" + url;
    // The client reads from sourceFile while it sends, so the file stays open as a member until
    // the request ends.
    requestId = http->request(DavClient::header(QStringLiteral("PUT"), url, *dav), sourceFile);
    return true;
}

bool UploadDavFile::uploadFile(SMS_STRUCT sms, int taskId, QString localFile, QString remotePath)
{
    this->taskId = taskId;
    this->sms = sms;
    // A false here means that no request was queued and no workFinished() will come, so there is
    // nothing to wait for.
    if (!upload(localFile, remotePath))
        return false;
    if (!ended)
        waitForDavEnd(this, &UploadDavFile::workFinished, [this] { cancel(); });
    qDebug().noquote() << "davUpload.statuscode:" << statusCode << " remotefile:" << remotePath;
    return !failed && (statusCode == 201 || statusCode == 204);
}

void UploadDavFile::SendStatus(qint64 bytesRead, qint64 totalBytes)
{
    if (cancelled)
        return;
    // All bytes are out, though the answer may still be on its way; from here on CloseActual() no
    // longer aborts.
    if (bytesRead == totalBytes)
        finished = true;
    const int elapsedMs = int(timer.elapsed());
    const int seconds = elapsedMs / 1000;
    if (lastSecond == 0) {
        speedText = QStringLiteral("Wait please calculate Speed...");
        timeText = TimeaGo(elapsedMs, 0);
    }
    if (seconds != lastSecond) {
        const qint64 position = sourceFile ? sourceFile->pos() : bytesRead;
        // An average since the start, not a momentary rate: 3145728 bytes after 2 seconds give
        // 3072 / 2 = 1536. It is renewed only when the full second changes.
        speed = seconds > 0 ? int(position / 1024 / seconds) : 0;
        const qint64 remaining = qMax<qint64>(0, totalBytes - bytesRead);
        speedText = QStringLiteral("on %1 Kb/sec.").arg(speed) + QStringLiteral(" Upload ")
            + QStringLiteral("%1 Kb").arg(remaining / 1024);
        lastSecond = seconds;
    }
    qDebug().noquote() << "uploadFile:" << QStringLiteral("Upload %1").arg(url) << timeText << speedText;
    const int percent = totalBytes > 0 ? int(bytesRead * 100 / totalBytes) : 0;
    emit progressReport(taskId, percent, speed, sms);
}

void UploadDavFile::Wake_Finish(int id, bool error)
{
    // The client also finishes its settings and the later close() under ids of their own.
    if (id != requestId || ended)
        return;
    ended = true;
    finished = true;
    failed = error;
    statusCode = http->lastResponse().statusCode();
    // Taken before DavClose(), which works on the same client and could change it.
    const QString errorText = http->errorString();
    DavClose();
    if (error) {
        const QString text = QStringLiteral("Error on url: %1\nErrorMsg %2").arg(url, errorText);
        qWarning().noquote() << text;
        emit WarningMsg(text);
    } else if (statusCode != 201 && statusCode != 204) {
        const QString text
            = QStringLiteral("Error on url: %1\nErrorMsg %2\nHeader Status code %3").arg(url, errorText).arg(statusCode);
        qWarning().noquote() << text;
        emit WarningMsg(text);
    }
    emit workFinished();
}

void UploadDavFile::RegisterBackHeader(const QHttpResponseHeader &responseHeader)
{
    statusCode = responseHeader.statusCode();
}

void UploadDavFile::CloseActual()
{
    cancelled = true;
    if (finished)
        return;
    cancel();
    emit WarningMsg(QStringLiteral("Abort on url: %1\nErrorMsg %2").arg(url, http->errorString()));
}

void UploadDavFile::cancel()
{
    if (ended)
        return;
    // A request still queued behind the client's settings would never report once dropped.
    const bool started = http->currentId() == requestId;
    http->abort();
    // Reporting by hand sends the workFinished() that a blocked uploadFile() is waiting for.
    if (!started)
        Wake_Finish(requestId, true);
}

void UploadDavFile::DavWake(bool)
{
}

// Only closes; the file objects live until the destructor or, for the source, the next successful
// open in upload(). sourceFile may still be null when no upload has opened one.
void UploadDavFile::DavClose()
{
    if (stateFile)
        stateFile->close();
    if (sourceFile)
        sourceFile->close();
    http->close();
}
