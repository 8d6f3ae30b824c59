// The running program's local web command API under wrk (64 keep-alive connections): "/WebIsOnline"
// and "/call_state_info", each beside lighttpd serving a file of the same reply's bytes on loopback
// in the same run.
//
//   bench_webapi [seconds per run, default 10]

#include "benchhome.h"
#include "lighttpdserver.h"
#include "wrkrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <cstdio>

#include <unistd.h>

namespace {

// The body of one GET, or empty.
QByteArray fetch(int port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    const int end = received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received.mid(end + 4);
}

// Starts the program and reads its web server's port from the report line on its output.
int startProgram(QProcess &program)
{
    program.setProgram(QStringLiteral(FD_PROGRAM));
    // The web engine refuses to start as root inside its sandbox, and the program with it.
    if (::geteuid() == 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
    }
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start();
    if (!program.waitForStarted(10000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    while (clock.elapsed() < 60000) {
        program.waitForReadyRead(1000);
        pending += program.readAllStandardOutput();
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QJsonObject report = QJsonDocument::fromJson(pending.left(newline).trimmed()).object();
            pending.remove(0, newline + 1);
            if (report.value(QStringLiteral("pid")).toInt() == program.processId())
                return report.value(QStringLiteral("port")).toInt();
        }
        if (program.state() == QProcess::NotRunning)
            return 0;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("webapi"));
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk is not installed\n");
        return 1;
    }

    QProcess program;
    const int port = startProgram(program);
    if (!port) {
        std::fprintf(stderr, "the program reported no web server port\n");
        program.kill();
        return 1;
    }
    const QByteArray online = fetch(port, "/WebIsOnline");
    const QByteArray state = fetch(port, "/call_state_info");
    const QString root = home.path() + QStringLiteral("/www");
    QDir().mkpath(root);
    for (const auto &file : {qMakePair(QStringLiteral("/online.json"), online), qMakePair(QStringLiteral("/state.json"), state)}) {
        QFile out(root + file.first);
        if (file.second.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size()) {
            std::fprintf(stderr, "no reply to measure\n");
            program.kill();
            return 1;
        }
    }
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
    program.waitForFinished(10000);
    return onlineOk && stateOk ? 0 : 1;
}
