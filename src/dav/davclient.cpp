/*
 * Equips an HTTP client for a WebDAV endpoint and builds the header its request goes out with. A
 * request object passes its client through setUp, sends a header made here, and may ask
 * failureText for words once the request has ended badly.
 */
#include "davclient.h"

#include "dav/networkdav.h"
#include "tv/tlsconfig.h"

#include <qhttp.h>

const char *const DavClient::kUserAgent = "Linux TlavioClient  / Tlavio @korvane.invalid";
const char *const DavClient::kXmlContentType = "text/xml; charset=\"utf-8\"";

void DavClient::setUp(QHttp &http, const NetworkDav &dav)
{
    http.setSslConfiguration(TlsConfig::configuration());
    http.setHost(dav.getHost(), dav.getSsl() ? QHttp::ConnectionModeHttps : QHttp::ConnectionModeHttp,
                 quint16(dav.getPort()));
    http.setUser(dav.getUser(), dav.getPassword());
}

QHttpRequestHeader DavClient::header(const QString &method, const QString &path, const NetworkDav &dav)
{
    // The empty list selects the longer overload, and its default for keepAlive adds "Connection".
    return header(method, path, dav, {});
}

QHttpRequestHeader DavClient::header(const QString &method, const QString &path, const NetworkDav &dav,
                                     const QList<QPair<QString, QString>> &afterHost, bool keepAlive)
{
    QHttpRequestHeader header(method, path, 1, 1);
    header.setValue(QStringLiteral("Host"), NetworkDav::authorityHost(dav.getHost()));
    for (const auto &field : afterHost)
        header.setValue(field.first, field.second);
    header.setValue(QStringLiteral("User-Agent"), QString::fromLatin1(kUserAgent));
    header.setValue(QStringLiteral("Accept-Charset"), QStringLiteral("ISO-8859-1,utf-8;q=0.7,*;q=0.7"));
    // The match is case-sensitive: "PUT" gets the Chinese-first list, while "MOVE", "DELETE" or a
    // lower-case "put" get the Italian-first one.
    const bool writes = method == QLatin1String("MKCOL") || method == QLatin1String("PUT");
    header.setValue(QStringLiteral("Accept-Language"),
                    writes ? QStringLiteral("zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4")
                           : QStringLiteral("it,de-de;q=0.8,it-it;q=0.6,en-us;q=0.4,en;q=0.2"));
    if (keepAlive)
        header.setValue(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    return header;
}

QString DavClient::failureText(const QHttp &http)
{
    // The client's own error wins when both texts exist; a plain 403 without a client error gives
    // the server's phrase, such as "Forbidden".
    return http.errorString().isEmpty() ? http.lastResponse().reasonPhrase() : http.errorString();
}
