/*
 * Blocks until the mutex, which must not be null, is free.
 */
#include "applocker.h"

#include <QMutex>

AppLocker::AppLocker(QMutex *mutex)
    : m_mutex(mutex)
{
    m_mutex->lock();
}

AppLocker::~AppLocker()
{
    m_mutex->unlock();
}
