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

// Two sessions chat through a real broker that is stopped and started again on the same port in
// the middle of a burst, with its persistence on as a deployed broker runs. The broker keeps the
// sessions (clean session off, QoS 2); the client must lose nothing of its own share and pass no
// message on twice. Restarts are timing-dependent, so the scenario runs several times; only loss or
// repetition fails it, never a timing figure.
class TestBrokerRestart : public QObject
{
    Q_OBJECT

private slots:
    void burstAcrossRestarts()
    {
        MosquittoBroker::Options options;
        options.persistence = true;
        MosquittoBroker broker(options);
        QVERIFY(broker.start());

        Inbox aliceInbox, bobInbox;
        Message_lib alice(&aliceInbox, nullptr, "restart-a", "a");
        Message_lib bob(&bobInbox, nullptr, "restart-b", "b");
        alice.registerToImServer(broker.host(), broker.port(), QStringLiteral("9101"), QString(), 3, Domain, QString());
        bob.registerToImServer(broker.host(), broker.port(), QStringLiteral("9102"), QString(), 3, Domain, QString());
        QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.connects > 0 && bobInbox.connects > 0, Timeout);

        constexpr int Rounds = 4;
        constexpr int Burst = 400;
        QStringList all;
        for (int round = 0; round < Rounds; ++round) {
            // The burst goes out on a thread of its own, paced like a busy chat, so that the broker
            // stops with publications in every stage of their QoS 2 exchange.
            QStringList sent;
            for (int i = 0; i < Burst; ++i)
                sent << QStringLiteral("r%1-%2").arg(round).arg(i);
            std::atomic<int> handedOver {0}, refused {0}, progress {0};
            // Joined however the round ends, a failed check included.
            struct Joined : std::thread
            {
                using std::thread::thread;
                ~Joined()
                {
                    if (joinable())
                        join();
                }
            };
            Joined sender([&] {
                for (const QString &uuid : qAsConst(sent)) {
                    const bool ok = alice.sendTextMessageTo(QString(), QStringLiteral("9102"), 3, QStringLiteral("m ") + uuid,
                                                            MESSAGE_BODY_TEXT, false, uuid, QString());
                    ++(ok ? handedOver : refused);
                    ++progress;
                    if (progress % 50 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            // The restart falls at a different point of each burst.
            const int stopAt = Burst / 5 + round * Burst / 6;
            QTRY_VERIFY_WITH_TIMEOUT(progress >= stopAt, Timeout);
            const int connectsBefore = aliceInbox.connects + bobInbox.connects;
            const int disconnectsBefore = aliceInbox.disconnects;
            broker.stop();
            QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.disconnects > disconnectsBefore, Timeout);
            // Sent while the broker is down: queued by the MQTT library, so handed over.
            const QString outage = QStringLiteral("outage-%1").arg(round);
            const bool outageHandedOver = alice.sendTextMessageTo(QString(), QStringLiteral("9102"), 3,
                                                                  QStringLiteral("during the outage"),
                                                                  MESSAGE_BODY_TEXT, false, outage, QString());
            QVERIFY(broker.start());
            QTRY_VERIFY_WITH_TIMEOUT(aliceInbox.connects + bobInbox.connects >= connectsBefore + 2, Timeout);
            sender.join();
            QVERIFY2(outageHandedOver, "a send during the outage is reported as failed");
            QCOMPARE(refused.load(), 0);
            sent << outage;

            QTRY_VERIFY2_WITH_TIMEOUT(bobInbox.arrived(sent) == sent.size(),
                                      qPrintable(QStringLiteral("round %1: %2 of %3 arrived")
                                                     .arg(round)
                                                     .arg(bobInbox.arrived(sent))
                                                     .arg(sent.size())),
                                      Timeout);
            all << sent;
        }

        // A fresh message after the last restart still arrives, and nothing came twice.
        QVERIFY(alice.sendTextMessageTo(QString(), QStringLiteral("9102"), 3, QStringLiteral("last"), MESSAGE_BODY_TEXT,
                                        false, QStringLiteral("last"), QString()));
        QTRY_COMPARE_WITH_TIMEOUT(bobInbox.count(QStringLiteral("last")), 1, Timeout);
        QVERIFY2(bobInbox.repeated().isEmpty(), qPrintable(bobInbox.repeated().join(QLatin1Char(' '))));
        for (const QString &uuid : all)
            QCOMPARE(bobInbox.count(uuid), 1);
    }
};

FD_TEST_MAIN(TestBrokerRestart)
#include "tst_brokerrestart.moc"
