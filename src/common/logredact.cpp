#include "logredact.h"

#include <QRegularExpression>

namespace {
// Keys whose values never reach the log.
const QStringList kSecretKeys = {
    // passwords
    QStringLiteral("pwd"),
    QStringLiteral("passwd"),
    QStringLiteral("password"),
    QStringLiteral("pw"),
    QStringLiteral("userPWD"),
    QStringLiteral("spPwd"),
    QStringLiteral("peer_userPwd"),
    QStringLiteral("sipPasswd"),
    QStringLiteral("wexnoPWD"),
    // account identifiers and private data of the user file
    QStringLiteral("wexno"),
    QStringLiteral("PersonalData"),
    // key material
    QStringLiteral("CA"),
    QStringLiteral("tempSSL"),
    QStringLiteral("secret"),
    QStringLiteral("VALUE_CIPHER_KEY"),
    QStringLiteral("COOKIE_LN"),
    QStringLiteral("COOKIE_PW"),
    // tokens and PINs
    QStringLiteral("token"),
    QStringLiteral("access_token"),
    QStringLiteral("refresh_token"),
    QStringLiteral("pin"),
    QStringLiteral("identifyingcode"),
    // headers and session cookies
    QStringLiteral("Cookie"),
    QStringLiteral("Set-Cookie"),
    QStringLiteral("Authorization"),
    QStringLiteral("Proxy-Authorization"),
    QStringLiteral("JSESSIONID"),
    QStringLiteral("SESSIONID"),
    QStringLiteral("session"),
};

const QStringList kLineHeaders = {
    QStringLiteral("Cookie"),
    QStringLiteral("Set-Cookie"),
    QStringLiteral("Authorization"),
    QStringLiteral("Proxy-Authorization"),
};

// Suffixes that mark a key as secret whatever comes before them ("userPwd", "accessToken").
const QStringList kSecretSuffixes = {
    QStringLiteral("pwd"),
    QStringLiteral("passwd"),
    QStringLiteral("password"),
    QStringLiteral("token"),
};

QString alternation(const QStringList &keys)
{
    QStringList escaped;
    for (const QString &k : keys)
        escaped << QRegularExpression::escape(k);
    return escaped.join(QLatin1Char('|'));
}

// A key name: the listed keys, or any identifier that ends in a secret suffix.
QString keyPattern(const QStringList &keys)
{
    return QStringLiteral("(?:%1|[A-Za-z0-9_.-]*(?:%2))").arg(alternation(keys), alternation(kSecretSuffixes));
}

const QRegularExpression::PatternOptions kOptions = QRegularExpression::CaseInsensitiveOption;

QString replaceGroup(const QString &text, const QRegularExpression &re, int group)
{
    QString out;
    int last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(group) == 0)
            continue;
        out += text.midRef(last, m.capturedStart(group) - last);
        out += LogRedact::mask(m.captured(group));
        last = m.capturedEnd(group);
    }
    if (last == 0)
        return text;
    out += text.midRef(last);
    return out;
}
} // namespace

QStringList LogRedact::secretKeys()
{
    return kSecretKeys;
}

QString LogRedact::mask(const QString &secret)
{
    return QStringLiteral("<%1 chars>").arg(secret.size());
}

bool LogRedact::isSecretKey(const QString &key)
{
    if (kSecretKeys.contains(key, Qt::CaseInsensitive))
        return true;
    for (const QString &suffix : kSecretSuffixes) {
        if (key.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString LogRedact::url(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

QString LogRedact::value(const QString &key, const QVariant &value)
{
    const QString shown = value.toString();
    return isSecretKey(key) ? mask(shown) : shown;
}

namespace {
struct Patterns
{
    explicit Patterns(const QStringList &secretKeys)
    {
        const QString keys = keyPattern(secretKeys);
        // JSON members: "key": "value" (escapes included) or a bare number or literal.
        jsonString.setPattern(QStringLiteral("\"%1\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"").arg(keys));
        jsonBare.setPattern(QStringLiteral("\"%1\"\\s*:\\s*([-0-9.eE+]+|true|false)").arg(keys));
        // Multipart form fields: the value follows the part's headers and a blank line.
        formPart.setPattern(
            QStringLiteral("name=\"%1\"[^\\r\\n]*\\r?\\n(?:[^\\r\\n]+\\r?\\n)*\\r?\\n([^\\r\\n]*)").arg(keys));
        // key=value and key: value pairs; values masked before stay as they are.
        pair.setPattern(
            QStringLiteral("(?<![A-Za-z0-9_.-])%1[ \\t]*[=:][ \\t]*(?!<\\d+ chars>)(\"[^\"]*\"|[^&;,\\s\"'}\\]]*)")
                .arg(keys));
        for (QRegularExpression *re : {&jsonString, &jsonBare, &formPart, &pair})
            re->setPatternOptions(kOptions);
    }

    QString apply(QString text) const
    {
        // Headers carry their secret up to the end of the line.
        static const QRegularExpression header(
            QStringLiteral("(?<![A-Za-z0-9_-])(?:%1)[ \\t]*:[ \\t]*([^\\r\\n]*)").arg(alternation(kLineHeaders)),
            kOptions);
        for (const QRegularExpression *re : {&header, &jsonString, &jsonBare, &formPart, &pair})
            text = replaceGroup(text, *re, 1);
        return text;
    }

    QRegularExpression jsonString, jsonBare, formPart, pair;
};
} // namespace

QString LogRedact::text(const QString &input, const QStringList &extraKeys)
{
    if (input.isEmpty())
        return input;
    if (extraKeys.isEmpty()) {
        static const Patterns standard(kSecretKeys);
        return standard.apply(input);
    }
    return Patterns(kSecretKeys + extraKeys).apply(input);
}
