#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

// The resident memory of this process as /proc/self/status tells it, sampled while the test's
// event loop runs: how far it rose above where it stood when the watch began.
class MemoryPeak : public QObject
{
public:
    MemoryPeak()
        : m_start(residentKiB())
        , m_peak(m_start)
    {
        connect(&m_timer, &QTimer::timeout, this, &MemoryPeak::sample);
        m_timer.start(5);
    }

    static qint64 residentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

    // MiB above the start, at the highest sample so far.
    qint64 growthMiB()
    {
        sample();
        return (m_peak - m_start) / 1024;
    }

private:
    void sample() { m_peak = qMax(m_peak, residentKiB()); }

    qint64 m_start;
    qint64 m_peak;
    QTimer m_timer;
};
