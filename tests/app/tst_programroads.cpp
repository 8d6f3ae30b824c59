// The roads a user takes through the real program, on a private X server with keys and clicks
// sent through it (xdotool): start-up, sign-in at the application server, a call out hung up by a
// click, a call in answered by a key, a text each way with a peer on the IM broker, sign-out. The
// program's profile points every server at the local fixtures, which check the far end. Each step's
// screen is kept as a picture and must pass what a person would see: many colours, the part acted
// on visibly changed, the state's colour.

#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "ImEventRecorder.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramInstanceLock.h"
#include "ProgramProfileSeed.h"
#include "SipTestPhone.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include "message_lib.h"
#include <voicewire/LibConfig.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 60000;
const char kPhone[] = "13900000001";
const char kPassword[] = "road&pw=1";
const char kSipUser[] = "1001";
const char kFarPhone[] = "2001";
const char kPeer[] = "2002";
// The program's own tabs, in their order on the tab bar (the plug-ins' tabs follow them).
const QStringList kTabs {"home", "dial", "message", "contact", "meeting", "ptt", "setting"};

// What the user does, through the X server.
QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(FD_XDOTOOL_BIN), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << tool.readAllStandardError();
        return QString();
    }
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringLiteral("ok") : out;
}

// Colours close enough to count as one (antialiased text, rounding of the renderer).
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours.size();
}

// The share of pixels of a band (rows top to bottom) that differ between two grabs.
double changedShare(const QImage &before, const QImage &after, int top, int bottom)
{
    if (before.size() != after.size() || bottom <= top)
        return 0;
    int changed = 0;
    int all = 0;
    for (int y = qMax(0, top); y < qMin(bottom, after.height()); ++y)
        for (int x = 0; x < after.width(); ++x, ++all)
            changed += !near(before.pixelColor(x, y), after.pixelColor(x, y), 8);
    return all ? double(changed) / all : 0;
}

// The rectangle of everything that differs between two grabs (empty when nothing does).
QRect changedArea(const QImage &before, const QImage &after)
{
    QRect area;
    if (before.size() != after.size())
        return area;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (!near(before.pixelColor(x, y), after.pixelColor(x, y), 8))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Pixels of a hue, within a band: the status words are green when all is well and red when not.
int pixelsLike(const QImage &image, const QRect &band, const std::function<bool(const QColor &)> &like)
{
    int n = 0;
    const QRect inside = band & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += like(image.pixelColor(x, y));
    return n;
}

bool greenish(const QColor &c)
{
    return c.green() > 60 && c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

bool reddish(const QColor &c)
{
    return c.red() > 120 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

// The boxes of one flat colour at least minSize big, in an area: buttons as a person sees them.
QList<QRect> boxesOf(const QImage &image, const QRect &area, const QColor &colour, const QSize &minSize)
{
    QList<QRect> boxes;
    const QRect inside = area & image.rect();
    QVector<bool> seen(image.width() * image.height(), false);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (seen[y * image.width() + x] || !near(image.pixelColor(x, y), colour, 3))
                continue;
            // Grows the box along its run and down while the rows keep the colour.
            int right = x;
            while (right + 1 <= inside.right() && near(image.pixelColor(right + 1, y), colour, 3))
                ++right;
            int bottom = y;
            while (bottom + 1 <= inside.bottom() && near(image.pixelColor(x, bottom + 1), colour, 3)
                   && near(image.pixelColor(right, bottom + 1), colour, 3))
                ++bottom;
            const QRect box(QPoint(x, y), QPoint(right, bottom));
            for (int by = box.top(); by <= box.bottom(); ++by)
                for (int bx = box.left(); bx <= box.right(); ++bx)
                    seen[by * image.width() + bx] = true;
            if (box.width() >= minSize.width() && box.height() >= minSize.height())
                boxes << box;
        }
    }
    return boxes;
}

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

    std::unique_ptr<ProgramInstanceLock> m_lock;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker {subscriptionsLogged()};
    ApplicationServer m_server;
    SipTestPhone m_far;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
    QProcess m_program;
    QByteArray m_installBefore;
    bool m_installExisted = false;
    QString m_window;
    QRect m_geometry;
    QMap<QString, QImage> m_grabs;

    static QString dataLocation() { return TestEnvironment::current()->dataHome() + QStringLiteral("/Fonedesk2"); }
    static QString installConfig()
    {
        return QFileInfo(QStringLiteral(FONEDESK2_BIN)).absolutePath() + QStringLiteral("/installConfig.ini");
    }
    QString jid(const QString &user) const { return user + QLatin1Char('@') + m_registrar.domain(); }

    // The program's window on the screen, once it shows one.
    bool findWindow()
    {
        return QTest::qWaitFor(
            [this] {
                const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(m_program.processId())});
                for (const QString &id : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
                    const auto value = [&shell](const char *key) {
                        return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key)))
                            .match(shell)
                            .captured(1)
                            .toInt();
                    };
                    const QRect geometry(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
                    if (geometry.width() >= 700 && geometry.height() >= 400) {
                        m_window = id;
                        m_geometry = geometry;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
    }

    QImage grab() const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, m_geometry.x(), m_geometry.y(), m_geometry.width(), m_geometry.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Keeps the step's screen beside the test's other output, where CTest attaches it.
    QImage keep(const QString &step)
    {
        const QImage image = grab();
        QDir().mkpath(QStringLiteral(FD_GRAB_DIR));
        image.save(QStringLiteral(FD_GRAB_DIR "/%1.png").arg(step));
        m_grabs.insert(step, image);
        return image;
    }

    // Waits until a grab passes the rule, then keeps it as the step's picture.
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        QTest::qWaitFor([&] { return rule(grab()); }, kWaitMs);
        return keep(step);
    }

    bool focusWindow()
    {
        const QPoint centre = m_geometry.center();
        return !xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}).isEmpty()
            && !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}).isEmpty();
    }

    bool type(const QString &text)
    {
        return !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}).isEmpty();
    }

    bool key(const QString &name) { return !xdotool({QStringLiteral("key"), name}).isEmpty(); }

    // A click at a point of the window.
    bool click(const QPoint &inWindow)
    {
        const QPoint p = m_geometry.topLeft() + inWindow;
        return !xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")})
                    .isEmpty();
    }

    // The status line: the top band of the signed-in view.
    QRect statusBand(const QImage &image) const { return QRect(0, 0, image.width(), 40); }

    // The tab bar: the band of dark tabs under the status line, one of them light (the current).
    static QRect tabBand(const QImage &image)
    {
        QRect band;
        for (int y = 0; y < image.height() / 3; ++y) {
            int dark = 0;
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
            if (dark > image.width() / 2)
                band |= QRect(0, y, image.width(), 1);
        }
        return band;
    }

    // The centre of the tab of that index. The tabs share the bar's width equally, so the current
    // tab, the one light box on the dark bar, gives their width.
    static QPoint tabCentre(const QImage &image, int index)
    {
        const QRect band = tabBand(image);
        // Measured above the titles.
        const int top = band.top() + 3;
        int widest = 0;
        for (int x = 0, run = 0; x < image.width(); ++x) {
            run = qGray(image.pixel(x, top)) > 200 ? run + 1 : 0;
            widest = qMax(widest, run);
        }
        const int tabs = widest > 0 ? qRound(double(image.width()) / widest) : 1;
        return QPoint(image.width() * (2 * index + 1) / (2 * tabs), band.center().y());
    }

    // The first text field under the tabs: the first long light-grey line (its border) below them.
    static QPoint firstFieldBelowTabs(const QImage &image)
    {
        for (int y = tabBand(image).bottom() + 1; y < image.height(); ++y) {
            int border = 0;
            for (int x = 0; x < image.width(); ++x)
                border += near(image.pixelColor(x, y), QColor(189, 189, 189), 24);
            if (border > image.width() / 2)
                return QPoint(image.width() / 4, y + 12);
        }
        return QPoint();
    }

    bool allWell(const QImage &image) const
    {
        return pixelsLike(image, statusBand(image), greenish) > 100 && pixelsLike(image, statusBand(image), reddish) == 0;
    }

private slots:
    void initTestCase()
    {
        m_lock = std::make_unique<ProgramInstanceLock>();
        // Only this run's pictures.
        QDir(QStringLiteral(FD_GRAB_DIR)).removeRecursively();
        QVERIFY(XvfbDisplay::current());
        // The far phone plays and records files: the machine has no sound device.
        LibConfig sip;
        sip.setValue("Media.useFiles", true);
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());
        QVERIFY(m_far.joinRegistrar(QString::fromLatin1(kFarPhone), m_registrar, kWaitMs));
        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-roads-peer", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker.port(), QString::fromLatin1(kPeer), QString(),
                                   3, m_registrar.domain(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, kWaitMs);

        // The installation's settings file belongs to the build: put back as it was at the end.
        QFile install(installConfig());
        m_installExisted = install.open(QIODevice::ReadOnly);
        if (m_installExisted)
            m_installBefore = install.readAll();
        install.close();
        {
            QSettings settings(installConfig(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("IPV6_PROBE_HOST"),
                              QStringLiteral("127.0.0.1:%1").arg(programseed::closedLoopbackPort()));
        }
        QVERIFY(programseed::markInstallationSetUp(installConfig()));
        QVariantMap profile = programseed::closedServers();
        profile.insert({{QStringLiteral("sip_proxy"), m_registrar.host()},
                        {QStringLiteral("sip_proxy_port"), m_registrar.port()},
                        {QStringLiteral("sip_domain"), m_registrar.domain()},
                        {QStringLiteral("sip_auth_with_doman"), 1},
                        {QStringLiteral("sipTransPort"), QStringLiteral("UDP")},
                        {QStringLiteral("im_server"), m_broker.host()},
                        {QStringLiteral("im_server_port"), m_broker.port()},
                        {QStringLiteral("appServerBaseUrl"), m_server.url(QStringLiteral("/")).toString()}});
        QVERIFY(programseed::seedProfile(dataLocation(), profile,
                                         {{QStringLiteral("LanguageManage/Language"), QStringLiteral("en_US")}}));
    }

    void cleanupTestCase()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        // The program's own log of the run, beside the pictures.
        const QFileInfoList logs = QDir(dataLocation() + QStringLiteral("/log"))
                                       .entryInfoList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
        QFile::remove(QStringLiteral(FD_GRAB_DIR "/program-log.txt"));
        if (!logs.isEmpty())
            QFile::copy(logs.first().filePath() + QStringLiteral("/log.txt"), QStringLiteral(FD_GRAB_DIR "/program-log.txt"));
        m_far.releaseAll();
        m_far.lib.reset();
        m_peer.reset();
        QFile::remove(installConfig());
        if (m_installExisted) {
            QFile install(installConfig());
            if (install.open(QIODevice::WriteOnly))
                install.write(m_installBefore);
        }
    }

    // The program starts on the X server and shows its sign-in form in English.
    void startUp()
    {
        QVERIFY(ProgramInstanceLock::waitUntilNoneRunning(QStringLiteral("Fonedesk2"), kWaitMs));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("DISPLAY"), XvfbDisplay::current()->display());
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        QVERIFY(m_program.waitForStarted(10000));
        QVERIFY2(findWindow(), "the program showed no window");
        const QImage shown = keepWhen(QStringLiteral("01-start"), [](const QImage &i) { return distinctColours(i) >= 12; });
        QVERIFY2(distinctColours(shown) >= 12, "a window of few colours is not a drawn page");
        // Nothing signed in yet: the form has no status line of green words.
        QCOMPARE(pixelsLike(shown, statusBand(shown), greenish), 0);
    }

    // The number, Tab, the password, Enter: the server hears the form as typed, the SIP account it
    // hands out registers, the IM link comes up, and the status line says so in green.
    void signInByKeys()
    {
        QVERIFY(focusWindow());
        QVERIFY(type(QString::fromLatin1(kPhone)));
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(type(QString::fromLatin1(kPassword)));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::loginPath()).size(), 1, kWaitMs);
        const auto form = m_server.forms(ApplicationServer::loginPath()).first();
        QCOMPARE(form.value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        QCOMPARE(form.value(QStringLiteral("pwd")), QString::fromLatin1(kPassword));
        // The IM adapter subscribed on the broker as the account the binding gave.
        QVERIFY(m_broker.waitForLog(QStringLiteral("m/i/%1/#").arg(jid(QString::fromLatin1(kSipUser))), kWaitMs));

        const QImage signedIn = keepWhen(QStringLiteral("02-signed-in"), [this](const QImage &i) { return allWell(i); });
        QVERIFY2(allWell(signedIn), "the status line must be green, with no red word, once all is up");
        QVERIFY(distinctColours(signedIn) >= 12);
        QVERIFY(changedShare(m_grabs.value(QStringLiteral("01-start")), signedIn, 0, signedIn.height()) > 0.05);
    }

    // A number typed into the dial field and Enter: the far phone rings and answers; the call's row
    // appears, and a click on its first button (hang up) ends the call at the far end.
    void callOutHungUpByClick()
    {
        const QImage idle = grab();
        const QPoint field = firstFieldBelowTabs(idle);
        QVERIFY2(!field.isNull(), "no number field under the tabs");
        QVERIFY(click(field));
        QVERIFY(type(QString::fromLatin1(kFarPhone)));
        QVERIFY(key(QStringLiteral("Return")));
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
        m_far.log.clear();
        const QImage before = grab();
        QVERIFY(m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) >= 0);
        const QRect middle(before.width() / 4, before.height() / 3, before.width() / 2, before.height() / 3);
        const QImage ringing = keepWhen(QStringLiteral("05-ringing"), [&](const QImage &i) {
            return changedShare(before, i, middle.top(), middle.bottom()) > 0.05;
        });
        QVERIFY2(changedShare(before, ringing, middle.top(), middle.bottom()) > 0.05, "the ring view must show");
        QVERIFY(key(QStringLiteral("Return")));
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
        const QImage before = grab();
        QVERIFY(click(tabCentre(before, kTabs.indexOf(QStringLiteral("message")))));
        const QImage messages = keepWhen(QStringLiteral("07-message-tab"), [&](const QImage &i) {
            return changedShare(before, i, tabBand(i).bottom() + 1, i.height()) > 0.001;
        });
        const QRect body(0, tabBand(messages).bottom() + 1, messages.width(), messages.height() - tabBand(messages).bottom() - 1);
        QVERIFY2(changedShare(before, messages, body.top(), body.bottom()) > 0.001, "the message tab must show");

        const QString text = QStringLiteral("Hello from the peer");
        QVERIFY(m_peer->sendTextMessageTo(jid(QString::fromLatin1(kPeer)), jid(QString::fromLatin1(kSipUser)), 9,
                                          QStringLiteral("{\"message_text\":\"%1\"}").arg(text), MESSAGE_BODY_TEXT,
                                          false, QStringLiteral("roads-peer-1"),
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
        // The newest conversation is the top one, its badge the first red from the top.
        QVERIFY(click(QPoint(list.left() + 40, badges.top() + 8)));
        // The chat: right of the conversation list.
        const QRect chat(list.right() + 1, body.top(), body.width() - list.right() - 1, body.height());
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
        const QPoint input(firstTool.left() + 20, firstTool.bottom() + 20);
        QVERIFY(click(input));
        const QString reply = QStringLiteral("Hello back");
        QVERIFY(type(reply));
        QVERIFY(key(QStringLiteral("Return")));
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

    // The settings tab, scrolled to its end, where the last button signs out: the application server
    // hears it, the IM link leaves the broker, and the sign-in form is back.
    void signOut()
    {
        const QImage before = grab();
        QVERIFY(click(tabCentre(before, kTabs.indexOf(QStringLiteral("setting")))));
        const auto buttonsOn = [](const QImage &i) {
            QList<QRect> found = boxesOf(i, QRect(0, tabBand(i).bottom() + 1, i.width(), i.height()),
                                         QColor(224, 224, 224), QSize(40, 20));
            std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) { return a.bottom() < b.bottom(); });
            return found;
        };
        // The page is drawn (it has buttons), then the wheel over it until it moves no more: its end,
        // where its last button is.
        QTRY_VERIFY_WITH_TIMEOUT(!buttonsOn(grab()).isEmpty(), kWaitMs);
        const QPoint middle = m_geometry.center();
        QVERIFY(!xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                          QString::number(middle.y())})
                     .isEmpty());
        QImage shown = grab();
        QVERIFY(QTest::qWaitFor(
            [&] {
                xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"),
                         QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("5")});
                QTest::qWait(500);
                const QImage now = grab();
                const bool still = changedShare(shown, now, tabBand(now).bottom() + 1, now.height()) == 0;
                shown = now;
                return still;
            },
            kWaitMs));
        const QImage settings = keep(QStringLiteral("11-settings"));
        const QList<QRect> buttons = buttonsOn(settings);
        QVERIFY2(!buttons.isEmpty(), "no button at the end of the settings tab");
        m_server.clearRequests();
        QVERIFY(click(buttons.last().center()));
        QVERIFY(m_server.waitForRequests(1));
        QTRY_VERIFY_WITH_TIMEOUT(!appserver::requestsTo(m_server, ApplicationServer::logoutPath()).isEmpty(), kWaitMs);
        QVERIFY(m_broker.waitForLog(QStringLiteral("disconnected"), kWaitMs));
        const QImage out = keepWhen(QStringLiteral("12-signed-out"), [&](const QImage &i) {
            return pixelsLike(i, statusBand(i), greenish) == 0 && tabBand(i).isEmpty();
        });
        QVERIFY2(tabBand(out).isEmpty() && pixelsLike(out, statusBand(out), greenish) == 0,
                 "the sign-in form must be back, without tabs and green words");
        QVERIFY(distinctColours(out) >= 12);
    }
};

FD_TEST_MAIN_XVFB(TestProgramRoads, 1280, 800)
#include "tst_programroads.moc"
