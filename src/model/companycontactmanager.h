#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

class CompanyContactGroupListModel;
class CompanyContactListModel;

// The company directory: turns each directory answer that a page fetched into the rows of the
// level shown and the breadcrumb above it. The pages fetch; this class only parses, on the main
// thread.
class CompanyContactManager : public QObject
{
    Q_OBJECT
public:
    // The text of the row that stands for an empty level; pages do not open it.
    static const char *const kNoContactsText;

    explicit CompanyContactManager(QObject *parent = nullptr);
    ~CompanyContactManager() override;

    CompanyContactListModel *companyContactListModel() const { return m_listModel; }
    CompanyContactGroupListModel *companyContactGroupListModel() const { return m_groupModel; }

    // False when the answer is no JSON object (the level is emptied then).
    bool reloadData(const QString &json);
    void loadImage(const QList<QString> &phones, const QList<QString> &images, const QList<QString> &presences);
    void loadDataToGroupModel(int groupid, const QString &groupname);
    void remove(int n);

signals:
    // The single top group of the company: the page fetches its children next.
    void getGroupIdSuccessSignal(int groupId);

private:
    void loadTopLevel(const QJsonArray &groups);
    void loadLevel(const QJsonArray &childGroups, const QJsonArray &phones);

    CompanyContactListModel *m_listModel;
    CompanyContactGroupListModel *m_groupModel;
};
