#include "base_modul.h"

#include <QDir>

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
