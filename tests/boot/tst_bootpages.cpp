/*
 * Checks that both start windows ask for qrc:/main.qml through loadbegin once their delay has run,
 * and are gone afterwards. The splash screen starts counting when it is made, the boot page when
 * myshow() is called. The signal spies run the event loop that the delay needs, and a QPointer
 * turning null shows that the window was deleted.
 */
#include "TestEnvironment.h"

#include "boot/bootpage.h"
#include "boot/splashscreen.h"

#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

class TestBootPages : public QObject
{
    Q_OBJECT

private slots:
    void splashScreenAsksForTheMainPage()
    {
        QPixmap picture(32, 32);
        picture.fill(Qt::darkBlue);
        QPointer<SplashScreen> splash = new SplashScreen(50, picture);
        QVERIFY(splash->isVisible());
        QCOMPARE(splash->geometry(), QGuiApplication::primaryScreen()->geometry());
        // The spy can be attached after the constructor because the request comes out of the event
        // loop, which first runs in load.wait().
        QSignalSpy load(splash.data(), &SplashScreen::loadbegin);
        QVERIFY(load.wait(5000));
        QCOMPARE(load.count(), 1);
        QCOMPARE(load.at(0).at(0).toUrl(), QUrl(QStringLiteral("qrc:/main.qml")));
        QTRY_VERIFY(splash.isNull());
    }

    void bootPageWaitsForMyshow()
    {
        QPointer<BootPage> page = new BootPage(50, nullptr);
        QCOMPARE(page->objectName(), QStringLiteral("BootPage"));
        QCOMPARE(page->windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page->size(), QGuiApplication::primaryScreen()->geometry().size());
        QSignalSpy load(page.data(), &BootPage::loadbegin);
        QVERIFY(!load.wait(200)); // the timer only starts with myshow()

        page->myshow();
        QVERIFY(page->isFullScreen());
        QVERIFY(load.wait(5000));
        QCOMPARE(load.at(0).at(0).toUrl(), QUrl(QStringLiteral("qrc:/main.qml")));
        QTRY_VERIFY(page.isNull());
    }

    void bootPageTitleIsTranslated()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translate/zh_TW.qm")));
        QCoreApplication::installTranslator(&translator);
        BootPage page(1000, nullptr);
        // The title is looked up while the constructor runs, so the translator may go before the
        // check. Without myshow() the delay does not start, and the page on the stack simply ends
        // with the test.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(page.windowTitle(), QStringLiteral("表單"));
    }
};

FD_TEST_MAIN(TestBootPages)
#include "tst_bootpages.moc"
