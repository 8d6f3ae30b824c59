#pragma once

#include <QString>

// One row of friend_list: a friend, or a friend request received or sent.
struct FRIEND_STRUCT
{
    QString id; // the other account's id
    QString account;
    QString additional_data; // a JSON object text; "friend_name_tag" carries the remark
    QString name;
    int accepted = -1; // 1 friends, 0 not (yet)
    int status = -1; // 0 request received, 1 request sent
    QString send_time;
    QString accept_time;
    int unread = -1; // 1 a request not yet looked at
    QString body; // the request's text
    QString remark;
    int presence_status = 0;
    int online_count = 0;
    QString presence_json;
};
