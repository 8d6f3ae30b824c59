#pragma once

#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QSize>
#include <QString>

// A private X server (Xvfb) for the tests whose point is a real window: it picks a free display
// itself and writes the number on its standard output, which is when it serves. No TCP, screen
// size as the test chooses. Stopped by its pid like every ServerProcess.
class XvfbDisplay : public ServerProcess
{
public:
    explicit XvfbDisplay(const QSize &screenSize = QSize(1920, 1080));
    ~XvfbDisplay() override;

    // ":<number>", empty until the server serves.
    QString display() const;
    QSize screenSize() const { return m_screenSize; }

    // The display the test's main started, if any.
    static XvfbDisplay *current();

protected:
    bool writeConfig() override { return true; }
    QString program() const override;
    QStringList arguments() const override;
    bool isReady() const override;

private:
    const QSize m_screenSize;
};

// FD_TEST_MAIN (TestEnvironment.h) on a private X server of the given size: the server runs before
// the application object exists, which then takes the xcb platform and the server's DISPLAY.
#define FD_TEST_MAIN_XVFB(TestObject, width, height)                                                                   \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment fdTestEnvironment;                                                                             \
        XvfbDisplay fdDisplay(QSize(width, height));                                                                   \
        if (!fdDisplay.start())                                                                                        \
            return 1;                                                                                                  \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                             \
        qputenv("DISPLAY", fdDisplay.display().toLocal8Bit());                                                         \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int fdResult = testlog::exec(&tc, argc, argv);                                                           \
        fdEndAsTheProgramDoes(app);                                                                                    \
        return fdResult;                                                                                               \
    }
