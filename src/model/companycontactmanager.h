#pragma once

#include "model/companycontactlistmodel.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class CompanyContactGroupListModel;
class CompanyContactListModel;

// The company directory: turns each directory answer that a page fetched into the rows of the
// level shown and the breadcrumb above it. The pages fetch; this class only parses. A large level
// may be read on another thread (readLevel) and then shown on the main thread (showLevel).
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

    // One answer read: the top groups, or the rows of a level.
    struct Level
    {
        // False when the answer is no JSON object (the level is emptied then).
        bool readable = false;
        QJsonArray topGroups;
        QList<CompanyContactListModel::CompanyContactStr> rows;
        // Of rows, found with them so that the window need not.
        QHash<QString, int> firstRowOfPhone;
    };

    // readLevel then showLevel.
    bool reloadData(const QString &json);
    // Reads an answer; any thread.
    static Level readLevel(const QString &json);
    enum class Pace {
        AtOnce,
        // The first rows at once, the next few rows a frame later and so on, until a window of
        // rows shows; then the rest. A view makes each part's rows in a step of its own.
        InParts,
    };
    // Shows what readLevel read, on the thread of the models. Returns the rows it replaced, for the
    // caller to free where the window does not wait.
    std::shared_ptr<void> showLevel(Level level, Pace pace = Pace::AtOnce);
    void loadImage(const QList<QString> &phones, const QList<QString> &images, const QList<QString> &presences);
    void loadDataToGroupModel(int groupid, const QString &groupname);
    void remove(int n);

signals:
    // The single top group of the company: the page fetches its children next.
    void getGroupIdSuccessSignal(int groupId);

private:
    void loadTopLevel(const QJsonArray &groups);
    static QList<CompanyContactListModel::CompanyContactStr> levelRows(const QJsonArray &childGroups,
                                                                       const QJsonArray &phones);

    CompanyContactListModel *m_listModel;
    CompanyContactGroupListModel *m_groupModel;
    // The next part of a level shown in parts.
    QTimer m_nextPart;
};
