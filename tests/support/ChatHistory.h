#pragma once

// A seeded random chat history played through the message store's own operations: received and
// sent messages of every status over a few dozen conversations (one-to-one, rooms, rooms listed as
// type 1 in the old room table, notices), kick notices, redeliveries, messages that arrive late,
// status changes and revocations, deletions, reading and pinning. The same seed plays the same
// history on any database, so two databases can be compared step by step.
// Header only, for tests that link fd_core.

#include "DatabaseTestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>

class ChatHistory
{
public:
    // ties: messages of one conversation often share their second, which leaves the newest message
    // to the tie-break on the message id; without, no two messages of the history share a second.
    ChatHistory(quint32 seed, bool ties) : m_random(seed), m_ties(ties) {}

    static constexpr int Addresses = 60;

    // Room addresses 1 to 4; 1 and 2 are listed as type 1 in the old room table (listRooms).
    static QString address(int index)
    {
        if (index == 0)
            return QStringLiteral("00000000");
        if (index <= 4)
            return QStringLiteral("room%1").arg(index);
        return QStringLiteral("1390000%1").arg(index, 4, 10, QLatin1Char('0'));
    }

    static void listRooms()
    {
        DataBase::execSql("insert into grouptalk_old_20211026181816 (ID, url_id, name, type) values "
                          "(1, 'room1', 'r1', 1), (2, 'room2', 'r2', 1), (3, 'room3', 'r3', 0)");
    }

    // Plays one step and says what it did.
    QString step()
    {
        ++m_step;
        const int roll = int(m_random.bounded(100));
        QString done;
        if (roll < 72 || m_uuids.isEmpty())
            done = insert();
        else if (roll < 82)
            done = changeStatus();
        else if (roll < 88)
            done = deleteMessage();
        else if (roll < 92)
            done = readConversation();
        else if (roll < 96)
            done = pin();
        else if (roll < 97)
            done = deleteConversation();
        else
            done = redeliver();
        runPosted();
        return done;
    }

    // Lets the jobs the step posted to the main thread run, without the pauses of a timed wait.
    static void runPosted()
    {
        bool ran = false;
        DataBase::delayRefresh([&ran] { ran = true; });
        while (!ran)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // The table's rows (those that filter keeps) in key order, as one hash: quote() keeps types
    // apart (1 and '1').
    static QByteArray tableHash(const QString &table, const QString &key, const QString &filter = QString())
    {
        QStringList columns;
        for (const QSqlRecord &column : DataBase::execQuery(QStringLiteral("select name from pragma_table_info(?)"), {table}))
            columns << QStringLiteral("quote(%1)").arg(column.value(0).toString());
        const QString rows
            = dbtest::scalar(QStringLiteral("select group_concat(r, char(10)) from (select %1 as r from %2 %3 order by %4)")
                                 .arg(columns.join(QStringLiteral("||','||")), table, filter, key))
                  .toString();
        return QCryptographicHash::hash(rows.toUtf8(), QCryptographicHash::Sha1);
    }

    // Every conversation and, unless whole, only the latest messages (those a stored message and
    // its triggers write); whole, every message too.
    static QByteArray conversationsHash(bool whole)
    {
        return tableHash(QStringLiteral("sms_messages"), QStringLiteral("message_id"),
                         whole ? QString()
                               : QStringLiteral("where message_id > (select max(message_id) - 40 from sms_messages)"))
            + tableHash(QStringLiteral("sms_group"), QStringLiteral("groupid"));
    }

private:
    QString sendTime(int index)
    {
        // 64 slots a step keep every address's seconds apart from every other's.
        qint64 second;
        if (m_ties) {
            second = m_random.bounded(8) == 0 ? qint64(m_random.bounded(m_step)) / 32 * 64 + index
                                                : qint64(m_step) / 32 * 64 + index;
        } else {
            do {
                const qint64 step = m_random.bounded(8) == 0 ? m_random.bounded(m_step) : m_step;
                second = step * 64 + index + 32 * qint64(m_random.bounded(2));
            } while (m_usedSeconds.contains(second));
        }
        m_usedSeconds.insert(second);
        return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(second).toString("yyyy-MM-dd hh:mm:ss");
    }

    QString insert()
    {
        static const int flags[] = {0, 0, 0, 0, 1, 1, 2, 11, 12, 12, 3, 10, 13};
        static const int types[] = {1, 1, 1, 1, 2, 4, 9};
        const QString me = SoftPhoneManager::instance()->getPhone();
        const int index = int(m_random.bounded(Addresses));
        const bool own = m_random.bounded(3) == 0;
        SMS_STRUCT sms;
        sms.groupTalk = index >= 1 && index <= 4;
        const QString peer = index == 0 ? address(5 + int(m_random.bounded(Addresses - 5))) : address(index);
        sms.from = own ? me : (sms.groupTalk ? address(5 + int(m_random.bounded(Addresses - 5))) : peer);
        sms.to = own || sms.groupTalk ? peer : me;
        sms.type = index == 0 ? 6 + int(m_random.bounded(2)) : types[m_random.bounded(int(std::size(types)))];
        sms.smsFlag = flags[m_random.bounded(int(std::size(flags)))];
        sms.uuid = QStringLiteral("h-%1").arg(m_step);
        sms.text = QStringLiteral("{\"message_text\":\"%1\"}").arg(m_step);
        sms.sendTime = sendTime(index);
        m_uuids << sms.uuid;
        DataBase::insertMessage(sms);
        return QStringLiteral("insert %1 to %2 flag %3 type %4 at %5")
            .arg(sms.uuid, sms.to)
            .arg(sms.smsFlag)
            .arg(sms.type)
            .arg(sms.sendTime);
    }

    QString anyUuid() { return m_uuids.at(int(m_random.bounded(m_uuids.size()))); }

    // A conversation chosen by its rank, so that both databases pick the same one.
    int anyGroup()
    {
        const int groups = dbtest::count(QStringLiteral("sms_group"));
        if (groups == 0)
            return -1;
        return dbtest::scalar(QStringLiteral("select groupid from sms_group order by groupid limit 1 offset ?"),
                              {int(m_random.bounded(groups))})
            .toInt();
    }

    QString changeStatus()
    {
        static const MSG_STATUS statuses[] = {MSG_UNREAD, MSG_READED, MSG_REVOKE, MSG_REMOVE, MSG_SENT, MSG_SEND_ERROR};
        const QString uuid = anyUuid();
        const MSG_STATUS status = statuses[m_random.bounded(int(std::size(statuses)))];
        DataBase::updateMessageStatus(uuid, status);
        return QStringLiteral("status %1 of %2").arg(int(status)).arg(uuid);
    }

    QString deleteMessage()
    {
        const QString uuid = anyUuid();
        const int id = DataBase::getMessageIdByUuid(uuid);
        if (id >= 0)
            DataBase::deleteSmsBymessage_id(id);
        return QStringLiteral("delete %1").arg(uuid);
    }

    QString readConversation()
    {
        const int group = anyGroup();
        DataBase::updateUnreadsms(group);
        return QStringLiteral("read %1").arg(group);
    }

    QString pin()
    {
        const int group = anyGroup();
        const int value = m_random.bounded(2) == 0 ? 0 : -1;
        DataBase::setTopchatorSmsNoteStatus(0, group, value);
        return QStringLiteral("pin %1 %2").arg(group).arg(value);
    }

    QString deleteConversation()
    {
        const int group = anyGroup();
        DataBase::deleteSmsBygroup_id(group);
        return QStringLiteral("delete conversation %1").arg(group);
    }

    QString redeliver()
    {
        const QString uuid = anyUuid();
        SMS_STRUCT sms;
        // Stored again only when it was deleted meanwhile.
        sms.from = address(5);
        sms.to = SoftPhoneManager::instance()->getPhone();
        sms.type = 1;
        sms.uuid = uuid;
        sms.sendTime = sendTime(5);
        DataBase::insertMessage(sms);
        return QStringLiteral("redeliver %1").arg(uuid);
    }

    QRandomGenerator m_random;
    bool m_ties;
    int m_step = 0;
    QStringList m_uuids;
    QSet<qint64> m_usedSeconds;
};
