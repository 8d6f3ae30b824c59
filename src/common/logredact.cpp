#include "logredact.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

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
    QStringLiteral("ENFILE_KEY"),
    QStringLiteral("COOKIE_LN"),
    QStringLiteral("COOKIE_PW"),
    // tokens and PINs
    QStringLiteral("token"),
    QStringLiteral("access_token"),
    QStringLiteral("refresh_token"),
    QStringLiteral("pin"),
    QStringLiteral("identifyingcode"),
    QStringLiteral("record_pin"),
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
        // Headers, at the start of a line, carry their secret up to the end of that line.
        header.setPattern(QStringLiteral("^[ \\t]*(?:%1)[ \\t]*:[ \\t]*([^\\r\\n]*)").arg(alternation(kLineHeaders)));
        // JSON members: "key": "value" (escapes included) or a bare number or literal.
        jsonString.setPattern(QStringLiteral("\"%1\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"").arg(keys));
        jsonBare.setPattern(QStringLiteral("\"%1\"\\s*:\\s*([-0-9.eE+]+|true|false)").arg(keys));
        // Multipart form fields: the value follows the part's headers and a blank line and runs to
        // the next boundary line, so a value with line breaks is masked whole.
        formPart.setPattern(
            QStringLiteral("name=\"%1\"[^\\r\\n]*\\r?\\n(?:[^\\r\\n]+\\r?\\n)*\\r?\\n([\\s\\S]*?)(?=\\r?\\n--|$)")
                .arg(keys));
        // key=value and key: value pairs: a quoted value with its escapes, or up to a separator.
        pair.setPattern(
            QStringLiteral(
                "(?<![A-Za-z0-9_.-])%1[ \\t]*[=:][ \\t]*(?!<\\d+ chars>)(\"(?:[^\"\\\\]|\\\\.)*\"|[^&;,\\s\"'}\\]]*)")
                .arg(keys));
        for (QRegularExpression *re : {&header, &jsonString, &jsonBare, &formPart, &pair})
            re->setPatternOptions(kOptions);
        header.setPatternOptions(kOptions | QRegularExpression::MultilineOption);
        formPart.setPatternOptions(kOptions);
    }

    // All forms are searched in the original text and applied from left to right: a form found
    // inside a value that an earlier one masks is part of that value, so no form can cut another's
    // value short. Where two begin together, the longer one wins.
    QString apply(const QString &text) const
    {
        struct Found
        {
            int start, end, valueStart, valueEnd;
        };
        std::vector<Found> found;
        for (const QRegularExpression *re : {&header, &jsonString, &jsonBare, &formPart, &pair}) {
            auto it = re->globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (m.capturedLength(1) > 0)
                    found.push_back({int(m.capturedStart(0)), int(m.capturedEnd(0)), int(m.capturedStart(1)),
                                     int(m.capturedEnd(1))});
            }
        }
        if (found.empty())
            return text;
        std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        QString out;
        int last = 0;
        for (const Found &f : found) {
            if (f.start < last)
                continue;
            out += text.midRef(last, f.valueStart - last);
            out += LogRedact::mask(text.mid(f.valueStart, f.valueEnd - f.valueStart));
            last = f.valueEnd;
        }
        out += text.midRef(last);
        return out;
    }

    QRegularExpression header, jsonString, jsonBare, formPart, pair;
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
