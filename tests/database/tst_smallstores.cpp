// Calendar entries, TV pictures and call records.

#include "DatabaseTestSupport.h"

using namespace dbtest;

namespace {

// The braces fill the struct by position, so reordering its fields would silently swap values of
// the same type. The end time stays empty, as for a call that hasn't ended; pass a uuid wherever
// the record is looked up later.
CALLRECORD_STRUCT call(const QString &phone, const QString &start, unsigned char state, const QString &uuid = "c")
{
    return {"name", phone, start, "", "head.png", uuid, state};
}

// The name is pasted as it stands, so an expression works too: "count(*)" is used below to tell a
// deleted record from one with empty columns.
QVariant callColumn(const QString &name, const QString &uuid)
{
    return scalar(QString("select %1 from call_records where uuid=?").arg(name), {uuid});
}

} // namespace

class TestSmallStores : public QObject
{
    Q_OBJECT

private slots:
    void hostileValuesRoundTrip()
    {
        freshUser();
        // One row per table that the loop must not change; they are compared again at the end.
        DataBase::insertmyCalendar({"a", "cal-keep", "n", "t", "x", "s", "e", "d", "h", "keep"});
        DataBase::insertCallrecord(call("555", "2026-01-01 10:00:00", 1, "call-keep"));
        DataBase::updateOrInstertTVpic(1, "1", "/keep", "2026-01-01 10:00:00", "keep");
        QVERIFY(flushPosted());

        // Starts at 1 because the kept picture already has id 1. The first hostile picture gets id
        // 2, and n ends up as the expected row count of each of the three tables.
        int n = 1;
        for (const QString &value : hostileTexts()) {
            const QString uuid = value + QString::number(++n);
            DataBase::insertmyCalendar({value, uuid, value, value, value, value, value, value, value, value});
            QCOMPARE(scalar("select describe from myCalendar where uuid=?", {uuid}).toString(), value);
            QCOMPARE(scalar("select title from myCalendar where uuid=?", {uuid}).toString(), value);

            // State 3 is a missed call. The kept call has state 1, so the badge at the end counts
            // n - 1.
            DataBase::insertCallrecord({value, value, value, value, value, uuid, 3});
            QVERIFY(flushPosted());
            QCOMPARE(callColumn("name", uuid).toString(), value);
            QCOMPARE(callColumn("phone", uuid).toString(), value);
            QCOMPARE(callColumn("start_time", uuid).toString(), value);

            DataBase::updateOrInstertTVpic(n, value, value, value, value);
            QCOMPARE(scalar("select canum from tvpictures where id=?", {n}).toString(), value);
            QCOMPARE(scalar("select path from tvpictures where id=?", {n}).toString(), value);
        }
        // A canum that used to rewrite the rest of the update is stored as given.
        DataBase::updateOrInstertTVpic(1, "1,path='x'", "/p", "2026-01-01 10:00:00", "t");
        QCOMPARE(scalar("select canum from tvpictures where id=1").toString(), QString("1,path='x'"));
        QCOMPARE(scalar("select path from tvpictures where id=1").toString(), QString("/p"));

        QCOMPARE(count("myCalendar"), n);
        QCOMPARE(count("call_records"), n);
        QCOMPARE(count("tvpictures"), n);
        QCOMPARE(scalar("select describe from myCalendar where uuid='cal-keep'").toString(), QString("keep"));
        QCOMPARE(callColumn("name", "call-keep").toString(), QString("name"));
        QCOMPARE(callColumn("call_statu", "call-keep").toString(), QString("1"));
        QCOMPARE(DataBase::getUnreadCallCount(), n - 1);
    }

    void calendar()
    {
        freshUser();
        const CALENDAR_STRUCT entry {"a", "same", "n", "t", "x", "s", "e", "d", "h", "desc"};
        QVERIFY(DataBase::insertmyCalendar(entry));
        // The uuid is not unique here: storing the entry twice gives two rows, and deleting by
        // that uuid removes both. Deleting an unknown uuid still returns true, so the result
        // doesn't say whether a row went.
        QVERIFY(DataBase::insertmyCalendar(entry));
        QCOMPARE(count("myCalendar"), 2);
        QVERIFY(DataBase::deleteOfmyCalendar("unknown"));
        QCOMPARE(count("myCalendar"), 2);
        QVERIFY(DataBase::deleteOfmyCalendar("same"));
        QCOMPARE(count("myCalendar"), 0);
    }

    void tvPictures()
    {
        freshUser();
        QVERIFY(DataBase::getTvPicsTimeList().isEmpty());
        DataBase::updateOrInstertTVpic(1, "100", "/a", "2026-02-03 08:00:00", "a");
        DataBase::updateOrInstertTVpic(2, "100", "/b", "2026-02-03 21:30:00", "b");
        DataBase::updateOrInstertTVpic(3, "100", "/c", "2026-02-05 12:00:00", "c");
        // Id 1 exists, so this replaces its values and the count stays at 3.
        DataBase::updateOrInstertTVpic(1, "0042", "/a2", "2026-02-03 08:00:00", "a2");
        QCOMPARE(count("tvpictures"), 3);
        QCOMPARE(scalar("select path from tvpictures where id=1").toString(), QString("/a2"));
        // A number keeps being stored as its decimal text, as when it stood bare in the statement.
        QCOMPARE(scalar("select canum from tvpictures where id=1").toString(), QString("42"));
        // Distinct days, newest first and written day/month/year: pictures 1 and 2 share 3
        // February and give one entry. Deleting picture 3, the only one of 5 February, then drops
        // that day.
        QCOMPARE(DataBase::getTvPicsTimeList(), (QStringList {"05/02/2026", "03/02/2026"}));
        QVERIFY(DataBase::deleteTVpic("3"));
        QCOMPARE(DataBase::getTvPicsTimeList(), QStringList {"03/02/2026"});
    }

    void missedCallBadge()
    {
        freshUser();
        QCOMPARE(DataBase::getUnreadCallCount(), 0);
        DataBase::insertCallrecord(call("111", "2026-01-01 10:00:00", 3, "m1"));
        DataBase::insertCallrecord(call("111", "2026-01-01 11:00:00", 1, "m2"));
        DataBase::insertCallrecord(call("222", "2026-01-01 12:00:00", 3, "m3"));
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::getUnreadCallCount(), 2);
        // Moves the missed calls of 111 to state 2. m1 changes, m2 keeps its state 1, and the
        // missed call of 222 is the one still counted.
        QVERIFY(DataBase::updateCallrecordStatuunread("111", 2));
        QCOMPARE(DataBase::getUnreadCallCount(), 1);
        QCOMPARE(callColumn("call_statu", "m1").toString(), QString("2"));
        QCOMPARE(callColumn("call_statu", "m2").toString(), QString("1"));
    }

    void updatesAndDeletions()
    {
        freshUser();
        // The four records differ in one respect each from what the day deletion below should hit:
        // u1 isn't missed, u3 is two minutes into the next day, and u4 has another number.
        DataBase::insertCallrecord(call("111", "2026-01-01 10:00:00", 0, "u1"));
        DataBase::insertCallrecord(call("111", "2026-01-01 23:59:00", 3, "u2"));
        DataBase::insertCallrecord(call("111", "2026-01-02 00:01:00", 3, "u3"));
        DataBase::insertCallrecord(call("222", "2026-01-01 10:00:00", 3, "u4"));
        QVERIFY(flushPosted());

        QVERIFY(DataBase::updateCallrecordEndTime("111", "2026-01-01 10:00:00", "2026-01-01 10:05:00"));
        QCOMPARE(callColumn("end_time", "u1").toString(), QString("2026-01-01 10:05:00"));
        // This update and the next find the record by uuid; the ones with a phone number need the
        // exact start time as well.
        DataBase::updateCallrecordEndTime2("u4", "2026-01-01 10:09:00");
        DataBase::updateCallrecordConnectedStatu("u4", 1);
        DataBase::updateCallrecordStatu("111", "2026-01-01 23:59:00");
        QVERIFY(flushPosted());
        QCOMPARE(callColumn("end_time", "u4").toString(), QString("2026-01-01 10:09:00"));
        QCOMPARE(callColumn("call_statu", "u4").toString(), QString("1"));
        QCOMPARE(callColumn("call_statu", "u2").toString(), QString("1"));

        // Only that number's missed calls of that calendar day go, whatever the time of day.
        DataBase::updateCallrecordConnectedStatu("u2", 3);
        DataBase::delCallRecord("111", "2026-01-01 08:00:00", 3);
        QVERIFY(flushPosted());
        QCOMPARE(callColumn("count(*)", "u2").toInt(), 0);
        QCOMPARE(count("call_records"), 3);

        // A start time that differs by one character deletes nothing.
        DataBase::delCallRecord("111", "2026-01-01 10:00:01");
        QVERIFY(flushPosted());
        QCOMPARE(count("call_records"), 3);
        // With two arguments the start time must match exactly, which removes u1. The number alone
        // then removes all that is left of 111, namely u3, so only u4 remains.
        DataBase::delCallRecord("111", "2026-01-01 10:00:00");
        QVERIFY(flushPosted());
        QCOMPARE(count("call_records"), 2);
        DataBase::delCallRecord("111");
        QVERIFY(flushPosted());
        QCOMPARE(count("call_records"), 1);
    }

    // Calls join the contact one of whose numbers ends the called number, once.
    void callRecordView()
    {
        freshUser();
        DataBase::execSql("insert into contacts (id, name, nickName, phone1) values (1, 'Ann', '', '13800000001')");
        DataBase::execSql("insert into contacts (id, name, nickName, phone1) values (2, 'Bob', 'Bobby', '555')");
        DataBase::insertCallrecord(call("+8613800000001", "2026-01-01 10:00:00", 0, "v1"));
        DataBase::insertCallrecord(call("555555", "2026-01-01 10:00:00", 0, "v2"));
        DataBase::insertCallrecord(call("999", "2026-01-01 10:00:00", 0, "v3"));
        QVERIFY(flushPosted());
        // Three calls give three rows: a call without a contact stays in the view, and a match
        // doesn't multiply it.
        QCOMPARE(count("call_records_detail_view"), 3);
        // +8613800000001 ends in the first contact's 13800000001, so the country prefix doesn't
        // prevent the match. v2 gets no contact although 555555 ends in 555, so a matching ending
        // alone is not enough.
        QCOMPARE(scalar("select name_contact from call_records_detail_view where uuid='v1'").toString(),
                 QString("Ann"));
        QVERIFY(scalar("select id from call_records_detail_view where uuid='v2'").isNull());
        QVERIFY(scalar("select id from call_records_detail_view where uuid='v3'").isNull());
    }
};

FD_DATABASE_TEST_MAIN(TestSmallStores)
#include "tst_smallstores.moc"
