#pragma once

#include <QQuickWindow>

// A window whose resize handles (drawn by the screen-cut page) show the matching cursor.
class DynamicWindow : public QQuickWindow
{
    Q_OBJECT

public:
    explicit DynamicWindow(QWindow *parent = nullptr);

    // direct: 1 to 9, the handle's place in a 3x3 grid read row by row (5 is the centre).
    Q_INVOKABLE void setMyCursor(int direct);
    Q_INVOKABLE void releaseCursor();

    // The resize cursor of a handle; false for a value that is no handle.
    static bool resizeCursorShape(int direct, Qt::CursorShape *shape);
};
