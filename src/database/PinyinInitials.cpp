/*
 * Swaps each UTF-16 unit within the table's range for its table letter; other units and the length
 * stay.
 */
#include "database/PinyinInitials.h"

QString getPinyin1Astr(const QString &text)
{
    QString result(text);
    for (QChar &c : result) {
        const char16_t unit = c.unicode();
        if (unit >= kPinyinInitialsFirst && unit <= kPinyinInitialsLast)
            c = QLatin1Char(kPinyinInitials[unit - kPinyinInitialsFirst]);
    }
    return result;
}
