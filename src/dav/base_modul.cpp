#include "base_modul.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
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

// Date and time read apart and joined as UTC, so that no local clock change can shift or refuse
// them; English month names, whatever the user's locale.
quint32 utcSeconds(const QString &date, const QString &dateFormat, const QString &time)
{
    const QDate day = QLocale::c().toDate(date, dateFormat);
    const QTime clock = QLocale::c().toTime(time, QStringLiteral("HH:mm:ss"));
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
    return utcSeconds(parts.at(0), QStringLiteral("yyyy-MM-dd"), parts.at(1));
}

quint32 Base_Modul::MailTimeString(QString text)
{
    const QStringList parts = text.remove(QLatin1String("Date:")).trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 6)
        return now();
    // The weekday and the zone are dropped.
    return utcSeconds(parts.mid(1, 3).join(QLatin1Char(' ')), QStringLiteral("dd MMM yyyy"), parts.at(4));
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
