/*
 * Runs lighttpd as a child process for the length of a benchmark. Starting finds the program,
 * picks a port, writes the configuration, forks, and then tries the port until a connection
 * succeeds. The child's pid links starting and stopping: it is positive only while there is a
 * child to end and reap.
 */
#include "lighttpdserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {

LighttpdServer::~LighttpdServer()
{
    stop();
}

bool LighttpdServer::start(const QString &documentRoot, const QString &configFolder)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("lighttpd"));
    // An ordinary user's PATH often lacks /usr/sbin, hence the second search.
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty()) {
        std::fprintf(stderr, "lighttpd is not installed\n");
        return false;
    }
    {
        // Listening without a port number lets the system choose a free one. The probe closes at
        // the end of this block, before lighttpd has to bind the same port.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        port_ = probe.serverPort();
    }
    const QString config = configFolder + QStringLiteral("/lighttpd.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("server.document-root = \"%1\"\n"
                              "server.bind = \"127.0.0.1\"\n"
                              "server.port = %2\n"
                              "server.errorlog = \"%3/lighttpd.log\"\n"
                              "server.max-keep-alive-requests = 100000\n"
                              "mimetype.assign = (\".json\" => \"application/json\",\n"
                              "  \".bin\" => \"application/octet-stream\", \".js\" => \"application/javascript\")\n")
                   .arg(documentRoot)
                   .arg(port_)
                   .arg(configFolder)
                   .toUtf8());
    file.close();

    // Converted before the fork, so the child has nothing to allocate before execl.
    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray configBytes = config.toLocal8Bit();
    pid_ = fork();
    if (pid_ == 0) {
        execl(programBytes.constData(), programBytes.constData(), "-D", "-f", configBytes.constData(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and the stdio buffers
        // copied from the parent.
        _exit(127);
    }
    if (pid_ < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(200))
            return true;
        // A refused connection returns at once, so without this pause the loop would spin until
        // the server listens.
        QThread::msleep(50);
    }
    std::fprintf(stderr, "lighttpd did not come up on port %d\n", port_);
    stop();
    return false;
}

void LighttpdServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the exit and reaps the child, so no zombie stays behind. Resetting the pid then
    // makes a second stop(), such as the destructor's, do nothing.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace bench
