#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QString>

class NetworkDav;
class QHttp;

// One remote folder made with MKCOL, sent from the constructor, as a link of its creator's chain:
// every answer but 403 and a transport failure lets the chain go on (RemoteMkDir with the next
// position and, unless 201, a report of the answer in words). After its one result the object
// deletes itself with its client.
class DavMKCOL : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavMKCOL(NetworkDav *dav, QString path);
    ~DavMKCOL() override;

    void SetPosition(int position) { this->position = position; }
    void DavClose() {}

    // The words for an MKCOL status.
    static QString StatusText(int status);

signals:
    void RemoteMkDir(int next, QString msg);
    void WarningMsg(QString e);

public slots:
    void Wake_Finish(int requestId, bool error);

private:
    QHttp *http = nullptr;
    int requestId = 0;
    QString path;
    int position = -1;
    int statusCode = 0;
    bool ended = false;
};
