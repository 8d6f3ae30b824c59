#include "davpropfind.h"

#include "common/boundedxmlreader.h"
#include "common/workerthread.h"
#include "dav/davclient.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QVector>

#include <utility>

namespace {

const char kBodyName[] = "._up.xml";
const char kLastReplyName[] = "._last_davinfo.xml";

// "<secs>_<ms>.xml" in the scratch folder; a listing started in the same millisecond as another
// gets a numeric suffix, so that no two share a reply file.
QString newReplyPath(const QString &folder)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString stem = QStringLiteral("%1%2_%3")
                             .arg(folder, QString::number(now / 1000), QStringLiteral("%1").arg(now % 1000, 3, 10, QLatin1Char('0')));
    QString name = stem + QStringLiteral(".xml");
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1_%2.xml").arg(stem, QString::number(n));
    return name;
}

} // namespace

DavPROPFIND::DavPROPFIND(NetworkDav *dav, QString path)
    : http(new QHttp(this))
    , basePath(dav->getBasePath())
    , path(path)
    , requestPath(dav->Resolvpath(path))
{
    qDebug().noquote() << "DavPROPFIND:" << requestPath;
    DavClient::setUp(*http, *dav);

    QFile::remove(DriveScratch::filePath(QLatin1String(kBodyName)));
    if (!DavXmlBase()) {
        // Reported from the event loop: the creator connects its slots after construction.
        const QString message = QStringLiteral("Unable to write on file %1").arg(DriveScratch::filePath(QLatin1String(kBodyName)));
        QMetaObject::invokeMethod(this, [this, message] { fail(message); }, Qt::QueuedConnection);
        return;
    }

    bodyFile = new QFile(DriveScratch::filePath(QLatin1String(kBodyName)), this);
    replyFile = new QFile(newReplyPath(DriveScratch::folder()), this);
    bodyFile->open(QIODevice::ReadOnly);
    replyFile->open(QIODevice::ReadWrite);

    QHttpRequestHeader header = DavClient::header(QStringLiteral("PROPFIND"), requestPath, *dav,
                                                  {{QStringLiteral("Depth"), QStringLiteral("1")}});
    header.setValue(QStringLiteral("Content-Type"), QString::fromLatin1(DavClient::kXmlContentType));
    http->setReplyLimit(kMaxReplyBytes);
    requestId = http->request(header, bodyFile, replyFile);
    connect(http, &QHttp::requestFinished, this, &DavPROPFIND::Wake_Finish);
}

DavPROPFIND::~DavPROPFIND()
{
    // Joined before the members a running parse reports to go.
    parser.reset();
}

void DavPROPFIND::SetFormat(int mode, int level)
{
    this->mode = mode;
    this->level = level;
}

bool DavPROPFIND::DavXmlBase()
{
    QDomDocument body;
    body.appendChild(body.createProcessingInstruction(QStringLiteral("xml"),
                                                      QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = body.createElement(QStringLiteral("D:propfind"));
    root.setAttribute(QStringLiteral("xmlns:D"), QStringLiteral("DAV:"));
    root.appendChild(body.createElement(QStringLiteral("D:allprop")));
    body.appendChild(root);
    DriveScratch::writeText(QLatin1String(kBodyName), body.toString(1));
    return QFileInfo(DriveScratch::filePath(QLatin1String(kBodyName))).isFile();
}

void DavPROPFIND::Wake_Finish(int id, bool error)
{
    if (id != requestId || ended)
        return;
    if (error) {
        removeFiles();
        http->close();
        fail(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(requestPath, http->errorString()));
        return;
    }
    statusCode = http->lastResponse().statusCode();
    if (statusCode != 207) {
        const QString message = QStringLiteral("Error on url: %1\nErrorMsg %2\nHeader Status code %3")
                                    .arg(requestPath, DavClient::failureText(*http), QString::number(statusCode));
        removeFiles();
        http->close();
        fail(message);
        return;
    }
    DavReadProcess();
}

void DavPROPFIND::DavReadProcess()
{
    bodyFile->close();
    replyFile->close();
    http->close();

    ParseInput input;
    input.replyPath = replyFile->fileName();
    input.lastReplyPath = DriveScratch::filePath(QLatin1String(kLastReplyName));
    input.basePath = basePath;
    input.requestPath = requestPath;
    // The name lists alone need no document.
    input.withDocument = mode != 1;

    if (!parser) {
        parser = std::make_unique<WorkerThread>(QStringLiteral("davListing"));
        // A listing still under way at the end of the program ends early and reports nothing.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (parser)
                parser->stop();
        });
    }
    QThread *const worker = parser->thread();
    parser->post([this, input, worker] {
        Parsed parsed;
        if (!parseReply(input, parsed, [worker] { return worker->isInterruptionRequested(); }))
            return;
        // Queued to this object's thread; the destructor joins the worker first, so this is alive.
        QMetaObject::invokeMethod(
            this, [this, parsed = std::move(parsed)]() mutable { deliver(parsed); }, Qt::QueuedConnection);
    });
}

void DavPROPFIND::deliver(Parsed &parsed)
{
    if (ended)
        return;
    if (!parsed.error.isEmpty()) {
        fail(parsed.error);
        return;
    }
    if (mode == 1)
        emit InfoDavList(parsed.folders, parsed.files, level);
    else if (position < 0)
        emit MDavInfoXmlItem(parsed.listing, path);
    else
        emit LoopSubdir(parsed.listing, path, position + 1);
    // A listing of many entries takes a while to free: it is dropped on the worker too (freed there
    // unless a receiver kept a copy), and the object goes once that is done. This thread lets go of
    // all of the result before the hand-over, the name lists included, which share their strings
    // with the listing: what it let go afterwards would be let go while the worker frees it.
    ended = true;
    std::function<void()> drop;
    {
        QDomDocument listing = parsed.listing;
        parsed = Parsed();
        drop = [this, listing]() mutable {
            listing = QDomDocument();
            QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
        };
    }
    const bool posted = parser->post(std::exchange(drop, nullptr));
    if (!posted)
        end();
}

bool DavPROPFIND::parseReply(const ParseInput &input, Parsed &out, const std::function<bool()> &stopRequested)
{
    if (!input.lastReplyPath.isEmpty() && QFileInfo(input.replyPath).isFile()) {
        QFile::remove(input.lastReplyPath);
        if (!QFile::copy(input.replyPath, input.lastReplyPath))
            qWarning().noquote() << "DavPROPFIND: cannot keep the reply as" << input.lastReplyPath;
    }

    QFile reply(input.replyPath);
    if (!reply.open(QIODevice::ReadOnly)) {
        reply.remove();
        out.error = QStringLiteral("Unable to read File");
        return true;
    }
    const auto refused = [&](const QString &why, qint64 line, qint64 column) {
        out.error = QStringLiteral("Error on dir list xml file: %1\nError %2\nLine %3\nColumn %4\nProcess url %5")
                        .arg(input.replyPath, why, QString::number(line), QString::number(column), input.requestPath);
        qWarning().noquote() << "DavPROPFIND:" << out.error;
        reply.remove();
    };

    // The reply is read as a stream, nothing recursive walks it: only the texts the listing shows
    // are kept, and the reader's bounds and the entry count end a reply that nests too deep, holds
    // too many elements or entries, or declares entities.
    BoundedXmlReader::Limits limits;
    limits.maxDepth = kMaxDepth;
    limits.maxElements = kMaxElements;
    limits.maxBytes = kMaxReplyBytes;
    BoundedXmlReader reader(&reply, limits);
    ResponseTexts current;
    // The listing document is built only from a reply read whole: a refused one costs no tree.
    QVector<ResponseTexts> read;
    QString *collecting = nullptr;
    int collectDepth = 0;
    int entries = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        const int depth = reader.depth();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = reader.stream().qualifiedName();
            if (depth == 2 && name == QLatin1String("D:response")) {
                current = ResponseTexts();
                current.inResponse = true;
                if (++entries > kMaxEntries) {
                    refused(QStringLiteral("more than %1 entries").arg(kMaxEntries), reader.lineNumber(),
                            reader.columnNumber());
                    return true;
                }
                if (entries % 1024 == 0 && stopRequested()) {
                    reply.remove();
                    return false;
                }
            } else if (current.inResponse && !collecting) {
                collecting = current.slotFor(depth, name);
                if (collecting)
                    collectDepth = depth;
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (collecting)
                collecting->append(reader.stream().text());
        } else if (token == QXmlStreamReader::EndElement) {
            if (collecting && depth == collectDepth)
                collecting = nullptr;
            current.leave(depth);
            if (depth == 2 && current.inResponse) {
                current.inResponse = false;
                current.propsSeen.clear();
                read.append(current);
            }
        }
    }
    if (reader.hasError()) {
        refused(reader.errorString(), reader.lineNumber(), reader.columnNumber());
        return true;
    }
    reply.close();
    reply.remove();

    const QString parsedAt = QString::number(QDateTime::currentSecsSinceEpoch());
    QDomElement davdir;
    if (input.withDocument) {
        out.listing = QDomDocument(QStringLiteral("WebDavDirList"));
        out.listing.appendChild(out.listing.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
        davdir = out.listing.createElement(QStringLiteral("davdir"));
        davdir.setAttribute(QStringLiteral("fromtime"), parsedAt);
        out.listing.appendChild(davdir);
    }
    // A name ending with "/" is a folder, so one set serves both lists.
    QSet<QString> listed;
    for (const ResponseTexts &texts : qAsConst(read))
        appendEntry(texts, input.basePath, input.withDocument ? &davdir : nullptr, parsedAt, listed, out);
    return !stopRequested();
}

QString *DavPROPFIND::ResponseTexts::slotFor(int depth, const QStringRef &name)
{
    if (depth == 3) {
        if (name == QLatin1String("D:href") && !hrefSeen) {
            hrefSeen = true;
            return &href;
        }
        if (name == QLatin1String("D:propstat") && !propstatSeen) {
            propstatSeen = true;
            inPropstat = true;
        }
        return nullptr;
    }
    if (depth == 4 && inPropstat) {
        if (name == QLatin1String("D:status") && !statusSeen) {
            statusSeen = true;
            return &status;
        }
        if (name == QLatin1String("D:prop") && !propSeen) {
            propSeen = true;
            inProp = true;
        }
        return nullptr;
    }
    if (depth == 5 && inProp) {
        const QString key = name.toString();
        if (propsSeen.contains(key))
            return nullptr;
        QString *slot = nullptr;
        if (key == QLatin1String("D:getcontenttype"))
            slot = &contentType;
        else if (key == QLatin1String("lp1:creationdate"))
            slot = &created;
        else if (key == QLatin1String("lp1:getlastmodified"))
            slot = &lastModified;
        else if (key == QLatin1String("lp1:getetag"))
            slot = &etag;
        else if (key == QLatin1String("lp1:getcontentlength"))
            slot = &length;
        if (slot)
            propsSeen << key;
        return slot;
    }
    return nullptr;
}

void DavPROPFIND::ResponseTexts::leave(int depth)
{
    if (depth == 3)
        inPropstat = false;
    else if (depth == 4)
        inProp = false;
}

void DavPROPFIND::appendEntry(const ResponseTexts &texts, const QString &basePath, QDomElement *davdir,
                              const QString &parsedAt, QSet<QString> &listed, Parsed &out)
{
    const QString name = entryName(basePath, texts.href);
    const bool isFolder = name.endsWith(QLatin1Char('/'));

    if (davdir) {
        QDomElement entry = out.listing.createElement(isFolder ? QStringLiteral("ddir") : QStringLiteral("dfile"));
        entry.setAttribute(QStringLiteral("load"), parsedAt);
        entry.setAttribute(QStringLiteral("name"), name);
        entry.setAttribute(QStringLiteral("lastmod"), QString::number(MailTimeString(texts.lastModified)));
        entry.setAttribute(QStringLiteral("create"), QString::number(DavTimeStringCreated(texts.created)));
        entry.setAttribute(QStringLiteral("id"), QString(texts.etag).remove(QLatin1Char('"')));
        entry.setAttribute(QStringLiteral("mime"), isFolder ? QStringLiteral("dir") : texts.contentType);
        entry.setAttribute(QStringLiteral("status"), texts.status);
        entry.setAttribute(QStringLiteral("byte"),
                           isFolder ? QStringLiteral("0") : SizeText(contentLength(texts.length)));
        davdir->appendChild(entry);
    }

    QStringList &names = isFolder ? out.folders : out.files;
    if (!listed.contains(name)) {
        listed.insert(name);
        names.append(name);
    }
}

qint64 DavPROPFIND::contentLength(QString text)
{
    // Only a non-negative integer is a size (64-bit: a file past 2 GiB still shows its size); a
    // sign, a fraction or any other text leaves it unknown, shown as "KB:0" like a missing one.
    text.remove(QLatin1Char(' '));
    bool numeric = !text.isEmpty();
    for (const QChar c : qAsConst(text))
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qint64 length = numeric ? text.toLongLong(&numeric) : 0;
    return numeric ? length : 0;
}

QString DavPROPFIND::entryName(const QString &basePath, const QString &href)
{
    // Only a leading base path: one further inside belongs to the name.
    const QString decoded = QUrl::fromPercentEncoding(href.toUtf8());
    return decoded.startsWith(basePath) ? QLatin1Char('/') + decoded.mid(basePath.size()) : decoded;
}

void DavPROPFIND::RegisterBackHeader(const QHttpResponseHeader &responseHeader)
{
    statusCode = responseHeader.statusCode();
}

void DavPROPFIND::SendStatus(int Read, int total)
{
    emit Statusloop(Read, total);
}

void DavPROPFIND::removeFiles()
{
    if (replyFile)
        replyFile->remove();
    if (bodyFile)
        bodyFile->remove();
}

void DavPROPFIND::fail(const QString &message)
{
    emit WarningMsg(message);
    end();
}

void DavPROPFIND::end()
{
    ended = true;
    deleteLater();
}
