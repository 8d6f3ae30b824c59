#include "LogCapture.h"

#include <QMutex>
#include <QtGlobal>

#include <algorithm>

namespace {
QMutex s_mutex;
QStringList s_lines;
QtMessageHandler s_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(text);
    }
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
    QMutexLocker lock(&s_mutex);
    return int(std::count_if(s_lines.cbegin(), s_lines.cend(),
                             [&part](const QString &line) { return line.contains(part); }));
}
