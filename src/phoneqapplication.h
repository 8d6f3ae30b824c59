#pragma once

#include <QApplication>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

class QThread;
class QTimer;
class BackGroundThread;

Q_DECLARE_METATYPE(std::function<void()>)

// The process's application object. Besides being the toolkit's application it moves work between the main
// thread and the shared background thread, and runs the parent watchdog and the user-idle timer.
class PhoneQApplication : public QApplication
{
    Q_OBJECT

public:
    PhoneQApplication(int &argc, char **argv);
    ~PhoneQApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // async: post fn to the main thread and return at once (also on the main thread). Otherwise fn runs inline
    // on the main thread, or, from another thread, the caller waits (processing its own events) until fn ran.
    // The program's own code says which of the two it means through the names below.
    static void runInMainThread(bool async, std::function<void()> fn);
    // Queues fn for the main thread and returns at once, even on the main thread.
    static void postToMainThread(std::function<void()> fn) { runInMainThread(true, std::move(fn)); }
    // Runs fn on the main thread and returns once it ran: inline there, otherwise waited for.
    static void runInMainThreadAndWait(std::function<void()> fn) { runInMainThread(false, std::move(fn)); }
    // Posts fn to "BackgroudThread"; dropped (and logged) while that thread does not exist yet.
    static void runInBackThread(bool unused, std::function<void()> fn);
    static void postToBackThread(std::function<void()> fn) { runInBackThread(false, std::move(fn)); }
    // Creates and starts the background thread on first use and moves obj (which must have no parent) onto it.
    static QThread *moveToBackgroudThread(QObject *obj);
    // Ends the background thread once the work queued before this call has run, and joins it while the
    // main thread keeps serving events (its jobs may wait for the main thread). False when it was still
    // running after limitMsecs. Functions posted once it has closed are dropped.
    static bool stopBackThread(int limitMsecs);
    // True from the moment the background thread takes no more work (set on that thread while it stops).
    static bool backThreadClosed() { return s_backClosed.load(std::memory_order_acquire); }

    // Processes pending events in slices of at most 100 ms until msecs have passed.
    static void drainEvents(int msecs);

    void setFollowParent(bool follow);
    bool followParent() const { return m_followParent; }
    int appIdleTimerInterval() const;

signals:
    void appIdleSignal();

public slots:
    void app_idle();
    void setAppIdleTimer(int minute);
    void runMainThreadSlot(std::function<void()> callback);

private:
    static void restartTimer(QTimer *timer);

    QTimer *m_watchdogTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    int m_parentPid = -1;
    bool m_followParent = false;

    // Read by any thread that posts to the main thread, cleared when the application goes.
    static std::atomic<PhoneQApplication *> s_self;
    static QMutex mutex;
    static QThread *__backgroudThread;
    static std::atomic<bool> s_backClosed;
    static BackGroundThread *backObj;
};

// True when a process with this id, other than the caller, exists.
bool proecessIsRunningByid(int pid);
