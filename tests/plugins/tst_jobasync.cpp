#include "TestEnvironment.h"

#include "plugins/ptt/src/jobasync.h"
#include "plugins/ptt/src/pttservicestatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A payload that counts its own deletions, so a test sees what was freed.
struct Payload
{
    static std::atomic<int> freed;
    int value;
    explicit Payload(int v)
        : value(v)
    {
    }
    ~Payload() { ++freed; }
};
std::atomic<int> Payload::freed {0};

// A consumer that records what reaches it and frees its payloads, as the service does.
class Recorder : public JobAsync::JobAsyncApp
{
public:
    bool jobWork(void *data, int type) override
    {
        auto *payload = static_cast<Payload *>(data);
        {
            QMutexLocker lock(&m_mutex);
            m_jobs.append(qMakePair(type, payload ? payload->value : -1));
            m_threads.insert(QThread::currentThread()->objectName());
        }
        if (work)
            work(payload);
        delete payload;
        return true;
    }
    bool timeOut(void *data, int type) override
    {
        QMutexLocker lock(&m_mutex);
        m_ticks.append(m_clock.elapsed());
        m_tickArgsOk = m_tickArgsOk && data == nullptr && type == 1;
        return true;
    }
    QList<QPair<int, int>> jobs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_jobs;
    }
    QList<qint64> ticks() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ticks;
    }
    bool tickArgsOk() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tickArgsOk;
    }
    QSet<QString> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    void restartClock()
    {
        QMutexLocker lock(&m_mutex);
        m_ticks.clear();
        m_clock.start();
    }

    std::function<void(Payload *)> work;

private:
    mutable QMutex m_mutex;
    QList<QPair<int, int>> m_jobs;
    QList<qint64> m_ticks;
    QSet<QString> m_threads;
    bool m_tickArgsOk = true;
    QElapsedTimer m_clock;
};

} // namespace

class tst_JobAsync : public QObject
{
    Q_OBJECT

private slots:
    void init() { Payload::freed = 0; }

    // Two producers at full speed: every job runs once, in the order it entered the queue, on
    // the queue's own thread.
    void jobsFromTwoThreadsRunInEntryOrder()
    {
        Recorder recorder;
        JobAsync queue(QStringLiteral("tst-ptt-jobs"));
        queue.start();
        QMutex entryMutex;
        QList<QPair<int, int>> entered;
        const int perProducer = 500;
        auto produce = [&](int type) {
            for (int i = 0; i < perProducer; ++i) {
                QMutexLocker lock(&entryMutex);
                queue.addJob(&recorder, new Payload(i), type);
                entered.append(qMakePair(type, i));
            }
        };
        std::thread first(produce, 1);
        std::thread second(produce, 2);
        first.join();
        second.join();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.jobs().size(), 2 * perProducer, 30000);
        QCOMPARE(recorder.jobs(), entered);
        QCOMPARE(Payload::freed.load(), 2 * perProducer);
        QCOMPARE(recorder.threads(), QSet<QString> {QStringLiteral("tst-ptt-jobs")});
    }

    // A job queued while the worker sits in its idle wait starts at once, not when the 2 s wait
    // runs out.
    void idleWorkerWakesForANewJob()
    {
        Recorder recorder;
        JobAsync queue(QStringLiteral("tst-ptt-wake"));
        queue.start();
        for (int round = 0; round < 5; ++round) {
            QTest::qWait(50);
            QElapsedTimer clock;
            clock.start();
            queue.addJob(&recorder, new Payload(round), 7);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.jobs().size(), round + 1, 30000);
            QVERIFY2(clock.elapsed() < JobAsync::kIdleWaitMs, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // The quit job ends the worker with jobs behind it; those never run and are freed with the
    // queue. A job without a consumer is dropped and freed; the worker goes on.
    void quitAndConsumerlessJobs()
    {
        Recorder recorder;
        {
            JobAsync queue(QStringLiteral("tst-ptt-quit"));
            queue.start();
            queue.addJob<Payload>(nullptr, new Payload(0), 3);
            queue.addJob(&recorder, new Payload(1), 3);
            QTRY_COMPARE_WITH_TIMEOUT(recorder.jobs().size(), 1, 30000);
            QCOMPARE(Payload::freed.load(), 2);

            QSemaphore hold;
            recorder.work = [&](Payload *p) {
                if (p->value == 2)
                    hold.acquire();
            };
            queue.addJob(&recorder, new Payload(2), 4);
            queue.quit();
            queue.addJob(&recorder, new Payload(3), 4);
            queue.addJob(&recorder, new Payload(4), 4);
            hold.release();
            QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 30000);
            QCOMPARE(queue.queuedJobs(), 2);
            QCOMPARE(Payload::freed.load(), 3);
        }
        QCOMPARE(recorder.jobs(), (QList<QPair<int, int>> {{3, 1}, {4, 2}}));
        QCOMPARE(Payload::freed.load(), 5);
    }

    void timerMode_data()
    {
        QTest::addColumn<qint64>("periodMs");
        QTest::addColumn<bool>("jobsInBetween");
        QTest::newRow("period 0: every short wait") << qint64(0) << false;
        QTest::newRow("period 500") << qint64(500) << false;
        QTest::newRow("period 500, jobs in between") << qint64(500) << true;
    }

    // The period job sets the period and frees its payload (the sanitizer sees a leak otherwise);
    // timeOut comes with a null payload and the code 1, no more often than the period (or the
    // short wait) allows, and keeps coming.
    void timerMode()
    {
        QFETCH(qint64, periodMs);
        QFETCH(bool, jobsInBetween);
        Recorder recorder;
        JobAsync queue(QStringLiteral("tst-ptt-timer"));
        recorder.restartClock();
        queue.startTimerMode(&recorder);
        queue.setTimerPeriod(periodMs);
        // The period takes effect at the next reload; count from there.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.ticks().size() >= 2, 30000);
        recorder.restartClock();
        QElapsedTimer clock;
        clock.start();
        const int wanted = periodMs ? 4 : 10;
        int sent = 0;
        while (recorder.ticks().size() < wanted && clock.elapsed() < 30000) {
            if (jobsInBetween)
                queue.addJob(&recorder, new Payload(sent++), 9);
            QTest::qWait(periodMs ? 100 : 10);
        }
        const QList<qint64> ticks = recorder.ticks();
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(ticks.size() >= wanted, qPrintable(QString::number(ticks.size())));
        QVERIFY(recorder.tickArgsOk());
        const qint64 shortest = periodMs ? periodMs - 25 : JobAsync::kShortWaitMs - 10;
        for (int i = 1; i < ticks.size(); ++i)
            QVERIFY2(ticks.at(i) - ticks.at(i - 1) >= shortest,
                     qPrintable(QStringLiteral("tick %1 after %2 ms").arg(i).arg(ticks.at(i) - ticks.at(i - 1))));
        QVERIFY(ticks.size() <= elapsed / shortest + 2);
        QCOMPARE(recorder.jobs().size(), sent);
    }

    // Stopping from the main thread while a job waits for the main thread: the main thread keeps
    // serving events, so the job ends and so does stop().
    void stopWhileAJobWaitsForTheMainThread()
    {
        Recorder recorder;
        JobAsync queue(QStringLiteral("tst-ptt-stop"));
        queue.start();
        std::atomic<bool> inJob {false};
        std::atomic<bool> servedOnMain {false};
        QSemaphore go;
        recorder.work = [&](Payload *) {
            inJob = true;
            go.acquire();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] { servedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); },
                Qt::BlockingQueuedConnection);
        };
        queue.addJob(&recorder, new Payload(1), 1);
        queue.addJob(&recorder, new Payload(2), 1);
        QTRY_VERIFY_WITH_TIMEOUT(inJob.load(), 30000);
        go.release();
        queue.stop();
        QVERIFY(servedOnMain.load());
        QVERIFY(!queue.isRunning());
        QCOMPARE(recorder.jobs().size(), 1);
        QCOMPARE(Payload::freed.load(), 2);
        // Once stopped, a job is freed at once and never runs.
        queue.addJob(&recorder, new Payload(3), 1);
        QCOMPARE(Payload::freed.load(), 3);
        QCOMPARE(recorder.jobs().size(), 1);
    }

    // The status starts empty, and QML reads the enumeration by its keys.
    void statusObjectForQml()
    {
        PTTServiceStatus status;
        QCOMPARE(status.status(), PTTServiceStatus::STATE_NULL);
        QVERIFY(status.text().isEmpty());
        qmlRegisterType<PTTServiceStatus>("com.korvane.softphone", 1, 0, "PTTServiceStatus");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\nimport com.korvane.softphone 1.0\nQtObject {\n"
                          "property var keys: [PTTServiceStatus.STATE_NULL, PTTServiceStatus.STATE_TRING,"
                          " PTTServiceStatus.STATE_READY, PTTServiceStatus.STATE_IDLE, PTTServiceStatus.STATE_ERROR]\n}",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("keys").toList(), (QVariantList {0, 1, 2, 3, 4}));
    }
};

FD_TEST_MAIN(tst_JobAsync)
#include "tst_jobasync.moc"
