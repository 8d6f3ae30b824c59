// Room store of DataBase: group rooms (grouptalk) and their members (contact_grouptalk) as the IM
// server last listed them. A refresh never deletes: rooms and members it no longer lists keep their
// rows with active = 0.

#include "database/DataBase.h"

#include "database/DatabaseQueue2.h"
#include "database/SqlStatement.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "phone/utils.h"
#include "phoneqapplication.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// "?,?,?" for a "not in (...)" list, with its values as bound texts.
QString placeholders(int count)
{
    // A count of 3 gives "?,?,?". A count of 0 gives an empty text, and SQLite takes "not in ()"
    // as true for every row, so the caller has to turn an empty list away first.
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// DatabaseQueue2::text binds a null string as empty text. Bound as NULL, one such value would make
// "not in" yield NULL for the rows not listed, and the update would match none of them.
QVariantList texts(const QStringList &values)
{
    QVariantList bound;
    for (const QString &value : values)
        bound << DatabaseQueue2::text(value);
    return bound;
}

} // namespace

// Must run before the rows of the new list are stored: upsertRoom and the member statements set
// active again for what is listed, and a later run would clear those flags.
void DataBase::imServiceRefreshBegin()
{
    postTimedJob([] {
        exec("update  grouptalk set  active=0");
        exec("update  contact_grouptalk set  active=0");
    });
}

// Finds the room by its full address and updates or inserts it. True only for a room that had no
// row and is active now, so an inactive room stored for the first time gives false. The callers
// run it inside a timed job.
bool DataBase::upsertRoom(const QString &address, const QString &name, bool active, int type, const QString &joinTime)
{
    // Prepared once: a room list refreshes hundreds of rooms in a row.
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    QVariantList row;
    db->execPrepared("select 1 from grouptalk where url_full =? ", {text(address)}, &row);
    const QString roomId = Utils::parseImAddr(address).user;
    if (!row.isEmpty()) {
        // pic_path and join_time are left out on purpose of the update's columns: a refresh keeps
        // the stored avatar path and the join time from the first insert.
        db->execPrepared("update  grouptalk set url_id=?,name =?,active=?,type=? where url_full=?",
                         {text(roomId), text(name), active ? 1 : 0, type, text(address)});
        return false;
    }
    db->execPrepared(
        "insert into grouptalk (url_id, url_full, name, active, pic_path,type,join_time) values (?,?,?,?,'',?,?)",
        {text(roomId), text(address), text(name), active ? 1 : 0, type, text(joinTime)});
    return active;
}

bool DataBase::imServiceMucroomRefresh(const QString &address, const QString &name, bool active, int type,
                                       const QString &joinTime)
{
    bool isNew = false;
    // The job writes into isNew by reference, so the call has to wait for it; a posted job would
    // outlive the variable.
    runTimedJobAndWait([&] {
        isNew = upsertRoom(address, name, active, type, joinTime);
        // The room's conversation shows its name; -1 while it has none.
        emit AbstractImSdkFactory::getAbstractImSDKInstace()->messageGroupChanged(
            getGroupidByaddress(Utils::parseImAddr(address).user));
    });
    return isNew;
}

// Stores a page of rooms with their members. The result at index i belongs to the room at index i,
// and the vector keeps the size of the input even when everything was rolled back.
QVector<DataBase::RoomRefresh> DataBase::refreshRooms(const QVector<RoomEntry> &rooms)
{
    QVector<RoomRefresh> results(rooms.size());
    if (rooms.isEmpty())
        return results;
    // Made on the calling thread: each room's members as one JSON array of [full id, plain id,
    // name, member type] for its member statements, and their full ids for the ones gone.
    QVector<QString> listed;
    QVector<QString> listedIds;
    listed.reserve(rooms.size());
    listedIds.reserve(rooms.size());
    for (const RoomEntry &room : rooms) {
        QJsonArray members;
        QJsonArray ids;
        for (const RoomMember &member : room.members) {
            // The positions are a contract with upsertListedMembers, whose SQL reads '$[0]' as the
            // full id, '$[1]' as the plain id, '$[2]' as the name and '$[3]' as the type. A change
            // of order here needs the same change there.
            members.append(QJsonArray {member.id, Utils::parseImAddr(member.id).user, member.name, member.memberType});
            ids.append(member.id);
        }
        listed << QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact));
        // A room listed without members gets a null text instead of "[]". The job then skips
        // markMembersGone, since no id is "in" an empty array and every member of the room would
        // be marked gone.
        listedIds << (ids.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
    }
    runTimedJobAndWait([&] {
        // One job and one transaction for a page of rooms: a job and a commit per room kept the main
        // thread busy for most of a sign-in to a few hundred rooms. Inside a transaction that a
        // caller holds already, the rows simply join it.
        const bool own = !DatabaseQueue2::instance(false)->inTransaction() && SqlStatement::succeeded(exec("BEGIN"));
        for (int i = 0; i < rooms.size(); ++i) {
            const RoomEntry &room = rooms.at(i);
            RoomRefresh &result = results[i];
            result.isNew = upsertRoom(room.address, room.name, true, room.type, room.joinTime);
            // The two member calls touch different rows: this one the members listed, the next one
            // those stored but not listed.
            result.added = upsertListedMembers(room.address, listed.at(i));
            result.membersGone = !listedIds.at(i).isEmpty() && markMembersGone(room.address, listedIds.at(i));
        }
        if (own && !SqlStatement::succeeded(exec("COMMIT"))) {
            qWarning() << "DataBase: the refresh of" << rooms.size() << "rooms from" << rooms.first().address
                       << "was not committed, rolled back";
            // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
            // The results go back to their defaults because the rows they report no longer exist.
            exec("ROLLBACK");
            results.fill(RoomRefresh());
        }
        // Sent after the loop, so that slots called directly do not run inside the transaction
        // opened above. The signals go out after a rollback too.
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        for (const RoomEntry &room : rooms)
            emit im->messageGroupChanged(groupIdOfAddress(Utils::parseImAddr(room.address).user));
    });
    return results;
}

// Nothing is left to do at the end: what the list did not name has kept the active=0 that
// imServiceRefreshBegin gave it.
void DataBase::imServiceRefreshEnd() { }

// Same scheme as for rooms, limited to one room: all its members go inactive, and each one
// reported afterwards is set active again by upsertRoomMember.
void DataBase::imRoomMembersRefreshBegin(const QString &room)
{
    PhoneQApplication::runInMainThreadAndWait(
        [&] { exec("update contact_grouptalk set active=0 where room_url_full=?", {text(room)}); });
}

bool DataBase::upsertRoomMember(const QString &room, const QString &member, const QString &name, bool active,
                                int memberType)
{
    // Prepared once: a room list stores thousands of members in a row.
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    QVariantList row;
    db->execPrepared("select 1 from contact_grouptalk where room_url_full =? and member_url_full=?",
                     {text(room), text(member)}, &row);
    if (!row.isEmpty()) {
        // member_type is written by the insert only; a known member keeps the type it was stored
        // with.
        db->execPrepared("update  contact_grouptalk set active=?,member_name=? where room_url_full =? and "
                         "member_url_full=? ",
                         {active ? 1 : 0, text(name), text(room), text(member)});
        return false;
    }
    db->execPrepared("insert into contact_grouptalk (room_url_full, member_url_full, member_url_id,member_name,active,"
                     "member_type) values (?,?,?,?,?,?)",
                     {text(room), text(member), text(Utils::parseImAddr(member).user), text(name), active ? 1 : 0,
                      memberType});
    // Unlike upsertRoom, a new row counts as new even when it is stored inactive.
    return true;
}

bool DataBase::imRoomMembersRefresh(const QString &room, const QString &member, const QString &name, bool active,
                                    int memberType)
{
    bool isNew = false;
    runTimedJobAndWait([&] { isNew = upsertRoomMember(room, member, name, active, memberType); });
    return isNew;
}

void DataBase::imRoomMembersRefreshEnd(QString) { }

bool DataBase::updateRoomList(const QStringList &rooms)
{
    // An empty list would switch off every room, so it changes nothing and is answered with false.
    if (rooms.isEmpty())
        return false;
    runTimedJobAndWait([&] {
        // Only clears flags: a listed room that is inactive stays so until upsertRoom stores it.
        // Three rooms make "not in (?,?,?)" with three bound texts; both counts come from the same
        // list and must agree.
        exec(QString("update grouptalk set active=0  where url_full not in (%1) ").arg(placeholders(rooms.size())),
             texts(rooms));
    });
    return true;
}

// Returns how many members were inserted; those only renamed or set active again are not counted.
// With three members listed and one of them stored already, the result is 2.
int DataBase::upsertListedMembers(const QString &room, const QString &members)
{
    // Two statements for all the members of a room, whatever their number: a statement per
    // member (a look-up, then an insert or an update) was most of a room list's cost to the main
    // thread. Rows already as listed are left alone; new ones go in in the list's order.
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    // "is not" also compares NULL: a row whose active or member_name is NULL counts as different
    // and is brought up to date, where "<>" would pass it over.
    db->execPrepared("update contact_grouptalk set active=1, member_name=json_extract(m.value,'$[2]') from "
                     "json_each(?) m where room_url_full=? and member_url_full=json_extract(m.value,'$[0]') and "
                     "(active is not 1 or member_name is not json_extract(m.value,'$[2]'))",
                     {members, text(room)});
    // The room is bound twice, as the value of the new rows and for the look-up of existing ones,
    // with the array between them. For an array m.key is the index, which gives the list's order.
    QSqlQuery insert = db->execPreparedQuery(
        "insert into contact_grouptalk (room_url_full, member_url_full, member_url_id, member_name, active, "
        "member_type) select ?, json_extract(m.value,'$[0]'), json_extract(m.value,'$[1]'), "
        "json_extract(m.value,'$[2]'), 1, json_extract(m.value,'$[3]') from json_each(?) m where not exists (select 1 "
        "from contact_grouptalk c where c.room_url_full=? and c.member_url_full=json_extract(m.value,'$[0]')) order "
        "by m.key",
        {text(room), members, text(room)});
    // A statement that failed is not active and counts as 0. Qt reports -1 when it cannot tell the
    // number of rows, which must not reach the caller as a count.
    const int added = insert.isActive() ? std::max(0, insert.numRowsAffected()) : 0;
    // This query shares its statement with the one DatabaseQueue2 keeps for reuse, so finishing it
    // here resets that one as well.
    insert.finish();
    return added;
}

bool DataBase::markMembersGone(const QString &room, const QStringList &members)
{
    // Nothing is "in" an empty list, so going on would mark the whole room gone.
    if (members.isEmpty())
        return false;
    return markMembersGone(room,
                           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(members)).toJson(QJsonDocument::Compact)));
}

bool DataBase::markMembersGone(const QString &room, const QString &kept)
{
    // The members still there travel as one JSON array, so the statements' text does not depend on
    // their number and each is prepared once.
    const QString where
        = " where room_url_full =? and member_url_full not in (select value from json_each(?)) ";
    // Both statements end in the same condition, so the same values in the same order serve the
    // count and the update.
    const QVariantList values {text(room), kept};
    DatabaseQueue2 *db = DatabaseQueue2::instance(false);
    QVariantList row;
    // The count includes rows that are inactive already: true means that the room has members
    // outside the list, not that their flags changed just now.
    db->execPrepared("select count(1) from contact_grouptalk" + where, values, &row);
    if (row.isEmpty() || row.first().toInt() == 0)
        return false;
    db->execPrepared("update contact_grouptalk set active=0 " + where, values);
    return true;
}

bool DataBase::updateRoomMember(const QString &room, const QStringList &members)
{
    bool marked = false;
    runTimedJobAndWait([&] { marked = markMembersGone(room, members); });
    return marked;
}

// Removes the row instead of clearing its flag, so a member listed again later is inserted and
// reported as new. The result is true whether or not a row was there.
bool DataBase::deleteRoomMember(const QString &room, const QString &member)
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        exec("delete from contact_grouptalk where room_url_full =? and member_url_full=? ;",
             {text(room), text(member)});
    });
    return true;
}

namespace {
// Being dissolved has no column of its own: it is an inactive room without any member rows. A room
// that a refresh merely left out is inactive too, but its member rows remain, so it does not
// match.
const char kDissolvedRoom[] = "select 1 from grouptalk g where g.url_full=? and g.active=0 and not exists (select 1 "
                              "from contact_grouptalk c where c.room_url_full=g.url_full)";
} // namespace

bool DataBase::dissolveRoom(const QString &address)
{
    bool dissolved = false;
    runTimedJobAndWait([&] {
        // An unknown room and one dissolved before both end the job here, so a repeated call
        // returns false and sends no signal.
        if (!exec("select 1 from grouptalk where url_full=?", {text(address)}).next()
            || exec(kDissolvedRoom, {text(address)}).next())
            return;
        // Together the two statements produce the state kDissolvedRoom looks for. The room's own
        // row stays, so its name can still be read.
        exec("update grouptalk set active=0 where url_full=?", {text(address)});
        exec("delete from contact_grouptalk where room_url_full=?", {text(address)});
        dissolved = true;
        emit AbstractImSdkFactory::getAbstractImSDKInstace()->messageGroupChanged(
            getGroupidByaddress(Utils::parseImAddr(address).user));
    });
    return dissolved;
}

// Also false for an address that has no row, so false does not prove that the room exists.
bool DataBase::roomDissolved(const QString &address)
{
    bool dissolved = false;
    runTimedJobAndWait([&] { dissolved = exec(kDissolvedRoom, {text(address)}).next(); });
    return dissolved;
}

// Plain ids of the active members only, for a room given by its full address.
QStringList DataBase::getMemberListOfName(const QString &room)
{
    QStringList members;
    runTimedJobAndWait([&] {
        QSqlQuery query
            = exec("select member_url_id from contact_grouptalk where room_url_full=? and active = 1;", {text(room)});
        while (query.next())
            members << query.value("member_url_id").toString();
    });
    return members;
}

// Differs from getMemberListOfName in two ways: it returns full ids, and it includes the members
// marked inactive.
QStringList DataBase::getMemberListOfName2(const QString &room)
{
    QStringList members;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select member_url_full from contact_grouptalk where room_url_full=? ;", {text(room)});
        while (query.next())
            members << query.value("member_url_full").toString();
    });
    return members;
}

// Takes the url_id, the user part that upsertRoom cuts from the address, not the full address.
QString DataBase::getGroupNameOfID(const QString &roomId)
{
    QString name;
    PhoneQApplication::runInMainThreadAndWait(
        [&] { name = firstValue("select name from grouptalk where url_id=?;", {text(roomId)}, QString()); });
    return name;
}

int DataBase::getGroupType(const QString &roomId)
{
    int type = 0;
    PhoneQApplication::runInMainThreadAndWait(
        [&] { type = firstValue("select type from grouptalk where url_id=?;", {text(roomId)}, 0); });
    return type;
}

// Lasts until the next refresh that lists the room, when upsertRoom writes the server's name over
// it.
void DataBase::updateGroupname(QString roomId, QString name)
{
    runTimedJobAndWait([&] { exec("update grouptalk set name = ? where url_id = ? ", {text(name), text(roomId)}); });
}

bool DataBase::updateLocalRoomType(const QString &address, int type)
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        exec("UPDATE grouptalk SET type=? WHERE url_full=? ", {type, text(address)});
    });
    return true;
}

bool DataBase::setGroupPicPath(const QString &address, const QString &path)
{
    // True means that the update was handed over, not that it has been written.
    setGroupPicPaths({{address, path}});
    return true;
}

void DataBase::setGroupPicPaths(const QVector<QPair<QString, QString>> &paths)
{
    if (paths.isEmpty())
        return;
    // The list is captured by value because the job may run after the caller has returned.
    postTimedJob([paths] {
        // A commit per avatar was a write to the disk per room of a refresh.
        const bool own = paths.size() > 1 && !DatabaseQueue2::instance(false)->inTransaction()
            && SqlStatement::succeeded(exec("BEGIN"));
        for (const auto &path : paths)
            DatabaseQueue2::instance(false)->execPrepared("update  grouptalk set  pic_path = ? where url_full = ?",
                                                          {text(path.second), text(path.first)});
        if (own && !SqlStatement::succeeded(exec("COMMIT"))) {
            qWarning() << "DataBase: the avatar paths of" << paths.size() << "rooms were not committed, rolled back";
            // The batch is stored whole or not at all: after this every room in it has its former
            // path.
            exec("ROLLBACK");
        }
    });
}

QByteArray DataBase::getHeadByGroupName(const QString &roomId)
{
    QByteArray path;
    PhoneQApplication::runInMainThreadAndWait([&] {
        path = firstValue("select pic_path from grouptalk where url_id = ?", {text(roomId)}, QString()).toUtf8();
    });
    return path;
}

bool DataBase::deleteInviteRequest(int id)
{
    // Posted without waiting, so the true below is returned whatever becomes of the delete.
    postTimedJob([id] { exec("delete from request where id = ? ", {id}); });
    return true;
}

void DataBase::deleteGroupMessage(const QString &roomId, const QString &name)
{
    postTimedJob([roomId, name] {
        // The row goes for good, unlike in dissolveRoom: if the server lists the room again,
        // upsertRoom inserts it as new with an empty pic_path.
        exec("delete from grouptalk where url_id = ?", {text(roomId)});
        exec("delete from grouptalk where name =?", {text(name)});
        exec("delete from contact_grouptalk where room_url_full = ? ", {text(roomId)});
        exec("delete from sms_messages where sms_address = ?", {text(name)});
    });
}

void DataBase::requestGroupMessage(const QString &, QString) { }
