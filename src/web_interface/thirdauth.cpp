/*
 * Keeps one pending sign-in and answers it when a matching message arrives. third_auth only
 * records the ids and the view, a later call replacing an earlier one; dispatchedRecieved ignores
 * other message types and messages with nothing pending.
 */
#include "thirdauth.h"

#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

ThirdAuth *ThirdAuth::instance()
{
    static ThirdAuth *plugin = new ThirdAuth;
    return plugin;
}

ThirdAuth::ThirdAuth()
    : CPlugin(QStringLiteral("com.cordova.ThirdAuth"))
{
}

void ThirdAuth::third_auth(int scId, int ecId, QVariantMap)
{
    m_scId = scId;
    m_ecId = ecId;
    m_view = callingView();
    m_viewKnown = !m_view.isNull();
}

void ThirdAuth::dispatchedRecieved(QString type, QVariantMap message)
{
    if (type != QLatin1String("ThirdAuth.result") || m_scId < 0)
        return;
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument data = OutsideJson::parse(message.value(QStringLiteral("data")).toByteArray(), &verdict);
    if (verdict != OutsideJson::Accepted)
        qWarning() << "ThirdAuth: data refused (" << OutsideJson::describe(verdict) << "), answered as {}";
    QJsonObject answer;
    // object() is empty for refused data and for a JSON array alike, so the page gets an object
    // under "data" and still receives "result".
    answer.insert(QStringLiteral("data"), data.object());
    answer.insert(QStringLiteral("result"), QJsonValue::fromVariant(message.value(QStringLiteral("result"))));
    const int id = m_scId;
    // Cleared before the callback and even when the view has gone, so a repeated message is not
    // answered twice.
    m_scId = -1;
    if (!m_viewKnown || m_view)
        callback(m_view, id, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)), true);
    // Names only: an outside sign-in result carries tokens.
    qDebug() << "ThirdAuth::dispatchedRecieved type=" << type << ":" << message.keys();
}
