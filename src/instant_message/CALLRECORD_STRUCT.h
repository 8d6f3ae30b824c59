#pragma once

#include <QString>

// One call of the call history (table call_records).
struct CALLRECORD_STRUCT
{
    QString name;
    QString phone; // the peer's number
    QString start_time; // "yyyy-MM-dd hh:mm:ss"
    QString end_time; // "yyyy-MM-dd hh:mm:ss"
    QString picname; // the peer's head image; shown only, never stored
    QString uuid; // the call's identifier
    // 0 outgoing, 1 incoming answered, 2 missed and seen, 3 missed and not yet seen
    unsigned char call_statu = 0;
};
