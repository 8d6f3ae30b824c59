#pragma once

#include "common/workerthread.h"

#include <atomic>

// Makes the user file ("userFile", the settings of SoftPhoneManager) durable on a thread of its
// own while the program runs. Every reader in the process keeps reading the values from memory as
// they are set (the one settings object and QSettings objects of other code on the same file share
// them); only the write to disk, whose sync can take seconds on a busy disk, leaves the thread that
// set the value. Made by main after the application object and destroyed before it: without one,
// each value is written in place as it is set.
class UserFileWriter
{
public:
    UserFileWriter();
    // Joins the thread, then writes in place what is still unwritten.
    ~UserFileWriter();

    UserFileWriter(const UserFileWriter &) = delete;
    UserFileWriter &operator=(const UserFileWriter &) = delete;

    // Called with the settings lock held: queues a write of the file as it is then, unless one is
    // queued already (that one takes the value too).
    void requestWrite();

private:
    void write();

    WorkerThread m_worker;
    std::atomic<bool> m_queued {false};
};
