#pragma once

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

    // method and path with "Host" (the endpoint's host), "User-Agent", "Accept-Charset",
    // "Accept-Language" (one value for MKCOL and PUT, another for the rest) and "Connection", in
    // that order.
    static QHttpRequestHeader header(const QString &method, const QString &path, const NetworkDav &dav);

    static const char *const kUserAgent;
};
