// The contact cache: its load from the signed-in user's database, its answers, the follow of a new
// sign-in, and the look-up of an unknown number on a local server speaking
// "mobile/getPhoneUserSimpleInfo.do".

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "FakeHttpServer.h"

#include "common/threadcallback.h"
#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using Reply = FakeHttpServer::Reply;
// QTest::addColumn and QFETCH handle column values through QMetaType, so the Reply column of
// lookUpAnswers_data needs its type declared here. The macro has to stand at global scope, outside
// the anonymous namespace below.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

const QString kSimpleInfoPath = QStringLiteral("/mobile/getPhoneUserSimpleInfo.do");

ContactManager *cache()
{
    return ContactManager::getInstance();
}

// Stores one contact row for the current user and, if a SIP number is given, the sip_contacts row
// tied to it by mobile = phone1. A failing QVERIFY marks the test as failed but only returns from
// this helper, so the calling test runs on.
void addContactRow(const QString &name, const QString &phone1, const QString &picname, const QString &nickName,
                   const QString &sipuri = QString())
{
    // Null and empty strings are different input here: QString() is stored as NULL, QString("") as
    // an empty text that a sip_contacts row can match. loadsTheSignedInUsersContacts depends on
    // that difference.
    QVERIFY(DataBase::execSql("insert into contacts (name, phone1, picname, nickName) values (?,?,?,?)",
                              {name, phone1, picname, nickName}));
    // Tests for null, not for empty, so leaving out the argument is what skips the SIP row.
    if (!sipuri.isNull())
        QVERIFY(DataBase::execSql("insert into sip_contacts (mobile, sipuri) values (?,?)", {phone1, sipuri}));
}

// Inserts reach the cache on the background thread; this waits until the entry is there.
bool cached(const QString &phone, const QString &name)
{
    // Compares the name instead of asking whether the number is known, so a caller can also wait
    // for a replaced entry. An unknown number answers with an empty name, so waiting for an empty
    // name would succeed at once; callers pass a real one. After 20 seconds it gives up and
    // returns false.
    return QTest::qWaitFor([&] { return cache()->getNameById(phone) == name; }, 20000);
}

// What the callback of one look-up received. If no callback ran, arrived stays false and the
// strings stay null, so tests check arrived before they trust the rest.
struct Answer
{
    QString code;
    QString error;
    QString body;
    bool onMainThread = false;
    bool arrived = false;
};

} // namespace

class TestContactManager : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    QTemporaryDir m_pictures;

    // Writes a small real file, because the head image tests need a path that exists next to paths
    // that do not. The QFile is closed when it goes out of scope, and the temporary directory
    // removes the picture along with itself.
    QString picture(const QString &name)
    {
        const QString path = m_pictures.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("picture");
        return path;
    }

    // One look-up through the queued signal, as the facade asks it, with its answer.
    Answer lookUp(const QString &phone)
    {
        // Shared with the callback, which keeps its own reference: an answer that comes after the
        // wait below has given up still writes into a living object and not into a finished stack
        // frame.
        auto answer = std::make_shared<Answer>();
        auto *callback = new ThreadCallBack(true);
        callback->fun = [answer](QString code, QString error, QString body) {
            answer->code = code;
            answer->error = error;
            answer->body = body;
            // Has to be recorded inside the callback, the one place where the thread that delivers
            // the answer can be seen.
            answer->onMainThread = QThread::currentThread() == qApp->thread();
            // Set last, because the wait below ends on this flag and the other fields must be
            // filled by then.
            answer->arrived = true;
        };
        // The emit only starts the look-up. qWaitFor then keeps the event loop of this thread
        // running, without which an answer queued to the main thread could not be delivered.
        emit cache()->getNameFromServerSignal(phone, callback);
        if (!QTest::qWaitFor([&] { return answer->arrived; }, 60000))
            qWarning() << "no answer to the look-up of" << phone;
        return *answer;
    }

    // Picks out the number look-ups in their order of arrival, as the server also records the
    // requests for the session cookie.
    QList<FakeHttpServer::Request> simpleInfoRequests() const
    {
        QList<FakeHttpServer::Request> found;
        for (const auto &r : m_server.requests())
            if (r.path == kSimpleInfoPath)
                found << r;
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pictures.isValid());
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        QVERIFY(m_server.start());
        // Done after start(), since the address has to lead to the server that is now running. The
        // look-ups build their request addresses on it.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    // QtTest calls this before each test function and before each data row. Tests that expect
    // exactly one look-up request rely on the cleared request list.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // By default the session cookie is granted with the value C1, which lookUpAnswers later
        // expects in the Cookie header of the look-up. Its failure row replaces this route.
        m_server.setRoute("*", appserver::cookiePath(), appserver::cookieResult("C1"));
    }

    // The cache takes the user's contacts once it has been told of the sign-in: by phone1, or by
    // the SIP number when there is no phone1, with the nick name as the remark.
    void loadsTheSignedInUsersContacts()
    {
        // The order matters in the tests that load: first a fresh user, then the rows, then init()
        // on the cache, so that the rows are there when the load reads the database.
        dbtest::freshUser();
        addContactRow(QStringLiteral("Ann"), QStringLiteral("1390001"), QStringLiteral("/p/ann.jpg"),
                      QStringLiteral("annie"));
        // phone1 is empty but not NULL, and the sip_contacts row gets the same empty mobile. The
        // two match, so the entry is expected under sip4711.
        addContactRow(QStringLiteral("Sippy"), QString(""), QString(), QStringLiteral("sip-nick"),
                      QStringLiteral("sip4711"));
        // NULL, so that the view does not give it the SIP number of the empty phone1 above.
        addContactRow(QStringLiteral("Nobody"), QString(), QString(), QString());
        cache()->init();
        QVERIFY(cached(QStringLiteral("1390001"), QStringLiteral("Ann")));
        QCOMPARE(cache()->getRemarkById(QStringLiteral("1390001")), QStringLiteral("annie"));
        QVERIFY(cached(QStringLiteral("sip4711"), QStringLiteral("Sippy")));
        QCOMPARE(cache()->getRemarkById(QStringLiteral("sip4711")), QStringLiteral("sip-nick"));
        // The contact "Nobody" has neither a phone nor a SIP number. It must not turn up under an
        // empty key.
        QCOMPARE(cache()->getNameById(QString()), QString());
        // A picture on record makes the entry complete; the SIP-only one has none.
        QVERIFY(!cache()->contactNeedUpdate(QStringLiteral("1390001")));
        QVERIFY(cache()->contactNeedUpdate(QStringLiteral("sip4711")));
        QVERIFY(cache()->contactNeedUpdate(QStringLiteral("unknown")));
        QCOMPARE(cache()->getNameById(QStringLiteral("unknown")), QString());
    }

    // A second user never sees the first user's contacts; a remark set right after the sign-in
    // survives the reload, which fills in the rest of that entry.
    void followsTheNextSignIn()
    {
        dbtest::freshUser();
        addContactRow(QStringLiteral("First"), QStringLiteral("1380001"), QString(), QString());
        cache()->init();
        // Waits for the first load to finish, so that there is a cached entry for the second
        // sign-in to drop.
        QVERIFY(cached(QStringLiteral("1380001"), QStringLiteral("First")));

        dbtest::freshUser();
        addContactRow(QStringLiteral("Second"), QStringLiteral("1380002"), QString(), QStringLiteral("nick"));
        cache()->init();
        // Checked without waiting: the first user's entries must be gone as soon as init()
        // returns, not only when the new load is through.
        QCOMPARE(cache()->getNameById(QStringLiteral("1380001")), QString());
        // No event loop runs between init() and this call. The two sources then disagree on both
        // values: the name from the database, "Second", is to win over the one given here, while
        // the remark given here is to win over the stored "nick".
        cache()->updateContactRemark(QStringLiteral("1380002"), QStringLiteral("as the friend list has it"),
                                     QStringLiteral("best friend"));
        // This number has no row in the database, so the load brings nothing for it and must leave
        // the entry alone.
        cache()->updateContactRemark(QStringLiteral("friend-only"), QStringLiteral("Fred"), QStringLiteral("fr"));
        QVERIFY(cached(QStringLiteral("1380002"), QStringLiteral("Second")));
        QCOMPARE(cache()->getRemarkById(QStringLiteral("1380002")), QStringLiteral("best friend"));
        QCOMPARE(cache()->getNameById(QStringLiteral("friend-only")), QStringLiteral("Fred"));
        QCOMPARE(cache()->getRemarkById(QStringLiteral("friend-only")), QStringLiteral("fr"));
        // Asked again now that the load is done, as the earlier check covered only the time before
        // it.
        QCOMPARE(cache()->getNameById(QStringLiteral("1380001")), QString());
    }

    // Profiles stored while the sign-in's load waits for the database outlive the load.
    void insertDuringTheLoadSurvives()
    {
        dbtest::freshUser();
        addContactRow(QStringLiteral("Stored"), QStringLiteral("1360001"), QString(), QString());
        cache()->init();
        // Called right after init(), without waiting for the load. A load that simply replaced the
        // whole cache with its own rows would lose this entry.
        cache()->insertContact(QStringLiteral("1360002"), QStringLiteral("Fetched"), QStringLiteral("/p/f.jpg"),
                               QStringLiteral("r"), "B");
        QVERIFY(cached(QStringLiteral("1360001"), QStringLiteral("Stored")));
        // The stored row seen above proves that the load has finished, so the inserted profile is
        // compared without a further wait.
        QCOMPARE(cache()->getNameById(QStringLiteral("1360002")), QStringLiteral("Fetched"));
        QCOMPARE(cache()->getRemarkById(QStringLiteral("1360002")), QStringLiteral("r"));
        QVERIFY(!cache()->contactNeedUpdate(QStringLiteral("1360002")));
    }

    void insertReplacesTheWholeEntry()
    {
        // This number is used by no other test here, so the test needs no fresh user.
        const QString phone = QStringLiteral("1370001");
        cache()->insertContact(phone, QStringLiteral("Old"), QStringLiteral("/old.jpg"), QStringLiteral("r1"), "G");
        QVERIFY(cached(phone, QStringLiteral("Old")));
        // Picture, remark and sex are null this time. If the insert merged them into the old
        // entry, "r1" and "/old.jpg" would remain; the empty remark and the need for an update
        // show that both were dropped.
        cache()->insertContact(phone, QStringLiteral("New"), QString(), QString(), QString());
        QVERIFY(cached(phone, QStringLiteral("New")));
        QCOMPARE(cache()->getRemarkById(phone), QString());
        QVERIFY(cache()->contactNeedUpdate(phone));
    }

    // The rule behind the rows: a cached picture that exists is used whatever the sex. If the file
    // is missing, exactly "B" gives the man and other values give the woman. A number that is not
    // cached gives the man.
    void headImage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("cachedHead"); // null: not cached
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("expected"); // "file": the cached picture
        QTest::newRow("cached picture present") << "1360001" << picture("a.jpg") << "G"
                                                << "file";
        QTest::newRow("missing picture, no sex") << "1360002"
                                                 << "/gone/b.jpg"
                                                 << ""
                                                 << "qrc:/images/image_woman.png";
        QTest::newRow("missing picture, male") << "1360003"
                                               << "/gone/c.jpg"
                                               << "B"
                                               << "qrc:/images/image_man.png";
        // The empty literal becomes an empty but not null string, so headImage() still caches this
        // entry, just without a picture. The lower-case "b" does not count as "B".
        QTest::newRow("missing picture, lower-case b") << "1360004"
                                                       << ""
                                                       << "b"
                                                       << "qrc:/images/image_woman.png";
        // The null QString tells headImage() to skip the insert, which leaves the number unknown
        // to the cache.
        QTest::newRow("unknown number") << "1360005" << QString() << ""
                                        << "qrc:/images/image_man.png";
    }

    void headImage()
    {
        QFETCH(QString, id);
        QFETCH(QString, cachedHead);
        QFETCH(QString, sex);
        QFETCH(QString, expected);
        dbtest::freshUser();
        if (!cachedHead.isNull()) {
            // The name is made from the id, for example "n1360001", so the wait can only be
            // satisfied by the entry of this row.
            cache()->insertContact(id, QStringLiteral("n") + id, cachedHead, QString(), sex);
            QVERIFY(cached(id, QStringLiteral("n") + id));
        }
        // The path of the temporary picture differs from run to run, so the table holds the word
        // "file" and the real path is put in here.
        QCOMPARE(cache()->getHeadImageById(id), expected == "file" ? cachedHead : expected);
    }

    // Not cached, the picture the database has for the number is shown.
    void headImageFromTheDatabase()
    {
        dbtest::freshUser();
        const QString head = picture("db.jpg");
        // No init() on the cache follows, so this row is not loaded into it and the answer has to
        // come from the database.
        addContactRow(QStringLiteral("Dee"), QStringLiteral("1350001"), head, QString());
        QCOMPARE(cache()->getHeadImageById(QStringLiteral("1350001")), head);
    }

    // A friend stored without a name takes the name the cache knows for its account.
    void friendWithoutNameTakesTheCachedName()
    {
        dbtest::freshUser();
        const QString account = QStringLiteral("1340001");
        cache()->insertContact(account, QStringLiteral("Cached Name"), QString(), QString(), QString());
        // The insert is handled in the background, so the name must be seen in the cache before
        // the friend is stored.
        QVERIFY(cached(account, QStringLiteral("Cached Name")));
        // The name is left unset on purpose; the account is the only link to the cached entry.
        FRIEND_STRUCT f;
        f.id = account;
        f.account = account;
        f.presence_json = QStringLiteral("{}");
        QVERIFY(DataBase::insertFriend(f));
        QCOMPARE(dbtest::scalar("select name from friend_list where id=?", {account}).toString(),
                 QStringLiteral("Cached Name"));
    }

    void lookUpAnswers_data()
    {
        QTest::addColumn<int>("cookieStatus");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("body");
        // The server also sends the phone, but the expected body holds just name and nickName. The
        // comparison is on the exact text: toJson() without a format indents by four spaces and
        // ends with a line break.
        const QJsonObject user {{"user", QJsonObject {{"name", "Zhang"}, {"nickName", "zz"}, {"phone", "1390"}}}};
        // The "{}" reply is only a filler: without a cookie the look-up ends before it asks for
        // the number.
        QTest::newRow("no session cookie") << 500 << Reply::json("{}") << "60000"
                                           << "The interface network is abnormal"
                                           << "";
        QTest::newRow("not found") << 200 << Reply::withStatus(404) << "99999"
                                   << "Other errors"
                                   << "";
        QTest::newRow("found") << 200 << Reply::json(QJsonDocument(user).toJson()) << "00000"
                               << "ok"
                               << "{\n    \"name\": \"Zhang\",\n    \"nickName\": \"zz\"\n}\n";
        // An answer without a user still counts as a success, with both names empty.
        QTest::newRow("no user in the answer") << 200 << Reply::json("{\"other\":1}") << "00000"
                                               << "ok"
                                               << "{\n    \"name\": \"\",\n    \"nickName\": \"\"\n}\n";
    }

    void lookUpAnswers()
    {
        QFETCH(int, cookieStatus);
        QFETCH(Reply, reply);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QString, body);
        // Overrides the cookie route that init() has just set for this row.
        if (cookieStatus != 200)
            m_server.setRoute("*", appserver::cookiePath(), Reply::withStatus(cookieStatus));
        m_server.setRoute("GET", kSimpleInfoPath, reply);
        const Answer answer = lookUp(QStringLiteral("1390"));
        QVERIFY(answer.arrived);
        QVERIFY(answer.onMainThread);
        QCOMPARE(answer.code, code);
        QCOMPARE(answer.error, error);
        QCOMPARE(answer.body, body);
        // With a cookie there must be exactly one request, and it must carry the cookie. Without
        // one, no request for the number may reach the server.
        if (cookieStatus == 200) {
            QCOMPARE(simpleInfoRequests().size(), 1);
            QVERIFY(simpleInfoRequests().first().header("Cookie").contains("JSESSIONID=C1"));
        } else {
            QVERIFY(simpleInfoRequests().isEmpty());
        }
    }

    // The tenant is always sent ("undefined" as -1) and queryImage=0 follows; values are encoded.
    void lookUpRequest_data()
    {
        QTest::addColumn<QString>("renterId");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("undefined tenant") << "undefined"
                                          << "1390" << QByteArray("phone=1390&renterId=-1&queryImage=0");
        // An empty tenant keeps its key with no value; only the word "undefined" is turned into
        // -1.
        QTest::newRow("no tenant") << ""
                                   << "1390" << QByteArray("phone=1390&renterId=&queryImage=0");
        QTest::newRow("tenant") << "42"
                                << "1390" << QByteArray("phone=1390&renterId=42&queryImage=0");
        // Unencoded, the "&x=1" in the phone would reach the server as a parameter of its own.
        // Encoded, "+" becomes %2B, the space %20, "&" %26 and "=" %3D.
        QTest::newRow("values are encoded")
            << "a&b"
            << "+86 1390&x=1" << QByteArray("phone=%2B86%201390%26x%3D1&renterId=a%26b&queryImage=0");
    }

    void lookUpRequest()
    {
        QFETCH(QString, renterId);
        QFETCH(QString, phone);
        QFETCH(QByteArray, query);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), renterId);
        m_server.setRoute("GET", kSimpleInfoPath, Reply::json("{}"));
        QVERIFY(lookUp(phone).arrived);
        QCOMPARE(simpleInfoRequests().size(), 1);
        // The raw target is compared and not a parsed query, since parsing would hide both the
        // order of the parameters and their encoding.
        const QByteArray target = simpleInfoRequests().first().target;
        QCOMPARE(target.mid(target.indexOf('?') + 1), query);
        // The setting outlives the test function, and init() does not reset it, so the tenant is
        // cleared here for the tests that follow.
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QString());
    }

    // With the messaging facade up, a number found on the server becomes a contact of the user.
    void foundNumberIsStoredAsContact()
    {
        dbtest::freshUser();
        // Has to live until the end of the test, as the contact is stored only while the facade
        // exists.
        InstanceMessage facade;
        const QJsonObject user {{"user", QJsonObject {{"name", "Zhang"}, {"nickName", "zz"}, {"phone", "1390"}}}};
        m_server.setRoute("GET", kSimpleInfoPath, Reply::json(QJsonDocument(user).toJson()));
        QVERIFY(lookUp(QStringLiteral("1390")).arrived);
        // The answer to the look-up may come before the row is written, so the database is polled
        // until the name appears.
        QTRY_COMPARE_WITH_TIMEOUT(
            dbtest::scalar("select name from contacts where phone1 = '1390'").toString(), QString("Zhang"), 20000);
    }
};

FD_DATABASE_TEST_MAIN(TestContactManager)
#include "tst_contactmanager.moc"
