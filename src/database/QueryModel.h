#pragma once

#include <QSqlQueryModel>

// Qt's query model with direct access to any row of the result, fetched or not.
class QueryModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    explicit QueryModel(QObject *parent = nullptr);

    using QSqlQueryModel::data;
    // The value of column in result row row; invalid when the column is not in the result or the
    // row cannot be reached. Ignores how many rows the model has fetched.
    QVariant data(int row, int column) const;
};
