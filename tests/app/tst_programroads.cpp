// The roads a user takes through the real program, on a private X server with keys and clicks
// sent through it (xdotool): start-up, sign-in at the application server, a call out hung up by a
// click, a call in answered by a key, a text each way with a peer on the IM broker, a text read at
// once in the open chat of the active window and only once shown in an inactive one, the chat a
// local page names opened through the program's web server, sign-out. The program's profile points
// every server at the local fixtures, which check the far end. Each step's screen is kept as a
// picture and must pass what a person would see: many colours, the part acted on visibly changed,
// the state's colour.

#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "KamailioRegistrar.h"
#include "LocalApiRequest.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "SipTestPhone.h"
#include "StepsBefore.h"

#include "message_lib.h"
#include <voicewire/LibConfig.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpSocket>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road&pw=1";
const char kSipUser[] = "1001";
const char kFarPhone[] = "2001";
const char kPeer[] = "2002";
// Each fsync of a file of the program waits this long first, longer than the main thread may be held.
const int kSlowDiskMs = 1200;
const int kHoldBoundMs = 1000;

MosquittoBroker::Options subscriptionsLogged()
{
    MosquittoBroker::Options options;
    options.logSubscriptions = true;
    return options;
}

} // namespace

class TestProgramRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker {subscriptionsLogged()};
    ApplicationServer m_server;
    SipTestPhone m_far;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
    // Sees what goes over the broker, the read receipts the program sends among it.
    std::unique_ptr<ImCapture> m_capture;
    StepsBefore m_steps;

    QString jid(const QString &user) const { return user + QLatin1Char('@') + m_registrar.domain(); }
    // The message tab's conversation list and chat, and the chat's input, as the text road found them.
    QRect m_list;
    QRect m_chat;
    QPoint m_input;

    static QString holdsFile() { return TestEnvironment::current()->home() + QStringLiteral("/main-thread-holds.txt"); }

    // The holds of the program's main thread that began between the moments given (ms since the
    // epoch) and kept it over the bound, as the program reported them. The time the thread only
    // waited for a processor is not the program's: a machine busy with other work stretches any
    // hold, and a test that counted it would fail there alone.
    static QStringList mainThreadHoldsBetween(qint64 from, qint64 to)
    {
        QStringList found;
        QFile file(holdsFile());
        if (!file.open(QIODevice::ReadOnly))
            return found;
        // "hold <ms> blocked <ms> ran <ms> from <ms since the epoch> syscall <number> queued <ms>"
        const QRegularExpression line(
            QStringLiteral("^hold (\\d+) blocked (\\d+) ran (-?\\d+) from (\\d+) syscall (-?\\d+) queued (\\d+)"));
        for (const QByteArray &text : file.readAll().split('\n')) {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
            const qint64 began = match.captured(4).toLongLong();
            const int own = match.captured(1).toInt() - match.captured(6).toInt();
            if (match.hasMatch() && began >= from && began <= to && own > kHoldBoundMs)
                found << QString::fromUtf8(text);
        }
        return found;
    }

    QImage grab() const { return m_road->grab(); }
    QImage keep(const QString &step) { return m_road->keep(step); }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }
    bool click(const QPoint &inWindow) const { return m_road->click(inWindow); }

    // A local page's request to the program's web server, at the port the program reports in its
    // data folder once it listens; the reply's body, empty when none came.
    QByteArray askProgram(const QByteArray &target)
    {
        int port = 0;
        (void)QTest::qWaitFor(
            [&] {
                QFile report(ProgramRoad::dataLocation() + QStringLiteral("/server_data.json"));
                if (!report.open(QIODevice::ReadOnly))
                    return false;
                const QJsonObject stored = QJsonDocument::fromJson(report.readAll()).object();
                if (stored.value(QStringLiteral("pid")).toInt() == m_road->program().processId())
                    port = stored.value(QStringLiteral("port")).toInt();
                return port > 0;
            },
            kWaitMs);
        const QByteArray reply = localApiGet(port, target, kWaitMs);
        return reply.mid(reply.indexOf("\r\n\r\n") + 4);
    }

private slots:
    void initTestCase()
    {
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        // The far phone plays and records files: the machine has no sound device.
        LibConfig sip;
        sip.setValue("Media.useFiles", true);
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_capture = std::make_unique<ImCapture>("programroads-capture");
        QVERIFY(m_capture->start(m_broker, kWaitMs));
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());
        QVERIFY(m_far.joinRegistrar(QString::fromLatin1(kFarPhone), m_registrar, kWaitMs));
        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-roads-peer", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), QString::fromLatin1(kPeer), QString(),
                                   3, m_registrar.domain(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, kWaitMs);
        QVERIFY(m_road->prepare(fixtureServers(m_registrar, m_broker, m_server)));
        // The disk is slow to make the program's files durable (the user file, the user's store
        // and its version file among them), as a busy machine's disk is, and the program reports
        // each long hold of its main thread.
        m_road->setEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(FD_SLOW_DISK_LIB));
        m_road->setEnvironment(QStringLiteral("FD_SLOW_DISK_PATH"), ProgramRoad::dataLocation() + QLatin1Char('/'));
        m_road->setEnvironment(QStringLiteral("FD_SLOW_DISK_MS"), QString::number(kSlowDiskMs));
        m_road->setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        m_road->setEnvironment(QStringLiteral("FONEDESK_MAIN_THREAD_HOLDS"), holdsFile());
    }

    void cleanupTestCase()
    {
        // Stops the program, keeps its log and puts the installation's settings back.
        m_road.reset();
        m_far.releaseAll();
        m_far.lib.reset();
        m_peer.reset();
        m_capture.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // The program starts on the X server and shows its sign-in form in English.
    void startUp()
    {
        QVERIFY2(m_road->start(), "the program showed no window");
        const QImage shown
            = keepWhen(QStringLiteral("01-start"), [](const QImage &i) { return distinctColours(i) >= 12; });
        QVERIFY2(distinctColours(shown) >= 12, "a window of few colours is not a drawn page");
        // Nothing signed in yet: the form has no status line of green words.
        QCOMPARE(pixelsLike(shown, statusBand(shown), greenish), 0);
    }

    // The number, Tab, the password, Enter: the server hears the form as typed, the SIP account it
    // hands out registers, the IM link comes up, and the status line says so in green. The first
    // sign-in of the home writes the user file several times and sets up the user's store, and
    // never holds the window for it, though the disk is slow.
    void signInByKeys()
    {
        QVERIFY(m_steps.run(this, {"startUp"}));
        QVERIFY(m_road->focusWindow());
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kPhone)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kPassword)));
        const qint64 signInStart = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::loginPath()).size(), 1, kWaitMs);
        const auto form = m_server.forms(ApplicationServer::loginPath()).first();
        QCOMPARE(form.value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        QCOMPARE(form.value(QStringLiteral("pwd")), QString::fromLatin1(kPassword));
        // The IM adapter subscribed on the broker as the account the binding gave.
        QVERIFY(m_broker.waitForLog(QStringLiteral("m/i/%1/#").arg(jid(QString::fromLatin1(kSipUser))), kWaitMs));
        const qint64 signedInAt = QDateTime::currentMSecsSinceEpoch();

        const QImage signedIn
            = keepWhen(QStringLiteral("02-signed-in"), [this](const QImage &i) { return allWell(i); });
        QVERIFY2(allWell(signedIn), "the status line must be green, with no red word, once all is up");
        QVERIFY(distinctColours(signedIn) >= 12);
        QVERIFY(changedShare(m_road->kept(QStringLiteral("01-start")), signedIn, 0, signedIn.height()) > 0.05);
        // The window has drawn since, so every hold of the sign-in has ended and been reported.
        const QStringList holds = mainThreadHoldsBetween(signInStart, signedInAt);
        QVERIFY2(holds.isEmpty(),
                 qPrintable(QStringLiteral("the main thread was held during the sign-in: ")
                            + holds.join(QStringLiteral("; "))));
    }

    // A number typed into the dial field and Enter: the far phone rings and answers; the call's row
    // appears, and a click on its first button (hang up) ends the call at the far end.
    void callOutHungUpByClick()
    {
        QVERIFY(m_steps.run(this, {"signInByKeys"}));
        const QImage idle = grab();
        const QPoint field = firstFieldBelowTabs(idle);
        QVERIFY2(!field.isNull(), "no number field under the tabs");
        QVERIFY(click(field));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kFarPhone)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.incomingCall() >= 0, kWaitMs);
        QVERIFY(m_far.lib->answerCall(m_far.accId, m_far.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("answered")), kWaitMs);

        // The list under the field changed: a row with its buttons; the header did not.
        const QRect listBand(0, field.y() + 20, idle.width(), idle.height() - field.y() - 20);
        const QImage inCall = keepWhen(QStringLiteral("03-call-out"), [&](const QImage &i) {
            return changedShare(idle, i, listBand.top(), listBand.bottom()) > 0.01;
        });
        QVERIFY(changedShare(idle, inCall, listBand.top(), listBand.bottom()) > 0.01);
        QVERIFY(allWell(inCall));
        const QRect row = changedArea(idle, inCall) & listBand;
        QList<QRect> buttons = boxesOf(inCall, row, QColor(224, 224, 224), QSize(40, 20));
        QVERIFY2(!buttons.isEmpty(), "no button on the call's row");
        std::sort(buttons.begin(), buttons.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        QVERIFY(click(buttons.first().center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
        const QImage ended = keepWhen(QStringLiteral("04-hung-up"), [&](const QImage &i) {
            return changedShare(inCall, i, row.top(), row.bottom() + 1) > 0.01;
        });
        QVERIFY2(changedShare(inCall, ended, row.top(), row.bottom() + 1) > 0.01, "the call's row must go");
    }

    // The far phone calls; the ring view shows in the middle of the window, and Enter answers.
    void callInAnsweredByKey()
    {
        QVERIFY(m_steps.run(this, {"signInByKeys"}));
        m_far.log.clear();
        const QImage before = grab();
        QVERIFY(m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) >= 0);
        const QRect middle(before.width() / 4, before.height() / 3, before.width() / 2, before.height() / 3);
        const QImage ringing = keepWhen(QStringLiteral("05-ringing"), [&](const QImage &i) {
            return changedShare(before, i, middle.top(), middle.bottom()) > 0.05;
        });
        QVERIFY2(changedShare(before, ringing, middle.top(), middle.bottom()) > 0.05, "the ring view must show");
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("answered")), kWaitMs);
        const QImage answered = keepWhen(QStringLiteral("06-answered"), [&](const QImage &i) {
            return changedShare(ringing, i, middle.top(), middle.bottom()) > 0.05;
        });
        QVERIFY2(changedShare(ringing, answered, middle.top(), middle.bottom()) > 0.05, "the ring view must go");
        QVERIFY(allWell(answered));
        m_far.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
    }

    // The peer's text: with the message tab open (a click on its tab), a new conversation row
    // shows; a click on it opens the chat, and a reply typed there with Enter reaches the peer.
    void textEachWay()
    {
        QVERIFY(m_steps.run(this, {"signInByKeys"}));
        const QImage before = grab();
        QVERIFY(click(tabCentre(before, tabs().indexOf(QStringLiteral("message")))));
        const QImage messages = keepWhen(QStringLiteral("07-message-tab"), [&](const QImage &i) {
            return changedShare(before, i, tabBand(i).bottom() + 1, i.height()) > 0.001;
        });
        const QRect body(0, tabBand(messages).bottom() + 1, messages.width(),
                         messages.height() - tabBand(messages).bottom() - 1);
        QVERIFY2(changedShare(before, messages, body.top(), body.bottom()) > 0.001, "the message tab must show");

        const QString text = QStringLiteral("Hello from the peer");
        QVERIFY(
            m_peer->sendTextMessageTo(jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), 9,
                                      QStringLiteral("{\"message_text\":\"%1\"}").arg(text), MESSAGE_BODY_TEXT, false,
                                      QStringLiteral("roads-peer-1"),
                                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        // The conversation list (the left of the body) gains the peer's row with its red badge.
        const QImage arrived = keepWhen(QStringLiteral("08-text-in"), [&](const QImage &i) {
            return pixelsLike(i, changedArea(messages, i) & body, reddish) > 20;
        });
        QVERIFY2(pixelsLike(arrived, changedArea(messages, arrived) & body, reddish) > 20,
                 "a new row with its unread badge must show");
        // The list's badges sit at its right edge; the chat opens right of it.
        QRect badges;
        for (int y = body.top(); y <= body.bottom(); ++y)
            for (int x = 0; x < arrived.width(); ++x)
                if (reddish(arrived.pixelColor(x, y)))
                    badges |= QRect(x, y, 1, 1);
        const QRect list(0, body.top(), badges.right() + 1, body.height());
        m_list = list;
        // The newest conversation is the top one, its badge the first red from the top.
        QVERIFY(click(QPoint(list.left() + 40, badges.top() + 8)));
        // The chat: right of the conversation list.
        const QRect chat(list.right() + 1, body.top(), body.width() - list.right() - 1, body.height());
        m_chat = chat;
        const QImage opened = keepWhen(QStringLiteral("09-chat-open"), [&](const QImage &i) {
            return changedShare(arrived, i, chat.top(), chat.bottom()) > 0.01;
        });
        QVERIFY2(changedShare(arrived, opened, chat.top(), chat.bottom()) > 0.01, "the chat must open");
        // The input lies under the chat's row of tool buttons (emoticons, picture, file, ...), from
        // the first of them on.
        const QList<QRect> boxes = boxesOf(opened, chat, QColor(224, 224, 224), QSize(40, 20));
        QRect firstTool;
        for (const QRect &box : boxes) {
            const int inRow = int(std::count_if(boxes.cbegin(), boxes.cend(),
                                                [&box](const QRect &other) { return other.bottom() == box.bottom(); }));
            if (inRow >= 3 && (firstTool.isNull() || box.left() < firstTool.left()))
                firstTool = box;
        }
        QVERIFY2(!firstTool.isNull(), "no row of tool buttons in the chat");
        // The tools may wrap onto a second row (a disabled one is too faint to be seen as a box);
        // the input is the chat's last row, its middle about 48 pixels above the chat's bottom.
        const QPoint input(firstTool.left() + 20, qMax(firstTool.bottom() + 20, chat.bottom() - 48));
        m_input = input;
        QVERIFY(click(input));
        const QString reply = QStringLiteral("Hello back");
        QVERIFY(ProgramRoad::type(reply));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_peerEvents.messageList().isEmpty(), kWaitMs);
        const Received atPeer = m_peerEvents.messageList().last();
        QCOMPARE(atPeer.from, jid(QString::fromLatin1(kSipUser)));
        QCOMPARE(atPeer.body, QStringLiteral("{\"message_text\":\"%1\"}").arg(reply));
        const QImage sent = keepWhen(QStringLiteral("10-text-out"), [&](const QImage &i) {
            return changedShare(opened, i, chat.top(), input.y() - 20) > 0.005;
        });
        QVERIFY2(changedShare(opened, sent, chat.top(), input.y() - 20) > 0.005, "the sent text must show in the chat");
        QVERIFY(allWell(sent));
    }

    // The peer's texts into the chat left open: in the active window each is read at once (one
    // read receipt sent, no badge in the list); while another window is active the next
    // stays unread with its badge, and is read once the program's window is active again.
    void textReadInOpenChat()
    {
        QVERIFY(m_steps.run(this, {"textEachWay"}));
        QVERIFY2(!m_list.isEmpty(), "the chat of the text road must be open");
        const QImage open = grab();
        // The badges the list shows already (the unread welcome notice's).
        const int badged = pixelsLike(open, m_list, reddish);
        const auto fromPeer = [this](const QString &uuid, const QString &text) {
            return m_peer->sendTextMessageTo(
                jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), 9,
                QStringLiteral("{\"message_text\":\"%1\"}").arg(text), MESSAGE_BODY_TEXT, false, uuid,
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        };
        // The read receipts the program sent for a message.
        const auto receipts = [this](const QString &uuid) {
            int found = 0;
            for (const QJsonObject &body : m_capture->bodiesWith(QStringLiteral("status")))
                if (body.value(QStringLiteral("uuid")).toString().split(QLatin1Char(',')).contains(uuid)
                    && body.value(QStringLiteral("status")).toInt() == MSG_READED)
                    ++found;
            return found;
        };

        QVERIFY(fromPeer(QStringLiteral("roads-peer-2"), QStringLiteral("Seen at once")));
        QTRY_COMPARE_WITH_TIMEOUT(receipts(QStringLiteral("roads-peer-2")), 1, kWaitMs);
        // Its row in the chat, and no badge for it in the list nor on the tabs.
        const QImage read = keepWhen(QStringLiteral("11-read-in-open-chat"), [&](const QImage &i) {
            return changedShare(open, i, m_chat.top(), m_chat.bottom()) > 0.001;
        });
        QVERIFY2(changedShare(open, read, m_chat.top(), m_chat.bottom()) > 0.001, "the text must show in the chat");
        QVERIFY2(pixelsLike(read, m_list, reddish) <= badged, "a text read at once raises no badge");
        QCOMPARE(changedShare(open, read, tabBand(open).top(), tabBand(open).bottom() + 1), 0.0);
        QVERIFY(allWell(read));

        // Another window takes the focus: the program's window is no longer the active one.
        QWindow other;
        other.setFlags(Qt::FramelessWindowHint);
        other.setGeometry(
            QRect(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(20, 20), QSize(16, 16)));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QString otherId = QString::number(other.winId());
        QVERIFY(!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), otherId}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}), otherId, kWaitMs);
        QVERIFY(fromPeer(QStringLiteral("roads-peer-3"), QStringLiteral("Seen later")));
        const QImage away = keepWhen(QStringLiteral("12-unread-while-inactive"),
                                     [&](const QImage &i) { return pixelsLike(i, m_list, reddish) > badged + 20; });
        QVERIFY2(pixelsLike(away, m_list, reddish) > badged + 20, "a text nobody sees keeps its badge");
        QCOMPARE(receipts(QStringLiteral("roads-peer-3")), 0);

        // The program's window active again: the text is read, once, and its badge goes.
        QVERIFY(m_road->focusWindow());
        QTRY_COMPARE_WITH_TIMEOUT(receipts(QStringLiteral("roads-peer-3")), 1, kWaitMs);
        const QImage back = keepWhen(QStringLiteral("13-read-when-back"),
                                     [&](const QImage &i) { return pixelsLike(i, m_list, reddish) <= badged; });
        QVERIFY2(pixelsLike(back, m_list, reddish) <= badged, "the badge must go once the text is shown");
        QCOMPARE(receipts(QStringLiteral("roads-peer-2")), 1);
    }

    // A local page asks the program's web server for the chat of a person it names, while another
    // chat is open: that person's chat is the one shown, a new one where there was none, and what
    // the user types there goes to that person alone.
    void chatOpenedByALocalPage()
    {
        QVERIFY(m_steps.run(this, {"textEachWay"}));
        QVERIFY2(!m_input.isNull(), "the chat of the text road must be open");
        ImEventRecorder otherEvents;
        Message_lib other(&otherEvents, &otherEvents, "dev-roads-other", "peer");
        other.registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), QStringLiteral("2005"), QString(), 3,
                                 m_registrar.domain(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(otherEvents.connectedCount > 0, kWaitMs);
        const auto texts = [](const ImEventRecorder &events) {
            QStringList found;
            for (const Received &message : events.messageList())
                found << QJsonDocument::fromJson(message.body.toUtf8()).object().value("message_text").toString();
            return found;
        };
        struct Asked
        {
            const char *step;
            QByteArray target;
            const ImEventRecorder *to;
            const ImEventRecorder *notTo;
            QString text;
        };
        const QList<Asked> asked {
            // No chat with this person yet.
            {"16-chat-by-page", "/open_chart?name=Pat%20Other&number=2005", &otherEvents, &m_peerEvents,
             QStringLiteral("asked by a page")},
            // The chat of the text road, now behind the new one.
            {"17-chat-again-by-page", "/open_chart?name=Pat%20Peer&number=" + QByteArray(kPeer), &m_peerEvents,
             &otherEvents, QStringLiteral("back by a page")},
        };
        for (const Asked &ask : asked) {
            // The input's cursor blinks: the page never stands quite still.
            const QImage before = grab();
            const QByteArray reply = askProgram(ask.target);
            QVERIFY2(reply.contains("\"result\":\"success\""), reply.constData());
            const QImage opened = keepWhen(QString::fromLatin1(ask.step), [&](const QImage &i) {
                return changedShare(before, i, m_chat.top(), m_chat.bottom()) > 0.01;
            });
            QVERIFY2(changedShare(before, opened, m_chat.top(), m_chat.bottom()) > 0.01,
                     qPrintable(QStringLiteral("the chat %1 names must open").arg(QString::fromLatin1(ask.target))));
            const int elsewhere = ask.notTo->messageList().size();
            QVERIFY(click(m_input));
            QVERIFY(ProgramRoad::type(ask.text));
            QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
            QTRY_VERIFY_WITH_TIMEOUT(texts(*ask.to).contains(ask.text), kWaitMs);
            QCOMPARE(ask.notTo->messageList().size(), elsewhere);
        }
    }

    // The settings tab, scrolled to its end, where the last button signs out: the application server
    // hears it, the IM link leaves the broker, and the sign-in form is back.
    void signOut()
    {
        QVERIFY(m_steps.run(this, {"signInByKeys"}));
        const QImage before = grab();
        QVERIFY(click(tabCentre(before, tabs().indexOf(QStringLiteral("setting")))));
        const auto buttonsOn = [](const QImage &i) { return buttonsIn(i, body(i)); };
        // The page is drawn (it has buttons), then the wheel over it until it moves no more: its end,
        // where its last button is.
        QTRY_VERIFY_WITH_TIMEOUT(!buttonsOn(grab()).isEmpty(), kWaitMs);
        QVERIFY(m_road->scrollToEnd());
        const QImage settings = keep(QStringLiteral("14-settings"));
        const QList<QRect> buttons = buttonsOn(settings);
        QVERIFY2(!buttons.isEmpty(), "no button at the end of the settings tab");
        m_server.clearRequests();
        QVERIFY(click(buttons.last().center()));
        QTRY_VERIFY_WITH_TIMEOUT(!appserver::requestsTo(m_server, ApplicationServer::logoutPath()).isEmpty(), kWaitMs);
        QVERIFY(m_broker.waitForLog(QStringLiteral("disconnected"), kWaitMs));
        const QImage out = keepWhen(QStringLiteral("15-signed-out"), [&](const QImage &i) {
            return pixelsLike(i, statusBand(i), greenish) == 0 && tabBand(i).isEmpty();
        });
        QVERIFY2(tabBand(out).isEmpty() && pixelsLike(out, statusBand(out), greenish) == 0,
                 "the sign-in form must be back, without tabs and green words");
        QVERIFY(distinctColours(out) >= 12);
    }
};

FD_TEST_MAIN_XVFB(TestProgramRoads, 1280, 800)
#include "tst_programroads.moc"
