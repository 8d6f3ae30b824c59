// The call's screen sharing on a real X server (Xvfb): the share controls of a video call, the
// area dragged with the mouse through the X server (xdotool) over the whole screen, the window
// chosen handed on to the call and the shared area framed; the next pick starts from the last area,
// and a cancel hands nothing on.

#include "../imagepicker/CutTestSupport.h"
#include "XvfbDisplay.h"

#include "imagepicker/cutScreen/screenshotpart.h"
#include "imagepicker/desktop/imagepicker.h"
#include "phone/acitvecallinfo.h"
#include "phone/phonecall.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace cuttest;

namespace {

constexpr int kCallId = 7;
const QRect kDragged(350, 250, 200, 100);

// The call's video pane in a window of its own at the screen's corner, as the dial tab holds it.
const char kPage[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0
Window {
    x: 0; y: 0; width: 700; height: 480
    visible: true
    CallVideo {
        objectName: "callVideo"
        width: parent.width
        info: callRecord
        callControl: callControlObject
    }
}
)";
} // namespace

class TestCallShare : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<PhoneCall> m_call;
    std::unique_ptr<AcitveCallInfo> m_record;
    std::unique_ptr<QObject> m_page;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_page.get()); }

    template<typename T = QQuickItem> T *named(const char *name) const
    {
        return m_page->findChild<T *>(QString::fromLatin1(name));
    }

    // Where a person sees the middle of the control on the screen.
    QPoint middleOf(const char *name) const
    {
        QQuickItem *item = named(name);
        return item ? item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

    bool clickOn(const char *name) const { return xdotool(at(middleOf(name)) + QStringList {"click", "1"}); }

    ScreenShotPart *overlayOpened() const
    {
        ScreenShotPart *overlay = nullptr;
        if (!QTest::qWaitFor([&] { return (overlay = openOverlay()) != nullptr; }, 10000))
            return nullptr;
        return QTest::qWaitForWindowExposed(overlay) ? overlay : nullptr;
    }

    // The SIP layer offers two windows to share from, as the first function leaves it.
    void offerWindows() const
    {
        PhoneSettings::instance()->setWindowDevices(QJsonArray {QJsonObject {{"title", "Editor"}, {"value", 11}},
                                                                QJsonObject {{"title", "Browser"}, {"value", 12}}});
        QTRY_VERIFY_WITH_TIMEOUT(named("screenShare")->isVisible(), 30000);
        // Laid out and drawn, so that a click through the X server lands on the controls.
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        window()->update();
        QVERIFY(frames.wait(30000));
    }

private slots:
    void initTestCase()
    {
        QmlBoundary::registerTypes();
        PhoneSettings::instance()->setWindowDevices(QJsonArray());
        m_call = std::make_unique<PhoneCall>();
        m_record = std::make_unique<AcitveCallInfo>(QStringLiteral("1002"), QStringLiteral("Bee"), kCallId,
                                                    PhoneCall::CALL_INV_STATE_CONFIRMED, true);
        m_record->setHasVideo(true);
        m_engine.rootContext()->setContextProperty(QStringLiteral("phoneSettings"), PhoneSettings::instance());
        m_engine.rootContext()->setContextProperty(QStringLiteral("callRecord"), m_record.get());
        m_engine.rootContext()->setContextProperty(QStringLiteral("callControlObject"), m_call.get());
        QQmlComponent component(&m_engine);
        // Beside the pages, so that the call's video pane is found as the dial tab finds it.
        component.setData(kPage, QUrl(QStringLiteral("qrc:/CallShareTest.qml")));
        m_page.reset(component.create());
        QVERIFY2(m_page, qPrintable(component.errorString()));
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void cleanupTestCase()
    {
        m_page.reset();
        m_record.reset();
        m_call.reset();
    }

    // Without windows to share from the SIP layer nothing offers to share; with some, their titles
    // are offered.
    void controlsFollowTheWindowList()
    {
        QTRY_VERIFY(named("videoPane") && named("videoPane")->property("active").toBool());
        QVERIFY(!named("screenShare")->isVisible());
        offerWindows();
        QCOMPARE(named("shareTarget")->property("count").toInt(), 2);
        QCOMPARE(named("shareTarget")->property("displayText").toString(), QStringLiteral("Editor"));
    }

    // The second window chosen by keys; an area dragged over the screen and confirmed: the call
    // gets that window, and the area is framed on the screen.
    void draggedAreaIsShared()
    {
        offerWindows();
        QSignalSpy handedOn(m_call.get(), &PhoneCall::changeCurrentWindowSignal);
        named("shareTarget")->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_Down);
        QTRY_COMPARE(named("shareTarget")->property("displayText").toString(), QStringLiteral("Browser"));

        QVERIFY(clickOn("shareArea"));
        QPointer<ScreenShotPart> overlay = overlayOpened();
        QVERIFY(overlay);
        QVERIFY(xdotool(at(kDragged.topLeft()) + QStringList {"mousedown", "1"} + at({450, 300})
                        + at(kDragged.bottomRight()) + QStringList {"mouseup", "1"}));
        QPushButton *confirm = confirmButton(overlay);
        QTRY_VERIFY(confirm && confirm->isVisible());
        QCOMPARE(overlay->getSelectArea(), kDragged);
        QVERIFY(xdotool(at(confirm->mapToGlobal(confirm->rect().center())) + QStringList {"click", "1"}));

        QTRY_COMPARE(handedOn.count(), 1);
        QCOMPARE(handedOn.first().at(0).toInt(), 12);
        QCOMPARE(handedOn.first().at(1).toInt(), kCallId);
        QCOMPARE(handedOn.first().at(2).toString(), QStringLiteral("Browser"));
        QCOMPARE(named("callVideo")->property("lastArea").toRectF(), QRectF(kDragged));
        // The frame around what is shared, seen on the screen: the area's edges in the frame's blue.
        QTRY_VERIFY(!overlay);
        QPointer<ScreenShotPart> frame;
        QTRY_VERIFY((frame = openOverlay()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
        const QColor blue(0x53, 0xbf, 0xfe);
        // Blue within a few pixels of each edge's middle (the line is drawn smooth), none in the middle.
        const auto blueNear = [&](const QImage &screen, const QPoint &p) {
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    if (near(screen.pixelColor(p + QPoint(dx, dy)), blue, 30))
                        return true;
            return false;
        };
        const auto framed = [&] {
            const QImage screen = ScreenGrab::primaryScreen().toImage();
            for (const QPoint &edge : {QPoint(kDragged.center().x() - 40, kDragged.top()),
                                       QPoint(kDragged.left(), kDragged.center().y() - 20),
                                       QPoint(kDragged.right(), kDragged.center().y() - 20),
                                       QPoint(kDragged.center().x() - 40, kDragged.bottom())})
                if (!blueNear(screen, edge))
                    return false;
            return !blueNear(screen, kDragged.center());
        };
        QTRY_VERIFY(framed());
        // The frame covers the screen until it is dismissed (a right click), which hands nothing on.
        QVERIFY(xdotool(at({900, 700}) + QStringList {"click", "3"}));
        QTRY_VERIFY(!frame);
        QCOMPARE(handedOn.count(), 1);
    }

    // The next pick starts from the last area; a right click cancels it: nothing more is handed
    // on, and the picker is ready for the next pick.
    void nextPickStartsFromTheLastAreaAndCancels()
    {
        offerWindows();
        // The area the last pick shared, as the function before leaves it.
        named("callVideo")->setProperty("lastArea", QRectF(kDragged));
        QSignalSpy handedOn(m_call.get(), &PhoneCall::changeCurrentWindowSignal);
        auto *picker = named<ImagePicker>("sharePicker");
        QVERIFY(picker);
        QSignalSpy exited(picker, &ImagePicker::cutExited);
        QVERIFY(clickOn("shareArea"));
        QPointer<ScreenShotPart> overlay;
        QTRY_VERIFY((overlay = openOverlay()) && overlay->getSelectArea() == kDragged);
        QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
        QVERIFY(xdotool(at({900, 700}) + QStringList {"click", "3"}));
        QTRY_COMPARE(exited.count(), 1);
        QTRY_VERIFY(!overlay);
        QVERIFY(!picker->getExitWin());
        QCOMPARE(handedOn.count(), 0);
    }
};

FD_TEST_MAIN_XVFB(TestCallShare, 1024, 768)
#include "tst_callshare.moc"
