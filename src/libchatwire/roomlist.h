#pragma once

#include "chatwire_global.h"
#include "room.h"

#include <QJsonObject>

#include <map>
#include <string>

// The rooms the IM server reports for a user, by room key (in key order). The list owns its rooms.
class CHATWIRE_EXPORT RoomList
{
public:
    RoomList() = default;
    RoomList(const RoomList &other);
    RoomList &operator=(const RoomList &other);
    ~RoomList();

    void fromJson(QJsonObject obj);

    std::string jid;
    std::string name;
    std::map<std::string, Room *> rooms;

private:
    void clearRooms();
};
