#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <functional>

struct HttpMessage;

// Who may use the local web server from a browser. Web pages of any site can reach a server on
// loopback; the Host check stops pages that rebound their own name to 127.0.0.1, the Origin check
// stops pages of other sites, and Sec-Fetch-Site catches their navigations and subresource loads,
// which carry no Origin. An engine without Fetch Metadata sends neither on an image's or a form's
// request, so a route that changes something also wants what such a simple request cannot carry:
// an (allowed) Origin, a JSON body, an "X-Requested-With" header, or the browser's word that the
// page is the server's own. Local programs send no Origin and pass reads as they are.
class AccessPolicy
{
public:
    using OriginCheck = std::function<bool(const QByteArray &origin)>;
    // Whether the route of a path changes something.
    using RouteCheck = std::function<bool(const QByteArray &path)>;

    enum class Verdict { Pass, RefuseHost, RefuseOrigin, RefuseCrossSite, RefuseSimpleRequest };

    // Set before the server starts and read-only afterwards. All the request's headers are checked,
    // and every Host and Origin among them must pass.
    void set(OriginCheck allowedOrigin, const QStringList &openPrefixes, RouteCheck changesState = RouteCheck());
    // When the server listens beyond loopback, a Host that is an IP literal passes too.
    void setOpenToNetwork(bool open) { m_openToNetwork = open; }

    Verdict check(const HttpMessage &message) const;
    bool originAllowed(const QByteArray &origin) const;

    static bool hostAllowed(const QByteArray &host, bool openToNetwork);
    static const char *reason(Verdict verdict);

private:
    static bool cannotBeSimple(const HttpMessage &message);

    OriginCheck m_allowedOrigin;
    QStringList m_openPrefixes;
    RouteCheck m_changesState;
    std::atomic<bool> m_openToNetwork{false};
};
