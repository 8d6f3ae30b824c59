/*
 * Describes to the base class a PulseAudio daemon that serves over TCP, and gives clients its
 * address. Both the daemon's listen arguments and serverString() are built from host() and port(),
 * so the two agree.
 */
#include "PulseAudioServer.h"

#include <QDir>

PulseAudioServer::PulseAudioServer()
    : ServerProcess(QStringLiteral("PulseAudioServer"))
{
}

QString PulseAudioServer::serverString() const
{
    return QStringLiteral("tcp:%1:%2").arg(host()).arg(port());
}

void PulseAudioServer::useInThisProcess() const
{
    qputenv("PULSE_SERVER", serverString().toLocal8Bit());
}

bool PulseAudioServer::prepareFolder()
{
    // arguments() names this folder as the runtime folder; mkpath also succeeds when it already
    // exists.
    return QDir(folder()).mkpath(QStringLiteral("runtime"));
}

// Through env, which runs the daemon in its own place (same pid), with its own folders.
QString PulseAudioServer::program() const
{
    return QStringLiteral(FD_ENV_BIN);
}

QStringList PulseAudioServer::arguments() const
{
    // env takes the leading NAME=value words as variables and runs the first word without an
    // equals sign, so the assignments must stay ahead of the daemon's path.
    return {QStringLiteral("HOME=") + folder(),
            QStringLiteral("XDG_RUNTIME_DIR=") + filePath(QStringLiteral("runtime")),
            QStringLiteral("PULSE_RUNTIME_PATH=") + filePath(QStringLiteral("runtime")),
            QStringLiteral(FD_PULSEAUDIO_BIN),
            QStringLiteral("-n"), // no default script: only the modules below
            QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disallow-module-loading"),
            QStringLiteral("--log-target=stderr"),
            QStringLiteral("--load=module-native-protocol-tcp port=%1 listen=%2 auth-anonymous=1").arg(port()).arg(host()),
            QStringLiteral("--load=module-null-source source_name=null")};
}
