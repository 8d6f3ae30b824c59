#pragma once

#include "meetingmember.h"
#include "meetingroom.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

// Rooms for a QML view, one column, read through role names. The rows are copies: they change only
// through the operations below.
class MeetingTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    MeetingTableModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Sorts by the column and order given to setCustomSort; the arguments are ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QHash<int, QByteArray> roleNames() const override;

    // Column 13 (lastRunningTime) is the only one with an order; below 0 nothing is sorted.
    void setCustomSort(int column, Qt::SortOrder order);
    void clear();
    // An empty list is ignored; the rows arrive sorted.
    void setMeetingRoomList(const QVector<MeetingRoom> &list);
    // Replaces the first row with the room's id, if any; the rows are not sorted again.
    void updateRoom(MeetingRoom room);
    QVector<MeetingRoom> getMeetingRoomList() const;
    QVector<MeetingMember> getMemberList(int roomId) const;
    void Refresh();

private:
    void sortRooms();

    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QVector<MeetingRoom> m_rooms;
};
