#include "database/SqlStatement.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace SqlStatement {

namespace {

void logFailure(const QSqlQuery &query, const QString &sql, const char *who, QtMsgType level)
{
    QMessageLogger logger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC);
    (level == QtWarningMsg ? logger.warning() : logger.critical())
        << who << "ERROR:" << query.lastError().text() << "sql:" << sql;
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

bool succeeded(const QSqlQuery &query)
{
    return query.isActive() && query.lastError().type() == QSqlError::NoError;
}

} // namespace SqlStatement
