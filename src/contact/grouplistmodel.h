#pragma once

#include "contact/groupinfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QRecursiveMutex>
#include <QString>

class QThread;
class RemoteGroupGetter;

// The QML list of the user's company contact groups. startLoad() shows a placeholder row at once,
// fetches the groups on the thread "groupGetThread" and then replaces all rows on the main thread.
class GroupListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        IdRole,
        OnlineCountRole,
        CountRole,
        MemberRole,
    };

    // The placeholder rows: while a load runs, and when it found no group.
    static const char *const kLoadingText;
    static const char *const kNoContactsText;
    // The presence state that counts one more member online.
    static const int kOnlineState = 16;

    explicit GroupListModel(QObject *parent = nullptr);
    ~GroupListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void init() { }

public slots:
    void startLoad();
    void groupDataChangedSlot(QList<GroupInfo> groupList);
    void groupDataChangedSlot(QString groupID, int state);

private slots:
    void fetchFinished(QList<GroupInfo> groupList);
    void loadThreadFinished();

private:
    void startFetch();
    void showLoading();

    mutable QRecursiveMutex m_mutex;
    QList<GroupInfo> m_groups;
    QThread *m_thread = nullptr;
    RemoteGroupGetter *m_getter = nullptr;

    // Every start of the thread runs one fetch, whose result always arrives, in order, before the
    // thread's finished(). A refresh during a fetch makes that result obsolete and starts the next
    // fetch once the thread has stopped.
    bool m_fetchRunning = false;
    bool m_fetchObsolete = false;
    bool m_restartPending = false;
};
