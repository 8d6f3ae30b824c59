#pragma once

#include "chatwire_global.h"
#include "member.h"

#include <QJsonObject>

#include <map>
#include <string>

// A group room as the IM server describes it, with its members by member key (in key order). The
// room owns its members.
class CHATWIRE_EXPORT Room
{
public:
    Room() = default;
    Room(const Room &other);
    Room &operator=(const Room &other);
    ~Room();

    QJsonObject toJson();
    // Compact JSON, the body of the group commands.
    std::string toString();
    void fromJson(QJsonObject obj);

    std::string jid;
    std::string name;
    std::string creater;
    std::map<std::string, Member *> members;
    int type = 0; // ROOM_TYPE
    int status = 0;
    std::string operatorBy;
    std::string join_time;

private:
    void clearMembers();
};
