/*
 * Keeps the whole list in m_members and tells views only of the first m_shown rows. When parts are
 * on and the model was empty, setMeetingMemberList announces a few rows and starts a timer; each
 * timeout runs showMoreRows, which announces more and restarts the timer until m_shown reaches the
 * list's size. Clearing or replacing the list stops the timer first, so a part pending for the old
 * list does not fire on the new one.
 */
#include "meetingmembermodel.h"

#include <algorithm>
#include <limits>

namespace {
// As the company directory shows a large level: a view makes a member's row (its words and the
// host's buttons) in a few milliseconds on a busy machine, so a few rows a frame keep the window's
// steps short until more rows show than the page holds; then the rest at once.
const int kRowsPerPart = 4;
// The small steps end once this many rows are shown: a list of 200 grows 4, 8, 12 and so on to 64,
// then straight to 200.
const int kRowsInParts = 64;
const int kPartIntervalMs = 16;

// A name's position is its role number, and field() switches on the same number, from 0 for id to
// 11 for mutedBy; the two must change together.
const char *const kRoles[] = {
    "id",   "name",    "number",    "room_id",    "is_busy",          "status",
    "role", "is_mute", "is_online", "isSpeaking", "last_status_time", "mutedBy",
};
constexpr int kRoleCount = int(sizeof(kRoles) / sizeof(kRoles[0]));
} // namespace

MeetingMemberModel::MeetingMemberModel()
    : QAbstractTableModel(nullptr)
{
    // Single shot, since showMoreRows starts it again only while rows remain.
    m_nextPart.setSingleShot(true);
    m_nextPart.setInterval(kPartIntervalMs);
    connect(&m_nextPart, &QTimer::timeout, this, &MeetingMemberModel::showMoreRows);
}

// Counts from the next list put into an empty model; a list already growing in parts goes on
// growing.
void MeetingMemberModel::setShownInParts(bool inParts)
{
    m_inParts = inParts;
}

int MeetingMemberModel::rowCount(const QModelIndex &) const
{
    return m_shown;
}

int MeetingMemberModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MeetingMemberModel::data(const QModelIndex &index, int role) const
{
    // Bounded by m_shown, not by the stored size, so a view gets nothing for a row it was not told
    // of.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown)
        return QVariant();
    return field(m_members.at(index.row()), role);
}

QVariant MeetingMemberModel::memberData(int memberId, int role) const
{
    // With duplicate ids the first member in list order answers.
    const auto found = std::find_if(m_members.cbegin(), m_members.cend(),
                                    [memberId](const MeetingMember &member) { return member.id == memberId; });
    return found != m_members.cend() ? field(*found, role) : QVariant();
}

QVariant MeetingMemberModel::field(const MeetingMember &member, int role)
{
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
    m_nextPart.stop();
    beginResetModel();
    m_members.clear();
    m_shown = 0;
    endResetModel();
}

void MeetingMemberModel::setMeetingMemberList(const QVector<MeetingMember> &list)
{
    if (list.isEmpty())
        return;
    m_nextPart.stop();
    // Replacing existing rows is a reset that shows the full list at once, even with parts on.
    if (!m_members.isEmpty()) {
        beginResetModel();
        m_members = list;
        m_shown = m_members.size();
        endResetModel();
        return;
    }
    // With parts on, a list of 10 starts with 4 rows, while a list of 4 is shown whole.
    const int first = m_inParts && list.size() > kRowsPerPart ? kRowsPerPart : list.size();
    beginInsertRows(QModelIndex(), 0, first - 1);
    m_members = list;
    m_shown = first;
    endInsertRows();
    if (m_shown < m_members.size())
        m_nextPart.start();
}

void MeetingMemberModel::showMoreRows()
{
    // The step is cut to what remains: with 10 members and 8 shown, min(4, 2) gives 2.
    const int more = std::min(m_shown < kRowsInParts ? kRowsPerPart : std::numeric_limits<int>::max(),
                              int(m_members.size()) - m_shown);
    if (more <= 0)
        return;
    beginInsertRows(QModelIndex(), m_shown, m_shown + more - 1);
    m_shown += more;
    endInsertRows();
    if (m_shown < m_members.size())
        m_nextPart.start();
}

void MeetingMemberModel::Refresh() { }
