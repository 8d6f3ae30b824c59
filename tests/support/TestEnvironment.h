#pragma once

#include "TestLog.h"

#include <QApplication>
#include <QString>
#include <QTest>

// A private HOME with its own XDG data, config, cache and runtime folders, set in the process
// environment before the application object exists, so that no test reads or writes the real
// home. The folder is removed when the object goes away.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    QString home() const { return m_home; }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME
    QString cacheHome() const;  // $XDG_CACHE_HOME

    static TestEnvironment *current();

private:
    QString m_home;
};

// The program's event loop ends with aboutToQuit, which stops its services and joins their threads
// before main returns. A test's functions never end that loop, so the signal is sent once they have
// run, while the test's objects still exist: work the services still hold queued is dropped as in the
// program, rather than run while main unwinds.
inline void fdEndAsTheProgramDoes(QCoreApplication &app)
{
    QMetaObject::invokeMethod(&app, "aboutToQuit", Qt::DirectConnection);
}

// Like QTEST_MAIN, but with the private home in place before QApplication is created, and run through
// testlog::exec (TestLog.h), as every test is.
#define FD_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment fdTestEnvironment;                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int fdResult = testlog::exec(&tc, argc, argv);                                                           \
        fdEndAsTheProgramDoes(app);                                                                                    \
        return fdResult;                                                                                               \
    }

// Like FD_TEST_MAIN, with the program's own application class (for example PhoneQApplication).
#define FD_TEST_MAIN_WITH_APP(AppClass, TestObject)                                                                   \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment fdTestEnvironment;                                                                             \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int fdResult = testlog::exec(&tc, argc, argv);                                                           \
        fdEndAsTheProgramDoes(app);                                                                                    \
        return fdResult;                                                                                               \
    }

// Like FD_TEST_MAIN_WITH_APP, for tests that show web views: web-view support is prepared before
// the application object, as the program does. The test links Qt5::WebView and includes <QtWebView>.
#define FD_TEST_MAIN_WEBVIEW(AppClass, TestObject)                                                                     \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TestEnvironment fdTestEnvironment;                                                                             \
        QtWebView::initialize();                                                                                       \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int fdResult = testlog::exec(&tc, argc, argv);                                                           \
        fdEndAsTheProgramDoes(app);                                                                                    \
        return fdResult;                                                                                               \
    }
