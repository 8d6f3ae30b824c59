// The web server's worker pool: which worker takes a job, and when a new one is made.

#include "workerpool.h"

#include "TestEnvironment.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A job that holds its worker until released, and notes when it ran.
struct Gate
{
    QSemaphore open;
    std::atomic<bool> ran{false};
};

void post(WorkerPool &pool, Gate *gate, std::vector<size_t> *chosen)
{
    chosen->push_back(pool.post(
        [](void *data) {
            auto *g = static_cast<Gate *>(data);
            g->open.acquire();
            g->ran = true;
        },
        gate));
}

// Workers never end, so neither do their pools: they stay reachable here.
WorkerPool &newPool()
{
    static auto *pools = new std::vector<WorkerPool *>;
    pools->push_back(new WorkerPool(100));
    return *pools->back();
}

} // namespace

class TestWorkerPool : public QObject
{
    Q_OBJECT

private slots:
    void firstWorkerReused();
    void fullPoolQueuesOnTheFirst();
};

void TestWorkerPool::firstWorkerReused()
{
    WorkerPool &pool = newPool();
    std::vector<size_t> chosen;
    Gate first;
    first.open.release();
    post(pool, &first, &chosen);
    QTRY_COMPARE(pool.pendingJobs(0), size_t(0));
    Gate second;
    second.open.release();
    post(pool, &second, &chosen);
    QTRY_COMPARE(pool.pendingJobs(0), size_t(0));
    QCOMPARE(chosen, (std::vector<size_t>{0, 0}));
    QCOMPARE(pool.workerCount(), size_t(1));

    // A blocked job makes a second worker; once both are idle the first is taken again.
    Gate blocked;
    Gate beside;
    post(pool, &blocked, &chosen);
    post(pool, &beside, &chosen);
    QCOMPARE(chosen.back(), size_t(1));
    beside.open.release();
    QTRY_VERIFY(beside.ran);
    QVERIFY(!blocked.ran);
    blocked.open.release();
    QTRY_COMPARE(pool.pendingJobs(0), size_t(0));
    QTRY_COMPARE(pool.pendingJobs(1), size_t(0));
    Gate third;
    third.open.release();
    post(pool, &third, &chosen);
    QCOMPARE(chosen.back(), size_t(0));
    QCOMPARE(pool.workerCount(), size_t(2));
    // The job writes into this frame: it must have run before the frame goes.
    QTRY_VERIFY(third.ran);
}

void TestWorkerPool::fullPoolQueuesOnTheFirst()
{
    WorkerPool &pool = newPool();
    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<size_t> chosen;
    for (int i = 0; i < 100; ++i) {
        gates.push_back(std::make_unique<Gate>());
        post(pool, gates.back().get(), &chosen);
        QCOMPARE(chosen.back(), size_t(i));
    }
    QCOMPARE(pool.workerCount(), size_t(100));

    // Only the 50th idle: a job still goes to the first.
    gates[49]->open.release();
    QTRY_COMPARE(pool.pendingJobs(49), size_t(0));
    Gate waiting;
    post(pool, &waiting, &chosen);
    QCOMPARE(chosen.back(), size_t(0));
    // Never more than the limit: the rest queue on the first too.
    for (int i = 0; i < 20; ++i) {
        gates.push_back(std::make_unique<Gate>());
        gates.back()->open.release();
        post(pool, gates.back().get(), &chosen);
        QCOMPARE(chosen.back(), size_t(0));
    }
    QCOMPARE(pool.workerCount(), size_t(100));

    // The queued job runs only after the first worker's own job.
    waiting.open.release();
    QTest::qWait(100);
    QVERIFY(!waiting.ran);
    gates[0]->open.release();
    QTRY_VERIFY(waiting.ran);
    QVERIFY(gates[0]->ran);
    for (int i = 1; i < 100; ++i) {
        if (i != 49)
            gates[i]->open.release();
    }
    for (int i = 0; i < 100; ++i)
        QTRY_COMPARE(pool.pendingJobs(size_t(i)), size_t(0));
    QCOMPARE(pool.workerCount(), size_t(100));
}

FD_TEST_MAIN(TestWorkerPool)

#include "tst_workerpool.moc"
