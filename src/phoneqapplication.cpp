#include "phoneqapplication.h"

#include "backgroundthread.h"
#include "common/logclass.h"
#include "loginflag.h"
#include "processipc.h"
#include "common/workerthread.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

std::atomic<PhoneQApplication *> PhoneQApplication::s_self {nullptr};
QMutex PhoneQApplication::mutex;
QThread *PhoneQApplication::__backgroudThread = nullptr;
std::atomic<bool> PhoneQApplication::s_backClosed {false};
BackGroundThread *PhoneQApplication::backObj = nullptr;

namespace {
constexpr int kWatchdogMsecs = 5000;
constexpr int kDefaultIdleMsecs = 600000;
constexpr int kExitLogFlushMsecs = 2000;

// What a worker waiting in runInMainThread shares with the function posted for it.
// Standard primitives, not Qt's: ThreadSanitizer sees their hand-over (Qt's own are not instrumented).
struct MainThreadWait
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop *loop = nullptr;
};

// Posts call to receiver's thread as a functor, not as a queued argument: the function is then built
// by the posting thread before the hand-over, which the ThreadSanitizer build can see, rather than
// copied by QtCore after it.
template<typename Call> bool postFunction(QObject *receiver, Call call)
{
    return QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}
} // namespace

PhoneQApplication::PhoneQApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    m_watchdogTimer = new QTimer(this);
    m_watchdogTimer->setInterval(kWatchdogMsecs);
    connect(m_watchdogTimer, &QTimer::timeout, this, &PhoneQApplication::app_idle);
    m_watchdogTimer->start();

    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kDefaultIdleMsecs);
    connect(m_idleTimer, &QTimer::timeout, this, &PhoneQApplication::appIdleSignal);
    m_idleTimer->start();

    m_followParent = false;
    m_parentPid = static_cast<int>(::getppid());

    static const int functionType = qRegisterMetaType<std::function<void()>>("std::function<void()>");
    Q_UNUSED(functionType)
    s_self = this;
}

PhoneQApplication::~PhoneQApplication()
{
    LoginFlag().setAppOff();
    qDebug() << " destory...";
    // Events are no longer delivered once the toolkit's application is gone: write the queued lines now.
    LogClass::flush(kExitLogFlushMsecs);
    s_self = nullptr;
    // Before the toolkit's application goes, while the timers can still be unregistered.
    delete m_idleTimer;
    delete m_watchdogTimer;
}

void PhoneQApplication::restartTimer(QTimer *timer)
{
    timer->stop();
    timer->start();
}

bool PhoneQApplication::notify(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseTrackingChange:
        restartTimer(m_watchdogTimer);
        break;
    case QEvent::MouseMove:
    case QEvent::KeyPress:
        restartTimer(m_watchdogTimer);
        restartTimer(m_idleTimer);
        break;
    case QEvent::Wheel:
        restartTimer(m_idleTimer);
        break;
    default:
        break;
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::runtime_error &e) {
        qDebug() << "honeQApplication::notify  std::runtime_error in thread : " << QThread::currentThreadId();
        qDebug() << e.what();
    } catch (const std::exception &e) {
        qDebug() << "PhoneQApplication::notify exception:" << e.what();
    }
    return true;
}

void PhoneQApplication::runInMainThread(bool async, std::function<void()> fn)
{
    PhoneQApplication *app = s_self;
    if (async) {
        if (!app) {
            qWarning() << "runInMainThread: no application object, function dropped";
            return;
        }
        postFunction(app, [app, fn = std::move(fn)] { app->runMainThreadSlot(fn); });
        return;
    }
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (fn)
            fn();
        return;
    }

    auto wait = std::make_shared<MainThreadWait>();
    QEventLoop loop;
    wait->loop = &loop;
    std::function<void()> wrapper = [wait, fn]() {
        qDebug() << "runInMainThread async";
        if (fn)
            fn();
        std::lock_guard<std::mutex> locker(wait->mutex);
        wait->done = true;
        // Queued, so the caller's loop ends even when it has not started yet.
        if (wait->loop)
            QMetaObject::invokeMethod(wait->loop, "quit", Qt::QueuedConnection);
        wait->finished.notify_all();
    };
    const bool posted = app && postFunction(app, [app, wrapper] { app->runMainThreadSlot(wrapper); });
    qDebug() << "runInMainThread async invokeMethod:" << posted;
    if (!posted) {
        // Nothing will ever run the function: waiting would block this thread for good.
        qWarning() << "runInMainThread: could not post to the main thread, function dropped";
        return;
    }
    loop.exec();
    {
        std::unique_lock<std::mutex> locker(wait->mutex);
        // The loop also ends when this thread is told to quit; the function must still have run first.
        wait->finished.wait(locker, [&wait] { return wait->done; });
        wait->loop = nullptr;
    }
    qDebug() << "runMainThreadSlot:loop end";
}

void PhoneQApplication::runInBackThread(bool unused, std::function<void()> fn)
{
    Q_UNUSED(unused)
    if (backThreadClosed()) {
        qWarning() << "runInBackThread: the background thread has ended, function dropped";
        return;
    }
    bool posted = false;
    {
        QMutexLocker locker(&mutex);
        BackGroundThread *back = backObj;
        posted = back && postFunction(back, [back, fn = std::move(fn)] { back->runBackThreadSlot(fn); });
    }
    // Logged outside the lock: the first log line itself creates the background thread under it.
    qDebug() << "runInBackThread   invokeMethod:" << posted;
}

QThread *PhoneQApplication::moveToBackgroudThread(QObject *obj)
{
    QMutexLocker locker(&mutex);
    if (!__backgroudThread) {
        __backgroudThread = new QThread();
        __backgroudThread->setObjectName(QStringLiteral("BackgroudThread"));
        backObj = new BackGroundThread();
        backObj->moveToThread(__backgroudThread);
        __backgroudThread->start(QThread::InheritPriority);
    }
    if (obj)
        obj->moveToThread(__backgroudThread);
    return __backgroudThread;
}

bool PhoneQApplication::stopBackThread(int limitMsecs)
{
    QThread *thread = nullptr;
    {
        QMutexLocker locker(&mutex);
        thread = __backgroudThread;
    }
    if (!thread)
        return true;
    // Runs behind what is queued. Once closed, nothing more is queued there (the log writer writes in
    // place), so what was queued in the meantime is delivered before the loop ends, and no line is lost.
    postToBackThread([] {
        s_backClosed.store(true, std::memory_order_release);
        QCoreApplication::sendPostedEvents();
        QThread::currentThread()->quit();
    });
    const bool ended = waitServingEvents(QStringLiteral("BackgroudThread"),
                                         [thread](int msecs) { return thread->wait(msecs); }, limitMsecs);
    if (!ended)
        qWarning() << "BackgroudThread did not end within" << limitMsecs << "ms; left running";
    return ended;
}

void PhoneQApplication::drainEvents(int msecs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the wait below at least every 100 ms, so the drain never sleeps past its end.
    QTimer slice;
    slice.start(100);
    while (elapsed.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void PhoneQApplication::setFollowParent(bool follow)
{
    m_followParent = follow;
}

int PhoneQApplication::appIdleTimerInterval() const
{
    return m_idleTimer->interval();
}

void PhoneQApplication::app_idle()
{
    qDebug() << "IDLE TIME OUT.......";
    restartTimer(m_watchdogTimer);
    if (!m_followParent)
        return;
    int parent = ProcessIpc::getParentPid();
    if (parent < 1)
        parent = m_parentPid;
    if (parent < 1)
        return;
    if (!proecessIsRunningByid(parent)) {
        qDebug() << "Exiting because parent process is  died...";
        QCoreApplication::exit(0);
    }
}

void PhoneQApplication::setAppIdleTimer(int minute)
{
    m_idleTimer->stop();
    if (minute > 0)
        m_idleTimer->setInterval(minute * 60000);
    m_idleTimer->start();
}

void PhoneQApplication::runMainThreadSlot(std::function<void()> callback)
{
    qDebug() << "runMainThreadSlot:";
    if (callback)
        callback();
}

bool proecessIsRunningByid(int pid)
{
    const QString ownPid = QString::number(::getpid());
    const QString wanted = QString::number(pid);
    if (pid <= 0 || wanted == ownPid)
        return false;
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // Only entries of the listing count: thread ids are reachable in /proc but are not listed.
    if (!entries.contains(wanted))
        return false;
    QFile stat(QStringLiteral("%1/%2/stat").arg(QStringLiteral("/proc"), wanted));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QStringList fields = QString::fromLocal8Bit(stat.readAll()).split(QLatin1Char(' '));
    qDebug() << "process for:" << fields.value(1) << "found;id=" << wanted << "parent id=" << fields.value(3) << " "
             << ::getppid();
    return true;
}
