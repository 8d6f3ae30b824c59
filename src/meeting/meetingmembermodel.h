#pragma once

#include "meetingmember.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

// Conference members for a QML view, one column, read through role names.
class MeetingMemberModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    MeetingMemberModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void clear();
    // An empty list is ignored.
    void setMeetingMemberList(const QVector<MeetingMember> &list);
    void Refresh();

private:
    QVector<MeetingMember> m_members;
};
