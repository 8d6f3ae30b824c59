// The chat's roads through the real program, on a private X server with keys and clicks sent
// through it (xdotool): a picture chosen in the file dialog by typing its path, a screenshot cut by
// a drag and its confirm button, an emoticon clicked into a text, the peer's picture in reply, and
// the peer's request to control the desktop agreed to by a click. The peer is a second IM library
// on the broker; a WebDAV server keeps the uploaded files; both confirm the far end. Each
// step's screen is kept and must pass what a person would see: the part acted on changed, in the
// colours of the pictures sent.

#include "ApacheWebDav.h"
#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "ImEventRecorder.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "StepsBefore.h"

#include "message_lib.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road-pw-1";
const char kSipUser[] = "1001";
const char kPeer[] = "2002";

const QColor Cyan(0, 190, 200);
const QColor Magenta(220, 0, 220);

QByteArray picture(const QColor &colour, const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Whether a colour is that of a picture sent, within what JPEG and scaling keep.
bool like(const QColor &seen, const QColor &colour)
{
    return near(seen, colour, 30);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The whole screen, where the program's dialogs and the cut overlay are.
QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestChatRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker;
    ApplicationServer m_server;
    // The files' server, at the address the program knows as its application server's.
    ApacheWebDav m_dav;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
    QTemporaryDir m_files;
    // The chat, right of the conversation list, and the row of its tool buttons, left to right.
    QRect m_chat;
    QList<QRect> m_tools;

    QString jid(const QString &user) const { return user + QLatin1Char('@') + m_registrar.domain(); }
    QImage grab() const { return m_road->grab(); }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }
    bool click(const QPoint &inWindow) const { return m_road->click(inWindow); }

    // The tool buttons: emoticons, picture, file, screenshot, voice, timed send.
    enum Tool { Emoticons, Picture, File, Screenshot };
    QPoint tool(Tool which) const { return m_tools.value(int(which)).center(); }
    // The input, under the tool buttons.
    QPoint input() const { return QPoint(m_tools.first().left() + 20, m_tools.first().bottom() + 20); }

    // Pixels of a picture's colour in the chat.
    int inChat(const QImage &image, const QColor &colour) const
    {
        return pixelsLike(image, m_chat, [&colour](const QColor &c) { return like(c, colour); });
    }

    // The peer's messages of a kind, as its library got them.
    QList<Received> atPeer(int bodyType) const
    {
        QList<Received> found;
        for (const Received &message : m_peerEvents.messageList())
            if (message.bodyType == bodyType)
                found << message;
        return found;
    }

    // The file a picture message names, as the files' server keeps it.
    QImage uploaded(const Received &message) const
    {
        const QString address
            = QJsonDocument::fromJson(message.body.toUtf8()).object().value("message_file_remote_addr").toString();
        const QString path = QUrl(address).path(QUrl::FullyDecoded);
        const QString root = ApacheWebDav::davPath() + QLatin1Char('/');
        if (!path.startsWith(root)) {
            qWarning() << "not an address on the files' server:" << address;
            return QImage();
        }
        return QImage::fromData(m_dav.fileContent(path.mid(root.size())));
    }

    // A picture sent from the chat: the peer gets it once uploaded; its row shows in its colour.
    Received pictureAtPeer(int before)
    {
        Received none;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(atPeer(MESSAGE_BODY_IMAGE).size() > before, kWaitMs); }();
        const QList<Received> pictures = atPeer(MESSAGE_BODY_IMAGE);
        return pictures.size() > before ? pictures.at(before) : none;
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        m_server.setRoute("GET", QStringLiteral("/files/reply.png"),
                          FakeHttpServer::Reply::withStatus(200, picture(Magenta, QSize(400, 300), "PNG")));
        QVERIFY(m_server.start());
        // The program reaches its files where it reaches its application server, and signs in to
        // neither: the files' server passes everything but its files on to the application server.
        m_dav.openTo(m_server.url(QStringLiteral("/")));
        QVERIFY(m_dav.start());
        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-chatroads-peer", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), QString::fromLatin1(kPeer), QString(),
                                   3, m_registrar.domain(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, kWaitMs);
        QVariantMap servers = fixtureServers(m_registrar, m_broker, m_server);
        servers.insert(QStringLiteral("appServerBaseUrl"), QStringLiteral("http://127.0.0.1:%1/").arg(m_dav.port()));
        QVERIFY(m_road->prepare(servers));
        QVERIFY2(m_road->start(), "the program showed no window");
        QVERIFY(m_road->signInByKeys(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword)));
        m_road->keep(QStringLiteral("01-signed-in"));
    }

    void cleanupTestCase()
    {
        m_road.reset();
        m_peer.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // The peer writes; its conversation, clicked, opens the chat with its row of tool buttons.
    void chatOpened()
    {
        QVERIFY(m_road->openTab(QStringLiteral("message")));
        const QImage messages = grab();
        const QRect below = body(messages);
        QVERIFY(m_peer->sendTextMessageTo(jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), 9,
                                          compact({{"message_text", "Send me the pictures"}}), MESSAGE_BODY_TEXT, false,
                                          QStringLiteral("chatroads-peer-1"),
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        QImage listed;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         listed = grab();
                         return pixelsLike(listed, changedArea(messages, listed) & below, reddish) > 20;
                     },
                     kWaitMs),
                 "a new conversation with its unread badge must show");
        QRect badges;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = 0; x < listed.width(); ++x)
                if (reddish(listed.pixelColor(x, y)))
                    badges |= QRect(x, y, 1, 1);
        QVERIFY(click(QPoint(40, badges.top() + 8)));
        m_chat = QRect(badges.right() + 1, below.top(), below.width() - badges.right() - 1, below.height());
        const QImage opened = keepWhen(QStringLiteral("02-chat-open"), [&](const QImage &i) {
            return changedShare(listed, i, m_chat.top(), m_chat.bottom()) > 0.01;
        });
        QVERIFY2(changedShare(listed, opened, m_chat.top(), m_chat.bottom()) > 0.01, "the chat must open");
        // The tool buttons: the row of most buttons in the chat.
        const QList<QRect> boxes = boxesOf(opened, m_chat, buttonGrey(), QSize(40, 20));
        for (const QRect &box : boxes) {
            QList<QRect> row;
            for (const QRect &other : boxes)
                if (other.bottom() == box.bottom())
                    row << other;
            if (row.size() > m_tools.size())
                m_tools = row;
        }
        std::sort(m_tools.begin(), m_tools.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        QVERIFY2(m_tools.size() >= 5, "no row of tool buttons in the chat");
    }

    // The picture button opens the file dialog; the picture's path typed there and Enter send it:
    // the server keeps the picture, the peer gets its address, and its row shows it.
    void pictureChosenInTheFileDialog()
    {
        QVERIFY(m_steps.run(this, {"chatOpened"}));
        const QString path = m_files.filePath(QStringLiteral("cyan.png"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(picture(Cyan, QSize(320, 200), "PNG"));
        }
        const int before = atPeer(MESSAGE_BODY_IMAGE).size();
        const QImage chat = grab();
        QVERIFY(click(tool(Picture)));
        const QString dialog = m_road->dialogWindow();
        QVERIFY2(!dialog.isEmpty(), "the file dialog did not show");
        m_road->keep(QStringLiteral("03-file-dialog"));
        QVERIFY(!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}).isEmpty());
        QVERIFY(ProgramRoad::type(path));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));

        const Received sent = pictureAtPeer(before);
        QCOMPARE(sent.from, jid(QString::fromLatin1(kSipUser)));
        const QImage kept = uploaded(sent);
        QCOMPARE(kept.size(), QSize(320, 200));
        QVERIFY(like(kept.pixelColor(160, 100), Cyan));
        const QImage shown = keepWhen(QStringLiteral("04-picture-sent"), [&](const QImage &i) { return inChat(i, Cyan) > 5000; });
        QVERIFY2(inChat(shown, Cyan) > 5000, "the picture must show in the chat");
        QCOMPARE(inChat(chat, Cyan), 0);
    }

    // The screenshot button covers the screen; a drag selects a part, its confirm button sends it.
    void screenshotByDragAndConfirm()
    {
        // The cut takes the chat as the picture road leaves it: its picture gives the cut colours
        // a row of blank chat would not show.
        QVERIFY(m_steps.run(this, {"chatOpened", "pictureChosenInTheFileDialog"}));
        const int before = atPeer(MESSAGE_BODY_IMAGE).size();
        const QImage chat = grab();
        const QImage still = screen();
        QVERIFY(click(tool(Screenshot)));
        QVERIFY2(QTest::qWaitFor([&] { return changedShare(still, screen(), 0, still.height()) > 0.3; }, kWaitMs),
                 "the cut overlay did not cover the screen");
        // From the middle of the chat, 241 by 161 pixels, through the X server's mouse.
        const QPoint from = m_road->geometry().topLeft() + m_chat.center() - QPoint(120, 80);
        const QPoint to = from + QPoint(240, 160);
        const auto at = [](const QPoint &p) {
            return QStringList {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())};
        };
        QVERIFY(!xdotool(at(from) + QStringList {"mousedown", "1"} + at((from + to) / 2) + at(to) + QStringList {"mouseup", "1"})
                     .isEmpty());
        // Its buttons, flat blue, under the selection: the right one confirms.
        QList<QRect> buttons;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage now = screen();
                buttons = boxesOf(now, QRect(from.x(), to.y(), to.x() - from.x() + 1, 60), QColor(0x53, 0xbf, 0xfe), QSize(50, 20));
                return buttons.size() == 2;
            },
            kWaitMs));
        m_road->keep(QStringLiteral("05-cut-selected"));
        std::sort(buttons.begin(), buttons.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        QVERIFY(!xdotool(at(buttons.last().center()) + QStringList {"click", "1"}).isEmpty());

        const Received sent = pictureAtPeer(before);
        const QImage kept = uploaded(sent);
        QVERIFY2(qAbs(kept.width() - 241) <= 1 && qAbs(kept.height() - 161) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(kept.width()).arg(kept.height())));
        // Its row: the part of the screen cut, the chat's own colours among them.
        const QImage shown = keepWhen(QStringLiteral("06-screenshot-sent"), [&](const QImage &i) {
            return changedShare(chat, i, m_chat.top(), m_chat.bottom()) > 0.02;
        });
        QVERIFY2(changedShare(chat, shown, m_chat.top(), m_chat.bottom()) > 0.02, "the screenshot must show in the chat");
    }

    // The emoticon button opens the faces; one clicked goes into the text, which Enter sends.
    void emoticonClickedIn()
    {
        QVERIFY(m_steps.run(this, {"chatOpened"}));
        QVERIFY(click(input()));
        const QImage before = grab();
        // Coloured pixels of the chat that were not there before, top to bottom: only these are the
        // panel's faces. The span of all that changed is not the panel: the status line changes by
        // itself (the network's quality), and a span from there reaches the pictures in the chat.
        const auto newColours = [&](const QImage &now, const QRect &area) {
            QList<QPoint> found;
            const QRect inside = area & m_chat;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor c = now.pixelColor(x, y);
                    if (c.saturation() > 120 && c.value() > 120 && !near(c, before.pixelColor(x, y), 8))
                        found << QPoint(x, y);
                }
            return found;
        };
        QVERIFY(click(tool(Emoticons)));
        // The faces: the first new coloured pixel, the emoticon button aside.
        const QRect button(tool(Emoticons) - QPoint(30, 15), QSize(60, 30));
        QPoint face;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QPoint &p : newColours(grab(), m_chat))
                             if (face.isNull() && !button.contains(p))
                                 face = p + QPoint(6, 6);
                         return !face.isNull();
                     },
                     kWaitMs),
                 "the emoticon panel did not show");
        m_road->keep(QStringLiteral("07-emoticons"));
        QVERIFY(click(face));
        // The panel goes (nothing new above the tool buttons) and the face shows in the input below.
        const QRect aboveTools(m_chat.left(), m_chat.top(), m_chat.width(), m_tools.first().top() - m_chat.top());
        const QRect belowTools(m_chat.left(), m_tools.first().bottom() + 1, m_chat.width(), m_chat.height());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage now = grab();
                         return newColours(now, aboveTools).isEmpty() && newColours(now, belowTools).size() > 20;
                     },
                     kWaitMs),
                 "the face did not go into the input");
        QVERIFY(ProgramRoad::type(QStringLiteral(" ok")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!atPeer(MESSAGE_BODY_TEXT).isEmpty(), kWaitMs);
        const QString text = QJsonDocument::fromJson(atPeer(MESSAGE_BODY_TEXT).last().body.toUtf8()).object().value("message_text").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[[^\\]\\[]+\\] ok$")).match(text).hasMatch(), qPrintable(text));
    }

    // The peer answers with a picture: the program fetches it and its row shows it.
    void peersPictureShows()
    {
        QVERIFY(m_steps.run(this, {"chatOpened"}));
        const QImage before = grab();
        const QString address = m_server.url(QStringLiteral("/files/reply.png")).toString();
        QVERIFY(m_peer->sendTextMessageTo(jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), 9,
                                          compact({{"message_file_remote_addr", address}, {"message_file_size", "2 KB"}}),
                                          MESSAGE_BODY_IMAGE, false, QStringLiteral("chatroads-peer-2"),
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        const QImage shown = keepWhen(QStringLiteral("08-reply-picture"), [&](const QImage &i) { return inChat(i, Magenta) > 5000; });
        QVERIFY2(inChat(shown, Magenta) > 5000, "the peer's picture must show in the chat");
        QCOMPARE(inChat(before, Magenta), 0);
        QVERIFY(!appserver::requestsTo(m_server, QStringLiteral("/files/reply.png")).isEmpty());
    }

    // The peer asks to control the desktop: the request shows with its two buttons; a click on the
    // first agrees, the projector starts, the peer hears the answer with its connection, and the
    // status window takes the request's place.
    void remoteDesktopAgreedByClick()
    {
        QVERIFY(m_steps.run(this, {"chatOpened"}));
        const QImage before = grab();
        const QJsonObject request {{"cmd", "rdControl"},    {"h", 1080},        {"w", 1920},
                                   {"lanFirst", true},      {"lanOnly", false}, {"serverAddr", "127.0.0.1:1"},
                                   {"to", jid(QString::fromLatin1(kSipUser))}};
        QVERIFY(m_peer->remoteDesktopControl(jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), compact(request)));
        QList<QRect> buttons;
        const QImage asked = keepWhen(QStringLiteral("09-desktop-request"), [&](const QImage &i) {
            buttons = buttonsIn(i, changedArea(before, i));
            return buttons.size() >= 2;
        });
        QVERIFY2(buttons.size() >= 2, "the request must show with its buttons");
        // Agree and refuse, side by side on the last row.
        std::sort(buttons.begin(), buttons.end(), [](const QRect &a, const QRect &b) {
            return a.bottom() != b.bottom() ? a.bottom() > b.bottom() : a.left() < b.left();
        });
        QVERIFY(click(buttons.first().center()));
        const auto answer = [this] {
            for (const QString &event : m_peerEvents.eventList())
                if (event.startsWith(QLatin1String("rdControlResponse:")))
                    return QJsonDocument::fromJson(event.mid(18).toUtf8()).object();
            return QJsonObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!answer().isEmpty(), kWaitMs);
        QCOMPARE(answer().value("accepted"), QJsonValue(true));
        // The stand-in projector's connection.
        QCOMPARE(answer().value("conn_info").toObject().value("username").toString(), QStringLiteral("rd-user"));
        const QImage agreed = keepWhen(QStringLiteral("10-desktop-shared"), [&](const QImage &i) {
            return changedShare(asked, i, body(i).top(), i.height()) > 0.005;
        });
        QVERIFY2(changedShare(asked, agreed, body(agreed).top(), agreed.height()) > 0.005, "the request must go");
    }
};

FD_TEST_MAIN_XVFB(TestChatRoads, 1280, 800)
#include "tst_chatroads.moc"
