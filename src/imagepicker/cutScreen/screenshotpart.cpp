/*
 * Lets the user mark a part of a full-screen picture of the primary screen and reports that area,
 * saved as a JPEG if asked. m_screenGrab stays untouched while paintWindow builds m_working from
 * it, and paintEvent shows that copy. Mouse events lead m_state from Idle through Selecting to
 * Selected, then into Moving or Resizing and back; they change the corner points first, and
 * paintWindow derives m_selectArea from them. comfirmCut and exitCut end the cut by sending their
 * signal and then leaving full screen.
 */
#include "screenshotpart.h"

#include "common/screengrab.h"
#include "imagepicker/picturefile.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace {
const QColor kBlue(0x53, 0xbf, 0xfe);
const char kCursorPicture[] = ":/images/cutscreen/cut_cursor.png";
constexpr int kHotSpotX = 15;
constexpr int kHotSpotY = 23;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 32;

const char kButtonStyle[] = "QPushButton{color:#fafafa;font-size:12px;border-radius:0px;border:1px solid #53bffe;"
                            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #53bffe,stop:1 #53bffe);}"
                            "QPushButton:pressed{color:#ffffff;font-size:12px;border-radius:0px;border-color:#53bffe;"
                            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #53bffe,stop:1 #53bffe);}"
                            "QPushButton:hover{color:#ffffff;font-size:12px;border-radius:0px;border-color:#53bffe;"
                            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #53bffe,stop:1 #53bffe);}";

// A rectangle given by its inclusive corners.
QRect corners(int left, int top, int right, int bottom)
{
    // Both ends count, so 10 to 19 is 10 pixels wide, and a right end one below the left gives an
    // empty rectangle.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
// White text of 12 pixels centred in a dim box.
void drawLabel(QPainter &painter, const QRect &box, const QString &text)
{
    painter.setPen(QColor(0, 0, 0, 100));
    painter.setBrush(QColor(0, 0, 0, 100));
    painter.drawRect(box);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}
} // namespace

ScreenShotPart::ScreenShotPart(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves with no button down would not arrive, and hover could not choose a
    // handle before the press.
    setMouseTracking(true);
    // Grabbed before the window is shown, so the overlay itself is not in the picture.
    m_screenGrab = ScreenGrab::primaryScreen();
    m_working = m_screenGrab;

    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::MaximizeUsingFullscreenGeometryHint);
    // Without a window manager (a bare X server) nothing would grow the window to the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    showFullScreen();

    m_confirmButton = new QPushButton(tr("确认"), this);
    m_cancelButton = new QPushButton(tr("取消"), this);
    for (QPushButton *button : {m_confirmButton, m_cancelButton}) {
        button->hide();
        button->setStyleSheet(QLatin1String(kButtonStyle));
    }
    connect(m_confirmButton, &QPushButton::clicked, this, &ScreenShotPart::comfirmCut);
    connect(m_cancelButton, &QPushButton::clicked, this, &ScreenShotPart::exitCut);

    // Has to follow the creation of the buttons, because paintWindow shows or hides them.
    paintWindow();
    qDebug() << width() << height();
    qDebug() << "构造完成！";
}

ScreenShotPart::~ScreenShotPart() = default;

QCursor ScreenShotPart::cutCursor(const QString &path)
{
    const QPixmap picture(path.isEmpty() ? QString::fromLatin1(kCursorPicture) : path);
    return QCursor(picture, kHotSpotX, kHotSpotY);
}

void ScreenShotPart::initCutCursor(const QString &path)
{
    setCursor(cutCursor(path));
}

bool ScreenShotPart::getMouseWindowData(bool freshArea)
{
    Q_UNUSED(freshArea)
    return false;
}

int ScreenShotPart::getMouseWindowWidth()
{
    return -1;
}

int ScreenShotPart::getMouseWindowHeight()
{
    return -1;
}

QString ScreenShotPart::getMouseWindowName()
{
    return QString();
}

void ScreenShotPart::showEvent(QShowEvent *event)
{
    if (m_cutType != 3)
        initCutCursor(QString());
    qDebug() << "初始化光标!";
    QWidget::showEvent(event);
}

void ScreenShotPart::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only copies the prepared picture: a change becomes visible once paintWindow or
    // paintWindowRec has rebuilt m_working and asked for an update.
    painter.drawPixmap(0, 0, m_working);
    painter.end();
    QWidget::paintEvent(event);
}

// Brings the shown picture, m_selectArea and the buttons in line with the corner points and the
// state, so callers change those first.
void ScreenShotPart::paintWindow()
{
    const int W = width();
    const int H = height();
    const int t = m_border;
    const int s = 3 * t;
    // Starts from the clean grab each time; half-transparent dimming laid over the last result
    // would grow darker with every move.
    m_working = m_screenGrab;

    m_x1 = std::max(m_x1, 0);
    m_y1 = std::max(m_y1, 0);
    m_x2 = std::max(m_x2, 0);
    m_y2 = std::max(m_y2, 0);
    // The corners may stand in either order: m_x1 300 and m_x2 100 give left 100 and right 300.
    const int left = std::min(m_x1, m_x2);
    const int top = std::min(m_y1, m_y2);
    int right = left + std::abs(m_x1 - m_x2);
    int bottom = top + std::abs(m_y1 - m_y2);
    if (right - left + 1 > W)
        right = left + W - 1;
    if (bottom - top + 1 > H)
        bottom = top + H - 1;
    m_selectArea = corners(left, top, right, bottom);
    // Only a finished selection gets its corners put in order, so that m_x1 and m_y1 are the left
    // and top edges resizeSelection expects. During a drag the start corner has to stay, or
    // pulling back across it would lose it.
    if (m_state == Selected) {
        m_x1 = left;
        m_y1 = top;
        m_x2 = right;
        m_y2 = bottom;
    }

    // Without a grab (no screen to read) the overlay still works, over nothing.
    if (!m_working.isNull()) {
        QPainter painter(&m_working);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 168));
        // Four boxes dim what lies around the selection. The last one includes the row at bottom,
        // which the frame painted afterwards covers.
        painter.drawRect(corners(0, 0, left - 1, H - 1));
        painter.drawRect(corners(right + 1, 0, W, H - 1));
        painter.drawRect(corners(left, 0, right, top - 1));
        painter.drawRect(corners(left, bottom, right, H - 1));

        painter.setPen(QPen(kBlue, 1));
        painter.setBrush(kBlue);
        painter.drawRect(corners(left, top, right, top + t - 1));
        painter.drawRect(corners(left, top, left + t - 1, bottom));
        painter.drawRect(corners(left, bottom - t + 1, right, bottom));
        painter.drawRect(corners(right - t + 1, top, right, bottom));

        const int w = right - left + 1;
        const int h = bottom - top + 1;
        // How far a grip stands out from the frame: a border of 2 makes grips of 6 and a reach of
        // 2, so the top grip starts 2 pixels above the frame.
        const int reach = (s - t) / 2;
        for (const QPoint &corner :
             {QPoint(left + (w - s) / 2, top - reach), QPoint(left - reach, top + (h - s) / 2),
              QPoint(left + (w - s) / 2, bottom - t - reach), QPoint(right - t - reach, top + (h - s) / 2),
              QPoint(left, top), QPoint(right - s, top), QPoint(left, bottom - s), QPoint(right - s, bottom - s)})
            painter.drawRect(QRect(corner, QSize(s, s)));

        // Above the selection if 32 pixels are free there, otherwise inside its top: top 100 puts
        // the label at 68, top 20 leaves it at 20.
        drawLabel(painter, QRect(left, top - 32 < 0 ? top : top - 32, 80, 32), QStringLiteral("%1*%2").arg(w).arg(h));
    }

    if (m_state == Selected) {
        int y;
        // Below the selection, else above it, else inside. With H 1080 and a border of 2, bottom
        // 500 gives y 505; bottom 1079 gives 165 for top 200 and 4 for top 0.
        if (bottom + 24 <= H)
            y = bottom + 3 + t;
        else if (top - 35 - t >= 0)
            y = top - 35;
        else
            y = top + 2 * t;
        m_confirmButton->setGeometry(right - kButtonWidth, y, kButtonWidth, kButtonHeight);
        // 147 is two button widths and a gap of 3, which puts this button left of the other.
        m_cancelButton->setGeometry(right - 147, y, kButtonWidth, kButtonHeight);
        m_confirmButton->show();
        m_cancelButton->show();
    } else {
        m_confirmButton->hide();
        m_cancelButton->hide();
    }
    update();
}

// Draws a frame and a hint without dimming, and leaves the selection, the state and the buttons as
// they are. The order is left, right, top, bottom.
void ScreenShotPart::paintWindowRec(int left, int right, int top, int bottom, int width, int height)
{
    Q_UNUSED(width)
    Q_UNUSED(height)
    m_working = m_screenGrab;
    if (!m_working.isNull()) {
        QPainter painter(&m_working);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(left, top, right, top);
        painter.drawLine(left, top, left, bottom);
        painter.drawLine(left, bottom, right, bottom);
        painter.drawLine(right, top, right, bottom);

        drawLabel(painter, QRect(std::max(left, 0), top - 32 < 0 ? std::max(top, 0) : top - 32, 160, 32),
                  QStringLiteral("按Esc或鼠标右键关闭提示框"));
    }
    update();
}

void ScreenShotPart::importPreStatus(int x, int y, int width, int height, bool selected)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return;
    m_selectArea = QRect(x, y, width, height);
    m_x1 = x;
    m_y1 = y;
    // Corners are inclusive: x 10 with width 100 ends at 109. Nothing is painted here; the new
    // state shows with the next paintWindow.
    m_x2 = x + width - 1;
    m_y2 = y + height - 1;
    m_state = selected ? Selected : Idle;
    qDebug() << "状态导入成功：" << x << y << width << height;
}

void ScreenShotPart::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    // Checked before m_cutType, so the right button leaves in every mode and state.
    if (event->button() == Qt::RightButton) {
        exitCut(false);
        return;
    }
    if (event->button() != Qt::LeftButton || m_cutType == 3)
        return;
    if (m_state == Idle) {
        m_state = Selecting;
        m_x1 = pos.x();
        m_y1 = pos.y();
    } else if (m_state == Selected && m_selectArea.contains(pos)) {
        // m_handle was chosen by the last hover before this press. A press outside the area does
        // nothing.
        if (m_handle == NoHandle) {
            m_state = Moving;
            setCursor(Qt::SizeAllCursor);
        } else {
            m_state = Resizing;
        }
        m_lastX = pos.x();
        m_lastY = pos.y();
    }
}

void ScreenShotPart::mouseMoveEvent(QMouseEvent *event)
{
    if (m_cutType == 3)
        return;
    const QPoint pos = event->localPos().toPoint();
    switch (m_state) {
    case Idle:
        if (m_cutType != 1) {
            getMouseWindowData(true);
            paintWindow();
        }
        break;
    case Selected:
        hover(pos);
        break;
    case Selecting:
        if (m_cutType == 0) {
            getMouseWindowData(true);
        } else {
            m_x2 = pos.x();
            m_y2 = pos.y();
        }
        paintWindow();
        break;
    case Moving:
        if (m_cutType == 0)
            getMouseWindowData(true);
        else
            moveSelection(pos);
        paintWindow();
        break;
    case Resizing:
        if (m_cutType == 0)
            getMouseWindowData(true);
        else
            resizeSelection(pos);
        paintWindow();
        break;
    }
}

void ScreenShotPart::hover(const QPoint &pos)
{
    m_handle = NoHandle;
    if (m_selectArea.contains(pos)) {
        const int t = m_border;
        const int s = 3 * t;
        const int left = m_selectArea.left();
        const int top = m_selectArea.top();
        const int right = m_selectArea.right();
        const int bottom = m_selectArea.bottom();
        // The corner zones stand before the edge zones they overlap, since the first hit wins:
        // with a border of 2, the point one pixel in from left and top lies in TopLeft, TopEdge
        // and LeftEdge, and has to resize both ways.
        const struct
        {
            QRect zone;
            Handle handle;
            Qt::CursorShape shape;
        } zones[] = {
            {corners(left, top, left + s - 1, top + s - 1), TopLeft, Qt::SizeFDiagCursor},
            {corners(right - s, top, right - 1, top + s - 1), TopRight, Qt::SizeBDiagCursor},
            {corners(left, bottom - s, left + s - 1, bottom - 1), BottomLeft, Qt::SizeBDiagCursor},
            {corners(right - s, bottom - s, right - 1, bottom - 1), BottomRight, Qt::SizeFDiagCursor},
            {corners(left, top, right, top + t - 1), TopEdge, Qt::SizeVerCursor},
            {corners(left, bottom - t, right, bottom - 1), BottomEdge, Qt::SizeVerCursor},
            {corners(left, top, left + t - 1, bottom), LeftEdge, Qt::SizeHorCursor},
            {corners(right - t, top, right - 1, bottom), RightEdge, Qt::SizeHorCursor},
        };
        for (const auto &zone : zones) {
            if (zone.zone.contains(pos)) {
                m_handle = zone.handle;
                setCursor(zone.shape);
                return;
            }
        }
    }
    setCursor(Qt::ArrowCursor);
}

void ScreenShotPart::moveSelection(const QPoint &pos)
{
    const int dx = pos.x() - m_lastX;
    const int dy = pos.y() - m_lastY;
    m_x1 += dx;
    m_x2 += dx;
    m_y1 += dy;
    m_y2 += dy;
    // Taken even when an edge holds the selection back, so it moves again as soon as the pointer
    // turns round.
    m_lastX = pos.x();
    m_lastY = pos.y();
    // Against an edge the selection stops; its size stays.
    if (m_x1 < 0) {
        // m_x1 5 and m_x2 104 moved by -20 become -15 and 84; shifting both by 15 gives 0 and 99,
        // still 100 wide.
        m_x2 -= m_x1;
        m_x1 = 0;
    }
    if (m_y1 < 0) {
        m_y2 -= m_y1;
        m_y1 = 0;
    }
    if (m_x2 + 1 > width()) {
        // Reads the excess from m_x2, so it has to run before m_x2 is set: with a width of 1920,
        // 1850 and 1949 become 1820 and 1919.
        m_x1 -= m_x2 - (width() - 1);
        m_x2 = width() - 1;
    }
    if (m_y2 + 1 > height()) {
        m_y1 -= m_y2 - (height() - 1);
        m_y2 = height() - 1;
    }
}

// Moves only the coordinates the handle stands for. An edge may cross its opposite: m_y1 100
// pulled down by 150 past m_y2 200 becomes 250, paintWindow draws 200 to 250, and the release
// stores them in that order.
void ScreenShotPart::resizeSelection(const QPoint &pos)
{
    const int dx = pos.x() - m_lastX;
    const int dy = pos.y() - m_lastY;
    switch (m_handle) {
    case TopEdge:
        m_y1 += dy;
        break;
    case BottomEdge:
        m_y2 += dy;
        break;
    case LeftEdge:
        m_x1 += dx;
        break;
    case RightEdge:
        m_x2 += dx;
        break;
    case TopLeft:
        m_x1 += dx;
        m_y1 += dy;
        break;
    case TopRight:
        m_x2 += dx;
        m_y1 += dy;
        break;
    case BottomLeft:
        m_x1 += dx;
        m_y2 += dy;
        break;
    case BottomRight:
        m_x2 += dx;
        m_y2 += dy;
        break;
    }
    m_lastX = pos.x();
    m_lastY = pos.y();
}

void ScreenShotPart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_cutType == 3)
        return;
    const QPoint pos = event->localPos().toPoint();
    if (m_state == Selecting) {
        qDebug() << "绘制完成";
        // Set before paintWindow, which orders the corners and shows the buttons only in this
        // state.
        m_state = Selected;
        setCursor(Qt::ArrowCursor);
        if (m_cutType == 0) {
            getMouseWindowData(true);
        } else {
            m_x2 = pos.x();
            m_y2 = pos.y();
        }
        // A click without a drag keeps the area shown before, an imported one say.
        if (m_x1 == m_x2 && m_y1 == m_y2) {
            m_x1 = m_selectArea.left();
            m_y1 = m_selectArea.top();
            m_x2 = m_selectArea.right();
            m_y2 = m_selectArea.bottom();
        }
        paintWindow();
    } else if (m_state == Moving || m_state == Resizing) {
        m_state = Selected;
        setCursor(Qt::ArrowCursor);
        paintWindow();
        qDebug() << "移动收缩完成";
    }
}

void ScreenShotPart::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        exitCut(false);
}

QString ScreenShotPart::saveSelection()
{
    // The clean grab, without the overlay painted on it.
    const QPixmap part = PictureFile::part(m_screenGrab, m_selectArea);
    const QString folder = PictureFile::userFolder(QStringLiteral("smsFile/images/"));
    const QString path = folder.isEmpty() ? QString() : folder + PictureFile::newName();
    if (part.isNull() || !PictureFile::saveJpeg(part, path)) {
        // A chat would send a file that is not there: report that nothing was saved.
        qWarning() << "cut screen file save failed!";
        return QString();
    }
    qDebug() << "cut screen file at:" << path;
    return path;
}

void ScreenShotPart::comfirmCut(bool)
{
    qDebug() << "cut saved!";
    // Empty both when saving is off and when it failed; the area is reported either way.
    m_cutFilePath = m_saveFileFlag ? saveSelection() : QString();
    if (m_cutType == 0) {
        const int left = m_selectArea.left();
        const int top = m_selectArea.top();
        m_selectArea = corners(left, top, left + getMouseWindowWidth() - 1, top + getMouseWindowHeight() - 1);
        m_x1 = left;
        m_y1 = top;
        m_x2 = m_selectArea.right();
        m_y2 = m_selectArea.bottom();
    }
    emit cutComfirmed(m_selectArea, m_cutFilePath);
    leaveFullScreen();
}

// Shared by the cancel button, the right mouse button and Escape. m_selectArea keeps its value.
void ScreenShotPart::exitCut(bool)
{
    qDebug() << "!!!!!退出按钮按下cut screen cancled!";
    emit cutExited();
    leaveFullScreen();
}

void ScreenShotPart::leaveFullScreen()
{
    // Qt hides a widget when its window flags change, so it has to be shown again; showNormal also
    // ends the full-screen state. The widget is neither closed nor deleted here.
    setWindowFlags(Qt::SubWindow);
    showNormal();
}
