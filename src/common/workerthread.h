#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>

class QObject;

// What a waiting thread serves: all its events, or only the functions other threads posted to it
// (their waited hops). A wait inside the teardown of a window takes the second: a window-system
// event served there could reach the window that is being destroyed.
enum class ServedEvents { All, PostedOnly };

// The way the program starts a thread of its own: a named QThread with an event loop, owned by
// one object and quit and joined when that object stops it or is destroyed. No work of it outlives
// its owner, and so none outlives main. Work reaches it as posted functions or through objects
// moved onto it with adopt(), whose queued signals and slots then run there.
class WorkerThread
{
public:
    // Starts the thread at once; name is what debuggers and the thread map show.
    explicit WorkerThread(const QString &name);
    ~WorkerThread();

    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Queues fn for the thread; functions run one at a time, in posting order. False, and fn
    // dropped, once stop() has begun.
    bool post(std::function<void()> fn);
    // Moves obj, which must have no parent, onto the thread; it is deleted there when the thread
    // ends. Called from the thread obj lives on.
    void adopt(QObject *obj);
    // Lets the function that is running finish (it may end early: the thread's interruption is
    // requested), drops what is still queued, deletes the adopted objects on the thread and joins
    // it. Safe to call again; never from the thread itself.
    void stop();
    // stop() for a worker whose functions may wait for the calling thread (a database statement or
    // another main-thread step): that thread keeps serving its events until the running function
    // has ended, as JobPool::stop does. A plain wait would hang, since that function waits for it.
    void stopServingEvents(ServedEvents served = ServedEvents::All);

    bool isCurrentThread() const;
    QThread *thread() { return &m_thread; }

private:
    // Common part of the two stops: false when the worker was stopped already.
    bool beginStop();

    QThread m_thread;
    mutable QMutex m_mutex;
    // Lives on the thread and receives the posted functions; null once stopping began.
    QObject *m_context = nullptr;
};

// Serves the calling thread's events until finished(msecs), which waits at most msecs for what the
// caller waits for, answers true, or limitMsecs (if not negative) have passed; warns once when
// that takes more than 5 s. For waits on threads whose work may need the caller's thread to go on.
// True when finished.
bool waitServingEvents(const QString &what, const std::function<bool(int msecs)> &finished, int limitMsecs = -1,
                       ServedEvents served = ServedEvents::All);
