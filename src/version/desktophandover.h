#pragma once

#include <QUrl>

#include <functional>

// The last step of an update: the desktop opens the downloaded file, so that its installer takes
// over, and the program quits to let it replace the running version. Tests stand in for both, so
// that neither happens.
class DesktopHandOver
{
public:
    struct Handler
    {
        // True when the desktop took the file.
        std::function<bool(const QUrl &)> open;
        std::function<void()> quit;
    };

    static bool open(const QUrl &url);
    static void quit();

    // Replaces both steps; an empty handler puts the desktop and the real quit back.
    static void setHandler(Handler handler);
};
