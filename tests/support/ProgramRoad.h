#pragma once

// Header only, for road tests (tests/app, fd_add_program_road): the real Fonedesk2 on the private X
// server of FD_TEST_MAIN_XVFB, driven with keys and clicks sent through xdotool, and looked at the
// way a person looks at it: grabs of its window judged by colours and by what changed, never pixel
// by pixel, and controls found on the screen rather than at fixed coordinates. The target defines
// FONEDESK2_BIN, FD_XDOTOOL_BIN and FD_GRAB_DIR (the folder CTest attaches the step pictures from).

#include "ProgramInstanceLock.h"
#include "ProgramProfileSeed.h"
#include "ProgramSanitizerLog.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace road {

// The bound of every wait for the program: what a road waits for comes in time on any machine,
// and passing runs never wait it out, so it is set for a machine busy with the rest of the suite.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer runs the program (its web engine and QML start-up above all) several times slower
// than the AddressSanitizer build the bound was set for.
constexpr int kWaitMs = 240000;
#else
constexpr int kWaitMs = 120000;
#endif

// How long an input that may move the page (a turn of the wheel) is given to move it before the
// page counts as not moving: only the end of a page waits it out.
constexpr int kMoveMs = 10000;

// The program's own tabs, in their order on the tab bar (the plug-ins' tabs follow them).
inline const QStringList &tabs()
{
    static const QStringList names {"home", "dial", "message", "contact", "meeting", "ptt", "setting"};
    return names;
}

// What the user does, through the X server; empty when the tool failed.
inline QString xdotool(const QStringList &arguments)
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
inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

inline int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours.size();
}

// The share of pixels of a band (rows top to bottom) that differ between two grabs.
inline double changedShare(const QImage &before, const QImage &after, int top, int bottom)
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
inline QRect changedArea(const QImage &before, const QImage &after)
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
inline int pixelsLike(const QImage &image, const QRect &band, const std::function<bool(const QColor &)> &like)
{
    int n = 0;
    const QRect inside = band & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += like(image.pixelColor(x, y));
    return n;
}

inline bool greenish(const QColor &c)
{
    return c.green() > 60 && c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

inline bool reddish(const QColor &c)
{
    return c.red() > 120 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

// The colour of the pages' plain buttons.
inline QColor buttonGrey()
{
    return QColor(224, 224, 224);
}

// The boxes of one flat colour at least minSize big, in an area: buttons as a person sees them.
inline QList<QRect> boxesOf(const QImage &image, const QRect &area, const QColor &colour, const QSize &minSize)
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

// The status line: the top band of the signed-in view.
inline QRect statusBand(const QImage &image)
{
    return QRect(0, 0, image.width(), 40);
}

// The tab bar: the band of dark tabs under the status line, one of them light (the current).
inline QRect tabBand(const QImage &image)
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

// The bands of dark rows in the top 1/`part` of the image, top to bottom: the tab bar, then a tab's
// own bar (sections, lists), each dark with its current entry light.
inline QList<QRect> darkBands(const QImage &image, int part)
{
    QList<QRect> bands;
    bool inBand = false;
    for (int y = 0; y < image.height() / part; ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
        const bool isDark = dark > image.width() / 2;
        if (isDark && !inBand)
            bands << QRect(0, y, image.width(), 1);
        else if (isDark)
            bands.last() |= QRect(0, y, image.width(), 1);
        inBand = isDark;
    }
    return bands;
}

// Everything under the tab bar.
inline QRect body(const QImage &image)
{
    const int top = tabBand(image).bottom() + 1;
    return QRect(0, top, image.width(), image.height() - top);
}

// The centre of the tab of that index. The tabs share the bar's width equally, so the current tab,
// the one light box on the dark bar, gives their width.
inline QPoint tabCentre(const QImage &image, int index)
{
    const QRect band = tabBand(image);
    // Measured above the titles.
    const int top = band.top() + 3;
    int widest = 0;
    for (int x = 0, run = 0; x < image.width(); ++x) {
        run = qGray(image.pixel(x, top)) > 200 ? run + 1 : 0;
        widest = qMax(widest, run);
    }
    const int count = widest > 0 ? qRound(double(image.width()) / widest) : 1;
    return QPoint(image.width() * (2 * index + 1) / (2 * count), band.center().y());
}

// The first text field at or below a row: the first long light-grey line (its border).
inline QPoint firstFieldBelow(const QImage &image, int top)
{
    for (int y = qMax(0, top); y < image.height(); ++y) {
        int border = 0;
        for (int x = 0; x < image.width(); ++x)
            border += near(image.pixelColor(x, y), QColor(189, 189, 189), 24);
        if (border > image.width() / 2)
            return QPoint(image.width() / 4, y + 12);
    }
    return QPoint();
}

inline QPoint firstFieldBelowTabs(const QImage &image)
{
    return firstFieldBelow(image, tabBand(image).bottom() + 1);
}

// All is up: the status line has green words and no red one.
inline bool allWell(const QImage &image)
{
    return pixelsLike(image, statusBand(image), greenish) > 100 && pixelsLike(image, statusBand(image), reddish) == 0;
}

// The plain buttons of an area, top to bottom, then left to right.
inline QList<QRect> buttonsIn(const QImage &image, const QRect &area)
{
    QList<QRect> found = boxesOf(image, area, buttonGrey(), QSize(40, 20));
    std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) {
        return a.bottom() != b.bottom() ? a.bottom() < b.bottom() : a.left() < b.left();
    });
    return found;
}

// The frame of a dialog in front: a thin dark rectangle at least 300 by 200 pixels; empty when none.
inline QRect dialogFrame(const QImage &image)
{
    const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 2 < image.width(); ++x) {
            if (!dark(x, y))
                continue;
            int end = x;
            while (end + 1 < image.width() && dark(end + 1, y))
                ++end;
            if (end - x >= 300) {
                // Its left side goes down as a thin line, light inside.
                int bottom = y;
                while (bottom + 1 < image.height() && dark(x, bottom + 1) && !dark(x + 2, bottom + 1))
                    ++bottom;
                if (bottom - y >= 200 && dark(end, bottom))
                    return QRect(QPoint(x, y), QPoint(end, bottom + 1));
            }
            x = end;
        }
    }
    return QRect();
}

// The lines of dark text in an area, top to bottom: each line's rows and the left end of its text.
inline QList<QRect> textLines(const QImage &image, const QRect &area)
{
    QList<QRect> lines;
    const QRect inside = area & image.rect();
    bool inLine = false;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int left = -1;
        for (int x = inside.left(); x <= inside.right() && left < 0; ++x)
            if (qGray(image.pixel(x, y)) < 110)
                left = x;
        if (left >= 0 && !inLine)
            lines << QRect(left, y, 1, 1);
        else if (left >= 0)
            lines.last() |= QRect(left, y, 1, 1);
        inLine = left >= 0;
    }
    return lines;
}

// The profile's servers for a road against the local fixtures: the SIP registrar (UDP), the IM
// broker and the application server (kept generic: this header includes none of them).
template<typename Registrar, typename Broker, typename AppServer>
QVariantMap fixtureServers(const Registrar &registrar, const Broker &broker, const AppServer &server)
{
    return {{QStringLiteral("sip_proxy"), registrar.host()},
            {QStringLiteral("sip_proxy_port"), registrar.port()},
            {QStringLiteral("sip_domain"), registrar.domain()},
            {QStringLiteral("sip_auth_with_doman"), 1},
            {QStringLiteral("sipTransPort"), QStringLiteral("UDP")},
            {QStringLiteral("im_server"), broker.host()},
            {QStringLiteral("im_server_port"), broker.port()},
            {QStringLiteral("appServerBaseUrl"), server.url(QStringLiteral("/")).toString()}};
}

// The real program on the test's X server, with a profile that points at the test's servers.
// Made in initTestCase; the destructor stops the program, keeps its log beside the pictures and
// puts the installation's settings file back as it was. In ThreadSanitizer builds a report the program
// printed fails the test function that stops it (cleanupTestCase in every road): the program is killed
// at the end, so neither its exit code nor a report of its own reaches CTest otherwise.
class ProgramRoad
{
public:
    ProgramRoad()
        : m_lock(std::make_unique<ProgramInstanceLock>())
    {
        // Only this run's pictures.
        QDir(QStringLiteral(FD_GRAB_DIR)).removeRecursively();
        QFile install(installConfig());
        m_installExisted = install.open(QIODevice::ReadOnly);
        if (m_installExisted)
            m_installBefore = install.readAll();
    }

    ~ProgramRoad()
    {
        stop();
        QFile::remove(installConfig());
        if (m_installExisted) {
            QFile install(installConfig());
            if (install.open(QIODevice::WriteOnly))
                install.write(m_installBefore);
        }
    }

    ProgramRoad(const ProgramRoad &) = delete;
    ProgramRoad &operator=(const ProgramRoad &) = delete;

    // Named after the program's file: a copy of the program keeps its own.
    static QString dataLocation()
    {
        return TestEnvironment::current()->dataHome() + QLatin1Char('/')
            + QFileInfo(QStringLiteral(FONEDESK2_BIN)).fileName();
    }
    static QString installConfig()
    {
        return QFileInfo(QStringLiteral(FONEDESK2_BIN)).absolutePath() + QStringLiteral("/installConfig.ini");
    }

    // The installation counts as set up (no first-start wizard, no profile reset), its IPv6 probe
    // goes nowhere, and the default profile has every server closed but those given, in English.
    bool prepare(const QVariantMap &servers, const QVariantMap &settings = {})
    {
        {
            QSettings install(installConfig(), QSettings::IniFormat);
            install.setValue(QStringLiteral("IPV6_PROBE_HOST"),
                             QStringLiteral("127.0.0.1:%1").arg(programseed::closedLoopbackPort()));
        }
        if (!programseed::markInstallationSetUp(installConfig()))
            return false;
        QVariantMap profile = programseed::closedServers();
        for (auto it = servers.cbegin(); it != servers.cend(); ++it)
            profile.insert(it.key(), it.value());
        QVariantMap ini {{QStringLiteral("LanguageManage/Language"), QStringLiteral("en_US")}};
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            ini.insert(it.key(), it.value());
        return programseed::seedProfile(dataLocation(), profile, ini);
    }

    // A variable of the program's environment from its next start on.
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }

    // Starts the program and waits for its window.
    bool start()
    {
        if (!ProgramInstanceLock::waitUntilNoneRunning(QStringLiteral("Fonedesk2"), kWaitMs) || !XvfbDisplay::current())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("DISPLAY"), XvfbDisplay::current()->display());
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            env.insert(it.key(), it.value());
        m_program.setProcessEnvironment(env);
#if defined(__SANITIZE_THREAD__)
        m_program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QObject::connect(&m_program, &QProcess::readyReadStandardError, &m_program, [this] { takeProgramErrors(); },
                         Qt::UniqueConnection);
#else
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#endif
        m_program.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        return m_program.waitForStarted(kWaitMs) && findWindow();
    }

    // Stops the program (when it still runs) and keeps its own log of the run beside the pictures.
    void stop()
    {
        const bool endedByItself = m_program.state() == QProcess::NotRunning;
        if (!endedByItself) {
            m_program.kill();
            m_program.waitForFinished(kWaitMs);
        }
#if defined(__SANITIZE_THREAD__)
        takeProgramErrors();
        // 66: the sanitizer's exit code when it reported, for a program that ended on its own.
        QStringList reports = m_sanitizerReports.take();
        if (endedByItself && m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 66
            && reports.isEmpty())
            reports << QStringLiteral("the program exited with ThreadSanitizer's exit code 66");
        sanitizerlog::verifyNoReports(reports, __FILE__, __LINE__);
#endif
        const QFileInfoList logs = QDir(dataLocation() + QStringLiteral("/log"))
                                       .entryInfoList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
        if (logs.isEmpty())
            return;
        QDir().mkpath(QStringLiteral(FD_GRAB_DIR));
        QFile::remove(QStringLiteral(FD_GRAB_DIR "/program-log.txt"));
        QFile::copy(logs.first().filePath() + QStringLiteral("/log.txt"), QStringLiteral(FD_GRAB_DIR "/program-log.txt"));
    }

    QProcess &program() { return m_program; }

    // The program's windows other than its main one (its dialogs), once one shows.
    QString dialogWindow() const
    {
        return windowWhere([this](const QRect &geometry) {
            return geometry != m_geometry && geometry.width() >= 300 && geometry.height() >= 200;
        });
    }
    QRect geometry() const { return m_geometry; }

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

    // A step's picture kept earlier.
    QImage kept(const QString &step) const { return m_grabs.value(step); }

    // Waits until a grab passes the rule, then keeps it as the step's picture.
    QImage keepWhen(const QString &step, const std::function<bool(const QImage &)> &rule)
    {
        // The caller judges the kept picture by the same rule: a timeout shows there.
        const bool passed = QTest::qWaitFor([&] { return rule(grab()); }, kWaitMs);
        Q_UNUSED(passed)
        return keep(step);
    }

    bool focusWindow()
    {
        const QPoint centre = m_geometry.center();
        return !xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}).isEmpty()
            && !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}).isEmpty();
    }

    static bool type(const QString &text)
    {
        return !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}).isEmpty();
    }

    static bool key(const QString &name) { return !xdotool({QStringLiteral("key"), name}).isEmpty(); }

    // A click at a point of the window.
    bool click(const QPoint &inWindow) const
    {
        const QPoint p = m_geometry.topLeft() + inWindow;
        return !xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")})
                    .isEmpty();
    }

    // The tab of that name, clicked; true once the body under the tabs changed.
    bool openTab(const QString &name)
    {
        const QImage before = grab();
        const int index = tabs().indexOf(name);
        if (index < 0 || tabBand(before).isEmpty() || !click(tabCentre(before, index)))
            return false;
        return QTest::qWaitFor(
            [&] {
                const QImage now = grab();
                return changedShare(before, now, body(now).top(), now.height()) > 0.001;
            },
            kWaitMs);
    }

    // The body under the tabs as it scrolls: without the scroll bar, which shows and fades by itself.
    static QImage scrolledView(const QImage &image)
    {
        return image.copy(body(image).adjusted(0, 0, -16, 0));
    }

    // What the body shows once it stands still: three grabs in a row agree (one that never stands
    // is judged as it is). A grab of a moving page shows the controls where they no longer are.
    QImage whenStill() const
    {
        QImage now = grab();
        int agreeing = 0;
        const bool stood = QTest::qWaitFor(
            [&] {
                QTest::qWait(200);
                const QImage next = grab();
                agreeing = scrolledView(next) == scrolledView(now) ? agreeing + 1 : 0;
                now = next;
                return agreeing >= 2;
            },
            kWaitMs);
        Q_UNUSED(stood)
        return now;
    }

    // Whether the body moves away from what `before` shows within kMoveMs, after an input that may
    // scroll it (a turn of the wheel at a page's end moves nothing).
    bool movesFrom(const QImage &before) const
    {
        const QImage from = scrolledView(before);
        return QTest::qWaitFor([&] { return scrolledView(grab()) != from; }, kMoveMs);
    }

    // After an input that may scroll the body: the picture once it moved and stands still; `moved`
    // is false (and the picture the current one) when nothing moved.
    QImage settledAfter(const QImage &before, bool *moved = nullptr) const
    {
        const bool changed = movesFrom(before);
        if (moved)
            *moved = changed;
        return changed ? whenStill() : grab();
    }

    // Whether the window keeps showing what `shown` shows over the next grabs (nothing turns or
    // moves): for a rule of keepWhen that wants the page at rest.
    bool standsStill(const QImage &shown) const
    {
        for (int look = 0; look < 2; ++look) {
            QTest::qWait(200);
            if (grab() != shown)
                return false;
        }
        return true;
    }

    // The wheel over the middle of the window until the body moves no more.
    bool scrollToEnd(int direction = 5)
    {
        const QPoint middle = m_geometry.center();
        if (xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                     QString::number(middle.y())})
                .isEmpty())
            return false;
        QImage shown = grab();
        return QTest::qWaitFor(
            [&] {
                xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"),
                         QStringLiteral("--delay"), QStringLiteral("30"), QString::number(direction)});
                bool moved = false;
                shown = settledAfter(shown, &moved);
                return !moved;
            },
            kWaitMs);
    }

    // The sign-in form filled by keys (the number, Tab, the password, Enter); true once the status
    // line is green with no red word.
    bool signInByKeys(const QString &phone, const QString &password)
    {
        // The window shows before its page is drawn, and keys typed before that go nowhere.
        if (!QTest::qWaitFor([this] { return distinctColours(grab()) >= 12; }, kWaitMs) || !focusWindow()
            || !type(phone) || !key(QStringLiteral("Tab")) || !type(password) || !key(QStringLiteral("Return")))
            return false;
        return QTest::qWaitFor([this] { return allWell(grab()); }, kWaitMs);
    }

private:
#if defined(__SANITIZE_THREAD__)
    // Passes the program's stderr on to ours and names each report by its summary line (kind and
    // first frame), or by its warning line when the summary has not come.
    void takeProgramErrors()
    {
        const QByteArray chunk = m_program.readAllStandardError();
        if (!chunk.isEmpty()) {
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
            std::fflush(stderr);
        }
        m_programErrors += chunk;
        for (int end = m_programErrors.indexOf('\n'); end >= 0; end = m_programErrors.indexOf('\n')) {
            m_sanitizerReports.addLine(QString::fromLocal8Bit(m_programErrors.left(end)));
            m_programErrors.remove(0, end + 1);
        }
    }
#endif

    // The program's window on the screen, once it shows one.
    bool findWindow()
    {
        m_window = windowWhere(
            [](const QRect &geometry) { return geometry.width() >= 700 && geometry.height() >= 400; }, &m_geometry);
        return !m_window.isEmpty();
    }

    // The first of the program's shown windows whose geometry fits, once one shows (empty when
    // none did in time), with its geometry.
    QString windowWhere(const std::function<bool(const QRect &)> &fits, QRect *geometry = nullptr) const
    {
        QString window;
        const bool shown = QTest::qWaitFor(
            [&] {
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
                    const QRect at(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
                    if (fits(at)) {
                        window = id;
                        if (geometry)
                            *geometry = at;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        return shown ? window : QString();
    }

    std::unique_ptr<ProgramInstanceLock> m_lock;
    QProcess m_program;
    QMap<QString, QString> m_environment;
    QByteArray m_installBefore;
    bool m_installExisted = false;
    QString m_window;
    QRect m_geometry;
    QMap<QString, QImage> m_grabs;
#if defined(__SANITIZE_THREAD__)
    QByteArray m_programErrors;
    sanitizerlog::ReportNames m_sanitizerReports;
#endif
};

} // namespace road
