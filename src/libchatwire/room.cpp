/*
 * Converts a room to and from JSON and manages the Member objects it owns through raw pointers.
 * Copying, destruction and clearing all go through clearMembers(), so a member is freed once. The
 * JSON form holds members as an array of one-entry objects, each mapping a member key to its
 * fields, and fromJson() reads back what toJson() writes.
 */
#include "room.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

std::string utf8Of(const QJsonValue &value)
{
    return value.toString().toUtf8().toStdString();
}
} // namespace

// Assignment can be reused here because the default member initializers and the empty map give it
// a valid room to clear.
Room::Room(const Room &other)
{
    *this = other;
}

Room &Room::operator=(const Room &other)
{
    // Without this test, self-assignment would delete the members before copying them.
    if (this == &other)
        return *this;
    clearMembers();
    jid = other.jid;
    name = other.name;
    creater = other.creater;
    // Each Member is copied into a new object, so neither room frees what the other still uses.
    for (const auto &entry : other.members)
        members[entry.first] = new Member(*entry.second);
    type = other.type;
    status = other.status;
    operatorBy = other.operatorBy;
    join_time = other.join_time;
    return *this;
}

Room::~Room()
{
    clearMembers();
}

void Room::clearMembers()
{
    for (auto &entry : members)
        delete entry.second;
    // The map must not keep the deleted pointers, since the room can be filled again.
    members.clear();
}

QJsonObject Room::toJson()
{
    QJsonArray memberArray;
    for (const auto &entry : members) {
        const Member *member = entry.second;
        QJsonObject memberJson;
        memberJson.insert(QStringLiteral("jid"), text(member->jid));
        memberJson.insert(QStringLiteral("name"), text(member->name));
        memberJson.insert(QStringLiteral("join_time"), text(member->join_time));
        QJsonObject keyed;
        keyed.insert(text(entry.first), memberJson);
        memberArray.append(keyed);
    }

    QJsonObject json;
    json.insert(QStringLiteral("jid"), text(jid));
    json.insert(QStringLiteral("name"), text(name));
    json.insert(QStringLiteral("creater"), text(creater));
    json.insert(QStringLiteral("type"), type);
    json.insert(QStringLiteral("status"), status);
    json.insert(QStringLiteral("operatorBy"), text(operatorBy));
    json.insert(QStringLiteral("join_time"), text(join_time));
    json.insert(QStringLiteral("members"), memberArray);
    return json;
}

std::string Room::toString()
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact).toStdString();
}

// Missing or mistyped fields become empty strings or 0. Members already held stay unless the JSON
// names the same key.
void Room::fromJson(QJsonObject obj)
{
    jid = utf8Of(obj.value(QStringLiteral("jid")));
    name = utf8Of(obj.value(QStringLiteral("name")));
    creater = utf8Of(obj.value(QStringLiteral("creater")));
    operatorBy = utf8Of(obj.value(QStringLiteral("operatorBy")));
    join_time = utf8Of(obj.value(QStringLiteral("join_time")));
    type = obj.value(QStringLiteral("type")).toInt();
    status = obj.value(QStringLiteral("status")).toInt();

    const QJsonArray memberArray = obj.value(QStringLiteral("members")).toArray();
    for (const QJsonValue &element : memberArray) {
        const QJsonObject keyed = element.toObject();
        for (auto it = keyed.constBegin(); it != keyed.constEnd(); ++it) {
            const QJsonObject memberJson = it.value().toObject();
            auto *member = new Member {utf8Of(memberJson.value(QStringLiteral("jid"))),
                                       utf8Of(memberJson.value(QStringLiteral("name"))),
                                       utf8Of(memberJson.value(QStringLiteral("join_time")))};
            // The reference creates a null slot for a new key, and deleting null does nothing; for
            // a repeated key the earlier member is freed and the last one wins.
            Member *&slot = members[it.key().toUtf8().toStdString()];
            delete slot;
            slot = member;
        }
    }
}
