#include "database/SqlStatement.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <algorithm>

namespace SqlStatement {

namespace {

void logFailure(const QSqlQuery &query, const QString &sql, const char *who, QtMsgType level)
{
    QMessageLogger logger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC);
    (level == QtWarningMsg ? logger.warning() : logger.critical())
        << who << "ERROR:" << query.lastError().text() << "sql:" << sql;
}

// SQLite's statement under a query prepared by the QSQLITE driver; null under another driver.
sqlite3_stmt *sqliteStatement(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    const QVariant handle = result ? result->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
        ? *static_cast<sqlite3_stmt *const *>(handle.constData())
        : nullptr;
}

// Whether value is of a type bound here as the driver binds it (null, an integer, a text).
bool bindsDirectly(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::QString:
        return true;
    default:
        return value.isNull();
    }
}

int bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.userType()) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QString: {
        // The text stays where the caller's value holds it until the statement is reset.
        const QString *text = static_cast<const QString *>(value.constData());
        return sqlite3_bind_text16(statement, index, text->utf16(), int(text->size() * sizeof(QChar)), SQLITE_STATIC);
    }
    default:
        return sqlite3_bind_int(statement, index, value.toInt());
    }
}

} // namespace

bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, const char *who, QtMsgType level)
{
    return prepare(query, sql, who, level) && execPrepared(query, values, who, level);
}

bool prepare(QSqlQuery &query, const QString &sql, const char *who, QtMsgType level)
{
    const bool ok = query.prepare(sql);
    if (!ok)
        logFailure(query, sql, who, level);
    return ok;
}

bool execPrepared(QSqlQuery &query, const QVariantList &values, const char *who, QtMsgType level)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    const bool ok = query.exec();
    if (!ok)
        logFailure(query, query.lastQuery(), who, level);
    return ok;
}

namespace {

// SQLite's statement under query, finished, when values can be bound on it directly; null when the
// driver has to run it.
template<typename Values> sqlite3_stmt *directStatement(QSqlQuery &query, const Values &values)
{
    query.finish();
    sqlite3_stmt *statement = sqliteStatement(query);
    return statement && sqlite3_bind_parameter_count(statement) == values.size()
            && std::all_of(values.begin(), values.end(), bindsDirectly)
        ? statement
        : nullptr;
}

// Binds values on statement and runs it to its first row; SQLite's result code.
template<typename Values> int stepDirectly(sqlite3_stmt *statement, const Values &values)
{
    int rc = SQLITE_OK;
    for (int i = 0; i < values.size() && rc == SQLITE_OK; ++i)
        rc = bind(statement, i + 1, values.at(i));
    return rc == SQLITE_OK ? sqlite3_step(statement) : rc;
}

// Logs a failed direct run as exec logs a failure, and resets the statement.
bool endDirectRun(const QSqlQuery &query, sqlite3_stmt *statement, int rc, const char *who, QtMsgType level)
{
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) {
        QMessageLogger logger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC);
        (level == QtWarningMsg ? logger.warning() : logger.critical())
            << who << "ERROR:" << QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)))
            << "sql:" << query.lastQuery();
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

// Column i of the row statement stands on, as the QSQLITE driver hands it out.
QVariant columnValue(sqlite3_stmt *statement, int i)
{
    switch (sqlite3_column_type(statement, i)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, i);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, i)),
                          sqlite3_column_bytes(statement, i));
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default:
        return QString(static_cast<const QChar *>(sqlite3_column_text16(statement, i)),
                       sqlite3_column_bytes16(statement, i) / int(sizeof(QChar)));
    }
}

} // namespace

bool execPreparedWrite(QSqlQuery &query, const QVariantList &values, const char *who, QtMsgType level)
{
    sqlite3_stmt *statement = directStatement(query, values);
    if (!statement) {
        const bool ok = execPrepared(query, values, who, level);
        query.finish();
        return ok;
    }
    return endDirectRun(query, statement, stepDirectly(statement, values), who, level);
}

bool execPreparedWrite(QSqlQuery &query, const QVector<QVariant> &values, const char *who, QtMsgType level)
{
    sqlite3_stmt *statement = directStatement(query, values);
    if (!statement)
        return execPreparedWrite(query, values.toList(), who, level);
    return endDirectRun(query, statement, stepDirectly(statement, values), who, level);
}

bool execPreparedFirstRow(QSqlQuery &query, const QVariantList &values, QVariantList *row, const char *who,
                          QtMsgType level)
{
    row->clear();
    sqlite3_stmt *statement = directStatement(query, values);
    if (!statement) {
        const bool ok = execPrepared(query, values, who, level);
        if (ok && query.next()) {
            // record() reads every column of the row again: asked once, not once per column.
            const int columns = query.record().count();
            for (int i = 0; i < columns; ++i)
                row->append(query.value(i));
        }
        query.finish();
        return ok;
    }
    const int rc = stepDirectly(statement, values);
    if (rc == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        row->reserve(columns);
        for (int i = 0; i < columns; ++i)
            row->append(columnValue(statement, i));
    }
    return endDirectRun(query, statement, rc, who, level);
}

bool succeeded(const QSqlQuery &query)
{
    return query.isActive() && query.lastError().type() == QSqlError::NoError;
}

} // namespace SqlStatement
