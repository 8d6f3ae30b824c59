#include "meetingevent.h"

MeetingEvent::MeetingEvent(MeetingEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    // Still to come with MeetingEngine: the eleven relays from the engine's signals of the same
    // names (refreshMeetingList through refreshMeetingListSlot).
}

void MeetingEvent::refreshMeetingListSlot()
{
    emit refreshMeetingList();
}
