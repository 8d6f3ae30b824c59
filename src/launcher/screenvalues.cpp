/*
 * Fills the screen metrics once, at construction, from the primary screen's physical dots per
 * inch, and lets setters change them later. Each setter stores and signals only a value that
 * differs from the current one, which keeps property bindings from looping. The resolution feeds
 * the scale factor, so setting dpi also sets dp, but setting dp leaves dpi alone.
 */
#include "screenvalues.h"

#include "common/threadcheck.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
qreal primaryPhysicalDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the result is 0, which makes dpi, density and dp all 0 at
    // construction.
    return screen ? screen->physicalDotsPerInch() : 0;
}
} // namespace

ScreenValues::ScreenValues(QObject *parent)
    : QObject(parent)
{
    assertMainThread("ScreenValues");
    m_dpi = retrieveDpi();
    m_density = retrieveDensity();
    // Must follow the dpi line, since it divides the stored value: 96 dpi gives 0.6 and 160 gives
    // 1. The members are written directly here, so no change signal is sent during construction.
    m_dp = m_dpi / 160.0f;
    m_statusBarHeight = getResourceSize(QStringLiteral("status_bar_height"));
    m_navigationBarHeight = getResourceSize(QStringLiteral("navigation_bar_height"));
    m_navigationBarHeightLandscape = getResourceSize(QStringLiteral("navigation_bar_height_landscape"));
    updateScreenValues();
    m_isTablet = retrieveIsTablet();
}

void ScreenValues::setDp(float dp)
{
    if (dp == m_dp)
        return;
    m_dp = dp;
    emit dpChanged();
}

void ScreenValues::setDpi(int dpi)
{
    if (dpi == m_dpi)
        return;
    m_dpi = dpi;
    emit dpiChanged();
    // Runs after dpiChanged, so a directly connected handler of that signal still reads the
    // previous dp; dpChanged follows if the quotient differs. Going from 160 to 320 moves dp from
    // 1 to 2.
    setDp(dpi / 160.0f);
}

void ScreenValues::setDensity(float density)
{
    if (density == m_density)
        return;
    m_density = density;
    emit densityChanged(density);
}

void ScreenValues::setStatusBarHeight(int height)
{
    if (height == m_statusBarHeight)
        return;
    m_statusBarHeight = height;
    emit statusBarHeightChanged();
}

void ScreenValues::setNavigationBarHeight(int height)
{
    if (height == m_navigationBarHeight)
        return;
    m_navigationBarHeight = height;
    emit navigationBarHeightChanged();
}

void ScreenValues::setNavigationBarHeightLandscape(int height)
{
    if (height == m_navigationBarHeightLandscape)
        return;
    m_navigationBarHeightLandscape = height;
    emit navigationBarHeightLandscapeChanged();
}

void ScreenValues::setIsTablet(bool isTablet)
{
    if (isTablet == m_isTablet)
        return;
    m_isTablet = isTablet;
    emit isTabletChanged();
}

void ScreenValues::setNavBarVisible(bool visible)
{
    if (visible == m_navBarVisible)
        return;
    m_navBarVisible = visible;
    emit navBarVisibleChanged();
}

int ScreenValues::retrieveDpi() const
{
    // The cast drops the fraction, so 96.9 becomes 96; retrieveDensity() keeps it.
    return static_cast<int>(primaryPhysicalDpi());
}

float ScreenValues::retrieveDensity() const
{
    return static_cast<float>(primaryPhysicalDpi());
}

bool ScreenValues::retrieveIsTablet() const
{
    return false;
}

int ScreenValues::getResourceSize(const QString &) const
{
    // Any name yields 0, so the constructor leaves the three bar heights at 0.
    return 0;
}

void ScreenValues::updateScreenValues() { }
