#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Waits for a condition with the calling thread's event loop running. QTest::qWaitFor and the QTRY_
// macros sleep 10 ms between their passes over the events, so a server and a client on this thread
// move only what one pass takes per 10 ms; this loop serves each socket as its data comes, and a
// transfer of hundreds of megabytes through it takes seconds rather than a minute.
namespace servingwait {

// lookEveryMs: how often the condition is asked between events (a bench that times the moment it
// holds asks more often).
template <typename Predicate>
bool until(Predicate done, int timeoutMs, int lookEveryMs = 20)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    look.start(lookEveryMs);
    loop.exec();
    return done();
}

} // namespace servingwait
