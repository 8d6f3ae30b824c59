/*
 * Links the page's script to SdkInterface in both directions. call passes the page's text on
 * unchanged, bindSdk registers this object as a listener, and stateInfo turns what the listener
 * receives into a script that Cordova runs.
 */
#include "websdk.h"

#include "cordova.h"

#include "customized_version/customizedversion.h"

#include <QDebug>
#include <QJsonDocument>

namespace {
const char kCallTokenKey[] = "WEBSDK_CALL_TOKEN";
const char kBuiltInCallToken[] = "5520643539xkw87903425";

// Exists before main, as every page's command channel.
[[maybe_unused]] WebSdk *const s_webSdk = WebSdk::instance();
} // namespace

WebSdk *WebSdk::instance()
{
    static WebSdk *plugin = new WebSdk;
    return plugin;
}

WebSdk::WebSdk()
    : CPlugin(QStringLiteral("com.cordova.WebSdk"))
{
}

QString WebSdk::callToken()
{
    const QString token = CustomizedVersion::installSetting(QLatin1String(kCallTokenKey)).toString();
    // A setting that is present but blank counts as absent.
    return token.isEmpty() ? QString::fromLatin1(kBuiltInCallToken) : token;
}

void WebSdk::init()
{
    execJS(QStringLiteral("Cordova.settings.webSdkCallToken=") + stringLiteral(callToken()) + QLatin1Char(';'));
}

void WebSdk::bindSdk(int scId, int ecId, QVariantMap)
{
    m_scId = scId;
    m_ecId = ecId;
    SdkInterface::getInstace()->bindResPonse(this);
    m_bound = true;
}

void WebSdk::call(int, int, QString p_options)
{
    // The cast gives the null a listener type for overload resolution. The request carries no
    // listener of its own, and the call's ids are not used.
    SdkInterface::getInstace()->requestRecieved(p_options, static_cast<SdkInterface::ResponseListener *>(nullptr));
}

QString WebSdk::stateInfoScript(const QJsonObject &json)
{
    QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    // Backslashes go first, or those added before quotes would be doubled too. The JSON escape \n
    // becomes \\n, which the script's string turns back into \n for a JSON parser; it's becomes
    // it\'s.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    // Compact JSON holds no raw line ends; these two alone would still end the script's string.
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return QStringLiteral("navigator.websdk.stateInfo('") + text + QStringLiteral("')");
}

void WebSdk::stateInfo(QJsonObject &json)
{
    // Serialised here on the caller's thread, so the script holds its own text and does not refer
    // to json afterwards.
    Cordova::instance()->execJSIn(nullptr, stateInfoScript(json));
}
