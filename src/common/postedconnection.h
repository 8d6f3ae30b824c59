#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

// Connects signal to slot of receiver, run on receiver's thread like a queued connection, for signals
// whose arguments are the program's own types (structs, lists of them, enums, pointers). A queued
// connection has QtCore copy such arguments after the sender's side of the hand-over, where the
// ThreadSanitizer build cannot see the copy; here the emitting thread copies them into a function it
// then posts, which that build sees whole. With Qt::AutoConnection (the default) an emission on
// receiver's own thread calls the slot at once, as an automatic connection does; with
// Qt::QueuedConnection it is posted too, as a queued connection does, in its place among the
// receiver's other posted calls. A member slot may take fewer arguments than the signal (the first
// ones); a functor takes them all. Results are dropped, as a queued call's are.
//
// The signal reaches a relay on the emitting thread. The relay belongs to the sender's connection
// list and lives as long as the sender: a direct connection whose receiver is destroyed on another
// thread while the signal calls it is not safe in QtCore. So the relay must not post to a receiver
// being destroyed meanwhile: it posts under a lock that the receiver's `destroyed` takes to cut it
// off, and does nothing afterwards. A function posted before that is dropped with the receiver's
// other pending events, as a queued call would be. Meant for receivers that come and go a few times
// in the sender's life (each leaves its small relay behind).
namespace postedconnection_detail {

template<typename Receiver, typename Slot, typename Arguments, std::size_t... Index>
void callWithFirst(Receiver *to, Slot slot, const Arguments &args, std::index_sequence<Index...>)
{
    (to->*slot)(std::get<Index>(args)...);
}

// call(receiver, arguments) runs the slot with the arguments of one emission, kept in a tuple.
template<typename Sender, typename SignalOwner, typename SignalResult, typename... SignalArgs, typename Receiver,
         typename Call>
QMetaObject::Connection connectCall(Sender *sender, SignalResult (SignalOwner::*signal)(SignalArgs...),
                                    Receiver *receiver, Call call, Qt::ConnectionType type)
{
    using Arguments = std::tuple<std::decay_t<SignalArgs>...>;
    struct Target
    {
        std::mutex lock;
        Receiver *receiver;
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
    QObject::connect(
        receiver, &QObject::destroyed, receiver,
        [made] {
            std::lock_guard<std::mutex> held(made->lock);
            made->receiver = nullptr;
        },
        Qt::DirectConnection);
    return QObject::connect(
        sender, signal, sender,
        [relay = Relay(made), type, call](SignalArgs... signalArgs) {
            Target *target = relay.target.load(std::memory_order_acquire);
            std::unique_lock<std::mutex> held(target->lock);
            Receiver *to = target->receiver;
            if (!to)
                return;
            if (type != Qt::QueuedConnection && to->thread() == QThread::currentThread()) {
                // Nothing else destroys it while its own thread is here; the slot itself may.
                held.unlock();
                call(to, Arguments(signalArgs...));
                return;
            }
            QMetaObject::invokeMethod(
                to, [to, call, args = Arguments(signalArgs...)] { call(to, args); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace postedconnection_detail

template<typename Sender, typename SignalOwner, typename SignalResult, typename... SignalArgs, typename Receiver,
         typename SlotOwner, typename SlotResult, typename... SlotArgs>
QMetaObject::Connection connectPosted(Sender *sender, SignalResult (SignalOwner::*signal)(SignalArgs...),
                                      Receiver *receiver, SlotResult (SlotOwner::*slot)(SlotArgs...),
                                      Qt::ConnectionType type = Qt::AutoConnection)
{
    static_assert(sizeof...(SlotArgs) <= sizeof...(SignalArgs), "the slot takes more arguments than the signal");
    return postedconnection_detail::connectCall(
        sender, signal, receiver,
        [slot](Receiver *to, const auto &args) {
            postedconnection_detail::callWithFirst(to, slot, args, std::make_index_sequence<sizeof...(SlotArgs)> {});
        },
        type);
}

// The same with a functor run on context's thread, taking all the signal's arguments.
template<typename Sender, typename SignalOwner, typename SignalResult, typename... SignalArgs, typename Functor,
         typename = std::enable_if_t<!std::is_member_function_pointer<Functor>::value>>
QMetaObject::Connection connectPosted(Sender *sender, SignalResult (SignalOwner::*signal)(SignalArgs...),
                                      QObject *context, Functor functor,
                                      Qt::ConnectionType type = Qt::AutoConnection)
{
    return postedconnection_detail::connectCall(
        sender, signal, context, [functor](QObject *, const auto &args) { std::apply(functor, args); }, type);
}
