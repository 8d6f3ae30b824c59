#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QPushButton;

// The screen-cut overlay: a full-screen window over a still grab of the primary screen, in which
// the user drags, moves and resizes a selection and confirms it (the selected part of the grab is
// saved as a JPEG file) or cancels. Mode 3 only frames a given rectangle with a hint.
class ScreenShotPart : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int cutType READ getCutType WRITE setCutType)
    Q_PROPERTY(int saveFileFlag READ getSaveFileFlag WRITE setSaveFileFlag)

public:
    explicit ScreenShotPart(QWidget *parent = nullptr);
    ~ScreenShotPart() override;

    Q_INVOKABLE int getCutType() const { return m_cutType; }
    Q_INVOKABLE void setCutType(int newCutType) { m_cutType = newCutType; }
    Q_INVOKABLE int getSaveFileFlag() const { return m_saveFileFlag ? 1 : 0; }
    Q_INVOKABLE void setSaveFileFlag(int newFlag) { m_saveFileFlag = newFlag != 0; }

    // The cursor from the picture at `path`, or the built-in one when it is empty.
    void initCutCursor(const QString &path);
    // The cursor of the screen-cut windows: the picture at `path`, or the built-in one when the
    // path is empty; its hot spot is the arrow's tip.
    static QCursor cutCursor(const QString &path = QString());

signals:
    void cutComfirmed(QRect selectArea, QString cutFilePath);
    void cutExited();

public slots:
    void comfirmCut(bool);
    void exitCut(bool);
    bool getMouseWindowData(bool freshArea);
    int getMouseWindowWidth();
    int getMouseWindowHeight();
    QString getMouseWindowName();
    QString getCutFilePath() { return m_cutFilePath; }
    QRect getSelectArea() { return m_selectArea; }
    void importPreStatus(int x, int y, int width, int height, bool selected);
    void paintWindow();
    void paintWindowRec(int left, int right, int top, int bottom, int width, int height);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum State {
        Idle = -1,
        Selected = 0,
        Selecting = 1,
        Moving = 2,
        Resizing = 3,
    };
    enum Handle {
        NoHandle = -1,
        TopEdge = 0,
        BottomEdge = 1,
        LeftEdge = 2,
        RightEdge = 3,
        TopLeft = 4,
        TopRight = 5,
        BottomLeft = 6,
        BottomRight = 7,
    };

    void hover(const QPoint &pos);
    void moveSelection(const QPoint &pos);
    void resizeSelection(const QPoint &pos);
    void leaveFullScreen();
    QString saveSelection();

    int m_state = Idle;
    int m_handle = NoHandle;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    int m_cutType = 2;
    bool m_saveFileFlag = true;
    int m_border = 2;
    QPixmap m_screenGrab;
    QPixmap m_working;
    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    int m_lastX = 0;
    int m_lastY = 0;
    QString m_cutFilePath;
    QRect m_selectArea;
};
