#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// The breadcrumb of the company directory: the groups from the top down to the level shown.
class CompanyContactGroupListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct CompanyContactGroupStr
    {
        int groupid = 0;
        QString groupname;
    };

    enum Roles { GroupIdRole = Qt::UserRole + 1, GroupNameRole };

    explicit CompanyContactGroupListModel(QObject *parent = nullptr);
    ~CompanyContactGroupListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void loadDataToModel(int groupid, const QString &groupname);
    void clear();
    // Keeps the first n entries.
    void remove(int n);
    void layoutChangedFun();

private:
    QHash<int, QByteArray> m_roles;
    QList<CompanyContactGroupStr *> m_entries;
};

Q_DECLARE_METATYPE(CompanyContactGroupListModel::CompanyContactGroupStr *)
