/*
 * Holds the rows of the group list and drives the loads that fill them. A load shows a placeholder
 * and starts the worker thread, whose started signal runs the getter; the result is posted back,
 * replaces the rows, and the thread is told to quit. Flags record that a fetch is running, that
 * its result must be dropped, and that another start has to wait until the thread has stopped.
 */
#include "grouplistmodel.h"

#include "common/postedconnection.h"
#include "common/threadcheck.h"
#include "contact/remotegroupgetter.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

// Only marked for translation here; tr() looks the text up each time a placeholder row is made.
const char *const GroupListModel::kLoadingText = QT_TRANSLATE_NOOP("GroupListModel", "正在刷新....");
const char *const GroupListModel::kNoContactsText = QT_TRANSLATE_NOOP("GroupListModel", "无联系人....");

GroupListModel::GroupListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QList<GroupInfo>>("QList<GroupInfo>");
    // Made without a parent, because an object that has one cannot be moved to another thread.
    m_getter = new RemoteGroupGetter();
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("groupGetThread"));
    m_getter->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_getter, &RemoteGroupGetter::startget);
    // Posted, its list of the program's own type copied by the getter's thread: see connectPosted.
    connectPosted(m_getter, &RemoteGroupGetter::groupdataincomming, this, &GroupListModel::fetchFinished,
                  Qt::QueuedConnection);
    connect(m_thread, &QThread::finished, this, &GroupListModel::loadThreadFinished, Qt::QueuedConnection);
}

GroupListModel::~GroupListModel()
{
    // Quitting ends the fetch's waits; the getter aborts its replies on its own thread.
    m_thread->quit();
    // Must come before the deletes: the getter may still be at work on that thread, and a QThread
    // must not be destroyed while it runs.
    m_thread->wait();
    delete m_getter;
    delete m_thread;
    for (GroupInfo &group : m_groups)
        group.free();
}

void GroupListModel::startLoad()
{
    assertMainThread("GroupListModel::startLoad");
    showLoading();
    if (m_fetchRunning) {
        // Its answer may be for an older address or user: cut it short and fetch again.
        m_fetchObsolete = true;
        m_restartPending = true;
        m_thread->quit();
    } else if (m_thread->isRunning()) {
        // The fetch is over but its thread has not stopped yet. start() does nothing on a running
        // thread, so loadThreadFinished() makes the start instead.
        m_restartPending = true;
    } else {
        startFetch();
    }
}

void GroupListModel::showLoading()
{
    GroupInfo loading;
    loading.setName(tr(kLoadingText));
    groupDataChangedSlot(QList<GroupInfo> {loading});
}

void GroupListModel::startFetch()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    // Set while the thread is stopped, so the getter can read the addresses without a lock.
    m_getter->setAddresses(config->getCookieUrl(), RemoteGroupGetter::currentGroupUrl());
    m_fetchRunning = true;
    m_thread->start(QThread::InheritPriority);
}

void GroupListModel::fetchFinished(QList<GroupInfo> groupList)
{
    m_fetchRunning = false;
    m_thread->quit();
    // The rows stay as startLoad() left them, on the loading text, until the next fetch answers.
    if (m_fetchObsolete) {
        m_fetchObsolete = false;
        return;
    }
    groupDataChangedSlot(groupList);
}

void GroupListModel::loadThreadFinished()
{
    // A finished() of a run before the one that is starting now.
    if (!m_restartPending || m_thread->isRunning())
        return;
    m_restartPending = false;
    startFetch();
}

void GroupListModel::groupDataChangedSlot(QList<GroupInfo> groupList)
{
    // The mutex has to be recursive: the row signals below can make a view call rowCount() or
    // data() on this thread while the lock is held.
    QMutexLocker lock(&m_mutex);
    if (groupList.isEmpty()) {
        GroupInfo none;
        none.setName(tr(kNoContactsText));
        groupList.append(none);
    }
    if (!m_groups.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_groups.size() - 1);
        // GroupInfo has no destructor that deletes its member model, so the models are freed
        // before the entries go.
        for (GroupInfo &group : m_groups)
            group.free();
        m_groups.clear();
        endRemoveRows();
    }
    // The placeholder added above guarantees at least one row, so the last index is never -1.
    beginInsertRows(QModelIndex(), 0, groupList.size() - 1);
    m_groups = groupList;
    endInsertRows();
}

void GroupListModel::groupDataChangedSlot(QString groupID, int state)
{
    QMutexLocker lock(&m_mutex);
    for (GroupInfo &group : m_groups) {
        if (group.getID() != groupID)
            continue;
        // From 2 online, state 16 gives 3 and another state gives 1. From 0, another state stays
        // at 0, and the views are then not reset.
        const int online = state == kOnlineState ? group.getOnline() + 1 : qMax(0, group.getOnline() - 1);
        if (online != group.getOnline()) {
            beginResetModel();
            group.setOnline(online);
            endResetModel();
        }
        return;
    }
}

int GroupListModel::rowCount(const QModelIndex &) const
{
    QMutexLocker lock(&m_mutex);
    return m_groups.size();
}

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    QMutexLocker lock(&m_mutex);
    // An invalid index has row -1 and is turned away here too.
    if (index.row() < 0 || index.row() >= m_groups.size())
        return QVariant();
    const GroupInfo &group = m_groups.at(index.row());
    switch (role) {
    case NameRole:
        return group.getName();
    case IdRole:
        return group.getID();
    case OnlineCountRole:
        return group.getOnline();
    case CountRole:
        return group.getCount();
    default:
        return QStringLiteral("nameStr");
    }
}

QHash<int, QByteArray> GroupListModel::roleNames() const
{
    return {{NameRole, "name"}, {IdRole, "ID"}, {OnlineCountRole, "onlineCount"}, {CountRole, "count"},
            {MemberRole, "member"}};
}
