#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

// Header only: a page's objects and items by object name, as the page tests reach them. A
// repeater's or a loader's items are no QObject children of anything, so the walk follows the
// item tree too.
namespace pageitems {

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

// Calls a page function with up to four arguments and gives its result.
inline QVariant call(QObject *page, const char *function, const QVariant &a = {}, const QVariant &b = {},
                     const QVariant &c = {}, const QVariant &d = {})
{
    QVariant result;
    const QVariantList given {a, b, c, d};
    int count = 0;
    for (const QVariant &v : given)
        if (v.isValid())
            ++count;
    bool ok = false;
    switch (count) {
    case 0: ok = QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result)); break;
    case 1: ok = QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a)); break;
    case 2:
        ok = QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b));
        break;
    case 3:
        ok = QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b), Q_ARG(QVariant, c));
        break;
    default:
        ok = QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b), Q_ARG(QVariant, c), Q_ARG(QVariant, d));
    }
    if (!ok)
        qWarning("pageitems::call: %s could not be called", function);
    return result;
}

} // namespace pageitems
