#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>

#include <functional>

// What a user cannot read on a page as it stands: texts cut short, and items that reach past the
// window, or past the popup (a dialog, a menu) they belong to, which is a window of its own to
// the user. Only what is on screen counts: hidden items, items of no size, and the parts of items
// a clipping parent (a list, a scroll view) does not show are left alone, since scrolling is how
// a user reaches them.
namespace layoutcheck {

// A short name for a finding: the object name if any, else the type, and the text a Text shows.
inline QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(item->metaObject()->className());
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.toString().left(60));
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (!up->objectName().isEmpty()) {
            name += QStringLiteral(" in ") + up->objectName();
            break;
        }
    return name;
}

struct Findings
{
    QStringList cutTexts;      // a Text whose `truncated` is true
    QStringList outsideWindow; // an item whose shown part reaches past the window or its popup
    bool empty() const { return cutTexts.isEmpty() && outsideWindow.isEmpty(); }
    QString toString() const
    {
        return QStringLiteral("cut: [%1] outside: [%2]")
            .arg(cutTexts.join(QStringLiteral("; ")), outsideWindow.join(QStringLiteral("; ")));
    }
};

// skip: items (and everything below them) the caller lets be cut, such as a list row's name
// that elides by design; it gets each item before it is looked at.
inline Findings check(QQuickWindow *window, const std::function<bool(const QQuickItem *)> &skip = {})
{
    Findings found;
    const QRectF windowRect(0, 0, window->width(), window->height());
    // Half a pixel of slack: scaled layouts round.
    const QRectF allowed = windowRect.adjusted(-0.5, -0.5, 0.5, 0.5);
    // bounds: where the item must stay, the window or the popup it belongs to.
    std::function<void(QQuickItem *, const QRectF &, const QRectF &)> walk;
    walk = [&](QQuickItem *item, const QRectF &shown, const QRectF &bounds) {
        if (!item->isVisible() || item->opacity() <= 0.0 || (skip && skip(item)))
            return;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF visiblePart = rect.intersected(shown);
        if (item->inherits("QQuickText") && item->property("truncated").toBool() && !visiblePart.isEmpty())
            found.cutTexts << describe(item);
        // A container that draws nothing (a layout, a list's content item) is judged by what it
        // holds: where it reaches itself shows nowhere.
        const bool draws = item->flags().testFlag(QQuickItem::ItemHasContents);
        if (draws && !visiblePart.isEmpty() && !bounds.contains(visiblePart))
            found.outsideWindow << describe(item);
        const QRectF below = item->clip() ? shown.intersected(rect) : shown;
        if (item->clip() && below.isEmpty())
            return;
        const QRectF within
            = item->inherits("QQuickPopupItem") ? bounds.intersected(rect.adjusted(-0.5, -0.5, 0.5, 0.5)) : bounds;
        for (QQuickItem *child : item->childItems())
            walk(child, below, within);
    };
    // The content item stands for the window itself; a popup's items hang under its overlay,
    // which is a child of the content item's parent rather than of the content item.
    QQuickItem *root = window->contentItem();
    if (root->parentItem())
        root = root->parentItem();
    // Nothing beyond an unbounded plane: the walk starts with everything shown.
    const QRectF everything(-1e7, -1e7, 2e7, 2e7);
    for (QQuickItem *child : root->childItems())
        walk(child, everything, allowed);
    return found;
}

} // namespace layoutcheck
