// The screen-cut page on a real X server (Xvfb): the screen as it was, a rectangle dragged with
// the mouse through the X server (xdotool), the part saved and kept where the save-as dialog says;
// Escape cancels.

#include "../imagepicker/CutTestSupport.h"
#include "XvfbDisplay.h"

#include "common/filedialogs.h"
#include "qmlboundary.h"
#include "softphonemanager/filemanager.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace cuttest;

namespace {
const QColor kWindowColour(40, 160, 90);
// Covers x 300 to 699 and y 200 to 499, so both drags below, (350,250)-(550,350) and
// (320,220)-(400,300), stay inside the window's colour.
const QRect kWindowArea(300, 200, 400, 300);

// Grabs the whole primary screen afresh on each call, so it can be polled; a failed grab counts as
// not shown yet.
bool screenShows(const QPoint &p, const QColor &colour)
{
    const QImage screen = ScreenGrab::primaryScreen().toImage();
    return !screen.isNull() && near(screen.pixelColor(p), colour, 4);
}
} // namespace

// The window and the page are built once and shared by both tests, which each call start on the
// same page again. A test therefore has to end with the cut hidden and its dialog handler removed.
class TestScreenCutPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QQmlEngine m_engine;
    // Declared after the engine, so that it is destroyed before the engine that created it.
    std::unique_ptr<QObject> m_page;

    QQuickWindow *cut() const { return qobject_cast<QQuickWindow *>(m_page.get()); }

    // Screen position of the named item's centre, or a null point while no such item exists, which
    // lets callers poll for it.
    QPoint middleOf(const char *name) const
    {
        auto *item = cut()->findChild<QQuickItem *>(QString::fromLatin1(name));
        return item ? item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

private slots:
    void initTestCase()
    {
        m_window = colourWindow(kWindowColour, kWindowArea);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // An exposed window may not have its pixels on the X screen yet, and the cut needs the
        // colour to be there.
        QTRY_VERIFY(screenShows(kWindowArea.center(), kWindowColour));
        QmlBoundary::registerTypes();
        // Set before the page is created, so that its bindings find the name on first evaluation.
        m_engine.rootContext()->setContextProperty(QStringLiteral("gFile"), FileManager::getInstance());
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/ScreenCut.qml")));
        m_page.reset(component.create());
        QVERIFY2(m_page, qPrintable(component.errorString()));
        QVERIFY(cut());
    }

    void cleanupTestCase()
    {
        m_page.reset();
        m_window.reset();
    }

    // A drag over the window saves a JPEG of the dragged size that holds the window's colour, at
    // the place the save-as dialog names.
    void dragAndSave()
    {
        // The signal is looked up by name at run time, and the spy is in place before start so
        // that no emission is missed.
        QSignalSpy finished(m_page.get(), SIGNAL(finished(bool)));
        QVERIFY(QMetaObject::invokeMethod(m_page.get(), "start"));
        QVERIFY(QTest::qWaitForWindowExposed(cut()));
        QVERIFY(xdotool(at({350, 250}) + QStringList {"mousedown", "1"} + at({450, 300}) + at({550, 350})
                        + QStringList {"mouseup", "1"}));
        QTRY_VERIFY(m_page->property("chosen").toBool());
        // 550 - 350 gives the width of 200, 350 - 250 the height of 100.
        QCOMPARE(m_page->property("area").toRectF(), QRectF(350, 250, 200, 100));

        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("cut.jpg"));
        QString proposed;
        FileDialogs::setHandler([&](const FileDialogs::Request &request) {
            proposed = request.start;
            return request.kind == FileDialogs::SaveFile ? target : QString();
        });
        QTRY_VERIFY(!middleOf("screenCutSave").isNull());
        QVERIFY(xdotool(at(middleOf("screenCutSave")) + QStringList {"click", "1"}));
        QTRY_COMPARE(finished.count(), 1);
        // The handler refers to locals of this test, so it is removed before they go out of scope.
        FileDialogs::setHandler({});
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(proposed.endsWith(QStringLiteral(".jpg")));
        const QImage saved(target);
        QCOMPARE(saved.size(), QSize(200, 100));
        // Four points 3 pixels in from the corners (199 - 3 = 196, 99 - 3 = 96) and the centre.
        for (const QPoint &p : {QPoint(3, 3), QPoint(196, 3), QPoint(3, 96), QPoint(196, 96), QPoint(100, 50)})
            QVERIFY2(near(saved.pixelColor(p), kWindowColour), qPrintable(saved.pixelColor(p).name()));
        QTRY_VERIFY(!cut()->isVisible());
    }

    // Escape closes the cut without saving anything.
    void escapeCancels()
    {
        QSignalSpy finished(m_page.get(), SIGNAL(finished(bool)));
        int asked = 0;
        FileDialogs::setHandler([&](const FileDialogs::Request &) {
            ++asked;
            return QString();
        });
        QVERIFY(QMetaObject::invokeMethod(m_page.get(), "start"));
        QVERIFY(QTest::qWaitForWindowExposed(cut()));
        QVERIFY(xdotool(at({320, 220}) + QStringList {"mousedown", "1"} + at({400, 300}) + QStringList {"mouseup", "1"}));
        // Escape is pressed only once a selection exists, so the test covers dropping a finished
        // choice.
        QTRY_VERIFY(m_page->property("chosen").toBool());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_COMPARE(finished.count(), 1);
        FileDialogs::setHandler({});
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(asked, 0);
        QVERIFY(!cut()->isVisible());
    }
};

FD_TEST_MAIN_XVFB(TestScreenCutPage, 1024, 768)
#include "tst_screencutpage.moc"
