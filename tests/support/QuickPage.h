#pragma once

#include "QmlPageItems.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// A loaded QML page as a user meets it: clicks and keys on its window.
namespace quickpage {

using pageitems::findNamed;

// Only a visible item (a hidden button cannot be clicked).
inline QQuickItem *visibleItem(QQuickWindow *window, const QString &name)
{
    auto *item = qobject_cast<QQuickItem *>(findNamed(window, name));
    return item && item->isVisible() ? item : nullptr;
}

// A click in the middle of the item; false when it is not on screen.
inline bool click(QQuickWindow *window, QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Scrolls the nearest flickable above the item so that the item is in view, as a user would.
inline void scrollTo(QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            up->setProperty("contentY", qMax<qreal>(0, y - 40));
            return;
        }
    }
}

// Scrolls to the item and clicks it once it stands still inside the window. Rows that arrive
// late (read on a worker thread) move what lies below them, and a layout places its items only
// at the next frame: a click computed before then lands on whatever was there.
inline bool clickInView(QQuickWindow *window, QQuickItem *item, int timeoutMs = 30000)
{
    if (!item)
        return false;
    QPointF last(-1, -1);
    int still = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            scrollTo(item);
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            still = at == last ? still + 1 : 0;
            last = at;
            return still >= 3 && QRectF(0, 0, window->width(), window->height()).contains(at);
        },
        timeoutMs);
    return settled && click(window, item);
}

// The window's scene as drawn now (the software backend's window grab gives nothing offscreen);
// a null image when the drawing does not come.
inline QImage drawnScene(QQuickWindow *window)
{
    const QSharedPointer<const QQuickItemGrabResult> grab = window->contentItem()->grabToImage();
    if (!grab)
        return QImage();
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    if (grab->image().isNull() && !ready.wait(10000))
        return QImage();
    return grab->image().convertToFormat(QImage::Format_RGB32);
}

// How many pixels around the item look different with the keyboard focus on it than without: the
// window drawn with the focus there and once more with the focus taken away. The focus is put
// back as Tab put it. Text carets do not blink meanwhile (a caret alone is a few pixels).
inline int focusMarkPixels(QQuickWindow *window, QQuickItem *item)
{
    if (!item || !item->hasActiveFocus() || !window->isExposed())
        return 0;
    const QRect around
        = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect().adjusted(-3, -3, 3, 3)
        & QRect(0, 0, window->width(), window->height());
    const QImage focused = drawnScene(window).copy(around);
    {
        // The focus taken by an item of no size that draws nothing.
        QQuickItem elsewhere(window->contentItem());
        elsewhere.forceActiveFocus();
        const QImage unfocused = drawnScene(window).copy(around);
        item->forceActiveFocus(Qt::TabFocusReason);
        int differing = 0;
        for (int y = 0; y < focused.height() && y < unfocused.height(); ++y)
            for (int x = 0; x < focused.width() && x < unfocused.width(); ++x)
                differing += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
        return item->hasActiveFocus() ? differing : 0;
    }
}

// A focus mark is a frame, a filled row or a changed border: more than a caret's pixels.
constexpr int kFocusMarkPixels = 40;

// Walks the focus chain with Tab from where the focus is, up to stops times: each stop for which
// within(item) holds and which shows no mark is named in the answer ("objectName (class)").
template<typename Within>
inline QStringList unmarkedFocusStops(QQuickWindow *window, int stops, Within within,
                                      QList<QQuickItem *> *seen = nullptr)
{
    QStringList unmarked;
    for (int i = 0; i < stops; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *at = window->activeFocusItem();
        if (!at || !within(at))
            continue;
        if (seen)
            *seen << at;
        if (focusMarkPixels(window, at) < kFocusMarkPixels)
            unmarked << QStringLiteral("%1 (%2)").arg(at->objectName(),
                                                      QString::fromLatin1(at->metaObject()->className()));
    }
    return unmarked;
}

inline void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A page of the contact tab ("contacts", "friends", "directory", ...) opened as its section
// button does, once it is made (the signed-in view is made in slices after the sign-in); null
// when it does not come within timeoutMs.
inline QObject *contactSection(QQuickWindow *window, const QString &name, int timeoutMs)
{
    QObject *view = nullptr;
    if (!QTest::qWaitFor([&] { return (view = findNamed(window, QStringLiteral("mainView"))) != nullptr; }, timeoutMs))
        return nullptr;
    QVariant opened;
    QMetaObject::invokeMethod(view, "openTab", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, "contact"));
    QObject *sections = nullptr;
    if (!QTest::qWaitFor([&] { return (sections = findNamed(window, QStringLiteral("contactSections"))) != nullptr; },
                         timeoutMs))
        return nullptr;
    while (sections && !sections->property("sections").isValid())
        sections = sections->parent();
    if (!sections)
        return nullptr;
    pageitems::call(sections, "openSection", name);
    const QString page = name + QStringLiteral("Page");
    QObject *found = nullptr;
    return QTest::qWaitFor([&] { return (found = findNamed(window, page)) != nullptr; }, timeoutMs) ? found : nullptr;
}

} // namespace quickpage
