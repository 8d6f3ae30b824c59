// The user's own calendar entries.

#include "instancemessage.h"

#include "database/DataBase.h"
#include "instant_message/CALENDAR_STRUCT.h"

#include <QDebug>

// Stores and deletes the user's calendar entries in the database, then reloads the calendar after
// either change, so that the reload reads the table as the write left it.
bool InstanceMessage::addTomyCalendar(QString address, QString title, QString type_text, QString start_time,
                                      QString end_time, QString date, QString hour_minute, QString describe)
{
    qDebug() << "start_time------------->" << start_time;
    CALENDAR_STRUCT entry;
    entry.address = address;
    // Each entry gets its own uuid, the key deleteOfmyCalendar later takes.
    entry.uuid = getUUID();
    entry.name = getName(address);
    // An address without a known name stands in for it, so name is empty only when address is.
    if (entry.name.isEmpty())
        entry.name = address;
    entry.title = title;
    entry.type_text = type_text;
    entry.start_time = start_time;
    entry.end_time = end_time;
    entry.date = date;
    entry.hour_minute = hour_minute;
    entry.describe = describe;
    DataBase::insertmyCalendar(entry);
    reloadMyCalendar();
    return true;
}

bool InstanceMessage::deleteOfmyCalendar(QString uuid)
{
    DataBase::deleteOfmyCalendar(uuid);
    reloadMyCalendar();
    return true;
}
