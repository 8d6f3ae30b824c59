#include "outsidejson.h"

#include "uniquenamessax.h"

OutsideJson::Verdict OutsideJson::check(const char *data, size_t size)
{
    UniqueNamesSax sax;
    if (nlohmann::json::sax_parse(data, data + size, &sax))
        return Accepted;
    return sax.duplicateFound() ? DuplicateName : NotJson;
}

QJsonDocument OutsideJson::parse(const QByteArray &json, Verdict *verdict)
{
    Verdict result = check(json);
    QJsonDocument document;
    if (result == Accepted) {
        document = QJsonDocument::fromJson(json);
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
