#pragma once

#include <QString>

// One calendar entry; each field is the myCalendar column of the same name.
struct CALENDAR_STRUCT
{
    QString address;
    QString uuid;
    QString name;
    QString title;
    QString type_text;
    QString start_time;
    QString end_time;
    QString date;
    QString hour_minute;
    QString describe;
};
