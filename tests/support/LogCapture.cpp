/*
 * Puts a handler in front of Qt's current one that stores each message's text under a mutex and
 * then passes it on; count() searches the stored lines.
 */
#include "LogCapture.h"

#include <mutex>
#include <QtGlobal>

#include <algorithm>

namespace {
std::mutex s_mutex; // standard, so that ThreadSanitizer sees the hand-over
QStringList s_lines;
QtMessageHandler s_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.append(text);
    }
    // Called after the lock is released, so a handler that logs again does not deadlock on the
    // mutex.
    if (s_previous)
        s_previous(type, context, text);
}
} // namespace

void LogCapture::install()
{
    s_previous = qInstallMessageHandler(capture);
}

void LogCapture::uninstall()
{
    qInstallMessageHandler(s_previous);
}

int LogCapture::count(const QString &part)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return int(std::count_if(s_lines.cbegin(), s_lines.cend(),
                             [&part](const QString &line) { return line.contains(part); }));
}
