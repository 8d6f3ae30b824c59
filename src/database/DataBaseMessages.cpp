// Message and conversation store of DataBase.

#include "database/DataBase.h"

#include "common/logredact.h"
#include "database/DatabaseQueue2.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Conversation address of every notice, sent or received.
const char kNoticeAddress[] = "00000000";

enum : int {
    TypeInit = 0,
    TypeNoticeSingle = 6,
    TypeNoticeAll = 7,
};

// A NULL group_id (a message no conversation took) reads as "unknown" rather than as group 0.
int groupIdOf(const QVariant &value)
{
    return value.isNull() ? -1 : value.toInt();
}

int groupIdOf(const QSqlQuery &query)
{
    return groupIdOf(query.value("group_id"));
}

// A pinned or do-not-disturb column holds 0 when the switch is on; an unset one is off.
bool switchedOn(const QVariant &value)
{
    return !value.isNull() && value.toInt() == 0;
}

const char *switchColumn(int type)
{
    switch (type) {
    case 0:
        return "topchat";
    case 1:
        return "sms_Status";
    case 2:
        return "shownikname";
    default:
        return nullptr;
    }
}

} // namespace

// Adds a read receipt unless that reader is already recorded for the message, so a re-delivered
// message or a repeated receipt never counts a reader twice.
void DataBase::addReadRecord(const QString &uuid, const QString &address, int readBySelf)
{
    exec("INSERT INTO sms_message_read_record ( sms_message_uuid, sms_addr,read_by_self ) SELECT ?,?,? "
         "WHERE NOT EXISTS (SELECT 1 FROM sms_message_read_record WHERE sms_message_uuid=? AND sms_addr=?)",
         {text(uuid), text(address), readBySelf, text(uuid), text(address)});
}

int DataBase::insertMessage(SMS_STRUCT &sms)
{
    return storeMessage(sms).messageId;
}

namespace {

// The columns the store fills for a message, in the order of its values.
const char kStoredColumns[] = "sms_address,real_address,sms_text,sms_send_date,sms_deliver_date,sms_flag,totalPack,"
                              "currentPack,refNumber,extra_phone_code,uuid,grouptalk,simcardID,percent";
const int kStoredValues = 14;
// Messages that go in with one statement of storeMessages.
const int kRowsPerStatement = 50;

// Applies the address rules of a stored message; false when the message is not to be stored.
bool readyToStore(SMS_STRUCT &sms, const QString &own)
{
    if (sms.from != own && !sms.groupTalk)
        sms.to = sms.from; // a received one-to-one message belongs to its sender's conversation
    if (sms.type == TypeNoticeSingle || sms.type == TypeNoticeAll)
        sms.to = kNoticeAddress;
    return sms.type != TypeInit;
}

void appendStoredValues(QVariantList &values, const SMS_STRUCT &sms)
{
    const auto text = &DatabaseQueue2::text;
    values << text(sms.to) << text(sms.from) << text(sms.text) << text(sms.sendTime) << text(sms.sendTime)
           << sms.smsFlag << sms.totalPack << sms.currentPack << sms.refNumber << QString("086") << text(sms.uuid)
           << (sms.groupTalk ? 1 : 0) << sms.type << sms.percent;
}

// One message's row, unless its uuid is stored already. Made once, and logged as it stands: quoting
// its few hundred characters for every message was a visible part of a history page's cost.
const QString &rowInsert()
{
    static const QString insert = QStringLiteral("insert into sms_messages (%1) select ?,?,?,?,?,?,?,?,?,?,?,?,?,? "
                                                 "WHERE NOT EXISTS (select 1 from sms_messages where uuid=?)")
                                      .arg(QLatin1String(kStoredColumns));
    return insert;
}

// The rows of up to kRowsPerStatement messages whose uuids are not stored yet, in order: every row
// costs SQLite a statement's set-up (its cursors, its statement journal) when each has its own. Each
// slot takes the values of appendSlotValues; a slot whose uuid is NULL is unused. The uuids must
// differ: the check sees only rows stored before the statement.
const int kSlotValues = 12;
const QString &rowsInsert()
{
    static const QString insert = [] {
        QStringList rows;
        const QString row = QLatin1Char('(') + QStringLiteral("?,").repeated(kSlotValues - 1) + QStringLiteral("?)");
        for (int i = 0; i < kRowsPerStatement; ++i)
            rows << row;
        return QStringLiteral("insert into sms_messages (%1) select column1,column2,column3,column4,column4,column5,"
                              "column6,column7,column8,'086',column9,column10,column11,column12 from (values %2) "
                              "where column9 is not null and not exists (select 1 from sms_messages where "
                              "uuid=column9)")
            .arg(QLatin1String(kStoredColumns), rows.join(QLatin1Char(',')));
    }();
    return insert;
}

// A message's slot of rowsInsert: appendStoredValues without the repeated date and the fixed code.
void appendSlotValues(QVector<QVariant> &values, const SMS_STRUCT &sms)
{
    const auto text = &DatabaseQueue2::text;
    values << text(sms.to) << text(sms.from) << text(sms.text) << text(sms.sendTime) << sms.smsFlag << sms.totalPack
           << sms.currentPack << sms.refNumber << text(sms.uuid) << (sms.groupTalk ? 1 : 0) << sms.type << sms.percent;
}

// The newest message id so far: ids only grow (AUTOINCREMENT), so a row whose id is above it after
// an insert is one the insert added.
qint64 newestMessageId(DatabaseQueue2 *db)
{
    QVariantList row;
    if (!db->execPrepared(QStringLiteral("select coalesce(max(message_id), 0) from sms_messages"), {}, &row)
        || row.isEmpty())
        return std::numeric_limits<qint64>::max();
    return row.first().toLongLong();
}

bool insertRow(DatabaseQueue2 *db, const SMS_STRUCT &sms)
{
    qDebug().noquote() << "sqlStr" << rowInsert();
    QVariantList values;
    values.reserve(kStoredValues + 1);
    appendStoredValues(values, sms);
    values << DatabaseQueue2::text(sms.uuid);
    return db->execPrepared(rowInsert(), values);
}

} // namespace

// What storing a message ends with, once its row is there or was there before: its receipts, and
// the row of the uuid with the conversation its triggers gave it (one look-up rather than a second
// one by id).
DataBase::StoredMessage DataBase::finishStoring(const SMS_STRUCT &sms)
{
    for (const SMS_READ_RECORD &record : sms.readRecords)
        addReadRecord(sms.uuid, record.smsAddr, record.readBySelf);
    QVariantList row;
    int messageId = -1;
    int groupId = -1;
    if (DatabaseQueue2::instance(false)->execPrepared("select message_id, group_id from sms_messages where uuid=?",
                                                      {text(sms.uuid)}, &row)
        && !row.isEmpty()) {
        messageId = row.at(0).toInt();
        groupId = groupIdOf(row.at(1));
    }
    qDebug() << "SQL Success: message_id " << messageId << " groupid:" << groupId;
    return {messageId, groupId, false};
}

DataBase::StoredMessage DataBase::storeMessage(SMS_STRUCT &sms)
{
    if (!readyToStore(sms, SoftPhoneManager::instance()->getPhone()))
        return {};

    StoredMessage stored;
    // The job is waited for: the record is read where it stands rather than copied for every message.
    runTimedJobAndWait([&stored, &sms] {
        // Prepared once per connection: preparing the insert compiles the table's four triggers
        // again, which was most of a history page's cost.
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        const qint64 newest = newestMessageId(db);
        insertRow(db, sms);
        stored = finishStoring(sms);
        stored.added = stored.messageId > newest;
        // A row stored before is no change to show; a new one in a transaction is announced by the
        // transaction's owner after COMMIT.
        if (!stored.added || db->inTransaction())
            return;
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        emit im->messageListChanged(stored.groupId, {stored.messageId});
        emit im->messageGroupChanged(stored.groupId);
        stored.announced = true;
    });
    return stored;
}

QVector<DataBase::StoredMessage> DataBase::storeMessages(QVector<SMS_STRUCT> &messages)
{
    QVector<StoredMessage> stored(messages.size());
    runTimedJobAndWait([&] {
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        if (!db->inTransaction()) {
            for (int i = 0; i < messages.size(); ++i)
                stored[i] = storeMessage(messages[i]);
            return;
        }
        const QString own = SoftPhoneManager::instance()->getPhone();
        QVector<int> kept;
        // The first message of each uuid: the others would not be stored one by one either.
        QVector<int> rows;
        QSet<QString> uuids;
        for (int i = 0; i < messages.size(); ++i) {
            if (!readyToStore(messages[i], own))
                continue;
            kept.append(i);
            const QString uuid = text(messages.at(i).uuid).toString();
            if (!uuids.contains(uuid)) {
                uuids.insert(uuid);
                rows.append(i);
            }
        }
        const qint64 newest = newestMessageId(db);
        bool inserted = true;
        for (int first = 0; first < rows.size() && inserted; first += kRowsPerStatement) {
            qDebug().noquote() << "sqlStr" << rowsInsert();
            QVector<QVariant> values;
            values.reserve(kRowsPerStatement * kSlotValues);
            for (int slot = 0; slot < kRowsPerStatement; ++slot) {
                if (first + slot < rows.size())
                    appendSlotValues(values, messages.at(rows.at(first + slot)));
                else
                    for (int i = 0; i < kSlotValues; ++i)
                        values << QVariant();
            }
            inserted = db->execPreparedRows(rowsInsert(), values);
        }
        // A statement that failed changed nothing: each message is then tried on its own, as a message
        // stored before is never stored twice.
        if (!inserted)
            for (int i : qAsConst(rows))
                insertRow(db, messages.at(i));
        for (int i : qAsConst(kept))
            stored[i] = finishStoring(messages.at(i));
        // A uuid repeated in the list adds its row once, for its first message.
        for (int i : qAsConst(rows))
            stored[i].added = stored.at(i).messageId > newest;
    });
    return stored;
}

int DataBase::insertSendMessage(SMS_STRUCT &sms)
{
    return insertMessage(sms);
}

QVector<int> DataBase::insertSendMessages(QVector<SMS_STRUCT> &messages)
{
    QVector<int> ids(messages.size(), -1);
    if (messages.size() == 1)
        ids[0] = insertSendMessage(messages[0]);
    if (messages.size() <= 1)
        return ids;

    bool committed = false;
    runTimedJobAndWait([&] {
        // A burst in one commit: a commit per message kept the sender waiting on the main thread
        // once per message. Its rows are announced only once they are all there.
        QVector<SMS_STRUCT> rows;
        QVector<StoredMessage> stored;
        committed = DatabaseQueue2::instance(false)->runInTransaction(
            [&] {
                rows = messages;
                stored.clear();
                for (SMS_STRUCT &sms : rows)
                    stored.append(storeMessage(sms));
            },
            DatabaseQueue2::Durability::AsConnection);
        if (!committed)
            return;
        messages = rows;
        QVector<QPair<int, QList<int>>> changed;
        for (int i = 0; i < stored.size(); ++i) {
            ids[i] = stored.at(i).messageId;
            if (messages.at(i).type == 0)
                continue; // nothing stored, nothing to tell
            auto group = std::find_if(changed.begin(), changed.end(),
                                      [&](const QPair<int, QList<int>> &c) { return c.first == stored.at(i).groupId; });
            if (group == changed.end())
                changed.append({stored.at(i).groupId, {ids[i]}});
            else
                group->second.append(ids[i]);
        }
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        for (const QPair<int, QList<int>> &group : changed) {
            emit im->messageListChanged(group.first, group.second);
            emit im->messageGroupChanged(group.first);
        }
    });
    if (!committed) {
        qWarning() << "DataBase: a burst of" << messages.size() << "outgoing messages is stored one by one";
        for (int i = 0; i < messages.size(); ++i)
            ids[i] = insertSendMessage(messages[i]);
    }
    return ids;
}

int DataBase::insertRecievedMessage(SMS_STRUCT &sms)
{
    return insertMessage(sms);
}

bool DataBase::addOneReadCount(const QString &uuid, const QString &address)
{
    if (uuid.isEmpty())
        return false;
    runTimedJobAndWait(
        [uuid, address] { addReadRecord(uuid, address, address == SoftPhoneManager::instance()->getPhone() ? 1 : 0); });
    return true;
}

bool DataBase::isMessagegeReaded(const QString &uuid, const QString &address)
{
    if (uuid.isEmpty())
        return false;
    bool readed = false;
    runTimedJobAndWait([&] {
        readed = exec("select  uuid from sms_messages where uuid=? and sms_flag=1  and sms_address=? ",
                      {text(uuid), text(address)})
                     .next();
    });
    return readed;
}

QStringList DataBase::getReadMessagePerson(const QString &uuid)
{
    QStringList readers;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select sms_addr from sms_message_read_record where sms_message_uuid =? ", {text(uuid)});
        while (query.next())
            readers << query.value(0).toString();
    });
    return readers;
}

void DataBase::recountUnreadOf(const QString &uuid)
{
    const int groupId = getGroupIdByMsgUUID(uuid);
    exec("update sms_group set unread_count=(select count(1) from sms_messages where sms_flag=0 and group_id=?) "
         "where groupid=?",
         {groupId, groupId});
    const int messageId = getMessageIdByUuid(uuid);
    AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
    emit im->messageGroupChanged(groupId);
    emit im->messageListChanged(groupId, {messageId});
}

bool DataBase::updateMessageStatus(const QString &uuid, MSG_STATUS status)
{
    postTimedJob([uuid, status] {
        exec("update sms_messages set sms_flag=? where uuid=?", {static_cast<int>(status), text(uuid)});
        recountUnreadOf(uuid);
    });
    return true;
}

void DataBase::markReceivedMessageRead(const QString &uuid)
{
    postTimedJob([uuid] {
        if (exec("update sms_messages set sms_flag=? where uuid=? and sms_flag=?",
                 {int(MSG_READED), text(uuid), int(MSG_UNREAD)})
                .numRowsAffected()
            <= 0)
            return;
        recountUnreadOf(uuid);
    });
}

bool DataBase::updateMessageStatuses(const QVector<QPair<QString, MSG_STATUS>> &changes)
{
    if (changes.size() == 1)
        return updateMessageStatus(changes.first().first, changes.first().second);
    if (changes.isEmpty())
        return true;
    postTimedJob([changes] {
        // Per conversation, its messages in order; each conversation recounted once, after the
        // last of its changes, as the last single update would have left it.
        QVector<QPair<int, QList<int>>> changed;
        const auto apply = [&] {
            changed.clear();
            for (const QPair<QString, MSG_STATUS> &change : changes) {
                exec("update sms_messages set sms_flag=? where uuid=?", {static_cast<int>(change.second),
                                                                          text(change.first)});
                QSqlQuery row = exec("select group_id, message_id from sms_messages where uuid=?", {text(change.first)});
                const bool found = row.next();
                const int groupId = found ? groupIdOf(row.value(0)) : -1;
                const int messageId = found ? row.value(1).toInt() : -1;
                auto group = std::find_if(changed.begin(), changed.end(),
                                          [groupId](const QPair<int, QList<int>> &c) { return c.first == groupId; });
                if (group == changed.end())
                    changed.append({groupId, {messageId}});
                else
                    group->second.append(messageId);
            }
            for (const QPair<int, QList<int>> &group : changed)
                exec("update sms_group set unread_count=(select count(1) from   sms_messages where sms_flag=0 and "
                     "group_id=?) where groupid=?",
                     {group.first, group.first});
        };
        if (!DatabaseQueue2::instance(false)->runInTransaction(apply, DatabaseQueue2::Durability::AsConnection))
            apply(); // one statement at a time, as single updates would have run
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        for (const QPair<int, QList<int>> &group : changed) {
            emit im->messageGroupChanged(group.first);
            emit im->messageListChanged(group.first, group.second);
        }
    });
    return true;
}

bool DataBase::updateMessageProgress(int messageId, int percent)
{
    postTimedJob([messageId, percent] {
        exec("update sms_messages set percent=? where message_id=?", {percent, messageId});
        emit AbstractImSdkFactory::getAbstractImSDKInstace()->messagePercentChanged(messageId, percent);
    });
    return true;
}

bool DataBase::updateMessageFilePath(int messageId, const QString &size, const QString &localPath,
                                     const QString &remoteUrl)
{
    postTimedJob([messageId, size, localPath, remoteUrl] {
        qDebug() << "FILE is download finished, message_id:" << messageId << "remote_size:" << size << "file"
                 << localPath << "url:" << LogRedact::url(QUrl(remoteUrl));
        exec("update sms_messages set sms_text=? where message_id=?",
             {generateFileMsgText(size, localPath, remoteUrl, true), messageId});
        const int groupId = getGroupIdByMsgID(messageId);
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        emit im->messageListChanged(groupId, {messageId});
        emit im->messageGroupChanged(groupId);
    });
    return true;
}

QString DataBase::generateFileMsgText(const QString &size, const QString &localPath, const QString &remoteUrl,
                                      bool downloaded)
{
    QJsonObject body;
    body.insert("message_file_local_addr", localPath);
    body.insert("message_file_remote_addr", remoteUrl);
    body.insert("message_file_size", size);
    body.insert("message_file_download", downloaded);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool DataBase::updateUnreadsms(int groupId)
{
    runTimedJobAndWait([groupId] {
        exec("update sms_group set unread_count=0,at_status=0 where groupid=?", {groupId});
        // Voice and file messages stay unread until they are played or opened.
        exec("update sms_messages set sms_flag=1 where group_id=? and sms_flag=0 and simcardID!=2 and simcardID!=4",
             {groupId});
        emit AbstractImSdkFactory::getAbstractImSDKInstace()->messageGroupChanged(groupId);
    });
    return true;
}

bool DataBase::updateMessageAt(const QString &uuid, int atStatus)
{
    postTimedJob([uuid, atStatus] {
        exec("update sms_group set at_status=? where groupid= (select group_id from sms_messages where uuid=?)",
             {atStatus, text(uuid)});
    });
    return true;
}

bool DataBase::updateMessageAtByGroupId(int groupId)
{
    postTimedJob([groupId] { exec("update sms_group set at_status=0 where groupid=?", {groupId}); });
    return true;
}

bool DataBase::setTopchatorSmsNoteStatus(int type, int groupId, int value)
{
    const char *column = switchColumn(type);
    if (!column)
        return true;
    runTimedJobAndWait([column, groupId, value] {
        exec(QString("update sms_group set %1=? where groupid=?").arg(column), {value, groupId});
    });
    return true;
}

bool DataBase::getTopchatorStatus(int type, int groupId)
{
    const char *column = switchColumn(type);
    if (!column)
        return false;
    bool on = false;
    runTimedJobAndWait([&] {
        on = switchedOn(
            firstValue(QString("select %1 from  sms_group where groupid=?").arg(column), {groupId}, QVariant()));
    });
    return on;
}

bool DataBase::getTopchatorStatusbynumber(int type, const QString &address)
{
    if (type != 0 && type != 1)
        return false;
    bool on = false;
    runTimedJobAndWait([&] {
        QSqlQuery groupQuery = exec("select group_id from sms_messages where sms_address=?", {text(address)});
        if (!groupQuery.next())
            return;
        const int groupId = groupIdOf(groupQuery);
        on = switchedOn(firstValue(QString("select %1 from sms_group where groupid=?").arg(switchColumn(type)),
                                   {groupId}, QVariant()));
    });
    return on;
}

int DataBase::getSmsStatusBygroupid(int groupId)
{
    int status = -1;
    runTimedJobAndWait(
        [&] { status = firstValue("select sms_Status from  sms_group where groupid=?", {groupId}, -1); });
    return status;
}

int DataBase::getUnreadCount()
{
    int count = 0;
    runTimedJobAndWait([&] {
        QString sql = "select sum(unread_count) from (select unread_count,sm.sms_address from sms_group sg left join "
                      "sms_messages sm on sg.newest_message=sm.message_id where sms_Status=-1";
        QVariantList values;
        if (!SoftPhoneManager::instance()->showNoticeCenter()) {
            sql += " and sms_address !=?";
            values << QString(kNoticeAddress);
        }
        sql += ")t1 ";
        count = firstValue(sql, values, 0);
        qDebug() << "sum(unread_count)---" << count;
    });
    return count;
}

int DataBase::getUnreadCount(int groupId)
{
    int count = 0;
    runTimedJobAndWait([&] {
        count = firstValue("select unread_count from sms_group where groupid=? ", {groupId}, 0);
        qDebug() << "group[" << groupId << "] unread_count:" << count;
    });
    return count;
}

bool DataBase::selectUnreadsms(int groupId, int &count, bool)
{
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select unread_count from sms_group where groupid=?", {groupId});
        if (query.next())
            count = query.value("unread_count").toInt();
    });
    return true;
}

QMap<QString, int> DataBase::getUnreadSms(int groupId)
{
    QMap<QString, int> unread;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select uuid,message_id from sms_messages where group_id=? and sms_flag=0 and "
                               "simcardID!=2 and simcardID!=4",
                               {groupId});
        while (query.next())
            unread.insert(query.value(0).toString(), query.value(1).toInt());
    });
    return unread;
}

QStringList DataBase::getAllSms(int groupId)
{
    QStringList uuids;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select uuid from sms_messages where group_id=? ", {groupId});
        while (query.next())
            uuids << query.value(0).toString();
    });
    return uuids;
}

int DataBase::getGroupIdByMsgID(int messageId)
{
    int groupId = -1;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select group_id from sms_messages where message_id=?", {messageId});
        if (query.next())
            groupId = groupIdOf(query);
        qDebug() << "getGroupIdByMsgID Success groupid:" << groupId;
    });
    return groupId;
}

int DataBase::getGroupIdByMsgUUID(const QString &uuid)
{
    int groupId = -1;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select group_id from sms_messages where uuid=?", {text(uuid)});
        if (query.next())
            groupId = groupIdOf(query);
        qDebug() << "getGroupIdByMsgUUID Success groupid:" << groupId;
    });
    return groupId;
}

int DataBase::getGroupidByaddress(const QString &address, bool)
{
    int groupId = -1;
    runTimedJobAndWait([&] { groupId = groupIdOfAddress(address); });
    return groupId;
}

int DataBase::groupIdOfAddress(const QString &address)
{
    // Prepared once: every received message and every refreshed room asks it.
    QVariantList row;
    DatabaseQueue2::instance(false)->execPrepared(
        "select group_id from sms_group ,sms_messages where "
        "sms_group.newest_message=sms_messages.message_id and sms_messages.sms_address=?",
        {text(address)}, &row);
    return row.isEmpty() ? -1 : groupIdOf(row.first());
}

QString DataBase::getUuidByMessageId(int messageId)
{
    QString uuid("");
    runTimedJobAndWait([&] {
        const QString sql = "select uuid from sms_messages where message_id=?";
        qDebug() << "getUuidByMsgId:" << sql << messageId;
        uuid = firstValue(sql, {messageId}, uuid);
        qDebug() << "uuid:" << uuid;
    });
    return uuid;
}

int DataBase::getMessageIdByUuid(const QString &uuid)
{
    int messageId = -1;
    PhoneQApplication::runInMainThreadAndWait(
        [&] { messageId = firstValue("select message_id from sms_messages where uuid=?", {text(uuid)}, -1); });
    return messageId;
}

bool DataBase::deleteSmsBymessage_id(int messageId)
{
    postTimedJob([messageId] {
        const int groupId = getGroupIdByMsgID(messageId);
        const QString sql = "delete from sms_messages where message_id = ?";
        qDebug() << "delete sms by messageid" << sql << messageId;
        exec(sql, {messageId});
        // The newest message is chosen among this conversation's own messages; the latest stored
        // one wins when two share the same second. An emptied conversation keeps its row.
        exec("UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE group_id=? "
             "ORDER BY sms_send_date DESC, message_id DESC LIMIT 1) WHERE groupid=?",
             {groupId, groupId});
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        emit im->messageGroupChanged(groupId);
        emit im->messageListChanged(groupId, {messageId});
    });
    return true;
}

bool DataBase::deleteSmsBygroup_id(int groupId)
{
    postTimedJob([groupId] {
        exec("DELETE FROM sms_messages WHERE group_id=?;", {groupId});
        const QString sql = "DELETE FROM sms_group WHERE groupid=?;";
        qDebug() << "delete sms by group_id" << sql << groupId;
        exec(sql, {groupId});
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        emit im->messageGroupChanged(groupId);
        emit im->messageListChanged(groupId, {}); // every message of the conversation
    });
    return true;
}

bool DataBase::exist_in_message_group(const QString &roomUrlFull, const QString &memberUrlFull)
{
    qDebug() << "group_id=" << roomUrlFull << "member_id=" << memberUrlFull;
    bool exists = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        exists = exec("select * from contact_grouptalk where room_url_full=? and member_url_full=? ",
                      {text(roomUrlFull), text(memberUrlFull)})
                     .next();
    });
    qDebug() << (exists ? "房间成员查找-----true" : "房间成员查找-----false");
    return exists;
}

bool DataBase::addOneChangestatus(const QString &uuid, const QString &address, bool status)
{
    if (uuid.isEmpty())
        return false;
    // The read-receipt table has no column for a change status, so there is nothing to store: the
    // operation only reports whether that reader is recorded.
    runTimedJobAndWait([&] {
        const bool recorded = exec("select * from sms_message_read_record where sms_message_uuid =? and sms_addr=? ",
                                   {text(uuid), text(address)})
                                  .next();
        qDebug() << "DataBase.addOneChangestatus::::" << (recorded ? "true" : "false") << status;
    });
    return true;
}
