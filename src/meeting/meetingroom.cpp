/*
 * Implements copying, change signals and QML list access for a conference. The vectors m_members
 * and m_requests own the data, and getMembers and getRequests rebuild a list of pointers into them
 * at each read. The setters replace or extend a vector, drop the old pointers and then emit the
 * signal that makes QML read again. Assignment does the same for both lists, so a room already
 * bound to QML can take over another's content.
 */
#include "meetingroom.h"

#include <algorithm>

namespace {
// Registers the nested enums under their qualified names, by which a queued connection looks up a
// parameter type.
void registerTypes()
{
    // Once per process: the registration is idempotent, but lists build many rooms.
    static const bool registered = [] {
        qRegisterMetaType<MeetingRoom::MEETING_JOIN_TYPE>("MeetingRoom::MEETING_JOIN_TYPE");
        qRegisterMetaType<MeetingRoom::ConfZoneOrderType>("MeetingRoom::ConfZoneOrderType");
        return true;
    }();
    Q_UNUSED(registered)
}
} // namespace

MeetingRoom::MeetingRoom(QObject *parent)
    : QObject(parent)
{
    registerTypes();
}

MeetingRoom::MeetingRoom(const MeetingRoom &other)
    : QObject()
{
    registerTypes();
    copyFields(other);
}

MeetingRoom &MeetingRoom::operator=(const MeetingRoom &other)
{
    if (this != &other) {
        copyFields(other);
        emit membersChanged();
        emit requestsChanged();
    }
    return *this;
}

void MeetingRoom::copyFields(const MeetingRoom &other)
{
    id = other.id;
    name = other.name;
    owner = other.owner;
    creator = other.creator;
    zone = other.zone;
    type = other.type;
    number = other.number;
    pin = other.pin;
    desc = other.desc;
    call_type = other.call_type;
    connect_count = other.connect_count;
    extraData = other.extraData;
    self = other.self;
    youAreIn = other.youAreIn;
    lastRunningTime = other.lastRunningTime;
    isRunning = other.isRunning;
    joinNum = other.joinNum;
    startTime = other.startTime;
    endTime = other.endTime;
    orderType = other.orderType;
    createTime = other.createTime;
    m_members = other.m_members;
    m_requests = other.m_requests;
    meetingRecords = other.meetingRecords;
    runTime = other.runTime;
    total = other.total;
    pages = other.pages;
    // The pointers aim at elements of the vectors just replaced, so they are dropped; those of the
    // other room would aim into its vectors, so they are not copied.
    m_memberPointers.clear();
    m_requestPointers.clear();
}

int MeetingRoom::getOnlineCount() const
{
    // Online here means is_busy: members with true, false, true give 2, whatever their isOnline
    // says.
    return int(std::count_if(m_members.cbegin(), m_members.cend(), [](const MeetingMember &m) { return m.is_busy; }));
}

QQmlListProperty<MeetingMember> MeetingRoom::getMembers()
{
    m_memberPointers.clear();
    // Iterating the non-const vector detaches it from any copy that shares its data, so the
    // pointers lead to this room's own elements.
    for (MeetingMember &member : m_members)
        m_memberPointers << &member;
    return QQmlListProperty<MeetingMember>(this, &m_memberPointers);
}

QQmlListProperty<MemberRequest> MeetingRoom::getRequests()
{
    m_requestPointers.clear();
    for (MemberRequest &request : m_requests)
        m_requestPointers << &request;
    return QQmlListProperty<MemberRequest>(this, &m_requestPointers);
}

void MeetingRoom::setMembers(const QVector<MeetingMember> &members)
{
    m_members = members;
    // Dropped before the signal: a directly connected handler may call getMembers, and clearing
    // afterwards would empty the list it has just received.
    m_memberPointers.clear();
    emit membersChanged();
}

void MeetingRoom::setRequests(const QVector<MemberRequest> &requests)
{
    m_requests = requests;
    m_requestPointers.clear();
    emit requestsChanged();
}

void MeetingRoom::appendRequest(const MemberRequest &request)
{
    m_requests.append(request);
    // The append may have moved the elements to a new buffer, leaving earlier pointers dangling.
    m_requestPointers.clear();
    emit requestsChanged();
}

void MeetingRoom::setConnectCount(int count)
{
    connect_count = count;
    emit connectCountChanged();
}

// Gives the members' numbers in list order, with an empty string for a member that has none.
QStringList MeetingRoom::getMemberList() const
{
    QStringList numbers;
    numbers.reserve(m_members.size());
    for (const MeetingMember &member : m_members)
        numbers << member.number;
    return numbers;
}

// Members are compared only by their count and online count, so swapping one for another with the
// same is_busy is no change here. Requests, recordings and the start and end times do not take
// part either.
bool MeetingRoom::isChanged(MeetingRoom *other) const
{
    return id != other->id || name != other->name || owner != other->owner || zone != other->zone || type != other->type
        || number != other->number || pin != other->pin || desc != other->desc
        || getOnlineCount() != other->getOnlineCount() || getMemberCount() != other->getMemberCount()
        || call_type != other->call_type || connect_count != other->connect_count || extraData != other->extraData
        || youAreIn != other->youAreIn || lastRunningTime != other->lastRunningTime;
}
