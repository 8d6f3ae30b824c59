#pragma once

#include "contact/contactinfo.h"
#include "instant_message/CALENDAR_STRUCT.h"
#include "instant_message/CALLRECORD_STRUCT.h"
#include "instant_message/CONTACT_STRUCT.h"
#include "instant_message/FRIEND_STRUCT.h"
#include "instant_message/SMS_STRUCT.h"
#include "libchatwire/imenums.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QRecursiveMutex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>

class NumberHeadIndex;
class StoreReader;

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
    // Runs a statement on the main thread and returns its rows, read there in full: no statement
    // of the connection outlives the call or reaches another thread. Empty when the statement
    // failed (the runner logs why) or found nothing.
    static QVector<QSqlRecord> execQuery(const QString &sql, const QVariantList &values = {});
    static bool tableFieldExist(const QString &table, const QString &column);
    static QString getPhoneNum(const QStringList &phones, int index);
    // Runs fn on the main thread once every job posted before this call has run.
    static void delayRefresh(std::function<void()> fn);
    // Returns once every job this thread posted before has run (posted jobs run in posting order);
    // for a receiver that may let a message go only once what it posted is stored. On the main
    // thread, where they run later, it returns at once.
    static void waitForPostedJobs();

    // File, schema and upgrade -----------------------------------------------------------------
    static void initDatabaseFile();
    // At sign-in, before the connection opens: the signed-in user's store made ready (the template
    // copied where none is, the write-ahead log, the indexes, the upgrade and "dbversion.ini") on
    // a thread of its own with a connection of its own, closed before this returns. The disk syncs
    // of that work took seconds each on a slow disk; the calling thread serves its events meanwhile.
    static void prepareUserStore();
    static void updgradeDatabase();
    static constexpr int currentDbVersion = 622;

    // Messages and conversations ----------------------------------------------------------------
    static int insertMessage(SMS_STRUCT &sms);
    // The message's row and conversation (-1 when none), whether the insert told the lists of
    // them itself (it leaves that to the owner of a transaction it runs in), and whether the row is
    // new: a second delivery of a stored uuid finds its row and adds none.
    struct StoredMessage
    {
        int messageId = -1;
        int groupId = -1;
        bool announced = false;
        bool added = false;
    };
    static StoredMessage storeMessage(SMS_STRUCT &sms);
    // Several messages, in order, as storeMessage stores each, inside the caller's transaction
    // (DatabaseQueue2::runInTransaction), whose owner announces them after COMMIT; outside one, each
    // is stored on its own. One result per message, in the same order.
    static QVector<StoredMessage> storeMessages(QVector<SMS_STRUCT> &messages);
    static int insertSendMessage(SMS_STRUCT &sms);
    // Several outgoing messages, in order, as insertSendMessage stores each: one main-thread job
    // and one commit for all of them, announced once it succeeded. The message ids in the same
    // order.
    static QVector<int> insertSendMessages(QVector<SMS_STRUCT> &messages);
    static int insertRecievedMessage(SMS_STRUCT &sms);
    static bool addOneReadCount(const QString &uuid, const QString &address);
    static bool isMessagegeReaded(const QString &uuid, const QString &address);
    static QStringList getReadMessagePerson(const QString &uuid);
    static bool updateMessageStatus(const QString &uuid, MSG_STATUS status);
    // A received message the user has seen, as the read pass leaves a text: read, off its
    // conversation's unread count. Only an unread row changes. Posted.
    static void markReceivedMessageRead(const QString &uuid);
    // As updateMessageStatus for each (uuid, status) in order, in one posted job and one commit.
    static bool updateMessageStatuses(const QVector<QPair<QString, MSG_STATUS>> &changes);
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

    // Rooms and room members --------------------------------------------------------------------
    static void imServiceRefreshBegin();
    // True only when the room was new and active.
    static bool imServiceMucroomRefresh(const QString &address, const QString &name, bool active, int type,
                                        const QString &joinTime);
    static void imServiceRefreshEnd();
    static void imRoomMembersRefreshBegin(const QString &room);
    // True when the member row was new.
    static bool imRoomMembersRefresh(const QString &room, const QString &member, const QString &name, bool active,
                                     int memberType);
    static void imRoomMembersRefreshEnd(QString room);
    static bool updateRoomList(const QStringList &rooms);
    static bool updateRoomMember(const QString &room, const QStringList &members);
    // A room of the service's full list with every member it lists (full ids; memberType 1 for
    // the creator), all active: its refresh writes the room row and the member rows, and sets the
    // members no longer listed inactive (when any is listed).
    struct RoomMember
    {
        QString id;
        QString name;
        int memberType = 0;
    };
    struct RoomRefresh
    {
        bool isNew = false; // the room row was new
        int added = 0;      // member rows new
        bool membersGone = false;
    };
    struct RoomEntry
    {
        QString address;
        QString name;
        int type = 0;
        QString joinTime;
        QVector<RoomMember> members;
    };
    // Several rooms of the list in one main-thread job and one transaction (a caller's, when it
    // holds one); the results in the rooms' order.
    static QVector<RoomRefresh> refreshRooms(const QVector<RoomEntry> &rooms);
    static bool deleteRoomMember(const QString &room, const QString &member);
    // A room the service released: no longer one of the user's, and without members, so nothing
    // more is sent to it. False when the room is unknown or was dissolved already.
    static bool dissolveRoom(const QString &address);
    // Whether the room (full address) was dissolved: inactive and without a single member left.
    static bool roomDissolved(const QString &address);
    static QStringList getMemberListOfName(const QString &room);
    static QStringList getMemberListOfName2(const QString &room);
    static QString getGroupNameOfID(const QString &roomId);
    static int getGroupType(const QString &roomId);
    static void updateGroupname(QString roomId, QString name);
    static bool updateLocalRoomType(const QString &address, int type);
    static bool setGroupPicPath(const QString &address, const QString &path);
    // Several rooms' avatar paths (room address, path) in one posted job and one transaction.
    static void setGroupPicPaths(const QVector<QPair<QString, QString>> &paths);
    static QByteArray getHeadByGroupName(const QString &roomId); // UTF-8
    static bool deleteInviteRequest(int id);
    static void deleteGroupMessage(const QString &roomId, const QString &name);
    static void requestGroupMessage(const QString &room, QString since);

    // Friends and friend requests ---------------------------------------------------------------
    using QueryDone = std::function<void(bool, QSqlQuery &)>;
    using FriendNamed = std::function<void(QString name, QString id)>;
    static bool insertFriend(FRIEND_STRUCT frid, QueryDone done = nullptr, FriendNamed named = nullptr);
    static bool updateFriendRecord(const FRIEND_STRUCT &frid);
    static bool updateFriendPresence(const QString &id, int presenceStatus, int onlineCount,
                                     const QString &presenceJson, QueryDone done = nullptr);
    static bool deleteFriend(const QString &id);
    static void clearFriendList();
    static bool delFriend(const CONTACT_STRUCT &contact);
    static bool isExist(const QString &id);
    static bool isFriends(const QString &id);
    static bool findApplyList(const QString &id);
    static bool fiendSendFrindApplyList(const QString &id);
    static int friendRecordCount();
    static int findUnreadAddFriendMessageCount(const QString &unused = QString());
    static void setAddFriendMessageReadStatus(const QString &id, bool read, bool all);
    static bool updateFriendAccepted(const QString &id, int accepted);
    static bool updateFriendStatus(const QString &id, int status);
    static bool updateFriendBody(const QString &id, const QString &body);
    static bool updateFriendRemark(const QString &id, const QString &remark);
    static bool updateFriendDete(const QString &id, const QString &sendTime, const QString &acceptTime);
    static bool updateFriendAdditionalData(const QString &id, QString data, bool replace);
    static QString getFriendName(const QString &id); // the remark
    // The remark the user gave a friend, else the friend's name when it is not the id itself; ""
    // for an id the friend list does not hold.
    static QString getFriendShownName(const QString &id);
    static int getFriendstatus(const QString &id);
    static QStringList getFriendsList();

    // Contacts and the company book --------------------------------------------------------------
    // Serialises the contact upserts; re-entrant, as insertContact runs updateInsertSipContact
    // while holding it.
    static QRecursiveMutex contacts_lock;
    static bool insertContact(CONTACT_STRUCT contact);
    static bool checkGetIfExist(const QString &phone, CONTACT_STRUCT &contact);
    static bool updateContact(const CONTACT_STRUCT &contact);
    static bool updateInsertSipContact(QString phone, QString sipNumber, QString picture, QString name,
                                       QString nickName, QString sexCode);
    static bool hasSipContact(const QString &sipNumber, const QString &mobile);
    static bool hasCurrentContact(const QString &phone);
    // The display name of the contact a number belongs to; without a match the number is tried
    // once more without its country code.
    static QString getName(const QString &number, bool retryForbidden = false);
    static bool getHeadImageAndSex(const QString &number, QString &picture, int &sex);
    // The same for several numbers in one main-thread job, in their order.
    struct HeadAndSex
    {
        bool found = false;
        QString picture;
        int sex = -1;
    };
    static QVector<HeadAndSex> getHeadImagesAndSex(const QStringList &numbers);
    // Every contact's head and numbers in one statement, for a run of look-ups that each answer
    // as getHeadImagesAndSex would while the store is unchanged (headIndexIsCurrent).
    static std::shared_ptr<NumberHeadIndex> readHeadIndex();
    // The same read on reader's thread, so that the window never waits for it; done gets the index
    // there (nullptr when the read failed), unless wanted says no first. The index is stamped with
    // the store as it is now. False when the reader is stopped.
    static bool readHeadIndexAside(StoreReader &reader, std::function<bool()> wanted,
                                   std::function<void(std::shared_ptr<NumberHeadIndex>)> done);
    static bool headIndexIsCurrent(const NumberHeadIndex &index);
    static QByteArray getHeadByphoneNum(const QString &number); // UTF-8
    static QString getSipNumber(const QString &number);
    static bool isContact(const QString &number);
    static QString getPhone(const QString &name);
    static bool isLocalPhone(const QString &phone, const QString &areaCode);
    // Runs a statement that the program itself composed (never text from outside it; values go
    // in `values`) and returns the first row as the 24 texts of one contact.
    static QStringList getPersonal(const QString &sql, const QVariantList &values = {});
    static QMap<QString, QString> getAllContacts();
    // Every contact as the contact cache keeps it, keyed by phone1, or by the SIP number when
    // phone1 is empty; rows without either are left out, and a later row replaces an earlier one
    // of the same key. Name, picture and nick name (as the remark) only.
    static QMap<QString, ContactInfo> getContacts();
    static bool insertCorporate(const QString &name, const QString &phone, const QString &address);
    static QString getCorporateName(const QString &number);
    // Position of the first contact filed under the letter; kind 1 phone-book contacts, 0 contacts
    // with a SIP number, any other value all contacts. -1 when none is filed under it.
    static int getIndexIncontact(char letter, int kind);
    // The sort letter "A" to "Z" of a friend: remark, else name, else the account's first
    // character; "^" for anything else.
    static QString toFirstChar(const QString &name, const QString &remark, const QString &account);

private:
    // Runs job on the main thread, waited or posted, and logs its "DB_END" timing line. Store code
    // names what it means: a timed job waited for or posted, or, without the timing line, a plain
    // PhoneQApplication::runInMainThreadAndWait.
    static void runJob(bool posted, std::function<void()> job);
    static void runTimedJobAndWait(std::function<void()> job) { runJob(false, std::move(job)); }
    // Posted jobs run in posting order; the caller cannot see their outcome.
    static void postTimedJob(std::function<void()> job) { runJob(true, std::move(job)); }
    // Column 0 of the statement's first row as a T; fallback when there is no row. Main thread only.
    template<typename T> static T firstValue(const QString &sql, const QVariantList &values, T fallback);
    static QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    // Counts the unread messages of the conversation of uuid again and tells the lists. Main thread.
    static void recountUnreadOf(const QString &uuid);
    static QVariant text(const QString &value);
    static void addReadRecord(const QString &uuid, const QString &address, int readBySelf);
    static StoredMessage finishStoring(const SMS_STRUCT &sms);
    static QString userFolder();
    // Main thread, inside a job: the row writes of the room refresh.
    static bool upsertRoom(const QString &address, const QString &name, bool active, int type,
                           const QString &joinTime);
    static bool upsertRoomMember(const QString &room, const QString &member, const QString &name, bool active,
                                 int memberType);
    static bool markMembersGone(const QString &room, const QStringList &members);
    // kept: the full ids of the members still there, as a JSON array.
    static bool markMembersGone(const QString &room, const QString &kept);
    // members: a JSON array of [full id, plain id, name, member type]; the number of rows added.
    static int upsertListedMembers(const QString &room, const QString &members);
    // Main thread, inside a job: the conversation of an address, -1 when it has none.
    static int groupIdOfAddress(const QString &address);
    // Runs one statement on a connection and returns the executed query.
    using Statement = std::function<QSqlQuery(const QString &sql, const QVariantList &values)>;
    static void initDatabaseFileIn(const QString &folder);
    // The upgrade of the store in folder, run on the connection of run.
    static void upgradeStore(const QString &folder, const Statement &run);
    static bool runUpgradeStep(const char *name, const Statement &run, const std::function<bool()> &step);
};

template<typename T> T DataBase::firstValue(const QString &sql, const QVariantList &values, T fallback)
{
    QSqlQuery query = exec(sql, values);
    return query.next() ? query.value(0).value<T>() : fallback;
}
