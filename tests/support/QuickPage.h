#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A loaded QML page as a user meets it: its objects by name, clicks and keys on its window.
namespace quickpage {

// By object name among the objects and items below `object` (a repeater's or a popup's items are
// no QObject children of anything, so the visual children are searched as well).
inline QObject *findNamed(QObject *object, const QString &name)
{
    if (!object)
        return nullptr;
    if (object->objectName() == name)
        return object;
    QList<QObject *> below = object->children();
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            if (!below.contains(child))
                below << child;
    if (auto *window = qobject_cast<QQuickWindow *>(object))
        below << window->contentItem();
    for (QObject *child : qAsConst(below))
        if (QObject *found = findNamed(child, name))
            return found;
    return nullptr;
}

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

inline void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace quickpage
