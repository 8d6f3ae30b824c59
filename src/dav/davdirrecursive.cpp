/*
 * Gathers one folder's names by running a DavPROPFIND and filtering what it returns. The
 * constructor copies the endpoint's data and starts the listing; RegisterRecursive or
 * listingFailed finishes it. Both emit RecursiveReady, so the signal alone does not tell a failure
 * from an empty folder.
 */
#include "davdirrecursive.h"

#include "dav/davpropfind.h"
#include "dav/networkdav.h"

#include <QDebug>

DavDirRecursive::DavDirRecursive(NetworkDav *dav, QString path)
    : url(dav->getUrl())
    , user(dav->getUser())
    , password(dav->getPassword())
    , port(dav->getPort())
    , rootPath(path)
{
    StartGrabInfo(path, 1);
}

DavDirRecursive::~DavDirRecursive() = default;

void DavDirRecursive::StartGrabInfo(QString path, int level)
{
    endpoint = std::make_unique<NetworkDav>(url, user, password, port);
    auto *listing = new DavPROPFIND(endpoint.get(), path);
    // Mode 1 makes the listing answer with InfoDavList, the signal connected below.
    listing->SetFormat(1, level);
    connect(listing, &DavPROPFIND::InfoDavList, this, &DavDirRecursive::RegisterRecursive);
    connect(listing, &DavPROPFIND::WarningMsg, this, &DavDirRecursive::listingFailed);
}

void DavDirRecursive::RegisterRecursive(QStringList xdir, QStringList xfile, int level)
{
    Q_UNUSED(level)
    for (const QString &name : qAsConst(xdir)) {
        // The comparison is exact: a rootPath of "/docs" would leave an entry "/docs/" in the
        // list.
        if (name != rootPath)
            folders.append(name);
    }
    for (const QString &name : qAsConst(xfile)) {
        if (name != rootPath)
            files.append(name);
    }
    emit RecursiveReady();
    deleteLater();
}

void DavDirRecursive::listingFailed(const QString &message)
{
    qWarning().noquote() << "DavDirRecursive:" << rootPath << message;
    folders.clear();
    files.clear();
    emit RecursiveReady();
    deleteLater();
}
