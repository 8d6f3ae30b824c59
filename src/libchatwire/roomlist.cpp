/*
 * Fills a list of rooms from JSON and manages the Room objects it owns through raw pointers.
 * Copies are deep, and clearRooms() frees the old rooms before an assignment and on destruction.
 */
#include "roomlist.h"

#include <QJsonArray>

RoomList::RoomList(const RoomList &other)
{
    *this = other;
}

RoomList &RoomList::operator=(const RoomList &other)
{
    if (this == &other)
        return *this;
    clearRooms();
    jid = other.jid;
    name = other.name;
    for (const auto &entry : other.rooms)
        rooms[entry.first] = new Room(*entry.second);
    return *this;
}

RoomList::~RoomList()
{
    clearRooms();
}

void RoomList::clearRooms()
{
    for (auto &entry : rooms)
        delete entry.second;
    rooms.clear();
}

// Rooms arrive as an array of objects keyed by room key. Rooms already held stay unless their key
// comes again.
void RoomList::fromJson(QJsonObject obj)
{
    jid = obj.value(QStringLiteral("jid")).toString().toUtf8().toStdString();
    name = obj.value(QStringLiteral("name")).toString().toUtf8().toStdString();

    const QJsonArray roomArray = obj.value(QStringLiteral("rooms")).toArray();
    for (const QJsonValue &element : roomArray) {
        const QJsonObject keyed = element.toObject();
        for (auto it = keyed.constBegin(); it != keyed.constEnd(); ++it) {
            auto *room = new Room;
            room->fromJson(it.value().toObject());
            // A new key yields a null slot, while a repeated key frees the earlier room first.
            Room *&slot = rooms[it.key().toUtf8().toStdString()];
            delete slot;
            slot = room;
        }
    }
}
