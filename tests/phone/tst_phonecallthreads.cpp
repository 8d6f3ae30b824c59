#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "FakeHttpServer.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"

#include "contact/contactmanager.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "phone/phonecall.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

// The call controller against the threads that reach it: a caller look-up that stores its answer
// through the main thread, and the web module's workers, while the main page makes and deletes
// controllers. Under the program's own application class, so that the stores' hops really wait.
class TestPhoneCallThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(RecordingOSProduct::install());
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        dbtest::freshUser();
        QVERIFY(m_server.start());
        m_server.setRoute("*", appserver::cookiePath(), appserver::cookieResult("P1"));
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    // The controller goes while the look-up of a ringing caller stores the answer through a waited
    // hop to the main thread: the deletion returns, and the caller is stored whole or not at all.
    void controllerGoesWhileLookupStores()
    {
        const QJsonObject entry {{"phone", "2001"}, {"spId", "2001"}, {"name", "Cee"}, {"nickName", "c"}, {"sex", "G"}};
        m_server.setRoute("GET", QStringLiteral("/mobile/friends.do"),
                          FakeHttpServer::Reply::json(QJsonDocument(QJsonObject {{"success", true}, {"list", QJsonArray {entry}}})
                                                          .toJson(QJsonDocument::Compact)));
        m_server.clearRequests();
        auto *controller = new PhoneCall();
        controller->callingIsComingSlot(QStringLiteral("2001"), QString(), false, 77, 0, QString());

        // This thread serves no events until the controller is gone: once the cache has the answer,
        // the look-up is storing it, and can only end through this thread.
        const auto answered = [] { return ContactManager::getInstance()->getNameById("2001") == QLatin1String("Cee"); };
        for (int i = 0; i < 3000 && !answered(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY(answered());

        std::promise<void> deleted;
        std::thread watchdog([gone = deleted.get_future()] {
            if (gone.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                qFatal("the call controller's deletion still waits for its caller look-up");
        });
        delete controller;
        deleted.set_value();
        watchdog.join();
        QVERIFY(!PhoneCall::instance());

        const QVector<QSqlRecord> rows
            = DataBase::execQuery(QStringLiteral("select name, nickName, sex from contacts where phone1=?"), {"2001"});
        QVERIFY(rows.size() <= 1);
        if (!rows.isEmpty()) {
            QCOMPARE(rows.first().value(0).toString(), QStringLiteral("Cee"));
            QCOMPARE(rows.first().value(1).toString(), QStringLiteral("c"));
            QCOMPARE(rows.first().value(2).toInt(), 1);
        }
    }

    // The web module's workers call in while the main page makes and deletes controllers: none of
    // them ever reaches a freed one.
    void entryPointsWhileControllersComeAndGo()
    {
        std::atomic<bool> running {true};
        std::atomic<int> rounds {0};
        std::thread web([&] {
            while (running) {
                WebMakeCall(QString(), false);
                WebHangupCall(0, 4242);
                PlayFileToCall(QStringLiteral("beep"), -1, -1);
                ++rounds;
                // Paced, so that the main thread's queue stays short.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int i = 0; i < 40; ++i) {
            auto *controller = new PhoneCall();
            QCoreApplication::processEvents();
            delete controller;
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rounds.load() > 10, 30000);
        running = false;
        web.join();
        // What the worker posted reaches no controller now.
        QCoreApplication::processEvents();
        QVERIFY(!PhoneCall::instance());
    }

private:
    QTemporaryDir m_install;
    FakeHttpServer m_server;
};

FD_DATABASE_TEST_MAIN(TestPhoneCallThreads)
#include "tst_phonecallthreads.moc"
