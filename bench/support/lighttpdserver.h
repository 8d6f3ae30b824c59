#pragma once

#include <QString>

#include <sys/types.h>

namespace bench {

// lighttpd in the foreground (-D) serving one folder on a free port of 127.0.0.1, as the reference
// web server of a benchmark. Stopped by its pid.
class LighttpdServer
{
public:
    LighttpdServer() = default;
    ~LighttpdServer();
    LighttpdServer(const LighttpdServer &) = delete;
    LighttpdServer &operator=(const LighttpdServer &) = delete;

    // Writes its configuration into configFolder and returns once the port accepts; false (with the
    // reason on stderr) when lighttpd is missing or does not come up.
    bool start(const QString &documentRoot, const QString &configFolder);
    void stop();
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace bench
