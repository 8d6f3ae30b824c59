/*
 * Shows resize and move cursors by pushing them onto Qt's application-wide override stack, so each
 * cursor set needs one release to pop it.
 */
#include "dynamicwindow.h"

#include <QGuiApplication>

DynamicWindow::DynamicWindow(QWindow *parent)
    : QQuickWindow(parent)
{
}

bool DynamicWindow::resizeCursorShape(int direct, Qt::CursorShape *shape)
{
    // Directions number a 3x3 grid row by row, so opposite cells, such as 1 and 9, share a cursor.
    switch (direct) {
    case 1:
    case 9:
        *shape = Qt::SizeFDiagCursor;
        return true;
    case 2:
    case 8:
        *shape = Qt::SizeVerCursor;
        return true;
    case 3:
    case 7:
        *shape = Qt::SizeBDiagCursor;
        return true;
    case 4:
    case 6:
        *shape = Qt::SizeHorCursor;
        return true;
    case 5:
        *shape = Qt::SizeAllCursor;
        return true;
    default:
        return false;
    }
}

void DynamicWindow::setMyCursor(int direct)
{
    Qt::CursorShape shape;
    if (resizeCursorShape(direct, &shape))
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

void DynamicWindow::releaseCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
