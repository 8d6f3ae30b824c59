// ThreadSanitizer builds only, linked into every program and test: Qt's locks made visible.
//
// QtCore comes from the system, built without ThreadSanitizer, and its mutexes sleep on a futex, not
// on a pthread mutex the sanitizer intercepts. Every hand-over our code makes through a QMutex,
// QReadWriteLock or QWaitCondition would therefore look unsynchronised, and the only ways out would
// be suppressions that also hide real races. Instead, these definitions stand in front of QtCore's
// own (the program's symbols come first in the lookup), call them, and tell the sanitizer what they
// did: a lock taken acquires, a lock given back releases, a wait gives the mutex back and takes it
// again, a semaphore released releases and a successful acquire acquires. Calls inside QtCore bind
// to its own definitions and stay invisible, as before.
//
// Joining a thread is the same blind spot: Qt's threads are detached and QThread::wait() reads the
// finished flag under a QtCore mutex. A thread started by our code releases its QThread at its very
// end (after the deferred deletions that follow its `finished`), and a successful wait() acquires it,
// as does isFinished() answering yes.
// Telling a thread to quit releases it too, and the thread acquires it as it finishes.
//
// So is a function or runnable handed to a QThreadPool: the pool queues it under its own mutex. The
// one started releases it, and the pool thread acquires it before running it (or the thread that
// clears it from the queue before destroying it). Each one run releases its pool once it is done,
// and a successful waitForDone() acquires the pool.
//
// And so is every event our code posts and every queued call it makes: QtCore hands them to the
// receiving thread through its post-event list, under a mutex of its own. Our side of each hand-over
// is made visible here:
// - a signal our code emits (moc's code calls QMetaObject::activate) releases its sender, and
//   acquires what connected to it before (the slot functors in the sender's connection list);
// - a function or method our code invokes on an object, an event it posts to one, an object it moves
//   to another thread or deletes later releases that object;
// - every event a thread delivers acquires its receiver first, and a queued call also acquires its
//   sender's key for queued calls (see queuedCallsOf): what the posting thread did before is seen by
//   the slot, by the function and by the destruction of the call's arguments afterwards;
// - a function invoked on an object is wrapped: the slot's thread releases once it ran; the thread
//   that destroys the function, and a blocking caller whose wait returns, acquire. A method invoked
//   by name with a blocking connection runs as such a function.
// Hand-overs that QtCore starts itself (its own signals, its timers) stay invisible, and so does its
// copy of a queued signal's arguments, made after the sender's side of the hand-over: signals whose
// arguments are the program's own types cross threads as posted functions instead (connectPosted),
// as every function the program posts does, built before the hand-over.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QThreadStorage>
#include <QVariant>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

// The sanitizer's own annotations (no header declares them).
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);

namespace {
template<typename Function> Function qtCore(const char *name)
{
    void *address = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!address) {
        std::fprintf(stderr, "qtlocks: %s not found in QtCore\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

#define QT_CORE(type, symbol) static const auto next = qtCore<type>(symbol)

void acquire(const void *lock)
{
    __tsan_acquire(const_cast<void *>(lock));
}

void release(const void *lock)
{
    __tsan_release(const_cast<void *>(lock));
}

bool acquiredIf(bool locked, const void *lock)
{
    if (locked)
        acquire(lock);
    return locked;
}

// A wait gives the lock back while it sleeps and holds it again when it returns.
template<typename Wait, typename Lock, typename Limit>
bool waitOn(Wait next, QWaitCondition *condition, Lock *lock, Limit limit)
{
    release(lock);
    const bool woken = next(condition, lock, limit);
    acquire(lock);
    return woken;
}
// What the starting thread wrote before it handed `function` over is seen by the thread that runs it.
// The wrapper holds a plain pointer, so that it sits inside the std::function, which QtCore copies
// out of sight; a pool runs each function once, and one never run is left behind.
std::function<void()> handedOver(std::function<void()> function, const QThreadPool *pool)
{
    auto *held = new std::function<void()>(std::move(function));
    release(held);
    return [held, pool] {
        acquire(held);
        (*held)();
        delete held;
        release(pool);
    };
}

// Released by the thread itself at its very end: QtCore destroys the thread's storage after the
// deferred deletions that follow `finished` (objects a worker held, sockets closing, the signals they
// send), and only then wakes the threads waiting for it.
struct ReleasedAtThreadEnd
{
    QThread *thread;
    ~ReleasedAtThreadEnd() { release(thread); }
};
QThreadStorage<ReleasedAtThreadEnd *> g_threadEnd;

// A runnable handed to a pool, in a wrapper that the pool owns and deletes: after running it, or
// when the pool's queue is cleared before it ran. The runnable itself is deleted as the pool would
// have (when it deletes itself), and never when the pool did not take it.
class HandedOverRunnable : public QRunnable
{
public:
    HandedOverRunnable(QRunnable *inner, const QThreadPool *pool)
        : m_inner(inner)
        , m_pool(pool)
    {
        setAutoDelete(true);
        release(this);
    }
    ~HandedOverRunnable() override
    {
        acquire(this);
        if (m_owned && m_inner->autoDelete())
            delete m_inner;
    }
    void run() override
    {
        acquire(this);
        m_inner->run();
        if (m_inner->autoDelete())
            delete m_inner;
        m_owned = false;
        release(m_pool);
    }
    // The pool did not take it: the caller keeps the runnable.
    void disown() { m_owned = false; }

private:
    QRunnable *m_inner;
    const QThreadPool *m_pool;
    bool m_owned = true;
};
// The layout of QtCore's queued-call event (QAbstractMetaCallEvent, a private class): the signal's
// index and its sender follow the event's own members.
struct MetaCallEventLayout : public QEvent
{
    int signalId;
    const QObject *sender;
};

const QObject *senderOfQueuedCall(QEvent *event)
{
    return static_cast<MetaCallEventLayout *>(event)->sender;
}

// The key under which connections made to a sender are handed to the threads that emit its signals.
const void *connectionsOf(const QObject *sender)
{
    return reinterpret_cast<const char *>(sender) + 1;
}

// The key under which a sender's queued calls are handed to the threads that deliver them. Not the
// sender itself: QtCore keeps only its address in the event, and the sender may be deleted on its own
// thread while the call is delivered on another. The sanitizer's runtime drops the clocks of memory
// as it is freed, and a thread acquiring on that memory at the same moment crashes it (a SEGV inside
// the runtime, "nested bug"). These keys are never freed; senders that share one only gain an edge.
const void *queuedCallsOf(const QObject *sender)
{
    static std::uint64_t keys[1 << 16];
    return &keys[(reinterpret_cast<quintptr>(sender) >> 4) % (sizeof keys / sizeof keys[0])];
}

// Called by QtCore before it delivers any event, on the delivering thread. The event was made and
// posted inside QtCore, out of the sanitizer's sight when QtCore posted it on its own (a timer, a
// deferred deletion); reading its type and sender here must not count as a race with the thread that
// made it, nor with whichever thread freed the memory before.
bool acquireBeforeDelivery(void **data)
{
    auto *receiver = static_cast<QObject *>(data[0]);
    auto *event = static_cast<QEvent *>(data[1]);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const QObject *sender = event && event->type() == QEvent::MetaCall ? senderOfQueuedCall(event) : nullptr;
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (receiver)
        acquire(receiver);
    if (sender)
        acquire(queuedCallsOf(sender));
    // Not handled here: QtCore delivers the event as usual.
    return false;
}

const bool g_deliveriesWatched = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireBeforeDelivery);

// A function invoked on an object of another thread. QtCore keeps it under an atomic reference count
// of its own: the thread that drops the last reference destroys it, which may be the caller (when the
// slot's thread ran it before the caller's own reference went) or the slot's thread. And with a
// blocking connection the caller waits on a QtCore semaphore for the slot's thread to have run it.
// The token orders all three: the caller releases it before the hand-over, the slot's thread
// acquires it before the call and releases it after, the destruction and the returning blocking
// caller acquire it. It outlives every side's use of it.
class HandedOverCall : public QtPrivate::QSlotObjectBase
{
public:
    HandedOverCall(QtPrivate::QSlotObjectBase *inner, std::shared_ptr<char> token)
        : QSlotObjectBase(&impl)
        , m_inner(inner)
        , m_token(std::move(token))
    {
    }

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **args, bool *ret)
    {
        auto *self = static_cast<HandedOverCall *>(base);
        // Before anything of the wrapper is read: a call never delivered (still queued at exit) is
        // destroyed by a thread that acquired nothing else from the caller.
        if (which == Destroy || which == Call)
            acquire(base);
        switch (which) {
        case Destroy:
            // On whichever thread dropped the last reference.
            acquire(self->m_token.get());
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Call:
            acquire(self->m_token.get());
            self->m_inner->call(receiver, args);
            release(self->m_token.get());
            break;
        case Compare:
            *ret = self->m_inner->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
    std::shared_ptr<char> m_token;
};

// The slot of a connection (a functor and what it captured). QtCore destroys it on whichever thread
// lets go of it last: the thread that disconnects it or deletes its sender or receiver, or one that
// was emitting the sender's signal at that moment and frees the orphaned connection afterwards. Its
// counts and locks order that after every call of the slot and after the connection was made, out
// of sight. So the connecting thread releases `made`, each call acquires `made` and releases `used`
// as it ends, and the destruction acquires both. Calls gain no edge among themselves.
class WatchedSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit WatchedSlot(QtPrivate::QSlotObjectBase *inner)
        : QSlotObjectBase(&impl)
        , m_inner(inner)
    {
        release(&m_made);
    }

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **args, bool *ret)
    {
        auto *self = static_cast<WatchedSlot *>(base);
        switch (which) {
        case Destroy:
            acquire(&self->m_made);
            acquire(&self->m_used);
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Call:
            acquire(&self->m_made);
            self->m_inner->call(receiver, args);
            release(&self->m_used);
            break;
        case Compare:
            acquire(&self->m_made);
            *ret = self->m_inner->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
    char m_made = 0;
    char m_used = 0;
};
} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *metaObject, int localSignalIndex, void **argv)
{
    QT_CORE(void (*)(QObject *, const QMetaObject *, int, void **), "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    Q_UNUSED(g_deliveriesWatched)
    release(sender);
    release(queuedCallsOf(sender));
    acquire(connectionsOf(sender));
    next(sender, metaObject, localSignalIndex, argv);
}

void QMetaObject::activate(QObject *sender, int signalIndex, void **argv)
{
    QT_CORE(void (*)(QObject *, int, void **), "_ZN11QMetaObject8activateEP7QObjectiPPv");
    release(sender);
    release(queuedCallsOf(sender));
    acquire(connectionsOf(sender));
    next(sender, signalIndex, argv);
}

void QMetaObject::activate(QObject *sender, int signalOffset, int localSignalIndex, void **argv)
{
    QT_CORE(void (*)(QObject *, int, int, void **), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    release(sender);
    release(queuedCallsOf(sender));
    acquire(connectionsOf(sender));
    next(sender, signalOffset, localSignalIndex, argv);
}

// A connection made on one thread and used by a signal emitted on another: QtCore hands the slot (a
// functor and what it captured) over in the sender's connection list, under its own mutex; and frees
// it on any thread (WatchedSlot).
QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot,
                                             Qt::ConnectionType type, const int *types,
                                             const QMetaObject *senderMetaObject)
{
    QT_CORE(QMetaObject::Connection(*)(const QObject *, void **, const QObject *, void **,
                                       QtPrivate::QSlotObjectBase *, Qt::ConnectionType, const int *,
                                       const QMetaObject *),
            "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    auto *watched = slot ? new WatchedSlot(slot) : nullptr;
    release(connectionsOf(sender));
    return next(sender, signal, receiver, slotPtr, watched, type, types, senderMetaObject);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    QT_CORE(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (type == Qt::DirectConnection) {
        release(object);
        return next(object, slot, type, ret);
    }
    // Made before the hand-over is released: the wrapper is part of what the other side reads.
    auto token = std::make_shared<char>(0);
    auto *call = new HandedOverCall(slot, token);
    release(call);
    release(token.get());
    release(object);
    const bool invoked = next(object, call, type, ret);
    if (type == Qt::BlockingQueuedConnection)
        acquire(token.get());
    return invoked;
}

bool QMetaObject::invokeMethod(QObject *object, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    QT_CORE(bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument),
            "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    if (type == Qt::BlockingQueuedConnection && object && object->thread() != QThread::currentThread()) {
        // Run as an invoked function, whose hand-over both ways is seen (the result the slot writes
        // into the caller's return value included); the caller waits the same way.
        bool invoked = false;
        const bool delivered = QMetaObject::invokeMethod(
            object,
            [&] {
                invoked = next(object, member, Qt::DirectConnection, ret, val0, val1, val2, val3, val4, val5, val6,
                               val7, val8, val9);
            },
            Qt::BlockingQueuedConnection);
        return delivered && invoked;
    }
    release(object);
    return next(object, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    QT_CORE(void (*)(QObject *, QEvent *, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    release(receiver);
    next(receiver, event, priority);
}

void QObject::moveToThread(QThread *targetThread)
{
    QT_CORE(void (*)(QObject *, QThread *), "_ZN7QObject12moveToThreadEP7QThread");
    release(this);
    next(this, targetThread);
}

void QObject::deleteLater()
{
    QT_CORE(void (*)(QObject *), "_ZN7QObject11deleteLaterEv");
    release(this);
    next(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_CORE(void (*)(QMutex *), "_ZN6QMutex4lockEv");
    next(this);
    acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_CORE(bool (*)(QMutex *, int), "_ZN6QMutex7tryLockEi");
    return acquiredIf(next(this, timeout), this);
}

void QMutex::unlock() noexcept
{
    QT_CORE(void (*)(QMutex *), "_ZN6QMutex6unlockEv");
    release(this);
    next(this);
}

void QReadWriteLock::lockForRead()
{
    QT_CORE(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock11lockForReadEv");
    next(this);
    acquire(this);
}

bool QReadWriteLock::tryLockForRead()
{
    QT_CORE(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock14tryLockForReadEv");
    return acquiredIf(next(this), this);
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    QT_CORE(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    return acquiredIf(next(this, timeout), this);
}

void QReadWriteLock::lockForWrite()
{
    QT_CORE(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock12lockForWriteEv");
    next(this);
    acquire(this);
}

bool QReadWriteLock::tryLockForWrite()
{
    QT_CORE(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock15tryLockForWriteEv");
    return acquiredIf(next(this), this);
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    QT_CORE(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    return acquiredIf(next(this, timeout), this);
}

void QReadWriteLock::unlock()
{
    QT_CORE(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock6unlockEv");
    release(this);
    next(this);
}

// A semaphore hands over from the thread that releases to the one whose acquire succeeds.
void QSemaphore::acquire(int n)
{
    QT_CORE(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi");
    next(this, n);
    ::acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    QT_CORE(bool (*)(QSemaphore *, int), "_ZN10QSemaphore10tryAcquireEi");
    return acquiredIf(next(this, n), this);
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    QT_CORE(bool (*)(QSemaphore *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    return acquiredIf(next(this, n, timeout), this);
}

void QSemaphore::release(int n)
{
    QT_CORE(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi");
    ::release(this);
    next(this, n);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    QT_CORE(bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitOn(next, this, lockedMutex, deadline);
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    QT_CORE(bool (*)(QWaitCondition *, QMutex *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    return waitOn(next, this, lockedMutex, time);
}

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, QDeadlineTimer deadline)
{
    QT_CORE(bool (*)(QWaitCondition *, QReadWriteLock *, QDeadlineTimer),
            "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    return waitOn(next, this, lockedReadWriteLock, deadline);
}

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, unsigned long time)
{
    QT_CORE(bool (*)(QWaitCondition *, QReadWriteLock *, unsigned long),
            "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    return waitOn(next, this, lockedReadWriteLock, time);
}

void QThread::start(Priority priority)
{
    QT_CORE(void (*)(QThread *, Priority), "_ZN7QThread5startENS_8PriorityE");
    static const char *const released = "fd_tsan_released_when_finished";
    if (!property(released).toBool()) {
        setProperty(released, true);
        // On the thread itself, once its run (or event loop) has ended: what the thread that told it to
        // quit did before is seen by what the thread does last (the deferred deletions of the objects it
        // held), and all of it by whoever waits for the thread.
        connect(
            this, &QThread::finished, this,
            [this] {
                acquire(this);
                g_threadEnd.setLocalData(new ReleasedAtThreadEnd {this});
            },
            Qt::DirectConnection);
    }
    next(this, priority);
}

void QThread::quit()
{
    QT_CORE(void (*)(QThread *), "_ZN7QThread4quitEv");
    release(this);
    next(this);
}

void QThread::exit(int returnCode)
{
    QT_CORE(void (*)(QThread *, int), "_ZN7QThread4exitEi");
    release(this);
    next(this, returnCode);
}

// Seen finished, the thread has released its QThread (a finished worker may then be deleted).
bool QThread::isFinished() const
{
    QT_CORE(bool (*)(const QThread *), "_ZNK7QThread10isFinishedEv");
    return acquiredIf(next(this), this);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    QT_CORE(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    return acquiredIf(next(this, deadline), this);
}

bool QThread::wait(unsigned long time)
{
    QT_CORE(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    return acquiredIf(next(this, time), this);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    QT_CORE(void (*)(QThreadPool *, std::function<void()>, int), "_ZN11QThreadPool5startESt8functionIFvvEEi");
    next(this, handedOver(std::move(functionToRun), this), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    QT_CORE(bool (*)(QThreadPool *, std::function<void()>), "_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    return next(this, handedOver(std::move(functionToRun), this));
}

void QThreadPool::start(QRunnable *runnable, int priority)
{
    QT_CORE(void (*)(QThreadPool *, QRunnable *, int), "_ZN11QThreadPool5startEP9QRunnablei");
    next(this, runnable ? new HandedOverRunnable(runnable, this) : nullptr, priority);
}

bool QThreadPool::tryStart(QRunnable *runnable)
{
    QT_CORE(bool (*)(QThreadPool *, QRunnable *), "_ZN11QThreadPool8tryStartEP9QRunnable");
    if (!runnable)
        return next(this, nullptr);
    auto *wrapper = new HandedOverRunnable(runnable, this);
    if (next(this, wrapper))
        return true;
    wrapper->disown();
    delete wrapper;
    return false;
}

bool QThreadPool::waitForDone(int msecs)
{
    QT_CORE(bool (*)(QThreadPool *, int), "_ZN11QThreadPool11waitForDoneEi");
    return acquiredIf(next(this, msecs), this);
}
