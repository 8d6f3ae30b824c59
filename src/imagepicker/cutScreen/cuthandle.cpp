/*
 * Turns left-button drags and keys into rectangle signals for a QML page. A press stores the start
 * corner, moves with the button down report the rectangle between that corner and the pointer, and
 * the release fixes the selection, after which moves report nothing until importPreStatus clears
 * m_selected. A right-button release or Escape asks the page to cancel.
 */
#include "cuthandle.h"

#include "screenshotpart.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

CutHandle::CutHandle(QQuickWindow *parent)
    : QQuickWindow(parent)
{
    setCursor(ScreenShotPart::cutCursor());
    // Without a window manager (a bare X server) nothing would grow the window to the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    showFullScreen();
}

void CutHandle::setScreenWidth(int width)
{
    m_screenWidth = width;
    emit screenWidthChangedSignal();
}

void CutHandle::setScreenHeight(int height)
{
    m_screenHeight = height;
    emit screenHeightChangedSignal();
}

void CutHandle::importPreStatus(int x, int y, int width, int height, bool selected)
{
    m_pressed = false;
    m_selected = selected;
    m_pressX = x;
    m_pressY = y;
    // The signal takes the size before the position, unlike this slot's parameters. It goes out
    // before rectSelectedSignal, so the page knows the area when it is told of the selection.
    emit rectChangedSignal(width, height, x, y);
    if (selected)
        emit rectSelectedSignal();
    qDebug() << "status was imported!";
}

void CutHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        const QPoint pos = event->localPos().toPoint();
        m_pressX = pos.x();
        m_pressY = pos.y();
    }
    QQuickWindow::mousePressEvent(event);
}

void CutHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selected) {
        QQuickWindow::mouseMoveEvent(event);
        return;
    }
    if (m_selectType == 0) {
        getMouseWindow();
    } else if (m_pressed) {
        const QPoint pos = event->localPos().toPoint();
        const int w = std::abs(m_pressX - pos.x());
        const int h = std::abs(m_pressY - pos.y());
        // A flat drag, such as 40 by 0, is not reported, so the page keeps its last rectangle.
        if (w != 0 && h != 0)
            reportClamped(w, h, std::min(pos.x(), m_pressX), std::min(pos.y(), m_pressY));
    } else if (m_selectType != 1) {
        getMouseWindow();
    }
}

void CutHandle::reportClamped(int width, int height, int x, int y)
{
    if (x < 0) {
        // The part left of the screen is cut off: x -10 with width 50 becomes x 0 with width 40.
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    emit rectChangedSignal(std::min(width, m_screenWidth), std::min(height, m_screenHeight), x, y);
}

void CutHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        m_selected = true;
        emit rectSelectedSignal();
    } else if (event->button() == Qt::RightButton) {
        emit rectCancelSignal();
    }
    QQuickWindow::mouseReleaseEvent(event);
}

void CutHandle::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit rectCancelSignal();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}
