#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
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
        void (SlotOwner::*slot)(SlotArgs...);
    };
    // The relay reaches its target through an atomic, published when the relay is made: QtCore hands
    // a new connection to a thread emitting at that moment through its own locks, out of the
    // sanitizer's sight, and the relay's first look at its target must not count as a race.
    struct Relay
    {
        explicit Relay(std::shared_ptr<Target> made)
            : owner(std::move(made))
        {
            target.store(owner.get(), std::memory_order_release);
        }
        Relay(const Relay &other)
            : owner(other.owner)
        {
            target.store(other.target.load(std::memory_order_acquire), std::memory_order_release);
        }
        std::shared_ptr<Target> owner; // read only when the relay is freed
        std::atomic<Target *> target {nullptr};
    };

    auto made = std::make_shared<Target>();
    made->receiver = receiver;
    made->slot = slot;
    QObject::connect(
        receiver, &QObject::destroyed, receiver,
        [made] {
            std::lock_guard<std::mutex> held(made->lock);
            made->receiver = nullptr;
        },
        Qt::DirectConnection);
    return QObject::connect(
        sender, signal, sender,
        [relay = Relay(made)](SignalArgs... args) {
            Target *target = relay.target.load(std::memory_order_acquire);
            std::unique_lock<std::mutex> held(target->lock);
            Receiver *to = target->receiver;
            if (!to)
                return;
            const auto slot = target->slot;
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
