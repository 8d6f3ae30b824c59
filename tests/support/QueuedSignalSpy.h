#pragma once

#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>

// A QSignalSpy that records on its own (the test's) thread. For a signal emitted on another thread a
// plain spy records on the emitting thread, while the test reads the list: a data race. This one
// hears the signal as a queued connection would, as the pages do.
class QueuedSignalSpy : public QSignalSpy
{
public:
    template<typename Func>
    QueuedSignalSpy(const typename QtPrivate::FunctionPointer<Func>::Object *object, Func signal)
        : QSignalSpy(object, signal)
    {
        requeue(object, QMetaMethod::fromSignal(signal).methodIndex());
    }

    // signal as SIGNAL() writes it.
    QueuedSignalSpy(const QObject *object, const char *signal)
        : QSignalSpy(object, signal)
    {
        requeue(object, object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signal + 1).constData()));
    }

    // QSignalSpy's own connection is direct until requeue() replaces it: an emission on another
    // thread in that moment would record there. It is dropped, as if emitted before the spy was made.
    int qt_metacall(QMetaObject::Call call, int methodId, void **a) override
    {
        if (call == QMetaObject::InvokeMetaMethod && methodId == QObject::staticMetaObject.methodCount()
            && QThread::currentThread() != thread())
            return -1;
        return QSignalSpy::qt_metacall(call, methodId, a);
    }

private:
    void requeue(const QObject *sender, int signalIndex)
    {
        // The spy's own receiving method, as QSignalSpy connects it.
        static const int member = QObject::staticMetaObject.methodCount();
        QMetaObject::disconnect(sender, signalIndex, this, member);
        QMetaObject::connect(sender, signalIndex, this, member, Qt::QueuedConnection, nullptr);
    }
};
