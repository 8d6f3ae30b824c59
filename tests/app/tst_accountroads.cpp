// The account roads through the real program, on a private X server with keys and clicks sent
// through it (xdotool): a stored server profile chosen on the sign-in form of a fresh start, the
// sign-in then going to its servers; on the setting tab, the password changed by keys, feedback holding a comma sent,
// and a picture shared to the TV and seen in its album. The fixtures confirm the far end (the
// application server's account and forms, the TV service's uploads); each step's screen is kept and
// must pass what a person would see: the part acted on changed, the pictures in their colours.

#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "StepsBefore.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road-pw-1";
const char kNewPassword[] = "road&pw=2";
const char kSipUser[] = "1001";

const QString LoadPath = QStringLiteral("/wexp/load_photo.do");
const QString SharePath = QStringLiteral("/wexp/share_photo.do");

// The album's pictures, each of one colour a person tells apart: two the TV has, one the user sends.
const QColor kFirstPhoto(30, 60, 200);
const QColor kSecondPhoto(240, 140, 20);
const QColor kShared(200, 30, 200);

QByteArray jpegOf(const QColor &colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return jpeg;
}

// Pixels of a colour, loosely (the pictures went through JPEG), in an area.
int pixelsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += qAbs(qRed(row[x]) - colour.red()) <= 40 && qAbs(qGreen(row[x]) - colour.green()) <= 40
                && qAbs(qBlue(row[x]) - colour.blue()) <= 40;
    }
    return n;
}

// The grey of the fields' borders and the groups' frames. Read from the rows directly: the grabs
// are scanned many times while the tab scrolls.
// The keyboard focus frame of the pages' controls: the palette's highlight blue.
bool focusBlue(const QColor &c)
{
    return c.blue() > 150 && c.blue() > c.red() + 80 && c.blue() > c.green() + 30;
}

bool isBorder(const QImage &image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    const QRgb p = reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    return qAbs(qRed(p) - 189) <= 24 && qAbs(qGreen(p) - 189) <= 24 && qAbs(qBlue(p) - 189) <= 24;
}

// The text fields (and the groups' frames) of an area that span most of its width, by their tops:
// from the top line of their border (a long grey line whose left end goes on down) to their bottom
// line.
QList<QRect> wideFields(const QImage &image, const QRect &area)
{
    QList<QRect> fields;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int left = -1;
        for (int x = inside.left(), run = 0; x <= inside.right() && left < 0; ++x) {
            run = isBorder(image, x, y) ? run + 1 : 0;
            if (run >= inside.width() * 6 / 10)
                left = x - run + 1;
        }
        if (left < 0 || !isBorder(image, left, y + 4) || !isBorder(image, left, y + 16))
            continue;
        int right = left;
        while (isBorder(image, right + 1, y))
            ++right;
        int bottom = y + 1;
        while (bottom <= inside.bottom() && isBorder(image, left, bottom + 1))
            ++bottom;
        // A group's frame counts too; the fields inside it follow it.
        fields << QRect(QPoint(left, y), QPoint(right, bottom));
    }
    return fields;
}

// The password form: the first three wide fields stacked alike (the top-up's three come further
// down the tab).
QList<QRect> passwordFields(const QImage &image, const QRect &area)
{
    const QList<QRect> fields = wideFields(image, area);
    for (int i = 0; i + 2 < fields.size(); ++i) {
        const QRect &a = fields.at(i);
        const QRect &b = fields.at(i + 1);
        const QRect &c = fields.at(i + 2);
        // One under the other, apart, alike.
        const auto alike = [](const QRect &x, const QRect &y) {
            return qAbs(x.left() - y.left()) <= 2 && qAbs(x.width() - y.width()) <= 2
                && qAbs(x.height() - y.height()) <= 2 && y.top() > x.bottom() && y.top() - x.bottom() < 24;
        };
        if (alike(a, b) && alike(b, c))
            return {a, b, c};
    }
    return {};
}

QString formValue(const QList<FakeHttpServer::Part> &parts, const QString &name)
{
    for (const auto &part : parts)
        if (part.name == name)
            return QString::fromUtf8(part.content);
    return QString();
}

} // namespace

class TestAccountRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker;
    ApplicationServer m_server;
    FakeHttpServer m_tv;
    QTemporaryDir m_files;
    // What the TV service was sent, for its album; guarded: the server answers on its threads.
    std::shared_ptr<std::mutex> m_tvMutex = std::make_shared<std::mutex>();
    std::shared_ptr<QByteArray> m_tvShared = std::make_shared<QByteArray>();

    QImage grab() const { return m_road->grab(); }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }

    // Turns of the mouse wheel where the mouse is (5 down, 4 up).
    static bool wheel(int button, int clicks)
    {
        return !xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                         QStringLiteral("--delay"), QStringLiteral("40"), QString::number(button)})
                    .isEmpty();
    }

    // Scrolls the tab until a grab passes the rule: the rule's answer is the turns of the wheel
    // still to go, down (above zero) or up (below); an empty picture at the tab's end. One turn at a
    // time: turns in a row add up to a flick that goes far past.
    QImage scrollUntil(const std::function<int(const QImage &)> &rule)
    {
        const QPoint middle = m_road->geometry().center();
        if (xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                     QString::number(middle.y())})
                .isEmpty())
            return QImage();
        QImage shown = grab();
        for (int turn = 0, still = 0; turn < 80; ++turn) {
            const int verdict = rule(shown);
            if (verdict == 0)
                return shown;
            if (!wheel(verdict > 0 ? 5 : 4, qAbs(verdict)))
                return QImage();
            // Judged once the tab stands still: a turn given while it moves flicks it on.
            bool moved = false;
            const QImage now = m_road->settledAfter(shown, &moved);
            // The tab's end: turns of the wheel moved nothing.
            still = verdict > 0 && !moved ? still + 1 : 0;
            if (still == 3)
                return QImage();
            shown = now;
        }
        return QImage();
    }

    // The file dialog the program opened over its window, focused, its file name typed and taken.
    bool chooseFile(const QString &path)
    {
        const QString pid = QString::number(m_road->program().processId());
        QString dialog;
        const bool shown = QTest::qWaitFor(
            [&] {
                const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), pid, QStringLiteral("--name"), QStringLiteral(".+")});
                for (const QString &id : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
                    const QRegularExpressionMatch w = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell);
                    const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("\\bX=(\\d+)")).match(shell);
                    // Not the main window, and big enough for a dialog.
                    if (w.captured(1).toInt() >= 300 && (w.captured(1).toInt() != m_road->geometry().width()
                                                         || x.captured(1).toInt() != m_road->geometry().x())) {
                        dialog = id;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        if (!shown)
            return false;
        m_road->keep(QStringLiteral("07-picture-dialog"));
        // The dialog opens with its file name field focused.
        return !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}).isEmpty()
            && ProgramRoad::type(path) && ProgramRoad::key(QStringLiteral("Return"));
    }

    // Signed in the way a user of this installation does it: the number, Tab and the password typed
    // into the sign-in form; its default profile reaches no server, so the user opens the server
    // profiles (the form's last button), picks the third one listed, closes them and presses the
    // sign-in button (the form's widest). Then the setting tab.
    bool signedIn(bool keepSteps = false)
    {
        if (allWell(grab()))
            return true;
        // The window shows before its page is drawn, and keys typed before that go nowhere.
        if (!QTest::qWaitFor([this] { return buttonsIn(grab(), grab().rect()).size() >= 2; }, kWaitMs)
            || !m_road->focusWindow() || !ProgramRoad::type(QString::fromLatin1(kPhone))
            || !ProgramRoad::key(QStringLiteral("Tab")) || !ProgramRoad::type(QString::fromLatin1(kPassword)))
            return false;
        const QImage form = m_road->keep(QStringLiteral("01a-form"));
        const QList<QRect> formButtons = buttonsIn(form, form.rect());
        const QRect signIn = *std::max_element(formButtons.cbegin(), formButtons.cend(),
                                               [](const QRect &a, const QRect &b) { return a.width() < b.width(); });
        if (!m_road->click(formButtons.last().center()))
            return false;
        const QImage profiles = m_road->keepWhen(QStringLiteral("01b-server-profiles"),
                                                 [](const QImage &i) { return !dialogFrame(i).isEmpty(); });
        const QRect frame = dialogFrame(profiles);
        // The dialog's lines of words (a lone descender is none): its title, then the profiles.
        QList<QRect> lines = textLines(profiles, frame.adjusted(6, 3, -6, -3));
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QRect &line) { return line.height() < 5; }),
                    lines.end());
        if (lines.size() < 4 || !m_road->click(QPoint(frame.center().x(), lines.at(3).center().y())))
            return false;
        // The chosen one is checked in place of the default, and the address of its application
        // server under the list changes.
        const QImage chosen = m_road->keepWhen(QStringLiteral("01c-profile-chosen"), [&](const QImage &i) {
            return changedShare(profiles, i, lines.at(1).bottom() + 1, frame.bottom()) > 0.002;
        });
        if (changedShare(profiles, chosen, lines.at(1).bottom() + 1, frame.bottom()) <= 0.002
            || !ProgramRoad::key(QStringLiteral("Escape"))
            || !QTest::qWaitFor([this] { return dialogFrame(grab()).isEmpty(); }, kWaitMs)
            || !m_road->click(signIn.center()))
            return false;
        const bool in = QTest::qWaitFor([this] { return allWell(grab()); }, kWaitMs);
        if (keepSteps || !in)
            m_road->keep(QStringLiteral("01-signed-in"));
        if (!in)
            return false;
        if (!m_road->openTab(QStringLiteral("setting"))
            || !QTest::qWaitFor([this] { return !buttonsIn(grab(), body(grab())).isEmpty(); }, kWaitMs))
            return false;
        if (keepSteps)
            m_road->keep(QStringLiteral("02-settings"));
        return true;
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        QVERIFY(m_files.isValid());
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        QVERIFY(m_server.start());

        // The TV service: two days of photos, and the picture the user sends on the second once it
        // came (two days fit the album without its own scrolling).
        const auto photo = [](int id, const QString &path, const char *day) {
            return QJsonObject {{"id", id}, {"canum", "ca-7"}, {"path", path},
                                {"creattime", QStringLiteral("%1 10:00:00").arg(QLatin1String(day))},
                                {"title", QStringLiteral("photo %1").arg(id)}};
        };
        const QJsonArray twoDays {photo(1, QStringLiteral("photos/a.jpg"), "2026-12-13"),
                                  photo(2, QStringLiteral("photos/b.jpg"), "2026-12-14")};
        QJsonArray withShared = twoDays;
        withShared.append(photo(3, QStringLiteral("photos/shared.jpg"), "2026-12-14"));
        const auto mutex = m_tvMutex;
        const auto shared = m_tvShared;
        m_tv.setHandler("POST", LoadPath, [=](const FakeHttpServer::Request &) {
            std::lock_guard<std::mutex> lock(*mutex);
            const QJsonArray photos = shared->isEmpty() ? twoDays : withShared;
            return FakeHttpServer::Reply::json(
                QJsonDocument(QJsonObject {{"code", "200"}, {"data", photos}}).toJson(QJsonDocument::Compact));
        });
        m_tv.setHandler("POST", SharePath, [=](const FakeHttpServer::Request &request) {
            for (const auto &part : request.parts) {
                if (part.contentType == QLatin1String("image/jpeg")) {
                    std::lock_guard<std::mutex> lock(*mutex);
                    *shared = part.content;
                }
            }
            return FakeHttpServer::Reply::json(R"({"code":"200"})");
        });
        m_tv.setRoute("GET", QStringLiteral("/wexp/photos/a.jpg"), FakeHttpServer::Reply::withStatus(200, jpegOf(kFirstPhoto)));
        m_tv.setRoute("GET", QStringLiteral("/wexp/photos/b.jpg"), FakeHttpServer::Reply::withStatus(200, jpegOf(kSecondPhoto)));
        m_tv.setHandler("GET", QStringLiteral("/wexp/photos/shared.jpg"), [=](const FakeHttpServer::Request &) {
            std::lock_guard<std::mutex> lock(*mutex);
            return shared->isEmpty() ? FakeHttpServer::Reply::withStatus(404)
                                     : FakeHttpServer::Reply::withStatus(200, *shared);
        });
        QVERIFY(m_tv.start());

        // A fresh installation whose profiles listed first (the default among them) reach no
        // server; the third stored profile holds the servers of the road.
        QVERIFY(m_road->prepare({}));
        const QString profiles = ProgramRoad::dataLocation() + QStringLiteral("/config.sqlite");
        QVERIFY(programseed::setRows(profiles, "id = 1", programseed::closedServers()));
        QVariantMap third = programseed::closedServers();
        const QVariantMap servers = fixtureServers(m_registrar, m_broker, m_server);
        for (auto it = servers.cbegin(); it != servers.cend(); ++it)
            third.insert(it.key(), it.value());
        QVERIFY(programseed::setRows(profiles, "id = 3", third));
        QSettings(ProgramRoad::installConfig(), QSettings::IniFormat)
            .setValue(QStringLiteral("TV_SHARE_HOST"), QStringLiteral("127.0.0.1:%1").arg(m_tv.port()));
        QVERIFY2(m_road->start(), "the program showed no window");
    }

    void cleanupTestCase() { m_road.reset(); }

    void cleanup() { m_steps.recordCurrent(); }

    // The profile chosen on the sign-in form of the fresh start takes the sign-in to its servers:
    // the application server hears the sign-in and the status line turns green.
    void serverProfileChosenOnTheForm()
    {
        QVERIFY2(!allWell(grab()), "signed in before a profile was chosen");
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::loginPath()).size(), 0);
        QVERIFY(signedIn(true));
        QVERIFY(!appserver::requestsTo(m_server, ApplicationServer::loginPath()).isEmpty());
    }

    // The password form scrolled into the upper half: the old password, Tab, the new one twice, Enter.
    // The server's account takes it; the words under the form change.
    void passwordChangedByKeys()
    {
        QVERIFY(signedIn());
        // Room under it for the feedback's field, which comes next. A turn of the wheel that went
        // past is taken back, and then the form anywhere in view will do.
        bool back = false;
        const QImage form = scrollUntil([&back](const QImage &i) {
            const QRect view = body(i);
            const QList<QRect> fields = passwordFields(i, view);
            if (fields.isEmpty())
                return 1;
            if (fields.first().top() < view.top() + 8) {
                back = true;
                return -1;
            }
            return back || fields.last().bottom() + 200 <= view.bottom() ? 0 : 1;
        });
        QVERIFY2(!form.isNull(), "no password form on the setting tab");
        const QList<QRect> fields = passwordFields(form, body(form));
        QVERIFY(m_road->click(QPoint(fields.first().left() + 30, fields.first().center().y())));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kPassword)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kNewPassword)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::type(QString::fromLatin1(kNewPassword)));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.account(QString::fromLatin1(kPhone)).password,
                                  QString::fromLatin1(kNewPassword), kWaitMs);
        const QMap<QString, QString> expected {
            {"phone", kPhone}, {"oldpwd", kPassword}, {"newpwd", kNewPassword}};
        QCOMPARE(m_server.forms(ApplicationServer::changePasswordPath()), (QList<QMap<QString, QString>> {expected}));
        // The words under the button: the form's lower part changes.
        const int below = fields.last().bottom() + 1;
        const QImage changed = keepWhen(QStringLiteral("03-password-changed"), [&](const QImage &i) {
            return changedShare(form, i, below, below + 120) > 0.002;
        });
        QVERIFY2(changedShare(form, changed, below, below + 120) > 0.002, "the form must say the password changed");
        QVERIFY(allWell(changed));
    }

    // From the password form's button, Tab reaches the feedback's field: words with a comma, then
    // Ctrl+Enter. The server gets them with the full-width comma the field shows, and this run's log.
    void feedbackWithAComma()
    {
        QVERIFY(m_steps.run(this, {"passwordChangedByKeys"}));
        QVERIFY(signedIn());
        const QImage before = grab();
        m_server.clearRequests();
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        // The empty field with the focus, to tell the words from. The focus passes the button, framed,
        // to the field, which draws no frame: it is there once no control shows one.
        QImage empty;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         empty = grab();
                         return pixelsLike(empty, body(empty), focusBlue) == 0;
                     },
                     kWaitMs),
                 "the focus must leave the password form's controls");
        QVERIFY(ProgramRoad::type(QStringLiteral("Hi, the road")));
        const QImage typed = keepWhen(QStringLiteral("04-feedback-typed"), [&](const QImage &i) {
            return changedShare(before, i, body(i).top(), i.height()) > 0.001;
        });
        QVERIFY2(changedShare(before, typed, body(typed).top(), typed.height()) > 0.001, "the words must show");
        QVERIFY(ProgramRoad::key(QStringLiteral("ctrl+Return")));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, ApplicationServer::feedbackPath()).size(), 1, kWaitMs);
        const FakeHttpServer::Request sent = appserver::requestsTo(m_server, ApplicationServer::feedbackPath()).first();
        QCOMPARE(formValue(sent.parts, QStringLiteral("content")), QStringLiteral("Hi\uFF0C the road"));
        QCOMPARE(formValue(sent.parts, QStringLiteral("phone")), QString::fromLatin1(kPhone));
        bool logSent = false;
        for (const auto &part : sent.parts)
            logSent = logSent || (part.contentType == QLatin1String("file") && !part.content.isEmpty());
        QVERIFY2(logSent, "the run's log goes with the feedback");
        // Once the server answered, the field is emptied: its hint is back where the words were.
        const QRect words = changedArea(empty, typed);
        const auto emptied = [&](const QImage &i) {
            return changedShare(empty.copy(words), i.copy(words), 0, words.height()) < 0.02;
        };
        const QImage thanked = keepWhen(QStringLiteral("05-feedback-sent"), emptied);
        QVERIFY2(emptied(thanked), "the field must be emptied once the feedback went");
        QVERIFY(allWell(thanked));
    }

    // On from the feedback by Tab to the TV part's button, Space opens it: the album's two photos
    // show. The CA card number typed, Tab to "send picture", Space, the file chosen in the dialog:
    // the service gets it, and the album, asked again, shows it.
    void pictureSharedToTheTv()
    {
        QVERIFY(m_steps.run(this, {"feedbackWithAComma"}));
        QVERIFY(signedIn());
        const int loadsBefore = appserver::requestsTo(m_tv, LoadPath).size();
        QCOMPARE(loadsBefore, 0);
        // The feedback's two buttons, the top-up's three fields, its payment choice and its button.
        for (int i = 0; i < 8; ++i)
            QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::key(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_tv, LoadPath).size(), 1, kWaitMs);
        // The CA card number, then the album's refresh and the picture's button.
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::type(QStringLiteral("ca-7")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));
        QVERIFY(ProgramRoad::key(QStringLiteral("Tab")));

        // Down to the album: both photos in view.
        const QImage album = scrollUntil([](const QImage &i) {
            const bool both = pixelsOf(i, body(i), kFirstPhoto) > 400 && pixelsOf(i, body(i), kSecondPhoto) > 400;
            return both ? 0 : 1;
        });
        QVERIFY2(!album.isNull(), "the album's photos must show");
        m_road->keep(QStringLiteral("06-tv-album"));
        QCOMPARE(pixelsOf(album, body(album), kShared), 0);

        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(kShared);
        const QString file = m_files.filePath(QStringLiteral("for-tv.png"));
        QVERIFY(picture.save(file));
        QVERIFY(ProgramRoad::key(QStringLiteral("space")));
        QVERIFY2(chooseFile(file), "no file dialog to choose the picture in");
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_tv, SharePath).size(), 1, kWaitMs);
        const FakeHttpServer::Request shared = appserver::requestsTo(m_tv, SharePath).first();
        QCOMPARE(formValue(shared.parts, QStringLiteral("canum")), QStringLiteral("ca-7"));
        {
            std::lock_guard<std::mutex> lock(*m_tvMutex);
            const QImage sent = QImage::fromData(*m_tvShared);
            QCOMPARE(sent.size(), QSize(300, 200));
            QVERIFY(near(sent.pixelColor(150, 100), kShared, 24));
        }
        QTRY_VERIFY_WITH_TIMEOUT(appserver::requestsTo(m_tv, LoadPath).size() >= 2, kWaitMs);
        // The picture in the album, in its colour, beside the other two.
        const QImage seen = scrollUntil([](const QImage &i) { return pixelsOf(i, body(i), kShared) > 400 ? 0 : 1; });
        QVERIFY2(!seen.isNull(), "the shared picture must show in the album");
        m_road->keep(QStringLiteral("08-tv-shared"));
        QVERIFY(allWell(seen));
    }
};
FD_TEST_MAIN_XVFB(TestAccountRoads, 1280, 800)
#include "tst_accountroads.moc"
