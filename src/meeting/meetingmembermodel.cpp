#include "meetingmembermodel.h"

namespace {
const char *const kRoles[] = {
    "id",   "name",    "number",    "room_id",    "is_busy",          "status",
    "role", "is_mute", "is_online", "isSpeaking", "last_status_time", "mutedBy",
};
constexpr int kRoleCount = int(sizeof(kRoles) / sizeof(kRoles[0]));
} // namespace

MeetingMemberModel::MeetingMemberModel()
    : QAbstractTableModel(nullptr)
{
}

int MeetingMemberModel::rowCount(const QModelIndex &) const
{
    return m_members.size();
}

int MeetingMemberModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MeetingMemberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_members.size())
        return QVariant();
    const MeetingMember &member = m_members.at(index.row());
    switch (role) {
    case 0:
        return member.id;
    case 1:
        return member.name;
    case 2:
        return member.number;
    case 3:
        return member.room_id;
    case 4:
        return member.is_busy;
    case 5:
        return int(member.status);
    case 6:
        return int(member.Role);
    case 7:
        return member.isMute;
    case 8:
        return member.isOnline;
    case 9:
        return member.isSpeaking;
    case 10:
        return member.last_status_time;
    case 11:
        return member.mutedBy;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> MeetingMemberModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int role = 0; role < kRoleCount; ++role)
        names.insert(role, kRoles[role]);
    return names;
}

void MeetingMemberModel::clear()
{
    beginResetModel();
    m_members.clear();
    endResetModel();
}

void MeetingMemberModel::setMeetingMemberList(const QVector<MeetingMember> &list)
{
    if (list.isEmpty())
        return;
    if (!m_members.isEmpty()) {
        beginResetModel();
        m_members = list;
        endResetModel();
        return;
    }
    beginInsertRows(QModelIndex(), 0, list.size() - 1);
    m_members = list;
    endInsertRows();
}

void MeetingMemberModel::Refresh() { }
