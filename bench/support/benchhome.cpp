/*
 * Prepares the process a benchmark runs in and times how long a step keeps its main thread from
 * its events. The platform and home folder are passed on through environment variables, so they
 * are set before the application object is constructed; the user's database is opened after it.
 * The waits share one loop, which sleeps between events, and the hold measurement adds a ticking
 * timer to that loop and looks for the longest gap between ticks.
 */
#include "benchhome.h"

#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace bench {

namespace {

void quietLog(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Warnings, critical and fatal messages pass; Qt still aborts after a fatal one once the
    // handler returns.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

void installQuietLog()
{
    qInstallMessageHandler(quietLog);
}

void serveUntil(const std::function<bool()> &done)
{
    // QCoreApplication::processEvents with a time limit never sleeps: it would spin.
    QTimer tick;
    // Its timeout is itself an event and ends the blocking wait below, so a flag set by another
    // thread that posts nothing here is still noticed.
    tick.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Hold holdUntil(const std::function<void()> &start, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    // Zero is the clock's start, so the first gap includes start(). If start() blocks for 40 ms
    // and the first tick lands at 41 ms, longest becomes 41 ms.
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);
    start();
    serveUntil(done);
    const qint64 end = clock.nsecsElapsed();
    // The stretch after the last tick counts too; if done holds before any tick, it is the whole
    // run.
    longest = std::max(longest, end - lastTick);
    return {double(longest) / 1e6, double(end) / 1e6};
}

void offscreenUnlessDisplayed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

BenchHome::BenchHome(const QString &base, const QString &name)
    : dir_(base + '/' + name + "-XXXXXX")
{
    // A failed folder leaves the environment untouched, so the caller has to check isValid()
    // before going on.
    if (!dir_.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
        return;
    }
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform has no OpenGL context for Qt Quick, nor may a display's server: its
    // software renderer, as the tests have it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

QString BenchHome::openUserDatabase(const QString &own)
{
    SoftPhoneManager::instance()->setPhone(own);
    // Whatever a benchmark sets off stays on the machine: a profile look-up meets a closed port.
    SoftPhoneManager::instance()->setDefaultAddress(QStringLiteral("http://127.0.0.1:9/"));
    DataBase::initDatabaseFile();
    DatabaseQueue2::instance(true);
    DataBase::updgradeDatabase();
    return FileManager::getInstance()->getUserStandardPath() + "/phone.sqlite";
}

} // namespace bench
