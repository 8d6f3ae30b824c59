/*
 * Copies a recording field by field, since its QObject base cannot be copied, and turns it into a
 * JSON object.
 */
#include "meetingrecord.h"

MeetingRecord::MeetingRecord(QObject *parent)
    : QObject(parent)
{
}

MeetingRecord::MeetingRecord(const MeetingRecord &other)
    : QObject()
{
    copyFields(other);
}

MeetingRecord &MeetingRecord::operator=(const MeetingRecord &other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// A new field needs a line here, and one in toJson if QML is to see it.
void MeetingRecord::copyFields(const MeetingRecord &other)
{
    zone = other.zone;
    type = other.type;
    pin = other.pin;
    recordId = other.recordId;
    ownerId = other.ownerId;
    startTime = other.startTime;
    endTime = other.endTime;
    uuid = other.uuid;
}

// Enums go out as numbers, so an unfilled record has zone 0 and type 0.
QJsonObject MeetingRecord::toJson() const
{
    return QJsonObject {
        {QStringLiteral("recordId"), recordId},   {QStringLiteral("ownerId"), ownerId}, {QStringLiteral("uuid"), uuid},
        {QStringLiteral("startTime"), startTime}, {QStringLiteral("endTime"), endTime}, {QStringLiteral("pin"), pin},
        {QStringLiteral("zone"), int(zone)},      {QStringLiteral("type"), int(type)},
    };
}
