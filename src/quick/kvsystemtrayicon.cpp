/*
 * Builds a system tray icon and its context menu out of objects declared in QML. A MyMenu fills
 * its QMenu from its own children once QML has completed it, and nested menus enter their parent's
 * QMenu the same way. KVSystemTrayIcon takes its context menu from a MyMenu and ties the icon's
 * visibility to its own.
 */
#include "kvsystemtrayicon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace {
// A resource URL ("qrc:/x.png") names the resource path ":/x.png"; a file URL its local path.
QIcon iconFromUrl(const QUrl &url)
{
    // Empty for a URL whose scheme is not file, which sends a qrc URL to the string form below.
    QString path = url.toLocalFile();
    if (path.isEmpty())
        path = url.toString();
    if (path.startsWith(QLatin1String("qrc")))
        path = path.mid(3);
    return QIcon(path);
}

// componentComplete finds the entries by these names, so an object given another objectName in QML
// is left out of the menu.
const QString kActionName = QStringLiteral("MyAction");
const QString kSeparatorName = QStringLiteral("MySeparator");
const QString kMenuName = QStringLiteral("MyMenu");
} // namespace

MyAction::MyAction(QObject *parent)
    : QAction(parent)
{
    setObjectName(kActionName);
}

void MyAction::setIcon(const QUrl &icon)
{
    if (m_icon == icon)
        return;
    // Qualified, because the setIcon of this class takes a URL and hides the QIcon one.
    QAction::setIcon(iconFromUrl(icon));
    m_icon = icon;
    emit iconChanged();
}

MySeparator::MySeparator(QObject *parent)
    : QObject(parent)
{
    setObjectName(kSeparatorName);
}

MyMenu::MyMenu(QQuickItem *parent)
    : QQuickItem(parent)
    , m_menu(new QMenu)
{
    setObjectName(kMenuName);
}

MyMenu::~MyMenu()
{
    // The QMenu has no parent, and neither addMenu nor setContextMenu takes ownership of it.
    delete m_menu;
}

int MyMenu::menuWidth() const
{
    return m_menu->width();
}

int MyMenu::menuHeight() const
{
    return m_menu->height();
}

void MyMenu::clear()
{
    m_menu->clear();
}

void MyMenu::setWidth(int width)
{
    if (m_menu->width() == width)
        return;
    m_menu->setFixedWidth(width);
    emit widthChanged();
}

void MyMenu::setHeight(int height)
{
    if (m_menu->height() == height)
        return;
    m_menu->setFixedHeight(height);
    emit heightChanged();
}

void MyMenu::addSeparator()
{
    m_menu->addSeparator();
}

void MyMenu::addAction(MyAction *action)
{
    m_menu->addAction(action);
}

void MyMenu::addMenu(MyMenu *menu)
{
    m_menu->addMenu(menu->menu());
}

void MyMenu::componentComplete()
{
    QQuickItem::componentComplete();
    // children() lists QObject children, so actions and separators, which are not items, are found
    // too; the list's order becomes the order of the entries.
    for (QObject *child : children()) {
        const QString name = child->objectName();
        if (name == kActionName)
            addAction(qobject_cast<MyAction *>(child));
        else if (name == kSeparatorName)
            addSeparator();
        else if (name == kMenuName)
            addMenu(qobject_cast<MyMenu *>(child));
    }
}

KVSystemTrayIcon::KVSystemTrayIcon(QQuickItem *parent)
    : QQuickItem(parent)
    , m_trayIcon(new QSystemTrayIcon(this))
{
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &KVSystemTrayIcon::onActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &KVSystemTrayIcon::messageClicked);
    connect(this, &QQuickItem::visibleChanged, this, &KVSystemTrayIcon::onVisibleChanged);
    // Comes after the connections: an item starts visible, so this change already passes through
    // onVisibleChanged.
    setVisible(false);
}

int KVSystemTrayIcon::trayX() const
{
    return m_trayIcon->geometry().left();
}

int KVSystemTrayIcon::trayY() const
{
    return m_trayIcon->geometry().top();
}

QString KVSystemTrayIcon::toolTip() const
{
    return m_trayIcon->toolTip();
}

void KVSystemTrayIcon::setIcon(const QUrl &icon)
{
    if (m_icon == icon)
        return;
    m_trayIcon->setIcon(iconFromUrl(icon));
    m_icon = icon;
    emit iconChanged();
}

void KVSystemTrayIcon::setToolTip(const QString &toolTip)
{
    if (m_toolTip == toolTip)
        return;
    m_trayIcon->setToolTip(toolTip);
    m_toolTip = toolTip;
    emit toolTipChanged();
}

void KVSystemTrayIcon::setMenu(MyMenu *menu)
{
    if (m_menu == menu)
        return;
    m_menu = menu;
    // The tray icon does not own the menu, so the MyMenu has to live as long as it is set here.
    m_trayIcon->setContextMenu(menu ? menu->menu() : nullptr);
    emit menuChanged();
}

void KVSystemTrayIcon::onVisibleChanged()
{
    // isVisible is the effective visibility: hiding a parent item hides the tray icon too.
    m_trayIcon->setVisible(isVisible());
}

void KVSystemTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Double, middle and context clicks are left to the system (the context menu opens by itself).
    if (reason == QSystemTrayIcon::Trigger)
        emit trigger();
}

void KVSystemTrayIcon::onExit()
{
    m_trayIcon->hide();
    QCoreApplication::exit(0);
}
