#pragma once

#include <QString>
#include <QVariantList>
#include <QVector>
#include <QtGlobal>

class QSqlQuery;

// The one place where a statement meets its values: every statement the program runs against
// SQLite goes through here, so that values are bound and never written into the statement text.
namespace SqlStatement {

// Prepares sql on query (its connection and forward-only setting are the caller's), binds values
// to the "?" placeholders in order and executes it. A failure is logged at level under who, with
// the statement; the values are not logged, as they may be personal data.
bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, const char *who,
          QtMsgType level = QtCriticalMsg);

// Prepares sql on query; a failure is logged as exec logs it.
bool prepare(QSqlQuery &query, const QString &sql, const char *who, QtMsgType level = QtCriticalMsg);

// Binds values to the "?" placeholders of query, which is already prepared, and executes it; a
// failure is logged as exec logs it. For statements prepared once and run for many rows.
bool execPrepared(QSqlQuery &query, const QVariantList &values, const char *who, QtMsgType level = QtCriticalMsg);

// execPrepared for a prepared statement whose rows nobody reads (a write run for many rows): the
// values go straight onto SQLite's statement, bound as the driver binds them, without the driver's
// per-run bookkeeping (a tenth of a history page's cost). Falls back to execPrepared for a value of
// another type or a statement of another driver. The query is left finished.
bool execPreparedWrite(QSqlQuery &query, const QVariantList &values, const char *who, QtMsgType level = QtCriticalMsg);

// The same for the many values of a statement that writes many rows: a vector holds them in one
// block rather than in an allocation each.
bool execPreparedWrite(QSqlQuery &query, const QVector<QVariant> &values, const char *who,
                       QtMsgType level = QtCriticalMsg);

// execPreparedWrite for a statement whose first row is wanted (a look-up run for many rows): row gets
// that row's columns, as the driver would give them, or stays empty without a row. The query is left
// finished, so it holds no read lock.
bool execPreparedFirstRow(QSqlQuery &query, const QVariantList &values, QVariantList *row, const char *who,
                          QtMsgType level = QtCriticalMsg);

// Whether a statement that went through exec really ran: one on a connection that never opened
// raises no error of its own, but it did not run.
bool succeeded(const QSqlQuery &query);

} // namespace SqlStatement
