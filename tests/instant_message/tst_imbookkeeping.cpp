// What the IM interface keeps in the user's database besides messages: friend events, contacts and
// the address-book import, room members, call records and the avatars, through the one interface
// object, on a real per-user database and a local server answering the contact look-ups.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "FakeHttpServer.h"

#include "contact/contactmanager.h"
#include "contact/contactupdater.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/instancemessage.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using Reply = FakeHttpServer::Reply;

namespace {

// The look-up route and the request filters both use this one path, so the answers served and the
// requests counted refer to the same thing.
const QString kLookupPath = QStringLiteral("/mobile/friends.do");

// A platform whose address book counts the reads asked of it.
class AddressBookProduct : public OSProduct
{
public:
    // Atomic, so that a read may be counted on one thread while the test polls the number on
    // another.
    std::atomic<int> reads {0};
    // Delivers nothing: the tests emit getContactsSignal themselves and so decide what the book
    // holds and when it arrives.
    void getContacts() override { ++reads; }
};

// Null when the factory refuses the product; initTestCase() checks for that before the other tests
// use the pointer.
AddressBookProduct *product()
{
    // The initialiser of a function static runs once, so the product is installed a single time
    // and a refusal is remembered too.
    static AddressBookProduct *made = [] {
        auto *p = new AddressBookProduct;
        return OSFactory::installProduct(p) ? p : nullptr;
    }();
    return made;
}

AbstractImSDK *im()
{
    return AbstractImSdkFactory::getAbstractImSDKInstace();
}

// One profile of the look-up answer of "mobile/friends.do".
QByteArray lookupAnswer(const QString &phone, const QString &name)
{
    // The number doubles as spId, and the nickname gets a "k" in front ("Joiner" gives "kJoiner"),
    // so a test can tell whether the name or the nickname was stored.
    const QJsonObject entry {{"phone", phone}, {"spId", phone}, {"name", name}, {"nickName", "k" + name}, {"sex", "G"}};
    return QJsonDocument(QJsonObject {{"success", true}, {"list", QJsonArray {entry}}}).toJson(QJsonDocument::Compact);
}

CONTACT_STRUCT contact(const QString &name, const QStringList &phones, const QString &sipuri = QString())
{
    CONTACT_STRUCT c;
    c.name = name;
    c.phones = phones;
    c.sipuri = sipuri;
    return c;
}

// Returns accepted, unread and body in the order of the "row" column of friendEvents_data(). The
// values are converted to int and QString so that they compare equal to the literals there, and a
// missing row gives the empty list that stands for "no row".
QVariantList friendRow(const QString &id)
{
    const QVector<QSqlRecord> rows
        = DataBase::execQuery("select accepted, unread, body from friend_list where id=?", {id});
    if (rows.isEmpty())
        return {};
    return {rows.first().value(0).toInt(), rows.first().value(1).toInt(), rows.first().value(2).toString()};
}

// A single colour survives any scaling, so the colour at the middle of a member's cell tells whose
// picture was drawn there.
QImage solid(const QColor &colour)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The avatar is a JPEG, whose colours come back slightly changed. A tolerance below 40 per channel
// still separates the members: hue 30 at value 200 is (200,100,0) and hue 60 is (200,200,0), which
// is 100 apart in green.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

// The server, the interface object and the contact manager live through the whole run, whereas
// init() resets the routes, the recorded requests and the user before each test and each data row.
// A test that counts requests or announcements therefore has to exclude what earlier work may
// still cause.
class TestImBookkeeping : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    // Holds the members' pictures for the whole run, because contacts are given paths into it; the
    // folder goes with the test object.
    QTemporaryDir m_pictures;

    // Counts the look-ups recorded since the last clearRequests(); each comparison adds 0 or 1.
    int lookups() const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == kLookupPath;
        return n;
    }

private slots:
    // The server has to run before its address is handed to the client as the base of its
    // requests. A failed check here makes Qt Test skip the test functions, so they may rely on the
    // product and the interface object.
    void initTestCase()
    {
        QVERIFY(m_pictures.isValid());
        QVERIFY(product());
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        QVERIFY(m_server.start());
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        QVERIFY(im());
    }

    // Clearing the routes removes answers a previous test installed, such as the "Joiner" profile.
    // By default a look-up succeeds and finds nobody. The routes are in place before the fresh
    // user is made, so a request started along with it finds an answer.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute("*", appserver::cookiePath(), appserver::cookieResult("S1"));
        m_server.setRoute("GET", kLookupPath, Reply::json("{\"success\":true,\"list\":[]}"));
        dbtest::freshUser();
    }

    void friendEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("existing"); // a pending request from the account is stored already
        QTest::addColumn<QVariantList>("row"); // accepted, unread, body afterwards; empty: no row
        QTest::addColumn<QStringList>("announced");
        // Zero means that the message is announced with type 0 and empty texts. Any other value
        // only selects the comparison with the event's own type and texts.
        QTest::addColumn<int>("announcedType");
        QTest::newRow("request") << 2 << false << QVariantList {0, 1, "hello"}
                                 << QStringList {"friendList", "friendApplyList", "addFriendAboutMessage"} << 2;
        // The stored request is read and says "old"; the repeated one must replace the text and
        // make the row unread again.
        QTest::newRow("request again") << 2 << true << QVariantList {0, 1, "hello"}
                                       << QStringList {"friendList", "friendApplyList", "addFriendAboutMessage"} << 2;
        QTest::newRow("deleted") << 1 << true << QVariantList {} << QStringList {"friendList", "addFriendAboutMessage"}
                                 << 1;
        QTest::newRow("refused") << 3 << true << QVariantList {} << QStringList {"friendList", "addFriendAboutMessage"}
                                 << 3;
        // Accepting changes the accepted mark but keeps the stored text: "hello" appears in the
        // announcement only.
        QTest::newRow("accepted") << 4 << true << QVariantList {1, 0, "old"}
                                  << QStringList {"friendList", "friendApplyList", "addFriendAboutMessage"} << 4;
        // A kind that is not handled leaves the row as it was and is still announced, but without
        // its content.
        QTest::newRow("unknown kind") << 7 << true << QVariantList {0, 0, "old"}
                                      << QStringList {"addFriendAboutMessage"} << 0;
    }

    // Called on another thread, as the adapter does; the announcements follow the writes, in
    // order, on the main thread.
    void friendEvents()
    {
        QFETCH(int, type);
        QFETCH(bool, existing);
        QFETCH(QVariantList, row);
        QFETCH(QStringList, announced);
        QFETCH(int, announcedType);
        const QString from = QStringLiteral("20000001");
        // Puts a request in place and marks it read, so that a later change of the unread mark
        // shows. The posted jobs are run before the slots below are connected; otherwise the
        // announcements of this preparation would end up in the list of seen ones.
        if (existing) {
            im()->addFriendAboutMessageRecieved(2, from, "me", "old");
            im()->setAddFriendMessageReadStatus(from, true, false);
            QVERIFY(dbtest::flushPosted());
            QCOMPARE(friendRow(from), (QVariantList {0, 0, "old"}));
        }
        QStringList seen;
        QVariantList rowWhenAnnounced;
        QVariantList message;
        bool allOnMainThread = true;
        // Lives on the test's thread, so the slots connected with it run there and may touch the
        // locals without a lock.
        QObject context;
        // The row is read at the first announcement only, before the name is appended. Finding the
        // final row at that moment shows that the database was written before anything was
        // announced.
        const auto note = [&](const QString &name) {
            allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
            if (seen.isEmpty())
                rowWhenAnnounced = friendRow(from);
            seen << name;
        };
        connect(im(), &AbstractImSDK::friendListChanged, &context, [&] { note("friendList"); });
        connect(im(), &AbstractImSDK::friendApplyListChanged, &context, [&] { note("friendApplyList"); });
        connect(im(), &AbstractImSDK::addFriendAboutMessage, &context, [&](int t, QString f, QString to, QString body) {
            note("addFriendAboutMessage");
            message = {t, f, to, body};
        });

        // The locals are captured by reference, so the thread has to end before the function
        // returns.
        std::unique_ptr<QThread> adapter(QThread::create(
            [&] { im()->addFriendAboutMessageRecieved(type, from, QStringLiteral("me"), QStringLiteral("hello")); }));
        adapter->start();
        // The stores hop to this thread while the adapter's thread waits.
        QTRY_VERIFY_WITH_TIMEOUT(adapter->isFinished(), 30000);
        // Only joins a thread already seen as finished. Blocking here from the start would stop
        // this thread's event loop, which the stores need, and neither side could go on.
        QVERIFY(adapter->wait(1000));
        // Compares the whole list, so a missing, repeated or reordered announcement fails.
        QTRY_COMPARE_WITH_TIMEOUT(seen, announced, 10000);
        QVERIFY(allOnMainThread);
        QCOMPARE(rowWhenAnnounced, row);
        QCOMPARE(friendRow(from), row);
        if (announcedType == 0)
            QCOMPARE(message, (QVariantList {0, QString(), QString(), QString()}));
        else
            QCOMPARE(message, (QVariantList {type, from, QStringLiteral("me"), QStringLiteral("hello")}));
    }

    // Stored, and cached under the first number, or under the SIP number when there is none.
    void addContactCaches_data()
    {
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QString>("key");
        QTest::newRow("numbers") << QStringList {"1399001", "1399002"} << "1399001";
        // With no number there is nothing to search the table by, so this case checks the cache
        // alone.
        QTest::newRow("no number") << QStringList {} << "sip9001";
    }

    void addContactCaches()
    {
        QFETCH(QStringList, phones);
        QFETCH(QString, key);
        // The SIP number is given in both cases; the case with numbers thus also shows that the
        // first number wins as the key.
        emit im()->addNewContactSignal(contact(QStringLiteral("Added"), phones, QStringLiteral("sip9001")));
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById(key), QStringLiteral("Added"), 20000);
        // The cache and the store are written one after the other, on two threads.
        if (!phones.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(
                dbtest::scalar("select name from contacts where phone1=?", {phones.first()}).toString(),
                QStringLiteral("Added"), 20000);
    }

    void updateUnreadsmsWithNothingUnread()
    {
        QSignalSpy changed(im(), &AbstractImSDK::messageGroupChanged);
        QVERIFY(!im()->updateUnreadsms(4711));
        // Runs what may have been posted first; without this a late announcement would escape the
        // count of zero.
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(changed.count(), 0);
    }

    // Setting the number starts the address-book read; a read of three contacts, one of them
    // without a number, stores two, announces the contacts once and starts the batch look-up.
    void addressBookImport()
    {
        // The counter runs on through all tests, so only its growth shows a new read.
        const int readsBefore = product()->reads;
        // Sets the number it already has: the user stays the same and only the start of the read
        // matters.
        SoftPhoneManager::instance()->setPhone(SoftPhoneManager::instance()->getPhone(), true);
        QTRY_VERIFY_WITH_TIMEOUT(product()->reads > readsBefore, 20000);

        // Connected only after the read was requested and seen, so the count concerns the import
        // alone.
        std::atomic<int> announced {0};
        QObject context;
        connect(im(), &AbstractImSDK::contactListChanged, &context, [&] { ++announced; });
        const QList<CONTACT_STRUCT> book {contact("Ann", {"1398001"}), contact("Nobody", {}),
                                          contact("Bob", {"1398002", "1398003"})};
        emit product()->getContactsSignal(book);
        QTRY_COMPARE_WITH_TIMEOUT(announced.load(), 1, 20000);
        // Nobody has no number and is dropped; Bob has two numbers but makes one row.
        QCOMPARE(dbtest::count("contacts"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(lookups() >= 1, 30000);
        // The numbers may come in one request or be spread over several, so all targets are
        // decoded and joined before the search.
        QString asked;
        for (const auto &r : m_server.requests())
            if (r.path == kLookupPath)
                asked += QString::fromUtf8(QByteArray::fromPercentEncoding(r.target));
        QVERIFY2(asked.contains("1398001") && asked.contains("1398002"), qPrintable(asked));
        // Once the batch has ended the count is checked again: a look-up that found nobody must
        // not announce the contacts a second time.
        QTRY_VERIFY_WITH_TIMEOUT(!im()->contactUpdateRunning(), 60000);
        QCOMPARE(announced.load(), 1);
    }

    // Only the numbers the cache cannot show fully are looked up.
    void updatePhoneFromServerAsksForWhatIsMissing()
    {
        // Has a name and a picture path, which is enough for the cache to count it as complete; no
        // file is written at that path.
        ContactManager::getInstance()->insertContact("1394001", "Known", m_pictures.filePath("k.png"), QString(), "B");
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById("1394001"), QStringLiteral("Known"),
                                  20000);
        // An update still running could send requests of its own, so it is waited for before the
        // record is cleared.
        QTRY_VERIFY_WITH_TIMEOUT(!im()->contactUpdateRunning(), 60000);
        m_server.clearRequests();
        SoftPhoneManager::instance()->updatePhoneFromServer(QStringLiteral("1394001;1394002"));
        QTRY_VERIFY_WITH_TIMEOUT(lookups() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!im()->contactUpdateRunning(), 60000);
        QStringList asked;
        for (const auto &r : m_server.requests())
            if (r.path == kLookupPath)
                asked << r.queryItem(QStringLiteral("phones"));
        // The exact list demands a single request, and one without the known number.
        QCOMPARE(asked, QStringList {"1394002"});
    }

    // A member already known is left alone; a new one, when announced, is looked up once and
    // reported as joined.
    void roomMembers()
    {
        const QString room = QStringLiteral("room1@example.org");
        const QString member = QStringLiteral("1397001@example.org");
        m_server.setRoute("GET", kLookupPath, Reply::json(lookupAnswer("1397001", "Joiner")));
        QSignalSpy joined(im(), &AbstractImSDK::imRoomNewMemberJoined);

        QVERIFY(im()->imRoomMembersRefresh(room, member, "m", true, 0, nullptr, true));
        // Checked without waiting: the look-up has been made by the time the refresh returns.
        QCOMPARE(lookups(), 1);
        // The signal may have come during the call already; wait() alone would then miss it and
        // run into its timeout.
        QVERIFY(joined.count() == 1 || joined.wait(10000));
        QCOMPARE(joined.first().first().toString(), room);
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById("1397001"), QStringLiteral("Joiner"),
                                  20000);

        // The same member again gives false. The next call adds a new member with the last
        // argument false, so it succeeds without a look-up or a report.
        QVERIFY(!im()->imRoomMembersRefresh(room, member, "m", true, 0, nullptr, true));
        QVERIFY(im()->imRoomMembersRefresh(room, "1397002@example.org", "n", true, 0, nullptr, false));
        // Leaves time for an unwanted request or signal to show up before the counts are compared.
        QTest::qWait(200);
        QCOMPARE(lookups(), 1);
        QCOMPARE(joined.count(), 1);
    }

    void callRecords()
    {
        // Created before the insert so that it can hear of the change. The interface's own signal
        // is counted right after the call, while the facade's reload signal arrives later through
        // the event loop.
        InstanceMessage facade;
        QSignalSpy reload(&facade, &InstanceMessage::reloadCallrecordListSignal);
        QSignalSpy changed(im(), &AbstractImSDK::callrecordListChanged);
        CALLRECORD_STRUCT record;
        record.phone = QStringLiteral("1396001");
        QVERIFY(im()->insertCallrecord(record));
        QCOMPARE(changed.count(), 1);
        QVERIFY(reload.wait(10000));
        QCOMPARE(dbtest::count("call_records"), 1);
    }

    // Twelve members: the first nine make the avatar, the own number with the own picture.
    void groupAvatar()
    {
        const QString own = SoftPhoneManager::instance()->getPhone();
        const QString room = QStringLiteral("avatar@example.org");
        QVERIFY(DataBase::imServiceMucroomRefresh(room, "Avatars", true, 0, QString()));
        QString userFolder;
        QVERIFY(FileManager::getInstance()->getUserPath(userFolder));
        QVERIFY(solid(Qt::red).save(FileManager::getInstance()->getOwnHeadImagePath(false, "B", false)));
        // The own number comes first, so the red picture saved above belongs in the first cell.
        QStringList members {own};
        QVector<QColor> colours {Qt::red};
        // Eleven others make twelve with the own number. The index is padded to two digits, so 3
        // gives 1395003, and hues 30 degrees apart keep the cells distinguishable.
        for (int i = 1; i < 12; ++i) {
            const QString number = QStringLiteral("13950%1").arg(i, 2, 10, QLatin1Char('0'));
            const QColor colour = QColor::fromHsv(i * 30, 255, 200);
            const QString head = m_pictures.filePath(number + ".png");
            QVERIFY(solid(colour).save(head));
            ContactManager::getInstance()->insertContact(number, "n" + number, head, QString(), "B");
            members << number;
            colours << colour;
        }
        // Contacts reach the cache some time after the insert; the last one inserted stands for
        // all of them.
        QTRY_VERIFY_WITH_TIMEOUT(!ContactManager::getInstance()->getNameById(members.last()).isEmpty(), 20000);

        im()->createGroupHead(room, members);
        QVERIFY(dbtest::flushPosted());
        const QString path = QString::fromUtf8(im()->getHeadByGroupName(QStringLiteral("avatar")));
        QVERIFY(path.endsWith(QStringLiteral("/smsFile/groupheadimage/avatar@example.org.jpg")));
        const QImage avatar(path);
        QCOMPARE(avatar.size(), QSize(300, 300));
        for (int i = 0; i < 9; ++i) {
            // Cells are 78 pixels wide and high, three to a row, starting at 32. For i = 5 that is
            // column 2, row 1, with its centre at x = 32 + 156 + 39 = 227 and y = 32 + 78 + 39 =
            // 149.
            const QPoint centre(32 + 78 * (i % 3) + 39, 32 + 78 * (i / 3) + 39);
            QVERIFY2(near(avatar.pixelColor(centre), colours.at(i)), qPrintable(QString::number(i)));
        }
    }

    // An avatar is drawn again only when what it shows changed: a member drawn in it got another
    // name or picture, or the members drawn changed; members beyond the first nine do not count.
    void groupAvatarKeptWhileUnchanged()
    {
        const QString room = QStringLiteral("kept@example.org");
        QVERIFY(DataBase::imServiceMucroomRefresh(room, "Kept", true, 0, QString()));
        QStringList members;
        // Ten members, one more than an avatar shows, so that lists can differ inside or outside
        // the drawn nine.
        for (int i = 0; i < 10; ++i) {
            const QString number = QStringLiteral("13960%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(solid(QColor::fromHsv(i * 30, 255, 200)).save(m_pictures.filePath(number + ".png")));
            ContactManager::getInstance()->insertContact(number, "n" + number, m_pictures.filePath(number + ".png"),
                                                         QString(), "B");
            members << number;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ContactManager::getInstance()->getNameById(members.last()).isEmpty(), 20000);
        im()->createGroupHead(room, members.mid(0, 9));
        QVERIFY(dbtest::flushPosted());
        const QString path = QString::fromUtf8(im()->getHeadByGroupName(QStringLiteral("kept")));
        QVERIFY(QFile::exists(path));

        const QDateTime old = QDateTime::currentDateTime().addDays(-1);
        // Sets the file's time back a day, requests the avatar and reports whether the time has
        // moved. Comparing whole seconds ignores fractions the file system may not keep. Failures
        // end the program with qFatal, because QVERIFY leaves with a plain return, which a lambda
        // returning bool cannot do.
        const auto drawnAgain = [&](const QStringList &list) {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(old, QFileDevice::FileModificationTime))
                qFatal("cannot age the avatar");
            file.close();
            im()->createGroupHead(room, list);
            if (!dbtest::flushPosted())
                qFatal("posted jobs did not run");
            return QFileInfo(path).lastModified().secsTo(old) != 0;
        };
        QVERIFY(!drawnAgain(members.mid(0, 9)));
        // The tenth member is added behind the nine drawn, so the picture stays as it is.
        QVERIFY(!drawnAgain(members));
        QCOMPARE(QString::fromUtf8(im()->getHeadByGroupName(QStringLiteral("kept"))), path);
        // Without the first member the tenth moves into the drawn nine. The repeated call then has
        // nothing new to draw.
        QVERIFY(drawnAgain(members.mid(1)));
        QVERIFY(!drawnAgain(members.mid(1)));
        // A member's new name.
        ContactManager::getInstance()->insertContact(members.at(3), "renamed", m_pictures.filePath(members.at(3) + ".png"),
                                                     QString(), "B");
        // The avatar may be requested only once the cache has the new name, or it would be judged
        // by the old one.
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById(members.at(3)), QStringLiteral("renamed"),
                                  20000);
        QVERIFY(drawnAgain(members.mid(1)));
        // A member's new picture, in the same file.
        QVERIFY(solid(Qt::black).save(m_pictures.filePath(members.at(5) + ".png")));
        QFile head(m_pictures.filePath(members.at(5) + ".png"));
        QVERIFY(head.open(QIODevice::ReadWrite));
        // Moves the time clearly forward, so the change shows even where file times are kept in
        // whole seconds.
        QVERIFY(head.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        head.close();
        QVERIFY(drawnAgain(members.mid(1)));
        // Member 5 is at index 4 of the list without the first member, which is the middle cell,
        // centred at 32 + 78 + 39 = 149 both ways.
        QVERIFY(near(QImage(path).pixelColor(32 + 78 + 39, 32 + 78 + 39), Qt::black));
        // The avatar file gone: drawn again.
        QVERIFY(QFile::remove(path));
        im()->createGroupHead(room, members.mid(1));
        QVERIFY(dbtest::flushPosted());
        QVERIFY(QFile::exists(path));
    }

    // Asked from the main thread, the conference avatar is composed on the interface's thread.
    void conferenceAvatarOffTheMainThread()
    {
        QCOMPARE(im()->thread()->objectName(), QStringLiteral("BackgroudThread"));
        const QString path = SoftPhoneManager::instance()->getConferenceHeadImagePath(8123).mid(7);
        // Removes a picture left by an earlier run, so that its existence shows this request was
        // carried out.
        QFile::remove(path);
        // The empty entry between the two commas must not keep the picture from being made.
        SoftPhoneManager::instance()->createConferenceHeadImage(8123, QStringLiteral("1,2,,3"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        QCOMPARE(QImage(path).size(), QSize(300, 300));

        // Drawn again while a page shows it: the picture is replaced, never missing meanwhile. The
        // requests run in order, so the last one's picture tells when all have run.
        const QString last = SoftPhoneManager::instance()->getConferenceHeadImagePath(8124).mid(7);
        QFile::remove(last);
        // Each request has another last member, from "1,2,0" to "1,2,19", so no two in a row ask
        // for the same picture.
        for (int i = 0; i < 20; ++i)
            SoftPhoneManager::instance()->createConferenceHeadImage(8123, QStringLiteral("1,2,%1").arg(i));
        SoftPhoneManager::instance()->createConferenceHeadImage(8124, QStringLiteral("1"));
        int missing = 0;
        QDeadlineTimer deadline(20000);
        // Looks for the picture as often as it can while the requests run and counts each time it
        // is absent. Events are processed so that work needing this thread can go on, and the
        // deadline ends the loop if the last picture never comes.
        while (!QFile::exists(last) && !deadline.hasExpired()) {
            missing += QFile::exists(path) ? 0 : 1;
            QCoreApplication::processEvents();
        }
        // Tells the end of all requests from a loop that ran out of time, in which case the count
        // of zero would mean little.
        QVERIFY(QFile::exists(last));
        QCOMPARE(missing, 0);
        QCOMPARE(QImage(path).size(), QSize(300, 300));
    }

    void execQueryWithoutStatement()
    {
        DataBase db;
        QVERIFY(im()->execQuery(db, QString()).isEmpty());
        // A count gives exactly one row even for an empty table, so the size shows that the
        // statement ran.
        QCOMPARE(im()->execQuery(db, QStringLiteral("select count(*) from contacts")).size(), 1);
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not in a header.
FD_DATABASE_TEST_MAIN(TestImBookkeeping)
#include "tst_imbookkeeping.moc"
