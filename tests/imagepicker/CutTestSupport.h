#pragma once

// What the screen-cut tests share: a still picture of the "screen" handed to the grab seam,
// scripted mouse and key events, and the checks of saved pictures. Header only.

#include "common/screengrab.h"
#include "imagepicker/cutScreen/screenshotpart.h"
#include "softphonemanager/filemanager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace cuttest {

inline QSize screenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// A smooth picture whose every pixel says where it is: red grows to the right, green downwards.
inline QColor patternAt(int x, int y, const QSize &size = screenSize())
{
    return QColor(x * 255 / qMax(1, size.width() - 1), y * 255 / qMax(1, size.height() - 1), 128);
}

inline QPixmap pattern(const QSize &size = screenSize())
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, patternAt(x, y, size));
    return QPixmap::fromImage(image);
}

// The grab seam shows `picture` from now on; ScreenGrab::setGrabber({}) puts the desktop back.
inline void stillScreen(const QPixmap &picture = pattern())
{
    ScreenGrab::setGrabber([picture] { return picture; });
}

inline bool near(const QColor &seen, const QColor &wanted, int tolerance = 40)
{
    return qAbs(seen.red() - wanted.red()) <= tolerance && qAbs(seen.green() - wanted.green()) <= tolerance
        && qAbs(seen.blue() - wanted.blue()) <= tolerance;
}

// Whether the JPEG at `path` shows the part `area` of the pattern (corners and middle, within
// what JPEG keeps).
inline bool showsPatternPart(const QString &path, const QRect &area)
{
    const QImage saved(path);
    if (saved.size() != area.size())
        return false;
    const QPoint inset(2, 2);
    for (const QPoint &p : {QPoint(0, 0) + inset, QPoint(area.width() - 1, 0) + QPoint(-2, 2),
                            QPoint(0, area.height() - 1) + QPoint(2, -2), QPoint(area.width() - 3, area.height() - 3),
                            QPoint(area.width() / 2, area.height() / 2)}) {
        if (!near(saved.pixelColor(p), patternAt(area.left() + p.x(), area.top() + p.y())))
            return false;
    }
    return true;
}

inline QString userFolder(const QString &suffix)
{
    QString folder;
    FileManager::getInstance()->getUserPath(folder, suffix);
    return folder;
}

inline QStringList picturesIn(const QString &suffix)
{
    return QDir(userFolder(suffix)).entryList(QDir::Files, QDir::Name);
}

inline bool isUuidJpeg(const QString &name)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.jpg$"));
    return uuid.match(name).hasMatch();
}

// The full-screen cut overlay, if one is open; with shownOnly false also one already closed.
inline ScreenShotPart *openOverlay(bool shownOnly = true)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<ScreenShotPart *>(w))
            if (overlay->isFullScreen() && (overlay->isVisible() || !shownOnly))
                return overlay;
    return nullptr;
}

// The overlay's button that confirms the cut.
inline QPushButton *confirmButton(ScreenShotPart *overlay)
{
    for (QPushButton *b : overlay->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("确认"))
            return b;
    return nullptr;
}

// One mouse event as a window system would deliver it.
template<typename Target>
void mouse(Target *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, pos, pos, changed, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

template<typename Target> void key(Target *target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Runs a script of events, steps separated by ";": "p x y" left press, "m x y" move (left held
// when pressed before), "r x y" left release, "R x y" right press, "U x y" right release, "esc".
template<typename Target> void play(Target *target, const QString &script)
{
    bool held = false;
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = step.simplified().split(QLatin1Char(' '));
        const QPoint pos = parts.size() == 3 ? QPoint(parts.at(1).toInt(), parts.at(2).toInt()) : QPoint();
        const QString what = parts.first();
        if (what == QLatin1String("p")) {
            mouse(target, QEvent::MouseButtonPress, pos);
            held = true;
        } else if (what == QLatin1String("m")) {
            mouse(target, QEvent::MouseMove, pos, held ? Qt::LeftButton : Qt::NoButton);
        } else if (what == QLatin1String("r")) {
            mouse(target, QEvent::MouseButtonRelease, pos);
            held = false;
        } else if (what == QLatin1String("R")) {
            mouse(target, QEvent::MouseButtonPress, pos, Qt::RightButton);
        } else if (what == QLatin1String("U")) {
            mouse(target, QEvent::MouseButtonRelease, pos, Qt::RightButton);
        } else if (what == QLatin1String("esc")) {
            key(target, Qt::Key_Escape);
        }
    }
}

#ifdef FD_XDOTOOL_BIN
// What the user does with the mouse, through the X server.
inline bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(FD_XDOTOOL_BIN), arguments);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << tool.readAll();
        return false;
    }
    return true;
}

inline QStringList at(const QPoint &p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

// A plain window of one colour on the screen.
inline std::unique_ptr<QWidget> colourWindow(const QColor &colour, const QRect &area)
{
    std::unique_ptr<QWidget> window(new QWidget(nullptr, Qt::FramelessWindowHint));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setGeometry(area);
    window->show();
    return window;
}

#endif

} // namespace cuttest
