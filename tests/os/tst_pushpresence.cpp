// Presence on the push channel: the platform product's own broker connection, checked against what
// a real broker logged and what a client of the test, subscribed to everything, received.

#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "PushWatcher.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "os/abstract/linuxos.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// An upper limit in milliseconds, not a delay: the QTRY macros go on as soon as their condition
// holds, so a passing run does not spend it.
constexpr int kWaitMs = 20000;
const QByteArray kPresenceTopic("Clients/linux");

// Works out on the test's side the token that the product should send: the hash of the card
// address as decimal text. It is compared with the "token" value in the presence payloads and
// forms the first level of the log-out topics.
QString tokenOf(const QString &card)
{
    return QString::number(OSProduct::hashCode(card));
}

// The hash is taken twice here: the card address gives the token text, and the hash of that text
// gives the id. The broker's log names the product's connection by this id, so log checks start
// from it while payload checks start from tokenOf().
QString clientIdOf(const QString &card)
{
    return QString::number(OSProduct::hashCode(tokenOf(card)));
}

// Splits n into the last two bytes of the address, two hex digits each: 200 ends in 00:c8 and 300
// in 01:2c. The form holds for 0 to 65535. Tests use different numbers so that their products get
// different addresses.
QString cardNumber(int n)
{
    return QStringLiteral("02:00:00:00:%1:%2")
        .arg(n / 256, 2, 16, QLatin1Char('0'))
        .arg(n % 256, 2, 16, QLatin1Char('0'));
}

// A product whose device token comes from the network card address given.
std::unique_ptr<LinuxOS> productWithCard(const QString &card)
{
    // The source is static and so shared by the products of this process. It is set before the
    // product is built, so the address is in place whenever the product asks for it, and cleanup()
    // takes it away again.
    OSProduct::setNetworkCardSource([card] { return QList<OSProduct::NetworkCard> {{QStringLiteral("eth0"), card}}; });
    return std::make_unique<LinuxOS>();
}

// The default server profile's push broker, as the product reads it when it connects.
bool usePushBroker(quint16 port)
{
    if (!profiletest::setDefaultProfile(profiletest::pushBrokerProfile(port)))
        return false;
    // The filled account itself is not looked at. What decides is the port that the manager
    // reports afterwards: if it is not the broker's, the product would connect elsewhere and each
    // wait would run into its time limit.
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    return SoftPhoneManager::instance()->getPushServerPort() == port;
}

// Counts lines, not occurrences: contains() adds 0 or 1 for a line, even if the text stands in it
// twice.
int logLinesWith(const MosquittoBroker &broker, const QString &part)
{
    int n = 0;
    for (const QString &line : broker.logLines())
        n += line.contains(part);
    return n;
}

// Picks the log lines of the form "<client id> 2 <topic>" and keeps the topic, so "55 2
// App/broadcating/" gives "App/broadcating/" for client 55. Order and duplicates are kept, because
// a repeated subscription is what the callers look for. The space after the id keeps client 5 from
// matching the lines of client 55.
QStringList subscriptionsOf(const MosquittoBroker &broker, const QString &clientId)
{
    QStringList topics;
    const QString prefix = clientId + QStringLiteral(" 2 ");
    for (const QString &line : broker.logLines())
        if (line.startsWith(prefix))
            topics << line.mid(prefix.size());
    return topics;
}

// The space before the id and the " (" after it make the whole id match, not a part of a longer
// one. Counting these lines gives the number of connections made under that id.
QString connectionLine(const QString &clientId)
{
    return QStringLiteral(" as %1 (").arg(clientId);
}

// Tests wait for this line before they count others in the log, since by then the broker has
// written what came earlier on that connection.
QString disconnectionLine(const QString &clientId)
{
    return QStringLiteral("Client %1 disconnected.").arg(clientId);
}

MosquittoBroker::Options brokerOptions()
{
    MosquittoBroker::Options options;
    // Without this the log has no subscription lines and subscriptionsOf() would return an empty
    // list.
    options.logSubscriptions = true;
    // The watcher's subscription and what is published for it while it reconnects survive a
    // restart, so it misses nothing that a product sends right after the broker comes back.
    options.persistence = true;
    // Mosquitto by default does not queue QoS 0 messages for a client that is away, even one with
    // a stored session. The product's "online" is sent with QoS 0, so without this line one sent
    // before the watcher is back would be missing.
    options.extraConfig << QStringLiteral("queue_qos0_messages true");
    return options;
}

// The address that results from the user "1001" and the domain "dom" that Channel::open() passes;
// the two places have to change together.
const QString kUid = QStringLiteral("1001@dom");

// An installation folder whose settings name the broker's CA, as an operator sets it up.
bool installBrokerCa(const QTemporaryDir &install, const QString &caFile)
{
    // The conditions run in this order because QFile::copy() does not create folders, so "certs"
    // must exist first. mkdir() fails when the folder is already there, so the helper works once
    // for an installation folder.
    if (!install.isValid() || !QDir(install.path()).mkdir(QStringLiteral("certs"))
        || !QFile::copy(caFile, install.filePath(QStringLiteral("certs/broker-ca.pem"))))
        return false;
    QSettings settings(install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
    // The path is relative to the installation folder, so the product has to resolve it against
    // that folder and not against the working directory.
    settings.setValue(QStringLiteral("IM_BROKER_CA_FILE"), QStringLiteral("certs/broker-ca.pem"));
    // Writes the file now, so that status() also covers a failed write and the product finds the
    // setting on disk.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// One test's broker, the product's server profile pointing at it, and a watcher of everything on it.
struct Channel
{
    explicit Channel(MosquittoBroker::Options options = brokerOptions())
        : broker(std::move(options))
    {
    }
    bool start()
    {
        // The order counts: the broker runs before its port goes into the profile, and the watcher
        // subscribes before a product can connect, so it sees the first "online". The CA file
        // exists just for a TLS broker; for a plain one the watcher gets an empty path.
        return broker.start() && usePushBroker(broker.port())
            && watcher.start(broker, "#", QFile::exists(broker.caFile()) ? broker.caFile() : QString());
    }
    // Opens the product's connection as kUid and waits for its "online".
    bool open(OSProduct &product)
    {
        // The call returns without waiting for the connection, so the "online" seen by the watcher
        // is the proof that connecting and registering have worked.
        product.initPushClient(QStringLiteral("1001"), QStringLiteral("dom"), QStringLiteral("x"));
        return watcher.waitForPresence(kUid, QStringLiteral("online"));
    }
    // Closes it and waits for its "offline": what the product sent before has arrived by then.
    bool close(OSProduct &product)
    {
        product.unInitPushClient();
        return watcher.waitForPresence(kUid, QStringLiteral("offline"));
    }

    // Members are destroyed in reverse order, so the watcher goes first, while its broker is still
    // there. Swapping the two declarations would turn that round.
    MosquittoBroker broker;
    PushWatcher watcher {"watcher"};
};

} // namespace

// Qt Test runs the private slots as tests, once for each row of a matching _data slot, with
// cleanup() after each run. Most tests build their own broker, so retained messages and log lines
// do not pass from one to the next; the singletons and the captured log do, and so log counts are
// compared with an earlier value.
class TestPushPresence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        logcapture::install();
        // Made here, on the main thread, before a network thread emits through it.
        SoftPhoneManager::instance();
        PhoneSettings::instance();
    }
    void cleanupTestCase() { logcapture::uninstall(); }
    // Runs after failed tests and data rows too, when the products held in their local variables
    // are already gone. Both settings are static: left in place, the next test would start with
    // this one's card or CA file.
    void cleanup()
    {
        OSProduct::setNetworkCardSource({});
        CustomizedVersion::setInstallFolder(QString());
    }

    void identity_data();
    void identity();
    void lastWillWhenTheProgramDies();
    void oneRegistrationPerConnection();
    void queuedMessagesFollowTheFirstRegistration();
    void publishOnlyCallBackTopics_data();
    void publishOnlyCallBackTopics();
    void dispatch_data();
    void dispatch();
    void ordersAndBroadcastsThroughTheBroker();
    void notices_data();
    void notices();
    void unInitGoesOfflineOnce();
    void verifiedTlsWithTheBrokerCa();
    void presenceBehindABrokerLogin();
};

// The domain is added just to a user without one: "1001@dom" with "other" stays as it is, while
// "1001" with "dom" becomes "1001@dom".
void TestPushPresence::identity_data()
{
    QTest::addColumn<QString>("userID");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("uid");
    QTest::newRow("with a domain") << "1001@dom"
                                   << "other"
                                   << "1001@dom";
    QTest::newRow("without") << "1001"
                             << "dom"
                             << "1001@dom";
}

void TestPushPresence::identity()
{
    QFETCH(QString, userID);
    QFETCH(QString, domain);
    QFETCH(QString, uid);
    Channel channel;
    QVERIFY(channel.start());
    MosquittoBroker &broker = channel.broker;
    PushWatcher &watcher = channel.watcher;

    const QString card = cardNumber(1);
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    product->initPushClient(userID, domain, QStringLiteral("x"));
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online")));
    // The wait above has seen this message, so indexOf() finds it. It is copied out because the
    // fields below are checked on one and the same delivery.
    const PushDelivery online = watcher.deliveries().at(
        watcher.indexOf([&](const PushDelivery &d) { return d.isPresence(uid, QStringLiteral("online")); }));
    QCOMPARE(online.qos, 0);
    QCOMPARE(online.retain, false);
    QCOMPARE(online.json().value(QStringLiteral("token")).toString(), tokenOf(card));
    // The id in the broker's log is built from the same card as the token in the payload, which
    // ties the message to this connection.
    QCOMPARE(logLinesWith(broker, connectionLine(clientIdOf(card))), 1);

    // A second call while the client exists changes the address only: the same connection goes on,
    // and its orderly end says so with the new address.
    product->initPushClient(QStringLiteral("1003"), QStringLiteral("dom2"), QStringLiteral("y"));
    product->unInitPushClient();
    QVERIFY(watcher.waitForPresence(QStringLiteral("1003@dom2"), QStringLiteral("offline")));
    // The watcher's delivery and the broker's log reach the test by different ways, so having the
    // "offline" does not mean that the log is complete. Counting connections before this line is
    // there could miss one.
    QVERIFY(broker.waitForLog(disconnectionLine(clientIdOf(card)), kWaitMs));
    QCOMPARE(logLinesWith(broker, connectionLine(clientIdOf(card))), 1);
    // The old address was announced once, so the second call did not register it again.
    QCOMPARE(watcher.presences(uid, QStringLiteral("online")), 1);
}

void TestPushPresence::lastWillWhenTheProgramDies()
{
    // No Channel here: the product runs in the helper process, which gets the port as an argument,
    // so the server profile of this process plays no part.
    MosquittoBroker broker(brokerOptions());
    QVERIFY(broker.start());
    PushWatcher watcher("watcher");
    QVERIFY(watcher.start(broker));

    const QString card = cardNumber(2);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments are the port, the card and two addresses, the one to connect with and the one
    // to change to. A process of its own is needed because the will is published when a connection
    // ends without a goodbye, and killing the test itself is no option.
    helper.start(QStringLiteral(PRESENCE_HELPER_BIN),
                 {QString::number(broker.port()), card, QStringLiteral("1001"), QStringLiteral("dom"),
                  QStringLiteral("1003"), QStringLiteral("dom2")});
    QVERIFY(helper.waitForStarted(kWaitMs));
    QVERIFY(watcher.waitForPresence(kUid, QStringLiteral("online")));
    // The will was set with the first address; a later call does not set another one.
    helper.write("\n");
    QByteArray output;
    // Each read returns just the bytes that are new, so they are collected: "ag" and "ain" may
    // come in two reads. Waiting for the word makes sure that the second address was given before
    // the helper dies.
    QTRY_VERIFY_WITH_TIMEOUT((output += helper.readAllStandardOutput()).contains("again"), kWaitMs);
    helper.kill(); // SIGKILL: no DISCONNECT, so the broker publishes the will
    QVERIFY(helper.waitForFinished(kWaitMs));
    // The will still names 1001@dom, although the address is 1003@dom2 by now. An orderly end
    // differs: identity() expects the new address there.
    QVERIFY(watcher.waitForPresence(kUid, QStringLiteral("offline")));
    QCOMPARE(logLinesWith(broker, connectionLine(clientIdOf(card))), 1);

    // Only a new subscription shows whether the broker kept it.
    PushWatcher late("late");
    // The running watcher cannot tell, since a broker clears the retain flag on a message it
    // passes on to an existing subscription and sets it on a stored one sent to a new
    // subscription.
    QVERIFY(late.start(broker, kPresenceTopic));
    QTRY_VERIFY_WITH_TIMEOUT(!late.deliveries().isEmpty(), kWaitMs);
    const PushDelivery will = late.deliveries().first();
    QCOMPARE(will.topic, kPresenceTopic);
    QCOMPARE(will.retain, true);
    // A message is delivered with the lower QoS of the publication and the subscription, so 2 here
    // means that the will itself was set with QoS 2.
    QCOMPARE(will.qos, 2);
    // Compared as text, so key order, the indentation by four spaces and the closing line break
    // count as well as the values. Both arguments go into one arg() call, which replaces them in a
    // single pass; a host name containing "%2" would not be filled in again.
    const QString expected = QStringLiteral("{\n"
                                            "    \"app_active\": \"offline\",\n"
                                            "    \"device_name\": \"%1\",\n"
                                            "    \"manufacturer\": \"\",\n"
                                            "    \"package_name\": \"com.korvane.fonedesk2\",\n"
                                            "    \"sandbox\": false,\n"
                                            "    \"token\": \"%2\",\n"
                                            "    \"uid\": \"1001@dom\"\n"
                                            "}\n")
                                 .arg(QSysInfo::machineHostName(), tokenOf(card));
    QCOMPARE(QString::fromUtf8(will.payload), expected);
}

// The connection report (network thread) and the registration of the address (here) meet: each
// connection still subscribes once and says "online" once, also after the broker comes back.
void TestPushPresence::oneRegistrationPerConnection()
{
    Channel channel;
    QVERIFY(channel.start());
    MosquittoBroker &broker = channel.broker;
    PushWatcher &watcher = channel.watcher;

    // Checks one client after its orderly end. A connection stands for two subscriptions and one
    // "online", so two connections need four and two. The number of subscriptions is waited for
    // first, and the comparison of the lists then finds a wrong topic, order or extra line. A
    // failing check leaves just this lambda, so a caller that goes on has to ask
    // currentTestFailed().
    const auto checkOneRegistration = [&](const QString &card, const QString &uid, int connections) {
        const QString id = clientIdOf(card);
        QTRY_COMPARE_WITH_TIMEOUT(subscriptionsOf(broker, id).size(), 2 * connections, kWaitMs);
        QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online"), connections));
        QStringList pairs;
        for (int i = 0; i < connections; ++i)
            pairs << QStringLiteral("App/broadcating/") << tokenOf(card) + QStringLiteral("/ForceLogout/#");
        // Ended in order: whatever this client sent is in the log and delivered before its goodbye.
        QCOMPARE(subscriptionsOf(broker, id), pairs);
        QCOMPARE(watcher.presences(uid, QStringLiteral("online")), connections);
        // Looks for an "online" with another QoS or with the retain flag. A retained one would
        // tell later subscribers that the device is there after it has gone.
        QCOMPARE(watcher.count([&](const PushDelivery &d) {
            return d.isPresence(uid, QStringLiteral("online")) && (d.qos != 0 || d.retain);
        }),
                 0);
    };

    for (int round = 0; round < 20; ++round) {
        // The rounds share one broker and one log, so each takes its own card and user; otherwise
        // the lines of earlier rounds would be counted again.
        const QString card = cardNumber(100 + round);
        const QString uid = QStringLiteral("u%1@dom").arg(round);
        std::unique_ptr<LinuxOS> product = productWithCard(card);
        product->initPushClient(QStringLiteral("u%1").arg(round), QStringLiteral("dom"), QStringLiteral("x"));
        // Later in each round, so that the rounds sweep across the moment the report comes.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
        QVERIFY(product->registerToRecievPush(uid));
        QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online")));
        // The IM registration reports the address once more.
        QVERIFY(product->registerToRecievPush(uid));
        product->unInitPushClient();
        QVERIFY(broker.waitForLog(disconnectionLine(clientIdOf(card)), kWaitMs));
        QVERIFY(watcher.waitForPresence(uid, QStringLiteral("offline")));
        checkOneRegistration(card, uid, 1);
        // The checks in the lambda return from the lambda alone. Without this test the loop would
        // run on through the remaining rounds after a failure.
        if (QTest::currentTestFailed())
            return;
    }

    // A lost connection: the client comes back by itself and registers again.
    const QString card = cardNumber(200);
    const QString uid = QStringLiteral("back@dom");
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    // The address already has its domain, so the empty one passed here is not needed.
    product->initPushClient(uid, QString(), QStringLiteral("x"));
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online")));
    QVERIFY(broker.restart());
    // The count covers the whole life of the watcher: the "online" from before the restart is the
    // first, the one after it the second.
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online"), 2));
    product->unInitPushClient();
    QVERIFY(broker.waitForLog(disconnectionLine(clientIdOf(card)), kWaitMs));
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("offline")));
    checkOneRegistration(card, uid, 2);
}

void TestPushPresence::queuedMessagesFollowTheFirstRegistration()
{
    Channel channel;
    QVERIFY(channel.start());
    MosquittoBroker &broker = channel.broker;
    PushWatcher &watcher = channel.watcher;
    // Stopped after start() and not left out, because by now the profile has the broker's port and
    // the broker has stored the watcher's subscription. The product can so begin without a broker
    // and find it later.
    broker.stop();

    const QString card = cardNumber(3);
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    // Without a client: kept, in order.
    product->publishMeaage(QStringLiteral("CALLBACKME/1"), QStringLiteral("a #UID# #UID#"));
    product->publishMeaage(QStringLiteral("CALLBACKME/2"), QStringLiteral("b"));
    product->publishMeaage(QStringLiteral("CALLBACKME/1"), QStringLiteral("c"));
    // With a client that has no connection yet: handed over at once, and lost.
    product->initPushClient(QStringLiteral("1001"), QStringLiteral("dom"), QStringLiteral("x"));
    product->publishMeaage(QStringLiteral("CALLBACKME/1"), QStringLiteral("early"));

    QVERIFY(broker.start());
    QVERIFY(watcher.waitForPresence(kUid, QStringLiteral("online")));
    // The "offline" is the last thing sent, so once it is here the list of deliveries is complete
    // and a missing message is really missing.
    QVERIFY(channel.close(*product));

    const PushWatcher &seen = watcher;
    const int online = seen.indexOf([](const PushDelivery &d) { return d.isPresence(kUid, QStringLiteral("online")); });
    // Takes what came after the first "online" and drops the presence messages, such as the
    // closing "offline". A queued message sent ahead of the registration would fall outside this
    // part and fail the comparison.
    QList<PushDelivery> after = seen.deliveries().mid(online + 1);
    after.erase(
        std::remove_if(after.begin(), after.end(), [](const PushDelivery &d) { return d.topic == kPresenceTopic; }),
        after.end());
    QStringList sent;
    for (const PushDelivery &delivery : after)
        sent << QString::fromUtf8(delivery.topic + " " + delivery.payload);
    // The whole list is compared, which checks three things together: the order across two topics,
    // no duplicates, and no "early".
    QCOMPARE(sent,
             (QStringList {QStringLiteral("CALLBACKME/1 a 1001@dom 1001@dom"), QStringLiteral("CALLBACKME/2 b"),
                           QStringLiteral("CALLBACKME/1 c")}));
}

void TestPushPresence::publishOnlyCallBackTopics_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("sent");
    QTest::newRow("call-back") << "CALLBACKME/1001" << true;
    QTest::newRow("presence") << "Clients/linux" << false;
    // MQTT allows wildcards in subscriptions but not in the topic of a publication, so having the
    // right prefix is not enough for this row and the next.
    QTest::newRow("one-level wildcard") << "CALLBACKME/+" << false;
    QTest::newRow("multi-level wildcard") << "CALLBACKME/#" << false;
    // The prefix has to stand at the start of the topic; finding it somewhere inside does not do.
    QTest::newRow("prefix further down") << "x/CALLBACKME/1" << false;
}

void TestPushPresence::publishOnlyCallBackTopics()
{
    QFETCH(QString, topic);
    QFETCH(bool, sent);
    Channel channel;
    QVERIFY(channel.start());
    PushWatcher &watcher = channel.watcher;

    // Refused also while there is no client: nothing waits in the queue either.
    std::unique_ptr<LinuxOS> product = productWithCard(cardNumber(4));
    // The captured log still holds the refusals of earlier rows, so the check at the end looks at
    // the increase.
    const int refusals = logcapture::count(QStringLiteral("publishMeaage: refused"));
    product->publishMeaage(topic, QStringLiteral("queued"));
    QVERIFY(channel.open(*product));
    product->publishMeaage(topic, QStringLiteral("live"));
    QVERIFY(channel.close(*product));

    // One message was given before there was a client and one after, and both follow the same
    // rule: an allowed topic delivers each once, a refused one delivers neither.
    for (const char *payload : {"queued", "live"}) {
        QCOMPARE(watcher.count([&](const PushDelivery &d) { return d.payload == payload; }), sent ? 1 : 0);
        if (sent)
            QCOMPARE(watcher.count([&](const PushDelivery &d) {
                return d.payload == payload && d.topic == topic.toUtf8() && d.qos == 0 && !d.retain;
            }),
                     1);
    }
    // A refused topic logs one line for each of the two calls, so the count rises by 2; an allowed
    // topic adds none.
    QCOMPARE(logcapture::count(QStringLiteral("publishMeaage: refused")), refusals + (sent ? 0 : 2));
}

void TestPushPresence::dispatch_data()
{
    QTest::addColumn<QString>("topic"); // %1: the device token
    QTest::addColumn<bool>("retained");
    QTest::addColumn<int>("broadcasts");
    QTest::addColumn<int>("logouts");
    QTest::newRow("log-out order") << "%1/ForceLogout/now" << false << 0 << 1;
    // A kept order is sent again with each new subscription, so obeying it would log the device
    // out whenever it connects.
    QTest::newRow("kept log-out order") << "%1/ForceLogout/now" << true << 0 << 0;
    // The start of the topic decides, so the word ForceLogout further on does not turn a broadcast
    // into an order.
    QTest::newRow("broadcast naming a log-out") << "App/broadcating/ForceLogout" << false << 1 << 0;
    QTest::newRow("kept broadcast") << "App/broadcating/" << true << 1 << 0;
    // MQTT topics are case-sensitive, and so is the match.
    QTest::newRow("lower-case broadcast") << "app/broadcating/x" << false << 0 << 0;
}

// What arrives on the network thread is a broadcast, a log-out order or nothing.
void TestPushPresence::dispatch()
{
    QFETCH(QString, topic);
    QFETCH(bool, retained);
    QFETCH(int, broadcasts);
    QFETCH(int, logouts);
    std::unique_ptr<LinuxOS> product = productWithCard(cardNumber(5));
    QSignalSpy broadcast(product.get(), &OSProduct::broadcatIncommingSignal);
    QSignalSpy logout(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal);
    // In the rows without %1, arg() leaves the topic as it is and prints a warning.
    QByteArray topicBytes = topic.arg(product->getDeviceID()).toUtf8();
    // The text goes beyond ASCII so that reading the bytes as anything but UTF-8 fails the
    // comparison below.
    QByteArray payload("news \xe2\x9c\x93");
    std::thread network([&] {
        // Both callbacks get the same message, yet a row expects one signal at most, so just one
        // of them may act on it. This one is not told the retain flag; if it obeyed log-out
        // orders, the row with the kept order would count one.
        product->messgeRecieved(topicBytes.data(), payload.data());
        product->messgeRecievedMore(7, topicBytes.data(), payload.data(), payload.size(), 2, retained);
    });
    // The spies record on the thread that emits, so their counts are read after that thread has
    // ended.
    network.join();
    QCOMPARE(broadcast.count(), broadcasts);
    if (broadcasts)
        QCOMPARE(broadcast.first().first().toString(), QString::fromUtf8(payload));
    QCOMPARE(logout.count(), logouts);
}

// The orders kept by the broker wait for the device before it connects; only the live one logs out,
// and it reaches the main thread.
void TestPushPresence::ordersAndBroadcastsThroughTheBroker()
{
    MosquittoBroker broker(brokerOptions());
    QVERIFY(broker.start());
    QVERIFY(usePushBroker(broker.port()));
    PushWatcher sender("sender");
    // This client is here to publish, so it subscribes to a topic that nobody uses.
    QVERIFY(sender.start(broker, "nothing/here"));

    const QString card = cardNumber(6);
    const QByteArray orders = tokenOf(card).toUtf8() + "/ForceLogout/";
    // The last argument keeps the message at the broker, as does the next call, so both are
    // waiting when the product subscribes. A result of 0 says that the client took the message.
    QCOMPARE(sender.client()->publish(orders + "kept", "{}", 1, true), 0);
    QCOMPARE(sender.client()->publish("App/broadcating/", "kept news", 1, true), 0);

    int logouts = 0;
    bool onMainThread = true;
    // With the test object as context the lambda runs in that object's thread, by way of its event
    // loop when the signal comes from another thread. The flag stays true only if that holds for
    // each call.
    const QMetaObject::Connection follow
        = connect(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal, this, [&] {
              ++logouts;
              onMainThread = onMainThread && QThread::currentThread() == thread();
          });
    const int ignored = logcapture::count(QStringLiteral("retained log-out order ignored"));
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    // Received here, queued: the signal comes from the network thread.
    QStringList broadcasts;
    connect(product.get(), &OSProduct::broadcatIncommingSignal, this, [&](QString news) { broadcasts << news; });
    product->initPushClient(QStringLiteral("1001"), QStringLiteral("dom"), QStringLiteral("x"));
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts, QStringList {QStringLiteral("kept news")}, kWaitMs);
    // Waits for the line about the ignored order, which shows that the kept order has arrived and
    // was dropped. Without it, a count of one log-out below could come from the kept order instead
    // of the live one.
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("retained log-out order ignored")), ignored + 1,
                              kWaitMs);

    QCOMPARE(sender.client()->publish(orders + "now", "", 1, false), 0);
    QTRY_COMPARE_WITH_TIMEOUT(logouts, 1, kWaitMs);
    QVERIFY(onMainThread);
    product->unInitPushClient();
    // Signals queued before the connection ended are still waiting in the event loop. They are
    // delivered here, so a second log-out or broadcast would show in the counts.
    QCoreApplication::processEvents();
    QCOMPARE(logouts, 1);
    QCOMPARE(broadcasts.size(), 1);
    // The manager lives on after this test, while the lambda refers to its local variables.
    disconnect(follow);
}

void TestPushPresence::notices_data()
{
    QTest::addColumn<bool>("appState");
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QString>("second");
    QTest::newRow("ready for the offline call") << false << QByteArray("phone-pushebride/tmp-ready/") << "b";
    // The second part is a control character, which has to arrive as it is and not be dropped or
    // escaped.
    QTest::newRow("application state") << true << QByteArray("phone-pushebride/appstate/") << "\u0002";
}

void TestPushPresence::notices()
{
    QFETCH(bool, appState);
    QFETCH(QByteArray, topic);
    QFETCH(QString, second);
    Channel channel;
    QVERIFY(channel.start());
    PushWatcher &watcher = channel.watcher;

    std::unique_ptr<LinuxOS> product = productWithCard(cardNumber(7));
    const auto notice = [&] {
        return appState ? product->reportAppState(QStringLiteral("a"), second)
                        : product->notifyreadyTogetOffilineCall(QStringLiteral("a"), second);
    };
    // Without a client a notice reports false and is not kept, unlike a message given to
    // publishMeaage(); the single delivery counted below confirms it.
    QVERIFY(!notice());
    QVERIFY(channel.open(*product));
    QVERIFY(notice());
    QVERIFY(channel.close(*product));

    // The two parts are joined by a colon, so "a" and "b" arrive as "a:b".
    const QByteArray text = (QStringLiteral("a:") + second).toUtf8();
    // Counts by the common prefix first, so that a second notice under another topic would be
    // noticed too.
    QCOMPARE(watcher.count([&](const PushDelivery &d) { return d.topic.startsWith("phone-pushebride/"); }), 1);
    QCOMPARE(watcher.count([&](const PushDelivery &d) {
        return d.topic == topic && d.payload == text && d.qos == 0 && !d.retain;
    }),
             1);
}

void TestPushPresence::unInitGoesOfflineOnce()
{
    Channel channel;
    QVERIFY(channel.start());
    MosquittoBroker &broker = channel.broker;
    PushWatcher &watcher = channel.watcher;

    const QString card = cardNumber(8);
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    QVERIFY(channel.open(*product));
    product->unInitPushClient();
    QVERIFY(broker.waitForLog(disconnectionLine(clientIdOf(card)), kWaitMs));
    // Once the client is gone a notice is turned down, which shows that the object was really
    // given up.
    QVERIFY(!product->reportAppState(QStringLiteral("a"), QStringLiteral("b")));
    // With no client left this call must do nothing: the counts below still find one "offline" and
    // one disconnection.
    product->unInitPushClient();

    PushWatcher late("late");
    QVERIFY(late.start(broker, kPresenceTopic));
    QTRY_COMPARE_WITH_TIMEOUT(late.presences(kUid, QStringLiteral("offline")), 1, kWaitMs);
    const PushDelivery kept = late.deliveries().first();
    QCOMPARE(kept.retain, true);
    // The same seven keys as in the will, so a subscriber reads one form whether the program ended
    // in order or died.
    QCOMPARE(kept.json().keys().size(), 7);
    QVERIFY(!kept.json().contains(QStringLiteral("third_party_token")));
    QCOMPARE(kept.json().value(QStringLiteral("sandbox")), QJsonValue(false));
    QCOMPARE(watcher.presences(kUid, QStringLiteral("offline")), 1);
    QCOMPARE(logLinesWith(broker, disconnectionLine(clientIdOf(card))), 1);

    // A client that never reached its broker is closed as well.
    broker.stop();
    std::unique_ptr<LinuxOS> unreachable = productWithCard(cardNumber(9));
    unreachable->initPushClient(QStringLiteral("1002"), QStringLiteral("dom"), QStringLiteral("x"));
    // The result tells that a client took the notice, not that it was delivered: it is true here
    // although the broker is stopped.
    QVERIFY(unreachable->reportAppState(QStringLiteral("a"), QStringLiteral("b")));
    unreachable->unInitPushClient();
    QVERIFY(!unreachable->reportAppState(QStringLiteral("a"), QStringLiteral("b")));
}

// The broker's CA of the installation secures this connection as it does the IM one.
void TestPushPresence::verifiedTlsWithTheBrokerCa()
{
    MosquittoBroker::Options options = brokerOptions();
    // Set before the Channel is built, because the broker takes its options in the constructor.
    options.tls = true;
    Channel channel(options);
    QVERIFY(channel.start());
    const QString caFile = channel.broker.caFile();

    QTemporaryDir install;
    // The broker is started before this, since its CA file is what gets copied. The folder has to
    // be set before open(), so that the product knows the CA when it connects.
    QVERIFY(installBrokerCa(install, caFile));
    CustomizedVersion::setInstallFolder(install.path());

    std::unique_ptr<LinuxOS> product = productWithCard(cardNumber(10));
    QVERIFY(channel.open(*product));
    QVERIFY(channel.close(*product));
}

// A broker that secures its listener and asks who connects: the presence connection logs in as the
// IM session does; it is announced, a log-out order reaches it, and its will follows its death.
void TestPushPresence::presenceBehindABrokerLogin()
{
    MosquittoBroker::Options options = brokerOptions();
    options.tls = true;
    options.requirePassword = true;
    // The login matches what open() hands to initPushClient(): the full address as the user and
    // its third argument, "x", as the password. Changing one side alone makes the broker refuse
    // the product.
    options.user = kUid;
    options.password = QStringLiteral("x");
    Channel channel(options);
    QVERIFY(channel.start());
    QTemporaryDir install;
    QVERIFY(installBrokerCa(install, channel.broker.caFile()));
    CustomizedVersion::setInstallFolder(install.path());

    const QString card = cardNumber(11);
    std::unique_ptr<LinuxOS> product = productWithCard(card);
    int logouts = 0;
    const QMetaObject::Connection follow
        = connect(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal, this, [&] { ++logouts; });
    QVERIFY(channel.open(*product));
    QCOMPARE(channel.watcher.client()->publish(tokenOf(card).toUtf8() + "/ForceLogout/now", "", 1, false), 0);
    QTRY_COMPARE_WITH_TIMEOUT(logouts, 1, kWaitMs);
    disconnect(follow);
    QVERIFY(channel.close(*product));

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // setInstallFolder() works just inside this process, so the helper gets the folder through its
    // environment. The variable is added to a copy of the system environment, because a new one
    // alone would leave out settings such as the library path.
    environment.insert(QStringLiteral("PRESENCE_HELPER_INSTALL"), install.path());
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(PRESENCE_HELPER_BIN),
                 {QString::number(channel.broker.port()), cardNumber(12), QStringLiteral("1001"),
                  QStringLiteral("dom"), QStringLiteral("1003"), QStringLiteral("dom2")});
    QVERIFY(helper.waitForStarted(kWaitMs));
    // The second "online" is the helper's; the first came from the product closed above. The same
    // goes for the second "offline" below, where the first was the orderly one.
    QVERIFY(channel.watcher.waitForPresence(kUid, QStringLiteral("online"), 2));
    helper.kill(); // SIGKILL: no DISCONNECT, so the broker publishes the will
    QVERIFY(helper.waitForFinished(kWaitMs));
    QVERIFY(channel.watcher.waitForPresence(kUid, QStringLiteral("offline"), 2));
}

FD_TEST_MAIN(TestPushPresence)
#include "tst_pushpresence.moc"
