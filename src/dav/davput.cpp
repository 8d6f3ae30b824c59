/*
 * Sends one open local file to the server with a PUT request and turns the client's signals into a
 * progress dialog and a single outcome. The constructor queues the request, SendStatus follows the
 * bytes going out, and Wake_Finish judges the answer. Three flags settle who reports: finished
 * means the body is out or the answer is in, cancelled means the user gave up, and ended means the
 * outcome is decided and deletion is pending. A cancel before finished aborts at once in
 * CloseActual; a later one leaves the ending to Wake_Finish.
 */
#include "davput.h"

#include "dav/davclient.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <limits>
#include <memory>

DavPUT::DavPUT(NetworkDav *dav, QFile *source, QString remoteFile, QString remoteFolder, QWidget *parent)
    : source(source)
    , remoteFile(remoteFile)
    , remoteFolder(remoteFolder)
    , http(new QHttp(this))
{
    // The lambda shares ownership of the timer, so it lives until setClock replaces the clock or
    // this object goes.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock = [started] { return started->elapsed(); };
    DavClient::setUp(*http, *dav);

    QApplication::restoreOverrideCursor();
    totalSize = QFileInfo(source->fileName()).size();

    dialog = new QProgressDialog(parent, Qt::Dialog);
    dialog->setCancelButtonText(QStringLiteral("Abort action Upload"));
    dialog->setWindowTitle(QStringLiteral("Upload....."));
    dialog->setLabelText(QStringLiteral("Upload to WebDav Server File \"%1\" ").arg(remoteFile));
    dialog->setMinimumDuration(1500);
    dialog->show();

    const QString replyPath = DriveScratch::filePath(QStringLiteral("._down.xml"));
    // ReadWrite does not truncate, so an older, longer reply would leave its tail behind the new
    // one.
    QFile::remove(replyPath);
    replyFile = new QFile(replyPath, this);
    // Without it the upload still goes out; the reply body is then not kept.
    if (!replyFile->open(QIODevice::ReadWrite))
        qWarning().noquote() << "DavPUT: cannot keep the reply in" << replyPath << replyFile->errorString();

    qDebug().noquote() << "DavPUT:" << remoteFile;
    requestId = http->request(DavClient::header(QStringLiteral("PUT"), remoteFile, *dav), source,
                              replyFile->isOpen() ? replyFile : nullptr);
    connect(dialog, &QProgressDialog::canceled, this, &DavPUT::CloseActual);
    connect(http, &QHttp::dataSendProgress, this, &DavPUT::SendStatus);
    connect(http, &QHttp::requestFinished, this, &DavPUT::Wake_Finish);
    connect(http, &QHttp::responseHeaderReceived, this, &DavPUT::RegisterBackHeader);
}

DavPUT::~DavPUT()
{
    // The parent widget may already have deleted the dialog; the QPointer is null then and the
    // delete does nothing.
    delete dialog.data();
}

void DavPUT::SendStatus(qint64 done, qint64 total)
{
    if (cancelled)
        return;
    // From here on a cancel no longer aborts, because the server may already be storing the
    // complete file.
    if (done == total)
        finished = true;
    const qint64 elapsedMs = clock();
    const int secs = int(elapsedMs / 1000);
    if (lastSecond == 0) {
        speedText = QStringLiteral("Wait please calculate Speed...");
        timeText = TimeaGo(int(qMin<qint64>(elapsedMs, std::numeric_limits<int>::max())), 0);
    }
    // Speed and remaining time are worked out at most once per second. With 20 MiB of 30 MiB read
    // after 10 s, kbps is 20480 / 10 = 2048 and the 10240 KiB left give 5 s.
    if (secs > 0 && secs != lastSecond) {
        const qint64 pos = source->pos();
        const qint64 left = totalSize - pos;
        const qint64 kbps = pos / 1024 / secs;
        speedText = QStringLiteral("on %1 Kb/sec.").arg(kbps) + QStringLiteral(" Upload ") + SizeText(left);
        timeText = TimeaGo(0, kbps > 0 ? int(left / 1024 / kbps) : 0);
        lastSecond = secs;
    }
    if (!dialog)
        return;
    dialog->setLabelText(QStringLiteral("Upload to WebDav Server File \"%1\" - %2")
                             .arg(remoteFile, QStringLiteral("Time:%1 %2").arg(timeText, speedText)));
    // The bar counts in ints: sizes past 2 GiB are scaled down together.
    qint64 maximum = total;
    qint64 value = done;
    // A total of 3 GiB becomes 3145728 in one step and 1.5 GiB done becomes 1572864, so the bar
    // still shows half.
    while (maximum > std::numeric_limits<int>::max()) {
        maximum >>= 10;
        value >>= 10;
    }
    dialog->setMaximum(int(maximum));
    dialog->setValue(int(value));
}

void DavPUT::RegisterBackHeader(const QHttpResponseHeader &responseHeader)
{
    statusCode = responseHeader.statusCode();
}

void DavPUT::Wake_Finish(int id, bool error)
{
    // Only the PUT's own id counts, and nothing is reported once CloseActual has ended the upload.
    if (id != requestId || ended)
        return;
    if (cancelled) {
        // Cancelled after the whole body went out: the answer no longer matters.
        DavClose();
        end();
        return;
    }
    finished = true;
    statusCode = http->lastResponse().statusCode();
    DavClose();
    if (error)
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(remoteFile, http->errorString()));
    else if (statusCode == 201 || statusCode == 204)
        RegisterStream();
    else
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2\nHeader Status code %3")
                            .arg(remoteFile, DavClient::failureText(*http), QString::number(statusCode)));
    end();
}

void DavPUT::RegisterStream()
{
    if (position < 0) {
        emit WarningMsg(QStringLiteral("Error on url: %1 No Nr. Found!").arg(remoteFile));
        return;
    }
    const int next = position + 1;
    // Clearing the position keeps a second call from starting the same next upload again.
    position = -1;
    emit UploadFileLoop(next);
}

void DavPUT::CloseActual()
{
    if (ended)
        return;
    // Set before the abort, so that a finish signal caused by it takes the silent branch of
    // Wake_Finish.
    cancelled = true;
    if (finished)
        return;
    http->abort();
    DavClose();
    emit WarningMsg(QStringLiteral("Abort on url: %1\nErrorMsg %2").arg(remoteFile, http->errorString()));
    end();
}

void DavPUT::DavClose()
{
    // The source is closed but not deleted, as this object does not own it.
    replyFile->close();
    source->close();
    http->close();
}

void DavPUT::end()
{
    ended = true;
    // Deletion waits for the event loop because this runs inside signals of the client, a child of
    // this object.
    deleteLater();
}
