#include "dynamicwindow.h"

#include <QGuiApplication>

DynamicWindow::DynamicWindow(QWindow *parent)
    : QQuickWindow(parent)
{
}

void DynamicWindow::setMyCursor(int direct)
{
    Qt::CursorShape shape;
    switch (direct) {
    case 1:
    case 9:
        shape = Qt::SizeFDiagCursor;
        break;
    case 2:
    case 8:
        shape = Qt::SizeVerCursor;
        break;
    case 3:
    case 7:
        shape = Qt::SizeBDiagCursor;
        break;
    case 4:
    case 6:
        shape = Qt::SizeHorCursor;
        break;
    case 5:
        shape = Qt::SizeAllCursor;
        break;
    default:
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void DynamicWindow::releaseCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
