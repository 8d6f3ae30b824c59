/*
 * Builds four triggers that run after an insert into sms_messages, and swaps outdated forms of
 * them in an open database. For a message that arrives without a group_id, sms_flag selects the
 * read or the unread pair, and an earlier conversation of its address decides within the pair: one
 * trigger creates the sms_group row, the other updates it, and both then store the group's id in
 * the message. replaceOldForms compares stored trigger texts with those built here, so a change of
 * wording here leads to replacement in existing files.
 */
#include "database/GroupingTriggers.h"

#include "database/DatabaseQueue2.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

// The parentheses are needed: insertTrigger and updateTrigger append AND, which binds tighter than
// OR.
const char kReadedFlags[] = "(new.sms_flag=1 OR new.sms_flag=12 OR new.sms_flag=11)";
// replaceOldForms recognises this variant by its text new.sms_flag=2, which new.sms_flag=12 does
// not contain.
const char kReadedFlagsWithRevoked[] = "(new.sms_flag=1 OR new.sms_flag=2 OR new.sms_flag=12 OR new.sms_flag=11)";

// The conversation the address already has. Messages that never got one are skipped; when an
// address holds several (files from older versions can), the smallest id is the one, as the
// grouped look-up this replaces ordered them. The index on (sms_address, group_id) answers it
// with one seek.
const char kEarlierGroup[] = "(SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address "
                             "AND group_id IS NOT NULL AND message_id!=new.message_id)";

// The index on (sms_address, sms_send_date) ends in the row id, so it hands out the newest first.
const char kNewestOfAddress[] = "(SELECT message_id FROM sms_messages WHERE sms_address=new.sms_address "
                                "ORDER BY sms_send_date DESC, message_id DESC LIMIT 1)";

// Kick notices and messages of rooms listed as type 1 in the old room table count as read.
const char kUnreadIncrement[] = "CASE WHEN new.simcardID=9 OR new.sms_address IN (SELECT url_id FROM "
                                "grouptalk_old_20211026181816 WHERE type=1) THEN 0 ELSE 1 END";

// Finds the row just inserted into sms_group through newest_message, which that insert set to this
// message.
const char kGroupOfNewConversation[] = "UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE "
                                       "newest_message=new.message_id) WHERE message_id=new.message_id AND group_id "
                                       "IS NULL;";

// groupValues is the column list and VALUES part of the insert into sms_group.
QString insertTrigger(const char *name, const QString &condition, const QString &groupValues)
{
    return QString("CREATE TRIGGER %1 AFTER INSERT ON sms_messages WHEN %2 AND new.group_id IS NULL AND %3 IS NULL "
                   "BEGIN INSERT INTO sms_group %4; %5 END")
        .arg(QLatin1String(name), condition, QLatin1String(kEarlierGroup), groupValues,
             QLatin1String(kGroupOfNewConversation));
}

QString updateTrigger(const char *name, const QString &condition, const QString &groupChanges)
{
    // The look-up %3 leaves out the new message itself, so it gives the same group in the
    // condition and in both updates, and a group that the insert trigger has just created does not
    // make this one fire too.
    return QString("CREATE TRIGGER %1 AFTER INSERT ON sms_messages WHEN %2 AND new.group_id IS NULL AND %3 IS NOT "
                   "NULL BEGIN UPDATE sms_group SET %4 WHERE groupid=%3; UPDATE sms_messages SET group_id=%3 WHERE "
                   "message_id=new.message_id; END")
        .arg(QLatin1String(name), condition, QLatin1String(kEarlierGroup), groupChanges);
}

// Looks the newest message up instead of taking the inserted one: a message dated 100 that arrives
// after one dated 200 leaves the latter in place.
QString newestMessage()
{
    return QStringLiteral("newest_message=") + QLatin1String(kNewestOfAddress);
}

// Texts compare whatever their line breaks and indentation: the template's script lays them out.
QString comparable(const QString &sql)
{
    // simplified() turns tabs and line breaks into spaces first, so that remove() drops them as
    // well. The result serves comparison only and is no longer valid SQL.
    return sql.simplified().remove(QLatin1Char(' ')).toLower();
}

} // namespace

QString GroupingTriggers::insertReaded(bool withRevoked)
{
    return insertTrigger("insertgroupforinsertreaded", withRevoked ? kReadedFlagsWithRevoked : kReadedFlags,
                         QStringLiteral("(newest_message,message_count) VALUES (new.message_id,1)"));
}

QString GroupingTriggers::updateReaded(bool withRevoked)
{
    return updateTrigger("updategroupforinsertreaded", withRevoked ? kReadedFlagsWithRevoked : kReadedFlags,
                         newestMessage());
}

QString GroupingTriggers::insertUnread()
{
    return insertTrigger("insertgroupforinsertunread", QStringLiteral("new.sms_flag=0"),
                         QStringLiteral("(newest_message,message_count,unread_count) VALUES (new.message_id,1,%1)")
                             .arg(QLatin1String(kUnreadIncrement)));
}

QString GroupingTriggers::updateUnread()
{
    return updateTrigger("updategroupforinsert", QStringLiteral("new.sms_flag=0"),
                         newestMessage() + QStringLiteral(", unread_count=unread_count + ")
                             + QLatin1String(kUnreadIncrement));
}

// The same names are written in the builders above and in replaceOldForms, and must stay equal
// there.
QStringList GroupingTriggers::names()
{
    return {QStringLiteral("insertgroupforinsertreaded"), QStringLiteral("updategroupforinsertreaded"),
            QStringLiteral("insertgroupforinsertunread"), QStringLiteral("updategroupforinsert")};
}

bool GroupingTriggers::replaceOldForms(const std::function<QSqlQuery(const QString &, const QVariantList &)> &run)
{
    struct Replacement
    {
        QString name;
        QString statement;
    };
    // Collected first and applied after the loop, so sqlite_master is not changed while it is
    // being read.
    QVector<Replacement> replacements;
    QSqlQuery stored = run("select name, sql from sqlite_master where type='trigger' and tbl_name='sms_messages'", {});
    while (stored.next()) {
        const QString name = stored.value(0).toString();
        const QString sql = comparable(stored.value(1).toString());
        // Which statuses a read-message trigger groups is part of the schema version: keep it.
        const bool withRevoked = sql.contains(QLatin1String("new.sms_flag=2"));
        // Stays empty for a trigger of any other name, which is then left alone.
        QString current;
        if (name == QLatin1String("insertgroupforinsertreaded"))
            current = insertReaded(withRevoked);
        else if (name == QLatin1String("updategroupforinsertreaded"))
            current = updateReaded(withRevoked);
        else if (name == QLatin1String("insertgroupforinsertunread"))
            current = insertUnread();
        else if (name == QLatin1String("updategroupforinsert"))
            current = updateUnread();
        if (!current.isEmpty() && comparable(current) != sql)
            replacements.append({name, current});
    }
    stored.finish();
    if (replacements.isEmpty())
        return true;

    qDebug() << "GroupingTriggers: replacing" << replacements.size() << "old forms";
    // SQLite does not nest transactions: BEGIN fails inside an open one, and returning without
    // ROLLBACK leaves that one untouched.
    bool replaced = SqlStatement::succeeded(run(QStringLiteral("BEGIN"), {}));
    if (!replaced)
        return false;
    // The old trigger goes first because its replacement has the same name. After one failure the
    // remaining statements are skipped.
    for (const Replacement &replacement : replacements) {
        replaced = replaced
            && SqlStatement::succeeded(run(QStringLiteral("DROP TRIGGER IF EXISTS ") + replacement.name, {}))
            && SqlStatement::succeeded(run(replacement.statement, {}));
    }
    if (replaced && SqlStatement::succeeded(run(QStringLiteral("COMMIT"), {})))
        return true;
    // Also reached when COMMIT fails. Schema changes are transactional in SQLite, so the dropped
    // triggers come back.
    run(QStringLiteral("ROLLBACK"), {});
    qWarning() << "GroupingTriggers: old forms kept, their replacement failed";
    return false;
}
