#pragma once

#include "database/StoreRows.h"

#include <QMutex>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class WorkerThread;

// Reads the signed-in user's database off the main thread, for statements whose answer may take
// longer than a window can wait (a search over every contact). Each read opens its own read-only
// connection to the file on the reader's thread and closes it when done: the main thread's
// connection is never touched here, and the write-ahead log lets the two run side by side. What a
// read sees is what was committed when it began.
class StoreReader
{
public:
    struct Rows
    {
        // Whether the statement ran; a failed one delivers no rows.
        bool ok = false;
        QSqlRecord header;
        // header.count() values each.
        StoreRows values;
        // The last part of the answer.
        bool complete = false;
    };
    // Runs on the reader's thread.
    using Deliver = std::function<void(Rows &&)>;

    // The thread is started by the first read.
    explicit StoreReader(const QString &threadName);
    ~StoreReader();

    StoreReader(const StoreReader &) = delete;
    StoreReader &operator=(const StoreReader &) = delete;

    // Queues the statement sql with values bound to its "?" placeholders, on file. deliver gets
    // the first firstPage rows as soon as they are read (fewer, the rows read so far, once the
    // read has run a moment: a sparse answer's first rows do not wait for a page of them), then the
    // rest in parts of a few thousand rows, the last one complete (everything at once when there
    // are no more). wanted is asked
    // before the statement runs and often while it runs, before its first row too: once it says
    // no, the read ends there without delivering more. False when the reader is stopped.
    bool read(const QString &file, const QString &sql, const QVariantList &values, int firstPage,
              std::function<bool()> wanted, Deliver deliver);
    // Frees what a list showed on the reader's thread, so that a list of many thousand rows never
    // makes its thread wait for that: a read that runs frees it between two parts, whose rows then
    // take its memory. At once when the reader is stopped.
    void release(std::shared_ptr<void> rows);
    // Ends the running read where it is, drops the queued ones and joins the thread. Reads never wait for another
    // thread, so this needs no event loop.
    void stop();

private:
    // Frees what release() was handed; on the reader's thread while it runs.
    void freeDropped();

    QString m_threadName;
    QMutex m_mutex;
    std::unique_ptr<WorkerThread> m_worker;
    bool m_stopped = false;
    std::vector<std::shared_ptr<void>> m_dropped;
};
