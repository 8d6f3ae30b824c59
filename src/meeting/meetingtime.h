#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The times of the meeting server's room lists, "yyyy-MM-dd hh:mm:ss" in local time. Lists of
// thousands of rooms are rebuilt often, and Qt's format parser costs tens of microseconds a time:
// the usual form is read by hand, anything else falls back to Qt's parser.
class MeetingTime
{
public:
    // The date and time as written, without a time zone; false when the text is no such time.
    static bool read(const QString &text, QDate *date, QTime *time);
    // A key that orders times as they read on the clock; empty or unreadable times rank below
    // every valid one.
    static qint64 sortKey(const QString &text);
};
