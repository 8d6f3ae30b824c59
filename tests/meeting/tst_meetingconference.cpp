/*
 * Exercises the conference side of a MeetingInterface client against a fake HTTP server that runs
 * in the same process. A test scripts the server's reply for an endpoint, calls the client or
 * emits one of its signals, lets it settle, then compares the form the server received, the number
 * of requests, the cached rooms and the recorded events. Requests and token renewals may run on
 * the client's own thread while results come back to this one, so replies have to be scripted
 * before the call, and late events are awaited with the QTRY macros. One server object is shared
 * by the whole class and reset before a test, whereas clients are local to a test.
 */
#include "TestEnvironment.h"

#include "MeetingTestClient.h"
#include "common/threadcallback.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QtTest>
#include <QTranslator>

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>

#include <atomic>
#include <functional>

using namespace MeetingClientCalls;
using namespace MeetingTestData;
using Client = MeetingTestClient;
using Reply = FakeHttpServer::Reply;
using Form = MeetingServer::Form;
using Field = MeetingServer::Field;
using Operation = std::function<void(MeetingInterface *)>;
// Qt Test keeps the cells of a data table in QVariant, so types used with addColumn and QFETCH
// must be known to the meta-type system. The macro has to stand at global scope, before the first
// use of the type.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(MeetingServer::Form)

namespace {
// Endpoint names serve as keys for scripting replies and for looking up what arrived. Their odd
// spelling is part of the key: a corrected name here would count requests that never come.
const QString kToken = QStringLiteral("reuest_token");
const QString kList = QStringLiteral("req_get_conf_list");
const QString kMembers = QStringLiteral("get_member_list");
const QString kSubscribe = QStringLiteral("req_sub_conf_events");
const QString kCall = QStringLiteral("call_member");
const QString kById = QStringLiteral("req_get_conf_by_id");

// Wraps an edited copy of the standard conference in a successful reply under the key
// "conference". The change function sees only that copy, so one test's edit cannot leak into
// another.
QByteArray conference7With(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject conference = conference7();
    change(conference);
    return json(QJsonObject {{"result", "success"}, {"conference", conference}});
}

// The three texts a service hands to its callback, taken on this thread.
struct Answer
{
    // In the order code, error, result; the expected answers in services_data are written in the
    // same order.
    QStringList texts;
    // Stays false if the callback never runs, so a missing answer cannot pass for one given on the
    // right thread.
    bool onMainThread = false;
};
} // namespace

// The class is declared in a .cpp file, so its Q_OBJECT code comes from the .moc include at the
// end. A slot with the suffix _data fills the table for the slot of the same name.
class TestMeetingConference : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all tests; init resets it so that scripted
    // replies and counts do not carry over.
    MeetingServer m_server;
    // Bound clients get the address of this clock, so it must outlive them; as a member it does,
    // since they are locals of the tests. It is atomic because a client has a thread of its own.
    std::atomic<qint64> m_clock {1700000000};

    // The client comes back signed in, with the conference list cached but no conference current.
    // Signing in costs one token request, so a count of 2 in a test that starts here means one
    // renewal. Callers have to check ok before using the client.
    Client bound() { return Client::bound(m_server, &m_clock); }

    // A client in conference 7, with the server's default answers for everything else (404).
    Client inConference()
    {
        // A client that could not be bound skips the entering and keeps ok false, so the failure
        // shows up in the caller's own QVERIFY.
        Client c = bound();
        if (c.ok)
            c.ok = c.enter7(m_server);
        // The requests and events of signing in and entering are forgotten here, so tests that
        // start from this helper count from zero. Clearing any earlier would leave the setup's own
        // subscription in their counts.
        m_server.clearRequests();
        c.events->models.clear();
        c.events->switches.clear();
        return c;
    }

private slots:
    // If this check fails, Qt Test runs none of the test functions, so they need not ask whether
    // the server is up.
    void initTestCase() { QVERIFY(startServer(m_server)); }

    // Qt Test calls this before every row of a data table too, so a reply scripted for one row is
    // gone in the next.
    void init() { resetServer(m_server); }

    void join_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("result");
        // Counts the sign-in as well: 1 means no renewal, 2 means one.
        QTest::addColumn<int>("tokenRequests");
        QTest::newRow("password needed") << Reply::json(R"({"result":"failed","code":4001})")
                                         << int(MeetingRoom::ENTER_PASSWORD) << 1;
        QTest::newRow("wrong password") << Reply::json(R"({"result":"failed","code":4002})")
                                        << int(MeetingRoom::PASSWORD_ERROR) << 1;
        QTest::newRow("not found") << Reply::json(R"({"result":"failed","code":3001})")
                                   << int(MeetingRoom::MEETINT_NOT_FOUND) << 1;
        // Of the refusals listed here, code 1005 is the one that makes the client renew its token:
        // one sign-in plus one renewal gives 2. The caller still gets NETWORK_ERROR, as the join
        // itself is not repeated for it.
        QTest::newRow("token expired") << Reply::json(R"({"result":"failed","code":1005})")
                                       << int(MeetingRoom::NETWORK_ERROR) << 2;
        // The result field alone decides; a success that carries no conference object still counts
        // as joined.
        QTest::newRow("success without conference")
            << Reply::json(R"({"result":"success"})") << int(MeetingRoom::JOIN_SUCCESSED) << 1;
        QTest::newRow("empty reply") << Reply::json("") << int(MeetingRoom::NETWORK_ERROR) << 1;
        // A connection closed without an answer and an answer with an empty body give the same
        // result as text that is not JSON, and none of them renews the token.
        QTest::newRow("dropped") << Reply::drop() << int(MeetingRoom::NETWORK_ERROR) << 1;
        QTest::newRow("not json") << Reply::json("<html>") << int(MeetingRoom::NETWORK_ERROR) << 1;
    }

    // Joining blocks this thread for the exchange; the server's own thread answers.
    void join()
    {
        QFETCH(Reply, reply);
        QFETCH(int, result);
        QFETCH(int, tokenRequests);
        auto c = bound();
        QVERIFY(c.ok);
        // The reply must be in place before joinMeeting, which does not return until the exchange
        // is over.
        m_server.setReply(QStringLiteral("req_join_conference"), reply);
        QCOMPARE(int(c->joinMeeting(QStringLiteral("90007"), QString(), QStringLiteral("8001"), QStringLiteral("8001"),
                                    true)),
                 result);
        // A Form is an ordered list of name and value pairs, so this checks the order of the
        // fields as well as their content. The missing password is sent as an empty pin, not left
        // out.
        QCOMPARE(m_server.form(QStringLiteral("req_join_conference")),
                 (Form {{"join_number", "90007"},
                        {"token", "t1"},
                        {"name", "8001"},
                        {"number", "8001"},
                        {"default_muted", "true"},
                        {"pin", ""}}));
        // A renewal runs on the client's own thread, after the answer.
        QVERIFY(m_server.waitForRequests(kToken, tokenRequests));
        // The exact count is taken again after settling, so that one renewal too many is caught as
        // well as one too few.
        settle(c.get());
        QCOMPARE(m_server.requestCount(kToken), tokenRequests);
        // Joining by itself must not announce model 2, the number that member list changes produce
        // in the tests further down.
        QVERIFY(c.events->models.count(2) == 0);
    }

    // Statuses 1 to 5 of the own member mean that no call is placed; the rows just outside that
    // range, 0 and 6, and the far ones, -1 and 100, expect one. The called rows vary mute so that
    // both values are seen in the form.
    void selfCall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<bool>("called");
        for (int status = 1; status <= 5; ++status)
            QTest::addRow("status %d", status) << status << true << false;
        QTest::newRow("status 0") << 0 << true << true;
        QTest::newRow("status 6") << 6 << false << true;
        QTest::newRow("status -1") << -1 << true << true;
        QTest::newRow("status 100") << 100 << false << true;
    }

    void selfCall()
    {
        QFETCH(int, status);
        QFETCH(bool, mute);
        QFETCH(bool, called);
        auto c = bound();
        QVERIFY(c.ok);
        m_server.setJson(kSubscribe, conference7With([status](QJsonObject &conference) {
                             // QJsonArray and QJsonObject are values, so members[0].toObject() is
                             // a copy. The edited member has to be written back into the array and
                             // the array back into the conference, or the status would never reach
                             // the reply.
                             QJsonArray members = conference["members"].toArray();
                             QJsonObject self = members[0].toObject();
                             self["status"] = status;
                             members[0] = self;
                             conference["members"] = members;
                         }));
        c->setCurrMeetingRooomId(7, true, mute);
        settle(c.get());
        QCOMPARE(m_server.form(kSubscribe), (Form {{"conf_id", "7"}, {"token", "t1"}, {"un_oth", "true"}}));
        // A count of zero proves something only because the client has settled first; before that
        // a call could still be on its way.
        QCOMPARE(m_server.requestCount(kCall), called ? 1 : 0);
        if (called) {
            // The mute argument of the switch travels on into the self-call as 1 or 0. Member 71
            // is the own member, the one whose status was edited above.
            QCOMPARE(m_server.form(kCall),
                     (Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "71"}, {"mute", mute ? "1" : "0"}}));
        }
        // The switch is announced once with its id, whether or not a call was placed. Comparing
        // the whole list makes a duplicate announcement fail too.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->switches, (QList<QVariantList> {{true, 7}}), 20000);
    }

    void switchFailures_data()
    {
        QTest::addColumn<int>("roomId");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QList<QVariantList>>("switches");
        // A failure is announced with -1, not with the id that was asked for, so a listener cannot
        // tell from it which room failed.
        const QList<QVariantList> failed {{false, -1}};
        // A negative id is dropped before any request and without an announcement, so the reply in
        // this row is never used.
        QTest::newRow("negative id") << -1 << Reply::json("{}") << 0 << QList<QVariantList>();
        QTest::newRow("empty reply") << 8 << Reply::json("") << 1 << failed;
        QTest::newRow("failed") << 8 << Reply::json(R"({"result":"failed","code":3})") << 1 << failed;
        QTest::newRow("not json") << 8 << Reply::json("nope") << 1 << failed;
    }

    // A failed switch is told, and the previous conference stays current.
    void switchFailures()
    {
        QFETCH(int, roomId);
        QFETCH(Reply, reply);
        QFETCH(int, requests);
        QFETCH(QList<QVariantList>, switches);
        // Conference 7 is current and the lists are empty at this point, so what is counted below
        // comes from the failed switch alone.
        auto c = inConference();
        QVERIFY(c.ok);
        m_server.setReply(kSubscribe, reply);
        c->setCurrMeetingRooomId(roomId, true, false);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kSubscribe), requests);
        QCOMPARE(m_server.requestCount(kCall), 0);
        // The row with the negative id expects an empty list, which a QTRY comparison would accept
        // at once. The fixed wait gives an unwanted announcement time to arrive before the lists
        // are compared.
        QTest::qWait(100);
        QCoreApplication::processEvents();
        QCOMPARE(c.events->switches, switches);
        // Checked by id and by content, so a switch that kept the number but emptied the room
        // would fail.
        QCOMPARE(c->getCurrMeetingRooomId(), 7);
        QCOMPARE(c->getCurrentMeeting().value().name, QStringLiteral("seven"));
    }

    void switchHoldsTheRoom()
    {
        auto c = inConference();
        QVERIFY(c.ok);
        // Records what entering conference 7 yields: three members, own member 71, and one open
        // speaking request from member 73 with index 4. Later tests rely on these numbers, for
        // instance when they answer that request.
        const MeetingRoom current = c->getCurrentMeeting().value();
        QCOMPARE(current.id, 7);
        QCOMPARE(current.getMemberCount(), 3);
        QCOMPARE(current.self.id, 71);
        QCOMPARE(current.requestVector().size(), 1);
        QCOMPARE(current.requestVector().value(0).member_id, 73);
        QCOMPARE(current.requestVector().value(0).index, 4);
    }

    // No conference has been entered, so the answers come from the list cached while binding.
    void cachedConference()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // The spy must exist before the calls. The size is checked with no wait in between, so
        // getConference has to emit before it returns.
        QSignalSpy info(c.get(), &MeetingInterface::getConferenceInfo);
        c->getConference(7);
        // An unknown id is answered as well, with id -1, an empty name and zero counts, so a
        // caller waiting for the signal is not left without one.
        c->getConference(99);
        QCOMPARE(info.size(), 2);
        QCOMPARE(info.at(0).at(0).toInt(), 7);
        QCOMPARE(info.at(0).at(1).toString(), QStringLiteral("seven"));
        QCOMPARE(info.at(0).at(4).toString(), QStringLiteral("7007"));
        QCOMPARE(info.at(0).at(7).toInt(), 2); // busy members
        // All members of the conference, against the two busy ones just above.
        QCOMPARE(info.at(0).at(8).toInt(), 3);
        QCOMPARE(info.at(1).at(0).toInt(), -1);
        QVERIFY(info.at(1).at(1).toString().isEmpty());
        QCOMPARE(info.at(1).at(7).toInt(), 0);
        QCOMPARE(info.at(1).at(8).toInt(), 0);
    }

    // A lookup refused for an expired token is asked once more after the renewal, never twice; the
    // refusal of that second asking is reported, once, with its reason.
    void remoteLookup()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // The refusal stays scripted for every request, so the second asking fails like the first.
        // That is what shows that the client stops after two.
        m_server.setJson(kById, R"({"result":"failed","code":1003,"reason":"expired"})");
        c->getConferencRemote(7);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kById), 2);
        // One sign-in plus a renewal for each of the two refusals. The second renewal is not
        // followed by a third look-up, as the count above shows.
        QCOMPARE(m_server.requestCount(kToken), 3);
        QCOMPARE(m_server.form(kById), (Form {{"token", "t1"}, {"conf_id", "7"}}));
        QVERIFY(c.events->remoteRooms.isEmpty());
        // Two refusals, but one entry: the first is held back because the look-up is going to be
        // repeated.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->remoteFailures, (QList<QVariantList> {{7, "expired"}}), 20000);
        // An HTTP error is reported too, with the status line as its reason because there is no
        // JSON reason to take.
        m_server.setReply(kById, FakeHttpServer::Reply::withStatus(404, "not found"));
        c->getConferencRemote(7);
        QTRY_COMPARE_WITH_TIMEOUT(c.events->remoteFailures.size(), 2, 20000);
        QCOMPARE(c.events->remoteFailures.last(), (QVariantList {7, "HTTP 404 Not Found"}));

        // This endpoint's reply holds a single conference object under the plural key
        // "conferences", so conference7With, which writes "conference", cannot be used.
        m_server.setJson(kById, json(QJsonObject {{"result", "success"}, {"conferences", conference7()}}));
        c->getConferencRemote(7);
        QTRY_COMPARE_WITH_TIMEOUT(c.events->remoteRooms.size(), 1, 20000);
        QCOMPARE(c.events->remoteRooms.first().number, QStringLiteral("7007"));
        QCOMPARE(c.events->remoteRooms.first().getMemberCount(), 3);
        // Two for the refused look-up, one for the HTTP error and one for the success, so the 404
        // was not asked again.
        QCOMPARE(m_server.requestCount(kById), 4);
        QCOMPARE(c.events->remoteFailures.size(), 2);
    }

    void remoteLookupWaitsForTheFirstToken_data()
    {
        QTest::addColumn<bool>("queuedTogether");
        QTest::newRow("signed in later") << false;
        // As on a busy machine: the client's thread finds the look-ups and the sign-in queued at once.
        QTest::newRow("signed in behind the look-ups") << true;
    }

    void remoteLookupWaitsForTheFirstToken()
    {
        QFETCH(bool, queuedTogether);
        // A token value different from the usual "t1" makes it visible below that the look-ups
        // carried the one granted by this sign-in.
        m_server.grantToken(QStringLiteral("first"));
        m_server.setJson(kById, json(QJsonObject {{"result", "success"}, {"conferences", conference7()}}));
        // Started but not signed in, unlike bound(); the test signs in itself, after the look-ups.
        auto c = Client::started(m_server);
        QVERIFY(c.ok);
        QSemaphore held, release;
        // A failing check returns from the test early, and the client's thread would then stay
        // blocked in acquire. The guard is declared after the client and the semaphores, so it
        // runs before they are destroyed.
        auto releaseGuard = qScopeGuard([&] { release.release(); });
        if (queuedTogether) {
            // Parks the client's thread: the queued function reports through the first semaphore
            // that it is running, then blocks on the second. Whatever is queued meanwhile piles up
            // behind it.
            QMetaObject::invokeMethod(
                c.get(),
                [&] {
                    held.release();
                    release.acquire();
                },
                Qt::QueuedConnection);
            // Goes on only once the thread is parked. Otherwise the look-ups could be handled
            // before the sign-in was queued, and this row would test the same as the other.
            QVERIFY(held.tryAcquire(1, 20000));
        }
        c->getConferencRemote(7);
        c->getConferencRemote(7);
        // Without a token nothing may be sent, and half a second is allowed for a premature
        // request to show. With the thread parked this check would prove nothing, so it belongs to
        // the other row.
        if (!queuedTogether) {
            QTest::qWait(500);
            QCOMPARE(m_server.requestCount(kById), 0);
        }
        c->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"), QString());
        // From here the release is done by hand, so the guard must not add a second one. In the
        // row without parking nobody waits on the semaphore and the release has no effect.
        releaseGuard.dismiss();
        release.release();
        // The two look-ups name the same conference but are not merged: two requests go out and
        // two rooms arrive.
        QVERIFY(m_server.waitForRequests(kById, 2));
        QCOMPARE(m_server.form(kById), (Form {{"token", "first"}, {"conf_id", "7"}}));
        QTRY_COMPARE_WITH_TIMEOUT(c.events->remoteRooms.size(), 2, 20000);
        // Both waiting look-ups are served by the one sign-in; neither asks for a token of its
        // own.
        QCOMPARE(m_server.requestCount(kToken), 1);
    }

    void roomByJoinNumber()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // An empty number is answered locally with a room of id -1 and no request.
        QCOMPARE(c->queryRoomDetail(QString()).id, -1);
        QCOMPARE(m_server.requestCount(QStringLiteral("req_conf_by_data")), 0);
        // The change function does nothing, so the reply holds the standard conference as it is.
        m_server.setJson(QStringLiteral("req_conf_by_data"), conference7With([](QJsonObject &) {}));
        QCOMPARE(c->queryRoomDetail(QStringLiteral("90007")).name, QStringLiteral("seven"));
        QCOMPARE(m_server.form(QStringLiteral("req_conf_by_data")), (Form {{"token", "t1"}, {"join_number", "90007"}}));
        m_server.setJson(QStringLiteral("req_conf_by_data"), R"({"result":"failed","code":1002})");
        QCOMPARE(c->queryRoomDetail(QStringLiteral("90007")).id, -1);
        // The refusal is returned to the caller straight away, while the renewal runs later on the
        // client's thread; it is therefore waited for, as request 2 after the sign-in.
        QVERIFY(m_server.waitForRequests(kToken, 2));
    }

    void memberPages()
    {
        auto c = inConference();
        QVERIFY(c.ok);
        // A member list reply has its members at the top level, next to "result", not inside a
        // "conference" object.
        QJsonObject reply = conference7();
        reply["result"] = "success";
        reply["members_page_info"] = QJsonObject {{"total", 30}, {"pages", 3}};
        m_server.setJson(kMembers, json(reply));
        // Setting the page both stores it and fetches it: one request with page 3 goes out now,
        // and the notice below makes the client ask for page 3 again.
        c->setRequestPage(3);
        settle(c.get());
        QCOMPARE(m_server.form(kMembers), (Form {{"conf_id", "7"}, {"token", "t1"}, {"page", "3"}}));
        QCOMPARE(c->getCurrentMeeting().value().total, 30);
        QCOMPARE(c->getCurrentMeeting().value().pages, 3);

        // A notice reads the stored page again; a reply without page information keeps the numbers.
        reply.remove("members_page_info");
        // A single member and no speaking requests. The list is replaced, not merged, so the count
        // must drop from 3 to 1 and the old request of member 73 must vanish.
        reply["members"] = QJsonArray {QJsonObject {{"id", 75}, {"number", "8005"}}};
        m_server.setJson(kMembers, json(reply));
        m_server.pushFrame(R"({"type":"NOTICE","code":4})");
        QVERIFY(m_server.waitForRequests(kMembers, 2));
        // The server counts the request before the client has worked through the reply, so the new
        // member count has to be awaited.
        QTRY_COMPARE_WITH_TIMEOUT(c->getCurrentMeeting().value().getMemberCount(), 1, 20000);
        QCOMPARE(m_server.form(kMembers), (Form {{"conf_id", "7"}, {"token", "t1"}, {"page", "3"}}));
        QCOMPARE(c->getCurrentMeeting().value().total, 30);
        QCOMPARE(c->getCurrentMeeting().value().pages, 3);
        QVERIFY(c->getCurrentMeeting().value().requestVector().isEmpty());
        // One announcement for each of the two member list replies.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->models.count(2), 2, 20000);
    }

    // The conference list is cached here, but none of its rooms is current. These three calls take
    // no conference id and depend on the current one, so they end without a request.
    void withoutCurrentConferenceNothingIsSent()
    {
        auto c = bound();
        QVERIFY(c.ok);
        c->getMemberList();
        c->setRequestPage(2);
        c->searchMemberOflist(QStringLiteral("x"));
        settle(c.get());
        QCOMPARE(m_server.requestCount(kMembers), 0);
        QCOMPARE(m_server.requestCount(QStringLiteral("search_member_list")), 0);
    }

    void memberRequests_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Form>("form");
        // Turns a lambda into an Operation before it is streamed into the row. A bare lambda has a
        // type of its own, which would not match the column.
        const auto mi = [](auto fn) { return Operation(fn); };
        QTest::newRow("add, three arguments") << mi([](MeetingInterface *c) {
            // The slot is invoked by name on the client's thread while this thread waits; with
            // both on one thread the blocking connection would deadlock. The name contains
            // "&role=1" to show that it is escaped: it arrives whole, and the role field stays 3.
            QMetaObject::invokeMethod(c, "AddMemberSlot", Qt::BlockingQueuedConnection, Q_ARG(int, 7),
                                      Q_ARG(QString, "A&role=1"), Q_ARG(QString, "8009"));
        }) << "addmember" << Form {{"token", "t1"},    {"conf_id", "7"},           {"name", "A&role=1"},
                                   {"number", "8009"}, {"defaule_muted", "false"}, {"extra_data", ""},
                                   {"role", "3"},      {"call_now", "false"}};
        // Same form as the row above except for call_now, which the three-argument slot leaves
        // false.
        QTest::newRow("add, calling now")
            << mi([](MeetingInterface *c) { c->addMember(7, "Bo", "8009", true); }) << "addmember"
            << Form {{"token", "t1"},    {"conf_id", "7"},           {"name", "Bo"},
                     {"number", "8009"}, {"defaule_muted", "false"}, {"extra_data", ""},
                     {"role", "3"},      {"call_now", "true"}};
        // Id -1 stands for the own member, which is looked up in the given room: 71 in conference
        // 7.
        QTest::newRow("delete own member") << mi([](MeetingInterface *c) { c->deleteMember(7, -1); }) << "delete_member"
                                           << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "71"}};
        // Room 99 is not cached, so the look-up finds nothing, and the -1 is sent on as it is.
        QTest::newRow("delete own member, not a member")
            << mi([](MeetingInterface *c) { c->deleteMember(99, -1); }) << "delete_member"
            << Form {{"token", "t1"}, {"conf_id", "99"}, {"id", "-1"}};
        // The last argument is a ready-made piece of form text and becomes a field of its own,
        // whereas "&" in a name or keyword is escaped.
        QTest::newRow("call one") << mi([](MeetingInterface *c) { c->callMember(7, 72, "&mute=1"); }) << "call_member"
                                  << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "72"}, {"mute", "1"}};
        // The own member 71 is left out, so the list holds the other two.
        QTest::newRow("call all") << mi([](MeetingInterface *c) { c->callAllMember(7); }) << "call_member"
                                  << Form {{"token", "t1"}, {"conf_id", "7"}, {"member", "72,73"}};
        // With no cached room the list is empty, but the request still goes out.
        QTest::newRow("call all, not cached") << mi([](MeetingInterface *c) { c->callAllMember(99); }) << "call_member"
                                              << Form {{"token", "t1"}, {"conf_id", "99"}, {"member", ""}};
        QTest::newRow("hang up one") << mi([](MeetingInterface *c) { c->hangupMember(7, 72); }) << "command_member"
                                     << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "72"}, {"command", "hup"}};
        // Here the members in a call are listed, the own one included: 71 and 73, but not 72.
        QTest::newRow("hang up all") << mi([](MeetingInterface *c) { c->hangupAllMember(7); }) << "hangup_member"
                                     << Form {{"token", "t1"}, {"conf_id", "7"}, {"member", "71,73"}};
        QTest::newRow("mute one") << mi([](MeetingInterface *c) { c->muteMember(7, 72, true); }) << "mute_member"
                                  << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "72"}, {"mute", "1"}};
        // Again everyone but the own member, this time sent in the field "id" instead of "member".
        QTest::newRow("unmute all") << mi([](MeetingInterface *c) { c->muteAllMember(7, false); }) << "mute_member"
                                    << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "72,73"}, {"mute", "0"}};
        // No conference id is passed; the 7 in the form comes from the current conference.
        QTest::newRow("search") << mi([](MeetingInterface *c) { c->searchMemberOflist("a&token=x"); })
                                << "search_member_list"
                                << Form {{"conf_id", "7"}, {"token", "t1"}, {"keyword", "a&token=x"}};
        QTest::newRow("ask to speak") << mi([](MeetingInterface *c) { c->memberRequestSpeak(7, 71); })
                                      << "req_member_request_speek"
                                      << Form {{"conf_id", "7"}, {"token", "t1"}, {"id", "71"}};
        // REQ_ACCEPT is sent as status 1, and the reason as the literal word "null".
        QTest::newRow("answer a request")
            << mi([](MeetingInterface *c) { c->answerSpeakRequest(7, 73, 4, MemberRequest::REQ_ACCEPT); })
            << "req_answer_member_speek" << Form {{"conf_id", "7"}, {"token", "t1"}, {"id", "73"},
                                                  {"index", "4"},   {"status", "1"}, {"reason", "null"}};
    }

    void memberRequests()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, endpoint);
        QFETCH(Form, form);
        auto c = inConference();
        QVERIFY(c.ok);
        // The operation may only queue work on the client's thread, so counting has to wait for
        // settle. A count of exactly 1 also rules out repeats.
        operation(c.get());
        settle(c.get());
        QCOMPARE(m_server.requestCount(endpoint), 1);
        QCOMPARE(m_server.form(endpoint), form);
    }

    // What the successful replies change; a failed one renews the token and changes nothing.
    void memberReplies()
    {
        auto c = inConference();
        QVERIFY(c.ok);
        QJsonObject muted = conference7();
        muted["result"] = "success";
        // The own member comes back alone with can_speak false. Three things follow: the list
        // shrinks from 3 to 1, the own member counts as muted, and the open request disappears
        // with the old list.
        muted["members"] = QJsonArray {
            QJsonObject {{"id", 71},
                         {"number", "8001"},
                         {"realtime_detail", QJsonObject {{"flags", QJsonObject {{"can_speak", false}}}}}}};
        m_server.setJson(QStringLiteral("mute_member"), json(muted));
        c->muteMember(7, 71, true);
        settle(c.get());
        QCOMPARE(c->getCurrentMeeting().value().getMemberCount(), 1);
        QVERIFY(c->getCurrentMeeting().value().self.isMute);
        QVERIFY(c->getCurrentMeeting().value().requestVector().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(c.events->models, (QList<int> {2}), 20000);

        // Adding patches the cached room, not the current conference; the detail page hears of it.
        QJsonObject added = conference7();
        added["result"] = "success";
        // The second member has no number and is still counted.
        added["members"] = QJsonArray {QJsonObject {{"id", 80}, {"number", "8010"}}, QJsonObject {{"id", 81}}};
        m_server.setJson(QStringLiteral("addmember"), json(added));
        // Conference 8 is made the detail page's room before the member is added, so that the
        // change is announced for that page.
        c->setMeetingRooomDetailId(8);
        c->addMember(8, QStringLiteral("Al"), QStringLiteral("8010"), false);
        settle(c.get());
        // Entry 1 is conference 8, entry 0 is conference 7. The cached room 7 still has 3 members
        // while the current conference 7 has 1, so the two are separate copies and an update of
        // one does not reach the other.
        QCOMPARE(c->getMeetingRoomList().value(1).getMemberCount(), 2);
        QCOMPARE(c->getMeetingRoomList().value(0).getMemberCount(), 3);
        QCOMPARE(c->getCurrentMeeting().value().getMemberCount(), 1);
        // Two 3s follow the earlier 2. There is no further 2, since the current conference was not
        // touched.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->models, (QList<int> {2, 3, 3}), 20000);

        // A deletion reads the conference list again; an accepted request the member list.
        m_server.setJson(QStringLiteral("delete_member"), R"({"result":"success"})");
        m_server.setJson(QStringLiteral("req_answer_member_speek"), R"({"result":"success"})");
        // Taken before the deletion, so the check measures the increase and does not depend on how
        // often the list was read earlier.
        const int lists = m_server.requestCount(kList);
        c->deleteMember(8, 81);
        // The decision sent is a rejection, yet the member list is read once: the read follows the
        // server's success, not the decision.
        c->answerSpeakRequest(7, 73, 4, MemberRequest::REQ_REJECTED);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kList), lists + 1);
        QCOMPARE(m_server.requestCount(kMembers), 1);

        // The helper cleared the counts and earlier steps may have added to them, so the renewal
        // is measured as a difference.
        const int tokens = m_server.requestCount(kToken);
        m_server.setJson(QStringLiteral("mute_member"), R"({"result":"failed","code":1001})");
        c->muteAllMember(7, true);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kToken), tokens + 1);
        QCOMPARE(c->getCurrentMeeting().value().getMemberCount(), 1);
    }

    void hangupAllWithoutCallsStillPosts()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // The subscription reply has to be changed before the conference is entered, hence bound()
        // and not inConference(). Its only member has status 6, which does not count as being in a
        // call.
        m_server.setJson(kSubscribe, conference7With([](QJsonObject &conference) {
                             conference["members"] = QJsonArray {QJsonObject {{"id", 72}, {"status", 6}}};
                         }));
        c->setCurrMeetingRooomId(7, false, false);
        // No settle in between: the hang-up must still see the member list brought by the switch.
        // Working from the room cached while binding, it would have sent 71,73 instead of an empty
        // list.
        c->hangupAllMember(7);
        settle(c.get());
        QCOMPARE(m_server.form(QStringLiteral("hangup_member")),
                 (Form {{"token", "t1"}, {"conf_id", "7"}, {"member", ""}}));
    }

    void memberQueries()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // Each query is also asked about room 99, which is not cached. It must answer with false,
        // -1, zero or an empty list rather than fail.
        QVERIFY(c->memberIsCreator(7, QStringLiteral("8001")));
        QVERIFY(!c->memberIsCreator(7, QStringLiteral("8002")));
        QVERIFY(!c->memberIsCreator(99, QStringLiteral("8001")));
        QVERIFY(c->memberIsJoinRoom(7, QStringLiteral("8002")));
        QVERIFY(!c->memberIsJoinRoom(7, QStringLiteral("8009")));
        QVERIFY(!c->memberIsJoinRoom(99, QStringLiteral("8002")));
        QCOMPARE(c->getMemberIdByNumber(QStringLiteral("8003"), 7), 73);
        QCOMPARE(c->getMemberIdByNumber(QStringLiteral("8009"), 7), -1);
        QCOMPARE(c->getMemberIdByNumber(QStringLiteral("8003"), 99), -1);
        QCOMPARE(c->getMemberIdByRoomId(7), 71);
        QCOMPARE(c->getMemberIdByRoomId(99), -1);
        // Without the own member, whose id the single-value query above returns.
        QCOMPARE(c->getMembersIdByRoomId(7), (QStringList {"72", "73"}));
        QVERIFY(c->getMembersIdByRoomId(99).isEmpty());
        // Status 5 and 1 are in a call; 6 is not.
        QCOMPARE(c->getOnlineCount(7), 2);
        QCOMPARE(c->getOnlineCount(99), 0);

        // The first member stays empty, so the match has to be found beyond the start of the list.
        QVector<MeetingMember> members(2);
        members[1].number = QStringLiteral("8005");
        bool exists = false;
        // Invoked by name, so the type text in Q_ARG must match the slot's signature, reference
        // included. The direct connection runs it on this thread, which allows both a reference
        // argument and a return value.
        QMetaObject::invokeMethod(c.get(), "ExistMemeber", Qt::DirectConnection, Q_RETURN_ARG(bool, exists),
                                  Q_ARG(QVector<MeetingMember> &, members), Q_ARG(QString, QStringLiteral("8005")));
        QVERIFY(exists);
        bool refreshed = false;
        const QJsonObject membersObject {{"members", QJsonArray {QJsonObject {{"id", 90}, {"number", "8001"}}}}};
        // A plain queued call could not hand back a result; the blocking one runs on the client's
        // thread and returns its bool. The new member carries the number 8001, the client's own,
        // so room 8 then reports 90 as the own member id.
        QMetaObject::invokeMethod(c.get(), "refreshMembers", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, refreshed), Q_ARG(int, 8), Q_ARG(QJsonObject, membersObject));
        QVERIFY(refreshed);
        QCOMPARE(c->getMemberIdByRoomId(8), 90);
        // The variable is still true from the call before, so the false checked next has to come
        // from this one.
        QMetaObject::invokeMethod(c.get(), "refreshMembers", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, refreshed), Q_ARG(int, 99), Q_ARG(QJsonObject, membersObject));
        QVERIFY(!refreshed);
    }

    void services_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("confId");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("answer");
        // How often the member list is read as a consequence of the service's answer.
        QTest::addColumn<int>("memberReads");
        const Reply empty = Reply::json("");
        const Reply notJson = Reply::json("<html>");
        // Marked as failed on purpose: the summary service does not judge the result but passes
        // the whole text on with code 00000.
        const QByteArray summary = R"({"result":"failed","records":[1]})";
        const QByteArray ok = R"({"code":"00000","result":{"n":1},"error":""})";
        // The server's own code 20001 is not shown to the callback, which gets 10001 together with
        // the server's error text.
        const QByteArray refused = R"({"code":"20001","error":"busy"})";
        const QJsonArray lines {QJsonObject {{"text", "aGk="}, {"number", "8002"}}};
        const QByteArray withLines = json({{"code", "00000"}, {"result", QJsonObject {{"chat_records", lines}}}});
        // toJson() without an argument writes the indented form, so the expected text includes its
        // line breaks. The record's text field is passed on unchanged.
        const QString linesText = QString::fromUtf8(QJsonDocument(lines).toJson());
        const QByteArray pastMembers = R"({"result":"success","reason":"","members":[{"id":1}]})";
        // No translator is installed for these rows, so the source texts appear as written. Most
        // services leave the third text empty on these two failures; the summary rows expect "{}"
        // instead.
        const QStringList network {"60000", "网络错误", ""};
        const QStringList format {"70000", "格式错误", ""};

        QTest::newRow("summary, empty") << "summary" << 7 << empty << QStringList {"60000", "网络错误", "{}"} << 0;
        QTest::newRow("summary, not json") << "summary" << 7 << notJson << QStringList {"70000", "格式错误", "{}"} << 0;
        QTest::newRow("summary, json") << "summary" << 7 << Reply::json(summary)
                                       << QStringList {"00000", "ok", QString::fromUtf8(summary)} << 0;

        QTest::newRow("send subtitle, no conference")
            << "sendSubtitle" << 0 << empty << QStringList {"10002", "conf_id error", "{}"} << 0;
        // Conference 7 is current, so 8 is refused inside the client. The scripted empty reply
        // would have led to 60000, so 10002 shows that it was not used.
        QTest::newRow("send subtitle, not current")
            << "sendSubtitle" << 8 << empty << QStringList {"10002", "conf_id error", "{}"} << 0;
        QTest::newRow("send subtitle, empty") << "sendSubtitle" << 7 << empty << network << 0;
        QTest::newRow("send subtitle, not json") << "sendSubtitle" << 7 << notJson << format << 0;
        QTest::newRow("send subtitle, ok")
            << "sendSubtitle" << 7 << Reply::json(ok) << QStringList {"00000", "ok", ""} << 0;
        QTest::newRow("send subtitle, refused")
            << "sendSubtitle" << 7 << Reply::json(refused) << QStringList {"10001", "busy", ""} << 0;
        // An HTTP error shares code 60000 with the empty reply, but its reason names the status.
        QTest::newRow("send subtitle, HTTP 404") << "sendSubtitle" << 7 << Reply::withStatus(404, "not found")
                                                 << QStringList {"60000", "HTTP 404 Not Found", ""} << 0;

        QTest::newRow("read subtitles, no conference")
            << "getSubtitle" << 0 << empty << QStringList {"10002", "conf_id error", "[]"} << 0;
        // Reading works for conference 8 although 7 is current; unlike sending, it refuses only
        // the missing id 0.
        QTest::newRow("read subtitles, empty") << "getSubtitle" << 8 << empty << network << 0;
        QTest::newRow("read subtitles, not json") << "getSubtitle" << 8 << notJson << format << 0;
        QTest::newRow("read subtitles, lines")
            << "getSubtitle" << 8 << Reply::json(withLines) << QStringList {"00000", "ok", linesText} << 0;
        // A success without chat records gives an empty text, not the "[]" of the refused id.
        QTest::newRow("read subtitles, no lines")
            << "getSubtitle" << 8 << Reply::json(ok) << QStringList {"00000", "ok", ""} << 0;
        QTest::newRow("read subtitles, HTTP 404") << "getSubtitle" << 8 << Reply::withStatus(404, "not found")
                                                  << QStringList {"60000", "HTTP 404 Not Found", ""} << 0;

        QTest::newRow("past members, no conference")
            << "historyMembers" << 0 << empty << QStringList {"10002", "conf_id error", "[]"} << 0;
        // Except for the missing conference, this service leaves the code empty. A success shows
        // only in the third text, which is the whole reply, and a failure only in its reason, so
        // an unusable reply yields three empty texts.
        QTest::newRow("past members, empty") << "historyMembers" << 5 << empty << QStringList {"", "", ""} << 0;
        QTest::newRow("past members, not json") << "historyMembers" << 5 << notJson << QStringList {"", "", ""} << 0;
        QTest::newRow("past members, success") << "historyMembers" << 5 << Reply::json(pastMembers)
                                               << QStringList {"", "", QString::fromUtf8(pastMembers)} << 0;
        QTest::newRow("past members, failed")
            << "historyMembers" << 5 << Reply::json(R"({"result":"failed","reason":"gone"})")
            << QStringList {"", "gone", ""} << 0;

        QTest::newRow("network status, not current")
            << "networkStatus" << 8 << empty << QStringList {"10002", "和正在进行中的会议id不一致", "{}"} << 0;
        QTest::newRow("network status, empty") << "networkStatus" << 7 << empty << network << 0;
        QTest::newRow("network status, not json") << "networkStatus" << 7 << notJson << format << 0;
        QTest::newRow("network status, ok")
            << "networkStatus" << 7 << Reply::json(ok) << QStringList {"00000", "ok", ""} << 0;

        // An empty reply gives three empty texts, while one that is not JSON is reported as 10001.
        QTest::newRow("owner transfer, empty") << "transOwner" << 7 << empty << QStringList {"", "", ""} << 0;
        QTest::newRow("owner transfer, not json")
            << "transOwner" << 7 << notJson << QStringList {"10001", "", "{}"} << 0;
        // The one service row that makes the client read the member list again.
        QTest::newRow("owner transfer, success")
            << "transOwner" << 7 << Reply::json(R"({"result":"success","members":"[72]"})")
            << QStringList {"00000", "ok", "[72]"} << 1;
        QTest::newRow("owner transfer, failed")
            << "transOwner" << 7 << Reply::json(R"({"result":"failed","reason":"no right"})")
            << QStringList {"10001", "no right", "{}"} << 0;
    }

    // Each service answers its callback on this thread with the three texts.
    void services()
    {
        QFETCH(QString, service);
        QFETCH(int, confId);
        QFETCH(Reply, reply);
        QFETCH(QStringList, answer);
        QFETCH(int, memberReads);
        auto c = inConference();
        QVERIFY(c.ok);
        const QHash<QString, QString> endpoints {
            {"summary", "get_conf_record_summary"},       {"sendSubtitle", "req_send_chat_subtitle"},
            {"getSubtitle", "req_get_chat_subtitle"},     {"historyMembers", "req_get_history_conf_members"},
            {"networkStatus", "req_send_network_status"}, {"transOwner", "trans_conf_owner"}};
        m_server.setReply(endpoints.value(service), reply);
        // The re-read after an owner transfer is to be counted only; a failed answer brings no
        // members with it.
        m_server.setJson(kMembers, R"({"result":"failed","code":3})");

        Answer got;
        auto *f = new ThreadCallBack(true);
        // The function writes into a local variable by reference, so the test has to wait for the
        // callback before it leaves this scope.
        f->fun = [&got](QString code, QString error, QString result) {
            got.texts = QStringList {code, error, result};
            got.onMainThread = QThread::currentThread() == qApp->thread();
        };
        // The test never deletes the callback object. The pointer turns null once the object is
        // destroyed, which serves below as the sign that the answer has been delivered.
        QPointer<ThreadCallBack> alive(f);
        MeetingInterface *client = c.get();
        if (service == "summary")
            emit client->getConfRecordSummarySignal(confId, f);
        else if (service == "sendSubtitle")
            emit client->sendChatSubtitleSignal(confId, QStringLiteral("hi"), f);
        else if (service == "getSubtitle")
            emit client->getChatSubtitleSignal(confId, f);
        else if (service == "historyMembers")
            emit client->getHistoryConfMembersSignal(confId, QStringLiteral("uuid-5"), f);
        else if (service == "networkStatus")
            emit client->sendSelfNetworkStatusSignal(confId, 3, f);
        else
            emit client->transConfOwnerSignal(confId, 72, f);
        // Has to come before the texts are read; until then they may not have been written. The
        // wait also runs this thread's event loop, which the delivery needs.
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
        QCOMPARE(got.texts, answer);
        QVERIFY(got.onMainThread);
        // Code 10002 marks the ids refused inside the client, so no request is expected for them.
        // The other codes, 10001 included, come after a real exchange.
        const bool checked = answer.value(0) == QLatin1String("10002");
        QCOMPARE(m_server.requestCount(endpoints.value(service)), checked ? 0 : 1);
        QCOMPARE(m_server.requestCount(kMembers), memberReads);
    }

    // A failed subtitle's reason is given to the page in the interface language.
    void failureReasonsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("format");
        QTest::newRow("English") << "en_US" << "Network error" << "Format error";
        QTest::newRow("traditional Chinese") << "zh_TW" << "網路錯誤" << "格式錯誤";
    }

    void failureReasonsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, network);
        QFETCH(QString, format);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translate/%1.qm").arg(language)));
        // Installed before the service is called, because the reason is translated when the answer
        // is made.
        QVERIFY(QCoreApplication::installTranslator(&translator));
        auto c = inConference();
        QVERIFY(c.ok);
        // An empty reply must give the network text and a reply that is not JSON the format text,
        // both in the row's language and with the same client.
        for (const auto &failure : {qMakePair(Reply::json(""), network), qMakePair(Reply::json("<html>"), format)}) {
            m_server.setReply(QStringLiteral("req_send_chat_subtitle"), failure.first);
            QString reason;
            auto *f = new ThreadCallBack(true);
            f->fun = [&reason](QString, QString error, QString) { reason = error; };
            QPointer<ThreadCallBack> alive(f);
            emit c.get()->sendChatSubtitleSignal(7, QStringLiteral("hi"), f);
            QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
            QCOMPARE(reason, failure.second);
        }
        // Later tests expect the untranslated texts, so the translator must not stay installed.
        QCoreApplication::removeTranslator(&translator);
    }

    void serviceBodies()
    {
        auto c = inConference();
        QVERIFY(c.ok);
        MeetingInterface *client = c.get();
        // ">>>???a" needs "+", "/" and padding in standard Base64: "Pj4+Pz8/YQ==".
        emit client->sendChatSubtitleSignal(7, QStringLiteral(">>>???a"), nullptr);
        // The callback may be null, and an empty subtitle is sent all the same, with an empty text
        // field.
        emit client->sendChatSubtitleSignal(7, QString(), nullptr);
        emit client->sendSelfNetworkStatusSignal(7, 0, nullptr);
        emit client->getConfRecordSummarySignal(7, nullptr);
        emit client->getHistoryConfMembersSignal(5, QStringLiteral("u&v"), nullptr);
        emit client->transConfOwnerSignal(7, 72, nullptr);
        emit client->getChatSubtitleSignal(7, nullptr);
        settle(client);

        // The sending time differs on every run, so it is checked for its name and format and then
        // cut off. If it does not fit, only that last field is returned; the comparison then fails
        // and shows the offending field. The form is passed by value, so takeLast changes a copy.
        const auto withoutTime = [](Form form) {
            const Field last = form.takeLast();
            return last.first == QLatin1String("send_date_time")
                    && QDateTime::fromString(last.second, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid()
                ? form
                : Form {last};
        };
        // The URL-safe alphabet replaces "+" with "-" and "/" with "_" but keeps the padding:
        // "Pj4+Pz8/YQ==" becomes "Pj4-Pz8_YQ==".
        const Form subtitle {{"token", "t1"},       {"text", "Pj4-Pz8_YQ=="}, {"conf_id", "7"},
                             {"base64url", "true"}, {"number", "8001"},       {"member_id", "71"}};
        QCOMPARE(withoutTime(m_server.form(QStringLiteral("req_send_chat_subtitle"), 0)), subtitle);
        Form emptySubtitle = subtitle;
        // Entry 1 is the text field. A null QString compares equal to the empty one that arrived.
        emptySubtitle[1].second = QString();
        QCOMPARE(withoutTime(m_server.form(QStringLiteral("req_send_chat_subtitle"), 1)), emptySubtitle);
        QCOMPARE(withoutTime(m_server.form(QStringLiteral("req_send_network_status"))),
                 (Form {{"token", "t1"}, {"status", "0"}, {"conf_id", "7"}, {"number", "8001"}, {"member_id", "71"}}));
        // The summary request carries no token, unlike the other services here.
        QCOMPARE(m_server.form(QStringLiteral("get_conf_record_summary")), (Form {{"conf_id", "7"}}));
        // This endpoint spells its fields confId and confUuid, not conf_id. The "&" in the uuid
        // shows that the value is escaped.
        QCOMPARE(m_server.form(QStringLiteral("req_get_history_conf_members")),
                 (Form {{"token", "t1"}, {"confId", "5"}, {"confUuid", "u&v"}}));
        QCOMPARE(m_server.form(QStringLiteral("trans_conf_owner")),
                 (Form {{"token", "t1"}, {"conf_id", "7"}, {"member_id", "72"}}));
        QCOMPARE(m_server.form(QStringLiteral("req_get_chat_subtitle")), (Form {{"token", "t1"}, {"conf_id", "7"}}));
    }

    void heldRequests_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Operation>("operation");
        // These operations script or push through the server, so they capture this. They run
        // later, inside heldRequests, once the reply is being held.
        QTest::newRow("mute notice") << kMembers << Operation([this](MeetingInterface *) {
            m_server.pushFrame(R"({"type":"NOTICE","code":5,"mute":1,"member_id":71,"conf_id":7,"muted_by":"8002"})");
        });
        QTest::newRow("self-call of a switch") << kCall << Operation([this](MeetingInterface *c) {
            m_server.setJson(kSubscribe, conference7With([](QJsonObject &conference) {
                                 QJsonArray members = conference["members"].toArray();
                                 QJsonObject self = members[0].toObject();
                                 // Status 6 is outside 1 to 5, so the switch places the self-call
                                 // whose answer is being held.
                                 self["status"] = 6;
                                 members[0] = self;
                                 conference["members"] = members;
                             }));
            c->setCurrMeetingRooomId(7, true, false);
        });
        QTest::newRow("hang up all") << QStringLiteral("hangup_member")
                                     << Operation([](MeetingInterface *c) { c->hangupAllMember(7); });
    }

    // While the server holds the answer of these requests, this thread's lookups still answer.
    void heldRequests()
    {
        QFETCH(QString, endpoint);
        QFETCH(Operation, operation);
        auto c = inConference();
        QVERIFY(c.ok);
        // Must be set before the operation, or the request could be answered at once and nothing
        // would be held.
        m_server.holdJson(endpoint, R"({"result":"success"})");
        operation(c.get());
        // Once the request has arrived, its answer is outstanding. The look-ups that follow are
        // made in that state, and one that waited for the exchange would hang here.
        QVERIFY(m_server.waitForRequests(endpoint, 1));
        QCOMPARE(c->getMeetingOrderType(7), 0);
        QCOMPARE(c->getOnlineCount(7), 2);
        QVERIFY(c->getCurrentMeeting().has_value());
        // The answer has to be let go before settling, since the client cannot finish its work
        // while it is held back.
        m_server.releaseHeld();
        settle(c.get());
    }
};

FD_TEST_MAIN(TestMeetingConference)
#include "tst_meetingconference.moc"
