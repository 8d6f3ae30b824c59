// The running program's local web command API under wrk (64 keep-alive connections): "/WebIsOnline"
// and "/call_state_info", each beside lighttpd serving a file of the same reply's bytes on loopback
// in the same run.
//
//   bench_webapi [seconds per run, default 10]

#include "benchhome.h"
#include "lighttpdserver.h"
#include "webprogram.h"
#include "wrkrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Made first for two reasons: the application object and the started program both take over
    // its environment, and, being destroyed last, its folder outlives the processes that use it.
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("webapi"));
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk is not installed\n");
        return 1;
    }

    QProcess program;
    const int port = bench::startWebProgram(program, QStringLiteral(FD_PROGRAM));
    // Port 0 covers a program that did not start, ended early or sent no report in time; kill()
    // ends one that is still running.
    if (!port) {
        std::fprintf(stderr, "the program reported no web server port\n");
        program.kill();
        return 1;
    }
    // Each reply is taken once, before any load, and becomes the file lighttpd serves. Both
    // servers then send bodies of equal size, as long as the program's reply does not change
    // during the run.
    const QByteArray online = bench::fetchBody(port, "/WebIsOnline");
    const QByteArray state = bench::fetchBody(port, "/call_state_info");
    const QString root = home.path() + QStringLiteral("/www");
    QDir().mkpath(root);
    for (const auto &file : {qMakePair(QStringLiteral("/online.json"), online), qMakePair(QStringLiteral("/state.json"), state)}) {
        QFile out(root + file.first);
        // An empty reply would leave nothing to compare, and a short write would give lighttpd a
        // smaller body. The file is closed at the end of each pass, before lighttpd starts.
        if (file.second.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size()) {
            std::fprintf(stderr, "no reply to measure\n");
            program.kill();
            return 1;
        }
    }
    // Its destructor stops the server on an early return, before the folder with its configuration
    // and documents is removed.
    bench::LighttpdServer lighttpd;
    if (!lighttpd.start(root, home.path())) {
        program.kill();
        return 1;
    }

    const QString ours = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString theirs = QStringLiteral("http://127.0.0.1:%1").arg(lighttpd.port());
    std::printf("wrk, 4 threads, 64 keep-alive connections, %d s per run; replies of %d and %d bytes\n", seconds,
                int(online.size()), int(state.size()));
    const bool onlineOk = bench::compareUnderWrk("/WebIsOnline", "program", ours + QStringLiteral("/WebIsOnline"),
                                               "lighttpd", theirs + QStringLiteral("/online.json"), seconds);
    const bool stateOk = bench::compareUnderWrk("/call_state_info", "program", ours + QStringLiteral("/call_state_info"),
                                              "lighttpd", theirs + QStringLiteral("/state.json"), seconds);

    lighttpd.stop();
    // The program ignores SIGTERM once its web server runs.
    program.kill();
    // Waits until the killed process is gone, so that it no longer uses the home folder when that
    // is removed.
    program.waitForFinished(10000);
    // The exit code tells only whether all four wrk runs gave figures, not which server was
    // faster.
    return onlineOk && stateOk ? 0 : 1;
}
