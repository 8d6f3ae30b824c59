/*
 * Gives a QObject-derived participant the copying that QObject itself forbids, by copying its data
 * fields one by one; parent and signal connections are not carried over.
 */
#include "meetingmember.h"

MeetingMember::MeetingMember(QObject *parent)
    : QObject(parent)
{
}

MeetingMember::MeetingMember(const MeetingMember &other)
    : QObject()
{
    copyFields(other);
}

MeetingMember &MeetingMember::operator=(const MeetingMember &other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// A field added to the class needs a line here, or copies lose it.
void MeetingMember::copyFields(const MeetingMember &other)
{
    id = other.id;
    name = other.name;
    number = other.number;
    room_id = other.room_id;
    is_busy = other.is_busy;
    status = other.status;
    Role = other.Role;
    isMute = other.isMute;
    isOnline = other.isOnline;
    isSpeaking = other.isSpeaking;
    last_status_time = other.last_status_time;
    mutedBy = other.mutedBy;
}
