/*
 * Exercises the launcher's C++ classes one at a time and then together behind the QML page. The
 * tests share one settings file on disk: init() deletes it before each test, so a test that needs
 * earlier state writes that file itself and only then builds the object that reads it. Model tests
 * fill a PackageManager through registerBroadcast() and read it back by role, row and section,
 * with signal spies attached beforehand. The page test drives a real window with the mouse and
 * follows one removal from the tile to the model row and back to the item tree.
 */
#include "TestEnvironment.h"

#include "database/PinyinInitials.h"
#include "launcher/application.h"
#include "launcher/applicationinfo.h"
#include "launcher/iconimageprovider.h"
#include "launcher/launcher.h"
#include "launcher/packagemanager.h"
#include "launcher/screenvalues.h"
#include "tv/persistentcookiejar.h"

#include <QDir>
#include <QNetworkCookie>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A default-constructed QSettings takes its file from the application's organization and name, so
// this path is right only once those are set. Tests reopen the same path explicitly as IniFormat
// to plant or inspect keys.
QString storePath()
{
    return QSettings().fileName();
}

// Also deletes the copies set aside as "<store>.broken-*". If they stayed behind,
// damagedStoreStartsAgain() would count an older copy as well and its check for exactly one would
// fail. Removing a file that does not exist just returns false, so a first run needs no special
// case.
void removeStore()
{
    const QFileInfo info(storePath());
    QFile::remove(info.filePath());
    for (const QString &aside : info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")}, QDir::Files))
        QFile::remove(info.dir().filePath(aside));
}

// Goes through index() and data() as a view would, so a comparison of the result checks row order
// and the name role at the same time.
QStringList rowNames(const PackageManager &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.data(model.index(row), PackageManager::NameRole).toString());
    return names;
}

// Gives one row per section, in the order of sections() and not in row order, so it lines up entry
// by entry with that list. With rows marigold, Elder, Ember, Tansy and sections M, E, T it yields
// 0, 1, 3, because Elder and Ember share E.
QList<int> sectionRows(const PackageManager &model)
{
    QList<int> rows;
    for (const QString &section : model.sections())
        rows.append(model.indexOfSection(section));
    return rows;
}

// Takes the expected letter from the table itself, so the boundary rows of sectionLetters_data()
// hold whatever the table contains. The offset must lie between 0 and kPinyinInitialsCount - 1;
// nothing here checks it.
QString upperInitial(int offset)
{
    return QString(QLatin1Char(kPinyinInitials[offset])).toUpper();
}

// Views and popups parent their items visually only, so the search walks the item tree.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Depth first, with the item itself tested before its children: the first match wins, so an
    // object name should be unique within the tree. A name that is not found gives nullptr.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Returns nullptr after ten seconds without a match, so callers have to verify the result before
// using it. The warning names the missing item, which a bare failed check would not show.
QQuickItem *waitForItem(QQuickView &view, const QString &name)
{
    QQuickItem *found = nullptr;
    // qWaitFor() keeps the event loop running between tries, which lets QML create items
    // meanwhile. The lambda stores its find in the outer variable, so the search need not be
    // repeated after the wait.
    if (!QTest::qWaitFor([&] { return (found = findItem(view.contentItem(), name)) != nullptr; }, 10000))
        qWarning("no item %s", qPrintable(name));
    return found;
}

// Aims at the middle of the item in scene coordinates, which in a QQuickView are the window's
// coordinates. The item must already be laid out: with width and height still 0 the click would
// land on its top left corner.
void click(QQuickView &view, QQuickItem *item)
{
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}
} // namespace

// Qt Test runs the private slots in the order of declaration, calls init() and cleanup() around
// each test function and each data row, and feeds a slot from the one of the same name ending in
// _data.
class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init() { removeStore(); }
    // A closed window hands its scene graph textures to deleteLater; the test's end must not leave them.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Each row pairs an application name with the section letter it must be filed under. Accents
    // are dropped, digits share "#", other ASCII signs stand for themselves, ideographs go by
    // their pinyin initial, and names without visible characters get a single blank.
    void sectionLetters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("accented lower case") << QStringLiteral("élan") << QStringLiteral("E");
        QTest::newRow("cedilla") << QStringLiteral("Ça va") << QStringLiteral("C");
        QTest::newRow("digit") << QStringLiteral("3D") << QStringLiteral("#");
        QTest::newRow("ASCII symbol") << QStringLiteral("!go") << QStringLiteral("!");
        QTest::newRow("ASCII after z") << QStringLiteral("~x") << QStringLiteral("~");
        QTest::newRow("ideographs") << QStringLiteral("中文") << QStringLiteral("Z");
        QTest::newRow("Greek") << QStringLiteral("Ωmega") << QStringLiteral("Ω");
        QTest::newRow("Greek lower case") << QStringLiteral("ωmega") << QStringLiteral("Ω");
        QTest::newRow("empty") << QString() << QStringLiteral(" ");
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral(" ");
        QTest::newRow("full-width digits") << QStringLiteral("１２") << QStringLiteral("#");
        // The two ends of the ideograph range catch an off-by-one in the range test or in the
        // offset into the table: the first character must read entry 0 and the last one entry
        // kPinyinInitialsCount - 1.
        QTest::newRow("first ideograph of the table") << QString(QChar(kPinyinInitialsFirst)) << upperInitial(0);
        QTest::newRow("last ideograph of the table")
            << QString(QChar(kPinyinInitialsLast)) << upperInitial(kPinyinInitialsCount - 1);
        QTest::newRow("surrounding and inner blanks") << QStringLiteral("  a  b") << QStringLiteral("A");
        // This character takes two UTF-16 units, a surrogate pair. Both have to be kept as the
        // letter; taking only the first QChar would leave half a character.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600x") << QStringLiteral("\U0001F600");
    }

    void sectionLetters()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        Application application(name, QStringLiteral("com.x"));
        QCOMPARE(application.category(), letter);
    }

    // Setting the same name again is silent. A real change signals the name once and refiles the
    // application, here from E to Z.
    void renamingRefilesAndAlwaysSignals()
    {
        Application application(QStringLiteral("Ember"), QStringLiteral("com.ember"));
        QSignalSpy name(&application, &Application::nameChanged);
        QSignalSpy category(&application, &Application::categoryChanged);
        application.setName(QStringLiteral("Ember"));
        QCOMPARE(name.count(), 0);
        application.setName(QStringLiteral("中文"));
        QCOMPARE(name.count(), 1);
        QCOMPARE(application.category(), QStringLiteral("Z"));
        application.setCategory();
        // The rename and the explicit setCategory() together make two signals, although the letter
        // is already Z at the second call. Signalling even without a change is the behaviour this
        // pins.
        QCOMPARE(category.count(), 2);
    }

    // Follows one model through filling, a repeated fill, an insertion and two removals. The
    // signal counts are running totals, so a step added in the middle shifts the numbers expected
    // after it.
    void fillAddAndRemove()
    {
        PackageManager model;
        // The spies have to exist before registerBroadcast(), since a spy records only what is
        // emitted after its construction.
        QSignalSpy added(&model, &PackageManager::addedApplicationToGrid);
        QSignalSpy sections(&model, &PackageManager::sectionsChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.registerBroadcast();
        QCOMPARE(rowNames(model), (QStringList {"marigold", "Elder", "Ember", "Tansy"}));
        QCOMPARE(model.sections(), (QStringList {"M", "E", "T"}));
        QCOMPARE(sectionRows(model), (QList<int> {0, 1, 3}));
        // Three of the four rows are announced, in row order; com.elder is not among them. The
        // package name is the second argument of the signal, hence at(1).
        QCOMPARE(added.count(), 3);
        QCOMPARE(added.at(0).at(1).toString(), QStringLiteral("com.marigold"));
        QCOMPARE(added.at(1).at(1).toString(), QStringLiteral("com.ember"));
        QCOMPARE(added.at(2).at(1).toString(), QStringLiteral("com.tansy"));
        QCOMPARE(sections.count(), 1);
        QCOMPARE(reset.count(), 1);

        // Filling a second time must change nothing: still four rows, no further announcement and
        // no second model reset.
        model.registerBroadcast();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(added.count(), 3);
        QCOMPARE(reset.count(), 1);

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.emitAddApplication(QStringLiteral("Dill"), QStringLiteral("com.dill"));
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries parent, first and last, so argument 1 is the first new row. A new
        // application goes to the top, at row 0.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(model.returnAppname(0), QStringLiteral("Dill"));
        QCOMPARE(model.returnApppackageName(0), QStringLiteral("com.dill"));
        QCOMPARE(model.sections(), (QStringList {"M", "E", "T", "D"}));
        QCOMPARE(sectionRows(model), (QList<int> {0, 1, 3, 0}));
        QCOMPARE(sections.count(), 1);

        // Two ways to remove, both by package name. Dropping Dill empties D, so that section goes;
        // dropping Ember leaves Elder in E, so E stays and T moves up to row 2.
        model.emitRemoveApplication(QStringLiteral("com.dill"));
        model.removeApplication(QStringLiteral("com.ember"));
        QCOMPARE(rowNames(model), (QStringList {"marigold", "Elder", "Tansy"}));
        QCOMPARE(model.sections(), (QStringList {"M", "E", "T"}));
        QCOMPARE(sectionRows(model), (QList<int> {0, 1, 2}));
        // Each of the two removals signals the sections once, which takes the running total from 1
        // to 3.
        QCOMPARE(sections.count(), 3);

        QCOMPARE(model.data(model.index(0), PackageManager::CategoryRole).toString(), QStringLiteral("M"));
        // From here on the model is asked for things it does not have: an unhandled role, rows
        // past the end or below zero, and an unknown section. The answers must be an invalid
        // variant, an empty string or -1, never a read outside the list.
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(7), PackageManager::NameRole).isValid());
        // The numeric values are pinned as well as the names. Qt::UserRole is 256, so "name" is
        // the first role after it and "category" the third.
        QCOMPARE(model.roleNames().value(257), QByteArray("name"));
        QCOMPARE(model.roleNames().value(259), QByteArray("category"));
        QCOMPARE(model.indexOfSection(QStringLiteral("Q")), -1);
        QCOMPARE(model.returnAppname(9), QString());
        QCOMPARE(model.returnApppackageName(-1), QString());
    }

    // A "packages" array in the store marks the grid as saved earlier. The model still fills its
    // four rows, but announces none of them; compare fillAddAndRemove(), where the store is absent
    // and three are announced.
    void savedGridIsNotAnnouncedAgain()
    {
        {
            // The inner block matters: its end destroys the QSettings, which writes the array to
            // disk before the model is built.
            QSettings settings(storePath(), QSettings::IniFormat);
            settings.beginWriteArray(QStringLiteral("packages"));
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("name"), QStringLiteral("x"));
            settings.endArray();
        }
        PackageManager model;
        QSignalSpy added(&model, &PackageManager::addedApplicationToGrid);
        model.registerBroadcast();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(added.count(), 0);
    }

    // Constructing an ApplicationInfo is what counts as a launch, so three objects in a row give
    // 1, 2 and 3. The blocks between them rewrite the stored first date to play the part of an
    // older installation.
    void launchesAreCounted()
    {
        const QDate today = QDate::currentDate();
        {
            ApplicationInfo first;
            QCOMPARE(first.timesLaunched(), 1);
            QCOMPARE(first.firstTimeLaunched(), today);
            QCOMPARE(first.OSVersion(), -1);
            QCOMPARE(first.hasShownInitialDialog(), false);
            first.setHasShownInitialDialog(true);
        }
        {
            QSettings settings(storePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("firstTimeLaunched"), QDate(2021, 3, 4));
        }
        ApplicationInfo second;
        QCOMPARE(second.timesLaunched(), 2);
        // A plausible stored date is kept, while the date in 2000 further down is replaced by
        // today's. Replacing it must not disturb the launch count, which goes on to 3.
        QCOMPARE(second.firstTimeLaunched(), QDate(2021, 3, 4));
        QCOMPARE(second.hasShownInitialDialog(), true);
        // Masks out all but the read bits for group and others and expects none to be set. The
        // file also holds the session cookie, so only its owner may read it.
        QCOMPARE(QFile::permissions(storePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        {
            QSettings settings(storePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("firstTimeLaunched"), QDate(2000, 1, 1));
        }
        ApplicationInfo third;
        QCOMPARE(third.firstTimeLaunched(), today);
        QCOMPARE(third.timesLaunched(), 3);
    }

    // The grid shares the store with the session cookie: a damaged file is set aside whole, the
    // count starts again, and both owners' keys then live side by side in the new file.
    void damagedStoreStartsAgain()
    {
        const QByteArray damaged = QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
        const QFileInfo info(storePath());
        // init() has removed the store, and on a fresh machine its directory may not exist yet
        // either; opening the file for writing would fail then.
        QDir().mkpath(info.absolutePath());
        {
            QFile file(info.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        // Has to be registered before the constructor that logs the warning. It also makes the
        // message mandatory: Qt Test fails the function if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* cannot be read")));
        ApplicationInfo info1;
        QCOMPARE(info1.timesLaunched(), 1);
        const QStringList aside = info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(info.dir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);

        PersistentCookieJar jar;
        QNetworkCookie cookie("JSESSIONID", "s1");
        cookie.setDomain(QStringLiteral("app.example.invalid"));
        cookie.setPath(QStringLiteral("/"));
        // A cookie without an expiry is a session cookie, and one with a past date counts as a
        // deletion. A day ahead avoids both cases.
        cookie.setExpirationDate(QDateTime::currentDateTime().addDays(1));
        QVERIFY(jar.setCookiesFromUrl({cookie}, QUrl(QStringLiteral("http://app.example.invalid/"))));
        jar.save();

        // The second launch reads the file the jar has just written. A count of 2 shows that the
        // jar's save kept the launch keys, and the checks below show that this launch in turn kept
        // the cookie.
        ApplicationInfo info2;
        QCOMPARE(info2.timesLaunched(), 2);
        const QSettings settings(storePath(), QSettings::IniFormat);
        QVERIFY(settings.value(QStringLiteral("Cookies")).toByteArray().contains("JSESSIONID=s1"));
        QCOMPARE(settings.value(QStringLiteral("timesLaunched")).toInt(), 2);
    }

    void screenValuesFollowThePrimaryScreen()
    {
        ScreenValues values;
        const QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(values.dpi(), int(screen->physicalDotsPerInch()));
        QCOMPARE(values.density(), float(screen->physicalDotsPerInch()));
        // The scale is relative to 160 dots per inch, so the 320 set below must give 320 / 160 =
        // 2.0.
        QCOMPARE(values.dp(), values.dpi() / 160.0f);
        QCOMPARE(values.statusBarHeight(), 0);
        QCOMPARE(values.isTablet(), false);

        QSignalSpy dpi(&values, &ScreenValues::dpiChanged);
        QSignalSpy dp(&values, &ScreenValues::dpChanged);
        // The second call repeats the value and must stay silent. dp is derived from dpi, so one
        // real change emits both signals once.
        values.setDpi(320);
        values.setDpi(320);
        QCOMPARE(dpi.count(), 1);
        QCOMPARE(dp.count(), 1);
        QCOMPARE(values.dp(), 2.0f);
    }

    // The requested 10 x 10 is ignored and the image comes back at 96 x 96. Two unrelated ids give
    // equal images, so the id does not select the icon here.
    void iconAtItsNaturalSize()
    {
        IconImageProvider provider;
        QSize size;
        const QImage any = provider.requestImage(QStringLiteral("com.marigold"), &size, QSize(10, 10));
        const QImage other = provider.requestImage(QStringLiteral("anything/else"), &size, QSize());
        QCOMPARE(any.size(), QSize(96, 96));
        QCOMPARE(other, any);
    }

    void launcherHooks()
    {
        Launcher launcher;
        QSignalSpy intent(&launcher, &Launcher::newIntentReceived);
        QSignalSpy minimized(&launcher, &Launcher::minimized);
        // Registering twice must be harmless; the flag is simply still set afterwards.
        launcher.registerMethods();
        launcher.registerMethods();
        QVERIFY(launcher.methodsRegistered());
        launcher.emitNewIntent();
        launcher.minimize();
        QCOMPARE(intent.count(), 1);
        QCOMPARE(minimized.count(), 1);
        const QString random = GetRandomString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{8}$")).match(random).hasMatch(), qPrintable(random));
    }

    // The page as a user meets it: four tiles from the model; a long press, the remove badge and the
    // confirmation drop one tile and its row.
    void gridPageRemovesATile()
    {
        QQuickView view;
        // Must come before setSource(): the page can only load once the engine knows the
        // launcher's types.
        launcher_init(view.engine());
        view.setSource(QUrl(QStringLiteral("qrc:/qml/form/DesktopApp.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(480, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();

        for (const char *package : {"com.marigold", "com.elder", "com.ember", "com.tansy"})
            QVERIFY2(waitForItem(view, QStringLiteral("tile_") + QLatin1String(package)), package);
        QCOMPARE(findItem(view.contentItem(), QStringLiteral("tile_com.ember"))->property("appName").toString(),
                 QStringLiteral("Ember"));

        // Asks the engine for its own singleton, so this is the instance the page works on and not
        // a second model. A failed lookup or cast gives nullptr, caught by the next check.
        auto *model = qobject_cast<PackageManager *>(
            view.engine()->singletonInstance<QObject *>(qmlTypeId("com.korvane.qutelauncher", 1, 0, "PackageManager")));
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 4);

        QQuickItem *tile = findItem(view.contentItem(), QStringLiteral("tile_com.ember"));
        const QPoint centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, centre);
        // The button stays down while the event loop runs, so the long press can be recognised.
        // Releasing it before editing is on would end the gesture as an ordinary tap.
        QTRY_VERIFY_WITH_TIMEOUT(root->property("editing").toBool(), 10000);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, centre);

        QQuickItem *badge = findItem(view.contentItem(), QStringLiteral("remove_com.ember"));
        QVERIFY(badge && badge->isVisible());
        click(view, badge);
        QQuickItem *text = waitForItem(view, QStringLiteral("removeConfirmationText"));
        QVERIFY(text);
        // The text is polled, because the popup's item may exist before its text has taken in the
        // name of the chosen application.
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("确定卸载Ember？"));
        QQuickItem *confirm = waitForItem(view, QStringLiteral("removeConfirm"));
        QVERIFY(confirm);
        // click() computes the centre from the item's size, so the popup must have laid the button
        // out first.
        QTRY_VERIFY(confirm->isVisible() && confirm->width() > 0);
        click(view, confirm);

        QTRY_COMPARE(model->rowCount(), 3);
        QCOMPARE(rowNames(*model), (QStringList {"marigold", "Elder", "Tansy"}));
        // The model row, the page's own count and the tile item do not have to disappear in the
        // same pass of the event loop, so each is waited for separately.
        QTRY_COMPARE(root->property("applications").value<QObject *>()->property("count").toInt(), 3);
        QTRY_VERIFY(!findItem(view.contentItem(), QStringLiteral("tile_com.ember")));

        // The page goes before its window, and one more frame lets the scene graph free the icons'
        // textures (a window closed at once would leave them behind).
        delete view.rootObject();
        // Created before update(), so that the frame it waits for cannot slip by unseen.
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        QVERIFY(frame.wait(10000));
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, as on the
// next line.
FD_TEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
