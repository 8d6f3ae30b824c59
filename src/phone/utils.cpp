/*
 * Takes SIP and IM addresses apart, by regular expression into structures or by plain index search
 * into strings. Each parser stores its input first, then tries its patterns from the most specific
 * to the loosest and returns at the first that matches, so their order decides the result. The
 * filter functions hand the address back unchanged when they find nothing to cut.
 */
#include "phone/utils.h"

#include <QRegularExpression>

namespace {

// Searches repeatedly from the end of the previous match; the captures of the last match stand.
// The expressions are compiled once per thread: a room list parses every member's address.
QRegularExpressionMatch lastMatch(const QRegularExpression &expression, const QString &text)
{
    // A default-constructed match answers false to hasMatch(), so text without a match needs no
    // special case in the callers.
    QRegularExpressionMatch last;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext())
        last = it.next();
    return last;
}

} // namespace

// The user part must be digits: "sip:bob@host" fits none of the patterns and comes back with only
// input filled in.
SIP_url Utils::parseSipAddr(const QString &addr)
{
    SIP_url url;
    url.input = addr;
    thread_local const QRegularExpression sipNamed(QStringLiteral("([\\s\\S]*)<sip:((\\d{1,})@([\\s\\S]*))>"));
    QRegularExpressionMatch m = lastMatch(sipNamed, addr);
    if (m.hasMatch()) {
        url.displayName = m.captured(1);
        url.uri = m.captured(2);
        url.user = m.captured(3);
        url.host = m.captured(4);
        url.valid = true;
        return url;
    }
    // Tried only after the bracketed form, since it would also match "Bob <sip:100@host>", losing
    // the name and taking "host>" as the host.
    thread_local const QRegularExpression sipBare(QStringLiteral("sip:((\\d{1,})@([\\s\\S]*))"));
    m = lastMatch(sipBare, addr);
    if (m.hasMatch()) {
        url.uri = m.captured(1);
        url.user = m.captured(2);
        url.host = m.captured(3);
        url.valid = true;
        return url;
    }
    thread_local const QRegularExpression telNamed(QStringLiteral("([\\s\\S]*)<tel:((\\d{1,})@([\\s\\S]*))>"));
    m = lastMatch(telNamed, addr);
    if (m.hasMatch()) {
        url.displayName = m.captured(1);
        url.uri = m.captured(2);
        url.user = m.captured(3);
        url.host = m.captured(4);
        url.valid = true;
    }
    return url;
}

IM_url Utils::parseImAddr(const QString &addr)
{
    IM_url url;
    url.input = addr;
    // "room@conf/nick" gives bareJid "room@conf", user "room", domain "conf" and resource "nick".
    // The bare pattern below would put "conf/nick" into the domain, so it has to come second.
    thread_local const QRegularExpression imWithResource(QStringLiteral("(([\\s\\S]*)@([\\s\\S]*))/([\\s\\S]*)"));
    QRegularExpressionMatch m = lastMatch(imWithResource, addr);
    if (m.hasMatch()) {
        url.bareJid = m.captured(1);
        url.user = m.captured(2);
        url.domain = m.captured(3);
        url.resource = m.captured(4);
        url.matched = true;
        return url;
    }
    thread_local const QRegularExpression imBare(QStringLiteral("(([\\s\\S]*)@([\\s\\S]*))"));
    m = lastMatch(imBare, addr);
    if (m.hasMatch()) {
        url.bareJid = m.captured(1);
        url.user = m.captured(2);
        url.domain = m.captured(3);
        url.resource = QStringLiteral("");
        url.matched = true;
        return url;
    }
    // Without "@" the whole text also becomes the resource, and matched is not set here.
    url.bareJid = url.user = url.resource = addr;
    url.domain = QStringLiteral("");
    return url;
}

QString Utils::filterSipAddr(const QString &addr)
{
    // The "@" that ends the number is the first after "<sip:": a display name may hold one too.
    const int sip = addr.indexOf(QLatin1String("<sip:"));
    if (sip >= 0) {
        // Skipping the five characters of "<sip:" makes "a@b <sip:100@host>" yield "100".
        const int at = addr.indexOf(QLatin1Char('@'), sip + 5);
        if (at >= 0)
            return addr.mid(sip + 5, at - (sip + 5));
    }
    if (addr.contains(QLatin1Char('@'))) {
        const QStringList parts = addr.split(QLatin1Char('@'));
        if (parts.size() > 1)
            return parts.first();
    }
    return addr;
}

QString Utils::filterSipAddrWithAt(const QString &addr)
{
    const int sip = addr.indexOf(QLatin1String("<sip:"));
    if (sip < 0 || !addr.contains(QLatin1Char('@')))
        return addr;
    const int start = sip + 5;
    const int end = addr.indexOf(QLatin1Char('>'), start);
    // "Bob <sip:100@host>" gives "100@host"; if the closing bracket is missing, everything after
    // "<sip:" is returned.
    return end < 0 ? addr.mid(start) : addr.mid(start, end - start);
}
