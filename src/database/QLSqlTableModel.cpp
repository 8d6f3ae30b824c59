/*
 * Serves cells by role: generateRoleNames stores column i's header under role Qt::UserRole + 1 +
 * i, and data turns such a role back into a column, ignoring the column of the index.
 */
#include "QLSqlTableModel.h"

#include <QDebug>
#include <QSqlRecord>
#include <QSqlRelation>

QLSqlTableModel::QLSqlTableModel()
    : QSqlRelationalTableModel(nullptr, QSqlDatabase())
{
}

QLSqlTableModel::~QLSqlTableModel() = default;

void QLSqlTableModel::generateRoleNames()
{
    m_roles.clear();
    for (int i = 0; i < columnCount(); ++i) {
        const QString header = headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        qDebug() << header;
        m_roles.insert(Qt::UserRole + 1 + i, header.toUtf8());
    }
}

QVariant QLSqlTableModel::data(const QModelIndex &index, int role) const
{
    if (index.row() >= rowCount())
        return QStringLiteral("");
    if (role < Qt::UserRole)
        return QSqlQueryModel::data(index, role);

    bool hasRelation = false;
    for (int j = 0; j < columnCount() && !hasRelation; ++j) {
        const QSqlRelation rel = relation(j);
        hasRelation = !rel.tableName().isEmpty() && !rel.indexColumn().isEmpty() && !rel.displayColumn().isEmpty();
    }
    // Qt::UserRole is 256, so role 258 reads column 1.
    if (!hasRelation)
        return QSqlQueryModel::data(this->index(index.row(), role - Qt::UserRole - 1), Qt::DisplayRole);

    // With a relation the value is found by header name, so generateRoleNames must have run
    // before.
    return record(index.row()).value(QString::fromUtf8(m_roles.value(role)));
}
