#include "message/instancemessage.h"

#include "common/threadcallback.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString indented(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool isFileType(int type)
{
    return type == InstanceMessage::AUDIO || type == InstanceMessage::IMAGE || type == InstanceMessage::MESSAGE_FILE;
}

} // namespace

QString InstanceMessage::newMessageUuid()
{
    return QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
        + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"));
}

QString InstanceMessage::getUUID()
{
    return QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'));
}

bool InstanceMessage::exist_in_message_room(bool grouptalk, QString destAddr)
{
    if (!grouptalk)
        return true;
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString domain = config->getDefaultDomain();
    return imSdk->exist_in_message_group(destAddr + QLatin1Char('@') + domain,
                                         config->getPhone() + QLatin1Char('@') + domain);
}

bool InstanceMessage::roomDissolved(QString roomId)
{
    if (roomId.isEmpty())
        return false;
    return DataBase::roomDissolved(roomId + QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain());
}

bool InstanceMessage::sendTextMessageTo(QString destAddr, QString body, int message_type, QString remote_file_name,
                                        bool grouptalk, int level)
{
    return sendRecord(destAddr, body, message_type, remote_file_name, grouptalk, now(), level);
}

bool InstanceMessage::sendTextMessageTo2(QString destAddr, QString body, int message_type, QString remote_file_name,
                                         bool grouptalk, QString sendtime, int level)
{
    return sendRecord(destAddr, body, message_type, remote_file_name, grouptalk, sendtime, level);
}

bool InstanceMessage::sendRecord(QString destAddr, QString body, int message_type, QString remote_file_name,
                                 bool grouptalk, QString sendtime, int level)
{
    qDebug() << "sendTextMessageTo destAddr" << destAddr << "type" << message_type << "remote_file_name"
             << remote_file_name << "grouptalk" << grouptalk << "body length" << body.size() << "thread"
             << QThread::currentThreadId();
    if (!exist_in_message_room(grouptalk, destAddr))
        return false;
    // Peers undo the doubling of a text's apostrophes.
    if (message_type == TEXT)
        body.replace(QLatin1Char('\''), QStringLiteral("''"));
    SMS_STRUCT sms;
    if (isFileType(message_type)) {
        sms.localFile = body;
        sms.remoteFileName = remote_file_name;
        sms.fileSize = FileManager::getInstance()->getFileSize(body);
    }
    sms.to = destAddr;
    sms.groupTalk = grouptalk;
    sms.text = body;
    sms.type = message_type;
    sms.sendTime = sendtime;
    sms.securityLevel = level;
    return sendBuilt(sms);
}

bool InstanceMessage::sharCalendarto(QString destAddr, int message_type, bool grouptalk, QString title,
                                     QString type_text, QString start_time, QString end_time, QString date,
                                     QString hour_minute, QString describe)
{
    if (!exist_in_message_room(grouptalk, destAddr))
        return false;
    const QString text = indented({{"title", title},
                                   {"start_time", start_time},
                                   {"end_time", end_time},
                                   {"describe", describe},
                                   {"type_text", type_text},
                                   {"date", date},
                                   {"hour_minute", hour_minute}});
    return sendShare(destAddr, message_type, grouptalk, text);
}

bool InstanceMessage::sharMeetingto(QString destAddr, int message_type, bool grouptalk, QString creater, QString title,
                                    int meeting_type, QString id, QString pwd, QString start_time)
{
    if (!exist_in_message_room(grouptalk, destAddr))
        return false;
    const QString text = indented({{"creater", creater},
                                   {"title", title},
                                   {"type", meeting_type},
                                   {"pwd", pwd},
                                   {"id", id},
                                   {"start_time", start_time}});
    return sendShare(destAddr, message_type, grouptalk, text);
}

// A shared entry goes out as written, at level 5.
bool InstanceMessage::sendShare(const QString &destAddr, int message_type, bool grouptalk, const QString &text)
{
    qDebug() << "insertRemoteMessageRecieved: share of type" << message_type << "length" << text.size();
    SMS_STRUCT sms;
    sms.to = destAddr;
    sms.groupTalk = grouptalk;
    sms.text = text;
    sms.type = message_type;
    sms.sendTime = now();
    sms.securityLevel = 5;
    return sendBuilt(sms);
}

// The fields every outgoing record shares; the adapter stores it as sending and records the
// outcome.
bool InstanceMessage::sendBuilt(SMS_STRUCT sms)
{
    sms.from = SoftPhoneManager::instance()->getPhone();
    sms.uuid = newMessageUuid();
    sms.smsFlag = SMS_SENDING;
    emit imSdk->sendTextMessageToSignal(sms);
    return true;
}

void InstanceMessage::sendLocation(QString uid, QString lat, QString longt)
{
    qDebug() << "sendLocation:" << uid;
    if (uid.isEmpty())
        return;
    if (!uid.contains(QLatin1Char('@')))
        uid += QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain();
    emit imSdk->sendLocationSignal(uid, lat, longt);
}

void InstanceMessage::sendReadMessage(QString uuid, QString to, QString text, bool isGroup)
{
    if (to == SoftPhoneManager::instance()->getPhone())
        return;
    emit imSdk->sendReadMessageSignal(uuid, to, text, isGroup);
}

bool InstanceMessage::updateMessageStatus(QString uuid, MessageStatu statu)
{
    qDebug() << "updateMessageStatus-uuid->" << uuid << "-statu->" << statu;
    imSdk->modifyMessageStatus(uuid, MSG_STATUS(statu));
    imSdk->updateMessageStatus(uuid, MSG_STATUS(statu));
    return true;
}

bool InstanceMessage::deleteSmsBymessage_id(int messageid)
{
    emit imSdk->deleteSmsBySomeMessage_idSignal({messageid});
    return true;
}

bool InstanceMessage::deleteSmsBygroup_id(QList<int> groupid)
{
    emit imSdk->deleteSmsBygroup_idSignal(groupid);
    return true;
}

void InstanceMessage::getReadMessagePerson(QString message_uuid, QJSValue jsCallBack)
{
    emit imSdk->getReadMessagePersonSig(message_uuid, ThreadCallBack::forJsCallback(jsCallBack));
}
