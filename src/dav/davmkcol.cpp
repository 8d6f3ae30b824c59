/*
 * Creates one remote folder and hands control back to its creator's chain. The constructor sends
 * the MKCOL, and Wake_Finish judges the end: a transport failure or a 403 stops with WarningMsg,
 * other answers go on through RemoteMkDir. The creator has to call SetPosition before the answer
 * arrives, because without a position those other answers emit nothing.
 */
#include "davmkcol.h"

#include "dav/davclient.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>

DavMKCOL::DavMKCOL(NetworkDav *dav, QString path)
    : http(new QHttp(this))
    , path(path)
{
    DavClient::setUp(*http, *dav);
    // The path is used as passed; unlike DavDelete, this class does no percent-encoding of its
    // own.
    requestId = http->request(DavClient::header(QStringLiteral("MKCOL"), path, *dav));
    connect(http, &QHttp::requestFinished, this, &DavMKCOL::Wake_Finish);
}

DavMKCOL::~DavMKCOL() = default;

QString DavMKCOL::StatusText(int status)
{
    switch (status) {
    case 201:
        return QStringLiteral("201 (Created) - The collection or structured resource was created in its entirety.");
    case 403:
        return QStringLiteral("403 (Forbidden) - This indicates at least one of two conditions: 1) the server does not "
                              "allow the creation of collections at the given location in its namespace, or 2) the "
                              "parent collection of the Request-URI exists but cannot accept members.");
    case 405:
        return QStringLiteral("405 (Method Not Allowed) - MKCOL can only be executed on a deleted/non-existent resource.");
    case 409:
        return QStringLiteral("409 (Conflict) - A collection cannot be made at the Request-URI until one or more "
                              "intermediate collections have been created.");
    case 415:
        return QStringLiteral("415 (Unsupported Media Type)- The server does not support the request type of the body.");
    case 507:
        return QStringLiteral("507 (Insufficient Storage) - The resource does not have sufficient space to record the "
                              "state of the resource after the execution of this method");
    default:
        return QStringLiteral("%1 Unknow status code.....").arg(status);
    }
}

void DavMKCOL::Wake_Finish(int id, bool error)
{
    // QHttp also numbers setHost and setUser as requests, so their finish signals carry other ids
    // and are passed over.
    if (id != requestId || ended)
        return;
    ended = true;
    // Scheduled here once for all the returns below; the object stays valid until control is back
    // in the event loop.
    deleteLater();
    statusCode = http->lastResponse().statusCode();
    http->close();
    if (error) {
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(path, http->errorString()));
        return;
    }
    qDebug() << "DavMKCOL: status" << statusCode;
    const QString report = QStringLiteral("Report from new collection: %1\n%2").arg(path, StatusText(statusCode));
    // A 405, the answer for a folder that already exists, is deliberately not caught here, so a
    // chain can walk through existing parents.
    if (statusCode == 403) {
        emit WarningMsg(QStringLiteral("Error on url make collection: %1\nErrorMsg %2\nHeader Status code %3\nMessage %4")
                            .arg(path, DavClient::failureText(*http), QString::number(statusCode), report));
        return;
    }
    if (position < 0)
        return;
    const int next = position + 1;
    position = -1;
    // With position 0, a 201 emits next 1 and an empty text, a 405 emits next 1 and the report; an
    // empty text thus means the folder was created.
    emit RemoteMkDir(next, statusCode == 201 ? QString() : report);
}
