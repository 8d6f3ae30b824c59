#pragma once

#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// Debian's headless Chromium shell (chromium-headless-shell) loading one page, for tests that need
// what a real browser sends: Origin on fetches and WebSockets, Sec-Fetch-Site on subresources and
// navigations, the Host of a rebound name. Its port is its DevTools port, used only to know that
// it runs; the page reports what it saw by requests of its own (to a FakeHttpServer, say).
//
// The names in resolvedNames() resolve to 127.0.0.1 inside the browser, so that a test can serve
// pages of several "sites" from loopback. Root runs it with --no-sandbox. Browser tests run in a
// network namespace of their own with only loopback up (enterLoopbackOnlyNetwork in the test's
// main), so the browser reaches nothing outside, whatever a page asks for.
class HeadlessBrowser : public ServerProcess
{
public:
    explicit HeadlessBrowser(const QUrl &page);

    static QStringList resolvedNames() { return {QStringLiteral("allowed.test"), QStringLiteral("foreign.test")}; }
    // Empty when the browser is installed; otherwise why not.
    static QString missing();

    // Moves the calling process into a new network namespace and brings its loopback up. Call at
    // the top of main, before any thread exists (TestEnvironment, the application object). False
    // with the reason when the process may not (no CAP_SYS_ADMIN): the tests then skip.
    static bool enterLoopbackOnlyNetwork(QString *why);

protected:
    bool prepareFolder() override;
    bool writeConfig() override { return true; }
    QString program() const override;
    QStringList arguments() const override;

private:
    const QUrl m_page;
};

// FD_TEST_MAIN_WITH_APP in a loopback-only network namespace; when it cannot be entered, the reason
// is in loopbackOnlyNetworkRefusal() and the tests should skip.
QString loopbackOnlyNetworkRefusal();
void setLoopbackOnlyNetworkRefusal(const QString &why);

// Entered from a static initialiser of the test program, before main makes any thread.
#define FD_TEST_MAIN_LOOPBACK_ONLY(AppClass, TestObject)                                                              \
    static const bool fdLoopbackOnly = [] {                                                                           \
        QString why;                                                                                                   \
        if (!HeadlessBrowser::enterLoopbackOnlyNetwork(&why))                                                          \
            setLoopbackOnlyNetworkRefusal(why);                                                                        \
        return true;                                                                                                   \
    }();                                                                                                               \
    FD_TEST_MAIN_WITH_APP(AppClass, TestObject)
