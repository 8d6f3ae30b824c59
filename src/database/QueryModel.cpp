#include "QueryModel.h"

#include <QSqlQuery>
#include <QSqlRecord>

QueryModel::QueryModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

QVariant QueryModel::data(int row, int column) const
{
    if (row < 0 || column < 0 || column >= record().count())
        return QVariant();
    // The copy shares the model's result and its position.
    QSqlQuery result = query();
    if (!result.seek(row))
        return QVariant();
    return result.value(column);
}
