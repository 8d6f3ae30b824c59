#pragma once

#include "chatwire_global.h"
#include "imenums.h"
#include "room.h"

#include <QString>

// Group-room events of the IM library, implemented by its user. Calls arrive on the session's room
// worker, never on the network thread; the room lives only during the call.
class CHATWIRE_EXPORT ImMUCEventReciever
{
public:
    virtual ~ImMUCEventReciever();
    virtual void MucServiceRefresh(QString body) = 0;
    // change: the GroupSubCmd that changed the room.
    virtual void MucRoomChanged(Room &room, int change) = 0;
};
