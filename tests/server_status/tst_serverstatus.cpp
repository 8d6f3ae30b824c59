/*
 * Checks the registry that named ServerStatus objects enter when constructed and leave when
 * destroyed, and that every ServerManager reads, whenever it was made. State changes reach the
 * managers through the event loop, so cases that count signals let it turn first, while plain
 * reads of the registry need no turn. The later cases put the same registry under load from a
 * second thread and read it through QML bindings.
 */
#include "TestEnvironment.h"

#include "server_status/serverstatus.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {
// A service that records the order in which it was asked to stop.
class RecordingServer : public ServerStatus
{
public:
    // The non-null name passed to the base is what registers the object. The list is borrowed, so
    // it has to be declared before the servers that write to it.
    RecordingServer(const QString &name, QStringList *stops)
        : ServerStatus(name, nullptr)
        , m_stops(stops)
    {
    }
    void stop() override { m_stops->append(name()); }

private:
    QStringList *m_stops;
};
} // namespace

// Each case keeps its servers on its own stack, so they leave the registry even when a failed
// QCOMPARE returns early.
class TestServerStatus : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Earlier cases' servers are gone; their queued notices must not leak into this one.
        QCoreApplication::processEvents();
        // A failure here makes Qt Test skip the case about to run, so no case starts with
        // another's servers in the registry.
        QVERIFY(ServerManagerPrivate::instance()->getServers().isEmpty());
    }

    void emptyRegistryHasStopped()
    {
        ServerManager manager;
        QVERIFY(manager.allServerStoped());
        QVERIFY(manager.getServers().isEmpty());
    }

    // Error and disconnect count as stopped just like null and idle; only trying and ready count
    // as running.
    void stoppedStates_data()
    {
        QTest::addColumn<ServerStatus::State>("state");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("null") << ServerStatus::STATE_NULL << true;
        QTest::newRow("trying") << ServerStatus::STATE_TRING << false;
        QTest::newRow("ready") << ServerStatus::STATE_READY << false;
        QTest::newRow("idle") << ServerStatus::STATE_IDLE << true;
        QTest::newRow("disconnect") << ServerStatus::STATE_DISCONNECT << true;
        QTest::newRow("error") << ServerStatus::STATE_ERROR << true;
    }

    void stoppedStates()
    {
        QFETCH(ServerStatus::State, state);
        QFETCH(bool, stopped);
        // Never given a state, this server has to count as stopped by itself. The result then
        // depends on the other one alone: a single running server is enough to turn the answer to
        // false.
        ServerStatus idle(QStringLiteral("ImServer"), nullptr);
        ServerStatus server(QStringLiteral("SIP"), nullptr);
        server.setState(state);
        ServerManager manager;
        QCOMPARE(manager.allServerStoped(), stopped);
    }

    void stateChangeReachesEachManagerOnce()
    {
        ServerStatus server(QStringLiteral("SIP"), nullptr);
        ServerManager first;
        ServerManager second;
        // Drained before the spies exist, otherwise that notice would be added to the counts
        // below.
        QCoreApplication::processEvents(); // the registration's own notice
        QSignalSpy servers1(&first, &ServerManager::serversChanged);
        QSignalSpy stopped1(&first, &ServerManager::allServerStopedChanged);
        QSignalSpy servers2(&second, &ServerManager::serversChanged);
        QSignalSpy stateSpy(&server, &ServerStatus::stateChanged);

        // Changes state and reason in one call, yet each manager may announce it only once.
        server.setStatus(ServerStatus::STATE_READY, QStringLiteral("registered"));
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(servers1.count(), 0); // only after the loop turns
        QVERIFY(servers1.wait(2000));
        // wait() returns at the first signal; this further turn lets a duplicate notice arrive, so
        // that the count of 1 means something.
        QCoreApplication::processEvents();
        QCOMPARE(servers1.count(), 1);
        // The server went from null, which counts as stopped, to ready, which does not, so the
        // combined answer flipped once.
        QCOMPARE(stopped1.count(), 1);
        QCOMPARE(servers2.count(), 1);
        QVERIFY(!first.allServerStoped());

        // The same state again changes nothing anywhere.
        server.setState(ServerStatus::STATE_READY);
        QCoreApplication::processEvents();
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(servers1.count(), 1);
        QCOMPARE(stopped1.count(), 1);
    }

    void reasonAndNameSignalOnlyOnChange()
    {
        ServerStatus server(QStringLiteral("SIP"), nullptr);
        QSignalSpy reason(&server, &ServerStatus::reasonChanged);
        QSignalSpy name(&server, &ServerStatus::nameChanged);
        server.setReason(QStringLiteral("timeout"));
        server.setReason(QStringLiteral("timeout"));
        // The name it was constructed with, so no signal is due.
        server.setName(QStringLiteral("SIP"));
        QCOMPARE(reason.count(), 1);
        QCOMPARE(name.count(), 0);
    }

    void sameNameKeepsBothAndLaterWinsByName()
    {
        ServerStatus first(QStringLiteral("SIP"), nullptr);
        ServerStatus second(QStringLiteral("SIP"), nullptr);
        ServerStatus unnamed(nullptr); // not registered
        ServerManager manager;
        // The list keeps both servers in order of construction, whereas the map has one entry per
        // name and holds the later one.
        const QVariantList servers = manager.getServers();
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers.at(0).value<ServerStatus *>(), &first);
        QCOMPARE(servers.at(1).value<ServerStatus *>(), &second);
        QCOMPARE(manager.getNamedServers().value(QStringLiteral("SIP")).value<ServerStatus *>(), &second);
        QVERIFY(manager.contains(QStringLiteral("SIP")));
        QVERIFY(!manager.contains(QStringLiteral("ImServer")));
    }

    void stopAllServersInRegistrationOrder()
    {
        QStringList stops;
        RecordingServer sip(QStringLiteral("SIP"), &stops);
        RecordingServer im(QStringLiteral("ImServer"), &stops);
        RecordingServer meeting(QStringLiteral("MeetingEngine"), &stops);
        // The order is compared without turning the event loop, so the stop() calls must be made
        // before stopAllServers() returns.
        ServerManager().stopAllServers();
        QCOMPARE(stops, (QStringList {"SIP", "ImServer", "MeetingEngine"}));
    }

    void destroyedServerLeavesRegistry()
    {
        ServerManager manager;
        {
            ServerStatus server(QStringLiteral("SIP"), nullptr);
            server.setState(ServerStatus::STATE_READY);
            QCOMPARE(manager.getServers().size(), 1);
        }
        // Read without an event loop turn: the destructor itself must take the server out, and its
        // ready state must no longer count.
        QVERIFY(manager.getServers().isEmpty());
        QVERIFY(manager.allServerStoped());
    }

    // Services set their status and come and go on their own threads while QML reads the registry on
    // the main thread; the sanitizers report any unguarded access.
    void statusWrittenOnServiceThreadsWhileRead()
    {
        const int kRounds = 5000;
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        ServerStatus sip(QStringLiteral("SIP"), nullptr);
        ServerManager manager;
        std::atomic<bool> done {false};
        // The lambda holds references to this function's locals, so the thread has to end before
        // they go out of scope.
        QScopedPointer<QThread> service(QThread::create([&] {
            for (int i = 0; i < kRounds; ++i) {
                sip.setStatus(i % 2 ? ServerStatus::STATE_READY : ServerStatus::STATE_ERROR,
                              QStringLiteral("reason number %1").arg(i));
                sip.setName(QStringLiteral("SIP-%1").arg(i % 3));
                // Enters and leaves the registry within each round, so the list changes length
                // while the main thread walks it.
                ServerStatus passing(QStringLiteral("MeetingEngine"), nullptr);
                passing.setStatus(ServerStatus::STATE_TRING, QStringLiteral("connecting %1").arg(i));
            }
            done = true;
        }));
        service->start();
        // Checked after the service thread ended, so that a failure cannot leave it running.
        int reads = 0;
        int badReads = 0;
        // The second condition forces at least one pass even if the service thread finishes before
        // the loop begins.
        while (!done || reads == 0) {
            int seen = 0;
            // Only the addresses are compared: a passing server may be gone by now.
            for (const QVariant &server : manager.getServers())
                seen += *static_cast<ServerStatus *const *>(server.constData()) == &sip ? 1 : 0;
            manager.getNamedServers();
            manager.allServerStoped();
            // Copied once, so both tests below look at the same text although the service thread
            // may replace it in between.
            const QString reason = sip.reason();
            // A read is good when sip is listed exactly once and its texts are whole. The reason
            // is still empty before the first round, and the name is "SIP" or "SIP-0" to "SIP-2".
            const bool good = seen == 1 && (reason.isEmpty() || reason.startsWith(QLatin1String("reason number")))
                && sip.name().startsWith(QLatin1String("SIP"));
            badReads += good ? 0 : 1;
            ++reads;
        }
        QVERIFY(service->wait(60000));
        QLoggingCategory::setFilterRules(QString());
        QCoreApplication::processEvents();
        QCOMPARE(badReads, 0);
        QCOMPARE(manager.getServers().size(), 1);
        // The last round has i = 4999, so the final text is "reason number 4999".
        QCOMPARE(sip.reason(), QStringLiteral("reason number %1").arg(kRounds - 1));
    }

    void visibleToQml()
    {
        qmlRegisterType<ServerManager>("com.korvane.softphone", 1, 0, "ServerManager");
        ServerStatus sip(QStringLiteral("SIP"), nullptr);
        ServerStatus im(QStringLiteral("ImServer"), nullptr);
        im.setStatus(ServerStatus::STATE_TRING, QStringLiteral("connecting"));
        // Declared after the servers, so the engine and the object made from it are destroyed
        // first and no binding outlives a server it reads.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "ServerManager { property string summary: servers.length + ':' + servers[0].name + ':'"
                          " + mamedServers['ImServer'].reason + ':' + mamedServers['ImServer'].state + ':'"
                          " + allServerStoped }",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Two servers, the first registered being SIP; then ImServer's reason, its state as the
        // number 1 (trying), and false because a trying server is not stopped.
        QCOMPARE(object->property("summary").toString(), QStringLiteral("2:SIP:connecting:1:false"));
    }
};

FD_TEST_MAIN(TestServerStatus)
#include "tst_serverstatus.moc"
