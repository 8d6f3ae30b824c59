#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QString>

class NetworkDav;
class QFile;
class QHttp;

// One resource moved or renamed on the WebDAV drive with MOVE, sent from the constructor. Only a
// newly created destination (201) is success; a replaced one (204) is reported as a failure. After
// its one result the object deletes itself with its client and files.
class DavMove : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavMove(NetworkDav *dav, QString source, QString destination);
    ~DavMove() override;

signals:
    void MoveDirReady();
    void WarningMsg(QString e);

public slots:
    void Wake_Finish(int requestId, bool error);

private:
    QHttp *http = nullptr;
    int requestId = 0;
    QString source;
    QFile *bodyFile = nullptr;
    QFile *replyFile = nullptr;
    int statusCode = 0;
    bool ended = false;
};
