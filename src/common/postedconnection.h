#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>

// Connects signal to slot of receiver, run on receiver's thread like a queued connection, for signals
// whose arguments are the program's own types (structs, lists of them). A queued connection has
// QtCore copy such arguments after the sender's side of the hand-over, where the ThreadSanitizer
// build cannot see the copy; here the emitting thread copies them into a function it then posts,
// which that build sees whole. Emissions on receiver's own thread call the slot at once, as an
// automatic connection does.
//
// The signal reaches a relay on the emitting thread. The relay belongs to the sender's connection
// list and lives as long as the sender: a direct connection whose receiver is destroyed on another
// thread while the signal calls it is not safe in QtCore. So the relay must not post to a receiver
// being destroyed meanwhile: it posts under a lock that the receiver's `destroyed` takes to cut it
// off, and does nothing afterwards. A function posted before that is dropped with the receiver's
// other pending events, as a queued call would be. Meant for receivers that come and go a few times
// in the sender's life (each leaves its small relay behind).
template<typename Sender, typename SignalOwner, typename... SignalArgs, typename Receiver, typename SlotOwner,
         typename... SlotArgs>
QMetaObject::Connection connectPosted(Sender *sender, void (SignalOwner::*signal)(SignalArgs...), Receiver *receiver,
                                      void (SlotOwner::*slot)(SlotArgs...))
{
    struct Target
    {
        std::mutex lock;
        Receiver *receiver;
    };
    auto target = std::make_shared<Target>();
    target->receiver = receiver;
    QObject::connect(
        receiver, &QObject::destroyed, receiver,
        [target] {
            std::lock_guard<std::mutex> held(target->lock);
            target->receiver = nullptr;
        },
        Qt::DirectConnection);
    return QObject::connect(
        sender, signal, sender,
        [target, slot](SignalArgs... args) {
            std::unique_lock<std::mutex> held(target->lock);
            Receiver *to = target->receiver;
            if (!to)
                return;
            if (to->thread() == QThread::currentThread()) {
                // Nothing else destroys it while its own thread is here; the slot itself may.
                held.unlock();
                (to->*slot)(args...);
                return;
            }
            QMetaObject::invokeMethod(
                to, [to, slot, args...] { (to->*slot)(args...); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}
