#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <string>

// JSON that arrives from outside (the broker, local web callers) passes this check before Qt parses
// it. Qt 5.15's parser leaks the first value of a member name given twice when that value is an
// array or an object, and two readers may take either value; a document in which any object names
// a member twice is refused whole. Text that is not JSON at all is refused as well, so that nothing
// after a syntax error escapes the check.
class OutsideJson
{
public:
    enum Verdict { Accepted, NotJson, DuplicateName };

    static Verdict check(const QByteArray &json);
    static Verdict check(const std::string &json);

    // Qt's document of json once the check accepts it; a null document otherwise.
    static QJsonDocument parse(const QByteArray &json, Verdict *verdict = nullptr);

    static const char *describe(Verdict verdict);
};
