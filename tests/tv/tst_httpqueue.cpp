/*
 * Exercises HttpQueue and its HttpRequest workers against a local fake server, then the handling
 * of event messages. The request tests emit the queue's own request signals, wait for codeSignal
 * through a spy and compare the list of requests the server saw, cookie fetches included. The
 * event tests need no network: they hand JSON text to receiveMessage and check which signals come
 * out, either of the queue or of the InstanceMessage facade. The facade is reached without being
 * passed in, so whether one exists at that moment matters.
 */
#include "TestEnvironment.h"

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpqueue.h"
#include "tv/httprequest.h"

#include <QtTest>

#include <QSignalSpy>
#include <QUrlQuery>

using Reply = FakeHttpServer::Reply;

using appserver::result;

class TestHttpQueue : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;

    QString url(const QString &path) const { return m_server.url(path).toString(); }


private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // Must follow start(), since the address is taken from the running server.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // Installed for every test because a worker fetches a cookie before its form unless
        // setNeedCookie(false) was called. That fetch would otherwise show up as an unanswered
        // request.
        m_server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("Q1"));
        m_server.setRoute("POST", "/mobile/form.do", Reply::json("{\"code\":0}"));
    }

    void formBodies()
    {
        HttpQueue queue;
        // Without the cookie fetch, the recorded requests are the form posts alone.
        queue.setNeedCookie(false);
        QSignalSpy code(&queue, &HttpQueue::codeSignal);
        // Two values against one name: the lists do not match, so nothing may be sent.
        emit queue.httpRequestFunSignal(url("/mobile/form.do"), "1,2", "only");
        // The lists are split at commas, giving "+86 1&2=3" for phone. Its plus, space, ampersand
        // and equals sign each have a meaning in a form body and must be escaped to survive.
        emit queue.httpRequestFunSignal(url("/mobile/form.do"), QString::fromUtf8("+86 1&2=3,张三"), "phone,name");
        QCOMPARE(result(code), (QList<QVariant> {200, QStringLiteral("{\"code\":0}")}));

        // The mismatched lists went nowhere; the other body arrives intact.
        QCOMPARE(appserver::paths(m_server.requests()), (QStringList {"POST /mobile/form.do"}));
        const FakeHttpServer::Request sent = m_server.requests().at(0);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QUrlQuery form(QString::fromLatin1(sent.body));
        // QUrlQuery does not read a plus as a space, so this matches only if the space was sent as
        // a percent escape.
        QCOMPARE(form.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>> {{"phone", "+86 1&2=3"}, {"name", QString::fromUtf8("张三")}}));
        // result() has taken the one answer off the spy, so zero here means that the mismatched
        // request reported nothing, not even an error.
        QCOMPARE(code.count(), 0);
    }

    void cachedWorkerFetchesItsCookieOnce()
    {
        HttpQueue queue;
        queue.setCache(true);
        QSignalSpy code(&queue, &HttpQueue::codeSignal);
        emit queue.httpRequestFunSignal(url("/mobile/form.do"), "1", "a");
        // Waiting for the first answer before sending the second request fixes the order of the
        // requests compared below.
        QCOMPARE(result(code).value(0).toInt(), 200);
        emit queue.httpRequestFunSignal(url("/mobile/form.do"), "2", "a");
        QCOMPARE(result(code).value(0).toInt(), 200);
        const QList<FakeHttpServer::Request> sent = m_server.requests();
        QCOMPARE(appserver::paths(sent),
                 (QStringList {"GET " + appserver::cookiePath(), "POST /mobile/form.do", "POST /mobile/form.do"}));
        // Index 2 is the second form. It carries the cookie although only one fetch was made, so
        // the cookie was kept from the first round.
        QVERIFY(sent.at(2).header("Cookie").contains("JSESSIONID=Q1"));
        // Workers are children of the queue, and a cached one stays after answering, so exactly
        // one must be found.
        QCOMPARE(queue.findChildren<HttpRequest *>().size(), 1);
    }

    void eachRequestHasItsOwnWorker()
    {
        HttpQueue queue;
        QSignalSpy code(&queue, &HttpQueue::codeSignal);
        emit queue.httpRequestFunSignal(url("/mobile/form.do"), "1", "a");
        emit queue.httpRequestImageSignal(url("/mobile/form.do"), "2", "a", QString());
        QVERIFY(!result(code).isEmpty());
        // Either worker may answer first, so the two results are only checked for being there.
        QVERIFY(!result(code).isEmpty());
        // Two workers, each with its cookie; each goes once it has answered.
        QCOMPARE(m_server.requests().size(), 4);
        // A worker may disappear a little after its signal, so the check is retried while events
        // are processed.
        QTRY_COMPARE(queue.findChildren<HttpRequest *>().size(), 0);
    }

    void tokenOpensTheEventChannel()
    {
        m_server.setRoute("POST", "/api/reuest_token.do", Reply::json("{\"token\":\"T-42\"}"));
        HttpRequest worker;
        worker.setNeedCookie(false);
        worker.setCache(true);
        QSignalSpy token(&worker, &HttpRequest::openWebSocket);
        QSignalSpy code(&worker, &HttpRequest::codeSignal);
        worker.httpRequestFun(url("/api/reuest_token.do"), "u", "user");
        QCOMPARE(result(code).value(0).toInt(), 200);
        // Only codeSignal is waited for, so the token must have been announced by the time that
        // result is in.
        QCOMPARE(token.count(), 1);
        QCOMPARE(token.first().at(0).toString(), QStringLiteral("T-42"));
    }

    void events_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("signal"); // empty: none
        // Holds both keys, and "members" decides: the row expects the member signal and not the
        // state one.
        QTest::newRow("conference members") << R"({"type":"CONFERENCE_STATE","members":[],"conferences":[]})"
                                            << "member";
        QTest::newRow("channel members") << R"({"type":"CHANNELS_STATE","members":[{"id":1}]})" << "member";
        QTest::newRow("conference list") << R"({"type":"CONFERENCE_STATE","conferences":[]})" << "state";
        QTest::newRow("channel list") << R"({"type":"CHANNELS_STATE","conferences":[]})" << "state";
        // A known type alone is not enough; without either list no signal is sent.
        QTest::newRow("state without either") << R"({"type":"CHANNELS_STATE"})" << "";
        QTest::newRow("conference out") << R"({"type":"CONFERENCE_OUT","id":7})" << "exit";
        QTest::newRow("bind result") << R"({"type":"BIND_RES","result":false})" << "";
        QTest::newRow("notice") << R"({"type":"NOTICE","code":3})" << "";
        QTest::newRow("no type") << R"({"members":[]})" << "";
        QTest::newRow("not JSON") << "members" << "";
        // Valid JSON, but an array: the type's name inside it must not be taken for an event.
        QTest::newRow("not an object") << R"(["CONFERENCE_OUT"])" << "";
    }

    void events()
    {
        QFETCH(QString, message);
        QFETCH(QString, signal);
        HttpQueue queue;
        QSignalSpy member(&queue, &HttpQueue::meetingMemberStateChanged);
        QSignalSpy state(&queue, &HttpQueue::meetingStateChanged);
        QSignalSpy exit(&queue, &HttpQueue::meetingExit);
        queue.receiveMessage(message);
        // The counts are read right after the call with no waiting, so the signals must be emitted
        // within receiveMessage. An expected "state" gives 0, 1, 0, and an empty one gives zero
        // for all three.
        QCOMPARE(member.count(), signal == "member" ? 1 : 0);
        QCOMPARE(state.count(), signal == "state" ? 1 : 0);
        QCOMPARE(exit.count(), signal == "exit" ? 1 : 0);
        for (QSignalSpy *spy : {&member, &state, &exit}) {
            // A signal that was sent must carry the message text unchanged, not a parsed or
            // rebuilt form.
            if (!spy->isEmpty())
                QCOMPARE(spy->first().at(0).toString(), message);
        }
    }

    // A notice of the channel has the pages reload its list, and for codes 3 and 4 its members.
    void noticesRefreshThroughTheFacade_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expected");
        // Held as int because the column is declared as int and QtTest requires the streamed type
        // to match.
        const int meeting = HttpQueue::MeetingChannel;
        const int ptt = HttpQueue::PttChannel;
        QTest::newRow("meeting list") << meeting << R"({"type":"NOTICE","code":0})" << QStringList {"meetingList"};
        QTest::newRow("code absent reads 0") << meeting << R"({"type":"NOTICE"})" << QStringList {"meetingList"};
        QTest::newRow("meeting members") << meeting << R"({"type":"NOTICE","code":3})"
                                         << QStringList {"meetingList", "meetingMember"};
        QTest::newRow("channel list") << ptt << R"({"type":"NOTICE","code":2})" << QStringList {"pttList"};
        QTest::newRow("channel members") << ptt << R"({"type":"NOTICE","code":4})"
                                         << QStringList {"pttList", "pttMember"};
        // Codes on either side of the known range, 5 here and -1 below, must not refresh even the
        // list.
        QTest::newRow("unknown code") << ptt << R"({"type":"NOTICE","code":5})" << QStringList {};
        QTest::newRow("negative code") << meeting << R"({"type":"NOTICE","code":-1})" << QStringList {};
    }

    void noticesRefreshThroughTheFacade()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QStringList, expected);
        // Must exist before receiveMessage is called, as the queue finds it by itself.
        InstanceMessage facade;
        QStringList seen;
        connect(&facade, &InstanceMessage::updageMeetingList, this, [&] { seen << "meetingList"; });
        connect(&facade, &InstanceMessage::updageMeetingMember, this, [&] { seen << "meetingMember"; });
        connect(&facade, &InstanceMessage::updagePttList, this, [&] { seen << "pttList"; });
        connect(&facade, &InstanceMessage::updagePttMember, this, [&] { seen << "pttMember"; });
        HttpQueue queue;
        // The type picks the pair of signals: the same notice refreshes the meeting pages or the
        // PTT ones.
        queue.setType(type);
        queue.receiveMessage(message);
        // Compares the order too: the list is refreshed before its members.
        QCOMPARE(seen, expected);
    }

    void noticeWithoutTheFacadeChangesNothing()
    {
        // Holds only if no facade is alive, so the one in the test above has to be a local that
        // ends with its function.
        QVERIFY(!InstanceMessage::getInstance());
        HttpQueue queue;
        // Code 3 asks for both list and members, so both refreshes meet the absent facade. The
        // test passes if the call simply returns.
        queue.receiveMessage(R"({"type":"NOTICE","code":3})");
    }
};

FD_TEST_MAIN(TestHttpQueue)
#include "tst_httpqueue.moc"
