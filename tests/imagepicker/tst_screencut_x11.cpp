// Screen cuts on a real X server (Xvfb): the real grab sees the windows on the screen, the cut
// window takes the mouse over the whole screen, and a page's screenshot runs end to end with the
// user's mouse coming through the X server (xdotool).

#include "CutTestSupport.h"
#include "XvfbDisplay.h"

#include "imagepicker/cutScreen/cuthandle.h"
#include "imagepicker/cutScreen/screenshotpart.h"
#include "qmlboundary.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

using namespace cuttest;

namespace {
const QColor kWindowColour(200, 40, 160);
const QRect kWindowArea(300, 200, 400, 300);

// A plain window of one colour on the screen.
std::unique_ptr<QWidget> colourWindow()
{
    return cuttest::colourWindow(kWindowColour, kWindowArea);
}

bool screenShows(const QPoint &p, const QColor &colour)
{
    const QImage screen = ScreenGrab::primaryScreen().toImage();
    return !screen.isNull() && near(screen.pixelColor(p), colour, 4);
}

bool allOf(const QString &path, const QColor &colour)
{
    const QImage saved(path);
    if (saved.isNull())
        return false;
    for (const QPoint &p :
         {QPoint(2, 2), QPoint(saved.width() - 3, 2), QPoint(2, saved.height() - 3),
          QPoint(saved.width() - 3, saved.height() - 3), QPoint(saved.width() / 2, saved.height() / 2)})
        if (!near(saved.pixelColor(p), colour))
            return false;
    return true;
}

const char kPage[] = R"(
import QtQuick 2.15
import com.korvane.softphone 1.0
Item {
    property string path: "unset"
    property rect area
    property int exits: 0
    ImagePicker {
        id: picker
        onCutComfirmed: { path = filePath; area = Qt.rect(x, y, width, height) }
        onCutExited: exits += 1
    }
    function screenshot() { picker.cutScreen(2, -1, -1, -1, -1, true) }
    function exitWin() { return picker.exitWin }
}
)";
} // namespace

class TestScreenCutX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private slots:
    void initTestCase()
    {
        QCOMPARE(screenSize(), XvfbDisplay::current()->screenSize());
        m_window = colourWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(screenShows(kWindowArea.center(), kWindowColour));
    }
    void cleanupTestCase() { m_window.reset(); }
    // Without a compositor the window shows again only once it has repainted what an earlier
    // test's window covered.
    void init() { QTRY_VERIFY(screenShows(kWindowArea.center(), kWindowColour)); }

    // The real grab under the overlay holds the window; its crop is saved.
    void realGrabHoldsTheWindow()
    {
        ScreenShotPart overlay;
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QCOMPARE(overlay.geometry(), QRect(QPoint(0, 0), screenSize()));
        QSignalSpy confirmed(&overlay, &ScreenShotPart::cutComfirmed);
        overlay.importPreStatus(350, 250, 200, 100, true);
        overlay.paintWindow();
        overlay.comfirmCut(false);
        QCOMPARE(confirmed.count(), 1);
        const QString path = confirmed.first().at(1).toString();
        QCOMPARE(QImage(path).size(), QSize(200, 100));
        QVERIFY(allOf(path, kWindowColour));
    }

    // The cut window covers the screen and follows the mouse that comes through the X server.
    void cutHandleTakesTheMouse()
    {
        CutHandle handle;
        QVERIFY(QTest::qWaitForWindowExposed(&handle));
        QCOMPARE(handle.geometry(), QRect(QPoint(0, 0), screenSize()));
        handle.setScreenWidth(screenSize().width());
        handle.setScreenHeight(screenSize().height());
        QRect last;
        connect(&handle, &CutHandle::rectChangedSignal, [&](int w, int h, int x, int y) { last = QRect(x, y, w, h); });
        QSignalSpy selected(&handle, &CutHandle::rectSelectedSignal);
        QVERIFY(xdotool(at({100, 100}) + QStringList {"mousedown", "1"} + at({250, 180}) + at({400, 300})
                        + QStringList {"mouseup", "1"}));
        QTRY_COMPARE(selected.count(), 1);
        QCOMPARE(last, QRect(100, 100, 300, 200));
    }

    // A page asks for a screenshot; the user drags over the window and clicks the confirm button.
    void pageScreenshotEndToEnd()
    {
        QmlBoundary::registerTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl());
        std::unique_ptr<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));

        QVERIFY(QMetaObject::invokeMethod(page.get(), "screenshot"));
        QPointer<ScreenShotPart> overlay = openOverlay();
        QVERIFY(overlay);
        QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
        QVERIFY(xdotool(at({350, 250}) + QStringList {"mousedown", "1"} + at({450, 300}) + at({549, 349})
                        + QStringList {"mouseup", "1"}));
        QPushButton *confirm = confirmButton(overlay);
        QTRY_VERIFY(confirm->isVisible());
        QCOMPARE(overlay->getSelectArea(), QRect(350, 250, 200, 100));
        QVERIFY(xdotool(at(confirm->mapToGlobal(confirm->rect().center())) + QStringList {"click", "1"}));
        QTRY_VERIFY(page->property("path").toString() != QLatin1String("unset"));

        const QString path = page->property("path").toString();
        QCOMPARE(QFileInfo(path).path() + QLatin1Char('/'), userFolder("smsFile/images/"));
        QVERIFY2(isUuidJpeg(QFileInfo(path).fileName()), qPrintable(path));
        QCOMPARE(page->property("area").toRectF(), QRectF(350, 250, 200, 100));
        QCOMPARE(QImage(path).size(), QSize(200, 100));
        QVERIFY(allOf(path, kWindowColour));
        QTRY_VERIFY(!overlay);

        // A right click instead reaches the page as a cancel.
        QVERIFY(QMetaObject::invokeMethod(page.get(), "screenshot"));
        overlay = openOverlay();
        QVERIFY(overlay);
        QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
        QVERIFY(xdotool(at({600, 600}) + QStringList {"click", "3"}));
        QTRY_COMPARE(page->property("exits").toInt(), 1);
        QVariant exitWin;
        QVERIFY(QMetaObject::invokeMethod(page.get(), "exitWin", Q_RETURN_ARG(QVariant, exitWin)));
        QVERIFY(exitWin.toBool());
        QTRY_VERIFY(!overlay);
    }
};

FD_TEST_MAIN_XVFB(TestScreenCutX11, 1920, 1080)
#include "tst_screencut_x11.moc"
