#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One contact as the contact cache, the user search and the contact groups hold it. A plain value
// record: the strings are implicitly shared, so copies across threads and signals stay cheap.
// Which source fills which field differs (the cache never sets sipNumber, only the cache's
// inserts set sex), so an empty field means "not known here", not "known to be empty".
struct ContactInfo
{
    QString headImage;
    QString name;
    QString sex;
    QString sipNumber;
    QString phone;
    QString remark;
};

Q_DECLARE_METATYPE(ContactInfo)
