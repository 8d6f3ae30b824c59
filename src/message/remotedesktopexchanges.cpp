/*
 * Keeps open requests, held credentials and two counters behind one mutex. An entry made by sent()
 * is removed by take() or expire(), whichever comes first, so an answer and its timeout cannot
 * both act on one request. Outdated entries are swept when sent() or keepCredentials() adds
 * another, so take() and takeCredentials() still test the deadline themselves.
 */
#include "message/remotedesktopexchanges.h"

#include <QMutexLocker>

QString RemoteDesktopExchanges::bareId(const QString &address)
{
    return address.section(QLatin1Char('@'), 0, 0);
}

// The caller already holds m_lock; locking it again here would deadlock, as QMutex is not
// recursive by default.
void RemoteDesktopExchanges::dropExpired()
{
    for (auto it = m_open.begin(); it != m_open.end();)
        it = it->deadline.hasExpired() ? m_open.erase(it) : std::next(it);
    for (auto it = m_kept.begin(); it != m_kept.end();)
        it = it->deadline.hasExpired() ? m_kept.erase(it) : std::next(it);
}

quint64 RemoteDesktopExchanges::sent(const QString &peer, Kind kind, quint64 projector, int windowMs)
{
    QMutexLocker lock(&m_lock);
    dropExpired();
    const quint64 serial = ++m_serial;
    m_open.insert({bareId(peer), kind}, {QDeadlineTimer(windowMs), serial, projector});
    return serial;
}

RemoteDesktopExchanges::Answer RemoteDesktopExchanges::take(const QString &peer, Kind kind, quint64 *projector)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_open.find({bareId(peer), kind});
    if (it == m_open.end())
        return NotOpen;
    const Open open = *it;
    // Erased before the deadline test, so a late answer closes the request too and a repeated one
    // gets NotOpen.
    m_open.erase(it);
    if (open.deadline.hasExpired())
        return Late;
    if (projector)
        *projector = open.projector;
    return Taken;
}

bool RemoteDesktopExchanges::expire(const QString &peer, Kind kind, quint64 serial, quint64 *projector)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_open.find({bareId(peer), kind});
    // If request 5 was replaced by 6, the expiry of 5 stops here and leaves 6 open.
    if (it == m_open.end() || it->serial != serial)
        return false;
    if (projector)
        *projector = it->projector;
    m_open.erase(it);
    return true;
}

quint64 RemoteDesktopExchanges::projectorStarted()
{
    QMutexLocker lock(&m_lock);
    return ++m_projectorRun;
}

bool RemoteDesktopExchanges::isLastProjector(quint64 run) const
{
    QMutexLocker lock(&m_lock);
    // Runs count from 1, so 0 means no run and must not match the counter before the first start.
    return run != 0 && run == m_projectorRun;
}

void RemoteDesktopExchanges::keepCredentials(const QString &peer, const QJsonValue &password, int windowMs)
{
    QMutexLocker lock(&m_lock);
    dropExpired();
    m_kept.insert(bareId(peer), {QDeadlineTimer(windowMs), password});
}

bool RemoteDesktopExchanges::takeCredentials(const QString &peer, QJsonValue *password)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_kept.find(bareId(peer));
    if (it == m_kept.end())
        return false;
    const Kept kept = *it;
    m_kept.erase(it);
    if (kept.deadline.hasExpired())
        return false;
    *password = kept.password;
    return true;
}
