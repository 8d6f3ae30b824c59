// The conversation list and the searches over it give the rows, columns and order of the statements
// that aggregated every message at each refresh (kept below as the oracle), over seeded random
// histories with and without two newest messages in the same second.

#include "ChatHistory.h"

#include "message/instancemessage.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSqlError>
#include <QtTest>

#include <memory>

using namespace dbtest;

namespace {

// Grows a random history for 1200 steps and at each 150th compares nine lists of the facade with
// oracle statements, most of them built from these constants. compareLists() copies the lists to
// text with shown(), then opens a transaction, deletes the messages that leave the oracle
// ambiguous, runs each oracle through selected() and rolls back, so the history goes on untouched.
// Both helpers put the column names in the first entry, so one comparison covers columns, rows and
// order.
const char kOldLatestOrdered[]
    = "(select at_status,sms_Status,topchat,groupid,  sms_address,real_address, unread_count,sms_flag, sms_text,"
      "grouptalk,simcardID, sms_send_date, max(sms_deliver_date) from sms_group sg   join sms_messages sm  on "
      "sg.groupid=sm.group_id group by sg.groupid  order by sg.topchat desc, sms_deliver_date desc ,sm.message_id "
      "desc limit 50)t1";
// Lacks the message_id tie-break of kOldLatestOrdered; the name searches use this one, the
// conversation list and the member search the other. In both, SQLite takes the bare columns beside
// max() from a row that holds the maximum, so a conversation appears with its newest message's
// text and flags.
const char kOldLatest[]
    = "(select at_status,sms_Status,topchat,groupid,  sms_address,real_address, unread_count,sms_flag, sms_text,"
      "grouptalk,simcardID, sms_send_date, max(sms_deliver_date) from sms_group sg   join sms_messages sm  on "
      "sg.groupid=sm.group_id group by sg.groupid  order by sg.topchat desc , sms_deliver_date desc limit 50)t1";

// Opens parentheses that kOldListTail closes, so the pieces fit in one order: head, latest,
// middle, the optional notice filter, tail. A conversation with no grouptalk row gets type 0 and
// active 1 and so passes the tail's type test.
const char kOldListHead[] = "select * from(select * from (select t1.*,coalesce(gt.name,'') as group_name,gt.pic_path,"
                            "coalesce(gt.type,0) as type,coalesce(gt.active,1) as active from ";
const char kOldListMiddle[] = "  left join grouptalk gt on t1.sms_address=gt.url_id ";
// Applies outside the limit of 50: when the notice conversation is among those 50, 49 remain and
// no 51st moves up.
const char kOldListNoticeFilter[] = " where t1.sms_address !=?";
const char kOldListTail[]
    = ")t2  left join (select * from (select nickName,phone1 from contacts )a1)t3 on t3.phone1=t2.sms_address)t4 "
      "left join (select coalesce(remark,''),name,id from friend_list )fl on fl.id=t4.sms_address where type=0 or "
      "type=1";

// The searches, with their patterns bound as the program binds them.
const char kContains[] = "('%' || ? || '%') escape '\\'";

// Each pattern put in for %1 brings one ? with it, and one arg() call fills every %1, so model 0
// needs the text bound four times and the other two once.
QString oldNameSearch(int model)
{
    const QString like = QLatin1String(kContains);
    switch (model) {
    case 0:
        // The room's name goes out as group_name here, which leaves name in the filter to mean the
        // contact's; in the next case name is the room's.
        return QStringLiteral("select * from (select t1.*,gt.name as group_name,gt.pic_path,coalesce(gt.type,0) as "
                              "type,coalesce(gt.active,1) as active from ")
            + kOldLatest
            + QStringLiteral("  left join grouptalk gt on t1.sms_address=gt.url_id)t2  left join (select * from(select * "
                             "from (select name,nickName,phone1 from contacts )a1 left join (select remark,id from "
                             "friend_list )a2 on a2.id =a1.phone1)a3)t3  on t3.phone1=t2.sms_address where grouptalk!=1 "
                             "and type=0 and ( name like %1 or nickName like %1 or remark like %1 or sms_address like "
                             "%1) ")
                  .arg(like);
    case 1:
        return QStringLiteral("select * from (select t1.*,gt.name,gt.pic_path,coalesce(gt.type,0) as type,"
                              "coalesce(gt.active,1) as active from ")
            + kOldLatest
            + QStringLiteral("  left join grouptalk gt on t1.sms_address=gt.url_id)t2  where grouptalk ==1 and type=0 "
                             "and (name like %1) ")
                  .arg(like);
    default:
        return QStringLiteral("select * from (select t1.*,gt.name,gt.url_id,gt.meeting_id,gt.pic_path,"
                              "coalesce(gt.type,0) as type,coalesce(gt.active,1) as active from ")
            + kOldLatest
            + QStringLiteral("  left join grouptalk gt on t1.sms_address=gt.url_id)t2  where grouptalk ==1 and type=0 "
                             "and (meeting_id like %1) ")
                  .arg(like);
    }
}

// Gives one row for each matching member, so a room with two matches comes twice; the where clause
// also drops conversations for which the left join found no member. The text is bound twice, for
// member_url_id and for name.
QString oldMemberSearch()
{
    return QStringLiteral("select * FROM (SELECT * from (select * from (select t1.*,gt.name as group_name,gt.pic_path,"
                          "coalesce(gt.type,0) as type,coalesce(gt.active,1) as active from ")
        + kOldLatestOrdered
        + QStringLiteral(" left join grouptalk gt on t1.sms_address=gt.url_id)t2 where (type=0 or type=1) and "
                         "grouptalk=1)b1 LEFT JOIN (select * FROM (SELECT  * FROM contact_grouptalk cg left join "
                         "(select name,nickName,phone1 from contacts) ct on cg.member_url_id = ct.phone1) cg_ct left "
                         "join (select * FROM grouptalk) g on cg_ct.room_url_full = g.url_full ) b2  ON b1.sms_address "
                         "= b2.url_id) WHERE member_url_id like %1 OR name like %1")
              .arg(QLatin1String(kContains));
}

QString cell(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("NULL") : value.toString();
}

QStringList shown(SqlQueryModel *model)
{
    QStringList rows;
    QStringList names;
    for (int column = 0; column < model->record().count(); ++column)
        names << model->record().fieldName(column);
    rows << names.join('|');
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < names.size(); ++column)
            values << cell(model->data(model->index(row, column), Qt::DisplayRole));
        rows << values.join('|');
    }
    return rows;
}

// A statement that fails comes back as one entry with the error, so a broken oracle fails the
// comparison instead of passing for an empty list. The query has to see the uncommitted deletion
// of compareLists(), hence the queue's own connection.
QStringList selected(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(DatabaseQueue2::instance(false)->connectionName()));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return {"failed: " + query.lastError().text()};
    QStringList rows;
    QStringList names;
    for (int column = 0; column < query.record().count(); ++column)
        names << query.record().fieldName(column);
    rows << names.join('|');
    while (query.next()) {
        QStringList row;
        for (int column = 0; column < names.size(); ++column)
            row << cell(query.value(column));
        rows << row.join('|');
    }
    return rows;
}

// Rooms of both types with names and meeting ids, members, contacts and friends for the joins and
// the searches to find.
void fillDirectory()
{
    // Room 4 alone has type 1: the conversation list and the member search accept it, the name
    // searches, which ask for type 0, do not. Meeting ids run from 701 to 704.
    for (int index = 1; index <= 4; ++index) {
        DataBase::execSql("insert into grouptalk (url_id, url_full, name, type, meeting_id, active) values (?, ?, ?, ?, "
                          "?, 1)",
                          {ChatHistory::address(index), ChatHistory::address(index) + "@x", QString("Room %1").arg(index),
                           index == 4 ? 1 : 0, 700 + index});
        // Rooms 1 to 4 get addresses 6 to 9 as their single members. room_url_full must equal the
        // room's url_full, suffix included, or the member search joins nothing.
        DataBase::execSql("insert into contact_grouptalk (room_url_full, member_url_full, member_url_id, member_name, "
                          "active) values (?, ?, ?, 'm', 1)",
                          {ChatHistory::address(index) + "@x", ChatHistory::address(5 + index) + "@x",
                           ChatHistory::address(5 + index)});
    }
    // As far as Addresses reaches, contacts fall on 5, 8, 11 and so on and friends on the address
    // after each, which leaves 7, 10 and so on in neither table, so the joins meet both found and
    // missing rows.
    for (int index = 5; index < ChatHistory::Addresses; index += 3) {
        DataBase::execSql("insert into contacts (name, nickName, phone1) values (?, ?, ?)",
                          {QString("Name %1").arg(index), QString("Nick %1").arg(index), ChatHistory::address(index)});
        DataBase::execSql("insert into friend_list (account, id, name, remark, accepted) values (?, ?, ?, ?, 1)",
                          {ChatHistory::address(index + 1), ChatHistory::address(index + 1),
                           QString("Friend %1").arg(index), QString("Remark %1").arg(index)});
    }
}

} // namespace

class TestConversationLists : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    // Declared after the engine, so it is destroyed first in any case; m_facade only points into
    // it and dangles once cleanupTestCase() resets it.
    std::unique_ptr<QObject> m_object;
    InstanceMessage *m_facade = nullptr;

    // Every list as the facade shows it, then every oracle statement on the same file with the
    // newest messages made unique: of messages of one conversation in the same second only the
    // last stored stays, which is the one the program shows; the oracle leaves that choice open.
    void compareLists(const QString &where)
    {
        struct Search
        {
            QString name;
            QStringList rows;
            QString oracle;
            QString text;
        };
        QVector<Search> searches;
        m_facade->reloadGroupList();
        QString list = QLatin1String(kOldListHead) + kOldLatestOrdered + kOldListMiddle;
        QVariantList listValues;
        if (!SoftPhoneManager::instance()->showNoticeCenter()) {
            list += QLatin1String(kOldListNoticeFilter);
            listValues << QStringLiteral("00000000");
        }
        list += QLatin1String(kOldListTail);
        searches.append({"conversations", shown(m_facade->getGourpList()), list, QString()});
        // The empty text makes the pattern '%%', which matches any value but null; "1" finds, for
        // instance, Room 1 and meeting 701.
        for (const QString &text : {QStringLiteral(""), QStringLiteral("1")}) {
            m_facade->getSearchNameOfList(text, 0);
            searches.append({"names " + text, shown(m_facade->getSearchNameOfmsgList()), oldNameSearch(0), text});
            m_facade->getSearchNameOfList(text, 1);
            searches.append({"rooms " + text, shown(m_facade->getSearchNameOfmsgLists()), oldNameSearch(1), text});
            m_facade->getSearchNameOfList(text, 2);
            searches.append({"meetings " + text, shown(m_facade->getSearchNameOfmsgListss()), oldNameSearch(2), text});
            m_facade->getSearchMemberOfMsgList(text);
            searches.append({"members " + text, shown(m_facade->getSearcMemberOfMsgLists()), oldMemberSearch(), text});
        }

        QVERIFY(DataBase::execSql("BEGIN"));
        // With messages 7, 8 and 9 of a conversation in one second, 7 and 8 go and 9 stays,
        // whatever order the rows are visited in, since nothing later matches 9.
        DataBase::execSql("delete from sms_messages where exists (select 1 from sms_messages later where "
                          "later.group_id=sms_messages.group_id and later.sms_deliver_date=sms_messages.sms_deliver_date "
                          "and later.message_id>sms_messages.message_id)");
        for (const Search &search : searches) {
            QVariantList values = search.name == "conversations" ? listValues : QVariantList();
            // Tops the values up to the number of ? in the statement: four texts for names, two
            // for members, one for rooms and meetings, none for the conversations, whose filter
            // brings its own value.
            for (int i = search.oracle.count('?') - int(values.size()); i > 0; --i)
                values << search.text;
            const QStringList expected = selected(search.oracle, values);
            if (search.rows == expected)
                continue;
            // QFAIL returns at once, so the transaction has to end before it or later statements
            // would run inside it.
            DataBase::execSql("ROLLBACK");
            int row = 0;
            // Entry 0 is the header, so a mismatch there means different columns or a failed
            // oracle. When one side is merely longer, the loop stops past the shorter one's end,
            // where value() gives an empty string.
            while (row < search.rows.size() && row < expected.size() && search.rows.at(row) == expected.at(row))
                ++row;
            QFAIL(qPrintable(QString("%1, %2: %3 rows shown, %4 expected; row %5 shown %6, expected %7")
                                 .arg(where, search.name)
                                 .arg(search.rows.size() - 1)
                                 .arg(expected.size() - 1)
                                 .arg(row)
                                 .arg(search.rows.value(row), expected.value(row))));
        }
        QVERIFY(DataBase::execSql("ROLLBACK"));
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("default.debug=false");
        SoftPhoneManager::registerqmlType();
        QQmlComponent component(&m_engine);
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\nInstanceMessage {}", QUrl());
        m_object.reset(component.create());
        QVERIFY2(m_object, qPrintable(component.errorString()));
        m_facade = qobject_cast<InstanceMessage *>(m_object.get());
    }

    void cleanupTestCase() { m_object.reset(); }

    void sameRowsAsTheAggregatingStatements_data()
    {
        QTest::addColumn<bool>("ties");
        QTest::newRow("ties") << true;
        QTest::newRow("no ties") << false;
    }

    void sameRowsAsTheAggregatingStatements()
    {
        QFETCH(bool, ties);
        bool given = false;
        // The flag decides, not the value, so a seed of 0 is usable; an unset or non-numeric
        // variable leads to a random seed, which the failure message reports for a rerun.
        quint32 seed = qEnvironmentVariable("FD_HISTORY_SEED").toUInt(&given);
        if (!given)
            seed = QRandomGenerator::global()->generate();
        freshUser();
        m_facade->initThis();
        ChatHistory::listRooms();
        fillDirectory();
        ChatHistory history(seed, ties);
        for (int step = 1; step <= 1200; ++step) {
            const QString what = history.step();
            if (step % 150 == 0)
                compareLists(QString("seed %1 (FD_HISTORY_SEED), step %2 (%3)").arg(seed).arg(step).arg(what));
            // A failed check inside compareLists() returns only from that function; without this
            // test the loop would go on to the next step.
            if (QTest::currentTestFailed())
                return;
        }
        // The histories did what they are for: more conversations than the list shows, and (with
        // ties) conversations whose newest messages share their second.
        QVERIFY(count("sms_group") > 50);
        // Counts conversations with more than one message at their latest second. The comparison
        // below works both ways: the run without ties must end with none.
        const int tied = scalar("select count(*) from sms_group sg where (select count(*) from sms_messages a where "
                                "a.group_id=sg.groupid and a.sms_deliver_date=(select max(sms_deliver_date) from "
                                "sms_messages b where b.group_id=sg.groupid)) > 1")
                             .toInt();
        QCOMPARE(tied > 0, ties);
    }
};

FD_DATABASE_TEST_MAIN(TestConversationLists)
#include "tst_conversationlists.moc"
