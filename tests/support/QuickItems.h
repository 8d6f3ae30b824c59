#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

// Header only, for tests that link Qt Quick: a page's objects and items found by object name.
namespace quickitems {

// Searches the object children and the visual children both: a repeater's or a list view's items
// are no QObject children of anything, and a window's items hang below its content item.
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

} // namespace quickitems
