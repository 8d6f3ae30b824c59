#include "quitsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Written once by install, before any handler can run; read by the handlers and the watcher.
int s_pipe[2] = {-1, -1};

void requestQuit(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full pipe already holds a request.
    const ssize_t written = ::write(s_pipe[1], &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}
} // namespace

bool QuitSignals::install()
{
    if (s_pipe[0] >= 0)
        return true;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "QuitSignals: no pipe for SIGTERM and SIGINT:" << std::strerror(errno);
        s_pipe[0] = s_pipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGTERM, SIGINT})
        ::sigaction(signalNumber, &action, nullptr);
    return true;
}

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (s_pipe[0] < 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    int signalNumber = 0;
    while (::read(s_pipe[0], &byte, 1) == 1)
        signalNumber = byte;
    if (signalNumber == 0)
        return;
    // The first one only: the shutdown serves events in loops of its own, which a second signal
    // must not end early.
    m_notifier->setEnabled(false);
    qWarning().noquote() << "QuitSignals: signal" << signalNumber << "(" << ::strsignal(signalNumber)
                         << ") received; the program quits";
    QCoreApplication::exit(0);
}
