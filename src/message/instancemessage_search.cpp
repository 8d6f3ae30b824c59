// The search boxes of the contact, message, call and room pages. Every search is one statement over
// the per-user database shown by a list of the facade. The search text is always a bound value:
// inside a LIKE pattern its "%", "_" and "\" are escaped, so that what the user typed matches
// literally and a quote cannot change the statement.

#include "instancemessage.h"

#include "database/StoreReader.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The LIKE patterns below are written as '%%1%' (contains) and '%1%' (starts with); they become
// bound patterns with the escape character "\".
const QString kContains = QStringLiteral("'%%1%'");
const QString kStartsWith = QStringLiteral("'%1%'");
const QString kBoundContains = QStringLiteral("('%' || ? || '%') escape '\\'");
const QString kBoundStartsWith = QStringLiteral("(? || '%') escape '\\'");

QString boundPatterns(QString sql)
{
    sql.replace(kContains, kBoundContains);
    sql.replace(kStartsWith, kBoundStartsWith);
    return sql;
}

// The statement with its patterns bound, and the escaped text once for every placeholder.
struct LikeSearch
{
    QString sql;
    QVariantList values;
};

LikeSearch likeSearch(const QString &statement, const QString &text)
{
    LikeSearch search;
    search.sql = boundPatterns(statement);
    const QString escaped = InstanceMessage::escapeLikeText(text);
    for (int i = search.sql.count(QLatin1Char('?')); i > 0; --i)
        search.values << escaped;
    return search;
}

// A text as it stands inside a stored JSON body, written by the serializer that stores our own
// bodies: a quote or a backslash typed by the user is escaped there too.
QString asJsonStringContent(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(2, array.size() - 4)); // without [" and "]
}

// The text of a text-like body, decoded, so that escapes in the stored JSON (whichever way the
// sender wrote them) do not hide what the user searches for; a body that is no JSON has none.
const QString kMessageText
    = QStringLiteral("(case when json_valid(sms_text) then json_extract(sms_text, '$.message_text') end)");

} // namespace

QString InstanceMessage::escapeLikeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString InstanceMessage::roomMemberRows()
{
    // A contact stored by its phone number has no SIP row: it is found by its numbers too.
    return QStringLiteral(
        "select * from (select cw.name as name, cw.picname as picname, cg.* from contact_grouptalk cg left join "
        "contact_with_sip_view cw on cw.id = (select m.id from contact_with_sip_view m where m.sipuri = "
        "cg.member_url_id or m.phone1 = cg.member_url_id or m.phone2 = cg.member_url_id or m.phone3 = "
        "cg.member_url_id or m.phone4 = cg.member_url_id or m.phone5 = cg.member_url_id limit 1) where "
        "cg.room_url_full = ? and cg.active = 1)");
}

void InstanceMessage::runSearch(SqlQueryModel *&model, const QString &sql, const QVariantList &values,
                                void (InstanceMessage::*changed)())
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        if (!model)
            model = newModel();
        model->setQuery(sql, values, [this, changed] {
            if (changed)
                emit(this->*changed)();
        });
    });
}

void InstanceMessage::runSearchAside(SqlQueryModel *&model, const QString &sql, const QVariantList &values,
                                     void (InstanceMessage::*changed)())
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        if (!model)
            model = newModel();
        model->setQueryAside(*searches, sql, values, [this, changed] {
            if (changed)
                emit(this->*changed)();
        });
    });
}

void InstanceMessage::runLikeSearch(SqlQueryModel *&model, const QString &statement, const QString &text,
                                    void (InstanceMessage::*changed)())
{
    const LikeSearch search = likeSearch(statement, text);
    runSearch(model, search.sql, search.values, changed);
}

void InstanceMessage::getSearchContactList(QString serchValue)
{
    qDebug() << "getSearchContactList" << serchValue;
    if (serchValue.isEmpty())
        return;
    runLikeSearch(
        searchLocalContactList,
        QStringLiteral(
            "SELECT  * from (SELECT  * from contacts WHERE id IN (SELECT MAX(id) from contacts group by name)) c left "
            "join (select mobile, sipuri from sip_contacts where mobile<>'' and mobile is not null and sipuri<>'' and "
            "sipuri is not null) s on c.phone1==s.mobile or c.phone2==s.mobile or c.phone3==s.mobile or "
            "c.phone4==s.mobile or c.phone5==s.mobile where (c.has_phonebook == 1 or c.has_manual == 1 or c.has_sip "
            "== 1 ) and status!=1 and (c.name like '%%1%' or c.nickName like '%%1%' or c.phone1 like '%%1%' or "
            "c.phone2 like '%%1%' or c.phone3 like '%%1%' or c.phone4 like '%%1%' or c.phone5 like '%%1%' )order by "
            "first_char asc, substr(name,1,1)  asc, pinyin asc"),
        serchValue);
    runLikeSearch(
        searchAppContactList,
        QStringLiteral(
            "SELECT * FROM contacts c  left join (select mobile, sipuri from sip_contacts where mobile<>'' and mobile "
            "is not null and sipuri<>'' and sipuri is not null) s on c.phone1==s.mobile or c.phone2==s.mobile or "
            "c.phone3==s.mobile or c.phone4==s.mobile or c.phone5==s.mobile where (c.has_phonebook == 1 and "
            "c.has_sip == 1) and (c.name like '%%1%' or c.nickName like '%%1%' or c.phone1 like '%%1%' or c.phone2 "
            "like '%%1%' or c.phone3 like '%%1%' or c.phone4 like '%%1%' or c.phone5 like '%%1%' or s.sipuri like "
            "'%%1%')"),
        serchValue);
}

void InstanceMessage::getSearchPCLocalContactList(QString serchValue)
{
    qDebug() << "getSearchPCLocalContactList" << serchValue;
    if (serchValue.isEmpty())
        return;
    // Over every contact's numbers: hundreds of milliseconds on a large address book.
    const LikeSearch search = likeSearch(
        QStringLiteral(
            "SELECT * FROM contacts c  left join (select mobile, sipuri from sip_contacts where mobile<>'' and mobile "
            "is not null and sipuri<>'' and sipuri is not null) s on c.phone1==s.mobile or c.phone2==s.mobile or "
            "c.phone3==s.mobile or c.phone4==s.mobile or c.phone5==s.mobile where (c.has_phonebook == 1 or c.has_sip "
            "== 1 or c.has_manual == 1 ) and (c.name like '%%1%' or c.nickName like '%%1%' or c.phone1 like '%%1%' "
            "or c.phone2 like '%%1%' or c.phone3 like '%%1%' or c.phone4 like '%%1%' or c.phone5 like '%%1%' or "
            "s.sipuri like '%%1%') and status!=1 "),
        serchValue);
    runSearchAside(searchPcLocalContactList, search.sql, search.values,
                   &InstanceMessage::searchPcLocalContactListChanged);
}

void InstanceMessage::getSearchContactFriendList(QString serchValue)
{
    runLikeSearch(searchFriendList,
                  QStringLiteral("SELECT * FROM friend_list where accepted=1 and (account like '%%1%' or id like "
                                 "'%%1%' or remark like '%%1%' or name like '%%1%')"),
                  serchValue, &InstanceMessage::searchFriendListChanged);
}

void InstanceMessage::getSearchGroupList(QString serchValue)
{
    if (serchValue.isEmpty())
        return;
    runLikeSearch(searchLocalGroupList,
                  QStringLiteral("select * from grouptalk where(url_id like '%%1%' or name like '%%1%') and active=1 "
                                 "and type=0"),
                  serchValue, &InstanceMessage::searchLocalGroupListChanged);
}

void InstanceMessage::getSearchmessageList(QString serchValue)
{
    qDebug() << "getSearchmessageList" << serchValue;
    if (serchValue.isEmpty())
        return;
    // This one looks at a window of the raw body, so the text is searched in its stored form.
    runLikeSearch(searchLocalmessageList,
                  QStringLiteral("SELECT * FROM sms_messages where substr (sms_text,10,length(sms_text)-41) like "
                                 "'%%1%' group by sms_address"),
                  asJsonStringContent(serchValue));
}

void InstanceMessage::getSearchMsgList(QString searchValue, int groupid)
{
    if (searchValue.isEmpty())
        return;
    QString statement = QStringLiteral(
        "SELECT * FROM sms_messages sm left join grouptalk g on g.url_id = sm.sms_address where %2%3 like "
        "'%%1%' and sms_text like '%message_text%' limit 10");
    statement.replace(QLatin1String("%3"), kMessageText);
    statement.replace(QLatin1String("%2"),
                      groupid == -1 ? QString() : QStringLiteral("group_id = %1 and ").arg(groupid));
    const LikeSearch search = likeSearch(statement, searchValue);
    PhoneQApplication::runInMainThreadAndWait([&] {
        if (!searchmessageList)
            searchmessageList = newModel();
        searchmessageList->setQuery(search.sql, search.values, [this] {
            qDebug() << "to emit SearchmessageListChanged:" << searchmessageList->rowCount();
            emit SearchmessageListChanged();
        });
    });
}

void InstanceMessage::getSearchNameOfList(QString value, int model)
{
    qDebug() << "--remark--model------" << value << model;
    switch (model) {
    case 0:
        runLikeSearch(
            searchNameOfmsgList,
            QStringLiteral("select * from (select t1.*,gt.name as group_name,gt.pic_path,coalesce(gt.type,0) as "
                           "type,coalesce(gt.active,1) as active from ")
                + latestConversations()
                + QStringLiteral(
                    "  left join grouptalk gt on t1.sms_address=gt.url_id)t2  left join (select * from(select * from "
                    "(select name,nickName,phone1 from contacts )a1 left join (select remark,id from friend_list )a2 "
                    "on a2.id =a1.phone1)a3)t3  on t3.phone1=t2.sms_address where grouptalk!=1 and type=0 and ( name "
                    "like '%%1%' or nickName like '%%1%' or remark like '%%1%' or sms_address like '%%1%') "),
            value, &InstanceMessage::SearchNameOfmsgListChanged);
        break;
    case 1:
        runLikeSearch(searchNameOfmsgLists,
                      QStringLiteral("select * from (select t1.*,gt.name,gt.pic_path,coalesce(gt.type,0) as "
                                     "type,coalesce(gt.active,1) as active from ")
                          + latestConversations()
                          + QStringLiteral("  left join grouptalk gt on t1.sms_address=gt.url_id)t2  where grouptalk "
                                           "==1 and type=0 and (name like '%%1%') "),
                      value, &InstanceMessage::SearchNameOfmsgListsChanged);
        break;
    case 2:
        runLikeSearch(searchNameOfmsgListss,
                      QStringLiteral("select * from (select t1.*,gt.name,gt.url_id,gt.meeting_id,gt.pic_path,"
                                     "coalesce(gt.type,0) as type,coalesce(gt.active,1) as active from ")
                          + latestConversations()
                          + QStringLiteral("  left join grouptalk gt on t1.sms_address=gt.url_id)t2  where grouptalk "
                                           "==1 and type=0 and (meeting_id like '%%1%') "),
                      value, &InstanceMessage::SearchNameOfmsgListssChanged);
        break;
    default:
        break;
    }
}

void InstanceMessage::getSearchMemberOfMsgList(QString value)
{
    runLikeSearch(
        searcMemberOfMsgLists,
        QStringLiteral("select * FROM (SELECT * from (select * from (select t1.*,gt.name as group_name,gt.pic_path,"
                       "coalesce(gt.type,0) as type,coalesce(gt.active,1) as active from ")
            + latestConversations()
            + QStringLiteral(
                " left join grouptalk gt on t1.sms_address=gt.url_id)t2 where (type=0 or type=1) and grouptalk=1)b1 "
                "LEFT JOIN "
                "(select * FROM (SELECT  * FROM contact_grouptalk cg left join (select name,nickName,phone1 from "
                "contacts) ct on cg.member_url_id = ct.phone1) cg_ct left join (select * FROM grouptalk) g on "
                "cg_ct.room_url_full = g.url_full ) b2  ON b1.sms_address = b2.url_id) WHERE member_url_id like '%%1%' "
                "OR name like '%%1%'"),
        value, &InstanceMessage::searcMemberOfMsgListsChanged);
}

void InstanceMessage::searchMessagesOfType(SqlQueryModel *&model, int bodyType, const QString &conversation,
                                           void (InstanceMessage::*changed)())
{
    bool isNumber = false;
    const int groupId = conversation.toInt(&isNumber);
    if (!isNumber) {
        // A conversation is named by its number; anything else lists nothing.
        qWarning() << "search of messages: not a conversation id:" << conversation;
        PhoneQApplication::runInMainThreadAndWait([&] {
            if (!model)
                model = newModel();
            model->clear();
            emit(this->*changed)();
        });
        return;
    }
    runSearch(model, QStringLiteral("SELECT * FROM sms_messages where sms_flag!=2 and simcardID = ? and group_id = ?"),
              {bodyType, groupId}, changed);
}

void InstanceMessage::getSeachAllMessageList(int groupid)
{
    searchMessagesOfType(searchallmessageList, TEXT, QString::number(groupid),
                         &InstanceMessage::SearchallmessageListChanged);
}

void InstanceMessage::getSearchFile(QString searchValue)
{
    qDebug() << "getSearchFile" << searchValue;
    if (searchValue.isEmpty())
        return;
    searchMessagesOfType(searchFileList, MESSAGE_FILE, searchValue, &InstanceMessage::SearchFileListChanged);
}

void InstanceMessage::getSearchImage(QString searchValue)
{
    qDebug() << "getSearchImage" << searchValue;
    if (searchValue.isEmpty())
        return;
    searchMessagesOfType(searchImageList, IMAGE, searchValue, &InstanceMessage::SearchImageListChanged);
}

void InstanceMessage::getSearchRecordList(QString serchValue)
{
    qDebug() << "getSearchRecordList" << serchValue;
    if (serchValue.isEmpty())
        return;
    const QString pattern = escapeLikeText(serchValue);
    runSearch(searchLocalRecordList,
              callRecordsDetailed(QStringLiteral("SELECT *, max(start_time) FROM call_records WHERE phone LIKE ")
                                  + kBoundContains + QStringLiteral(" OR name LIKE ") + kBoundContains
                                  + QStringLiteral(" GROUP BY call_statu, phone, date(start_time) "
                                                   "ORDER BY start_time DESC LIMIT 50")),
              {pattern, pattern});
}

void InstanceMessage::getSearchIdIngroupList(QString name, QString value)
{
    if (value.isEmpty())
        return;
    const QString room = name + QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain();
    const QString pattern = escapeLikeText(value);
    // Found by the name the list shows (the contact's, else the one the room gave) or the account.
    runSearch(IdIngroupList,
              roomMemberRows() + QStringLiteral(" where name like ") + kBoundContains
                  + QStringLiteral(" or member_name like ") + kBoundContains + QStringLiteral(" or member_url_id like ")
                  + kBoundContains + QStringLiteral(" order by member_type desc;"),
              {room, pattern, pattern, pattern});
}

void InstanceMessage::setSearchPhone(QString phone)
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        searchPhone = phone;
        if (phone.isEmpty())
            return;
        SqlQueryModel *&model = matchInputContactList;
        // The calls' numbers no contact holds: only the numbers of the calls holding the digits are
        // matched against the contacts, each once. Every contact's numbers are read for each key:
        // off the main thread.
        const LikeSearch contacts = likeSearch(
            QStringLiteral(
                "select  name,nickName,picname,phone1,phone2,phone3,phone4,phone5,sipuri from contact_with_sip_view "
                "where (name is null or name is not null) and (phone1 like '%%1%' or phone2 like '%%1%' or phone3 "
                "like '%%1%' or phone4 like '%1%' or phone5 like '%%1%' or sipuri like '%%1%')union  select "
                "name,name_contact,'',phone,'','','','','' from ("),
            phone);
        // A union without an order hands its rows sorted on all their columns, as it keeps them to
        // drop the doubles, but only once it has every row. Asked for that same order, SQLite
        // merges the two parts instead, the contacts read in that order from contacts_dial_index
        // (the statement names its condition, which every contact meets): the first rows come at
        // once, the same rows in the same order.
        runSearchAside(model,
                       contacts.sql
                           + callRecordsDetailed(QStringLiteral("SELECT * FROM call_records WHERE phone LIKE ")
                                                 + kBoundContains + QStringLiteral(" GROUP BY phone"))
                           + QStringLiteral(") where id is null group by phone order by name, nickName, picname, "
                                            "phone1, phone2, phone3, phone4, phone5, sipuri"),
                       contacts.values + QVariantList {escapeLikeText(phone)});
    });
}

void InstanceMessage::search(QString inputStr)
{
    qDebug() << "search" << inputStr;
    PhoneQApplication::runInMainThreadAndWait([this] {
        if (matchInputContactList)
            matchInputContactList->clear();
    });
}
