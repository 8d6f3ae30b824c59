/*
 * Judges a request by its path and headers alone. check() first walks the headers in the order
 * they came, and a refused Host or Origin ends the walk. An accepted Origin then settles the
 * matter; only a request without one goes on to the Sec-Fetch-Site and simple-request tests. The
 * rules come from set(), the listening scope from setOpenToNetwork(), and a check changes neither.
 */
#include "accesspolicy.h"

#include "workrequest.h"

#include <QHostAddress>

namespace {

// One to five digits and nothing else: "8080" passes, while "", "80a" and "123456" do not.
bool isPort(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

void AccessPolicy::set(OriginCheck allowedOrigin, const QStringList &openPrefixes, RouteCheck changesState)
{
    m_allowedOrigin = std::move(allowedOrigin);
    m_openPrefixes = openPrefixes;
    m_changesState = std::move(changesState);
}

// A page of another site sends these only after a preflight, which this server answers for allowed
// origins alone; "Sec-" headers only the browser itself writes.
bool AccessPolicy::cannotBeSimple(const HttpMessage &message)
{
    if (message.hasHeader("X-Requested-With"))
        return true;
    const QByteArray type = message.header("Content-Type");
    const int semicolon = type.indexOf(';');
    // Parameters are cut off before the comparison, so "application/json; charset=utf-8" counts as
    // JSON.
    if ((semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower() == "application/json")
        return true;
    if (message.header("Sec-Fetch-Site").trimmed().toLower() == "same-origin")
        return true;
    // Browsers always name the page's origin on a WebSocket upgrade.
    return message.header("Upgrade") == "websocket";
}

// An opaque origin is anyone's: a sandboxed frame or a "data:" page of any site sends "null".
bool AccessPolicy::originAllowed(const QByteArray &origin) const
{
    // The middle test keeps an empty std::function from being called, which would throw; without a
    // callback no origin is allowed.
    return origin != "null" && m_allowedOrigin && m_allowedOrigin(origin);
}

// Read in place: every request passes here.
bool AccessPolicy::hostAllowed(const QByteArray &hostHeader, bool openToNetwork)
{
    const char *begin = hostHeader.constData();
    const char *end = begin + hostHeader.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (begin < end && blank(*begin))
        ++begin;
    while (end > begin && blank(end[-1]))
        --end;
    // A view into the header's own bytes, as are name and port, so nothing is copied before the
    // address test.
    const QLatin1String host(begin, int(end - begin));
    QLatin1String name = host;
    QLatin1String port;
    bool hasPort = false;
    // An IPv6 literal has colons of its own, so the port is sought only behind the bracket:
    // "[::1]:8080" gives name "[::1]" and port "8080", and "[::1]x" is refused.
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        name = host.left(close + 1);
        const QLatin1String rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            port = rest.mid(1);
            hasPort = true;
        }
    } else {
        const int colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            name = host.left(colon);
            port = host.mid(colon + 1);
            hasPort = true;
        }
    }
    // hasPort tells "localhost" from "localhost:"; the second has an empty port and is refused.
    if (hasPort && !isPort(QByteArray::fromRawData(port.data(), port.size())))
        return false;
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || name == QLatin1String("127.0.0.1")
        || name == QLatin1String("[::1]"))
        return true;
    if (!openToNetwork)
        return false;
    const QByteArray lower = QByteArray(name.data(), name.size()).toLower();
    // Only an address, never a name: a name may be anyone's, rebound to this machine.
    if (lower.startsWith('['))
        return QHostAddress().setAddress(QString::fromLatin1(lower.mid(1, lower.size() - 2)))
            && lower.mid(1, lower.size() - 2).contains(':');
    QHostAddress address;
    return address.setAddress(QString::fromLatin1(lower)) && address.protocol() == QAbstractSocket::IPv4Protocol
        && lower.count('.') == 3;
}

AccessPolicy::Verdict AccessPolicy::check(const HttpMessage &message) const
{
    bool hasOrigin = false;
    // The walk goes on after an accepted Origin, because a Host that comes later must still pass.
    for (const HttpHeader &header : message.headers) {
        if (qstricmp(header.name.constData(), "Host") == 0 && !hostAllowed(header.value, m_openToNetwork))
            return Verdict::RefuseHost;
        if (qstricmp(header.name.constData(), "Origin") == 0) {
            if (!originAllowed(header.value))
                return Verdict::RefuseOrigin;
            hasOrigin = true;
        }
    }
    if (hasOrigin)
        return Verdict::Pass;
    const QByteArray site = message.header("Sec-Fetch-Site").trimmed().toLower();
    // "same-site" is refused too: a page on another port of localhost is same-site, yet not this
    // server's own.
    if (site == "cross-site" || site == "same-site") {
        const QString path = QString::fromLatin1(message.uri);
        for (const QString &prefix : m_openPrefixes) {
            if (path.startsWith(prefix))
                return Verdict::Pass;
        }
        return Verdict::RefuseCrossSite;
    }
    if (m_changesState && m_changesState(message.uri) && !cannotBeSimple(message))
        return Verdict::RefuseSimpleRequest;
    return Verdict::Pass;
}

// Returns string literals, so the pointer stays valid; Pass gives an empty text, not null.
const char *AccessPolicy::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::RefuseHost:
        return "host not allowed";
    case Verdict::RefuseOrigin:
        return "origin not allowed";
    case Verdict::RefuseCrossSite:
        return "cross-site request not allowed";
    case Verdict::RefuseSimpleRequest:
        return "request needs X-Requested-With";
    case Verdict::Pass:
        break;
    }
    return "";
}
