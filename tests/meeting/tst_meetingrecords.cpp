/*
 * Checks how conference JSON becomes MeetingRoom, MeetingMember and MemberRequest values, and that
 * copies of those values stand on their own. One MeetingInterface is started and registered
 * against a MeetingServer before any other slot runs, and the conversion slots pass JSON through
 * roomList or pastMembers with that client. The order matters, because a room's own membership is
 * found by the registered user id. A shared fixture feeds the rule and copy tests, while malformed
 * and past-conference replies are written inline.
 */
#include "TestEnvironment.h"

#include "MeetingClientCalls.h"
#include "MeetingServer.h"
#include "meeting/meetinginterface.h"

#include <QtTest>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <memory>

using namespace MeetingClientCalls;

namespace {
// A failing QCOMPARE returns from the function it stands in, so a mismatch here ends only this
// helper. The caller carries on, and the running slot is still marked as failed.
void compareMembers(const MeetingMember &a, const MeetingMember &b)
{
    QCOMPARE(a.id, b.id);
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.number, b.number);
    QCOMPARE(a.room_id, b.room_id);
    QCOMPARE(a.is_busy, b.is_busy);
    QCOMPARE(a.status, b.status);
    QCOMPARE(a.Role, b.Role);
    QCOMPARE(a.isMute, b.isMute);
    QCOMPARE(a.isOnline, b.isOnline);
    QCOMPARE(a.isSpeaking, b.isSpeaking);
    QCOMPARE(a.last_status_time, b.last_status_time);
    QCOMPARE(a.mutedBy, b.mutedBy);
}

// Compares the data of two rooms and leaves out the QObject parent, which a copy does not share
// with its source. A field added to MeetingRoom has to be added here too, or a copy that loses it
// goes unnoticed.
void compareRooms(const MeetingRoom &a, const MeetingRoom &b)
{
    QCOMPARE(a.id, b.id);
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.owner, b.owner);
    QCOMPARE(a.creator, b.creator);
    QCOMPARE(a.zone, b.zone);
    QCOMPARE(a.type, b.type);
    QCOMPARE(a.number, b.number);
    QCOMPARE(a.pin, b.pin);
    QCOMPARE(a.desc, b.desc);
    QCOMPARE(a.call_type, b.call_type);
    QCOMPARE(a.connect_count, b.connect_count);
    QCOMPARE(a.extraData, b.extraData);
    compareMembers(a.self, b.self);
    QCOMPARE(a.youAreIn, b.youAreIn);
    QCOMPARE(a.lastRunningTime, b.lastRunningTime);
    QCOMPARE(a.isRunning, b.isRunning);
    QCOMPARE(a.joinNum, b.joinNum);
    QCOMPARE(a.startTime, b.startTime);
    QCOMPARE(a.endTime, b.endTime);
    QCOMPARE(a.orderType, b.orderType);
    QCOMPARE(a.createTime, b.createTime);
    QCOMPARE(a.meetingRecords, b.meetingRecords);
    QCOMPARE(a.runTime, b.runTime);
    QCOMPARE(a.total, b.total);
    QCOMPARE(a.pages, b.pages);
    // A difference in size returns here, so the loop below cannot index b past its end. The
    // request loop relies on the same guard.
    QCOMPARE(a.memberVector().size(), b.memberVector().size());
    for (int i = 0; i < a.memberVector().size(); ++i)
        compareMembers(a.memberVector().at(i), b.memberVector().at(i));
    QCOMPARE(a.requestVector().size(), b.requestVector().size());
    for (int i = 0; i < a.requestVector().size(); ++i) {
        const MemberRequest &x = a.requestVector().at(i);
        const MemberRequest &y = b.requestVector().at(i);
        QCOMPARE(x.requestType, y.requestType);
        QCOMPARE(x.index, y.index);
        QCOMPARE(x.conf_id, y.conf_id);
        QCOMPARE(x.member_id, y.member_id);
        QCOMPARE(x.requestStatus, y.requestStatus);
        QCOMPARE(x.number, y.number);
    }
}
} // namespace

class TestMeetingRecords : public QObject
{
    Q_OBJECT

private:
    // Declared before m_client and therefore destroyed after it, so the client does not outlive
    // the server it is registered with.
    MeetingServer m_server;
    std::unique_ptr<MeetingInterface> m_client;
    // Parsed once in initTestCase; conversionRules and copiesAreIndependentValues each convert it
    // afresh.
    QJsonObject m_fixture;

private slots:
    // Qt Test runs this before the other slots and skips them if a check in here fails, so they
    // can use m_client and m_fixture without testing them again.
    void initTestCase()
    {
        QFile file(QStringLiteral(FD_SOURCE_DIR "/tests/meeting/conferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Text that does not parse, or whose root is not an object, gives an empty object, which
        // the next check catches.
        m_fixture = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!m_fixture.isEmpty());

        // The conversions take the registered user id to find the user's own membership.
        QVERIFY(m_server.start());
        m_server.grantToken(QStringLiteral("tok"));
        m_client = std::make_unique<MeetingInterface>();
        m_client->start();
        // Runs the event loop until the client reports ready; registration follows only then.
        QTRY_VERIFY(m_client->getIsReady());
        m_client->registerMeeting(m_server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                                  QStringLiteral("example.org"));
        settle(m_client.get());
        // One registration has to cost exactly one token request; a repeated one would show as 2.
        QCOMPARE(m_server.requestCount(QStringLiteral("reuest_token")), 1);
    }

    void cleanupTestCase() { m_client.reset(); }

    // These defaults show up again in later slots where nothing was converted: self.id stays -1 in
    // a room without a membership of the user, and a past member keeps room_id -1 and status INIT.
    void startValues()
    {
        const MeetingRoom room;
        QCOMPARE(room.id, -1);
        QCOMPARE(room.zone, MeetingRoom::Unknown);
        QCOMPARE(room.type, MeetingRoom::InOut);
        QCOMPARE(room.call_type, MeetingRoom::VideoMeeting);
        QCOMPARE(room.connect_count, 0);
        QCOMPARE(room.orderType, MeetingRoom::ORDER_NONE);
        QCOMPARE(room.total, 1);
        QCOMPARE(room.pages, 1);
        QCOMPARE(room.self.id, -1);
        const MeetingMember member;
        QCOMPARE(member.room_id, -1);
        QCOMPARE(member.status, MeetingMember::INIT);
        QCOMPARE(member.Role, MeetingMember::Unknown);
        QCOMPARE(MemberRequest().requestStatus, MemberRequest::REQ_PENDING);
        // Pins the numbers themselves, so an enumerator slipped in ahead of these fails here. The
        // _R values begin at the base count, 24, and a second block of the same length ends at 24
        // + 23 = 47.
        QCOMPARE(int(MeetingRoom::CLS_BASE_TYPE_COUNT), 24);
        QCOMPARE(int(MeetingRoom::CLS_QCIF_R), 24);
        QCOMPARE(int(MeetingRoom::CLS_CUS480_R), 47);
    }

    void conversionRules()
    {
        // Taken just before and just after the conversion, to bracket a run time that depends on
        // the clock. The format has fixed widths with the largest unit first, so comparing text
        // compares time: "09:59:59.999" sorts before "10:00:00.000".
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QVector<MeetingRoom> rooms = roomList(m_client.get(), m_fixture);
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(rooms.size(), 2);
        // Both references point into rooms, which is const and lives to the end of the slot, so
        // they stay valid.
        const MeetingRoom &weekly = rooms.at(0);
        const MeetingRoom &plain = rooms.at(1);

        QCOMPARE(weekly.id, 11);
        QCOMPARE(weekly.name, QStringLiteral("Weekly"));
        QCOMPARE(weekly.zone, MeetingRoom::Member);
        QCOMPARE(weekly.type, MeetingRoom::OnlyIn);
        QCOMPARE(weekly.number, QStringLiteral("7011"));
        QCOMPARE(weekly.call_type, MeetingRoom::AudioMeeting);
        QCOMPARE(weekly.extraData, QStringLiteral("{\"k\":1}"));
        QVERIFY(weekly.youAreIn);
        QCOMPARE(weekly.joinNum, QStringLiteral("99011"));
        // "0000" is a conference started just now.
        QVERIFY2(weekly.runTime >= before && weekly.runTime <= after, qPrintable(weekly.runTime));
        QVERIFY(weekly.isRunning);
        QCOMPARE(weekly.startTime, QStringLiteral("2026-12-15 09:00:00"));
        QCOMPARE(weekly.orderType, MeetingRoom::ORDER_ONCE);
        QVERIFY(plain.runTime.isEmpty());
        QVERIFY(!plain.isRunning);
        QCOMPARE(plain.orderType, MeetingRoom::ORDER_NONE);

        // Never more connected than members.
        QCOMPARE(weekly.connect_count, 3);
        QCOMPARE(plain.connect_count, 2);

        const QVector<MeetingMember> &members = weekly.memberVector();
        QCOMPARE(members.size(), 3);
        QCOMPARE(members.at(0).status, MeetingMember::STATE_CONFIRMED);
        QCOMPARE(members.at(1).status, MeetingMember::RUNNING_IN_OTHER_MEETING);
        QCOMPARE(members.at(2).status, MeetingMember::STATE_DISCONNECTED);
        QCOMPARE(plain.memberVector().at(1).status, MeetingMember::STATE_DISCONNECTED);
        QVERIFY(members.at(0).isMute);
        QVERIFY(!members.at(1).isMute);
        QVERIFY(!members.at(2).isMute);
        QCOMPARE(members.at(0).Role, MeetingMember::Owner);
        QCOMPARE(members.at(0).mutedBy, QStringLiteral("8009"));

        // Two request objects; the empty object and the number are skipped.
        const QVector<MemberRequest> &requests = weekly.requestVector();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).requestType, 1);
        QCOMPARE(requests.at(0).index, 3);
        QCOMPARE(requests.at(1).requestStatus, MemberRequest::REQ_ACCEPT);
        for (const MemberRequest &request : requests) {
            // Both requests belong to the same member of this room: conf_id 11 is weekly.id, and
            // 8001 is the registered user's number.
            QCOMPARE(request.number, QStringLiteral("8001"));
            QCOMPARE(request.member_id, 1);
            QCOMPARE(request.conf_id, 11);
        }
        QVERIFY(plain.requestVector().isEmpty());

        // The later of two memberships with the user's number.
        QCOMPARE(weekly.self.id, 3);
        QCOMPARE(weekly.self.name, QStringLiteral("Me again"));
        QCOMPARE(plain.self.id, -1);

        const QJsonArray records = weekly.meetingRecords;
        QCOMPARE(records.size(), 3);
        // QJsonObject equality covers the set of keys and the JSON types: an extra key fails, and
        // so does 42 in place of "42". The ids and the pin are strings, zone and type are numbers.
        const QJsonObject first {{"recordId", "42"}, {"ownerId", "8009"}, {"uuid", "u1"}, {"startTime", "s1"},
                                 {"endTime", "e1"},  {"pin", "11"},       {"zone", 1},    {"type", 2}};
        QCOMPARE(records.at(0).toObject(), first);
        QCOMPARE(records.at(1).toObject().value("uuid").toString(), QStringLiteral("u2"));
        QCOMPARE(records.at(2).toObject().value("recordId").toString(), QStringLiteral("44"));

        // Online means busy in a conference call, not "online".
        QCOMPARE(weekly.getOnlineCount(), 2);
        QCOMPARE(weekly.getMemberCount(), 3);
        // Read by name through the meta-object, as QML does, so renaming a property fails here
        // even if the C++ getters still compile. The two names give different values for the same
        // room.
        QCOMPARE(weekly.property("creatorName").toString(), QStringLiteral("8009"));
        QCOMPARE(weekly.property("creator").toString(), QStringLiteral("8001"));
        // Order and duplicates are kept: 8001 is listed once for each of its memberships.
        QCOMPARE(weekly.getMemberList(), (QStringList {"8001", "8002", "8001"}));
    }

    // A value of the wrong type costs only that value: the rest of the room, and the rooms around
    // it, still come through.
    void malformedParts()
    {
        const QJsonObject reply = QJsonDocument::fromJson(R"({"conferences":[
            7, {"id":"12","name":5,"members":{"id":1},"order_para":[],"connect_count":2.5,"zone":300},
            {"id":13.5,"members":[{"id":1,"status":250,"reuesting":"x","realtime_detail":{"flags":{}}}]}]})")
                                      .object();
        const QVector<MeetingRoom> rooms = roomList(m_client.get(), reply);
        QCOMPARE(rooms.size(), 3);
        // Entries are converted and not filtered, so the bare 7 keeps its place as a room. Its id
        // is 0, not the -1 of a room that was never converted.
        QCOMPARE(rooms.at(0).id, 0);
        // The zeros match QJsonValue::toInt, which falls back to 0 for a string such as "12" and
        // for a fraction such as 2.5 or 13.5.
        QCOMPARE(rooms.at(1).id, 0);
        QVERIFY(rooms.at(1).name.isEmpty());
        QCOMPARE(rooms.at(1).memberVector().size(), 0);
        QCOMPARE(rooms.at(1).connect_count, 0);
        // Enum numbers come out as sent: zone 300 here and status 250 below are neither clamped
        // nor replaced by a default.
        QCOMPARE(int(rooms.at(1).zone), 300);
        QCOMPARE(rooms.at(2).id, 0);
        QCOMPARE(int(rooms.at(2).memberVector().at(0).status), 250);
        QVERIFY(!rooms.at(2).memberVector().at(0).isMute);
        // A reply without a "conferences" key gives an empty list.
        QVERIFY(roomList(m_client.get(), QJsonObject {{"result", "success"}}).isEmpty());
    }

    void pastConferenceMembers()
    {
        const QJsonObject reply
            = QJsonDocument::fromJson(
                  R"({"members":[{"id":7,"name":"A","number":"8007","role":2,"busy":true,"conf_id":3}]})")
                  .object();
        const QVector<MeetingMember> members = pastMembers(m_client.get(), reply);
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.at(0).id, 7);
        QCOMPARE(members.at(0).number, QStringLiteral("8007"));
        QCOMPARE(members.at(0).Role, MeetingMember::Manager);
        // The reply says busy true and conf_id 3, yet neither is taken over for a past member;
        // is_busy, room_id and status keep their start values.
        QVERIFY(!members.at(0).is_busy);
        QCOMPARE(members.at(0).room_id, -1);
        QCOMPARE(members.at(0).status, MeetingMember::INIT);
    }

    void copiesAreIndependentValues()
    {
        const QVector<MeetingRoom> rooms = roomList(m_client.get(), m_fixture);
        // Declared before parented on purpose. Locals are destroyed in reverse order, so parented
        // leaves its parent first; the other way round, owner would delete an object that lives on
        // the stack.
        QObject owner;
        MeetingRoom parented(&owner);
        parented = rooms.at(0);
        // Assignment replaces the data and leaves the target's parent alone, while the copy
        // constructor below starts without a parent even though its source has one.
        QCOMPARE(parented.parent(), &owner);

        const MeetingRoom copy(parented);
        QCOMPARE(copy.parent(), nullptr);
        compareRooms(copy, parented);

        MeetingRoom assigned;
        QSignalSpy members(&assigned, &MeetingRoom::membersChanged);
        QSignalSpy requests(&assigned, &MeetingRoom::requestsChanged);
        assigned = parented;
        compareRooms(assigned, parented);
        // One assignment emits each signal once, not once per element.
        QCOMPARE(members.count(), 1);
        QCOMPARE(requests.count(), 1);

        // The list properties point into the room's own vectors and follow a replacement.
        QQmlListProperty<MeetingMember> list = assigned.getMembers();
        QCOMPARE(list.count(&list), 3);
        // The pointer leads into the room's vector, so it is used at once and not kept across
        // setMembers.
        QCOMPARE(list.at(&list, 2)->getName(), QStringLiteral("Me again"));
        assigned.setMembers({});
        QCOMPARE(members.count(), 2);
        // Fetched again because setMembers replaced the contents that the earlier list property
        // was made for.
        list = assigned.getMembers();
        QCOMPARE(list.count(&list), 0);
        // Emptying assigned leaves its source with all three members, so the two rooms do not
        // affect each other.
        QCOMPARE(parented.getMemberCount(), 3);

        QQmlListProperty<MemberRequest> pending = parented.getRequests();
        QCOMPARE(pending.count(&pending), 2);
        QCOMPARE(pending.at(&pending, 1)->getIndex(), 4);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp;
// without it the class has no meta-object to link against.
FD_TEST_MAIN(TestMeetingRecords)
#include "tst_meetingrecords.moc"
