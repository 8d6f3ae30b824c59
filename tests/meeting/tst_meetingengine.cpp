/*
 * Exercises MeetingEngine against a MeetingServer that returns prepared JSON and records the
 * requests it receives. Most tests get a registered engine from registered(), serve a room list or
 * a reply, trigger a fetch, and then check the engine's models, its signals and the recorded form
 * fields. Work finishes asynchronously, so spies are set up before the action, and a test waits or
 * settles before it counts. Expiry is computed against a fixed clock. One server is shared by the
 * whole class and reset before each test, so the order of tests does not matter to what it serves.
 */
#include "TestEnvironment.h"

#include "MeetingTestClient.h"
#include "meeting/meetingengine.h"
#include "meeting/meetingevent.h"

#include <QtTest>

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace MeetingClientCalls;
using namespace MeetingTestData;
using Client = MeetingTestClient;
using Form = MeetingServer::Form;
using Change = std::function<void(QJsonObject &)>;
// QtTest keeps the cells of a data table as QVariant, so types used in addColumn and QFETCH have
// to be known to the meta-type system.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(MeetingServer::Form)

namespace {
// Endpoint names serve as keys twice: to set the reply the server gives, and to look up the
// requests it has recorded.
const QString kList = QStringLiteral("req_get_conf_list");
const QString kDelete = QStringLiteral("req_delete_conf");
const QString kHistory = QStringLiteral("req_get_my_conf_history");
const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// registered() hands this instant to the engine as its clock, and test rooms take their times
// relative to it, so an idle time is exact to the second however slowly the test runs.
const QDateTime kNow
    = QDateTime::fromString(QStringLiteral("2021-06-01 12:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));

// A delay-delete room owned by 8001, idle since `idle` seconds before now; the user's own member
// (8001) is its owner.
QJsonObject delayDeleteRoom(int id, qint64 idle)
{
    // For example, delayDeleteRoom(22, 901) was last running at 11:44:59 and has one member with
    // id 122. Role 1 on that member is what makes the user the owner for the deletion; see the
    // last row of expiry_data().
    return QJsonObject {{"id", id},
                        {"name", QStringLiteral("room %1").arg(id)},
                        {"ownerId", "8001"},
                        {"last_running_time", kNow.addSecs(-idle).toString(kFormat)},
                        {"order_para", QJsonObject {{"type", 8}}},
                        {"members", QJsonArray {QJsonObject {{"id", 100 + id}, {"number", "8001"}, {"role", 1}}}}};
}

// Sorted, so that comparisons check which rooms a model holds and not the order of its rows.
QList<int> ids(MeetingTableModel *model)
{
    QList<int> list;
    for (const MeetingRoom &room : model->getMeetingRoomList())
        list << room.id;
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

// The engine over a client of its own, registered through the engine as 8001.
struct EngineFixture
{
    // Must stay declared before the engine, which is built on client.get(): members are destroyed
    // in reverse order, so the engine goes while its client still exists.
    Client client;
    std::unique_ptr<MeetingEngine> engine;
    // Stays false when the client does not start, in which case engine is null too. Tests
    // therefore check it before they use operator->.
    bool ok = false;

    MeetingEngine *operator->() const { return engine.get(); }
};

// QtTest runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestMeetingEngine : public QObject
{
    Q_OBJECT

private:
    MeetingServer m_server;

    // On success the engine has already rebuilt its lists from a reply holding only conference7,
    // and the request log is empty, so a test can count requests from zero.
    EngineFixture registered()
    {
        EngineFixture f;
        m_server.grantToken(QStringLiteral("t1"));
        m_server.setJson(kList, roomList(QJsonArray {conference7()}));
        // Taken before the client starts, so the wait below asks for one list request more than
        // any made earlier, not for a fixed total.
        const int lists = m_server.requestCount(kList);
        f.client = Client::started(m_server);
        if (!f.client.ok)
            return f;
        f.engine = std::make_unique<MeetingEngine>(f.client.get());
        // Set before registration, so that the first list is already judged by the fixed time.
        f.engine->setClock([] { return kNow; });
        // Has to exist before registerMeeting(), or a rebuild signalled early would go unseen.
        QSignalSpy rebuilt(f.engine.get(), &MeetingEngine::refreshMeetingList);
        f.engine->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                                  QStringLiteral("example.org"));
        f.client->startHeartbeat(24 * 3600);
        // The rebuild may be signalled while waitForRequests() is still waiting. wait() only
        // notices signals that come after it starts, so the count is looked at first; otherwise
        // the test would sit out 20 seconds and fail.
        f.ok = m_server.waitForRequests(kList, lists + 1) && (rebuilt.count() > 0 || rebuilt.wait(20000));
        m_server.clearRequests();
        return f;
    }

    // Serves the rooms and waits for the engine's rebuild.
    bool rebuildWith(EngineFixture &f, const QJsonArray &rooms)
    {
        m_server.setJson(kList, roomList(rooms));
        QSignalSpy rebuilt(f.engine.get(), &MeetingEngine::refreshMeetingList);
        f->getMeetingList();
        // False means no rebuild came within 20 seconds. Callers wrap this in QVERIFY, so they do
        // not go on to read models left from the previous list.
        return rebuilt.wait(20000);
    }

private slots:
    // A failure here makes QtTest skip all the tests, since none can work without the server.
    void initTestCase() { QVERIFY(startServer(m_server)); }

    // QtTest calls this before every test function and also before every data row.
    void init() { resetServer(m_server); }

    // Each row edits a room that would expire if left alone: delay-delete, 3600 s idle, owned by
    // the user. A row that expects the room to stay thus shows that its own change is what keeps
    // it. "listed" refers to the created-meetings model, "deleted" to a delete request reaching
    // the server.
    void expiry_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("deleted");
        // The seconds are captured by value because the returned function runs later, in expiry(),
        // when this call is long over.
        const auto idle = [](qint64 seconds) {
            return Change(
                [seconds](QJsonObject &r) { r["last_running_time"] = kNow.addSecs(-seconds).toString(kFormat); });
        };
        // The limit itself is still allowed: last running at 11:45:00 is exactly 900 s before noon
        // and stays, while 11:44:59 makes 901 s and expires.
        QTest::newRow("900 s idle stays") << idle(900) << true << false;
        QTest::newRow("901 s idle expires") << idle(901) << false << true;
        QTest::newRow("running never expires") << Change([](QJsonObject &r) {
            r["conference_real_detail"] = QJsonObject {{"running", true}};
        }) << true << false;
        QTest::newRow("other order type never expires") << Change([](QJsonObject &r) {
            r["order_para"] = QJsonObject {{"type", 5}};
        }) << true << false;
        // An end time does not expire a room by itself: 2001 is two decades before kNow, yet the
        // room is kept when it has no last running time.
        QTest::newRow("no last time never expires") << Change([](QJsonObject &r) {
            r["last_running_time"] = "";
            r["order_para"] = QJsonObject {{"type", 8}, {"end_time", "2001-01-01 00:00:00"}};
        }) << true << false;
        // A last running time of 13:00:00 gives an age of -3600 s. The sign matters: taken as an
        // absolute or unsigned value, the age would be over the limit.
        QTest::newRow("future time stays") << idle(-3600) << true << false;
        // The room last ran 3600 s ago but its end time is 11:58:20, only 100 s ago. The later of
        // the two decides, and 100 is within 900.
        QTest::newRow("a later end time counts") << Change([](QJsonObject &r) {
            r["order_para"] = QJsonObject {{"type", 8}, {"end_time", kNow.addSecs(-100).toString(kFormat)}};
        }) << true << false;
        QTest::newRow("unparsable time stays")
            << Change([](QJsonObject &r) { r["last_running_time"] = "yesterday"; }) << true << false;
        // ownerId is still 8001 here and only the member's role changes from 1 to 3. The right to
        // delete therefore follows the role, while leaving the created list follows the age alone.
        QTest::newRow("expired, not the owner: dropped, not deleted") << Change([](QJsonObject &r) {
            r["members"] = QJsonArray {QJsonObject {{"id", 1}, {"number", "8001"}, {"role", 3}}};
        }) << false << false;
    }

    void expiry()
    {
        QFETCH(Change, change);
        QFETCH(bool, listed);
        QFETCH(bool, deleted);
        auto f = registered();
        QVERIFY(f.ok);
        QJsonObject room = delayDeleteRoom(21, 3600);
        change(room);
        QVERIFY(rebuildWith(f, QJsonArray {room}));
        // The full list keeps the room in every row, expired or not; only the created list drops
        // it.
        QCOMPARE(ids(f->getMeetingModel()), QList<int> {21});
        QCOMPARE(ids(f->getCreateMeetingModel()), listed ? QList<int> {21} : QList<int>());
        // The delete request goes out asynchronously, so a count of 0 proves something only after
        // the client has had time to send.
        settle(f.client.get());
        QCOMPARE(m_server.requestCount(kDelete), deleted ? 1 : 0);
        if (deleted)
            QCOMPARE(m_server.form(kDelete), (Form {{"token", "t1"}, {"id", "21"}}));
    }

    void expiredRoomsGoInOneRequest()
    {
        auto f = registered();
        QVERIFY(f.ok);
        QVERIFY(
            rebuildWith(f, QJsonArray {delayDeleteRoom(23, 5000), delayDeleteRoom(24, 10), delayDeleteRoom(22, 901)}));
        settle(f.client.get());
        QCOMPARE(m_server.requestCount(kDelete), 1);
        // Ids are joined by commas in the order the server listed the rooms, 23 before 22, and not
        // sorted. Room 24, idle for 10 s, is left out and stays listed.
        QCOMPARE(m_server.form(kDelete), (Form {{"token", "t1"}, {"id", "23,22"}}));
        QCOMPARE(ids(f->getCreateMeetingModel()), QList<int> {24});
    }

    // A server that confirms the deletion but keeps listing the room is asked once per list it
    // sends, never again from the deletion's own reply.
    void expiredRoomStillListedIsAskedOncePerList()
    {
        auto f = registered();
        QVERIFY(f.ok);
        const QJsonArray rooms {delayDeleteRoom(25, 5000)};
        // The reply to the deletion carries a room list as well, and room 25 is still in it. That
        // list causes a second rebuild, which must not ask for the deletion again.
        m_server.setJson(kDelete, roomList(rooms));
        for (int list = 1; list <= 2; ++list) {
            // Both spies are new in each round, so their counts start at zero. They are made
            // before the fetch because the confirmation can arrive before rebuildWith() returns.
            QSignalSpy confirmed(f.engine.get(), &MeetingEngine::deleteConferenceInfo);
            QSignalSpy rebuilt(f.engine.get(), &MeetingEngine::refreshMeetingList);
            QVERIFY(rebuildWith(f, rooms));
            QVERIFY(confirmed.count() > 0 || confirmed.wait(20000));
            // The rebuild the confirmation's list causes, and anything it would ask.
            QTRY_VERIFY_WITH_TIMEOUT(rebuilt.count() >= 2, 20000);
            settle(f.client.get());
            settle(f.client.get());
            // The request log is not cleared between rounds, so the total must be 1 after the
            // first and 2 after the second. A higher number would mean that the confirmation's
            // list had triggered another deletion.
            QCOMPARE(m_server.requestCount(kDelete), list);
        }
    }

    void classification()
    {
        auto f = registered();
        QVERIFY(f.ok);
        // Made after the registration: its own user id stays empty.
        MeetingEngine unregistered(f.client.get());
        // These rooms have no order_para, so expiry plays no part and only owner, zone and
        // membership decide.
        const auto room = [](int id, const char *owner, int zone, bool in) {
            return QJsonObject {{"id", id}, {"ownerId", owner}, {"zone", zone}, {"you_are_in", in}};
        };
        QSignalSpy other(&unregistered, &MeetingEngine::refreshMeetingList);
        QVERIFY(rebuildWith(f,
                            QJsonArray {room(1, "8001", 4, true), room(2, "8001", 2, true), room(3, "8009", 2, true),
                                        room(4, "8009", 1, false), room(5, "", 1, false)}));
        // The full list takes all five. Rooms 1 and 2 differ only in id and zone, yet room 1 with
        // zone 4 appears in none of the three narrower lists. Room 3 belongs to someone else and
        // the user is in it, so it is joined; rooms 4 and 5, where the user is not, can be joined.
        QCOMPARE(ids(f->getMeetingModel()), (QList<int> {1, 2, 3, 4, 5}));
        QCOMPARE(ids(f->getCreateMeetingModel()), QList<int> {2});
        QCOMPARE(ids(f->getJoinMeetingModel()), QList<int> {3});
        QCOMPARE(ids(f->getCanJoinMeetingModel()), (QList<int> {4, 5}));
        // Only the registered engine asked for the list, but the second one shares its client and
        // rebuilds too, possibly before rebuildWith() returns.
        QVERIFY(other.count() > 0 || other.wait(20000));
        // Ownership is relative to each engine's own user: room 2, created by 8001, is not a
        // created room here.
        QCOMPARE(ids(unregistered.getCreateMeetingModel()), QList<int> {5});
    }

    // An empty list still tells every list, and the objects QML holds stay the same.
    void emptyListEmitsEverySignal()
    {
        auto f = registered();
        QVERIFY(f.ok);
        MeetingTableModel *created = f->getCreateMeetingModel();
        // Conference 7 from the registration is the row that has to disappear; without it the
        // empty result below would prove little.
        QCOMPARE(ids(created), QList<int> {7});
        // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved
        // into the vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto signal : {&MeetingEngine::meetingModelChanged, &MeetingEngine::createMeetingModelChanged,
                                  &MeetingEngine::joinMeetingModelChanged, &MeetingEngine::canJoinMeetingModelChanged})
            spies.push_back(std::make_unique<QSignalSpy>(f.engine.get(), signal));
        QVERIFY(rebuildWith(f, QJsonArray()));
        // Exactly one signal per list: a single reply must neither skip a model nor announce it
        // twice.
        for (const auto &spy : spies)
            QCOMPARE(spy->count(), 1);
        QCOMPARE(f->getCreateMeetingModel(), created);
        QCOMPARE(created->rowCount(), 0);
        QCOMPARE(f->getMeetingModel()->rowCount(), 0);
        QCOMPARE(m_server.requestCount(kDelete), 0);
    }

    void unknownChangesAreIgnored()
    {
        auto f = registered();
        QVERIFY(f.ok);
        QSignalSpy any(f.engine.get(), &MeetingEngine::meetingModelChanged);
        QSignalSpy current(f.engine.get(), &MeetingEngine::currentMeetingChanged);
        QSignalSpy history(f.engine.get(), &MeetingEngine::historyMeetingModelChanged);
        // 5 and -1 are forced into the enum by a cast to stand for values the slot does not know.
        f->modelChangedSlot(MODEL_CHANED(5));
        f->modelChangedSlot(MODEL_CHANED(-1));
        // This one is a named change, but it comes without any room having been entered.
        f->roomChangeSlot(ROOM_MEMBERS, 7);
        // Counts cannot be negative, so a sum of 0 means that each of the three signals stayed
        // silent.
        QCOMPARE(any.count() + current.count() + history.count(), 0);
        QCOMPARE(f->getMeetingModel()->rowCount(), 1);
    }

    // A new connect count of the current room reaches its row in every list, whatever id comes.
    void connectCountOfTheCurrentRoom()
    {
        auto f = registered();
        QVERIFY(f.ok);
        // Made before entering, as the switch may be signalled while enter7() is still running.
        QSignalSpy switched(f.engine.get(), &MeetingEngine::currentMeetingChanged);
        QVERIFY(f.client.enter7(m_server));
        QVERIFY(switched.count() > 0 || switched.wait(20000));
        MeetingRoom *current = f->getCurrentMeeting();
        QCOMPARE(current->id, 7);
        QCOMPARE(f->getMemberModel()->rowCount(), 3);

        QSignalSpy counted(current, &MeetingRoom::connectCountChanged);
        QSignalSpy rowChanged(f->getCreateMeetingModel(), &QAbstractItemModel::dataChanged);
        m_server.pushFrame(R"({"type":"NOTICE","code":16,"conf_id":7,"connect_count":1})");
        // The room signals twice for each change of the count: 2 after this frame, and 4 after the
        // direct slot call further down.
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 2, 20000);
        QCOMPARE(current->connect_count, 1);
        for (MeetingTableModel *model : {f->getMeetingModel(), f->getCreateMeetingModel()})
            QCOMPARE(model->data(model->index(0, 0), 11).toInt(), 1);
        // The view is told once although the room signalled twice. This is checked before the slot
        // call below, which is a change of its own.
        QCOMPARE(rowChanged.count(), 1);

        // Called directly, so the effect is there on return and needs no waiting. Id 99 matches no
        // room here; the current room is still the one updated, and it is not replaced.
        f->roomChangeSlot(ROOM_CONNECT_COUNT, 99);
        QCOMPARE(counted.count(), 4);
        QCOMPARE(f->getCurrentMeeting(), current);
    }

    void historyRecordCount()
    {
        auto f = registered();
        QVERIFY(f.ok);
        QCOMPARE(f->getHistoryRecordCount(), 0);
        const auto records = [](int n) {
            QJsonArray array;
            for (int i = 1; i <= n; ++i)
                array.append(QJsonObject {{"record_id", i}});
            return array;
        };
        m_server.setJson(kHistory,
                         roomList(QJsonArray {QJsonObject {{"id", 1}, {"meeting_record_arr", records(2)}},
                                              QJsonObject {{"id", 2}, {"meeting_record_arr", records(3)}}}));
        QSignalSpy history(f.engine.get(), &MeetingEngine::historyMeetingModelChanged);
        f->getHistoryMeetingList(0, 0);
        QVERIFY(history.wait(20000));
        // Records are counted, not conferences: 2 + 3 = 5 over two conferences. Ids 1 and 2 occur
        // in both and are counted each time.
        QCOMPARE(f->getHistoryRecordCount(), 5);
    }

    // What pages call, with the arguments they leave out.
    void invokablesFromQml_data()
    {
        // "call" is QML source text run against the engine. The whole form is compared, field
        // names letter by letter, so a missing field fails a row just as an extra one does.
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Form>("form");
        // The call names only the room. Member id 71 has to come from the room's own data, as the
        // user's member that invokablesFromQml() marks as not in the call.
        QTest::newRow("setCurrMeetingRooomId with an id only")
            << QByteArray("setCurrMeetingRooomId(7)") << "call_member"
            << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "71"}, {"mute", "0"}};
        // No mute field is sent here, whereas making a room current sends mute as 0.
        QTest::newRow("callMember with two") << QByteArray("callMember(7, 72)") << "call_member"
                                             << Form {{"token", "t1"}, {"conf_id", "7"}, {"id", "72"}};
        // Three arguments grow to eight fields: the muted flag, the extra data, role 3 and
        // call_now are filled in on the way.
        QTest::newRow("addMember with three")
            << QByteArray("addMember(7, 'n', '8009')") << "addmember"
            << Form {{"token", "t1"},    {"conf_id", "7"},           {"name", "n"},
                     {"number", "8009"}, {"defaule_muted", "false"}, {"extra_data", ""},
                     {"role", "3"},      {"call_now", "false"}};
        QTest::newRow("deleteHistoryConferences with one")
            << QByteArray("deleteHistoryConferences(['12'])") << "shielding_conf"
            << Form {{"token", "t1"}, {"conf_id", "12"}};
        // Room 42 is in no list served here; the deletion goes out by id alone.
        QTest::newRow("deleteConference")
            << QByteArray("deleteConference(42)") << kDelete << Form {{"token", "t1"}, {"id", "42"}};
        // Eight arguments become thirteen fields. The numbers 2 and 6 arrive as zone and
        // canva_size_index.
        QTest::newRow("createConference with eight")
            << QByteArray("createConference('n', 2, 0, '', '', '', 6, 1)") << "req_create_conf"
            << Form {{"token", "t1"},           {"name", "n"},      {"desc", ""},        {"level", "1"},
                     {"call_number", ""},       {"pin", ""},        {"type", "0"},       {"zone", "2"},
                     {"canva_size_index", "6"}, {"call_type", "1"}, {"order_type", "0"}, {"extra_data", ""},
                     {"members", "WwpdCg=="}};
    }

    void invokablesFromQml()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, endpoint);
        QFETCH(Form, form);
        auto f = registered();
        QVERIFY(f.ok);
        // The user's member is not in the call, so making the room current calls it.
        QJsonObject seven = conference7();
        // QJsonArray and QJsonObject are values, so members and self are copies. Each has to be
        // written back, self into members and members into seven, or the changed status would
        // never be served.
        QJsonArray members = seven["members"].toArray();
        QJsonObject self = members[0].toObject();
        self["status"] = 6;
        members[0] = self;
        seven["members"] = members;
        m_server.setJson(QStringLiteral("req_sub_conf_events"),
                         json(QJsonObject {{"result", "success"}, {"conference", seven}}));

        // Declared after the fixture and so destroyed before it, which keeps the engine alive for
        // as long as QML refers to it.
        QQmlEngine qml;
        qml.rootContext()->setContextProperty(QStringLiteral("MeetingEngine"), f.engine.get());
        QQmlComponent component(&qml);
        // The call runs inside create(), once the object is complete, so it has been made by the
        // time create() returns.
        component.setData("import QtQml 2.15\nQtObject { Component.onCompleted: MeetingEngine." + call + " }", QUrl());
        QScopedPointer<QObject> object(component.create());
        // This catches source that does not compile. An error thrown by the call itself only
        // prints a warning and leaves the object in place; it shows up below, as a request that
        // never comes.
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(m_server.waitForRequests(endpoint, 1));
        QCOMPARE(m_server.form(endpoint), form);
    }

    // A page's function gets the three texts on the main thread; a value that is not a function
    // is skipped and the request still goes out.
    void callbacks()
    {
        auto f = registered();
        QVERIFY(f.ok);
        m_server.setJson(QStringLiteral("get_conf_record_summary"), R"({"summary":"s"})");
        QQmlEngine qml;
        qml.rootContext()->setContextProperty(QStringLiteral("MeetingEngine"), f.engine.get());
        QQmlComponent component(&qml);
        // The three calls pass a function, nothing, and a string in its place. The ids 7, 8 and 9
        // only tell the calls apart, since the same reply is set for the whole endpoint.
        component.setData("import QtQml 2.15\n"
                          "QtObject {\n"
                          "  property var answer: []\n"
                          "  function ask() {\n"
                          "    MeetingEngine.getConfRecordSummary(7, function(code, error, body) {\n"
                          "      answer = [code, error, body, typeof code] })\n"
                          "    MeetingEngine.getConfRecordSummary(8)\n"
                          "    MeetingEngine.getConfRecordSummary(9, 'not a function')\n"
                          "  }\n"
                          "}",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(object.data(), "ask");
        // The fourth entry is the type QML sees for the code. It must be a string, because as a
        // number 00000 would lose its zeros.
        QTRY_COMPARE_WITH_TIMEOUT(object->property("answer").toStringList(),
                                  (QStringList {"00000", "ok", R"({"summary":"s"})", "string"}), 20000);
        QVERIFY(m_server.waitForRequests(QStringLiteral("get_conf_record_summary"), 3));
        // Gives the replies to the two calls without a function a chance to be handled while the
        // engine and the QML objects still exist.
        settle(f.client.get());
        QCoreApplication::processEvents();
    }

    void historyMembers()
    {
        auto f = registered();
        QVERIFY(f.ok);
        const QString endpoint = QStringLiteral("req_get_history_conf_members");
        MeetingMemberModel *members = f->getHistortMemberDetailModel2();
        // Made before the request; the inserted rows are the sign that the reply has reached the
        // model.
        QSignalSpy filled(members, &QAbstractItemModel::rowsInserted);
        m_server.setJson(endpoint,
                         json(QJsonObject {{"result", "success"},
                                           {"members",
                                            QJsonArray {QJsonObject {{"id", 1}, {"number", "8002"}},
                                                        QJsonObject {{"id", 2}, {"number", "8003"}}}}}));
        f->getHistoryConfMembers(7, QStringLiteral("u-7"));
        QVERIFY(filled.wait(20000));
        QCOMPARE(members->rowCount(), 2);
        QCOMPARE(m_server.form(endpoint), (Form {{"token", "t1"}, {"confId", "7"}, {"confUuid", "u-7"}}));

        // Both bodies are valid JSON of the wrong shape: an array at the top level, then an object
        // where the members array belongs. Neither may clear or change the two rows already shown.
        for (const QByteArray body : {QByteArray("[1]"), QByteArray("{\"result\":\"success\",\"members\":{}}")}) {
            m_server.setJson(endpoint, body);
            const int requests = m_server.requestCount(endpoint);
            f->getHistoryConfMembers(7, QStringLiteral("u-7"));
            // This only shows that the request arrived. The reply still has to come back and be
            // processed, so the row count is read after settling and after delivering what is
            // queued for this thread.
            QVERIFY(m_server.waitForRequests(endpoint, requests + 1));
            settle(f.client.get());
            QCoreApplication::sendPostedEvents();
            QCOMPARE(members->rowCount(), 2);
        }
        f->clearHistoryConfMembers();
        QCOMPARE(members->rowCount(), 0);
        // Clearing empties the model but keeps the object, so a view bound to it stays valid.
        QCOMPARE(f->getHistortMemberDetailModel2(), members);
    }

    // The relay repeats each of the engine's eleven notifications once.
    void meetingEventRelays()
    {
        Client c = Client::started(m_server);
        QVERIFY(c.ok);
        // No registration is needed, as the signals are emitted by hand below.
        MeetingEngine engine(c.get());
        MeetingEvent event(&engine);
        // Shared pointers, because QMap copies its values and a QSignalSpy cannot be copied.
        QMap<QByteArray, std::shared_ptr<QSignalSpy>> spies;
        const QMetaObject *meta = event.metaObject();
        // Starting at methodOffset() leaves out what is inherited, such as destroyed() from
        // QObject. A signal added to MeetingEvent gets its spy here automatically, but then needs
        // an emission below and a new total.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.insert(method.methodSignature(),
                             std::make_shared<QSignalSpy>(&event, ("2" + method.methodSignature()).constData()));
        }
        // Twelve for eleven notifications: moc lists a signal with a default argument a second
        // time without that argument, and createNewConference appears in both forms.
        QCOMPARE(spies.size(), 12);
        using Zone = MeetingRoom::MeetingZone;
        using Type = MeetingRoom::MeetingType;
        emit engine.connected();
        emit engine.refreshMeetingList();
        emit engine.createNewConference(1, "n", Zone(2), Type(0), MeetingRoom::ORDER_NONE, "7", "", "", "{}");
        emit engine.modifyConferenceInfo(1, "n", Zone(2), Type(0), "7", "", "");
        emit engine.deleteConferenceInfo(1);
        emit engine.getConferenceInfo(1, "n", Zone(2), Type(0), "7", "", "", 0, 0);
        emit engine.createMeetingError("n");
        emit engine.currentMeetingChanged();
        emit engine.createNewBookConference(1);
        emit engine.mutedSignal();
        emit engine.noticeSignal(MeetingEvent::MT_CONF_START, "{}");
        for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
            // Nine parameters have eight commas, so seven commas mark the form without the last
            // argument. The emission above passes all nine, so only the full form may count.
            const bool shortForm = it.key().count(',') == 7 && it.key().startsWith("createNewConference");
            QVERIFY2(it.value()->count() == (shortForm ? 0 : 1), it.key());
        }
        // The key must be the signature as moc normalizes it, without const, & or spaces after
        // commas. The last argument is checked because it is the one a relay through the short
        // form would lose.
        QCOMPARE(spies
                     .value("createNewConference(int,QString,MeetingRoom::MeetingZone,MeetingRoom::MeetingType,"
                            "MeetingRoom::ConfZoneOrderType,QString,QString,QString,QString)")
                     ->first()
                     .last()
                     .toString(),
                 QStringLiteral("{}"));
    }

    void autoAnswerIsKeptAsGiven()
    {
        Client c = Client::started(m_server);
        QVERIFY(c.ok);
        MeetingEngine engine(c.get());
        // The default is the text 0. The setter's text comes back unchanged, with no conversion to
        // a number or limit on the value.
        QCOMPARE(engine.getMeetingAutoAnswer(), QStringLiteral("0"));
        engine.setMeetingAutoAnswer(QStringLiteral("12"));
        QCOMPARE(engine.getMeetingAutoAnswer(), QStringLiteral("12"));
        QCOMPARE(engine.name(), QStringLiteral("MeetingEngine"));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc code included after the class, as done below;
// without it the test would not link.
FD_TEST_MAIN(TestMeetingEngine)
#include "tst_meetingengine.moc"
