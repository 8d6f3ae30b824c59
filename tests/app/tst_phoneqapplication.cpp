/*
 * Checks, against one live PhoneQApplication, how functions are handed between the main thread and
 * a single background thread, how the event loop copes with throwing slots and a vanished parent
 * process, and how command-line options are read. The test functions share that application object
 * and its background thread, so their order matters: the first needs the thread not to exist yet,
 * and the last ends it for good. Functions that change application state set what they depend on
 * themselves. Results from other threads come back through atomics or under a mutex, and waits
 * that depend on the main thread keep its events running.
 */
#include "TestEnvironment.h"

#include "common/logclass.h"
#include "phoneqapplication.h"
#include "processipc.h"
#include "startupoptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace {
class Thrower : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void throwRuntimeError()
    {
        // Counted before the throw, since nothing after it runs; the test can then tell a slot
        // that ran once from one never called or called again.
        ++calls;
        throw std::runtime_error("slot failed");
    }
    void throwLogicError()
    {
        ++calls;
        throw std::logic_error("slot failed");
    }
};

PhoneQApplication *phoneApp()
{
    // The cast is unchecked. It holds because the main macro at the end of this file names
    // PhoneQApplication as the application class.
    return static_cast<PhoneQApplication *>(QCoreApplication::instance());
}

// A pid that belonged to a process that has ended and been reaped.
int deadPid()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), QStringList {QStringLiteral("30")});
    if (!child.waitForStarted(10000))
        return 0x3ffffff0;
    // Read while the child is alive: QProcess::processId() returns 0 once the process has ended.
    const int pid = static_cast<int>(child.processId());
    child.kill();
    // Waiting also reaps the child. A killed but unreaped child stays in the process table as a
    // zombie, and its pid would still be found.
    child.waitForFinished(10000);
    return pid;
}

// Replaces the stored report. A failed open records a test failure but returns from this helper
// only, so the caller runs on. The content is flushed when the QFile goes out of scope, before the
// caller continues.
void writeReport(const QByteArray &content)
{
    const QString path = ProcessIpc::reportFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
} // namespace

// Qt Test runs the private slots in the order they are declared, which is what the first and last
// functions build on. A slot ending in _data supplies the rows for the function of the same name.
class TestPhoneQApplication : public QObject
{
    Q_OBJECT

private slots:
    // Must run first: nothing has created the background thread yet.
    void backThreadPostBeforeThreadExistsIsDropped()
    {
        bool ran = false;
        PhoneQApplication::runInBackThread(false, [&ran] { ran = true; });
        // Gives a function that was wrongly queued to the main thread the chance to run, so that
        // the check below means something.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void backThreadRunsPostsInOrder()
    {
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread.
        QObject *worker = new QObject;
        QThread *thread = PhoneQApplication::moveToBackgroudThread(worker);
        QVERIFY(thread);
        QCOMPARE(thread->objectName(), QStringLiteral("BackgroudThread"));
        QCOMPARE(worker->thread(), thread);
        QObject *other = new QObject;
        // A second object must land on the thread that already exists, not on a new one.
        QCOMPARE(PhoneQApplication::moveToBackgroudThread(other), thread);

        // The lists are filled on the background thread while this thread polls them, so both
        // sides take this lock.
        QMutex guard;
        QList<int> order;
        QList<QThread *> threads;
        for (int i = 1; i <= 3; ++i) {
            // i is captured by value: the loop has moved on by the time the function runs.
            PhoneQApplication::runInBackThread(false, [&, i] {
                QMutexLocker locker(&guard);
                order << i;
                threads << QThread::currentThread();
            });
        }
        // The macro evaluates this expression again and again; each time the lambda copies the
        // list under the lock and releases it, so the background thread can go on adding.
        QTRY_COMPARE_WITH_TIMEOUT(([&] {
                                      QMutexLocker l(&guard);
                                      return order;
                                  }()),
                                  (QList<int> {1, 2, 3}), 5000);
        QMutexLocker locker(&guard);
        for (QThread *t : threads)
            QCOMPARE(t, thread);
        // Both objects live on the background thread now, so its event loop has to delete them.
        QMetaObject::invokeMethod(worker, "deleteLater");
        QMetaObject::invokeMethod(other, "deleteLater");
    }

    void mainThreadAsyncReturnsBeforeRunning()
    {
        QList<int> order;
        PhoneQApplication::runInMainThread(true, [&order] { order << 1; });
        PhoneQApplication::runInMainThread(true, [&order] { order << 2; });
        // Even when called from the main thread, the asynchronous form only queues; nothing may
        // run until QTRY_COMPARE processes events.
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order, (QList<int> {1, 2}));

        bool ran = false;
        // The synchronous form called on the main thread has to run the function directly: no
        // events are processed before the check, so a queued call would not have run.
        PhoneQApplication::runInMainThread(false, [&ran] { ran = true; });
        QVERIFY(ran);
        // Calling an empty std::function throws std::bad_function_call, so both forms have to
        // accept one without letting that out here.
        PhoneQApplication::runInMainThread(false, std::function<void()>());
        PhoneQApplication::runInMainThread(true, std::function<void()>());
    }

    void mainThreadPostsFromWorkerKeepOrder()
    {
        QList<int> order;
        QThread *worker = QThread::create([&order] {
            for (int i = 1; i <= 5; ++i)
                PhoneQApplication::runInMainThread(true, [&order, i] { order << i; });
        });
        worker->start();
        // This blocks the main thread without processing events, so the worker can finish only if
        // none of its five calls waits for the main thread. The functions then run here in
        // QTRY_COMPARE, after their poster is deleted, which is why order needs no lock.
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(order, (QList<int> {1, 2, 3, 4, 5}));
    }

    void mainThreadSyncFromWorkerWaitsForFunction()
    {
        std::atomic<bool> ran {false};
        std::atomic<bool> ranOnMain {false};
        std::atomic<bool> ranBeforeReturn {false};
        QThread *mainThread = QThread::currentThread();
        QThread *worker = QThread::create([&] {
            PhoneQApplication::runInMainThread(false, [&] {
                ranOnMain = QThread::currentThread() == mainThread;
                ran = true;
            });
            // Read straight after the call returns: a call that came back before the function had
            // run would leave false here.
            ranBeforeReturn = ran.load();
        });
        worker->start();
        // Polls instead of calling wait(): the worker is blocked until this thread processes
        // events, so a plain wait() would leave the two waiting for each other.
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        QVERIFY(ranOnMain);
        QVERIFY(ranBeforeReturn);
    }

    // The caller waits even when the main thread reaches events only after its loop has ended.
    void mainThreadSyncServedDuringDrain()
    {
        // Holds the worker back until exec() has returned, so its call can be served only by
        // drainEvents().
        QSemaphore go;
        std::atomic<bool> ran {false};
        std::atomic<bool> ranBeforeReturn {false};
        QThread *worker = QThread::create([&] {
            go.acquire();
            PhoneQApplication::runInMainThread(false, [&ran] { ran = true; });
            ranBeforeReturn = ran.load();
        });
        worker->start();

        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCOMPARE(QCoreApplication::exec(), 0);
        go.release();
        QElapsedTimer elapsed;
        elapsed.start();
        PhoneQApplication::drainEvents(2000);
        // The drain lasts its full time even when the queue is empty sooner; it does not stop
        // after the first served call.
        QVERIFY(elapsed.elapsed() >= 2000);
        QVERIFY(ran);
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(ranBeforeReturn);
    }

    void idleTimerInterval_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero keeps") << 0 << 600000;
        QTest::newRow("negative keeps") << -5 << 600000;
        QTest::newRow("fifteen minutes") << 15 << 900000;
    }

    void idleTimerInterval()
    {
        QFETCH(int, minutes);
        QFETCH(int, expected);
        // Sets a known 10 minutes first, 10 * 60 * 1000 = 600000 ms. The rows with 0 and -5 must
        // leave that value, while 15 replaces it with 900000.
        phoneApp()->setAppIdleTimer(10);
        phoneApp()->setAppIdleTimer(minutes);
        QCOMPARE(phoneApp()->appIdleTimerInterval(), expected);
    }

    void exceptionFromQueuedSlotIsContained_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::newRow("runtime_error") << QByteArray("throwRuntimeError");
        QTest::newRow("other std::exception") << QByteArray("throwLogicError");
    }

    void exceptionFromQueuedSlotIsContained()
    {
        QFETCH(QByteArray, slot);
        Thrower thrower;
        // Queued, so the exception leaves the slot during event delivery and not inside this call.
        QVERIFY(QMetaObject::invokeMethod(&thrower, slot.constData(), Qt::QueuedConnection));
        bool after = false;
        // Posted behind the throwing slot, so it runs only if event processing survived the
        // exception.
        PhoneQApplication::runInMainThread(true, [&after] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(thrower.calls, 1);
    }

    void processRunningById()
    {
        // The calling process does not count as running, even though its pid is plainly alive; the
        // parent's pid below does.
        QVERIFY(!proecessIsRunningByid(static_cast<int>(::getpid())));
        QVERIFY(!proecessIsRunningByid(0));
        QVERIFY(proecessIsRunningByid(static_cast<int>(::getppid())));
        QVERIFY(!proecessIsRunningByid(deadPid()));
    }

    // The watchdog follows the parent named in the port report, ending the loop with 0 when it is gone.
    void watchdogEndsLoopWhenParentGone_data()
    {
        // The expected value tells who ended the loop: 0 comes from the watchdog, 7 only from the
        // fallback timer in the test.
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("parentAlive");
        QTest::addColumn<int>("expected");
        QTest::newRow("follow, parent gone") << true << false << 0;
        QTest::newRow("follow, parent alive") << true << true << 7;
        QTest::newRow("not following, parent gone") << false << false << 7;
    }

    void watchdogEndsLoopWhenParentGone()
    {
        QFETCH(bool, follow);
        QFETCH(bool, parentAlive);
        QFETCH(int, expected);
        const int parent = parentAlive ? static_cast<int>(::getppid()) : deadPid();
        writeReport(QStringLiteral("{\"pid\":1,\"port\":8060,\"ppid\":%1,\"success\":true,\"type\":\"PORT_REPORT\"}")
                        .arg(parent)
                        .toUtf8());
        phoneApp()->setFollowParent(follow);
        // Deferred to the first turn of the loop, because asking an event loop to exit before
        // exec() has started has no effect.
        QTimer::singleShot(0, phoneApp(), &PhoneQApplication::app_idle);
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        // Where the loop must end, a busy machine may take long to get there; where it must not, a
        // second shows that it stays.
        fallback.start(expected == 0 ? 30000 : 1000);
        const int result = QCoreApplication::exec();
        fallback.stop();
        // Switched off before the comparison, which returns on failure; otherwise the watchdog
        // could end the loops of later tests.
        phoneApp()->setFollowParent(false);
        QCOMPARE(result, expected);
    }

    void startupOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("silence");
        QTest::addColumn<int>("hideWindow");
        QTest::addColumn<bool>("followGiven");
        QTest::addColumn<bool>("follow");
        QTest::newRow("none") << QStringList {"prog"} << false << 0 << false << false;
        QTest::newRow("silence 1") << QStringList {"prog", "-silence=1"} << true << 1 << false << false;
        // An option counts as given once it has an equals sign: an empty or non-numeric value then
        // reads as 0, while the bare name without the sign is ignored.
        QTest::newRow("silence empty") << QStringList {"prog", "-silence="} << true << 0 << false << false;
        QTest::newRow("silence word") << QStringList {"prog", "-silence=x"} << true << 0 << false << false;
        QTest::newRow("silence without =") << QStringList {"prog", "-silence"} << false << 0 << false << false;
        // Only the text between the first and second equals sign is the value, so "2=5" gives 2.
        QTest::newRow("silence extra =") << QStringList {"prog", "-silence=2=5"} << true << 2 << false << false;
        QTest::newRow("follow 1") << QStringList {"prog", "-followParent=1"} << false << 0 << true << true;
        QTest::newRow("follow 0") << QStringList {"prog", "-followParent=0"} << false << 0 << true << false;
        QTest::newRow("follow empty") << QStringList {"prog", "-followParent="} << false << 0 << true << false;
        QTest::newRow("follow word") << QStringList {"prog", "-followParent=x"} << false << 0 << true << false;
        QTest::newRow("follow without =") << QStringList {"prog", "-followParent"} << false << 0 << false << false;
        // Each option is settled by its own last occurrence: silence goes from 3 to 1 and
        // followParent from 1 to 0, regardless of how they are interleaved.
        QTest::newRow("last wins") << QStringList {"prog", "-followParent=1", "-silence=3", "-followParent=0",
                                                   "-silence=1"}
                                   << true << 1 << true << false;
    }

    void startupOptions()
    {
        QFETCH(QStringList, arguments);
        const StartupOptions options = StartupOptions::fromArguments(arguments);
        QTEST(options.silence, "silence");
        QTEST(options.hideWindow, "hideWindow");
        QTEST(options.followParentGiven, "followGiven");
        QTEST(options.followParent, "follow");
    }

    void platformPluginPathNeutralisedOnExactMatch()
    {
        QByteArrayList texts {"-platformpluginpath", "-platformpluginpath=/x", "-PlatformPluginPath", "/plugins",
                              "-platformpluginpath"};
        // The pointers refer to the buffers inside texts, so that list has to stay alive and
        // unchanged while argv is in use.
        std::vector<char *> argv;
        for (QByteArray &text : texts)
            argv.push_back(text.data());
        StartupOptions::neutraliseArguments(static_cast<int>(argv.size()), argv.data());
        // Every exact match is replaced, index 0 included, and the count stays the same. A joined
        // value, different letter case and the separate path argument are all left as they were.
        QCOMPARE(QByteArray(argv[0]), QByteArray("errorParam"));
        QCOMPARE(QByteArray(argv[1]), QByteArray("-platformpluginpath=/x"));
        QCOMPARE(QByteArray(argv[2]), QByteArray("-PlatformPluginPath"));
        QCOMPARE(QByteArray(argv[3]), QByteArray("/plugins"));
        QCOMPARE(QByteArray(argv[4]), QByteArray("errorParam"));
    }

    // Must run last: the background thread does not come back. The program ends it this way before
    // main returns; its queued jobs may wait for the main thread, and no log line may be lost.
    void backThreadEndsAfterItsQueuedWork()
    {
        const QMessageLogContext context;
        LogClass::stderrOutput(QtDebugMsg, context, QStringLiteral("line before the stop"));
        std::atomic<bool> mainStepRan {false};
        std::atomic<bool> jobEnded {false};
        // The job blocks until the main thread has run its inner function, while the main thread
        // is itself inside stopBackThread(). The stop can succeed only if it keeps serving
        // main-thread calls while it waits.
        PhoneQApplication::postToBackThread([&] {
            PhoneQApplication::runInMainThreadAndWait([&] { mainStepRan = true; });
            jobEnded = mainStepRan.load();
        });
        QVERIFY(PhoneQApplication::stopBackThread(120000));
        QVERIFY(jobEnded);
        QVERIFY(PhoneQApplication::backThreadClosed());

        bool lateRan = false;
        // Once the thread is closed, a posted job is dropped: it runs neither later nor on the
        // main thread, which the processEvents() below would reveal.
        PhoneQApplication::postToBackThread([&lateRan] { lateRan = true; });
        LogClass::stderrOutput(QtDebugMsg, context, QStringLiteral("line after the stop"));
        // The second line was logged with the background thread already gone, and it still has to
        // reach the file within this second.
        QVERIFY(LogClass::flush(1000));
        QCoreApplication::processEvents();
        QVERIFY(!lateRan);

        QFile log(LogClass::getCurrentLogPath() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray written = log.readAll();
        const int before = written.indexOf("line before the stop");
        QVERIFY(before >= 0);
        // Also fails when the second line is missing, since indexOf() then gives -1, which is
        // below any valid position.
        QVERIFY(written.indexOf("line after the stop") > before);
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestPhoneQApplication)
#include "tst_phoneqapplication.moc"
