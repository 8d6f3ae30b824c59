// The screen-cut overlay, the cut window and the picture item, driven by scripted mouse and key
// events over a still picture of the screen (the grab seam), offscreen.

#include "CutTestSupport.h"
#include "TestEnvironment.h"

#include "imagepicker/cutScreen/cuthandle.h"
#include "imagepicker/cutScreen/pixmapitem.h"
#include "imagepicker/cutScreen/screenshotpart.h"

#include <QFile>
#include <QImageReader>
#include <QPushButton>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace cuttest;

namespace {
// The colour expected of the frame's four lines in frameOnlyMode, compared there with a small
// tolerance.
const QColor kBlue(0x53, 0xbf, 0xfe);

// Looks a button up by its caption among all descendants of the overlay. Visibility plays no part,
// so a hidden button is found too and callers that care must ask isVisible() themselves. An
// unknown caption gives nullptr.
QPushButton *button(ScreenShotPart *overlay, const QString &caption)
{
    for (QPushButton *b : overlay->findChildren<QPushButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Where the confirm button sits, or a null rectangle while the buttons are hidden.
QRect confirmGeometry(ScreenShotPart *overlay)
{
    QPushButton *confirm = button(overlay, QStringLiteral("确认"));
    return confirm && confirm->isVisible() ? confirm->geometry() : QRect();
}

// Renders the overlay with its children into a picture and reads one pixel of it. The point is in
// overlay coordinates, so what comes back is the colour after shading, labels and lines have been
// painted over the screen picture.
QColor shown(ScreenShotPart *overlay, const QPoint &p)
{
    return overlay->grab().toImage().pixelColor(p);
}

// Builds a rectangle from its corners, both of them inside it: box(100, 100, 300, 250) is 201 x
// 151, not 200 x 150. The expected areas of the drag rows depend on this.
QRect box(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
} // namespace

// Most tests here build a fresh overlay, cut window or picture item, feed it a script through
// play(), then compare its state and the signals caught by spies. What they share is the grabber,
// which initTestCase points at a still picture. A test that swaps that picture must put it back
// before its first check, because a failed check leaves the function at once and later tests would
// grab the wrong screen.
class TestScreenShotPart : public QObject
{
    Q_OBJECT

    int W = 0;
    int H = 0;

private slots:
    void initTestCase()
    {
        // The still picture goes in before the size is read. Qt Test calls the data functions
        // after initTestCase, so the rows that compute positions from W and H see the real values
        // and not 0.
        stillScreen();
        W = screenSize().width();
        H = screenSize().height();
    }
    // Replaces the still picture's grabber with an empty one, so it does not outlast the tests.
    void cleanupTestCase() { ScreenGrab::setGrabber({}); }

    // What the user sees after a script of events: the selection, and where the confirm button
    // is (null: hidden). "import" presets the selection first, "cursor" is the shape the last
    // step left.
    void selecting_data();
    void selecting();
    void sizeLabelStaysOnScreen();
    void cancelInEveryState_data();
    void cancelInEveryState();
    void frameOnlyMode();

    void confirmation_data();
    void confirmation();
    void nothingGrabbedSavesNothing();

    void cutHandleReportsTheDrawnRectangle_data();
    void cutHandleReportsTheDrawnRectangle();

    void pixmapItemSavesParts_data();
    void pixmapItemSavesParts();
    void pixmapItemGrabsWithoutRepaint();
};

// Expected button positions follow from the selection: confirm is 72 x 32 with its left at right -
// 72 and its top at bottom + 5 while there is room below. For the drag to (300, 250) that is 300 -
// 72 = 228 and 250 + 5 = 255.
void TestScreenShotPart::selecting_data()
{
    QTest::addColumn<QRect>("import"); // null: none
    QTest::addColumn<bool>("importSelected");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("confirm");
    QTest::addColumn<int>("cursor"); // -1: not checked

    const QRect none;
    const int kNoCheck = -1;
    // A click without a drag still ends in a selection, the single pixel at the origin. The usual
    // rule then puts confirm partly off the screen: 0 - 72 = -72 and 0 + 5 = 5.
    QTest::newRow("click on a fresh overlay") << none << false << "m 300 300; p 300 300; r 300 300" << box(0, 0, 0, 0)
                                              << QRect(-72, 5, 72, 32) << int(Qt::ArrowCursor);
    QTest::newRow("drag") << none << false << "p 100 100; m 200 200; m 300 250; r 300 250" << box(100, 100, 300, 250)
                          << QRect(228, 255, 72, 32) << kNoCheck;
    QTest::newRow("drag up and left") << none << false << "p 300 250; m 100 100; r 100 100" << box(100, 100, 300, 250)
                                      << QRect(228, 255, 72, 32) << kNoCheck;
    // A bare click must leave an imported rectangle as it was. Its right edge is 50 + 100 - 1 =
    // 149 and its bottom 60 + 80 - 1 = 139, hence confirm at (77, 144).
    QTest::newRow("click after an import") << QRect(50, 60, 100, 80) << false << "p 400 400; r 400 400"
                                           << QRect(50, 60, 100, 80) << QRect(77, 144, 72, 32) << kNoCheck;
    // The script stops without a release, so the area already follows the mouse while the buttons
    // stay hidden.
    QTest::newRow("no buttons while dragging")
        << none << false << "p 100 100; m 300 250" << box(100, 100, 300, 250) << none << kNoCheck;

    // A selection of 200 x 100 at (100, 100), moved against each edge of the screen.
    const QRect moved(100, 100, 200, 100);
    // The pointer travels 150 to the left, which would put the selection at x = -50. It stops at 0
    // and keeps its 200 x 100 size, as in the other three edge rows.
    QTest::newRow("move against the left edge")
        << moved << true << "m 150 150; p 150 150; m 0 150; r 0 150" << QRect(0, 100, 200, 100)
        << QRect(127, 204, 72, 32) << int(Qt::ArrowCursor);
    QTest::newRow("move against the top edge") << moved << true << "m 150 150; p 150 150; m 150 0; r 150 0"
                                               << QRect(100, 0, 200, 100) << QRect(227, 104, 72, 32) << kNoCheck;
    // The pointer's travel is W, far more than there is room for. The selection ends flush with
    // the screen, its last column at W - 1, so confirm starts at W - 1 - 72 = W - 73.
    QTest::newRow("move against the right edge")
        << moved << true << QStringLiteral("m 150 150; p 150 150; m %1 150; r %1 150").arg(150 + W)
        << QRect(W - 200, 100, 200, 100) << QRect(W - 73, 204, 72, 32) << kNoCheck;
    // Flush with the bottom there is no room below, so the buttons go above: the top is H - 100
    // and confirm sits 35 higher.
    QTest::newRow("move against the bottom edge")
        << moved << true << QStringLiteral("m 150 150; p 150 150; m 150 %1; r 150 %1").arg(150 + H)
        << QRect(100, H - 100, 200, 100) << QRect(227, H - 100 - 35, 72, 32) << kNoCheck;

    // The eight handles of the selection (200, 200)-(399, 349): hover, then drag by (-10 or +10,
    // -20 or +20) away from the middle.
    const QRect sized = box(200, 200, 399, 349);
    // One grip: where to press, how far to drag, and the area and cursor expected. For the four
    // edge grips the part of the drag along the edge must have no effect, which is why their
    // offsets are diagonal too.
    struct Handle
    {
        const char *name;
        QPoint at;
        QPoint by;
        QRect area;
        Qt::CursorShape shape;
    };
    // An edge moves by the distance dragged and does not jump to the pointer. Pressing at (201,
    // 201) and dragging by (-10, -20) takes the pointer to x = 191, yet the left edge goes from
    // 200 to 190.
    const Handle handles[] = {
        {"top-left", {201, 201}, {-10, -20}, box(190, 180, 399, 349), Qt::SizeFDiagCursor},
        {"top-right", {396, 201}, {10, -20}, box(200, 180, 409, 349), Qt::SizeBDiagCursor},
        {"bottom-left", {201, 346}, {-10, 20}, box(190, 200, 399, 369), Qt::SizeBDiagCursor},
        {"bottom-right", {396, 346}, {10, 20}, box(200, 200, 409, 369), Qt::SizeFDiagCursor},
        {"top edge", {300, 200}, {-10, -20}, box(200, 180, 399, 349), Qt::SizeVerCursor},
        {"bottom edge", {300, 348}, {10, 20}, box(200, 200, 399, 369), Qt::SizeVerCursor},
        {"left edge", {200, 300}, {-10, -20}, box(190, 200, 399, 349), Qt::SizeHorCursor},
        {"right edge", {398, 300}, {10, 20}, box(200, 200, 409, 349), Qt::SizeHorCursor},
    };
    // Each grip gives two rows: a hover that may change only the cursor, and a drag that changes
    // the area and must leave the plain arrow after the release.
    for (const Handle &h : handles) {
        const QPoint to = h.at + h.by;
        QTest::newRow(QByteArray("hover ") + h.name)
            << sized << true << QStringLiteral("m %1 %2").arg(h.at.x()).arg(h.at.y()) << sized
            << QRect(327, 354, 72, 32) << int(h.shape);
        QTest::newRow(QByteArray("resize by the ") + h.name)
            << sized << true
            << QStringLiteral("m %1 %2; p %1 %2; m %3 %4; r %3 %4").arg(h.at.x()).arg(h.at.y()).arg(to.x()).arg(to.y())
            << h.area << QRect(h.area.right() - 72, h.area.bottom() + 5, 72, 32) << int(Qt::ArrowCursor);
    }
    // Past the right edge the rectangle turns over; the release makes the left edge the left
    // handle again, so a second drag of it moves the new left edge.
    QTest::newRow("left edge dragged past the right") << sized << true << "m 200 300; p 200 300; m 500 300; r 500 300"
                                                      << box(399, 200, 500, 349) << QRect(428, 354, 72, 32) << kNoCheck;
    // The first drag takes the left edge from 200 to 500, past the right edge at 399, leaving 399
    // to 500. The second presses at 399 and moves 10 to the left. If the grips had not been
    // renamed on release, it would not give 389 to 500.
    QTest::newRow("turned over, then the new left edge")
        << sized << true << "m 200 300; p 200 300; m 500 300; r 500 300; m 399 300; p 399 300; m 389 300; r 389 300"
        << box(389, 200, 500, 349) << QRect(428, 354, 72, 32) << kNoCheck;

    // Where the buttons go: below, above at top - 35, inside at top + 2t.
    QTest::newRow("buttons above") << QRect(100, H - 200, 200, 190) << true << "" << QRect(100, H - 200, 200, 190)
                                   << QRect(227, H - 235, 72, 32) << kNoCheck;
    // The selection ends at H - 11, too low for buttons beneath it, and 20 - 35 is above the
    // screen. That leaves the place inside: top 20 plus 4 gives 24.
    QTest::newRow("buttons inside") << QRect(100, 20, 200, H - 30) << true << "" << QRect(100, 20, 200, H - 30)
                                    << QRect(227, 24, 72, 32) << kNoCheck;
    QTest::newRow("hover outside") << sized << true << "m 10 10" << sized << QRect(327, 354, 72, 32)
                                   << int(Qt::ArrowCursor);
}

void TestScreenShotPart::selecting()
{
    QFETCH(QRect, import);
    QFETCH(bool, importSelected);
    QFETCH(QString, script);
    QFETCH(QRect, area);
    QFETCH(QRect, confirm);
    QFETCH(int, cursor);
    // A new overlay for each row, so no selection or cursor carries over.
    ScreenShotPart overlay;
    // The import comes before the script, as the rows expect the mouse to act on a selection that
    // is already there. A null rectangle skips it and leaves the overlay untouched.
    if (import.isValid()) {
        overlay.importPreStatus(import.x(), import.y(), import.width(), import.height(), importSelected);
        overlay.paintWindow();
    }
    play(&overlay, script);
    QCOMPARE(overlay.getSelectArea(), area);
    QCOMPARE(confirmGeometry(&overlay), confirm);
    // Cancel has the same size and height as confirm and lies 75 to its left: 72 for its width and
    // a gap of 3. Rows with hidden buttons have nothing to compare.
    if (confirm.isValid())
        QCOMPARE(button(&overlay, QStringLiteral("取消"))->geometry(), confirm.translated(-75, 0));
    if (cursor >= 0)
        QCOMPARE(int(overlay.cursor().shape()), cursor);
}

// The size label sits above the selection, or inside it at its top where there is no room.
void TestScreenShotPart::sizeLabelStaysOnScreen()
{
    const QPoint inLabel(5, 28); // below the label's text, away from the border
    // The same spot inside the selection is probed twice, at (105, 28) and (105, 128). With the
    // selection at the top of the screen the label has to cover it; at 100 there is room above and
    // the spot must show the bare screen.
    for (const int top : {0, 100}) {
        ScreenShotPart overlay;
        overlay.importPreStatus(100, top, 200, 100, true);
        overlay.paintWindow();
        const QPoint p = QPoint(100, top) + inLabel;
        const QColor seen = shown(&overlay, p);
        // The label darkens what lies under it, so blue must drop by more than 30. Otherwise the
        // colour must match the screen picture almost exactly, which also shows that the inside of
        // a selection is not shaded.
        if (top == 0)
            QVERIFY2(seen.blue() < patternAt(p.x(), p.y()).blue() - 30, qPrintable(seen.name()));
        else
            QVERIFY2(near(seen, patternAt(p.x(), p.y()), 2), qPrintable(seen.name()));
    }
}

// Each script stops in a different state before the cancelling step. In the "moving" and
// "resizing" rows the left button is still down: the first pressed at (150, 150) in the middle of
// the selection, the second at (101, 101) on its top-left corner.
void TestScreenShotPart::cancelInEveryState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("script");
    QTest::newRow("idle") << 2 << "R 10 10";
    QTest::newRow("selecting") << 2 << "p 100 100; m 200 200; R 200 200";
    QTest::newRow("selected") << 2 << "p 100 100; m 200 200; r 200 200; R 500 500";
    QTest::newRow("moving") << 2 << "p 100 100; m 200 200; r 200 200; m 150 150; p 150 150; m 160 160; R 160 160";
    QTest::newRow("resizing") << 2 << "p 100 100; m 200 200; r 200 200; m 101 101; p 101 101; m 90 90; R 90 90";
    QTest::newRow("quiet mode") << 1 << "R 10 10";
    QTest::newRow("frame only") << 3 << "R 10 10";
    QTest::newRow("Esc") << 2 << "p 100 100; m 200 200; esc";
    QTest::newRow("Esc, frame only") << 3 << "esc";
}

void TestScreenShotPart::cancelInEveryState()
{
    QFETCH(int, mode);
    QFETCH(QString, script);
    ScreenShotPart overlay;
    overlay.setCutType(mode);
    // Both spies are in place before the script runs. The outcome has to be exactly one exit, no
    // confirmation and an overlay that has left the full screen, whatever the mode or state.
    QSignalSpy exited(&overlay, &ScreenShotPart::cutExited);
    QSignalSpy confirmed(&overlay, &ScreenShotPart::cutComfirmed);
    play(&overlay, script);
    QCOMPARE(exited.count(), 1);
    QCOMPARE(confirmed.count(), 0);
    QVERIFY(!overlay.isFullScreen());
}

// Mode 3 frames the given rectangle with its hint and pays no heed to the left button.
void TestScreenShotPart::frameOnlyMode()
{
    ScreenShotPart overlay;
    overlay.setCutType(3);
    // The first four numbers are left, right, top and bottom, as the points tested below show: the
    // lines run at x = 100 and 300 and at y = 100 and 250.
    overlay.paintWindowRec(100, 300, 100, 250, 0, 0);
    // Taken after the frame is set, so the comparison tells only whether the left drag in the
    // script changed anything.
    const QRect before = overlay.getSelectArea();
    play(&overlay, "p 150 150; m 250 200; r 250 200");
    QCOMPARE(overlay.getSelectArea(), before);
    QCOMPARE(confirmGeometry(&overlay), QRect());

    const QImage seen = overlay.grab().toImage();
    // One point on each side of the frame: top, left, bottom, right.
    for (const QPoint &onLine : {QPoint(280, 100), QPoint(100, 200), QPoint(200, 250), QPoint(300, 200)})
        QVERIFY2(near(seen.pixelColor(onLine), kBlue, 8), qPrintable(seen.pixelColor(onLine).name()));
    QVERIFY(near(seen.pixelColor(200, 180), patternAt(200, 180), 2)); // inside: the screen, not shaded
    const QPoint inHint(104, 70); // the hint box, above the frame
    QVERIFY(seen.pixelColor(inHint).blue() < patternAt(inHint.x(), inHint.y()).blue() - 30);
}

// The drag in confirmation() goes from (120, 80) to (420, 280). Both ends count, so the area is
// 420 - 120 + 1 = 301 wide and 280 - 80 + 1 = 201 high. A failed or unwanted save still reports
// that area, only with an empty path. In mode 0 the same drag selects nothing and the report is
// QRect(0, 0, -1, -1), which is not equal to a default QRect, whose width and height are 0.
void TestScreenShotPart::confirmation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("saveFile");
    QTest::addColumn<bool>("folderBlocked");
    QTest::addColumn<QRect>("reported");
    QTest::addColumn<bool>("saved");
    const QRect area(120, 80, 301, 201);
    QTest::newRow("saved") << 2 << true << false << area << true;
    QTest::newRow("quiet mode, saved") << 1 << true << false << area << true;
    QTest::newRow("not saved") << 2 << false << false << area << false;
    QTest::newRow("folder cannot be made") << 2 << true << true << area << false;
    QTest::newRow("window picking") << 0 << false << false << QRect(0, 0, -1, -1) << false;
}

void TestScreenShotPart::confirmation()
{
    QFETCH(int, mode);
    QFETCH(bool, saveFile);
    QFETCH(bool, folderBlocked);
    QFETCH(QRect, reported);
    QFETCH(bool, saved);
    // Pictures of earlier rows have to go, since the rows that save nothing expect an empty
    // folder. A folder that does not exist counts as removed.
    QVERIFY(QDir(userFolder("smsFile/images/")).removeRecursively());
    QString blocker;
    if (folderBlocked) {
        // A plain file under the folder's name keeps the folder from being made, which forces the
        // save to fail.
        blocker = userFolder(QStringLiteral("smsFile")) + QStringLiteral("/images");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ScreenShotPart overlay;
    overlay.setCutType(mode);
    // A flag of 7 must read back as 1: the overlay keeps a yes or no, not the number it was given.
    overlay.setSaveFileFlag(saveFile ? 7 : 0);
    QCOMPARE(overlay.getSaveFileFlag(), saveFile ? 1 : 0);
    QSignalSpy confirmed(&overlay, &ScreenShotPart::cutComfirmed);
    play(&overlay, "p 120 80; m 300 200; m 420 280; r 420 280");
    // The press goes straight to the button object, so its place on the screen does not matter
    // here.
    QTest::mouseClick(button(&overlay, QStringLiteral("确认")), Qt::LeftButton);
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(confirmed.at(0).at(0).toRect(), reported);
    const QString path = confirmed.at(0).at(1).toString();
    QCOMPARE(overlay.getCutFilePath(), path);
    // Removed before the results are checked. Left behind, the file would make the saves of the
    // following rows fail as well.
    if (folderBlocked)
        QVERIFY(QFile::remove(blocker));
    if (!saved) {
        QCOMPARE(path, QString());
        QCOMPARE(picturesIn("smsFile/images/"), QStringList());
        return;
    }
    // The path reported has to lie in the user's picture folder, and the saved pixels have to be
    // those of the reported area, not merely a picture of the right size.
    QCOMPARE(QFileInfo(path).path() + QLatin1Char('/'), userFolder("smsFile/images/"));
    QVERIFY2(isUuidJpeg(QFileInfo(path).fileName()), qPrintable(path));
    QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
    QVERIFY(showsPatternPart(path, reported));
    QVERIFY(!overlay.isFullScreen());
}

// Without a picture of the screen (no X11 display) the overlay still opens and closes; a
// confirmation saves nothing.
void TestScreenShotPart::nothingGrabbedSavesNothing()
{
    // Set before the overlay is built, so that there is only an empty picture for it to grab.
    stillScreen(QPixmap());
    ScreenShotPart overlay;
    QSignalSpy confirmed(&overlay, &ScreenShotPart::cutComfirmed);
    play(&overlay, "p 10 10; m 50 50; r 50 50");
    overlay.comfirmCut(false);
    // Back to the normal picture before the first check, since a failing check returns and would
    // leave later tests without a screen.
    stillScreen();
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(confirmed.at(0).at(1).toString(), QString());
}

// The cut window measures differently from the overlay: width and height are plain differences. A
// drag from (100, 100) to (300, 250) reports 200 x 150 here, while the overlay would count 201 x
// 151.
void TestScreenShotPart::cutHandleReportsTheDrawnRectangle_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("import"); // null: none
    QTest::addColumn<bool>("importSelected");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QVariantList>("rects"); // each rectChangedSignal as (x, y, width, height)
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("cancelled");
    const QSize big(1920, 1080);
    const QRect none;
    using L = QVariantList;
    QTest::newRow("drag and release") << big << none << false << "p 100 100; m 300 250; r 300 250"
                                      << L {QRect(100, 100, 200, 150)} << 1 << 0;
    // Without a release the rectangle is reported but not yet selected. The corners are put in
    // order, so dragging backwards gives the same rectangle as dragging forwards.
    QTest::newRow("up and left") << big << none << false << "p 300 250; m 100 100" << L {QRect(100, 100, 200, 150)} << 0
                                 << 0;
    // A rectangle without height, or without width in the next row, is not reported at all.
    QTest::newRow("exactly horizontal") << big << none << false << "p 100 100; m 300 100" << L {} << 0 << 0;
    QTest::newRow("exactly vertical") << big << none << false << "p 100 100; m 100 300" << L {} << 0 << 0;
    QTest::newRow("moves without a press") << big << none << false << "m 100 100; m 300 300" << L {} << 0 << 0;
    // The pointer's end is held at the screen's edge: (-30, -40) counts as (0, 0), which leaves 50
    // x 60 from the press at (50, 60).
    QTest::newRow("past the left and top")
        << big << none << false << "p 50 60; m -30 -40" << L {QRect(0, 0, 50, 60)} << 0 << 0;
    // The size set on the handle is the limit, not the real screen: a drag to (300, 200) ends at
    // 100 x 50.
    QTest::newRow("larger than the screen")
        << QSize(100, 50) << none << false << "p 0 0; m 300 200" << L {QRect(0, 0, 100, 50)} << 0 << 0;
    QTest::newRow("no more after the release")
        << big << none << false << "p 10 10; m 20 20; r 20 20; m 40 40" << L {QRect(10, 10, 10, 10)} << 1 << 0;
    // Importing as selected reports the rectangle and the selection by itself. The cut is then
    // finished and the drag after it is ignored.
    QTest::newRow("imported, selected") << big << QRect(10, 20, 30, 40) << true << "p 100 100; m 200 200"
                                        << L {QRect(10, 20, 30, 40)} << 1 << 0;
    // Not selected, the import is only a start: it is reported once, and the drag then replaces
    // it.
    QTest::newRow("imported, not selected") << big << QRect(10, 20, 30, 40) << false << "p 100 100; m 200 200"
                                            << L {QRect(10, 20, 30, 40), QRect(100, 100, 100, 100)} << 0 << 0;
    QTest::newRow("right release") << big << none << false << "p 10 10; m 20 20; U 20 20" << L {QRect(10, 10, 10, 10)}
                                   << 0 << 1;
    QTest::newRow("Esc") << big << none << false << "esc" << L {} << 0 << 1;
}

void TestScreenShotPart::cutHandleReportsTheDrawnRectangle()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, import);
    QFETCH(bool, importSelected);
    QFETCH(QString, script);
    QFETCH(QVariantList, rects);
    QFETCH(int, selected);
    QFETCH(int, cancelled);
    CutHandle handle;
    // The handle shows itself on construction; nothing here calls show().
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.cursor().hotSpot(), QPoint(15, 23));
    QCOMPARE(handle.cursor().pixmap().size(), QSize(29, 45));
    QSignalSpy widthSet(&handle, &CutHandle::screenWidthChangedSignal);
    // The same width twice on purpose: the signal comes with each call, not only when the value
    // changes.
    handle.setScreenWidth(screen.width());
    handle.setScreenWidth(screen.width());
    QCOMPARE(widthSet.count(), 2);
    handle.setScreenHeight(screen.height());
    QVariantList seen;
    // The signal passes width and height first, then x and y. The order is turned round here to
    // match the rows.
    connect(&handle, &CutHandle::rectChangedSignal, [&](int w, int h, int x, int y) { seen << QRect(x, y, w, h); });
    QSignalSpy selectedSpy(&handle, &CutHandle::rectSelectedSignal);
    QSignalSpy cancelledSpy(&handle, &CutHandle::rectCancelSignal);
    // Follows the connections above because the import emits signals itself, which would otherwise
    // be missed.
    if (import.isValid())
        handle.importPreStatus(import.x(), import.y(), import.width(), import.height(), importSelected);
    play(&handle, script);
    QCOMPARE(seen, rects);
    QCOMPARE(selectedSpy.count(), selected);
    QCOMPARE(cancelledSpy.count(), cancelled);
}

void TestScreenShotPart::pixmapItemSavesParts_data()
{
    QTest::addColumn<QRect>("asked");
    QTest::addColumn<QRect>("saved"); // null: nothing
    const QSize whole = screenSize();
    // A size of 0 x 0 asks for everything, and the position (30, 40) is then ignored.
    QTest::newRow("zero size: the whole picture") << QRect(30, 40, 0, 0) << QRect(QPoint(0, 0), whole);
    QTest::newRow("inside") << QRect(30, 40, 100, 60) << QRect(30, 40, 100, 60);
    // Of the 200 x 200 asked for, only the 50 x 40 that lie on the picture are saved.
    QTest::newRow("past the edge") << QRect(whole.width() - 50, whole.height() - 40, 200, 200)
                                   << QRect(whole.width() - 50, whole.height() - 40, 50, 40);
    // Nothing overlaps the picture, so the save reports failure, emits nothing and makes no file
    // to check.
    QTest::newRow("wholly outside") << QRect(whole.width() + 10, 0, 50, 50) << QRect();
}

void TestScreenShotPart::pixmapItemSavesParts()
{
    QFETCH(QRect, asked);
    QFETCH(QRect, saved);
    PixmapItem item;
    QSignalSpy changed(&item, &PixmapItem::sourceChangedSignal);
    item.setPixmap(pattern());
    QCOMPARE(changed.count(), 1);
    QSignalSpy made(&item, &PixmapItem::imageMaked);
    // The return value and the signal have to agree: true with one imageMaked, false with none.
    QCOMPARE(item.saveToImage(asked.x(), asked.y(), asked.width(), asked.height()), saved.isValid());
    QCOMPARE(made.count(), saved.isValid() ? 1 : 0);
    if (!saved.isValid())
        return;
    const QString name = made.at(0).at(0).toString();
    const QString path = made.at(0).at(1).toString();
    QVERIFY2(isUuidJpeg(name), qPrintable(name));
    // The item saves directly into smsFile, not into the images folder below it that the overlay
    // uses.
    QCOMPARE(path, userFolder("smsFile") + QLatin1Char('/') + name);
    QVERIFY(showsPatternPart(path, saved));
}

// A grab replaces the item's picture, but it shows only once the item is repainted: a frame that
// repaints a neighbour leaves it alone.
void TestScreenShotPart::pixmapItemGrabsWithoutRepaint()
{
    QQuickWindow window;
    window.resize(200, 100);
    auto *item = new PixmapItem(window.contentItem());
    item->setSize(QSizeF(100, 100));
    auto *neighbour = new PixmapItem(window.contentItem());
    // The two items lie side by side, 0 to 99 and 100 to 199, so neither covers the other and a
    // repaint of one gives no cause to paint the other.
    neighbour->setPosition(QPointF(100, 0));
    neighbour->setSize(QSizeF(100, 100));
    QPixmap red(100, 100);
    red.fill(Qt::red);
    QSignalSpy painted(item, &PixmapItem::painted);
    QSignalSpy neighbourPainted(neighbour, &PixmapItem::painted);
    item->setPixmap(red);
    neighbour->setPixmap(red);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Both first paints have to be over before the count is taken, or a late one would look like a
    // repaint caused by the grab.
    QTRY_VERIFY(painted.count() >= 1 && neighbourPainted.count() >= 1);
    const int paints = painted.count();

    QPixmap green(100, 100);
    green.fill(Qt::green);
    // The grab finds a green screen while the item still shows red. The normal picture returns
    // right after it, before any check can leave the function.
    stillScreen(green);
    item->getFullScreen();
    stillScreen();
    QCOMPARE(item->pixmap().toImage(), green.toImage());
    // The neighbour's repaint proves that a frame was really drawn after the grab. Without it, an
    // unchanged count could simply mean that nothing had been rendered yet.
    const int neighbourPaints = neighbourPainted.count();
    neighbour->setPixmap(green);
    QTRY_VERIFY(neighbourPainted.count() > neighbourPaints);
    QCOMPARE(painted.count(), paints);

    // An explicit update is what brings the grabbed picture to the screen.
    item->update();
    QTRY_VERIFY(painted.count() > paints);
}

FD_TEST_MAIN(TestScreenShotPart)
#include "tst_screenshotpart.moc"
