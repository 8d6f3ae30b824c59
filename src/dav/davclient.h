#pragma once

#include <QList>
#include <QPair>
#include <QString>

class NetworkDav;
class QHttp;
class QHttpRequestHeader;

// What every drive request class does with its HTTP client: one place for the endpoint's server,
// credentials and TLS settings, and for the header fields the WebDAV requests share.
class DavClient
{
public:
    // Host, HTTPS or HTTP by the endpoint's TLS flag, port, then user and password; TLS as every
    // outgoing request of the program has it.
    static void setUp(QHttp &http, const NetworkDav &dav);

    // method and path with "Host" (the endpoint's host, an IPv6 literal in brackets), "User-Agent", "Accept-Charset",
    // "Accept-Language" (one value for MKCOL and PUT, another for the rest) and "Connection", in
    // that order.
    static QHttpRequestHeader header(const QString &method, const QString &path, const NetworkDav &dav);
    // The same with further fields right after "Host", in their order, and without "Connection"
    // when keepAlive is false (a MOVE names none).
    static QHttpRequestHeader header(const QString &method, const QString &path, const NetworkDav &dav,
                                     const QList<QPair<QString, QString>> &afterHost, bool keepAlive = true);

    // What a failed request's message names: the client's error text after a transport failure,
    // the server's reason phrase after an answer with an unwanted status.
    static QString failureText(const QHttp &http);

    static const char *const kUserAgent;
    // "Content-Type" of the XML bodies (PROPFIND, MOVE).
    static const char *const kXmlContentType;
};
