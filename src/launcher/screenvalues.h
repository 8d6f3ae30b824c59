/*
 * Exposes the metrics to QML as properties with change signals, so a layout bound to them follows
 * every change that goes through a setter. From QML only dp and dpi can be assigned; the other
 * properties have no WRITE accessor, and their setters are plain C++ functions. The retrieve
 * functions and getResourceSize() compute a value without storing it, leaving that to the
 * constructor or a caller.
 */
#pragma once

#include "system.h"

#include <QObject>

// Screen metrics for the application grid's layout, read from the primary screen.
class ScreenValues : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float dp READ dp WRITE setDp NOTIFY dpChanged)
    Q_PROPERTY(int dpi READ dpi WRITE setDpi NOTIFY dpiChanged)
    Q_PROPERTY(float density READ density NOTIFY densityChanged)
    Q_PROPERTY(int statusBarHeight READ statusBarHeight NOTIFY statusBarHeightChanged)
    Q_PROPERTY(int navigationBarHeight READ navigationBarHeight NOTIFY navigationBarHeightChanged)
    Q_PROPERTY(
        int navigationBarHeightLandscape READ navigationBarHeightLandscape NOTIFY navigationBarHeightLandscapeChanged)
    Q_PROPERTY(bool isTablet READ isTablet NOTIFY isTabletChanged)
    Q_PROPERTY(bool navBarVisible READ navBarVisible NOTIFY navBarVisibleChanged)

public:
    explicit ScreenValues(QObject *parent = nullptr);

    float dp() const { return m_dp; }
    int dpi() const { return m_dpi; }
    float density() const { return m_density; }
    int statusBarHeight() const { return m_statusBarHeight; }
    int navigationBarHeight() const { return m_navigationBarHeight; }
    int navigationBarHeightLandscape() const { return m_navigationBarHeightLandscape; }
    bool isTablet() const { return m_isTablet; }
    bool navBarVisible() const { return m_navBarVisible; }

    // Overwrites the scale derived from dpi; the next setDpi() that changes dpi derives it afresh.
    void setDp(float dp);
    void setDpi(int dpi);
    void setDensity(float density);
    void setStatusBarHeight(int height);
    void setNavigationBarHeight(int height);
    void setNavigationBarHeightLandscape(int height);
    void setIsTablet(bool isTablet);
    void setNavBarVisible(bool visible);

    int retrieveDpi() const;
    float retrieveDensity() const;
    bool retrieveIsTablet() const;
    int getResourceSize(const QString &name) const;

    Q_INVOKABLE void updateScreenValues();

signals:
    void dpChanged();
    void dpiChanged();
    // Carries the new value as an argument, unlike the other change signals here, whose handlers
    // read the property back.
    void densityChanged(float density);
    void statusBarHeightChanged();
    void navigationBarHeightChanged();
    void navigationBarHeightLandscapeChanged();
    void isTabletChanged();
    void navBarVisibleChanged();

private:
    // Held by value, so it is built before the constructor body runs and destroyed with this
    // object; it needs no parent, and this header must include the full System definition.
    System m_system;
    float m_dp = 0;
    int m_dpi = 0;
    float m_density = 0;
    int m_statusBarHeight = 0;
    int m_navigationBarHeight = 0;
    int m_navigationBarHeightLandscape = 0;
    bool m_isTablet = false;
    // The constructor does not touch this one, so it stays false until setNavBarVisible(true).
    bool m_navBarVisible = false;
};
