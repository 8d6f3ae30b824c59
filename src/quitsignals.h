#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a session's end, Ctrl+C) ask for the program's orderly quit, the same as its
// own: the event loop ends and main shuts down in order. The handler only writes the signal's
// number to a pipe, all a handler may do on whichever thread the kernel picked; the main thread
// reads it through a socket notifier.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers for the whole process. A handler, not SIG_IGN: programs the client
    // starts get the default actions back at exec. False (and logged) when the pipe cannot be made;
    // the signals then keep their default action.
    static bool install();

    // Watches the pipe on the calling (main) thread. Made just before the event loop runs: a quit
    // asked for earlier waits in the pipe and ends the loop as soon as it runs.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
