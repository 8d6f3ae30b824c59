// The network-quality rating: the smoothing and rating rule on injected round trips, probes of a
// real local server (answered, refused, missing page, silent, untrusted), and a page whose bound
// text follows the server going away and coming back.

#include "FakeHttpServer.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"

#include "os/networkquality.h"
#include "os/networkqualityprivate.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
using Reply = FakeHttpServer::Reply;
const int kWithinAPeriod = NetworkQualityPrivate::kPeriodMs + NetworkQualityPrivate::kProbeTimeoutMs + 10000;

void pointAt(const QString &address)
{
    SoftPhoneManager::instance()->setDefaultAddress(address);
}

// Ends the object and waits until its prober has gone from the background thread.
void finish(std::unique_ptr<NetworkQuality> &quality)
{
    auto gone = std::make_shared<std::atomic_bool>(false);
    QObject::connect(quality->getWorker(), &QObject::destroyed, [gone] { *gone = true; });
    quality.reset();
    QTRY_VERIFY(gone->load());
}
} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

class TestNetworkQuality : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    QString m_refused;

private slots:
    // No probe may look up the template's hosts: the application server is a closed port first.
    void initTestCase()
    {
        const quint16 closed = profiletest::closedLoopbackPort();
        QVERIFY(closed);
        m_refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed);
        QVERIFY(profiletest::setDefaultProfile({{QStringLiteral("appServerBaseUrl"), m_refused}}));
        QVERIFY(SoftPhoneManager::instance()->initConfigFile());
        QCOMPARE(SoftPhoneManager::instance()->getDefaultAddress(), m_refused);
        QVERIFY(m_server.start());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.setDefaultReply(Reply::withStatus(200, "ok"));
        pointAt(m_refused);
    }

    void ratingRule_data()
    {
        QTest::addColumn<QList<qint64>>("roundTrips"); // -1: a failed probe
        QTest::addColumn<QList<qint64>>("averages");
        QTest::addColumn<QList<int>>("ratings");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("ratingSignals"); // counted after each probe
        QTest::addColumn<QList<int>>("textSignals");
        QTest::newRow("80, 120, 130 ms") << QList<qint64> {80, 120, 130} << QList<qint64> {80, 100, 115}
                                         << QList<int> {5, 4, 4} << QStringList {"很好", "好", "好"}
                                         << QList<int> {1, 2, 2} << QList<int> {1, 2, 2};
        QTest::newRow("0 is no sample") << QList<qint64> {0, 600} << QList<qint64> {0, 600} << QList<int> {5, 3}
                                        << QStringList {"很好", "一般"} << QList<int> {1, 2} << QList<int> {1, 2};
        QTest::newRow("1500 to 3000: the text alone") << QList<qint64> {1500, 4500} << QList<qint64> {1500, 3000}
                                                       << QList<int> {1, 1} << QStringList {"很差", "极差"}
                                                       << QList<int> {1, 1} << QList<int> {1, 2};
        QTest::newRow("the same twice") << QList<qint64> {50, 50} << QList<qint64> {50, 50} << QList<int> {5, 5}
                                        << QStringList {"很好", "很好"} << QList<int> {1, 1} << QList<int> {1, 1};
        QTest::newRow("a failure restarts the average")
            << QList<qint64> {80, -1, 600} << QList<qint64> {80, -1, 600} << QList<int> {5, 0, 3}
            << QStringList {"很好", "无网络", "一般"} << QList<int> {1, 2, 3} << QList<int> {1, 2, 3};
        QTest::newRow("bands") << QList<qint64> {-1, 99, -1, 100, -1, 499, -1, 500, -1, 999, -1, 1000, -1, 1499, -1, 2999}
                               << QList<qint64> {-1, 99, -1, 100, -1, 499, -1, 500, -1, 999, -1, 1000, -1, 1499, -1, 2999}
                               << QList<int> {0, 5, 0, 4, 0, 4, 0, 3, 0, 3, 0, 2, 0, 2, 0, 1}
                               << QStringList {"无网络", "很好", "无网络", "好",   "无网络", "好",   "无网络", "一般",
                                               "无网络", "一般", "无网络", "差", "无网络", "差", "无网络", "很差"}
                               << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
                               << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    }

    void ratingRule()
    {
        QFETCH(QList<qint64>, roundTrips);
        QFETCH(QList<qint64>, averages);
        QFETCH(QList<int>, ratings);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, ratingSignals);
        QFETCH(QList<int>, textSignals);
        NetworkQualityPrivate worker;
        QCOMPARE(worker.getConnQuality(), -1);
        QCOMPARE(worker.getConnQualityText(), QStringLiteral("检测中"));
        QSignalSpy ratingChanged(&worker, &NetworkQualityPrivate::connQualityChanged);
        QSignalSpy textChanged(&worker, &NetworkQualityPrivate::connQualityTextChanged);
        for (int i = 0; i < roundTrips.size(); ++i) {
            worker.evaluate(roundTrips.at(i) < 0, std::max<qint64>(roundTrips.at(i), 0));
            const QByteArray step = "probe " + QByteArray::number(i);
            QVERIFY2(worker.getAverageRtt() == averages.at(i), step);
            QVERIFY2(worker.getConnQuality() == ratings.at(i), step);
            QVERIFY2(worker.getConnQualityText() == texts.at(i), step);
            QVERIFY2(ratingChanged.count() == ratingSignals.at(i), step);
            QVERIFY2(textChanged.count() == textSignals.at(i), step);
        }
    }

    // Answered, then refused, then answered slowly: the rating starts afresh from the slow answer.
    void probesOfARealServer()
    {
        pointAt(m_server.url(QStringLiteral("/")).toString());
        auto quality = std::make_unique<NetworkQuality>();
        QCOMPARE(NetworkQuality::instance(), quality.get());
        QList<QThread *> heardOn;
        for (auto signal : {&NetworkQuality::connQualityChanged, &NetworkQuality::connQualityTextChanged})
            connect(quality.get(), signal, this, [&heardOn] { heardOn << QThread::currentThread(); });
        // A local answer rates "very good" on an idle machine; a busy one (or a sanitizer build)
        // may take over 100 ms for it. The bands themselves are checked by ratingRule.
        QTRY_VERIFY_WITH_TIMEOUT(quality->getConnQuality() > 0, kWithinAPeriod);
        QVERIFY(quality->getConnQualityText() != QStringLiteral("无网络"));
        QVERIFY(m_server.requestCount() >= 1);
        QCOMPARE(m_server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(m_server.requests().at(0).path, QStringLiteral("/"));

        pointAt(m_refused);
        quality->sedRequest();
        QTRY_COMPARE(quality->getConnQuality(), 0);
        QCOMPARE(quality->getConnQualityText(), QStringLiteral("无网络"));

        m_server.setRoute("GET", QStringLiteral("/"), Reply::delayed(600, Reply::withStatus(200, "ok")));
        pointAt(m_server.url(QStringLiteral("/")).toString());
        quality->sedRequest();
        // At least the server's 600 ms: "fair" at best, never "no network".
        QTRY_VERIFY_WITH_TIMEOUT(quality->getConnQuality() > 0, kWithinAPeriod);
        QVERIFY(quality->getConnQuality() <= 3);
        QVERIFY(quality->getConnQualityText() != QStringLiteral("无网络"));
        QVERIFY(!heardOn.isEmpty());
        for (QThread *thread : heardOn)
            QCOMPARE(thread, QThread::currentThread());
        finish(quality);
    }

    void probeOutcomes_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("rating");
        QTest::newRow("a missing page after 250 ms is an answer")
            << "http" << Reply::delayed(250, Reply::withStatus(404)) << 4;
        QTest::newRow("a silent server fails at the time-out") << "http" << Reply::never() << 0;
        QTest::newRow("a dropped connection") << "http" << Reply::drop() << 0;
        QTest::newRow("a certificate that does not verify") << "https" << Reply::withStatus(200, "ok") << 0;
    }

    void probeOutcomes()
    {
        QFETCH(QString, scheme);
        QFETCH(Reply, reply);
        QFETCH(int, rating);
        FakeHttpServer https(FakeHttpServer::Scheme::Https);
        FakeHttpServer &server = scheme == QLatin1String("https") ? https : m_server;
        QVERIFY(server.isRunning() || server.start());
        server.setDefaultReply(reply);
        pointAt(server.url(QStringLiteral("/probe/")).toString());
        auto quality = std::make_unique<NetworkQuality>();
        QTRY_COMPARE_WITH_TIMEOUT(quality->getConnQuality(), rating, kWithinAPeriod);
        QVERIFY(scheme == QLatin1String("https") || server.requestCount() >= 1);
        finish(quality);
        server.setDefaultReply(Reply::withStatus(200, "ok"));
    }

    // A page shows the text; it follows the server going away and coming back within a period.
    void pageFollowsTheServer()
    {
        pointAt(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::registerqmlType();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nimport com.korvane.softphone 1.0\n"
                          "Item {\n"
                          "    property alias text: label.text\n"
                          "    property string first\n"
                          "    property QtObject quality: NetworkQuality { id: quality }\n"
                          "    Text { id: label; text: quality.connQualityText }\n"
                          "    Component.onCompleted: first = label.text\n"
                          "}",
                          QUrl());
        // The prober's start waits behind a job of the background thread, so the page is complete
        // before the first answer can arrive.
        QSemaphore gate;
        PhoneQApplication::postToBackThread([&gate] { gate.acquire(); });
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QCOMPARE(page->property("first").toString(), QStringLiteral("检测中"));
        QCOMPARE(page->property("text").toString(), QStringLiteral("检测中"));
        gate.release();
        // A local answer rates "very good" on an idle machine; a busy one (or a sanitizer build)
        // may rate it lower: any rating shows the server answering.
        const QStringList ratings {QStringLiteral("很好"), QStringLiteral("好"), QStringLiteral("一般"),
                                   QStringLiteral("差"), QStringLiteral("很差")};
        QTRY_VERIFY(ratings.contains(page->property("text").toString()));

        m_server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(page->property("text").toString(), QStringLiteral("无网络"), kWithinAPeriod);
        QVERIFY(m_server.start());
        QTRY_VERIFY_WITH_TIMEOUT(ratings.contains(page->property("text").toString()), kWithinAPeriod);

        auto *quality = qobject_cast<NetworkQuality *>(page->property("quality").value<QObject *>());
        QVERIFY(quality);
        auto gone = std::make_shared<std::atomic_bool>(false);
        QObject::connect(quality->getWorker(), &QObject::destroyed, [gone] { *gone = true; });
        page.reset();
        QTRY_VERIFY(gone->load());
    }

    // Pages come and go while the background thread is free to delete each prober at once: the
    // page's own end must not reach its prober any more (the sanitizer builds see any use of it).
    void pagesComeAndGo()
    {
        auto gone = std::make_shared<std::atomic_int>(0);
        const int pages = 20;
        for (int i = 0; i < pages; ++i) {
            auto quality = std::make_unique<NetworkQuality>();
            QObject::connect(quality->getWorker(), &QObject::destroyed, [gone] { ++*gone; });
            quality.reset();
        }
        QTRY_COMPARE_WITH_TIMEOUT(gone->load(), pages, 20000);
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestNetworkQuality)
#include "tst_networkquality.moc"
