// Deliberate data races, built only into ThreadSanitizer builds: they prove that the suppressions in
// tsan.supp still let ThreadSanitizer see races in our own code, and that the hand-overs qtlocks.cpp
// makes visible do not hide one. A test function and a QThread both run through QtCore and QtTest, so
// a suppression that names one of those libraries wholesale makes the first case silent; every queued
// call and posted function runs under QObject::event, so a suppression that names it makes the others
// silent. A queued signal whose arguments are the program's own types is carried by a posted
// function (connectPosted), its arguments copied before the hand-over: a race in its slot, and one on
// the copy of its argument, are reported like the others. CTest runs each case on its own and expects
// its race report (see CMakeLists.txt).

#include "TestEnvironment.h"

#include "common/jobpool.h"
#include "common/postedconnection.h"
#include "common/workerthread.h"
#include "phoneqapplication.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Deliberately neither atomic nor guarded.
int g_counter = 0;

void increment()
{
    for (int i = 0; i < 1000; ++i)
        ++g_counter;
}

class Incrementer : public QThread
{
protected:
    void run() override { increment(); }
};

// An argument of a type of the program's own kind: a posted connection copies it on the emitting
// thread, before the hand-over.
struct Tally
{
    QString name;
    int times = 0;
};

// Receives a queued call on its own thread.
class Receiver : public QObject
{
    Q_OBJECT
public:
    std::atomic<bool> ran {false};
    QString name;
public slots:
    void count(const Tally &tally) { countTimes(tally.name, tally.times); }
    // QtCore copies Qt's own types inside itself.
    void countTimes(const QString &named, int times)
    {
        for (int i = 0; i < times; ++i)
            increment();
        name = named;
        ran = true;
    }
};

class Sender : public QObject
{
    Q_OBJECT
signals:
    void countSignal(const Tally &tally);
    void countTimesSignal(const QString &name, int times);
};

} // namespace

Q_DECLARE_METATYPE(Tally)

class TestTsanSelfCheck : public QObject
{
    Q_OBJECT

    using Hop = std::function<void(std::function<void()>)>;

    // A plain thread counts while hop runs a counting function somewhere else; nothing orders the
    // two. hop is called from a thread of its own when onWorker, as the program's workers call it;
    // the test thread serves events until the function ran.
    void raceThrough(const Hop &hop, bool onWorker = false)
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        const std::function<void()> counting = [ran] {
            increment();
            *ran = true;
        };
        std::thread rival(increment);
        std::thread caller;
        if (onWorker)
            caller = std::thread([hop, counting] { hop(counting); });
        else
            hop(counting);
        QTRY_VERIFY_WITH_TIMEOUT(ran->load(), 60000);
        rival.join();
        if (caller.joinable())
            caller.join();
        QVERIFY(g_counter > 0);
    }

private slots:
    void unsynchronisedCounterIsReported()
    {
        Incrementer worker;
        worker.start();
        increment();
        QVERIFY(worker.wait(60000));
        QVERIFY(g_counter > 0);
    }

    // The store's timed jobs (DataBase::runTimedJobAndWait, postTimedJob) take these two hops as well.
    void postToMainThread() { raceThrough(&PhoneQApplication::postToMainThread, true); }
    void runInMainThreadAndWait() { raceThrough(&PhoneQApplication::runInMainThreadAndWait, true); }

    void postToBackThread()
    {
        PhoneQApplication::moveToBackgroudThread(nullptr);
        raceThrough(&PhoneQApplication::postToBackThread);
    }

    void workerThread()
    {
        WorkerThread worker(QStringLiteral("selfCheck"));
        raceThrough([&worker](std::function<void()> fn) { worker.post(std::move(fn)); });
    }

    void jobPool()
    {
        // One job first, so that the racing one is handed to a thread already waiting in the pool
        // (starting a thread would order everything before it on its own).
        JobPool pool(QStringLiteral("selfCheck"), 1);
        std::atomic<bool> warm {false};
        pool.post([&warm] { warm = true; });
        QTRY_VERIFY_WITH_TIMEOUT(warm.load(), 60000);
        raceThrough([&pool](std::function<void()> fn) { pool.post(std::move(fn)); });
    }

    void queuedConnection()
    {
        WorkerThread worker(QStringLiteral("selfCheck"));
        auto *receiver = new Receiver;
        worker.adopt(receiver);
        Sender sender;
        connect(&sender, &Sender::countTimesSignal, receiver, &Receiver::countTimes, Qt::QueuedConnection);
        std::thread rival(increment);
        emit sender.countTimesSignal(QStringLiteral("queued"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(receiver->ran.load(), 60000);
        rival.join();
    }

    void postedConnection()
    {
        WorkerThread worker(QStringLiteral("selfCheck"));
        auto *receiver = new Receiver;
        worker.adopt(receiver);
        Sender sender;
        connectPosted(&sender, &Sender::countSignal, receiver, &Receiver::count, Qt::QueuedConnection);
        std::thread rival(increment);
        emit sender.countSignal(Tally {QStringLiteral("posted"), 1});
        QTRY_VERIFY_WITH_TIMEOUT(receiver->ran.load(), 60000);
        rival.join();
    }

    // Another thread writes the sender's argument while the signal copies it.
    void postedArgument()
    {
        WorkerThread worker(QStringLiteral("selfCheck"));
        auto *receiver = new Receiver;
        worker.adopt(receiver);
        Sender sender;
        connectPosted(&sender, &Sender::countSignal, receiver, &Receiver::count, Qt::QueuedConnection);
        Tally tally {QStringLiteral("posted"), 0};
        std::thread rival([&tally] { tally.times = 0; });
        emit sender.countSignal(tally);
        QTRY_VERIFY_WITH_TIMEOUT(receiver->ran.load(), 60000);
        rival.join();
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestTsanSelfCheck)
#include "tst_tsanselfcheck.moc"
