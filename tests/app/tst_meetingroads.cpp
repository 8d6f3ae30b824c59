// The meeting tab's roads through the real program, on a private X server with keys and clicks
// sent through it (xdotool), signed in at the application server with the meeting server of the
// profile: a room listed and joined, the meeting's bridge calling in with the conference header and
// answered without ringing; a meeting created by keys with a peer as member, listed under the
// user's own rooms with both members on its member page; a booking; a past meeting removed from the
// history; with every call forwarded to another phone, the bridge's call for the room joined still
// reaches the user. The fixtures confirm the far end (the meeting server's requests, the bridge's call);
// each step's screen is kept and must pass what a person would see: the part acted on changed, the
// state's colour.

#include "ApplicationServer.h"
#include "KamailioRegistrar.h"
#include "MeetingServer.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "SipTestPhone.h"
#include "StepsBefore.h"

#include <voicewire/LibConfig.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road-pw-1";
// The SIP account the binding hands out, also the user's id at the meeting server.
const char kSipUser[] = "8001";
// The meeting's bridge on the SIP registrar, and the peer the user invites.
const char kBridge[] = "7007";
const char kPeer[] = "8002";
// Where the application server forwards the user's calls.
const char kForwardTarget[] = "8003";
// Room 7, which the user is in; the rooms the user creates get the next ids.
const int kRoom = 7;
const int kFirstNewRoom = 21;
// A past meeting without recordings.
const int kPastRoom = 31;

QString field(const MeetingServer::Form &form, const QString &name)
{
    for (const auto &pair : form)
        if (pair.first == name)
            return pair.second;
    return QStringLiteral("<absent>");
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject member(int id, const QString &number, int role, int status, int room)
{
    return QJsonObject {{"id", id},         {"name", number}, {"number", number}, {"role", role},
                        {"status", status}, {"conf_id", room}, {"busy", status == 5}, {"busy_in_conf_id", room}};
}

// The meeting server's side of the road: its rooms, those the user creates added as the server
// answers, and the history; the answers are made on the server's thread.
struct Meetings
{
    QMutex mutex;
    QList<QJsonObject> rooms;
    QList<QJsonObject> history;

    QJsonObject room(int id)
    {
        QMutexLocker lock(&mutex);
        for (const QJsonObject &room : qAsConst(rooms))
            if (room.value("id").toInt() == id)
                return room;
        return {};
    }

    QByteArray list()
    {
        QMutexLocker lock(&mutex);
        QJsonArray all;
        for (const QJsonObject &room : qAsConst(rooms))
            all.append(room);
        return json({{"result", "success"}, {"conferences", all}});
    }

    QByteArray pastList()
    {
        QMutexLocker lock(&mutex);
        QJsonArray all;
        for (const QJsonObject &room : qAsConst(history))
            all.append(room);
        return json({{"result", "success"}, {"conferences", all}});
    }

    // A creation or booking as posted: the user owns it and is in its call, the posted members
    // are called; the answer lists every room.
    QByteArray create(const MeetingServer::Form &form)
    {
        QJsonObject room;
        {
            QMutexLocker lock(&mutex);
            const int id = kFirstNewRoom + rooms.size() - 1;
            QJsonArray members {member(id * 10, QString::fromLatin1(kSipUser), 1, 5, id)};
            const QJsonArray posted
                = QJsonDocument::fromJson(QByteArray::fromBase64(field(form, QStringLiteral("members")).toLatin1())).array();
            for (const QJsonValue &one : posted)
                members.append(member(id * 10 + members.size(), one.toObject().value("number").toString(), 3, 1, id));
            room = QJsonObject {{"id", id},
                                {"name", field(form, QStringLiteral("name"))},
                                {"ownerId", QString::fromLatin1(kSipUser)},
                                {"zone", 2},
                                {"you_are_in", true},
                                {"call_number", QStringLiteral("7%1").arg(id)},
                                {"join_number", QStringLiteral("900%1").arg(id)},
                                {"extra_data", field(form, QStringLiteral("extra_data"))},
                                {"last_running_time", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                                {"members", members}};
            rooms.append(room);
        }
        QJsonObject answer = QJsonDocument::fromJson(list()).object();
        answer.insert("new_conf_id", room.value("id"));
        return json(answer);
    }

    // A room's only page of members.
    QByteArray memberPage(int id)
    {
        QJsonObject page = room(id);
        if (page.isEmpty())
            return json({{"result", "failed"}, {"code", 1}});
        page.insert("result", "success");
        page.insert("members_page_info",
                    QJsonObject {{"total", page.value("members").toArray().size()}, {"pages", 1}});
        return json(page);
    }
};

// The bar of the meeting lists: all, created, joined, can join, history.
QRect listsBar(const QImage &image)
{
    const QList<QRect> bands = darkBands(image, 2);
    return bands.size() < 2 ? QRect() : bands.at(1);
}

// The buttons of the tab's head, between the two bars, left to right.
QList<QRect> headButtons(const QImage &image)
{
    const QList<QRect> bands = darkBands(image, 2);
    if (bands.size() < 2)
        return {};
    return buttonsIn(image, QRect(0, bands.at(0).bottom() + 1, image.width(), bands.at(1).top() - bands.at(0).bottom() - 1));
}

// Everything under the lists' bar.
QRect listArea(const QImage &image)
{
    const QRect bar = listsBar(image);
    return bar.isEmpty() ? QRect() : QRect(0, bar.bottom() + 1, image.width(), image.height() - bar.bottom() - 1);
}

// The button rows of an area, top to bottom: each the buttons that share a line.
QList<QList<QRect>> buttonRows(const QImage &image, const QRect &area)
{
    QList<QList<QRect>> rows;
    for (const QRect &button : buttonsIn(image, area)) {
        if (!rows.isEmpty() && qAbs(rows.last().first().center().y() - button.center().y()) < 8)
            rows.last() << button;
        else
            rows << QList<QRect> {button};
    }
    return rows;
}

// The member rows of the room's page as its host sees it: the lines of text at its left between
// the pager's row (its first row of buttons) and the first text field, each with the member's
// buttons to its right.
int memberRows(const QImage &image)
{
    const QRect frame = dialogFrame(image);
    const QList<QList<QRect>> rows = buttonRows(image, frame);
    if (rows.isEmpty())
        return 0;
    const int top = rows.first().first().bottom() + 1;
    const QPoint field = firstFieldBelow(image, top);
    const int bottom = field.isNull() ? frame.bottom() : field.y() - 12;
    QList<QRect> lines;
    bool inLine = false;
    for (int y = top; y < bottom; ++y) {
        bool dark = false;
        for (int x = frame.left() + 4; x <= frame.left() + 200 && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 110;
        if (dark && !inLine)
            lines << QRect(frame.left(), y, 1, 1);
        else if (dark)
            lines.last() |= QRect(frame.left(), y, 1, 1);
        inLine = dark;
    }
    int withButtons = 0;
    for (const QRect &line : qAsConst(lines)) {
        // A lone descender is no line of its own.
        if (line.height() < 5)
            continue;
        const QRect right(frame.left() + 200, line.top(), frame.width() - 200, line.height());
        withButtons += pixelsLike(image, right, [](const QColor &c) { return near(c, buttonGrey(), 3); }) > 20;
    }
    return withButtons;
}

int greenIn(const QImage &image, const QRect &area)
{
    return pixelsLike(image, area, greenish);
}

} // namespace

class TestMeetingRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker;
    ApplicationServer m_server;
    MeetingServer m_meetings;
    std::shared_ptr<Meetings> m_state = std::make_shared<Meetings>();
    SipTestPhone m_bridge;
    SipTestPhone m_forwardTarget;
    // Whether the head shows the current meeting's button, first of its row.
    bool m_inMeeting = false;

    QImage grab() const { return m_road->grab(); }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }
    bool click(const QPoint &inWindow) const { return m_road->click(inWindow); }

    // The head's buttons: [current meeting] join by number, create, book, ..., reload.
    QPoint headButton(const QImage &image, int index) const
    {
        const QList<QRect> buttons = headButtons(image);
        const int at = index + (m_inMeeting ? 1 : 0);
        return at < buttons.size() ? buttons.at(at).center() : QPoint();
    }

    // The meeting tab, unless an earlier road left it open (alone, a road starts on the first tab).
    bool showMeetingTab()
    {
        const auto meetingTab = [](const QImage &i) {
            return headButtons(i).size() >= 4 && !listArea(i).isEmpty() && !buttonsIn(i, listArea(i)).isEmpty();
        };
        return meetingTab(grab())
            || (m_road->openTab(QStringLiteral("meeting"))
                && QTest::qWaitFor([&] { return meetingTab(grab()); }, kWaitMs));
    }

    // A list of the bar clicked; the picture once the list under it changed.
    QImage openList(int index, const QString &step)
    {
        const QImage before = grab();
        const QRect bar = listsBar(before);
        if (bar.isEmpty())
            return QImage();
        // The lists share the bar's width equally.
        if (!click(QPoint(bar.width() * (2 * index + 1) / 10, bar.center().y())))
            return QImage();
        return keepWhen(step, [&](const QImage &i) { return changedShare(before, i, bar.bottom() + 1, i.height()) > 0.002; });
    }

    // Escape closes the dialog in front; true once its frame is gone.
    bool closeDialog()
    {
        if (!ProgramRoad::key(QStringLiteral("Escape")))
            return false;
        return QTest::qWaitFor([&] { return dialogFrame(grab()).isEmpty(); }, kWaitMs);
    }

    void serveMeetings()
    {
        const std::shared_ptr<Meetings> state = m_state;
        FakeHttpServer &http = m_meetings.http();
        const auto post = [&http](const char *endpoint, FakeHttpServer::Handler handler) {
            http.setHandler("POST", MeetingServer::path(QLatin1String(endpoint)), std::move(handler));
        };
        const auto confId = [](const FakeHttpServer::Request &request) {
            return field(MeetingServer::decodeForm(request.body), QStringLiteral("conf_id")).toInt();
        };
        post("req_get_conf_list", [state](const FakeHttpServer::Request &) { return FakeHttpServer::Reply::json(state->list()); });
        post("req_create_conf", [state](const FakeHttpServer::Request &request) {
            return FakeHttpServer::Reply::json(state->create(MeetingServer::decodeForm(request.body)));
        });
        post("req_sub_conf_events", [state, confId](const FakeHttpServer::Request &request) {
            return FakeHttpServer::Reply::json(json({{"result", "success"}, {"conference", state->room(confId(request))}}));
        });
        post("get_member_list", [state, confId](const FakeHttpServer::Request &request) {
            return FakeHttpServer::Reply::json(state->memberPage(confId(request)));
        });
        post("req_get_my_conf_history",
             [state](const FakeHttpServer::Request &) { return FakeHttpServer::Reply::json(state->pastList()); });
        post("shielding_conf", [state](const FakeHttpServer::Request &) {
            QMutexLocker lock(&state->mutex);
            state->history.clear();
            return FakeHttpServer::Reply::json(json({{"result", "success"}}));
        });
        m_meetings.setJson(QStringLiteral("call_member"), json({{"result", "success"}}));
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        // The bridge plays and records files: the machine has no sound device.
        LibConfig sip;
        sip.setValue("Media.useFiles", true);
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString(), QString()});
        QVERIFY(m_server.start());
        QVERIFY(m_bridge.joinRegistrar(QString::fromLatin1(kBridge), m_registrar, kWaitMs));
        QVERIFY(m_forwardTarget.joinRegistrar(QString::fromLatin1(kForwardTarget), m_registrar, kWaitMs));

        // Room 7: another's, running, the user among its members (hung up).
        m_state->rooms << QJsonObject {
            {"id", kRoom},
            {"name", "weekly"},
            {"ownerId", "8009"},
            {"zone", 2},
            {"you_are_in", true},
            {"call_number", QString::fromLatin1(kBridge)},
            {"join_number", "90007"},
            {"conference_real_detail", QJsonObject {{"running", true}}},
            {"members", QJsonArray {member(71, "8009", 1, 5, kRoom), member(72, QString::fromLatin1(kSipUser), 3, 6, kRoom)}}};
        m_state->history << QJsonObject {{"id", kPastRoom}, {"name", "retro"}, {"last_running_time", "2026-12-01 10:00:00"}};
        m_meetings.grantToken(QStringLiteral("t1"));
        serveMeetings();
        QVERIFY(m_meetings.start());

        QVariantMap servers = fixtureServers(m_registrar, m_broker, m_server);
        servers.insert(QStringLiteral("meet_server"), QStringLiteral("127.0.0.1"));
        servers.insert(QStringLiteral("meet_server_port"), m_meetings.port());
        QVERIFY(m_road->prepare(servers));
        QVERIFY2(m_road->start(), "the program showed no window");
        QVERIFY(m_road->signInByKeys(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword)));
        // Signed in, the meeting client asked for its token as the user and for the rooms.
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("reuest_token"), 1, kWaitMs));
        QCOMPARE(field(m_meetings.form(QStringLiteral("reuest_token"), 0), QStringLiteral("uid")), QString::fromLatin1(kSipUser));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_get_conf_list"), 1, kWaitMs));
        m_road->keep(QStringLiteral("01-signed-in"));
    }

    void cleanupTestCase()
    {
        m_road.reset();
        for (SipTestPhone *phone : {&m_bridge, &m_forwardTarget})
            phone->releaseAll();
        for (SipTestPhone *phone : {&m_bridge, &m_forwardTarget})
            phone->lib.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // The meeting tab lists room 7 with its join button; a click on it enters the room, whose
    // member page shows; the bridge then calls in with the conference header and the call is
    // answered without ringing, the meeting page saying so in green.
    void roomJoinedAndBridgeAnswered()
    {
        QVERIFY(m_road->openTab(QStringLiteral("meeting")));
        const QImage tab = keepWhen(QStringLiteral("02-meeting-tab"), [](const QImage &i) {
            return !listArea(i).isEmpty() && !buttonsIn(i, listArea(i)).isEmpty();
        });
        QVERIFY2(!listsBar(tab).isEmpty(), "no bar of meeting lists under the tabs");
        QVERIFY2(headButtons(tab).size() >= 4, "the tab's head must show its buttons");
        // The whole list: the room's one row and its join button.
        const QList<QRect> joins = buttonsIn(tab, listArea(tab));
        QCOMPARE(joins.size(), 1);

        const int subscriptions = m_meetings.requestCount(QStringLiteral("req_sub_conf_events"));
        QVERIFY(click(joins.first().center()));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_sub_conf_events"), subscriptions + 1, kWaitMs));
        QCOMPARE(field(m_meetings.form(QStringLiteral("req_sub_conf_events")), QStringLiteral("conf_id")),
                 QString::number(kRoom));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("get_member_list"), 1, kWaitMs));
        m_inMeeting = true;
        // The room's page in front of the list.
        const QImage joined = keepWhen(QStringLiteral("03-joined"), [](const QImage &i) { return !dialogFrame(i).isEmpty(); });
        const QRect page = dialogFrame(joined);
        QVERIFY2(!page.isEmpty(), "the room's page must show");
        QVERIFY(changedShare(tab, joined, page.top(), page.bottom()) > 0.02);
        QVERIFY(allWell(joined));

        // The bridge calls with the conference header naming room 7.
        m_bridge.log.clear();
        const QByteArray head
            = json({{"i_n", "weekly"}, {"c_i", kRoom}, {"i_b", QString::fromLatin1(kSipUser)}}).toBase64();
        const int call = m_bridge.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QStringLiteral("X-Conference-CALL:") + head,
                                                      m_bridge.accId);
        QVERIFY(call >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_bridge.log.find(QStringLiteral("answered")), kWaitMs);
        const int greenBefore = greenIn(joined, page);
        const QImage answered = keepWhen(QStringLiteral("04-bridge-answered"), [&](const QImage &i) {
            return greenIn(i, page) > greenBefore + 50;
        });
        QVERIFY2(greenIn(answered, page) > greenBefore + 50, "the room's page must say in green the user is in its call");
        // Nobody answered here: no ring view came in front of the room's page.
        QCOMPARE(dialogFrame(answered), page);
        QVERIFY(m_bridge.lib->releaseCall(0, call));
        QTRY_VERIFY_WITH_TIMEOUT(greenIn(grab(), page) <= greenBefore + 20, kWaitMs);
        // Its call ended, the user is no longer in the meeting: the head stops offering it.
        m_inMeeting = false;
        QVERIFY(closeDialog());
    }

    // With every call forwarded to another phone, the room joined again: its bridge's call still
    // comes to the user and is answered, and the other phone never rings.
    void bridgeAnsweredWithForwardingOn()
    {
        // Every call forwarded to the other phone, as the program keeps it from the application
        // server once its setting tab read it there.
        {
            QSettings forwarding(ProgramRoad::dataLocation() + QStringLiteral("/transfer.ini"), QSettings::IniFormat);
            forwarding.setValue(QStringLiteral("tranferto"), 1);
            forwarding.setValue(QStringLiteral("sipuid"), QString::fromLatin1(kSipUser));
            forwarding.setValue(QStringLiteral("Detail_0/id"), 11);
            forwarding.setValue(QStringLiteral("Detail_0/phonenum"), QString::fromLatin1(kForwardTarget));
            forwarding.setValue(QStringLiteral("Detail_0/active"), 1);
            forwarding.sync();
            QCOMPARE(forwarding.status(), QSettings::NoError);
        }
        if (!dialogFrame(grab()).isEmpty())
            QVERIFY(closeDialog());
        QVERIFY(showMeetingTab());
        const QImage tab = keepWhen(QStringLiteral("04f-meeting-tab"), [](const QImage &i) {
            return !listArea(i).isEmpty() && !buttonsIn(i, listArea(i)).isEmpty();
        });
        const QList<QRect> joins = buttonsIn(tab, listArea(tab));
        QVERIFY2(!joins.isEmpty(), "no join button in the list of rooms");
        const int subscriptions = m_meetings.requestCount(QStringLiteral("req_sub_conf_events"));
        QVERIFY(click(joins.first().center()));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_sub_conf_events"), subscriptions + 1, kWaitMs));
        m_inMeeting = true;
        const QImage joined
            = keepWhen(QStringLiteral("04f-joined"), [](const QImage &i) { return !dialogFrame(i).isEmpty(); });
        const QRect page = dialogFrame(joined);
        QVERIFY2(!page.isEmpty(), "the room's page must show");

        m_bridge.log.clear();
        m_forwardTarget.log.clear();
        const QByteArray head
            = json({{"i_n", "weekly"}, {"c_i", kRoom}, {"i_b", QString::fromLatin1(kSipUser)}}).toBase64();
        const int call = m_bridge.lib->makeVoiceCall2(QString::fromLatin1(kSipUser),
                                                      QStringLiteral("X-Conference-CALL:") + head, m_bridge.accId);
        QVERIFY(call >= 0);
        // Sent on, the call would ring at the target instead of being answered here.
        QTRY_VERIFY_WITH_TIMEOUT(m_bridge.log.find(QStringLiteral("answered")) || m_forwardTarget.incomingCall() >= 0
                                     || m_bridge.log.find(QStringLiteral("released")),
                                 kWaitMs);
        QVERIFY2(m_forwardTarget.incomingCall() < 0, "the meeting's call was forwarded to the other phone");
        QVERIFY2(m_bridge.log.find(QStringLiteral("answered")), "the meeting's call was not answered");
        const int greenBefore = greenIn(joined, page);
        const QImage answered = keepWhen(QStringLiteral("04f-bridge-answered"),
                                         [&](const QImage &i) { return greenIn(i, page) > greenBefore + 50; });
        QVERIFY2(greenIn(answered, page) > greenBefore + 50,
                 "the room's page must say in green the user is in its call");
        QVERIFY(m_bridge.lib->releaseCall(0, call));
        QTRY_VERIFY_WITH_TIMEOUT(greenIn(grab(), page) <= greenBefore + 20, kWaitMs);
        // Its call ended, the user is no longer in the meeting: the head stops offering it.
        m_inMeeting = false;
        QCOMPARE(m_forwardTarget.incomingCall(), -1);
        QVERIFY(closeDialog());
    }

    // Create, the name, Tab to the members, the peer's number, Enter: the server hears both; the
    // new room is made current and its member page shows the user and the peer; closed, the list
    // of the user's own rooms shows it.
    void meetingCreatedByKeys()
    {
        QVERIFY(showMeetingTab());
        const QImage before = grab();
        const QPoint create = headButton(before, 1);
        QVERIFY2(!create.isNull(), "no create button in the tab's head");
        QVERIFY(click(create));
        const QImage form = keepWhen(QStringLiteral("05-create-form"),
                                     [&](const QImage &i) { return changedShare(before, i, 0, i.height()) > 0.1; });
        QVERIFY(changedShare(before, form, 0, form.height()) > 0.1);
        QVERIFY(ProgramRoad::type(QStringLiteral("Road review")));
        // Zone, direction, password, description, canvas, audio, then the members.
        for (int i = 0; i < 7; ++i)
            QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kPeer)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));

        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_create_conf"), 1, kWaitMs));
        const MeetingServer::Form created = m_meetings.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(created, QStringLiteral("name")), QStringLiteral("Road review"));
        const QJsonArray members
            = QJsonDocument::fromJson(QByteArray::fromBase64(field(created, QStringLiteral("members")).toLatin1())).array();
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.at(0).toObject().value("number").toString(), QString::fromLatin1(kPeer));
        // Launched when ready: the new room made current, its page showing the user and the peer,
        // each with the buttons the host has for a member.
        QTRY_COMPARE_WITH_TIMEOUT(field(m_meetings.form(QStringLiteral("req_sub_conf_events")), QStringLiteral("conf_id")),
                                  QString::number(kFirstNewRoom), kWaitMs);
        m_inMeeting = true;
        const QImage shown = keepWhen(QStringLiteral("06-member-page"), [](const QImage &i) { return memberRows(i) == 2; });
        QCOMPARE(memberRows(shown), 2);
        QVERIFY(closeDialog());

        QVERIFY2(!openList(1, QStringLiteral("07-created")).isNull(), "the list of own rooms did not open");
        // The new room's row with its join button.
        const QImage own = keepWhen(QStringLiteral("07-created"), [](const QImage &i) {
            return !listArea(i).isEmpty() && buttonsIn(i, listArea(i)).size() == 1;
        });
        QCOMPARE(buttonsIn(own, listArea(own)).size(), 1);
    }

    // Book, the name, Enter: the server hears a booking with its times and uuid; the list of own
    // rooms shows it too.
    void meetingBooked()
    {
        // The list of own rooms holds the created one beside the booking.
        QVERIFY(m_steps.run(this, {"meetingCreatedByKeys"}));
        const QImage before = grab();
        const QPoint book = headButton(before, 2);
        QVERIFY2(!book.isNull(), "no book button in the tab's head");
        QVERIFY(click(book));
        QVERIFY(QTest::qWaitFor([&] { return changedShare(before, grab(), 0, before.height()) > 0.1; }, kWaitMs));
        QVERIFY(ProgramRoad::type(QStringLiteral("Planning")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_create_conf"), 2, kWaitMs));
        const MeetingServer::Form booked = m_meetings.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(booked, QStringLiteral("name")), QStringLiteral("Planning"));
        const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
        QVERIFY2(time.match(field(booked, QStringLiteral("start_time"))).hasMatch(), qPrintable(field(booked, QStringLiteral("start_time"))));
        QVERIFY(time.match(field(booked, QStringLiteral("end_time"))).hasMatch());
        QCOMPARE(field(booked, QStringLiteral("call_number")).size(), 36);
        const QImage listed = keepWhen(QStringLiteral("08-booked"), [&](const QImage &i) {
            return !listArea(i).isEmpty() && buttonsIn(i, listArea(i)).size() == 2;
        });
        QCOMPARE(buttonsIn(listed, listArea(listed)).size(), 2);
    }

    // The history asks for the last 30 days and lists the past meeting; its remove button, then
    // Yes on the question, remove it at the server and from the list.
    void historyEntryRemoved()
    {
        QVERIFY(showMeetingTab());
        const QImage shown = openList(4, QStringLiteral("09-history"));
        QVERIFY2(!shown.isNull(), "the history did not open");
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_get_my_conf_history"), 1, kWaitMs));
        const QImage listed = keepWhen(QStringLiteral("09-history"), [&](const QImage &i) {
            return buttonRows(i, listArea(i)).size() >= 2;
        });
        // The history's head (reload, remove all), then the past meeting's row.
        const QList<QList<QRect>> rows = buttonRows(listed, listArea(listed));
        QCOMPARE(rows.size(), 2);
        QVERIFY(click(rows.at(1).last().center()));
        const QImage asked = keepWhen(QStringLiteral("10-question"),
                                      [&](const QImage &i) { return changedShare(listed, i, 0, i.height()) > 0.02; });
        QVERIFY(changedShare(listed, asked, 0, asked.height()) > 0.02);
        // No has the focus; Tab goes to Yes.
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("shielding_conf"), 1, kWaitMs));
        QCOMPARE(field(m_meetings.form(QStringLiteral("shielding_conf")), QStringLiteral("conf_id")), QString::number(kPastRoom));
        QVERIFY(m_meetings.waitForRequests(QStringLiteral("req_get_my_conf_history"), 2, kWaitMs));
        const QImage removed = keepWhen(QStringLiteral("11-history-removed"), [&](const QImage &i) {
            return buttonRows(i, listArea(i)).size() == 1;
        });
        QCOMPARE(buttonRows(removed, listArea(removed)).size(), 1);
        QVERIFY(allWell(removed));
    }
};
FD_TEST_MAIN_XVFB(TestMeetingRoads, 1280, 800)
#include "tst_meetingroads.moc"
