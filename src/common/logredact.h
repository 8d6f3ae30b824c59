#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// Masks secrets in text that is about to be logged: each secret value is replaced by its length,
// written as "<N chars>", so a log still shows whether a value was present and how long it was.
//
// Recognised forms, for every secret key (compared without regard to case):
//   key=value          query strings, form bodies, INI lines, cookies (value ends at & ; , space or
//                      quote; a value in double quotes runs to its closing quote, escapes included)
//   "key": "value"     JSON members (string, number or literal values)
//   key: value         like key=value
//   Header: value      the headers Cookie, Set-Cookie, Authorization, Proxy-Authorization at the
//                      start of a line, to the end of that line
//   name="key"         followed by a blank line and the value, up to the next boundary line:
//                      multipart form fields
// A form found inside another form's value is part of that value and masked with it.
class LogRedact
{
public:
    // The text with every secret value masked. extraKeys adds keys that are secret only in this text.
    static QString text(const QString &text, const QStringList &extraKeys = {});

    // The value as it may be logged under this key: masked when the key is secret.
    static QString value(const QString &key, const QVariant &value);

    // What may be logged of an address: no credentials, no query (which carries tokens and signatures).
    static QString url(const QUrl &url);

    static bool isSecretKey(const QString &key);
    static QString mask(const QString &secret);
    static QStringList secretKeys();
};
