#pragma once

#include <QObject>
#include <QString>

class QThread;

// The process's message handler and the writer that appends its lines, on the shared background thread, to
// "log.txt" of this run's log folder.
class LogClass : public QObject
{
    Q_OBJECT

public:
    static LogClass *instance();

    static void stderrOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static QString getLogPath();
    static QString getCurrentLogPath();
    static QString getLastLogPath();

    // Waits, at most timeoutMsecs, until the lines queued so far are written; false on timeout.
    static bool flush(int timeoutMsecs);

    void addLogFun(const QString &log);
    void addLogSlot(const QString &log);

signals:
    void addLogSig(const QString &log);

private:
    LogClass();

    QThread *m_thread = nullptr;
};
