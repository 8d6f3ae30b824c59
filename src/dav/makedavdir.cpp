/*
 * Sends WebDAV MKCOL requests and turns the answers into plain success or failure. mkDir() queues
 * the request; Wake_Finish() picks that request's end out of everything the client reports, keeps
 * the result and emits workFinished(). makeOne() blocks around this with a temporary object and a
 * local wait, and both public static calls go through it.
 */
#include "makedavdir.h"

#include "dav/davclient.h"
#include "dav/davwait.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>
#include <QThread>

MakeDAVDir::MakeDAVDir(NetworkDav *dav, QObject *parent)
    : QObject(parent)
    , dav(dav)
    , http(new QHttp)
{
    DavClient::setUp(*http, *dav);
}

MakeDAVDir::~MakeDAVDir()
{
    delete http;
}

void MakeDAVDir::mkDir(QString path)
{
    this->path = path;
    qDebug() << "thread is runing.....";
    requestId = http->request(DavClient::header(QStringLiteral("MKCOL"), path, *dav));
    qDebug("run Thread id inside run %p", static_cast<void *>(QThread::currentThreadId()));
    // QHttp queues a request and reports it later, so connecting after request() misses nothing,
    // and requestId is set by the time the slot compares it.
    connect(http, &QHttp::requestFinished, this, &MakeDAVDir::Wake_Finish);
}

void MakeDAVDir::Wake_Finish(int id, bool error)
{
    qDebug() << "MakeDAVDir::Wake_Finish" << id << "error:" << error;
    // The client finishes its host and user settings as entries of their own.
    if (id != requestId || ended)
        return;
    ended = true;
    failed = error;
    statusCode = http->lastResponse().statusCode();
    http->close();
    if (error)
        qWarning().noquote() << QStringLiteral("Error on url:ErrorMsg %1").arg(http->errorString());
    qDebug() << "MKCOL" << path << "status code:" << statusCode;
    emit workFinished();
}

void MakeDAVDir::cancel()
{
    // A request still queued behind the client's settings would never report once dropped.
    const bool started = http->currentId() == requestId;
    // currentId() is read before this call because aborting drops the running request and the
    // queue.
    http->abort();
    if (!started)
        Wake_Finish(requestId, true);
}

bool MakeDAVDir::makeOne(NetworkDav *dav, const QString &path, bool *transportFailure)
{
    qDebug("MakeSingleDir on thread %p", static_cast<void *>(QThread::currentThreadId()));
    qDebug().noquote() << "MakeSingleDir:" << path;
    MakeDAVDir dir(dav);
    dir.mkDir(path);
    waitForDavEnd(&dir, &MakeDAVDir::workFinished, [&dir] { dir.cancel(); });
    qDebug() << "davDir.statuscode:" << dir.statusCode;
    // A refusal such as 409 leaves this false, which is how MakeRecursiveDirs() tells an answer
    // from a broken connection.
    if (transportFailure)
        *transportFailure = dir.failed;
    return !dir.failed && (dir.statusCode == 201 || dir.statusCode == 405 || dir.statusCode == 302);
}

bool MakeDAVDir::MakeSingleDir(NetworkDav *dav, QString path)
{
    return makeOne(dav, path, nullptr);
}

bool MakeDAVDir::MakeRecursiveDirs(NetworkDav *dav, QString path)
{
    // For "/a/b/c" the cuts give "", "/a" and "/a/b"; the empty one is skipped and the whole path
    // follows after the loop. Parents come first because MKCOL does not create missing ones.
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = path.left(slash);
        if (folder.isEmpty())
            continue;
        bool transportFailure = false;
        if (makeOne(dav, folder, &transportFailure))
            continue;
        qWarning().noquote() << "MakeSingleDir flailed:" << folder;
        if (transportFailure)
            return false;
    }
    if (makeOne(dav, path, nullptr))
        return true;
    qWarning().noquote() << "MakeSingleDir flailed:" << path;
    return false;
}
