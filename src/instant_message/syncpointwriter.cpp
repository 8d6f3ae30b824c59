/*
 * Queues sync points and writes them to disk on a worker thread. requestWrite puts a (file, uuid)
 * pair into m_queued under m_lock, and one posted job runs writeQueued, which takes the whole
 * queue and passes its pairs to writeNow with the lock released. The destructor calls writeQueued
 * once more, on its own thread, for what is left.
 */
#include "instant_message/syncpointwriter.h"

#include "instant_message/abstractimsdk.h"

#include <QDebug>
#include <QSaveFile>

SyncPointWriter::SyncPointWriter()
    : m_worker(QStringLiteral("syncPointWriter"))
{
    AbstractImSDK::setSyncPointWriter(this);
}

SyncPointWriter::~SyncPointWriter()
{
    AbstractImSDK::setSyncPointWriter(nullptr);
    // Stopped before the last writeQueued, so that the worker and this thread cannot write the
    // same file at once.
    m_worker.stop();
    writeQueued();
}

void SyncPointWriter::requestWrite(const QString &file, const QString &uuid)
{
    QMutexLocker locker(&m_lock);
    // Compared with the last entry alone: requests for files A, B, A stay three entries, and the
    // later A is written last.
    if (!m_queued.isEmpty() && m_queued.last().first == file) {
        m_queued.last().second = uuid;
        return;
    }
    m_queued.append(qMakePair(file, uuid));
    // One write queued at a time: it takes whatever is asked before it runs. Dropped by a stop, its
    // points are written by the destructor.
    if (m_queued.size() == 1)
        m_worker.post([this] { writeQueued(); });
}

void SyncPointWriter::writeQueued()
{
    QVector<QPair<QString, QString>> points;
    {
        QMutexLocker locker(&m_lock);
        // The swap keeps the lock for a moment instead of for the disk writes, and leaves m_queued
        // empty so that the next request posts a new job.
        points.swap(m_queued);
    }
    for (const auto &point : qAsConst(points))
        writeNow(point.first, point.second);
}

void SyncPointWriter::writeNow(const QString &file, const QString &uuid)
{
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly)) {
        qWarning() << "message_uuid.ini not written:" << saved.errorString();
        return;
    }
    saved.write(uuid.toLocal8Bit());
    // A failed write also makes commit return false and leaves the old file in place, so the
    // result of write needs no test of its own.
    if (!saved.commit())
        qWarning() << "message_uuid.ini not written:" << saved.errorString();
}
