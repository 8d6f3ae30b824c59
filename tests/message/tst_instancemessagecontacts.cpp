// The facade's contact, call-history and date operations on a real per-user database: values from
// the pages are bound, so a hostile text touches no other row.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "FakeHttpServer.h"

#include "contact/contactmanager.h"
#include "customized_version/customizedversion.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/instancemessage.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Drives InstanceMessage through Qt Test and checks what it returns, stores, signals and shows in
// its list models. Tests seed tables with plain SQL, call the facade, then read the tables back
// through DataBase or wait for a model to reload. Writes may still be queued when a call returns,
// so a check has to flush posted work or poll with QTRY first. Expected rows for the call lists
// come from queries on the database views, run beside the facade's own statements. Tests that need
// the application server point the program at a local FakeHttpServer before building the facade.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

// A failed statement marks the running test as failed, but QVERIFY2 returns from this helper
// alone: the calling test goes on with its next line.
void exec(const QString &sql, const QVariantList &values = {})
{
    QVERIFY2(DataBase::execSql(sql, values), qPrintable(sql));
}

// Sorting by rowid gives the records in the order they were inserted, so a test can address its
// first call as rows[0].
QVector<QSqlRecord> callRecords()
{
    return DataBase::execQuery("select * from call_records order by rowid");
}

// The grouping of the call page: one row per state, number and day, newest first.
void loadCallList(InstanceMessage &facade)
{
    // SQLite takes the ungrouped columns from the row that holds the maximum, so a line shows the
    // latest call of its group. Three calls to one number on one day make two lines if their
    // states are 3, 3 and 1.
    facade.getCallrecordList()->setQuery(
        "SELECT *,max(start_time) as start_time FROM call_records group by call_statu, phone, date(start_time) "
        "order by start_time desc");
}

// The look-up service's answer with one profile.
QByteArray profileAnswer(const QString &phone, const QString &name, const QString &nickName)
{
    // The number doubles as the spId, so a test needs to name just the phone.
    const QJsonObject entry {{"phone", phone}, {"spId", phone}, {"name", name}, {"nickName", nickName}, {"sex", "B"}};
    return QJsonDocument(QJsonObject {{"success", true}, {"list", QJsonArray {entry}}}).toJson(QJsonDocument::Compact);
}

// The application server's session cookie, on a server the program is pointed at.
bool startAppServer(FakeHttpServer &server)
{
    server.setRoute("*", appserver::cookiePath(), appserver::cookieResult("S1"));
    if (!server.start())
        return false;
    // Handed over only once the server has started; on a failed start the address stays as it was
    // and the false result ends the calling test at its QVERIFY.
    SoftPhoneManager::instance()->setDefaultAddress(server.url("/").toString());
    return true;
}

// The call history as the view gives it when all of it is grouped: what the page's list must show.
const char kHistoryFromTheView[]
    = "select *,count(*) as count, max(start_time) from call_records_detail_view group by call_statu, phone, "
      "date(start_time) order by start_time desc limit 50";

// Contacts whose numbers end the called numbers in every way the view tells apart, and calls to them
// beside 60 older calls to unknown numbers, so that the list's limit cuts into those.
void seedCallHistory()
{
    const QStringList hostile = dbtest::hostileTexts();
    // Contact 3's number is the ending of contact 2's, so a call to 13800000002 fits both. Contact
    // 7's number 13 is short enough to occur twice at the end of 1313 and once at the end of 9913.
    // The other rows put the matching number in different columns, with NULL or empty text in the
    // unused ones, and give contact 5 a nickname beside its name.
    exec("insert into contacts (id, name, nickName, phone1, phone2, phone3, phone4, phone5) values "
         "(1, 'Zed', '', '13800000001', null, null, null, null), "
         "(2, 'Amy', 'Nick Amy', '13800000002', null, null, null, null), "
         "(3, 'Bea', '', '0000002', null, null, null, null), "
         "(4, ?, '', '', '7001', '', null, null), "
         "(5, '<b>x</b>', ?, '5005', null, null, '8004', null), "
         "(6, 'Sip', '', '6006', null, null, null, null), "
         "(7, 'Thirteen', '', '13', null, null, null, null)",
         {hostile.at(3), hostile.at(0)});
    // Gives contact 6 the address 1006, so the call to 81006 can be matched by its ending through
    // sip_contacts, while its own number 6006 does not fit.
    exec("insert into sip_contacts (mobile, sipuri) values ('6006', '1006')");
    // Fields are number, start time, state and stored name. The first two calls share number,
    // state and day and so fall into one group; these 12 calls make 11 groups.
    const QStringList calls[] = {
        {"13800000001", "2026-12-10 09:00:00", "3", ""},
        {"13800000001", "2026-12-10 11:00:00", "3", ""},
        {"13800000001", "2026-12-11 08:00:00", "1", ""},
        {"13800000002", "2026-12-10 10:00:00", "0", ""},
        {"7001", "2026-12-09 10:00:00", "2", hostile.at(1)},
        {"8004", "2026-12-09 11:00:00", "1", ""},
        {"81006", "2026-12-09 12:00:00", "3", ""},
        {"1313", "2026-12-09 13:00:00", "0", ""},
        {"9913", "2026-12-09 14:00:00", "1", ""},
        {"4999", "2026-12-09 15:00:00", "2", ""},
        {hostile.at(3), "2026-12-09 16:00:00", "0", hostile.at(2)},
        {hostile.at(4), "2026-12-09 17:00:00", "3", hostile.at(4)},
    };
    // The start time also serves as the end time, and number plus start time make a uuid that
    // differs for all these calls.
    for (const QStringList &call : calls)
        exec("insert into call_records (name, phone, start_time, end_time, call_statu, uuid) values (?, ?, ?, ?, ?, ?)",
             {call[3], call[0], call[1], call[1], call[2], call[0] + call[1]});
    // The recursive query counts i from 0 to 59 and yields the numbers 555000 to 5550059, one
    // minute apart on 2026-11-01, with states cycling through 0 to 3. Being older than the 11
    // groups above, they sort last: 71 groups in all, of which a limit of 50 leaves 39 of these.
    exec("insert into call_records (name, phone, start_time, end_time, call_statu, uuid) "
         "with recursive n(i) as (select 0 union all select i + 1 from n where i < 59) "
         "select '', '55500' || i, datetime('2026-11-01', '+' || i || ' minutes'), "
         "datetime('2026-11-01', '+' || i || ' minutes'), i % 4, 'old-' || i from n");
}

// The call-page search and the dial pad's numbers as they read the view: what their lists must show.
const char kRecordSearchFromTheView[]
    = "SELECT *,max(start_time) FROM call_records_detail_view  where phone like ('%' || ? || '%') escape '\\' or "
      "name like ('%' || ? || '%') escape '\\' group by call_statu, phone, date(start_time) order by start_time "
      "desc limit 50";
// Has seven placeholders, all meant for the same escaped pattern. The second half adds numbers
// from the history that have no contact (id is null), one row per number, with empty strings
// filling it up to the nine columns the union needs.
const char kDialPadFromTheView[]
    = "select  name,nickName,picname,phone1,phone2,phone3,phone4,phone5,sipuri from contact_with_sip_view where "
      "phone1 like ('%' || ? || '%') escape '\\' or phone2 like ('%' || ? || '%') escape '\\' or phone3 like "
      "('%' || ? || '%') escape '\\' or phone4 like (? || '%') escape '\\' or phone5 like ('%' || ? || '%') "
      "escape '\\' or sipuri like ('%' || ? || '%') escape '\\' union  select name,name_contact,'',phone,'','',"
      "'','','' from call_records_detail_view where phone like ('%' || ? || '%') escape '\\' and id is null "
      "group by phone";

// Every row and column of the list as the rows given, in their order.
void compareRows(SqlQueryModel *list, const QVector<QSqlRecord> &rows)
{
    // A Qt model may load its rows in batches, and rowCount() then covers just those loaded so
    // far. Without this loop a long list could look shorter than the rows it is compared with.
    while (list->canFetchMore(QModelIndex()))
        list->fetchMore(QModelIndex());
    QCOMPARE(list->rowCount(), rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        // Checked before the columns are walked, since the inner loop runs over the expected
        // columns and would not notice extra ones in the list.
        QCOMPARE(list->record().count(), rows[row].count());
        for (int column = 0; column < rows[row].count(); ++column) {
            const QString field = rows[row].fieldName(column);
            QCOMPARE(list->record().fieldName(column), field);
            const QVariant shown = list->get(row, field);
            // NULL and an empty text both turn into an empty string, so the text comparison below
            // cannot tell them apart; this line does.
            QVERIFY2(shown.isNull() == rows[row].value(column).isNull(), qPrintable(field));
            QCOMPARE(shown.toString(), rows[row].value(column).toString());
        }
    }
}

// The text for an empty list lets a polling check run while a reload is pending, and lets a test
// wait for a deletion by expecting "no row".
QString rowZero(const SqlQueryModel *list, const QString &column)
{
    return list->rowCount() == 0 ? QStringLiteral("no row") : list->get(0, column).toString();
}

} // namespace

class TestInstanceMessageContacts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so no
    // row starts from the records another one left.
    void init() { dbtest::freshUser(); }

    // The first half passes texts that would match all rows if pasted into a statement and expects
    // nothing to change; the second half repeats the calls with real values, to show that they do
    // work and that the refusals are not simply calls that never do anything.
    void hostileValuesTouchNoOtherRow()
    {
        exec("insert into contacts (id, name, phone1, phone3) values (1, 'Ann', '1001', '1003'), "
             "(2, 'Bob', '2001', '')");
        InstanceMessage facade;
        facade.delContact("x' or '1'='1");
        // The deletion may still be queued here. Counting before the flush would find two contacts
        // even if the statement were about to remove both.
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::count("contacts"), 2);
        // The flag is the first argument and the contact id the second; a text that is no number
        // is refused in either place.
        QCOMPARE(facade.setAcquaintance("1 or 1=1", "1"), false);
        QCOMPARE(facade.setAcquaintance("1", "1 or 1=1"), false);
        QCOMPARE(dbtest::scalar("select count(*) from contacts where has_acquaintance = 1").toInt(), 0);
        QCOMPARE(facade.getPersonal("1 or 1=1"), QStringList());
        QCOMPARE(facade.getid("' or ''='"), -1);

        // 1003 is Ann's third number, so the search goes beyond phone1; an unknown number gives
        // -1, the same as the quoted text above.
        QCOMPARE(facade.getid("1003"), 1);
        QCOMPARE(facade.getid("9999"), -1);
        const QStringList ann = facade.getPersonal("1");
        // The result is a flat list read by position, with the name at index 1. An unknown id
        // gives an empty list instead of 24 blanks.
        QCOMPARE(ann.size(), 24);
        QCOMPARE(ann.at(1), QString("Ann"));
        QVERIFY(facade.setAcquaintance("1", "2"));
        QCOMPARE(dbtest::scalar("select has_acquaintance from contacts where id = 2").toInt(), 1);
        QVERIFY(facade.delContact("2001"));
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::scalar("select group_concat(name) from contacts").toString(), QString("Ann"));
    }

    // Both rows expect the same three numbers and differ in the fourth argument: given as "1" it
    // is stored as has_manual 1, left out it gives 0.
    void addContactSplitsNumbers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("manual");
        QTest::newRow("by hand") << QStringList {"Cat", "3001;3002;3003", "cat", "1"} << 1;
        QTest::newRow("default") << QStringList {"Cat", "3001;3002;3003", "cat"} << 0;
    }
    void addContactSplitsNumbers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, manual);
        InstanceMessage facade;
        // The call with three arguments has to be written out, because only leaving the argument
        // away exercises the declared default.
        const bool stored = arguments.size() == 4
            ? facade.addContact(arguments[0], arguments[1], arguments[2], arguments[3])
            : facade.addContact(arguments[0], arguments[1], arguments[2]);
        QVERIFY(stored);
        QTRY_COMPARE_WITH_TIMEOUT(dbtest::count("contacts"), 1, 10000);
        const QSqlRecord row = DataBase::execQuery("select * from contacts").first();
        QCOMPARE(row.value("phone1").toString(), QString("3001"));
        QCOMPARE(row.value("phone2").toString(), QString("3002"));
        QCOMPARE(row.value("phone3").toString(), QString("3003"));
        QCOMPARE(row.value("has_manual").toInt(), manual);
    }

    void addCallrecordFillsTimesAndName()
    {
        // Fills the name cache for 7001 and not for 7002, so the two calls below show both
        // outcomes for an empty name: "Cached" for the first, still empty for the second.
        ContactManager::getInstance()->updateContactRemark("7001", "Cached", QString());
        InstanceMessage facade;
        // Without a start time the record gets one, and the missing end time becomes that same
        // value. A given start time, as in the next call, is kept unchanged.
        QVERIFY(facade.addCallrecord(QString(), "7001", QString(), QString(), QString(), 3, "u1"));
        QVERIFY(facade.addCallrecord(QString(), "7002", "2026-12-14 09:00:00", QString(), QString(), 0, "u2"));
        QVERIFY(dbtest::flushPosted());
        QTRY_COMPARE_WITH_TIMEOUT(callRecords().size(), 2, 10000);
        const QVector<QSqlRecord> rows = callRecords();
        QCOMPARE(rows[0].value("name").toString(), QString("Cached"));
        QVERIFY(!rows[0].value("start_time").toString().isEmpty());
        QCOMPARE(rows[0].value("end_time"), rows[0].value("start_time"));
        QCOMPARE(rows[1].value("name").toString(), QString());
        QCOMPARE(rows[1].value("start_time").toString(), QString("2026-12-14 09:00:00"));
    }

    // Rows are read from the list as it was when the call began, so both groups go.
    void deleteCallRecordGroups()
    {
        // Four records make three lines, newest first: row 0 is "a" with two calls, row 1 is "b",
        // row 2 is "c".
        exec("insert into call_records (name, phone, start_time, call_statu) values "
             "('', 'a', '2026-12-14 10:00:00', '1'), ('', 'a', '2026-12-14 11:00:00', '1'),"
             "('', 'b', '2026-12-13 10:00:00', '2'), ('', 'c', '2026-12-12 10:00:00', '2')");
        InstanceMessage facade;
        facade.initThis();
        loadCallList(facade);
        QCOMPARE(facade.getCallrecordList()->rowCount(), 3);
        // The bad index makes the result false but does not stop the rest: rows 0 and 1 are still
        // deleted. If row numbers were looked up again after the first deletion, 1 would mean "c"
        // and "b" would survive.
        QCOMPARE(facade.delCallRecords({"0", "junk", "1"}), false);
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::scalar("select group_concat(phone) from call_records").toString(), QString("c"));
        // QString picks the overload that deletes by number; an int would be taken as a row of the
        // list.
        QVERIFY(facade.delCallRecord(QString("c")));
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::count("call_records"), 0);
        QCOMPARE(facade.getMatchPhone(), QString());
    }

    // Follows one call through its states: from 3 the change is refused, the unread update sets 2,
    // and from 2 the same change succeeds and stores 1.
    void statusChangesOnlyAfterASeenCall()
    {
        exec("insert into call_records (name, phone, start_time, call_statu) values "
             "('', 'a', '2026-12-14 10:00:00', '3')");
        InstanceMessage facade;
        facade.initThis();
        loadCallList(facade);
        QCOMPARE(facade.updateCallrecordStatu("a", "2026-12-14 10:00:00"), false);
        QVERIFY(facade.updateCallrecordStatuunread("a", 2));
        QVERIFY(dbtest::flushPosted());
        // Runs the grouping query again after the flush, so that the list holds state 2 before the
        // second attempt.
        loadCallList(facade);
        QCOMPARE(facade.getCallrecordList()->get(0, "call_statu").toInt(), 2);
        QVERIFY(facade.updateCallrecordStatu("a", "2026-12-14 10:00:00"));
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::scalar("select call_statu from call_records").toInt(), 1);
    }

    void serviceNumbers_data()
    {
        // With prefix 95555 the number 955551234 comes back whole, but the bare prefix gives
        // nothing. An empty prefix must not count as the start of every number, so the same
        // 955551234 then gives nothing too. 008613800001111 lacks the prefix and is found by its
        // ending, 13800001111, which leads to sip1111.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sip");
        QTest::newRow("prefixed") << "95555" << "955551234" << "955551234";
        QTest::newRow("prefix alone") << "95555" << "95555" << "";
        QTest::newRow("no prefix set") << "" << "955551234" << "";
        QTest::newRow("contact suffix") << "95555" << "008613800001111" << "sip1111";
    }
    void serviceNumbers()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, number);
        QFETCH(QString, sip);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            // The inner block matters: QSettings writes its values out at the latest when it is
            // destroyed, so the file is complete before the folder is handed on.
            QSettings install(folder.filePath("installConfig.ini"), QSettings::IniFormat);
            install.setValue("SERVICE_NUMBER_PREFIX", prefix);
        }
        CustomizedVersion::setInstallFolder(folder.path());
        exec("insert into contacts (name, phone1) values ('Dee', '13800001111')");
        exec("insert into sip_contacts (mobile, sipuri) values ('13800001111', 'sip1111')");
        InstanceMessage facade;
        QCOMPARE(facade.getSipNumber(number), sip);
    }

    void dates_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("validity");
        // January 31 plus one month has no matching day and lands on the last day of February, the
        // 29th in the leap year 2024. The time 24:00 marks the end of that day.
        QTest::newRow("month end") << QDate(2024, 1, 31) << 1 << "2024-02-29 24:00";
        QTest::newRow("same day") << QDate(2024, 3, 5) << 0 << "2024-03-05 24:00";
        QTest::newRow("back a year") << QDate(2024, 3, 5) << -12 << "2023-03-05 24:00";
    }
    void dates()
    {
        QFETCH(QDate, from);
        QFETCH(int, months);
        QFETCH(QString, validity);
        QCOMPARE(InstanceMessage::validityTime(from, months), validity);
        InstanceMessage facade;
        // The facade's version takes text and returns the date alone, hence the first ten
        // characters of the expected value. A date in another layout gives an empty string, not a
        // guess.
        QCOMPARE(facade.getSpecificDate(from.toString("yyyy-MM-dd"), months), validity.left(10));
        QCOMPARE(facade.getSpecificDate("31/01/2024", 1), QString());
    }

    // A cached name is answered bare, later, without asking the server; a callback that is not a
    // function is ignored.
    void cachedNameAnswersAtOnce()
    {
        ContactManager::getInstance()->updateContactRemark("8001", "Known", QString());
        InstanceMessage facade;
        QJSEngine engine;
        // The callback appends to this script array, so a test can see how many answers came as
        // well as what they held.
        engine.globalObject().setProperty("answers", engine.newArray());
        const QJSValue callback = engine.evaluate("(function (c, e, b) { answers.push([c, e, b].join('|')); })");
        facade.getNameFromServer("8001", true, callback);
        facade.getNameFromServer("8001", true, QJSValue(42));
        // Both calls have returned and nothing has been answered yet, so the page's function does
        // not run inside its own call. The joined text below then holds one entry: a second answer
        // would add a comma and another text.
        QCOMPARE(engine.evaluate("answers.length").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(engine.evaluate("answers.join(',')").toString(), QString("00000|ok|Known"), 10000);
    }

    // The contact lists reload whatever the store reported: a contact without a number is kept,
    // but its SIP number has nothing to belong to.
    void addContactReloadsTheLists_data()
    {
        QTest::addColumn<QString>("phones");
        QTest::addColumn<bool>("stored");
        // An empty number list makes addContact return false, yet both rows go through the same
        // checks below: signals sent and "Ida" in both lists.
        QTest::newRow("stored") << "3101;3102" << true;
        QTest::newRow("store failed") << "" << false;
    }
    void addContactReloadsTheLists()
    {
        QFETCH(QString, phones);
        QFETCH(bool, stored);
        InstanceMessage facade;
        facade.initThis();
        // The spies must exist before addContact runs, as a signal sent earlier would not be
        // counted.
        QSignalSpy local(&facade, &InstanceMessage::LocalContactListChanged);
        QSignalSpy pc(&facade, &InstanceMessage::apppcContactsChanged);
        QCOMPARE(facade.addContact("Ida", phones, "sip3101", "1"), stored);
        QTRY_VERIFY_WITH_TIMEOUT(local.count() >= 1, 10000);
        // Checked without a wait of its own, so this signal must have been sent by the time the
        // local one is seen.
        QVERIFY(pc.count() >= 1);
        QCOMPARE(rowZero(facade.getAppContacts(), "name"), QString("Ida"));
        QCOMPARE(rowZero(facade.getLocalContactList(), "name"), QString("Ida"));
    }

    // The server's profile of the number refreshes the stored contact; the contact and call lists
    // are told even when the server knows nothing of it.
    void updateContactAsksTheServer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("nickName");
        QTest::newRow("known") << profileAnswer("13900001111", "Fay", "fay") << "fay";
        // The call passes "fay" in both rows, but here the stored "old" must remain: the nickname
        // comes from the server's answer, not from the argument.
        QTest::newRow("unknown") << QByteArray("{\"success\":true,\"list\":[]}") << "old";
    }
    void updateContactAsksTheServer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, nickName);
        FakeHttpServer server;
        server.setRoute("GET", "/mobile/friends.do", FakeHttpServer::Reply::json(answer));
        QVERIFY(startAppServer(server));
        exec("insert into contacts (id, name, nickName, phone1) values (5, 'Fay', 'old', '13900001111')");
        InstanceMessage facade;
        // The two list signals come from the shared SDK object, not from the facade, so that is
        // where the spies are attached.
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        QSignalSpy contacts(im, &AbstractImSDK::contactListChanged);
        QSignalSpy calls(im, &AbstractImSDK::callrecordListChanged);
        QVERIFY(facade.updateContact("fay", "Fay", "13900001111", QString(), "5"));
        // Counted right after the call with no polling: updateContact has the answer, and has sent
        // each signal exactly once, before it returns.
        QCOMPARE(contacts.count(), 1);
        QCOMPARE(calls.count(), 1);
        QCOMPARE(dbtest::scalar("select nickName from contacts where id = 5").toString(), nickName);
        // Contact 5 is changed in place; a second row for the same number would show here.
        QCOMPARE(dbtest::count("contacts"), 1);
        int lookups = 0;
        for (const FakeHttpServer::Request &r : server.requests()) {
            if (r.path == "/mobile/friends.do") {
                ++lookups;
                QCOMPARE(r.queryItem("phones"), QString("13900001111"));
            }
        }
        // One lookup per update, asked with the contact's own number; a repeated request would
        // raise the count.
        QCOMPARE(lookups, 1);
    }

    // Each change of the call history shows in the facade's call list without the page asking.
    void callListFollowsChanges_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("shown");
        // The new call starts at 12:00 and the seeded one at 10:00, so the list puts 4002 on top,
        // where row 0 is read.
        QTest::newRow("added") << "add" << "phone" << "4002";
        QTest::newRow("connected") << "connected" << "call_statu" << "1";
        QTest::newRow("ended, by number") << "end" << "end_time" << "2026-12-14 10:05:00";
        QTest::newRow("ended, by uuid") << "end2" << "end_time" << "2026-12-14 10:06:00";
        QTest::newRow("seen") << "seen" << "call_statu" << "2";
        QTest::newRow("row deleted") << "delete row" << "phone" << "no row";
        QTest::newRow("number deleted") << "delete number" << "phone" << "no row";
    }
    void callListFollowsChanges()
    {
        QFETCH(QString, operation);
        QFETCH(QString, column);
        QFETCH(QString, shown);
        exec("insert into call_records (name, phone, start_time, end_time, call_statu, uuid) values "
             "('', '4001', '2026-12-14 10:00:00', '2026-12-14 10:00:00', '3', 'u1')");
        InstanceMessage facade;
        facade.initThis();
        // The pointer is taken once and kept through the change, so the reload has to happen in
        // this same model.
        SqlQueryModel *list = facade.getCallrecordList();
        // Proves that initThis() has filled the list already; otherwise a later match could come
        // from the first load and not from the change.
        QCOMPARE(rowZero(list, "call_statu"), QString("3"));
        bool reported = true;
        // The last two branches reach different overloads: 0 is the row in the list, the text is
        // the number.
        if (operation == "add")
            reported = facade.addCallrecord(QString(), "4002", "2026-12-14 12:00:00", QString(), QString(), 3, "u2");
        else if (operation == "connected")
            reported = facade.updateCallrecordConnectedStatu("u1", 1);
        else if (operation == "end")
            reported = facade.updateCallrecordEndTime("4001", "2026-12-14 10:00:00", "2026-12-14 10:05:00");
        else if (operation == "end2")
            reported = facade.updateCallrecordEndTime2("u1", "2026-12-14 10:06:00");
        else if (operation == "seen")
            reported = facade.updateCallrecordStatuunread("4001", 2);
        else if (operation == "delete row")
            reported = facade.delCallRecord(0);
        else
            reported = facade.delCallRecord(QString("4001"));
        QVERIFY(reported);
        // The list reloads after the call returns, so the value is polled. When the record is
        // gone, rowZero gives "no row".
        QTRY_COMPARE_WITH_TIMEOUT(rowZero(list, column), shown, 10000);
    }

    // The call history shows the rows the view gives, in its order, with each number's contact: the
    // first of several in the number index's order, none where the number's ending is another's
    // twice or nobody's; names and numbers of any text.
    void callHistoryIsTheViewGrouped_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("latest");
        const QStringList hostile = dbtest::hostileTexts();
        QTest::newRow("number, two calls of a day") << "13800000001" << 3 << "Zed" << 2 << "2026-12-10 11:00:00";
        QTest::newRow("same number, next day") << "13800000001" << 1 << "Zed" << 1 << "2026-12-11 08:00:00";
        // Both Amy's 13800000002 and Bea's 0000002 fit the call. In text order 0000002 comes
        // first, so Bea is shown.
        QTest::newRow("several contacts") << "13800000002" << 0 << "Bea" << 1 << "2026-12-10 10:00:00";
        QTest::newRow("second number, hostile name") << "7001" << 2 << hostile.at(3) << 1 << "2026-12-09 10:00:00";
        // Contact 5 also has a name, but a nickname that is not empty is shown in its place. The
        // number matched is in phone4.
        QTest::newRow("fourth number, nickname") << "8004" << 1 << hostile.at(0) << 1 << "2026-12-09 11:00:00";
        QTest::newRow("SIP address") << "81006" << 3 << "Sip" << 1 << "2026-12-09 12:00:00";
        // 1313 ends in 13 with another 13 directly before it, which leaves the call without a
        // contact; 9913 in the next row ends in it once and gets the name.
        QTest::newRow("ending twice") << "1313" << 0 << "" << 1 << "2026-12-09 13:00:00";
        QTest::newRow("ending once") << "9913" << 1 << "Thirteen" << 1 << "2026-12-09 14:00:00";
        QTest::newRow("unknown") << "4999" << 2 << "" << 1 << "2026-12-09 15:00:00";
        QTest::newRow("hostile number") << hostile.at(3) << 0 << "" << 1 << "2026-12-09 16:00:00";
        QTest::newRow("long number") << hostile.at(4) << 3 << "" << 1 << "2026-12-09 17:00:00";
    }
    void callHistoryIsTheViewGrouped()
    {
        QFETCH(QString, phone);
        QFETCH(int, state);
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(QString, latest);
        seedCallHistory();
        InstanceMessage facade;
        facade.initThis();
        SqlQueryModel *list = facade.getCallrecordList();
        const QVector<QSqlRecord> view = DataBase::execQuery(kHistoryFromTheView);
        // The seed makes 71 groups, so 50 shows that the limit really cuts. With fewer groups, a
        // list without a limit would pass as well.
        QCOMPARE(view.size(), 50);
        QCOMPARE(list->rowCount(), view.size());
        QCOMPARE(list->record().count(), view.first().count());
        int found = -1;
        for (int row = 0; row < view.size(); ++row) {
            for (int column = 0; column < view[row].count(); ++column) {
                const QString field = view[row].fieldName(column);
                QCOMPARE(list->record().fieldName(column), field);
                const QVariant shown = list->get(row, field);
                QVERIFY2(shown.isNull() == view[row].value(column).isNull(), qPrintable(field));
                QCOMPARE(shown.toString(), view[row].value(column).toString());
            }
            // The number alone is not enough: 13800000001 has one line with state 3 and another
            // with state 1.
            if (list->get(row, "phone").toString() == phone && list->get(row, "call_statu").toInt() == state)
                found = row;
        }
        QVERIFY(found >= 0);
        QCOMPARE(list->get(found, "name_contact").toString(), name);
        // A call without a contact must have NULL as its contact name, not an empty text, which
        // the comparison above would accept.
        QCOMPARE(list->get(found, "name_contact").isNull(), name.isEmpty());
        QCOMPARE(list->get(found, "count").toInt(), count);
        // The column has no alias in the query, so its name is the expression itself.
        QCOMPARE(list->get(found, "max(start_time)").toString(), latest);
        if (phone == "81006")
            QCOMPARE(list->get(found, "sip").toString(), QString("1006"));
    }

    // The call-page search and the dial pad's numbers no contact holds show the rows the view gives.
    void callSearchesAreTheViewsRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("records");
        const QStringList hostile = dbtest::hostileTexts();
        QTest::newRow("digit of many numbers") << "5" << 50;
        // The six groups are 13800000001 in states 3 and 1, 13800000002, 1313, 9913 and the older
        // 5550013.
        QTest::newRow("ending of several") << "13" << 6;
        QTest::newRow("SIP address") << "1006" << 1;
        // Without escaping, the percent sign would match any text and the result would fill up to
        // the limit of 50.
        QTest::newRow("percent sign, in a name") << "%" << 1;
        QTest::newRow("hostile number") << hostile.at(3) << 1;
        QTest::newRow("long number") << hostile.at(4).left(3) << 1;
    }
    void callSearchesAreTheViewsRows()
    {
        QFETCH(QString, text);
        QFETCH(int, records);
        seedCallHistory();
        InstanceMessage facade;
        const QString pattern = InstanceMessage::escapeLikeText(text);
        // The facade gets the text as typed, while the comparison query needs the pattern escaped
        // beforehand, as its statement names the backslash as the escape character.
        facade.getSearchRecordList(text);
        const QVector<QSqlRecord> found = DataBase::execQuery(kRecordSearchFromTheView, {pattern, pattern});
        QCOMPARE(found.size(), records);
        compareRows(facade.getSearchLocalRecordList(), found);
        // A failed check inside compareRows ends that helper only, so the test has to stop itself
        // before it goes on to the dial pad.
        if (QTest::currentTestFailed())
            return;
        facade.setSearchPhone(text);
        // The dial pad's list is read in the background; comparing before isReading() turns false
        // could see the rows from before the search.
        QVERIFY(QTest::qWaitFor([&] { return !facade.getMatchInputContactList()->isReading(); }, 60000));
        QVariantList values;
        // One value for each of the seven placeholders in kDialPadFromTheView.
        for (int i = 0; i < 7; ++i)
            values << pattern;
        compareRows(facade.getMatchInputContactList(), DataBase::execQuery(kDialPadFromTheView, values));
    }

    // The history, the call-page search and the dial pad read the contacts once for all the calls
    // they show, never once for each call (a correlated scan of the contacts made them quadratic).
    void callListsReadContactsOnce()
    {
        seedCallHistory();
        InstanceMessage facade;
        facade.initThis();
        facade.getSearchRecordList("13");
        facade.setSearchPhone("13");
        QVERIFY(QTest::qWaitFor([&] { return !facade.getMatchInputContactList()->isReading(); }, 60000));
        for (SqlQueryModel *list :
             {facade.getCallrecordList(), facade.getSearchLocalRecordList(), facade.getMatchInputContactList()}) {
            QHash<int, QSqlRecord> steps;
            // SQLite gives one row per step: its id in column 0, its parent's id in column 1 and
            // the description in column 3. Keyed by id, the steps can be followed upwards.
            for (const QSqlRecord &step :
                 DataBase::execQuery("explain query plan " + list->statement(), list->boundValues()))
                steps.insert(step.value(0).toInt(), step);
            QVERIFY(!steps.isEmpty());
            int contactScans = 0;
            for (const QSqlRecord &step : steps) {
                const QString detail = step.value(3).toString();
                // Looks at full passes over the contacts only; a lookup through an index is
                // described as SEARCH and is skipped.
                if (!detail.startsWith("SCAN contacts"))
                    continue;
                ++contactScans;
                // The nearest step that runs it again and again, or once for all.
                QString around;
                // Climbs from the scan towards the root and stops at the first step that decides
                // how often it runs. A scan inside a MATERIALIZE step runs once even if a
                // correlated step lies further up. The climb ends at the top, where the parent's
                // id belongs to no step.
                for (int parent = step.value(1).toInt(); steps.contains(parent) && around.isEmpty();
                     parent = steps[parent].value(1).toInt()) {
                    const QString above = steps[parent].value(3).toString();
                    if (above.startsWith("CORRELATED") || above.startsWith("MATERIALIZE"))
                        around = above;
                }
                QVERIFY2(!around.startsWith("CORRELATED"), qPrintable(list->statement().left(60) + ": " + detail));
            }
            // At least one scan must have been judged. Otherwise a change in the plan's wording
            // would let the check above pass without testing anything.
            QVERIFY(contactScans > 0);
        }
    }

    // A change reported just before the page goes leaves a reload posted behind the facade; it finds
    // the facade and its lists gone (the sanitizer builds see any use of the freed list).
    void callListReloadAfterTheFacadeWent()
    {
        // Held by pointer so that the facade can be destroyed in the middle of the test, between
        // the change and the delivery of the events it posted.
        auto facade = std::make_unique<InstanceMessage>();
        facade->initThis();
        QVERIFY(facade->addCallrecord(QString(), "4003", "2026-12-14 12:00:00", QString(), QString(), 3, "u3"));
        facade.reset();
        // Delivers what was queued while the facade was alive. Doing this before reset() would run
        // the reload on living lists and test nothing.
        QCoreApplication::sendPostedEvents();
        // The record is still stored: the facade's end drops the reload, not the write.
        QCOMPARE(dbtest::count("call_records"), 1);
    }

    // The entry takes the cached name of the address, or the address itself; texts are stored as
    // they were typed.
    void calendarEntries_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("cached name") << "8101" << "Gus";
        QTest::newRow("not cached") << "8102" << "8102";
    }
    void calendarEntries()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        const QString title = dbtest::hostileTexts().at(0);
        const QString describe = dbtest::hostileTexts().at(3);
        InstanceMessage facade;
        facade.initThis();
        ContactManager::getInstance()->updateContactRemark("8101", "Gus", QString());
        SqlQueryModel *list = facade.getcalendarList();
        QVERIFY(facade.addTomyCalendar(address, title, "meeting", "09:00", "10:00", "2026-12-15", "09:00", describe));
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, 10000);
        QCOMPARE(list->get(0, "name").toString(), name);
        QCOMPARE(list->get(0, "address").toString(), address);
        QCOMPARE(list->get(0, "title").toString(), title);
        QCOMPARE(list->get(0, "describe").toString(), describe);
        const QString uuid = list->get(0, "uuid").toString();
        // A uuid without braces: 32 hexadecimal digits and four hyphens. With braces it would have
        // 38 characters.
        QCOMPARE(uuid.size(), 36);
        // Returns true although no entry has this uuid, so the result does not tell whether
        // something was deleted; the count does.
        QVERIFY(facade.deleteOfmyCalendar("x' or '1'='1"));
        QCOMPARE(dbtest::count("myCalendar"), 1);
        QVERIFY(facade.deleteOfmyCalendar(uuid));
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 0, 10000);
    }

    // Not looking locally, the page hears the server's answer even for a cached number.
    void nameFromTheServer_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("answer");
        const QJsonObject user {{"user", QJsonObject {{"name", "Zhang"}, {"nickName", "zz"}, {"phone", "8201"}}}};
        // The server also sends the phone, but the page receives just name and nickName, as
        // indented JSON after the code and the message.
        QTest::newRow("found") << FakeHttpServer::Reply::json(QJsonDocument(user).toJson())
                               << "00000|ok|{\n    \"name\": \"Zhang\",\n    \"nickName\": \"zz\"\n}\n";
        // An HTTP error still reaches the callback, with its own code and an empty body, so the
        // page is not left waiting.
        QTest::newRow("not found") << FakeHttpServer::Reply::withStatus(404) << "99999|Other errors|";
    }
    void nameFromTheServer()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, answer);
        FakeHttpServer server;
        server.setRoute("GET", "/mobile/getPhoneUserSimpleInfo.do", reply);
        QVERIFY(startAppServer(server));
        // Puts a different name in the cache, so an answer taken from there would read "Cached"
        // and not match either row.
        ContactManager::getInstance()->updateContactRemark("8201", "Cached", QString());
        InstanceMessage facade;
        QJSEngine engine;
        engine.globalObject().setProperty("answers", engine.newArray());
        facade.getNameFromServer("8201", false,
                                 engine.evaluate("(function (c, e, b) { answers.push([c, e, b].join('|')); })"));
        QTRY_COMPARE_WITH_TIMEOUT(engine.evaluate("answers.length").toInt(), 1, 30000);
        QCOMPARE(engine.evaluate("answers[0]").toString(), answer);
        QStringList asked;
        for (const FakeHttpServer::Request &r : server.requests())
            if (r.path == "/mobile/getPhoneUserSimpleInfo.do")
                asked << r.queryItem("phone");
        // Exactly one request, for the number asked; a retry after the 404 would add a second
        // entry.
        QCOMPARE(asked, QStringList {"8201"});
    }

    void userNameComparesTheFirstNumberOnly()
    {
        exec("insert into contacts (name, phone1, phone2) values ('Eve', '9001', '9002')");
        InstanceMessage facade;
        facade.initThis();
        // getUserName is checked against contacts loaded into this list, so the query has to run
        // before the lookups.
        facade.getContactList()->setQuery("select * from contacts");
        QCOMPARE(facade.getUserName("9001"), QString("Eve"));
        // 9002 is stored as Eve's second number and still gives an empty name.
        QCOMPARE(facade.getUserName("9002"), QString());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so moc's output has to be included after it for
// the program to link.
FD_DATABASE_TEST_MAIN(TestInstanceMessageContacts)
#include "tst_instancemessagecontacts.moc"
