#pragma once

// What the benchmarks that run the program's own code share: a private home folder on the disk
// being measured, quiet logging, the signed-in user's database created as at sign-in, and a wait
// that leaves the main thread asleep between its events.

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

// The median of runs timings of f, in milliseconds.
template<typename F> double medianMs(int runs, F &&f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Warnings and worse go to stderr; the program's debug lines would swamp the figures.
void installQuietLog();

// Serves the calling thread's events until `done` holds, asleep while none come, so that its busy
// time is the work it was given. `done` is looked at after every event and at least every 10 ms,
// so it may be set by another thread.
void serveUntil(const std::function<bool()> &done);

// What a step costs a window: start runs on the calling (main) thread, which then serves its events
// until done holds. longestMs is the longest it went without serving them (a 1 ms timer's longest
// gap, start itself included); doneMs the time until done held.
struct Hold
{
    double longestMs;
    double doneMs;
};
Hold holdUntil(const std::function<void()> &start, const std::function<bool()> &done);

// The offscreen platform when neither a platform nor a display is given, so that a benchmark that
// makes an application object runs headless as well as on a desktop. Call before that object.
void offscreenUnlessDisplayed();

// A fresh folder "<base>/<name>-XXXXXX", removed at exit, with HOME and the XDG data and config
// folders pointed into it, the offscreen platform unless one is set and Qt Quick's software
// renderer unless a backend is set. Make it before the application object, which reads these on
// construction.
class BenchHome
{
public:
    BenchHome(const QString &base, const QString &name);

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

    // After the application object: `own` signs in with the application server on a closed
    // loopback port, and its database is created and upgraded with the program's schema.
    // Returns the database file.
    static QString openUserDatabase(const QString &own);

private:
    QTemporaryDir dir_;
};

} // namespace bench
