// The routes that act through the messaging facade, with the facade the main page makes and the
// real IM adapter signed in on a broker: the pages' signals, and a notice that reaches a peer.

#include "ImRoad.h"
#include "LogCapture.h"
#include "QueuedSignalSpy.h"

#include "message/instancemessage.h"
#include "webcommond.h"

#include "WebRouteExchange.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace {

constexpr int Timeout = 60000;
const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("peer");

} // namespace

// All rows and the notice test use one signed-in road and one facade, so the checks count what
// arrives after each request rather than starting from a new session.
class TestWebFacadeRoutes : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("d")};
    // Made after the road has started and released before it stops, so the facade never outlives
    // the connection it works through.
    std::unique_ptr<InstanceMessage> m_facade;
    QTcpServer m_holder;
    // Obtained from getInstace() and not deleted here.
    WebCommond *m_commond = nullptr;

    // Asks on the port the server really listens on, since m_holder keeps kPort busy.
    QByteArray ask(const QByteArray &target) { return askRoute(m_commond->listeningPort(), target); }

private slots:
    void initTestCase()
    {
        logcapture::install();
        SoftPhoneManager::registerqmlType();
        QVERIFY(m_road.startInTest());
        m_facade.reset(new InstanceMessage());
        m_facade->initThis();
        // Takes the configured port before getInstace() first runs, which makes the server choose
        // another.
        m_holder.listen(QHostAddress::LocalHost, quint16(WebCommond::kPort));
        m_commond = WebCommond::getInstace();
        QTRY_VERIFY_WITH_TIMEOUT(m_commond->started(), Timeout);
    }

    void cleanupTestCase()
    {
        m_facade.reset();
        m_road.stop();
        logcapture::uninstall();
    }

    // Each route raises the window (where it should) and hands the page its request.
    void pageSignals_data()
    {
        QTest::addColumn<QByteArray>("target");
        // Signals are kept as SIGNAL() text because their parameter lists differ, so pointers to
        // them would have no common type for one column.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QStringList>("arguments");
        // How many times dockClickHandler should fire: 1 where the route brings the window up, 0
        // where it only passes the request on.
        QTest::addColumn<int>("raises");
        QTest::newRow("page") << QByteArray("/open_page?page=contacts") << QByteArray(SIGNAL(webOpenPageSignal(QString)))
                              << QStringList {QStringLiteral("contacts")} << 1;
        QTest::newRow("chart") << QByteArray("/open_chart?name=Ann%20B&number=2002")
                               << QByteArray(SIGNAL(webOpenChartSignal(QString, QString)))
                               << QStringList {QStringLiteral("Ann B"), QStringLiteral("2002")} << 1;
        QTest::newRow("meetings") << QByteArray("/openMeetingPage") << QByteArray(SIGNAL(webOpenMeetingPageSignal()))
                                  << QStringList() << 0;
        QTest::newRow("repository") << QByteArray("/openRepository") << QByteArray(SIGNAL(webOpenRepositorySignal()))
                                    << QStringList() << 0;
        // The address travels as base64, then percent-encoded, because base64 can hold "+", "/"
        // and "=". Here the bytes "/a?" become "L2E/", whose slash is sent as %2F; the page must
        // get the plain address back.
        QTest::newRow("web address") << "/openPage?url=" + QByteArray("https://pages.test/a?b=1").toBase64().toPercentEncoding()
                                     << QByteArray(SIGNAL(webOpenUrlSignal(QString)))
                                     << QStringList {QStringLiteral("https://pages.test/a?b=1")} << 0;
    }

    void pageSignals()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, signal);
        QFETCH(QStringList, arguments);
        QFETCH(int, raises);
        // Both spies are in place before the request, so a signal sent while the reply is still on
        // its way is counted.
        QueuedSignalSpy requests(m_facade.get(), signal.constData());
        QueuedSignalSpy raised(m_facade.get(), &InstanceMessage::dockClickHandler);
        QVERIFY(ask(target).contains("\"result\":\"success\""));
        // The reply does not prove that the signal has arrived, so this waits for it; first()
        // below relies on there being one.
        QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, Timeout);
        // Arguments are compared by position as text. For the rows with an empty list the loop
        // does nothing and only the number of signals is checked.
        for (int i = 0; i < arguments.size(); ++i)
            QCOMPARE(requests.first().at(i).toString(), arguments.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(raised.size(), raises, Timeout);
    }

    // "/sendNotification" sends the notice on the real road: the peer receives it.
    void notice()
    {
        const QString title = QStringLiteral("web notice");
        // "peer" is the user on the other end of m_road, and "web%20notice" has to arrive decoded,
        // as the blank in title shows.
        QCOMPARE(ask("/sendNotification?phone_list=peer&send_type=0&title=web%20notice"),
                 QByteArray("{\"result\":\"success\",\"reason\":\"command ok\"}"));
        // A notice to numbers travels as type 6.
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(6).size(), 1, Timeout);
        const Received received = m_road.peerMessages(6).first();
        // The body carries more than the title, so it is searched rather than compared, and
        // printed whole on failure.
        QVERIFY2(received.body.contains(title), qPrintable(received.body));
    }
};

FD_DATABASE_TEST_MAIN(TestWebFacadeRoutes)

#include "tst_webfacaderoutes.moc"
