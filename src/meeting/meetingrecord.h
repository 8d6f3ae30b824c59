/*
 * Carries one recording as public fields that C++ code fills directly and toJson exports. Zone and
 * type reuse the enums of MeetingRoom, so this header depends on meetingroom.h; a room in turn
 * holds its recordings as a QJsonArray and needs nothing from here.
 */
#pragma once

#include "meetingroom.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

// One recording of a past conference. QML sees recordings only as the JSON of toJson().
class MeetingRecord : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MeetingRoom::MeetingZone zone READ getZone CONSTANT)
    Q_PROPERTY(MeetingRoom::MeetingType type READ getType CONSTANT)
    Q_PROPERTY(QString pin READ getPin CONSTANT)
    Q_PROPERTY(QString recordId READ getRecordId CONSTANT)
    Q_PROPERTY(QString startTime READ getStartTime CONSTANT)
    Q_PROPERTY(QString endTime READ getEndTime CONSTANT)
    Q_PROPERTY(QString uuid READ getUuid CONSTANT)

public:
    explicit MeetingRecord(QObject *parent = nullptr);
    // The copy has no parent, whatever the source had, so its creator owns it.
    MeetingRecord(const MeetingRecord &other);
    MeetingRecord &operator=(const MeetingRecord &other);
    ~MeetingRecord() override = default;

    MeetingRoom::MeetingZone getZone() const { return zone; }
    MeetingRoom::MeetingType getType() const { return type; }
    QString getPin() const { return pin; }
    QString getRecordId() const { return recordId; }
    QString getStartTime() const { return startTime; }
    QString getEndTime() const { return endTime; }
    QString getUuid() const { return uuid; }

    QJsonObject toJson() const;

    MeetingRoom::MeetingZone zone = MeetingRoom::Unknown;
    MeetingRoom::MeetingType type = MeetingRoom::InOut;
    QString pin;
    QString recordId;
    // Has no property or getter; it is read from the field itself or from toJson.
    QString ownerId;
    QString startTime;
    QString endTime;
    QString uuid;

private:
    void copyFields(const MeetingRecord &other);
};

// A QVariant can hold a record because the default and copy constructors are public.
Q_DECLARE_METATYPE(MeetingRecord)
