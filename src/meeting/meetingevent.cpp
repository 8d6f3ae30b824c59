/*
 * Relays the notifications of a MeetingEngine to the listeners of a MeetingEvent object. The
 * constructor connects signal to signal, so the arguments pass through without code of this class
 * running; only the list refresh takes a detour through refreshMeetingListSlot, which emits
 * refreshMeetingList itself. The engine is kept as a plain pointer that this class does not
 * delete.
 */
#include "meetingevent.h"

#include "meetingengine.h"

MeetingEvent::MeetingEvent(MeetingEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    using Zone = MeetingRoom::MeetingZone;
    using Type = MeetingRoom::MeetingType;
    using Order = MeetingRoom::ConfZoneOrderType;
    connect(engine, &MeetingEngine::connected, this, &MeetingEvent::connected);
    connect(engine, &MeetingEngine::refreshMeetingList, this, &MeetingEvent::refreshMeetingListSlot);
    // MeetingEvent declares two signals of this name, so a bare member pointer would be ambiguous.
    // qOverload picks the form with nine arguments on both sides, the one whose last argument is
    // extra_data.
    connect(engine,
            qOverload<int, QString, Zone, Type, Order, QString, QString, QString, QString>(
                &MeetingEngine::createNewConference),
            this,
            qOverload<int, QString, Zone, Type, Order, QString, QString, QString, QString>(
                &MeetingEvent::createNewConference));
    connect(engine, &MeetingEngine::modifyConferenceInfo, this, &MeetingEvent::modifyConferenceInfo);
    connect(engine, &MeetingEngine::deleteConferenceInfo, this, &MeetingEvent::deleteConferenceInfo);
    connect(engine, &MeetingEngine::getConferenceInfo, this, &MeetingEvent::getConferenceInfo);
    connect(engine, &MeetingEngine::createMeetingError, this, &MeetingEvent::createMeetingError);
    connect(engine, &MeetingEngine::currentMeetingChanged, this, &MeetingEvent::currentMeetingChanged);
    connect(engine, &MeetingEngine::createNewBookConference, this, &MeetingEvent::createNewBookConference);
    connect(engine, &MeetingEngine::mutedSignal, this, &MeetingEvent::mutedSignal);
    connect(engine, &MeetingEngine::noticeSignal, this, &MeetingEvent::noticeSignal);
}

void MeetingEvent::refreshMeetingListSlot()
{
    emit refreshMeetingList();
}
