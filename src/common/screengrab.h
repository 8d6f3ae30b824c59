#pragma once

#include <QPixmap>

#include <functional>

// The one place that takes a picture of the desktop. Tests and benchmarks hand in a picture of
// their own, so that nothing waits on a real display.
class ScreenGrab
{
public:
    using Grabber = std::function<QPixmap()>;

    // The whole primary screen as its root window shows it; null when there is no screen to grab
    // (no display, or a session that does not let programs read the screen).
    static QPixmap primaryScreen();

    // Replaces the desktop grab; an empty function puts the desktop back.
    static void setGrabber(Grabber grabber);
};
