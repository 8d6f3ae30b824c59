/*
 * Wraps chat bodies as compact JSON objects with "type" and "body", and converts images between
 * their path and inline forms through ImageCodec.
 */
#include "messagetools.h"

#include "imagecodec.h"
#include "outsidejson.h"

#include <QJsonDocument>

QString MessageTools::formatTextMessage(QString text)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QStringLiteral("text"));
    object.insert(QStringLiteral("body"), text);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject MessageTools::formatEncodeImageMessage(QString path)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QStringLiteral("image_encode"));
    object.insert(QStringLiteral("body"), ImageCodec().getEncodeImageStr(path, 1.0f));
    return object;
}

QJsonObject MessageTools::formatDecodeImageMessage(QString encoded)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QStringLiteral("image_with_path"));
    object.insert(QStringLiteral("body"), ImageCodec().getDecodeImagePath(encoded));
    return object;
}

// The given type alone decides the direction: an image path becomes inline data, and inline data
// becomes a path. A plain hi comes back as {"body":"hi","type":"text"}.
QString MessageTools::parserMessage(QString message)
{
    // A received text that is no JSON this check accepts is shown as the text it is.
    const QJsonDocument document = OutsideJson::parse(message.toUtf8());
    // Valid JSON that is no object, such as an array, is wrapped as text too.
    if (!document.isObject())
        return formatTextMessage(message);
    const QJsonObject given = document.object();
    const QString type = given.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("text"))
        return message;
    // An object of another type keeps its fields and is only rewritten in compact form.
    QJsonObject result = given;
    if (type == QLatin1String("image_with_path") || type == QLatin1String("image_encode")) {
        const QString body = given.value(QStringLiteral("body")).toString();
        result = type == QLatin1String("image_with_path") ? formatEncodeImageMessage(body)
                                                          : formatDecodeImageMessage(body);
        // The format methods build a new object, so remote_url is carried over here; other extra
        // fields are dropped, and a missing remote_url becomes an empty string.
        result.insert(QStringLiteral("remote_url"), given.value(QStringLiteral("remote_url")).toString());
    }
    return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}
