#pragma once

#include "QmlPageItems.h"

#include <QQuickItem>
#include <QQuickWindow>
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

inline void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace quickpage
