// The leak check at exit, proved (address builds only; CTest expects the report, see CMakeLists.txt).
// A window with an OpenGL context on the test's X server loads the machine's GL driver, which may
// keep one-time allocations of its own and is closed again as the application object goes. So is a
// library this test brings, placed outside the build tree as a machine's library is, which holds one
// block for as long as it is mapped: on any machine, its block is reported unless the library stays
// loaded. Neither is reported. A block this test leaks is, and the report names this file.
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QWindow>
#include <QtTest>

#include <dlfcn.h>

#include <cstring>

namespace {

void *g_library = nullptr;

void closeLibrary()
{
    dlclose(g_library);
    g_library = nullptr;
}

// Out of line, so that no frame still running at exit holds the address.
Q_NEVER_INLINE void leakOneBlock()
{
    auto *block = new char[4096];
    std::memset(block, 1, 4096);
}

} // namespace

class TestLeakSelfCheck : public QObject
{
    Q_OBJECT

private slots:
    void ownLeakReportedBesideUnloadedLibraries()
    {
        QWindow window;
        window.setSurfaceType(QSurface::OpenGLSurface);
        window.resize(64, 64);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QOpenGLContext context;
        QVERIFY(context.create());
        QVERIFY(context.makeCurrent(&window));
        context.doneCurrent();

        const QString place = TestEnvironment::current()->home() + QStringLiteral("/lib");
        QVERIFY(QDir().mkpath(place));
        const QString library = place + QStringLiteral("/libheldblock.so");
        QVERIFY(QFile::copy(QStringLiteral(FD_UNLOADED_MODULE), library));
        g_library = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(g_library, dlerror());
        auto heldBlock = reinterpret_cast<const void *(*)()>(dlsym(g_library, "fdHeldBlock"));
        QVERIFY(heldBlock && heldBlock());
        // Closed with the application object, after the test functions, as a platform plug-in is.
        qAddPostRoutine(closeLibrary);

        leakOneBlock();
    }
};

FD_TEST_MAIN_XVFB(TestLeakSelfCheck, 640, 480)

#include "tst_leakselfcheck.moc"
