#pragma once

#include <QObject>
#include <QString>

class NetworkDav;
class QHttp;

// Creates remote folders with MKCOL, one request per object, and the blocking calls that create a
// folder, or a folder and every folder above it, on the calling thread (which needs no event loop
// of its own: the calls run a local one).
class MakeDAVDir : public QObject
{
    Q_OBJECT
public:
    explicit MakeDAVDir(NetworkDav *dav, QObject *parent = nullptr);
    ~MakeDAVDir() override;

    // One folder; true when the server created it (201), had it already (405) or redirected (302).
    static bool MakeSingleDir(NetworkDav *dav, QString path);
    // Every folder above the path, shortest first, then the path itself; the result is the last
    // one's. A folder above that the server refuses does not stop the chain; a transport failure
    // (no answer, refused, cut off, timed out) does, since the next request would meet the same.
    static bool MakeRecursiveDirs(NetworkDav *dav, QString path);

    int getStatusCode() const { return statusCode; }
    // The MKCOL ended without a whole answer.
    bool transportFailed() const { return failed; }

public slots:
    void mkDir(QString path);
    void Wake_Finish(int requestId, bool error);

signals:
    void workFinished();
    void makeDirSignal(QString path);

private:
    static bool makeOne(NetworkDav *dav, const QString &path, bool *transportFailure);
    // Ends the MKCOL as a transport failure.
    void cancel();

    int statusCode = 0;
    QString path;
    NetworkDav *dav = nullptr;
    QHttp *http = nullptr;
    int requestId = 0;
    bool failed = false;
    bool ended = false;
};
