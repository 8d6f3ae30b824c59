/*
 * Parses a JSON command, checks the names and operators in it, runs the SQL built from it and
 * leaves a JSON text of the outcome in result. Control goes from execQuery to execPut and on to
 * findTable, insertIntoTable or updateTable, which build one statement text and hand it with its
 * values to run. There the connection is opened if there is none, and a failure's driver code is
 * kept in m_nativeError, from which execQuery decides whether to reconnect and repeat. A null
 * query means that no connection is open.
 */
#include "jsondb.h"

#include "outsidejson.h"

#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {

// The single quotes belong to the text: it is pasted into the statement as an SQL literal, not
// bound.
const char kDateFormat[] = "'%Y-%m-%d %H:%i:%s'";

// Numbers the connection names ("jsondb-1", "jsondb-2"): Qt replaces an existing connection when a
// second one is added under its name.
std::atomic<int> s_connections {0};

// Does not escape a back quote inside the name, so callers pass only names that isIdentifier
// accepted.
QString quoted(const QString &identifier)
{
    return QLatin1Char('`') + identifier + QLatin1Char('`');
}

QString resultText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The comparison is exact, so findTable trims and lowers the text first: " LIKE " arrives here as
// "like".
bool isOperator(const QString &text)
{
    static const QStringList operators {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("!="),
                                        QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                                        QStringLiteral(">="), QStringLiteral("like")};
    return operators.contains(text);
}

} // namespace

JsonDB *JsonDB::_instance = nullptr;

JsonDB *JsonDB::getInstance()
{
    static JsonDB *const made = new JsonDB;
    _instance = made;
    return _instance;
}

// The settings are read once, here; a later change takes effect only in a new object.
JsonDB::JsonDB()
    : connectionName(QStringLiteral("jsondb-%1").arg(++s_connections))
{
    database = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    database.setHostName(CustomizedVersion::installSetting(QStringLiteral("JSONDB_HOST")).toString().trimmed());
    database.setDatabaseName(QStringLiteral("korvane"));
    database.setUserName(CustomizedVersion::installSetting(QStringLiteral("JSONDB_USER"), QStringLiteral("root")).toString());
    database.setPassword(CustomizedVersion::installSetting(QStringLiteral("JSONDB_PASSWORD")).toString());
    bool numeric = false;
    // Missing or non-numeric text, zero and negative numbers leave the port unset.
    const int port = CustomizedVersion::installSetting(QStringLiteral("JSONDB_PORT")).toInt(&numeric);
    if (numeric && port > 0)
        database.setPort(port);
    // A host that never answers must not hold the caller for the driver's default of minutes.
    database.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
    // A failure here is only logged; the object stays usable because run tries again.
    openDb();
}

JsonDB::~JsonDB()
{
    // Qt wants no query or handle left on a connection when it is removed, so the query goes
    // first, then our own handle, then the name.
    delete query;
    query = nullptr;
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

void JsonDB::openDb()
{
    // Dropped before anything can fail, so that each early return below leaves query null, which
    // run takes as having no connection.
    delete query;
    query = nullptr;
    // Without a host the driver would try the local server's socket: no server was named.
    if (database.hostName().isEmpty()) {
        qWarning() << "Unable to establish a database connection." << "JSONDB_HOST is not set";
        return;
    }
    if (!database.open()) {
        qWarning() << "Unable to establish a database connection." << database.lastError().text();
        return;
    }
    query = new QSqlQuery(database);
    qDebug() << "database connection:" << database.hostName();
}

bool JsonDB::isIdentifier(const QString &name)
{
    // One character and up to 63 more make 64, MySQL's limit for table and column names.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return identifier.match(name).hasMatch();
}

// Prefers the statement's error to the connection's. The fixed text is for the case that neither
// recorded one, as can happen when openDb returned on an empty host without trying the driver.
QString JsonDB::errorText() const
{
    if (query && query->lastError().type() != QSqlError::NoError)
        return query->lastError().text();
    if (database.lastError().type() != QSqlError::NoError)
        return database.lastError().text();
    return QStringLiteral("database not open");
}

// Returns false so that a caller can refuse and leave in one statement. It does not touch
// m_nativeError.
bool JsonDB::fail(const QString &message)
{
    qWarning().noquote() << "JsonDB: command refused:" << message;
    // Here and in setOutcome a failure's lastIndex is the text "null", not a JSON null.
    result = resultText({{QStringLiteral("result"), QStringLiteral("Failed")},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("lastIndex"), QStringLiteral("null")}});
    return false;
}

// The values must stand in the order of the ? marks in sql.
bool JsonDB::run(const QString &sql, const QVariantList &values)
{
    // The values are still ? marks in this text, so the log line does not show them.
    qDebug().noquote() << "sqlStr:" << sql;
    m_nativeError.clear();
    // A connection that could not be had, at start or on a reconnect, is tried again on each
    // call: the server may be back.
    if (!query)
        openDb();
    // The error code is still empty here, so execQuery does not take a failed opening for a lost
    // connection and open once more.
    if (!query)
        return false;
    // Must be set before the statement runs. It allows stepping through the rows only from first
    // to last, which is how findTable reads them.
    query->setForwardOnly(true);
    const bool ok = SqlStatement::exec(*query, sql, values, "JsonDB", QtWarningMsg);
    if (!ok)
        m_nativeError = query->lastError().nativeErrorCode();
    return ok;
}

// Must directly follow the run it reports, since it reads the insert id or the error from the same
// query. With ok true the query exists, because run succeeded; with ok false it may be null, and
// success is not read.
void JsonDB::setOutcome(bool ok, const char *success)
{
    if (ok) {
        result = resultText({{QStringLiteral("result"), QStringLiteral("OK")},
                             {QStringLiteral("message"), QLatin1String(success)},
                             {QStringLiteral("lastIndex"), query->lastInsertId().toString()}});
    } else {
        result = resultText({{QStringLiteral("result"), QStringLiteral("Failed")},
                             {QStringLiteral("message"), errorText()},
                             {QStringLiteral("lastIndex"), QStringLiteral("null")}});
    }
}

bool JsonDB::execQuery(const char *what, QString json)
{
    qDebug() << "execQuery:" << what;
    if (!execPut(json)) {
        const QString error = m_nativeError;
        qWarning().noquote() << "execQuery Error err no=:" << error;
        // Qt gives the native code as text. A command refused before its first statement leaves it
        // empty and is not repeated.
        if (error == QLatin1String("2006") || error == QLatin1String("2013")) {
            database.close();
            openDb();
            // The return value is not needed: the repeat has written its own outcome into result.
            execPut(json);
        }
    }
    return true;
}

// Checks run from the outside in: the JSON itself, exec, the table name, the operation, then the
// records and their columns. The first failure sets result and ends the command.
bool JsonDB::execPut(QString json)
{
    // Cleared here as well as in run, because a refused command may never get there: a "2006" left
    // from the command before would make execQuery reconnect without cause.
    m_nativeError.clear();
    qDebug().noquote() << "json:" << LogRedact::text(json);
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(json.toUtf8(), &verdict);
    if (document.isNull())
        return fail(QStringLiteral("command refused: ") + QLatin1String(OutsideJson::describe(verdict)));
    if (!document.isObject())
        return fail(QStringLiteral("command refused: no JSON object"));
    const QJsonObject cmd = document.object();
    const QString table = cmd.value(QStringLiteral("objectName")).toString();
    const QJsonValue exec = cmd.value(QStringLiteral("exec"));

    // Only an explicit null lands here. A missing exec is undefined, which isNull does not report;
    // it becomes an empty operation and is refused further down.
    if (exec.isNull()) {
        result = resultText({{QStringLiteral("result"), QStringLiteral("Failed")},
                             {QStringLiteral("message"), QStringLiteral("exec rexec: is null")}});
        return false;
    }
    if (!isIdentifier(table))
        return fail(QStringLiteral("invalid table name"));
    const QString operation = exec.toString().toLower();
    // Leaves before the records check and the table creation: a search needs no records and makes
    // no table.
    if (operation == QLatin1String("find"))
        return findTable(table, cmd);

    // A missing records key, or one that is not an array, reads as an empty array and is refused
    // with the same message.
    const QJsonArray records = cmd.value(QStringLiteral("records")).toArray();
    if (records.isEmpty()) {
        result = resultText({{QStringLiteral("result"), QStringLiteral("Failed")},
                             {QStringLiteral("message"), QStringLiteral("request records.count <=0")}});
        return false;
    }
    const bool insert = operation == QLatin1String("insert");
    if (!insert && operation != QLatin1String("update"))
        return fail(QStringLiteral("unknown exec"));
    if (!records.first().isObject())
        return fail(QStringLiteral("invalid record"));
    // The first record alone decides the columns. With [{"a":"1"},{"a":"2","b":"3"}] only "a" is
    // created and written; the "b" of the second record is ignored.
    const QStringList columns = records.first().toObject().keys();
    for (const QString &column : columns) {
        if (!isIdentifier(column))
            return fail(QStringLiteral("invalid column name"));
    }
    // An update without its key makes no table either.
    if (!insert && !columns.contains(QStringLiteral("id")))
        return updateTable(table, records);
    // The driver cannot list the tables of a connection that never opened.
    if (!database.isOpen() || !database.tables().contains(table.toLower()))
        createTable(table, columns);
    // The outcome of createTable is not looked at: the statement run here sets result and the
    // error code anew.
    return insert ? insertIntoTable(table, records) : updateTable(table, records);
}

// For table "t" with columns "id" and "name" the text becomes: create table `t` (id integer
// primary key AUTO_INCREMENT,`name` varchar(255)). Apart from a refused name, result is left
// alone.
bool JsonDB::createTable(QString table, QStringList columns)
{
    if (!isIdentifier(table))
        return fail(QStringLiteral("invalid table name"));
    QString sql = QStringLiteral("create table %1 (id integer primary key AUTO_INCREMENT").arg(quoted(table));
    for (const QString &column : columns) {
        if (!isIdentifier(column))
            return fail(QStringLiteral("invalid column name"));
        // The key is made above; a record's own "id" names it and adds no column.
        if (column != QLatin1String("id"))
            sql += QLatin1Char(',') + quoted(column) + QStringLiteral(" varchar(255)");
    }
    sql += QLatin1Char(')');
    return run(sql, {});
}

// Grows the statement text and the list of values side by side. A single subcondition
// {"age":{"express":">","value":"5"}} adds "where `age` > ? " and binds "5".
bool JsonDB::findTable(QString table, QJsonObject cmd)
{
    // Checked again although execPut did so, because this method is public and can be called
    // directly.
    if (!isIdentifier(table))
        return fail(QStringLiteral("invalid table name"));
    QStringList fields;
    for (const QJsonValue &field : cmd.value(QStringLiteral("fields")).toArray()) {
        // An entry that is not a string reads as empty text and is refused too.
        if (!isIdentifier(field.toString()))
            return fail(QStringLiteral("invalid field name"));
        fields << quoted(field.toString());
    }
    const QString distinct = cmd.value(QStringLiteral("distinct")).toBool() ? QStringLiteral("distinct") : QString();
    QString sql = QStringLiteral("select %1 %2 from %3  ")
                      .arg(distinct, fields.isEmpty() ? QStringLiteral("*") : fields.join(QLatin1Char(',')), quoted(table));
    QVariantList values;

    const QJsonObject conditions = cmd.value(QStringLiteral("conditions")).toObject();
    // Without conditions there is no where clause and all rows come back. Conditions that hold no
    // subconditions are refused rather than read as such a search.
    if (!conditions.isEmpty()) {
        const QJsonArray subconditions = conditions.value(QStringLiteral("subconditions")).toArray();
        if (subconditions.isEmpty())
            return fail(QStringLiteral("conditions without subconditions"));
        const QJsonValue express = conditions.value(QStringLiteral("express"));
        const QString joiner = express.toString().trimmed().toLower();
        // The joiner may be left out only with a single subcondition, where nothing is joined. One
        // that is given must be valid even then.
        if (joiner != QLatin1String("and") && joiner != QLatin1String("or")
            && !(express.isUndefined() && subconditions.size() == 1))
            return fail(QStringLiteral("invalid express"));
        QStringList parts;
        for (const QJsonValue &subcondition : subconditions) {
            const QJsonObject condition = subcondition.toObject();
            if (condition.isEmpty())
                return fail(QStringLiteral("invalid subcondition"));
            // Each subcondition yields one comparison. Qt returns the keys sorted, so of several
            // keys the alphabetically first counts.
            const QString key = condition.keys().first();
            if (!isIdentifier(key))
                return fail(QStringLiteral("invalid condition column"));
            const QJsonValue value = condition.value(key);
            // A plain string is the short form of an equality test.
            if (value.isString()) {
                parts << QLatin1Char(' ') + quoted(key) + QStringLiteral("=? ");
                values << value.toString();
            } else if (value.isObject()) {
                const QJsonObject compared = value.toObject();
                const QString op = compared.contains(QStringLiteral("express"))
                                       ? compared.value(QStringLiteral("express")).toString().trimmed().toLower()
                                       : QStringLiteral("=");
                // An operator cannot be bound and goes into the text itself, hence the fixed list.
                if (!isOperator(op))
                    return fail(QStringLiteral("invalid operator"));
                const bool date = compared.value(QStringLiteral("type")).toString().toLower() == QLatin1String("date");
                // Columns made by createTable are varchar and would compare as text. For type
                // "date" the column is parsed into a date first, while the value is bound as
                // given.
                const QString column = date ? QStringLiteral(" STR_TO_DATE(%1, %2) ").arg(quoted(key), QLatin1String(kDateFormat))
                                            : quoted(key);
                parts << column + QLatin1Char(' ') + op + QStringLiteral(" ? ");
                // Only a JSON string keeps its content here, so a number has to be sent as "5",
                // not 5.
                values << compared.value(QStringLiteral("value")).toString();
            } else {
                return fail(QStringLiteral("invalid condition value"));
            }
        }
        // Two plain conditions joined by "and" give "where  `a`=?  and  `b`=? ". With one part the
        // joiner, possibly empty, does not appear.
        sql += QStringLiteral("where ") + parts.join(QLatin1Char(' ') + joiner + QLatin1Char(' '));
    }
    // The searched table needs an id column; createTable gives each of its tables one.
    sql += QStringLiteral(" order by id");

    if (!run(sql, values)) {
        setOutcome(false, nullptr);
        return false;
    }
    qDebug() << "Sucess:" << query->lastInsertId();
    QJsonArray rows;
    while (query->next()) {
        const QSqlRecord record = query->record();
        QJsonObject row;
        // The column's kind carries over: an integer id becomes a JSON number, a varchar a JSON
        // string.
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), QJsonValue::fromVariant(record.value(i)));
        rows.append(row);
    }
    result = resultText({{QStringLiteral("result"), QStringLiteral("OK")},
                         {QStringLiteral("message"), QStringLiteral("Query data success")},
                         {QStringLiteral("lastIndex"), query->lastInsertId().toString()},
                         {QStringLiteral("records"), rows},
                         {QStringLiteral("count"), query->size()}});
    return true;
}

// Builds one statement from the first record's keys and runs it once for each record with that
// record's values.
bool JsonDB::insertIntoTable(QString table, QJsonArray records)
{
    if (!isIdentifier(table) || records.isEmpty())
        return fail(QStringLiteral("invalid insert"));
    QStringList columns;
    QStringList names;
    QStringList marks;
    for (const QString &column : records.first().toObject().keys()) {
        if (!isIdentifier(column))
            return fail(QStringLiteral("invalid column name"));
        // The key is the table's to give.
        if (column == QLatin1String("id"))
            continue;
        columns << column;
        names << quoted(column);
        marks << QStringLiteral("?");
    }
    // Keys "a", "b" and "id" give: INSERT INTO `t` (`a`,`b`)values(?,?). With "id" alone both
    // lists are empty, which MySQL accepts as a row of defaults.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2)values(%3)")
                            .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    bool ok = false;
    for (const QJsonValue &record : records) {
        QVariantList values;
        // As text, as the statements always stored them: a number becomes empty text.
        for (const QString &column : columns)
            values << record.toObject().value(column).toString();
        // Each record is a statement of its own and a failure does not stop the loop; result and
        // the return value describe the last record.
        ok = run(sql, values);
        setOutcome(ok, "Put data success");
    }
    return ok;
}

// The record {"id":7,"name":"x"} gives "UPDATE  `t` SET  `name`=? where id=?" with the values "x"
// and 7.
bool JsonDB::updateTable(QString table, QJsonArray records)
{
    if (!isIdentifier(table) || records.isEmpty())
        return fail(QStringLiteral("invalid update"));
    const QStringList keys = records.first().toObject().keys();
    if (!keys.contains(QStringLiteral("id"))) {
        result = resultText({{QStringLiteral("result"), QStringLiteral("Failed")},
                             {QStringLiteral("message"),
                              QStringLiteral("No 'id' key found. Update operation must have 'id' for primary key")},
                             {QStringLiteral("lastIndex"), QStringLiteral("null")}});
        return false;
    }
    QStringList columns;
    QStringList assignments;
    for (const QString &column : keys) {
        if (!isIdentifier(column))
            return fail(QStringLiteral("invalid column name"));
        if (column == QLatin1String("id"))
            continue;
        columns << column;
        assignments << quoted(column) + QStringLiteral("=?");
    }
    // A record holding nothing but its id would leave the SET list empty, which is not valid SQL.
    if (columns.isEmpty())
        return fail(QStringLiteral("nothing to update"));
    const QString sql = QStringLiteral("UPDATE  %1 SET  %2 where id=?").arg(quoted(table), assignments.join(QLatin1Char(',')));
    bool ok = false;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const QJsonValue id = record.value(QStringLiteral("id"));
        // Only the first record is known to have the key, so each record's id is checked. One that
        // is neither text nor number is skipped, and the loop goes on.
        if (!id.isString() && !id.isDouble()) {
            ok = fail(QStringLiteral("invalid id"));
            continue;
        }
        QVariantList values;
        for (const QString &column : columns)
            values << record.value(column).toString();
        // Last, because the mark of the where clause comes after those of the assignments.
        values << id.toVariant();
        ok = run(sql, values);
        setOutcome(ok, "Put data success");
    }
    return ok;
}
