// The device manager on a real X server (Xvfb, 1920 x 1080): the layout scale of the real screen,
// the scale rule for other screens, and the device queries answered by the platform product.

#include "RecordingOSProduct.h"
#include "XvfbDisplay.h"

#include "os/devicemanager.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

#include <thread>

// Runs DeviceManager against a recording platform product whose hardware type the tests can
// change. initTestCase() installs that product once, and init() empties its type before each test
// and data row, because the product is the one state the rows share. Each test that needs a
// manager builds its own on the stack, so remembered flags and the window handle end with it.
// layoutRatio() needs no manager: it calls the static scale rule with plain numbers.
class TestDeviceManager : public QObject
{
    Q_OBJECT

    RecordingOSProduct *m_product = nullptr;

private slots:
    void initTestCase()
    {
        m_product = RecordingOSProduct::install();
        QVERIFY(m_product);
    }

    void init() { m_product->setHardwareType(QString()); }

    void layoutRatio_data()
    {
        QTest::addColumn<int>("longer");
        QTest::addColumn<int>("shorter");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<qreal>("pixelRatio");
        QTest::addColumn<double>("ratio");
        QTest::newRow("1920 x 1080 landscape") << 1920 << 1080 << false << 1.0 << 6.0;
        QTest::newRow("1080 x 1920 portrait") << 1920 << 1080 << true << 1.0 << 10.0;
        // Portrait divides 10 by the whole part of the pixel ratio: 10 / 2 = 5 here, and 10 / 1 =
        // 10 for 1.5 in the next row.
        QTest::newRow("portrait at pixel ratio 2") << 1920 << 1080 << true << 2.0 << 5.0;
        QTest::newRow("portrait at pixel ratio 1.5 (whole number 1)") << 1920 << 1080 << true << 1.5 << 10.0;
        // Landscape scales with the shorter side: 6 * 768 / 1080.0 is about 4.27. The .0 matters,
        // since whole-number division would give 4.
        QTest::newRow("1366 x 768 landscape") << 1366 << 768 << false << 1.0 << 6 * 768 / 1080.0;
        QTest::newRow("the design screen") << 1776 << 1080 << false << 2.0 << 6.0;
        // The whole part of 0.5 is 0, so the divisor has to be held at 1 to give 10.
        QTest::newRow("pixel ratio below 1 does not divide by zero") << 1920 << 1080 << true << 0.5 << 10.0;
    }

    void layoutRatio()
    {
        QFETCH(int, longer);
        QFETCH(int, shorter);
        QFETCH(bool, portrait);
        QFETCH(qreal, pixelRatio);
        QFETCH(double, ratio);
        QVERIFY(qFuzzyCompare(DeviceManager::layoutRatio(longer, shorter, 96, portrait, pixelRatio), ratio));
    }

    void realScreen()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->size(), XvfbDisplay::current()->screenSize());
        DeviceManager manager;
        // The 1920 x 1080 landscape screen has ratio 6, and 14.25 * 6 = 85.5.
        QCOMPARE(manager.ratio(14.25), 85.5);
        QCOMPARE(manager.getDPI(), QGuiApplication::primaryScreen()->logicalDotsPerInch());
        QVERIFY(manager.getDPI() > 0);
        QVERIFY(!manager.isMobile());
    }

    void linuxAnswers()
    {
        DeviceManager manager;
        QCOMPARE(DeviceManager::getInstance(), &manager);
        QCOMPARE(manager.getManufact(), QStringLiteral("UNKNOWN"));
        QCOMPARE(manager.getStatusBarHeight(), 20);
        QCOMPARE(manager.getCurrentWifi(), QJsonObject());
        manager.setAndroidNativeLightStatusBar(true);
        QCOMPARE(manager.getIsIPad(), false);
        // Read by name, as QML does. A misspelt name would also read as false; the true rows of
        // hardwareTypes() catch a renamed property.
        QCOMPARE(manager.property("isIPhoneX").toBool(), false);
        QCOMPARE(manager.property("isIPad").toBool(), false);
    }

    void hardwareTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("iPad");
        QTest::addColumn<bool>("iPhoneX");
        QTest::newRow("tablet model") << "iPad8,1" << true << false;
        QTest::newRow("lower-case tablet") << "ipad" << false << false;
        QTest::newRow("iPhone XS") << "iPhone XS" << false << true;
        QTest::newRow("iPhone XS Max") << "iPhone XS Max" << false << true;
        QTest::newRow("iPhone12,5") << "iPhone12,5" << false << true;
        QTest::newRow("a phone without the notch") << "iPhone 8" << false << false;
        // The notch names match as a whole, not as a prefix: "iPhone XS Max" counts, this one does
        // not.
        QTest::newRow("a longer name") << "iPhone XS Maximal" << false << false;
    }

    // The flags follow the product's model and, once set, stay set.
    void hardwareTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, iPad);
        QFETCH(bool, iPhoneX);
        DeviceManager manager;
        m_product->setHardwareType(type);
        QCOMPARE(manager.getIsIPad(), iPad);
        QCOMPARE(manager.property("isIPhoneX").toBool(), iPhoneX);
        // With the model emptied, a fresh reading would give false, so the rows expecting true
        // show that the flag is remembered.
        m_product->setHardwareType(QString());
        QCOMPARE(manager.property("isIPad").toBool(), iPad);
        QCOMPARE(manager.property("isIPhoneX").toBool(), iPhoneX);
    }

    // The product reports keys on its own threads; the pages hear them on the main thread.
    void keyEventReachesTheMainThread()
    {
        DeviceManager manager;
        QList<QPair<int, int>> keys;
        QThread *heardOn = nullptr;
        // The context object lives on the main thread, so the lambda runs there and only one
        // thread touches keys and heardOn.
        connect(&manager, &DeviceManager::keyEvent, this, [&](int key, int action) {
            keys.append({key, action});
            heardOn = QThread::currentThread();
        });
        std::thread reporter([this] { emit m_product->keyEvent(Qt::Key_Back, 1); });
        reporter.join();
        // After join() the event may still be queued; the waiting macro runs the event loop that
        // delivers it.
        QTRY_COMPARE(keys, (QList<QPair<int, int>> {{Qt::Key_Back, 1}}));
        QCOMPARE(heardOn, QThread::currentThread());
    }

    void windowHandle()
    {
        DeviceManager manager;
        QCOMPARE(manager.getWindowHandle(), nullptr);
        {
            QQuickWindow window;
            manager.setWindowHandle(&window);
            QCOMPARE(manager.getWindowHandle(), &window);
        }
        // Nobody reset the handle: destroying the window alone must clear it, or callers would get
        // a dangling pointer.
        QCOMPARE(manager.getWindowHandle(), nullptr);
    }
};

// realScreen() depends on this size; another one changes the ratio behind its 85.5.
FD_TEST_MAIN_XVFB(TestDeviceManager, 1920, 1080)
#include "tst_devicemanager.moc"
