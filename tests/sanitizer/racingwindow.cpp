// Stands in for the program in tst_tsanroadcheck: it races once, on purpose, before it shows a
// window the size of the program's, then waits to be killed as a road kills the program.
#include <QApplication>
#include <QWidget>

#include <thread>

namespace {
int unguardedCount = 0;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::thread other([] { ++unguardedCount; });
    ++unguardedCount;
    other.join();
    QWidget window;
    window.resize(800, 500);
    window.show();
    return app.exec();
}
