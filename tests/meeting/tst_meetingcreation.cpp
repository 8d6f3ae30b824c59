/*
 * Drives a meeting client against a fake HTTP server and checks how it creates, modifies and
 * deletes conferences and shields history. A typical test binds a client, prepares the server's
 * reply for one endpoint, calls one client operation and lets it settle. It then compares the form
 * the server received, the signals a recorder collected and the client's cached rooms. The server
 * and the clock are shared by the test functions, so the server is reset before each run, and
 * recorders are attached only after the setup steps whose signals should not count.
 */
#include "TestEnvironment.h"

#include "MeetingTestClient.h"

#include <QtTest>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <algorithm>

#include <atomic>
#include <functional>

using namespace MeetingClientCalls;
using namespace MeetingTestData;
using Client = MeetingTestClient;
using Reply = FakeHttpServer::Reply;
using Form = MeetingServer::Form;
using Operation = std::function<void(MeetingInterface *)>;
// QTest keeps table cells as QVariant, so a type used in addColumn and QFETCH has to be declared
// here. A cell must also have exactly the column's type, which is why the lambdas in the tables
// are wrapped in Operation(...) instead of being streamed bare.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(MeetingServer::Form)

namespace {
// These strings select both the prepared reply and the recorded requests on the fake server, so
// their spelling has to match what the client asks for.
const QString kCreate = QStringLiteral("req_create_conf");
const QString kModify = QStringLiteral("req_modify_conf");
const QString kCanvas = QStringLiteral("req_modify_conf_canvas");
const QString kDelete = QStringLiteral("req_delete_conf");
const QString kShield = QStringLiteral("shielding_conf");
const QString kShieldRecord = QStringLiteral("shielding_conf_record");
// Serves two purposes: its reply fills the history cache, and its request count later shows
// whether a shielding made the client read the history again.
const QString kHistory = QStringLiteral("req_get_my_conf_history");
const QString kToken = QStringLiteral("reuest_token");

// The room a creation reply names: id 9, owned by 8001 unless told otherwise.
QJsonObject conference9(const QString &owner = QStringLiteral("8001"))
{
    // The values differ from those the tests send, so a "created" text such as "9 nine 2 1 5 7009
    // 1234 d9" can only come from the reply. The 5 in it is the type inside order_para, and
    // extra_data is text holding JSON, not a nested object.
    return QJsonObject {{"id", 9},
                        {"name", "nine"},
                        {"call_number", "7009"},
                        {"pin", "1234"},
                        {"desc", "d9"},
                        {"zone", 2},
                        {"type", 1},
                        {"ownerId", owner},
                        {"extra_data", R"({"call_all":true})"},
                        {"order_para", QJsonObject {{"type", 5}}}};
}

// Passing QJsonValue() as newId puts a null in new_conf_id, and passing "9" puts a string there;
// the outcome table uses both to check that only a numeric id is matched to a room.
QByteArray created(const QJsonArray &conferences, const QJsonValue &newId = 9)
{
    return json(QJsonObject {{"result", "success"}, {"new_conf_id", newId}, {"conferences", conferences}});
}

// The form without its "members" field, and that field decoded.
Form withoutMembers(Form form)
{
    // remove_if only moves the kept fields forward and returns the new end; erase then drops the
    // leftovers. The order of the other fields survives, which matters because forms are compared
    // as ordered lists.
    form.erase(std::remove_if(form.begin(), form.end(), [](const auto &f) { return f.first == "members"; }),
               form.end());
    return form;
}

QString membersField(const Form &form)
{
    for (const auto &field : form)
        if (field.first == QLatin1String("members"))
            return field.second;
    return QStringLiteral("<none>");
}

QString member(const QString &name, const QString &number, bool callNow = false, bool muted = false)
{
    // Reproduces one array element as QJsonDocument prints it indented: four spaces per level and
    // keys in alphabetical order. The tests compare bytes, so spacing counts. All four values go
    // into one arg() call, which fills the markers in a single pass, so a name containing "%1"
    // would not be expanded again.
    return QStringLiteral(
               "    {\n        \"call_now\": %1,\n        \"defaule_muted\": %2,\n        \"name\": \"%3\",\n"
               "        \"number\": \"%4\"\n    }")
        .arg(callNow ? "true" : "false", muted ? "true" : "false", name, number);
}

QByteArray document(const QStringList &members)
{
    // An empty array is printed with a line break between its brackets, which joining no members
    // would not give: that path would leave an extra blank line.
    if (members.isEmpty())
        return "[\n]\n";
    return ("[\n" + members.join(",\n") + "\n]\n").toUtf8();
}

// Everything the client tells about conferences, in order, taken on the emitting thread.
class Outcomes : public QObject
{
public:
    explicit Outcomes(MeetingInterface *client)
    {
        // With direct connections a slot runs on whichever thread emits, so the list is guarded by
        // the mutex here and in take().
        const auto add = [this](const QString &text) {
            QMutexLocker lock(&m_mutex);
            m_list << text;
        };
        const auto direct
            = [this](auto signal, auto slot) { connect(m_client, signal, this, slot, Qt::DirectConnection); };
        // Has to come before the first direct(...) call: that lambda reads m_client when it runs,
        // and until this line the member is still null.
        m_client = client;
        direct(&MeetingInterface::modelChangedSignal,
               [add](MODEL_CHANED id) { add(QStringLiteral("model %1").arg(id)); });
        direct(&MeetingInterface::refreshMeetingList, [add] { add(QStringLiteral("refresh")); });
        direct(&MeetingInterface::createNewConference,
               [add](int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                     MeetingRoom::ConfZoneOrderType order, QString number, QString pin, QString desc, QString extra) {
                   // The nine values are substituted in one arg() call, so a percent sign inside
                   // the name or the extra JSON cannot disturb the later markers.
                   add(QStringLiteral("created %1 %2 %3 %4 %5 %6 %7 %8 %9")
                           .arg(QString::number(id), name, QString::number(zone), QString::number(type),
                                QString::number(order), number, pin, desc, extra));
               });
        direct(&MeetingInterface::createNewBookConference, [add](int id) { add(QStringLiteral("booked %1").arg(id)); });
        direct(&MeetingInterface::createMeetingError, [add](QString name) { add(QStringLiteral("error ") + name); });
        // Only id, name and number are recorded; a change in zone, type or the last two texts goes
        // unnoticed by the tests that use this entry.
        direct(&MeetingInterface::modifyConferenceInfo,
               [add](int id, QString name, MeetingRoom::MeetingZone, MeetingRoom::MeetingType, QString number, QString,
                     QString) { add(QStringLiteral("modified %1 %2 %3").arg(id).arg(name, number)); });
        direct(&MeetingInterface::deleteConferenceInfo, [add](int id) { add(QStringLiteral("deleted %1").arg(id)); });
    }

    // Hands over the list and leaves an empty one, so a second call returns only what arrived
    // since the first.
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_list, {});
    }

private:
    MeetingInterface *m_client = nullptr;
    QMutex m_mutex;
    QStringList m_list;
};

// History: conference 12 with recordings 34 and 35, 13 without, 14 with 36; 0 and -3 are ids the
// server should never send, which the delete-all leaves out.
QByteArray history()
{
    // Builds the recordings array of one conference. Conferences 13, 0 and -3 get no such array at
    // all, so the cache is also filled from entries where the field is absent.
    const auto records = [](std::initializer_list<int> ids) {
        QJsonArray array;
        for (int id : ids)
            array.append(QJsonObject {{"record_id", id}});
        return array;
    };
    return roomList(QJsonArray {
        QJsonObject {{"id", 12}, {"meeting_record_arr", records({34, 35})}},
        QJsonObject {{"id", 13}},
        QJsonObject {{"id", 0}},
        QJsonObject {{"id", -3}},
        QJsonObject {{"id", 14}, {"meeting_record_arr", records({36})}},
    });
}
} // namespace

// Holds the test functions. QTest runs each private slot as a test, pairs it with the slot of the
// same name ending in _data, and treats initTestCase and init as hooks.
class TestMeetingCreation : public QObject
{
    Q_OBJECT

private:
    MeetingServer m_server;
    // Its address goes to each client, so time stands still unless a test changes it, and the
    // history window can be compared to the exact second.
    std::atomic<qint64> m_clock {1700000000};

    Client bound() { return Client::bound(m_server, &m_clock); }

    // Bound, in conference 7, with the history above cached; nothing recorded yet.
    Client withHistory()
    {
        // The caller has to check ok: it is false when binding failed or when the cache did not
        // end up with the five entries of history(), and the tests would then prove nothing.
        Client c = bound();
        if (!c.ok)
            return c;
        m_server.setJson(kHistory, history());
        c->getHistoryMeetingList(0, 0);
        settle(c.get());
        c.ok = c->getHistoryRoomList().size() == 5;
        m_server.setJson(kShield, R"({"result":"success"})");
        m_server.setJson(kShieldRecord, R"({"result":"success"})");
        // Comes last so that the history request that filled the cache is not counted; the tests
        // can then read a count of 1 as one reread.
        m_server.clearRequests();
        return c;
    }

private slots:
    // Runs once before the first test; if the server does not start, QTest skips the test
    // functions.
    void initTestCase() { QVERIFY(startServer(m_server)); }

    // Runs before each row of a table too, so replies and request counts from one row do not leak
    // into the next.
    void init() { resetServer(m_server); }

    void creationForms_data()
    {
        // The "fields" column holds the form without "members", in sending order; the "members"
        // column holds the decoded JSON of that field.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Form>("fields");
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("outcome");
        const QString createdNine = QStringLiteral(R"(created 9 nine 2 1 5 7009 1234 d9 {"call_all":true})");

        // Each plain number serves as both name and number of its member. The description "a&b=c"
        // contains the form's own separators and must still arrive as one value. Zone and type are
        // both 1 here, so this row alone would not notice the two being swapped.
        QTest::newRow("numbers") << Operation([](MeetingInterface *c) {
            c->createConference("n", MeetingRoom::Pulbic, MeetingRoom::OnlyIn, "7009", "1234", "a&b=c",
                                MeetingRoom::CLS_VGA, MeetingRoom::AudioMeeting, "{\"k\":1}", {"8002", "ÿ>?"},
                                MeetingRoom::ORDER_PTT);
        }) << Form {{"token", "t1"},           {"name", "n"},      {"desc", "a&b=c"},   {"level", "1"},
                    {"call_number", "7009"},   {"pin", "1234"},    {"type", "1"},       {"zone", "1"},
                    {"canva_size_index", "2"}, {"call_type", "1"}, {"order_type", "6"}, {"extra_data", "{\"k\":1}"}}
                                 << document({member("8002", "8002"), member("ÿ>?", "ÿ>?")}) << createdNine;

        // Here zone and type differ: Member is sent as zone 2 and InOut as type 0. From the
        // objects only name and phone are used, so A's call_now is sent as false. A phone that is
        // missing (B) or is a JSON number (C, 8004) becomes an empty number.
        QTest::newRow("objects") << Operation([](MeetingInterface *c) {
            c->createConference2("n", MeetingRoom::Member, MeetingRoom::InOut, "7009", "", "d", MeetingRoom::CLS_HD720P,
                                 MeetingRoom::VideoMeeting, "",
                                 QJsonArray {QJsonObject {{"name", "A"}, {"phone", "8002"}, {"call_now", true}},
                                             QJsonObject {{"name", "B"}}, QJsonObject {{"name", "C"}, {"phone", 8004}}},
                                 MeetingRoom::ORDER_NONE);
        }) << Form {{"token", "t1"},           {"name", "n"},      {"desc", "d"},       {"level", "1"},
                    {"call_number", "7009"},   {"pin", ""},        {"type", "0"},       {"zone", "2"},
                    {"canva_size_index", "6"}, {"call_type", "0"}, {"order_type", "0"}, {"extra_data", ""}}
                                 << document({member("A", "8002"), member("B", ""), member("C", "")}) << createdNine;

        // This variant does pass on call_now and defaule_muted, but only real booleans count: B's
        // "yes" is sent as false. The last argument is a ready-made piece of form text, so it
        // arrives as two separate fields, extra_data and RecordType. No desc field is sent.
        QTest::newRow("objects with flags and extra fields") << Operation([](MeetingInterface *c) {
            c->createConference3(
                "n", MeetingRoom::Member, MeetingRoom::OnlyOut, "7009", "99", MeetingRoom::CLS_CIF,
                MeetingRoom::AudioMeeting, MeetingRoom::ORDER_PTT,
                QJsonArray {QJsonObject {{"name", "A"}, {"phone", "8002"}, {"call_now", true}, {"defaule_muted", true}},
                            QJsonObject {{"name", "B"}, {"phone", "8003"}, {"call_now", "yes"}}},
                "&extra_data={\"ptt\":1}&RecordType=2");
        })
                                                             << Form {{"token", "t1"},
                                                                      {"name", "n"},
                                                                      {"zone", "2"},
                                                                      {"type", "2"},
                                                                      {"level", "1"},
                                                                      {"call_number", "7009"},
                                                                      {"pin", "99"},
                                                                      {"canva_size_index", "1"},
                                                                      {"call_type", "1"},
                                                                      {"order_type", "6"},
                                                                      {"extra_data", "{\"ptt\":1}"},
                                                                      {"RecordType", "2"}}
                                                             << document({member("A", "8002", true, true),
                                                                          member("B", "8003")})
                                                             << createdNine;

        // Only the media value varies between the booking rows: 0 and 1 are sent as they are,
        // while 7 falls back to call_type 0.
        const auto booking = [](int media) {
            return Operation([media](MeetingInterface *c) {
                c->createBookConference("n", "2021-06-01 08:00:00", "2021-06-01 09:00:00", media, {}, "",
                                        "{\"message_id\":\"u\"}", "u");
            });
        };
        // Several of these fields, such as repeat_times, auto_outbound and notify_before, have no
        // counterpart among the caller's arguments, so the client has to supply them itself. The
        // members list is empty but is still sent, as an empty array.
        const auto bookingForm = [](const char *callType) {
            return Form {{"token", "t1"},
                         {"name", "n"},
                         {"desc", ""},
                         {"level", "1"},
                         {"call_number", "u"},
                         {"pin", ""},
                         {"type", "0"},
                         {"zone", "2"},
                         {"canva_size_index", "6"},
                         {"call_type", callType},
                         {"repeat_times", "0"},
                         {"auto_outbound", "true"},
                         {"auto_notify", "false"},
                         {"notify_before", "30"},
                         {"extra_data", "{\"message_id\":\"u\"}"},
                         {"order_type", "1"},
                         {"start_time", "2021-06-01 08:00:00"},
                         {"end_time", "2021-06-01 09:00:00"}};
        };
        QTest::newRow("booking, video") << booking(0) << bookingForm("0") << document({}) << "booked 9";
        QTest::newRow("booking, audio") << booking(1) << bookingForm("1") << document({}) << "booked 9";
        QTest::newRow("booking, other media") << booking(7) << bookingForm("0") << document({}) << "booked 9";
    }

    void creationForms()
    {
        QFETCH(Operation, operation);
        QFETCH(Form, fields);
        QFETCH(QByteArray, members);
        QFETCH(QString, outcome);
        auto c = bound();
        QVERIFY(c.ok);
        // Created after binding, so the signals of the login phase are not in the list.
        Outcomes outcomes(c.get());
        m_server.setJson(kCreate, created(QJsonArray {conference7(), conference9()}));
        operation(c.get());
        settle(c.get());

        const Form form = m_server.form(kCreate);
        QCOMPARE(withoutMembers(form), fields);
        // Checked separately because withoutMembers() hides where the field stood.
        QCOMPARE(form.last().first, QStringLiteral("members"));
        const QString field = membersField(form);
        // Comparing the decoded text first gives a readable difference on failure. The second
        // comparison is still needed because fromBase64 skips characters outside the alphabet, so
        // altered text could decode to the same bytes.
        QCOMPARE(QByteArray::fromBase64(field.toLatin1()), members);
        QCOMPARE(field, QString::fromLatin1(members.toBase64()));
        // The order is part of the check: the room list is replaced and announced first, and only
        // then is the new room reported, so a listener can already find it in the list.
        QCOMPARE(outcomes.take(), (QStringList {"model 0", "refresh", outcome}));
        QCOMPARE(c->getMeetingRoomList().size(), 2);
    }

    // "+" and "/" of the Base64 text reach the server as they are.
    void base64SurvivesTheForm()
    {
        auto c = bound();
        QVERIFY(c.ok);
        m_server.setJson(kCreate, created(QJsonArray {conference9()}));
        c->createConference("n", MeetingRoom::Member, MeetingRoom::InOut, "", "", "", MeetingRoom::CLS_VGA,
                            MeetingRoom::VideoMeeting, "", {"ÿ>?"}, MeetingRoom::ORDER_NONE);
        settle(c.get());
        const QString field = membersField(m_server.form(kCreate));
        // Guards the test data itself. In UTF-8 the name is the bytes C3 BF 3E 3F. As the member's
        // name it starts at byte 84, a multiple of 3, so C3 BF 3E encodes to "w78+". As its number
        // it starts at byte 110, so BF 3E 3F falls in one group and gives "vz4/". Changing the
        // keys or the indentation shifts these offsets and can remove either character.
        QVERIFY(field.contains('+') && field.contains('/'));
        QCOMPARE(QByteArray::fromBase64(field.toLatin1()), document({member("ÿ>?", "ÿ>?")}));
    }

    void creationOutcomes_data()
    {
        // The bound client starts with two rooms and one token request. So 2 in "rooms" means the
        // cache was left alone, a smaller number means the reply replaced it, and 2 in
        // "tokenRequests" means the token was renewed.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<int>("rooms");
        QTest::addColumn<int>("tokenRequests");
        const QStringList listThenError {"model 0", "refresh", "error n"};
        QTest::newRow("no result counts as success")
            << Reply::json(json(QJsonObject {{"new_conf_id", 9}, {"conferences", QJsonArray {conference9()}}}))
            << QStringList {"model 0", "refresh", R"(created 9 nine 2 1 5 7009 1234 d9 {"call_all":true})"} << 1 << 1;
        // Code 1500 makes the client fetch a new token, while code 3 in the next row does not; the
        // user sees the same error either way.
        QTest::newRow("failed, token renewed") << Reply::json(R"({"result":"failed","code":1500,"reason":"expired"})")
                                               << QStringList {"error n"} << 2 << 2;
        QTest::newRow("failed, other code")
            << Reply::json(R"({"result":"failed","code":3})") << QStringList {"error n"} << 2 << 1;
        // A successful reply without a list empties the cache, and the new id 9 then matches no
        // room, so the error follows the refresh.
        QTest::newRow("success without conferences")
            << Reply::json(R"({"result":"success","new_conf_id":9})") << listThenError << 0 << 1;
        // The room is cached, hence one room, but it is not reported as created because its owner
        // is 8002.
        QTest::newRow("new room owned by another")
            << Reply::json(created(QJsonArray {conference9("8002")})) << listThenError << 1 << 1;
        QTest::newRow("no new id") << Reply::json(created(QJsonArray {conference9()}, QJsonValue())) << listThenError
                                   << 1 << 1;
        QTest::newRow("new id as text") << Reply::json(created(QJsonArray {conference9()}, "9")) << listThenError << 1
                                        << 1;
        QTest::newRow("empty reply") << Reply::json("") << QStringList {"error n"} << 2 << 1;
        QTest::newRow("dropped") << Reply::drop() << QStringList {"error n"} << 2 << 1;
        QTest::newRow("not json") << Reply::json("<html>") << QStringList {"error n"} << 2 << 1;
        // Valid JSON that is not an object behaves like an object without fields: no result counts
        // as success, the list becomes empty and the id is missing. Text that does not parse, as
        // in the row above, leaves the two rooms in place.
        QTest::newRow("json array") << Reply::json("[1]") << listThenError << 0 << 1;
    }

    // Every creation ends in exactly one outcome.
    void creationOutcomes()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, outcomes);
        QFETCH(int, rooms);
        QFETCH(int, tokenRequests);
        auto c = bound();
        QVERIFY(c.ok);
        Outcomes recorded(c.get());
        m_server.setReply(kCreate, reply);
        c->createConference("n", MeetingRoom::Member, MeetingRoom::InOut, "", "", "", MeetingRoom::CLS_VGA,
                            MeetingRoom::VideoMeeting, "", {}, MeetingRoom::ORDER_NONE);
        settle(c.get());
        // A renewal starts only after the failed reply has been handled, so the test waits for it
        // explicitly and then settles again; otherwise the counts below could be read too early.
        QVERIFY(m_server.waitForRequests(kToken, tokenRequests));
        settle(c.get());
        QCOMPARE(recorded.take(), outcomes);
        QCOMPARE(c->getMeetingRoomList().size(), rooms);
        QCOMPARE(m_server.requestCount(kToken), tokenRequests);
        // Also holds when the token was renewed: the failed creation is not sent a second time.
        QCOMPARE(m_server.requestCount(kCreate), 1);
    }

    void modification_data()
    {
        QTest::addColumn<int>("roomId");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QString>("currentName");
        // "model 2" appears only when the modified room is the current one. The number in the text
        // comes from the reply, as the room 8 row shows: the request sends 7007 but 7008 is
        // reported.
        QTest::newRow("current room") << 7 << QStringList {"model 0", "refresh", "model 2", "modified 7 renamed 7007"}
                                      << "renamed";
        QTest::newRow("other room") << 8 << QStringList {"model 0", "refresh", "modified 8 renamed 7008"} << "seven";
        QTest::newRow("room not in the reply") << 5 << QStringList {"model 0", "refresh"} << "seven";
    }

    // Only the current conference is copied into the current room.
    void modification()
    {
        QFETCH(int, roomId);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, currentName);
        auto c = bound();
        QVERIFY(c.ok);
        QVERIFY(c.enter7(m_server));
        Outcomes recorded(c.get());
        // The reply renames both rooms whichever one is modified. That makes the "other room" row
        // meaningful: the current room keeps the name "seven" although the list now holds a
        // renamed 7.
        QJsonObject seven = conference7();
        seven["name"] = "renamed";
        QJsonObject eight = conference7();
        eight["id"] = 8;
        eight["name"] = "renamed";
        eight["call_number"] = "7008";
        m_server.setJson(kModify, roomList(QJsonArray {seven, eight}));
        c->modifyConference(roomId, "renamed", MeetingRoom::Private, MeetingRoom::OnlyOut, "7007", "4321", "dd",
                            MeetingRoom::CLS_PAL, MeetingRoom::AudioMeeting);
        settle(c.get());
        // Private is sent as zone 3 and OnlyOut as type 2. A modification sends neither members
        // nor order_type nor extra_data.
        QCOMPARE(m_server.form(kModify),
                 (Form {{"token", "t1"},
                        {"id", QString::number(roomId)},
                        {"name", "renamed"},
                        {"desc", "dd"},
                        {"level", "1"},
                        {"call_number", "7007"},
                        {"pin", "4321"},
                        {"type", "2"},
                        {"zone", "3"},
                        {"canva_size_index", "3"},
                        {"call_type", "1"}}));
        QCOMPARE(recorded.take(), outcomes);
        QCOMPARE(c->getCurrentMeeting()->id, 7);
        QCOMPARE(c->getCurrentMeeting()->name, currentName);
    }

    void badReplies_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("tokenRequests");
        const Operation modify = [](MeetingInterface *c) {
            c->modifyConference(7, "x", MeetingRoom::Member, MeetingRoom::InOut, "", "", "", MeetingRoom::CLS_VGA,
                                MeetingRoom::VideoMeeting);
        };
        const Operation remove = [](MeetingInterface *c) { c->deleteConference({"7"}); };
        const Operation canvas = [](MeetingInterface *c) { c->modifyConferenceCanvas(7, 4); };
        // This list and the one below are matched by index, so an operation added to one needs its
        // endpoint at the same position in the other.
        const QList<QPair<const char *, Operation>> operations {
            {"modify", modify}, {"delete", remove}, {"canvas", canvas}};
        const QList<QPair<QString, QString>> endpoints {{"modify", kModify}, {"delete", kDelete}, {"canvas", kCanvas}};
        for (int i = 0; i < operations.size(); ++i) {
            const char *name = operations.at(i).first;
            const QString endpoint = endpoints.at(i).second;
            QTest::addRow("%s, empty", name) << operations.at(i).second << endpoint << Reply::json("") << 1;
            QTest::addRow("%s, not json", name) << operations.at(i).second << endpoint << Reply::json("{") << 1;
            // Code 1002 is another one that renews the token, so two token requests are expected:
            // the one from binding and the renewal.
            QTest::addRow("%s, failed", name)
                << operations.at(i).second << endpoint << Reply::json(R"({"result":"failed","code":1002})") << 2;
        }
        // A success belongs in this table because the canvas call ignores the returned list: the
        // reply has no rooms, yet the two cached ones stay and no signal is sent.
        QTest::newRow("canvas, success") << canvas << kCanvas << Reply::json(roomList({})) << 1;
    }

    // No change to the caches and no signal; a failed reply may renew the token.
    void badReplies()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, endpoint);
        QFETCH(Reply, reply);
        QFETCH(int, tokenRequests);
        auto c = bound();
        QVERIFY(c.ok);
        // Entered before the recorder exists, so that an empty outcome list really means the bad
        // reply caused no signal.
        QVERIFY(c.enter7(m_server));
        Outcomes recorded(c.get());
        m_server.setReply(endpoint, reply);
        operation(c.get());
        settle(c.get());
        QVERIFY(m_server.waitForRequests(kToken, tokenRequests));
        settle(c.get());
        QCOMPARE(m_server.requestCount(endpoint), 1);
        QCOMPARE(recorded.take(), QStringList());
        QCOMPARE(c->getMeetingRoomList().size(), 2);
        QCOMPARE(c->getCurrentMeeting()->name, QStringLiteral("seven"));
        if (endpoint == kCanvas)
            QCOMPARE(m_server.form(kCanvas), (Form {{"token", "t1"}, {"conf_id", "7"}, {"member_count", "4"}}));
    }

    void deletion()
    {
        auto c = bound();
        QVERIFY(c.ok);
        Outcomes recorded(c.get());
        m_server.setJson(kDelete, roomList(QJsonArray {conference7()}));
        // Ids are joined with commas and sent unchecked, so "x" reaches the server. The signals
        // follow the requested ids, not the reply, and carry integers: "x" does not convert and is
        // reported as 0.
        c->deleteConference({"12", "x"});
        settle(c.get());
        QCOMPARE(m_server.form(kDelete), (Form {{"token", "t1"}, {"id", "12,x"}}));
        QCOMPARE(recorded.take(), (QStringList {"model 0", "refresh", "deleted 12", "deleted 0"}));
        QCOMPARE(c->getMeetingRoomList().size(), 1);
    }

    void historyShielding_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("conferences"); // "-" when no conference request goes out
        QTest::addColumn<QString>("recordings");
        // In this call the sign tells the kind: "-12" is conference 12 and "34" is recording 34.
        // "0" and "x" name neither and are dropped.
        QTest::newRow("delete mode, mixed entries") << Operation([](MeetingInterface *c) {
            c->deleteHistoryConferenceRecord({"-12", "34", "0", "x"}, false);
        }) << "12"
                                                    << "34";
        QTest::newRow("keep mode, nothing kept")
            << Operation([](MeetingInterface *c) { c->deleteHistoryConferenceRecord({}, true); }) << "12,13,0,-3,14"
            << "34,35,36";
        // Keeping a conference does not keep its recordings: 12 stays, but 34 and 35 are still
        // shielded.
        QTest::newRow("keep mode, conference kept, its recordings not")
            << Operation([](MeetingInterface *c) { c->deleteHistoryConferenceRecord({"-12"}, true); }) << "13,0,-3,14"
            << "34,35,36";
        // The reverse does hold: keeping recording 34 also keeps conference 12, which owns it, so
        // 12 is absent from the list while its other recording 35 goes.
        QTest::newRow("keep mode, one recording kept")
            << Operation([](MeetingInterface *c) { c->deleteHistoryConferenceRecord({"34"}, true); }) << "13,0,-3,14"
            << "35,36";
        QTest::newRow("delete mode, only recordings")
            << Operation([](MeetingInterface *c) { c->deleteHistoryConferenceRecord({"36"}, false); }) << "-"
            << "36";
        // This call takes plain conference ids without the sign convention, and in delete mode
        // passes them on as given, "x" included.
        QTest::newRow("conferences, delete mode") << Operation([](MeetingInterface *c) {
            c->deleteHistoryConference({"13", "x"}, false);
        }) << "13,x"
                                                  << "-";
        // Nothing is left to shield, yet the request still goes out with an empty conf_id. That
        // differs from "-", which stands for no request at all.
        QTest::newRow("conferences, keep mode naming all") << Operation([](MeetingInterface *c) {
            c->deleteHistoryConference({"12", "13", "0", "-3", "14"}, true);
        }) << ""
                                                           << "-";
        QTest::newRow("conferences, keep mode")
            << Operation([](MeetingInterface *c) { c->deleteHistoryConference({"12"}, true); }) << "13,0,-3,14"
            << "-";
        QTest::newRow("all, ids of 0 and below left out")
            << Operation([](MeetingInterface *c) { c->deleteAllHistoryConference(); }) << "12,13,14"
            << "-";
    }

    void historyShielding()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, conferences);
        QFETCH(QString, recordings);
        auto c = withHistory();
        QVERIFY(c.ok);
        operation(c.get());
        settle(c.get());
        // Each successful shielding request triggers one history reread, so the expected number is
        // 0, 1 or 2. Waiting for the rereads also ensures that the shielding requests themselves
        // have been answered before they are counted.
        const int requests = (conferences != "-") + (recordings != "-");
        QVERIFY(m_server.waitForRequests(kHistory, requests));
        QCOMPARE(m_server.requestCount(kShield), conferences != "-" ? 1 : 0);
        QCOMPARE(m_server.requestCount(kShieldRecord), recordings != "-" ? 1 : 0);
        if (conferences != "-")
            QCOMPARE(m_server.form(kShield), (Form {{"token", "t1"}, {"conf_id", conferences}}));
        if (recordings != "-")
            QCOMPARE(m_server.form(kShieldRecord),
                     (Form {{"token", "t1"}, {"confIdAbs", "true"}, {"recordIds", recordings}}));
    }

    // A successful shielding reads the last 30 days again; a failed one does not.
    void shieldingRereadsHistory()
    {
        auto c = withHistory();
        QVERIFY(c.ok);
        c->deleteHistoryConference({"12"}, false);
        QVERIFY(m_server.waitForRequests(kHistory, 1));
        // The expected window is computed from the same clock the client was given, and both ends
        // are written in local time.
        const QDateTime end = QDateTime::fromSecsSinceEpoch(m_clock);
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        const Form form = m_server.form(kHistory);
        // Looks for the pair anywhere in the form, so the position of the field and the other
        // fields are not checked here.
        QVERIFY(form.contains({"withStartT", end.addDays(-30).toString(format)}));
        QVERIFY(form.contains({"withEndT", end.toString(format)}));

        m_server.setJson(kShield, R"({"result":"failed","code":3})");
        c->deleteHistoryConference({"12"}, false);
        // Gives an unwanted reread time to show up; without it the history count of 1 could pass
        // simply because it was read too soon.
        settle(c.get());
        QCOMPARE(m_server.requestCount(kShield), 2);
        QCOMPARE(m_server.requestCount(kHistory), 1);
    }
};

// The .moc file is included after this because the class with Q_OBJECT is defined in a .cpp file,
// so its generated code has to be compiled here, where the class is visible.
FD_TEST_MAIN(TestMeetingCreation)
#include "tst_meetingcreation.moc"
