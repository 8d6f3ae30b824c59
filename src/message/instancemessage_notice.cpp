// Notices: the notice conversation's address, the local welcome notice and notices sent through
// the web-server module.

#include "message/instancemessage.h"

#include "instant_message/abstractimsdk.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The level every reader may open, the one the IM library gives notices to everybody: a reader
// sees any other message only when its level is at least the reader's own.
constexpr int kReadableByAll = 9999;

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

QString InstanceMessage::getNoticeNumber()
{
    return QStringLiteral("00000000");
}

// Built as JSON, so that a quote or a backslash in the name keeps the body readable. The words
// are stored in the language of the day; "welcome_app" lets the pages say them in the language
// chosen later.
QString InstanceMessage::welcomeNoticeText(const QString &appName)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("message_text"), tr("欢迎使用") + appName},
                                                        {QStringLiteral("welcome_app"), appName}})
                                 .toJson(QJsonDocument::Compact));
}

bool InstanceMessage::initNotice()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    SMS_STRUCT notice;
    notice.from = config->getPhone();
    notice.to = getNoticeNumber();
    notice.text = welcomeNoticeText(config->getAppName());
    notice.type = NOTICE_SINGLE;
    notice.groupTalk = true;
    notice.uuid = newMessageUuid();
    notice.smsFlag = SMS_UNREAD;
    notice.sendTime = now();
    imSdk->initNotice(notice);
    return true;
}

bool InstanceMessage::sendNoticeTo(QString phoneList, int sendType, QString title)
{
    qDebug() << "[InstanceMessage::sendNoticeTo] title:" << title << "sendType:" << sendType
             << "phoneList:" << phoneList;
    SMS_STRUCT notice;
    notice.from = getNoticeNumber();
    notice.to = getNoticeNumber();
    notice.text = title;
    notice.groupTalk = true;
    notice.uuid = newMessageUuid();
    notice.smsFlag = SMS_SENT;
    notice.sendTime = now();
    // At the record's default level (-1) no recipient could read the notice.
    notice.securityLevel = kReadableByAll;
    switch (sendType) {
    case 1:
        notice.type = NOTICE_ALL;
        emit imSdk->sendTextMessageToSignal(notice);
        break;
    case 0:
        notice.type = NOTICE_SINGLE;
        // An empty piece (two commas, a trailing comma, an empty list) names nobody.
        for (const QString &number : phoneList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            notice.to = number;
            emit imSdk->sendTextMessageToSignal(notice);
        }
        break;
    default:
        qWarning() << "sendNoticeTo: unknown send type" << sendType << "- nothing sent";
        break;
    }
    return true;
}

void sendNoticeTo(QString phoneList, int sendType, QString title)
{
    const bool reached = InstanceMessage::withInstance([&](InstanceMessage *facade) {
        emit facade->sendNoticeToSignal(phoneList, sendType, title);
    });
    if (!reached)
        qWarning() << "sendNoticeTo: no messaging facade yet, notice dropped";
}
