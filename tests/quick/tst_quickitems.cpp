/*
 * Exercises the C++ classes behind the QML interface: menus built from QML text, the tray icon,
 * key navigation between items, override cursors and the keyboard rectangle. The types are
 * registered once before the first test, which the QML imports rely on. The tests act through
 * setters, emitted Qt signals or simulated keys, and read the outcome from properties and signal
 * counts; several set the same value twice to show that only a real change is announced. The
 * override cursor and the Keyboard singleton belong to the whole process, so their state can carry
 * over from one test to another.
 */
#include "TestEnvironment.h"

#include "qmlboundary.h"
#include "quick/dynamicwindow.h"
#include "quick/itemmouse.h"
#include "quick/keyboard.h"
#include "quick/kvsystemtrayicon.h"

#include <QEventLoop>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Puts the two imports in front of the body and creates its root object. The caller owns the
// result, and the engine has to outlive it. On an error the reason is logged and null is returned,
// so callers check before use.
QObject *createQml(QQmlEngine &engine, const QByteArray &body)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport com.korvane.softphone 1.0\n" + body, QUrl());
    QObject *object = component.create();
    if (!object)
        qWarning() << component.errorString();
    return object;
}
} // namespace

class TestQuickItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QmlBoundary::registerTypes(); }

    void menuFollowsDeclarationOrder()
    {
        QQmlEngine engine;
        // Five children are declared but four actions are expected: the one whose objectName is
        // "other" is left out, while the nested menu named "MyMenu" becomes a submenu. The rest
        // keep their order.
        QScopedPointer<QObject> root(createQml(engine, R"(
            MyMenu {
                MyAction { text: "show" }
                MySeparator {}
                MyMenu { objectName: "MyMenu"; MyAction { text: "inner" } }
                MyAction { text: "renamed"; objectName: "other" }
                MyAction { text: "quit" }
            })"));
        QVERIFY(root);
        auto *menu = qobject_cast<MyMenu *>(root.data());
        const QList<QAction *> actions = menu->menu()->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("show"));
        QVERIFY(actions.at(1)->isSeparator());
        QVERIFY(actions.at(2)->menu());
        QCOMPARE(actions.at(2)->menu()->actions().value(0)->text(), QStringLiteral("inner"));
        QCOMPARE(actions.at(3)->text(), QStringLiteral("quit"));

        // The second call sets the width it already has and may not signal again.
        QSignalSpy width(menu, &MyMenu::widthChanged);
        menu->setWidth(180);
        menu->setWidth(180);
        QCOMPARE(width.count(), 1);
        QCOMPARE(menu->property("width").toInt(), 180);
    }

    void trayClicks_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("triggers");
        // Only a plain click counts as a trigger; a double click, a middle click or a request for
        // the context menu must not.
        QTest::newRow("single") << int(QSystemTrayIcon::Trigger) << 1;
        QTest::newRow("double") << int(QSystemTrayIcon::DoubleClick) << 0;
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("context") << int(QSystemTrayIcon::Context) << 0;
    }

    void trayClicks()
    {
        QFETCH(int, reason);
        KVSystemTrayIcon tray;
        QSignalSpy trigger(&tray, &KVSystemTrayIcon::trigger);
        // Emits the signal of the inner Qt icon directly, so no real click on a desktop tray is
        // needed.
        emit tray.trayIcon()->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
        QTEST(trigger.count(), "triggers");
    }

    void trayVisibilityIconAndTooltip()
    {
        KVSystemTrayIcon tray;
        QVERIFY(!tray.trayIcon()->isVisible());
        tray.setVisible(true);
        QVERIFY(tray.trayIcon()->isVisible());
        tray.setVisible(false);
        QVERIFY(!tray.trayIcon()->isVisible());

        QSignalSpy icon(&tray, &KVSystemTrayIcon::iconChanged);
        tray.setIcon(QUrl(QStringLiteral("qrc:/test/tray.png")));
        tray.setIcon(QUrl(QStringLiteral("qrc:/test/tray.png")));
        QCOMPARE(icon.count(), 1);
        QVERIFY(!tray.trayIcon()->icon().pixmap(16, 16).isNull());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tray.png"));
        // The image is copied out of the resources to show that a local file URL loads as well as
        // a qrc one. The URL differs from the one before, so a second change is signalled.
        QVERIFY(QFile::copy(QStringLiteral(":/test/tray.png"), file));
        tray.setIcon(QUrl::fromLocalFile(file));
        QCOMPARE(icon.count(), 2);
        QVERIFY(!tray.trayIcon()->icon().pixmap(16, 16).isNull());

        QSignalSpy tip(&tray, &KVSystemTrayIcon::toolTipChanged);
        tray.setToolTip(QStringLiteral("Fonedesk2"));
        tray.setToolTip(QStringLiteral("Fonedesk2"));
        QCOMPARE(tip.count(), 1);
        QCOMPARE(tray.property("toolTip").toString(), QStringLiteral("Fonedesk2"));

        MyMenu menu;
        QSignalSpy menuSpy(&tray, &KVSystemTrayIcon::menuChanged);
        tray.setMenu(&menu);
        tray.setMenu(&menu);
        QCOMPARE(menuSpy.count(), 1);
        QCOMPARE(tray.trayIcon()->contextMenu(), menu.menu());

        MyAction action;
        action.setIcon(QUrl(QStringLiteral("qrc:/test/tray.png")));
        // The qualified call reads the icon held by the QAction base, which is the one a menu
        // shows.
        QVERIFY(!action.QAction::icon().pixmap(16, 16).isNull());
    }

    void trayExitEndsTheLoopWithZero()
    {
        KVSystemTrayIcon tray;
        tray.setVisible(true);
        QEventLoop loop;
        // Fires only once the loop is running. An exit requested before exec() would have no
        // effect on it.
        QTimer::singleShot(0, &tray, &KVSystemTrayIcon::onExit);
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!tray.trayIcon()->isVisible());
    }

    void itemMouseNavigation()
    {
        QQuickWindow window;
        auto *left = new ItemMouse(window.contentItem());
        auto *middle = new ItemMouse(window.contentItem());
        // The neighbours are linked by hand, one direction at a time. The left item gets no left
        // neighbour, which the second key press relies on.
        middle->setLeft_item(left);
        left->setRight_item(middle);
        window.show();
        window.requestActivate();
        // Focus becomes active only in an active window, so the focus checks and the keys below
        // need this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QSignalSpy leftSelect(left, &ItemMouse::selectChanged);
        QSignalSpy middleSelect(middle, &ItemMouse::selectChanged);
        middle->setSelected(false); // still takes the focus
        QVERIFY(middle->hasActiveFocus());
        QCOMPARE(middleSelect.count(), 1);

        // Navigation is tested on the release of the key. One release selects the left item, gives
        // it the focus and deselects the middle one, whose count rises to 2 after the signal from
        // setSelected() above.
        QTest::keyRelease(&window, Qt::Key_Left);
        QVERIFY(left->getSelected());
        QVERIFY(left->hasActiveFocus());
        QVERIFY(!middle->getSelected());
        QCOMPARE(leftSelect.count(), 1);
        QCOMPARE(middleSelect.count(), 2);

        // No neighbour on the left of the left item: nothing moves.
        QTest::keyRelease(&window, Qt::Key_Left);
        QVERIFY(left->getSelected());
        QCOMPARE(leftSelect.count(), 1);

        QSignalSpy enter(left, &ItemMouse::enter);
        QSignalSpy back(left, &ItemMouse::back);
        QSignalSpy menu(left, &ItemMouse::menu);
        // Return does not count as enter; the keypad's Enter does.
        QTest::keyRelease(&window, Qt::Key_Return);
        QCOMPARE(enter.count(), 0);
        QTest::keyRelease(&window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(enter.count(), 1);
        QTest::keyRelease(&window, Qt::Key_Back);
        QTest::keyRelease(&window, Qt::Key_Menu);
        QCOMPARE(back.count(), 1);
        QCOMPARE(menu.count(), 1);
    }

    void dynamicWindowCursors_data()
    {
        QTest::addColumn<int>("direct");
        QTest::addColumn<int>("shape"); // -1: no cursor pushed
        // Read as a 3 by 3 grid, row by row, opposite places share a shape: 1 and 9, 2 and 8, 3
        // and 7, 4 and 6, with 5 in the centre for moving. 0 and 10 lie just outside the range and
        // set no cursor.
        QTest::newRow("1") << 1 << int(Qt::SizeFDiagCursor);
        QTest::newRow("2") << 2 << int(Qt::SizeVerCursor);
        QTest::newRow("3") << 3 << int(Qt::SizeBDiagCursor);
        QTest::newRow("4") << 4 << int(Qt::SizeHorCursor);
        QTest::newRow("5") << 5 << int(Qt::SizeAllCursor);
        QTest::newRow("6") << 6 << int(Qt::SizeHorCursor);
        QTest::newRow("7") << 7 << int(Qt::SizeBDiagCursor);
        QTest::newRow("8") << 8 << int(Qt::SizeVerCursor);
        QTest::newRow("9") << 9 << int(Qt::SizeFDiagCursor);
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("10") << 10 << -1;
    }

    void dynamicWindowCursors()
    {
        QFETCH(int, direct);
        QFETCH(int, shape);
        DynamicWindow window;
        window.setMyCursor(direct);
        if (shape < 0) {
            QVERIFY(!QGuiApplication::overrideCursor());
            return;
        }
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), shape);
        // Override cursors form a stack for the whole application. One left behind would make the
        // rows that expect none fail.
        window.releaseCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void keyboardRectangleOnlyOnChange()
    {
        Keyboard *keyboard = Keyboard::singleton();
        QCOMPARE(Keyboard::singleton(), keyboard);
        QSignalSpy changed(keyboard, &Keyboard::keyboardRectangleChanged);
        // The setter is called by name through the meta-object. Caller and object share a thread,
        // so the call runs at once and the count can be read on the next line. An empty rectangle
        // equals the initial one and gives no signal.
        QMetaObject::invokeMethod(keyboard, "setKeyboardRectangle", Q_ARG(QRectF, QRectF(0, 0, 0, 0)));
        QCOMPARE(changed.count(), 0);
        QMetaObject::invokeMethod(keyboard, "setKeyboardRectangle", Q_ARG(QRectF, QRectF(0, 400, 800, 200)));
        QMetaObject::invokeMethod(keyboard, "setKeyboardRectangle", Q_ARG(QRectF, QRectF(0, 400, 800, 200)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(keyboard->keyboardRectangle(), QRectF(0, 400, 800, 200));
    }
};

// Menus and tray icons are widgets classes and need a full GUI application.
FD_TEST_MAIN(TestQuickItems)
#include "tst_quickitems.moc"
