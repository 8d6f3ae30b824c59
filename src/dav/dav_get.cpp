/*
 * Downloads one URL into a file, starting from the constructor and reporting through signals. The
 * body streams into a QSaveFile, so the target is replaced only when Wake_Finish commits a
 * complete reply with a 2xx status. Failure, success and CloseActual all pass through DavClose and
 * then end(), after which the object deletes itself.
 */
#include "dav_get.h"

#include "common/logredact.h"
#include "dav/davclient.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

Dav_Get::Dav_Get(NetworkDav *dav, QString url, QString target)
    : http(new QHttp(this))
    , url(url)
{
    // The target may carry percent-encodings ("%20"): the file, and the folders it needs, are
    // named by the decoded path.
    const QString path = QUrl::fromPercentEncoding(target.toUtf8());
    qDebug().noquote() << "Dav_Get target:" << path;
    qDebug().noquote() << QString(40, QLatin1Char('='));
    // A name without a folder, or one directly under the root, needs no folder made. "a%20b/c.txt"
    // makes "a b".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !QDir().mkpath(path.left(slash)))
        qWarning().noquote() << "Dav_Get: cannot create the folder of" << path;

    qDebug() << "downfile is begin....";
    targetFile = new QSaveFile(path, this);
    // A file that did not open is only logged here; after an otherwise good reply commit() fails
    // and reports it.
    if (!targetFile->open(QIODevice::WriteOnly))
        qWarning().noquote() << "Dav_Get: cannot write" << path << targetFile->errorString();
    timer.start();

    DavClient::setUp(*http, *dav);
    // A file goes to disk as it arrives, however large.
    http->setReplyLimit(-1);
    qDebug().noquote() << "Dav_Get...:" << LogRedact::url(QUrl(url));
    requestId = http->request(DavClient::header(QStringLiteral("GET"), url, *dav), nullptr, targetFile);
    // QHttp works from the event loop, so connecting after request() misses no signal.
    connect(http, &QHttp::requestFinished, this, &Dav_Get::Wake_Finish);
    connect(http, &QHttp::dataReadProgress, this, &Dav_Get::SendStatus);
    connect(http, &QHttp::responseHeaderReceived, this, &Dav_Get::RegisterBackHeader);
    qDebug() << "downfile is end";
}

// The connection and the file are children; a QSaveFile destroyed before its commit leaves the
// target as it was.
Dav_Get::~Dav_Get() = default;

void Dav_Get::Wake_Finish(int id, bool error)
{
    // QHttp reports each scheduled operation under its own id, closing included; only the GET
    // counts.
    if (id != requestId || cancelled || ended)
        return;
    statusCode = http->lastResponse().statusCode();
    if (error) {
        DavClose();
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(url, http->errorString()));
        end();
        return;
    }
    qDebug() << "#### HEADER STATUS CODE  ->" << statusCode;
    // QHttp does not treat a status such as 404 as an error. The error page has gone into the
    // temporary file by now, and DavClose drops it.
    if (statusCode < 200 || statusCode > 299) {
        DavClose();
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2\nHeader Status code %3")
                            .arg(url, http->lastResponse().reasonPhrase(), QString::number(statusCode)));
        end();
        return;
    }
    if (!targetFile->commit()) {
        const QString reason = targetFile->errorString();
        DavClose();
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(url, reason));
        end();
        return;
    }
    DavClose();
    // A position of 2 reports LoadGetFileLoop(3), the index to go on with; a negative one means a
    // single download.
    if (position < 0) {
        emit LoadGetFileReady();
    } else {
        const int next = position + 1;
        position = -1;
        emit LoadGetFileLoop(next);
    }
    end();
}

// Updates the texts at most once a second, from the average since the start. With 10240 KB of
// 30720 KB read after 5 seconds, the speed is 2048, 20480 KB remain and the time is "00:00:10". A
// speed of 0 gives an empty time, and an unknown total shows 0 Kb remaining.
void Dav_Get::SendStatus(qint64 bytesRead, qint64 totalBytes)
{
    const int elapsedMs = timer.elapsed();
    const int seconds = elapsedMs / 1000;
    if (lastSecond == 0)
        timeText = TimeaGo(elapsedMs, 0);
    if (seconds == 0 || seconds == lastSecond)
        return;
    const qint64 kbps = bytesRead / 1024 / seconds;
    const qint64 remaining = qMax<qint64>(0, totalBytes - bytesRead);
    speedText = QStringLiteral("on %1 Kb/sec.").arg(kbps);
    remainText = QStringLiteral("%1 Kb").arg(remaining / 1024);
    timeText = TimeaGo(0, kbps > 0 ? int(remaining / 1024 / kbps) : 0);
    lastSecond = seconds;
}

void Dav_Get::RegisterBackHeader(const QHttpResponseHeader &responseHeader)
{
    statusCode = responseHeader.statusCode();
}

void Dav_Get::CloseActual()
{
    if (ended)
        return;
    // Set before abort(), which may finish the request with an error that Wake_Finish would report
    // a second time.
    cancelled = true;
    http->abort();
    DavClose();
    emit WarningMsg(QStringLiteral("Abort on url: %1\nErrorMsg %2").arg(url, http->errorString()));
    end();
}

void Dav_Get::DavClose()
{
    // An uncommitted body is dropped at once, its temporary file with it; the target stays.
    if (targetFile->isOpen()) {
        targetFile->cancelWriting();
        targetFile->commit();
    }
    http->close();
}

// Deletion waits for the event loop because this can run inside a signal of http, a child of this
// object.
void Dav_Get::end()
{
    ended = true;
    deleteLater();
}
