#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QString>
#include <QTime>

class NetworkDav;
class QHttp;
class QHttpResponseHeader;
class QSaveFile;

// One file fetched from the WebDAV server with a GET into a local file. The request goes out from
// the constructor; the object reports the end through its signals and then deletes itself.
//
// Only a complete download replaces the target: the body is written to a temporary file beside
// it, which becomes the target when the server answered 2xx and the transfer completed. Any other
// end leaves an earlier file at the target as it was.
class Dav_Get : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    Dav_Get(NetworkDav *dav, QString url, QString target);
    ~Dav_Get() override;

    void SetPosition(int value) { position = value; }
    void DavClose();

signals:
    void WarningMsg(QString e);
    void LoadGetFileReady();
    void LoadGetFileLoop(int next);

public slots:
    void Wake_Finish(int requestId, bool error);
    void SendStatus(qint64 bytesRead, qint64 totalBytes);
    void RegisterBackHeader(const QHttpResponseHeader &responseHeader);
    void CloseActual();

private:
    void end();

    QHttp *http = nullptr;
    int requestId = 0;
    bool cancelled = false;
    bool ended = false;
    int lastSecond = 0;
    QTime timer;
    QString speedText;
    QString remainText;
    QString timeText;
    int position = -1;
    int statusCode = 0;
    QSaveFile *targetFile = nullptr;
    QString url;
};
