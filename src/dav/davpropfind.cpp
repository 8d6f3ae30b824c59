#include "davpropfind.h"

#include "dav/davclient.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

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

QString propText(const QDomElement &parent, const char *name)
{
    return parent.firstChildElement(QLatin1String(name)).text();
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
    requestId = http->request(header, bodyFile, replyFile);
    connect(http, &QHttp::requestFinished, this, &DavPROPFIND::Wake_Finish);
    connect(http, &QHttp::dataReadProgress, this, &DavPROPFIND::replyProgress);
}

DavPROPFIND::~DavPROPFIND() = default;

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

void DavPROPFIND::replyProgress(qint64 done, qint64 total)
{
    if (oversize || (done <= kMaxReplyBytes && total <= kMaxReplyBytes))
        return;
    oversize = true;
    http->abort();
}

void DavPROPFIND::Wake_Finish(int id, bool error)
{
    if (id != requestId || ended)
        return;
    if (error) {
        removeFiles();
        http->close();
        fail(QStringLiteral("Error on url: %1\nErrorMsg %2")
                 .arg(requestPath, oversize ? QStringLiteral("reply over 64 MiB") : http->errorString()));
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
    const QString lastReply = DriveScratch::filePath(QLatin1String(kLastReplyName));
    if (!lastReply.isEmpty() && QFileInfo(replyFile->fileName()).isFile()) {
        QFile::remove(lastReply);
        if (!QFile::copy(replyFile->fileName(), lastReply))
            qWarning().noquote() << "DavPROPFIND: cannot keep the reply as" << lastReply;
    }

    if (!replyFile->open(QIODevice::ReadOnly)) {
        replyFile->remove();
        fail(QStringLiteral("Unable to read File"));
        return;
    }
    reply = QDomDocument();
    QString parseError;
    int line = 0;
    int column = 0;
    if (!reply.setContent(replyFile, false, &parseError, &line, &column)) {
        replyFile->remove();
        fail(QStringLiteral("Error on dir list xml file: %1\nError %2\nLine %3\nColumn %4\nProcess url %5")
                 .arg(replyFile->fileName(), parseError, QString::number(line), QString::number(column), requestPath));
        return;
    }
    replyFile->close();

    const QString parsedAt = QString::number(QDateTime::currentSecsSinceEpoch());
    listing = QDomDocument(QStringLiteral("WebDavDirList"));
    listing.appendChild(listing.createProcessingInstruction(QStringLiteral("xml"),
                                                            QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement davdir = listing.createElement(QStringLiteral("davdir"));
    davdir.setAttribute(QStringLiteral("fromtime"), parsedAt);
    listing.appendChild(davdir);
    folders.clear();
    files.clear();
    // A name ending with "/" is a folder, so one set serves both lists.
    QSet<QString> listed;

    const QDomElement root = reply.documentElement();
    for (QDomElement response = root.firstChildElement(QStringLiteral("D:response")); !response.isNull();
         response = response.nextSiblingElement(QStringLiteral("D:response"))) {
        const QString name = entryName(propText(response, "D:href"));
        const QDomElement propstat = response.firstChildElement(QStringLiteral("D:propstat"));
        const QDomElement prop = propstat.firstChildElement(QStringLiteral("D:prop"));
        const bool isFolder = name.endsWith(QLatin1Char('/'));

        QDomElement entry = listing.createElement(isFolder ? QStringLiteral("ddir") : QStringLiteral("dfile"));
        entry.setAttribute(QStringLiteral("load"), parsedAt);
        entry.setAttribute(QStringLiteral("name"), name);
        entry.setAttribute(QStringLiteral("lastmod"), QString::number(MailTimeString(propText(prop, "lp1:getlastmodified"))));
        entry.setAttribute(QStringLiteral("create"),
                           QString::number(DavTimeStringCreated(propText(prop, "lp1:creationdate"))));
        entry.setAttribute(QStringLiteral("id"), propText(prop, "lp1:getetag").remove(QLatin1Char('"')));
        entry.setAttribute(QStringLiteral("mime"), isFolder ? QStringLiteral("dir") : propText(prop, "D:getcontenttype"));
        entry.setAttribute(QStringLiteral("status"), propText(propstat, "D:status"));
        if (isFolder) {
            entry.setAttribute(QStringLiteral("byte"), QStringLiteral("0"));
        } else {
            // 64-bit: a file past 2 GiB still shows its size.
            bool numeric = false;
            const qint64 length = propText(prop, "lp1:getcontentlength").remove(QLatin1Char(' ')).toLongLong(&numeric);
            entry.setAttribute(QStringLiteral("byte"), SizeText(numeric ? length : 0));
        }
        davdir.appendChild(entry);

        QStringList &names = isFolder ? folders : files;
        if (!listed.contains(name)) {
            listed.insert(name);
            names.append(name);
        }
    }
    replyFile->remove();

    if (mode == 1)
        emit InfoDavList(folders, files, level);
    else if (position < 0)
        emit MDavInfoXmlItem(listing, path);
    else
        emit LoopSubdir(listing, path, position + 1);
    end();
}

QString DavPROPFIND::entryName(const QString &href) const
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
