#pragma once

#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Finding and pressing a loaded page's items by object name, as a user would reach them.
namespace pageitems {

// By object name among an object's children and items, depth first (a repeater's or a list
// view's items are no QObject children of anything).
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

// A left click in the middle of a visible item; false when there is none to click.
inline bool click(QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->isEnabled() || !item->window())
        return false;
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

} // namespace pageitems
