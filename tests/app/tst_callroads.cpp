// The call pages' roads through the real program, on a private X server with keys and clicks sent
// through it (xdotool): a call left unanswered shows red in the history with a badge on the dial
// tab; opening it clears the badge; it is called back by a click, held and resumed by keys and hung
// up; a ring declined by a click on the ring view leaves Enter answering the next ring; call
// forwarding switched on by keys sends the next call on to the target phone, and still
// does later in the run, after a blind transfer and with another call up. The SIP
// phones and the application server confirm the far end; each step's screen is kept and must pass
// what a person would see.

#include "AppServerReplies.h"
#include "ApplicationServer.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProgramRoad.h"
#include "SipTestPhone.h"
#include "StepsBefore.h"

#include <voicewire/LibConfig.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

using namespace road;

const char kPhone[] = "13900000001";
const char kPassword[] = "road-pw-1";
const char kSipUser[] = "1001";
const char kFarPhone[] = "2001";
const char kTargetPhone[] = "2003";
const char kOtherPhone[] = "2002";
const char kTransferPhone[] = "2004";

// The keyboard focus frame of the pages' controls: the palette's highlight blue.
bool focusBlue(const QColor &c)
{
    return c.blue() > 150 && c.blue() > c.red() + 80 && c.blue() > c.green() + 30;
}

// Where the focus frame is drawn (empty when no control in the area shows one).
QRect focusFrame(const QImage &image, const QRect &area)
{
    QRect frame;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (focusBlue(image.pixelColor(x, y)))
                frame |= QRect(x, y, 1, 1);
    return frame;
}

// The first row of at least `least` plain buttons side by side in an area, left to right.
QList<QRect> buttonRow(const QImage &image, const QRect &area, int least)
{
    const QList<QRect> all = buttonsIn(image, area);
    for (const QRect &box : all) {
        QList<QRect> row;
        for (const QRect &other : all)
            if (qAbs(other.center().y() - box.center().y()) <= 4)
                row << other;
        if (row.size() >= least) {
            std::sort(row.begin(), row.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
            return row;
        }
    }
    return {};
}

// Switches that are off, top to bottom: the light track right of the knob.
QList<QRect> switchesIn(const QImage &image, const QRect &area)
{
    QList<QRect> found = boxesOf(image, area, QColor(228, 228, 228), QSize(16, 10));
    std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    return found;
}

// The area of the pixels of a hue in a band.
QRect areaLike(const QImage &image, const QRect &band, const std::function<bool(const QColor &)> &like)
{
    QRect found;
    const QRect inside = band & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (like(image.pixelColor(x, y)))
                found |= QRect(x, y, 1, 1);
    return found;
}

// How wide the words of a tab's title are: the columns near its centre that hold a pixel unlike
// the tab's own colour. A count after the title widens them, whether or not a dialog dims the
// window.
int titleWidth(const QImage &image, int tab)
{
    const QRect band = tabBand(image);
    const QPoint centre = tabCentre(image, tab);
    const QColor ground = image.pixelColor(centre.x() - 50, band.top() + 3);
    int left = centre.x(), right = centre.x();
    for (int x = centre.x() - 50; x <= centre.x() + 50; ++x)
        for (int y = band.top() + 3; y < band.bottom() - 2; ++y)
            if (!near(image.pixelColor(x, y), ground, 60)) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return right - left;
}

} // namespace

class TestCallRoads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramRoad> m_road;
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    MosquittoBroker m_broker;
    ApplicationServer m_server;
    SipTestPhone m_far;
    SipTestPhone m_target;
    SipTestPhone m_other;
    SipTestPhone m_transferTo;

    // The forwarding the application server keeps: the "all calls" rule to the target phone,
    // active, under the master switch the user turns on.
    struct Forwarding
    {
        std::mutex mutex;
        bool on = false;
    };
    std::shared_ptr<Forwarding> m_forwarding = std::make_shared<Forwarding>();

    QImage grab() const { return m_road->grab(); }
    // Waits until `read` gives one valid value that stays for `quietMs`: what the program and the
    // phones show keeps moving for a while on a busy machine, and a reading taken while it moves
    // is not the one that holds.
    bool keepsFor(const std::function<QVariant()> &read, int quietMs)
    {
        QVariant last;
        QElapsedTimer quiet;
        return QTest::qWaitFor(
            [&] {
                const QVariant now = read();
                if (!now.isValid() || now != last) {
                    last = now;
                    quiet.start();
                    return false;
                }
                return quiet.elapsed() > quietMs;
            },
            kWaitMs);
    }
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        return m_road->keepWhen(step, rule);
    }

    void serveForwarding()
    {
        auto service = m_forwarding;
        m_server.setHandler("GET", QStringLiteral("/gettransfer.do"), [service](const FakeHttpServer::Request &) {
            std::lock_guard<std::mutex> lock(service->mutex);
            QJsonArray rules;
            for (int type = 0; type < 4; ++type)
                rules.append(QJsonObject {{"id", 11 + type},
                                          {"phonenum", type == 0 ? QString::fromLatin1(kTargetPhone) : QString()},
                                          {"type", type},
                                          {"active", type == 0 ? 1 : 0}});
            const QJsonObject first {{"tranferto", service->on ? 1 : 0}, {"sipuid", QString::fromLatin1(kSipUser)},
                                     {"tranfercall", rules}};
            return FakeHttpServer::Reply::json(QJsonDocument(QJsonArray {first}).toJson(QJsonDocument::Compact));
        });
        m_server.setHandler("GET", QStringLiteral("/modifytransfer.do"), [service](const FakeHttpServer::Request &r) {
            std::lock_guard<std::mutex> lock(service->mutex);
            if (!r.queryItem(QStringLiteral("tranferto")).isEmpty())
                service->on = r.queryItem(QStringLiteral("tranferto")) == QLatin1String("1");
            return FakeHttpServer::Reply::json(R"({"success":true})");
        });
    }

    // The pointer over the middle of the page, where the wheel scrolls it.
    bool focusOnPage()
    {
        const QPoint middle = m_road->geometry().center();
        return !xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                         QString::number(middle.y())})
                    .isEmpty();
    }

    // Tab until the focus frame, in an area, passes the rule; false after many. Each Tab is judged
    // once the frame has moved: a frame in view always leaves its place, while a Tab that passes
    // controls out of view shows nothing, and is given a while, a few times what the slowest Tab
    // seen so far took to show. Such a Tab leaves it open whether a later frame is its own, late,
    // with the next Tab still on its way; so a frame that passes then counts once it stays, and the
    // focus that moved on goes round again.
    bool tabUntil(const QRect &area, const std::function<bool(const QRect &)> &rule)
    {
        int quietMs = 1000;
        const auto frameLeaves = [&](QRect &frame, int withinMs) {
            const QRect from = frame;
            QElapsedTimer took;
            took.start();
            const bool left = QTest::qWaitFor(
                [&] {
                    frame = focusFrame(grab(), area);
                    return frame != from;
                },
                withinMs);
            if (left)
                quietMs = qBound(quietMs, int(4 * took.elapsed()), kMoveMs);
            return left;
        };
        QRect shown = focusFrame(grab(), area);
        bool unseenTab = false;
        for (int i = 0; i < 80; ++i) {
            if (!ProgramRoad::key(QStringLiteral("Tab")))
                return false;
            const bool moved = frameLeaves(shown, shown.isEmpty() ? quietMs : kWaitMs);
            unseenTab = unseenTab || !moved;
            if (!moved || shown.isEmpty() || !rule(shown))
                continue;
            if (!unseenTab || !frameLeaves(shown, qMax(quietMs, 3000)))
                return true;
        }
        return false;
    }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        m_road = std::make_unique<ProgramRoad>();
        QVERIFY(XvfbDisplay::current());
        // The phones play and record files: the machine has no sound device.
        LibConfig sip;
        sip.setValue("Media.useFiles", true);
        QVERIFY(m_registrar.start());
        QVERIFY(m_broker.start());
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Ann"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString()});
        serveForwarding();
        QVERIFY(m_server.start());
        QVERIFY(m_far.joinRegistrar(QString::fromLatin1(kFarPhone), m_registrar, kWaitMs));
        QVERIFY(m_target.joinRegistrar(QString::fromLatin1(kTargetPhone), m_registrar, kWaitMs));
        QVERIFY(m_other.joinRegistrar(QString::fromLatin1(kOtherPhone), m_registrar, kWaitMs));
        QVERIFY(m_transferTo.joinRegistrar(QString::fromLatin1(kTransferPhone), m_registrar, kWaitMs));
        QVERIFY(m_road->prepare(fixtureServers(m_registrar, m_broker, m_server)));
        QVERIFY2(m_road->start(), "the program showed no window");
        QVERIFY(m_road->signInByKeys(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword)));
        const QImage signedIn = m_road->keep(QStringLiteral("01-signed-in"));
        // The dial tab is the first shown: its number field under the tabs.
        QVERIFY2(!firstFieldBelowTabs(signedIn).isNull(), "no number field under the tabs");
    }

    void cleanupTestCase()
    {
        m_road.reset();
        for (SipTestPhone *phone : {&m_far, &m_target, &m_other, &m_transferTo})
            phone->releaseAll();
        for (SipTestPhone *phone : {&m_far, &m_target, &m_other, &m_transferTo})
            phone->lib.reset();
    }

    void cleanup() { m_steps.recordCurrent(); }

    // The far phone rings and gives up: the history's row for it is red, and the dial tab's title
    // grows its count; a click on the row opens the number and the title is as before.
    void missedCallOpened()
    {
        const QImage idle = grab();
        const QRect band = tabBand(idle);
        QCOMPARE(pixelsLike(idle, body(idle), reddish), 0);
        QVERIFY(m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) >= 0);
        const QRect middle(idle.width() / 4, idle.height() / 3, idle.width() / 2, idle.height() / 3);
        const QImage ringing = keepWhen(QStringLiteral("02-ringing"), [&](const QImage &i) {
            return changedShare(idle, i, middle.top(), middle.bottom()) > 0.05;
        });
        QVERIFY2(changedShare(idle, ringing, middle.top(), middle.bottom()) > 0.05, "the ring view must show");
        // Still ringing, the call is not missed: no count after the dial tab's title, no red row
        // above the ring view, however long it rings.
        const int dialTab = tabs().indexOf(QStringLiteral("dial"));
        const int idleTitle = titleWidth(idle, dialTab);
        const QRect above(0, body(idle).top(), idle.width(), middle.top() - body(idle).top());
        const bool missedWhileRinging = QTest::qWaitFor(
            [&] {
                const QImage now = grab();
                return titleWidth(now, dialTab) > idleTitle + 6 || pixelsLike(now, above, reddish) > 0;
            },
            5000);
        m_road->keep(QStringLiteral("02-still-ringing"));
        QVERIFY2(!missedWhileRinging, "a call that still rings must not show as missed nor be counted");
        QVERIFY(!m_far.log.find(QStringLiteral("released")));
        m_far.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);

        // Once the ended call's row has gone, the red row is the only change under the tabs.
        const auto missedShown = [&](const QImage &i) {
            const QRect red = areaLike(i, body(i), reddish);
            return pixelsLike(i, body(i), reddish) > 20 && changedShare(idle, i, band.top(), band.bottom() + 1) > 0
                && changedShare(idle, i, body(i).top(), red.top() - 25) == 0;
        };
        const QImage missed = keepWhen(QStringLiteral("03-missed"), missedShown);
        QVERIFY2(missedShown(missed), "the missed call's row must be red and the dial tab must show the count");
        QVERIFY(allWell(missed));

        // The row, where its red words are.
        const QRect red = areaLike(missed, body(missed), reddish);
        QVERIFY(m_road->click(QPoint(red.left() - 40, red.center().y())));
        const QImage opened = keepWhen(QStringLiteral("04-opened"), [&](const QImage &i) {
            return changedShare(idle, i, band.top(), band.bottom() + 1) == 0
                && changedShare(missed, i, body(i).top(), i.height()) > 0.001;
        });
        QVERIFY2(changedShare(idle, opened, band.top(), band.bottom() + 1) == 0, "the count must leave the dial tab");
        QVERIFY2(changedShare(missed, opened, body(opened).top(), opened.height()) > 0.001, "the number must open");
        // Its call is seen now: no red word left.
        QCOMPARE(pixelsLike(opened, body(opened), reddish), 0);
    }

    // The opened number's first button calls back; the far phone answers. The call row's second
    // button (hold), reached by Tab, is pressed with the space bar to hold and again to resume;
    // the far phone's call stays up and its media runs again. The row's first button hangs up.
    void calledBackHeldByKeys()
    {
        QVERIFY(m_steps.run(this, {"missedCallOpened"}));
        const QImage opened = m_road->kept(QStringLiteral("04-opened"));
        const QRect detail = changedArea(m_road->kept(QStringLiteral("03-missed")), opened) & body(opened);
        const QList<QRect> header = buttonRow(opened, detail, 3);
        QVERIFY2(!header.isEmpty(), "no row of buttons for the opened number");
        m_far.log.clear();
        QVERIFY(m_road->click(header.first().center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.incomingCall() >= 0, kWaitMs);
        QVERIFY(m_far.lib->answerCall(m_far.accId, m_far.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("running")), kWaitMs);

        // The call's row: the first row of four buttons and more.
        const QImage inCall = keepWhen(QStringLiteral("05-called-back"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).size() >= 4;
        });
        const QList<QRect> row = buttonRow(inCall, body(inCall), 4);
        QVERIFY2(row.size() >= 4, "the call's row of buttons must show");
        QVERIFY(allWell(inCall));
        const QRect hold = row.at(1);
        const QRect rowBand(0, hold.top() - 60, inCall.width(), hold.height() + 120);
        QVERIFY2(tabUntil(body(inCall), [&](const QRect &frame) { return frame.intersects(hold.adjusted(-4, -4, 4, 4)); }),
                 "Tab never reached the hold button");
        m_far.log.clear();
        const QImage focused = grab();
        QVERIFY(ProgramRoad::key(QStringLiteral("space")));
        const QImage held = keepWhen(QStringLiteral("06-held"), [&](const QImage &i) {
            return changedShare(focused, i, rowBand.top(), rowBand.bottom()) > 0.001;
        });
        QVERIFY2(changedShare(focused, held, rowBand.top(), rowBand.bottom()) > 0.001, "the row must say held");

        QVERIFY(ProgramRoad::key(QStringLiteral("space")));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("running")), kWaitMs);
        const QImage resumed = keepWhen(QStringLiteral("07-resumed"), [&](const QImage &i) {
            return changedShare(held, i, rowBand.top(), rowBand.bottom()) > 0.001;
        });
        QVERIFY2(changedShare(held, resumed, rowBand.top(), rowBand.bottom()) > 0.001, "the row must say resumed");
        QVERIFY(!m_far.log.find(QStringLiteral("released")));

        QVERIFY(m_road->click(row.first().center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
        const QImage ended = keepWhen(QStringLiteral("08-hung-up"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).isEmpty();
        });
        QVERIFY2(buttonRow(ended, body(ended), 4).isEmpty(), "the call's row must go");
    }

    // The far phone rings; a click on the ring view's last button declines it. It rings again and
    // Enter answers it.
    void declinedByClickThenAnsweredByEnter()
    {
        const QImage idle = grab();
        // The ring view is centred; its buttons sit at its right, past the page's middle half.
        const QRect middle(idle.width() / 8, idle.height() / 4, idle.width() * 3 / 4, idle.height() / 2);
        const auto ring = [&](const QString &step) {
            m_far.log.clear();
            if (m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) < 0)
                return QImage();
            return keepWhen(step, [&](const QImage &i) { return buttonRow(i, middle, 3).size() == 3; });
        };
        const QImage ringing = ring(QStringLiteral("08a-ringing"));
        QVERIFY(!ringing.isNull());
        const QList<QRect> buttons = buttonRow(ringing, middle, 3);
        QVERIFY2(buttons.size() == 3, "the ring view's buttons must show");
        QVERIFY(m_road->click(buttons.last().center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
        QVERIFY(!m_far.log.find(QStringLiteral("answered")));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.lib->getAviableCalls().empty(), kWaitMs);
        const QImage declined = keepWhen(QStringLiteral("08b-declined"),
                                         [&](const QImage &i) { return buttonRow(i, middle, 3).isEmpty(); });
        QVERIFY2(buttonRow(declined, middle, 3).isEmpty(), "the ring view must close");

        QVERIFY(buttonRow(ring(QStringLiteral("08c-ringing-again")), middle, 3).size() == 3);
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY2_WITH_TIMEOUT(m_far.log.find(QStringLiteral("answered")), "Enter did not answer the ring", kWaitMs);
        m_far.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_far.lib->getAviableCalls().empty(), kWaitMs);
        const QImage ended = keepWhen(QStringLiteral("08d-answered-and-ended"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).isEmpty() && buttonRow(i, middle, 3).isEmpty();
        });
        QVERIFY(allWell(ended));
    }

    // The setting tab: Tab to the forwarding switch (the first switch of the page) and the space
    // bar turn forwarding on at the server, which is read again; the far phone's next call rings
    // at the target phone and never here.
    void forwardingSwitchedOnByKeys()
    {
        m_server.clearRequests();
        QVERIFY(m_road->openTab(QStringLiteral("setting")));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, QStringLiteral("/gettransfer.do")).size(), 1, kWaitMs);
        // Down the page, a wheel step at a time, until its first switch (forwarding's own) is in
        // the upper half of the page, the rules' switches under it.
        QVERIFY(focusOnPage());
        QRect master;
        QImage shown = grab();
        // A step once the last one moved the page; the switch taken from the page at rest, where it
        // stays.
        const bool found = QTest::qWaitFor(
            [&] {
                const auto upperSwitch = [](const QImage &i) {
                    const QList<QRect> switches = switchesIn(i, body(i));
                    return !switches.isEmpty() && switches.first().top() < body(i).center().y() ? switches.first()
                                                                                                : QRect();
                };
                if (!upperSwitch(shown).isNull()) {
                    shown = m_road->whenStill();
                    master = upperSwitch(shown);
                    if (!master.isNull())
                        return true;
                }
                xdotool({QStringLiteral("click"), QStringLiteral("5")});
                m_road->movesFrom(shown);
                shown = grab();
                return false;
            },
            kWaitMs);
        QVERIFY2(found, "no switch on the setting tab");
        const QImage page = m_road->keep(QStringLiteral("09-settings"));
        QVERIFY(switchesIn(page, body(page)).size() >= 2);
        // The knob, framed when focused, sits at the left end of the track.
        QVERIFY2(tabUntil(body(page), [&](const QRect &frame) {
                     return frame.width() <= 40 && frame.intersects(master.adjusted(-32, -12, 4, 12));
                 }),
                 "Tab never reached the forwarding switch");
        const QImage focused = grab();
        QVERIFY(ProgramRoad::key(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, QStringLiteral("/modifytransfer.do")).size(), 1, kWaitMs);
        QCOMPARE(appserver::requestsTo(m_server, QStringLiteral("/modifytransfer.do")).first().queryItem(QStringLiteral("tranferto")),
                 QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_server, QStringLiteral("/gettransfer.do")).size(), 2, kWaitMs);
        // On once the server's reading is shown and the page is still (no busy sign turning): one
        // switch fewer is off. Counted, not placed: the page above may grow meanwhile.
        const int offBefore = int(switchesIn(focused, body(focused)).size());
        const auto switchedOn = [&](const QImage &i) { return switchesIn(i, body(i)).size() == offBefore - 1; };
        const QImage on = keepWhen(QStringLiteral("10-forwarding-on"),
                                   [&](const QImage &i) { return switchedOn(i) && m_road->standsStill(i); });
        QVERIFY2(switchedOn(on), "the switch must show on");

        // The page shows the server's second reading, which the incoming-call rule follows.
        m_far.log.clear();
        QVERIFY(m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_target.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_target.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(QString::fromLatin1(kFarPhone) + QLatin1Char('@')), qPrintable(incoming.text));
        const QImage forwarded = m_road->keep(QStringLiteral("11-forwarded"));
        const QRect middle(on.width() / 4, on.height() / 3, on.width() / 2, on.height() / 3);
        QVERIFY2(changedShare(on, forwarded, middle.top(), middle.bottom()) < 0.01, "no ring view may show here");
        QVERIFY(allWell(forwarded));
        QVERIFY(m_target.lib->releaseCall(0, m_target.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
    }

    // Later in the run, forwarding still on: a call out, sent on by a blind transfer typed into its
    // row; another call out left up; then the far phone's call, the third that comes in this run,
    // rings at the target phone, and here nothing rings.
    void forwardedAfterTransferWithCallUp()
    {
        QVERIFY(m_steps.run(this, {"forwardingSwitchedOnByKeys"}));
        QVERIFY(m_road->openTab(QStringLiteral("dial")));
        const QImage idle = grab();
        const QPoint field = firstFieldBelowTabs(idle);
        QVERIFY2(!field.isNull(), "no number field under the tabs");
        const auto callOut = [&](SipTestPhone &to) {
            to.log.clear();
            QVERIFY(m_road->click(field));
            // The field keeps the last number dialled: typed over.
            QVERIFY(ProgramRoad::key(QStringLiteral("ctrl+a")));
            QVERIFY(ProgramRoad::type(to.user));
            QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
            QTRY_VERIFY_WITH_TIMEOUT(to.incomingCall() >= 0, kWaitMs);
            QVERIFY(to.lib->answerCall(to.accId, to.incomingCall()));
            QTRY_VERIFY_WITH_TIMEOUT(to.log.find(QStringLiteral("running")), kWaitMs);
        };

        callOut(m_other);
        if (QTest::currentTestFailed())
            return;
        const QImage inCall = keepWhen(QStringLiteral("12-call-out"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).size() >= 4;
        });
        const QList<QRect> row = buttonRow(inCall, body(inCall), 4);
        QVERIFY2(row.size() >= 4, "the call's row of buttons must show");
        // The row's transfer button, clicked: it opens the target field with the keyboard focus in
        // it, so the number and Enter go there wherever the page draws it (the call list of the
        // number opened before may lie under the call). The phones say whether they did. (Reaching
        // the button by Tab lost count on a busy machine, where the program shows a Tab late.)
        // An ended call's row above it leaves a few seconds after its end and moves the call's row
        // up: the button is taken where it stays.
        QRect transfer;
        const bool settled = keepsFor(
            [&] {
                const QImage now = grab();
                const QList<QRect> buttons = buttonRow(now, body(now), 4);
                transfer = buttons.size() >= 4 ? buttons.last() : QRect();
                return transfer.isNull() ? QVariant() : QVariant(transfer);
            },
            4000);
        QVERIFY2(settled, "the call's transfer button never stood still");
        const QRect transferFrame = transfer.adjusted(-4, -4, 4, 4);
        QVERIFY(m_road->click(transfer.center()));
        // The keys typed next reach the program after the click, so only the step's picture waits,
        // a few seconds at most, for the target field to show its focus.
        QElapsedTimer clicked;
        clicked.start();
        m_road->keepWhen(QStringLiteral("13-transfer-target"), [&](const QImage &i) {
            const QRect frame = focusFrame(i, body(i));
            return (!frame.isEmpty() && !frame.intersects(transferFrame)) || clicked.elapsed() > 5000;
        });
        m_transferTo.log.clear();
        QVERIFY(ProgramRoad::type(m_transferTo.user));
        QVERIFY(ProgramRoad::key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_transferTo.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event transferred;
        QVERIFY(m_transferTo.log.find(QStringLiteral("incoming"), &transferred));
        QVERIFY2(transferred.text.contains(m_other.user + QLatin1Char('@')), qPrintable(transferred.text));
        QVERIFY(m_transferTo.lib->answerCall(m_transferTo.accId, m_transferTo.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_transferTo.log.find(QStringLiteral("running")), kWaitMs);
        m_transferTo.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_other.log.find(QStringLiteral("released")), kWaitMs);
        const QImage transferredAway = keepWhen(QStringLiteral("14-transferred"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).isEmpty();
        });
        QVERIFY2(buttonRow(transferredAway, body(transferredAway), 4).isEmpty(), "the transferred call's row must go");
        // The transferred call ends at the other phone on both its legs, the call from here and the
        // one it made to the target; on a busy machine the second leg's end comes seconds later and
        // must not be taken for the end of the next call to that phone.
        const bool legsEnded = keepsFor(
            [&] {
                return m_other.lib->getAviableCalls().empty()
                    ? QVariant(m_other.log.count(QStringLiteral("released")))
                    : QVariant();
            },
            3000);
        QVERIFY2(legsEnded, "the transferred call never ended at the other phone");

        // Another call up, and the far phone calls.
        callOut(m_other);
        if (QTest::currentTestFailed())
            return;
        const QImage up = keepWhen(QStringLiteral("15-other-call-up"), [&](const QImage &i) {
            return buttonRow(i, body(i), 4).size() >= 4;
        });
        QVERIFY2(buttonRow(up, body(up), 4).size() >= 4, "the call's row of buttons must show");
        m_far.log.clear();
        m_target.log.clear();
        QVERIFY(m_far.lib->makeVoiceCall2(QString::fromLatin1(kSipUser), QString(), m_far.accId) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_target.incomingCall() >= 0, kWaitMs);
        SipEventLog::Event incoming;
        QVERIFY(m_target.log.find(QStringLiteral("incoming"), &incoming));
        QVERIFY2(incoming.text.contains(QString::fromLatin1(kFarPhone) + QLatin1Char('@')), qPrintable(incoming.text));
        const QImage forwarded = m_road->keep(QStringLiteral("16-forwarded-again"));
        // The ring view would dim the whole window, the tabs among it; the call list itself may
        // show the far phone's call that ended here.
        const QRect band = tabBand(up);
        QVERIFY2(changedShare(up, forwarded, band.top(), band.bottom() + 1) < 0.01, "no ring view may show here");
        QVERIFY(m_target.lib->answerCall(m_target.accId, m_target.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("running")), kWaitMs);
        // The call that was up stays up through it.
        SipEventLog::Event ended;
        QVERIFY2(!m_other.log.find(QStringLiteral("released"), &ended),
                 qPrintable(QStringLiteral("the call up ended: %1, %2 (%3)").arg(ended.text, ended.extra).arg(ended.code)));
        m_target.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_far.log.find(QStringLiteral("released")), kWaitMs);
        m_other.releaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_other.log.find(QStringLiteral("released")), kWaitMs);
    }
};

FD_TEST_MAIN_XVFB(TestCallRoads, 1280, 800)
#include "tst_callroads.moc"
