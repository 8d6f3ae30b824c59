#include "common/logclass.h"

#include "loginflag.h"
#include "phoneqapplication.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {
LogClass *_ins = nullptr;
std::once_flag s_createOnce;
std::atomic<bool> s_firstMessage {true};
// The writer's file is appended to by its own thread and, once that thread has ended, by the thread
// that logs.
std::mutex s_writeMutex;

constexpr qint64 kMiB = 1048576;
constexpr qint64 kRotateAboveMiB = 10;

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("CRIT");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    }
    return QString();
}

QString sourceBaseName(const char *file)
{
    if (!file)
        return QString();
    return QFileInfo(QString::fromUtf8(file)).baseName();
}
} // namespace

LogClass::LogClass()
{
    qDebug() << "QThread::currentThreadId()" << QThread::currentThreadId();
    m_thread = PhoneQApplication::moveToBackgroudThread(this);
    connect(this, &LogClass::addLogSig, this, &LogClass::addLogSlot, Qt::QueuedConnection);
}

LogClass *LogClass::instance()
{
    std::call_once(s_createOnce, [] { _ins = new LogClass(); });
    return _ins;
}

QString LogClass::getLogPath()
{
    return QStringLiteral("%1").arg(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QString LogClass::getCurrentLogPath()
{
    return getLogPath() + QStringLiteral("/log/") + QString::number(LoginFlag::getLogNumber());
}

QString LogClass::getLastLogPath()
{
    return getLogPath() + QStringLiteral("/log/") + QString::number(LoginFlag::getLastLogNumber());
}

void LogClass::stderrOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("Both point size and pixel size set. Using pixel size."))
        return;

    // Built by concatenation: a message or file name holding "%1" must come out as written.
    const QString line = QLatin1Char('[')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("][")
        + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16).rightJustified(4)
        + QStringLiteral("][") + sourceBaseName(context.file).rightJustified(15) + QLatin1Char(':')
        + QString::number(context.line).rightJustified(4) + QLatin1Char(']') + levelName(type) + QLatin1Char(':')
        + message;

    if (s_firstMessage.exchange(false)) {
        const QString oldLog = getCurrentLogPath() + QStringLiteral("/log.txt");
        if (QFile::exists(oldLog))
            QFile::remove(oldLog);
    }
    LogClass *writer = instance();
    writer->addLogFun(line);
    // The toolkit ends the process right after a fatal message: give the writer a moment to keep the line.
    if (type == QtFatalMsg && QThread::currentThread() != writer->m_thread)
        flush(1000);
}

void LogClass::addLogFun(const QString &log)
{
    // At exit the background thread is joined; the lines logged after that are written in place.
    if (PhoneQApplication::backThreadClosed()) {
        addLogSlot(log);
        return;
    }
    emit addLogSig(log);
}

void LogClass::addLogSlot(const QString &log)
{
    std::lock_guard<std::mutex> locker(s_writeMutex);
    const QString logFolder = getLogPath() + QStringLiteral("/log/");
    if (!QDir(logFolder).exists())
        QDir().mkdir(logFolder);
    const QString runFolder = getCurrentLogPath();
    if (!QDir(runFolder).exists())
        QDir().mkdir(runFolder);

    QFile file(runFolder + QStringLiteral("/log.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(log.toUtf8());
    file.write("\n", 1);
    file.flush();
    const qint64 size = file.size();
    file.close();
    if (size / kMiB > kRotateAboveMiB) {
        const QString backup = QStringLiteral("%1/%2").arg(getLogPath(), QStringLiteral("log_back.txt"));
        if (QFile::exists(backup))
            QFile::remove(backup);
        file.rename(backup);
    }
}

bool LogClass::flush(int timeoutMsecs)
{
    if (!_ins || PhoneQApplication::backThreadClosed())
        return true;
    // Lines and posted functions reach the background thread through one queue, in order.
    auto written = std::make_shared<QSemaphore>();
    PhoneQApplication::postToBackThread([written] { written->release(); });
    return written->tryAcquire(1, timeoutMsecs);
}
