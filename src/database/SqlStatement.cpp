#include "database/SqlStatement.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace SqlStatement {

bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, const char *who, QtMsgType level)
{
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        QMessageLogger logger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC);
        (level == QtWarningMsg ? logger.warning() : logger.critical())
            << who << "ERROR:" << query.lastError().text() << "sql:" << sql;
    }
    return ok;
}

bool succeeded(const QSqlQuery &query)
{
    return query.isActive() && query.lastError().type() == QSqlError::NoError;
}

} // namespace SqlStatement
