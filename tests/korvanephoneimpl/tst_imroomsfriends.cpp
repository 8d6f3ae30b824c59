// The IM adapter's friend, remote-desktop and room commands and its room events, with the real IM
// library on a real broker: a peer's library receives what the adapter sends to a user, and the
// capture client plays the IM server's system account, answering with room notifications and lists.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "app/appstate.h"
#include "app/authinfo.h"
#include "contact/contactmanager.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "libchatwire/systemaccount.h"
#include "loginflag.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"
#include <voicewire/LibConfig.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>

namespace {

constexpr int Timeout = 60000;
const QString User = QStringLiteral("10001");
const QString Peer = QStringLiteral("20020");
const QString Domain = QStringLiteral("d");

using imtest::flushAdapterThread;
using imtest::hasLibrary;
using imtest::im;

QString systemJid()
{
    return QString::fromStdString(chatwire::SystemAccount::jid());
}

QString full(const QString &plain)
{
    return plain + QLatin1Char('@') + Domain;
}

// A room as the service describes it; members are plain ids, the first one creates the room.
QJsonObject roomJson(const QString &room, const QString &name, const QStringList &members, int type = 0)
{
    Room record;
    record.jid = full(room).toStdString();
    record.name = name.toStdString();
    record.type = type;
    if (!members.isEmpty())
        record.creater = full(members.first()).toStdString();
    for (const QString &member : members)
        record.members[full(member).toStdString()] = new Member {full(member).toStdString(), member.toStdString(), ""};
    return record.toJson();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QVariant roomValue(const QString &room, const QString &column)
{
    return dbtest::scalar(QStringLiteral("select %1 from grouptalk where url_full=?").arg(column), {full(room)});
}

QStringList storedMembers(const QString &room)
{
    QStringList members;
    for (const QSqlRecord &row : DataBase::execQuery(
             "select member_url_full from contact_grouptalk where room_url_full=? order by member_url_full",
             {full(room)}))
        members << row.value(0).toString();
    return members;
}

} // namespace

class TestImRoomsFriends : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void friendCommands_data();
    void friendCommands();
    void commandsBeforeSignInSendNothing();
    void remoteDesktopSends();
    void createRoomNamedAfterTheInvited();
    void inviteOfKnownMembersSendsAnEmptyList();
    void roomCommands_data();
    void roomCommands();
    void roomEvents();
    void roomNotices_data();
    void roomNotices();
    void kickOfTheOwnAccount();
    void fullListOncePerSignIn();
    void unreadableListStillEndsTheRefresh();
    void signOutStopsARefresh();
    void signInDuringARefresh();
    void fullListStoredRoomByRoom();

    void facadeFriendRequest();
    void facadeWait_data();
    void facadeWait();
    void overlappingWaits();
    void addFriendReadFlags();
    void facadeCreatesRooms();
    void renameRefreshesOneConversation();

private:
    void signIn();
    // Waits for the library object to be freed without blocking the main thread, which the room
    // worker it joins may be waiting for.
    void signOut();
    // Publishes a room notification to the user as the system account.
    void notify(const QString &kind, const QJsonObject &room);
    QList<Publication> startups() const;
    QStringList recorded() const { return m_events; }

    QTemporaryDir m_install;
    FakeHttpServer m_http;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
    AuthInfo m_account;
    std::unique_ptr<InstanceMessage> m_facade;
    // The adapter's signals in the order the main thread received them.
    QStringList m_events;
};

void TestImRoomsFriends::initTestCase()
{
    logcapture::install();
    QVERIFY(RecordingOSProduct::install());
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    LibConfig().setValue("Media.useFiles", true);
    dbtest::signIn(User);
    // The session names the user's domain, which full room and member ids end with.
    m_account.setUserid(User);
    m_account.setDomain(Domain);
    AppState::instace()->setAuthInfo(&m_account);

    m_http.setRoute("*", appserver::cookiePath(), appserver::cookieResult("s1"));
    m_http.setRoute("GET", QStringLiteral("/mobile/getPhoneUserInfo.do"),
                    FakeHttpServer::Reply::json(R"({"user":{"m_security_level":"3"}})"));
    m_http.setRoute("GET", QStringLiteral("/mobile/friends.do"),
                    FakeHttpServer::Reply::json(
                        R"({"list":[{"phone":"3001","name":"Ann","sex":"G"},{"phone":"3002","name":"Bo","sex":"B"}]})"));
    QVERIFY(m_http.start());
    SoftPhoneManager::instance()->setDefaultAddress(m_http.url(QStringLiteral("/")).toString());

    QVERIFY(startBrokerWithCapture(m_broker, m_capture, "capture", Timeout));
    m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "peer-device", "peer"));
    m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), Peer, QStringLiteral("pw"), 9999, Domain,
                               QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, Timeout);

    const auto record = [this](const QString &event) { m_events << event; };
    connect(im(), &AbstractImSDK::sendStatus, this,
            [record](int type, bool ok) { record(QStringLiteral("status %1 %2").arg(type).arg(ok)); });
    connect(im(), &AbstractImSDK::friendListChanged, this, [record] { record(QStringLiteral("friends")); });
    connect(im(), &AbstractImSDK::friendApplyListChanged, this, [record] { record(QStringLiteral("applies")); });
    connect(im(), &AbstractImSDK::createRoomStatus, this, [record](QString uuid, QString name, bool ok) {
        record(QStringLiteral("roomStatus %1 %2 %3").arg(uuid, name).arg(ok));
    });
    connect(im(), &AbstractImSDK::createRoomSuccess, this, [record](QString room, QString name, QString creator) {
        record(QStringLiteral("roomCreated %1 %2 %3").arg(room, name, creator));
    });
    connect(im(), &AbstractImSDK::groupListChanged, this, [record] { record(QStringLiteral("rooms")); });
    connect(im(), &AbstractImSDK::messageGroupChanged, this,
            [record](int group) { record(QStringLiteral("group %1").arg(group)); });

    signIn();
    m_facade.reset(new InstanceMessage());
}

void TestImRoomsFriends::init()
{
    m_capture->clear();
    m_events.clear();
    m_http.clearRequests();
}

void TestImRoomsFriends::cleanupTestCase()
{
    signOut();
    m_facade.reset();
    m_peer.reset();
    m_capture.reset();
    m_broker.reset();
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
}

void TestImRoomsFriends::signIn()
{
    m_capture->clear();
    LoginFlag::reinstantiate();
    im()->start();
    emit im()->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), User, QStringLiteral("pw"), Domain,
                                  User);
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
    // The library announces itself once it has subscribed to its topics.
    QTRY_VERIFY_WITH_TIMEOUT(!startups().isEmpty(), Timeout);
}

void TestImRoomsFriends::signOut()
{
    emit im()->unRegisterToImServer();
    flushAdapterThread();
    QTRY_VERIFY_WITH_TIMEOUT(KorvaneImSDK::waitForUnregistrations(0), Timeout);
}

QList<Publication> TestImRoomsFriends::startups() const
{
    QList<Publication> found;
    for (const Publication &p : m_capture->on(QStringLiteral("m/i/%1/d").arg(systemJid())))
        if (p.from == full(User) && p.body.contains(QLatin1String("APP_STARTUP")))
            found << p;
    return found;
}

void TestImRoomsFriends::notify(const QString &kind, const QJsonObject &room)
{
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/%2").arg(full(User), kind), compact(room));
}

void TestImRoomsFriends::friendCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("acceptedBefore"); // -2: no row
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<int>("acceptedAfter");
    QTest::newRow("request") << "add" << -2 << QStringList {"friends", "status 2 1"} << 0;
    QTest::newRow("accept") << "agree" << 0 << QStringList {"applies", "friends", "status 4 1"} << 1;
    QTest::newRow("refuse") << "refuse" << 0 << QStringList {"status 4 1"} << 0;
    QTest::newRow("delete") << "delete" << 1 << QStringList {"friends", "status 1 1"} << -2;
    QTest::newRow("property") << "property" << 1 << QStringList {"status 5 1"} << 1;
}

// Each command reaches the peer (or, for properties, the server), updates the friend table and then
// reports the library's result.
void TestImRoomsFriends::friendCommands()
{
    QFETCH(QString, command);
    QFETCH(int, acceptedBefore);
    QFETCH(QStringList, reports);
    QFETCH(int, acceptedAfter);
    DataBase::execSql("delete from friend_list");
    if (acceptedBefore != -2) {
        FRIEND_STRUCT row;
        row.id = row.account = Peer;
        row.accepted = acceptedBefore;
        row.status = 0;
        QVERIFY(DataBase::insertFriend(row));
    }
    const int peerEventsBefore = m_peerEvents.eventList().size();
    const QString body = QStringLiteral("hi 'x'");
    if (command == "add")
        emit im()->addFriendSignal(User, Peer, body);
    else if (command == "agree" || command == "refuse")
        emit im()->agreeFriendSignal(User, Peer, body, command == "agree");
    else if (command == "delete")
        emit im()->deleteFriendSignal(User, Peer);
    else
        emit im()->setFriendPropotieSignal(User, Peer, QStringLiteral("{\"unread\":0}"));

    QTRY_COMPARE_WITH_TIMEOUT(recorded(), reports, Timeout);
    const QVariant accepted = dbtest::scalar("select accepted from friend_list where id=?", {Peer});
    QCOMPARE(accepted.isValid() ? accepted.toInt() : -2, acceptedAfter);
    if (command == "add") {
        QCOMPARE(dbtest::scalar("select status from friend_list where id=?", {Peer}).toInt(), 1);
        QCOMPARE(dbtest::scalar("select presence_json from friend_list where id=?", {Peer}).toString(),
                 QStringLiteral("{}"));
        QTRY_COMPARE_WITH_TIMEOUT(m_peerEvents.eventCount("friendRequest:" + full(User) + ":" + body), 1, Timeout);
    } else if (command == "property") {
        QTRY_COMPARE_WITH_TIMEOUT(m_capture->bodiesWith(QStringLiteral("unread")).size(), 1, Timeout);
        QCOMPARE(m_capture->bodiesWith(QStringLiteral("unread")).first().value("unread").toInt(-1), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.eventList().size() > peerEventsBefore, Timeout);
    }
}

void TestImRoomsFriends::commandsBeforeSignInSendNothing()
{
    signOut();
    QVERIFY(!hasLibrary());
    DataBase::execSql("delete from friend_list");

    QVERIFY(!im()->addFriend(User, Peer, QStringLiteral("x")));
    QVERIFY(!im()->agreeFriend(User, Peer, QStringLiteral("x"), true));
    QVERIFY(!im()->deleteFriend(User, Peer));
    QVERIFY(!im()->setFriendPropotie(User, Peer, QStringLiteral("{}")));
    QVERIFY(!im()->remoteDesktopControl(Peer));
    QVERIFY(!im()->remoteDesktopBeControlReply(Peer, QStringLiteral("{}")));
    emit im()->createMucRoomSignal(QStringLiteral("u-1"), QStringLiteral("Team"), "3001," + User, ROOM_TYPE(0));
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), QStringList {"roomStatus u-1 Team 0"}, Timeout);
    QCOMPARE(dbtest::count("friend_list"), 0);
    for (const Publication &p : m_capture->seen())
        QVERIFY2(!p.topic.startsWith("s/f/") && !p.topic.startsWith("s/g/c/") && !p.topic.startsWith("s/r/"),
                 qPrintable(p.topic));

    signIn();
}

// The body goes to the peer as it stands; the log masks the credentials in it.
void TestImRoomsFriends::remoteDesktopSends()
{
    const QString body = QStringLiteral(R"({"peer_userPwd":"hunter22","password":"s3cret","ip":"10.0.0.1"})");
    QVERIFY(im()->remoteDesktopControl(Peer, body));
    QVERIFY(im()->remoteDesktopBeControl(Peer, body));
    QVERIFY(im()->remoteDesktopControlReply(Peer, body));
    QVERIFY(im()->remoteDesktopBeControlReply(Peer, body));
    for (const char *kind : {"rdControlRequest:", "rdBeControlRequest:", "rdControlResponse:", "rdBeControlResponse:"})
        QTRY_COMPARE_WITH_TIMEOUT(m_peerEvents.eventCount(QLatin1String(kind) + body), 1, Timeout);
    QCOMPARE(logcapture::count(QStringLiteral("hunter22")), 0);
    QCOMPARE(logcapture::count(QStringLiteral("s3cret")), 0);
    QVERIFY(logcapture::count(QStringLiteral("10.0.0.1")) >= 4);
}

void TestImRoomsFriends::createRoomNamedAfterTheInvited()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    emit im()->createMucRoomSignal(uuid, QString(), "3001,3002," + User, ROOM_TYPE(0));
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), QStringList {"roomStatus " + uuid + " Ann、Bo 1"}, Timeout);
    const QString topic = QStringLiteral("s/g/c/%1/c").arg(systemJid());
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 1, Timeout);
    const QJsonObject room = m_capture->on(topic).first().bodyObject();
    QCOMPARE(room.value("jid").toString(), full(uuid));
    QCOMPARE(room.value("name").toString(), QStringLiteral("Ann、Bo"));
    QCOMPARE(room.value("members").toArray().size(), 3);
    // The invited accounts' profiles were asked for in one look-up.
    bool asked = false;
    for (const FakeHttpServer::Request &request : m_http.requests())
        asked = asked || (request.path == "/mobile/friends.do" && request.queryItem("phones") == "3001,3002," + User);
    QVERIFY(asked);
}

void TestImRoomsFriends::inviteOfKnownMembersSendsAnEmptyList()
{
    notify(QStringLiteral("c"), roomJson(QStringLiteral("known"), QStringLiteral("K"), {User, "3001"}));
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(QStringLiteral("known")).size(), 2, Timeout);
    m_capture->clear();
    emit im()->inviteToRoomSignal(QStringLiteral("known"), QStringLiteral("3001,") + User);
    const QString topic = QStringLiteral("s/g/c/%1/i").arg(systemJid());
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 1, Timeout);
    // The library sends the empty list as one nameless entry.
    const QString sent = m_capture->on(topic).first().body;
    QVERIFY2(!sent.contains(full("3001")) && !sent.contains(full(User)), qPrintable(sent));

    emit im()->inviteToRoomSignal(QStringLiteral("known"), QStringLiteral("3001,3002"));
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 2, Timeout);
    const QJsonArray members = m_capture->on(topic).last().bodyObject().value("members").toArray();
    QCOMPARE(members.size(), 1);
    QVERIFY(members.first().toObject().contains(full("3002")));
}

void TestImRoomsFriends::roomCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedPart");
    QTest::newRow("destroy") << "destroy"
                             << "r" << full("r9");
    QTest::newRow("kick") << "kick"
                          << "k" << full("3002");
    QTest::newRow("rename") << "rename"
                            << "s"
                            << "it's new";
    QTest::newRow("type") << "type"
                          << "m"
                          << "\"room_type\":\"1\"";
}

void TestImRoomsFriends::roomCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(QString, expectedPart);
    const QString room = QStringLiteral("r9");
    if (command == "destroy")
        emit im()->destoryRoomSignal(room);
    else if (command == "kick")
        emit im()->kickFromRoomSignal(room, QStringLiteral("3002"));
    else if (command == "rename")
        emit im()->setRoomHumanNameSignal(room, QStringLiteral("it's new"));
    else
        emit im()->modifyRoomTypeSignal(room, ROOM_TYPE(1));
    const QString topic = QStringLiteral("s/g/c/%1/%2").arg(systemJid(), kind);
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 1, Timeout);
    QVERIFY2(m_capture->on(topic).first().body.contains(expectedPart), qPrintable(m_capture->on(topic).first().body));
}

// Created, invited, renamed and retyped rooms reach the room tables; each upsert announces the
// room's conversation; a release seen by a member changes nothing.
void TestImRoomsFriends::roomEvents()
{
    const QString room = QStringLiteral("ev1");
    // In this room only: rooms of earlier tests may still be getting theirs.
    const auto notices = [&room](const char *text) {
        return dbtest::scalar("select count(*) from sms_messages where sms_address=? and sms_text like ?",
                              {room, QStringLiteral("%%1%").arg(QString::fromUtf8(text))})
            .toInt();
    };
    const int created = notices("发起了新的群聊");
    notify(QStringLiteral("c"), roomJson(room, QStringLiteral("Crew"), {"3001", User}));
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("roomCreated ev1 Crew 3001"), Timeout);
    QCOMPARE(roomValue(room, "name").toString(), QStringLiteral("Crew"));
    QCOMPARE(roomValue(room, "active").toInt(), 1);
    QCOMPARE(storedMembers(room), QStringList({full(User), full("3001")}));
    // The room's conversation opens with the creation notice, stored but not sent.
    QTRY_COMPARE_WITH_TIMEOUT(notices("发起了新的群聊"), created + 1, Timeout);
    QCOMPARE(dbtest::scalar("select member_type from contact_grouptalk where room_url_full=? and member_url_full=?",
                            {full(room), full("3001")})
                 .toInt(),
             1);
    QVERIFY(recorded().filter(QRegularExpression("^group ")).size() >= 1);
    // A small room gets a composed avatar; a large one keeps the one it has.
    QVERIFY(!roomValue(room, "pic_path").toString().isEmpty());
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QString::number(5000 + i);
    notify(QStringLiteral("c"), roomJson(QStringLiteral("ev12"), QStringLiteral("Many"), many));
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("roomCreated ev12 Many 5000"), Timeout);
    QCOMPARE(storedMembers(QStringLiteral("ev12")).size(), 12);
    QCOMPARE(roomValue(QStringLiteral("ev12"), "pic_path").toString(), QString());

    m_events.clear();
    notify(QStringLiteral("i"), roomJson(room, QStringLiteral("Crew"), {"3001", User, "3002"}));
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(room).size(), 3, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().filter(QRegularExpression("^group ")).isEmpty(), Timeout);
    // Only the member new to the room is named in the invitation notice, by the name its fetched
    // profile gave.
    QTRY_COMPARE_WITH_TIMEOUT(
        dbtest::scalar("select sms_text from sms_messages where sms_text like ? order by message_id desc limit 1",
                       {QStringLiteral("%加入了群聊%")})
            .toString(),
        QStringLiteral("{\"message_text\":\"Bo加入了群聊\"}"), Timeout);

    notify(QStringLiteral("s"), roomJson(room, QStringLiteral("it's Crew"), {"3001", User, "3002"}));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(room, "name").toString(), QStringLiteral("it's Crew"), Timeout);

    notify(QStringLiteral("m"), roomJson(room, QStringLiteral("it's Crew"), {"3001", User, "3002"}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(room, "type").toInt(), 1, Timeout);

    // Released by its creator, the room ends for this member too: no longer active, no members, and
    // its chat says it was dissolved.
    notify(QStringLiteral("r"), roomJson(room, QStringLiteral("it's Crew"), {"3001", User, "3002"}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(room, "active").toInt(), 0, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(room).size(), 0, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(dbtest::scalar("select count(1) from sms_messages where sms_text like ?",
                                            {QStringLiteral("%群聊已解散%")})
                                     .toInt()
                                 == 1,
                             Timeout);
}

QStringList ids(int first, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(first + i);
    return list;
}

// The notice each room event leaves in the room's conversation, stored as read, and whether the
// event composed the avatar. Members known before an invitation are not named again; members
// without a profile are named by their id.
void TestImRoomsFriends::roomNotices_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("before"); // members of the room before the event; none: a new room
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("avatar");
    QTest::newRow("created, 12 members") << "nc12" << "c" << QStringList() << QStringList({"3001", User}) + ids(5000, 10) << 15
                                         << "Ann发起了新的群聊" << false;
    QTest::newRow("created by a member without a profile")
        << "ncid" << "c" << QStringList() << QStringList({"5020", User}) << 15 << "5020发起了新的群聊" << true;
    QTest::newRow("10 of 12 invited")
        << "ni12" << "i" << QStringList({"3001", User}) << QStringList({"3001", User, "3002"}) + ids(5100, 9) << 16
        << "Bo、5100、5101、5102、5103、5104、5105、5106、5107、5108加入了群聊" << false;
    QTest::newRow("known members only invited")
        << "niknown" << "i" << QStringList({"3001", User}) << QStringList({"3001", User}) << 16 << "加入了群聊" << true;
}

void TestImRoomsFriends::roomNotices()
{
    QFETCH(QString, room);
    QFETCH(QString, kind);
    QFETCH(QStringList, before);
    QFETCH(QStringList, members);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, avatar);
    if (!before.isEmpty()) {
        notify(QStringLiteral("c"), roomJson(room, QStringLiteral("N"), before));
        QTRY_COMPARE_WITH_TIMEOUT(storedMembers(room).size(), before.size(), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            dbtest::scalar("select count(*) from sms_messages where sms_address=?", {room}).toInt() > 0, Timeout);
        DataBase::setGroupPicPath(full(room), QString());
    }
    notify(kind, roomJson(room, QStringLiteral("N"), members));
    const QString notice = QStringLiteral("select %1 from sms_messages where sms_address=? and simcardID=?");
    QTRY_COMPARE_WITH_TIMEOUT(dbtest::scalar(notice.arg("count(*)"), {room, type}).toInt(), 1, Timeout);
    QCOMPARE(dbtest::scalar(notice.arg("sms_text"), {room, type}).toString(),
             compact(QJsonObject {{"message_text", text}}));
    QCOMPARE(dbtest::scalar(notice.arg("sms_flag"), {room, type}).toInt(), 1);
    QCOMPARE(storedMembers(room).size(), members.size());
    QCOMPARE(!roomValue(room, "pic_path").toString().isEmpty(), avatar);
    if (kind == "c")
        QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("roomCreated " + room + " N " + members.first()), Timeout);
}

void TestImRoomsFriends::kickOfTheOwnAccount()
{
    const QString room = QStringLiteral("kick1");
    notify(QStringLiteral("c"), roomJson(room, QStringLiteral("K"), {"3001", User, "3002"}));
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(room).size(), 3, Timeout);

    // Another member goes: the room stays the user's.
    DataBase::setGroupPicPath(full(room), QString());
    notify(QStringLiteral("k"), roomJson(room, QStringLiteral("K"), {"3001", User}));
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(room), QStringList({full(User), full("3001")}), Timeout);
    QCOMPARE(roomValue(room, "active").toInt(), 1);
    // The avatar is composed again for the members left.
    QTRY_VERIFY_WITH_TIMEOUT(!roomValue(room, "pic_path").toString().isEmpty(), Timeout);

    notify(QStringLiteral("k"), roomJson(room, QStringLiteral("K"), {"3001"}));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(room, "active").toInt(), 0, Timeout);
    QCOMPARE(storedMembers(room), QStringList({full("3001")}));
}

QString roomList(const QList<QJsonObject> &rooms)
{
    QJsonArray list;
    for (const QJsonObject &room : rooms)
        list.append(QJsonObject {{room.value("jid").toString(), room}});
    return compact(QJsonObject {{"jid", full(User)}, {"name", User}, {"rooms", list}});
}

// A list long enough to be stopped or joined half-way: rooms "<prefix>0" on, each of the user and
// `members` accounts of its own from firstMember on.
QString longRoomList(const QString &prefix, int rooms, int members, int firstMember)
{
    QList<QJsonObject> list;
    for (int i = 0; i < rooms; ++i) {
        QStringList ids {User};
        for (int m = 0; m < members; ++m)
            ids << QString::number(firstMember + i * 100 + m);
        list << roomJson(prefix + QString::number(i), prefix, ids);
    }
    return roomList(list);
}

// The first list after a sign-in is applied, later ones of the same sign-in are not.
void TestImRoomsFriends::fullListOncePerSignIn()
{
    notify(QStringLiteral("c"), roomJson(QStringLiteral("gone"), QStringLiteral("G"), {"3001", User}));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(QStringLiteral("gone"), "active").toInt(), 1, Timeout);

    LoginFlag::reinstantiate();
    const int ignored = logcapture::count(QStringLiteral("was applied already"));
    const QString first = roomList({roomJson(QStringLiteral("l1"), QStringLiteral("L1"), {"3001", User}),
                                    roomJson(QStringLiteral("l2"), QStringLiteral("L2"), {User, "3002", "3003"})});
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)), first);
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(QStringLiteral("l2")).size(), 3, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(QStringLiteral("gone"), "active").toInt(), 0, Timeout);
    QCOMPARE(roomValue(QStringLiteral("l1"), "active").toInt(), 1);
    QVERIFY(!roomValue(QStringLiteral("l2"), "pic_path").toString().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("rooms"), Timeout);
    QVERIFY(recorded().indexOf("group -1") >= 0 && recorded().indexOf("group -1") < recorded().indexOf("rooms"));

    const QString second = roomList({roomJson(QStringLiteral("l3"), QStringLiteral("L3"), {"3001", User})});
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)), second);
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("was applied already")), ignored + 1, Timeout);
    QVERIFY(!roomValue(QStringLiteral("l3"), "active").isValid());
    QCOMPARE(roomValue(QStringLiteral("l1"), "active").toInt(), 1);

    // A new sign-in takes the next list again.
    signOut();
    signIn();
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)), second);
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(QStringLiteral("l1"), "active").toInt(), 0, Timeout);
    QCOMPARE(roomValue(QStringLiteral("l3"), "active").toInt(), 1);
}

void TestImRoomsFriends::unreadableListStillEndsTheRefresh()
{
    LoginFlag::reinstantiate();
    const int unreadable = logcapture::count(QStringLiteral("the room list is no JSON object"));
    im()->MucServiceRefresh(QStringLiteral("{not json"));
    QCOMPARE(logcapture::count(QStringLiteral("the room list is no JSON object")), unreadable + 1);
    QVERIFY(!LoginFlag::instance()->roomRefreshPending);
    // The refresh still ends: the pages reload their room lists, and the rooms stay as they were.
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("rooms"), Timeout);
    QCOMPARE(roomValue(QStringLiteral("l3"), "active").toInt(), 1);
}

// A sign-out while a long list is being applied stops it between rooms or members.
void TestImRoomsFriends::signOutStopsARefresh()
{
    LoginFlag::reinstantiate();
    const int stopped = logcapture::count(QStringLiteral("signed out, refresh stopped"));
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)),
                         longRoomList(QStringLiteral("big"), 60, 20, 40000));
    QTRY_VERIFY_WITH_TIMEOUT(roomValue(QStringLiteral("big0"), "active").isValid(), Timeout);
    signOut();
    QCOMPARE(logcapture::count(QStringLiteral("signed out, refresh stopped")), stopped + 1);
    QVERIFY(!roomValue(QStringLiteral("big59"), "active").isValid());
    signIn();
}

// A sign-in of the pages while a list is being applied: the list is applied whole, and the
// sign-in takes the next full list again.
void TestImRoomsFriends::signInDuringARefresh()
{
    // The pages' sign-in opens the database of the session's domain; the one during the refresh
    // opens it again.
    m_facade->initThis();
    LoginFlag::reinstantiate();
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)),
                         longRoomList(QStringLiteral("during"), 12, 10, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(roomValue(QStringLiteral("during0"), "active").isValid(), Timeout);
    m_facade->initThis();
    QTRY_COMPARE_WITH_TIMEOUT(storedMembers(QStringLiteral("during11")).size(), 11, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("rooms"), Timeout);
    QVERIFY(LoginFlag::instance()->roomRefreshPending);

    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)),
                         roomList({roomJson(QStringLiteral("after"), QStringLiteral("A"), {User, "3001"})}));
    QTRY_COMPARE_WITH_TIMEOUT(roomValue(QStringLiteral("during0"), "active"), QVariant(0), Timeout);
    QCOMPARE(roomValue(QStringLiteral("after"), "active").toInt(), 1);
    QCOMPARE(storedMembers(QStringLiteral("during0")).size(), 11);
}

// A full list of 200 rooms: every room and member stored as listed (rows that existed keep their
// join time and member type, members no longer listed turn inactive), no notice stored, every room
// with its avatar; the main thread is asked a few times per page of rooms (the rooms, the members'
// pictures, the avatars' paths), far less than once per room.
void TestImRoomsFriends::fullListStoredRoomByRoom()
{
    constexpr int Rooms = 200;
    constexpr int Members = 20;
    const auto memberOf = [](int room, int m) { return QString::number(600000 + room * 100 + m); };
    // Every profile known, so that the refresh looks nothing up.
    ContactManager *contacts = ContactManager::getInstance();
    for (int r = 0; r < Rooms; ++r)
        for (int m = 0; m < Members; ++m)
            contacts->insertContact(memberOf(r, m), "P" + memberOf(r, m), QStringLiteral("/nonexistent/head.png"),
                                    QString(), "B");
    QTRY_VERIFY_WITH_TIMEOUT(!contacts->contactNeedUpdate(memberOf(Rooms - 1, Members - 1)), Timeout);

    // What the store had: the first room with another name, type and join time, a member under an
    // old name and one the list no longer names.
    const QString first = full(QStringLiteral("batch0"));
    QVERIFY(DataBase::imServiceMucroomRefresh(first, QStringLiteral("Old"), true, 3, QStringLiteral("2026-01-01")));
    QVERIFY(DataBase::imRoomMembersRefresh(first, full(memberOf(0, 1)), QStringLiteral("old name"), true, 0));
    QVERIFY(DataBase::imRoomMembersRefresh(first, full(QStringLiteral("599999")), QStringLiteral("gone"), true, 0));
    const int messages = dbtest::count(QStringLiteral("sms_messages"));

    QList<QJsonObject> list;
    QStringList expectedRooms;
    QStringList expectedMembers {QStringLiteral("%1 %2 599999 gone 0 0").arg(first, full("599999"))};
    for (int r = 0; r < Rooms; ++r) {
        QStringList members;
        for (int m = 0; m < Members; ++m)
            members << (m == 2 ? User : memberOf(r, m));
        const QString room = QStringLiteral("batch%1").arg(r);
        list << roomJson(room, QStringLiteral("Batch %1").arg(r), members, r % 2);
        expectedRooms << QStringLiteral("%1 %2 Batch %3 1 %4 %5")
                             .arg(room, full(room))
                             .arg(r)
                             .arg(r % 2)
                             .arg(r == 0 ? QStringLiteral("2026-01-01") : QString());
        for (const QString &member : members) {
            // The creator is the first member; the row that existed keeps its type (0).
            const int type = member == members.first() ? 1 : 0;
            expectedMembers << QStringLiteral("%1 %2 %3 %3 1 %4").arg(full(room), full(member), member).arg(type);
        }
    }
    expectedRooms.sort();
    expectedMembers.sort();

    LoginFlag::reinstantiate();
    m_events.clear();
    const int jobs = logcapture::count(QStringLiteral("DB_END"));
    m_capture->publishAs(systemJid(), QStringLiteral("s/g/i/%1/r/f").arg(full(User)), roomList(list));
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("rooms"), Timeout * 3);
    QTRY_COMPARE_WITH_TIMEOUT(
        dbtest::scalar("select count(*) from grouptalk where url_id like 'batch%' and pic_path != ''").toInt(), Rooms,
        Timeout);
    QVERIFY(dbtest::flushPosted());
    const int asked = logcapture::count(QStringLiteral("DB_END")) - jobs;
    qInfo() << asked << "main-thread jobs for" << Rooms << "rooms";
    // Rooms go to the main thread a page at a time: fewer jobs than rooms in all.
    QVERIFY2(asked < Rooms / 2, qPrintable(QStringLiteral("%1 main-thread jobs for %2 rooms").arg(asked).arg(Rooms)));

    // Each row as its columns joined by blanks, sorted.
    const auto rows = [](const QString &sql) {
        QStringList lines;
        for (const QSqlRecord &row : DataBase::execQuery(sql)) {
            QStringList values;
            for (int column = 0; column < row.count(); ++column)
                values << row.value(column).toString();
            lines << values.join(QLatin1Char(' '));
        }
        lines.sort();
        return lines;
    };
    QCOMPARE(rows("select url_id, url_full, name, active, type, join_time from grouptalk where url_id like 'batch%'"),
             expectedRooms);
    QCOMPARE(rows("select room_url_full, member_url_full, member_url_id, member_name, active, member_type from "
                  "contact_grouptalk where room_url_full like 'batch%'"),
             expectedMembers);
    QCOMPARE(dbtest::count(QStringLiteral("sms_messages")), messages);
}

namespace {

// Emits an engine status from another thread after delayMs, as the engine's thread does.
void statusLater(int delayMs, int type, bool ok)
{
    QThread *sender = QThread::create([delayMs, type, ok] {
        QThread::msleep(ulong(delayMs));
        emit im()->sendStatus(type, ok);
    });
    QObject::connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    sender->start();
}

} // namespace

// Through the facade: the peer gets the request, the row is stored before the status comes, and
// the call answers with the status.
void TestImRoomsFriends::facadeFriendRequest()
{
    DataBase::execSql("delete from friend_list");
    const QString request = "friendRequest:" + full(User) + ":hi 'x'";
    const int requestsBefore = m_peerEvents.eventCount(request);
    QVERIFY(m_facade->addFriend(User, Peer, QStringLiteral("hi 'x'")));
    QCOMPARE(dbtest::scalar("select accepted from friend_list where id=?", {Peer}).toInt(), 0);
    QCOMPARE(dbtest::scalar("select status from friend_list where id=?", {Peer}).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_peerEvents.eventCount(request), requestsBefore + 1, Timeout);
    QVERIFY(recorded().indexOf("friends") >= 0 && recorded().indexOf("friends") < recorded().indexOf("status 2 1"));
    QVERIFY(m_facade->isFriend(Peer) == false);

    QVERIFY(m_facade->deleteFriend(User, Peer));
    QVERIFY(!dbtest::scalar("select id from friend_list where id=?", {Peer}).isValid());
}

// With no engine answering (signed out), the statuses come from the test.
void TestImRoomsFriends::facadeWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("statusType"); // -1: none
    QTest::addColumn<bool>("statusOk");
    QTest::addColumn<bool>("result");
    QTest::newRow("refused") << "add" << Peer << 2 << false << false;
    QTest::newRow("accepted") << "add" << Peer << 2 << true << true;
    QTest::newRow("status of any command") << "add" << Peer << 0 << true << true;
    QTest::newRow("another command's status") << "add" << Peer << 1 << true << false;
    QTest::newRow("no status") << "add" << Peer << -1 << false << false;
    QTest::newRow("delete") << "delete" << Peer << 1 << true << true;
    QTest::newRow("answer") << "agree" << Peer << 4 << true << true;
    QTest::newRow("short account") << "add"
                                   << "2002" << 2 << true << false;
}

void TestImRoomsFriends::facadeWait()
{
    QFETCH(QString, command);
    QFETCH(QString, to);
    QFETCH(int, statusType);
    QFETCH(bool, statusOk);
    QFETCH(bool, result);
    signOut();
    QSignalSpy requests(im(), &AbstractImSDK::addFriendSignal);
    if (statusType >= 0)
        statusLater(300, statusType, statusOk);
    bool answer = !result;
    if (command == "add")
        answer = m_facade->addFriend(User, to, QStringLiteral("x"));
    else if (command == "delete")
        answer = m_facade->deleteFriend(User, to);
    else
        answer = m_facade->agreeFriend(User, to, QStringLiteral("x"), true);
    QCOMPARE(answer, result);
    if (to.size() < 5)
        QCOMPARE(requests.size(), 0);
    // A status that comes after the call returned reaches nobody.
    QTest::qWait(500);
    signIn();
}

// A second wait started inside the first one's loop: each returns its own result, the outer one
// once the inner one has returned, and a late status touches neither.
void TestImRoomsFriends::overlappingWaits()
{
    signOut();
    bool inner = true;
    bool innerReturned = false;
    bool outerSawInner = false;
    QTimer::singleShot(100, this, [&] {
        statusLater(200, 2, true); // the outer wait's status, while the inner one waits
        statusLater(1200, 1, false);
        inner = m_facade->deleteFriend(User, Peer);
        innerReturned = true;
    });
    const bool outer = m_facade->addFriend(User, Peer, QStringLiteral("x"));
    outerSawInner = innerReturned;
    QVERIFY(outerSawInner);
    QVERIFY(outer);
    QVERIFY(!inner);
    statusLater(0, 2, false);
    statusLater(0, 1, true);
    QTest::qWait(500);
    signIn();
}

void TestImRoomsFriends::addFriendReadFlags()
{
    DataBase::execSql("delete from friend_list");
    m_facade->setAddFriendMessageReadStatus(Peer, true, true);
    m_facade->setAddFriendMessageReadStatus(Peer, true);
    m_facade->setAddFriendMessageReadStatus(Peer, false);
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->bodiesWith(QStringLiteral("unread")).size(), 2, Timeout);
    QCOMPARE(m_capture->bodiesWith(QStringLiteral("unread")).at(0), QJsonObject({{"unread", 0}}));
    QCOMPARE(m_capture->bodiesWith(QStringLiteral("unread")).at(1), QJsonObject({{"unread", 1}}));
}

void TestImRoomsFriends::facadeCreatesRooms()
{
    const QString topic = QStringLiteral("s/g/c/%1/c").arg(systemJid());
    m_facade->createMucRoom(QStringList {"30010", "30020"});
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(recorded().filter("roomStatus").size(), 1, Timeout);
    const QStringList status = recorded().filter("roomStatus").first().split(' ');
    QCOMPARE(status.value(1).size(), 36);
    QCOMPARE(status.value(2), QStringLiteral("Ann、Bo"));
    bool askedWithOwn = false;
    for (const FakeHttpServer::Request &request : m_http.requests())
        askedWithOwn = askedWithOwn || request.queryItem("phones") == "30010,30020," + User;
    QVERIFY(askedWithOwn);

    m_facade->createMucRoom(QStringLiteral("given"), QStringLiteral("Named"), {User, "30010"}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(recorded().filter("roomStatus given Named 1").size(), 1, Timeout);
    // The status is the adapter's own; the request reaches the capture through the broker.
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(topic).size(), 2, Timeout);
    QCOMPARE(m_capture->on(topic).last().bodyObject().value("type").toInt(), 1);
    bool askedAsGiven = false;
    for (const FakeHttpServer::Request &request : m_http.requests())
        askedAsGiven = askedAsGiven || request.queryItem("phones") == User + ",30010";
    QVERIFY(askedAsGiven);
}

// Only the renamed room's row of the conversation list is read again.
void TestImRoomsFriends::renameRefreshesOneConversation()
{
    m_facade->initThis();
    for (const QString &room : {QStringLiteral("rn1"), QStringLiteral("rn2")}) {
        notify(QStringLiteral("c"), roomJson(room, room.toUpper(), {User, "3001"}));
        QTRY_VERIFY_WITH_TIMEOUT(roomValue(room, "active").isValid(), Timeout);
        // Its creation notice is stored by now.
        QTRY_COMPARE_WITH_TIMEOUT(recorded().filter(QStringLiteral("roomCreated %1 ").arg(room)).size(), 1, Timeout);
        SMS_STRUCT sms;
        sms.from = User;
        sms.to = room;
        sms.groupTalk = true;
        sms.type = InstanceMessage::TEXT;
        sms.text = QStringLiteral("{\"message_text\":\"hi\"}");
        sms.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        sms.sendTime = QStringLiteral("2026-01-01 10:00:00");
        QVERIFY(DataBase::insertSendMessage(sms) > 0);
    }
    // The set-up's own conversation refreshes (rooms, notices, messages) have all been posted to the
    // facade, which gathers them for a moment; a switch set to what it is has them done at once, so
    // that a late one cannot touch a row while the spy below listens.
    QCoreApplication::sendPostedEvents();
    const int firstGroup = DataBase::getGroupidByaddress(QStringLiteral("rn1"), false);
    QVERIFY(m_facade->setTopchatorSmsNoteStatus(0, firstGroup, m_facade->getTopchatorStatus(0, firstGroup) ? 1 : 0));
    QCoreApplication::sendPostedEvents();
    SqlQueryModel *list = m_facade->getGourpList();
    list->setQuery("select sms_messages.group_id as groupid, grouptalk.name as name from sms_group, sms_messages, "
                   "grouptalk where sms_group.newest_message=sms_messages.message_id and "
                   "grouptalk.url_id=sms_messages.sms_address order by groupid",
                   [] { });
    QCOMPARE(list->rowCount(), 2);
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    m_facade->updateGroupNmae(QStringLiteral("rn2"), QStringLiteral("it's renamed"));
    QTRY_COMPARE_WITH_TIMEOUT(list->get(1, "name").toString(), QStringLiteral("it's renamed"), Timeout);
    QCOMPARE(list->get(0, "name").toString(), QStringLiteral("RN1"));
    for (const QList<QVariant> &change : changed)
        QCOMPARE(change.at(0).toModelIndex().row(), 1);
}

FD_DATABASE_TEST_MAIN(TestImRoomsFriends)
#include "tst_imroomsfriends.moc"
