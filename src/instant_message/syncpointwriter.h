#pragma once

#include "common/workerthread.h"

#include <QMutex>
#include <QPair>
#include <QString>
#include <QVector>

// Writes the history sync point ("message_uuid.ini") on a thread of its own while the program
// runs. Each write waits for the disk's sync, and neither the thread that receives the messages
// (the push library's network thread, which receives nothing else meanwhile) nor the main thread
// may wait with it. Made by main after the application object and destroyed before it: without
// one, each point is written by the thread that moves it.
class SyncPointWriter
{
public:
    SyncPointWriter();
    // Takes the point still waiting for its interval, joins the thread after the write under way,
    // then writes in place what it had not written.
    ~SyncPointWriter();

    SyncPointWriter(const SyncPointWriter &) = delete;
    SyncPointWriter &operator=(const SyncPointWriter &) = delete;

    // Queues the point for its file; a later point of the same file takes the place of one not yet
    // written.
    void requestWrite(const QString &file, const QString &uuid);

    // Writes the point on the calling thread, whole or not at all: a crash during it leaves the
    // previous point.
    static void writeNow(const QString &file, const QString &uuid);

private:
    void writeQueued();

    WorkerThread m_worker;
    QMutex m_lock;
    // (file, uuid), in the order asked.
    QVector<QPair<QString, QString>> m_queued;
};
