/*
 * Starts the program under test and talks to its web server with plain blocking calls. The program
 * announces its port as a line of JSON on standard output, and that port is what the fetch
 * functions take. Each fetch opens its own connection and reads until the server closes it.
 */
#include "webprogram.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include <unistd.h>

namespace bench {

int startWebProgram(QProcess &program, const QString &path)
{
    program.setProgram(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt Quick has no OpenGL context on the offscreen platform: without this the program aborts
    // once its window renders.
    if (!environment.contains(QStringLiteral("QT_QUICK_BACKEND")))
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // The web engine refuses to start as root inside its sandbox, and the program with it.
    if (::geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start();
    if (!program.waitForStarted(10000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    // Output arrives in arbitrary pieces, so an unfinished line stays here until its newline
    // comes.
    QByteArray pending;
    while (clock.elapsed() < 60000) {
        program.waitForReadyRead(1000);
        pending += program.readAllStandardOutput();
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QJsonObject report = QJsonDocument::fromJson(pending.left(newline).trimmed()).object();
            pending.remove(0, newline + 1);
            // A line that is not a JSON object parses to an empty one, whose pid reads as 0, and
            // is passed over while the program runs. Matching the pid ties the report to the
            // process started here.
            if (report.value(QStringLiteral("pid")).toInt() == program.processId())
                return report.value(QStringLiteral("port")).toInt();
        }
        // Looked at after the lines, so output already read is used before an exit ends the wait
        // early.
        if (program.state() == QProcess::NotRunning)
            return 0;
    }
    return 0;
}

QByteArray fetchAnswer(int port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    // "Connection: close" makes the server's close mark the end, so no length has to be parsed.
    // The loop also ends after 5 s of silence, and what has arrived by then is returned.
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    return received;
}

QByteArray fetchBody(int port, const QByteArray &path)
{
    const QByteArray received = fetchAnswer(port, path);
    // For "HTTP/1.1 200 OK\r\n\r\n{}" the blank line is found at 15, so the body starts at 19 and
    // is "{}".
    const int end = received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received.mid(end + 4);
}

} // namespace bench
