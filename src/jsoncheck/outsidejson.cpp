/*
 * Checks JSON text for repeated member names and lets Qt build a document only from text that
 * passed. Both check overloads hand a fresh NameCheck to jsoncheck::readJson, parse runs check
 * before QJsonDocument, and describe words a verdict for the log.
 */
#include "outsidejson.h"

#include "uniquenamessax.h"

namespace {
class NameCheck : public UniqueNamesSax<NameCheck>
{
};
} // namespace

OutsideJson::Verdict OutsideJson::check(const QByteArray &json)
{
    NameCheck check;
    if (jsoncheck::readJson(json.constData(), size_t(json.size()), check))
        return Accepted;
    // readJson returns false for either reason, and the handler's flag tells them apart:
    // {"a":1,"a":2} sets it, the cut-off text {"a": does not.
    return check.duplicateFound() ? DuplicateName : NotJson;
}

OutsideJson::Verdict OutsideJson::check(const std::string &json)
{
    NameCheck check;
    if (jsoncheck::readJson(json.c_str(), json.size(), check))
        return Accepted;
    return check.duplicateFound() ? DuplicateName : NotJson;
}
QJsonDocument OutsideJson::parse(const QByteArray &json, Verdict *verdict)
{
    Verdict result = check(json);
    QJsonDocument document;
    if (result == Accepted) {
        document = QJsonDocument::fromJson(json);
        // Qt 5 takes only an object or an array at the top level, so the text 5 passes check,
        // gives a null document here and ends as NotJson.
        if (document.isNull())
            result = NotJson;
    }
    if (verdict)
        *verdict = result;
    return document;
}

const char *OutsideJson::describe(Verdict verdict)
{
    switch (verdict) {
    case Accepted:
        return "accepted";
    case NotJson:
        return "not JSON";
    case DuplicateName:
        return "a member name given twice";
    }
    return "refused";
}
