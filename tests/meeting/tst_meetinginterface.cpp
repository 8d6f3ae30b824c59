/*
 * Runs a meeting client against a local fake HTTP server and checks three things: what the client
 * sends, what it keeps, and what it announces. A test scripts the server's replies first, then
 * makes a client, which asks for a token at once if it is given a user id. The test then calls the
 * client, waits for the work to settle, and compares the forms the server recorded with the
 * client's lists and the recorded events and status reports. All tests share one server, so its
 * replies and counts are reset before each one. The client works on its own thread, so some
 * results are polled and one call has to be handed over to that thread.
 */
#include "TestEnvironment.h"

#include "MeetingTestClient.h"
#include "meeting/meetinginterface.h"
#include "meeting/meetingrequestform.h"
#include "server_status/serverstatus.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QtTest>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>

#include <memory>

using namespace MeetingClientCalls;
using Reply = FakeHttpServer::Reply;
using Form = MeetingServer::Form;
using Field = MeetingServer::Field;
// Lets a Reply travel in a QVariant, which the "reply" column of token_data and its QFETCH need.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
// The server files its scripted replies and its request counts under these names, so they must
// match what the client asks for letter by letter.
const QString kToken = QStringLiteral("reuest_token");
const QString kList = QStringLiteral("req_get_conf_list");
const QString kHistory = QStringLiteral("req_get_my_conf_history");

// Formats in the machine's own time zone, because the client sends local times. A fixed text as
// the expected value would hold in one zone only.
QString localTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Builds the successful answer that both list requests share. The rooms keep the given order,
// which the tests rely on when they compare names or look for the first match.
QByteArray roomsReply(const QList<QJsonObject> &rooms)
{
    QJsonArray array;
    for (const QJsonObject &room : rooms)
        array.append(room);
    return QJsonDocument(QJsonObject {{"result", "success"}, {"conferences", array}}).toJson(QJsonDocument::Compact);
}

// The order type sits one level down, in order_para, and is the same for each room made here;
// lookups reads it back through getMeetingOrderType. Tests that need members or a connect count
// add those keys to the returned object.
QJsonObject room(int id, const QString &name, const QString &number, const QString &owner = QString(), int callType = 0)
{
    return QJsonObject {{"id", id},         {"name", name},          {"call_number", number},
                        {"ownerId", owner}, {"call_type", callType}, {"order_para", QJsonObject {{"type", 5}}}};
}

// Keeps the list's order, so a comparison with it also checks that the client did not rearrange
// the rooms.
QStringList names(const QVector<MeetingRoom> &rooms)
{
    QStringList list;
    for (const MeetingRoom &r : rooms)
        list << r.name;
    return list;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. A failing QVERIFY or QCOMPARE returns from the function it stands in, so
// the checks after it do not run.
class TestMeetingInterface : public QObject
{
    Q_OBJECT

private:
    // Started once and used by all tests. Counts such as requestCount(kToken) start from zero in a
    // test because init() resets the server.
    MeetingServer m_server;

    using Client = MeetingTestClient;

    // A started client; registered (and waited for) when a user id is given.
    Client newClient(const QString &uid = QString(), const QString &pwd = QStringLiteral("pw"),
                     const QString &domain = QStringLiteral("example.org"))
    {
        // With a user id the token request is made inside this call, so the token reply has to be
        // scripted before it. Without one the client is started but unregistered, and a test can
        // register it later or do without a token.
        return MeetingTestClient::started(m_server, uid, pwd, domain);
    }

    // Scripts the reply, asks for the room list and waits for the outcome, so a caller can read
    // the list and the events straight afterwards. The reply has to be set first, since the
    // request may be answered as soon as it is sent.
    void fetchList(Client &c, const QByteArray &reply)
    {
        m_server.setJson(kList, reply);
        c->getMeetingList();
        settle(c.get());
    }

private slots:
    // If this check fails, Qt Test skips the test functions, none of which could work without the
    // server.
    void initTestCase() { QVERIFY(MeetingTestData::startServer(m_server)); }

    // Runs before each test function and before each row of a data-driven one, so a row of token()
    // also starts with a request count of zero.
    void init()
    {
        MeetingTestData::resetServer(m_server);
        // These tests count the list fetches; a bound channel would fetch the room list too.
        m_server.setBindReply(MeetingServer::BindReply::Silent);
    }

    // The rows show that "result" and "granted" are separate. A readable answer gives a true
    // result even if it refuses or carries no token, and the state stays at trying. An unreadable
    // or missing answer gives false and an error state. A token is what moves the report on to the
    // WebSocket.
    void token_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("granted") << Reply::json(R"({"result":"success","reason":"","uid":"x","token":"t1"})") << true
                                 << true << int(ServerStatus::STATE_TRING) << "Websocket connecting";
        QTest::newRow("success without token") << Reply::json(R"({"result":"success","token":""})") << false << true
                                               << int(ServerStatus::STATE_TRING) << "http connecting";
        // The code lies outside the range for which checkError_data expects a renewal, as 2000
        // already does.
        QTest::newRow("refused") << Reply::json(R"({"result":"failed","reason":"bad","code":2001})") << false << true
                                 << int(ServerStatus::STATE_TRING) << "http connecting";
        QTest::newRow("not json") << Reply::json("<html>busy</html>") << false << false
                                  << int(ServerStatus::STATE_ERROR) << "connect error";
        QTest::newRow("dropped") << Reply::drop() << false << false << int(ServerStatus::STATE_ERROR)
                                 << "connect error";
    }

    // Registration asks for a token; then a second request with the same reply.
    void token()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, granted);
        QFETCH(bool, result);
        QFETCH(int, state);
        QFETCH(QString, reason);
        m_server.setReply(kToken, reply);

        // Registration makes the first token request and waits for its outcome, so the count and
        // the report can be compared without polling.
        auto c = newClient(QStringLiteral("8001"), QStringLiteral("secret"));
        QVERIFY(c.ok);
        QCOMPARE(m_server.requestCount(kToken), 1);
        QCOMPARE(c.status->lastTokenReport(), qMakePair(state, reason));
        QCOMPARE(c.events->connected, granted ? 1 : 0);
        QCOMPARE(c.events->tokenInitFinished, granted ? 1 : 0);
        if (granted) {
            // value(0) yields an empty list if no account was recorded, so the comparison fails
            // instead of reading past the end.
            QCOMPARE(c.events->accounts.value(0), (QVariantList {m_server.baseUrl(), "8001", "secret", false, 2}));
        }

        // The same reply is used again, so the return value can be checked and the repeated
        // announcements counted: a granted token announces a connection and an account each time.
        QCOMPARE(requestToken(c.get()), result);
        // Lets signals queued for this thread arrive before the counts below are read.
        QCoreApplication::processEvents();
        QCOMPARE(m_server.requestCount(kToken), 2);
        QCOMPARE(c.status->lastTokenReport(), qMakePair(state, reason));
        QCOMPARE(c.events->connected, granted ? 2 : 0);
        QCOMPARE(c.events->accounts.size(), granted ? 2 : 0);
        // Once per client, however many tokens follow.
        QCOMPARE(c.events->tokenInitFinished, granted ? 1 : 0);
    }

    void grantedTokenOpensTheEventChannel()
    {
        m_server.grantToken(QStringLiteral("t1"));
        // The server outlives the single test, so the wait is for one channel more than it had
        // accepted before this client, not for a fixed number.
        const int before = m_server.channelsAccepted();
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        // The channel is the same base and port with a WebSocket scheme.
        QVERIFY(m_server.waitForChannels(before + 1));
        // The server accepting the channel comes before the client's own report of it, so the
        // report is polled for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(c.status->last(),
                                  qMakePair(int(ServerStatus::STATE_READY), QString("Websocket connected")), 20000);
    }

    // A registration made before start() is kept and sent once the client is ready. The client is
    // therefore built by hand here, because newClient would return one that is already started.
    void registrationBeforeReadyIsReplayed()
    {
        m_server.grantToken(QStringLiteral("t1"));
        Client c;
        c->setServerStatus(c.status.get());
        c->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                           QStringLiteral("stored.example"));
        // Both checks have to come before start(). They show that registering early neither made
        // the client ready nor sent a request.
        QVERIFY(!c->getIsReady());
        QCOMPARE(m_server.requestCount(kToken), 0);
        c->start();
        QVERIFY(m_server.waitForRequests(kToken, 1));
        // The domain differs from newClient's default, so this form can come only from the
        // registration stored above. The two fields not given by the caller, admin and
        // api_version, are filled in by the client.
        QCOMPARE(m_server.form(kToken),
                 (Form {{"uid", "8001"},
                        {"pwd", "pw"},
                        {"domain", "stored.example"},
                        {"admin", "false"},
                        {"api_version", "2"}}));
        // The server having the request does not mean the client has handled the reply, so this
        // event is polled too.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->tokenInitFinished, 1, 20000);
    }

    void waitForTokenInitFinish()
    {
        // The delay keeps the token outstanding when the wait below begins. The client is made
        // without a user id, as newClient would otherwise do the waiting itself.
        m_server.setReply(kToken, Reply::delayed(300, Reply::json(R"({"result":"success","token":"t"})")));
        auto c = newClient();
        QVERIFY(c.ok);
        c->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"), QString());
        c->waitForTokenInitFinish();
        // One request shows that waiting does not ask for a token of its own but uses the one
        // registration asked for.
        QCOMPARE(m_server.requestCount(kToken), 1);
        // Once a token came, it returns at once.
        c->waitForTokenInitFinish();
    }

    void formValuesArriveAsSent()
    {
        // These values hold the characters a form body gives a meaning to. Sent unescaped,
        // "a+b&token=x" would arrive as the uid "a b" and a separate token field "x". The token
        // below has such characters too, to check that a value received from the server is escaped
        // when sent back.
        const QString uid = QStringLiteral("a+b&token=x");
        const QString pwd = QStringLiteral("p%20w=+&role=1 中文");
        const QString domain = QStringLiteral("dom ain%&");
        m_server.grantToken(QStringLiteral("tok+/="));
        auto c = newClient(uid, pwd, domain);
        QVERIFY(c.ok);
        QCOMPARE(m_server.form(kToken),
                 (Form {{"uid", uid}, {"pwd", pwd}, {"domain", domain}, {"admin", "false"}, {"api_version", "2"}}));
        QCOMPARE(m_server.requests(kToken).value(0).header("Content-Type"),
                 QByteArray("application/x-www-form-urlencoded"));

        // The three calls give both ends of a one-hour span, neither end, and the start alone. A
        // zero time means no limit, and its field is left out of the form instead of being sent as
        // 1970.
        const qint64 start = 1700000000;
        m_server.setJson(kHistory, R"({"result":"success","conferences":[]})");
        c->getHistoryMeetingList(start, start + 3600);
        c->getHistoryMeetingList(0, 0);
        c->getHistoryMeetingList(start, 0);
        settle(c.get());
        const Form common {
            {"token", "tok+/="}, {"withControlerInfo", "true"}, {"withMembers", "true"}, {"byConfId", "true"}};
        // The indexes 0, 1 and 2 follow the order of the calls above, so this also checks that the
        // requests reach the server in that order.
        QCOMPARE(m_server.form(kHistory, 0),
                 (common + Form {{"withStartT", localTime(start)}, {"withEndT", localTime(start + 3600)}}));
        QCOMPARE(m_server.form(kHistory, 1), common);
        QCOMPARE(m_server.form(kHistory, 2), (common + Form {{"withStartT", localTime(start)}}));
    }

    void requestWithoutTokenSendsAnEmptyOne()
    {
        // A refused token still counts as a finished registration, so the client is usable. The
        // list request then keeps its token field with nothing in it. The raw body is compared
        // here, which also fixes the order of the fields.
        m_server.refuseToken();
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        fetchList(c, R"({"result":"success","conferences":[]})");
        QCOMPARE(m_server.requests(kList).value(0).body, QByteArray("token=&withControlerInfo=true&withMembers=true"));
    }

    void fragmentsAreSplitIntoFields()
    {
        MeetingRequestForm form;
        // add() takes one raw value and escapes it, so "t&role=1" stays a single value.
        // addFragment() takes text that is already joined: it splits at "&", skips the empty
        // pieces, and cuts each piece at its first "=", so "YWJj+ZA==" keeps its plus and its
        // padding and "flag" gets an empty value. Escapes in a fragment are decoded once and
        // encoded again, so "x%26RecordType%3D0%25" arrives as "x&RecordType=0%" and not as a
        // further field.
        form.add(QStringLiteral("token"), QStringLiteral("t&role=1"))
            .add(QStringLiteral("conf_id"), 12)
            .addFragment(QStringLiteral("&members=YWJj+ZA==&&flag&name=a b&desc=x%26RecordType%3D0%25"));
        QCOMPARE(MeetingServer::decodeForm(form.body().toLatin1()),
                 (Form {{"token", "t&role=1"},
                        {"conf_id", "12"},
                        {"members", "YWJj+ZA=="},
                        {"flag", ""},
                        {"name", "a b"},
                        {"desc", "x&RecordType=0%"}}));
        // An empty fragment adds nothing, not even a separator.
        QCOMPARE(MeetingRequestForm().addFragment(QString()).body(), QString());
    }

    // The numbers test both ends of the renewing range, 1001 and 1999, and the neighbour outside
    // each. The last row shows that the type matters: the same code as text is not converted and
    // renews nothing.
    void checkError_data()
    {
        QTest::addColumn<QJsonValue>("code");
        QTest::addColumn<bool>("renews");
        QTest::newRow("1001") << QJsonValue(1001) << true;
        QTest::newRow("1999") << QJsonValue(1999) << true;
        QTest::newRow("1000") << QJsonValue(1000) << false;
        QTest::newRow("2000") << QJsonValue(2000) << false;
        QTest::newRow("0") << QJsonValue(0) << false;
        QTest::newRow("text 1001") << QJsonValue("1001") << false;
    }

    void checkError()
    {
        QFETCH(QJsonValue, code);
        QFETCH(bool, renews);
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        QCOMPARE(m_server.requestCount(kToken), 1);
        // The return value says whether the token was renewed. The count goes from 1 to 2 by the
        // time the call returns, so the new request is finished, not merely queued.
        QCOMPARE(MeetingClientCalls::checkError(c.get(), {{"result", "failed"}, {"reason", "r"}, {"code", code}}),
                 renews);
        QCOMPARE(m_server.requestCount(kToken), renews ? 2 : 1);
    }

    // An answer succeeds only with the text code "00000". Empty text gives "60000" and unparsable
    // text "70000", each with a fixed Chinese message. Other answers give "10001": the server's
    // own code, such as "10005", is not passed on, but its error text is if there is one.
    void parseResponse_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QJsonObject>("result");
        QTest::newRow("empty") << ""
                               << "60000"
                               << "网络错误" << QJsonObject();
        QTest::newRow("not json") << "<html>"
                                  << "70000"
                                  << "格式错误" << QJsonObject();
        // The error becomes "ok" although the server sent an empty one.
        QTest::newRow("ok") << R"({"code":"00000","result":{"a":1},"error":""})"
                            << "00000"
                            << "ok" << QJsonObject {{"a", 1}};
        QTest::newRow("other code with error") << R"({"code":"10005","error":"no such conference"})"
                                               << "10001"
                                               << "no such conference" << QJsonObject();
        QTest::newRow("other code without error") << R"({"code":"10005","error":""})"
                                                  << "10001"
                                                  << "result error" << QJsonObject();
        QTest::newRow("no code") << R"({"result":{"a":1}})"
                                 << "10001"
                                 << "result error" << QJsonObject();
        // A number is not the text "00000", so this counts as a failure and the result that came
        // with it is dropped.
        QTest::newRow("numeric code 0") << R"({"code":0,"result":{"a":1}})"
                                        << "10001"
                                        << "result error" << QJsonObject();
    }

    void parseResponse()
    {
        QFETCH(QString, response);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QJsonObject, result);
        MeetingInterface client;
        // The outputs start with values that no row expects, so a path that forgets to write one
        // of them fails. In particular, a failed answer has to empty the result object.
        QString gotCode = QStringLiteral("x"), gotError = QStringLiteral("x");
        QJsonObject gotResult {{"stale", true}};
        const QString text = MeetingClientCalls::parseResponse(&client, response, &gotCode, &gotError, &gotResult);
        QCOMPARE(gotCode, code);
        QCOMPARE(gotError, error);
        QCOMPARE(gotResult, result);
        // The returned text is the indented form of the JSON, not the compact one. It is parsed
        // again below because its three fields must agree with the three outputs.
        QVERIFY(text.contains(QLatin1Char('\n')));
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(),
                 (QJsonObject {{"code", code}, {"error", error}, {"result", result}}));
    }

    // post() hands back the body whatever the HTTP status is, here 500, and an empty text when no
    // usable reply came. An empty return is therefore the sign of a transport failure.
    void postRequest()
    {
        auto c = newClient();
        QVERIFY(c.ok);
        m_server.setReply(QStringLiteral("e"), Reply::json(R"({"result":"failed","code":1})", 500));
        QCOMPARE(post(c.get(), m_server.baseUrl() + MeetingServer::path(QStringLiteral("e")), QStringLiteral("a=1")),
                 QStringLiteral(R"({"result":"failed","code":1})"));
        m_server.setReply(QStringLiteral("drop"), Reply::drop());
        QCOMPARE(post(c.get(), m_server.baseUrl() + MeetingServer::path(QStringLiteral("drop")), QStringLiteral("a=1")),
                 QString());
        // The library's own read time-out, 5 s.
        m_server.setReply(QStringLiteral("silent"), Reply::never());
        QCOMPARE(post(c.get(), m_server.baseUrl() + MeetingServer::path(QStringLiteral("silent")), QString()),
                 QString());
        // A time-out is not followed by a second attempt.
        QCOMPARE(m_server.requestCount(QStringLiteral("silent")), 1);
        // A scheme other than HTTP ends like a transport failure.
        QCOMPARE(post(c.get(), QStringLiteral("ftp://127.0.0.1/x"), QString()), QString());
        // A reply past the bound is a transport failure, not a text of any size.
        m_server.setReply(QStringLiteral("huge"),
                          Reply::withStatus(200, QByteArray(int(MeetingInterface::MaxReplyBytes) + 1, 'x')));
        QCOMPARE(post(c.get(), m_server.baseUrl() + MeetingServer::path(QStringLiteral("huge")), QString()),
                 QString());
    }

    void postRequestOverTls()
    {
        // A second server is needed because the scheme is chosen when a server is constructed. It
        // lives for this test alone.
        MeetingServer secure(FakeHttpServer::Scheme::Https);
        QVERIFY(secure.start());
        secure.setJson(QStringLiteral("p"), R"({"result":"success"})");
        auto c = newClient();
        QVERIFY(c.ok);
        const QString url = secure.baseUrl() + MeetingServer::path(QStringLiteral("p"));
        // Makes sure the checks below really go through TLS and cannot pass over plain HTTP.
        QVERIFY(url.startsWith(QLatin1String("https://")));

        // Not signed by a CA the client knows: refused before a request is sent.
        QCOMPARE(post(c.get(), url, QStringLiteral("a=1")), QString());
        QCOMPARE(secure.requestCount(QStringLiteral("p")), 0);

        // A handshake on a busy machine may take longer than the program's usual 5 s.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        QCOMPARE(post(c.get(), url, QStringLiteral("a=1"), 60), QStringLiteral(R"({"result":"success"})"));
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        QCOMPARE(secure.form(QStringLiteral("p")), (Form {{"a", "1"}}));
    }

    void roomList()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        fetchList(c, roomsReply({room(1, "one", "7001"), room(2, "two", "7002")}));
        QCOMPARE(names(c->getMeetingRoomList()), (QStringList {"one", "two"}));
        // models records the number of each list announced, in order. Here 0 stands for the room
        // list, and later tests meet 1 for the history.
        QCOMPARE(c.events->models, (QList<int> {0}));
        QCOMPARE(c.events->refreshes, 1);
        QCOMPARE(m_server.form(kList),
                 (Form {{"token", "t1"}, {"withControlerInfo", "true"}, {"withMembers", "true"}}));

        // A failed reply keeps the list and asks for a new token; nothing is announced.
        fetchList(c, R"({"result":"failed","reason":"expired","code":1005})");
        QCOMPARE(names(c->getMeetingRoomList()), (QStringList {"one", "two"}));
        // Code 1005 is in the renewing range, so the token count rises from the one made at
        // registration to 2.
        QCOMPARE(m_server.requestCount(kToken), 2);
        QCOMPARE(c.events->models, (QList<int> {0}));

        // Unreadable and missing replies change nothing either.
        fetchList(c, "not json");
        // Done step by step because fetchList can script a JSON body but not a dropped connection.
        m_server.setReply(kList, Reply::drop());
        c->getMeetingList();
        settle(c.get());
        QCOMPARE(names(c->getMeetingRoomList()), (QStringList {"one", "two"}));
        QCOMPARE(c.events->models, (QList<int> {0}));

        // An empty list replaces the old one and is still announced.
        fetchList(c, R"({"result":"success","conferences":[]})");
        QVERIFY(c->getMeetingRoomList().isEmpty());
        QCOMPARE(c.events->models, (QList<int> {0, 0}));
        QCOMPARE(c.events->refreshes, 2);
    }

    void listsAreIndependent()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        fetchList(c, roomsReply({room(1, "now", "7001")}));
        m_server.setJson(kHistory, roomsReply({room(9, "past", "7009"), room(8, "older", "7008")}));
        c->getHistoryMeetingList(0, 0);
        settle(c.get());
        QCOMPARE(names(c->getMeetingRoomList()), (QStringList {"now"}));
        QCOMPARE(names(c->getHistoryRoomList()), (QStringList {"past", "older"}));
        // A history fetch announces 1 and leaves the refresh count alone, which follows the room
        // list.
        QCOMPARE(c.events->models, (QList<int> {0, 1}));
        QCOMPARE(c.events->refreshes, 1);

        fetchList(c, R"({"result":"success","conferences":[]})");
        QCOMPARE(names(c->getHistoryRoomList()), (QStringList {"past", "older"}));

        c->setHistoryMeetingRooomDetailId(8);
        QCOMPARE(c->getHistoryMeetingDetail().value().name, QStringLiteral("older"));
        // Room 1 was in the room list, never in the history, so the history detail has no value.
        // The lookup does not fall back on the other list.
        c->setHistoryMeetingRooomDetailId(1);
        QVERIFY(!c->getHistoryMeetingDetail());
        // The first 0 and 1 come from the two fetches, the next 0 from the emptied room list, and
        // the two 4s from choosing a history detail. The second 4 comes although id 1 was not
        // found.
        QTRY_COMPARE(c.events->models, (QList<int> {0, 1, 0, 4, 4}));
    }

    void lookups()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        // Asked before a fetch, the lookup gives -1 like one for an unknown number.
        QCOMPARE(c->getMeetingIdByNumber(QStringLiteral("7001")), -1);
        // Rooms 1 and 2 share the number 7001 but differ in name, owner and call type, so the
        // checks below can tell which was found. The first in the list wins: id 1, "first", state
        // 1.
        fetchList(c,
                  roomsReply({room(1, "first", "7001", "8001", 1), room(2, "second", "7001", "8002"),
                              room(3, "third", "7003", "8002")}));

        QCOMPARE(c->getMeetingIdByNumber(QStringLiteral("7001")), 1);
        QCOMPARE(c->getMeetingNameByNumber(QStringLiteral("7001")), QStringLiteral("first"));
        QCOMPARE(c->getMeetingStateByNumber(QStringLiteral("7001")), 1);
        QCOMPARE(c->getMeetingStateByNumber(QStringLiteral("7003")), 0);
        QCOMPARE(c->getMeetingIdByNumber(QStringLiteral("7999")), -1);
        // 0 is a real state, as 7003 shows, so an unknown number has to give -1.
        QCOMPARE(c->getMeetingStateByNumber(QStringLiteral("7999")), -1);
        QCOMPARE(c->getMeetingNameByNumber(QStringLiteral("7999")), QStringLiteral("未知会议"));
        QCOMPARE(c->getMeetingOrderType(3), int(MeetingRoom::ORDER_IMMED_DELETE));
        QCOMPARE(c->getMeetingOrderType(4), -1);
        // The room's ownerId is compared with the registered user, 8001. Room 2 belongs to 8002,
        // and room 4 does not exist, which counts as not being the creator.
        QVERIFY(c->isCreator(1));
        QVERIFY(!c->isCreator(2));
        QVERIFY(!c->isCreator(4));
        QCOMPARE(c->getCurrMeetingRooomId(), -1);
        QVERIFY(c->getCurrentPassword().isEmpty());
    }

    void detailRoom()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        QCOMPARE(c->getMeetingRooomDetailId(), -1);
        // Without a current conference the result still holds a room, whose id is -1, so callers
        // have to test the id and not just whether there is a value.
        QCOMPARE(c->getCurrentMeeting().value().id, -1);

        fetchList(c, roomsReply({room(1, "listed", "7001"), room(2, "other", "7002")}));
        c->setMeetingRooomDetailId(2);
        QCOMPARE(c->getMeetingDetail().value().name, QStringLiteral("other"));

        // refreshRoom makes room 1 the current conference; the detail page of room 1 then shows
        // the current conference, not the list entry that a later fetch renames.
        const auto refresh = [&](int id, const QJsonObject &object) {
            bool refreshed = false;
            // refreshRoom runs on the client's own thread, and the blocking call waits until
            // "refreshed" is written. Such a call made from that same thread would deadlock.
            QMetaObject::invokeMethod(
                c.get(), [&] { refreshed = c->refreshRoom(id, object); }, Qt::BlockingQueuedConnection);
            return refreshed;
        };
        QVERIFY(refresh(1, room(1, "current", "7001")));
        // Room 7 is not in the list, so the refresh is refused and the current conference stays
        // room 1.
        QVERIFY(!refresh(7, room(7, "absent", "7007")));
        fetchList(c, roomsReply({room(1, "renamed", "7001")}));
        c->setMeetingRooomDetailId(1);
        QCOMPARE(c->getMeetingDetail().value().name, QStringLiteral("current"));
        QCOMPARE(c->getCurrentMeeting().value().name, QStringLiteral("current"));
        // In order: 0 for the first fetch, 3 for choosing room 2, 2 for refreshing room 1, 0 for
        // the second fetch and 3 for choosing room 1. The refused refresh announces nothing.
        QTRY_COMPARE(c.events->models, (QList<int> {0, 3, 2, 0, 3}));
    }

    void updateRoomList()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        QJsonObject listed = room(7, "seven", "7007");
        listed["members"] = QJsonArray {QJsonObject {{"id", 1}}, QJsonObject {{"id", 2}}};
        listed["connect_count"] = 1;
        fetchList(c, roomsReply({listed}));

        // The patch differs from the listed room in name, connect count and members (3 against 2),
        // so each kind of update shows which parts it copied.
        MeetingRoom patch;
        patch.id = 7;
        patch.name = QStringLiteral("patched");
        patch.connect_count = 2;
        patch.setMembers(QVector<MeetingMember>(3));
        const auto unchanged = [&] {
            const MeetingRoom cached = c->getMeetingRoomList().value(0);
            return cached.name == QLatin1String("seven") && cached.connect_count == 1 && cached.getMemberCount() == 2;
        };
        // Four calls that must change nothing: room id 0, no patch, a kind built from the number
        // 3, and a room that is not listed.
        c->updateRoomList(ROOM_CONNECT_COUNT, 0, &patch);
        c->updateRoomList(ROOM_CONNECT_COUNT, 7, nullptr);
        c->updateRoomList(ROOM_CHANED(3), 7, &patch);
        c->updateRoomList(ROOM_CONNECT_COUNT, 8, &patch);
        QVERIFY(unchanged());

        // Each kind copies its own part. The connect count becomes 2 while the name stays "seven",
        // then the members follow, and ROOM_ALL brings the name.
        c->updateRoomList(ROOM_CONNECT_COUNT, 7, &patch);
        QCOMPARE(c->getMeetingRoomList().value(0).connect_count, 2);
        QCOMPARE(c->getMeetingRoomList().value(0).name, QStringLiteral("seven"));
        c->updateRoomList(ROOM_MEMBERS, 7, &patch);
        QCOMPARE(c->getMeetingRoomList().value(0).getMemberCount(), 3);
        c->updateRoomList(ROOM_ALL, 7, &patch);
        QCOMPARE(c->getMeetingRoomList().value(0).name, QStringLiteral("patched"));
    }

    // Lookups on this thread while the worker thread replaces both lists (run under both sanitizers).
    void lookupsWhileListsAreReplaced()
    {
        m_server.grantToken(QStringLiteral("t1"));
        auto c = newClient(QStringLiteral("8001"));
        QVERIFY(c.ok);
        QList<QJsonObject> rooms;
        for (int i = 1; i <= 20; ++i) {
            // Room 3 gets the number "703" and room 10 gets "7010", so the numbers searched for
            // below belong to one room each. One of its two members is busy, which makes the
            // online count 1.
            QJsonObject r = room(i, QStringLiteral("room %1").arg(i), QStringLiteral("70%1").arg(i), "8001");
            r["members"] = QJsonArray {QJsonObject {{"id", 1}, {"number", "8001"}, {"busy", true}},
                                       QJsonObject {{"id", 2}, {"number", "8002"}}};
            rooms << r;
        }
        m_server.setJson(kList, roomsReply(rooms));
        m_server.setJson(kHistory, roomsReply(rooms.mid(0, 5)));
        c->setMeetingRooomDetailId(3);
        c->setHistoryMeetingRooomDetailId(4);
        const int rounds = 30;
        // The requests are queued without waiting, so the lists are being replaced while the loop
        // below reads them.
        for (int i = 0; i < rounds; ++i) {
            c->getMeetingList();
            c->getHistoryMeetingList(0, 0);
        }
        QElapsedTimer waited;
        waited.start();
        // Choosing the detail rooms is announced as well, under other numbers, so the two lists
        // are counted by their own number and not by the total.
        while (c.events->models.count(0) < rounds || c.events->models.count(1) < rounds) {
            QVERIFY2(waited.elapsed() < 180000, "the lists were not all fetched");
            const QVector<MeetingRoom> list = c->getMeetingRoomList();
            // The list is seen either before the first fetch or complete. Any other size would
            // mean that a half-filled list could be read.
            QVERIFY(list.isEmpty() || list.size() == 20);
            for (const MeetingRoom &r : list)
                QCOMPARE(r.getOnlineCount(), 1);
            QVERIFY(c->getHistoryRoomList().size() % 5 == 0);
            const int id = c->getMeetingIdByNumber(QStringLiteral("703"));
            QVERIFY(id == -1 || id == 3);
            c->getMeetingNameByNumber(QStringLiteral("705"));
            c->getMeetingStateByNumber(QStringLiteral("705"));
            c->getMeetingOrderType(2);
            c->isCreator(2);
            // Until room 3 has been fetched the detail may be missing or have the id -1. Once
            // found, it must be that room.
            if (auto detail = c->getMeetingDetail())
                QVERIFY(detail->name == QLatin1String("room 3") || detail->id == -1);
            if (auto past = c->getHistoryMeetingDetail())
                QCOMPARE(past->getMemberCount(), 2);
            c->getCurrentMeeting();
            // Lets queued announcements arrive, which the loop condition counts.
            QCoreApplication::processEvents();
        }
        QCOMPARE(c->getMeetingRoomList().size(), 20);
        QCOMPARE(c->getHistoryRoomList().size(), 5);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
FD_TEST_MAIN(TestMeetingInterface)
#include "tst_meetinginterface.moc"
