#pragma once

#include "dav/base_modul.h"

#include <QObject>
#include <QString>

class NetworkDav;
class QHttp;
class QHttpRequestHeader;
class QHttpResponseHeader;

// One remote resource deleted with DELETE, sent from the constructor, decided on the answer's
// header: 204 is success (Confirmer, or ConChain with the next position inside a chain), every
// other status a WarningMsg, and so is a request that ends without any answer. After its one result
// the object deletes itself with its client.
class DavDelete : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavDelete(NetworkDav *dav, QString path);
    ~DavDelete() override;

    void RemoveItem(QString path);
    QHttpRequestHeader BuildHeaderRM(QString path);
    void SetPosition(int position) { this->position = position; }

    // The request path: a path holding "%" is taken as already encoded, any other has each of its
    // parts percent-encoded.
    static QString RequestPath(const QString &path);

signals:
    void Confirmer();
    void ConChain(int nextter);
    void WarningMsg(QString e);
    void CloseDeleteAction(QString path);

public slots:
    void RegisterItems(const QHttpResponseHeader &responseHeader);
    void FlushAll() { emit CloseDeleteAction(path); }
    void SendWarnig(QString bb) { emit WarningMsg(bb); }

private:
    void requestEnded(int id, bool error);
    void end();

    NetworkDav *dav = nullptr;
    QString user;
    QString password;
    QString host;
    int port = 0;
    QHttp *http = nullptr;
    int requestId = 0;
    QString path;
    int position = -1;
    bool ended = false;
};
