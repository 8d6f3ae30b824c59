#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class NetworkDav;
class QFile;
class QHttp;
class QHttpResponseHeader;
class QProgressDialog;
class QWidget;

// One local file uploaded to the WebDAV drive with a single PUT, sent from the constructor, shown in
// a progress dialog with the elapsed or remaining time, the speed and the amount still to send. A
// stored file (201 or 204) reports the next position of the creator's upload chain. After its one
// result or WarningMsg the object deletes itself with its client, reply file and dialog; cancelled
// after the whole body went out, it ends silently when the server's answer arrives.
class DavPUT : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavPUT(NetworkDav *dav, QFile *source, QString remoteFile, QString remoteFolder, QWidget *parent);
    ~DavPUT() override;

    void SetPosition(int position) { this->position = position; }
    void DavClose();

    // Milliseconds since the upload started; tests replace it.
    void setClock(std::function<qint64()> elapsedMs) { clock = std::move(elapsedMs); }

signals:
    void UploadFileLoop(int next);
    void WarningMsg(QString e);

public slots:
    void SendStatus(qint64 bytesRead, qint64 totalBytes);
    void RegisterBackHeader(const QHttpResponseHeader &responseHeader);
    void Wake_Finish(int requestId, bool error);
    void CloseActual();
    void RegisterStream();
    void DavWake(bool error) { Q_UNUSED(error) }

private:
    void end();

    QFile *source = nullptr;
    QString remoteFile;
    QString remoteFolder;
    qint64 totalSize = 0;
    std::function<qint64()> clock;
    int lastSecond = 0;
    QString timeText;
    QString speedText;
    int position = -1;
    bool cancelled = false;
    bool finished = false;
    bool ended = false;
    int statusCode = 0;
    QHttp *http = nullptr;
    int requestId = 0;
    // A child of the parent widget, which may go first.
    QPointer<QProgressDialog> dialog;
    QFile *replyFile = nullptr;
};
