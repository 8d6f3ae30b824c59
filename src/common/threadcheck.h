#pragma once

#include <QCoreApplication>
#include <QThread>

// Classes that belong to one thread call these at their entry points: a debug build stops at the
// first call from another thread, where the fault is, rather than at a corrupted connection or
// model later on. Release builds check nothing.

// The caller runs on thread (or there is no thread to compare with yet).
inline void assertOnThread(const QThread *thread, const char *who)
{
    Q_ASSERT_X(!thread || QThread::currentThread() == thread, who, "used off the thread it belongs to");
    Q_UNUSED(thread)
    Q_UNUSED(who)
}

// The caller runs on the main thread, or no application object exists yet.
inline void assertMainThread(const char *who)
{
    const QCoreApplication *app = QCoreApplication::instance();
    assertOnThread(app ? app->thread() : nullptr, who);
}
