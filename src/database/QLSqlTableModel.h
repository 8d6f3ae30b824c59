#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlRelationalTableModel>

// A table model over one SQL table whose columns can be read by role, one role per column named
// after the column's header (role 257 for the first column).
class QLSqlTableModel : public QSqlRelationalTableModel
{
public:
    QLSqlTableModel();
    ~QLSqlTableModel() override;

    // Call after setTable() and select().
    void generateRoleNames();

    QVariant data(const QModelIndex &index, int role) const override;

private:
    QHash<int, QByteArray> m_roles;
};
