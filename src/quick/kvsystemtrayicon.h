#pragma once

#include <QAction>
#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QUrl>

class QMenu;

// A menu entry declared inside a MyMenu.
class MyAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged)

public:
    explicit MyAction(QObject *parent = nullptr);

    QUrl icon() const { return m_icon; }

public slots:
    void setIcon(const QUrl &icon);

signals:
    void iconChanged();

private:
    QUrl m_icon;
};

// Marks where a separator goes inside a MyMenu.
class MySeparator : public QObject
{
    Q_OBJECT

public:
    explicit MySeparator(QObject *parent = nullptr);
};

// An invisible item that owns a widget menu and fills it, once QML has created it, from the
// MyAction, MySeparator and MyMenu objects declared inside it.
class MyMenu : public QQuickItem
{
    Q_OBJECT
    // The menu's size, in place of the item's own.
    Q_PROPERTY(int width READ menuWidth WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ menuHeight WRITE setHeight NOTIFY heightChanged)

public:
    explicit MyMenu(QQuickItem *parent = nullptr);
    ~MyMenu() override;

    QMenu *menu() const { return m_menu; }
    int menuWidth() const;
    int menuHeight() const;
    void clear();

public slots:
    void setWidth(int width);
    void setHeight(int height);
    void addSeparator();
    void addAction(MyAction *action);
    void addMenu(MyMenu *menu);

signals:
    void widthChanged();
    void heightChanged();

protected:
    void componentComplete() override;

private:
    QMenu *m_menu;
};

// An invisible item that owns the system-tray icon; the item's visibility is the icon's.
class KVSystemTrayIcon : public QQuickItem
{
    Q_OBJECT
    // The tray icon's place on the screen, in place of the item's own.
    Q_PROPERTY(int x READ trayX)
    Q_PROPERTY(int y READ trayY)
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(MyMenu *menu READ menu WRITE setMenu NOTIFY menuChanged)

public:
    explicit KVSystemTrayIcon(QQuickItem *parent = nullptr);

    int trayX() const;
    int trayY() const;
    QUrl icon() const { return m_icon; }
    QString toolTip() const;
    MyMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

signals:
    void trigger();
    void messageClicked();
    void iconChanged();
    void toolTipChanged();
    void menuChanged();

public slots:
    void setIcon(const QUrl &icon);
    void setToolTip(const QString &toolTip);
    void setMenu(MyMenu *menu);
    void onVisibleChanged();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onExit();

private:
    QSystemTrayIcon *m_trayIcon;
    MyMenu *m_menu = nullptr;
    QString m_toolTip;
    QUrl m_icon;
};
