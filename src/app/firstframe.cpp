#include "app/firstframe.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Started while the process's static objects are made, before main: the closest the program
// itself gets to its start.
struct StartClock
{
    StartClock() { timer.start(); }
    QElapsedTimer timer;
};
const StartClock s_start;

} // namespace

namespace FirstFrame {

const char *const kEnvironmentKey = "FONEDESK_REPORT_FIRST_FRAME";

qint64 sinceStart()
{
    return s_start.timer.elapsed();
}

void watch(const QList<QObject *> &roots)
{
    QQuickWindow *window = nullptr;
    for (QObject *root : roots)
        if ((window = qobject_cast<QQuickWindow *>(root)))
            break;
    if (!window)
        return;
    const bool toStderr = !qEnvironmentVariableIsEmpty(kEnvironmentKey);
    auto seen = std::make_shared<std::atomic_bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Emitted on the render thread where there is one: written from there, once.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [seen, connection, toStderr] {
            if (seen->exchange(true))
                return;
            const qint64 ms = sinceStart();
            if (toStderr) {
                std::fprintf(stderr, "first frame: %lld ms after the start\n", static_cast<long long>(ms));
                std::fflush(stderr);
            }
            qInfo() << "FirstFrame: the main window showed its first frame" << ms << "ms after the start";
            QObject::disconnect(*connection);
        },
        Qt::DirectConnection);
}

} // namespace FirstFrame
