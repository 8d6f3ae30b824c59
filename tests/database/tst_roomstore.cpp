// Group rooms and their members as the IM server lists them.

#include "DatabaseTestSupport.h"

using namespace dbtest;

namespace {

// Only the column name is pasted into the statement; the address is bound, so quotedAddresses()
// can look up rooms whose address contains quotes.
QVariant room(const QString &column, const QString &address)
{
    return scalar(QString("select %1 from grouptalk where url_full=?").arg(column), {address});
}

// Both addresses are needed to pick one row, since the same member can be in several rooms, each
// with its own active state.
QVariant member(const QString &column, const QString &roomAddress, const QString &memberAddress)
{
    return scalar(QString("select %1 from contact_grouptalk where room_url_full=? and member_url_full=?").arg(column),
                  {roomAddress, memberAddress});
}

} // namespace

class TestRoomStore : public QObject
{
    Q_OBJECT

private slots:
    void roomUpsert()
    {
        freshUser();
        const QString address = "r1@conference.host";
        // Returns true only for a room that is both new and active. The active flag is the third
        // argument, so the update below and the kicked room r2 give false although both are
        // written.
        QVERIFY(DataBase::imServiceMucroomRefresh(address, "Team", true, 1, "2026-01-01 09:00:00"));
        QCOMPARE(room("url_id", address).toString(), QString("r1"));
        QCOMPARE(room("pic_path", address).toString(), QString(""));
        QCOMPARE(room("join_time", address).toString(), QString("2026-01-01 09:00:00"));
        // Set before the second refresh to show what an update leaves alone: name, active and type
        // take the new values, while pic_path and the first join_time stay.
        QVERIFY(DataBase::setGroupPicPath(address, "/rooms/r1.png"));
        QVERIFY(flushPosted());

        QVERIFY(!DataBase::imServiceMucroomRefresh(address, "Team 2", false, 2, "2027-01-01 00:00:00"));
        QCOMPARE(count("grouptalk"), 1);
        QCOMPARE(room("name", address).toString(), QString("Team 2"));
        QCOMPARE(room("active", address).toInt(), 0);
        QCOMPARE(room("type", address).toInt(), 2);
        QCOMPARE(room("join_time", address).toString(), QString("2026-01-01 09:00:00"));
        QCOMPARE(room("pic_path", address).toString(), QString("/rooms/r1.png"));

        // New but inactive (the user was kicked): stored, not reported as new.
        QVERIFY(!DataBase::imServiceMucroomRefresh("r2@host", "Gone", false, 0, ""));
        QCOMPARE(room("active", "r2@host").toInt(), 0);
        // Without "@" the whole address is the room id.
        QVERIFY(DataBase::imServiceMucroomRefresh("plainroom", "Plain", true, 0, ""));
        QCOMPARE(room("url_id", "plainroom").toString(), QString("plainroom"));
    }

    void roomLookups()
    {
        freshUser();
        const QString path = QString::fromUtf8("/home/用户/群.png");
        // The room id is "r3", the part before "@". The getters and updateGroupname() take that
        // id, whereas updateLocalRoomType() and setGroupPicPath() take the full address including
        // "/res".
        QVERIFY(DataBase::imServiceMucroomRefresh("r3@host/res", "Three", true, 4, ""));
        QCOMPARE(DataBase::getGroupNameOfID("r3"), QString("Three"));
        QCOMPARE(DataBase::getGroupType("r3"), 4);
        QCOMPARE(DataBase::getGroupNameOfID("none"), QString());
        // An unknown room gives type 0, which rooms may also have, so 0 alone doesn't say that the
        // room is missing.
        QCOMPARE(DataBase::getGroupType("none"), 0);
        DataBase::updateGroupname("r3", "Renamed");
        QCOMPARE(DataBase::getGroupNameOfID("r3"), QString("Renamed"));
        QVERIFY(DataBase::updateLocalRoomType("r3@host/res", 1));
        QCOMPARE(DataBase::getGroupType("r3"), 1);
        DataBase::setGroupPicPath("r3@host/res", path);
        QVERIFY(flushPosted());
        // The path comes back as UTF-8 bytes; the non-ASCII name would be damaged by a conversion
        // through another encoding.
        QCOMPARE(QString::fromUtf8(DataBase::getHeadByGroupName("r3")), path);
        QVERIFY(DataBase::getHeadByGroupName("none").isEmpty());
    }

    void memberUpsertAndDepartures()
    {
        freshUser();
        const QString r = "r4@host";
        QVERIFY(DataBase::imRoomMembersRefresh(r, "a@host/pc", "A", true, 1));
        QVERIFY(DataBase::imRoomMembersRefresh(r, "b@host", "B", true, 0));
        QVERIFY(DataBase::imRoomMembersRefresh("other@host", "c@host", "C", true, 0));
        QCOMPARE(member("member_url_id", r, "a@host/pc").toString(), QString("a"));
        // An existing member gives false, whatever changes. Name and active state are updated, but
        // member_type stays 1 although 0 is passed; the call after the checks reactivates the
        // member and still returns false.
        QVERIFY(!DataBase::imRoomMembersRefresh(r, "a@host/pc", "A2", false, 0));
        QCOMPARE(member("member_name", r, "a@host/pc").toString(), QString("A2"));
        QCOMPARE(member("member_type", r, "a@host/pc").toInt(), 1);
        QCOMPARE(member("active", r, "a@host/pc").toInt(), 0);
        QVERIFY(!DataBase::imRoomMembersRefresh(r, "a@host/pc", "A", true, 0));

        QVERIFY(!DataBase::updateRoomMember(r, {}));
        // The list names those who remain. b is missing from it and becomes inactive, while c in
        // the other room is untouched. The result is true as long as the room has a row outside
        // the list, so listing both a and b gives false.
        QVERIFY(DataBase::updateRoomMember(r, {"a@host/pc"}));
        QCOMPARE(member("active", r, "b@host").toInt(), 0);
        QCOMPARE(member("active", r, "a@host/pc").toInt(), 1);
        QCOMPARE(member("active", "other@host", "c@host").toInt(), 1);
        // Already inactive rows still count.
        QVERIFY(DataBase::updateRoomMember(r, {"a@host/pc"}));
        QVERIFY(!DataBase::updateRoomMember(r, {"a@host/pc", "b@host"}));

        // The first getter returns the ids of active members, the second the full addresses of
        // all, active or not. b was named in the last list and is still absent from the first, so
        // being listed does not reactivate a member.
        QCOMPARE(DataBase::getMemberListOfName(r), QStringList {"a"});
        QCOMPARE(DataBase::getMemberListOfName2(r), (QStringList {"a@host/pc", "b@host"}));
        QVERIFY(DataBase::deleteRoomMember(r, "b@host"));
        QCOMPARE(DataBase::getMemberListOfName2(r), QStringList {"a@host/pc"});

        // Marks the members of this one room inactive, so that a following refresh can reactivate
        // those the server still lists.
        DataBase::imRoomMembersRefreshBegin(r);
        QVERIFY(DataBase::getMemberListOfName(r).isEmpty());
        QCOMPARE(member("active", "other@host", "c@host").toInt(), 1);
    }

    void roomList()
    {
        freshUser();
        for (const QString address : {"x@h", "y@h", "z@h"})
            QVERIFY(DataBase::imServiceMucroomRefresh(address, address, true, 0, ""));
        // An empty list is refused and leaves all three rooms active; taken literally it would
        // deactivate every room. A list with entries deactivates the others but keeps their rows.
        QVERIFY(!DataBase::updateRoomList({}));
        QCOMPARE(scalar("select count(*) from grouptalk where active=1").toInt(), 3);
        QVERIFY(DataBase::updateRoomList({"y@h"}));
        QCOMPARE(room("active", "y@h").toInt(), 1);
        QCOMPARE(room("active", "x@h").toInt(), 0);
        QCOMPARE(room("active", "z@h").toInt(), 0);
        QCOMPARE(count("grouptalk"), 3);

        DataBase::imServiceRefreshBegin();
        QVERIFY(DataBase::imRoomMembersRefresh("y@h", "m@h", "M", true, 0));
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select count(*) from grouptalk where active=1").toInt(), 0);
        // The waited member upsert overtook the posted begin mark on the main thread.
        QCOMPARE(member("active", "y@h", "m@h").toInt(), 0);
        // Neither end call removes the rooms left inactive, so the three rows are still there.
        DataBase::imServiceRefreshEnd();
        DataBase::imRoomMembersRefreshEnd("y@h");
        QCOMPARE(count("grouptalk"), 3);
    }

    void quotedAddresses()
    {
        freshUser();
        // A room and member that no hostile value may touch. k@h also joins each hostile room, so
        // deactivating it there must not reach its row in this one.
        QVERIFY(DataBase::imServiceMucroomRefresh("keep@h", "Keep", true, 0, ""));
        QVERIFY(DataBase::imRoomMembersRefresh("keep@h", "k@h", "K", true, 0));
        for (const QString &value : hostileTexts()) {
            const QString address = value + "@h";
            QVERIFY(DataBase::imServiceMucroomRefresh(address, value, true, 0, value));
            QCOMPARE(room("name", address).toString(), value);
            // The id is what precedes "@h", so here it equals the raw value and the lookup by id
            // is exercised with it too.
            QCOMPARE(DataBase::getGroupNameOfID(value), value);
            QVERIFY(DataBase::imRoomMembersRefresh(address, address, value, true, 0));
            QVERIFY(DataBase::imRoomMembersRefresh(address, "k@h", "K", true, 0));
            // The second entry would close the value list and make the condition true if it were
            // pasted in, and k@h would then stay active.
            QVERIFY(DataBase::updateRoomMember(address, {address, "x') or ('1'='1"}));
            QCOMPARE(member("active", address, "k@h").toInt(), 0);
            QCOMPARE(member("active", address, address).toInt(), 1);
        }
        QVERIFY(DataBase::updateRoomList({"keep@h", "o'clock@h"}));
        QCOMPARE(room("active", "keep@h").toInt(), 1);
        // Only keep@h is left, so every hostile room was deactivated even though the list itself
        // contains a quote.
        QCOMPARE(scalar("select count(*) from grouptalk where active=1").toInt(), 1);
        QCOMPARE(member("active", "keep@h", "k@h").toInt(), 1);
    }

    void deletions()
    {
        freshUser();
        QVERIFY(DataBase::execSql("insert into request (id, request_phone, request_type) values (7, '1', 0), "
                                  "(8, '2', 0)"));
        QVERIFY(DataBase::deleteInviteRequest(7));
        QVERIFY(flushPosted());
        QCOMPARE(count("request"), 1);

        QVERIFY(DataBase::imServiceMucroomRefresh("d@h", "D", true, 0, ""));
        // The member is stored under the bare "d", not "d@h", which matches the id handed to the
        // two calls below. After both, neither the room nor its member is left.
        QVERIFY(DataBase::imRoomMembersRefresh("d", "m@h", "M", true, 0));
        DataBase::deleteGroupMessage("d", "D");
        DataBase::requestGroupMessage("d", "");
        QVERIFY(flushPosted());
        QCOMPARE(count("grouptalk"), 0);
        QCOMPARE(count("contact_grouptalk"), 0);
    }
};

FD_DATABASE_TEST_MAIN(TestRoomStore)
#include "tst_roomstore.moc"
