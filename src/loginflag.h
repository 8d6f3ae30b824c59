#pragma once

#include <QObject>

// The run-state file "appEndStatus.ini": whether the previous run ended properly, and which of the five log
// run folders this run writes to (chosen once per process, by the first construction).
class LoginFlag : public QObject
{
    Q_OBJECT

public:
    LoginFlag();

    static LoginFlag *instance();
    // A fresh shared object, so that its one-shot flag is set again; the log number stays.
    static void reinstantiate();

    static int getLogNumber();
    static int getLastLogNumber();

    void setAppOn(bool checkLast);
    void setAppOff();
    Q_INVOKABLE bool isLastEndProperly();

    // Set while the IM adapter has not yet handled a room-list refresh in this session.
    bool roomRefreshPending = true;

private:
    static void logStatus(const char *prefix);
};
