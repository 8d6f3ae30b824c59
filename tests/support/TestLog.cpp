#include "TestLog.h"
#include "SystemLibraries.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace testlog {
namespace {

struct Line
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// Never destroyed: a library thread may still log while the process exits.
std::mutex &mutex()
{
    static std::mutex *const m = new std::mutex;
    return *m;
}

std::deque<Line> &queued()
{
    static std::deque<Line> *const q = new std::deque<Line>;
    return *q;
}

// A thread that logs faster than QtTest prints must not fill memory: past this many waiting
// lines, a line is written to standard error by the thread that logged it.
constexpr std::size_t kMaxQueued = 20000;

// Under mutex().
bool s_open = false;
bool s_deliveryPosted = false;

std::atomic<QtMessageHandler> s_qtTest {nullptr};
std::atomic<Qt::HANDLE> s_mainThread {nullptr};

// A page whose bindings read a property without a change signal, or go round in a loop, shows
// stale or half-laid-out values without any other sign: a test of the program's own QML fails on
// the warning that names it. Qt's own QML files are not ours to mend.
bool isQmlFault(QtMsgType type, const QString &text)
{
    return type == QtWarningMsg && text.contains(QLatin1String("qrc:"))
        && (text.contains(QLatin1String("non-NOTIFYable")) || text.contains(QLatin1String("Binding loop detected")));
}

void failOnQmlFault(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!isQmlFault(type, text) || !QTest::currentTestFunction())
        return;
    const QByteArray said = "QML fault: " + text.toLocal8Bit();
    QTest::qFail(said.constData(), context.file ? context.file : __FILE__, context.file ? context.line : __LINE__);
}

const char *orNull(const QByteArray &bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QtMessageHandler qtTest = s_qtTest.load();
    if (QThread::currentThreadId() == s_mainThread.load()) {
        deliver();
        qtTest(type, context, text);
        failOnQmlFault(type, context, text);
        return;
    }
    // The process is about to end: QtTest's handler records the failure.
    if (type == QtFatalMsg) {
        qtTest(type, context, text);
        return;
    }
    bool queue = false;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mutex());
        queue = s_open && queued().size() < kMaxQueued;
        if (queue) {
            queued().push_back(Line {type, QByteArray(context.file), context.line, QByteArray(context.function),
                                     QByteArray(context.category), text});
            post = !s_deliveryPosted;
            s_deliveryPosted = true;
        }
    }
    if (post)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &deliver, Qt::QueuedConnection);
    if (!queue) {
        // QtTest is closing its logs, or the queue is full: not through QtTest.
        const QByteArray formatted = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", formatted.constData());
    }
}

} // namespace

void deliver()
{
    if (QThread::currentThreadId() != s_mainThread.load())
        return;
    // What is waiting now, not what comes meanwhile: a thread that keeps logging cannot hold the
    // main thread here. Lines logged meanwhile post their own delivery.
    std::deque<Line> lines;
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines.swap(queued());
        s_deliveryPosted = false;
    }
    const QtMessageHandler qtTest = s_qtTest.load();
    for (const Line &line : lines) {
        const QMessageLogContext context(orNull(line.file), line.line, orNull(line.function), orNull(line.category));
        qtTest(line.type, context, line.text);
    }
}

int exec(QObject *testObject, int argc, char **argv)
{
    QTest::qInit(testObject, argc, argv);
    // QtTest's handler is in place now.
    s_mainThread.store(QThread::currentThreadId());
    s_qtTest.store(qInstallMessageHandler(handle));
    {
        std::lock_guard<std::mutex> lock(mutex());
        s_open = true;
    }
    const int result = QTest::qRun();
    // Before the application object goes and closes what it opened: see SystemLibraries.h.
    systemlibraries::keepLoadedUntilExit();
    {
        std::lock_guard<std::mutex> lock(mutex());
        s_open = false;
    }
    deliver();
    // Ours stays installed until QtTest puts back the handler it found.
    QTest::qCleanup();
    return result;
}

int exec(QObject *testObject, const QStringList &arguments)
{
    QVector<QByteArray> bytes;
    bytes.reserve(arguments.size());
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    QVector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.append(argument.data());
    argv.append(nullptr);
    return exec(testObject, int(bytes.size()), argv.data());
}

} // namespace testlog
