// Remote desktop over chat, on the real road: the facade and the program's IM adapter on a local
// broker, a second IM library as the peer, the capture client playing any other account, and the
// stand-in projector and viewer modules beside the test recording every command they get.

#include "ImRoad.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestModules.h"
#include "customized_version/customizedversion.h"
#include "message/instancemessage.h"
#include "phoneqapplication.h"
#include "pluginmanager/pluginmanager.h"
#include "pluginmanager/remotedesktop.h"
#include "sdkapi/sdkinterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace {

const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("peer");
const QString Domain = QStringLiteral("rd.test");
constexpr int ShortWindowMs = 1500;

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString compact(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// The newest remote-desktop row of a conversation.
QString lastRow(const QString &address)
{
    return dbtest::scalar("select sms_text from sms_messages where simcardID=11 and sms_address=? "
                          "order by message_id desc limit 1",
                          {address})
        .toString();
}

int rowCount()
{
    return dbtest::scalar("select count(*) from sms_messages where simcardID=11").toInt();
}

QList<QJsonObject> moduleData(const QString &module, const QString &cmd)
{
    QList<QJsonObject> found;
    for (const QJsonObject &command : testmodules::commands(module, cmd))
        found << command.value(QStringLiteral("data")).toObject();
    return found;
}

int starts(const char *module, const char *cmd)
{
    return testmodules::commands(QLatin1String(module), QLatin1String(cmd)).size();
}

// The modules' asynchronous commands are served on one thread in posting order: once a marker
// posted now has been served, every command posted before it has been too. The marker is this
// call's own, so no command seen earlier can stand in for it.
bool postedModuleCommandsServed()
{
    static int markers = 0;
    const int marker = ++markers;
    const QString viewer = QStringLiteral("RdRender");
    PluginManager::instance()->commandModAsync(
        viewer, {{QStringLiteral("command"), viewer},
                 {QStringLiteral("data"), QJsonObject {{"cmd", "testMarker"}, {"marker", marker}}}});
    return QTest::qWaitFor(
        [&] {
            for (const QJsonObject &data : moduleData(viewer, QStringLiteral("testMarker")))
                if (data.value(QStringLiteral("marker")).toInt() == marker)
                    return true;
            return false;
        },
        ImRoad::Timeout);
}

// What a modal box asked, and how it was answered.
struct Box
{
    QString text;
    bool defaultNo = false;
};

// Answers each new modal box on the main thread, from inside the box's own event loop (the code
// that opened it is suspended below): a key (Return takes the default, Escape refuses), a button,
// nothing at all (the box is left to its own time-out), or a function of the box.
class BoxAnswerer : public QObject
{
public:
    enum Action { PressReturn, PressEscape, ClickYes, LeaveOpen };

    explicit BoxAnswerer(Action action)
        : BoxAnswerer([action](QMessageBox *box) {
            if (action == PressReturn)
                QTest::keyClick(box, Qt::Key_Return);
            else if (action == PressEscape)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == ClickYes)
                box->button(QMessageBox::Yes)->click();
        })
    {
    }
    explicit BoxAnswerer(std::function<void(QMessageBox *)> act)
        : m_act(std::move(act))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            Box seen;
            seen.text = box->text() + QLatin1Char('|') + box->informativeText();
            seen.defaultNo = static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::No);
            boxes.append(seen);
            m_act(box);
        });
        m_poll.start(20);
    }

    QList<Box> boxes;

private:
    std::function<void(QMessageBox *)> m_act;
    QTimer m_poll;
    QPointer<QMessageBox> m_last;
};

// Runs fn on a thread of its own, as a web-server worker calls the module.
class Worker : public QThread
{
public:
    explicit Worker(std::function<bool()> fn)
        : m_fn(std::move(fn))
    {
    }
    std::atomic<int> result {-1};

protected:
    void run() override { result = m_fn() ? 1 : 0; }

private:
    std::function<bool()> m_fn;
};

bool commandIm(const QJsonObject &data)
{
    return PluginManager::instance()->commandMod(
        QStringLiteral("im"), {{QStringLiteral("command"), QStringLiteral("module_im")}, {QStringLiteral("data"), data}});
}

} // namespace

class TestRemoteDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_road.startInTest());
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RemoteDesktop")));
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RdRender")));
        CustomizedVersion::instance()->setRemoteDesktopDialogType(0);
        m_facade.reset(new InstanceMessage());
        m_own = RemoteDesktop::ownServerAddr();
        QVERIFY(m_own.contains(QLatin1Char(':')));
    }
    void cleanupTestCase()
    {
        m_facade.reset();
        m_road.stop();
        logcapture::uninstall();
    }
    void init() { InstanceMessage::setRemoteDesktopAnswerWindow(InstanceMessage::kRemoteDesktopAnswerWindowMs); }

    // Asking to control the peer: a row, the request at the peer, and its accept starts the viewer.
    void controlRequestFromTheChat()
    {
        QSignalSpy shown(m_facade.get(), &InstanceMessage::remoteMessage);
        QSignalSpy answered(m_facade.get(), &InstanceMessage::remoteDesktopControlResponseSignal);
        const int viewers = starts("RdRender", "startConnect");
        m_facade->sendRemoteDesktopRequestFun(false, m_road.jid(User), m_road.jid(Peer));

        const QString row = lastRow(Peer);
        QCOMPARE(object(row), (QJsonObject {{"controlMe", false}}));
        QVERIFY(row.contains(QLatin1Char('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdControlRequest:"), 1, ImRoad::Timeout);
        const QJsonObject expected {{"cmd", "rdControl"}, {"h", 1080},   {"lanFirst", true}, {"lanOnly", false},
                                    {"serverAddr", m_own}, {"to", m_road.jid(Peer)}, {"w", 1920}};
        QCOMPARE(peerBodies("rdControlRequest:").last(), compact(expected));

        m_road.peer->remoteDesktopControlReply(QString(), m_road.jid(User),
                                               R"({"accepted":true,"conn_info":{"username":"pu","password":"peer-secret-1","lanFirst":true}})");
        QTRY_COMPARE_WITH_TIMEOUT(starts("RdRender", "startConnect"), viewers + 1, ImRoad::Timeout);
        const QJsonObject viewer = moduleData("RdRender", "startConnect").last();
        QCOMPARE(viewer.value("peer_userName").toString(), QStringLiteral("pu"));
        QCOMPARE(viewer.value("peer_userPwd").toString(), QStringLiteral("peer-secret-1"));
        QCOMPARE(viewer.value("serverAddr").toString(), m_own);
        QCOMPARE(viewer.value("lanFirst").toBool(), true);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).toBool(), false);
        QCOMPARE(answered.at(0).at(1).toString().section('@', 0, 0), Peer);
        QCOMPARE(answered.at(0).at(2).toBool(), true);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("ShowWindow"));
        QCOMPARE(object(shown.at(0).at(1).toString()).value("controlMe").toBool(false), false);
    }

    // Answers that must start nothing, each as a user or an attacker would send it, and the two that
    // must start the viewer once. Each case asks its own account, so cases cannot answer each other.
    void answersTakenOnlyFromTheAskedPeerOnce()
    {
        struct Case
        {
            const char *name;
            enum { Chat, Module, None } asked;
            QList<QPair<QString, QString>> answers; // answering account ("" = the asked one), body
            int viewers;
            const char *logged;
        };
        const QString yes = QStringLiteral(R"({"accepted":true,"conn_info":{"username":"u","password":"p"}})");
        const QList<Case> cases {
            {"another account", Case::Chat, {{"mallory", yes}}, 0, "dropped: no open request"},
            {"second answer", Case::Chat, {{"", yes}, {"", yes}}, 1, "dropped: no open request"},
            {"unsolicited", Case::None, {{"", yes}}, 0, "dropped: no open request"},
            {"late", Case::Chat, {{"", yes}}, 0, "dropped: after the answer window"},
            {"no accepted", Case::Chat, {{"", R"({"conn_info":{}})"}}, 0, "data format  error"},
            {"accepted twice", Case::Chat, {{"", R"({"accepted":false,"accepted":true,"conn_info":{}})"}}, 0,
             "a member name given twice"},
            {"not JSON", Case::Chat, {{"", "accepted:true"}}, 0, "data format  error"},
            {"module request", Case::Module, {{"", yes}}, 1, nullptr},
        };
        int n = 0;
        for (const Case &c : cases) {
            const QString asked = QStringLiteral("asked%1").arg(++n);
            InstanceMessage::setRemoteDesktopAnswerWindow(QByteArray(c.name) == "late"
                                                              ? ShortWindowMs
                                                              : InstanceMessage::kRemoteDesktopAnswerWindowMs);
            if (c.asked == Case::Chat)
                m_facade->sendRemoteDesktopRequestFun(false, User, asked);
            else if (c.asked == Case::Module)
                QVERIFY(InstanceMessage::runImCommand({{"data", QJsonObject {{"cmd", "rdControl"}, {"to", asked}}}}));
            if (QByteArray(c.name) == "late")
                QTest::qWait(2 * ShortWindowMs);
            const int viewers = starts("RdRender", "startConnect");
            const int warnings = c.logged ? logcapture::count(QLatin1String(c.logged)) : 0;
            for (const auto &answer : c.answers) {
                const QString from = m_road.jid(answer.first.isEmpty() ? asked : answer.first);
                const int handled = logcapture::count("remoteDesktopControlResponseSlot....from: " + from);
                m_road.capture->publishAs(from, QStringLiteral("s/r/i/%1/c").arg(m_road.jid(User)), answer.second);
                QTRY_COMPARE_WITH_TIMEOUT(logcapture::count("remoteDesktopControlResponseSlot....from: " + from),
                                          handled + 1, ImRoad::Timeout);
            }
            if (c.logged)
                QVERIFY2(logcapture::count(QLatin1String(c.logged)) > warnings, c.name);
            const int stops = starts("RdRender", "stopConnect");
            m_facade->stopCurrentRender();
            // Any viewer start the answer posted has been served by now, and the stop after it.
            QVERIFY2(postedModuleCommandsServed(), c.name);
            QVERIFY2(starts("RdRender", "startConnect") == viewers + c.viewers, c.name);
            QVERIFY2(starts("RdRender", "stopConnect") == stops + 1, c.name);
        }
    }

    // Offering the own desktop: the projector starts for the peer through the own server, its
    // object is the request; a refusal stops it, as does silence, unless a later offer restarted it.
    void beControlledRequestFromTheChat()
    {
        const int projectors = starts("RemoteDesktop", "startPojector");
        m_facade->sendRemoteDesktopRequestFun(true, m_road.jid(User), m_road.jid(Peer));
        QCOMPARE(starts("RemoteDesktop", "startPojector"), projectors + 1);
        const QJsonObject started = moduleData("RemoteDesktop", "startPojector").last();
        QCOMPARE(started.value("to").toString(), m_road.jid(Peer));
        QCOMPARE(started.value("lanOnly").toBool(true), false);
        QCOMPARE(started.value("serverAddr").toString(), m_own);
        QCOMPARE(object(lastRow(Peer)), (QJsonObject {{"controlMe", true}}));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdBeControlRequest:"), 1, ImRoad::Timeout);
        QCOMPARE(object(peerBodies("rdBeControlRequest:").last()),
                 (QJsonObject {{"username", "rd-user"}, {"password", "rd-pass"}, {"to", m_road.jid(Peer)}}));

        QSignalSpy answered(m_facade.get(), &InstanceMessage::remoteDesktopControlResponseSignal);
        int stops = starts("RemoteDesktop", "stopPojector");
        m_road.peer->remoteDesktopBeControlReply(QString(), m_road.jid(User), R"({"accepted":false})");
        QTRY_COMPARE_WITH_TIMEOUT(starts("RemoteDesktop", "stopPojector"), stops + 1, ImRoad::Timeout);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).toBool(), true);
        QCOMPARE(answered.at(0).at(2).toBool(), false);

        // Nobody answers in time.
        InstanceMessage::setRemoteDesktopAnswerWindow(ShortWindowMs);
        stops = starts("RemoteDesktop", "stopPojector");
        m_facade->sendRemoteDesktopRequestFun(true, User, QStringLiteral("quiet"));
        QTRY_COMPARE_WITH_TIMEOUT(starts("RemoteDesktop", "stopPojector"), stops + 1, ImRoad::Timeout);

        // A refusal of an offer whose projector a later offer restarted stops nothing.
        InstanceMessage::setRemoteDesktopAnswerWindow(InstanceMessage::kRemoteDesktopAnswerWindowMs);
        m_facade->sendRemoteDesktopRequestFun(true, User, m_road.jid(Peer));
        m_facade->sendRemoteDesktopRequestFun(true, User, QStringLiteral("later"));
        stops = starts("RemoteDesktop", "stopPojector");
        const int handled = logcapture::count("remoteDesktopBeControlResponseSlot....from:");
        m_road.peer->remoteDesktopBeControlReply(QString(), m_road.jid(User), R"({"accepted":false})");
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count("remoteDesktopBeControlResponseSlot....from:"), handled + 1,
                                  ImRoad::Timeout);
        m_facade->stopCurrentRemoteDesktop();
        // A stop the refusal posted would have been served before this one, and counted.
        QVERIFY(postedModuleCommandsServed());
        QCOMPARE(starts("RemoteDesktop", "stopPojector"), stops + 1);

        // Without a projector answer the offer is an empty object.
        const int empty = logcapture::count("remoteDesktopBeControl: {}");
        m_facade->sendRemoteDesktopRequestFun(true, User, QStringLiteral("silent"));
        QCOMPARE(logcapture::count("remoteDesktopBeControl: {}"), empty + 1);
    }

    // The peer's requests in window mode: rows and signals; accepting a control request projects
    // through the own server; a be-controlled request's password stays out of row and signal and
    // comes back for one accept.
    void requestsFromThePeerInWindowMode()
    {
        // Connected once however often initialised.
        m_facade->remoteDesktopInit();
        m_facade->remoteDesktopInit();
        QSignalSpy requests(m_facade.get(), &InstanceMessage::remoteDesktopControlRequestSignal);
        QSignalSpy shown(m_facade.get(), &InstanceMessage::remoteMessage);
        const int server = logcapture::count("names the server \"203.0.113.9:1\"");
        m_road.peer->remoteDesktopControl(
            QString(), m_road.jid(User),
            R"({"cmd":"rdControl","h":1080,"lanOnly":false,"serverAddr":"203.0.113.9:1","to":"1001@rd.test","w":1920})");
        QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, ImRoad::Timeout);
        QCOMPARE(requests.at(0).at(0).toBool(), true);
        const QString from = requests.at(0).at(1).toString();
        QCOMPARE(from.section('@', 0, 0), Peer);
        QJsonObject stored = object(lastRow(Peer));
        QCOMPARE(stored.value("controlMe").toBool(), true);
        QCOMPARE(stored.value("serverAddr").toString(), QStringLiteral("203.0.113.9:1"));

        const int projectors = starts("RemoteDesktop", "startPojector");
        m_facade->sendRemoteDesktopResponseFun(true, User, from, lastRow(Peer), true);
        QCOMPARE(starts("RemoteDesktop", "startPojector"), projectors + 1);
        const QJsonObject started = moduleData("RemoteDesktop", "startPojector").last();
        QCOMPARE(started.value("to").toString(), from);
        QCOMPARE(started.value("serverAddr").toString(), m_own);
        QCOMPARE(logcapture::count("names the server \"203.0.113.9:1\""), server + 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(object(shown.at(0).at(1).toString()), (QJsonObject {{"from", from}, {"controlMe", true}}));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdControlResponse:"), 1, ImRoad::Timeout);
        const QJsonObject answer = object(peerBodies("rdControlResponse:").last());
        QCOMPARE(answer.value("accepted").toBool(), true);
        QCOMPARE(answer.value("conn_info").toObject().value("password").toString(), QStringLiteral("rd-pass"));
        QCOMPARE(answer.value("conn_info").toObject().value("lanFirst").toBool(false), true);

        // The offer of the peer's desktop.
        m_road.peer->remoteDesktopBeControl(QString(), m_road.jid(User),
                                            R"({"username":"pv","password":"peer-secret-2","lanFirst":true})");
        // The first request's duplicate, if any, would have come before this one.
        QTRY_VERIFY_WITH_TIMEOUT(requests.count() >= 2, ImRoad::Timeout);
        QCOMPARE(requests.count(), 2);
        QCOMPARE(requests.at(1).at(0).toBool(), false);
        const QString offered = requests.at(1).at(3).toString();
        QCOMPARE(object(offered), (QJsonObject {{"username", "pv"}, {"lanFirst", true}}));
        stored = object(lastRow(Peer));
        QVERIFY(!stored.contains("password"));
        QCOMPARE(stored.value("username").toString(), QStringLiteral("pv"));
        QCOMPARE(stored.value("controlMe").toBool(true), false);

        const int viewers = starts("RdRender", "startConnect");
        m_facade->sendRemoteDesktopResponseFun(false, User, from, lastRow(Peer), true);
        QTRY_COMPARE_WITH_TIMEOUT(starts("RdRender", "startConnect"), viewers + 1, ImRoad::Timeout);
        const QJsonObject viewer = moduleData("RdRender", "startConnect").last();
        QCOMPARE(viewer.value("peer_userName").toString(), QStringLiteral("pv"));
        QCOMPARE(viewer.value("peer_userPwd").toString(), QStringLiteral("peer-secret-2"));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdBeControlResponse:"), 1, ImRoad::Timeout);
        QCOMPARE(object(peerBodies("rdBeControlResponse:").last()), (QJsonObject {{"accepted", true}}));

        // A second accept of the same request sends and starts nothing.
        const int replies = logcapture::count("remoteDesktopBeControlReply to:");
        m_facade->sendRemoteDesktopResponseFun(false, User, from, offered, true);
        QCOMPARE(logcapture::count("remoteDesktopBeControlReply to:"), replies);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(requests.count(), 2);
    }

    // Dialog mode: a box put to the user, No unless Yes is chosen; no row, no request signal.
    void requestsFromThePeerInDialogMode()
    {
        CustomizedVersion::instance()->setRemoteDesktopDialogType(1);
        QSignalSpy requests(m_facade.get(), &InstanceMessage::remoteDesktopControlRequestSignal);
        QSignalSpy shown(m_facade.get(), &InstanceMessage::remoteMessage);
        const int rows = rowCount();
        struct Case
        {
            BoxAnswerer::Action action;
            bool control;
            bool accepted;
            const char *asks;
        };
        for (const Case &c : {Case {BoxAnswerer::PressReturn, true, false, "想要控制您的桌面"},
                              Case {BoxAnswerer::PressEscape, false, false, "请求协助"},
                              Case {BoxAnswerer::ClickYes, true, true, "想要控制您的桌面"}}) {
            BoxAnswerer answerer(c.action);
            const char *kind = c.control ? "rdControlResponse:" : "rdBeControlResponse:";
            const int answers = m_road.peerEvents.eventCount(kind);
            if (c.control)
                m_road.peer->remoteDesktopControl(QString(), m_road.jid(User), R"({"cmd":"rdControl"})");
            else
                m_road.peer->remoteDesktopBeControl(QString(), m_road.jid(User), R"({"username":"pd","password":"pdp"})");
            QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount(kind), answers + 1, ImRoad::Timeout);
            QCOMPARE(answerer.boxes.size(), 1);
            QVERIFY(answerer.boxes.first().defaultNo);
            QVERIFY2(answerer.boxes.first().text.contains(QString::fromUtf8(c.asks)), qPrintable(answerer.boxes.first().text));
            QCOMPARE(object(peerBodies(kind).last()).value("accepted").toBool(!c.accepted), c.accepted);
        }
        QCOMPARE(shown.count(), 1);
        QCOMPARE(requests.count(), 0);
        QCOMPARE(rowCount(), rows);

        // The refusal of the own request is told in a box, not signalled.
        QSignalSpy answered(m_facade.get(), &InstanceMessage::remoteDesktopControlResponseSignal);
        BoxAnswerer told(BoxAnswerer::PressReturn);
        const int asked = m_road.peerEvents.eventCount("rdControlRequest:");
        m_facade->sendRemoteDesktopRequestFun(false, User, m_road.jid(Peer));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdControlRequest:"), asked + 1, ImRoad::Timeout);
        m_road.peer->remoteDesktopControlReply(QString(), m_road.jid(User), R"({"accepted":false})");
        QTRY_COMPARE_WITH_TIMEOUT(told.boxes.size(), 1, ImRoad::Timeout);
        QVERIFY2(told.boxes.first().text.contains(QStringLiteral("拒绝了您的桌面控制请求")),
                 qPrintable(told.boxes.first().text));
        QCOMPARE(answered.count(), 0);
        CustomizedVersion::instance()->setRemoteDesktopDialogType(0);
    }

    // Module "im" after start-up: its description, "rdControl" as the caller gives it, and
    // "rdBeControl" only once the user agreed in a box, from a worker thread.
    void moduleIm()
    {
        QVERIFY(!PluginManager::instance()->pluginExist(QStringLiteral("im")));
        SdkInterface::getInstace()->setAppInitStatus(200);
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("im")));
        const TavModInterface::ModConfig config = InstanceMessage::imModule()->getModConfig();
        QCOMPARE(QString::fromStdString(config.name), QStringLiteral("im"));
        QCOMPARE(config.flag, false);

        struct Case
        {
            const char *command;
            const char *atPeer; // the body the peer gets, or none
        };
        const QList<Case> cases {
            {R"({"command":"module_im","data":{"cmd":"rdControl","to":"peer"}})",
             R"({"cmd":"rdControl","h":1080,"lanFirst":true,"lanOnly":false,"to":"peer","w":1920})"},
            {R"({"command":"module_im","data":{"cmd":"rdControl","to":"peer","lanOnly":"yes"}})",
             R"({"cmd":"rdControl","h":1080,"lanFirst":true,"lanOnly":"yes","to":"peer","w":1920})"},
            {R"({"command":"module_im","data":{"cmd":"rdWhatever","to":"peer"}})", nullptr},
            {R"({"command":"module_im"})", nullptr},
        };
        for (const Case &c : cases) {
            const int sent = logcapture::count("remoteDesktopControl to:");
            const int atPeer = m_road.peerEvents.eventCount("rdControlRequest:");
            ReplyCounter listener;
            SdkInterface::getInstace()->requestRecieved(QString::fromUtf8(c.command), &listener);
            QVERIFY2(listener.replies == 1, c.command); // the module said true
            if (!c.atPeer) {
                QCOMPARE(logcapture::count("remoteDesktopControl to:"), sent);
                continue;
            }
            QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdControlRequest:"), atPeer + 1, ImRoad::Timeout);
            QCOMPARE(peerBodies("rdControlRequest:").last(), QString::fromUtf8(c.atPeer));
        }

        const QJsonObject offer {{"cmd", "rdBeControl"}, {"to", "peer"}, {"lanOnly", true}, {"serverAddr", "198.51.100.7:9"}};
        // Refused, then left to its own time-out: false, no projector.
        InstanceMessage::setRemoteDesktopAnswerWindow(ShortWindowMs);
        for (BoxAnswerer::Action action : {BoxAnswerer::PressEscape, BoxAnswerer::LeaveOpen}) {
            const int projectors = starts("RemoteDesktop", "startPojector");
            BoxAnswerer answerer(action);
            Worker worker([&] { return commandIm(offer); });
            worker.start();
            QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), ImRoad::Timeout);
            QCOMPARE(worker.result.load(), 0);
            QCOMPARE(answerer.boxes.size(), 1);
            QVERIFY(answerer.boxes.first().defaultNo);
            QVERIFY(answerer.boxes.first().text.contains(QStringLiteral("peer")));
            QCOMPARE(starts("RemoteDesktop", "startPojector"), projectors);
        }
        InstanceMessage::setRemoteDesktopAnswerWindow(InstanceMessage::kRemoteDesktopAnswerWindowMs);

        // A second offer while the box is open is refused at once.
        {
            Worker second([&] { return commandIm(offer); });
            BoxAnswerer answerer([&](QMessageBox *box) {
                second.start();
                QVERIFY(second.wait(ImRoad::Timeout));
                QTest::keyClick(box, Qt::Key_Escape);
            });
            Worker first([&] { return commandIm(offer); });
            first.start();
            QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), ImRoad::Timeout);
            QCOMPARE(answerer.boxes.size(), 1);
            QCOMPARE(second.result.load(), 0);
            QCOMPARE(first.result.load(), 0);
        }

        // Accepted: the projector for the peer through the own server, the caller's lanOnly.
        const int projectors = starts("RemoteDesktop", "startPojector");
        const int offers = m_road.peerEvents.eventCount("rdBeControlRequest:");
        BoxAnswerer answerer(BoxAnswerer::ClickYes);
        Worker worker([&] { return commandIm(offer); });
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), ImRoad::Timeout);
        QCOMPARE(worker.result.load(), 1);
        QCOMPARE(starts("RemoteDesktop", "startPojector"), projectors + 1);
        const QJsonObject started = moduleData("RemoteDesktop", "startPojector").last();
        QCOMPARE(started.value("to").toString(), QStringLiteral("peer"));
        QCOMPARE(started.value("serverAddr").toString(), m_own);
        QCOMPARE(started.value("lanOnly").toBool(false), true);
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdBeControlRequest:"), offers + 1, ImRoad::Timeout);
    }

    // Neither the projector's nor a peer's password ever reached the program's log, the stand-in
    // modules' own lines apart.
    void noPasswordLogged()
    {
        std::lock_guard<std::mutex> lock(logcapture::mutex());
        for (const QString &line : logcapture::lines()) {
            if (line.contains(QLatin1String("testmod ")))
                continue;
            for (const char *secret : {"rd-pass", "peer-secret-1", "peer-secret-2", "pdp"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        }
    }

    // Once QML deleted the facade, the module still registered refuses.
    void moduleWithoutFacade()
    {
        m_facade.reset();
        QVERIFY(!commandIm({{"cmd", "rdControl"}, {"to", "peer"}}));
        QVERIFY(!commandIm({{"cmd", "other"}}));
    }

private:
    // Counts the replies of the command API (the module's true).
    class ReplyCounter : public SdkInterface::ResponseListener
    {
    public:
        void stateInfo(QJsonObject &) override { ++replies; }
        int replies = 0;
    };

    QStringList peerBodies(const QString &prefix) const
    {
        QStringList bodies;
        for (const QString &event : m_road.peerEvents.eventList())
            if (event.startsWith(prefix))
                bodies << event.mid(prefix.size());
        return bodies;
    }

    ImRoad m_road {User, Peer, Domain};
    std::unique_ptr<InstanceMessage> m_facade;
    QString m_own;
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestRemoteDesktop)
#include "tst_remotedesktop.moc"
