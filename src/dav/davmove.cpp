/*
 * Moves one remote resource, with the request body and the reply kept in scratch files. The
 * constructor writes and opens the files, names the target in a Destination field and sends the
 * MOVE; Wake_Finish closes everything and emits one result. The files have fixed names and stay on
 * disk afterwards, so they show the latest move until another one starts.
 */
#include "davmove.h"

#include "dav/davclient.h"
#include "dav/drivescratch.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QDebug>
#include <QFile>

DavMove::DavMove(NetworkDav *dav, QString source, QString destination)
    : http(new QHttp(this))
    , source(source)
{
    DavClient::setUp(*http, *dav);
    const QString bodyPath = DriveScratch::filePath(QStringLiteral("._move.xml"));
    const QString replyPath = DriveScratch::filePath(QStringLiteral("._last_move.xml"));
    // The reply file is opened ReadWrite below, which does not truncate; without this removal the
    // tail of a longer old reply would remain behind a shorter new one.
    QFile::remove(replyPath);
    QFile::remove(bodyPath);
    qDebug().noquote() << "DavMove:" << source << "->" << destination;
    const bool written = DriveScratch::writeText(QStringLiteral("._move.xml"),
                                                 QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                                                "<d:propertybehavior xmlns:d='DAV:'>\n"
                                                                "<d:keepalive>*</d:keepalive>\n"
                                                                "</d:propertybehavior>\n"));
    qDebug().noquote() << "DavMove body" << bodyPath << (written ? "written" : "not written");
    bodyFile = new QFile(bodyPath, this);
    replyFile = new QFile(replyPath, this);
    // Without its body file the MOVE goes out without a body.
    const bool hasBody = bodyFile->open(QIODevice::ReadOnly);
    replyFile->open(QIODevice::ReadWrite);

    // A server compares the Destination's scheme with its own, so a TLS endpoint names https.
    const QString destinationUrl = QStringLiteral("%1://%2%3")
                                       .arg(dav->getSsl() ? QStringLiteral("https") : QStringLiteral("http"),
                                            NetworkDav::authorityHost(dav->getHost()), destination);
    QHttpRequestHeader header = DavClient::header(QStringLiteral("MOVE"), source, *dav,
                                                  {{QStringLiteral("Destination"), destinationUrl},
                                                   {QStringLiteral("Overwrite"), QStringLiteral("T")}},
                                                  false);
    header.setValue(QStringLiteral("Content-Type"), QString::fromLatin1(DavClient::kXmlContentType));
    // The reply file is optional too, because the result rests on the status and not on the
    // reply's text.
    requestId = http->request(header, hasBody ? bodyFile : nullptr, replyFile->isOpen() ? replyFile : nullptr);
    connect(http, &QHttp::requestFinished, this, &DavMove::Wake_Finish);
}

DavMove::~DavMove() = default;

void DavMove::Wake_Finish(int id, bool error)
{
    qDebug() << "DavMove: request" << id << "ended" << (error ? "with an error" : "");
    // Finish signals of the client's setup steps carry other ids and must not end the move.
    if (id != requestId || ended)
        return;
    // Set ahead of the signals, so a receiver that runs an event loop cannot cause a second
    // report.
    ended = true;
    statusCode = http->lastResponse().statusCode();
    http->close();
    // Closed before any signal, so a receiver may start the next move at once and have these files
    // removed and rewritten. Closing one that never opened does nothing.
    replyFile->close();
    bodyFile->close();
    if (error)
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2").arg(source, http->errorString()));
    else if (statusCode == 201)
        emit MoveDirReady();
    else
        emit WarningMsg(QStringLiteral("Error on url: %1\nErrorMsg %2\nHttp Header code respond: %3")
                            .arg(source, DavClient::failureText(*http), QString::number(statusCode)));
    deleteLater();
}
