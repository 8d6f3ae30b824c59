#pragma once

#include "meetingroom.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class MeetingEngine;

// The meeting notices for QML ("MeetingEvent" in the root context): it re-emits the engine's
// notifications under the same names and names the notice types of the event channel.
class MeetingEvent : public QObject
{
    Q_OBJECT

public:
    // The "code" of a "NOTICE" frame. The server may send numbers outside this list; they travel
    // as they are.
    enum MsgType : int {
        MT_CREATE = 0,
        MT_MODIFY = 1,
        MT_DELETE = 2,
        MT_ADD_MEMBER = 3,
        MT_DEL_MEMBER = 4,
        MT_MEMBER_MUTE = 5,
        MT_MEMBER_STATUS = 6,
        MT_MEMBER_SPEEKING = 7,
        MT_CONF_START = 8,
        MT_CONF_ENDED = 9,
        MT_CONF_MEMBER_ATTR_CHANGED = 10,
        MT_CONF_OWNER_CHANGED = 11,
        MT_MEMBER_MUTE_ALL = 12,
        MT_CONF_MEMBER_TXT = 13,
        MT_CONF_BULLET_CHAT_TXT = 14,
        MT_CONF_MEMBER_NETWORK_QUALITY = 15,
        MT_CONF_MEMBER_ENTER = 16,
        MT_CONF_MEMBER_LEAVE = 17,
    };
    Q_ENUM(MsgType)

    explicit MeetingEvent(MeetingEngine *engine, QObject *parent = nullptr);

    MeetingEngine *engine() const { return m_engine; }

signals:
    void connected();
    void refreshMeetingList();
    // The short form first: a QML handler by name takes the last declared form, which must be
    // the one emitted.
    void createNewConference(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                             MeetingRoom::ConfZoneOrderType orderType, QString call_number, QString pin, QString desc);
    void createNewConference(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                             MeetingRoom::ConfZoneOrderType orderType, QString call_number, QString pin, QString desc,
                             QString extra_data);
    void modifyConferenceInfo(int room_id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                              QString call_number, QString pin, QString desc);
    void deleteConferenceInfo(int room_id);
    void getConferenceInfo(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                           QString call_number, QString pin, QString desc, int online_count, int member_count);
    void createMeetingError(QString name);
    void currentMeetingChanged();
    void createNewBookConference(int id);
    void mutedSignal();
    void noticeSignal(MeetingEvent::MsgType mt, QString jsonStr);

public slots:
    void refreshMeetingListSlot();

private:
    MeetingEngine *m_engine = nullptr;
};

Q_DECLARE_METATYPE(MeetingEvent::MsgType)
