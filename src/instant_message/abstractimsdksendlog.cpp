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
#include <QElapsedTimer>
#include <QMap>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kReportNice = 19;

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

// Reports are bookkeeping: a burst of them (two requests each) must not take the processor from
// the messages themselves, nor from the window. Once per pool thread.
void yieldToSending()
{
    static thread_local bool yielded = false;
    if (yielded)
        return;
    yielded = true;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kReportNice) != 0)
        qWarning() << "writeOperateLog: the report thread keeps its priority:" << strerror(errno);
}

} // namespace

void AbstractImSDK::postSendLog(const SMS_STRUCT &sms)
{
    m_sendLogs->post([this, sms] {
        yieldToSending();
        writSmsLog(sms);
    });
}

int AbstractImSDK::sendTextMessageTo(SMS_STRUCT sms)
{
    const int msgId = DataBase::insertSendMessage(sms);
    postSendLog(sms);
    return msgId;
}

QVector<int> AbstractImSDK::sendTextMessagesTo(QVector<SMS_STRUCT> &messages)
{
    const QVector<int> ids = DataBase::insertSendMessages(messages);
    for (const SMS_STRUCT &sms : messages)
        postSendLog(sms);
    return ids;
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
    // The reports yield to everything else: on a busy machine a burst of them goes slowly but
    // goes, so only a wait in which none finished means they are stuck.
    int left = pool->pendingJobs();
    QElapsedTimer sinceLastDone;
    sinceLastDone.start();
    bool stuck = false;
    const auto doneOrStuck = [&](int pause) {
        if (pool->pendingJobs() == 0)
            return true;
        QThread::msleep(pause);
        const int now = pool->pendingJobs();
        if (now < left)
            sinceLastDone.restart();
        left = now;
        stuck = now != 0 && sinceLastDone.elapsed() >= msecs;
        return now == 0 || stuck;
    };
    waitServingEvents(QStringLiteral("imSendLog"), doneOrStuck);
    if (stuck)
        qWarning() << "AbstractImSDK: operation-log reports still running," << left << "left";
    return !stuck;
}
