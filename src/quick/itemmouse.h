/*
 * Links items into a navigation grid through four one-way pointers: a key follows the pointer of
 * the item that has focus, so moving back needs the reverse link set on the other item too.
 */
#pragma once

#include <QQuickItem>

// Moves a selection between neighbouring items with the arrow keys of a remote control or a
// keyboard, and reports the enter, back and menu keys.
class ItemMouse : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ getSelected WRITE setSelected NOTIFY selectChanged)
    Q_PROPERTY(ItemMouse *up_item READ getUp_item WRITE setUp_item)
    Q_PROPERTY(ItemMouse *down_item READ getDown_item WRITE setDown_item)
    Q_PROPERTY(ItemMouse *left_item READ getLeft_item WRITE setLeft_item)
    Q_PROPERTY(ItemMouse *right_item READ getRight_item WRITE setRight_item)

public:
    explicit ItemMouse(QQuickItem *parent = nullptr);

    bool getSelected() const { return selected; }
    void setSelected(bool value);
    // Clears the flag without touching the focus, so the item that loses the selection does not
    // pull the focus back from its neighbour.
    void unSelect();

    ItemMouse *getUp_item() const { return up_item; }
    ItemMouse *getDown_item() const { return down_item; }
    ItemMouse *getLeft_item() const { return left_item; }
    ItemMouse *getRight_item() const { return right_item; }
    void setUp_item(ItemMouse *item) { up_item = item; }
    void setDown_item(ItemMouse *item) { down_item = item; }
    void setLeft_item(ItemMouse *item) { left_item = item; }
    void setRight_item(ItemMouse *item) { right_item = item; }

signals:
    void enter();
    void back();
    void menu();
    void selectChanged();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void moveTo(ItemMouse *neighbour);

    // The neighbours are not owned; null means there is none on that side, and the key then
    // changes nothing.
    ItemMouse *up_item = nullptr;
    ItemMouse *down_item = nullptr;
    ItemMouse *left_item = nullptr;
    ItemMouse *right_item = nullptr;
    bool selected = false;
};
