#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

// Every log line of the test process, from any thread, for the steps that show only in the log.
// Critical lines are kept with "CRIT " in front. Header only.
namespace logcapture {

// A standard mutex: ThreadSanitizer sees its hand-over between the threads that log. It and the
// lines are never destroyed: a library thread may still log while the process exits.
inline std::mutex &mutex()
{
    static std::mutex *const m = new std::mutex;
    return *m;
}

inline QStringList &lines()
{
    static QStringList *const l = new QStringList;
    return *l;
}

inline QtMessageHandler &previous()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().append(type == QtCriticalMsg ? QStringLiteral("CRIT ") + text : text);
    }
    previous()(type, context, text);
}

inline void install()
{
    previous() = qInstallMessageHandler(handle);
}

inline void uninstall()
{
    qInstallMessageHandler(previous());
}

// How many lines so far contain part.
inline int count(const QString &part)
{
    std::lock_guard<std::mutex> lock(mutex());
    return int(std::count_if(lines().cbegin(), lines().cend(),
                             [&part](const QString &line) { return line.contains(part); }));
}

// The warnings of bindings in the named pages, as the log has them: a value read from a property
// without a change signal, or a binding loop.
inline QStringList bindingWarnings(const QStringList &pages)
{
    std::lock_guard<std::mutex> lock(mutex());
    QStringList found;
    for (const QString &line : lines()) {
        if (!line.contains(QLatin1String("non-NOTIFYable")) && !line.contains(QLatin1String("Binding loop")))
            continue;
        for (const QString &page : pages)
            if (line.contains(page))
                found << line;
    }
    return found;
}

} // namespace logcapture
