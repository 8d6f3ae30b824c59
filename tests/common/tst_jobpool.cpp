#include "TestLog.h"
#include "common/jobpool.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

class tst_JobPool : public QObject
{
    Q_OBJECT

private slots:
    // The case that hangs a program at exit: a running job waits for the main thread while the
    // main thread stops the pool. The wait ends, the queued job never runs, later posts are refused.
    void stopServesTheMainThreadAndDropsQueuedJobs()
    {
        JobPool pool(QStringLiteral("tst-jobs"), 1);
        QSemaphore go;
        std::atomic<bool> started {false};
        std::atomic<bool> servedOnMain {false};
        std::atomic<bool> queuedRan {false};
        QString threadName;
        QVERIFY(pool.post([&] {
            threadName = QThread::currentThread()->objectName();
            started = true;
            go.acquire();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] { servedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); },
                Qt::BlockingQueuedConnection);
        }));
        QVERIFY(pool.post([&] { queuedRan = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 30000);
        QCOMPARE(pool.pendingJobs(), 2);

        go.release();
        pool.stop();
        QVERIFY(servedOnMain.load());
        QVERIFY(!queuedRan.load());
        QCOMPARE(threadName, QStringLiteral("tst-jobs"));
        QCOMPARE(pool.pendingJobs(), 0);
        QVERIFY(pool.isStopping());
        QVERIFY(!pool.post([&] { queuedRan = true; }));
        pool.stop();
        QVERIFY(!queuedRan.load());
    }

    // A one-thread pool whose idle thread ends after 20 ms: jobs posted before, at and after that
    // moment all run, once each, in posting order.
    void idleThreadEndsAndTheNextJobStillRuns()
    {
        JobPool pool(QStringLiteral("tst-idle"), 1, 20);
        QMutex mutex;
        QList<int> ran;
        QList<int> expected;
        const QList<int> pauses {0, 15, 19, 20, 21, 25, 40, 0, 20, 60};
        for (int seq = 0; seq < pauses.size(); ++seq) {
            QThread::msleep(pauses.at(seq));
            QVERIFY(pool.post([&mutex, &ran, seq] {
                QMutexLocker locker(&mutex);
                ran.append(seq);
            }));
            expected.append(seq);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pool.pendingJobs(), 0, 30000);
        QMutexLocker locker(&mutex);
        QCOMPARE(ran, expected);
    }

    // A long job sees the stop and ends early, and jobs run side by side up to the pool's size.
    void longJobsEndEarlyAtStop()
    {
        JobPool pool(QStringLiteral("tst-long"), 2);
        std::atomic<int> running {0};
        for (int i = 0; i < 2; ++i)
            QVERIFY(pool.post([&] {
                ++running;
                while (!pool.isStopping())
                    QThread::msleep(1);
                --running;
            }));
        QTRY_COMPARE_WITH_TIMEOUT(running.load(), 2, 30000);
        pool.stop();
        QCOMPARE(running.load(), 0);
    }
};

FD_TEST_GUILESS_MAIN(tst_JobPool)
#include "tst_jobpool.moc"
