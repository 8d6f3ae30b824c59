// Latency from enqueue to the consumer's jobWork through the push-to-talk job queue, with one and
// with four producer threads, beside a plain std::condition_variable queue with one worker thread
// measured the same way in the same run.
#include "plugins/ptt/src/jobasync.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kJobsPerProducer = 20000;
// Each producer sleeps at least this long after every push, so its 20000 jobs take a second or
// more, and the jobs come spaced out rather than in one burst.
constexpr auto kGap = std::chrono::microseconds(50);

// Made just before the push and handed over by pointer; the worker that takes it records the
// latency and deletes it.
struct Stamp
{
    Clock::time_point queued;
};

struct Latencies
{
    // Guards micros, which the worker thread appends to while the main thread polls its size in
    // waitFor.
    std::mutex mutex;
    std::vector<double> micros;
    void add(const Stamp &stamp)
    {
        // The clock is read before the lock is taken, so waiting for the mutex does not count
        // towards the sample.
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - stamp.queued).count();
        std::lock_guard<std::mutex> lock(mutex);
        micros.push_back(us);
    }
};

class Consumer : public JobAsync::JobAsyncApp
{
public:
    explicit Consumer(Latencies *l)
        : latencies(l)
    {
    }
    bool jobWork(void *data, int) override
    {
        // The cast relies on main passing nothing but Stamp pointers to addJob with this consumer.
        auto *stamp = static_cast<Stamp *>(data);
        latencies->add(*stamp);
        delete stamp;
        return true;
    }
    bool timeOut(void *, int) override { return true; }
    Latencies *latencies;
};

// The reference: one worker waiting on a condition variable without a time limit.
class PlainQueue
{
public:
    explicit PlainQueue(Latencies *l)
        : m_latencies(l)
        , m_worker([this] { run(); })
    {
    }
    ~PlainQueue()
    {
        {
            // Setting the flag under the mutex keeps the worker from missing it between testing
            // its condition and going to sleep. The join then ends the thread before the members
            // it uses are destroyed.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    void push(Stamp *stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(stamp);
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Stamp *stamp = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The condition covers spurious wake-ups and jobs pushed before the worker began
                // to wait.
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                // Stopping takes effect only once the queue is empty: with m_stop set and three
                // jobs left, all three are still worked and deleted before the thread returns.
                if (m_jobs.empty())
                    return;
                stamp = m_jobs.front();
                m_jobs.pop_front();
            }
            // Runs after the lock is released, so producers can push meanwhile.
            m_latencies->add(*stamp);
            delete stamp;
        }
    }

    Latencies *m_latencies;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Stamp *> m_jobs;
    bool m_stop = false;
    // Declared last because members are initialised in declaration order: the thread starts
    // running at once and needs the mutex, the condition, the deque and m_stop ready.
    std::thread m_worker;
};

// Calls push from several threads at once, so it must be thread-safe. On return every job is
// queued but not necessarily worked, which is why waitFor follows.
void produce(int producers, const std::function<void(Stamp *)> &push)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&push] {
            for (int i = 0; i < kJobsPerProducer; ++i) {
                push(new Stamp {Clock::now()});
                std::this_thread::sleep_for(kGap);
            }
        });
    for (std::thread &t : threads)
        t.join();
}

// There is no time limit: it returns only when count samples have been recorded.
void waitFor(Latencies &l, size_t count)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            if (l.micros.size() >= count)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Figures
{
    double median, p99, max;
};

Figures figures(Latencies &l)
{
    std::vector<double> v = l.micros;
    std::sort(v.begin(), v.end());
    // Needs at least one sample. With 20000 sorted samples the median is v[10000] and the 99th
    // percentile v[19800].
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("enqueue-to-work latency, %d jobs per producer, %lld us between jobs\n", kJobsPerProducer,
                static_cast<long long>(kGap.count()));
    std::printf("%-28s %10s %10s %10s\n", "queue / producers", "median us", "p99 us", "max us");
    for (int producers : {1, 4}) {
        const size_t total = size_t(producers) * kJobsPerProducer;
        Latencies ptt;
        {
            // The queue is declared after the consumer and so destroyed before it, while the
            // latencies outlive both.
            Consumer consumer(&ptt);
            JobAsync queue(QStringLiteral("bench-ptt"));
            queue.start();
            produce(producers, [&](Stamp *s) { queue.addJob(&consumer, s, 1); });
            waitFor(ptt, total);
        }
        Latencies plain;
        {
            PlainQueue queue(&plain);
            produce(producers, [&](Stamp *s) { queue.push(s); });
            waitFor(plain, total);
        }
        const Figures a = figures(ptt);
        const Figures b = figures(plain);
        std::printf("%-28s %10.1f %10.1f %10.1f\n", (std::string("JobAsync / ") + std::to_string(producers)).c_str(),
                    a.median, a.p99, a.max);
        std::printf("%-28s %10.1f %10.1f %10.1f\n",
                    (std::string("condition_variable / ") + std::to_string(producers)).c_str(), b.median, b.p99,
                    b.max);
        // A ratio above 1 means JobAsync was slower than the plain queue.
        std::printf("%-28s %10.2f %10.2f %10.2f\n", "ratio", a.median / b.median, a.p99 / b.p99, a.max / b.max);
    }
    return 0;
}
