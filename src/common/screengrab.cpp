/*
 * Supplies the picture of the desktop from a replaceable function when one is set, and from Qt's
 * primary screen otherwise.
 */
#include "screengrab.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
ScreenGrab::Grabber &grabber()
{
    static ScreenGrab::Grabber g;
    return g;
}
} // namespace

QPixmap ScreenGrab::primaryScreen()
{
    if (grabber())
        return grabber()();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPixmap();
    return screen->grabWindow(0);
}

void ScreenGrab::setGrabber(Grabber g)
{
    grabber() = std::move(g);
}
