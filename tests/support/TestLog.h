#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

// QtTest's message handler is not safe on other threads: for every line it reads the running test
// function's name and data row, which QtTest frees on the main thread as the function ends, and it
// walks the list of QTest::ignoreMessage entries without a lock. A line that a program thread logs
// just as a test function ends then reads freed memory. Every test runs through testlog::exec instead of
// QTest::qExec: lines from other threads are queued and handed to QtTest on the main thread, in
// the order they were logged, whenever its event loop runs, before its next own line, and once more
// when the last test function has run. Fatal lines still go straight through.
namespace testlog {

int exec(QObject *testObject, int argc, char **argv);
int exec(QObject *testObject, const QStringList &arguments);

// Hands the lines other threads have logged so far to QtTest now. QtTest checks a function's
// QTest::ignoreMessage entries as soon as the function returns, before its event loop runs again:
// a function that ignores a line logged on another thread calls this once it knows the line was
// logged. Main thread only.
void deliver();

} // namespace testlog

// QTEST_GUILESS_MAIN through testlog::exec.
#define FD_TEST_GUILESS_MAIN(TestObject)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return testlog::exec(&tc, argc, argv);                                                                         \
    }
