#pragma once

#include <QList>

class QObject;

// When the main window first shows a frame: one log line, and with FONEDESK_REPORT_FIRST_FRAME set
// in the environment also one line on standard error, which the start-up benchmark waits for.
namespace FirstFrame {

extern const char *const kEnvironmentKey;

// Watches the first window among the loaded page's root objects; nothing without a window.
void watch(const QList<QObject *> &roots);

// Milliseconds since the process's static objects were made (about when it started).
qint64 sinceStart();

} // namespace FirstFrame
