// Friend store of DataBase: friends, friend requests received and sent, remarks and presence, one
// friend_list row per other account. Ids are always bound as text, so ids with letters or leading
// zeros match like any other.

#include "database/DataBase.h"
#include "database/SqlStatement.h"

#include "contact/contactmanager.h"
#include "database/DatabaseQueue2.h"
#include "database/PinyinInitials.h"
#include "phoneqapplication.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

namespace {

// A row is only written for an id and an account longer than four characters.
bool isStorable(const FRIEND_STRUCT &frid)
{
    return !frid.id.isEmpty() && frid.account.size() > 4;
}

QString jsonText(const QJsonValue &value)
{
    // A value that is not a JSON string is converted, so a remark sent as the number 12 is read as
    // "12".
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// The remark that additional data carries under "friend_name_tag"; false when it carries none.
bool remarkFromAdditionalData(const QString &data, QString &remark)
{
    if (data.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    // Text that does not parse gives an empty document and ends here too; remark is then left
    // untouched.
    if (doc.isEmpty() || !doc.object().contains("friend_name_tag"))
        return false;
    remark = jsonText(doc.object().value("friend_name_tag"));
    return true;
}

bool hasRow(const QString &sql, const QString &id)
{
    return DatabaseQueue2::instance(false)->execSql(sql, {DatabaseQueue2::text(id)}).next();
}

} // namespace

// Adds a friend row unless the id is already there. An existing id, or a row that is not storable,
// returns false and calls neither callback, so callers must not wait for one. When both callbacks
// are given, only named is called.
bool DataBase::insertFriend(FRIEND_STRUCT frid, QueryDone done, FriendNamed named)
{
    bool inserted = false;
    runTimedJobAndWait([&] {
        if (isExist(frid.id)) {
            qWarning() << "insertFriend error ,id:" << frid.id;
            return;
        }
        if (frid.additional_data.isEmpty())
            frid.additional_data
                = QString("{add_date:%1}").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
        else
            remarkFromAdditionalData(frid.additional_data, frid.remark);
        if (!isStorable(frid))
            return;
        // The name is looked up by account, not by id. It has to be settled, like the remark,
        // before the sort letter is made from them.
        if (frid.name.isEmpty())
            frid.name = ContactManager::getInstance()->getNameById(frid.account);
        const QString firstChar = toFirstChar(frid.name, frid.remark, frid.account);
        qDebug() << "[DataBase::insertFriend]: frid.name - " << frid.name;
        const QString sql = "INSERT INTO friend_list(id,account , name,additional_data,first_char, accepted, status, "
                            "send_time, accept_time,unread,body,remark,presence_status,online_count,presence_json)"
                            "VALUES( ? , ?, ?,?,?, ?, ?,?,?,?,?,?,?,?,?);";
        const QVariantList values = {text(frid.id),
                                     text(frid.account),
                                     text(frid.name),
                                     text(frid.additional_data),
                                     text(firstChar),
                                     frid.accepted,
                                     frid.status,
                                     text(frid.send_time),
                                     text(frid.accept_time),
                                     frid.unread,
                                     text(frid.body),
                                     text(frid.remark),
                                     frid.presence_status,
                                     frid.online_count,
                                     text(frid.presence_json)};
        if (named) {
            inserted = SqlStatement::succeeded(exec(sql, values));
            // Called whether or not the insert succeeded; it hands out the name as settled above,
            // which the caller may not have known.
            named(frid.name, frid.id);
        } else {
            QSqlQuery query = exec(sql, values);
            inserted = SqlStatement::succeeded(query);
            if (done)
                done(query.isValid(), query);
        }
    });
    return inserted;
}

// Rewrites the row with this id. True means that the record was storable, not that a row with the
// id existed.
bool DataBase::updateFriendRecord(const FRIEND_STRUCT &frid)
{
    if (!isStorable(frid))
        return false;
    runTimedJobAndWait([&] {
        const QString name = frid.name.isEmpty() ? ContactManager::getInstance()->getNameById(frid.account) : frid.name;
        const QString key = frid.remark.isEmpty() ? name : frid.remark;
        QString firstChar = key.isEmpty() ? frid.account.left(1) : getPinyin1Astr(key).left(1).toUpper();
        // Anything but a single letter "A" to "Z" is filed under "#" here, while toFirstChar uses
        // "^", so first_char can hold both marks.
        if (firstChar.size() != 1 || firstChar < "A" || firstChar > "Z")
            firstChar = "#";
        // The remark column is filled from the additional data alone; frid.remark only takes part
        // in choosing the sort letter.
        QString remark = "";
        remarkFromAdditionalData(frid.additional_data, remark);
        exec("UPDATE friend_list set name=?,first_char=?,accept_time=?, accepted=?, status=?, unread=?, "
             "additional_data=?, remark=? where id=?;",
             {text(name), text(firstChar), text(frid.accept_time), frid.accepted, frid.status, frid.unread,
              text(frid.additional_data), text(remark), text(frid.id)});
    });
    return true;
}

bool DataBase::updateFriendPresence(const QString &id, int presenceStatus, int onlineCount, const QString &presenceJson,
                                    QueryDone done)
{
    // Existence is checked before the job is posted, so an unknown id is reported to the caller
    // directly and done is not handed on.
    if (!isExist(id)) {
        qWarning() << "updateFrientPresence error " << id << " not exist";
        return false;
    }
    postTimedJob([=] {
        // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. Whoever reads
        // presence_json written here has to decode it.
        const QString encoded = QString::fromLatin1(presenceJson.toUtf8().toBase64());
        DatabaseQueue2::instance(false)->execAsyncSql(
            "update friend_list set presence_status=?,online_count=? ,presence_json=? where id=?",
            {presenceStatus, onlineCount, encoded, text(id)}, done);
    });
    return true;
}

bool DataBase::deleteFriend(const QString &id)
{
    // An empty id deletes nothing, yet the method still returns true.
    if (!id.isEmpty())
        postTimedJob([id] { exec("DELETE FROM friend_list WHERE id= ?;", {text(id)}); });
    return true;
}

void DataBase::clearFriendList()
{
    postTimedJob([] { exec("DELETE FROM friend_list ;"); });
}

// Works on the contacts table, not on friend_list: the contact stays in the address book and only
// its two friend flags are cleared.
bool DataBase::delFriend(const CONTACT_STRUCT &contact)
{
    const QString phone1 = getPhoneNum(contact.phones, 0);
    postTimedJob([phone1] { exec("update contacts set to_friend=0, from_friend=0 where phone1=?", {text(phone1)}); });
    return true;
}

// Any row counts, whether an accepted friend or a request still pending; isFriends asks for the
// accepted ones.
bool DataBase::isExist(const QString &id)
{
    bool exists = false;
    runTimedJobAndWait([&] { exists = hasRow("SELECT id, account FROM friend_list WHERE id =?;", id); });
    return exists;
}

bool DataBase::isFriends(const QString &id)
{
    bool friends = false;
    runTimedJobAndWait(
        [&] { friends = hasRow("SELECT id, account FROM friend_list WHERE id =? and  accepted=1 ;", id); });
    return friends;
}

// Looks for a request not yet accepted with status 0; fiendSendFrindApplyList asks the same for
// status 1. The two can therefore never both be true for one row.
bool DataBase::findApplyList(const QString &id)
{
    bool pending = false;
    runTimedJobAndWait(
        [&] { pending = hasRow("SELECT id, account FROM friend_list WHERE id =? and accepted=0 and status=0;", id); });
    return pending;
}

bool DataBase::fiendSendFrindApplyList(const QString &id)
{
    bool pending = false;
    runTimedJobAndWait(
        [&] { pending = hasRow("SELECT id, account FROM friend_list WHERE id =? and accepted=0 and status=1;", id); });
    return pending;
}

// Counts pending requests as well as accepted friends.
int DataBase::friendRecordCount()
{
    int count = 0;
    PhoneQApplication::runInMainThreadAndWait([&] {
        QSqlQuery query = exec("SELECT count(*) FROM friend_list ;");
        // The value is fetched by the column's name, which is the expression as written in the
        // SQL, so both spellings have to change together.
        if (query.next())
            count = query.value("count(*)").toInt();
    });
    return count;
}

// The argument is ignored: the count covers unread pending requests of all ids.
int DataBase::findUnreadAddFriendMessageCount(const QString &)
{
    int count = 0;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("SELECT count(*) FROM friend_list WHERE unread=1 and accepted=0 ;");
        if (query.next())
            count = query.value("count(*)").toInt();
    });
    return count;
}

// With all set, the id is not used and every row gets the same mark. The column stores the
// opposite of read, so read = true writes 0.
void DataBase::setAddFriendMessageReadStatus(const QString &id, bool read, bool all)
{
    const int unread = read ? 0 : 1;
    postTimedJob([id, unread, all] {
        if (all)
            exec("UPDATE friend_list set unread=? ;", {unread});
        else
            exec("UPDATE friend_list set unread=? where id =? ;", {unread, text(id)});
    });
}

bool DataBase::updateFriendAccepted(const QString &id, int accepted)
{
    // Refused only when the id is empty and the value is -1 as well; either one alone still
    // reaches the statement.
    if (id.isEmpty() && accepted == -1)
        return false;
    runTimedJobAndWait([&] { exec("UPDATE friend_list set accepted=? where id=?;", {accepted, text(id)}); });
    return true;
}

bool DataBase::updateFriendStatus(const QString &id, int status)
{
    // The same pair of empty values is skipped here, but reported as true, unlike in
    // updateFriendAccepted.
    if (id.isEmpty() && status == -1)
        return true;
    postTimedJob([id, status] { exec("UPDATE friend_list set status=? where id=?;", {status, text(id)}); });
    return true;
}

bool DataBase::updateFriendBody(const QString &id, const QString &body)
{
    if (id.isEmpty() && body.isEmpty())
        return true;
    postTimedJob([id, body] { exec("UPDATE friend_list set body=? where id=?;", {text(body), text(id)}); });
    return true;
}

bool DataBase::updateFriendRemark(const QString &id, const QString &remark)
{
    if (id.isEmpty() && remark.isEmpty())
        return false;
    runTimedJobAndWait([&] { exec("UPDATE friend_list set remark=? where id=?;", {text(remark), text(id)}); });
    return true;
}

bool DataBase::updateFriendDete(const QString &id, const QString &sendTime, const QString &acceptTime)
{
    if (id.isEmpty() && sendTime.isEmpty() && acceptTime.isEmpty())
        return true;
    postTimedJob([id, sendTime, acceptTime] {
        exec("UPDATE friend_list set send_time=?, accept_time=? where id=?;",
             {text(sendTime), text(acceptTime), text(id)});
    });
    return true;
}

// Merges JSON into the stored additional data, or starts afresh with replace. Returns false when
// the id has no row or the new data is empty or does not parse; the stored text is then unchanged.
bool DataBase::updateFriendAdditionalData(const QString &id, QString data, bool replace)
{
    if (id.isEmpty() && data.isEmpty())
        return false;
    bool updated = false;
    runTimedJobAndWait([&] {
        QSqlQuery stored = exec("SELECT additional_data FROM friend_list WHERE id =?;", {text(id)});
        if (!stored.next())
            return;
        QJsonObject object;
        // Stored text that is not a JSON object yields an empty one, so the merge then starts from
        // nothing.
        if (!replace)
            object = QJsonDocument::fromJson(stored.value(0).toString().toUtf8()).object();
        const QJsonDocument incoming = QJsonDocument::fromJson(data.toUtf8());
        if (incoming.isEmpty())
            return;
        const QJsonObject added = incoming.object();
        // New keys win and others stay: {"a":1,"b":2} merged with {"b":3} gives {"a":1,"b":3}.
        for (auto it = added.begin(); it != added.end(); ++it)
            object.insert(it.key(), it.value());
        // Looks at the merged object, so a remark already stored under the tag is written to the
        // remark column again even when the new data does not mention it.
        if (object.contains("friend_name_tag"))
            updateFriendRemark(id, jsonText(object.value("friend_name_tag")));
        exec("UPDATE friend_list set additional_data=? where id=?;",
             {QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)), text(id)});
        updated = true;
    });
    return updated;
}

// Returns the remark only, and an empty string when there is none; getFriendShownName falls back
// to the name.
QString DataBase::getFriendName(const QString &id)
{
    QString remark;
    runTimedJobAndWait(
        [&] { remark = firstValue("SELECT remark FROM friend_list  WHERE id = ? ", {text(id)}, QString()); });
    return remark;
}

QString DataBase::getFriendShownName(const QString &id)
{
    QString shown;
    PhoneQApplication::runInMainThreadAndWait([&] {
        // No user's database open (before a sign-in, after a sign-out): no friends, and none opened.
        if (!DatabaseQueue2::isOpen())
            return;
        QSqlQuery query = exec("SELECT remark, name FROM friend_list WHERE id = ?", {text(id)});
        if (!query.next())
            return;
        const QString remark = query.value(0).toString().trimmed();
        const QString name = query.value(1).toString().trimmed();
        // The remark goes first, then the name. A name that merely repeats the id counts as no
        // name and gives an empty result.
        shown = !remark.isEmpty() ? remark : name != id ? name : QString();
    });
    return shown;
}

// Reads presence_status, not the status column of the requests. An id without a row gives 0, the
// same as a stored 0.
int DataBase::getFriendstatus(const QString &id)
{
    int status = 0;
    PhoneQApplication::runInMainThreadAndWait(
        [&] { status = firstValue("SELECT presence_status FROM friend_list  WHERE id = ? ", {text(id)}, 0); });
    return status;
}

QStringList DataBase::getFriendsList()
{
    QStringList ids;
    runTimedJobAndWait([&] {
        // In the order the friends were stored: the index of their ids would otherwise answer alone.
        QSqlQuery query = exec("SELECT id FROM friend_list ORDER BY rowid");
        while (query.next())
            ids << query.value("id").toString();
    });
    return ids;
}
