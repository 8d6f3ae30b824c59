// Friends, friend requests, remarks, sort letters and presence.

#include "DatabaseTestSupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

using namespace dbtest;

namespace {

// Checks how DataBase stores, changes and refuses rows of friend_list, and how delFriend clears
// two flags in contacts. Each test starts with freshUser(), and the row counts rely on friend_list
// being empty at that point. The tests build unaccepted, unread records with request(), change
// single fields where needed, write them through DataBase, then read them back through its getters
// or with friendColumn(). Where a call's effect is checked after flushPosted(), that order must
// stay.
FRIEND_STRUCT request(const QString &id, const QString &name = "Friend", const QString &account = "me-account")
{
    FRIEND_STRUCT f;
    f.id = id;
    f.account = account;
    f.name = name;
    f.accepted = 0;
    f.status = 0;
    f.unread = 1;
    f.body = "hello";
    f.presence_json = "{}";
    return f;
}

// The column name is pasted into the statement because SQL cannot bind an identifier, so pass only
// literal column names. The id is bound, so quotes in it are harmless.
QVariant friendColumn(const QString &name, const QString &id)
{
    return scalar(QString("select %1 from friend_list where id=?").arg(name), {id});
}

} // namespace

// Qt Test runs each private slot as a test, except pendingRequests_data(), which it calls to get
// the rows for pendingRequests().
class TestFriendStore : public QObject
{
    Q_OBJECT

private slots:
    void accountLength()
    {
        freshUser();
        // Four characters of account are refused and five accepted; an empty id is refused even
        // with a long enough account.
        QVERIFY(!DataBase::insertFriend(request("f1", "A", "1234")));
        QVERIFY(!DataBase::insertFriend(request("", "A", "12345")));
        QCOMPARE(count("friend_list"), 0);
        QVERIFY(DataBase::insertFriend(request("f1", "A", "12345")));
        QCOMPARE(count("friend_list"), 1);
        // The update keeps the same limit, so the name becomes B only through the second call.
        QVERIFY(!DataBase::updateFriendRecord(request("f1", "B", "1234")));
        QVERIFY(DataBase::updateFriendRecord(request("f1", "B", "12345")));
        QCOMPARE(friendColumn("name", "f1").toString(), QString("B"));
    }

    void insertStoresTheRecord()
    {
        freshUser();
        // The insert stamps the row to the second. Reading the clock on both sides lets the test
        // pass when a second ends in between.
        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
        QVERIFY(DataBase::insertFriend(request("f2", QString::fromUtf8("王五"))));
        const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
        const QString data = friendColumn("additional_data", "f2").toString();
        QVERIFY2(data == "{add_date:" + before + "}" || data == "{add_date:" + after + "}", qPrintable(data));
        // The sort letter of a Chinese name is the initial of its pinyin: 王 is wang, hence W.
        QCOMPARE(friendColumn("first_char", "f2").toString(), QString("W"));
        QCOMPARE(friendColumn("accepted", "f2").toInt(), 0);
        QCOMPARE(friendColumn("unread", "f2").toInt(), 1);
        QCOMPARE(friendColumn("presence_json", "f2").toString(), QString("{}"));
        QVERIFY(DataBase::isExist("f2"));
        // The row exists, but accepted is still 0, so it does not count as a friend.
        QVERIFY(!DataBase::isFriends("f2"));

        // A second insert of the id changes nothing.
        QVERIFY(!DataBase::insertFriend(request("f2", "Other")));
        QCOMPARE(friendColumn("name", "f2").toString(), QString::fromUtf8("王五"));
        QCOMPARE(count("friend_list"), 1);
    }

    void remarkFromNameTag()
    {
        freshUser();
        FRIEND_STRUCT f = request("f3", "zed");
        // The tag in the additional data becomes the remark, and the remark outranks the name for
        // sorting: 陈 (chen) gives C, where zed would begin with Z.
        f.additional_data = "{\"friend_name_tag\": \"陈老师\", \"x\": 1}";
        QVERIFY(DataBase::insertFriend(f));
        QCOMPARE(friendColumn("remark", "f3").toString(), QString::fromUtf8("陈老师"));
        QCOMPARE(friendColumn("first_char", "f3").toString(), QString("C"));
        QCOMPARE(DataBase::getFriendName("f3"), QString::fromUtf8("陈老师"));

        // The update takes the remark from the data only; without the tag it is cleared.
        FRIEND_STRUCT update = request("f3", "zed");
        update.remark = QString::fromUtf8("陈老师");
        update.additional_data = "{\"x\": 2}";
        QVERIFY(DataBase::updateFriendRecord(update));
        QCOMPARE(friendColumn("remark", "f3").toString(), QString(""));
        // The letter stays C although the stored remark is now empty.
        QCOMPARE(friendColumn("first_char", "f3").toString(), QString("C"));
        // An existing friend with a cleared remark yields an empty string, not the name zed.
        // QCOMPARE treats null and empty QStrings as equal, so this result and the one for an
        // unknown id look alike here.
        QCOMPARE(DataBase::getFriendName("f3"), QString(""));
        QCOMPARE(DataBase::getFriendName("none"), QString());
    }

    void sortLetters()
    {
        freshUser();
        QVERIFY(DataBase::insertFriend(request("f4", "42")));
        // A name without a letter sorts under ^ when inserted but under # once updated.
        QCOMPARE(friendColumn("first_char", "f4").toString(), QString("^"));
        QVERIFY(DataBase::updateFriendRecord(request("f4", "42")));
        QCOMPARE(friendColumn("first_char", "f4").toString(), QString("#"));
        // Without name and remark the account decides, lower case counting as no letter.
        QVERIFY(DataBase::updateFriendRecord(request("f4", "", "Zaccount")));
        QCOMPARE(friendColumn("first_char", "f4").toString(), QString("Z"));
        QVERIFY(DataBase::updateFriendRecord(request("f4", "", "zaccount")));
        QCOMPARE(friendColumn("first_char", "f4").toString(), QString("#"));
    }

    void callbacks()
    {
        freshUser();
        int doneCalls = 0;
        QStringList named;
        QVERIFY(DataBase::insertFriend(
            request("f5", "Named"), [&](bool, QSqlQuery &) { ++doneCalls; },
            [&](QString name, QString id) { named << name << id; }));
        // With both callbacks given, only the one taking name and id has run by the time
        // insertFriend returns.
        QCOMPARE(doneCalls, 0);
        QCOMPARE(named, (QStringList {"Named", "f5"}));
        // Without the second callback the first one runs, before insertFriend returns, since no
        // flush precedes the count. QVERIFY leaves only the lambda on failure, so the increment is
        // skipped and the count below fails as well.
        QVERIFY(DataBase::insertFriend(request("f6"), [&](bool valid, QSqlQuery &) {
            QVERIFY(!valid);
            ++doneCalls;
        }));
        QCOMPARE(doneCalls, 1);
    }

    void presence()
    {
        freshUser();
        QVERIFY(DataBase::insertFriend(request("f7")));
        int doneCalls = 0;
        // Quotes and non-ASCII text show that the JSON survives storage, which keeps it as Base64
        // of its UTF-8 bytes.
        const QString json = QString::fromUtf8("{\"state\":\"在线\",\"it's\":1}");
        QVERIFY(!DataBase::updateFriendPresence("missing", 1, 1, json, [&](bool, QSqlQuery &) { ++doneCalls; }));
        QVERIFY(DataBase::updateFriendPresence("f7", 2, 3, json, [&](bool, QSqlQuery &) { ++doneCalls; }));
        QVERIFY(flushPosted());
        // Only the update of f7 called back; the one for the missing id returned false without
        // doing so.
        QCOMPARE(doneCalls, 1);
        QCOMPARE(friendColumn("presence_json", "f7").toString(), QString::fromLatin1(json.toUtf8().toBase64()));
        QCOMPARE(friendColumn("online_count", "f7").toInt(), 3);
        QCOMPARE(DataBase::getFriendstatus("f7"), 2);
        // An unknown id gives 0, the same as a stored status of 0.
        QCOMPARE(DataBase::getFriendstatus("missing"), 0);
    }

    void pendingRequests_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("digits") << "13800000000";
        // Compared as a number, 0755 would turn into 755 and lose its zero.
        QTest::newRow("leading zero") << "0755";
        QTest::newRow("letters") << "alice01";
        QTest::newRow("quote") << "o'neil";
        // Pasted unquoted into a where clause, this text would match every row, and the row
        // "other" would then change too.
        QTest::newRow("injection") << "1 or 1=1";
    }

    void pendingRequests()
    {
        QFETCH(QString, id);
        freshUser();
        QVERIFY(DataBase::insertFriend(request("other")));
        QVERIFY(!DataBase::findApplyList(id));
        QVERIFY(DataBase::insertFriend(request(id)));
        QVERIFY(DataBase::findApplyList(id));
        // A request with status 0 is not one the user sent; unreadRequests() shows the opposite
        // case with status 1.
        QVERIFY(!DataBase::fiendSendFrindApplyList(id));
        QVERIFY(DataBase::updateFriendAccepted(id, 1));
        QVERIFY(!DataBase::findApplyList(id));
        QVERIFY(DataBase::isFriends(id));
        QVERIFY(!DataBase::isFriends("other"));
        // The list holds "other" as well, although it was never accepted.
        QCOMPARE(DataBase::getFriendsList(), (QStringList {"other", id}));

        // The same ids work in the operations that read the stored additional data.
        QVERIFY(DataBase::updateFriendAdditionalData(id, "{\"friend_name_tag\":\"R\"}", true));
        QCOMPARE(DataBase::getFriendName(id), QString("R"));
        DataBase::deleteFriend(id);
        QVERIFY(flushPosted());
        QVERIFY(!DataBase::isExist(id));
        QCOMPARE(count("friend_list"), 1);
    }

    void unreadRequests()
    {
        freshUser();
        QVERIFY(DataBase::insertFriend(request("u1")));
        QVERIFY(DataBase::insertFriend(request("u2")));
        FRIEND_STRUCT sent = request("u3");
        sent.status = 1;
        sent.unread = 0;
        QVERIFY(DataBase::insertFriend(sent));
        QVERIFY(DataBase::fiendSendFrindApplyList("u3"));
        QCOMPARE(DataBase::findUnreadAddFriendMessageCount(), 2);
        DataBase::setAddFriendMessageReadStatus("u1", true, false);
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::findUnreadAddFriendMessageCount(), 1);
        // With the last argument true, the empty id marks all requests as read, where the call
        // above touched u1 alone.
        DataBase::setAddFriendMessageReadStatus("", true, true);
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::findUnreadAddFriendMessageCount(), 0);
        QCOMPARE(DataBase::friendRecordCount(), 3);

        DataBase::updateFriendBody("u2", "again");
        DataBase::updateFriendStatus("u2", 1);
        DataBase::updateFriendDete("u2", "s", "a");
        QVERIFY(flushPosted());
        QCOMPARE(friendColumn("body", "u2").toString(), QString("again"));
        QCOMPARE(friendColumn("status", "u2").toInt(), 1);
        QCOMPARE(friendColumn("accept_time", "u2").toString(), QString("a"));

        // An empty id still runs the update (matching nothing), unless the value is unset too.
        QVERIFY(DataBase::updateFriendAccepted("", 1));
        QVERIFY(!DataBase::updateFriendAccepted("", -1));
        QVERIFY(!DataBase::updateFriendRemark("", ""));

        DataBase::clearFriendList();
        QVERIFY(flushPosted());
        QCOMPARE(DataBase::friendRecordCount(), 0);
    }

    void additionalData()
    {
        freshUser();
        FRIEND_STRUCT f = request("a1");
        f.additional_data = "{\"keep\":1,\"friend_name_tag\":\"Old\"}";
        QVERIFY(DataBase::insertFriend(f));
        QVERIFY(!DataBase::updateFriendAdditionalData("", "", false));
        QVERIFY(!DataBase::updateFriendAdditionalData("missing", "{\"a\":1}", false));
        QVERIFY(!DataBase::updateFriendAdditionalData("a1", "not json", false));

        // With false the new keys are merged into the stored object, so keep survives. The numeric
        // tag 7 becomes the remark "7".
        QVERIFY(DataBase::updateFriendAdditionalData("a1", "{\"friend_name_tag\":7}", false));
        QJsonObject stored = QJsonDocument::fromJson(friendColumn("additional_data", "a1").toByteArray()).object();
        QCOMPARE(stored.value("keep").toInt(), 1);
        QCOMPARE(DataBase::getFriendName("a1"), QString("7"));

        // With true the object is replaced, yet the remark stays "7" because the new data has no
        // tag. updateFriendRecord differs: it clears the remark in that case.
        QVERIFY(DataBase::updateFriendAdditionalData("a1", "{\"new\":true}", true));
        stored = QJsonDocument::fromJson(friendColumn("additional_data", "a1").toByteArray()).object();
        QCOMPARE(stored.keys(), QStringList {"new"});
        QCOMPARE(DataBase::getFriendName("a1"), QString("7"));
    }

    void contactFriendFlags()
    {
        freshUser();
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1, from_friend, to_friend) values "
                                  "('c', '555', '1', '1')"));
        CONTACT_STRUCT c;
        c.phones = {"555"};
        QVERIFY(DataBase::delFriend(c));
        // A contact without phones is still reported as success.
        QVERIFY(DataBase::delFriend(CONTACT_STRUCT()));
        QVERIFY(flushPosted());
        // In SQL || joins strings, so one comparison covers both flags: 11 before the call, 00
        // after.
        QCOMPARE(scalar("select from_friend || to_friend from contacts where phone1='555'").toString(), QString("00"));
    }
};

FD_DATABASE_TEST_MAIN(TestFriendStore)
#include "tst_friendstore.moc"
