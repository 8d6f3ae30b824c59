/*
 * Opens a URL and quits the program through a replaceable pair of functions kept in one static,
 * each falling back on its own to Qt while it is unset.
 */
#include "version/desktophandover.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace {
DesktopHandOver::Handler &handler()
{
    static DesktopHandOver::Handler h;
    return h;
}
} // namespace

bool DesktopHandOver::open(const QUrl &url)
{
    if (handler().open)
        return handler().open(url);
    return QDesktopServices::openUrl(url);
}

void DesktopHandOver::quit()
{
    if (handler().quit)
        handler().quit();
    else
        QCoreApplication::quit();
}

void DesktopHandOver::setHandler(Handler h)
{
    handler() = std::move(h);
}
