/*
 * Holds the settings rows for views and owns the row objects until clear or the destructor deletes
 * them.
 */
#include "ConfigModelList.h"

#include "ConfigModelStr.h"

#include <QDebug>

ConfigModelList::ConfigModelList(QObject *parent) : QAbstractListModel(parent)
{
    qRegisterMetaType<ConfigModelStr *>("ConfigModelStr*");
}

ConfigModelList::~ConfigModelList()
{
    qDeleteAll(m_rows);
}

int ConfigModelList::rowCount(const QModelIndex &) const
{
    return m_rows.size();
}

QVariant ConfigModelList::data(const QModelIndex &index, int) const
{
    if (index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    // The role is ignored: QML gets the row object and reads key and value from it.
    return QVariant::fromValue(m_rows.at(index.row()));
}

QHash<int, QByteArray> ConfigModelList::roleNames() const
{
    return {{Qt::UserRole + 1, "config"}};
}

void ConfigModelList::appendData(const QString &key, const QString &value)
{
    // The new row's index is the size before the append: with 3 rows the range is 3 to 3.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    qDebug() << "appendData" << key << value;
    auto *row = new ConfigModelStr;
    row->setKey(key);
    row->setValue(value);
    m_rows.append(row);
    endInsertRows();
}

void ConfigModelList::clear()
{
    // Without this an empty list would announce the invalid range 0 to -1.
    if (m_rows.isEmpty())
        return;
    // Views may still read the rows until the removal is announced.
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    qDeleteAll(m_rows);
    m_rows.clear();
    endRemoveRows();
}

// Returns the first match; an absent key looks the same as an empty value.
QString ConfigModelList::getValueToVoice(const QString &key) const
{
    for (const ConfigModelStr *row : m_rows) {
        if (row->key() == key)
            return row->value();
    }
    return QString();
}
