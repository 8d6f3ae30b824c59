/*
 * Turns a key release on the focused item into a selection move or a signal. Selecting an item
 * also asks for active focus, so the next key release arrives at the newly selected neighbour.
 */
#include "itemmouse.h"

#include <QDebug>
#include <QKeyEvent>

ItemMouse::ItemMouse(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void ItemMouse::setSelected(bool value)
{
    selected = value;
    forceActiveFocus();
    emit selectChanged();
}

void ItemMouse::unSelect()
{
    selected = false;
    emit selectChanged();
}

void ItemMouse::moveTo(ItemMouse *neighbour)
{
    if (!neighbour)
        return;
    // The neighbour is selected first, so for a moment both items report selected.
    neighbour->setSelected(true);
    unSelect();
}

void ItemMouse::keyReleaseEvent(QKeyEvent *event)
{
    qDebug() << objectName();
    switch (event->key()) {
    case Qt::Key_Up:
        moveTo(up_item);
        break;
    case Qt::Key_Down:
        moveTo(down_item);
        break;
    case Qt::Key_Left:
        moveTo(left_item);
        break;
    case Qt::Key_Right:
        moveTo(right_item);
        break;
    case Qt::Key_Enter: // the keypad key of a remote control; Return is left alone
        emit enter();
        break;
    case Qt::Key_Menu:
        emit menu();
        break;
    case Qt::Key_Back:
        emit back();
        break;
    default:
        break;
    }
}
