#pragma once

#include "instant_message/CALENDAR_STRUCT.h"
#include "instant_message/CALLRECORD_STRUCT.h"
#include "instant_message/SMS_STRUCT.h"
#include "libchatwire/message_lib.h"

#include <QMap>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The named store operations over the signed-in user's "phone.sqlite". Every statement runs on the
// main thread through DatabaseQueue2: "waited" operations block a caller on another thread until
// their job has run there (inline on the main thread), "posted" ones queue their job and return at
// once; posted jobs run in posting order. Values are always bound, never written into the text.
class DataBase
{
public:
    DataBase() = default;
    ~DataBase() = default;

    // Frame ---------------------------------------------------------------------------------
    // Runs a statement the caller composed ("?" placeholders take values in order); waited.
    // True when the statement raised no error.
    static bool execSql(const QString &sql, const QVariantList &values = {});
    // Runs a statement on the main thread and returns the executed, unread query. Meant for
    // main-thread callers; for others every row is read in advance, so walking the result does not
    // touch the connection.
    static QSqlQuery execQuery(const QString &sql, const QVariantList &values = {});
    static bool tableFieldExist(const QString &table, const QString &column);
    static QString getPhoneNum(const QStringList &phones, int index);
    // Runs fn on the main thread once every job posted before this call has run.
    static void delayRefresh(std::function<void()> fn);

    // File, schema and upgrade -----------------------------------------------------------------
    static void initDatabaseFile();
    static void updgradeDatabase();
    static constexpr int currentDbVersion = 622;

    // Messages and conversations ----------------------------------------------------------------
    static int insertMessage(SMS_STRUCT &sms);
    static int insertSendMessage(SMS_STRUCT &sms);
    static int insertRecievedMessage(SMS_STRUCT &sms);
    static bool addOneReadCount(const QString &uuid, const QString &address);
    static bool isMessagegeReaded(const QString &uuid, const QString &address);
    static QStringList getReadMessagePerson(const QString &uuid);
    static bool updateMessageStatus(const QString &uuid, MSG_STATUS status);
    static bool updateMessageProgress(int messageId, int percent);
    static bool updateMessageFilePath(int messageId, const QString &size, const QString &localPath,
                                      const QString &remoteUrl);
    static QString generateFileMsgText(const QString &size, const QString &localPath, const QString &remoteUrl,
                                       bool downloaded);
    static bool updateUnreadsms(int groupId);
    static bool updateMessageAt(const QString &uuid, int atStatus);
    static bool updateMessageAtByGroupId(int groupId);
    // type 0: pinned (topchat), 1: do not disturb (sms_Status), 2: show nicknames (shownikname);
    // value 0 is on, -1 off.
    static bool setTopchatorSmsNoteStatus(int type, int groupId, int value);
    static bool getTopchatorStatus(int type, int groupId);
    static bool getTopchatorStatusbynumber(int type, const QString &address);
    static int getSmsStatusBygroupid(int groupId);
    static int getUnreadCount();
    static int getUnreadCount(int groupId);
    static bool selectUnreadsms(int groupId, int &count, bool flag = false);
    static QMap<QString, int> getUnreadSms(int groupId);
    static QStringList getAllSms(int groupId);
    static int getGroupIdByMsgID(int messageId);
    static int getGroupIdByMsgUUID(const QString &uuid);
    static int getGroupidByaddress(const QString &address, bool flag = false);
    static QString getUuidByMessageId(int messageId);
    static int getMessageIdByUuid(const QString &uuid);
    static bool deleteSmsBymessage_id(int messageId);
    static bool deleteSmsBygroup_id(int groupId);
    static bool exist_in_message_group(const QString &roomUrlFull, const QString &memberUrlFull);
    static bool addOneChangestatus(const QString &uuid, const QString &address, bool status);

    // Calendar entries and TV pictures ------------------------------------------------------------
    static bool insertmyCalendar(const CALENDAR_STRUCT &calendar);
    static bool deleteOfmyCalendar(const QString &uuid);
    static bool updateOrInstertTVpic(int id, const QString &canum, const QString &path, const QString &createTime,
                                     const QString &title);
    static bool deleteTVpic(const QString &id);
    static QStringList getTvPicsTimeList();

    // Call records ----------------------------------------------------------------------------
    static void insertCallrecord(CALLRECORD_STRUCT record);
    static bool updateCallrecordConnectedStatu(const QString &uuid, unsigned char state);
    static bool updateCallrecordEndTime2(const QString &uuid, const QString &endTime);
    static bool updateCallrecordEndTime(const QString &phone, const QString &startTime, const QString &endTime);
    static bool updateCallrecordStatu(const QString &phone, const QString &startTime);
    static bool updateCallrecordStatuunread(const QString &phone, const int &state);
    static bool delCallRecord(const QString &phone, const QString &day, const int &state);
    static bool delCallRecord(const QString &phone, const QString &startTime);
    static bool delCallRecord(const QString &phone);
    static int getUnreadCallCount();

private:
    // Runs job on the main thread, waited or posted, and logs its "DB_END" timing line.
    static void runJob(bool posted, std::function<void()> job);
    static QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    static QVariant text(const QString &value);
    static void addReadRecord(const QString &uuid, const QString &address, int readBySelf);
    static QString userFolder();
    static bool runUpgradeStep(const char *name, const std::function<bool()> &step);
};
