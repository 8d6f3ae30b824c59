/*
 * Runs HttpTransferCall against a fake local HTTP server and checks what is sent and what comes
 * back. Each test builds its own call object, starts one operation, waits for requestFinished
 * through result(), then reads the recorded request from the server. The server address reaches
 * the code through the default profile, which has to be written and reloaded before a call object
 * is made. The profile, the SoftPhoneManager and the PhoneSettings are shared by the tests, so a
 * test that changes the profile puts it back.
 */
#include "DatabaseTestSupport.h"

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "ProfileTestSupport.h"
#include "app/appstate.h"
#include "app/authinfo.h"
#include "customized_version/customizedversion.h"
#include "phone/httptransfercall.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tvshareservice.h"

#include <QtTest>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using Reply = FakeHttpServer::Reply;
using Items = QMap<QString, QString>;
// The alias is needed here: the comma in QMap<QString, QString> would split the macro's argument,
// and QFETCH has the same limit.
Q_DECLARE_METATYPE(Items)

namespace {
// The default profile's application-server base, reloaded as at start-up.
bool pointDefaultProfileAt(const QString &base)
{
    // The reload runs even when the write failed; the caller learns of the failure from the
    // returned value.
    const bool set = profiletest::setDefaultProfile({{QStringLiteral("appServerBaseUrl"), base}});
    SoftPhoneManager::instance()->initConfigFile();
    return set;
}

// Decoding turns %26 back into "&" only after the items are split, so a value such as "+86
// 139&x=1" stays whole if the client escaped it. Unescaped, it would show up as an extra item x=1
// and fail the comparison.
Items itemsOf(const FakeHttpServer::Request &request)
{
    Items items;
    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
        items.insert(item.first, item.second);
    return items;
}
} // namespace

using appserver::result;

class TestHttpTransferCall : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    QTemporaryDir m_install;


private slots:
    void initTestCase()
    {
        // The server starts first because its URL, port included, is what the profile stores.
        QVERIFY(m_server.start());
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        QVERIFY(pointDefaultProfileAt(m_server.url(QStringLiteral("/")).toString()));
        QCOMPARE(SoftPhoneManager::instance()->getDefaultAddress(), m_server.url(QStringLiteral("/")).toString());
    }

    // As the program quits: the SIP adapter's stack ends before main returns.
    void cleanupTestCase() { QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection)); }

    // Runs before every data row, so requests().value(0) is the first request of the current row
    // and no route set by an earlier test answers it.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setDefaultReply(Reply::json("{\"result\":\"ok\"}"));
    }

    // The operation number picks the call in requests(): 0 queries, 1 switches all on, 2 switches
    // all off, and any other value changes one entry.
    void requests_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Items>("items");
        QTest::newRow("query of a full address")
            << 0 << "/gettransfer.do" << Items {{"sipuid", "8001@p2.example.invalid"}};
        QTest::newRow("all on") << 1 << "/modifytransfer.do" << Items {{"sipuid", "8001"}, {"tranferto", "1"}};
        QTest::newRow("all off") << 2 << "/modifytransfer.do"
                                 << Items {{"sipuid", "+86 139&x=1"}, {"tranferto", "0"}};
        QTest::newRow("one entry") << 3 << "/modifytransfer.do"
                                   << Items {{"id", "12"}, {"phonenum", "+8613900000000"}, {"active", "1"}};
    }

    void requests()
    {
        QFETCH(int, operation);
        QFETCH(QString, path);
        QFETCH(Items, items);
        HttpTransferCall call;
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        switch (operation) {
        case 0:
            call.HttpTransferCallQuery(QStringLiteral("8001@p2.example.invalid"));
            break;
        case 1:
            call.HttpTransferCallActiveAll(QStringLiteral("8001"), true);
            break;
        case 2:
            call.HttpTransferCallActiveAll(QStringLiteral("+86 139&x=1"), false);
            break;
        default:
            call.httpTransferCallActiveOne(12, QStringLiteral("+8613900000000"), true);
            break;
        }
        // The flag is set as soon as the operation is started and is down again once the answer
        // was delivered.
        QVERIFY(call.getUploading());
        QCOMPARE(result(finished).value(0).toString(), QStringLiteral("{\"result\":\"ok\"}"));
        QVERIFY(!call.getUploading());
        // With no recorded request, value(0) gives an empty Request, so the comparisons below fail
        // instead of reading past the end.
        const FakeHttpServer::Request sent = m_server.requests().value(0);
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, path);
        QCOMPARE(itemsOf(sent), items);
    }

    // A bare number is completed with the signed-in user's domain.
    void queryOfABareNumber()
    {
        // The stored domain is emptied so that the only source left for the default domain is the
        // signed-in account.
        SoftPhoneManager::s_setValue(QStringLiteral("domain"), QString());
        AuthInfo account;
        account.setUserid(QStringLiteral("8001"));
        account.setDomain(QStringLiteral("signed.example.invalid"));
        // Without a password nothing registers: the session only takes the account, and falls
        // back to one of its own when this one goes.
        AppState::instace()->setAuthInfo(&account);
        QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), QStringLiteral("signed.example.invalid"));

        HttpTransferCall call;
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        call.HttpTransferCallQuery(QStringLiteral("+8613900000000"));
        QVERIFY(!result(finished).isEmpty());
        QCOMPARE(itemsOf(m_server.requests().value(0)),
                 (Items {{"sipuid", "+8613900000000@signed.example.invalid"}}));
    }

    // The query's answer is kept for incoming calls; a modification's answer is only shown.
    void queryAnswerIsKept()
    {
        // The two answers differ in both the switch (1 against 0) and the number (139... against
        // 137...), so the settings read at the end show which answer was kept.
        const QByteArray query = R"([{"tranferto":1,"sipuid":"8001@p2.example.invalid","tranfercall":[)"
                                 R"({"id":3,"phonenum":"13900000000","type":0,"active":1}]}])";
        const QByteArray modified = R"([{"tranferto":0,"sipuid":"8001@p2.example.invalid","tranfercall":[)"
                                    R"({"id":3,"phonenum":"13711111111","type":0,"active":1}]}])";
        m_server.setRoute("GET", "/gettransfer.do", Reply::json(query));
        m_server.setRoute("GET", "/modifytransfer.do", Reply::json(modified));
        HttpTransferCall call;
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        call.HttpTransferCallQuery(QStringLiteral("8001@p2.example.invalid"));
        QCOMPARE(result(finished).value(0).toString(), QString::fromUtf8(query));
        call.HttpTransferCallActiveAll(QStringLiteral("8001@p2.example.invalid"), false);
        QCOMPARE(result(finished).value(0).toString(), QString::fromUtf8(modified));

        const TransferInfo info = PhoneSettings::instance()->getTranferCallSettings();
        QVERIFY(info.tranferto);
        QCOMPARE(info.sipuid, QStringLiteral("8001@p2.example.invalid"));
        QCOMPARE(info.phonenum[0], QStringLiteral("13900000000"));
    }

    void replyIsCutAtAZeroByte()
    {
        // The length is given because a plain C string would end at the zero byte: 9 bytes of
        // JSON, the zero and 4 of "tail" make 14. Only the first 9 come back.
        m_server.setRoute("GET", "/modifytransfer.do", Reply::withStatus(200, QByteArray("[{\"a\":1}]\0tail", 14)));
        HttpTransferCall call;
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        call.httpTransferCallActiveOne(1, QStringLiteral("8002"), false);
        QCOMPARE(result(finished).value(0).toString(), QStringLiteral("[{\"a\":1}]"));
    }

    // With no base in the profile, the default address plus "interface/" is used. The profile is
    // restored between construction and request, so the path seen at the end shows that the base
    // was settled when the object was built. Restoring early also leaves the following tests their
    // profile if a later check fails.
    void emptyProfileBaseUsesTheInterfacePath()
    {
        QVERIFY(pointDefaultProfileAt(QString()));
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        HttpTransferCall call;
        QVERIFY(pointDefaultProfileAt(m_server.url(QStringLiteral("/")).toString()));
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        call.HttpTransferCallActiveAll(QStringLiteral("8001"), true);
        QVERIFY(!result(finished).isEmpty());
        QCOMPARE(m_server.requests().value(0).path, QStringLiteral("/interface/modifytransfer.do"));
    }

    void textToTheTv()
    {
        QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
        install.setValue(QLatin1String(TvShareService::kHostKey), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
        // Written out before the call object exists, so a reader that opens the file by itself
        // finds the host.
        install.sync();
        HttpTransferCall call;
        QSignalSpy finished(&call, &HttpTransferCall::requestFinished);
        call.sendSmstoTV(QStringLiteral("8800"), QStringLiteral("wx1"), QString::fromUtf8("晚饭好了"));
        QVERIFY(!result(finished).isEmpty());
        const FakeHttpServer::Request sent = m_server.requests().value(0);
        QCOMPARE(sent.path, QStringLiteral("/wexp/send_msg.do"));
        // The text travels as form parts, not in the query; the content must arrive as the UTF-8
        // bytes of the message.
        QMap<QString, QByteArray> fields;
        for (const FakeHttpServer::Part &part : sent.parts)
            fields.insert(part.name, part.content);
        QCOMPARE(fields, (QMap<QString, QByteArray> {{"canum", "8800"}, {"wexnum", "wx1"},
                                                     {"content", QString::fromUtf8("晚饭好了").toUtf8()}}));
    }
};

FD_DATABASE_TEST_MAIN(TestHttpTransferCall)
#include "tst_httptransfercall.moc"
