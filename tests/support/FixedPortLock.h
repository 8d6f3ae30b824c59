#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// A test that needs a fixed, well-known port of the machine (a server the program only knows by its
// well-known port), or needs nothing to listen there, holds this machine-wide lock for the time:
// test runs of other build trees wait rather than answer each other's program, or answer where the
// test waits for silence.
class FixedPortLock
{
public:
    explicit FixedPortLock(quint16 port)
    {
        const QByteArray path = "/tmp/fonedesk2-port-" + QByteArray::number(port) + ".lock";
        m_fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FixedPortLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FixedPortLock(const FixedPortLock &) = delete;
    FixedPortLock &operator=(const FixedPortLock &) = delete;

private:
    int m_fd = -1;
};
