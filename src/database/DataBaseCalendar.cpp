// Calendar and TV-picture store of DataBase. Their callers live on the main thread; the statements
// are still handed to it, so that the connection never serves another thread.

#include "database/DataBase.h"

#include "database/DatabaseQueue2.h"
#include "phoneqapplication.h"

#include <QRegularExpression>

namespace {

// The picture service's canum is a number and always stood bare in the statement; an integer keeps
// being stored the way it was (as its decimal text), anything else is now stored as given.
QVariant canumValue(const QString &canum)
{
    static const QRegularExpression integer("^[+-]?[0-9]+$");
    if (integer.match(canum).hasMatch()) {
        bool fits = false;
        const qlonglong number = canum.toLongLong(&fits);
        if (fits)
            return number;
    }
    return DatabaseQueue2::text(canum);
}

} // namespace

bool DataBase::insertmyCalendar(const CALENDAR_STRUCT &c)
{
    execSql("INSERT INTO myCalendar(address,uuid,name,title,type_text, "
            "start_time,end_time,date,hour_minute,describe)VALUES( ? , ?, ?,?,?, ?, ?, ?, ?, ?);",
            {text(c.address), text(c.uuid), text(c.name), text(c.title), text(c.type_text), text(c.start_time),
             text(c.end_time), text(c.date), text(c.hour_minute), text(c.describe)});
    return true;
}

bool DataBase::deleteOfmyCalendar(const QString &uuid)
{
    execSql("  DELETE FROM myCalendar WHERE uuid= ? ;", {text(uuid)});
    return true;
}

bool DataBase::updateOrInstertTVpic(int id, const QString &canum, const QString &path, const QString &createTime,
                                    const QString &title)
{
    PhoneQApplication::runInMainThreadAndWait([&] {
        // The id always stood quoted; the column's integer affinity stores it as a number either way.
        const QString idText = QString::number(id);
        const bool exists = exec("select 1 from tvpictures where id =? ", {idText}).next();
        const QVariantList values = {canumValue(canum), text(path), text(createTime), text(title), idText};
        if (exists)
            exec("update tvpictures set canum=?,path=?,createtime=?,title=? where id =?", values);
        else
            exec("insert into tvpictures ( canum,path,createtime,title,id) values (?,?,?,?,?)", values);
    });
    return true;
}

bool DataBase::deleteTVpic(const QString &id)
{
    execSql("delete from tvpictures where id =? ", {text(id)});
    return true;
}

QStringList DataBase::getTvPicsTimeList()
{
    QStringList days;
    PhoneQApplication::runInMainThreadAndWait([&] {
        QSqlQuery query = exec("select distinct(strftime( '%d/%m/%Y',createtime))  as timeline from tvpictures  order "
                               "by createtime desc");
        while (query.next())
            days << query.value("timeline").toString();
    });
    return days;
}
