#include "common/workerthread.h"

#include <QDebug>
#include <QMutexLocker>
#include <QObject>

WorkerThread::WorkerThread(const QString &name)
{
    m_thread.setObjectName(name);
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

void WorkerThread::stop()
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_context)
            return;
        m_context = nullptr;
    }
    Q_ASSERT_X(!isCurrentThread(), "WorkerThread::stop", "a thread cannot join itself");
    m_thread.quit();
    m_thread.wait();
}

bool WorkerThread::isCurrentThread() const
{
    return QThread::currentThread() == &m_thread;
}
