// Contact look-ups on the application server: the single, blocking one and the batch pass on its
// own thread, against a local server speaking "mobile/friends.do".

#include "FakeHttpServer.h"
#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"

#include "contact/contactupdater.h"
#include "contact/singlecontactupdater.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>

using Reply = FakeHttpServer::Reply;
// Lets a Reply travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

const QString kLookupPath = QStringLiteral("/mobile/friends.do");
// Asked before the look-up; the session cookie it sets has to come back with the look-up request.
const QString kCookiePath = QStringLiteral("/safeport/login.do");
// A small picture, as a server sends one.
QByteArray avatarPicture()
{
    // Built once and then shared, so the bytes sent and the bytes later compared with the stored
    // file are the same.
    static const QByteArray bytes = [] {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

// An undefined success leaves the key out altogether, which differs from sending false; the
// default sends true.
QByteArray answer(const QJsonArray &list, const QJsonValue &success = true)
{
    QJsonObject object {{"list", list}};
    if (!success.isUndefined())
        object.insert("success", success);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Tests for null, not for empty: QString() leaves "sex" out, whereas an empty string would be
// sent. The names follow from the phone: "1001" gives spId "sip1001", name "N1001" and nickName
// "K1001".
QJsonObject entry(const QString &phone, const QString &sex, const QByteArray &avatar = QByteArray())
{
    QJsonObject e {{"phone", phone}, {"spId", "sip" + phone}, {"name", "N" + phone}, {"nickName", "K" + phone}};
    if (!sex.isNull())
        e.insert("sex", sex);
    if (!avatar.isNull())
        e.insert("imageBase", QString::fromLatin1(avatar.toBase64()));
    return e;
}

// The path comes back through the first argument. It ends in a slash, so callers append the file
// name directly.
QString avatarFolder()
{
    QString folder;
    FileManager::getInstance()->getUserPath(folder, QStringLiteral("smsFile/contact_images/"));
    return folder;
}

// Sorted, because QDirIterator promises no order; two lists taken before and after a look-up are
// equal if no file was added or removed. A changed content does not show here.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The contacts a pass reports, recorded on the updater's thread.
class FoundContacts
{
public:
    // With the direct connection each signal is recorded during its emit, so the list is complete
    // once the pass has ended. The lambda keeps a pointer to this object, which must therefore
    // outlive the pass.
    explicit FoundContacts(ContactUpdater *updater)
    {
        QObject::connect(
            updater, &ContactUpdater::sipIdSoundSignal, updater,
            [this](QString phone, QString sipID, QString picname, QString name, QString nickName, QString sex) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The order of the signal's arguments: tests read the phone at index 0 and the
                // picture at index 2.
                m_found << QVariantList {phone, sipID, picname, name, nickName, sex};
            },
            Qt::DirectConnection);
    }
    // Called from the test's thread while the updater's thread may be adding entries, hence the
    // lock and the copy.
    QList<QVariantList> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_found;
    }

private:
    mutable std::mutex m_mutex;
    QList<QVariantList> m_found;
};

// The batch updater with its pauses recorded: how many look-ups the server had seen at each.
class RecordingUpdater : public ContactUpdater
{
public:
    explicit RecordingUpdater(FakeHttpServer *server)
        : m_server(server)
    {
    }
    QList<int> pauses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }

protected:
    // Runs on the updater's thread. The base class is still called, so the pass keeps its real
    // pause and only gains a record.
    void pauseAfterBatch() override
    {
        int lookups = 0;
        // Adds 1 for a look-up and 0 for another request, so the cookie request is not counted.
        for (const auto &r : m_server->requests())
            lookups += r.path == kLookupPath;
        {
            // The inner scope releases the lock before the real pause, so pauses() does not have
            // to wait for it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pauses << lookups;
        }
        ContactUpdater::pauseAfterBatch();
    }

private:
    FakeHttpServer *m_server;
    mutable std::mutex m_mutex;
    QList<int> m_pauses;
};

} // namespace

class TestContactLookup : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;

    // Leaves out the cookie request that comes before a walk, so sizes and indexes count look-ups
    // alone.
    QList<FakeHttpServer::Request> lookups() const
    {
        QList<FakeHttpServer::Request> found;
        for (const auto &r : m_server.requests())
            if (r.path == kLookupPath)
                found << r;
        return found;
    }

    // One pass of the batch updater on its own thread, as the IM interface runs it.
    struct PassThread
    {
        // Not owned. The tests declare the updater before its PassThread, so the thread is joined
        // before the updater is destroyed.
        ContactUpdater *updater;
        QThread thread;
        // Set by the thread itself as the pass ends, so that thread checkers see what the pass did.
        std::atomic<bool> done {false};
        // The updater must have no parent, because Qt does not move an object that has one to
        // another thread. Its queued calls run once the thread's event loop is up.
        explicit PassThread(ContactUpdater *u)
            : updater(u)
        {
            thread.setObjectName(QStringLiteral("contactUpdaterThread"));
            u->moveToThread(&thread);
            thread.start(QThread::NormalPriority);
        }
        // quit() ends the event loop only after the function it is running has returned, so wait()
        // lasts until a running pass is over.
        ~PassThread()
        {
            thread.quit();
            thread.wait();
        }
        void start()
        {
            // Cleared before the pass is queued; otherwise finish() could take the end of the
            // previous pass for this one.
            done = false;
            // The queued call runs the pass in the updater's own event loop and returns at once,
            // which lets a test act while the pass is under way.
            QMetaObject::invokeMethod(
                updater,
                [this] {
                    updater->run();
                    done = true;
                },
                Qt::QueuedConnection);
        }
        // Waits with the test thread's events still being served, and returns false if the pass
        // has not ended in time.
        bool finish(int timeoutMs = 60000)
        {
            return QTest::qWaitFor([this] { return done.load(); }, timeoutMs);
        }
        bool runOnce()
        {
            start();
            return finish();
        }
    };

private slots:
    void initTestCase()
    {
        // Uses the settings and the file manager on the test's thread first, ahead of the pass
        // threads started later.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
        FileManager::getInstance();
        qRegisterMetaType<QNetworkReply *>();
        QVERIFY(m_server.start());
    }

    // Runs before each test and each data row. Some tests leave a renter id, another server
    // address or avatar files behind, and all three are reset here so that they cannot affect the
    // next one.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        Reply cookie = Reply::json("{}");
        // The value the tests look for in the Cookie header of the look-up.
        cookie.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=s1; Path=/"));
        m_server.setRoute("GET", kCookiePath, cookie);
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QString());
        QDir(avatarFolder()).removeRecursively();
    }

    // ---- single look-up ----

    void singleSexAndPicture_data()
    {
        QTest::addColumn<QJsonObject>("sent");
        QTest::addColumn<QString>("picname"); // "avatar": the file in the avatar folder
        QTest::addColumn<int>("sex");
        // "G" gives sex 1 and the woman's picture, "B" gives 0 and the man's.
        QTest::newRow("woman without picture") << entry("1001", "G") << "qrc:/images/image_woman.png" << 1;
        QTest::newRow("man without picture") << entry("1002", "B") << "qrc:/images/image_man.png" << 0;
        // Without the field the number is 0, as for a man, but the picture is the woman's.
        QTest::newRow("no sex") << entry("1003", QString()) << "qrc:/images/image_woman.png" << 0;
        QTest::newRow("avatar") << entry("+861004", "B", avatarPicture()) << "avatar" << 0;
        // The file name is made from the phone, so "../x" would land outside the avatar folder.
        // Such an avatar is not stored, and the contact gets the picture for its sex.
        QTest::newRow("number climbs out") << entry("../x", "B", avatarPicture()) << "qrc:/images/image_man.png" << 0;
        QTest::newRow("number with a folder") << entry("a/b", "G", avatarPicture()) << "qrc:/images/image_woman.png" << 1;
        // Begins like a JPEG but does not decode, so it is not stored either.
        QTest::newRow("not a picture") << entry("1005", "G", QByteArray("\xFF\xD8\xFF\xE0 not quite a JPEG"))
                                       << "qrc:/images/image_woman.png" << 1;
    }

    void singleSexAndPicture()
    {
        QFETCH(QJsonObject, sent);
        QFETCH(QString, picname);
        QFETCH(int, sex);
        m_server.setRoute("GET", kLookupPath, Reply::json(answer({sent})));
        const QString root = FileManager::getInstance()->getUserStandardPath();
        const QStringList before = filesUnder(root);

        SingleContactUpdater updater;
        // The number asked for is the same in each row; the contact is built from the phone in the
        // answer, for example "+861004".
        const QList<CONTACT_STRUCT> contacts = updater.getContact(QStringLiteral("1001"));
        QCOMPARE(contacts.size(), 1);
        const CONTACT_STRUCT &c = contacts.first();
        const QString phone = sent.value("phone").toString();
        // Holds the phone as sent, not the spId.
        QCOMPARE(c.sipuri, phone);
        QCOMPARE(c.name, "N" + phone);
        QCOMPARE(c.nickName, "K" + phone);
        QCOMPARE(int(c.sex), sex);
        // The answer carries neither an id nor a phone list: the id is -1 and the list stays
        // empty.
        QCOMPARE(c.id, -1);
        QVERIFY(c.phones.isEmpty());
        if (picname == QLatin1String("avatar")) {
            QCOMPARE(c.picname, avatarFolder() + phone + ".jpg");
            QFile file(c.picname);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The bytes are stored as they came; the name ends in .jpg even for this PNG.
            QCOMPARE(file.readAll(), avatarPicture());
        } else {
            QCOMPARE(c.picname, picname);
            QCOMPARE(filesUnder(root), before);
        }
    }

    // An avatar beyond the bounds is not stored: the one there before stays, undecoded.
    void avatarBombsKeepTheOldPicture()
    {
        // init() has removed the folder, and QFile does not create missing folders.
        QDir().mkpath(avatarFolder());
        const QString path = avatarFolder() + QStringLiteral("1006.jpg");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(avatarPicture()) > 0);
        // Closing flushes the file, so that the updater finds the complete old picture.
        old.close();
        for (const picturebombs::Bomb &bomb : picturebombs::all()) {
            m_server.setRoute("GET", kLookupPath, Reply::json(answer({entry("1006", "B", bomb.bytes)})));
            LargestAllocation::start();
            const QList<CONTACT_STRUCT> contacts = SingleContactUpdater().getContact(QStringLiteral("1006"));
            const size_t largest = LargestAllocation::stop();
            // 32 MiB is the bound for one single allocation during the look-up; decoding an
            // oversized picture in full would go past it.
            QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
            QCOMPARE(contacts.size(), 1);
            // The stored file is still used as the picture, not the default one for "B".
            QCOMPARE(contacts.first().picname, path);
            QFile kept(path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), avatarPicture());
        }
    }

    void singleRequestShape_data()
    {
        QTest::addColumn<QString>("renterId");
        QTest::addColumn<QString>("sentRenter"); // null: no parameter
        // The text "undefined" is treated like an empty id: the parameter is left out.
        QTest::newRow("undefined") << "undefined" << QString();
        QTest::newRow("empty") << "" << QString();
        // Unencoded, the "&" would end the value at "t 1" and start a second parameter "x".
        QTest::newRow("tenant") << "t 1&x=2"
                                << "t 1&x=2";
    }

    void singleRequestShape()
    {
        QFETCH(QString, renterId);
        QFETCH(QString, sentRenter);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), renterId);
        m_server.setRoute("GET", kLookupPath, Reply::json(answer({})));
        SingleContactUpdater updater;
        // Several numbers go in as one string joined by commas, and come out as one "phones"
        // parameter.
        QVERIFY(updater.getContact(QStringLiteral("+8613,+8614")).isEmpty());

        const auto sent = m_server.requests();
        // One cookie request and one look-up, in that order.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).path, kCookiePath);
        const FakeHttpServer::Request &lookup = sent.at(1);
        QCOMPARE(lookup.path, kLookupPath);
        // A "+" travels encoded, so that no server reads it as a space.
        QCOMPARE(lookup.queryItem("phones"), QStringLiteral("+8613,+8614"));
        QVERIFY(lookup.target.contains("phones=%2B8613%2C%2B8614"));
        // Checks the presence separately, since queryItem() gives an empty string both for a
        // missing and for an empty parameter.
        QCOMPARE(lookup.query.hasQueryItem("renterId"), !sentRenter.isNull());
        QCOMPARE(lookup.queryItem("renterId"), sentRenter.isNull() ? QString() : sentRenter);
        QVERIFY(lookup.header("Cookie").contains("JSESSIONID=s1"));
        // {"list": []} writes nothing.
        QVERIFY(filesUnder(avatarFolder()).isEmpty());
    }

    void singleFailuresGiveNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("not found") << Reply::withStatus(404);
        QTest::newRow("not json") << Reply::json("<html>");
        QTest::newRow("array") << Reply::json("[{\"list\":[]}]");
        QTest::newRow("no list") << Reply::json("{\"success\":true}");
        // A repeated key makes the answer invalid as a whole; neither of the two lists is used.
        QTest::newRow("list twice") << Reply::json("{\"list\":[{\"phone\":\"1\"}],\"list\":[{\"phone\":\"2\"}]}");
        QTest::newRow("dropped") << Reply::drop();
    }

    void singleFailuresGiveNothing()
    {
        QFETCH(Reply, reply);
        m_server.setRoute("GET", kLookupPath, reply);
        SingleContactUpdater updater;
        QVERIFY(updater.getContact(QStringLiteral("1001")).isEmpty());
        // Qt sends a GET whose connection closed unanswered once more.
        QVERIFY(!lookups().isEmpty());
    }

    // The one test with the real limits: 5000 ms without data for each of the two requests.
    void singleSilentServer()
    {
        m_server.setRoute("GET", kCookiePath, Reply::never());
        m_server.setRoute("GET", kLookupPath, Reply::never());
        QElapsedTimer clock;
        clock.start();
        SingleContactUpdater updater;
        QVERIFY(updater.getContact(QStringLiteral("1001")).isEmpty());
        // Two waits of 5000 ms make about 10 seconds; the bound of 9000 leaves room for timer
        // inaccuracy.
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
        // The look-up is sent even though the cookie request got no answer, and it is not
        // repeated.
        QCOMPARE(lookups().size(), 1);
    }

    void singleOverHttps()
    {
        FakeHttpServer secure(FakeHttpServer::Scheme::Https);
        Reply cookie = Reply::json("{}");
        cookie.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=tls; Path=/"));
        secure.setRoute("GET", kCookiePath, cookie);
        secure.setRoute("GET", kLookupPath, Reply::json(answer({entry("1001", "G")})));
        QVERIFY(secure.start());
        // Not set back here: init() restores the address before the next test.
        SoftPhoneManager::instance()->setDefaultAddress(secure.url(QStringLiteral("/")).toString());

        // A certificate nobody here trusts: neither the sign-in cookie nor the numbers go out.
        {
            SingleContactUpdater updater;
            QVERIFY(updater.getContact(QStringLiteral("1001")).isEmpty());
            // The handshake fails before any HTTP request is sent, so the server has nothing to
            // count.
            QCOMPARE(secure.requestCount(), 0);
        }
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        {
            SingleContactUpdater updater;
            QCOMPARE(updater.getContact(QStringLiteral("1001")).size(), 1);
        }
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        // Both come from the second attempt: the cookie request at index 0 and the look-up at
        // index 1.
        QCOMPARE(secure.requestCount(), 2);
        QVERIFY(secure.requests().at(1).header("Cookie").contains("JSESSIONID=tls"));
    }

    // ---- batch look-up ----

    void batchesOfAHundred()
    {
        m_server.setRoute("GET", kLookupPath, Reply::json(answer({})));
        RecordingUpdater updater(&m_server);
        PassThread pass(&updater);

        // Nothing to look up: the cookie alone.
        QVERIFY(pass.runOnce());
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(updater.pauses().isEmpty());

        QMap<QString, QString> phones;
        // Zero-padded keys, because QMap sorts them as text: "k002" comes before "k010", so the
        // values go out in rising order from 5000 to 5249.
        for (int i = 0; i < 250; ++i)
            phones.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(5000 + i));
        // Replaces 5000 with three numbers under one key, to show that a batch counts map entries
        // and not numbers.
        phones.insert(QStringLiteral("k000"), QStringLiteral("4000,4001,4002"));
        updater.setUserPhones(phones);
        // Drops the cookie request of the empty pass, so that the first request checked below
        // belongs to this one.
        m_server.clearRequests();
        QVERIFY(pass.runOnce());

        const auto sent = lookups();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(m_server.requests().first().path, kCookiePath);
        const QStringList first = sent.at(0).queryItem("phones").split(',');
        // 100 entries: 99 with one number each and one with three, which makes 102.
        QCOMPARE(first.size(), 102);
        QCOMPARE(first.mid(0, 4), (QStringList {"4000", "4001", "4002", "5001"}));
        QCOMPARE(first.last(), QStringLiteral("5099"));
        QCOMPARE(sent.at(1).queryItem("phones").split(',').size(), 100);
        QCOMPARE(sent.at(1).queryItem("phones").split(',').first(), QStringLiteral("5100"));
        // The rest of the 250 entries after two batches of 100.
        QCOMPARE(sent.at(2).queryItem("phones").split(',').size(), 50);
        QCOMPARE(sent.at(2).queryItem("phones").split(',').last(), QStringLiteral("5249"));
        // A rest after each full batch, none after the last one.
        QCOMPARE(updater.pauses(), (QList<int> {1, 2}));
        QVERIFY(sent.at(0).header("Cookie").contains("JSESSIONID=s1"));
    }

    void batchAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("reported"); // phone and picture of each signal
        const QString folder = avatarFolder();
        // Unlike the single look-up, the pass reports the path in the avatar folder for "2002"
        // although no avatar was sent. For "../y", whose name cannot be used as a file, it reports
        // the default picture.
        QTest::newRow("found") << answer({entry("2001", "G", avatarPicture()), entry("2002", "B"), entry("../y", "B", avatarPicture())})
                               << QStringList {"2001", folder + "2001.jpg",        "2002", folder + "2002.jpg",
                                               "../y", "qrc:/images/image_man.png"};
        QTest::newRow("success false") << answer({entry("2001", "G")}, false) << QStringList();
        // The pass needs success to be the JSON value true: a missing flag, false and the text
        // "true" all give no contacts.
        QTest::newRow("success absent") << answer({entry("2001", "G")}, QJsonValue::Undefined) << QStringList();
        QTest::newRow("success as text") << answer({entry("2001", "G")}, "true") << QStringList();
        QTest::newRow("not json") << QByteArray("{\"success\":true,") << QStringList();
    }

    void batchAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, reported);
        m_server.setRoute("GET", kLookupPath, Reply::json(body));
        const QString root = FileManager::getInstance()->getUserStandardPath();
        const QStringList before = filesUnder(root);
        ContactUpdater updater;
        // Declared between updater and pass, so that it is destroyed after the thread has been
        // joined and no signal can reach a dead recorder.
        FoundContacts found(&updater);
        updater.setUserPhones({{"a", "2001"}, {"b", "2002"}});
        PassThread pass(&updater);
        QVERIFY(pass.runOnce());

        QStringList seen;
        const QList<QVariantList> reports = found.all();
        for (const QVariantList &args : reports)
            seen << args.at(0).toString() << args.at(2).toString();
        // Compares the order too: the signals follow the order of the list in the answer.
        QCOMPARE(seen, reported);
        if (!reported.isEmpty()) {
            // The sex is passed on as the letter sent, where the single look-up gives a number.
            QCOMPARE(reports.at(0), (QVariantList {"2001", "sip2001", reported.at(1), "N2001", "K2001", "G"}));
            QFile avatar(reported.at(1));
            QVERIFY(avatar.open(QIODevice::ReadOnly));
            QCOMPARE(avatar.readAll(), avatarPicture());
            // Only the one avatar was written, inside the folder; none for "2002", none for "../y".
            QStringList after = filesUnder(root);
            // With the one expected avatar taken out, the two lists must match; a further file
            // anywhere under the user's folder would show.
            after.removeOne(reported.at(1));
            QCOMPARE(after, before);
        }
    }

    void cookieAnswersEndThePass()
    {
        // An object with "cookie_result" in place of a list makes the pass begin its walk again.
        m_server.setRoute("GET", kLookupPath, Reply::json("{\"cookie_result\":\"login first\"}"));
        ContactUpdater updater;
        FoundContacts found(&updater);
        updater.setUserPhones({{"a", "3001"}});
        PassThread pass(&updater);
        QVERIFY(pass.runOnce());
        // The walk starts over once, then gives the batch up.
        QCOMPARE(lookups().size(), 2);
        QCOMPARE(found.all().size(), 0);

        // A fresh cookie answer on the way: the second walk finds the contact.
        m_server.clearRequests();
        std::atomic<int> answered {0};
        m_server.setHandler("GET", kLookupPath, [&answered](const FakeHttpServer::Request &) {
            // Here the value is a number and above it was a text; both lead to a second walk.
            return ++answered == 1 ? Reply::json("{\"cookie_result\":1}") : Reply::json(answer({entry("3001", "B")}));
        });
        // The updater still holds its map from the first pass, so the same number is looked up
        // without handing it over again.
        QVERIFY(pass.runOnce());
        QCOMPARE(lookups().size(), 2);
        QCOMPARE(found.all().size(), 1);
    }

    // The other test with the real limits: a pass ends even when nothing ever answers.
    void silentServerEndsThePass()
    {
        m_server.setRoute("GET", kCookiePath, Reply::never());
        m_server.setRoute("GET", kLookupPath, Reply::never());
        ContactUpdater updater;
        updater.setUserPhones({{"a", "3001"}});
        PassThread pass(&updater);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(pass.runOnce());
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
        // A look-up that runs out of time ends the pass without a second walk, unlike a cookie
        // answer.
        QCOMPARE(lookups().size(), 1);
    }

    void mapHandedOverDuringAPass()
    {
        // Both requests wait until the test lets them go.
        QSemaphore cookieGate, lookupGate;
        Reply cookie = Reply::json("{}");
        m_server.setHandler("GET", kCookiePath, [&cookieGate, cookie](const FakeHttpServer::Request &) {
            // The limit of 60 seconds lets the handler return even if a failed check ends the test
            // before it opens the gate. The test itself opens each gate quickly, since the pass
            // gives up on a silent server.
            cookieGate.tryAcquire(1, 60000);
            return cookie;
        });
        m_server.setHandler("GET", kLookupPath, [&lookupGate](const FakeHttpServer::Request &) {
            lookupGate.tryAcquire(1, 60000);
            return Reply::json(answer({}));
        });
        ContactUpdater updater;
        updater.setUserPhones({{"old", "6001"}});
        PassThread pass(&updater);
        pass.start();

        // Before the pass copied the map: the new one is walked.
        QVERIFY(m_server.waitForRequests(1, 30000));
        // Replaces the whole map, so "6001" is never looked up.
        updater.setUserPhones({{"new", "6002"}});
        cookieGate.release();
        // The second request is the look-up, which means the map has been copied by now.
        QVERIFY(m_server.waitForRequests(2, 30000));
        // After: it waits for the next start.
        updater.setUserPhones({{"next", "6003"}});
        // Returns the newest map at once, although the pass is still busy with "6002".
        QCOMPARE(updater.getUserPhones(), (QMap<QString, QString> {{"next", "6003"}}));
        lookupGate.release();
        QVERIFY(pass.finish());
        QCOMPARE(lookups().size(), 1);
        QCOMPARE(lookups().at(0).queryItem("phones"), QStringLiteral("6002"));

        // One permit for each gate in advance, so the second pass goes through without waiting.
        cookieGate.release();
        lookupGate.release();
        QVERIFY(pass.runOnce());
        // The request log was not cleared: one look-up from each pass.
        QCOMPARE(lookups().size(), 2);
        QCOMPARE(lookups().at(1).queryItem("phones"), QStringLiteral("6003"));
    }
};

FD_TEST_MAIN(TestContactLookup)
#include "tst_contactlookup.moc"
