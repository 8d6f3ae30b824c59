/*
 * Runs client sessions against a real Mosquitto broker and checks both what they publish and what
 * they hand to their callbacks. A capture client on the shared broker records publications and
 * also sends them, as peers and as the system account, so the tests play the chat server
 * themselves. The common path is that online() signs a session in and waits until it has
 * subscribed, the test publishes or calls the session, and syncWith() sends a marker whose arrival
 * shows that earlier publications were handled. Checks that something did not happen rely on such
 * a marker. Sessions call back into a recorder from other threads, so a recorder has to outlive
 * its session.
 */
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "MosquittoBroker.h"
#include "TestCertificates.h"
#include "TestEnvironment.h"
#include "contactmanager.h"
#include "envelopekeys.h"
#include "kvrcrypt.h"
#include "message_lib.h"
#include "messageprivate.h"
#include "mqttmessage.h"
#include "pushclient.h"
#include "room.h"
#include "systemaccount.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using chatwire::MessagePrivate;
using chatwire::MQTTMessage;
using chatwire::SystemAccount;

namespace {
// In milliseconds, for one exchange with a broker. ReconnectHold uses it too, so a hold whose
// sign-out does not come gives up after 10 seconds.
constexpr int Timeout = 10000;
// A first TLS connection (handshake, login, or the refusal of either) under the sanitizers on a
// busy machine can take longer than an ordinary broker round trip.
constexpr int TlsConnectTimeout = 60000;
// Sessions are given bare user ids and add this domain, so user 1000 has the address 1000@d in
// topics and envelopes.
const QString Domain = QStringLiteral("d");

// Address of the account that stands for the chat server. Tests look for a session's requests on
// topics with this address, and publish under it where a session takes a change only from the
// server.
QString systemJid()
{
    return QString::fromStdString(SystemAccount::jid());
}

// The capture client and the callback recorder of tests/support.
using Capture = ImCapture;
using Recorder = ImEventRecorder;

// Holds the network thread at the start of the first connection report that comes while it is
// installed, until the main thread has logged its unsubscriptions: a sign-out made then runs inside
// the report's window, with the report going on after the session has let go of its client.
class ReconnectHold
{
public:
    // Has to be constructed on the thread that will sign out: "unsubscribe:" lines are counted
    // only when they come from the thread noted here.
    explicit ReconnectHold(int unsubscriptions)
    {
        // The state is set before the handler goes in, so a report that arrives at once finds the
        // thread to compare with and counters at zero.
        s_mainThread = QThread::currentThread();
        s_expected = unsubscriptions;
        s_seen = 0;
        s_held = false;
        s_armed = true;
        s_previous = qInstallMessageHandler(handle);
    }
    // Disarmed first, so a report that comes while the handler is being taken out is passed on
    // without a hold. The state is static, so a report still waiting in handle() can finish after
    // this object is gone.
    ~ReconnectHold()
    {
        s_armed = false;
        qInstallMessageHandler(s_previous);
    }
    // Set before the wait begins, so a test that sees true can start its sign-out knowing that the
    // report is under way.
    static bool networkThreadHeld() { return s_held; }

private:
    // Qt calls this on whichever thread logs. The test thread only counts here and is not held up,
    // because its progress is what ends the wait on the other thread.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (QThread::currentThread() == s_mainThread) {
            if (message.startsWith(QLatin1String("unsubscribe:")))
                ++s_seen;
        } else if (message.contains(QLatin1String("connectStatus connection is"))
                   && message.endsWith(QLatin1String("true")) && s_armed.exchange(false)) {
            // The exchange in the condition lets a single report in here, even if two threads log
            // a matching line at the same moment. Later reports run on without a hold.
            s_held = true;
            // With 5 expected unsubscriptions the loop ends when the fifth line has been counted,
            // or at the deadline if the sign-out logs fewer.
            QDeadlineTimer deadline(Timeout);
            while (s_seen < s_expected && !deadline.hasExpired())
                QThread::msleep(1);
            // Lets the sign-out go on to end the client while this report is still under way.
            QThread::msleep(300);
        }
        // A held line is passed on only after the wait. Until then the logging call does not
        // return, and that is what keeps the code reporting the connection at its start.
        s_previous.load()(type, context, message);
    }

    // Read by the network thread's reports while the test thread installs and removes the handler.
    static inline std::atomic<QtMessageHandler> s_previous {nullptr};
    // Used only for comparison with the current thread; the object itself is not accessed.
    static inline std::atomic<QThread *> s_mainThread {nullptr};
    static inline std::atomic<int> s_expected {0};
    static inline std::atomic<int> s_seen {0};
    static inline std::atomic<bool> s_armed {false};
    static inline std::atomic<bool> s_held {false};
};

// Keeps every warning, from whichever thread, while it exists.
class WarningLog
{
public:
    // The lock covers both the installation and the storing of the earlier handler. A message
    // logged by another thread in between waits in handle() until m_previous is set.
    WarningLog()
    {
        std::lock_guard<std::mutex> lock(s_currentMutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        // Under the lock, so that a report still under way on another thread ends before the
        // object goes.
        std::lock_guard<std::mutex> lock(s_currentMutex);
        qInstallMessageHandler(m_previous);
        // A call that entered handle() before the handler was replaced, but gets the lock after
        // this, finds null and returns without touching the object. Its text is dropped.
        s_current = nullptr;
    }
    bool contains(const QString &part) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QString &line : m_lines)
            if (line.contains(part))
                return true;
        return false;
    }
    // Returns a copy, so the caller can walk through it while other threads go on adding warnings.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // Takes two locks in a fixed order: s_currentMutex keeps the object in place, then m_mutex
    // guards its lines. The reading methods take m_mutex alone, so the order is not reversed
    // anywhere and the two cannot block each other.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> current(s_currentMutex);
            if (!s_current)
                return;
            // Only warnings are stored. Critical messages go on to the earlier handler without
            // being kept, and debug messages are neither kept nor passed on.
            if (type == QtWarningMsg) {
                std::lock_guard<std::mutex> lock(s_current->m_mutex);
                s_current->m_lines.append(text);
            }
            // Copied while the lock keeps the object in place, because the call below runs without
            // the lock and the object may be gone by then.
            previous = s_current->m_previous;
        }
        // Outside the lock: a handler before this one may wait for the test thread to log.
        if (previous && type != QtDebugMsg)
            previous(type, context, text);
    }

    // Static because Qt takes a plain function as its handler, which gets no pointer to an object.
    // As s_current names a single log, two logs must not exist at the same time.
    static std::mutex s_currentMutex;
    static WarningLog *s_current;
    QtMessageHandler m_previous = nullptr;
    // Mutable so that the const reading methods can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
std::mutex WarningLog::s_currentMutex;
WarningLog *WarningLog::s_current = nullptr;

// A clear envelope around a JSON text given as it stands (so it can name a member twice).
QByteArray clearEnvelope(const QByteArray &json)
{
    // The first letter tells how the rest is written: after "a" comes plain JSON, while the
    // enciphered row of droppedPublications_data() puts "A" in front of its cipher text.
    return "a" + json;
}

// Lets the client's own message class write the envelope. A test can thus place any body text,
// such as JSON that repeats a name, inside an envelope that is itself well formed.
QByteArray enveloped(const QString &from, const QString &body)
{
    MQTTMessage message(nullptr, true);
    message.fromText(from, QString(), body, MediaInfo::MESSAGE_COMMAND, 9999, MESSAGE_BODY_INIT, QString(), QString());
    return QByteArray::fromStdString(message.payload);
}

// operatorBy can hold more than an id: kick() passes a compact JSON object as text, so the room's
// JSON then contains a second JSON document inside a string.
QString roomJson(const QString &jid, const QString &operatorBy = QString())
{
    Room room;
    room.jid = jid.toStdString();
    room.name = "n";
    room.operatorBy = operatorBy.toStdString();
    return QString::fromStdString(room.toString());
}
} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() before each test
// and each data row. The shared broker and capture client live through the whole run, while
// sessions and recorders belong to a single test.
class TestImSession : public QObject
{
    Q_OBJECT

private:
    // Declared before m_capture, so that even without cleanupTestCase() the capture client is
    // destroyed first, while its broker still runs.
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<Capture> m_capture;
    // Numbers device ids as well as marker and reading-level uuids. A test that derives the device
    // id from it has to do so before the next increment, which syncWith() also makes.
    int m_serial = 0;

    // Signs the user in and returns a session that is ready to receive. The session gets the
    // recorder's address for both of its callback parameters, so callers declare the recorder
    // first and it is destroyed last. The level is the reading level the session registers with.
    std::unique_ptr<MessagePrivate> online(Recorder &recorder, const QString &user, int level = 3)
    {
        std::unique_ptr<MessagePrivate> session(
            new MessagePrivate(&recorder, &recorder, "dev" + std::to_string(++m_serial), "test"));
        session->registerToServer(m_broker->host(), m_broker->port(), user, QStringLiteral("secret"), level, Domain,
                                  QString());
        const QString jid = user + QLatin1Char('@') + Domain;
        // APP_STARTUP comes after the subscriptions, so once it is seen the session hears its topics.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(recorder.connectedCount > 0, Timeout); }();
        // The QTRY macros leave their function with a plain return, which a function returning a
        // pointer does not allow, hence the lambdas. A timeout marks the test as failed but leaves
        // only the lambda, so the session is returned all the same.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                m_capture->indexOf(QStringLiteral("m/i/%1/d").arg(systemJid()), QStringLiteral("APP_STARTUP")) >= 0,
                Timeout);
        }();
        Q_UNUSED(jid)
        return session;
    }

    // Everything published before the marker has been handled by the session once its chat arrives.
    void syncWith(Recorder &recorder, const QString &jid)
    {
        const QString uuid = QStringLiteral("marker-%1").arg(++m_serial);
        // The marker is sent by the same capture client as the publications under test, so it
        // comes after them. It is a delivered message itself and adds one to messageList(), which
        // callers that count messages have to allow for.
        m_capture->publishAs(QStringLiteral("peer@d"), QStringLiteral("m/i/%1/n").arg(jid), QStringLiteral("x"), 9999,
                             1, 1, uuid);
        // A timeout returns from this helper only; the calling test runs on, already marked as
        // failed.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.messageWithUuid(uuid), Timeout);
    }

private slots:
    void initTestCase()
    {
        MosquittoBroker::Options options;
        // The tests that look for subscriptions with waitForLog() depend on this option.
        options.logSubscriptions = true;
        m_broker.reset(new MosquittoBroker(options));
        QVERIFY(m_broker->start());
        m_capture.reset(new Capture("capture"));
        QVERIFY(m_capture->start(*m_broker));
    }

    void cleanupTestCase()
    {
        // The client goes before the broker it is connected to.
        m_capture.reset();
        m_broker.reset();
    }

    // Without this, first() and indexOf() could find publications of an earlier test, and online()
    // would take an old APP_STARTUP for that of its new session.
    void init() { m_capture->clear(); }

    void connectSubscribesAsksRoomsAndAnnounces()
    {
        Recorder recorder;
        m_broker->clearLog();
        auto session = online(recorder, QStringLiteral("1000"));
        const QString jid = QStringLiteral("1000@d");
        // The client id is the address followed by the device id. For serial 1 it is 1000@d@dev1,
        // and the log lines sought below start with it, followed by the QoS and the topic.
        const QString client = jid + QStringLiteral("@dev") + QString::number(m_serial);
        for (const std::string &topic : chatwire::MqttMesaageProtocol::getRecieveTopic(jid.toStdString()))
            // At QoS 1: a message is acknowledged only right before it is handed over.
            QVERIFY2(m_broker->waitForLog(client + QStringLiteral(" 1 ") + QString::fromStdString(topic), Timeout),
                     topic.c_str());

        const int refresh = m_capture->indexOf(QStringLiteral("s/g/c/%1/f").arg(systemJid()));
        const int startup
            = m_capture->indexOf(QStringLiteral("m/i/%1/d").arg(systemJid()), QStringLiteral("APP_STARTUP"));
        // A negative index means not found and would pass the order check that follows, hence the
        // separate test.
        QVERIFY(refresh >= 0);
        QVERIFY(refresh < startup);
        const Publication request = m_capture->seen().at(refresh);
        QCOMPARE(request.body, QStringLiteral("empty_message"));
        QCOMPARE(request.from, jid);
        QCOMPARE(request.messageType, 16);
        QCOMPARE(request.level, 9999);
        const QJsonObject presence = QJsonDocument::fromJson(m_capture->seen().at(startup).body.toUtf8()).object();
        // Type 1 announces a session that comes online; the last will carries type 0.
        QCOMPARE(presence.value("type").toInt(), 1);
        QCOMPARE(presence.value("device_id").toString(), QStringLiteral("dev%1").arg(m_serial));

        // A lost connection is reported and publishes nothing.
        m_capture->clear();
        // Called directly while the broker connection is still up, so listFriends() can still
        // publish. Its request serves as the marker: anything published by connectStatus(false)
        // would stand before it and make the count 2.
        session->connectStatus(false);
        QCOMPARE(recorder.disconnectedCount.load(), 1);
        QVERIFY(session->listFriends(1, 1, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->seen().isEmpty(), Timeout);
        QCOMPARE(m_capture->seen().size(), 1);
        QCOMPARE(m_capture->seen().first().topic, QStringLiteral("s/f/c/%1/l").arg(systemJid()));
    }

    void lastWillWhenTheClientDies()
    {
        // A separate process is needed because the broker publishes a last will only when a client
        // vanishes without a DISCONNECT, and killing this process would end the test as well.
        QProcess helper;
        helper.start(QStringLiteral(IMSESSION_HELPER_BIN),
                     {m_broker->host(), QString::number(m_broker->port()), QStringLiteral("2000"), Domain});
        QVERIFY(helper.waitForStarted(Timeout));
        QByteArray output;
        // The output is collected over the polls, so "connected" is found even when it arrives
        // split between two reads.
        QTRY_VERIFY2_WITH_TIMEOUT((output += helper.readAllStandardOutput()).contains("connected"),
                                  helper.readAllStandardError().constData(), Timeout);
        helper.kill(); // SIGKILL: no APP_QUIT, no DISCONNECT
        QVERIFY(helper.waitForFinished(Timeout));
        const QString presence = QStringLiteral("m/i/%1/d").arg(systemJid());
        // Sessions of other tests use the same presence topic, so sender and body are both
        // checked. A default Publication, with its empty topic, means that the will has not come
        // yet.
        auto willOf2000 = [&] {
            for (const Publication &p : m_capture->on(presence))
                if (p.from == QStringLiteral("2000@d") && p.body.contains(QStringLiteral("NETWORK_DISCONNECTED")))
                    return p;
            return Publication();
        };
        // The broker first has to notice that the connection is dead, so this wait is longer than
        // for an ordinary exchange.
        QTRY_VERIFY_WITH_TIMEOUT(!willOf2000().topic.isEmpty(), 30000);
        const QJsonObject will = QJsonDocument::fromJson(willOf2000().body.toUtf8()).object();
        QCOMPARE(will.value("text").toString(), QStringLiteral("NETWORK_DISCONNECTED"));
        QCOMPARE(will.value("type").toInt(), 0);
    }

    // Signing out again is allowed and returns true both times, while sending after it is refused.
    // Destroying the library gives the session one more occasion to say APP_QUIT, and the count of
    // 1 covers that too.
    void leavingTwiceSaysGoodbyeOnce()
    {
        Recorder recorder;
        std::unique_ptr<Message_lib> lib(new Message_lib(&recorder, &recorder, "devleave", "test"));
        lib->registerToImServer(m_broker->host(), m_broker->port(), QStringLiteral("3000"), QStringLiteral("pw"), 3,
                                Domain, QString());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.connectedCount > 0, Timeout);
        QVERIFY(lib->unRegisterToImServer());
        QVERIFY(lib->unRegisterToImServer());
        QVERIFY(!lib->sendTextMessageTo(QString(), QStringLiteral("1"), 3, QStringLiteral("late"), MESSAGE_BODY_TEXT,
                                        false, QStringLiteral("u-late"), QString()));
        lib.reset();
        // Anything the session might still send would arrive before this.
        m_capture->publishRaw(QStringLiteral("end/leave"), "x");
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(QStringLiteral("end/leave")).isEmpty(), Timeout);
        const QString presence = QStringLiteral("m/i/%1/d").arg(systemJid());
        int quits = 0;
        for (const Publication &p : m_capture->on(presence))
            quits += p.body.contains(QStringLiteral("APP_QUIT")) ? 1 : 0;
        QCOMPARE(quits, 1);
        for (const Publication &p : m_capture->seen())
            QVERIFY2(!p.uuid.startsWith(QStringLiteral("u-late")), qPrintable(p.topic));
    }

    // A message is readable when the reader's level number is not greater than the message's: 3
    // against 3 passes, 4 against 3 does not, and 9999 lies above both readers.
    void readingLevel_data()
    {
        QTest::addColumn<int>("messageLevel");
        QTest::addColumn<int>("readerLevel");
        QTest::addColumn<bool>("canView");
        QTest::newRow("open to all, reader 3") << 9999 << 3 << true;
        QTest::newRow("open to all, reader 4") << 9999 << 4 << true;
        QTest::newRow("level 3, reader 3") << 3 << 3 << true;
        QTest::newRow("level 3, reader 4") << 3 << 4 << false;
    }

    void readingLevel()
    {
        QFETCH(int, messageLevel);
        QFETCH(int, readerLevel);
        QFETCH(bool, canView);
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("4000"), readerLevel);
        const QString uuid = QStringLiteral("level-%1").arg(++m_serial);
        m_capture->publishAs(QStringLiteral("peer@d"), QStringLiteral("m/i/4000@d/n"), QStringLiteral("secret text"),
                             messageLevel, 1, 1, uuid);
        // A message the reader may not see is still delivered under its uuid, but with canView
        // false and UnreadableBody in place of its text.
        Received received;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.messageWithUuid(uuid, &received), Timeout);
        QCOMPARE(received.canView, canView);
        QCOMPARE(received.body,
                 canView ? QStringLiteral("secret text") : QString::fromUtf8(MessagePrivate::UnreadableBody));
    }

    // The notice is sent to 5001 at level 5, yet it goes out on the shared topic with level 9999,
    // so the sender's level does not limit who can read it. The receiver survives in the envelope,
    // completed to 5001@d.
    void noticeToAllAndBroadcastTopic()
    {
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("5000"), 5);
        QVERIFY(session->sendTextMessageTo(QString(), QStringLiteral("5001"), 5, QStringLiteral("hello all"),
                                           MESSAGE_BODY_NOTICE_ALL, false, QStringLiteral("n1"), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(QStringLiteral("m/ntc/")).isEmpty(), Timeout);
        const Publication notice = m_capture->on(QStringLiteral("m/ntc/")).first();
        QCOMPARE(notice.level, 9999);
        QCOMPARE(notice.bodyType, 7);
        QCOMPARE(notice.to, QStringLiteral("5001@d"));
        // The session hears its own notice, readable whatever its level.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.messageWithUuid(QStringLiteral("n1")), Timeout);

        // A notice that is not an envelope is dropped, not delivered empty.
        const int before = recorder.messageList().size();
        m_capture->publishRaw(QStringLiteral("m/ntc/"), "not an envelope");
        syncWith(recorder, QStringLiteral("5000@d"));
        // The one extra message is the marker of syncWith(); a malformed notice delivered empty
        // would make it two.
        QCOMPARE(recorder.messageList().size(), before + 1);
    }

    // The call names 1001 and 1002 only, and the session adds its own user, so three members are
    // published. Each is keyed by the full address and named by the part before the @, which gives
    // 1000@d=1000.
    void createRoomAddsOwnUser()
    {
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("1000"));
        QVERIFY(session->createMucRoom(QStringLiteral("r1"), QStringLiteral("Team"), QStringLiteral("1001,1002"),
                                       ROOM_TYPE(2)));
        const QString topic = QStringLiteral("s/g/c/%1/c").arg(systemJid());
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(topic).isEmpty(), Timeout);
        Room room;
        room.fromJson(QJsonDocument::fromJson(m_capture->on(topic).first().body.toUtf8()).object());
        QCOMPARE(QString::fromStdString(room.jid), QStringLiteral("r1@d"));
        QCOMPARE(room.type, 2);
        QStringList members;
        for (const auto &entry : room.members)
            members << QString::fromStdString(entry.first + "=" + entry.second->name);
        QCOMPARE(members, QStringList({"1000@d=1000", "1001@d=1001", "1002@d=1002"}));

        // The change carries the type as the string "3", not as a JSON number, and the room id r1
        // completed to r1@d.
        QVERIFY(session->modifyRoomType(QStringLiteral("r1"), ROOM_TYPE(3)));
        const QString typeTopic = QStringLiteral("s/g/c/%1/m").arg(systemJid());
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(typeTopic).isEmpty(), Timeout);
        const QJsonObject body = QJsonDocument::fromJson(m_capture->on(typeTopic).first().body.toUtf8()).object();
        QCOMPARE(body.value("room_type").toString(), QStringLiteral("3"));
        QCOMPARE(body.value("room_id").toString(), QStringLiteral("r1@d"));
    }

    // The session's user is 100, and ids are compared whole: 1000 merely begins with 100 and does
    // not count, while 100 as second entry and 100@d both do. A user who is the operator of the
    // kick leaves the room but gets no notice.
    void kick_data()
    {
        QTest::addColumn<QString>("kicked");
        QTest::addColumn<QString>("operatorId");
        QTest::addColumn<bool>("selfKicked");
        QTest::addColumn<bool>("notice");
        QTest::newRow("another user with a longer id") << "1000"
                                                       << "2" << false << false;
        QTest::newRow("kicked by another") << "1001,100"
                                           << "2" << true << true;
        QTest::newRow("kicked by self") << "100"
                                        << "100" << true << false;
        QTest::newRow("full id") << "7,100@d"
                                 << "2" << true << true;
    }

    void kick()
    {
        QFETCH(QString, kicked);
        QFETCH(QString, operatorId);
        QFETCH(bool, selfKicked);
        QFETCH(bool, notice);
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("100"));
        // The room is joined first, so that there is an entry for the kick to remove.
        session->subscribe_message_group({"k1@d"});
        // Who was kicked, and by whom, travels as JSON text in the room's operatorBy member.
        QJsonObject kick {{"memberID", kicked}, {"operatorBy", operatorId}};
        m_capture->publishAs(
            systemJid(), QStringLiteral("s/g/i/100@d/r/k"),
            roomJson(QStringLiteral("k1@d"), QString::fromUtf8(QJsonDocument(kick).toJson(QJsonDocument::Compact))));
        syncWith(recorder, QStringLiteral("100@d"));
        // The room change is reported once in each row, also when the kick concerns somebody else.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.eventCount(QStringLiteral("room:k1@d:13")), 1, Timeout);
        QCOMPARE(session->subscribedRooms().contains("k1@d"), !selfKicked);
        int notices = 0;
        // The notice of a kick comes in the name of the room, so the sender check passes over the
        // marker, which comes from peer@d.
        for (const Received &m : recorder.messageList()) {
            if (m.from != QStringLiteral("k1@d"))
                continue;
            ++notices;
            QCOMPARE(m.bodyType, 9);
            QCOMPARE(m.messageType, 4);
            QVERIFY(m.canView);
        }
        QCOMPARE(notices, notice ? 1 : 0);
    }

    void roomListAndRoomThreads()
    {
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("6000"));
        // Each entry of the array is an object with one member named by the room's address, as in
        // {"a1@d": {...}}.
        QJsonArray rooms;
        for (const QString &jid : {QStringLiteral("a1@d"), QStringLiteral("a2@d"), QStringLiteral("a3@d")})
            rooms.append(QJsonObject {{jid, QJsonDocument::fromJson(roomJson(jid).toUtf8()).object()}});
        const QString list
            = QString::fromUtf8(QJsonDocument(QJsonObject {{"jid", "6000@d"}, {"name", "x"}, {"rooms", rooms}})
                                    .toJson(QJsonDocument::Compact));

        // A room list from anybody but the system account changes nothing.
        m_capture->publishAs(QStringLiteral("intruder@d"), QStringLiteral("s/g/i/6000@d/r/f"), list);
        syncWith(recorder, QStringLiteral("6000@d"));
        QVERIFY(session->subscribedRooms().isEmpty());

        // Emptied here so that the subscriptions found below were made for the accepted list.
        m_broker->clearLog();
        m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/6000@d/r/f"), list);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.eventCount(QStringLiteral("refresh:")), 1, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(session->subscribedRooms().size(), 3, Timeout);
        for (const QString &jid : {QStringLiteral("a1@d"), QStringLiteral("a2@d"), QStringLiteral("a3@d")})
            QVERIFY(m_broker->waitForLog(QStringLiteral(" 1 m/i/%1/#").arg(jid), Timeout));
        // The same list again (a reconnect) keeps one entry per room.
        m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/6000@d/r/f"), list);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.eventCount(QStringLiteral("refresh:")), 2, Timeout);
        syncWith(recorder, QStringLiteral("6000@d"));
        QCOMPARE(session->subscribedRooms().size(), 3);

        // A created room: its change on the room worker, its notice on the network thread.
        m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/6000@d/r/c"), roomJson(QStringLiteral("c1@d")));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.eventCount(QStringLiteral("room:c1@d:10")), 1, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(session->subscribedRooms().contains("c1@d"), Timeout);
        // The thread sets are read directly, so the recorder's mutex is held. Being the last
        // local, the lock is released before the session is destroyed, when a callback could still
        // need the mutex.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(!recorder.roomThreads.isEmpty());
        QVERIFY(!recorder.roomThreads.intersects(recorder.networkThreads));
    }

    // A sign-out while room changes wait: the network thread hands each change over and waits until
    // it is reported (it is acknowledged only then), so the later ones are still unread when the
    // sign-out comes. The report under way ends, none starts after the sign-out.
    void signingOutWithRoomWorkPending()
    {
        Recorder recorder;
        // The first report is held until the sign-out has begun, so work is still pending then however
        // slowly this machine runs; the later ones take their time.
        const QString presence = QStringLiteral("m/i/%1/d").arg(systemJid());
        // Set before online(), since the recorder is in use by other threads from then on. The
        // sender check keeps the farewell of another session from ending the hold.
        recorder.holdRoomUntil = [this, presence] {
            for (const Publication &p : m_capture->on(presence))
                if (p.from == QLatin1String("7000@d") && p.body.contains(QLatin1String("APP_QUIT")))
                    return true;
            return false;
        };
        // At 200 ms a report, the twenty changes would need about 4 seconds in all, so plenty are
        // left when the hold ends.
        recorder.slowRoomMs = 200;
        auto session = online(recorder, QStringLiteral("7000"));
        for (int i = 0; i < 20; ++i)
            m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/7000@d/r/s"),
                                 roomJson(QStringLiteral("s%1@d").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.roomCallsStarted.load(), 1, Timeout);
        // The APP_QUIT of this call is what holdRoomUntil waits for, so the held report can end
        // while the call is running.
        session->disconnectToIMServer();
        recorder.signedOut = true;
        // Counted once the sign-out has returned. Finding the same number after the session is
        // destroyed shows that its destructor does not work off the remaining changes.
        const int reported = recorder.eventCount(QStringLiteral("room:"));
        QVERIFY(reported < 20);
        session.reset();
        QCOMPARE(recorder.eventCount(QStringLiteral("room:")), reported);
        QCOMPARE(recorder.roomCallsAfterSignOut.load(), 0);
    }

    // A broker that comes back while the user signs out: the reconnection's report meets a session
    // that has let go, and neither touches the ended client nor reports itself.
    void signOutRacingABrokerReconnect()
    {
        // The test needs its own broker, since a restart of the shared one would cut off the
        // capture client.
        MosquittoBroker broker;
        QVERIFY(broker.start());
        // The session joins no rooms, so its sign-out has one unsubscription for each receive
        // topic, and that is the number the hold has to count. The address given here serves only
        // to get the length of the list.
        const int topics = int(chatwire::MqttMesaageProtocol::getRecieveTopic("u@d").size());
        for (int round = 0; round < 3; ++round) {
            Recorder recorder;
            MessagePrivate session(&recorder, &recorder, "race" + std::to_string(round), "test");
            session.registerToServer(broker.host(), broker.port(), QStringLiteral("9100"), QStringLiteral("pw"), 3,
                                     Domain, QString());
            QTRY_COMPARE_WITH_TIMEOUT(recorder.connectedCount.load(), 1, Timeout);
            {
                ReconnectHold hold(topics);
                QVERIFY(broker.restart());
                // The session has to notice the lost broker and reconnect by itself before there
                // is a report to hold, hence the longer limit.
                QTRY_VERIFY_WITH_TIMEOUT(ReconnectHold::networkThreadHeld(), 30000);
                QVERIFY(session.disconnectToIMServer());
            }
            // The 1 is the first connection. The held reconnection adds nothing, because the
            // session was signed out before the report could reach the recorder.
            QCOMPARE(recorder.connectedCount.load(), 1);
        }
    }

    void brokerTlsAndLogin_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right password") << true << "right-pw" << true;
        QTest::newRow("wrong password") << true << "wrong-pw" << false;
        QTest::newRow("untrusted certificate") << false << "right-pw" << false;
    }

    // With a CA named for the broker the session speaks TLS and logs in with its address.
    void brokerTlsAndLogin()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, password);
        QFETCH(bool, connects);
        // A session gets through only if it speaks TLS, accepts the broker's certificate and sends
        // the right login. Each failing row breaks just one of these.
        MosquittoBroker::Options options;
        options.tls = true;
        options.requirePassword = true;
        // The broker expects the full address, while the session is given 9200 and adds the domain
        // itself.
        options.user = QStringLiteral("9200@d");
        options.password = QStringLiteral("right-pw");
        MosquittoBroker broker(options);
        QVERIFY(broker.start());
        // A second set of certificates, whose CA did not sign the broker's, for the row in which
        // the session must refuse the broker.
        TestCertificates stranger;
        QVERIFY(stranger.create());

        Recorder recorder;
        MessagePrivate session(&recorder, &recorder, "tls", "test");
        session.setBrokerCaFile(trusted ? broker.caFile() : stranger.caFile());
        // True in all three rows, because it only starts the connection. A refusal by either side
        // shows later, through disconnectedCount.
        QVERIFY(session.registerToServer(broker.host(), broker.port(), QStringLiteral("9200"), password, 3, Domain,
                                         QString()));
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(recorder.connectedCount > 0, TlsConnectTimeout);
            // The first log entry holds the client id, made of the address and the device id
            // "tls"; the second holds the login's user name.
            QVERIFY(broker.waitForLog(QStringLiteral("as 9200@d@tls"), Timeout));
            QVERIFY(broker.waitForLog(QStringLiteral("u'9200@d'"), Timeout));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(recorder.disconnectedCount > 0, TlsConnectTimeout);
            QCOMPARE(recorder.connectedCount.load(), 0);
        }
        session.disconnectToIMServer();
        // Compared once more after the sign-out, so that a connection reported since the checks
        // above is noticed too.
        QCOMPARE(recorder.connectedCount.load(), connects ? 1 : 0);
    }

    void brokerCaFileSetting()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("installConfig.ini"));
        // A settings file that does not exist gives an empty path, and so does one without the
        // key.
        QCOMPARE(MessagePrivate::brokerCaFileFromSettingsFile(file), QString());
        {
            // The inner scope destroys the QSettings object, which writes its values to the file
            // before the next check reads it.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("IM_SYSTEM_ACCOUNT"), QStringLiteral("sys@d"));
        }
        QCOMPARE(MessagePrivate::brokerCaFileFromSettingsFile(file), QString());
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("IM_BROKER_CA_FILE"), QStringLiteral("certs/broker-ca.pem"));
        }
        // A relative entry is resolved against the folder of the settings file, not against the
        // working directory.
        QCOMPARE(MessagePrivate::brokerCaFileFromSettingsFile(file),
                 dir.filePath(QStringLiteral("certs/broker-ca.pem")));

        // A CA file that cannot be read is no reason to fall back to the clear: nothing connects.
        Recorder recorder;
        MessagePrivate session(&recorder, &recorder, "noca", "test");
        session.setBrokerCaFile(dir.filePath(QStringLiteral("certs/broker-ca.pem")));
        // The certs folder is not created, so the path names no file, while the shared broker is
        // up and could be reached. ignoreMessage() also fails the test if the expected warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CA file cannot be used"));
        QVERIFY(!session.registerToServer(m_broker->host(), m_broker->port(), QStringLiteral("9300"),
                                          QStringLiteral("pw"), 3, Domain, QString()));
    }

    void friendsAndRemoteDesktop()
    {
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("8000"));
        Message_lib *none = nullptr;
        Q_UNUSED(none)
        QVERIFY(session->delFriend(QString(), QStringLiteral("8001"), QStringLiteral("nothing")));
        // The first argument does not become the sender: the envelope carries the session's own
        // address. This request goes to the system account and names 8002@d as receiver, whereas
        // delFriend() publishes on the friend's own topic.
        QVERIFY(session->setFriendPropoties(QStringLiteral("ignored"), QStringLiteral("8002"), QStringLiteral("{}")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(QStringLiteral("s/f/c/8001@d/d")).isEmpty(), Timeout);
        QCOMPARE(m_capture->on(QStringLiteral("s/f/c/8001@d/d")).first().body, QStringLiteral("nothing"));
        const QString props = QStringLiteral("s/f/c/%1/s").arg(systemJid());
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(props).isEmpty(), Timeout);
        QCOMPARE(m_capture->on(props).first().to, QStringLiteral("8002@d"));
        QCOMPARE(m_capture->on(props).first().from, QStringLiteral("8000@d"));

        // Received: each kind reaches its own callback with the body unchanged.
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/f/c/8000@d/a"), QStringLiteral("hi"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/f/i/8000@d/a"), QStringLiteral("ok"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/f/c/8000@d/s"), QStringLiteral("props"));
        // A friend list counts only when it comes from the system account, so this one gives no
        // event and the next one does.
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/f/i/8000@d/l"), QStringLiteral("forged"));
        m_capture->publishAs(systemJid(), QStringLiteral("s/f/i/8000@d/l"), QStringLiteral("[1,2]"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/r/c/8000@d/c"), QStringLiteral("c1"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/r/c/8000@d/b"), QStringLiteral("b1"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/r/i/8000@d/c"), QStringLiteral("c2"));
        m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/r/i/8000@d/b"), QStringLiteral("b2"));
        syncWith(recorder, QStringLiteral("8000@d"));
        // Nine publications give seven events, in the order they were sent. The property change
        // and the list from p@d leave no entry, and the answer "ok" is reported as 1.
        QCOMPARE(recorder.eventList(),
                 QStringList({"friendRequest:p@d:hi", "friendResult:p@d:1", "friendList:[1,2]", "rdControlRequest:c1",
                              "rdBeControlRequest:b1", "rdControlResponse:c2", "rdBeControlResponse:b2"}));
    }

    void twoSessionsExchangeMessages()
    {
        Recorder alice, bob;
        std::unique_ptr<Message_lib> a(new Message_lib(&alice, &alice, "dev-a", "a"));
        std::unique_ptr<Message_lib> b(new Message_lib(&bob, &bob, "dev-b", "b"));
        a->registerToImServer(m_broker->host(), m_broker->port(), QStringLiteral("9001"), QString(), 3, Domain,
                              QString());
        b->registerToImServer(m_broker->host(), m_broker->port(), QStringLiteral("9002"), QString(), 3, Domain,
                              QString());
        QTRY_VERIFY_WITH_TIMEOUT(alice.connectedCount > 0 && bob.connectedCount > 0, Timeout);
        // A session announces itself after subscribing, so the test waits for both announcements
        // before the first message is sent.
        QTRY_VERIFY_WITH_TIMEOUT(m_capture->on(QStringLiteral("m/i/%1/d").arg(systemJid())).size() >= 2, Timeout);

        // The receiver is given as a bare id here and as a full address in the reply; both reach
        // the right session.
        QVERIFY(a->sendTextMessageTo(QString(), QStringLiteral("9002"), 3, QStringLiteral("hello bob"),
                                     MESSAGE_BODY_TEXT, false, QStringLiteral("ab-1"), QStringLiteral("t1")));
        Received atBob;
        QTRY_VERIFY_WITH_TIMEOUT(bob.messageWithUuid(QStringLiteral("ab-1"), &atBob), Timeout);
        QCOMPARE(atBob.from, QStringLiteral("9001@d"));
        QCOMPARE(atBob.body, QStringLiteral("hello bob"));
        QCOMPARE(atBob.messageType, 1);

        QVERIFY(b->sendTextMessageTo(QString(), QStringLiteral("9001@d"), 3, QStringLiteral("hello alice"),
                                     MESSAGE_BODY_TEXT, false, QStringLiteral("ba-1"), QStringLiteral("t2")));
        Received atAlice;
        QTRY_VERIFY_WITH_TIMEOUT(alice.messageWithUuid(QStringLiteral("ba-1"), &atAlice), Timeout);
        QCOMPARE(atAlice.body, QStringLiteral("hello alice"));

        // Bob reads Alice's message; the server (played here) tells Alice.
        QVERIFY(b->modifyMessageStatus(QStringLiteral("ab-1"), MSG_READED));
        const QString statusTopic = QStringLiteral("m/i/%1/m").arg(systemJid());
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->on(statusTopic).isEmpty(), Timeout);
        const QJsonObject change = QJsonDocument::fromJson(m_capture->on(statusTopic).first().body.toUtf8()).object();
        QCOMPARE(change.value("uuid").toString(), QStringLiteral("ab-1"));
        QCOMPARE(change.value("status").toInt(), 1);
        // The relay repeats the uuid and status and adds who made the change, which Alice's
        // recorder shows as status:9002@d:ab-1:1.
        QJsonObject relay {{"uuid", "ab-1"}, {"modifier", "9002@d"}, {"status", change.value("status")}};
        m_capture->publishAs(systemJid(), QStringLiteral("m/i/9001@d/c"),
                             QString::fromUtf8(QJsonDocument(relay).toJson(QJsonDocument::Compact)));
        QTRY_COMPARE_WITH_TIMEOUT(alice.eventCount(QStringLiteral("status:9002@d:ab-1:1")), 1, Timeout);
    }

    // Every publication that is not passed on leaves a warning with its topic and length, and the
    // session goes on receiving. Names given twice are refused wherever they stand, before Qt reads
    // them (under the sanitizers Qt's leak of the first row's array fails the run otherwise).
    void droppedPublications_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("reason");

        // Builds ["0","1",...,"999"], with no comma before the first element. The finished array
        // then stands under "x" twice in the same object.
        QByteArray bigArray = "[";
        for (int i = 0; i < 1000; ++i)
            bigArray += (i ? ",\"" : "\"") + QByteArray::number(i) + "\"";
        bigArray += "]";
        const QByteArray duplicateTop = "{\"k\":\"dup-1\",\"b\":\"hi\",\"x\":" + bigArray + ",\"x\":" + bigArray + "}";
        const QString system = systemJid();

        QTest::newRow("duplicate at the top level, broadcast")
            << "m/ntc/" << clearEnvelope(duplicateTop) << "twice";
        // Enciphered with the first key of the list, so the repeated name can be seen only after
        // deciphering.
        QTest::newRow("duplicate at the top level, enciphered chat")
            << "m/i/4100@d/n"
            << "A" + KvrCrypt(chatwire::EnvelopeKeys::keyList()[0]).encryptToString(duplicateTop).toLatin1()
            << "twice";
        QTest::newRow("duplicate inside an object body")
            << "m/i/4100@d/n" << clearEnvelope("{\"k\":\"dup-3\",\"b\":{\"a\":[1],\"a\":[2]}}") << "twice";
        // From here on the repeated name sits in a body that is a string with JSON of its own, so
        // it comes to light only when that inner text is examined.
        QTest::newRow("duplicate inside a status body")
            << "m/i/4100@d/c"
            << enveloped(QStringLiteral("p@d"), QStringLiteral("{\"uuid\":\"u1\",\"uuid\":[1],\"status\":1}"))
            << "twice";
        // Sent as the system account, so that the repeated name and not the sender is what gets
        // the publication refused.
        QTest::newRow("duplicate inside a room member list")
            << "s/g/i/4100@d/r/i"
            << enveloped(system, QStringLiteral("{\"jid\":\"dr@d\",\"name\":\"n\",\"members\":[{\"m1@d\":"
                                                "{\"jid\":\"m1@d\",\"jid\":[\"m2@d\"],\"name\":\"m\"}}]}"))
            << "twice";
        QTest::newRow("duplicate inside a room list")
            << "s/g/i/4100@d/r/f"
            << enveloped(system, QStringLiteral("{\"jid\":\"4100@d\",\"rooms\":[{\"lr@d\":{\"jid\":\"lr@d\"},"
                                                "\"lr@d\":{\"jid\":\"lr@d\"}}]}"))
            << "twice";
        QTest::newRow("topic outside the grammar") << "m/i/4100@d/z" << enveloped("p@d", "x") << "grammar";
        // The topic has 11 + 65000 = 65011 bytes, which is under MQTT's limit of 65535, so it can
        // still be published.
        QTest::newRow("topic longer than the grammar's")
            << "m/i/4100@d/" + QString(65000, QLatin1Char('@')) << enveloped("p@d", "x") << "longer";
        QTest::newRow("no key letter") << "m/i/4100@d/n" << QByteArray("{\"k\":\"nk\"}") << "key letter";
        QTest::newRow("does not decipher") << "m/i/4100@d/n" << QByteArray("BAwIAAAA") << "decipher";
        // Correctly marked as clear and valid as JSON, but an array where the envelope has to be
        // an object.
        QTest::newRow("not an object") << "m/i/4100@d/n" << QByteArray("a[1,2]") << "object";
    }

    void droppedPublications()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, reason);

        // Created before the session and destroyed after it, so it also catches what the session's
        // threads log at the start and at the end.
        WarningLog warnings;
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("4100"));
        m_capture->publishRaw(topic, payload);
        syncWith(recorder, QStringLiteral("4100@d"));
        // The marker (and nothing from the refused publication) arrived.
        QCOMPARE(recorder.messageList().size(), 1);
        QVERIFY2(recorder.eventList().isEmpty(), qPrintable(recorder.eventList().join(QLatin1Char(' '))));
        QVERIFY(session->subscribedRooms().isEmpty());
        // For the payload a[1,2] this is "length 6": the key letter is counted as well.
        const QString expected = QStringLiteral("length %1").arg(payload.size());
        bool logged = false;
        // A single line has to hold all the parts. The first 40 characters cover the short topics
        // whole and leave room for a long one to be cut. Where a name is given twice, the
        // payload's length is not asked for.
        for (const QString &line : warnings.lines())
            logged = logged
                || (line.contains(topic.left(40)) && line.contains(reason)
                    && (line.contains(expected) || reason == QLatin1String("twice")));
        QVERIFY2(logged, qPrintable(warnings.lines().join(QLatin1Char('\n'))));
        // A long topic is not written out whole.
        for (const QString &line : warnings.lines())
            QVERIFY(line.size() < 1000);
    }

    // A uuid delivered once is not delivered again, whatever topic brings it.
    void repeatedUuidIsDroppedAndLogged()
    {
        WarningLog warnings;
        Recorder recorder;
        auto session = online(recorder, QStringLiteral("4200"));
        // Together with the notice below, four publications share one uuid over two topics, and
        // one delivery is expected.
        for (int i = 0; i < 3; ++i)
            m_capture->publishAs(QStringLiteral("peer@d"), QStringLiteral("m/i/4200@d/n"), QStringLiteral("once"), 9999,
                                 1, 1, QStringLiteral("same-uuid"));
        m_capture->publishAs(QStringLiteral("peer@d"), QStringLiteral("m/ntc/"), QStringLiteral("once"), 9999, 1, 7,
                             QStringLiteral("same-uuid"));
        syncWith(recorder, QStringLiteral("4200@d"));
        int deliveries = 0;
        for (const Received &m : recorder.messageList())
            deliveries += m.uuid == QStringLiteral("same-uuid") ? 1 : 0;
        QCOMPARE(deliveries, 1);
        QVERIFY(warnings.contains(QStringLiteral("repeated delivery")));
        // Commands carry no uuid and are never taken for repeats.
        for (int i = 0; i < 2; ++i)
            m_capture->publishAs(QStringLiteral("p@d"), QStringLiteral("s/r/c/4200@d/c"), QStringLiteral("c"));
        syncWith(recorder, QStringLiteral("4200@d"));
        QCOMPARE(recorder.eventCount(QStringLiteral("rdControlRequest:")), 2);
    }

    // A refusal leaves the contact as it was: the name is still "kept", although the refused text
    // gives "a" before the repeated member.
    void contactWithNameGivenTwiceIsRefused()
    {
        chatwire::ContactManager manager;
        chatwire::Contact contact;
        contact.name = "kept";
        QVERIFY(!manager.jsonToContact(contact, QStringLiteral("{\"name\":\"a\",\"phone\":[\"1\"],\"phone\":[\"2\"]}")));
        QCOMPARE(contact.name, std::string("kept"));
        // The phone is a single string filled from an array, and of the two numbers here the last
        // one stays.
        QVERIFY(manager.jsonToContact(contact, QStringLiteral("{\"name\":\"a\",\"phone\":[\"1\",\"2\"]}")));
        QCOMPARE(contact.phone, std::string("2"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included here, after the
// class.
FD_TEST_MAIN(TestImSession)
#include "tst_imsession.moc"
