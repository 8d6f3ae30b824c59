#pragma once

#include "cplugin.h"

#include <QVariantMap>

// "com.cordova.SnsShare" (QML "sns_share"): sharing to social platforms. No sharing service is
// connected here: page requests are logged and stay unanswered, and the platform operations build
// their request and report failure. Made at start-up; never deleted. Main thread only.
class SnsShare : public CPlugin
{
    Q_OBJECT
public:
    static const char kDownloadPage[];

    static SnsShare *instance();

    Q_INVOKABLE void sns_share(int scId, int ecId, QVariantMap p_options);
    Q_INVOKABLE bool sns_share_to_wechat_friend();
    Q_INVOKABLE bool sns_share_to_wechat_friend_circle();
    Q_INVOKABLE bool sns_share_to_tencent_qq();
    Q_INVOKABLE bool sns_share_to_sina_weibo();

    void registerNatives() { }

    // What a share to platform would carry ("platform", "title", "desc", "weburl").
    static QVariantMap shareRequest(const QString &platform);

signals:
    // A share's outcome for the QML share pages; nothing here completes a share.
    void result_code_signal(int code, QString code_string);

private:
    SnsShare();
    bool dispatch(const char *logLine, const char *platform);
};
