// Messages and conversations: the insert's address rules, the conversation triggers, unread
// counters and switches, deletion, and values that used to break composed statements.

#include "DatabaseTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>

using namespace dbtest;

namespace {

// Builds a message with a fixed send time, so results don't depend on the clock. groupTalk and
// readRecords are left for the caller to set, and the body is a JSON object with only a
// message_text member.
SMS_STRUCT message(const QString &from, const QString &to, const QString &uuid, int flag = 0, int type = 1,
                   const QString &sendTime = "2026-03-01 09:00:00")
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = to;
    sms.text = "{\"message_text\":\"hi\"}";
    sms.type = type;
    sms.uuid = uuid;
    sms.smsFlag = flag;
    sms.sendTime = sendTime;
    return sms;
}

// The column name is pasted into the statement because SQL can't bind an identifier, so pass only
// literals from the tests. The uuid is bound, which lets the hostile uuids below be looked up
// unchanged.
QVariant column(const QString &name, const QString &uuid)
{
    return scalar(QString("select %1 from sms_messages where uuid=?").arg(name), {uuid});
}

// A NULL group_id becomes 0 through toInt(), so a test for "in no conversation" has to ask
// column(...).isNull(), and a test for "in one" has to ask for a value above 0.
int groupOf(const QString &uuid)
{
    return column("group_id", uuid).toInt();
}

// Kept at file level because a Qt message handler is a plain function pointer and can't capture a
// local list. It outlives a test, so clear it before installing keepMessage().
QStringList s_messages;

// Collects the text and passes nothing on, so log output stays off the console while this handler
// is installed.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages << message;
}

// Reads the counter stored on the conversation row rather than counting messages, so it checks
// what the triggers maintain.
int unreadOf(int groupId)
{
    return scalar("select unread_count from sms_group where groupid=?", {groupId}).toInt();
}

// Messages stored together in one transaction, as a history page is: every case of the store, and
// enough rows that they need more than one statement.
QVector<SMS_STRUCT> batchOf(const QString &me)
{
    // The positions in this list matter: readRecords and groupTalk are set by index further down.
    // Insert a new case at the end of the first thirteen, or adjust those indexes. Between them
    // the entries cover a repeat within the batch, a message stored earlier, two empty uuids, the
    // type that isn't stored, an own message, a room, a notice, and the flags and types that the
    // triggers treat specially.
    QVector<SMS_STRUCT> batch;
    batch << message("A", me, "b-1") << message("B", me, "b-2", 1, 1, "2026-03-01 09:00:01")
          << message("B", me, "b-2", 0, 1, "2026-03-01 09:00:02") // the same message again
          << message("A", me, "b-stored", 0, 1, "2026-03-01 09:00:03") // stored before the batch
          << message("C", me, "", 0, 1, "2026-03-01 09:00:04") << message("D", me, "", 1, 1, "2026-03-01 09:00:05")
          << message("A", me, "b-init", 0, 0) << message(me, "B", "b-own", 12, 1, "2026-03-01 09:00:06")
          << message("E", "room9", "b-room", 0, 1, "2026-03-01 09:00:07")
          << message("F", me, "b-notice", 0, 6, "2026-03-01 09:00:08")
          << message("G", me, "b-removed", 3, 1, "2026-03-01 09:00:09")
          << message("A", me, "b-kick", 0, 9, "2026-03-01 09:00:10")
          << message("H", me, "b-revoked", 2, 1, "2026-03-01 09:00:11");
    // Entries 1 and 2 carry the same uuid with different readers, so receipts of a repeat have to
    // end up with the row stored first. Entry 3 does the same for a row that existed before the
    // batch, and entry 5 attaches a receipt to a message with an empty uuid.
    batch[1].readRecords = {{"reader1", "", 0}, {me, "", 1}};
    batch[2].readRecords = {{"reader2", "", 0}};
    batch[3].readRecords = {{"reader1", "", 0}};
    batch[5].readRecords = {{"reader3", "", 0}};
    // Entry 8 is the one addressed to room9; without this mark it would be stored as a one-to-one
    // message.
    batch[8].groupTalk = true;
    // Fifty rows alternate between read and unread, and between two senders. For i = 7 the sender
    // is I (7 % 3 is 1), the flag is 1 and the time is 10:07:00; the repeat appended after the
    // loop reuses that uuid with flag 0 and a later time.
    for (int i = 0; i < 50; ++i)
        batch << message(i % 3 ? "I" : "J", me, QString("b-fill-%1").arg(i), i % 2, 1,
                         QString("2026-03-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
    // The same again, among the rows after the first statement's.
    batch << message("I", me, "b-fill-7", 0, 1, "2026-03-01 11:00:00");
    return batch;
}

// Every row of the message tables, the signed-in number written as "<me>".
QString messageTables(const QString &me)
{
    // Gives one line per row with the columns joined by "|". The ordering by id and rowid makes
    // the order of insertion part of the comparison, so two stores that write the same rows in
    // another order differ here.
    QStringList lines;
    for (const char *sql :
         {"select * from sms_messages order by message_id", "select * from sms_group order by groupid",
          "select * from sms_message_read_record order by rowid"}) {
        for (const QSqlRecord &row : DataBase::execQuery(sql)) {
            QStringList values;
            // NULL is spelled out because toString() would turn it into an empty string, and a
            // missing group_id or newest_message would then look like an empty one.
            for (int i = 0; i < row.count(); ++i)
                values << (row.isNull(i) ? QString("NULL") : row.value(i).toString());
            // Each run signs in anew, so its own number has to be neutralised before two dumps can
            // be equal.
            lines << values.join('|').replace(me, "<me>");
        }
    }
    return lines.join('\n');
}

} // namespace

// Slots that use the database call freshUser() first, and their exact row counts rely on the empty
// tables this gives them. Where a write is posted instead of waited for, flushPosted() has to come
// before the read, or the check may see the old row.
class TestMessageStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before conversationAddress() and then calls that slot once per row; the
    // column names must match its QFETCH names. The rows show the precedence: types 6 and 7 go to
    // "00000000" whether own, received or in a room, otherwise an own message goes under its
    // recipient, a room message under the room, and a received one under its sender.
    void conversationAddress_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("room");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::newRow("received one-to-one") << false << false << 1 << "A";
        QTest::newRow("own") << true << false << 1 << "B";
        QTest::newRow("received in a room") << false << true << 1 << "room7";
        QTest::newRow("received notice") << false << false << 6 << "00000000";
        QTest::newRow("own notice") << true << false << 7 << "00000000";
        QTest::newRow("received room notice") << false << true << 7 << "00000000";
    }

    void conversationAddress()
    {
        QFETCH(bool, own);
        QFETCH(bool, room);
        QFETCH(int, type);
        QFETCH(QString, address);
        const QString me = freshUser();
        // Own messages go to B with flag 12, received ones come from A with flag 0. No data row
        // sets both own and room, so the recipient choice never has to decide between them.
        SMS_STRUCT sms = message(own ? me : "A", own ? "B" : (room ? "room7" : me), "addr-uuid", own ? 12 : 0, type);
        sms.groupTalk = room;

        const int id = DataBase::insertMessage(sms);

        QVERIFY(id > 0);
        // insertMessage() takes the struct by reference and rewrites its "to" member to the
        // conversation address. A message from A to the signed-in user comes back with "A" there,
        // so a caller that still needs the original recipient must keep a copy.
        QCOMPARE(sms.to, address);
        QCOMPARE(column("sms_address", "addr-uuid").toString(), address);
        // The real sender survives in real_address even where the conversation address is the
        // shared "00000000".
        QCOMPARE(column("real_address", "addr-uuid").toString(), own ? me : QString("A"));
        QCOMPARE(column("extra_phone_code", "addr-uuid").toString(), QString("086"));
        QCOMPARE(column("grouptalk", "addr-uuid").toInt(), room ? 1 : 0);
        // Despite its name, the simcardID column holds the message type.
        QCOMPARE(column("simcardID", "addr-uuid").toInt(), type);
        QVERIFY(groupOf("addr-uuid") > 0);
    }

    // Type 0 is refused with -1 and leaves no row, so callers can't treat every return value as a
    // row id.
    void initTypeIsNotStored()
    {
        freshUser();
        SMS_STRUCT sms = message("A", "me", "init-uuid", 0, 0);
        QCOMPARE(DataBase::insertMessage(sms), -1);
        QCOMPARE(count("sms_messages"), 0);
    }

    void redeliveryKeepsOneRowAndReceipts()
    {
        freshUser();
        SMS_STRUCT sms = message("A", "me", "dup-uuid");
        sms.readRecords = {{"reader1", "", 0}, {"reader2", "", 1}};
        const int first = DataBase::insertMessage(sms);
        // Storing the same uuid again returns the id of the existing row, and its two receipts are
        // not written a second time.
        const int second = DataBase::insertMessage(sms);
        QVERIFY(first > 0);
        QCOMPARE(second, first);
        QCOMPARE(count("sms_messages"), 1);
        QCOMPARE(count("sms_message_read_record"), 2);
        // A repeated receipt of a known reader does not count twice; a new reader does.
        QVERIFY(DataBase::addOneReadCount("dup-uuid", "reader1"));
        // A known reader gives true as well, so the result means that the receipt is accounted
        // for, not that a row was added. Only an empty uuid is refused here, which leaves three
        // readers in the end.
        QVERIFY(DataBase::addOneReadCount("dup-uuid", "reader3"));
        QVERIFY(!DataBase::addOneReadCount("", "reader4"));
        QCOMPARE(DataBase::getReadMessagePerson("dup-uuid"), (QStringList {"reader1", "reader2", "reader3"}));
    }

    // A batch stored together in one transaction gets the rows, conversations, counters, receipts
    // and results that storing its messages one by one gives.
    void batchStoredAsOneByOne()
    {
        QStringList tables;
        QList<QVector<QPair<int, int>>> results;
        // The one-by-one run goes first, so index 0 of both lists is the reference and index 1 the
        // batch run. Row ids can be compared directly because each run starts from a fresh user
        // and stores the same message beforehand.
        for (const bool together : {false, true}) {
            const QString me = freshUser();
            // Stored read and an hour earlier than its repeat in the batch, which is unread and
            // sent at 09:00:03. If either way of storing overwrote the row or counted it as
            // unread, the dumps would show it.
            SMS_STRUCT before = message("A", me, "b-stored", 1, 1, "2026-03-01 08:00:00");
            QVERIFY(DataBase::insertMessage(before) > 0);
            QVector<SMS_STRUCT> batch = batchOf(me);
            QVector<DataBase::StoredMessage> stored;
            // Both variants run inside one transaction, so the only difference between them is
            // storeMessages() against repeated storeMessage() calls.
            QVERIFY(DatabaseQueue2::instance(false)->runInTransaction([&] {
                if (together) {
                    stored = DataBase::storeMessages(batch);
                } else {
                    for (SMS_STRUCT &sms : batch)
                        stored << DataBase::storeMessage(sms);
                }
            }));
            QVector<QPair<int, int>> result;
            for (const DataBase::StoredMessage &row : qAsConst(stored))
                result << qMakePair(row.messageId, row.groupId);
            results << result;
            tables << messageTables(me);
        }
        QCOMPARE(results.at(1), results.at(0));
        QCOMPARE(tables.at(1), tables.at(0));
        // Guards against two equal but nearly empty dumps. More than 70 line breaks means at least
        // 72 rows, which the fifty filler messages can't reach without the other cases,
        // conversations and receipts.
        QVERIFY2(tables.at(0).count('\n') > 70, qPrintable(tables.at(0)));
    }

    void hostileValuesRoundTrip()
    {
        freshUser();
        // An unrelated row that has to come through the whole loop unchanged; a statement that a
        // value managed to widen would alter or remove it.
        SMS_STRUCT bystander = message("C", "me", "bystander-uuid");
        const int bystanderId = DataBase::insertMessage(bystander);
        const QString bystanderText = column("sms_text", "bystander-uuid").toString();

        int n = 0;
        for (const QString &value : hostileTexts()) {
            // The running number keeps the uuids distinct, since a repeated uuid would be taken as
            // a redelivery and add no row. It also makes n the number of hostile rows, hence n + 1
            // with the bystander at the end.
            const QString uuid = value + QString::number(++n);
            SMS_STRUCT sms = message(value, "me", uuid);
            sms.text = value;
            sms.sendTime = value;
            const int id = DataBase::insertMessage(sms);
            QVERIFY(id > 0);
            QCOMPARE(DataBase::getMessageIdByUuid(uuid), id);
            QCOMPARE(column("sms_address", uuid).toString(), value);
            QCOMPARE(column("sms_text", uuid).toString(), value);
            QCOMPARE(column("sms_send_date", uuid).toString(), value);

            // The body held the raw hostile text up to here. The update has to leave a valid JSON
            // object anyway, with each value escaped so that parsing gives it back exactly.
            DataBase::updateMessageFilePath(id, value, value + "/local", value + "/remote");
            QVERIFY(flushPosted());
            const QJsonObject body = QJsonDocument::fromJson(column("sms_text", uuid).toString().toUtf8()).object();
            QCOMPARE(body.value("message_file_size").toString(), value);
            QCOMPARE(body.value("message_file_local_addr").toString(), value + "/local");
            QCOMPARE(body.value("message_file_remote_addr").toString(), value + "/remote");
        }
        QCOMPARE(count("sms_messages"), n + 1);
        QCOMPARE(DataBase::getUuidByMessageId(bystanderId), QString("bystander-uuid"));
        QCOMPARE(column("sms_text", "bystander-uuid").toString(), bystanderText);
    }

    // The address of an attachment may carry a signature or token in its query: the log keeps the rest.
    void fileDownloadLogLineHidesTheQuery()
    {
        freshUser();
        SMS_STRUCT sms = message("C", "me", "file-uuid");
        const int id = DataBase::insertMessage(sms);
        // The list is cleared and the handler installed only after the insert, so the captured log
        // belongs to the path update.
        s_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        DataBase::updateMessageFilePath(id, "12", "/home/u/f.txt", "http://127.0.0.1:9/dav/f.txt?token=S3cretTok&x=1");
        // The result is kept and checked only after the old handler is back. QVERIFY returns from
        // the slot on failure, which would otherwise leave keepMessage() installed for the
        // following tests.
        const bool flushed = flushPosted();
        qInstallMessageHandler(previous);
        QVERIFY(flushed);
        const QString log = s_messages.join('\n');
        QVERIFY2(log.contains("http://127.0.0.1:9/dav/f.txt"), qPrintable(log));
        QVERIFY2(!log.contains("S3cretTok"), qPrintable(log));
        const QJsonObject body = QJsonDocument::fromJson(column("sms_text", "file-uuid").toString().toUtf8()).object();
        // Only the log line is shortened. The stored address must keep its query, or the
        // attachment could not be fetched with it later.
        QCOMPARE(body.value("message_file_remote_addr").toString(),
                 QStringLiteral("http://127.0.0.1:9/dav/f.txt?token=S3cretTok&x=1"));
    }

    void generateFileMsgText()
    {
        // Needs no user, as it only builds text. The result has to be a single line, and
        // QJsonObject::keys() returns sorted names, which is why the expected list is alphabetical
        // rather than in argument order.
        const QString text = DataBase::generateFileMsgText("12 KB", "/home/u/a b.txt", "http://h/x?y=1", true);
        QVERIFY(!text.contains('\n'));
        const QJsonObject body = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(body.keys(),
                 (QStringList {"message_file_download", "message_file_local_addr", "message_file_remote_addr",
                               "message_file_size"}));
        QCOMPARE(body.value("message_file_download").toBool(), true);
        QCOMPARE(body.value("message_file_local_addr").toString(), QString("/home/u/a b.txt"));
    }

    void triggersGroupAndCount()
    {
        freshUser();
        SMS_STRUCT first = message("A", "me", "u1");
        SMS_STRUCT second = message("A", "me", "u2", 0, 1, "2026-03-01 09:00:05");
        // Type 9 becomes the conversation's newest message but leaves its unread counter alone:
        // two ordinary unread messages give 2, and it is still 2 after this one.
        SMS_STRUCT kick = message("A", "me", "u3", 0, 9, "2026-03-01 09:00:07");
        DataBase::insertMessage(first);
        DataBase::insertMessage(second);
        const int group = groupOf("u1");
        QCOMPARE(groupOf("u2"), group);
        QCOMPARE(unreadOf(group), 2);
        DataBase::insertMessage(kick);
        QCOMPARE(unreadOf(group), 2);
        QCOMPARE(scalar("select newest_message from sms_group where groupid=?", {group}).toInt(),
                 DataBase::getMessageIdByUuid("u3"));
        QCOMPARE(DataBase::getGroupidByaddress("A"), group);
        QCOMPARE(count("sms_group"), 1);

        // A revoked message of a new address starts its own conversation.
        SMS_STRUCT revoked = message("B", "me", "u4", 2);
        DataBase::insertMessage(revoked);
        QVERIFY(groupOf("u4") > 0 && groupOf("u4") != group);

        // A message no conversation takes (removed) does not split its address later on.
        SMS_STRUCT removed = message("C", "me", "u5", 3);
        DataBase::insertMessage(removed);
        QVERIFY(column("group_id", "u5").isNull());
        SMS_STRUCT c1 = message("C", "me", "u6", 1);
        SMS_STRUCT c2 = message("C", "me", "u7", 1);
        DataBase::insertMessage(c1);
        DataBase::insertMessage(c2);
        QCOMPARE(groupOf("u7"), groupOf("u6"));
        // The lookup by uuid reports -1 for a message without a conversation, unlike groupOf(),
        // which would give 0.
        QCOMPARE(DataBase::getGroupIdByMsgUUID("u5"), -1);
    }

    void readingAndStatus()
    {
        freshUser();
        // Types 1, 2 and 4 all count as unread, giving 3, while getUnreadSms() returns just one
        // message and getAllSms() all three.
        SMS_STRUCT text = message("A", "me", "t1");
        SMS_STRUCT audio = message("A", "me", "a1", 0, 2);
        SMS_STRUCT file = message("A", "me", "f1", 0, 4);
        DataBase::insertMessage(text);
        DataBase::insertMessage(audio);
        DataBase::insertMessage(file);
        const int group = groupOf("t1");
        QCOMPARE(DataBase::getUnreadCount(group), 3);
        QCOMPARE(DataBase::getUnreadSms(group).size(), 1);
        QCOMPARE(DataBase::getAllSms(group).size(), 3);

        DataBase::updateMessageAt("t1", 1);
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select at_status from sms_group where groupid=?", {group}).toInt(), 1);
        // Reading a conversation zeroes its counter and clears at_status, but sets the flag of the
        // text message only. The audio and file messages stay at flag 0, so counter and flags
        // disagree on purpose until the next recount.
        QVERIFY(DataBase::updateUnreadsms(group));
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::getUnreadCount(group), 0);
        QCOMPARE(scalar("select at_status from sms_group where groupid=?", {group}).toInt(), 0);
        QCOMPARE(column("sms_flag", "t1").toInt(), 1);
        QCOMPARE(column("sms_flag", "a1").toInt(), 0);
        QCOMPARE(column("sms_flag", "f1").toInt(), 0);
        QVERIFY(DataBase::isMessagegeReaded("t1", "A"));

        // A status change recounts the conversation's unread messages of every kind.
        DataBase::updateMessageStatus("a1", MSG_READED);
        QVERIFY(flushPosted());
        int unread = -1;
        QVERIFY(DataBase::selectUnreadsms(group, unread));
        QCOMPARE(unread, 1);

        DataBase::updateMessageProgress(DataBase::getMessageIdByUuid("f1"), 40);
        QVERIFY(flushPosted());
        QCOMPARE(column("percent", "f1").toInt(), 40);
    }

    void unreadBadge()
    {
        freshUser();
        SMS_STRUCT a = message("A", "me", "b1");
        SMS_STRUCT quiet = message("Q", "me", "b2");
        SMS_STRUCT notice = message("N", "me", "b3", 0, 6);
        DataBase::insertMessage(a);
        DataBase::insertMessage(quiet);
        DataBase::insertMessage(notice);
        // Switch 1 with the value 0 silences the conversation of Q. Of three conversations with
        // one unread message each, A's counts, Q's doesn't, and N's notice adds the second only if
        // the notice centre is shown.
        QVERIFY(DataBase::setTopchatorSmsNoteStatus(1, groupOf("b2"), 0));
        QCOMPARE(DataBase::getSmsStatusBygroupid(groupOf("b2")), 0);
        // Do-not-disturb conversations never count; the notice conversation only with the notice centre.
        const int expected = SoftPhoneManager::instance()->showNoticeCenter() ? 2 : 1;
        QCOMPARE(DataBase::getUnreadCount(), expected);
    }

    void switches()
    {
        freshUser();
        SMS_STRUCT sms = message("A", "me", "s1");
        DataBase::insertMessage(sms);
        const int group = groupOf("s1");
        // The values are the reverse of what one might expect: 0 turns a switch on and -1 turns it
        // off. The lookup by address is checked for switches 0 and 1 only.
        for (int type : {0, 1, 2}) {
            QVERIFY(!DataBase::getTopchatorStatus(type, group));
            QVERIFY(DataBase::setTopchatorSmsNoteStatus(type, group, 0));
            QVERIFY(DataBase::getTopchatorStatus(type, group));
            if (type < 2)
                QVERIFY(DataBase::getTopchatorStatusbynumber(type, "A"));
            QVERIFY(DataBase::setTopchatorSmsNoteStatus(type, group, -1));
            QVERIFY(!DataBase::getTopchatorStatus(type, group));
        }
        // An unknown switch number is accepted by the setter but changes nothing that the getter
        // reports, so the setter's true does not prove that the switch exists.
        QVERIFY(DataBase::setTopchatorSmsNoteStatus(5, group, 0));
        QVERIFY(!DataBase::getTopchatorStatus(5, group));
        QVERIFY(!DataBase::getTopchatorStatusbynumber(0, "nobody"));
    }

    void deletingNewestStaysInConversation()
    {
        freshUser();
        SMS_STRUCT older = message("A", "me", "d1", 1, 1, "2026-03-01 09:00:00");
        SMS_STRUCT newest = message("A", "me", "d2", 1, 1, "2026-03-01 09:00:10");
        // Another conversation's message stored in the same second as the remaining one.
        SMS_STRUCT other = message("B", "me", "d3", 1, 1, "2026-03-01 09:00:00");
        DataBase::insertMessage(other);
        DataBase::insertMessage(older);
        DataBase::insertMessage(newest);
        const int group = groupOf("d1");

        DataBase::deleteSmsBymessage_id(DataBase::getMessageIdByUuid("d2"));
        QVERIFY(flushPosted());
        QCOMPARE(scalar("select newest_message from sms_group where groupid=?", {group}).toInt(),
                 DataBase::getMessageIdByUuid("d1"));

        // Deleting the last message one by one keeps the conversation row with a NULL
        // newest_message; the count afterwards tells that from a row that is gone. Deleting by
        // conversation, as done for B, removes the row as well.
        DataBase::deleteSmsBymessage_id(DataBase::getMessageIdByUuid("d1"));
        QVERIFY(flushPosted());
        QVERIFY(scalar("select newest_message from sms_group where groupid=?", {group}).isNull());
        QCOMPARE(scalar("select count(*) from sms_group where groupid=?", {group}).toInt(), 1);

        const int otherGroup = groupOf("d3");
        DataBase::deleteSmsBygroup_id(otherGroup);
        QVERIFY(flushPosted());
        QCOMPARE(count("sms_messages"), 0);
        QCOMPARE(scalar("select count(*) from sms_group where groupid=?", {otherGroup}).toInt(), 0);
    }

    void roomMembership()
    {
        freshUser();
        DataBase::execSql("insert into contact_grouptalk (room_url_full, member_url_full) values (?, ?)",
                          {"room@d", "x' or '1'='1"});
        // The first call matches because the quotes are plain data. The second value is no member,
        // but pasted between quotes it would make the condition true for every row.
        QVERIFY(DataBase::exist_in_message_group("room@d", "x' or '1'='1"));
        QVERIFY(!DataBase::exist_in_message_group("room@d", "' or '1'='1"));
    }
};

FD_DATABASE_TEST_MAIN(TestMessageStore)
#include "tst_messagestore.moc"
