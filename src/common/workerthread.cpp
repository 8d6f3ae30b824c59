/*
 * Runs posted functions and adopted objects on one owned QThread and ends that thread in a fixed
 * order. Posted functions travel as events to m_context, an object living on the thread. Clearing
 * that pointer under m_mutex marks the worker as stopped, so a post or an adoption either gets in
 * before the stop or is refused. The two stops share that step and differ in how the caller then
 * waits.
 */
#include "common/workerthread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QObject>

WorkerThread::WorkerThread(const QString &name)
{
    m_thread.setObjectName(name);
    // Made without a parent, because Qt does not move an object that has one to another thread.
    m_context = new QObject();
    m_context->moveToThread(&m_thread);
    // Emitted on the thread as its loop ends; the deferred deletion runs before the thread exits.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

WorkerThread::~WorkerThread()
{
    stop();
}

bool WorkerThread::post(std::function<void()> fn)
{
    QMutexLocker locker(&m_mutex);
    if (!m_context) {
        qWarning() << "WorkerThread" << m_thread.objectName() << "is stopped; function dropped";
        return false;
    }
    // Still under the lock, so beginStop cannot clear m_context between the check and the posting.
    return QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void WorkerThread::adopt(QObject *obj)
{
    Q_ASSERT_X(obj && !obj->parent(), "WorkerThread::adopt", "only an object without a parent can move");
    {
        QMutexLocker locker(&m_mutex);
        if (m_context) {
            obj->moveToThread(&m_thread);
            QObject::connect(&m_thread, &QThread::finished, obj, &QObject::deleteLater);
            return;
        }
    }
    // The thread has ended: the object never leaves its caller's thread and goes at once.
    qWarning() << "WorkerThread" << m_thread.objectName() << "is stopped; adopted object deleted";
    delete obj;
}

bool WorkerThread::beginStop()
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_context)
            return false;
        // Only the pointer goes here; the object itself is deleted on the thread when its loop
        // ends.
        m_context = nullptr;
    }
    Q_ASSERT_X(!isCurrentThread(), "WorkerThread::stop", "a thread cannot join itself");
    // A long function may look for this and end early.
    m_thread.requestInterruption();
    m_thread.quit();
    return true;
}

void WorkerThread::stop()
{
    if (beginStop())
        m_thread.wait();
}

void WorkerThread::stopServingEvents(ServedEvents served)
{
    if (beginStop())
        waitServingEvents(
            QStringLiteral("WorkerThread ") + m_thread.objectName(), [this](int msecs) { return m_thread.wait(msecs); },
            -1, served);
}

bool waitServingEvents(const QString &what, const std::function<bool(int msecs)> &finished, int limitMsecs,
                       ServedEvents served)
{
    QElapsedTimer waited;
    waited.start();
    bool reported = false;
    // Each round waits up to 5 ms for the work and then serves events, so a function the work
    // waits for gets its turn. A limit of 0 still asks finished once before giving up.
    while (!finished(5)) {
        if (limitMsecs >= 0 && waited.elapsed() >= limitMsecs)
            return false;
        if (served == ServedEvents::All)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        else
            QCoreApplication::sendPostedEvents();
        if (!reported && waited.elapsed() > 5000) {
            qWarning().noquote() << what << "still waits for its running work";
            reported = true;
        }
    }
    return true;
}

bool WorkerThread::isCurrentThread() const
{
    return QThread::currentThread() == &m_thread;
}
