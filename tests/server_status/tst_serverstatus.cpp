#include "TestEnvironment.h"

#include "server_status/serverstatus.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A service that records the order in which it was asked to stop.
class RecordingServer : public ServerStatus
{
public:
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

class TestServerStatus : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Earlier cases' servers are gone; their queued notices must not leak into this one.
        QCoreApplication::processEvents();
        QVERIFY(ServerManagerPrivate::instance()->getServers().isEmpty());
    }

    void emptyRegistryHasStopped()
    {
        ServerManager manager;
        QVERIFY(manager.allServerStoped());
        QVERIFY(manager.getServers().isEmpty());
    }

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
        QCoreApplication::processEvents(); // the registration's own notice
        QSignalSpy servers1(&first, &ServerManager::serversChanged);
        QSignalSpy stopped1(&first, &ServerManager::allServerStopedChanged);
        QSignalSpy servers2(&second, &ServerManager::serversChanged);
        QSignalSpy stateSpy(&server, &ServerStatus::stateChanged);

        server.setStatus(ServerStatus::STATE_READY, QStringLiteral("registered"));
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(servers1.count(), 0); // only after the loop turns
        QVERIFY(servers1.wait(2000));
        QCoreApplication::processEvents();
        QCOMPARE(servers1.count(), 1);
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
        QVERIFY(manager.getServers().isEmpty());
        QVERIFY(manager.allServerStoped());
    }

    void visibleToQml()
    {
        qmlRegisterType<ServerManager>("com.korvane.softphone", 1, 0, "ServerManager");
        ServerStatus sip(QStringLiteral("SIP"), nullptr);
        ServerStatus im(QStringLiteral("ImServer"), nullptr);
        im.setStatus(ServerStatus::STATE_TRING, QStringLiteral("connecting"));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "ServerManager { property string summary: servers.length + ':' + servers[0].name + ':'"
                          " + mamedServers['ImServer'].reason + ':' + mamedServers['ImServer'].state + ':'"
                          " + allServerStoped }",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("summary").toString(), QStringLiteral("2:SIP:connecting:1:false"));
    }
};

FD_TEST_MAIN(TestServerStatus)
#include "tst_serverstatus.moc"
