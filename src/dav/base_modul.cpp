#include "base_modul.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

Base_Modul::Base_Modul()
    : localPath(QDir::currentPath())
{
}

QString Base_Modul::TimeaGo(int milliseconds, int seconds)
{
    int n;
    if (seconds > 0)
        n = seconds;
    else if (milliseconds > 0)
        n = milliseconds / 1000;
    else
        return QString();
    const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3").arg(twoDigits((n / 3600) % 24), twoDigits((n / 60) % 60), twoDigits(n % 60));
}

namespace {

// A fixed-width field of digits, or -1.
int digits(const QString &text, int from, int count)
{
    if (from < 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// A negative field is one that did not read (QDate takes year -1 for 1 BC).
QDate dayOf(int year, int month, int day)
{
    return year < 0 || month < 0 || day < 0 ? QDate() : QDate(year, month, day);
}

// "HH:mm:ss" joined to the day as UTC, so that no local clock change can shift or refuse it. Read
// by hand: a listing converts two times per entry, and the locale's parser is far slower.
quint32 utcSeconds(const QDate &day, const QString &time)
{
    const QTime clock = time.size() == 8 && time.at(2) == QLatin1Char(':') && time.at(5) == QLatin1Char(':')
                            ? QTime(digits(time, 0, 2), digits(time, 3, 2), digits(time, 6, 2))
                            : QTime();
    if (!day.isValid() || !clock.isValid())
        return Base_Modul::kInvalidTime;
    return quint32(QDateTime(day, clock, Qt::UTC).toSecsSinceEpoch());
}

quint32 now()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

} // namespace

quint32 Base_Modul::DavTimeStringCreated(QString text)
{
    text.chop(1);
    const QStringList parts = text.split(QLatin1Char('T'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return now();
    const QString &date = parts.at(0);
    const bool shaped = date.size() == 10 && date.at(4) == QLatin1Char('-') && date.at(7) == QLatin1Char('-');
    return utcSeconds(shaped ? dayOf(digits(date, 0, 4), digits(date, 5, 2), digits(date, 8, 2)) : QDate(), parts.at(1));
}

quint32 Base_Modul::MailTimeString(QString text)
{
    const QStringList parts = text.remove(QLatin1String("Date:")).trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 6)
        return now();
    // The weekday and the zone are dropped; English month names, whatever the user's locale.
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = months.indexOf(parts.at(2)) + 1;
    const bool shaped = parts.at(1).size() == 2 && parts.at(3).size() == 4 && month > 0;
    return utcSeconds(shaped ? dayOf(digits(parts.at(3), 0, 4), month, digits(parts.at(1), 0, 2)) : QDate(), parts.at(4));
}

QString Base_Modul::SizeText(qint64 bytes)
{
    qint64 kb = bytes / 1024;
    if (bytes > 0 && kb == 0)
        kb = 1;
    if (kb <= 1024)
        return QStringLiteral("KB:%1").arg(kb);
    const qint64 mb = bytes / 1048576;
    return mb >= 1025 ? QStringLiteral("GB:1+") : QStringLiteral("MB:%1").arg(mb);
}
