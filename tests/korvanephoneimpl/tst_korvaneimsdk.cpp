// The IM adapter's sign-in, sign-out and connection, with the real IM library on a real broker and
// the application server's user look-up on a scripted server.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "softphonemanager/softphonemanager.h"
#include <voicewire/LibConfig.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int Timeout = 60000;
const QString User = QStringLiteral("1001");
const QString Domain = QStringLiteral("d");
const QString UserInfoPath = QStringLiteral("/mobile/getPhoneUserInfo.do");

using imtest::flushAdapterThread;
using imtest::hasLibrary;
using imtest::im;

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestKorvaneImSdk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void registrationWithoutStartRegistersNothing();
    void securityLevel_data();
    void securityLevel();
    void secondRegistrationKeepsOneClient();
    void signOutDuringTheLookUpWins();
    void syncAtConnect_data();
    void syncAtConnect();
    void signOutAnnouncesTheDeparture();
    void quickSignOutsAndSignIns();
    void signOutIsWaitedForOnceTheLibraryIsGone();
    void brokerRestartSyncsAgain();
    void signInThroughTheTelephonyAdapter();

private:
    void signIn(const QString &host = QStringLiteral("127.0.0.1"));
    bool signOut();
    QList<FakeHttpServer::Request> lookups() const;
    int clientConnections() const;
    QByteArray connectedClients() const;

    QTemporaryDir m_install;
    FakeHttpServer m_http;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
};

void TestKorvaneImSdk::initTestCase()
{
    logcapture::install();
    QVERIFY(RecordingOSProduct::install());
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    dbtest::signIn(User);

    m_http.setRoute("*", appserver::cookiePath(), appserver::cookieResult("s1"));
    QVERIFY(m_http.start());

    MosquittoBroker::Options options;
    // The capture's session and its subscription survive a broker restart, as on a deployed broker.
    options.persistence = true;
    options.extraConfig << QStringLiteral("sys_interval 1");
    QVERIFY(startBrokerWithCapture(m_broker, m_capture, "capture", Timeout, options));
}

void TestKorvaneImSdk::init()
{
    SoftPhoneManager::instance()->setDefaultAddress(m_http.url(QStringLiteral("/")).toString());
    SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QString());
    m_http.setRoute("GET", UserInfoPath, FakeHttpServer::Reply::json(R"({"user":{"m_security_level":"3"}})"));
    m_http.clearRequests();
    QFile::remove(KorvaneImSDK::syncUuidFile());
    m_capture->clear();
    m_broker->clearLog();
}

void TestKorvaneImSdk::cleanup()
{
    QVERIFY(signOut());
}

void TestKorvaneImSdk::cleanupTestCase()
{
    m_capture.reset();
    m_broker.reset();
}

void TestKorvaneImSdk::signIn(const QString &host)
{
    im()->start();
    emit im()->registerToImServer(host, m_broker->port(), User, QStringLiteral("pw"), Domain, User);
}

bool TestKorvaneImSdk::signOut()
{
    emit im()->unRegisterToImServer();
    flushAdapterThread();
    return KorvaneImSDK::waitForUnregistrations(Timeout) && !hasLibrary()
        && im()->state() == ServerStatus::STATE_DISCONNECT;
}

QList<FakeHttpServer::Request> TestKorvaneImSdk::lookups() const
{
    QList<FakeHttpServer::Request> found;
    for (const FakeHttpServer::Request &request : m_http.requests())
        if (request.path == UserInfoPath)
            found << request;
    return found;
}

// Connections the broker accepted from the adapter's client since the log was cleared: its receiving
// ones (each client also has a sending one, its id followed by "/send").
int TestKorvaneImSdk::clientConnections() const
{
    int connections = 0;
    for (const QString &line : m_broker->logLines())
        connections += line.contains(QLatin1String("New client connected")) && line.contains(" as " + User + "@")
                && !line.contains(QLatin1String("/send ("))
            ? 1
            : 0;
    return connections;
}

// The number of clients connected to the broker, as it last reported it. Each call asks again
// (the broker answers a subscription with its retained count), so repeated calls follow it.
QByteArray TestKorvaneImSdk::connectedClients() const
{
    m_capture->subscribe("$SYS/broker/clients/connected");
    const QList<Publication> counts = m_capture->on(QStringLiteral("$SYS/broker/clients/connected"));
    return counts.isEmpty() ? QByteArray() : counts.last().raw;
}

void TestKorvaneImSdk::registrationWithoutStartRegistersNothing()
{
    QCOMPARE(im()->state(), ServerStatus::STATE_NULL);
    emit im()->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), User, QStringLiteral("pw"), Domain,
                                  User);
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_DISCONNECT, Timeout);
    flushAdapterThread();
    QVERIFY(!hasLibrary());
    QCOMPARE(clientConnections(), 0);
    QCOMPARE(lookups().size(), 1); // the user is still looked up
}

void TestKorvaneImSdk::securityLevel_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("level");
    QTest::newRow("server unreachable") << false << QByteArray() << 5;
    QTest::newRow("no user") << true << QByteArray("{}") << 5;
    QTest::newRow("user without level") << true << QByteArray(R"({"user":{}})") << 9999;
    QTest::newRow("level as text") << true << QByteArray(R"({"user":{"m_security_level":"3"}})") << 3;
    QTest::newRow("level as number") << true << QByteArray(R"({"user":{"m_security_level":3}})") << 3;
    QTest::newRow("level not a number") << true << QByteArray(R"({"user":{"m_security_level":"x"}})") << 9999;
    QTest::newRow("level empty") << true << QByteArray(R"({"user":{"m_security_level":""}})") << 9999;
    QTest::newRow("level a boolean") << true << QByteArray(R"({"user":{"m_security_level":true}})") << 9999;
}

void TestKorvaneImSdk::securityLevel()
{
    QFETCH(bool, reachable);
    QFETCH(QByteArray, reply);
    QFETCH(int, level);
    if (reachable)
        m_http.setRoute("GET", UserInfoPath, FakeHttpServer::Reply::json(reply));
    else
        SoftPhoneManager::instance()->setDefaultAddress(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QStringLiteral("r&1 2"));

    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture->bodiesWith(QStringLiteral("pull_type")).isEmpty(), Timeout);
    QCOMPARE(m_capture->bodiesWith(QStringLiteral("pull_type")).first().value("my_sec_level").toInt(), level);

    if (reachable) {
        const QList<FakeHttpServer::Request> asked = lookups();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryItem(QStringLiteral("phone")), User);
        QCOMPARE(asked.first().queryItem(QStringLiteral("renterId")), QStringLiteral("r&1 2"));
        QVERIFY(asked.first().header("Cookie").contains("JSESSIONID=s1"));
    }
}

void TestKorvaneImSdk::secondRegistrationKeepsOneClient()
{
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(lookups().size(), 2, Timeout);
    flushAdapterThread();
    QCOMPARE(im()->state(), ServerStatus::STATE_READY);
    QCOMPARE(clientConnections(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->bodiesWith(QStringLiteral("pull_type")).size(), 1, Timeout);
}

// The look-up's wait lets a sign-out in: the sign-in it overtook registers nothing afterwards.
void TestKorvaneImSdk::signOutDuringTheLookUpWins()
{
    m_http.setRoute("GET", UserInfoPath,
                    FakeHttpServer::Reply::delayed(1500, FakeHttpServer::Reply::json(R"({"user":{}})")));
    const int overtaken = logcapture::count(QStringLiteral("came during the user look-up"));
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(lookups().size(), 1, Timeout);
    emit im()->unRegisterToImServer();
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("came during the user look-up")), overtaken + 1,
                              Timeout);
    QVERIFY(!hasLibrary());
    QCOMPARE(im()->state(), ServerStatus::STATE_DISCONNECT);
    QCOMPARE(clientConnections(), 0);
}

void TestKorvaneImSdk::syncAtConnect_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("resumeFrom");
    QTest::newRow("no file") << false << QByteArray() << QString();
    QTest::newRow("empty file") << true << QByteArray() << QString();
    QTest::newRow("stored uuid") << true << QByteArray("5d8f-4a17-230101120000") << "5d8f-4a17-230101120000";
    QTest::newRow("uuid ends at a zero byte") << true << QByteArray("u-7\0rest", 8) << "u-7";
}

void TestKorvaneImSdk::syncAtConnect()
{
    QFETCH(bool, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, resumeFrom);
    if (file) {
        QFile uuid(KorvaneImSDK::syncUuidFile());
        QVERIFY(uuid.open(QIODevice::WriteOnly));
        uuid.write(content);
    }

    signIn();
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture->bodiesWith(QStringLiteral("last_friend_id")).isEmpty(), Timeout);
    const QList<QJsonObject> history = m_capture->bodiesWith(QStringLiteral("msg_uuid"));
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().value("msg_uuid").toString(), resumeFrom);
    if (resumeFrom.isEmpty()) {
        QCOMPARE(history.first().value("pull_type").toInt(-1), 0);
        QCOMPARE(history.first().value("start").toInt(-1), 0);
        QCOMPARE(history.first().value("count").toInt(-1), 50);
    } else {
        QVERIFY(!history.first().contains("pull_type"));
    }
    const QJsonObject friends = m_capture->bodiesWith(QStringLiteral("last_friend_id")).first();
    QCOMPARE(friends.value("type").toInt(-1), 0);
    QCOMPARE(friends.value("count").toInt(-1), 1000);
    QCOMPARE(friends.value("last_friend_id").toString(), QString());
    // The history request goes first.
    int historyAt = -1, friendsAt = -1;
    const QList<Publication> seen = m_capture->seen();
    for (int i = 0; i < seen.size(); ++i) {
        const QJsonObject body = seen.at(i).bodyObject();
        if (historyAt < 0 && body.contains("msg_uuid"))
            historyAt = i;
        if (friendsAt < 0 && body.contains("last_friend_id"))
            friendsAt = i;
    }
    QVERIFY(historyAt < friendsAt);
}

void TestKorvaneImSdk::signOutAnnouncesTheDeparture()
{
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    m_capture->clear();
    QVERIFY(signOut());

    // A marker through the broker after the sign-out: a last will would have come before it.
    m_capture->publishRaw(QStringLiteral("marker/signout"), "m");
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(QStringLiteral("marker/signout")).isEmpty(), Timeout);
    bool quit = false;
    for (const Publication &p : m_capture->seen()) {
        quit = quit || p.body.contains(QLatin1String("APP_QUIT"));
        QVERIFY2(!p.body.contains(QLatin1String("NETWORK_DISCONNECTED")), qPrintable(p.topic));
    }
    QVERIFY(quit);
}

void TestKorvaneImSdk::quickSignOutsAndSignIns()
{
    // The pages ask for the friend list from the main thread all the while.
    QTimer friendList;
    connect(&friendList, &QTimer::timeout, this, [] { emit im()->friendRequestListSignal(QString()); });
    friendList.start(5);

    for (int cycle = 0; cycle < 20; ++cycle) {
        signIn();
        // Signed out once the library object exists, at every stage of its connection.
        QTRY_VERIFY_WITH_TIMEOUT(hasLibrary(), Timeout);
        QTest::qWait(cycle % 5);
        emit im()->unRegisterToImServer();
        // Let go at once; the object itself is freed on a thread of its own meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!hasLibrary(), Timeout);
    }
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    QVERIFY(KorvaneImSDK::waitForUnregistrations(Timeout));
    friendList.stop();
    // A released object's client may have pushed the live one off the broker once more.
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    QVERIFY(hasLibrary());
    // The broker's own count: the capture and one client of the adapter, each a receiving and a
    // sending connection.
    QTRY_COMPARE_WITH_TIMEOUT(connectedClients(), QByteArray("4"), Timeout);
}

// The connected state stays until the released object has gone (the sign-out keeps the user's
// database open on it), so whoever sees the library gone must find that release among those
// waitForUnregistrations waits for, however soon it looks.
void TestKorvaneImSdk::signOutIsWaitedForOnceTheLibraryIsGone()
{
    for (int round = 0; round < 5; ++round) {
        signIn();
        QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
        emit im()->unRegisterToImServer();
        // As close behind the adapter's thread as the main thread gets; its events still served.
        QDeadlineTimer deadline(Timeout);
        while (hasLibrary() && !deadline.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY(!hasLibrary());
        QVERIFY(KorvaneImSDK::waitForUnregistrations(Timeout));
        QCOMPARE(im()->state(), ServerStatus::STATE_DISCONNECT);
    }
}

void TestKorvaneImSdk::brokerRestartSyncsAgain()
{
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->bodiesWith(QStringLiteral("pull_type")).size(), 1, Timeout);

    m_broker->stop();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_DISCONNECT, Timeout);
    QVERIFY(m_broker->start());
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    // At least one more: on a loaded machine the first connection after the restart may be dropped
    // and made again, and every connection syncs.
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->bodiesWith(QStringLiteral("pull_type")).size() >= 2, Timeout);
}

void TestKorvaneImSdk::signInThroughTheTelephonyAdapter()
{
    KamailioRegistrar registrar(QStringLiteral("pw-25"));
    QVERIFY(registrar.start());
    LibConfig().setValue("Media.useFiles", true);
    SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    KorvanePhoneSDK *sip = KorvanePhoneSDK::instace();

    // An IM host of six characters counts as not set.
    AcccConfig account;
    account.sip.serverAddr = registrar.host();
    account.sip.port = registrar.port();
    account.sip.domain = registrar.domain();
    account.sip.authWithDomain = true;
    account.im = account.sip;
    account.im.serverAddr = QStringLiteral("abcdef");
    account.im.port = m_broker->port();
    sip->setAccStore(account);
    profiletest::registerAdapterAt(registrar, User);
    flushAdapterThread();
    QVERIFY(lookups().isEmpty());
    QVERIFY(!hasLibrary());

    account.im.serverAddr = QStringLiteral("127.0.0.1");
    sip->setAccStore(account);
    profiletest::registerAdapterAt(registrar, User);
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    QCOMPARE(lookups().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture->bodiesWith(QStringLiteral("pull_type")).isEmpty(), Timeout);

    // The SIP thread releases the library and ends, as at application exit.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    registrar.stop();
}

FD_DATABASE_TEST_MAIN(TestKorvaneImSdk)
#include "tst_korvaneimsdk.moc"
