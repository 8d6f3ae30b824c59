#include "TestLog.h"
#include "common/workerthread.h"

#include <QAtomicInt>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <memory>

class tst_WorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void postedFunctionsRunOnTheNamedThreadInOrder()
    {
        WorkerThread worker(QStringLiteral("tst-worker"));
        QMutex mutex;
        QStringList seen;
        QAtomicInt count;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(worker.post([&, i] {
                QMutexLocker locker(&mutex);
                seen << QStringLiteral("%1:%2").arg(QThread::currentThread()->objectName()).arg(i);
                count.ref();
            }));
        }
        QStringList expected;
        for (int i = 0; i < 20; ++i)
            expected << QStringLiteral("tst-worker:%1").arg(i);
        QTRY_COMPARE_WITH_TIMEOUT(count.loadAcquire(), 20, 30000);
        QMutexLocker locker(&mutex);
        QCOMPARE(seen, expected);
    }

    void adoptedObjectLivesAndDiesOnTheThread()
    {
        auto worker = std::make_unique<WorkerThread>(QStringLiteral("tst-adopt"));
        QThread *workerThread = worker->thread();
        auto *obj = new QObject();
        QAtomicPointer<QThread> diedOn;
        QObject::connect(
            obj, &QObject::destroyed, obj, [&diedOn] { diedOn.storeRelease(QThread::currentThread()); },
            Qt::DirectConnection);
        worker->adopt(obj);
        QCOMPARE(obj->thread(), workerThread);

        QAtomicInt ranOnWorker;
        QMetaObject::invokeMethod(obj, [&] { ranOnWorker.storeRelease(worker->isCurrentThread() ? 1 : 2); });
        QTRY_COMPARE_WITH_TIMEOUT(ranOnWorker.loadAcquire(), 1, 30000);
        QVERIFY(!worker->isCurrentThread());

        worker->stop();
        // Deleted before stop() returned, and by the thread it lived on.
        QCOMPARE(diedOn.loadAcquire(), workerThread);
        QVERIFY(workerThread->isFinished());
    }

    // The owner's end joins the thread: the function that was running has finished by then, and
    // nothing is accepted afterwards.
    void stopJoinsTheRunningFunctionAndRefusesNewWork()
    {
        auto worker = std::make_unique<WorkerThread>(QStringLiteral("tst-stop"));
        QAtomicInt started;
        QAtomicInt finished;
        worker->post([&] {
            started.storeRelease(1);
            QThread::msleep(200);
            finished.storeRelease(1);
        });
        QTRY_COMPARE_WITH_TIMEOUT(started.loadAcquire(), 1, 30000);
        worker->stop();
        QCOMPARE(finished.loadAcquire(), 1);
        QVERIFY(worker->thread()->isFinished());

        bool ranLate = false;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is stopped; function dropped"));
        QVERIFY(!worker->post([&ranLate] { ranLate = true; }));
        QPointer<QObject> late = new QObject();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is stopped; adopted object deleted"));
        worker->adopt(late);
        QVERIFY(late.isNull());
        worker->stop(); // again: nothing left to do

        // The destructor joins too, without a stop() first.
        QAtomicInt done;
        {
            WorkerThread scoped(QStringLiteral("tst-scoped"));
            QAtomicInt scopedStarted;
            scoped.post([&] {
                scopedStarted.storeRelease(1);
                QThread::msleep(200);
                done.storeRelease(1);
            });
            QTRY_COMPARE_WITH_TIMEOUT(scopedStarted.loadAcquire(), 1, 30000);
        }
        QCOMPARE(done.loadAcquire(), 1);
        QVERIFY(!ranLate);
    }

    // A stop inside a window's teardown: the running function's hop to this thread is served, so
    // the stop ends, but nothing else is (a timer, and with it any window-system event).
    void stopInATeardownServesOnlyPostedHops()
    {
        auto worker = std::make_unique<WorkerThread>(QStringLiteral("tst-teardown"));
        QAtomicInt started;
        QAtomicInt hopped;
        worker->post([&] {
            started.storeRelease(1);
            // Gives the owner time to be inside its stop before the hop is posted.
            QThread::msleep(100);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&hopped] { hopped.storeRelease(1); }, Qt::BlockingQueuedConnection);
        });
        QTRY_COMPARE_WITH_TIMEOUT(started.loadAcquire(), 1, 30000);
        bool timerFired = false;
        QTimer::singleShot(1, [&timerFired] { timerFired = true; });
        worker->stopServingEvents(ServedEvents::PostedOnly);
        QCOMPARE(hopped.loadAcquire(), 1);
        QVERIFY(worker->thread()->isFinished());
        QVERIFY2(!timerFired, "an event other than the posted hop was served during the stop");
        QTRY_VERIFY_WITH_TIMEOUT(timerFired, 30000);
    }
};

FD_TEST_GUILESS_MAIN(tst_WorkerThread)
#include "tst_workerthread.moc"
