/*
 * Fallback answers for a label client that overrides nothing, and the helpers its subclasses use
 * to ask a label service over HTTP. A subclass sends its body through postForJson and takes the
 * number out of the reply with resultNumber.
 */
#include "abstractfileencry.h"

#include "outsidejson.h"
#include "tv/httpmethod.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUrl>

bool AbstractFileEncry::fileIsLable(QString)
{
    return false;
}

int AbstractFileEncry::fileStatus(QString)
{
    return -1;
}

int AbstractFileEncry::fileLeaveAuth(QString)
{
    return -1;
}

bool AbstractFileEncry::fileEncryption(QString)
{
    return false;
}

bool AbstractFileEncry::encryFile(QString, QString, int)
{
    return false;
}

bool AbstractFileEncry::decryptFile(QString)
{
    return false;
}

bool AbstractFileEncry::postForJson(const QString &url, const QString &body, const QString &tag, QJsonObject &reply)
{
    QString text;
    if (!HttpMethod::post(url, body, {}, text, true, tag))
        return false;
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(text.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted) {
        qWarning().noquote() << tag << "the label service's reply is refused:" << OutsideJson::describe(verdict);
        return false;
    }
    // Reached only for an accepted document; on both failure paths above, the caller's reply stays
    // as it was.
    reply = document.object();
    return true;
}

int AbstractFileEncry::resultNumber(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("Result")).toInt(0);
}

QString AbstractFileEncry::formValue(const QString &value)
{
    // Percent-encoding leaves plain ASCII, so fromLatin1 loses nothing: "a&b c" becomes
    // "a%26b%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
