// The leak check at exit, proved (address builds only; CTest expects the report, see CMakeLists.txt).
// A window with an OpenGL context on the test's X server loads the machine's GL driver, which keeps
// one-time allocations of its own and is closed again as the application object goes: those are
// not reported. A block this test leaks is, and the report names this file.
#include "XvfbDisplay.h"

#include <QOpenGLContext>
#include <QWindow>
#include <QtTest>

#include <cstring>

namespace {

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
    void ownLeakReportedBesideAGlDriver()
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
        leakOneBlock();
    }
};

FD_TEST_MAIN_XVFB(TestLeakSelfCheck, 640, 480)

#include "tst_leakselfcheck.moc"
