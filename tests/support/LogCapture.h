#pragma once

#include <QString>
#include <QStringList>

// Keeps every log line of the process, whatever thread writes it, for the steps of a test that show
// only in the log. The lines still go on to the handler that was installed before.
class LogCapture
{
public:
    static void install();
    static void uninstall();
    // How many lines so far contain part.
    static int count(const QString &part);
};
