// The facade's searches on a real per-user database: what each lists, what an empty text does, and
// that texts holding quotes or LIKE wildcards only ever match literally.

#include "DatabaseTestSupport.h"

#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>

namespace {

void exec(const QString &sql, const QVariantList &values = {})
{
    QVERIFY2(DataBase::execSql(sql, values), qPrintable(sql));
}

void addContact(const QString &name, const QString &phone1, const QString &phone4 = QString(),
                const QString &nick = QString())
{
    exec("insert into contacts (name, nickName, phone1, phone4, has_manual, status) values (?, ?, ?, ?, 1, 0)",
         {name, nick, phone1, phone4});
}

QStringList column(const SqlQueryModel *model, const QString &field)
{
    QStringList out;
    if (!model)
        return out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->get(row, field).toString();
    out.sort();
    return out;
}

// Stores a text message of conversation address; the triggers file it under its conversation.
void addMessage(const QString &address, const QString &text, int type = InstanceMessage::TEXT, int flag = 1)
{
    const QString body = QStringLiteral("{\"message_text\":\"%1\"}").arg(text);
    exec("insert into sms_messages (sms_address, real_address, sms_send_date, sms_deliver_date, sms_text, sms_flag,"
         " simcardID, uuid) values (?, ?, '2026-12-14 10:00:00', '2026-12-14 10:00:00', ?, ?, ?, ?)",
         {address, address, body, flag, type, QUuid::createUuid().toString()});
}

// Whether the list's search answered (bounded; false on time-out).
bool answered(const SqlQueryModel *list)
{
    return list && QTest::qWaitFor([list] { return !list->isReading(); }, 60000);
}

int groupOf(const QString &address)
{
    return dbtest::scalar("select group_id from sms_messages where sms_address = ? limit 1", {address}).toInt();
}

// A LIKE of its own on every connection opened while it is installed (the reader opens one a
// read): it matches as SQLite's does, counts the calls with pattern "%9%", and holds the first of
// them until opened, so that a read with that pattern is known to stand before its first row.
namespace gatedlike {

std::mutex mutex;
std::condition_variable changed;
bool entered = false;
bool open = false;
std::atomic<int> calls {0};

void like(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const char *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const char *escape = argc == 3 ? reinterpret_cast<const char *>(sqlite3_value_text(argv[2])) : nullptr;
    if (pattern && std::strcmp(pattern, "%9%") == 0) {
        ++calls;
        std::unique_lock<std::mutex> lock(mutex);
        if (!entered) {
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [] { return open; });
        }
    }
    if (!pattern || !text) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, sqlite3_strlike(pattern, text, escape ? uchar(*escape) : 0) == 0);
}

int install(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_create_function(db, "like", 2, SQLITE_UTF8, nullptr, like, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, SQLITE_UTF8, nullptr, like, nullptr, nullptr);
    return SQLITE_OK;
}

void openGate()
{
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
}

bool hasEntered()
{
    std::lock_guard<std::mutex> lock(mutex);
    return entered;
}

} // namespace gatedlike

// The list's rows, every column, in the order shown.
QVector<QVariantList> shownRows(const SqlQueryModel &list)
{
    QVector<QVariantList> rows;
    const int columns = list.record().count();
    for (int row = 0; row < list.rowCount(); ++row) {
        QVariantList values;
        for (int c = 0; c < columns; ++c)
            values << list.data(list.index(row, 0), Qt::UserRole + 1 + c);
        rows << values;
    }
    return rows;
}

// The statement's rows as the main thread's connection reads them, every column, with their types.
QVector<QVariantList> storedRows(const QString &sql, const QVariantList &values)
{
    QVector<QVariantList> rows;
    for (const QSqlRecord &record : DataBase::execQuery(sql, values)) {
        QVariantList row;
        for (int c = 0; c < record.count(); ++c)
            row << record.value(c);
        rows << row;
    }
    return rows;
}

// Rows equal value by value, each of the same type.
bool sameRows(const QVector<QVariantList> &a, const QVector<QVariantList> &b)
{
    if (a.size() != b.size())
        return false;
    for (int r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size())
            return false;
        for (int c = 0; c < a[r].size(); ++c) {
            if (a[r][c].userType() != b[r][c].userType() || a[r][c] != b[r][c] || a[r][c].isNull() != b[r][c].isNull())
                return false;
        }
    }
    return true;
}

} // namespace

class TestInstanceMessageSearch : public QObject
{
    Q_OBJECT

private slots:
    void init() { dbtest::freshUser(); }

    // Quotes, wildcards and escapes in a search text match themselves and nothing else.
    void hostileTextsMatchLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("quote") << "O'Brien" << QStringList {"O'Brien"};
        QTest::newRow("percent") << "50%" << QStringList {"50% off"};
        QTest::newRow("underscore") << "a_b" << QStringList {"a_b"};
        QTest::newRow("backslash") << "c\\d" << QStringList {"c\\d"};
        QTest::newRow("injection") << "x' or '1'='1" << QStringList {};
    }
    void hostileTextsMatchLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        // Each stand-in would match if the text were read as a pattern.
        for (const QString &name : {"O'Brien", "50% off", "500 off", "a_b", "axb", "c\\d", "cd"})
            addContact(name, "1000");
        exec("insert into friend_list (account, id, name, accepted) select name, name, name, 1 from contacts");
        exec("insert into call_records (name, phone, start_time, call_statu) select name, '555', "
             "'2026-12-14 10:00:00', '1' from contacts");

        InstanceMessage facade;
        QSignalSpy pcChanged(&facade, &InstanceMessage::searchPcLocalContactListChanged);
        QSignalSpy friendsChanged(&facade, &InstanceMessage::searchFriendListChanged);
        facade.getSearchPCLocalContactList(text);
        facade.getSearchContactList(text);
        facade.getSearchContactFriendList(text);
        facade.getSearchRecordList(text);
        QVERIFY(answered(facade.getSearchPcLocalContactList()));
        QCOMPARE(pcChanged.count(), 1);
        QCOMPARE(friendsChanged.count(), 1);
        QCOMPARE(column(facade.getSearchPcLocalContactList(), "name"), names);
        QCOMPARE(column(facade.getSearchLocalContactList(), "name"), names);
        QCOMPARE(column(facade.getSearchFriendList(), "name"), names);
        QCOMPARE(column(facade.getSearchLocalRecordList(), "name"), names);
        QCOMPARE(dbtest::count("contacts"), 7);
    }

    // A conversation is named by its number: anything else lists nothing, and the page still hears.
    void messagesOfOneConversationByType()
    {
        addMessage("2001", "hello");
        addMessage("2001", "picture", InstanceMessage::IMAGE);
        addMessage("2001", "revoked", InstanceMessage::IMAGE, InstanceMessage::SMS_REVOKE);
        addMessage("2002", "other picture", InstanceMessage::IMAGE);
        addMessage("2001", "report", InstanceMessage::MESSAGE_FILE);
        const int group = groupOf("2001");
        QVERIFY(group > 0);

        InstanceMessage facade;
        QSignalSpy images(&facade, &InstanceMessage::SearchImageListChanged);
        QSignalSpy files(&facade, &InstanceMessage::SearchFileListChanged);
        QSignalSpy all(&facade, &InstanceMessage::SearchallmessageListChanged);
        facade.getSearchImage(QString::number(group));
        QCOMPARE(images.count(), 1);
        QCOMPARE(facade.getSearchImageList()->rowCount(), 1);
        facade.getSearchFile(QString::number(group));
        QCOMPARE(files.count(), 1);
        QCOMPARE(facade.getSearchFileList()->rowCount(), 1);
        facade.getSeachAllMessageList(group);
        QCOMPARE(all.count(), 1);
        QCOMPARE(facade.getSearchAllMessageLsit()->rowCount(), 1);

        facade.getSearchImage(QString::number(group) + " or 1=1");
        QCOMPARE(images.count(), 2);
        QCOMPARE(facade.getSearchImageList()->rowCount(), 0);
        facade.getSearchImage(QString());
        QCOMPARE(images.count(), 2);
    }

    void emptyTexts()
    {
        addContact("Alice", "1381");
        exec("insert into friend_list (account, id, name, accepted) values ('f1','f1','Fay',1), ('f2','f2','Gus',0),"
             " ('f3','f3','Hal',1)");
        InstanceMessage facade;
        facade.getSearchContactList("Ali");
        SqlQueryModel *local = facade.getSearchLocalContactList();
        SqlQueryModel *app = facade.getSearchAppContactList();
        QCOMPARE(local->rowCount(), 1);
        QSignalSpy localReset(local, &QAbstractItemModel::modelReset);
        QSignalSpy appReset(app, &QAbstractItemModel::modelReset);
        facade.getSearchContactList(QString());
        QCOMPARE(localReset.count(), 0);
        QCOMPARE(appReset.count(), 0);
        QCOMPARE(local->rowCount(), 1);

        QSignalSpy friendsChanged(&facade, &InstanceMessage::searchFriendListChanged);
        facade.getSearchContactFriendList(QString());
        QCOMPARE(friendsChanged.count(), 1);
        QCOMPARE(column(facade.getSearchFriendList(), "name"), (QStringList {"Fay", "Hal"}));
    }

    void messageSearchIsBounded()
    {
        for (int i = 0; i < 12; ++i) {
            addMessage("3001", QStringLiteral("needle %1").arg(i));
            addMessage("3002", QStringLiteral("needle %1").arg(i));
        }
        const int group = groupOf("3002");
        InstanceMessage facade;
        QSignalSpy changed(&facade, &InstanceMessage::SearchmessageListChanged);
        facade.getSearchMsgList("needle", -1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(facade.getSearchmessagesubList()->rowCount(), 10);
        facade.getSearchMsgList("needle 1", group);
        QCOMPARE(changed.count(), 2);
        // "needle 1", "needle 10" and "needle 11" of the one conversation.
        QCOMPARE(column(facade.getSearchmessagesubList(), "sms_address"), (QStringList {"3002", "3002", "3002"}));
        facade.getSearchMsgList("needle_1", -1);
        QCOMPARE(facade.getSearchmessagesubList()->rowCount(), 0);
    }

    // Message search sees a text as it was written, not as its stored JSON spells it: a quote, a
    // backslash or a line break typed by the user is found, and their escapes are not.
    void messageSearchSeesTheWrittenText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("uuids");
        QTest::newRow("backslash") << "\\" << QStringList {"backslash"};
        QTest::newRow("double quote") << "say \"hi\"" << QStringList {"quote"};
        QTest::newRow("line break") << "e\nb" << QStringList {"break"};
        QTest::newRow("escape as typed") << "\\n" << QStringList {};
        QTest::newRow("peer's own escapes") << "\"quoted\" / slash" << QStringList {"peer"};
        QTest::newRow("percent stays literal") << "5%" << QStringList {"percent"};
    }
    void messageSearchSeesTheWrittenText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, uuids);
        const auto add = [](const QString &uuid, const QString &body) {
            exec("insert into sms_messages (sms_address, real_address, sms_send_date, sms_deliver_date, sms_text, "
                 "sms_flag, simcardID, uuid) values ('3001', '3001', '2026-12-14 10:00:00', '2026-12-14 10:00:00', "
                 "?, 1, 1, ?)",
                 {body, uuid});
        };
        const auto wrapped = [](const QString &written) {
            return QString::fromUtf8(
                QJsonDocument(QJsonObject {{"message_text", written}}).toJson(QJsonDocument::Compact));
        };
        add("backslash", wrapped("back\\slash"));
        add("quote", wrapped("say \"hi\" there"));
        add("break", wrapped("line\nbreak"));
        add("percent", wrapped("5% off"));
        add("stand-in", wrapped("50 off"));
        // Another sender's serializer escapes what ours leaves alone.
        add("peer", R"({"message_text":"peer \u0022quoted\u0022 \/ slash"})");
        // Not JSON at all: neither found nor able to fail the search of the others.
        add("broken", R"(message_text say "hi" \ e)");

        InstanceMessage facade;
        QSignalSpy changed(&facade, &InstanceMessage::SearchmessageListChanged);
        facade.getSearchMsgList(text, -1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(column(facade.getSearchmessagesubList(), "uuid"), uuids);
        facade.getSearchMsgList(text, groupOf("3001"));
        QCOMPARE(column(facade.getSearchmessagesubList(), "uuid"), uuids);
    }

    // The older message search reads a window of the raw body; a quote typed there is found too.
    void rawBodyWindowFindsQuotes()
    {
        const QString body
            = QStringLiteral("{\"text\":\"say \\\"hi\\\" there\"") + QString(31, QLatin1Char('x')) + QLatin1Char('}');
        exec("insert into sms_messages (sms_address, real_address, sms_send_date, sms_deliver_date, sms_text, "
             "sms_flag, simcardID, uuid) values ('3001', '3001', '2026-12-14 10:00:00', '2026-12-14 10:00:00', ?, 1, "
             "1, 'window')",
             {body});
        InstanceMessage facade;
        facade.getSearchmessageList("say \"hi\"");
        QCOMPARE(column(facade.getSearchLocalmessageList(), "uuid"), QStringList {"window"});
        facade.getSearchmessageList("\\\"");
        QCOMPARE(facade.getSearchLocalmessageList()->rowCount(), 0);
    }

    void conversationSearchKinds()
    {
        addContact("Zoe", "4001");
        addMessage("4001", "hi");
        exec("insert into grouptalk (url_id, url_full, name, active, type) values ('r1', 'r1@d', 'Team', 1, 0)");
        exec("insert into sms_messages (grouptalk, sms_address, real_address, sms_send_date, sms_deliver_date, "
             "sms_text, sms_flag, simcardID, uuid) values (1, 'r1', 'u', '2026-12-14 10:00:00', "
             "'2026-12-14 10:00:00', 'x', 1, 1, 'u-r1')");
        InstanceMessage facade;
        QSignalSpy kind0(&facade, &InstanceMessage::SearchNameOfmsgListChanged);
        QSignalSpy kind1(&facade, &InstanceMessage::SearchNameOfmsgListsChanged);
        facade.getSearchNameOfList("Zo", 0);
        facade.getSearchNameOfList("Tea", 1);
        QCOMPARE(kind0.count(), 1);
        QCOMPARE(kind1.count(), 1);
        QCOMPARE(column(facade.getSearchNameOfmsgList(), "sms_address"), QStringList {"4001"});
        QCOMPARE(column(facade.getSearchNameOfmsgLists(), "sms_address"), QStringList {"r1"});
        facade.getSearchNameOfList("Tea", 3);
        QCOMPARE(kind0.count() + kind1.count(), 2);
        QCOMPARE(facade.getSearchNameOfmsgListss(), nullptr);
        QCOMPARE(facade.getSearchNameOfmsgLists()->rowCount(), 1);
    }

    void dialledDigits()
    {
        addContact("Prefix", "5550001", "1380");
        addContact("Inner", "5550002", "9138");
        addContact("Elsewhere", "1385550003", "9138");
        exec("insert into call_records (name, phone, start_time, call_statu) values ('Stranger', '7138', "
             "'2026-12-14 10:00:00', '1')");
        InstanceMessage facade;
        facade.initThis();
        facade.setSearchPhone("138");
        QCOMPARE(facade.getSearchPhone(), QString("138"));
        SqlQueryModel *match = facade.getMatchInputContactList();
        QVERIFY(answered(match));
        QCOMPARE(column(match, "name"), (QStringList {"Elsewhere", "Prefix", "Stranger"}));
        const int stranger = match->getIndexByField("name", "Stranger");
        QCOMPARE(match->get(stranger, "phone1").toString(), QString("7138"));

        QSignalSpy reset(match, &QAbstractItemModel::modelReset);
        facade.setSearchPhone(QString());
        QCOMPARE(facade.getSearchPhone(), QString());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(match->rowCount(), 3);
        facade.search("1");
        QCOMPARE(match->rowCount(), 0);
    }

    // Keys typed faster than the statements answer: each key returns before its statement has run,
    // and the list only ever shows the rows of the latest digits, also when an earlier answer comes
    // after them. A list emptied (a sign-in) before its answer stays empty.
    void typedDigitsShowOnlyTheLatestRows()
    {
        addContact("One", "1000");
        addContact("Thirteen", "1300");
        addContact("Match", "1380");
        InstanceMessage facade;
        facade.initThis();
        SqlQueryModel *match = facade.getMatchInputContactList();
        QStringList shown;
        const auto record = [&] { shown << column(match, "name").join(','); };
        connect(match, &QAbstractItemModel::modelReset, this, record);
        connect(match, &QAbstractItemModel::rowsInserted, this, record);
        for (const char *digits : {"1", "13", "138"})
            facade.setSearchPhone(digits);
        QCOMPARE(match->rowCount(), 0);
        QVERIFY(answered(match));
        QCOMPARE(shown, QStringList {"Match"});
        // The list names the statement and values it shows, as a list read on the main thread does.
        QStringList again;
        for (const QSqlRecord &row : DataBase::execQuery(match->statement(), match->boundValues()))
            again << row.value("name").toString();
        QCOMPARE(again, QStringList {"Match"});

        // Reads answer in order: once a later one has, the replaced one would have shown.
        facade.setSearchPhone("13");
        match->clear();
        facade.getSearchPCLocalContactList("One");
        QVERIFY(answered(facade.getSearchPcLocalContactList()));
        QCOMPARE(column(facade.getSearchPcLocalContactList(), "name"), QStringList {"One"});
        QCOMPARE(match->rowCount(), 0);
    }

    // The rows of a search come in parts, the first before the rest, and are the rows of its
    // statement in their order, value for value. The dial pad's statement asks SQLite for the order
    // its union had without one (its rows sorted on all their columns): its rows stand as the
    // union without the order gives them, doubles dropped, call numbers among the contacts.
    void rowsComeInPartsInTheirOrder_data()
    {
        QTest::addColumn<bool>("dialPad");
        QTest::newRow("dial pad") << true;
        QTest::newRow("contact page") << false;
    }

    void rowsComeInPartsInTheirOrder()
    {
        QFETCH(bool, dialPad);
        exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 700) insert into contacts "
             "(name, nickName, picname, phone1, phone2, has_manual, status) select case i % 7 when 0 then null when 1 "
             "then '' when 2 then 'zed ' || (i % 13) when 3 then 'Zed ' || (i % 13) when 4 then '张' || (i % 5) else "
             "'a' || (i % 17) end, case i % 3 when 0 then null else 'n' || (i % 4) end, case i % 11 when 0 then null "
             "else 'p' || (i % 9) || '.png' end, '1' || i, case i % 5 when 0 then '' else '21' || (i % 40) end, 1, 0 "
             "from n");
        // Doubles of a whole row, and contacts with a SIP number.
        exec("insert into contacts (name, nickName, phone1, has_manual, status) values ('a3', 'n1', '1555', 1, 0), "
             "('a3', 'n1', '1555', 1, 0)");
        exec("insert into sip_contacts (mobile, sipuri) values ('17', 's17'), ('1100', 's1100'), ('1555', 's1')");
        // Numbers of calls that are no contact's, by names among the contacts' own.
        exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 30) insert into call_records "
             "(name, phone, start_time, call_statu) select case i % 3 when 0 then 'a' || (i % 17) when 1 then null "
             "else 'Zed ' || i end, '9991' || i, '2026-12-14 10:00:00', '1' from n");
        InstanceMessage facade;
        facade.initThis();
        if (dialPad)
            facade.setSearchPhone("1");
        else
            facade.getSearchPCLocalContactList("1");
        SqlQueryModel *list = dialPad ? facade.getMatchInputContactList() : facade.getSearchPcLocalContactList();
        QVERIFY(list);
        QVector<int> parts;
        connect(list, &QAbstractItemModel::modelReset, this, [&] { parts << list->rowCount(); });
        connect(list, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) { parts << last - first + 1; });
        QVERIFY(answered(list));
        QVERIFY2(parts.size() >= 2, qPrintable(QString::number(parts.size())));
        QCOMPARE(std::accumulate(parts.cbegin(), parts.cend(), 0), list->rowCount());

        QString before = list->statement();
        if (dialPad) {
            QVERIFY(before.contains(" order by "));
            before.truncate(before.lastIndexOf(" order by "));
        }
        const QVector<QVariantList> expected = storedRows(before, list->boundValues());
        QVERIFY(expected.size() > 700);
        QVERIFY(sameRows(shownRows(*list), expected));
    }

    // A second key ends the first key's read where it stands, before its first row: here the
    // first key's read is held in its first look at a contact until the second key is typed, and
    // then looks at few more of them.
    void secondKeyStopsTheFirstReadBeforeItsFirstRow()
    {
        const int contacts = 3000;
        exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) insert into contacts (name, "
             "phone1, phone2, has_manual, status) select 'c' || i, '1' || (i % 7), '2' || (i % 5), 1, 0 from n",
             {contacts});
        addContact("Match", "1380");
        InstanceMessage facade;
        facade.initThis();
        SqlQueryModel *match = facade.getMatchInputContactList();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(gatedlike::install));
        facade.setSearchPhone("9");
        const bool held = QTest::qWaitFor(gatedlike::hasEntered, 60000);
        facade.setSearchPhone("138");
        gatedlike::openGate();
        const bool secondAnswered = answered(match);
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(gatedlike::install));
        QVERIFY(held);
        QVERIFY(secondAnswered);
        QCOMPARE(column(match, "name"), QStringList {"Match"});
        // Unstopped, the first read looks at every contact for its first row (it has none).
        QVERIFY2(gatedlike::calls < contacts, qPrintable(QString::number(gatedlike::calls)));
    }

    void roomMembersOfTheUsersDomain()
    {
        const QString domain = SoftPhoneManager::instance()->getDefaultDomain();
        exec("insert into contacts (name, phone1, has_sip) values ('Ann', '6001', 1)");
        exec("insert into sip_contacts (mobile, sipuri) values ('6001', 'ann')");
        exec("insert into contact_grouptalk (room_url_full, member_url_id, active) values (?, 'ann', 1), "
             "(?, 'bob', 1), (?, 'ann', 1)",
             {"room1@" + domain, "room1@" + domain, "room1@elsewhere"});
        InstanceMessage facade;
        facade.getSearchIdIngroupList("room1", "An");
        QCOMPARE(column(facade.getIdIngroupList(), "member_url_id"), QStringList {"ann"});
        facade.getSearchIdIngroupList("room1", "b");
        QCOMPARE(column(facade.getIdIngroupList(), "member_url_id"), QStringList {"bob"});
        facade.getSearchIdIngroupList("room1", "%");
        QCOMPARE(facade.getIdIngroupList()->rowCount(), 0);
    }
};

FD_DATABASE_TEST_MAIN(TestInstanceMessageSearch)
#include "tst_instancemessagesearch.moc"
