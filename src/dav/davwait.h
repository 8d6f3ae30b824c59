#pragma once

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <functional>

// The local event loop of a blocking WebDAV call: it runs until the request object signals its end.
// A thread whose owner asked it to stop (QThread::requestInterruption) cannot be woken otherwise
// while it waits here, so the loop looks for that every 100 ms and then runs cancel once; the
// request's end follows as usual.
template<typename Sender, typename Signal>
void waitForDavEnd(Sender *sender, Signal finished, const std::function<void()> &cancel)
{
    QEventLoop loop;
    QObject::connect(sender, finished, &loop, &QEventLoop::quit);
    QTimer poll;
    bool cancelled = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!cancelled && QThread::currentThread()->isInterruptionRequested()) {
            cancelled = true;
            cancel();
        }
    });
    poll.start(100);
    loop.exec();
}
