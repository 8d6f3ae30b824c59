/*
 * Holds the groups as heap entries that the model owns and deletes on removal or in its
 * destructor. loadDataToModel and clear change the list silently, so the caller follows them with
 * layoutChangedFun, while remove signals by itself.
 */
#include "companycontactgrouplistmodel.h"

#include <QtAlgorithms>

CompanyContactGroupListModel::CompanyContactGroupListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QList<CompanyContactGroupStr *>>("QList<CompanyContactGroupStr*>");
    m_roles = {{GroupIdRole, "groupid"}, {GroupNameRole, "groupname"}};
}

CompanyContactGroupListModel::~CompanyContactGroupListModel()
{
    qDeleteAll(m_entries);
}

int CompanyContactGroupListModel::rowCount(const QModelIndex &) const
{
    return m_entries.size();
}

QVariant CompanyContactGroupListModel::data(const QModelIndex &index, int role) const
{
    // A view may still hold an index from before a silent clear(), so the row is checked before
    // at().
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    const CompanyContactGroupStr *entry = m_entries.at(index.row());
    switch (role) {
    case GroupIdRole:
        return entry->groupid;
    case GroupNameRole:
        return entry->groupname;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CompanyContactGroupListModel::roleNames() const
{
    return m_roles;
}

void CompanyContactGroupListModel::loadDataToModel(int groupid, const QString &groupname)
{
    m_entries.append(new CompanyContactGroupStr {groupid, groupname});
}

void CompanyContactGroupListModel::clear()
{
    qDeleteAll(m_entries);
    m_entries.clear();
}

void CompanyContactGroupListModel::remove(int n)
{
    // A negative n empties the list. With 3 entries and n of 5 nothing is deleted, though the
    // signal still goes out.
    const int keep = qMax(0, n);
    while (m_entries.size() > keep)
        delete m_entries.takeLast();
    emit layoutChanged();
}

void CompanyContactGroupListModel::layoutChangedFun()
{
    emit layoutChanged();
}
