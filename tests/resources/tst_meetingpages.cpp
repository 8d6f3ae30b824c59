// The meeting tab's pages in an engine set up as start-up does it, against a meeting server as the
// default profile's: the room lists, a room's details, changing and deleting it, joining by number,
// creating and booking.
#include "../meeting/MeetingTestClient.h"
#include "DatabaseTestSupport.h"
#include "FixedPortLock.h"
#include "ImRoad.h"
#include "KamailioRegistrar.h"
#include "LayoutCheck.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "QueuedSignalSpy.h"
#include "QuickPage.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "instant_message/FRIEND_STRUCT.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"
#include "plugins/ptt/src/pttservice.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace MeetingTestData;
using namespace quickpage;
using Form = MeetingServer::Form;

namespace {
constexpr int kWaitMs = 30000;
const char kUid[] = "8001";
const QString kList = QStringLiteral("req_get_conf_list");
const QString kJoin = QStringLiteral("req_join_conference");
const QString kSubscribe = QStringLiteral("req_sub_conf_events");
const QString kMembers = QStringLiteral("get_member_list");
const QString kHistory = QStringLiteral("req_get_my_conf_history");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

SoftPhoneManager *config()
{
    return SoftPhoneManager::instance();
}

// The value of a field of a posted form (the first of that name).
QString field(const Form &form, const QString &name)
{
    for (const auto &pair : form)
        if (pair.first == name)
            return pair.second;
    return QStringLiteral("<absent>");
}

// Rooms of every kind the lists sort: 7 is the user's own, 8 one the user is in, 9 one the user
// may join, 10 a hidden one.
QJsonArray everyKindOfRoom()
{
    const auto other = [](int id, const char *name, int zone, bool in) {
        return QJsonObject {{"id", id},     {"name", name},     {"call_number", QString::number(id * 1001)},
                            {"zone", zone}, {"ownerId", "8009"}, {"you_are_in", in},
                            {"join_number", QStringLiteral("9000%1").arg(id)}, {"pin", QStringLiteral("p%1").arg(id)}};
    };
    QJsonObject own = conference7();
    own["zone"] = 2;
    own["pin"] = "4321";
    own["conference_real_detail"] = QJsonObject {{"running", true}};
    return QJsonArray {own, other(8, "eight", 2, true), other(9, "nine", 1, false), other(10, "ten", 4, true)};
}

const QStringList kChangedPages {"MeetingTab.qml", "MeetingRoomView.qml", "MeetingDetail.qml"};
} // namespace

class TestMeetingPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // The IM service and a second client, for a meeting's own chat.
    ImRoad m_road {QString::fromLatin1(kUid), QStringLiteral("8002"), QStringLiteral("d")};
    AuthInfo m_account;
    // The SIP registrar, and a phone there playing the meeting server's bridge to the user.
    KamailioRegistrar m_registrar {QStringLiteral("bridge-pw")};
    SipTestPhone m_bridge;
    MeetingServer m_server;
    FakeHttpServer m_probe;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<LanguageManage> m_language;
    std::unique_ptr<QObject> m_host;
    QQuickWindow *m_window = nullptr;
    QList<QQmlError> m_warnings;

    MeetingEngine *engine() const { return MeetingEngine::Instance(); }

    template<typename T = QObject> T *named(const QString &name) const
    {
        return qobject_cast<T *>(findNamed(m_window, name));
    }

    QQuickItem *item(const QString &name) const { return visibleItem(m_window, name); }

    QString text(const QString &name) const
    {
        QObject *object = named(name);
        return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Serves the rooms and waits until the pages' lists were rebuilt from them.
    bool serveRooms(const QJsonArray &rooms)
    {
        m_server.setJson(kList, roomList(rooms));
        QSignalSpy rebuilt(engine(), &MeetingEngine::refreshMeetingList);
        engine()->getMeetingList();
        return rebuilt.wait(kWaitMs);
    }

    bool clickNamed(const QString &name)
    {
        // A button waits, as a user does, while an answer to the previous form is still on its way.
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    target = item(name);
                    return target && target->isVisible() && target->isEnabled();
                },
                kWaitMs))
            return false;
        return click(m_window, target);
    }

    // Puts the text into the field and gives it the focus, as a user who clicked into it and typed.
    void typeInto(const QString &name, const QString &value)
    {
        auto *field = item(name);
        QVERIFY2(field, qPrintable(name));
        field->setProperty("text", QString());
        field->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), kWaitMs);
        typeText(m_window, value);
    }

    void showList(const QString &tabButton)
    {
        QVERIFY(clickNamed(tabButton));
    }

    void closePopups()
    {
        for (const char *name : {"meetingChat", "meetingDetail", "meetingJoinForm", "meetingForm", "confirmDelete",
                                 "meetingRoomView", "confirmHangupAll", "historyDetail", "confirmHistory",
                                 "channelConsole"}) {
            QObject *popup = named(QLatin1String(name));
            if (popup && popup->property("opened").toBool())
                QMetaObject::invokeMethod(popup, "close");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("detailName")) && !item(QStringLiteral("joinNumber"))
                                     && !item(QStringLiteral("roomMembers")),
                                 kWaitMs);
    }

    // Enters room 7 from the created list, as its owner unless changed, and waits for the first
    // member page; the room's next conference call is answered by itself only with keepArmed.
    void enterRoom(const std::function<void(QJsonObject &)> &change = {}, bool keepArmed = false)
    {
        QJsonObject room = conference7();
        if (change)
            change(room);
        QJsonArray rooms = everyKindOfRoom();
        rooms[0] = room;
        QVERIFY(serveRooms(rooms));
        m_server.setJson(kSubscribe, json(QJsonObject {{"result", "success"}, {"conference", room}}));
        QJsonObject page = room;
        page["result"] = "success";
        page["members_page_info"] = QJsonObject {{"total", 25}, {"pages", 2}};
        m_server.setJson(kMembers, json(page));
        for (const char *endpoint : {"call_member", "command_member", "mute_member", "delete_member", "addmember",
                                     "trans_conf_owner", "hangup_member", "req_answer_member_speek",
                                     "req_member_request_speek"})
            m_server.setJson(QLatin1String(endpoint), json(QJsonObject {{"result", "success"}}));
        const int pages = m_server.requestCount(kMembers);
        showList(QStringLiteral("meetingListCreated"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("createdMeetings_7"))), kWaitMs);
        QVERIFY(click(m_window, qobject_cast<QQuickItem *>(findNamed(row, QStringLiteral("roomJoin")))));
        QVERIFY(m_server.waitForRequests(kMembers, pages + 1));
        QCOMPARE(field(m_server.form(kMembers), QStringLiteral("page")), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("member_72")), kWaitMs);
        if (!keepArmed)
            engine()->setMeetingAutoAnswer(QStringLiteral("0"));
    }

    // The subtitle lines as shown; each is plain text.
    QStringList subtitleTexts() const
    {
        QStringList texts;
        auto *list = named<QQuickItem>(QStringLiteral("roomSubtitles"));
        QQuickItem *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        QList<QQuickItem *> rows = content ? content->childItems() : QList<QQuickItem *>();
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        for (QQuickItem *row : qAsConst(rows)) {
            if (row->objectName() != QLatin1String("subtitleLine"))
                continue;
            if (row->property("textFormat").toInt() != Qt::PlainText)
                texts << QStringLiteral("<not plain>");
            texts << row->property("text").toString();
        }
        return texts;
    }

    // Clicks the named button of a member's row.
    bool clickInRow(const QString &row, const QString &button)
    {
        QQuickItem *found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = item(row)) != nullptr; }, kWaitMs))
            return false;
        return click(m_window, qobject_cast<QQuickItem *>(findNamed(found, button)));
    }

    // Opens the form of the mode by its button and types the name and the members.
    void fillForm(const QString &button, const QString &name, const QString &members)
    {
        QVERIFY(clickNamed(button));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("formName")), kWaitMs);
        typeInto(QStringLiteral("formMembers"), members);
        typeInto(QStringLiteral("formName"), name);
    }

    static QStringList postedMembers(const Form &form)
    {
        const QJsonArray members
            = QJsonDocument::fromJson(QByteArray::fromBase64(field(form, QStringLiteral("members")).toLatin1())).array();
        QStringList numbers;
        for (const QJsonValue &member : members) {
            const QJsonObject object = member.toObject();
            numbers << object.value(QStringLiteral("number")).toString();
            if (object.value(QStringLiteral("name")).toString() != numbers.last())
                numbers.last() += QStringLiteral("<name differs>");
        }
        return numbers;
    }

    // The IM service's order to create the room, as the user's client sent it; empty when none.
    QJsonObject roomCommand(const QString &room) const
    {
        for (const Publication &command : m_road.roomCommands(QStringLiteral("c")))
            if (command.bodyObject().value("jid").toString() == m_road.jid(room))
                return command.bodyObject();
        return {};
    }

    // The history of the last 30 days: 12 without recordings, 13 with two.
    bool showHistory()
    {
        QJsonObject bare {{"id", 12}, {"name", "twelve"}, {"last_running_time", "2026-12-01 10:00:00"}};
        QJsonObject recorded {{"id", 13}, {"name", "thirteen"}, {"join_number", "90013"}};
        recorded["meeting_record_arr"] = QJsonArray {
            QJsonObject {{"record_id", 42}, {"record_start", "s1"}, {"record_end", "e1"}, {"record_uuid", "u1"}},
            QJsonObject {{"record_id", 43}, {"record_start", "s2"}, {"record_end", "e2"}, {"record_uuid", "u2"}}};
        recorded["members"] = QJsonArray {QJsonObject {{"id", 1}, {"number", "8002"}, {"name", "<b>Bo</b>"}}};
        m_server.setJson(kHistory, roomList(QJsonArray {bare, recorded}));
        for (const char *endpoint : {"shielding_conf", "shielding_conf_record"})
            m_server.setJson(QLatin1String(endpoint), json(QJsonObject {{"result", "success"}}));
        const int before = m_server.requestCount(kHistory);
        QSignalSpy rebuilt(engine(), &MeetingEngine::historyMeetingModelChanged);
        if (!clickNamed(QStringLiteral("meetingListAll")) || !clickNamed(QStringLiteral("meetingListHistory"))
            || !m_server.waitForRequests(kHistory, before + 1)
            || !(rebuilt.count() > 0 || rebuilt.wait(kWaitMs)))
            return false;
        return QTest::qWaitFor([this] { return item(QStringLiteral("history_13")) != nullptr; }, kWaitMs);
    }

    // What the user cannot read on the window as it stands once drawn: texts cut short and items
    // past its edge. Names, numbers and subtitle lines come from outside and may be any length:
    // their rows elide them by design.
    QString unreadable()
    {
        QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        if (!drawn.wait(kWaitMs))
            return QStringLiteral("the window was not drawn");
        static const QStringList elidedByDesign {"roomName", "roomNumber", "meetingName", "subtitleLine"};
        const layoutcheck::Findings found = layoutcheck::check(
            m_window, [](const QQuickItem *item) { return elidedByDesign.contains(item->objectName()); });
        return found.empty() ? QString() : found.toString();
    }

    // Waits until the window has the size, as a user's window manager gives it.
    bool resizeWindow(const QSize &size)
    {
        m_window->resize(size);
        return QTest::qWaitFor(
            [&] {
                return m_window->size() == size && item(QStringLiteral("meetingPane"))
                    && item(QStringLiteral("meetingPane"))->width() == size.width();
            },
            kWaitMs);
    }

    // An IM room the user is a member of, made by the service when first asked for, for a
    // meeting's chat.
    QString memberChatRoom()
    {
        const QString room = QStringLiteral("0a5c1d2e-3f40-4b51-8c62-7d8e9fa0b1c2");
        QObject *facade = named(QStringLiteral("instanceMessage"));
        const auto member = [&] {
            bool in = false;
            QMetaObject::invokeMethod(facade, "exist_in_message_room", Q_RETURN_ARG(bool, in), Q_ARG(bool, true),
                                      Q_ARG(QString, room));
            return in;
        };
        if (!member())
            m_road.notifyRoom(QStringLiteral("c"), m_road.user, room, QStringLiteral("seven"),
                              {m_road.user, m_road.peerId}, 1);
        return QTest::qWaitFor(member, kWaitMs) ? room : QString();
    }

    // The push-to-talk tab in a window of its own, as the main page's plug-in tab loads it.
    std::unique_ptr<QObject> pttPage()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                          "Window { width: 600; height: 400; visible: true\n"
                          "  Loader { objectName: \"pttLoader\"; anchors.fill: parent\n"
                          "           source: \"qrc:/qml/plugins/ptt/qml/pc/index.qml\" } }",
                          QUrl(QStringLiteral("qrc:/pttpage_host.qml")));
        std::unique_ptr<QObject> host(component.create());
        if (!host)
            qWarning() << component.errorString();
        return host;
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        QVERIFY(config()->withMeeting());
        QVERIFY(startServer(m_server));
        QVERIFY(m_registrar.start());
        QVariantMap profile = profiletest::registrarProfile(m_registrar);
        profile.insert(profiletest::meetingServerProfile(m_server.port()));
        QVERIFY(profiletest::setDefaultProfile(profile));
        AcccConfig account;
        PhoneSettings::instance()->getDefaultServerSettings(account);
        QCOMPARE(UrlManager::getInstance()->getConferenceLogin(), m_server.baseUrl());
        QVERIFY(m_road.startInTest());
        // As a sign-in leaves the session: full room and member ids end with the IM domain.
        m_account.setUserid(QString::fromLatin1(kUid));
        m_account.setDomain(m_road.domain);
        AppState::instace()->setAuthInfo(&m_account);
        // The network rating probes this server.
        QVERIFY(m_probe.start());
        config()->setDefaultAddress(m_probe.url(QStringLiteral("/")).toString());

        // As start-up does it.
        SoftPhoneManager::registerqmlType();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { m_warnings << w; });
        m_language = std::make_unique<LanguageManage>();
        const QmlBoundary::Switches switches {config()->withMeeting(), config()->withPtt()};
        QmlBoundary::Objects objects {m_engine.get(), QCoreApplication::instance(), m_language.get()};
        QmlBoundary::setUpBeforeLoad(objects, switches);

        QQmlComponent host(m_engine.get());
        host.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                     "import com.korvane.softphone 1.0\n"
                     "Window { width: 1100; height: 800; visible: true\n"
                     "  PhoneCall { id: pc; objectName: \"callControl\" }\n"
                     "  InstanceMessage { id: im; objectName: \"instanceMessage\" }\n"
                     "  NetworkQuality { id: nq; objectName: \"networkQuality\" }\n"
                     "  MeetingTab { objectName: \"meetingPane\"; anchors.fill: parent; instanceMessage: im;\n"
                     "               networkQuality: nq; messageFormat: fmt; phoneCall: pc }\n"
                     "  MessageFormat { id: fmt; objectName: \"__msgfmt\" } }",
                     QUrl(QStringLiteral("qrc:/meetingpages_host.qml")));
        m_host.reset(host.create());
        QVERIFY2(m_host, qPrintable(host.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_host.get());
        QVERIFY(m_window);
        // As the sign-in does: the facade's lists for this user.
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("instanceMessage")), "initThis"));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // The SIP adapter signed in at the registrar as the user; an IM host of six characters counts
        // as none, so the IM road's sign-in stays as it is.
        AbstractSoftphoneSDK *sip = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
        QVERIFY(sip->thread() != QThread::currentThread());
        account.im.serverAddr = QStringLiteral("abcdef");
        KorvanePhoneSDK::instace()->setAccStore(account);
        QueuedSignalSpy sipStatus(sip, &AbstractSoftphoneSDK::registerSipStatus);
        profiletest::registerAdapterAt(m_registrar, QString::fromLatin1(kUid));
        QTRY_VERIFY_WITH_TIMEOUT(!sipStatus.isEmpty() && sipStatus.last().value(0).toBool(), kWaitMs);
        QVERIFY(m_bridge.joinRegistrar(QStringLiteral("7007"), m_registrar, kWaitMs));

        // Signed in: the meeting client registers with the profile's meeting server.
        m_server.grantToken(QStringLiteral("t1"));
        m_server.setJson(kList, roomList(everyKindOfRoom()));
        QSignalSpy rebuilt(engine(), &MeetingEngine::refreshMeetingList);
        engine()->registerMeeting(UrlManager::getInstance()->getConferenceLogin(), QString::fromLatin1(kUid),
                                  QStringLiteral("pw"), QStringLiteral("example.org"));
        QVERIFY(rebuilt.wait(kWaitMs));
    }

    void init()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        closePopups();
        named(QStringLiteral("meetingPane"))->setProperty("said", QString());
        m_server.clearRequests();
        QStringList said;
        for (const QQmlError &warning : qAsConst(m_warnings))
            said << warning.toString();
        m_warnings.clear();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        engine()->unRegisterMeeting();
        m_engine.reset();
        m_road.stop();
        m_bridge.lib.reset();
        logcapture::uninstall();
    }

    void loadedWithoutWarnings()
    {
        QStringList said;
        for (const QQmlError &warning : qAsConst(m_warnings))
            said << warning.toString();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }

    // Each room in its list; the hidden room only in the whole list.
    void roomsInTheirLists_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("rooms");
        QTest::newRow("all") << "meetingListAll" << "meetings" << QList<int> {7, 8, 9, 10};
        QTest::newRow("created") << "meetingListCreated" << "createdMeetings" << QList<int> {7};
        QTest::newRow("joined") << "meetingListJoined" << "joinedMeetings" << QList<int> {8};
        QTest::newRow("can join") << "meetingListCanJoin" << "canJoinMeetings" << QList<int> {9};
    }

    void roomsInTheirLists()
    {
        QFETCH(QString, tab);
        QFETCH(QString, list);
        QFETCH(QList<int>, rooms);
        QVERIFY(serveRooms(everyKindOfRoom()));
        showList(tab);
        QTRY_COMPARE_WITH_TIMEOUT(named(list)->property("count").toInt(), rooms.size(), kWaitMs);
        const QString rowPrefix = list == QLatin1String("meetings") ? QStringLiteral("meeting_") : list + "_";
        for (int id : rooms)
            QTRY_VERIFY2(item(rowPrefix + QString::number(id)), qPrintable(rowPrefix + QString::number(id)));
    }

    // A row says its name, number, state and counts in words, one member as one.
    void rowInWords()
    {
        QVERIFY(serveRooms(everyKindOfRoom()));
        showList(QStringLiteral("meetingListCreated"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("createdMeetings_7"))), kWaitMs);
        const auto label = [row](const char *name) { return findNamed(row, QLatin1String(name))->property("text"); };
        QCOMPARE(label("roomName").toString(), QStringLiteral("seven"));
        QCOMPARE(label("roomState").toString(), QCoreApplication::translate("MeetingWords", "进行中"));
        // Members 71 and 73 are busy.
        QCOMPARE(label("roomCounts").toString(),
                 QCoreApplication::translate("MeetingRoomList", "在线 %1 / 成员 %n", "", 3).arg(2));

        // In English, as many members as there are: one is "1 member", and its role "Member".
        const QString language = m_language->languageType();
        m_language->setLanguageType(QStringLiteral("en_US"));
        m_engine->retranslate();
        const auto counts = [this] {
            QQuickItem *shown = item(QStringLiteral("createdMeetings_7"));
            return shown ? findNamed(shown, QStringLiteral("roomCounts"))->property("text").toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(counts(), QStringLiteral("2 online / 3 members"), kWaitMs);
        QJsonArray rooms = everyKindOfRoom();
        QJsonObject alone = rooms[0].toObject();
        alone["members"] = QJsonArray {alone["members"].toArray().first()};
        rooms[0] = alone;
        QVERIFY(serveRooms(rooms));
        QTRY_COMPARE_WITH_TIMEOUT(counts(), QStringLiteral("1 online / 1 member"), kWaitMs);
        QCOMPARE(QCoreApplication::translate("MeetingWords", "成员"), QStringLiteral("Member"));
        // The sources again (no Chinese translation is installed).
        m_language->setLanguageType(language.isEmpty() ? QStringLiteral("zh_CN") : language);
        m_engine->retranslate();
    }

    // The creator's room: details, copied, changed and, once confirmed, deleted.
    void ownRoomDetail()
    {
        QVERIFY(serveRooms(everyKindOfRoom()));
        showList(QStringLiteral("meetingListCreated"));
        QVERIFY(clickNamed(QStringLiteral("createdMeetings_7")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailName")), QStringLiteral("seven"), kWaitMs);
        QCOMPARE(text(QStringLiteral("detailNumber")), QStringLiteral("90007"));
        QCOMPARE(text(QStringLiteral("detailPin")), QStringLiteral("4321"));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailMembers"))->property("count").toInt(), 3, kWaitMs);

        // The dialog still moving in, or its footer not yet laid out, on a slow machine would take
        // the click elsewhere: the button is clicked once it stands still.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("meetingDetail"))->property("opened").toBool(), kWaitMs);
        QGuiApplication::clipboard()->clear();
        QVERIFY(clickInView(m_window, item(QStringLiteral("detailCopy")), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->text().isEmpty(), kWaitMs);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("seven")) && copied.contains(QStringLiteral("90007"))
                     && copied.contains(QStringLiteral("4321")),
                 qPrintable(copied));

        // Changing: the form comes filled; the new name reaches the server with the room's id.
        m_server.setJson(QStringLiteral("req_modify_conf"), roomList(everyKindOfRoom()));
        QVERIFY(clickNamed(QStringLiteral("detailModify")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formName")), QStringLiteral("seven"), kWaitMs);
        typeInto(QStringLiteral("formName"), QStringLiteral("seven & more"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_modify_conf"), 1));
        const Form modified = m_server.form(QStringLiteral("req_modify_conf"));
        QCOMPARE(field(modified, QStringLiteral("id")), QStringLiteral("7"));
        QCOMPARE(field(modified, QStringLiteral("pin")), QStringLiteral("4321"));

        // Deleting: the question names the room; Escape (No) sends nothing, Yes deletes.
        QVERIFY(clickNamed(QStringLiteral("createdMeetings_7")));
        QVERIFY(clickNamed(QStringLiteral("detailDelete")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("confirmText")), kWaitMs);
        QVERIFY(text(QStringLiteral("confirmText")).contains(QStringLiteral("seven")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("confirmNo"))->hasActiveFocus(), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("confirmText")), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("detailDelete")));
        m_server.setJson(QStringLiteral("req_delete_conf"), roomList(QJsonArray()));
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_delete_conf"), 1));
        QCOMPARE(m_server.requestCount(QStringLiteral("req_delete_conf")), 1);
        QCOMPARE(field(m_server.form(QStringLiteral("req_delete_conf")), QStringLiteral("id")), QStringLiteral("7"));
    }

    // Changing and deleting an own room and joining by number, each answered by the web server's
    // 404 page instead of the service: each says it failed, and the status.
    void webServerRefusalsSaid()
    {
        QVERIFY(serveRooms(everyKindOfRoom()));
        const QString status = QStringLiteral("HTTP 404 Not Found");
        const FakeHttpServer::Reply notFound = FakeHttpServer::Reply::withStatus(404, "not found");
        m_server.setReply(QStringLiteral("req_modify_conf"), notFound);
        m_server.setReply(QStringLiteral("req_delete_conf"), notFound);
        m_server.setReply(kJoin, notFound);
        const auto restore = qScopeGuard([this] {
            for (const QString &endpoint :
                 {QStringLiteral("req_modify_conf"), QStringLiteral("req_delete_conf"), kJoin})
                m_server.setJson(endpoint, json(QJsonObject {{"result", "success"}}));
        });
        showList(QStringLiteral("meetingListCreated"));
        QVERIFY(clickNamed(QStringLiteral("createdMeetings_7")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailName")), QStringLiteral("seven"), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("detailModify")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formName")), QStringLiteral("seven"), kWaitMs);
        typeInto(QStringLiteral("formName"), QStringLiteral("seven & more"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_modify_conf"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "修改会议失败：%1").arg(status), kWaitMs);
        // Said too in the details, still open in front of the tab.
        QVERIFY(named(QStringLiteral("meetingDetail"))->property("opened").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailSaid")),
                                  QCoreApplication::translate("MeetingDetail", "修改会议失败：%1").arg(status),
                                  kWaitMs);

        QVERIFY(clickNamed(QStringLiteral("detailDelete")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("confirmText")), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_delete_conf"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "删除会议失败：%1").arg(status), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailSaid")),
                                  QCoreApplication::translate("MeetingDetail", "删除会议失败：%1").arg(status),
                                  kWaitMs);
        QVERIFY(named(QStringLiteral("meetingDetail"))->property("opened").toBool());
        QVERIFY(item(QStringLiteral("createdMeetings_7")));
        QMetaObject::invokeMethod(named(QStringLiteral("meetingDetail")), "close");

        QVERIFY(clickNamed(QStringLiteral("meetingJoinByNumber")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("joinNumber")), kWaitMs);
        typeInto(QStringLiteral("joinNumber"), QStringLiteral("90007"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("joinSaid")),
                                  QCoreApplication::translate("MeetingJoinForm", "加入会议失败：%1").arg(status),
                                  kWaitMs);
    }

    // Another's room: details, no change, no deletion.
    void othersRoomDetail()
    {
        QVERIFY(serveRooms(everyKindOfRoom()));
        showList(QStringLiteral("meetingListJoined"));
        QVERIFY(clickNamed(QStringLiteral("joinedMeetings_8")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailName")), QStringLiteral("eight"), kWaitMs);
        QVERIFY(item(QStringLiteral("detailCopy")));
        QVERIFY(!item(QStringLiteral("detailModify")));
        QVERIFY(!item(QStringLiteral("detailDelete")));
    }

    // Joining by number: refusals in words; a password asked for is typed and the join repeated,
    // then the room is made current and its call will be answered without ringing.
    void joinByNumber_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("no such number") << 3001 << "会议号错误：没有这个会议";
        QTest::newRow("wrong password") << 4002 << "会议密码错误";
        QTest::newRow("other failure") << 1500 << "网络错误，加入会议失败";
        QTest::newRow("password asked for") << 4001 << "该会议需要密码，请输入密码";
    }

    void joinByNumber()
    {
        QFETCH(int, code);
        QFETCH(QString, said);
        QVERIFY(serveRooms(everyKindOfRoom()));
        m_server.setJson(kJoin, json(QJsonObject {{"result", "failed"}, {"code", code}}));
        QVERIFY(clickNamed(QStringLiteral("meetingJoinByNumber")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("joinNumber")), kWaitMs);
        typeInto(QStringLiteral("joinNumber"), QStringLiteral("90007"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("joinSaid")),
                                  QCoreApplication::translate("MeetingWords", said.toUtf8()), kWaitMs);
        QCOMPARE(m_server.requestCount(kJoin), 1);
        const Form first = m_server.form(kJoin);
        QCOMPARE(field(first, QStringLiteral("join_number")), QStringLiteral("90007"));
        QCOMPARE(field(first, QStringLiteral("pin")), QString());
        QCOMPARE(field(first, QStringLiteral("name")), QString::fromLatin1(kUid));
        QCOMPARE(field(first, QStringLiteral("number")), QString::fromLatin1(kUid));
        QCOMPARE(field(first, QStringLiteral("default_muted")), QStringLiteral("false"));
        if (code != 4001)
            return;

        // The password field has the focus; Enter joins again with it.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("joinPassword"))->hasActiveFocus(), kWaitMs);
        m_server.setJson(kJoin, json(QJsonObject {{"result", "success"}}));
        QJsonObject subscribed {{"result", "success"}, {"conference", conference7()}};
        m_server.setJson(kSubscribe, json(subscribed));
        const int lists = m_server.requestCount(kList);
        typeText(m_window, QStringLiteral("pw7"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(kJoin, 2));
        QCOMPARE(field(m_server.form(kJoin), QStringLiteral("pin")), QStringLiteral("pw7"));
        QVERIFY(m_server.waitForRequests(kList, lists + 1));
        QVERIFY(m_server.waitForRequests(kSubscribe, 1));
        QCOMPARE(field(m_server.form(kSubscribe), QStringLiteral("conf_id")), QStringLiteral("7"));
        QCOMPARE(engine()->getMeetingAutoAnswer(), QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "已进入会议"), kWaitMs);
        engine()->setMeetingAutoAnswer(QStringLiteral("0"));
    }

    // Joining a listed room: its call will be answered without ringing; a refused switch is said.
    void joinFromTheList_data()
    {
        QTest::addColumn<bool>("switched");
        QTest::newRow("switched") << true;
        QTest::newRow("refused") << false;
    }

    void joinFromTheList()
    {
        QFETCH(bool, switched);
        QVERIFY(serveRooms(everyKindOfRoom()));
        m_server.setJson(kSubscribe, switched ? json(QJsonObject {{"result", "success"}, {"conference", conference7()}})
                                              : json(QJsonObject {{"result", "failed"}, {"code", 9}}));
        showList(QStringLiteral("meetingListCreated"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("createdMeetings_7"))), kWaitMs);
        QVERIFY(click(m_window, qobject_cast<QQuickItem *>(findNamed(row, QStringLiteral("roomJoin")))));
        QVERIFY(m_server.waitForRequests(kSubscribe, 1));
        QCOMPARE(field(m_server.form(kSubscribe), QStringLiteral("conf_id")), QStringLiteral("7"));
        QCOMPARE(engine()->getMeetingAutoAnswer(), QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", switched ? "已进入会议" : "进入会议失败"),
                                  kWaitMs);
        engine()->setMeetingAutoAnswer(QStringLiteral("0"));
    }

    // In a meeting: the member count and pages as the server gives them, page 2 asked for.
    void memberPages()
    {
        enterRoom();
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomPage")),
                                  QCoreApplication::translate("MeetingRoomView", "第 %1 / %2 页").arg(1).arg(2),
                                  kWaitMs);
        QVERIFY(text(QStringLiteral("roomCount")).contains(QStringLiteral("25")));
        QVERIFY(!item(QStringLiteral("roomPrevious"))->isEnabled());
        const int pages = m_server.requestCount(kMembers);
        QVERIFY(clickNamed(QStringLiteral("roomNext")));
        QVERIFY(m_server.waitForRequests(kMembers, pages + 1));
        QCOMPARE(field(m_server.form(kMembers), QStringLiteral("page")), QStringLiteral("2"));
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("roomNext"))->isEnabled(), kWaitMs);
        // The rows in words: member 73 is being called.
        const QString calling = findNamed(item(QStringLiteral("member_73")), QStringLiteral("memberText"))
                                    ->property("text").toString();
        QVERIFY2(calling.contains(QCoreApplication::translate("MeetingWords", "正在呼叫")), qPrintable(calling));
    }

    // What the host does to a member reaches the meeting server.
    void memberActions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("call") << "memberCall" << "call_member" << "id" << "72";
        QTest::newRow("hang up") << "memberHangup" << "command_member" << "command" << "hup";
        QTest::newRow("mute") << "memberMute" << "mute_member" << "mute" << "1";
        QTest::newRow("remove") << "memberRemove" << "delete_member" << "id" << "72";
        QTest::newRow("hand over") << "memberOwner" << "trans_conf_owner" << "member_id" << "72";
    }

    void memberActions()
    {
        QFETCH(QString, button);
        QFETCH(QString, endpoint);
        QFETCH(QString, name);
        QFETCH(QString, value);
        enterRoom();
        QVERIFY(clickInRow(QStringLiteral("member_72"), button));
        QVERIFY(m_server.waitForRequests(endpoint, 1));
        const Form form = m_server.form(endpoint);
        QCOMPARE(field(form, name), value);
        QCOMPARE(field(form, QStringLiteral("conf_id")), QStringLiteral("7"));
    }

    // Adding by number calls the new member at once; hanging up all asks first.
    void addAndHangUpAll()
    {
        enterRoom();
        typeInto(QStringLiteral("roomAddNumber"), QStringLiteral("8004"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("addmember"), 1));
        const Form added = m_server.form(QStringLiteral("addmember"));
        QCOMPARE(field(added, QStringLiteral("number")), QStringLiteral("8004"));
        QCOMPARE(field(added, QStringLiteral("call_now")), QStringLiteral("true"));

        QVERIFY(clickNamed(QStringLiteral("roomHangupAll")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("confirmText")), kWaitMs);
        QVERIFY(text(QStringLiteral("confirmText")).contains(QStringLiteral("seven")));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("confirmText")), kWaitMs);
        QCOMPARE(m_server.requestCount(QStringLiteral("hangup_member")), 0);
        QVERIFY(clickNamed(QStringLiteral("roomHangupAll")));
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("hangup_member"), 1));
    }

    // The host tells the server how many members the canvas lays out when that number changes.
    void canvasFollowsTheOnlineCount()
    {
        enterRoom();
        m_server.setJson(QStringLiteral("req_modify_conf_canvas"), json(QJsonObject {{"result", "success"}}));
        QCOMPARE(m_server.requestCount(QStringLiteral("req_modify_conf_canvas")), 0);
        QJsonObject page = conference7();
        QJsonArray members = page["members"].toArray();
        QJsonObject joined = members[1].toObject();
        joined["busy"] = true;
        joined["status"] = 5;
        members[1] = joined;
        page["members"] = members;
        page["result"] = "success";
        m_server.setJson(kMembers, json(page));
        // A member notice makes the client read the members again.
        m_server.pushFrame(R"({"type":"NOTICE","code":4})");
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_modify_conf_canvas"), 1));
        const Form form = m_server.form(QStringLiteral("req_modify_conf_canvas"));
        QCOMPARE(field(form, QStringLiteral("conf_id")), QStringLiteral("7"));
        QCOMPARE(field(form, QStringLiteral("member_count")), QStringLiteral("3"));
    }

    // The host's mute notice tells the user.
    void mutedNotice()
    {
        enterRoom();
        QVERIFY(!item(QStringLiteral("roomMuted")));
        m_server.pushFrame(R"({"type":"NOTICE","code":5,"mute":1,"member_id":71,"conf_id":7,"muted_by":"8002"})");
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("roomMuted")), kWaitMs);
    }

    // A pending request in the member list shows to the host, who accepts it.
    void speakingRequestAccepted()
    {
        enterRoom();
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("request_73")), kWaitMs);
        QVERIFY(clickInRow(QStringLiteral("request_73"), QStringLiteral("requestAccept")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_answer_member_speek"), 1));
        const Form form = m_server.form(QStringLiteral("req_answer_member_speek"));
        QCOMPARE(field(form, QStringLiteral("id")), QStringLiteral("73"));
        QCOMPARE(field(form, QStringLiteral("index")), QStringLiteral("4"));
        QCOMPARE(field(form, QStringLiteral("status")), QStringLiteral("1"));
    }

    // A member who is not the host asks to speak, and sees no host controls; the request said as
    // asked once the server took it, and as failed, with why, when the server answered 404.
    void memberAsksToSpeak()
    {
        enterRoom([](QJsonObject &room) {
            QJsonArray members = room["members"].toArray();
            QJsonObject self = members[0].toObject();
            self["role"] = 3;
            members[0] = self;
            room["members"] = members;
        });
        QVERIFY(!findNamed(item(QStringLiteral("member_72")), QStringLiteral("memberCall"))->property("visible").toBool());
        QVERIFY(!item(QStringLiteral("request_73")));
        QVERIFY(clickNamed(QStringLiteral("roomAskToSpeak")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_member_request_speek"), 1));
        QCOMPARE(field(m_server.form(QStringLiteral("req_member_request_speek")), QStringLiteral("id")),
                 QStringLiteral("71"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")),
                                  QCoreApplication::translate("MeetingRoomView", "已申请发言"), kWaitMs);

        m_server.setReply(QStringLiteral("req_member_request_speek"), MeetingServer::Reply::withStatus(404, "none"));
        QVERIFY(clickNamed(QStringLiteral("roomAskToSpeak")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_member_request_speek"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")),
                                  QCoreApplication::translate("MeetingRoomView", "申请发言失败：%1")
                                      .arg(QStringLiteral("HTTP 404 Not Found")),
                                  kWaitMs);
    }

    // Shown, the history asks for the last 30 days.
    void historyOfThirtyDays()
    {
        QVERIFY(showHistory());
        const Form form = m_server.form(kHistory);
        const QDateTime start = QDateTime::fromString(field(form, QStringLiteral("withStartT")), kTimeFormat);
        const QDateTime end = QDateTime::fromString(field(form, QStringLiteral("withEndT")), kTimeFormat);
        QVERIFY2(start.isValid() && end.isValid(), qPrintable(field(form, QStringLiteral("withStartT"))));
        QCOMPARE(start.secsTo(end), qint64(30) * 24 * 3600);
        QVERIFY(qAbs(end.secsTo(QDateTime::currentDateTime())) < 600);
        QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("historyCount")).contains(QStringLiteral("2")), kWaitMs);
    }

    // A meeting without recordings goes by its id through "shielding_conf"; then the history is
    // read again.
    void historyMeetingRemoved()
    {
        QVERIFY(showHistory());
        const int before = m_server.requestCount(kHistory);
        QVERIFY(clickInRow(QStringLiteral("history_12"), QStringLiteral("historyRemove")));
        QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("confirmText")).contains(QStringLiteral("twelve")), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("shielding_conf"), 1));
        QCOMPARE(field(m_server.form(QStringLiteral("shielding_conf")), QStringLiteral("conf_id")), QStringLiteral("12"));
        QVERIFY(m_server.waitForRequests(kHistory, before + 1));
        QCOMPARE(m_server.requestCount(QStringLiteral("shielding_conf_record")), 0);
    }

    // A past meeting's details: members as plain text, recordings, who took part in a run, a
    // recording removed; the run's members are let go on closing.
    void historyDetail()
    {
        QVERIFY(showHistory());
        QVERIFY(clickNamed(QStringLiteral("history_13")));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("historyRecordings"))->property("count").toInt(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("historyDetailMembers"))->property("count").toInt(), 1, kWaitMs);
        m_server.setJson(QStringLiteral("req_get_history_conf_members"),
                         json(QJsonObject {{"result", "success"},
                                           {"members", QJsonArray {QJsonObject {{"id", 5}, {"number", "8005"}},
                                                                   QJsonObject {{"id", 6}, {"number", "8006"}}}}}));
        QVERIFY(clickInRow(QStringLiteral("recording_43"), QStringLiteral("recordingMembers")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_get_history_conf_members"), 1));
        const Form asked = m_server.form(QStringLiteral("req_get_history_conf_members"));
        QCOMPARE(field(asked, QStringLiteral("confId")), QStringLiteral("13"));
        QCOMPARE(field(asked, QStringLiteral("confUuid")), QStringLiteral("u2"));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("historyRunMembers"))->property("count").toInt(), 2, kWaitMs);

        QVERIFY(clickInRow(QStringLiteral("recording_42"), QStringLiteral("recordingRemove")));
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("shielding_conf_record"), 1));
        QCOMPARE(field(m_server.form(QStringLiteral("shielding_conf_record")), QStringLiteral("recordIds")),
                 QStringLiteral("42"));
        QCOMPARE(m_server.requestCount(QStringLiteral("shielding_conf")), 0);

        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("historyRecordings")), kWaitMs);
        QCOMPARE(engine()->getHistortMemberDetailModel2()->rowCount(), 0);
    }

    // Everything goes after one question.
    void historyRemovedAll()
    {
        QVERIFY(showHistory());
        QVERIFY(clickNamed(QStringLiteral("historyRemoveAll")));
        QTRY_VERIFY_WITH_TIMEOUT(
            item(QStringLiteral("confirmNo")) && item(QStringLiteral("confirmNo"))->hasActiveFocus(), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("confirmYes")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("shielding_conf"), 1));
        QCOMPARE(field(m_server.form(QStringLiteral("shielding_conf")), QStringLiteral("conf_id")), QStringLiteral("12,13"));
    }

    // Subtitles: a sent line goes as Base64url; lines read back and live lines show as plain text,
    // a line that is no Base64url UTF-8 as the fallback.
    void subtitles()
    {
        const auto base64url = [](const QString &text) {
            return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
        };
        m_server.setJson(QStringLiteral("req_send_chat_subtitle"), json(QJsonObject {{"code", "00000"}}));
        const QJsonArray lines {
            QJsonObject {{"text", base64url(QStringLiteral("<img src=x>"))}, {"number", "8002"}, {"member_id", 72}},
            QJsonObject {{"text", base64url(QStringLiteral("grüße"))}, {"number", "8003"}, {"member_id", 73}},
            QJsonObject {{"text", "not*base64"}, {"number", "8002"}, {"member_id", 72}},
            QJsonObject {{"text", QString::fromLatin1(QByteArray("\xc3\x28").toBase64(QByteArray::Base64UrlEncoding))},
                         {"number", "8002"},
                         {"member_id", 72}}};
        m_server.setJson(QStringLiteral("req_get_chat_subtitle"),
                         json(QJsonObject {{"code", "00000"}, {"result", QJsonObject {{"chat_records", lines}}}}));
        enterRoom();
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_get_chat_subtitle"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("roomSubtitles"))->property("count").toInt(), 4, kWaitMs);
        const QString unreadable = QCoreApplication::translate("MeetingRoomView", "无法识别的字幕");
        QTRY_COMPARE_WITH_TIMEOUT(subtitleTexts(),
                                  (QStringList {"name 72：<img src=x>", "name 73：grüße", "name 72：" + unreadable,
                                                "name 72：" + unreadable}),
                                  kWaitMs);

        // Sent: the URL-safe alphabet, the padding kept.
        auto *input = item(QStringLiteral("roomSubtitleInput"));
        input->setProperty("text", QStringLiteral("??>"));
        input->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_send_chat_subtitle"), 1));
        const Form sent = m_server.form(QStringLiteral("req_send_chat_subtitle"));
        QCOMPARE(field(sent, QStringLiteral("text")), QStringLiteral("Pz8-"));
        QCOMPARE(field(sent, QStringLiteral("base64url")), QStringLiteral("true"));

        // A live line, with a name that looks like markup.
        m_server.pushFrame(R"({"type":"NOTICE","code":13,"conf_id":7,"member_id":72,"member_number":"8002",)"
                           R"("member_name":"<b>Bo</b>","text":"hello"})");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("roomSubtitles"))->property("count").toInt(), 5, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(subtitleTexts().value(subtitleTexts().size() - 1), QStringLiteral("<b>Bo</b>：hello"),
                                  kWaitMs);
    }

    // The network rating falls during the meeting's call: one toast, one status for the meeting.
    void networkToast()
    {
        QObject *quality = named(QStringLiteral("networkQuality"));
        QTRY_VERIFY_WITH_TIMEOUT(quality->property("connQuality").toInt() > 0, kWaitMs);
        m_server.setJson(QStringLiteral("req_send_network_status"), json(QJsonObject {{"code", "00000"}}));
        enterRoom();
        QCOMPARE(m_server.requestCount(QStringLiteral("req_send_network_status")), 0);
        m_probe.stop();
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_send_network_status"), 1, 60000));
        const Form sent = m_server.form(QStringLiteral("req_send_network_status"));
        QCOMPARE(field(sent, QStringLiteral("status")), QStringLiteral("0"));
        QCOMPARE(field(sent, QStringLiteral("conf_id")), QStringLiteral("7"));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("networkToast"))->property("visible").toBool(), kWaitMs);
        QCOMPARE(named(QStringLiteral("networkToast"))->property("text").toString(),
                 QCoreApplication::translate("MeetingRoomView", "网络已断开"));
        QTest::qWait(1000);
        QCOMPARE(m_server.requestCount(QStringLiteral("req_send_network_status")), 1);
        QVERIFY(m_probe.start());
    }

    // The channel console against the push-to-talk server on its well-known port: the token
    // first, then the channels and members, a member hung up; the password never in the log.
    void channelConsole()
    {
        const FixedPortLock wellKnownPort(8062);
        FakeHttpServer ptt;
        ptt.usePort(8062);
        if (!ptt.start())
            QSKIP("the push-to-talk server's port 8062 is taken on this machine");
        const auto route = [&ptt](const char *endpoint, const QJsonObject &reply) {
            ptt.setRoute("POST", MeetingServer::path(QLatin1String(endpoint)), FakeHttpServer::Reply::json(json(reply)));
        };
        route("reuest_token", QJsonObject {{"result", "success"}, {"token", "pt1"}});
        route("req_get_conf_list",
              QJsonObject {{"result", "success"},
                           {"conferences", QJsonArray {QJsonObject {{"id", 31}, {"name", "<i>north</i>"}}}}});
        route("get_member_list",
              QJsonObject {{"result", "success"},
                           {"members", QJsonArray {QJsonObject {{"id", 311}, {"name", "Al"}, {"number", "8002"}},
                                                   QJsonObject {{"id", 312}, {"name", "Bea"}, {"number", "8003"}}}}});
        route("command_member", QJsonObject {{"result", "success"}});
        route("whisper_member", QJsonObject {{"result", "success"}});
        const QString secret = QStringLiteral("Secr3t-pw");
        auto *console = named(QStringLiteral("channelConsole"));
        console->setProperty("uid", QString::fromLatin1(kUid));
        console->setProperty("password", secret);
        const int logged = logcapture::lines().size();

        QVERIFY(clickNamed(QStringLiteral("meetingChannelConsole")));
        QVERIFY(clickNamed(QStringLiteral("channel_31")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("consoleMember_311")), kWaitMs);
        QVERIFY(clickInRow(QStringLiteral("consoleMember_311"), QStringLiteral("consoleHangup")));
        QTRY_COMPARE_WITH_TIMEOUT(ptt.requests().size(), 5, kWaitMs);
        const QList<FakeHttpServer::Request> asked = ptt.requests();
        QCOMPARE(asked[0].path, MeetingServer::path(QStringLiteral("reuest_token")));
        QCOMPARE(MeetingServer::decodeForm(asked[0].body), (Form {{"uid", kUid}, {"pwd", secret}}));
        QCOMPARE(MeetingServer::decodeForm(asked[1].body), (Form {{"token", "pt1"}}));
        QCOMPARE(MeetingServer::decodeForm(asked[2].body), (Form {{"token", "pt1"}, {"conf_id", "31"}}));
        QCOMPARE(asked[3].path, MeetingServer::path(QStringLiteral("command_member")));
        QCOMPARE(MeetingServer::decodeForm(asked[3].body),
                 (Form {{"token", "pt1"}, {"conf_id", "31"}, {"id", "311"}, {"command", "hup"}}));
        // After a change the members are read again.
        QCOMPARE(asked[4].path, MeetingServer::path(QStringLiteral("get_member_list")));

        // A whisper joins the two members picked, in order (once the members are read again).
        QTRY_VERIFY_WITH_TIMEOUT(!console->property("busy").toBool(), kWaitMs);
        QVERIFY(clickInRow(QStringLiteral("consoleMember_312"), QStringLiteral("consoleWhisper")));
        QVERIFY(clickInRow(QStringLiteral("consoleMember_311"), QStringLiteral("consoleWhisper")));
        QTRY_VERIFY2(ptt.requests().size() >= 6,
                     qPrintable(QStringLiteral("whisperFrom %1 said %2 busy %3 requests %4")
                                    .arg(console->property("whisperFrom").toInt())
                                    .arg(console->property("said").toString())
                                    .arg(console->property("busy").toBool())
                                    .arg(ptt.requests().size())));
        QCOMPARE(MeetingServer::decodeForm(ptt.requests()[5].body),
                 (Form {{"token", "pt1"}, {"conf_id", "31"}, {"members", "312:311"}, {"action", "create"}}));

        const QStringList lines = logcapture::lines().mid(logged);
        for (const QString &line : lines)
            QVERIFY2(!line.contains(secret), qPrintable(line));
        QVERIFY(!text(QStringLiteral("consoleSaid")).contains(secret));
    }

    // The channel server not answering, or answering with an HTTP failure, is said in words with
    // its address.
    void channelConsoleSaysWhatWentWrong_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("no answer") << 0;
        QTest::newRow("unavailable") << 503;
    }
    void channelConsoleSaysWhatWentWrong()
    {
        QFETCH(int, status);
        // Also while nothing is to answer there.
        const FixedPortLock wellKnownPort(8062);
        FakeHttpServer ptt;
        ptt.usePort(8062);
        if (status != 0) {
            if (!ptt.start())
                QSKIP("the push-to-talk server's port 8062 is taken on this machine");
            ptt.setRoute("POST", MeetingServer::path(QLatin1String("reuest_token")),
                         FakeHttpServer::Reply::withStatus(status, "down"));
        } else {
            // Nothing listens there: the connection is refused.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 8062))
                QSKIP("the push-to-talk server's port 8062 is taken on this machine");
            probe.close();
        }
        const auto closeAfter = qScopeGuard([this] { closePopups(); });
        QVERIFY(clickNamed(QStringLiteral("meetingChannelConsole")));
        const QString server = QStringLiteral("127.0.0.1:8062");
        const QString said = status == 0
            ? QCoreApplication::translate("ChannelConsole", "频道服务器（%1）没有应答，请检查网络和服务器地址。")
                  .arg(server)
            : QCoreApplication::translate("ChannelConsole", "频道服务器（%1）未能处理请求：%2")
                  .arg(server)
                  .arg(QCoreApplication::translate("HttpWords", "%1（HTTP %2）")
                           .arg(QCoreApplication::translate("HttpWords", "服务暂时不可用"))
                           .arg(status));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("consoleSaid")), said, kWaitMs);
    }

    // A channel is created on the meeting server as a push-to-talk room and then watched.
    void channelCreatedAndWatched()
    {
        QJsonObject channel {{"id", 41}, {"name", "south"}, {"ownerId", kUid}, {"order_para", QJsonObject {{"type", 6}}}};
        m_server.setJson(QStringLiteral("req_create_conf"),
                         json(QJsonObject {{"result", "success"}, {"new_conf_id", 41}, {"conferences", QJsonArray {channel}}}));
        QVERIFY(!PttService::instance()->existWatcher(41));
        fillForm(QStringLiteral("meetingCreateChannel"), QStringLiteral("south"), QStringLiteral("8002"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        const Form form = m_server.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(form, QStringLiteral("order_type")), QStringLiteral("6"));
        QCOMPARE(field(form, QStringLiteral("call_type")), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(PttService::instance()->existWatcher(41), kWaitMs);
    }

    // A meeting shared in a chat opens the join form filled in; Enter joins with its password.
    void joinFromASharedMeeting()
    {
        m_server.setJson(kJoin, json(QJsonObject {{"result", "failed"}, {"code", 3001}}));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("meetingPane")), "openJoinForm",
                                          Q_ARG(QVariant, QStringLiteral("90013")), Q_ARG(QVariant, QStringLiteral("p13"))));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("joinNumber")), QStringLiteral("90013"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("joinNumber"))->hasActiveFocus(), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(kJoin, 1));
        QCOMPARE(field(m_server.form(kJoin), QStringLiteral("join_number")), QStringLiteral("90013"));
        QCOMPARE(field(m_server.form(kJoin), QStringLiteral("pin")), QStringLiteral("p13"));
    }

    // Shared into a chat: the meeting's join number as "id" and its pin as "pwd".
    void shareIntoAChat()
    {
        QVERIFY(serveRooms(everyKindOfRoom()));
        showList(QStringLiteral("meetingListCanJoin"));
        QVERIFY(clickNamed(QStringLiteral("canJoinMeetings_9")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("detailShareTo")), kWaitMs);
        typeInto(QStringLiteral("detailShareTo"), QStringLiteral("8005"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("detailSaid")),
                                  QCoreApplication::translate("MeetingDetail", "已分享会议"), kWaitMs);
        QVector<QSqlRecord> rows;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(rows = DataBase::execQuery(QStringLiteral("select sms_text from sms_messages where sms_address=?"),
                                         {QStringLiteral("8005")}))
                 .isEmpty(),
            kWaitMs);
        // Stored as the sent message's body, whose text is the meeting.
        const QJsonObject body = QJsonDocument::fromJson(rows.first().value(0).toString().toUtf8()).object();
        const QJsonObject shared
            = QJsonDocument::fromJson(body.value(QStringLiteral("message_text")).toString().toUtf8()).object();
        QCOMPARE(shared.value(QStringLiteral("id")).toString(), QStringLiteral("90009"));
        QCOMPARE(shared.value(QStringLiteral("pwd")).toString(), QStringLiteral("p9"));
        QCOMPARE(shared.value(QStringLiteral("title")).toString(), QStringLiteral("nine"));
    }

    // A created meeting: the picked members reach the server; "launch_when_ready" makes it current
    // with a call to the user, "call_all" calls the others.
    void createAndLaunch()
    {
        QJsonObject room = conference7();
        room["extra_data"] = R"({"launch_when_ready":true,"self_mute":false,"call_all":true})";
        QJsonArray members = room["members"].toArray();
        QJsonObject self = members[0].toObject();
        self["status"] = 6; // hung up: the switch calls the user in
        members[0] = self;
        room["members"] = members;
        m_server.setJson(QStringLiteral("req_create_conf"),
                         json(QJsonObject {{"result", "success"}, {"new_conf_id", 7}, {"conferences", QJsonArray {room}}}));
        m_server.setJson(kSubscribe, json(QJsonObject {{"result", "success"}, {"conference", room}}));
        m_server.setJson(QStringLiteral("call_member"), json(QJsonObject {{"result", "success"}}));
        fillForm(QStringLiteral("meetingCreate"), QStringLiteral("weekly"), QStringLiteral("8002, 8003"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        const Form created = m_server.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(created, QStringLiteral("name")), QStringLiteral("weekly"));
        QCOMPARE(postedMembers(created), (QStringList {"8002", "8003"}));
        QVERIFY(m_server.waitForRequests(kSubscribe, 1));
        QCOMPARE(field(m_server.form(kSubscribe), QStringLiteral("conf_id")), QStringLiteral("7"));
        QCOMPARE(engine()->getMeetingAutoAnswer(), QStringLiteral("7"));
        QVERIFY(m_server.waitForRequests(QStringLiteral("call_member"), 2));
        QStringList calls;
        for (int i = 0; i < 2; ++i) {
            const Form call = m_server.form(QStringLiteral("call_member"), i);
            calls << (field(call, QStringLiteral("id")) + QLatin1Char('/') + field(call, QStringLiteral("member")));
        }
        calls.sort();
        // The user's own member (71) is called in; then every member but the owner.
        QCOMPARE(calls, (QStringList {"71/<absent>", "<absent>/72,73"}));
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("formName")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("roomMembers")), kWaitMs);
        engine()->setMeetingAutoAnswer(QStringLiteral("0"));
    }

    // A created meeting gets a chat of its own: an IM room kept out of the group list, named in the
    // meeting's extra data. In the meeting that chat shows the peer's message as plain text and
    // takes the user's reply into the room; closing it gives the message list back. A meeting
    // that names no room offers no chat.
    void meetingChat()
    {
        const QString peer = m_road.peerId;
        QJsonObject created = conference7();
        created["extra_data"] = "{}";
        m_server.setJson(QStringLiteral("req_create_conf"),
                         json(QJsonObject {{"result", "success"}, {"new_conf_id", 7}, {"conferences", QJsonArray {created}}}));
        fillForm(QStringLiteral("meetingCreate"), QStringLiteral("seven"), peer);
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        const QString chatRoom = QJsonDocument::fromJson(field(m_server.form(QStringLiteral("req_create_conf")),
                                                               QStringLiteral("extra_data")).toUtf8())
                                     .object().value(QStringLiteral("message_id")).toString();
        QCOMPARE(chatRoom.size(), 36);
        QJsonObject asked;
        QTRY_VERIFY_WITH_TIMEOUT(!(asked = roomCommand(chatRoom)).isEmpty(), kWaitMs);
        QCOMPARE(asked.value("name").toString(), QStringLiteral("seven"));
        QCOMPARE(asked.value("type").toInt(), 1);
        const QString members = QString::fromUtf8(QJsonDocument(asked.value("members").toArray()).toJson());
        QVERIFY2(members.contains(m_road.jid(peer)), qPrintable(members));
        m_road.notifyRoom(QStringLiteral("c"), m_road.user, chatRoom, QStringLiteral("seven"), {m_road.user, peer}, 1);
        QObject *facade = named(QStringLiteral("instanceMessage"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool member = false;
                QMetaObject::invokeMethod(facade, "exist_in_message_room", Q_RETURN_ARG(bool, member),
                                          Q_ARG(bool, true), Q_ARG(QString, chatRoom));
                return member;
            }(),
            kWaitMs);
        closePopups();

        enterRoom();
        QVERIFY(!item(QStringLiteral("roomChat"))->isEnabled());
        closePopups();
        enterRoom([&](QJsonObject &room) {
            room["extra_data"] = QString::fromUtf8(QJsonDocument(QJsonObject {{"message_id", chatRoom}}).toJson());
        });
        const int listShown = facade->property("filterMsgGroupID").toInt();
        QVERIFY(clickNamed(QStringLiteral("roomChat")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("meetingChatMessages")), kWaitMs);

        const QString uuid = QStringLiteral("meeting-chat-1");
        m_road.capture->publishRaw(
            QStringLiteral("m/i/%1/n").arg(m_road.jid(m_road.user)),
            ImCapture::envelope(m_road.jid(peer),
                                QJsonDocument(QJsonObject {{"message_text", "<img src=x> agenda"}}).toJson(QJsonDocument::Compact),
                                9999, 4, 1, uuid, m_road.jid(chatRoom),
                                QDateTime::currentDateTime().toString(kTimeFormat)));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("meetingChatRow_") + uuid)), kWaitMs);
        QObject *body = findNamed(row, QStringLiteral("chatBody"));
        QVERIFY2(body->property("text").toString().contains(QStringLiteral("agenda")),
                 qPrintable(body->property("text").toString()));
        QVERIFY(!body->property("text").toString().contains(QStringLiteral("<img src=x>")));

        typeInto(QStringLiteral("chatInput"), QStringLiteral("noted"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QList<Publication> replies;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                replies.clear();
                for (const Publication &p : m_road.capture->seen())
                    if (p.envelope && p.from.startsWith(m_road.user + QLatin1Char('@')) && p.body.contains("noted"))
                        replies << p;
                return !replies.isEmpty();
            }(),
            kWaitMs);
        QCOMPARE(replies.first().to, m_road.jid(chatRoom));
        QCOMPARE(replies.first().messageType, 4);

        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("meetingChat")), "close"));
        QTRY_COMPARE_WITH_TIMEOUT(facade->property("filterMsgGroupID").toInt(), listShown, kWaitMs);
    }

    // Joined from the list, the meeting's bridge calls the user with the conference header: the
    // call is answered without ringing and the meeting view says the user is in the meeting's call;
    // once the bridge hangs up it says the call ended.
    // Leaving: a refusal is said in the room, which stays open; the user's meeting call then hung up
    // by hand, the tab no longer says the user is in the meeting. Leaving taken closes the room.
    void leavingTheMeeting()
    {
        auto *call = named<PhoneCall>(QStringLiteral("callControl"));
        QVERIFY(call);
        const QString status = QStringLiteral("HTTP 404 Not Found");
        const auto restore = qScopeGuard([this] {
            m_server.setJson(QStringLiteral("delete_member"), json(QJsonObject {{"result", "success"}}));
        });
        enterRoom({}, true);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "已进入会议"), kWaitMs);
        QVERIFY(item(QStringLiteral("meetingCurrent")));
        const QByteArray head = QJsonDocument(QJsonObject {{"i_n", "seven"}, {"c_i", 7}, {"i_b", "8001"}})
                                    .toJson(QJsonDocument::Compact)
                                    .toBase64();
        QVERIFY(m_bridge.lib->makeVoiceCall2(QString::fromLatin1(kUid), QStringLiteral("X-Conference-CALL:") + head, 0)
                >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomCall")),
                                  QCoreApplication::translate("MeetingWords", "已接入会议通话"), kWaitMs);

        m_server.setReply(QStringLiteral("delete_member"), FakeHttpServer::Reply::withStatus(404, "not found"));
        QVERIFY(clickNamed(QStringLiteral("roomLeave")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("delete_member"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")),
                                  QCoreApplication::translate("MeetingRoomView", "退出会议失败：%1").arg(status),
                                  kWaitMs);
        QVERIFY(named(QStringLiteral("meetingRoomView"))->property("opened").toBool());
        QVERIFY(item(QStringLiteral("meetingCurrent")));

        // The user hangs the meeting's call up.
        QTRY_VERIFY_WITH_TIMEOUT(call->getActiveCallList()->rowCount() == 1, kWaitMs);
        QVERIFY(call->releaseCall(0, call->getActiveCallList()->callInfo(0)->getCallID()));
        QTRY_COMPARE_WITH_TIMEOUT(call->getCallCount(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "会议通话已结束，你已不在会议中"), kWaitMs);
        QVERIFY(!item(QStringLiteral("meetingCurrent")));
        closePopups();

        // Entered again and left: the server takes it, the room closes.
        m_server.setJson(QStringLiteral("delete_member"), json(QJsonObject {{"result", "success"}}));
        enterRoom();
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("meetingCurrent")), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("roomLeave")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("delete_member"), 2));
        QCOMPARE(field(m_server.form(QStringLiteral("delete_member")), QStringLiteral("id")), QStringLiteral("71"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("meetingRoomView"))->property("opened").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("meetingSaid")),
                                  QCoreApplication::translate("MeetingTab", "已退出会议"), kWaitMs);
        QVERIFY(!item(QStringLiteral("meetingCurrent")));
        const QStringList warned = logcapture::bindingWarnings(kChangedPages);
        QVERIFY2(warned.isEmpty(), qPrintable(warned.join(QLatin1Char('\n'))));
    }

    // Subtitles the web server refuses with its 404 page: the read says so, on opening and on
    // "Refresh"; a line not taken stays in its field, one taken leaves it.
    void subtitleFailuresSaid()
    {
        const QString status = QStringLiteral("HTTP 404 Not Found");
        const QString read = QStringLiteral("req_get_chat_subtitle");
        const QString send = QStringLiteral("req_send_chat_subtitle");
        const auto restore = qScopeGuard([&] {
            m_server.setJson(send, json(QJsonObject {{"code", "00000"}}));
            m_server.setJson(
                read, json(QJsonObject {{"code", "00000"}, {"result", QJsonObject {{"chat_records", QJsonArray()}}}}));
        });
        m_server.setReply(read, FakeHttpServer::Reply::withStatus(404, "not found"));
        m_server.setReply(send, FakeHttpServer::Reply::withStatus(404, "not found"));
        enterRoom();
        QVERIFY(m_server.waitForRequests(read, 1));
        const QString readFailed = QCoreApplication::translate("MeetingRoomView", "字幕读取失败：%1").arg(status);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")), readFailed, kWaitMs);
        named(QStringLiteral("meetingRoomView"))->setProperty("said", QString());
        QVERIFY(clickNamed(QStringLiteral("roomSubtitleRead")));
        QVERIFY(m_server.waitForRequests(read, 2));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")), readFailed, kWaitMs);

        typeInto(QStringLiteral("roomSubtitleInput"), QStringLiteral("keep me"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(send, 1));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSaid")),
                                  QCoreApplication::translate("MeetingRoomView", "字幕发送失败：%1").arg(status),
                                  kWaitMs);
        QCOMPARE(text(QStringLiteral("roomSubtitleInput")), QStringLiteral("keep me"));
        m_server.setJson(send, json(QJsonObject {{"code", "00000"}}));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(send, 2));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomSubtitleInput")), QString(), kWaitMs);
        const QStringList warned = logcapture::bindingWarnings(kChangedPages);
        QVERIFY2(warned.isEmpty(), qPrintable(warned.join(QLatin1Char('\n'))));
    }

    void bridgeCallAnswered()
    {
        auto *call = named<PhoneCall>(QStringLiteral("callControl"));
        QVERIFY(call);
        QSignalSpy ringing(call, &PhoneCall::callingIsComing);
        enterRoom({}, true);
        QCOMPARE(engine()->getMeetingAutoAnswer(), QStringLiteral("7"));
        m_bridge.log.clear();
        const QByteArray head = QJsonDocument(QJsonObject {{"i_n", "seven"}, {"c_i", 7}, {"i_b", "8001"}})
                                    .toJson(QJsonDocument::Compact)
                                    .toBase64();
        const int bridgeCall
            = m_bridge.lib->makeVoiceCall2(QString::fromLatin1(kUid), QStringLiteral("X-Conference-CALL:") + head, 0);
        QVERIFY(bridgeCall >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_bridge.log.find(QStringLiteral("answered")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("roomCall")),
                                  QCoreApplication::translate("MeetingWords", "已接入会议通话"), kWaitMs);
        QVERIFY(item(QStringLiteral("roomCall")));
        QCOMPARE(ringing.count(), 0);
        // Armed once: the next conference call of the room rings.
        QCOMPARE(engine()->getMeetingAutoAnswer(), QStringLiteral("0"));
        QVERIFY(m_bridge.lib->releaseCall(0, bridgeCall));
        QTRY_COMPARE_WITH_TIMEOUT(call->getCallCount(), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("roomCall")), kWaitMs);
    }

    // A member of the room is named as the meeting server names him, else as the user's contacts
    // or friends know the number, the number beside the name; a number the server gives as the
    // name is not said twice.
    void memberNamedWhereKnown_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("server's name") << "Sol Server" << "80011" << "Sol Server";
        QTest::newRow("contact's name") << "80012" << "80012" << "Con Tact";
        QTest::newRow("friend's name") << "80013" << "80013" << "Fri End";
        QTest::newRow("no name known") << "80014" << "80014" << "";
    }
    void memberNamedWhereKnown()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, number);
        QFETCH(QString, name);
        if (DataBase::execQuery(QStringLiteral("select 1 from contacts where phone1='80012'")).isEmpty())
            QVERIFY(DataBase::execSql(
                QStringLiteral("insert into contacts (name, sex, nickName, phone1, first_char, pinyin, has_manual) "
                               "values ('Con Tact', 0, '', '80012', 'C', 'CT', 1)")));
        FRIEND_STRUCT friendRow;
        friendRow.id = friendRow.account = QStringLiteral("80013");
        friendRow.name = QStringLiteral("Fri End");
        friendRow.accepted = 1;
        friendRow.status = 1;
        if (!DataBase::isExist(friendRow.id))
            QVERIFY(DataBase::insertFriend(friendRow));
        enterRoom([&](QJsonObject &room) {
            QJsonArray members = room.value(QStringLiteral("members")).toArray();
            members.append(QJsonObject {{"id", 74}, {"name", serverName}, {"number", number}, {"role", 3},
                                        {"status", 5}, {"conf_id", 7}, {"busy", true}, {"busy_in_conf_id", 7}});
            room[QStringLiteral("members")] = members;
        });
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("member_74"))), kWaitMs);
        const QString shown = findNamed(row, QStringLiteral("memberText"))->property("text").toString();
        const QString expected
            = name.isEmpty() ? number : QCoreApplication::translate("MeetingWords", "%1（%2）").arg(name, number);
        QVERIFY2(shown.startsWith(expected + QLatin1Char(' ')), qPrintable(shown));
        closePopups();
    }

    // Members picked from the user's contacts join the typed ones; a contact's name is plain text.
    void membersFromContacts()
    {
        QVERIFY(DataBase::execSql(
            QStringLiteral("insert into contacts (name, sex, nickName, phone1, first_char, pinyin, has_manual) "
                           "values (?, 0, '', ?, 'C', 'CY', 1)"),
            {QStringLiteral("<b>Cy</b>"), QStringLiteral("8007")}));
        m_server.setJson(QStringLiteral("req_create_conf"), json(QJsonObject {{"result", "failed"}}));
        fillForm(QStringLiteral("meetingCreate"), QStringLiteral("picked"), QStringLiteral("8002"));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("formContact_8007")), kWaitMs);
        auto *label = item(QStringLiteral("formContact_8007"))->property("contentItem").value<QQuickItem *>();
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(clickNamed(QStringLiteral("formContact_8007")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("formContact_8007"))->property("checked").toBool(), kWaitMs);
        QVERIFY(clickNamed(QStringLiteral("formSubmit")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        QCOMPARE(postedMembers(m_server.form(QStringLiteral("req_create_conf"))), (QStringList {"8002", "8007"}));
    }

    // One creation at a time; a refused one names the meeting and the next may follow. The held
    // creation stays pending only for the client's 5 s read limit: on a machine that stalls the
    // test for longer between the two submissions, that creation has failed before the second one
    // is looked at, so the round is repeated (the client logs the limit, and the failure it sends
    // to the page comes after that line).
    void failedCreationAllowsTheNext()
    {
        const QString endpoint = QStringLiteral("req_create_conf");
        const QString readLimit = QStringLiteral("PostRequest ERROR:Read");
        const QString waitText
            = QCoreApplication::translate("MeetingForm", "正在创建“%1”，请稍候").arg(QStringLiteral("planning"));
        const QString failedText = QCoreApplication::translate("MeetingForm", "创建会议：%1失败").arg("planning");
        fillForm(QStringLiteral("meetingCreate"), QStringLiteral("planning"), QStringLiteral("8002"));
        bool withinLimit = false;
        for (int round = 0; round < 5 && !withinLimit; ++round) {
            const int sent = m_server.requestCount(endpoint);
            const int limitsBefore = logcapture::count(readLimit);
            m_server.holdJson(endpoint, json(QJsonObject {{"result", "failed"}, {"code", 2}}));
            auto *name = item(QStringLiteral("formName"));
            QVERIFY(name);
            name->forceActiveFocus();
            QTRY_VERIFY_WITH_TIMEOUT(name->hasActiveFocus(), kWaitMs);
            QTest::keyClick(m_window, Qt::Key_Return);
            QVERIFY(m_server.waitForRequests(endpoint, sent + 1));
            QTest::keyClick(m_window, Qt::Key_Return);
            const QString said = text(QStringLiteral("formSaid"));
            withinLimit = logcapture::count(readLimit) == limitsBefore;
            if (withinLimit)
                QCOMPARE(said, waitText);
            m_server.releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formSaid")), failedText, kWaitMs);
            if (withinLimit)
                QCOMPARE(m_server.requestCount(endpoint), sent + 1);
            else
                qWarning("round %d: the held creation reached the client's read limit first; again", round);
        }
        QVERIFY2(withinLimit, "every round was stalled past the client's read limit");
        const int sent = m_server.requestCount(endpoint);
        m_server.setJson(endpoint, json(QJsonObject {{"result", "failed"}}));
        QVERIFY(clickNamed(QStringLiteral("formSubmit")));
        QVERIFY(m_server.waitForRequests(endpoint, sent + 1));
    }

    // A recorded meeting: the user's text is one field each, whatever it holds.
    void recordedMeetingKeepsItsFields()
    {
        m_server.setJson(QStringLiteral("req_create_conf"), json(QJsonObject {{"result", "failed"}}));
        fillForm(QStringLiteral("meetingCreate"), QStringLiteral("rec"), QStringLiteral("8002"));
        typeInto(QStringLiteral("formDesc"), QStringLiteral("a&RecordType=0&x=1"));
        QVERIFY(clickNamed(QStringLiteral("formRecord")));
        QVERIFY(clickNamed(QStringLiteral("formSubmit")));
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        const Form created = m_server.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(created, QStringLiteral("desc")), QStringLiteral("a&RecordType=0&x=1"));
        QCOMPARE(field(created, QStringLiteral("RecordType")), QStringLiteral("1"));
        QCOMPARE(field(created, QStringLiteral("x")), QStringLiteral("<absent>"));
        const QJsonObject extra = QJsonDocument::fromJson(field(created, QStringLiteral("extra_data")).toUtf8()).object();
        QCOMPARE(extra.value(QStringLiteral("launch_when_ready")).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!text(QStringLiteral("formSaid")).isEmpty(), kWaitMs);
    }

    // Sets a labelled date and time chooser of the form as its day, hour and minute boxes would.
    void choose(const QString &chooser, const QDateTime &when)
    {
        QObject *box = item(chooser);
        QVERIFY2(box, qPrintable(chooser));
        QVERIFY(QMetaObject::invokeMethod(box, "setTime", Q_ARG(QVariant, QVariant(when))));
    }

    // A booking: its times picked in choosers labelled as what they are, a new uuid as the call
    // number and as the message id; the list of own meetings then shows the booked time.
    void booking()
    {
        const QDate day = QDate::currentDate().addDays(1);
        const QDateTime start(day, QTime(9, 0));
        const QDateTime end(day, QTime(10, 30));
        QJsonObject booked = conference7();
        booked["id"] = 12;
        booked["order_para"] = QJsonObject {
            {"start_time", start.toString(kTimeFormat)}, {"end_time", end.toString(kTimeFormat)}, {"type", 1}};
        m_server.setJson(
            QStringLiteral("req_create_conf"),
            json(QJsonObject {{"result", "success"}, {"new_conf_id", 12}, {"conferences", QJsonArray {booked}}}));
        m_server.setJson(kList, json(QJsonObject {{"result", "success"}, {"conferences", QJsonArray {booked}}}));
        fillForm(QStringLiteral("meetingBook"), QStringLiteral("review"), QStringLiteral("8003"));
        QCOMPARE(text(QStringLiteral("formStartLabel")), QCoreApplication::translate("MeetingForm", "开始时间"));
        QCOMPARE(text(QStringLiteral("formEndLabel")), QCoreApplication::translate("MeetingForm", "结束时间"));
        choose(QStringLiteral("formStart"), start);
        choose(QStringLiteral("formEnd"), end);
        item(QStringLiteral("formName"))->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(m_server.waitForRequests(QStringLiteral("req_create_conf"), 1));
        const Form form = m_server.form(QStringLiteral("req_create_conf"));
        QCOMPARE(field(form, QStringLiteral("start_time")), start.toString(kTimeFormat));
        QCOMPARE(field(form, QStringLiteral("end_time")), end.toString(kTimeFormat));
        QCOMPARE(postedMembers(form), QStringList {"8003"});
        const QString uuid = field(form, QStringLiteral("call_number"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                     .match(uuid).hasMatch(),
                 qPrintable(uuid));
        QCOMPARE(QJsonDocument::fromJson(field(form, QStringLiteral("extra_data")).toUtf8()).object(),
                 (QJsonObject {{"message_id", uuid}}));
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("formName")), kWaitMs);
        // The booked meeting's chat: that uuid's room.
        QTRY_VERIFY_WITH_TIMEOUT(!roomCommand(uuid).isEmpty(), kWaitMs);
        // Its row says when it is booked for, in the page's language.
        showList(QStringLiteral("meetingListCreated"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = item(QStringLiteral("createdMeetings_12"))), kWaitMs);
        QObject *when = findNamed(row, QStringLiteral("roomBookedTime"));
        QVERIFY(when);
        QTRY_VERIFY_WITH_TIMEOUT(when->property("visible").toBool(), kWaitMs);
        const QString said = when->property("text").toString();
        QVERIFY2(said.contains(QLocale().toString(start, QLocale::ShortFormat))
                     && said.contains(QLocale().toString(end, QLocale::ShortFormat)),
                 qPrintable(said));
    }

    // Times that cannot be booked are refused, saying why, before anything is sent.
    void bookingRefusesBadTimes_data()
    {
        QTest::addColumn<int>("startDays");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<int>("endDays");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QString>("said");
        QTest::newRow("ends before it starts") << 1 << QTime(11, 0) << 1 << QTime(10, 30) << "结束时间须晚于开始时间";
        QTest::newRow("ends as it starts") << 1 << QTime(11, 0) << 1 << QTime(11, 0) << "结束时间须晚于开始时间";
        QTest::newRow("already begun") << 0 << QTime(0, 0) << 2 << QTime(10, 0) << "开始时间已过，请选择以后的时间";
    }

    void bookingRefusesBadTimes()
    {
        QFETCH(int, startDays);
        QFETCH(QTime, start);
        QFETCH(int, endDays);
        QFETCH(QTime, end);
        QFETCH(QString, said);
        fillForm(QStringLiteral("meetingBook"), QStringLiteral("review"), QStringLiteral("8003"));
        choose(QStringLiteral("formStart"), QDateTime(QDate::currentDate().addDays(startDays), start));
        choose(QStringLiteral("formEnd"), QDateTime(QDate::currentDate().addDays(endDays), end));
        item(QStringLiteral("formName"))->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formSaid")),
                                  QCoreApplication::translate("MeetingForm", said.toUtf8().constData()), kWaitMs);
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(QStringLiteral("req_create_conf")), 0);
    }

    // The push-to-talk tab says why it is not talking: no channel chosen, or a chosen channel
    // whose server never answers the look-up. Until a channel is up its talk button does nothing:
    // no "Talking…", the microphone left shut.
    void pushToTalkSaysWhyItIsNotConnected()
    {
        std::unique_ptr<QObject> host = pttPage();
        auto *window = qobject_cast<QQuickWindow *>(host.get());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto *page = findNamed(window, QStringLiteral("pttLoader"))->property("item").value<QObject *>();
        QVERIFY(page);
        auto *talk = qobject_cast<QQuickItem *>(findNamed(window, QStringLiteral("pttTalk")));
        QObject *status = findNamed(window, QStringLiteral("pttStatus"));
        QVERIFY(talk && status);
        const auto said = [](const char *text) { return QCoreApplication::translate("index", text); };

        PttService *service = PttService::instance();
        const int chosenBefore = service->getInteractiveChannelID();
        const auto restore = qScopeGuard([&] { service->setInteractiveChannelID(chosenBefore); });
        QSignalSpy microphone(service, &PttService::changeMicrophoneMutedSignal);
        const auto opened = [&microphone] {
            for (const QList<QVariant> &muted : qAsConst(microphone))
                if (!muted.value(0).toBool())
                    return true;
            return false;
        };
        // Held as a user holds it, by the mouse and by Space; whether "Talking…" showed meanwhile.
        const auto talkingShown = [&] {
            bool shown = false;
            const QPoint centre = talk->mapToScene(QPointF(talk->width() / 2, talk->height() / 2)).toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre);
            QTest::qWait(200);
            shown |= talk->property("text").toString() == said("正在讲话…");
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre);
            talk->forceActiveFocus();
            QTest::keyPress(window, Qt::Key_Space);
            QTest::qWait(200);
            shown |= talk->property("text").toString() == said("正在讲话…");
            QTest::keyRelease(window, Qt::Key_Space);
            return shown;
        };

        service->setInteractiveChannelID(-1);
        QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(),
                                  said("对讲：未选择对讲频道，请在下面的频道中打开“对讲频道”"), kWaitMs);
        QVERIFY(!talk->isEnabled());
        QVERIFY(!talkingShown());
        QVERIFY(!opened());

        // The meeting server knows no such room: its look-up's refusal is said as soon as it comes,
        // not the guess of a channel that does not answer once the wait is out.
        page->setProperty("answerWaitMs", 1000);
        service->setInteractiveChannelID(4242);
        QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(),
                                  said("对讲：已断开") + QStringLiteral("（")
                                      + PttService::tr("频道所在的会议查询失败（%1）").arg("HTTP 404 Not Found")
                                      + QStringLiteral("）"),
                                  kWaitMs);
        QVERIFY(!talk->isEnabled());
        QVERIFY(!talkingShown());
        QVERIFY(!opened());
    }

    // The push-to-talk tab against the registrar: the chosen channel's call comes up at its bridge
    // and the talk button enables; a call to the user pauses the channel, and the tab says so and
    // takes the button away until the channel is up again after the call. A bridge that then
    // refuses the channel's call is named as the cause.
    void pushToTalkChannelPausedForACall()
    {
        const QString channelBridge = QStringLiteral("7070");
        // Before the phones: their stacks may still report while they go.
        std::atomic<bool> refuse {false};
        SipTestPhone bridge, caller;
        bridge.log.onEvent = [&bridge, &refuse](const SipEventLog::Event &e) {
            if (e.kind != QLatin1String("incoming"))
                return;
            if (refuse)
                bridge.lib->releaseCall(e.accId, e.callId);
            else
                bridge.lib->answerCall(e.accId, e.callId);
        };
        QVERIFY(bridge.joinRegistrar(channelBridge, m_registrar, kWaitMs));
        QVERIFY(caller.joinRegistrar(QStringLiteral("8004"), m_registrar, kWaitMs));
        m_server.setJson(
            QStringLiteral("req_get_conf_by_id"),
            json(QJsonObject {
                {"result", "success"},
                {"conferences", QJsonObject {{"id", 12}, {"name", "channel"}, {"join_number", channelBridge}}}}));
        const int unnotified = logcapture::count(QStringLiteral("non-NOTIFYable"));
        std::unique_ptr<QObject> host = pttPage();
        auto *window = qobject_cast<QQuickWindow *>(host.get());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto *talk = qobject_cast<QQuickItem *>(findNamed(window, QStringLiteral("pttTalk")));
        QObject *status = findNamed(window, QStringLiteral("pttStatus"));
        QVERIFY(talk && status);
        const auto said = [](const char *text) { return QCoreApplication::translate("index", text); };
        const auto shown = [status] { return status->property("text").toString(); };

        PttService *service = PttService::instance();
        const int chosenBefore = service->getInteractiveChannelID();
        const auto restore = qScopeGuard([&] {
            service->setInteractiveChannelID(chosenBefore);
            QTRY_COMPARE_WITH_TIMEOUT(bridge.lib->getAviableCalls().size(), size_t(0), kWaitMs);
            caller.releaseAll();
        });
        service->setInteractiveChannelID(12);
        QTRY_VERIFY2_WITH_TIMEOUT(talk->isEnabled(), qPrintable(shown()), kWaitMs);
        QCOMPARE(shown(), said("对讲：已连接"));
        QCOMPARE(bridge.lib->getAviableCalls().size(), size_t(1));

        QVERIFY(caller.lib->makeVoiceCall2(QString::fromLatin1(kUid), QString(), caller.accId) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(shown(), said("对讲：通话期间暂停，通话结束后自动恢复"), kWaitMs);
        QVERIFY(!talk->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(bridge.lib->getAviableCalls().size(), size_t(0), kWaitMs);
        caller.releaseAll();
        QTRY_VERIFY2_WITH_TIMEOUT(talk->isEnabled(), qPrintable(shown()), kWaitMs);
        QCOMPARE(shown(), said("对讲：已连接"));

        // The bridge ends the channel's call and refuses it from then on.
        refuse = true;
        bridge.releaseAll();
        const QString refused
            = QCoreApplication::translate("PttService", "频道拒绝了呼叫（%1）").section(QLatin1Char('%'), 0, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(refused), qPrintable(shown()), kWaitMs);
        QVERIFY(!talk->isEnabled());
        // The tab reads only properties that say when they change.
        QCOMPARE(logcapture::count(QStringLiteral("non-NOTIFYable")), unnotified);
    }

    // At the smallest window the host's member list shows whole rows, at least three of them: the
    // rest of the room's page gives way first.
    void hostMemberListInWholeRows()
    {
        const QSize windowBefore = m_window->size();
        const auto restore = qScopeGuard([&] {
            closePopups();
            m_window->resize(windowBefore);
        });
        QVERIFY(resizeWindow(QSize(960, 640)));
        enterRoom([](QJsonObject &room) {
            QJsonArray members = room["members"].toArray();
            // The last one's name is long enough to put the host's buttons on a line of their
            // own: rows of two heights.
            for (int id = 74; id < 80; ++id)
                members.append(QJsonObject {{"id", id},
                                            {"name",
                                             id < 79 ? QStringLiteral("name %1").arg(id)
                                                     : QStringLiteral("name %1 of a member who came from far away, "
                                                                      "with a long name")
                                                           .arg(id)},
                                            {"number", QString::number(8000 + id)},
                                            {"role", 3},
                                            {"status", 5},
                                            {"conf_id", 7}});
            room["members"] = members;
        });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("roomMembers"))
                                     && item(QStringLiteral("roomMembers"))->property("count").toInt() >= 8,
                                 kWaitMs);
        // Laid out as drawn; the rows are made again whenever the member list is read again.
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        for (int frame = 0; frame < 2; ++frame) {
            m_window->update();
            frames.wait(5000);
        }
        qreal row = 0;
        qreal height = 0;
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("member_71"))
                                     && (row = item(QStringLiteral("member_71"))->height()) > 0,
                                 kWaitMs);
        height = item(QStringLiteral("roomMembers"))->height();
        const QString said = QStringLiteral("the list is %1 px high, a row %2 px").arg(height).arg(row);
        QVERIFY2(height >= 3 * row, qPrintable(said));
        const qreal rows = height / row;
        QVERIFY2(qAbs(rows - qRound(rows)) < 0.02, qPrintable(said));

        // Scrolled to its end, the top row is whole as well.
        auto *list = item(QStringLiteral("roomMembers"));
        for (int twice = 0; twice < 2; ++twice) {
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
            for (int frame = 0; frame < 2; ++frame) {
                m_window->update();
                frames.wait(5000);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), kWaitMs);
        const qreal top = list->property("contentY").toReal();
        const qreal bottom = top + list->height();
        QStringList cut;
        for (QQuickItem *shown : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            const qreal y = shown->y();
            const qreal end = y + shown->height();
            if (shown->objectName().startsWith(QLatin1String("member_")) && shown->isVisible() && end > top + 0.5
                && y < bottom - 0.5 && (y < top - 0.5 || end > bottom + 0.5))
                cut << QStringLiteral("%1 at %2..%3").arg(shown->objectName()).arg(y).arg(end);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("shown %1..%2: ").arg(top).arg(bottom) + cut.join("; ")));
        const QStringList warned = logcapture::bindingWarnings(kChangedPages);
        QVERIFY2(warned.isEmpty(), qPrintable(warned.join(QLatin1Char('\n'))));
    }

    // Each page shows all it says at the smallest window and at a large one, in the source
    // language and in English: no word cut, no button past the window or its dialog.
    void pagesFitTheWindow_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const char *page :
             {"lists in a meeting", "room details", "create form", "room as host", "room as member", "chat"})
            for (const QSize &size : {QSize(960, 640), QSize(1920, 1080)})
                for (const char *language : {"zh_CN", "en_US"})
                    QTest::addRow("%s %dx%d %s", page, size.width(), size.height(), language)
                        << QString::fromLatin1(page) << size << QString::fromLatin1(language);
    }

    void pagesFitTheWindow()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QFETCH(QString, language);
        const QString before = m_language->languageType();
        const QSize windowBefore = m_window->size();
        const auto restore = qScopeGuard([&] {
            closePopups();
            m_language->setLanguageType(before.isEmpty() ? QStringLiteral("zh_CN") : before);
            m_engine->retranslate();
            m_window->resize(windowBefore);
        });
        m_language->setLanguageType(language);
        m_engine->retranslate();
        QVERIFY(resizeWindow(size));

        if (page == QLatin1String("lists in a meeting")) {
            enterRoom();
            closePopups();
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("meetingCurrent")), kWaitMs);
            for (const char *list : {"meetingListAll", "meetingListCreated", "meetingListJoined"}) {
                showList(QLatin1String(list));
                QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("meeting_7")) || item(QStringLiteral("createdMeetings_7"))
                                             || item(QStringLiteral("joinedMeetings_8")),
                                         kWaitMs);
                const QString found = unreadable();
                QVERIFY2(found.isEmpty(), qPrintable(QLatin1String(list) + QLatin1String(": ") + found));
            }
            return;
        }
        if (page == QLatin1String("room details")) {
            QVERIFY(serveRooms(everyKindOfRoom()));
            showList(QStringLiteral("meetingListCreated"));
            QVERIFY(clickNamed(QStringLiteral("createdMeetings_7")));
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("detailDelete")), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("detailMembers"))->property("count").toInt(), 3, kWaitMs);
            const QString found = unreadable();
            QVERIFY2(found.isEmpty(), qPrintable(found));
            return;
        }
        if (page == QLatin1String("create form")) {
            QVERIFY(clickNamed(QStringLiteral("meetingCreate")));
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("formName")), kWaitMs);
            const QString found = unreadable();
            QVERIFY2(found.isEmpty(), qPrintable(found));
            // Each box opened in turn, its choices listed.
            for (const char *name : {"formZone", "formType", "formCanvas"}) {
                auto *box = item(QLatin1String(name));
                QVERIFY2(box, name);
                auto *choices = box->property("popup").value<QObject *>();
                QVERIFY(choices && QMetaObject::invokeMethod(choices, "open"));
                QTRY_VERIFY_WITH_TIMEOUT(choices->property("opened").toBool(), kWaitMs);
                const QString listed = unreadable();
                QMetaObject::invokeMethod(choices, "close");
                QVERIFY2(listed.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(name, listed)));
                QTRY_VERIFY_WITH_TIMEOUT(!choices->property("visible").toBool(), kWaitMs);
            }
            return;
        }
        const QString chatRoom = memberChatRoom();
        QVERIFY(!chatRoom.isEmpty());
        const bool host = page != QLatin1String("room as member");
        enterRoom([&](QJsonObject &room) {
            if (host) {
                room["extra_data"] = QString::fromUtf8(QJsonDocument(QJsonObject {{"message_id", chatRoom}}).toJson());
                return;
            }
            // The user is no host here: asking to speak instead of the host's buttons, and no chat.
            QJsonArray members = room["members"].toArray();
            QJsonObject self = members[0].toObject();
            self["role"] = 3;
            members[0] = self;
            room["members"] = members;
        });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("roomLeave")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("roomAskToSpeak")) != nullptr, !host, kWaitMs);
        if (page == QLatin1String("chat")) {
            QVERIFY(clickNamed(QStringLiteral("roomChat")));
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("meetingChatMessages")), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("chatTimed")), kWaitMs);
        }
        const QString found = unreadable();
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }
};

FD_DATABASE_TEST_MAIN(TestMeetingPages)
#include "tst_meetingpages.moc"
