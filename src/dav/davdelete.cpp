/*
 * Sends one DELETE and turns its outcome into a single result signal. The constructor starts the
 * request through RemoveItem; RegisterItems judges the answer's header, and requestEnded steps in
 * when the request fails without one. Both go through end(), whose flag keeps the other from
 * reporting a second time.
 */
#include "davdelete.h"

#include "dav/davclient.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>
#include <QStringList>

DavDelete::DavDelete(NetworkDav *dav, QString path)
    : dav(dav)
    , user(dav->getUser())
    , password(dav->getPassword())
    , host(dav->getHost())
    , port(dav->getPort())
{
    qDebug().noquote() << "DavDelete:" << path;
    // -1 means outside a chain; a chain's creator calls SetPosition after construction, before the
    // answer arrives.
    position = -1;
    RemoveItem(path);
}

DavDelete::~DavDelete() = default;

QString DavDelete::RequestPath(const QString &path)
{
    // A name with a literal "%" must therefore arrive already encoded, since nothing in such a
    // path is touched.
    if (path.contains(QLatin1Char('%')))
        return path;
    QString encoded;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        // Skipping empty parts collapses repeated slashes and guarantees a leading one: "a//b c/"
        // becomes "/a/b%20c" here, and the check below restores the final "/".
        if (!part.isEmpty())
            encoded += QLatin1Char('/') + NetworkDav::percentEncode(part);
    }
    if (path.endsWith(QLatin1Char('/')))
        encoded += QLatin1Char('/');
    return encoded;
}

QHttpRequestHeader DavDelete::BuildHeaderRM(QString path)
{
    return DavClient::header(QStringLiteral("DELETE"), path, *dav);
}

void DavDelete::RemoveItem(QString path)
{
    this->path = path;
    http = new QHttp(this);
    DavClient::setUp(*http, *dav);
    requestId = http->request(BuildHeaderRM(RequestPath(path)));
    connect(http, &QHttp::responseHeaderReceived, this, &DavDelete::RegisterItems);
    connect(http, &QHttp::requestFinished, this, &DavDelete::requestEnded);
    qDebug() << "DavDelete: request" << requestId;
}

void DavDelete::RegisterItems(const QHttpResponseHeader &responseHeader)
{
    if (ended)
        return;
    // The status alone decides, so no body is waited for.
    http->close();
    const int status = responseHeader.statusCode();
    qDebug() << "DavDelete: status" << status;
    end();
    if (status != 204) {
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2\nHeader Status code %3")
                            .arg(path, responseHeader.reasonPhrase(), QString::number(status)));
    } else if (position >= 0) {
        // Position 2 emits ConChain(3); the reset comes first, so a receiver already finds the
        // object out of the chain.
        const int next = position + 1;
        position = -1;
        emit ConChain(next);
    } else {
        emit Confirmer();
    }
}

void DavDelete::requestEnded(int id, bool error)
{
    // A request that ended without any answer would otherwise leave its creator waiting.
    if (id != requestId || ended || !error)
        return;
    end();
    emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(path, http->errorString()));
}

void DavDelete::end()
{
    // Deletion waits for the event loop, so callers may still use path and http after end().
    ended = true;
    deleteLater();
}
