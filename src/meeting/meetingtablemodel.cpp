/*
 * Serves a list of conferences to a view as rows of one column, with the fields reached by role
 * number. setCustomSort only records the wanted order; sort() applies it to the present rows, and
 * setMeetingRoomList applies it to each new list before the view learns that the change is
 * complete. updateRoom replaces a single room where it stands.
 */
#include "meetingtablemodel.h"

#include "meeting/meetingtime.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {
// Roles are numbered along each line, two names a line: id 0, name 1, member_count 2, up to
// creatorId 22. data() switches on these numbers, so a new name belongs at the end, with its own
// case there.
const char *const kRoles[] = {
    "id",           "name",
    "member_count", "inline_count",
    "owner_id",     "zone",
    "type",         "call_number",
    "pin",          "desc",
    "call_type",    "connect_count",
    "extraData",    "lastRunningTime",
    "runTime",      "running",
    "joinNum",      "startTime",
    "endTime",      "orderType",
    "createTime",   "meetingRecordArray",
    "creatorId",
};
constexpr int kRoleCount = int(sizeof(kRoles) / sizeof(kRoles[0]));
// The position of lastRunningTime in kRoles, which shifts if a name is put in before it. The sort
// column is thus a role number; the model itself has one column.
constexpr int kLastRunningTimeColumn = 13;

// A time that is empty or does not parse ranks below every valid one.
qint64 lastActive(const MeetingRoom &room)
{
    return MeetingTime::sortKey(room.lastRunningTime);
}
} // namespace

MeetingTableModel::MeetingTableModel()
    : QAbstractTableModel(nullptr)
{
}

int MeetingTableModel::rowCount(const QModelIndex &) const
{
    return m_rooms.size();
}

int MeetingTableModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MeetingTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rooms.size())
        return QVariant();
    const MeetingRoom &room = m_rooms.at(index.row());
    switch (role) {
    case 0:
        return room.id;
    case 1:
        return room.name;
    case 2:
        return room.getMemberCount();
    case 3:
        // Counted anew at each read by a walk over the room's members.
        return room.getOnlineCount();
    case 4:
        return room.owner;
    case 5:
        return int(room.zone);
    case 6:
        return int(room.type);
    case 7:
        return room.number;
    case 8:
        return room.pin;
    case 9:
        return room.desc;
    case 10:
        return int(room.call_type);
    case 11:
        return room.connect_count;
    case 12:
        return room.extraData;
    case 13:
        return room.lastRunningTime;
    case 14:
        return room.runTime;
    case 15:
        return room.isRunning;
    case 16:
        return room.joinNum;
    case 17:
        return room.startTime;
    case 18:
        return room.endTime;
    case 19:
        return int(room.orderType);
    case 20:
        return room.createTime;
    case 21:
        return room.meetingRecords;
    case 22:
        return room.creator;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> MeetingTableModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int role = 0; role < kRoleCount; ++role)
        names.insert(role, kRoles[role]);
    return names;
}

// The rows stay as they are until sort() or the next setMeetingRoomList.
void MeetingTableModel::setCustomSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

// Each time is parsed once, and each room copied once: parsing at every comparison and swapping
// whole rooms made a list of thousands of rooms take seconds. Rooms of the same time keep the
// order of the list they came in.
void MeetingTableModel::sortRooms()
{
    // Only lastRunningTime has an order; with another column the rooms stay as they came.
    if (m_sortColumn != kLastRunningTimeColumn || m_rooms.size() < 2)
        return;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // Pairs of time key and old row. Keys 30, 10, 20 become (30,0), (10,1), (20,2), which sort
    // ascending to (10,1), (20,2), (30,0): the new list takes old rows 1, 2, 0.
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(size_t(m_rooms.size()));
    for (int row = 0; row < m_rooms.size(); ++row)
        keys.emplace_back(lastActive(m_rooms.at(row)), row);
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto &a, const auto &b) {
        // Descending swaps the operands instead of negating the result: equal keys must compare
        // false both ways, or the ordering is invalid for stable_sort.
        return descending ? b.first < a.first : a.first < b.first;
    });
    // If each key still stands at its own old row, the list was in order and no room is copied.
    bool moved = false;
    for (size_t row = 0; row < keys.size() && !moved; ++row)
        moved = keys[row].second != int(row);
    if (!moved)
        return;
    // Built aside, since writing in place would overwrite rooms that later keys still refer to.
    QVector<MeetingRoom> sorted;
    sorted.reserve(m_rooms.size());
    for (const auto &key : keys)
        sorted.append(m_rooms.at(key.second));
    m_rooms = std::move(sorted);
}

// Both arguments are ignored; the column and order stored by setCustomSort decide, and a negative
// column means no sort and no signal.
void MeetingTableModel::sort(int, Qt::SortOrder)
{
    if (m_sortColumn < 0)
        return;
    sortRooms();
    // The number of rows is the same, so the sort is announced as new data in every row, the empty
    // role list standing for all roles. An index kept by a view stays at its row, which may now
    // hold another room.
    if (!m_rooms.isEmpty())
        emit dataChanged(index(0, 0), index(m_rooms.size() - 1, 0), {});
}

void MeetingTableModel::clear()
{
    beginResetModel();
    m_rooms.clear();
    endResetModel();
}

void MeetingTableModel::setMeetingRoomList(const QVector<MeetingRoom> &list)
{
    // An empty list leaves the old rows in place; clear() is the way to empty the model.
    if (list.isEmpty())
        return;
    // Rows that replace others are a reset: an insertion would describe rows the view never had.
    if (!m_rooms.isEmpty()) {
        beginResetModel();
        m_rooms = list;
        sortRooms();
        endResetModel();
        return;
    }
    // Storing and sorting happen between begin and end, so a view that reads on the insertion
    // finds the final order. The range is inclusive: 3 rooms are rows 0 to 2.
    beginInsertRows(QModelIndex(), 0, list.size() - 1);
    m_rooms = list;
    sortRooms();
    endInsertRows();
}

// Replaces the first room with the same id; an unknown id changes nothing and emits nothing. The
// rows are not sorted again, so a room with a newer lastRunningTime keeps its place until the next
// sort.
void MeetingTableModel::updateRoom(MeetingRoom room)
{
    for (int row = 0; row < m_rooms.size(); ++row) {
        if (m_rooms.at(row).id != room.id)
            continue;
        m_rooms[row] = room;
        emit dataChanged(index(row, 0), index(row, 0), {});
        return;
    }
}

QVector<MeetingRoom> MeetingTableModel::getMeetingRoomList() const
{
    return m_rooms;
}

// An unknown id gives an empty vector, the same answer as a room without members.
QVector<MeetingMember> MeetingTableModel::getMemberList(int roomId) const
{
    for (const MeetingRoom &room : m_rooms) {
        if (room.id == roomId)
            return room.memberVector();
    }
    return {};
}

void MeetingTableModel::Refresh() { }
