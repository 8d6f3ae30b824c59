#pragma once

#include "ServerProcess.h"

#include <QString>

// A private sound server (PulseAudio) with one source that records silence ("null"), reached
// over TCP on 127.0.0.1 without authentication. Its runtime and home folders are its own folder.
// useInThisProcess() points the process's sound clients (the recorder's media service) at it.
class PulseAudioServer : public ServerProcess
{
public:
    PulseAudioServer();

    // "tcp:127.0.0.1:<port>", the client library's server string.
    QString serverString() const;
    // Sets PULSE_SERVER for clients made afterwards in this process.
    void useInThisProcess() const;

protected:
    bool prepareFolder() override;
    bool writeConfig() override { return true; }
    QString program() const override;
    QStringList arguments() const override;
};
