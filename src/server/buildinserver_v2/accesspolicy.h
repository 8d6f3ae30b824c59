#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <functional>

struct HttpMessage;

// Who may use the local web server from a browser. Web pages of any site can reach a server on
// loopback; the Host check stops pages that rebound their own name to 127.0.0.1, the Origin check
// stops pages of other sites, and Sec-Fetch-Site catches their navigations and subresource loads,
// which carry no Origin. Local programs send neither header and pass.
class AccessPolicy
{
public:
    using OriginCheck = std::function<bool(const QByteArray &origin)>;

    enum class Verdict { Pass, RefuseHost, RefuseOrigin, RefuseCrossSite };

    // Set before the server starts and read-only afterwards. All the request's headers are checked,
    // and every Host and Origin among them must pass.
    void set(OriginCheck allowedOrigin, const QStringList &openPrefixes);
    // When the server listens beyond loopback, a Host that is an IP literal passes too.
    void setOpenToNetwork(bool open) { m_openToNetwork = open; }

    Verdict check(const HttpMessage &message) const;
    bool originAllowed(const QByteArray &origin) const;

    static bool hostAllowed(const QByteArray &host, bool openToNetwork);
    static const char *reason(Verdict verdict);

private:
    OriginCheck m_allowedOrigin;
    QStringList m_openPrefixes;
    std::atomic<bool> m_openToNetwork{false};
};
