/*
 * Turns a clock text into a date and time, or into one number to sort by. read checks the fixed
 * layout by position and converts the digit groups itself, leaving other layouts to Qt's parser;
 * sortKey builds on read.
 */
#include "meetingtime.h"

#include <QDateTime>

#include <limits>

namespace {
// The digits of text[from, from + count), or -1 when one is not a digit.
int digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        // Only ASCII digits count; digits of other scripts give -1.
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}
} // namespace

bool MeetingTime::read(const QString &text, QDate *date, QTime *time)
{
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')) {
        const int year = digits(text, 0, 4);
        const int month = digits(text, 5, 2);
        const int day = digits(text, 8, 2);
        const int hour = digits(text, 11, 2);
        const int minute = digits(text, 14, 2);
        const int second = digits(text, 17, 2);
        // A text of the usual shape with a non-digit fails here, without a try at Qt's parser and
        // with the outputs untouched.
        if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
            return false;
        *date = QDate(year, month, day);
        *time = QTime(hour, minute, second);
        // Digits alone are not enough: "2023-02-30 10:00:00" gets this far and gives an invalid
        // date.
        return date->isValid() && time->isValid();
    }
    if (text.isEmpty())
        return false;
    // Other spellings Qt's parser takes (digits left out, for one) keep being taken.
    const QDateTime parsed
        = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toTimeSpec(Qt::LocalTime);
    if (!parsed.isValid())
        return false;
    *date = parsed.date();
    *time = parsed.time();
    return true;
}

qint64 MeetingTime::sortKey(const QString &text)
{
    QDate date;
    QTime time;
    if (!read(text, &date, &time))
        return std::numeric_limits<qint64>::min();
    // A day is 86400000 ms, so 23:59:59 (86399000) stays below the next day's 00:00:00.
    return date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
}
