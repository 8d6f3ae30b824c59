// The facade's SQL lists: their queries, reloads and the single-row refreshes that follow the IM
// interface's change notices.

#include "message/instancemessage.h"

#include "database/DataBase.h"
#include "database/SqlQueryModel.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QSqlRecord>

#include <utility>

namespace {

// How long change notices of conversations gather before their rows and the badge are refreshed:
// short enough to pass unnoticed, long enough for a burst of messages to join one refresh.
constexpr int kConversationRefreshWindowMs = 50;

const char kMessagesQuery[]
    = " select t1.*,t2.read_count,t2.read_by_self from  (SELECT message_id,simcardID,sms_address,real_address,"
      "grouptalk,strftime('%Y.%m.%d %H:%M',sms_send_date) sms_send_date,sms_deliver_date,sms_text,sms_flag,group_id,"
      "  refNumber,extra_phone_code,percent,uuid, '100%' as process  FROM sms_messages where group_id=? and "
      "simcardID!=0 )t1 left outer join (select count(*) as read_count ,sms_message_uuid,read_by_self from "
      "sms_message_read_record  group by sms_message_uuid)t2 on t2.sms_message_uuid=t1.uuid order by "
      "t1.sms_send_date desc , t1.sms_deliver_date desc, t1.message_id desc";

// The latest 50 conversations, pinned ones first, each with its newest message (by delivery time,
// the later stored one of two in the same second). The newest message of each conversation comes
// from one seek of the index on (group_id, sms_deliver_date), not from reading the whole history:
// a list refresh costs the same with a hundred messages stored or a million.
const char kLatestConversations[]
    = "(select at_status,sms_Status,topchat,groupid,  sms_address,real_address, unread_count,sms_flag, sms_text,"
      "grouptalk,simcardID, sms_send_date, sms_deliver_date as \"max(sms_deliver_date)\" from sms_group sg join "
      "sms_messages sm on sm.message_id=(select newest.message_id from sms_messages newest where "
      "newest.group_id=sg.groupid order by newest.sms_deliver_date desc, newest.message_id desc limit 1) order by "
      "sg.topchat desc, sm.sms_deliver_date desc, sm.message_id desc limit 50)t1";

const char kConversationsHead[]
    = "select * from(select * from (select t1.*,coalesce(gt.name,'') as group_name,gt.pic_path,coalesce(gt.type,0) "
      "as type,coalesce(gt.active,1) as active from ";
const char kConversationsAfterLatest[] = "  left join grouptalk gt on t1.sms_address=gt.url_id ";
const char kConversationsNoticeFilter[] = " where t1.sms_address !=?";
const char kConversationsTail[]
    = ")t2  left join (select * from (select nickName,phone1 from contacts )a1)t3 on t3.phone1=t2.sms_address)t4 "
      "left join (select coalesce(remark,''),name,id from friend_list )fl on fl.id=t4.sms_address where type=0 or "
      "type=1";

const char kAllGroupsQuery[]
    = "select * from (select gt.*,cg.member_url_id,cg.active as s_active from grouptalk gt join contact_grouptalk cg "
      "on gt.url_full=cg.room_url_full where gt.active=1 and gt.type=0 order by join_time desc , id desc) where "
      "member_url_id=? and s_active=1";

const char kContactsQuery[]
    = "select * from contacts c left join (select mobile, sipuri from sip_contacts where mobile<>'' and mobile is not "
      "null and sipuri<>'' and sipuri is not null) s on c.phone1==s.mobile or c.phone2==s.mobile or "
      "c.phone3==s.mobile or c.phone4==s.mobile or c.phone5==s.mobile order by pinyin asc";
const char kAppContactsQuery[]
    = "select * from contact_with_sip_view where (has_sip='1' or has_manual='1') and status!=1 order by first_char "
      "asc, substr(name,1,1)  asc, pinyin asc";
const char kApppcContactsQuery[]
    = "select *  from contact_with_sip_view where (has_sip='1' and status!=1) order by first_char asc, "
      "substr(name,1,1)  asc, pinyin asc";
const char kLocalContactsQuery[]
    = "SELECT  * from (SELECT  * from contacts WHERE id IN (SELECT MAX(id) from contacts group by name)) c left join "
      "(select mobile, sipuri from sip_contacts where mobile<>'' and mobile is not null and sipuri<>'' and sipuri is "
      "not null) s on c.phone1==s.mobile or c.phone2==s.mobile or c.phone3==s.mobile or c.phone4==s.mobile or "
      "c.phone5==s.mobile  order by  pinyin asc";
const char kFrequentContactsQuery[] = "select *  from contact_with_sip_view  where has_acquaintance=1";
const char kFrequentAppContactsQuery[]
    = "select * from contact_with_sip_view where (has_sip='1' or has_manual='1') and has_acquaintance=1 order by "
      "pinyin asc";
const char kFriendsQuery[]
    = "select *,a2.sex from (select * FROM friend_list) a1 left join (select nickName,sex,picname,phone1,phone2,"
      "phone5,has_sip FROM contacts)a2 on a2.phone1=a1.account WHERE accepted=1 order by first_char asc, "
      "presence_status desc;";
const char kFriendsAcceptedQuery[]
    = "SELECT account, additional_data, id, first_char, name, send_time, accept_time,remark,status,unread,body FROM "
      "friend_list  WHERE accepted=1;";
const char kFriendApplyQuery[]
    = "SELECT account, additional_data, id, first_char, name, send_time, accept_time,remark,status,unread,body FROM "
      "friend_list  WHERE accepted=0 ;";
const char kCalendarQuery[] = "select * from myCalendar;";
// The history: one row per state, number and day, newest first, 50 of them.
const char kCallRecordsShown[]
    = "SELECT *, count(*) AS count, max(start_time) FROM call_records GROUP BY call_statu, phone, date(start_time) "
      "ORDER BY start_time DESC LIMIT 50";
// The contacts one of whose numbers or SIP address ends the number given; an empty field never
// matches, as it is compared as "?". The number is bound once for each of the twelve "?".
const char kPersonQuery[]
    = "select * from contact_with_sip_view where coalesce(nullif(phone1, ''), '?')=substr(?, length(replace(?, "
      "phone1, ''))+1) or coalesce(nullif(phone2, ''), '?')=substr(?, length(replace(?, phone2, ''))+1) or "
      "coalesce(nullif(phone3, ''), '?')=substr(?, length(replace(?, phone3, ''))+1) or coalesce(nullif(phone4, "
      "''), '?')=substr(?, length(replace(?, phone4, ''))+1) or coalesce(nullif(phone5, ''), '?')=substr(?, "
      "length(replace(?, phone5, ''))+1) or coalesce(nullif(sipuri, ''), '?')=substr(?, length(replace(?, sipuri, "
      "''))+1)";
const int kPersonQueryValues = 12;
const char kPhoneCallRecordsQuery[]
    = "SELECT name,phone,start_time,end_time,call_statu,date(start_time) timeSection FROM "
      "call_records where phone=? order by start_time desc";

} // namespace

// Runs a list's query on the GUI thread: waited for, or posted when posted is true. The
// completion emits the list's notify signal. A posted query finds the facade gone, or another
// model in place, when it runs: it reads the member then.
void InstanceMessage::loadList(bool posted, SqlQueryModel *InstanceMessage::*model, const QString &sql,
                               const QVariantList &values, std::function<void()> done)
{
    QPointer<InstanceMessage> self(this);
    PhoneQApplication::runInMainThread(posted, [self, model, sql, values, done] {
        if (!self)
            return;
        QElapsedTimer timer;
        timer.start();
        if (SqlQueryModel *list = self.data()->*model)
            list->setQuery(sql, values, done);
        else if (done)
            done();
        qDebug() << "DB_END" << timer.elapsed() << " ms ";
    });
}

QString InstanceMessage::callRecordsDetailed(const QString &shown)
{
    // Matching every call first, as selecting from the view does, costs calls x contacts: minutes
    // on large books. A contact can match only when one of its numbers ends the called number, so
    // the contacts holding one of the shown numbers' endings (found through the number index) are
    // the only ones the view's own test is run on; of several, the view takes the first in that
    // index's order, and so does this. Its columns are the view's, then those `shown` adds.
    return QStringLiteral(
               "WITH RECURSIVE shown AS MATERIALIZED (%1), "
               "ending_length(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM ending_length "
               "WHERE n < (SELECT max(length(phone)) FROM shown)), "
               "ending(t) AS (SELECT DISTINCT substr(shown.phone, -ending_length.n) FROM shown "
               "JOIN ending_length ON ending_length.n <= length(shown.phone)), "
               "candidate(id) AS MATERIALIZED (SELECT id FROM contacts WHERE phone1 IN ending OR phone2 IN ending "
               "OR phone3 IN ending OR phone4 IN ending OR phone5 IN ending "
               "OR phone1 IN (SELECT mobile FROM sip_contacts WHERE sipuri IN ending)), "
               "matched(phone, id) AS (SELECT p.phone, (SELECT m.id FROM contacts m "
               "LEFT JOIN sip_contacts ms ON ms.mobile = m.phone1 WHERE m.id IN candidate AND ("
               "coalesce(nullif(ms.sipuri, ''), '?') = substr(p.phone, length(replace(p.phone, ms.sipuri, '')) + 1) "
               "OR coalesce(nullif(m.phone1, ''), '?') = substr(p.phone, length(replace(p.phone, m.phone1, '')) + 1) "
               "OR coalesce(nullif(m.phone2, ''), '?') = substr(p.phone, length(replace(p.phone, m.phone2, '')) + 1) "
               "OR coalesce(nullif(m.phone3, ''), '?') = substr(p.phone, length(replace(p.phone, m.phone3, '')) + 1) "
               "OR coalesce(nullif(m.phone4, ''), '?') = substr(p.phone, length(replace(p.phone, m.phone4, '')) + 1) "
               "OR coalesce(nullif(m.phone5, ''), '?') = substr(p.phone, length(replace(p.phone, m.phone5, '')) + 1)) "
               "ORDER BY m.phone1, m.phone2, m.address, m.phone3, m.phone4, m.phone5, m.id LIMIT 1) "
               "FROM (SELECT DISTINCT phone FROM shown) p) "
               "SELECT c.id, c.has_sip, coalesce(nullif(c.nickName, ''), nullif(c.name, ''), c.phone1) AS "
               "name_contact, "
               "c.picname, s.sipuri AS sip, c.phone1, shown.* "
               "FROM shown LEFT JOIN matched ON matched.phone IS shown.phone LEFT JOIN contacts c ON c.id = matched.id "
               "LEFT JOIN sip_contacts s ON s.mobile = c.phone1 "
               "ORDER BY shown.start_time DESC")
        .arg(shown);
}

QString InstanceMessage::latestConversations()
{
    return QString::fromLatin1(kLatestConversations);
}

void InstanceMessage::reloadMessageList()
{
    PhoneQApplication::runInMainThread(false, [this] {
        qDebug() << "reloadMessageList GroupID:" << filterMsgGroupID;
        // No chat open: no query, no rows.
        const QString sql = filterMsgGroupID == GROUPID_NOT_SET ? QString() : QString::fromUtf8(kMessagesQuery);
        qDebug() << "reloadMessageList:" << sql;
        loadList(false, &InstanceMessage::messageList, sql, {filterMsgGroupID}, [this] { emit messageListChanged(); });
    });
}

void InstanceMessage::reloadMessageList_page(int groupID)
{
    qDebug() << "InstanceMessage::reloadMessageList_page" << groupID;
    reloadMessageList();
}

void InstanceMessage::setFilterMsgGroupID(int id)
{
    filterMsgGroupID = id;
    qDebug() << "setFilterMsgGroupID" << id;
    if (id == GROUPID_WAITING) {
        // A late notice of a conversation that already existed must not become the new chat.
        const QVector<QSqlRecord> newest = DataBase::execQuery(QStringLiteral("select max(groupid) from sms_group"));
        newestGroupAtWait = newest.isEmpty() ? 0 : newest.first().value(0).toInt();
    }
    reloadMessageList();
}

void InstanceMessage::reloadGroupList()
{
    QString sql = QLatin1String(kConversationsHead) + latestConversations() + QLatin1String(kConversationsAfterLatest);
    QVariantList values;
    if (!SoftPhoneManager::instance()->showNoticeCenter()) {
        sql += QLatin1String(kConversationsNoticeFilter);
        values << getNoticeNumber();
    }
    sql += QLatin1String(kConversationsTail);
    qDebug() << "InstanceMessage::reloadGroupList: " << sql;
    loadList(false, &InstanceMessage::gourpList, sql, values, [this] {
        qDebug() << "to emit groupListChanged: rowCount" << (gourpList ? gourpList->rowCount() : 0);
        emit groupListChanged();
    });
}

void InstanceMessage::reloadAllGroupList()
{
    const QString sql = QString::fromUtf8(kAllGroupsQuery);
    qDebug() << "reloadAllGroupList--------" << sql;
    loadList(false, &InstanceMessage::allGroupList, sql, {SoftPhoneManager::instance()->getPhone()}, [this] {
        emit allGroupListChanged();
        qDebug() << "allGroupListChanged--------";
    });
}

void InstanceMessage::reloadContactList()
{
    loadList(false, &InstanceMessage::contactList, kContactsQuery, {}, [this] { emit contactListChanged(); });
}

void InstanceMessage::reloadAppContacts()
{
    loadList(false, &InstanceMessage::AppContacts, kAppContactsQuery, {}, [this] { emit appContactsChanged(); });
}

void InstanceMessage::reloadApppcContacts()
{
    loadList(false, &InstanceMessage::ApppcContacts, kApppcContactsQuery, {}, [this] { emit apppcContactsChanged(); });
}

void InstanceMessage::reloadLocalContactList()
{
    loadList(true, &InstanceMessage::LocalContactList, kLocalContactsQuery, {}, [this] { emit LocalContactListChanged(); });
}

void InstanceMessage::reloadFrequentContacts()
{
    loadList(false, &InstanceMessage::FrequentContacts, kFrequentContactsQuery, {}, [this] { emit FrequentContactsChanged(); });
}

void InstanceMessage::reloadFrequentAppContacts()
{
    loadList(false, &InstanceMessage::FrequentAppContacts, kFrequentAppContactsQuery, {}, [this] { emit FrequentAppContactsChanged(); });
}

void InstanceMessage::reloadFriendList()
{
    loadList(false, &InstanceMessage::FriendList, kFriendsQuery, {}, [this] { emit friendListChanged(); });
    loadList(false, &InstanceMessage::FriendListAcceptDecSort, kFriendsAcceptedQuery, {},
             [this] { emit FriendListAcceptDecSortChanged(); });
}

void InstanceMessage::reloadFriendApplyList()
{
    loadList(false, &InstanceMessage::FriendApplyList, kFriendApplyQuery, {}, [this] { emit FriendApplyListChanged(); });
}

void InstanceMessage::reloadMyCalendar()
{
    loadList(false, &InstanceMessage::calendarList, kCalendarQuery, {}, [this] { emit calendarListChanged(); });
}

void InstanceMessage::reloadCallrecordList2(bool async)
{
    // A posted reload may find the page, and with it the facade, gone.
    QPointer<InstanceMessage> self(this);
    PhoneQApplication::runInMainThread(async, [self] {
        if (!self || !self->callrecordList)
            return;
        InstanceMessage *facade = self.data();
        facade->callrecordList->setQuery(callRecordsDetailed(kCallRecordsShown), QVariantList(), [facade] {
            emit facade->callrecordListChanged();
            facade->setUnreadCallCount(0);
        });
    });
}

void InstanceMessage::reloadCallrecordListSlot()
{
    reloadCallrecordList2(true);
}

void InstanceMessage::getMemberListOfName(QString name)
{
    PhoneQApplication::runInMainThread(false, [this, name] {
        if (!memberList)
            memberList = new SqlQueryModel();
        const QString room = name + QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain();
        loadList(false, &InstanceMessage::memberList, roomMemberRows() + QStringLiteral(" order by member_type desc;"),
                 {room}, [this] { emit memberListChanged(); });
    });
}

void InstanceMessage::setpersonInfoRecordList(QString phone)
{
    QVariantList values;
    for (int i = 0; i < kPersonQueryValues; ++i)
        values << phone;
    loadList(false, &InstanceMessage::personInfoRecordList, kPersonQuery, values, {});
}

void InstanceMessage::setMatchPhone(QString phone)
{
    matchPhone = phone;
    loadList(false, &InstanceMessage::phoneCallRecordList, kPhoneCallRecordsQuery, {phone}, {});
}

void InstanceMessage::messageListChangedSlot(int groupid, QList<int> msgIdList)
{
    qDebug() << "messageListChangedSlot groupid:" << groupid << " filterMsgGroupID:" << filterMsgGroupID;
    if (filterMsgGroupID >= 0 && filterMsgGroupID == groupid) {
        if (msgIdList.isEmpty()) {
            reloadMessageList();
            return;
        }
        if (!messageList)
            return; // no list before initThis()
        for (int id : msgIdList)
            messageList->dbRowChanged(QStringLiteral("message_id"), id);
    } else if (filterMsgGroupID == GROUPID_WAITING && groupid > newestGroupAtWait) {
        // A chat opened before its conversation existed shows the conversation the first message made.
        setFilterMsgGroupID(groupid);
    }
}

void InstanceMessage::messageGroupChangedSlot(int groupID)
{
    qDebug() << "messageGroupChangedSlot"
             << "groupID:" << groupID;
    if (groupID == -1)
        roomListReloadPending = true;
    else if (!pendingConversationRows.contains(groupID))
        pendingConversationRows.append(groupID);
    if (conversationRefreshTimerId < 0)
        conversationRefreshTimerId = startTimer(kConversationRefreshWindowMs);
}

void InstanceMessage::refreshPendingConversations()
{
    if (conversationRefreshTimerId >= 0) {
        killTimer(conversationRefreshTimerId);
        conversationRefreshTimerId = -1;
    }
    const QList<int> groups = std::exchange(pendingConversationRows, {});
    if (std::exchange(roomListReloadPending, false))
        reloadAllGroupList();
    if (gourpList) {
        for (int groupId : groups)
            gourpList->dbRowChanged(QStringLiteral("groupid"), groupId);
    }
    setUnreadCount(0);
}

void InstanceMessage::messagePercentChangedSlot(int message_id, int percent)
{
    emit messagePercentChanged(message_id, percent);
    if (messageList)
        messageList->dbRowChanged(QStringLiteral("message_id"), message_id);
}

void InstanceMessage::messageContactChangedSlot()
{
    reloadContactList();
}

void InstanceMessage::messageAppContactChangedSlot()
{
    reloadAppContacts();
    reloadApppcContacts();
}

void InstanceMessage::messageLocalContactChangedSlot()
{
    reloadLocalContactList();
}

void InstanceMessage::FrequentContactsSlot()
{
    reloadFrequentContacts();
}

void InstanceMessage::FrequentAppContactsSlot()
{
    reloadFrequentAppContacts();
}

void InstanceMessage::FriendListSlot()
{
    reloadFriendList();
}

void InstanceMessage::FriendApplyListSlot()
{
    reloadFriendApplyList();
}
