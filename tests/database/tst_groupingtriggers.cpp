// The triggers that file messages under their conversations: the program's forms give the rows that
// the forms of the first schema gave (kept below as the oracle), and files made with those forms get
// the program's at their next connection with every row unchanged.

#include "ChatHistory.h"

#include "database/GroupingTriggers.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

using namespace dbtest;

namespace {

// The first schema's forms: the template's four, and the read-message pair as the upgrade to 622
// re-created it (revoked messages grouped too). Each asked for the address's conversation with a
// grouped select over all its messages.
const char kOldInsertReaded[] = R"(CREATE TRIGGER insertgroupforinsertreaded AFTER INSERT ON sms_messages
    WHEN (new.sms_flag=1 OR new.sms_flag=12 OR new.sms_flag=11) AND new.group_id IS NULL
     AND (SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL) IS NULL
BEGIN
    INSERT INTO sms_group (newest_message,message_count) VALUES (new.message_id,1);
    UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE newest_message=new.message_id)
        WHERE message_id=new.message_id AND group_id IS NULL;
END)";

const char kOldUpdateReaded[] = R"(CREATE TRIGGER updategroupforinsertreaded AFTER INSERT ON sms_messages
    WHEN (new.sms_flag=1 OR new.sms_flag=12 OR new.sms_flag=11) AND new.group_id IS NULL
     AND (SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id)) IS NOT NULL
BEGIN
    UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE sms_address=new.sms_address
                                         ORDER BY sms_send_date DESC, message_id DESC LIMIT 1)
        WHERE groupid=(SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id));
    UPDATE sms_messages SET group_id=(SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id))
        WHERE message_id=new.message_id;
END)";

const char kOldInsertUnread[] = R"(CREATE TRIGGER insertgroupforinsertunread AFTER INSERT ON sms_messages
    WHEN new.sms_flag=0 AND new.group_id IS NULL
     AND (SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL) IS NULL
BEGIN
    INSERT INTO sms_group (newest_message,message_count,unread_count) VALUES (new.message_id,1,
        CASE WHEN new.simcardID=9 OR new.sms_address IN (SELECT url_id FROM grouptalk_old_20211026181816 WHERE type=1) THEN 0 ELSE 1 END);
    UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE newest_message=new.message_id)
        WHERE message_id=new.message_id AND group_id IS NULL;
END)";

const char kOldUpdateUnread[] = R"(CREATE TRIGGER updategroupforinsert AFTER INSERT ON sms_messages
    WHEN new.sms_flag=0 AND new.group_id IS NULL
     AND (SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL) IS NOT NULL
BEGIN
    UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE sms_address=new.sms_address
                                         ORDER BY sms_send_date DESC, message_id DESC LIMIT 1),
                         unread_count=unread_count + CASE WHEN new.simcardID=9 OR new.sms_address IN (SELECT url_id FROM grouptalk_old_20211026181816 WHERE type=1) THEN 0 ELSE 1 END
        WHERE groupid=(SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id));
    UPDATE sms_messages SET group_id=(SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id))
        WHERE message_id=new.message_id;
END)";

const char kUpgradeReadedCondition[]
    = "(new.sms_flag=1 OR new.sms_flag=2 OR new.sms_flag=12 OR new.sms_flag=11) AND new.group_id IS NULL";
const char kUpgradeEarlierGroup[] = "(SELECT group_id FROM sms_messages WHERE sms_address=new.sms_address AND "
                                    "message_id!=new.message_id AND group_id IS NOT NULL GROUP BY(group_id))";

QStringList oldForms(bool withRevoked)
{
    if (!withRevoked)
        return {kOldInsertReaded, kOldUpdateReaded, kOldInsertUnread, kOldUpdateUnread};
    const QString insertReaded
        = QString("CREATE TRIGGER insertgroupforinsertreaded AFTER INSERT ON sms_messages WHEN %1 AND %2 IS NULL "
                  "BEGIN INSERT INTO sms_group (newest_message,message_count) VALUES (new.message_id,1); "
                  "UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE "
                  "newest_message=new.message_id) WHERE message_id=new.message_id AND group_id IS NULL; END")
              .arg(kUpgradeReadedCondition, kUpgradeEarlierGroup);
    const QString updateReaded
        = QString("CREATE TRIGGER updategroupforinsertreaded AFTER INSERT ON sms_messages WHEN %1 AND %2 IS NOT "
                  "NULL BEGIN UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE "
                  "sms_address=new.sms_address ORDER BY sms_send_date DESC, message_id DESC LIMIT 1) "
                  "WHERE groupid=%2; UPDATE sms_messages SET group_id=%2 WHERE message_id=new.message_id; END")
              .arg(kUpgradeReadedCondition, kUpgradeEarlierGroup);
    return {insertReaded, updateReaded, kOldInsertUnread, kOldUpdateUnread};
}

QStringList programForms(bool withRevoked)
{
    return {GroupingTriggers::insertReaded(withRevoked), GroupingTriggers::updateReaded(withRevoked),
            GroupingTriggers::insertUnread(), GroupingTriggers::updateUnread()};
}

void installTriggers(const QStringList &forms)
{
    for (const QString &name : GroupingTriggers::names())
        QVERIFY(DataBase::execSql("DROP TRIGGER IF EXISTS " + name));
    for (const QString &form : forms)
        QVERIFY(DataBase::execSql(form));
}

QString comparable(const QString &sql)
{
    return sql.simplified().remove(' ').toLower();
}

QStringList storedForms(const QString &connection)
{
    QStringList forms;
    for (const QString &name : GroupingTriggers::names()) {
        QSqlQuery query(QSqlDatabase::database(connection));
        query.prepare("select sql from sqlite_master where type='trigger' and name=?");
        query.addBindValue(name);
        forms << (query.exec() && query.next() ? comparable(query.value(0).toString()) : QString());
    }
    return forms;
}

QStringList comparableForms(const QStringList &forms)
{
    QStringList result;
    for (const QString &form : forms)
        result << comparable(form);
    return result;
}

// Every row of every table of the file, read on a connection of its own.
QStringList dumpFile(const QString &path)
{
    QStringList dump;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (!db.open())
            return {"not opened: " + db.lastError().text()};
        QSqlQuery tables(db);
        tables.exec("select name from sqlite_master where type='table' order by name");
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        for (const QString &table : names) {
            QSqlQuery rows(db);
            rows.exec(QString("select * from \"%1\" order by rowid").arg(table));
            while (rows.next()) {
                QStringList values;
                for (int i = 0; i < rows.record().count(); ++i)
                    values << QString("%1:%2").arg(rows.value(i).typeName(), rows.value(i).toString());
                dump << table + "|" + values.join('|');
            }
        }
        dump << storedForms(name);
    }
    QSqlDatabase::removeDatabase(name);
    return dump;
}

quint32 historySeed()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariable("FD_HISTORY_SEED").toUInt(&given);
    return given ? seed : QRandomGenerator::global()->generate();
}

} // namespace

class TestGroupingTriggers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every statement of a few thousand steps would be logged.
        QLoggingCategory::setFilterRules("default.debug=false");
    }

    // The same history, step by step, on a file with the old forms and on one with the program's.
    void sameRowsAsTheOldForms_data()
    {
        QTest::addColumn<bool>("withRevoked");
        QTest::addColumn<bool>("ties");
        QTest::newRow("upgraded statuses, ties") << true << true;
        QTest::newRow("upgraded statuses, no ties") << true << false;
        QTest::newRow("template statuses, ties") << false << true;
    }

    void sameRowsAsTheOldForms()
    {
        QFETCH(bool, withRevoked);
        QFETCH(bool, ties);
        const quint32 seed = historySeed();
        constexpr int Steps = 2000;

        // Every conversation after every step, with the messages a step writes; every message at
        // every hundredth step and the last.
        const auto wholeAt = [](int i) { return (i + 1) % 100 == 0 || i + 1 == Steps; };
        // Both files belong to one user, so that the user's own messages are the same rows.
        const QString own = QStringLiteral("2000000%1%2").arg(withRevoked ? 1 : 0).arg(ties ? 1 : 0);
        QVector<QByteArray> expected;
        const QString folder = signIn(own);
        installTriggers(oldForms(withRevoked));
        ChatHistory::listRooms();
        ChatHistory oracle(seed, ties);
        for (int i = 0; i < Steps; ++i) {
            oracle.step();
            expected << ChatHistory::conversationsHash(wholeAt(i));
        }
        QVERIFY(count("sms_group") > 20);

        DatabaseQueue2::instance(false)->stop();
        for (const QString &file : {"/phone.sqlite", "/dbversion.ini"})
            QVERIFY(QFile::remove(folder + file));
        signIn(own);
        installTriggers(programForms(withRevoked));
        ChatHistory::listRooms();
        ChatHistory program(seed, ties);
        for (int i = 0; i < Steps; ++i) {
            const QString what = program.step();
            QVERIFY2(ChatHistory::conversationsHash(wholeAt(i)) == expected.at(i),
                     qPrintable(QString("seed %1 (FD_HISTORY_SEED), step %2: %3").arg(seed).arg(i + 1).arg(what)));
        }
    }

    // The template carries the program's forms, so a fresh copy is not rewritten at its connection;
    // the upgrade writes the program's forms of the upgraded statuses.
    void templateAndUpgradeWriteTheProgramForms()
    {
        const QString folder = signIn("20000000430", false);
        DatabaseQueue2::instance(false)->stop();
        QStringList dump = dumpFile(folder + "/phone.sqlite");
        QCOMPARE(dump.mid(dump.size() - 4), comparableForms(programForms(false)));

        signIn("20000000430");
        DatabaseQueue2::instance(false)->stop();
        dump = dumpFile(folder + "/phone.sqlite");
        QCOMPARE(dump.mid(dump.size() - 4), comparableForms(programForms(true)));
        DatabaseQueue2::instance(true);
    }

    // A file made with the old forms and 10k messages gets the program's forms when it is opened,
    // with every row of every table as it was; the statuses it groups stay those of its version.
    void oldFileGetsTheProgramForms_data()
    {
        QTest::addColumn<bool>("withRevoked");
        QTest::newRow("upgraded") << true;
        QTest::newRow("template") << false;
    }

    void oldFileGetsTheProgramForms()
    {
        QFETCH(bool, withRevoked);
        const QString folder = signIn(withRevoked ? "20000000431" : "20000000432");
        installTriggers(oldForms(withRevoked));
        ChatHistory::listRooms();
        // Most of the history in one statement, filed as the triggers would have filed it; the rest
        // through the store and the old forms.
        QVERIFY(DataBase::execSql(
            "insert into sms_group (groupid, newest_message, unread_count) select i, null, i % 3 from (with "
            "recursive n(i) as (select 1 union all select i + 1 from n where i < 40) select i from n)"));
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_send_date, sms_deliver_date, sms_text, "
            "sms_flag, group_id, simcardID, extra_phone_code, uuid) select '1380000' || (i % 40 + 1), 'x', "
            "datetime('2026-01-01', '+' || i || ' seconds'), datetime('2026-01-01', '+' || i || ' seconds'), "
            "'{\"message_text\":\"' || i || '\"}', i % 2, i % 40 + 1, 1, '086', 'bulk-' || i from (with recursive "
            "n(i) as (select 1 union all select i + 1 from n where i < 9900) select i from n)"));
        QVERIFY(DataBase::execSql("update sms_group set newest_message=(select max(message_id) from sms_messages "
                                  "where group_id=groupid)"));
        ChatHistory history(7, true);
        for (int i = 0; i < 100; ++i)
            history.step();
        DatabaseQueue2::instance(false)->stop();
        const QStringList before = dumpFile(folder + "/phone.sqlite");
        QCOMPARE(before.mid(before.size() - 4), comparableForms(oldForms(withRevoked)));

        DatabaseQueue2::instance(true);
        DatabaseQueue2::instance(false)->stop();
        const QStringList after = dumpFile(folder + "/phone.sqlite");
        QCOMPARE(after.mid(0, after.size() - 4), before.mid(0, before.size() - 4));
        QCOMPARE(after.mid(after.size() - 4), comparableForms(programForms(withRevoked)));
        DatabaseQueue2::instance(true);
    }
};

FD_DATABASE_TEST_MAIN(TestGroupingTriggers)
#include "tst_groupingtriggers.moc"
