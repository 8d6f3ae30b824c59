// Signals with the program's own argument types, carried to a receiver's thread as posted functions:
// every emission arrives whole and in order on the receiver's thread, one on its own thread runs at
// once (or waits for the loop, in its place among other posted calls, when asked to be queued), and
// receivers destroyed while another thread keeps emitting are never reached afterwards.
// The sanitizer builds check the hand-overs and the lifetimes.

#include "TestEnvironment.h"

#include "common/postedconnection.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

struct Payload
{
    int number = 0;
    QString text;
    QList<int> ids;
};

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void sent(Payload payload, const QList<int> &ids);
};

class Log : public QObject
{
    Q_OBJECT
public:
    void take(Payload payload, const QList<int> &ids)
    {
        // Only the receiver's thread writes, the test reads after joining it.
        threads.insert(QThread::currentThread());
        bool whole = payload.text == QString::number(payload.number) && payload.ids == ids
            && ids == QList<int> {payload.number, -payload.number};
        numbers << (whole ? payload.number : -1);
    }
    // A slot taking the first of the signal's arguments only, with a result the relay drops.
    bool takeFirst(Payload payload)
    {
        numbers << payload.number;
        return true;
    }
    QList<int> numbers;
    QSet<QThread *> threads;
};

Payload payloadOf(int number)
{
    return Payload {number, QString::number(number), {number, -number}};
}

} // namespace

class TestPostedConnection : public QObject
{
    Q_OBJECT

private slots:
    void arrivesWholeAndInOrderOnTheReceiversThread()
    {
        constexpr int Count = 2000;
        Emitter emitter;
        QThread receiverThread;
        receiverThread.start();
        auto *log = new Log;
        log->moveToThread(&receiverThread);
        connectPosted(&emitter, &Emitter::sent, log, &Log::take);

        std::thread sending([&emitter] {
            for (int i = 1; i <= Count; ++i) {
                const Payload payload = payloadOf(i);
                emit emitter.sent(payload, payload.ids);
            }
        });
        sending.join();
        QMetaObject::invokeMethod(
            log, [&receiverThread] { receiverThread.quit(); }, Qt::QueuedConnection);
        QVERIFY(receiverThread.wait(60000));

        QList<int> expected;
        for (int i = 1; i <= Count; ++i)
            expected << i;
        QCOMPARE(log->numbers, expected);
        QCOMPARE(log->threads, QSet<QThread *> {&receiverThread});
        delete log;
    }

    void onTheReceiversOwnThreadRunsAtOnce()
    {
        Emitter emitter;
        Log log;
        connectPosted(&emitter, &Emitter::sent, &log, &Log::take);
        const Payload payload = payloadOf(7);
        emit emitter.sent(payload, payload.ids);
        QCOMPARE(log.numbers, QList<int> {7});
    }

    void queuedOnItsOwnThreadWaitsForTheLoopInItsPlace()
    {
        Emitter emitter;
        Log log;
        connectPosted(&emitter, &Emitter::sent, &log, &Log::takeFirst, Qt::QueuedConnection);
        const Payload first = payloadOf(1);
        emit emitter.sent(first, first.ids);
        QMetaObject::invokeMethod(
            &log, [&log] { log.numbers << 100; }, Qt::QueuedConnection);
        const Payload second = payloadOf(2);
        emit emitter.sent(second, second.ids);
        QVERIFY(log.numbers.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(log.numbers, (QList<int> {1, 100, 2}), 60000);
    }

    // Receivers on the main thread come and go while a worker emits without pause: each one gets
    // only emissions made while it existed, and nothing reaches a destroyed one.
    void receiversGoWhileAnotherThreadEmits()
    {
        Emitter emitter;
        std::atomic<bool> stop {false};
        std::thread sending([&] {
            int i = 0;
            while (!stop.load()) {
                const Payload payload = payloadOf(++i);
                emit emitter.sent(payload, payload.ids);
            }
        });
        for (int round = 0; round < 200; ++round) {
            auto log = std::make_unique<Log>();
            connectPosted(&emitter, &Emitter::sent, log.get(), &Log::take);
            QCoreApplication::processEvents();
            QVERIFY(!log->numbers.contains(-1));
        }
        Log last;
        connectPosted(&emitter, &Emitter::sent, &last, &Log::take);
        QTRY_VERIFY_WITH_TIMEOUT(!last.numbers.isEmpty(), 60000);
        stop = true;
        sending.join();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!last.numbers.contains(-1));
    }
};

FD_TEST_MAIN(TestPostedConnection)
#include "tst_postedconnection.moc"
