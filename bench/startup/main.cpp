// Start-up of the real program on a private X server: the time from starting the process until its
// main window shows its first frame, and the process's proportional set size (PSS, from
// /proc/<pid>/smaps_rollup) at that frame and two seconds later, beside the same figures of
// Fonedesk2_probe (the same program and start-up with a one-window page in place of the main page)
// measured in the same run. Each start has a fresh home folder (a first start of a new user); one
// start of each is a warm-up and not counted; then the programs alternate.
//
// Other desktop clients can stand beside them (nheko when installed, or the programs named on the
// command line): for those, whose first frame cannot be seen from outside, the time until their
// first top-level window maps on the X server, which is measured for every program alike.
//
// Usage: bench_startup [starts of each program (default 5)] [reference program ...]

#include "ProgramInstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int kWaitMs = 60000;
const int kSettleMs = 2000;

struct Start
{
    double toMapMs = 0; // measured here, from QProcess::start until its first top-level window maps
    double toFirstFrameMs = 0; // measured here, from QProcess::start
    double ownMs = 0; // as the program reports it, from its static objects
    double pssMiB = 0; // the program's process at its first frame
    double settledPssMiB = 0; // two seconds later
    double treePssMiB = 0; // two seconds later, with the processes it started (the web engine's)
};

// "Pss:" of the process's smaps summary, in kB; -1 when it cannot be read.
qint64 pssKb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The process and everything below it.
QList<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        if (close > 0)
            children.insert(text.mid(close + 2).split(' ').value(1).toLongLong(), pid);
    }
    QList<qint64> tree {root};
    for (int i = 0; i < tree.size(); ++i)
        tree += children.values(tree.at(i));
    return tree;
}

double mib(qint64 kb)
{
    return double(kb) / 1024.0;
}

// A private X server: -displayfd writes the display number once it serves.
class Xserver
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            std::fprintf(stderr, "no Xvfb\n");
            return false;
        }
        m_process.start(xvfb,
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24")});
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        static const QRegularExpression number(QStringLiteral("^(\\d+)\\s*$"), QRegularExpression::MultilineOption);
        while (waited.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = number.match(QString::fromLatin1(out));
            if (match.hasMatch()) {
                m_display = QLatin1Char(':') + match.captured(1);
                return true;
            }
        }
        std::fprintf(stderr, "Xvfb did not start: %s\n", m_process.readAllStandardError().constData());
        return false;
    }

    ~Xserver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// Sees top-level windows map on the private X server (no window manager runs there).
class MapWatch
{
public:
    explicit MapWatch(const QString &display)
    {
        m_connection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }

    // Drops the maps seen so far.
    void reset()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // True once a top-level window other than a pop-up has mapped since the last reset.
    bool mapped()
    {
        bool seen = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY
                && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect)
                seen = true;
            std::free(event);
        }
        return seen;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_ok = false;
};

void stop(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// A private session bus for the programs started here when the bench has none (a machine without a
// desktop session): some desktop clients end at once without one. dbus-daemon prints its address
// once it serves; it is stopped by its pid when the bench ends.
class SessionBus
{
public:
    // True when the programs have a bus: the bench's own, or one started here for them.
    bool ensure()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return true;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            std::fprintf(stderr, "no session bus, and no dbus-daemon to start one\n");
            return false;
        }
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                 QStringLiteral("--print-address=1")});
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains('\n') && waited.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const QByteArray address = out.left(out.indexOf('\n')).trimmed();
        if (address.isEmpty()) {
            std::fprintf(stderr, "dbus-daemon did not start: %s\n", m_process.readAllStandardError().constData());
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return true;
    }

    ~SessionBus() { stop(m_process); }

private:
    QProcess m_process;
};

// One start of the program in a fresh home folder; false when no first frame came (for a program
// that does not say when its first frame came, ownFrame false: no window mapped).
bool startOnce(const QString &binary, const QString &display, MapWatch &maps, Start *figures, bool ownFrame = true)
{
    QTemporaryDir home;
    if (!home.isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("FONEDESK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
               QStringLiteral("--disable-background-networking --host-resolver-rules=\"MAP * ~NOTFOUND, "
                              "EXCLUDE localhost, EXCLUDE 127.0.0.1\""));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setReadChannel(QProcess::StandardError);
    static const QRegularExpression reported(QStringLiteral("first frame: (\\d+) ms after the start"));
    QByteArray said;
    maps.reset();
    QElapsedTimer clock;
    clock.start();
    program.start(binary, QStringList());
    bool seen = false;
    bool mapped = false;
    while (!(seen && mapped) && clock.elapsed() < kWaitMs && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(5);
        if (!mapped && maps.mapped()) {
            figures->toMapMs = double(clock.nsecsElapsed()) / 1e6;
            mapped = true;
            seen = seen || !ownFrame;
            if (!ownFrame)
                figures->pssMiB = mib(pssKb(program.processId()));
        }
        said += program.readAllStandardError();
        const QRegularExpressionMatch match = reported.match(QString::fromLocal8Bit(said));
        if (ownFrame && !seen && match.hasMatch()) {
            figures->toFirstFrameMs = double(clock.nsecsElapsed()) / 1e6;
            figures->ownMs = match.captured(1).toDouble();
            figures->pssMiB = mib(pssKb(program.processId()));
            seen = true;
        }
    }
    if (!seen || !mapped) {
        std::fprintf(stderr, "%s: no first frame; its last words:\n%s\n", qPrintable(binary),
                     said.right(3000).constData());
        stop(program);
        return false;
    }
    const qint64 pid = program.processId();
    // Still serving its events meanwhile, so that it can go on as a started program does.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs) {
        program.waitForReadyRead(50);
        program.readAllStandardError();
    }
    figures->settledPssMiB = mib(pssKb(pid));
    qint64 tree = 0;
    for (qint64 member : processTree(pid))
        tree += std::max<qint64>(0, pssKb(member));
    figures->treePssMiB = mib(tree);
    stop(program);
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Medians
{
    double toMapMs, toFirstFrameMs, ownMs, pssMiB, settledPssMiB, treePssMiB;
};

Medians medians(const std::vector<Start> &starts)
{
    std::vector<double> m, a, b, c, d, e;
    for (const Start &s : starts) {
        m.push_back(s.toMapMs);
        a.push_back(s.toFirstFrameMs);
        b.push_back(s.ownMs);
        c.push_back(s.pssMiB);
        d.push_back(s.settledPssMiB);
        e.push_back(s.treePssMiB);
    }
    return {median(m), median(a), median(b), median(c), median(d), median(e)};
}

// A figure the program does not give is a dash.
void printRow(const QString &name, const Medians &m)
{
    const auto ms = [](double v) {
        return v > 0 ? QString::asprintf("%10.1f ms", v) : QStringLiteral("%1").arg(QStringLiteral("-"), 13);
    };
    std::printf("%-22s %s %s %s %10.1f MiB %10.1f MiB %10.1f MiB\n", qPrintable(name), qPrintable(ms(m.toMapMs)),
                qPrintable(ms(m.toFirstFrameMs)), qPrintable(ms(m.ownMs)), m.pssMiB, m.settledPssMiB, m.treePssMiB);
}

void printRatio(const QString &name, const Medians &a, const Medians &b)
{
    const auto ratio = [](double x, double y) {
        return x > 0 && y > 0 ? QString::asprintf("%13.2f", x / y) : QStringLiteral("%1").arg(QStringLiteral("-"), 13);
    };
    std::printf("%-22s %s %s %s %s %s %s\n", qPrintable(name), qPrintable(ratio(a.toMapMs, b.toMapMs)),
                qPrintable(ratio(a.toFirstFrameMs, b.toFirstFrameMs)), qPrintable(ratio(a.ownMs, b.ownMs)),
                qPrintable(ratio(a.pssMiB, b.pssMiB).rightJustified(14)),
                qPrintable(ratio(a.settledPssMiB, b.settledPssMiB).rightJustified(14)),
                qPrintable(ratio(a.treePssMiB, b.treePssMiB).rightJustified(14)));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = std::max(1, arguments.value(1, QStringLiteral("5")).toInt());
    const QString real = QStringLiteral(FONEDESK2_BIN);
    const QString probe = QStringLiteral(FONEDESK2_PROBE_BIN);
    QStringList references = arguments.mid(2);
    if (references.isEmpty())
        references << QStringLiteral("nheko");
    QStringList referenceBinaries;
    for (const QString &name : references) {
        const QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            std::printf("%s is not installed here: left out\n", qPrintable(name));
        else
            referenceBinaries << found;
    }

    // One program at a time on this machine (it serves a fixed port): the program tests' own lock.
    ProgramInstanceLock lock;
    if (!ProgramInstanceLock::waitUntilNoneRunning(QStringLiteral("Fonedesk2"), 300000)) {
        std::fprintf(stderr, "another Fonedesk2 keeps running\n");
        return 1;
    }
    Xserver x;
    if (!x.start())
        return 1;
    SessionBus bus;
    if (!bus.ensure())
        return 1;
    MapWatch maps(x.display());
    if (!maps.ok()) {
        std::fprintf(stderr, "cannot watch the windows of %s\n", qPrintable(x.display()));
        return 1;
    }

    Start warmUp;
    if (!startOnce(real, x.display(), maps, &warmUp) || !startOnce(probe, x.display(), maps, &warmUp))
        return 1;
    for (const QString &reference : referenceBinaries)
        if (!startOnce(reference, x.display(), maps, &warmUp, false))
            return 1;
    std::vector<Start> realStarts, probeStarts;
    std::vector<std::vector<Start>> referenceStarts(referenceBinaries.size());
    for (int i = 0; i < runs; ++i) {
        Start s;
        if (!startOnce(real, x.display(), maps, &s))
            return 1;
        realStarts.push_back(s);
        if (!startOnce(probe, x.display(), maps, &s))
            return 1;
        probeStarts.push_back(s);
        for (int r = 0; r < referenceBinaries.size(); ++r) {
            Start t;
            if (!startOnce(referenceBinaries.at(r), x.display(), maps, &t, false))
                return 1;
            referenceStarts[r].push_back(t);
        }
    }

    const Medians r = medians(realStarts);
    const Medians p = medians(probeStarts);
    std::printf("Start-up on a private X server, %d starts of each, medians (a fresh home folder each start)\n", runs);
    std::printf("%-22s %13s %13s %13s %14s %14s %14s\n", "", "window maps", "first frame", "own figure", "PSS at frame",
                "PSS +2 s", "with children");
    printRow(QStringLiteral("Fonedesk2 (main page)"), r);
    printRow(QStringLiteral("Fonedesk2_probe"), p);
    std::vector<Medians> referenceMedians;
    for (int i = 0; i < referenceBinaries.size(); ++i) {
        referenceMedians.push_back(medians(referenceStarts[i]));
        printRow(QFileInfo(referenceBinaries.at(i)).fileName() + QStringLiteral(" (at map)"), referenceMedians.back());
    }
    printRatio(QStringLiteral("ratio to the probe"), r, p);
    for (int i = 0; i < referenceBinaries.size(); ++i) {
        const QString name = QFileInfo(referenceBinaries.at(i)).fileName();
        printRatio(QStringLiteral("ratio to ") + name, r, referenceMedians[i]);
        // The first frame comes after the map: against the reference's map it is the harder figure.
        std::printf("%-22s %13s %13.2f\n", qPrintable(QStringLiteral("frame to %1 map").arg(name)), "",
                    r.toFirstFrameMs / referenceMedians[i].toMapMs);
    }
    return 0;
}
