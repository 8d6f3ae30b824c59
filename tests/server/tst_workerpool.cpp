// The web server's worker pool: which worker takes a job, and when a new one is made.

#include "workerpool.h"

#include "TestEnvironment.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A job that holds its worker until released, and notes when it ran.
struct Gate
{
    QSemaphore open;
    std::atomic<bool> ran{false};
};

void post(WorkerPool &pool, Gate *gate)
{
    pool.post(
        [](void *data) {
            auto *g = static_cast<Gate *>(data);
            g->open.acquire();
            g->ran = true;
        },
        gate);
}

// Workers never end, so neither do their pools: they stay reachable here.
WorkerPool &newPool()
{
    static auto *pools = new std::vector<WorkerPool *>;
    pools->push_back(new WorkerPool(100));
    return *pools->back();
}

// A pool of `workers` workers, each made for a job of its own, all asleep again once their jobs
// ended; null when they do not all fall asleep.
WorkerPool *poolOfSleepers(size_t workers)
{
    WorkerPool &pool = newPool();
    std::vector<std::unique_ptr<Gate>> gates;
    for (size_t i = 0; i < workers; ++i) {
        gates.push_back(std::make_unique<Gate>());
        post(pool, gates.back().get());
    }
    if (pool.workerCount() != workers)
        return nullptr;
    for (const auto &gate : gates)
        gate->open.release();
    if (!QTest::qWaitFor([&] { return pool.sleepingWorkers() == workers; }, 60000))
        return nullptr;
    return &pool;
}

} // namespace

class TestWorkerPool : public QObject
{
    Q_OBJECT

private slots:
    void workersMadeOnlyWhenAllBusy();
    void fullPoolServesWhoeverFrees();
    void burstWakesEverySleeper();
    void steadyStreamKeepsToOneWorker();
};

void TestWorkerPool::workersMadeOnlyWhenAllBusy()
{
    WorkerPool &pool = newPool();
    Gate first;
    first.open.release();
    post(pool, &first);
    QTRY_VERIFY(first.ran);
    QTRY_COMPARE(pool.idleWorkers(), size_t(1));
    Gate second;
    second.open.release();
    post(pool, &second);
    QTRY_VERIFY(second.ran);
    QCOMPARE(pool.workerCount(), size_t(1));

    // A blocked job makes a second worker for the next; once both are idle no third is made.
    Gate blocked;
    Gate beside;
    post(pool, &blocked);
    post(pool, &beside);
    QCOMPARE(pool.workerCount(), size_t(2));
    beside.open.release();
    QTRY_VERIFY(beside.ran);
    QVERIFY(!blocked.ran);
    blocked.open.release();
    QTRY_VERIFY(blocked.ran);
    QTRY_COMPARE(pool.idleWorkers(), size_t(2));
    Gate third;
    third.open.release();
    post(pool, &third);
    QTRY_VERIFY(third.ran);
    QCOMPARE(pool.workerCount(), size_t(2));
}

// The limit reached, a job waits only until some worker frees, whichever it is; a worker that stays
// blocked holds up no job but its own.
void TestWorkerPool::fullPoolServesWhoeverFrees()
{
    WorkerPool &pool = newPool();
    std::vector<std::unique_ptr<Gate>> gates;
    for (int i = 0; i < 100; ++i) {
        gates.push_back(std::make_unique<Gate>());
        post(pool, gates.back().get());
    }
    QCOMPARE(pool.workerCount(), size_t(100));
    QTRY_COMPARE(pool.queuedJobs(), size_t(0));

    Gate waiting;
    waiting.open.release();
    post(pool, &waiting);
    QCOMPARE(pool.workerCount(), size_t(100));
    QCOMPARE(pool.queuedJobs(), size_t(1));
    gates[49]->open.release();
    QTRY_VERIFY(waiting.ran);

    // Every worker but the first freed: later jobs all run while the first stays blocked.
    for (int i = 1; i < 100; ++i) {
        if (i != 49)
            gates[i]->open.release();
    }
    std::vector<std::unique_ptr<Gate>> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(std::make_unique<Gate>());
        later.back()->open.release();
        post(pool, later.back().get());
    }
    for (const auto &gate : later)
        QTRY_VERIFY(gate->ran);
    QVERIFY(!gates[0]->ran);
    QCOMPARE(pool.workerCount(), size_t(100));
    gates[0]->open.release();
    QTRY_VERIFY(gates[0]->ran);
    QTRY_COMPARE(pool.idleWorkers(), size_t(100));
}

// Jobs posted at once to sleeping workers all start, each on its own worker, even when each one
// blocks until all have started: none waits behind another's job for its wake-up.
void TestWorkerPool::burstWakesEverySleeper()
{
    const int workers = 8;
    WorkerPool *sleepers = poolOfSleepers(workers);
    QVERIFY(sleepers);
    WorkerPool &pool = *sleepers;

    for (int round = 0; round < 3; ++round) {
        QSemaphore arrived;
        QSemaphore go;
        for (int i = 0; i < workers; ++i) {
            pool.post(
                [&arrived, &go](void *) {
                    arrived.release();
                    go.acquire();
                },
                nullptr);
        }
        const bool allStarted = arrived.tryAcquire(workers, 60000);
        go.release(workers);
        QVERIFY(allStarted);
        QTRY_COMPARE(pool.idleWorkers(), size_t(workers));
    }
    QCOMPARE(pool.workerCount(), size_t(workers));
}

// Jobs that come one at a time, each after the last has ended and every worker is asleep again, all
// run on one worker while the others sleep on; a worker held by a blocked job leaves the stream to
// exactly one other.
void TestWorkerPool::steadyStreamKeepsToOneWorker()
{
    const size_t workers = 8;
    WorkerPool *sleepers = poolOfSleepers(workers);
    QVERIFY(sleepers);
    WorkerPool &pool = *sleepers;

    std::mutex lock;
    std::set<std::thread::id> threads;
    auto stream = [&](size_t asleepBetween) {
        for (int i = 0; i < 40; ++i) {
            std::atomic<bool> ran {false};
            pool.post(
                [&](void *) {
                    std::lock_guard<std::mutex> hold(lock);
                    threads.insert(std::this_thread::get_id());
                    ran = true;
                },
                nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(ran, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(pool.sleepingWorkers(), asleepBetween, 60000);
        }
    };
    stream(workers);
    QCOMPARE(threads.size(), size_t(1));
    const std::thread::id hot = *threads.begin();

    // The hot worker blocked: the stream moves to one other worker, and the blocked job stays held.
    Gate held;
    QSemaphore started;
    std::thread::id heldOn;
    pool.post(
        [&](void *) {
            heldOn = std::this_thread::get_id();
            started.release();
            held.open.acquire();
            held.ran = true;
        },
        nullptr);
    QVERIFY(started.tryAcquire(1, 60000));
    QCOMPARE(heldOn, hot);
    QTRY_COMPARE_WITH_TIMEOUT(pool.sleepingWorkers(), workers - 1, 60000);
    threads.clear();
    stream(workers - 1);
    QCOMPARE(threads.size(), size_t(1));
    QVERIFY(!threads.count(hot));
    QVERIFY(!held.ran);
    QCOMPARE(pool.workerCount(), workers);
    held.open.release();
    QTRY_COMPARE_WITH_TIMEOUT(pool.sleepingWorkers(), workers, 60000);
}

FD_TEST_MAIN(TestWorkerPool)

#include "tst_workerpool.moc"
