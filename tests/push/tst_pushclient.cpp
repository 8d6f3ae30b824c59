#include "MosquittoBroker.h"
#include "TestEnvironment.h"
#include "pushclient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
constexpr int Timeout = 10000;

struct Event
{
    QByteArray kind; // "message", "more", "status" or "confirmed"
    QByteArray topic;
    QByteArray payload;
    int len = 0;
    int qos = 0;
    bool zeroAfterPayload = false;
    bool connected = false;
    std::thread::id thread;
};

// Records every callback with the thread it arrived on.
class Recorder : public PushEventReciever
{
public:
    void messgeRecieved(char *topic, char *payload) override
    {
        Event event;
        event.kind = "message";
        event.topic = topic;
        event.payload = payload;
        add(event);
    }
    void messgeRecievedMore(int, char *topic, void *payload, int len, int qos, bool) override
    {
        Event event;
        event.kind = "more";
        event.topic = topic;
        event.payload = QByteArray(static_cast<const char *>(payload), len);
        event.len = len;
        event.qos = qos;
        event.zeroAfterPayload = static_cast<const char *>(payload)[len] == 0;
        add(event);
    }
    void connectStatus(bool connected) override
    {
        Event event;
        event.kind = "status";
        event.connected = connected;
        add(event);
    }
    void publishConfirmed(const char *tag) override
    {
        Event event;
        event.kind = "confirmed";
        event.payload = tag;
        add(event);
    }
    QByteArrayList confirmed() const
    {
        QByteArrayList tags;
        for (const Event &event : events())
            if (event.kind == "confirmed")
                tags << event.payload;
        return tags;
    }

    QList<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const QByteArray &kind) const
    {
        int n = 0;
        for (const Event &event : events())
            n += event.kind == kind;
        return n;
    }
    QList<bool> statuses() const
    {
        QList<bool> list;
        for (const Event &event : events()) {
            if (event.kind == "status")
                list << event.connected;
        }
        return list;
    }
    bool lastStatusIs(bool connected) const
    {
        const QList<bool> list = statuses();
        return !list.isEmpty() && list.last() == connected;
    }

protected:
    void add(Event event)
    {
        event.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << event;
    }

    mutable std::mutex m_mutex;
    QList<Event> m_events;
};

// A recorder that stores each message slowly: its callback holds the receiving thread until the
// test lets the store end.
class SlowStore : public Recorder
{
public:
    void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override
    {
        std::unique_lock<std::mutex> lock(m_storeMutex);
        m_storing = true;
        m_storeEnds.wait(lock, [this] { return m_released; });
        m_storing = false;
        lock.unlock();
        Recorder::messgeRecievedMore(mid, topic, payload, len, qos, retain);
    }
    bool storing() const
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        return m_storing;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_storeMutex);
            m_released = true;
        }
        m_storeEnds.notify_all();
    }

private:
    mutable std::mutex m_storeMutex;
    std::condition_variable m_storeEnds;
    bool m_storing = false;
    bool m_released = false;
};

// A TCP relay on 127.0.0.1 in front of the broker that counts the acknowledgements its clients
// send for what they receive (PUBACK, packet type 4), read from the packets' fixed headers.
class AckRelay : public QObject
{
public:
    explicit AckRelay(quint16 brokerPort)
        : m_brokerPort(brokerPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *broker = new QTcpSocket(client);
                auto *unread = new QByteArray;
                connect(client, &QObject::destroyed, [unread] { delete unread; });
                connect(client, &QTcpSocket::readyRead, client, [this, client, broker, unread] {
                    const QByteArray bytes = client->readAll();
                    *unread += bytes;
                    countAcknowledgements(*unread);
                    broker->write(bytes);
                });
                connect(broker, &QTcpSocket::readyRead, client, [client, broker] { client->write(broker->readAll()); });
                connect(client, &QTcpSocket::disconnected, broker, &QTcpSocket::disconnectFromHost);
                connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                broker->connectToHost(QHostAddress::LocalHost, m_brokerPort);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int acknowledgements() const { return m_acknowledgements; }

private:
    void countAcknowledgements(QByteArray &unread)
    {
        for (;;) {
            int length = 0;
            int at = 1;
            for (int shift = 0;; shift += 7, ++at) {
                if (at >= unread.size())
                    return;
                length |= (quint8(unread[at]) & 0x7f) << shift;
                if (!(quint8(unread[at]) & 0x80))
                    break;
            }
            if (unread.size() < at + 1 + length)
                return;
            if ((quint8(unread[0]) >> 4) == 4)
                ++m_acknowledgements;
            unread.remove(0, at + 1 + length);
        }
    }

    QTcpServer m_server;
    quint16 m_brokerPort;
    int m_acknowledgements = 0;
};

// A push client with its recorder.
template<typename R> struct PeerOf
{
    explicit PeerOf(const char *id)
        : client(new PushClient(const_cast<char *>(id)))
    {
        client->setEventRecv(&recorder);
    }
    int connectTo(const MosquittoBroker &broker)
    {
        return client->start_connect(broker.host().toUtf8().constData(), broker.port(), 60);
    }
    int connectTo(const AckRelay &relay) { return client->start_connect("127.0.0.1", relay.port(), 60); }

    R recorder;
    std::unique_ptr<PushClient> client;
};
using Peer = PeerOf<Recorder>;
} // namespace

class TestPushClient : public QObject
{
    Q_OBJECT

    // Starts the broker and connects a client that sees every will published on it.
    static bool watchWills(MosquittoBroker &broker, Peer &watcher)
    {
        if (!broker.start() || watcher.connectTo(broker) != 0)
            return false;
        if (!QTest::qWaitFor([&] { return watcher.recorder.lastStatusIs(true); }, Timeout))
            return false;
        return watcher.client->subscribe(const_cast<char *>("will/#")) == 0;
    }

    // A last client publishes "will/end"; the watcher must have seen nothing else on "will/#",
    // also settleMs after the end arrived.
    static void expectNoWillBeforeTheEnd(MosquittoBroker &broker, Peer &watcher, int settleMs)
    {
        Peer last("last");
        QCOMPARE(last.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(last.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(last.client->publish("will/end", "end", 2, false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.recorder.count("more") >= 1, Timeout);
        QTest::qWait(settleMs);
        for (const Event &event : watcher.recorder.events())
            if (event.kind == "more")
                QCOMPARE(event.topic, QByteArray("will/end"));
    }

private slots:
    void messageReachesBothCallbacksOnTheNetworkThread()
    {
        MosquittoBroker::Options options;
        options.logSubscriptions = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());

        Peer receiver("receiver");
        QCOMPARE(receiver.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(receiver.client->subscribe(const_cast<char *>("t/#")), 0);
        QVERIFY(broker.waitForLog(QStringLiteral("receiver 2 t/#"), Timeout));

        Peer sender("sender");
        QCOMPARE(sender.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(sender.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(sender.client->publish("t/1", "hello", 1, false), 0);
        // Only the bytes before a zero byte are sent.
        QCOMPARE(sender.client->publish("t/2", "ab\0cd", 2, false), 0);

        QTRY_COMPARE_WITH_TIMEOUT(receiver.recorder.count("more"), 2, Timeout);
        const QList<Event> messages = [&] {
            QList<Event> list;
            for (const Event &event : receiver.recorder.events()) {
                if (event.kind != "status")
                    list << event;
            }
            return list;
        }();
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages[0].kind, QByteArray("message"));
        QCOMPARE(messages[0].topic, QByteArray("t/1"));
        QCOMPARE(messages[0].payload, QByteArray("hello"));
        QCOMPARE(messages[1].kind, QByteArray("more"));
        QCOMPARE(messages[1].len, 5);
        QCOMPARE(messages[1].qos, 1);
        QVERIFY(messages[1].zeroAfterPayload);
        QCOMPARE(messages[3].payload, QByteArray("ab"));
        QCOMPARE(messages[3].qos, 2);
        QVERIFY(messages[0].thread != std::this_thread::get_id());
        QVERIFY(messages[0].thread == messages[1].thread);
    }

    void connectsOnceTheBrokerComesAndComesBack()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start()); // picks the port
        broker.stop();

        Peer peer("late");
        QVERIFY(peer.connectTo(broker) != 0);
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(peer.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(peer.recorder.statuses(), QList<bool> {true});

        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(peer.recorder.lastStatusIs(false), Timeout);
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(peer.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(peer.recorder.statuses(), (QList<bool> {true, false, true}));
    }

    void nothingArrivesAfterDisconnect()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        Peer leaving("leaving");
        Peer control("control");
        QCOMPARE(leaving.connectTo(broker), 0);
        QCOMPARE(control.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(leaving.recorder.lastStatusIs(true) && control.recorder.lastStatusIs(true), Timeout);

        leaving.client->start_disconnect();
        QVERIFY(broker.waitForLog(QStringLiteral("Client leaving disconnected"), Timeout));

        // The control client reconnects after the restart; a network loop that was still running
        // would have reconnected the leaving client by then as well.
        QVERIFY(broker.restart());
        QTRY_COMPARE_WITH_TIMEOUT(control.recorder.statuses(), (QList<bool> {true, false, true}), Timeout);
        QCOMPARE(leaving.recorder.statuses(), QList<bool> {true});
        QCOMPARE(broker.logLines().filter(QStringLiteral(" as leaving ")).size(), 1);
    }

    void destructionEndsTheNetworkThread()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());

        QElapsedTimer timer;
        timer.start();
        {
            PushClient neverConnected(const_cast<char *>("idle"));
        }
        QVERIFY(timer.elapsed() < 3000);

        auto peer = std::make_unique<Peer>("short-lived");
        QCOMPARE(peer->connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(peer->recorder.lastStatusIs(true), Timeout);
        timer.restart();
        peer->client.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // A clean goodbye: the broker saw DISCONNECT, not a lost client.
        QVERIFY(broker.waitForLog(QStringLiteral("Client short-lived disconnected"), Timeout));
        QCOMPARE(peer->recorder.statuses(), QList<bool> {true});
    }

    void refusedConnectionIsNotReportedAsConnected()
    {
        MosquittoBroker::Options options;
        options.requirePassword = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());

        Peer anonymous("anonymous");
        QCOMPARE(anonymous.connectTo(broker), 0); // the TCP connection and CONNECT succeed
        // The client retries every second; each refusal is one report of false.
        QTRY_VERIFY_WITH_TIMEOUT(anonymous.recorder.statuses().size() >= 2, Timeout);
        for (bool connected : anonymous.recorder.statuses())
            QVERIFY(!connected);
    }

    // A publication is confirmed only once the broker has it: not while the broker is away, and
    // then once, by its tag, when the client has reconnected and the broker acknowledged it.
    void publicationConfirmedOnlyOnceTheBrokerHasIt_data()
    {
        QTest::addColumn<int>("qos");
        QTest::newRow("QoS 1") << 1;
        QTest::newRow("QoS 2") << 2;
    }
    void publicationConfirmedOnlyOnceTheBrokerHasIt()
    {
        QFETCH(int, qos);
        MosquittoBroker::Options options;
        options.logSubscriptions = true;
        options.persistence = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());
        Peer watcher("confirm-watcher");
        QCOMPARE(watcher.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(watcher.client->subscribe(const_cast<char *>("c/#")), 0);
        QVERIFY(broker.waitForLog(QStringLiteral("confirm-watcher 2 c/#"), Timeout));
        Peer sender("confirm-sender");
        QCOMPARE(sender.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(sender.recorder.lastStatusIs(true), Timeout);

        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(sender.recorder.lastStatusIs(false), Timeout);
        QCOMPARE(sender.client->publish("c/1", "while away", qos, false, "tag-1"), 0);
        QTest::qWait(1500);
        QVERIFY(sender.recorder.confirmed().isEmpty());

        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(sender.recorder.confirmed(), QByteArrayList {"tag-1"}, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recorder.count("more"), 1, Timeout);
        for (const Event &event : watcher.recorder.events())
            if (event.kind == "more")
                QCOMPARE(event.payload, QByteArray("while away"));
        // Untagged publications are not confirmed.
        QCOMPARE(sender.client->publish("c/2", "untagged", qos, false), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recorder.count("more"), 2, Timeout);
        QTest::qWait(200);
        QCOMPARE(sender.recorder.confirmed(), QByteArrayList {"tag-1"});
    }

    // A message is acknowledged only after the receiver's callback that stores it has returned,
    // however long the store takes; meanwhile the same client's publications leave and are
    // confirmed.
    void acknowledgementLeavesAfterTheStoreWhileSendingGoesOn()
    {
        MosquittoBroker::Options options;
        options.logSubscriptions = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());
        AckRelay relay(broker.port());
        QVERIFY(relay.port() != 0);

        PeerOf<SlowStore> storing("slow-store");
        // Whatever fails, the store ends before the client is destroyed (that joins its thread).
        struct StoreEnds
        {
            SlowStore &store;
            ~StoreEnds() { store.release(); }
        } storeEnds {storing.recorder};
        QCOMPARE(storing.connectTo(relay), 0);
        QTRY_VERIFY_WITH_TIMEOUT(storing.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(storing.client->subscribe(const_cast<char *>("in/#"), 1), 0);
        QVERIFY(broker.waitForLog(QStringLiteral("slow-store 1 in/#"), Timeout));
        Peer watcher("out-watcher");
        QCOMPARE(watcher.connectTo(broker), 0);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.recorder.lastStatusIs(true), Timeout);
        QCOMPARE(watcher.client->subscribe(const_cast<char *>("out/#")), 0);
        QVERIFY(broker.waitForLog(QStringLiteral("out-watcher 2 out/#"), Timeout));

        QCOMPARE(watcher.client->publish("in/1", "incoming", 1, false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(storing.recorder.storing(), Timeout);
        for (const int qos : {1, 2}) {
            const QByteArray tag = "out-" + QByteArray::number(qos);
            QCOMPARE(storing.client->publish("out/1", tag.constData(), qos, false, tag.constData()), 0);
            QTRY_VERIFY_WITH_TIMEOUT(storing.recorder.confirmed().contains(tag), Timeout);
        }
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recorder.count("more"), 2, Timeout);
        // A while longer: an acknowledgement on its way would have passed the relay by now.
        QTest::qWait(500);
        QVERIFY(storing.recorder.storing());
        QCOMPARE(relay.acknowledgements(), 0);

        storing.recorder.release();
        QTRY_COMPARE_WITH_TIMEOUT(relay.acknowledgements(), 1, Timeout);
        QCOMPARE(storing.recorder.count("more"), 1);
    }

    void lastWillWhenTheClientDies()
    {
        MosquittoBroker broker;
        Peer watcher("watcher");
        QVERIFY(watchWills(broker, watcher));

        QProcess helper;
        helper.start(QStringLiteral(PUSHWILL_HELPER_BIN),
                     {broker.host(), QString::number(broker.port()), QStringLiteral("doomed"),
                      QStringLiteral("will/doomed"), QStringLiteral("gone")});
        QVERIFY(helper.waitForStarted(Timeout));
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT((output += helper.readAllStandardOutput()).contains("connected"),
                                  helper.readAllStandardError().constData(), Timeout);

        helper.kill(); // SIGKILL: no destructor, no DISCONNECT
        QVERIFY(helper.waitForFinished(Timeout));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recorder.count("more"), 1, Timeout);
        const Event will = watcher.recorder.events().last();
        QCOMPARE(will.topic, QByteArray("will/doomed"));
        QCOMPARE(will.payload, QByteArray("gone"));
        QCOMPARE(will.qos, 2);
    }

    // Signing out says goodbye to the broker, so the will is dropped: however soon after the
    // connection the sign-out comes, and whether or not the client is destroyed right away.
    void cleanSignOutPublishesNoWill()
    {
        MosquittoBroker broker;
        Peer watcher("watcher");
        QVERIFY(watchWills(broker, watcher));

        for (int round = 0; round < 20; ++round) {
            const QByteArray id = "leaving-" + QByteArray::number(round);
            Peer leaving(id.constData());
            QCOMPARE(leaving.client->will_set("will/leaving", const_cast<char *>("gone"), 2, false), 0);
            QCOMPARE(leaving.connectTo(broker), 0);
            if (round % 2 == 0)
                QTRY_VERIFY_WITH_TIMEOUT(leaving.recorder.lastStatusIs(true), Timeout);
            leaving.client->start_disconnect();
            if (round % 4 < 2)
                leaving.client.reset();
        }
        // A message published after all of them arrives after any will they could have left.
        // A will follows the dropped connection at once; give it time to show.
        expectNoWillBeforeTheEnd(broker, watcher, 1500);
    }

    // A client that leaves right after its last unsubscriptions (as the IM session's sign-out does)
    // still says goodbye: the broker's answers to them are read first, so the close is clean.
    void leavingRightAfterUnsubscribingPublishesNoWill()
    {
        MosquittoBroker broker;
        Peer watcher("watcher");
        QVERIFY(watchWills(broker, watcher));

        for (int round = 0; round < 10; ++round) {
            const QByteArray id = "unsubscribing-" + QByteArray::number(round);
            Peer leaving(id.constData());
            QCOMPARE(leaving.client->will_set("will/unsubscribing", const_cast<char *>("gone"), 2, false), 0);
            QCOMPARE(leaving.connectTo(broker), 0);
            QTRY_VERIFY_WITH_TIMEOUT(leaving.recorder.lastStatusIs(true), Timeout);
            QByteArrayList topics;
            for (int i = 0; i < 11; ++i)
                topics << id + "/topic/" + QByteArray::number(i) + "/#";
            for (QByteArray &topic : topics)
                QCOMPARE(leaving.client->subscribe(topic.data()), 0);
            for (const QByteArray &topic : qAsConst(topics))
                QCOMPARE(leaving.client->unsubscribe(topic.constData()), 0);
            leaving.client.reset();
        }
        // Published after all of them left: any will they caused was published before it.
        expectNoWillBeforeTheEnd(broker, watcher, 0);
    }
};

FD_TEST_MAIN(TestPushClient)
#include "tst_pushclient.moc"
