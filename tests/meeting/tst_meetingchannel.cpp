/*
 * Drives a real MeetingInterface against a scripted server and checks its event channel: binding,
 * heartbeat, reconnecting, and what pushed notices do to requests, signals and cached rooms. Most
 * tests start from bound(), which registers user 8001, fetches the room list and leaves heartbeats
 * to tick(), with time read from m_clock. A test then pushes frames and waits until drained() or
 * settle() shows they were handled; only then do counts that must not have grown mean something.
 * The tests share one server, which init() resets, so connection counts are compared with a
 * baseline taken in the test. enter7() has to come before notices that concern the current
 * conference.
 */
#include "TestEnvironment.h"

#include "MeetingTestClient.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <atomic>

using namespace MeetingClientCalls;
using namespace MeetingTestData;
using Client = MeetingTestClient;
using BindReply = MeetingServer::BindReply;
// addColumn and QFETCH carry the value in a QVariant, which needs the enum as a metatype.
Q_DECLARE_METATYPE(MeetingServer::BindReply)

namespace {
QStringList g_logLines;
QMutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

// Installed as the Qt message handler, so it runs on whichever thread logs, the client's worker
// included. The lock covers only the append: the previous handler is called after the inner block
// has released it, so slow output does not hold up other threads at this mutex.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines << message;
    }
    g_previousHandler(type, context, message);
}

// These strings are the keys under which the server counts and scripts requests. They have to
// match what the client sends letter for letter, spelling included, or the counts below would read
// 0.
const QString kToken = QStringLiteral("reuest_token");
const QString kList = QStringLiteral("req_get_conf_list");
const QString kMembers = QStringLiteral("get_member_list");
// Base of the test clock, in seconds. Tests move time by assigning kStart plus an offset to
// m_clock.
const qint64 kStart = 1700000000;

// The member list reply has the conference's fields at the top level beside "result", unlike the
// req_sub_conf_events reply, which nests them under "conference". It repeats the values of
// conference7(), so fetching it leaves member and connect counts as enter7() set them.
QByteArray memberListReply()
{
    QJsonObject reply = conference7();
    reply["result"] = "success";
    return json(reply);
}
} // namespace

class TestMeetingChannel : public QObject
{
    Q_OBJECT

private:
    MeetingServer m_server;
    // Clients read it through a pointer while the test thread writes it, hence the atomic. As a
    // member it outlives the clients, which are locals of the test functions.
    std::atomic<qint64> m_clock {kStart};
    // Not reset between tests, so no two end marks have the same text and a later drain cannot be
    // satisfied by an earlier one's notice.
    int m_drains = 0;

    Client bound() { return Client::bound(m_server, &m_clock); }

    // Waits until the client has handled every frame pushed before: the server answers a PING in
    // order, and the notice 18 ends up in noticeSignal.
    bool drained(Client &c)
    {
        // The first call pushes {"type":"NOTICE","code":18,"end":1}. Code 18 causes no request,
        // and noticeSignal hands on the frame's raw text, so the mark can be recognised by plain
        // comparison. Each drain leaves one more entry in events->notices, which tests counting
        // notices must include.
        const QString end = QStringLiteral(R"({"type":"NOTICE","code":18,"end":%1})").arg(++m_drains);
        m_server.pushFrame(end.toUtf8());
        // qWaitFor runs this thread's event loop, without which the queued signals would not reach
        // ClientEvents. Frames are handled in order, so once the mark is the last notice, the
        // effects of earlier frames on this connection are in place, apart from refreshes that are
        // delayed on purpose.
        return QTest::qWaitFor([&] { return !c.events->notices.isEmpty() && c.events->notices.last().second == end; },
                               20000);
    }

private slots:
    void initTestCase() { QVERIFY(startServer(m_server)); }

    void init()
    {
        // Scripts, recorded requests and the clock are put back here because the tests change them
        // freely; watchdog(), for one, leaves the time shifted by up to 41 s.
        resetServer(m_server);
        m_clock = kStart;
    }

    void bindFrameAndRoomList()
    {
        auto c = bound();
        QVERIFY(c.ok);
        const QString text = m_server.frameTexts().value(0);
        // The line break shows that the frame is sent as indented JSON. The comparison of parsed
        // objects below would not notice a change to the compact form.
        QVERIFY2(text.contains(QLatin1Char('\n')), qPrintable(text));
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(frame, (QJsonObject {{"token", "t1"}, {"type", "BIND"}, {"message", ""}}));
        QCOMPARE(m_server.requestCount(kList), 1);
        // The token has to be the first field of the form, not merely present in it.
        QCOMPARE(m_server.form(kList).value(0), (MeetingServer::Field {"token", "t1"}));
        // The list of exactly one 0 means the first fetch was announced once, as model 0.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->models, (QList<int> {0}), 20000);
        QCOMPARE(c.status->last(), qMakePair(int(ServerStatus::STATE_READY), QString("Websocket connected")));

        // The list is fetched within the frame's handling: before the next frame is read.
        m_server.pushFrame(R"({"type":"BIND_RES","result":"success"})");
        // A fetch put off by the 300 ms refresh delay could still be outstanding when the end mark
        // arrives. Finding the second request already counted, without waiting for it, is what
        // shows that the bind reply fetches at once.
        QVERIFY(drained(c));
        QCOMPARE(m_server.requestCount(kList), 2);
    }

    void bindReplies_data()
    {
        QTest::addColumn<BindReply>("reply");
        // Counts the token requests up to the end of the drain, the first one of the registration
        // included: a refused bind makes it 1 + 1 = 2.
        QTest::addColumn<int>("tokenRequests");
        QTest::newRow("failed") << BindReply::Failed << 2;
        QTest::newRow("without result") << BindReply::WithoutResult << 1;
        QTest::newRow("silent") << BindReply::Silent << 1;
    }

    // A refused bind asks for a token at once; the next tick binds with it. Without "result"
    // nothing follows. In every case the connected but unbound tick sends BIND, then PING.
    void bindReplies()
    {
        QFETCH(BindReply, reply);
        QFETCH(int, tokenRequests);
        // Tokens come out as t1, t2 and so on, so the token in a BIND tells which request it came
        // from.
        m_server.grantNumberedTokens();
        m_server.setBindReply(reply);
        // Started without a user id, so that the clock is in place before registration opens the
        // channel.
        auto c = Client::started(m_server);
        QVERIFY(c.ok);
        c->setClock([this] { return m_clock.load(); });
        c->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"), QString());
        // An interval of a day keeps the timer out of the test; the only heartbeat is the explicit
        // tick().
        c->startHeartbeat(24 * 3600);
        QVERIFY(m_server.waitForFrames(QStringLiteral("BIND"), 1));
        QVERIFY(drained(c));
        QCOMPARE(m_server.requestCount(kToken), tokenRequests);
        QCOMPARE(m_server.requestCount(kList), 0);

        c.tick();
        QVERIFY(m_server.waitForFrames(QStringLiteral("PING"), 1));
        const QList<QJsonObject> frames = m_server.frames();
        // One BIND from opening the channel, then BIND and PING from the tick. Once the PING has
        // arrived the BIND sent before it is recorded too, so waiting for the PING is enough.
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames.at(1).value("type").toString(), QStringLiteral("BIND"));
        // After the refusal the client already holds t2 and binds with it. In the other two rows
        // no second token was requested, so t1 is sent again.
        QCOMPARE(frames.at(1).value("token").toString(),
                 tokenRequests == 2 ? QStringLiteral("t2") : QStringLiteral("t1"));
        QCOMPARE(frames.at(2).value("type").toString(), QStringLiteral("PING"));
        QCOMPARE(m_server.requestCount(kList), 0);
    }

    // Frames the client cannot use change nothing: no request, no notice, the channel stays.
    void unusableFrames()
    {
        // The frames cover text that is no JSON, JSON that is no object, a missing type, unknown
        // types, a BIND_RES without its result and a code of the wrong type.
        auto c = bound();
        QVERIFY(c.ok);
        const int tokens = m_server.requestCount(kToken);
        const QList<QByteArray> frames {"not json",
                                        "[1,2]",
                                        "\"text\"",
                                        R"({"result":"success"})",
                                        R"({"type":"CHANNELS_STATE"})",
                                        R"({"type":"SOMETHING_ELSE","code":4})",
                                        R"({"type":"BIND_RES"})",
                                        R"({"type":"NOTICE","code":"4"})"};
        for (const QByteArray &frame : frames)
            m_server.pushFrame(frame);
        QVERIFY(drained(c));
        // The code given as text reads as 0: a room-list refresh, and its notice.
        QCOMPARE(c.events->notices.size(), 2);
        // QJsonValue::toInt gives 0 for a string. Had "4" been converted to a number, the member
        // list would have been requested, which the count of kMembers below excludes. The second
        // notice is the end mark of drained().
        QCOMPARE(c.events->notices.first().first, 0);
        QCOMPARE(m_server.requestCount(kToken), tokens);
        QCOMPARE(m_server.requestCount(kMembers), 0);
        QCOMPARE(m_server.channelsOpen(), 1);
    }

    // A connection that drops clears the token; the next tick takes a new one and reopens.
    void droppedChannelIsReopened()
    {
        auto c = bound();
        QVERIFY(c.ok);
        const int accepted = m_server.channelsAccepted();
        m_server.dropChannels();
        QTRY_COMPARE_WITH_TIMEOUT(
            c.status->last(), qMakePair(int(ServerStatus::STATE_DISCONNECT), QString("Websocket disconnected")), 20000);
        // Losing the connection requests nothing by itself; getting back is left to the heartbeat.
        QCOMPARE(m_server.requestCount(kToken), 1);
        // The new token differs from the first, so the last BIND can prove that the old one was
        // not reused.
        m_server.grantToken(QStringLiteral("t2"));
        c.tick();
        // tick() blocks until the worker has finished the heartbeat, and the token request is part
        // of it, so the count can be compared without waiting. The new connection and its BIND
        // come later and are waited for.
        QCOMPARE(m_server.requestCount(kToken), 2);
        QVERIFY(m_server.waitForChannels(accepted + 1));
        QVERIFY(m_server.waitForFrames(QStringLiteral("BIND"), 2));
        QCOMPARE(m_server.frames().last().value("token").toString(), QStringLiteral("t2"));
        QTRY_COMPARE_WITH_TIMEOUT(c.status->last(),
                                  qMakePair(int(ServerStatus::STATE_READY), QString("Websocket connected")), 20000);
    }

    void watchdog_data()
    {
        QTest::addColumn<qint64>("secondsSincePong");
        QTest::addColumn<bool>("closed");
        // The limit is 40 s inclusive: 40 keeps the channel and 41 closes it. A negative span
        // closes it as well, so a clock set back cannot leave a dead channel open until time has
        // caught up.
        QTest::newRow("40 s") << qint64(40) << false;
        QTest::newRow("41 s") << qint64(41) << true;
        QTest::newRow("clock stepped back") << qint64(-5) << true;
    }

    // No PING has been sent before the tick, so the span counts from binding, which happened at
    // kStart: the row 41 s gives (kStart + 41) - kStart = 41.
    void watchdog()
    {
        QFETCH(qint64, secondsSincePong);
        QFETCH(bool, closed);
        auto c = bound();
        QVERIFY(c.ok);
        m_server.setPingAnswered(false);
        // Moved only after bound(), because the client has to take its starting time at kStart.
        m_clock = kStart + secondsSincePong;
        c.tick();
        if (closed) {
            // (A client of the test before may still say goodbye, with 1001.)
            QTRY_VERIFY_WITH_TIMEOUT(m_server.closes().contains(qMakePair(1000, QString())), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(c.status->last().first, int(ServerStatus::STATE_DISCONNECT), 20000);
            // The tick that finds the channel overdue closes it instead of sending a PING.
            QCOMPARE(m_server.frameCount(QStringLiteral("PING")), 0);
        } else {
            QVERIFY(m_server.waitForFrames(QStringLiteral("PING"), 1));
            QCOMPARE(m_server.frames().last(), (QJsonObject {{"token", "t1"}, {"type", "PING"}, {"message", ""}}));
            QCOMPARE(m_server.channelsOpen(), 1);
        }
    }

    // A PONG restarts the watchdog.
    void pongKeepsTheChannel()
    {
        auto c = bound();
        QVERIFY(c.ok);
        // The times are chosen so that only the PONG explains the result: at kStart + 60 the bind
        // is 60 s old, beyond the limit of 40, but the PONG taken at kStart + 30 is only 30 s old.
        m_clock = kStart + 30;
        c.tick();
        QVERIFY(m_server.waitForFrames(QStringLiteral("PING"), 1));
        // The server answers the PING before it sends the end mark, so the PONG has been handled
        // when this returns. Moving the clock earlier could let the second tick still count from
        // the bind.
        QVERIFY(drained(c));
        m_clock = kStart + 60;
        c.tick();
        QVERIFY(m_server.waitForFrames(QStringLiteral("PING"), 2));
        QVERIFY(!m_server.closes().contains(qMakePair(1000, QString())));
    }

    // While the server refuses tokens, each tick asks again once and no channel is opened, as
    // there would be nothing to bind with.
    void tickWithoutTokenAsksForOne()
    {
        m_server.refuseToken();
        const int accepted = m_server.channelsAccepted();
        auto c = Client::started(m_server, QStringLiteral("8001"));
        QVERIFY(c.ok);
        c->startHeartbeat(24 * 3600);
        QCOMPARE(m_server.requestCount(kToken), 1);
        c.tick();
        QCOMPARE(m_server.requestCount(kToken), 2);
        QCOMPARE(m_server.channelsAccepted(), accepted);
    }

    void unregisterClosesForGood()
    {
        auto c = bound();
        QVERIFY(c.ok);
        const int tokens = m_server.requestCount(kToken);
        const int accepted = m_server.channelsAccepted();
        // Short ticks, so a heartbeat that kept running would show.
        c->startHeartbeat(1);
        c->unRegisterMeeting();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.closes().contains(qMakePair(1000, QString("UnRegisterMeeting"))), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            c.status->last(), qMakePair(int(ServerStatus::STATE_DISCONNECT), QString("Websocket disconnected")), 20000);
        // Three seconds cover several ticks of the one-second heartbeat. A tick that still ran
        // would show as another token request or another connection, so both counts must stay at
        // their earlier values.
        QTest::qWait(3000);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kToken), tokens);
        QCOMPARE(m_server.channelsAccepted(), accepted);
    }

    // Bursts of change notices cost one list request each, one delay after the first; the room
    // list and the member list are gathered independently.
    void burstsAreCoalesced()
    {
        // bound() sets the refresh delay to 300 ms. Its own room list request stays in the count,
        // so the six list notices (five CONFERENCE_STATE and one CONFERENCE_OUT) bring it to 1 + 1
        // = 2, and the three notices with code 11 cost one member list request.
        auto c = bound();
        QVERIFY(c.ok);
        QVERIFY(c.enter7(m_server));
        m_server.setJson(kMembers, memberListReply());
        for (int i = 0; i < 5; ++i)
            m_server.pushFrame(R"({"type":"CONFERENCE_STATE"})");
        m_server.pushFrame(R"({"type":"CONFERENCE_OUT"})");
        for (int i = 0; i < 3; ++i)
            m_server.pushFrame(R"({"type":"NOTICE","code":11,"conf_id":7})");
        QVERIFY(m_server.waitForRequests(kList, 2));
        QVERIFY(m_server.waitForRequests(kMembers, 1));
        // Longer than the delay: a second request would have come by now.
        QTest::qWait(1500);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kList), 2);
        QCOMPARE(m_server.requestCount(kMembers), 1);

        // Once the refresh has run, the next notice schedules a new one.
        m_server.pushFrame(R"({"type":"NOTICE","code":9})");
        QVERIFY(m_server.waitForRequests(kList, 3));
    }

    void notices_data()
    {
        // In each row the four numbers are, in order, list requests, member list requests,
        // mutedSignal and extra modelChangedSignal(2); the two lists are the arguments of the
        // single expected signal, or empty for none.
        QTest::addColumn<QJsonObject>("frame");
        QTest::addColumn<int>("listRequests");
        QTest::addColumn<int>("memberRequests");
        QTest::addColumn<int>("muted");
        QTest::addColumn<int>("currentChanges"); // modelChangedSignal(2) besides the member list's
        QTest::addColumn<QVariantList>("roomChange");
        QTest::addColumn<QVariantList>("speakText");
        const auto notice = [](int code, const QJsonObject &keys = {}) {
            QJsonObject frame = keys;
            frame["type"] = "NOTICE";
            frame["code"] = code;
            return frame;
        };
        for (int code : {0, 1, 2, 6, 9})
            QTest::addRow("%d room list", code) << notice(code) << 1 << 0 << 0 << 0 << QVariantList() << QVariantList();
        QTest::newRow("4 member list") << notice(4) << 0 << 1 << 0 << 0 << QVariantList() << QVariantList();
        // mutedSignal needs both conditions met: the member is the user's own entry (71 is 8001)
        // and muted_by names somebody other than "0". The next two rows each break one of them.
        // The member list is fetched in all three.
        QTest::newRow("5 muted by another")
            << notice(5, {{"mute", 1}, {"member_id", 71}, {"conf_id", 7}, {"muted_by", "8002"}}) << 0 << 1 << 1 << 0
            << QVariantList() << QVariantList();
        QTest::newRow("5 muted by 0") << notice(5, {{"mute", 1}, {"member_id", 71}, {"conf_id", 7}, {"muted_by", "0"}})
                                      << 0 << 1 << 0 << 0 << QVariantList() << QVariantList();
        QTest::newRow("5 another member")
            << notice(5, {{"mute", 1}, {"member_id", 72}, {"conf_id", 7}, {"muted_by", "8002"}}) << 0 << 1 << 0 << 0
            << QVariantList() << QVariantList();
        // Member 71 was not speaking, so the flag changes and the current meeting is announced
        // without a request. The next two rows leave the flag as it was or name a conference that
        // is not current, and announce nothing.
        QTest::newRow("7 starts speaking") << notice(7, {{"speeking", 1}, {"conference_id", 7}, {"member_id", 71}}) << 0
                                           << 0 << 0 << 1 << QVariantList() << QVariantList();
        QTest::newRow("7 no change") << notice(7, {{"speeking", 0}, {"conference_id", 7}, {"member_id", 72}}) << 0 << 0
                                     << 0 << 0 << QVariantList() << QVariantList();
        QTest::newRow("7 other conference") << notice(7, {{"speeking", 1}, {"conference_id", 8}, {"member_id", 71}})
                                            << 0 << 0 << 0 << 0 << QVariantList() << QVariantList();
        QTest::newRow("11 current") << notice(11, {{"conf_id", 7}}) << 0 << 1 << 0 << 0 << QVariantList()
                                    << QVariantList();
        QTest::newRow("11 other") << notice(11, {{"conf_id", 8}}) << 0 << 0 << 0 << 0 << QVariantList()
                                  << QVariantList();
        QTest::newRow("13 speech text") << notice(
            13,
            {{"conf_id", 7}, {"member_id", 72}, {"member_name", "Bo"}, {"member_number", "8002"}, {"text", "hello"}})
                                        << 0 << 0 << 0 << 0 << QVariantList()
                                        << QVariantList {7, "Bo", "8002", 72, "hello"};
        // In {1, 7} the 1 is the ROOM_CHANED value and 7 the room, as ClientEvents records them.
        // It is not the connect_count, which merely has the same value here.
        QTest::newRow("16 with count") << notice(16, {{"conf_id", 7}, {"connect_count", 1}}) << 0 << 1 << 0 << 0
                                       << QVariantList {1, 7} << QVariantList();
        QTest::newRow("16 without count")
            << notice(16, {{"conf_id", 7}}) << 0 << 1 << 0 << 0 << QVariantList() << QVariantList();
        // Unlike code 11, code 17 fetches the member list even when it names another conference.
        QTest::newRow("17 other conference") << notice(17, {{"conf_id", 8}, {"connect_count", 1}}) << 0 << 1 << 0 << 0
                                             << QVariantList() << QVariantList();
        QTest::newRow("18") << notice(18) << 0 << 0 << 0 << 0 << QVariantList() << QVariantList();
        QTest::newRow("-1") << notice(-1) << 0 << 0 << 0 << 0 << QVariantList() << QVariantList();
    }

    void notices()
    {
        QFETCH(QJsonObject, frame);
        QFETCH(int, listRequests);
        QFETCH(int, memberRequests);
        QFETCH(int, muted);
        QFETCH(int, currentChanges);
        QFETCH(QVariantList, roomChange);
        QFETCH(QVariantList, speakText);
        auto c = bound();
        QVERIFY(c.ok);
        QVERIFY(c.enter7(m_server));
        m_server.setJson(kMembers, memberListReply());
        // Drops the requests made by bound() and enter7(), so the counts below belong to the
        // notice alone. The models are cleared for the same reason; enter7() has already delivered
        // its signals through settle().
        m_server.clearRequests();
        c.events->models.clear();

        const QByteArray text = json(frame);
        m_server.pushFrame(text);
        QTRY_COMPARE_WITH_TIMEOUT(c.events->notices.size(), 1, 20000);
        // The signal has to carry the frame's text unchanged, which drained() also relies on.
        QCOMPARE(c.events->notices.first(), qMakePair(frame.value("code").toInt(), QString::fromUtf8(text)));
        if (listRequests > 0)
            QVERIFY(m_server.waitForRequests(kList, listRequests));
        if (memberRequests > 0)
            QVERIFY(m_server.waitForRequests(kMembers, memberRequests));
        // Past the refresh delay, so a delayed request would have come.
        QTest::qWait(900);
        settle(c.get());
        QCOMPARE(m_server.requestCount(kList), listRequests);
        QCOMPARE(m_server.requestCount(kMembers), memberRequests);
        QCOMPARE(c.events->muted, muted);
        // Each member list fetch also announces model 2, so that share is added: "4 member list"
        // gives 0 + 1 and "7 starts speaking" gives 1 + 0.
        QCOMPARE(c.events->models.count(2), currentChanges + memberRequests);
        QCOMPARE(c.events->roomChanges,
                 roomChange.isEmpty() ? QList<QVariantList>() : QList<QVariantList> {roomChange});
        QCOMPARE(c.events->speakTexts, speakText.isEmpty() ? QList<QVariantList>() : QList<QVariantList> {speakText});
    }

    // The speaking flag and the connect counts land where the notices say.
    void noticesPatchTheRooms()
    {
        auto c = bound();
        QVERIFY(c.ok);
        QVERIFY(c.enter7(m_server));
        // Codes 16 and 17 also fetch the member list. With a failing reply the values checked
        // below can come only from the notices, not from a fetched conference with its
        // connect_count of 2.
        m_server.setJson(kMembers, R"({"result":"failed","code":2})");
        m_server.pushFrame(R"({"type":"NOTICE","code":7,"speeking":1,"conference_id":7,"member_id":71})");
        m_server.pushFrame(R"({"type":"NOTICE","code":16,"conf_id":7,"connect_count":1})");
        m_server.pushFrame(R"({"type":"NOTICE","code":17,"conf_id":8,"connect_count":0})");
        QVERIFY(drained(c));
        const MeetingRoom current = c->getCurrentMeeting().value();
        QVERIFY(current.memberVector().value(0).isSpeaking);
        QVERIFY(!current.memberVector().value(1).isSpeaking);
        QCOMPARE(current.connect_count, 1);
        // The rooms keep the order of the reply scripted in bound(): 7 first, then 8.
        const QVector<MeetingRoom> rooms = c->getMeetingRoomList();
        QCOMPARE(rooms.value(0).connect_count, 1);
        // Conference 8 takes its own count, not the current conference's.
        QCOMPARE(rooms.value(1).connect_count, 0);
    }

    // The channel of an https base is wss on the same port, verified with the TLS settings.
    void secureChannel()
    {
        // A server of its own, since m_server is not the https one; init() does not reset it, so
        // its token and list are scripted here.
        MeetingServer secure(FakeHttpServer::Scheme::Https);
        QVERIFY(secure.start());
        secure.grantToken(QStringLiteral("t1"));
        secure.setJson(kList, roomList({}));
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        // The token reply waits until the CA is gone: the channel then opens without it.
        secure.holdJson(kToken, R"({"result":"success","token":"t1"})");
        auto c = Client::started(secure);
        QVERIFY(c.ok);
        c->registerMeeting(secure.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"), QString());
        c->startHeartbeat(24 * 3600);
        QVERIFY(secure.waitForRequests(kToken, 1));
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        secure.releaseHeld();
        // connected follows the token, not the channel: it is counted here although no channel is
        // accepted in this phase.
        QTRY_COMPARE_WITH_TIMEOUT(c.events->connected, 1, 20000);
        QTest::qWait(2000);
        // The first attempt has had time to fail, and this tick makes another, still without the
        // CA. Neither may reach the server's channel.
        c.tick();
        QTest::qWait(2000);
        settle(c.get());
        // reached() searches the whole log, so even a brief READY would be found, which last()
        // could miss.
        QVERIFY(!c.status->reached(ServerStatus::STATE_READY));
        QCOMPARE(secure.channelsAccepted(), 0);
        // A channel that fails to open keeps its token, whereas the loss of an open one clears it,
        // as in droppedChannelIsReopened().
        QCOMPARE(secure.requestCount(kToken), 1);

        // The same client succeeds once the setting is back, so the CA is looked up for each
        // attempt and not just once at the start.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        c.tick();
        QVERIFY(secure.waitForChannels(1));
        QVERIFY(secure.waitForFrames(QStringLiteral("BIND"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(c.status->last(),
                                  qMakePair(int(ServerStatus::STATE_READY), QString("Websocket connected")), 20000);
        QVERIFY(secure.waitForRequests(kList, 1));
        // The settings store is shared by the whole program, so the CA entry is emptied again for
        // the tests that follow.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    }

    // Tokens and PINs travel in requests, replies and frames; the trace shows only their length.
    void secretsStayOutOfTheLog()
    {
        const QString token = QStringLiteral("SeCrEtToKeN42");
        const QString pin = QStringLiteral("PiN4711");
        m_server.grantToken(token);
        // The PIN is placed in the nested reply, in the flat member list reply and in a pushed
        // notice, so each of these ways through the client's trace is covered.
        QJsonObject conference = conference7();
        conference["pin"] = pin;
        m_server.setJson(QStringLiteral("req_sub_conf_events"),
                         json(QJsonObject {{"result", "success"}, {"conference", conference}}));
        conference["result"] = "success";
        m_server.setJson(kMembers, json(conference));
        // From here to the end of the block messages are collected. The client lives inside the
        // block, so it is gone, and what it logged while shutting down is captured, before the
        // handler is put back.
        g_previousHandler = qInstallMessageHandler(captureLog);
        {
            auto c = Client::started(m_server, QStringLiteral("8001"));
            QVERIFY(c.ok);
            c->startHeartbeat(24 * 3600);
            QVERIFY(m_server.waitForFrames(QStringLiteral("BIND"), 1));
            c.tick();
            c->setCurrMeetingRooomId(7, false, false);
            c->getConferencRemote(7);
            m_server.pushFrame(json(QJsonObject {{"type", "NOTICE"}, {"code", 4}, {"pin", pin}}));
            QTRY_COMPARE_WITH_TIMEOUT(c.events->notices.size(), 1, 20000);
            settle(c.get());
        }
        qInstallMessageHandler(g_previousHandler);
        QMutexLocker lock(&g_logMutex);
        // Without a minimum of lines the search for secrets would also succeed on an empty log.
        QVERIFY(g_logLines.size() > 10);
        for (const QString &line : std::as_const(g_logLines)) {
            QVERIFY2(!line.contains(token), qPrintable(line));
            QVERIFY2(!line.contains(pin), qPrintable(line));
        }
        // There was one tick, so one such line is expected. It shows that the heartbeat still logs
        // its token entry, which the loop above has found free of the token itself.
        QVERIFY(g_logLines.filter(QStringLiteral("OnHeartbeattoken=")).size() == 1);
    }

    // Notices that read the member list at once, on the worker thread, while this thread reads
    // the caches in a loop: no deadlock (run under both sanitizers).
    void noticesWhileTheCachesAreRead()
    {
        auto c = bound();
        QVERIFY(c.ok);
        QVERIFY(c.enter7(m_server));
        m_server.setJson(kMembers, memberListReply());
        const int rounds = 40;
        // Each round sends four notices, of which codes 4, 5 and 16 request the member list and
        // code 7 does not: 40 rounds give 160 notices and 3 * 40 = 120 requests. These fetches are
        // not gathered into one as the bursts of code 11 are.
        for (int i = 0; i < rounds; ++i) {
            m_server.pushFrame(R"({"type":"NOTICE","code":4})");
            m_server.pushFrame(R"({"type":"NOTICE","code":5,"mute":1,"member_id":71,"conf_id":7,"muted_by":"8002"})");
            m_server.pushFrame(R"({"type":"NOTICE","code":7,"speeking":1,"conference_id":7,"member_id":72})");
            m_server.pushFrame(R"({"type":"NOTICE","code":16,"conf_id":7,"connect_count":2})");
        }
        QElapsedTimer waited;
        waited.start();
        // The loop needs processEvents(), which delivers the queued notices it counts. The
        // expected values hold at every moment because the notices and the scripted reply repeat
        // what is already cached: a connect_count of 2 and three members.
        while (c.events->notices.size() < 4 * rounds) {
            QVERIFY2(waited.elapsed() < 180000, "the notices were not all handled");
            QCOMPARE(c->getMeetingOrderType(7), 0);
            QCOMPARE(c->getOnlineCount(7), 2);
            QVERIFY(c->getCurrentMeeting().value().getMemberCount() == 3);
            QVERIFY(c->memberIsJoinRoom(7, QStringLiteral("8002")));
            // The result is not used; the call adds one more reader of the caches to compete with
            // the worker thread.
            c->getConference(7);
            QCoreApplication::processEvents();
        }
        QCOMPARE(m_server.requestCount(kMembers), 3 * rounds);
    }
};

FD_TEST_MAIN(TestMeetingChannel)
#include "tst_meetingchannel.moc"
