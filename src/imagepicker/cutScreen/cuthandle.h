/*
 * Defines the exchange between the drawing window and its QML page: the page sets the screen size
 * and the select type, and the window answers with signals for the rectangle, its completion or a
 * cancel. The screen size must be set before a drag, since it caps the reported size and starts at
 * 0.
 */
#pragma once

#include <QQuickWindow>

// A full-screen QML window that follows a rectangle drawn with the mouse and reports it to its
// page, which draws the rectangle itself.
class CutHandle : public QQuickWindow
{
    Q_OBJECT
    Q_PROPERTY(int screenWidth READ screenWidth WRITE setScreenWidth NOTIFY screenWidthChangedSignal)
    Q_PROPERTY(int screenHeight READ screenHeight WRITE setScreenHeight NOTIFY screenHeightChangedSignal)

public:
    explicit CutHandle(QQuickWindow *parent = nullptr);

    int screenWidth() const { return m_screenWidth; }
    void setScreenWidth(int width);
    int screenHeight() const { return m_screenHeight; }
    void setScreenHeight(int height);

signals:
    void rectChangedSignal(int rwidth, int rheight, int rx, int ry);
    void rectSelectedSignal();
    void rectCancelSignal();
    void screenWidthChangedSignal();
    void screenHeightChangedSignal();

public slots:
    int getSelectType() { return m_selectType; }
    void setSelectType(int selectType) { m_selectType = selectType; }
    void importPreStatus(int x, int y, int width, int height, bool selected);
    int getWindowWidth() { return -1; }
    int getWindowHeight() { return -1; }
    QString getWindowName() { return QString(); }
    void getMouseWindow() { }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reportClamped(int width, int height, int x, int y);

    int m_screenWidth = 0;
    int m_screenHeight = 0;
    // With 0 a drag is not reported; with other values it is.
    int m_selectType = 2;
    bool m_pressed = false;
    // While true, mouse moves report nothing; only importPreStatus can clear it.
    bool m_selected = false;
    int m_pressX = 0;
    int m_pressY = 0;
};
