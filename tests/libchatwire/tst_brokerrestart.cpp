#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "QuietImReceiver.h"
#include "TestEnvironment.h"
#include "message_lib.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {
constexpr int Timeout = 60000;
const QString Domain = QStringLiteral("d");
// What the push client logs when the broker came back without its session and it starts a new one.
const QString NewSession = QStringLiteral("kept no session for this client");

// Counts what a session delivers, per uuid.
class Inbox : public QuietImReceiver
{
public:
    std::atomic<int> connects {0};
    std::atomic<int> disconnects {0};

    void connected() override { ++connects; }
    void disconnected() override { ++disconnects; }
    void newMessage(const QString &, const QString &, const QString &, int, int, const QString &uuid, const QString &,
                    bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_deliveries[uuid];
    }

    int count(const QString &uuid) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries.value(uuid);
    }
    // The uuids of the list that arrived (once or more).
    int arrived(const QStringList &uuids) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const QString &uuid : uuids)
            n += m_deliveries.contains(uuid) ? 1 : 0;
        return n;
    }
    QStringList repeated() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList twice;
        for (auto it = m_deliveries.constBegin(); it != m_deliveries.constEnd(); ++it)
            if (it.value() > 1)
                twice << it.key();
        return twice;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_deliveries;
};
} // namespace

// Joined however a round ends, a failed check included.
struct Joined : std::thread
{
    using std::thread::thread;
    ~Joined()
    {
        if (joinable())
            join();
    }
};

int linesWith(const MosquittoBroker &broker, const QString &part)
{
    int n = 0;
    for (const QString &line : broker.logLines())
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Two sessions chat through a real broker that goes away in the middle of a burst and comes back on
// the same port: stopped (SIGTERM) or killed (SIGKILL), keeping its sessions on disk or not. The
// sessions keep theirs (clean session off, QoS 2). What the broker acknowledged and then lost is
// the broker's loss; the client must lose nothing sent once the broker is back and its own session
// answers again, and pass nothing on twice. With the sessions kept and a clean stop nothing at all
// is lost. Restarts are timing-dependent, so each kind runs several rounds, after the traffic of the
// rounds before; only loss or repetition fails it, never a timing figure. A broker that comes back
// without the sessions makes both clients start new ones (seen in the log); one that kept them
// makes neither.
class TestBrokerRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { logcapture::install(); }
    void cleanupTestCase() { logcapture::uninstall(); }

    void burstAcrossRestarts_data()
    {
        QTest::addColumn<bool>("persistence");
        QTest::addColumn<bool>("killed");
        QTest::newRow("stopped, sessions kept") << true << false;
        QTest::newRow("killed, sessions kept") << true << true;
        QTest::newRow("stopped, nothing kept") << false << false;
        QTest::newRow("killed, nothing kept") << false << true;
    }

    void burstAcrossRestarts()
    {
        QFETCH(bool, persistence);
        QFETCH(bool, killed);
        MosquittoBroker::Options options;
        options.persistence = persistence;
        options.logSubscriptions = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());

        Inbox aliceInbox, bobInbox;
        Message_lib alice(&aliceInbox, nullptr, "restart-a", "a");
        Message_lib bob(&bobInbox, nullptr, "restart-b", "b");
        alice.registerToImServer(broker.host(), broker.port(), QStringLiteral("9101"), QString(), 3, Domain, QString());
        bob.registerToImServer(broker.host(), broker.port(), QStringLiteral("9102"), QString(), 3, Domain, QString());
        QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.connects > 0 && bobInbox.connects > 0, Timeout);
        const QString bobSubscribed = QStringLiteral(" 1 m/i/9102@") + Domain + QStringLiteral("/#");
        QTRY_VERIFY_WITH_TIMEOUT(linesWith(broker, bobSubscribed) > 0, Timeout);

        const auto send = [&](const QString &uuid) {
            return alice.sendTextMessageTo(QString(), QStringLiteral("9102"), 3, QStringLiteral("m ") + uuid,
                                           MESSAGE_BODY_TEXT, false, uuid, QString());
        };

        constexpr int Rounds = 4;
        constexpr int MaxBurst = 4000;
        QStringList all;
        for (int round = 0; round < Rounds; ++round) {
            // The burst goes out on a thread of its own, paced like a busy chat, so that the broker
            // goes away with publications in every stage of their QoS 2 exchange, and goes on until
            // well after the broker is back.
            QStringList sent;
            for (int i = 0; i < MaxBurst; ++i)
                sent << QStringLiteral("r%1-%2").arg(round).arg(i);
            std::atomic<int> refused {0}, progress {0}, stopAt {MaxBurst};
            Joined sender([&] {
                for (int i = 0; i < MaxBurst && i < stopAt.load(); ++i) {
                    if (!send(sent.at(i)))
                        ++refused;
                    ++progress;
                    if (progress % 10 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            // The broker goes away at a different point of each burst.
            QTRY_VERIFY_WITH_TIMEOUT(progress >= 80 + round * 70, Timeout);
            const int connectsBefore = aliceInbox.connects + bobInbox.connects;
            const int disconnectsBefore = aliceInbox.disconnects;
            const int subscribedBefore = linesWith(broker, bobSubscribed);
            const int newSessionsBefore = logcapture::count(NewSession);
            if (killed)
                broker.kill();
            else
                broker.stop();
            QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.disconnects > disconnectsBefore, Timeout);
            // Sent while the broker is down: queued by the MQTT library, so handed over.
            const QString outage = QStringLiteral("outage-%1").arg(round);
            QVERIFY2(send(outage), "a send during the outage is reported as failed");
            QVERIFY(broker.start());
            QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.connects + bobInbox.connects >= connectsBefore + 2, Timeout);
            QTRY_VERIFY_WITH_TIMEOUT(linesWith(broker, bobSubscribed) > subscribedBefore, Timeout);
            // A killed broker with persistence comes back with whatever it saved last: either way.
            if (!persistence)
                QTRY_VERIFY2_WITH_TIMEOUT(logcapture::count(NewSession) >= newSessionsBefore + 2,
                                          "a client kept the session the broker no longer had", Timeout);
            else if (!killed)
                QCOMPARE(logcapture::count(NewSession), newSessionsBefore);
            else
                qInfo("round %d: %d new sessions", round, logcapture::count(NewSession) - newSessionsBefore);

            // Back: a fresh message arrives, and so does everything sent from then on.
            const QString fresh = QStringLiteral("fresh-%1").arg(round);
            const int backAt = progress.load();
            QVERIFY(send(fresh));
            QTRY_VERIFY2_WITH_TIMEOUT(bobInbox.count(fresh) > 0, qPrintable(fresh + " did not arrive"), Timeout);
            stopAt = qMin(progress.load() + 300, MaxBurst);
            sender.join();
            QCOMPARE(refused.load(), 0);
            sent = sent.mid(0, progress.load());
            const QStringList afterwards = sent.mid(backAt);
            QVERIFY(!afterwards.isEmpty());
            QTRY_VERIFY2_WITH_TIMEOUT(bobInbox.arrived(afterwards) == afterwards.size(),
                                      qPrintable(QStringLiteral("round %1: %2 of the %3 sent after the broker was back "
                                                                "arrived; missing from %4")
                                                     .arg(round)
                                                     .arg(bobInbox.arrived(afterwards))
                                                     .arg(afterwards.size())
                                                     .arg([&] {
                                                         for (const QString &u : afterwards)
                                                             if (bobInbox.count(u) == 0)
                                                                 return u;
                                                         return QString();
                                                     }())),
                                      Timeout);
            sent << outage << fresh;
            if (persistence && !killed)
                QTRY_VERIFY2_WITH_TIMEOUT(bobInbox.arrived(sent) == sent.size(),
                                          qPrintable(QStringLiteral("round %1: %2 of %3 arrived")
                                                         .arg(round)
                                                         .arg(bobInbox.arrived(sent))
                                                         .arg(sent.size())),
                                          Timeout);
            all << sent;
        }

        QVERIFY(send(QStringLiteral("last")));
        QTRY_COMPARE_WITH_TIMEOUT(bobInbox.count(QStringLiteral("last")), 1, Timeout);
        QVERIFY2(bobInbox.repeated().isEmpty(), qPrintable(bobInbox.repeated().join(QLatin1Char(' '))));
    }
};

FD_TEST_MAIN(TestBrokerRestart)
#include "tst_brokerrestart.moc"
