#include "instant_message/abstractimsdk.h"

#include "common/jobpool.h"
#include "common/logredact.h"
#include "common/workerthread.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdkfactory.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"
#include "tv/httpmethod.h"

#include <QDebug>
#include <QMap>
#include <QThread>
#include <QUrl>

namespace {

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// What the server's log says was sent, after "向" and the recipient.
QString operationOf(const SMS_STRUCT &sms)
{
    switch (sms.type) {
    case 2:
        return QStringLiteral("发送了语音消息");
    case 4:
        return QStringLiteral("发送了文件") + sms.localFile;
    case 1:
        return QStringLiteral("发送了文本消息");
    default:
        return QString();
    }
}

} // namespace

int AbstractImSDK::sendTextMessageTo(SMS_STRUCT sms)
{
    const int msgId = DataBase::insertSendMessage(sms);
    m_sendLogs->post([this, sms] { writSmsLog(sms); });
    return msgId;
}

void AbstractImSDK::writSmsLog(SMS_STRUCT sms)
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    // Values are encoded one by one: a path or an id holding "&", "#" or "=" must reach the server
    // whole, not as further parameters.
    const QString url = UrlManager::getInstance()->getWriteOperateLog() + QStringLiteral("?selfPhone=")
        + encoded(config->getPhone()) + QStringLiteral("&operatorMemo=")
        + encoded(QStringLiteral("向") + sms.to + operationOf(sms));

    QString cookie;
    if (!HttpMethod::getCookie(config->getCookieUrl(), cookie)) {
        qWarning() << "writeOperateLog re 2: no session cookie, nothing reported for" << sms.uuid;
        return;
    }
    QString response;
    const bool sent = HttpMethod::get(url, {{QStringLiteral("Cookie"), cookie}}, response, true,
                                      QStringLiteral("writeOperateLog:"));
    qDebug().noquote() << "Cookie" << LogRedact::mask(cookie);
    qDebug() << "writeOperateLog re" << sent;
}

void AbstractImSDK::uploadProgresSlot(int, UploadProject::state, int, SMS_STRUCT) { }

bool AbstractImSDK::waitForSendLogs(int msecs)
{
    JobPool *pool = AbstractImSdkFactory::getAbstractImSDKInstace()->m_sendLogs.get();
    const auto idle = [pool](int pause) {
        if (pool->pendingJobs() == 0)
            return true;
        QThread::msleep(pause);
        return pool->pendingJobs() == 0;
    };
    const bool done = waitServingEvents(QStringLiteral("imSendLog"), idle, msecs);
    if (!done)
        qWarning() << "AbstractImSDK: operation-log reports still running";
    return done;
}
