/*
 * Turns share calls into log lines and request maps. The four platform operations differ only in
 * the log line and platform name they hand to dispatch, whose result they return unchanged.
 */
#include "snsshare.h"

#include <QDebug>

const char SnsShare::kDownloadPage[] = "https://www.example.invalid/download";

SnsShare *SnsShare::instance()
{
    // Construction and init() form one initialiser, so init() runs once here and no caller gets
    // the pointer before it has finished.
    static SnsShare *plugin = [] {
        auto *made = new SnsShare;
        made->init();
        return made;
    }();
    return plugin;
}

SnsShare::SnsShare()
    : CPlugin(QStringLiteral("com.cordova.SnsShare"))
{
}

void SnsShare::sns_share(int, int, QVariantMap p_options)
{
    QStringList options;
    // The map iterates in key order, so {b: 2, a: 1} logs as "a=1", "b=2". A value without a
    // string form, such as a nested map, leaves nothing after the "=".
    for (auto it = p_options.cbegin(); it != p_options.cend(); ++it)
        options.append(it.key() + QLatin1Char('=') + it.value().toString());
    qDebug() << "SnsShare::sns_share type=" << options;
}

QVariantMap SnsShare::shareRequest(const QString &platform)
{
    // The Chinese texts need fromUtf8; fromLatin1 would turn each of their bytes into a separate
    // character.
    return {
        {QStringLiteral("platform"), platform},
        {QStringLiteral("title"), QString::fromUtf8("Talvio-无手机信号时的WiFi电话")},
        {QStringLiteral("desc"),
         QString::fromUtf8("Talvio是一款手机应用APP，当用户处于手机信号不好的区域，接打电话感知较差的时候，"
                           "通过APP利用WiFi或其他上网通道，实现接打电话的功能.")},
        {QStringLiteral("weburl"), QString::fromLatin1(kDownloadPage)},
    };
}

bool SnsShare::dispatch(const char *logLine, const char *platform)
{
    // The returned false is all the caller learns; result_code_signal is not emitted on this path.
    qDebug() << logLine;
    // Built as a service would take it; no service is there to take it.
    const QVariantMap request = shareRequest(QString::fromLatin1(platform));
    Q_UNUSED(request)
    return false;
}

bool SnsShare::sns_share_to_wechat_friend()
{
    return dispatch("SnsShare::sns_share_to_wechat, dispatched...", "WEIXIN");
}

bool SnsShare::sns_share_to_wechat_friend_circle()
{
    return dispatch("SnsShare::sns_share_to_wechat_friend_circle, dispatched...", "WEIXIN_CIRCLE");
}

bool SnsShare::sns_share_to_tencent_qq()
{
    return dispatch("SnsShare::sns_share_to_tencent_qq, dispatched...", "QQ");
}

bool SnsShare::sns_share_to_sina_weibo()
{
    return dispatch("SnsShare::sns_share_to_sina_weibo, dispatched...", "SINA");
}
