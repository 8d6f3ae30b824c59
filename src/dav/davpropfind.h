#pragma once

#include "dav/base_modul.h"

#include <QDomDocument>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NetworkDav;
class QFile;
class QHttp;
class QHttpResponseHeader;
class WorkerThread;

// The listing of one folder of the WebDAV drive: a PROPFIND of depth 1 for all properties, sent
// from the constructor, its multistatus reply kept in a scratch file of its own and read without
// namespace processing (the literal "D:" and "lp1:" names). The result is two name lists
// (SetFormat mode 1), a "WebDavDirList" listing document, or that document with the next position
// of a folder-by-folder crawl (SetPosition). After its one result or WarningMsg the object deletes
// itself with its client and files; creators keep no reference.
//
// The reply is outside input: one larger than kMaxReplyBytes is aborted, and it is read as a
// bounded stream (depth, elements, entries; no entity declarations), so neither its size nor its
// shape can exhaust memory or the stack. A size that is not a non-negative integer is unknown.
//
// A folder may hold tens of thousands of entries: the reply is read and the result built on a
// thread of the object's own ("davListing"), and only the finished result comes back to the
// thread the object lives on, which emits it. The thread is joined when the object goes or the
// application quits.
class DavPROPFIND : public QObject, public Base_Modul
{
    Q_OBJECT
public:
    DavPROPFIND(NetworkDav *dav, QString path);
    ~DavPROPFIND() override;

    void SetFormat(int mode, int level);
    void SetPosition(int position) { this->position = position; }

    // Writes the request body "._up.xml"; true when it exists as a file afterwards.
    bool DavXmlBase();
    // Keeps a 207 reply and starts its parse; the result is reported when the parse is done.
    void DavReadProcess();

    static const qint64 kMaxReplyBytes = 64 * 1024 * 1024;
    // A multistatus answer is five levels deep; its properties may nest a little.
    static const int kMaxDepth = 32;
    static const int kMaxEntries = 20000;
    static const qint64 kMaxElements = 64 * qint64(kMaxEntries);

signals:
    void InfoDavList(QStringList ddir, QStringList ddile, int level);
    void MDavInfoXmlItem(QDomDocument domi, QString path);
    void LoopSubdir(QDomDocument domi, QString path, int next);
    void WarningMsg(QString e);
    void Statusloop(int re, int to);

public slots:
    void Wake_Finish(int requestId, bool error);
    void RegisterBackHeader(const QHttpResponseHeader &responseHeader);
    void SendStatus(int Read, int total);
    void DavWake(bool error) { Q_UNUSED(error) }

private:
    // What the parse needs, copied: it runs off the object's thread.
    struct ParseInput
    {
        QString replyPath;
        QString lastReplyPath;
        QString basePath;
        QString requestPath;
        bool withDocument = true;
    };
    // The parse's result: an error text, or the listing in the form asked for.
    struct Parsed
    {
        QString error;
        QDomDocument listing;
        QStringList folders;
        QStringList files;
    };

    // The texts of one "D:response" the listing shows, each from the first element of its name
    // where the reply's DOM would have it.
    struct ResponseTexts
    {
        bool inResponse = false;
        bool hrefSeen = false;
        bool propstatSeen = false;
        bool inPropstat = false;
        bool statusSeen = false;
        bool propSeen = false;
        bool inProp = false;
        QString href;
        QString status;
        QString contentType;
        QString created;
        QString lastModified;
        QString etag;
        QString length;
        QStringList propsSeen;

        // Where the text of an element starting at depth goes; null for one the listing skips.
        QString *slotFor(int depth, const QStringRef &name);
        void leave(int depth);
    };

    // Reads the kept reply and removes it; true unless stopRequested() said to end early.
    static bool parseReply(const ParseInput &input, Parsed &out, const std::function<bool()> &stopRequested);
    static void appendEntry(const ResponseTexts &texts, const QString &basePath, QDomElement *davdir,
                            const QString &parsedAt, QSet<QString> &listed, Parsed &out);
    static qint64 contentLength(QString text);
    static QString entryName(const QString &basePath, const QString &href);
    void deliver(Parsed &parsed);
    void fail(const QString &message);
    void removeFiles();
    void end();

    QHttp *http = nullptr;
    int requestId = 0;
    QString basePath;
    QString path;
    QString requestPath;
    int mode = 0;
    int level = -1;
    int position = -1;
    int statusCode = 0;
    bool ended = false;
    QFile *bodyFile = nullptr;
    QFile *replyFile = nullptr;
    // Made by the first parse; the destructor joins it before the members it reports to go.
    std::unique_ptr<WorkerThread> parser;
};
