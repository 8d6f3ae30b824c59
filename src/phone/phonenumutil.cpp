/*
 * Cuts a leading "+86" or "086" off a dialled number by plain prefix tests.
 */
#include "phone/phonenumutil.h"

PhoneNumUtil::PhoneNumUtil(QObject *parent)
    : QObject(parent)
{
}

QString PhoneNumUtil::filterCountryCode(const QString &number)
{
    if (number.contains(QLatin1Char('@')))
        return number;
    // "0086123" starts with neither prefix and comes back whole.
    if (number.startsWith(QLatin1String("+86")) || number.startsWith(QLatin1String("086")))
        return number.mid(3);
    return number;
}
