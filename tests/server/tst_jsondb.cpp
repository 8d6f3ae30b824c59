// The JSON-to-SQL bridge against a real MariaDB server: what it stores, finds and updates, what it
// refuses before any statement, and a connection the server drops.

#include "LogCapture.h"
#include "MariaDbServer.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "jsondb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Text that is no JSON object gives an empty object here, so a missing member reads as "" or 0 and
// the caller's comparison fails instead of the helper.
QJsonObject resultOf(const JsonDB &bridge)
{
    return QJsonDocument::fromJson(bridge.getResult().toUtf8()).object();
}

// Serialises an object to the command text the bridge takes. A QJsonObject holds a key only once
// and cannot be malformed, so refusedCommands_data() writes those commands as raw text.
QString command(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An empty array still leaves "records" in the command, which is how the "no records" row gets a
// command with the member present but nothing in it.
QJsonObject insert(const QString &table, const QJsonArray &records)
{
    return {{QStringLiteral("objectName"), table}, {QStringLiteral("exec"), QStringLiteral("insert")},
            {QStringLiteral("records"), records}};
}

// A running total since the log capture began, so a test takes it before and after a command and
// compares the two. The marker must match what the bridge logs for a statement: if it is never
// logged, equal totals prove nothing.
int statements()
{
    return logcapture::count(QStringLiteral("sqlStr:"));
}

} // namespace

// QtTest runs the slots in the order they are declared, and they share one server, one bridge and
// one log. The order matters: valuesAreStoredAsGiven() looks for the table t1 of
// insertMakesTheTable(), and lostConnection() needs the bridge to hold the only other connection
// and no earlier lost-connection error in the log, so it comes before the server is stopped and
// before instance().
class TestJsonDB : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // Members are destroyed in reverse order, so the bridge and the checking connection go before
    // the server, and the install folder goes last.
    MariaDbServer m_server;
    // A connection apart from the bridge's, so that stored rows are read back without going
    // through the code under test. lostConnection() also uses it to end the bridge's connection.
    QSqlDatabase m_check;
    // Held by pointer because the constructor already connects: it may only run once
    // initTestCase() has started the server and written the settings.
    std::unique_ptr<JsonDB> m_bridge;

    // A null value removes the key instead of storing an empty one; withoutHost() uses this to
    // leave the server unnamed.
    void setInstallSetting(const QString &key, const QVariant &value)
    {
        // The object lives only for this call: its destructor writes the change to the file, so a
        // bridge constructed afterwards finds it.
        QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
        if (value.isNull())
            install.remove(key);
        else
            install.setValue(key, value);
    }

    // The rows of a statement run on the test's own connection, each as its columns' texts.
    QList<QStringList> rows(const QString &sql)
    {
        // The connection is passed explicitly because "check" is a named one; a query built
        // without it would go to the default connection.
        QSqlQuery query(m_check);
        QList<QStringList> found;
        // QVERIFY returns without a value and cannot be used in this function. A failed statement
        // is logged and gives an empty list, which then fails the caller's comparison.
        if (!query.exec(sql)) {
            qWarning() << "check failed:" << sql << query.lastError().text();
            return found;
        }
        while (query.next()) {
            QStringList row;
            // Each value is compared as text, so an id of 1 becomes "1". SQL NULL also becomes
            // empty text and cannot be told from an empty string here.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            found << row;
        }
        return found;
    }

    // Read through the checking connection, so it shows what really exists on the server, whatever
    // result the bridge reported.
    QStringList tables() { return m_check.tables(); }

    // True does not mean that the command succeeded: refused commands and failed statements return
    // true as well. The outcome is in getResult(), so a test has to look at resultOf() too.
    bool run(const QJsonObject &object) { return m_bridge->execQuery("test", command(object)); }

private slots:
    void initTestCase()
    {
        // Comes before the bridge is made, because the last check of this function counts a
        // message the constructor logs.
        logcapture::install();
        // When a check in initTestCase() fails, QtTest runs none of the test functions, so a
        // missing driver shows up as this one failure.
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")));
        QVERIFY(m_install.isValid());
        // The folder has to be set before the bridge is constructed; setInstallSetting() writes
        // installConfig.ini into the same folder.
        CustomizedVersion::setInstallFolder(m_install.path());
        QVERIFY(m_server.start());
        setInstallSetting(QStringLiteral("JSONDB_HOST"), m_server.host());
        setInstallSetting(QStringLiteral("JSONDB_PORT"), m_server.port());
        setInstallSetting(QStringLiteral("JSONDB_USER"), m_server.user());
        setInstallSetting(QStringLiteral("JSONDB_PASSWORD"), m_server.password());
        m_check = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("check"));
        m_check.setHostName(m_server.host());
        m_check.setPort(m_server.port());
        m_check.setUserName(m_server.user());
        m_check.setPassword(m_server.password());
        // None of the four settings above names a database, so this must be the one the bridge
        // uses by itself, or rows() and tables() would look in the wrong place.
        m_check.setDatabaseName(m_server.databaseName());
        QVERIFY2(m_check.open(), qPrintable(m_check.lastError().text()));
        // Connects at once with the settings just written, and the single connection message below
        // confirms it.
        m_bridge = std::make_unique<JsonDB>();
        QCOMPARE(logcapture::count(QStringLiteral("database connection:")), 1);
    }

    void cleanupTestCase()
    {
        m_bridge.reset();
        m_check.close();
        // The handle must let go of the connection before removeDatabase(), or Qt warns that the
        // connection is still in use.
        m_check = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        logcapture::uninstall();
    }

    // A first insert makes the table: an auto-increment key and a text column per member; the
    // record's own "id" names the key and is the table's to give; a number is stored as empty text.
    void insertMakesTheTable()
    {
        QVERIFY(run(insert(QStringLiteral("t1"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("1")},
                                                              {QStringLiteral("b"), QStringLiteral("x")}}})));
        QJsonObject result = resultOf(*m_bridge);
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QCOMPARE(result.value(QStringLiteral("message")).toString(), QStringLiteral("Put data success"));
        // The index is sent as text: toString() on a JSON number would give "", so this checks the
        // type as well as the value.
        QCOMPARE(result.value(QStringLiteral("lastIndex")).toString(), QStringLiteral("1"));
        // The schema name is written out here, so it has to stay equal to the server's
        // databaseName(). Ordering by position makes the column order part of the check: the key
        // first, then the members.
        QCOMPARE(rows(QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY, EXTRA FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = 'korvane' AND TABLE_NAME = 't1' ORDER BY ORDINAL_POSITION")),
                 (QList<QStringList> {{"id", "int(11)", "PRI", "auto_increment"},
                                      {"a", "varchar(255)", "", ""},
                                      {"b", "varchar(255)", "", ""}}));
        QCOMPARE(rows(QStringLiteral("SELECT id, a, b FROM t1")), (QList<QStringList> {{"1", "1", "x"}}));

        QVERIFY(run(insert(QStringLiteral("t1"), {QJsonObject {{QStringLiteral("id"), QStringLiteral("7")},
                                                              {QStringLiteral("a"), 3},
                                                              {QStringLiteral("b"), QStringLiteral("y")}}})));
        // The record asked for id 7, but the table's counter stands at 1 after the first insert,
        // so the new row gets 2.
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("lastIndex")).toString(), QStringLiteral("2"));
        QCOMPARE(rows(QStringLiteral("SELECT id, a, b FROM t1 WHERE id = 2")), (QList<QStringList> {{"2", "", "y"}}));

        // A table first made from a record with "id" has the key once.
        QVERIFY(run(insert(QStringLiteral("t2"), {QJsonObject {{QStringLiteral("id"), QStringLiteral("9")},
                                                              {QStringLiteral("c"), QStringLiteral("z")}}})));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QCOMPARE(rows(QStringLiteral("SELECT id, c FROM t2")), (QList<QStringList> {{"1", "z"}}));
    }

    // Values reach the table as given, whatever they hold.
    void valuesAreStoredAsGiven()
    {
        // Chosen to break a statement pasted together from text: both kinds of quote, a final
        // backslash that would escape the closing quote, text that ends a literal of either kind
        // and goes on with a statement, and multi-byte characters next to the LIKE wildcards.
        const QStringList values {QStringLiteral("it's \"quoted\""), QStringLiteral("back\\slash\\"),
                                  QStringLiteral("'); drop table t1; --"), QStringLiteral("\"); drop table t1; --"),
                                  QStringLiteral("百分之%_")};
        QJsonArray records;
        for (const QString &value : values)
            records.append(QJsonObject {{QStringLiteral("v"), value}});
        QVERIFY(run(insert(QStringLiteral("odd"), records)));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QList<QStringList> expected;
        for (const QString &value : values)
            expected << QStringList {value};
        // The ids follow the order of the records, so sorting by them lines the rows up with the
        // list; without ORDER BY the server promises no order.
        QCOMPARE(rows(QStringLiteral("SELECT v FROM odd ORDER BY id")), expected);
        // Two of the values hold "drop table t1"; that the table is still there shows they were
        // stored and not run.
        QVERIFY(tables().contains(QStringLiteral("t1")));
    }

    // The five records get ids 1 to 5 in a fresh table: ann has 1, 3 and 4, bob has 2 and 5, with
    // dates rising along with the ids. The expected results below are worked out from this.
    void find()
    {
        QJsonArray records;
        const char *const dates[] = {"2024-01-01 08:00:00", "2024-03-01 09:30:00", "2024-05-01 10:00:00",
                                     "2024-05-02 11:00:00", "2024-06-01 12:00:00"};
        const char *const names[] = {"ann", "bob", "ann", "ann", "bob"};
        for (int i = 0; i < 5; ++i)
            records.append(QJsonObject {{QStringLiteral("name"), QLatin1String(names[i])},
                                        {QStringLiteral("d"), QLatin1String(dates[i])}});
        QVERIFY(run(insert(QStringLiteral("events"), records)));

        // Distinct names, in key order.
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("events")},
                                 {QStringLiteral("exec"), QStringLiteral("Find")},
                                 {QStringLiteral("fields"), QJsonArray {QStringLiteral("name")}},
                                 {QStringLiteral("distinct"), true}}));
        QJsonObject result = resultOf(*m_bridge);
        // The command said "Find" with a capital, while the later ones say "find"; both must be
        // accepted.
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QCOMPARE(result.value(QStringLiteral("message")).toString(), QStringLiteral("Query data success"));
        // Five rows come down to two names. Arrays compare in order, so ann has to come before
        // bob.
        QCOMPARE(result.value(QStringLiteral("records")).toArray(),
                 (QJsonArray {QJsonObject {{QStringLiteral("name"), QStringLiteral("ann")}},
                              QJsonObject {{QStringLiteral("name"), QStringLiteral("bob")}}}));
        QCOMPARE(result.value(QStringLiteral("count")).toInt(), 2);

        // A text and a date condition joined by " and ": the ann rows from March on.
        const QJsonObject conditions {
            {QStringLiteral("express"), QStringLiteral(" and ")},
            {QStringLiteral("subconditions"),
             QJsonArray {QJsonObject {{QStringLiteral("name"), QStringLiteral("ann")}},
                         QJsonObject {{QStringLiteral("d"),
                                       QJsonObject {{QStringLiteral("type"), QStringLiteral("Date")},
                                                    {QStringLiteral("express"), QStringLiteral(">=")},
                                                    {QStringLiteral("value"), QStringLiteral("2024-03-01 00:00:00")}}}}}}};
        // Row 1 is ann's but too early, rows 2 and 5 are late enough but bob's, which leaves 3 and
        // 4. Without "fields" the whole row comes back, the id included.
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("events")},
                                 {QStringLiteral("exec"), QStringLiteral("find")},
                                 {QStringLiteral("conditions"), conditions}}));
        result = resultOf(*m_bridge);
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QCOMPARE(result.value(QStringLiteral("count")).toInt(), 2);
        // The id is expected as a JSON number while the other columns are strings; 3 and "3" are
        // not equal as JSON values.
        QCOMPARE(result.value(QStringLiteral("records")).toArray(),
                 (QJsonArray {QJsonObject {{QStringLiteral("id"), 3},
                                           {QStringLiteral("name"), QStringLiteral("ann")},
                                           {QStringLiteral("d"), QLatin1String(dates[2])}},
                              QJsonObject {{QStringLiteral("id"), 4},
                                           {QStringLiteral("name"), QStringLiteral("ann")},
                                           {QStringLiteral("d"), QLatin1String(dates[3])}}}));

        // "or" and an operator of the list.
        QJsonObject either = conditions;
        // Only the joiner changes, and this time it has no blanks around it, unlike " and " above.
        // Names match rows 1, 3 and 4, dates match rows 2 to 5, so together they give all five.
        either[QStringLiteral("express")] = QStringLiteral("or");
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("events")},
                                 {QStringLiteral("exec"), QStringLiteral("find")},
                                 {QStringLiteral("conditions"), either}}));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("count")).toInt(), 5);

        // A table that does not exist: the server's error.
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("nothing_here")},
                                 {QStringLiteral("exec"), QStringLiteral("find")}}));
        result = resultOf(*m_bridge);
        // The command itself was well formed, so execQuery() accepted it; the failure is reported
        // only in the result.
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));
        QVERIFY(result.value(QStringLiteral("message")).toString().contains(QStringLiteral("nothing_here")));
        // On failure the index is the text "null", not a JSON null, for which toString() would
        // give "".
        QCOMPARE(result.value(QStringLiteral("lastIndex")).toString(), QStringLiteral("null"));
    }

    // Each row starts with "a" equal to its id, so a changed row stands out in the comparison of
    // the whole table.
    void update()
    {
        QJsonArray records;
        for (int i = 1; i <= 5; ++i)
            records.append(QJsonObject {{QStringLiteral("a"), QString::number(i)}, {QStringLiteral("b"), QStringLiteral("b")}});
        QVERIFY(run(insert(QStringLiteral("u1"), records)));
        // One command updates two rows, and the key may come as a number (5) or as text ("1"). "b"
        // is left out of both records and must keep its value.
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("u1")},
                                 {QStringLiteral("exec"), QStringLiteral("update")},
                                 {QStringLiteral("records"),
                                  QJsonArray {QJsonObject {{QStringLiteral("id"), 5}, {QStringLiteral("a"), QStringLiteral("2")}},
                                              QJsonObject {{QStringLiteral("id"), QStringLiteral("1")},
                                                           {QStringLiteral("a"), QStringLiteral("it's")}}}}}));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("message")).toString(), QStringLiteral("Put data success"));
        // Row 5 now holds "2" and row 1 "it's". Listing the other three rows shows that each
        // update touched only the row its id names.
        QCOMPARE(rows(QStringLiteral("SELECT id, a, b FROM u1 ORDER BY id")),
                 (QList<QStringList> {{"1", "it's", "b"}, {"2", "2", "b"}, {"3", "3", "b"}, {"4", "4", "b"}, {"5", "2", "b"}}));

        // Without "id" nothing runs, not even the table's creation.
        const int before = statements();
        // No other test uses the name u2, so its absence from tables() afterwards shows that this
        // command did not create it.
        QVERIFY(run(QJsonObject {{QStringLiteral("objectName"), QStringLiteral("u2")},
                                 {QStringLiteral("exec"), QStringLiteral("update")},
                                 {QStringLiteral("records"), QJsonArray {QJsonObject {{QStringLiteral("a"), QStringLiteral("2")}}}}}));
        // The whole object is compared, so an additional member in the failure result would fail
        // the test too.
        QCOMPARE(resultOf(*m_bridge),
                 (QJsonObject {{QStringLiteral("result"), QStringLiteral("Failed")},
                               {QStringLiteral("message"),
                                QStringLiteral("No 'id' key found. Update operation must have 'id' for primary key")},
                               {QStringLiteral("lastIndex"), QStringLiteral("null")}}));
        QCOMPARE(statements(), before);
        QVERIFY(!tables().contains(QStringLiteral("u2")));
    }

    // Commands that fail before any statement, with their fixed or refusing results.
    void refusedCommands_data()
    {
        QTest::addColumn<QString>("text");
        // The start of the expected message, not all of it: refusedCommands() compares with
        // startsWith(), so details may follow.
        QTest::addColumn<QString>("message");
        const auto find = [](const QJsonObject &more) {
            QJsonObject object {{QStringLiteral("objectName"), QStringLiteral("events")}, {QStringLiteral("exec"), QStringLiteral("find")}};
            for (auto it = more.begin(); it != more.end(); ++it)
                object.insert(it.key(), it.value());
            return command(object);
        };
        // The value under test comes second, after a valid condition, so a check that looked only
        // at the first condition would miss it. The default joiner is valid, which leaves the
        // value as the only reason to refuse.
        const auto condition = [](const QJsonValue &value, const QJsonValue &express = QStringLiteral("and")) {
            return QJsonObject {{QStringLiteral("conditions"),
                                 QJsonObject {{QStringLiteral("express"), express},
                                              {QStringLiteral("subconditions"),
                                               QJsonArray {QJsonObject {{QStringLiteral("name"), QStringLiteral("ann")}}, value}}}}};
        };
        // A valid record, so that in the rows using it the refusal must come from the table name
        // or the exec.
        const QJsonObject record {{QStringLiteral("a"), QStringLiteral("1")}};
        QTest::newRow("exec null") << QString::fromUtf8(R"({"objectName":"t1","exec":null,"records":[{"a":"1"}]})") << QStringLiteral("exec rexec: is null");
        QTest::newRow("no records") << command(insert(QStringLiteral("t1"), {})) << QStringLiteral("request records.count <=0");
        // Written as raw text because a QJsonObject would keep just one of the two "records". The
        // command must be refused, not run with either of them.
        QTest::newRow("records twice") << QString::fromUtf8(R"({"objectName":"t1","exec":"insert","records":[{"a":"1"}],"records":[{"a":"2"}]})")
                                       << QStringLiteral("command refused: ");
        QTest::newRow("no JSON") << QStringLiteral("insert into t1") << QStringLiteral("command refused: ");
        // The table t9 does not exist, so the comparison of tables() would also show a table
        // created before the exec was looked at.
        QTest::newRow("unknown exec") << command({{QStringLiteral("objectName"), QStringLiteral("t9")},
                                                  {QStringLiteral("exec"), QStringLiteral("delete")},
                                                  {QStringLiteral("records"), QJsonArray {record}}})
                                      << QStringLiteral("unknown exec");
        QTest::newRow("table with a statement") << command(insert(QStringLiteral("t; drop table u"), {record})) << QStringLiteral("invalid table name");
        QTest::newRow("table with a back-quote") << command(insert(QStringLiteral("a`b"), {record})) << QStringLiteral("invalid table name");
        // 65 characters, one more than the 64 MariaDB allows in a table name.
        QTest::newRow("table name too long") << command(insert(QString(65, QLatin1Char('t')), {record})) << QStringLiteral("invalid table name");
        QTest::newRow("column with a blank") << command(insert(QStringLiteral("t1"), {QJsonObject {{QStringLiteral("a b"), QStringLiteral("1")}}}))
                                             << QStringLiteral("invalid column name");
        // An expression where a column name belongs: the list of fields may hold names only.
        QTest::newRow("field") << find({{QStringLiteral("fields"), QJsonArray {QStringLiteral("name, (select 1)")}}}) << QStringLiteral("invalid field name");
        QTest::newRow("joiner") << find(condition(QJsonObject {{QStringLiteral("d"), QStringLiteral("x")}}, QStringLiteral("; drop table t1")))
                                << QStringLiteral("invalid express");
        // The text begins with a valid operator and then adds to the condition, so the operator
        // has to match as a whole and not by its beginning.
        QTest::newRow("operator") << find(condition(QJsonObject {{QStringLiteral("d"), QJsonObject {{QStringLiteral("express"), QStringLiteral("= 1 or 1 =")},
                                                                                                 {QStringLiteral("value"), QStringLiteral("x")}}}}))
                                  << QStringLiteral("invalid operator");
        QTest::newRow("condition column") << find(condition(QJsonObject {{QStringLiteral("d`x"), QStringLiteral("x")}})) << QStringLiteral("invalid condition column");
        // A number is refused here, whereas insertMakesTheTable() shows an insert storing a number
        // as empty text.
        QTest::newRow("condition number") << find(condition(QJsonObject {{QStringLiteral("d"), 3}})) << QStringLiteral("invalid condition value");
    }

    // Runs once for each row above. The statement total and the list of tables are taken before
    // the command and must be the same after it, so a refusal that came too late would be noticed.
    void refusedCommands()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QStringList before = tables();
        const int statementsBefore = statements();
        // Called directly because the row already holds the command's text; run() would take an
        // object and serialise it.
        QVERIFY(m_bridge->execQuery("test", text));
        const QJsonObject result = resultOf(*m_bridge);
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));
        QVERIFY2(result.value(QStringLiteral("message")).toString().startsWith(message),
                 qPrintable(result.value(QStringLiteral("message")).toString()));
        QCOMPARE(statements(), statementsBefore);
        QCOMPARE(tables(), before);
    }

    // The server drops the bridge's connection: the next command reconnects once and runs.
    void lostConnection()
    {
        // Makes the table and shows that the connection works before it is cut.
        QVERIFY(run(insert(QStringLiteral("k1"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("before")}}})));
        // CONNECTION_ID() leaves out the checking connection, which asks the question; what
        // remains for this user must be the bridge's.
        const QList<QStringList> others = rows(QStringLiteral(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'fdtest' AND ID <> CONNECTION_ID()"));
        // With more than one left, the KILL below could hit the wrong connection and the bridge
        // would never notice a loss.
        QCOMPARE(others.size(), 1);
        QSqlQuery kill(m_check);
        QVERIFY2(kill.exec(QStringLiteral("KILL ") + others.first().first()), qPrintable(kill.lastError().text()));

        QVERIFY(run(insert(QStringLiteral("k1"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("after")}}})));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        // The client library reports a dropped connection as 2006 (server has gone away) or 2013
        // (connection lost during the query), depending on when it notices, so either will do. The
        // counts cover the whole log so far, and their sum of 1 means one failed attempt and no
        // repeated failures.
        QVERIFY(logcapture::count(QStringLiteral("execQuery Error err no=: 2006")) + logcapture::count(QStringLiteral("execQuery Error err no=: 2013"))
                == 1);
        // "after" appears once: running the command again after the reconnect did not store it
        // twice.
        QCOMPARE(rows(QStringLiteral("SELECT a FROM k1 ORDER BY id")), (QList<QStringList> {{"before"}, {"after"}}));
    }

    // The server goes away and the reconnect fails: that command reports the failure, and once the
    // server is back the next command connects again and runs.
    void reconnectsAfterAFailedReconnect()
    {
        QVERIFY(run(insert(QStringLiteral("k2"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("before")}}})));
        m_server.stop();
        // execQuery() still returns true with the server gone; only the result tells of the
        // failure.
        QVERIFY(run(insert(QStringLiteral("k2"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("lost")}}})));
        const QJsonObject failed = resultOf(*m_bridge);
        QCOMPARE(failed.value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));
        QVERIFY(!failed.value(QStringLiteral("message")).toString().isEmpty());
        // A second command while the server is down: the failed reconnect must not leave the
        // bridge reporting success or unable to try again later.
        QVERIFY(run(insert(QStringLiteral("k2"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("still lost")}}})));
        QCOMPARE(resultOf(*m_bridge).value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));

        // The settings are not written again, so the server has to come back at the same address,
        // and with its data, since the row "before" is expected below.
        QVERIFY(m_server.start());
        QVERIFY(run(insert(QStringLiteral("k2"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("after")}}})));
        const QJsonObject back = resultOf(*m_bridge);
        QCOMPARE(back.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
        // The checking connection was lost with the server as well and is reopened by hand; the
        // handle keeps its host, port and login.
        m_check.close();
        QVERIFY2(m_check.open(), qPrintable(m_check.lastError().text()));
        // Neither "lost" nor "still lost" is there: a command that failed is not kept and run
        // later.
        QCOMPARE(rows(QStringLiteral("SELECT a FROM k2 ORDER BY id")), (QList<QStringList> {{"before"}, {"after"}}));
    }

    // Without a server named nothing is opened; every command reports why.
    void withoutHost()
    {
        setInstallSetting(QStringLiteral("JSONDB_HOST"), QVariant());
        // Earlier tests may already have logged this message, so the check is for one more and not
        // for a total of one.
        const int failures = logcapture::count(QStringLiteral("Unable to establish a database connection."));
        // A bridge of its own, because m_bridge was constructed while the host was still set. For
        // the same reason the command below does not go through run().
        JsonDB bridge;
        QCOMPARE(logcapture::count(QStringLiteral("Unable to establish a database connection.")), failures + 1);
        QVERIFY(bridge.execQuery("test", command(insert(QStringLiteral("t1"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("1")}}}))));
        const QJsonObject result = resultOf(bridge);
        QCOMPARE(result.value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));
        QVERIFY(!result.value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(result.value(QStringLiteral("lastIndex")).toString(), QStringLiteral("null"));
        // Put back for instance(), whose command has to reach the server.
        setInstallSetting(QStringLiteral("JSONDB_HOST"), m_server.host());

        // The password never reaches the log.
        QCOMPARE(logcapture::count(m_server.password()), 0);
    }

    // The one bridge of the process.
    void instance()
    {
        // Asked for twice, it must give the same pointer. This bridge is not m_bridge, which the
        // test made itself, so it has to reach the server on its own.
        JsonDB *bridge = JsonDB::getInstance();
        QVERIFY(bridge);
        QCOMPARE(JsonDB::getInstance(), bridge);
        QVERIFY(bridge->execQuery("instance", command(insert(QStringLiteral("t1"), {QJsonObject {{QStringLiteral("a"), QStringLiteral("i")}}}))));
        QCOMPARE(resultOf(*bridge).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    }
};

FD_TEST_MAIN(TestJsonDB)

#include "tst_jsondb.moc"
