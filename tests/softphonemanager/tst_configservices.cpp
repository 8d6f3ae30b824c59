/*
 * Runs SoftPhoneManager's services for the pages against a local fake HTTP server, along with its
 * small text, cursor and file helpers. The server starts first, because its address goes into the
 * default profile that initConfigFile then loads. Before each slot the routes, requests and
 * recorded calls are cleared and the cookie route is set again, so a test adds just the route it
 * needs. A renters look-up runs on a worker thread; its answer comes back to the main thread and
 * calls a script function that fills m_record. The quitting test ends look-ups for good and must
 * stay last.
 */
#include "FakeHttpServer.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"
#include "ThreadNames.h"

#include "common/threadcallback.h"
#include "os/abstract/osproduct.h"
#include "softphonemanager/softphonemanager.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtTest>

// Lets a Reply be stored in a QVariant, which test data columns and QFETCH need. It has to stand
// at global scope, before the first such use.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

const QString kRentersPath = QStringLiteral("/mobile/queryRentersByPhone.do");
const QString kCookiePath = QStringLiteral("/safeport/login.do");
const QString kUpdatePath = QStringLiteral("/download/apks/talvio/updates_std.json");

// What a page's callback received, and on which thread.
class CallbackRecord : public QObject
{
    Q_OBJECT
public:
    // The two lists grow together: the entry at an index in threads belongs to the call at the
    // same index in calls.
    QList<QStringList> calls;
    QList<QThread *> threads;

    // Invokable so that the script function can call it by name. The current thread is stored
    // because a QJSEngine and its values must be used on the engine's own thread.
    Q_INVOKABLE void record(const QString &code, const QString &error, const QString &body)
    {
        calls.append({code, error, body});
        threads.append(QThread::currentThread());
    }
};

// Counts the ThreadCallBack objects that are still children of the manager. The tests wait for
// zero to show that each look-up frees its carrier, whether or not a callback could be run.
int pendingCarriers()
{
    return SoftPhoneManager::instance()->findChildren<ThreadCallBack *>().size();
}

} // namespace

class TestConfigServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pageTexts();
    void secsto_data();
    void secsto();
    void cursors();
    void headImageAndVcardFiles();
    void versionCheck_data();
    void versionCheck();
    void rentersLookup_data();
    void rentersLookup();
    void rentersCallbackThatIsNoFunction();
    void quittingDuringALookup();

private:
    QJSValue pageCallback();

    FakeHttpServer m_server;
    QQmlEngine m_js;
    CallbackRecord m_record;
};

void TestConfigServices::initTestCase()
{
    QVERIFY(m_server.start());
    // The default profile's application server is the fake one.
    QVERIFY(profiletest::setDefaultProfile({{"appServerBaseUrl", m_server.url(QStringLiteral("/")).toString()}}));
    // Loads the profile that was just changed. The comparison after it proves that requests will
    // go to the fake server before any test sends one.
    QVERIFY(SoftPhoneManager::instance()->initConfigFile());
    QCOMPARE(SoftPhoneManager::instance()->getDefaultAddress(), m_server.url(QStringLiteral("/")).toString());

    // An object without a parent that is handed to newQObject would otherwise belong to the script
    // engine, whose garbage collector could then delete this member.
    QQmlEngine::setObjectOwnership(&m_record, QQmlEngine::CppOwnership);
    m_js.globalObject().setProperty(QStringLiteral("record"), m_js.newQObject(&m_record));
}

void TestConfigServices::cleanupTestCase()
{
    m_server.stop();
}

void TestConfigServices::init()
{
    m_server.clearRoutes();
    m_server.clearRequests();
    m_record.calls.clear();
    m_record.threads.clear();
    // Every renters look-up asks for a session before its own query, so this route is there for
    // all slots. The look-up test expects the cookie to come back in the second request.
    FakeHttpServer::Reply cookie = FakeHttpServer::Reply::withStatus(200, "ok");
    cookie.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=s3cr3t-session; Path=/")));
    m_server.setRoute("POST", kCookiePath, cookie);
}

// The script finds the global record when it is called, not when it is built, so the function
// depends on the property set in initTestCase.
QJSValue TestConfigServices::pageCallback()
{
    return m_js.evaluate(QStringLiteral("(function (code, error, body) { record.record(code, error, body) })"));
}

void TestConfigServices::pageTexts()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    QCOMPARE(config->getMainMinVersion(), QStringLiteral("2.3.5"));
    QCOMPARE(config->getBuildDate(), QStringLiteral("2024-01-22 11:00:55 CST"));
    QVERIFY(config->getCpuArchitecture().startsWith(QStringLiteral("[B:") + QSysInfo::buildAbi() + QStringLiteral("][C:")));
    QCOMPARE(config->toUTF8(QStringLiteral("安")), QByteArray("\xe5\xae\x89"));
    QVERIFY(config->toBool(QStringLiteral("true")) && !config->toBool(0));
    QCOMPARE(config->getIncomingCallwaiting(), QString());
    const QStringList colours {"#eee", "orange", "#1991eb", "#0f6d99", "green", "#b8c6cc"};
    // The colour is picked at random, so this can show that no draw leaves the set, but not that
    // every colour turns up.
    for (int i = 0; i < 20; ++i)
        QVERIFY(colours.contains(config->getHeadRandColor()));
    // No session, no signed-in domain.
    QCOMPARE(config->getDefaultDomain(), QString());

    // The hardware address is the platform's.
    OSProduct::setNetworkCardSource([] {
        return QList<OSProduct::NetworkCard> {{"lo", "00:00:00:00:00:00", true}, {"eth0", "52:54:00:AB:CD:EF", false}};
    });
    QCOMPARE(config->getMacAddr(), QStringLiteral("52:54:00:AB:CD:EF"));
    // The made-up card list is removed again so that it does not reach later slots.
    OSProduct::setNetworkCardSource({});
    config->checkPermission();
}

void TestConfigServices::secsto_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    // The span is 86400 + 3600 + 60 + 1 = 90061 seconds, so each unit appears once.
    QTest::newRow("a day, an hour, a minute, a second") << "2024-01-01 00:00:00"
                                                        << "2024-01-02 01:01:01"
                                                        << "1天1小时1分1秒";
    // 3600 seconds give the hour alone: units that are zero are left out.
    QTest::newRow("exactly an hour") << "2024-01-01 10:00:00"
                                     << "2024-01-01 11:00:00"
                                     << "1小时";
    QTest::newRow("seconds only") << "2024-01-01 10:00:00"
                                  << "2024-01-01 10:00:59"
                                  << "59秒";
    // Equal times, a start after the end and an unreadable time all give the same shortest text,
    // whose wording differs from the counted form such as 59秒.
    QTest::newRow("equal times") << "2024-01-01 10:00:00"
                                 << "2024-01-01 10:00:00"
                                 << "1秒钟";
    QTest::newRow("start after end") << "2024-01-01 10:00:05"
                                     << "2024-01-01 10:00:00"
                                     << "1秒钟";
    QTest::newRow("not a time") << "yesterday"
                                << "2024-01-01 10:00:00"
                                << "1秒钟";
}

void TestConfigServices::secsto()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, text);
    QCOMPARE(SoftPhoneManager::instance()->getSecsto(start, end), text);
}

void TestConfigServices::cursors()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    // The override cursors form a stack, so it must be empty at the start or the checks after each
    // release would see someone else's cursor.
    QVERIFY(!QGuiApplication::overrideCursor());
    const QList<QPair<int, Qt::CursorShape>> shapes {
        {1, Qt::SizeFDiagCursor}, {4, Qt::IBeamCursor},  {6, Qt::SizeHorCursor},
        {7, Qt::SizeBDiagCursor}, {9, Qt::SizeFDiagCursor}, {13, Qt::PointingHandCursor},
    };
    // Each pass pushes one cursor and pops it again. Values 1 and 9 lead to the same shape, so the
    // mapping cannot be reversed.
    for (const auto &shape : shapes) {
        config->setMouseCursor(shape.first);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), shape.second);
        config->releaseMouseCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    // Values without a cursor push nothing, so a release pops the older one.
    config->setMouseCursor(13);
    config->setMouseCursor(11);
    config->setMouseCursor(0);
    // After 13, 11 and 0 there is still one cursor on the stack, so the single release below must
    // empty it.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    config->releaseMouseCursor();
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestConfigServices::headImageAndVcardFiles()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString url = config->getConferenceHeadImagePath(12);
    QVERIFY2(url.startsWith(QStringLiteral("file://")), qPrintable(url));
    QVERIFY2(url.endsWith(QStringLiteral("/smsFile/confheadimage/12.jpg")), qPrintable(url));
    // It is the folder that must exist, not the image, so a caller can write the picture without
    // creating directories first.
    QVERIFY(QFileInfo(QUrl(url).toLocalFile()).dir().exists());

    QCOMPARE(config->getSavedVcardInfo(), QString());
    config->saveVcardInfo(QStringLiteral("{\"name\":\"a long first card\",\"org\":\"x\"}\nsecond line"));
    QCOMPARE(config->getSavedVcardInfo(), QStringLiteral("{\"name\":\"a long first card\",\"org\":\"x\"}\nsecond line"));
    // Shorter than the first card on purpose: if the file were not cut on writing, the tail of the
    // old text would still be there.
    config->saveVcardInfo(QStringLiteral("{\"name\":\"短\"}"));
    QCOMPARE(config->getSavedVcardInfo(), QStringLiteral("{\"name\":\"短\"}"));
    // Takes the part of the path before /smsFile/, so /data/smsFile/confheadimage/12.jpg would
    // lead to /data/vcradinfo.
    const QString file = QUrl(url).toLocalFile().section(QStringLiteral("/smsFile/"), 0, 0) + QStringLiteral("/vcradinfo");
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // The mask leaves out the owner's bits, so an empty result means that neither the group nor
    // others have any access to the saved card.
    QCOMPARE(QFile::permissions(file) & others, QFile::Permissions());
    QVERIFY(QFile::permissions(file) & QFile::ReadOwner);
}

void TestConfigServices::versionCheck_data()
{
    QTest::addColumn<FakeHttpServer::Reply>("reply");
    QTest::addColumn<QString>("version");
    QTest::newRow("JSON") << FakeHttpServer::Reply::json(R"({"updates":{"linux":{"latest-version":"2.4.1"}}})")
                          << "2.4.1";
    QTest::newRow("JSON without this platform") << FakeHttpServer::Reply::json(R"({"updates":{"arm":{}}})") << "";
    QTest::newRow("not JSON") << FakeHttpServer::Reply::withStatus(200, "<html>update</html>") << "";
    // getVersion returns its result directly and so blocks the test. This row ends because the
    // call gives up by itself and returns an empty text.
    QTest::newRow("never answers") << FakeHttpServer::Reply::never() << "";
}

void TestConfigServices::versionCheck()
{
    QFETCH(FakeHttpServer::Reply, reply);
    QFETCH(QString, version);
    m_server.setRoute("POST", kUpdatePath, reply);
    QCOMPARE(SoftPhoneManager::instance()->getVersion(), version);
    // One request is expected in every row, so a bad or absent answer must not be tried again.
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.requests().at(0).path, kUpdatePath);
}

void TestConfigServices::rentersLookup_data()
{
    QTest::addColumn<int>("queryType");
    QTest::addColumn<FakeHttpServer::Reply>("reply");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("body");
    const QByteArray renters = R"([{"id":7,"name":"Acme"}])";
    // The callback gets the list written out again in indented form, not the bytes of the reply,
    // so the expected text is produced the same way.
    const QString indented = QString::fromUtf8(QJsonDocument::fromJson(renters).toJson(QJsonDocument::Indented));
    QTest::newRow("renters, query type 1")
        << 1 << FakeHttpServer::Reply::json(R"({"code":0,"renters":)" + renters + "}") << "00000" << indented;
    QTest::newRow("renters, query type 0")
        << 0 << FakeHttpServer::Reply::json(R"({"renters":)" + renters + "}") << "00000" << indented;
    // A renters member of the wrong type still counts as success and gives an empty list, while a
    // reply without the member gives 99999.
    QTest::newRow("renters not a list") << 0 << FakeHttpServer::Reply::json(R"({"renters":"Acme"})") << "00000"
                                        << "[\n]\n";
    QTest::newRow("no renters") << 2 << FakeHttpServer::Reply::json(R"({"code":0})") << "99999"
                                << "";
    // The body holds a valid list, so the status 500 alone must lead to 60000, the same code as
    // for a reply that cannot be parsed.
    QTest::newRow("server error") << 0 << FakeHttpServer::Reply::json(R"({"renters":[]})", 500) << "60000"
                                  << "";
    QTest::newRow("not JSON") << 0 << FakeHttpServer::Reply::withStatus(200, "renters: Acme") << "60000"
                              << "";
}

void TestConfigServices::rentersLookup()
{
    QFETCH(int, queryType);
    QFETCH(FakeHttpServer::Reply, reply);
    QFETCH(QString, code);
    QFETCH(QString, body);
    m_server.setRoute("GET", kRentersPath, reply);

    // The plus sign, the space and the ampersand would change the query if sent as they are; they
    // must arrive as %2B, %20 and %26.
    SoftPhoneManager::instance()->getRentersInfo(QStringLiteral("+86 138&1"), pageCallback(), queryType);
    QTRY_COMPARE_WITH_TIMEOUT(m_record.calls.size(), 1, 30000);
    QCOMPARE(m_record.calls.at(0), (QStringList {code, QString(), body}));
    // The worker must not run the script itself: the callback has to arrive on the thread that
    // owns the engine, which is the one running this test.
    QCOMPARE(m_record.threads.at(0), QThread::currentThread());
    QTRY_COMPARE(pendingCarriers(), 0);

    // The session cookie first, then the look-up that carries it.
    const QList<FakeHttpServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).path, kCookiePath);
    QCOMPARE(requests.at(1).method, QByteArray("GET"));
    QCOMPARE(requests.at(1).path, kRentersPath);
    QVERIFY(requests.at(1).header("Cookie").contains("JSESSIONID=s3cr3t-session"));
    // Type 1 gives ?phone=%2B86%20138%261,queryType=1, and type 0 adds nothing. The number is
    // filled into the suffix alone, because arg() would take %20 or %26 in the encoded phone
    // number for place markers.
    const QByteArray expected = "?phone=%2B86%20138%261"
        + (queryType ? QStringLiteral(",queryType=%1").arg(queryType).toLatin1() : QByteArray());
    QVERIFY2(requests.at(1).target.endsWith(expected), requests.at(1).target.constData());
}

void TestConfigServices::rentersCallbackThatIsNoFunction()
{
    m_server.setRoute("GET", kRentersPath, FakeHttpServer::Reply::json(R"({"renters":[]})"));
    SoftPhoneManager::instance()->getRentersInfo(QStringLiteral("1001"), QJSValue(42), 0);
    // Waiting for both requests first makes sure that the look-up really ran before the carriers
    // are counted. A value that cannot be called does not stop the look-up; its result is dropped.
    QVERIFY(m_server.waitForRequests(2, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(pendingCarriers(), 0, 30000);
    QVERIFY(m_record.calls.isEmpty());
}

// Last: the look-ups stop with the application.
void TestConfigServices::quittingDuringALookup()
{
    m_server.setRoute("GET", kRentersPath, FakeHttpServer::Reply::never());
    SoftPhoneManager::instance()->getRentersInfo(QStringLiteral("1001"), pageCallback(), 0);
    // The second request is the look-up itself, which never gets an answer. From here on the
    // worker is held inside it, so quitting has something to interrupt.
    QVERIFY(m_server.waitForRequests(2, 30000));
    QVERIFY(threadNames().contains(QStringLiteral("rentersInfo")));

    // The signal is private to QCoreApplication, so it is invoked by name. The direct connection
    // runs the slots connected directly on this thread before the call returns, and the
    // application itself does not quit.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    // The worker was joined by then; the system takes a moment to drop it from the list.
    QTRY_VERIFY2(!threadNames().contains(QStringLiteral("rentersInfo")), qPrintable(threadNames().join(',')));
    // The interrupted look-up still owes the page an answer, and it arrives once the event loop
    // runs.
    QTRY_COMPARE(m_record.calls.size(), 1);
    QCOMPARE(m_record.calls.at(0).at(0), QStringLiteral("60000"));

    // Nothing starts any more; the page still gets its answer.
    SoftPhoneManager::instance()->getRentersInfo(QStringLiteral("1001"), pageCallback(), 0);
    QTRY_COMPARE(m_record.calls.size(), 2);
    QCOMPARE(m_record.calls.at(1).at(0), QStringLiteral("60000"));
    // Still the two requests of the first look-up: the one made after quitting was answered
    // without contacting the server.
    QCOMPARE(m_server.requestCount(), 2);
    QTRY_COMPARE(pendingCarriers(), 0);
}

FD_TEST_MAIN(TestConfigServices)
#include "tst_configservices.moc"
