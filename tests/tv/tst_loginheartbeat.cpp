/*
 * Drives the login heartbeat against a local HTTP server and checks what it does with different
 * answers to its post. The server's address becomes the application server address once for the
 * class, while routes and recorded requests are renewed before each data row. A heartbeat fetches
 * a session cookie first and then posts its form; a row with an error code must stop its timer,
 * and a row with 0 must see it post again.
 */
#include "TestEnvironment.h"

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/loginheartbeat.h"

#include <QtTest>

#include <QSignalSpy>
#include <QTimer>

class TestLoginHeartBeat : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;

    int posts() const
    {
        int count = 0;
        for (const FakeHttpServer::Request &r : m_server.requests())
            count += r.method == "POST" ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // The spy keeps signal arguments as QVariants, so the enum must be a registered meta type
        // before the first signal is recorded.
        qRegisterMetaType<LoginHeartBeat::ERROR_CODE>();
        QVERIFY(m_server.start());
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("H1"));
    }

    // 0: the heartbeat goes on.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        QTest::newRow("online null") << QByteArray("{\"online\":null}") << int(LoginHeartBeat::EC_OVER_TOTAL_USER);
        QTest::newRow("forced offline") << QByteArray("{\"online\":{\"m_online_state\":1}}")
                                        << int(LoginHeartBeat::EC_FORCED_OFFLINE);
        QTest::newRow("online state 2") << QByteArray("{\"online\":{\"m_online_state\":2}}") << 0;
        QTest::newRow("online empty") << QByteArray("{\"online\":{}}") << 0;
        QTest::newRow("no online") << QByteArray("{\"code\":0}") << 0;
        QTest::newRow("not JSON") << QByteArray("busy") << 0;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        m_server.setRoute("POST", "/mobile/login.do", FakeHttpServer::Reply::json(answer));
        LoginHeartBeat beat;
        // Values and names are comma-separated lists matched by position: the second value,
        // "pass+word", travels as "pwd" and the fifth, "1", as "call_type".
        beat.set(m_server.url(QStringLiteral("/mobile/login.do")).toString(),
                 QString::fromUtf8("13800000001,pass+word,app,mac,1,0"), "phone,pwd,m_app_id,mac,call_type,isSip");
        QSignalSpy errors(&beat, &LoginHeartBeat::errorSignal);
        beat.start();
        if (error) {
            QVERIFY(errors.wait(10000));
            QCOMPARE(int(errors.first().at(0).value<LoginHeartBeat::ERROR_CODE>()), error);
            QVERIFY(!beat.findChild<QTimer *>()->isActive());
        } else {
            // The second post can only follow the first answer, so it shows that this answer did
            // not end the heartbeat.
            QTRY_VERIFY_WITH_TIMEOUT(posts() >= 2, 15000);
            QCOMPARE(errors.count(), 0);
            QVERIFY(beat.findChild<QTimer *>()->isActive());
        }
        beat.stop();

        // The first tick fetches the cookie only; its answer brings the first post.
        const QList<FakeHttpServer::Request> sent = m_server.requests();
        QCOMPARE(appserver::paths(sent.mid(0, 2)),
                 (QStringList {"GET " + appserver::cookiePath(), "POST /mobile/login.do"}));
        const FakeHttpServer::Request &post = sent.at(1);
        QVERIFY(post.header("Cookie").contains("JSESSIONID=H1"));
        QCOMPARE(post.parts.size(), 6);
        QMap<QString, QByteArray> fields;
        for (const FakeHttpServer::Part &part : post.parts)
            fields.insert(part.name, part.content);
        // The plus sign must arrive unchanged; form decoding would have turned it into a space.
        QCOMPARE(fields.value("pwd"), QByteArray("pass+word"));
        QCOMPARE(fields.value("call_type"), QByteArray("1"));
    }
};

FD_TEST_MAIN(TestLoginHeartBeat)
#include "tst_loginheartbeat.moc"
