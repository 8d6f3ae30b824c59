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

// A page of the contact tab ("contacts", "friends", "directory", ...) opened as its section
// button does, once it is made; null when it does not come within timeoutMs.
inline QObject *contactSection(QQuickWindow *window, const QString &name, int timeoutMs)
{
    QObject *view = findNamed(window, QStringLiteral("mainView"));
    if (!view)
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
