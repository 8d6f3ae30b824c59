// The image picker as pages use it: pictures and files chosen through the dialog seam, screen
// cuts over a still picture of the screen (the grab seam), and the image view, offscreen.

#include "CutTestSupport.h"
#include "LargestAllocation.h"
#include "MessageBoxes.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"

#include "common/filedialogs.h"
#include "imagepicker/cutScreen/screenshotpart.h"
#include "imagepicker/desktop/imagepicker.h"
#include "imagepicker/desktop/imageview.h"

#include <QApplication>
#include <QBitmap>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace cuttest;

namespace {
// The user at the dialogs: answers in turn (empty: cancel), and what each dialog asked.
struct User
{
    // Taken from the front, one per dialog. Once the list runs out the handler returns a null
    // string, so a dialog the test did not script counts as cancelled instead of waiting for
    // input.
    QStringList answers;
    QList<FileDialogs::Request> asked;

    // The handler captures this object's address, so a User has to stay where it was built. The
    // tests declare it before the picker, so it is destroyed after the picker.
    User()
    {
        FileDialogs::setHandler([this](const FileDialogs::Request &request) {
            asked << request;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    // Without this reset the handler would keep a pointer to the dead User and the next dialog
    // would write through it.
    ~User() { FileDialogs::setHandler({}); }
};

// Every signal of the picker in order, both forms of imageSelectChanged counted.
class PickerLog : public QObject
{
    Q_OBJECT
public:
    // Holds "name" for a short name change and "type N" for a selection, in the order of arrival,
    // so one list comparison checks both the order and the count.
    QStringList events;
    // Kept out of events because it counts the same emissions that already appear there as "type
    // N".
    int bareForm = 0;

    // Tests that need earlier choices left out create the log after those choices, since it
    // records only from here on.
    explicit PickerLog(ImagePicker *picker)
    {
        connect(picker, &ImagePicker::selectImageShortNameChanged, this, [this] { events << "name"; });
        connect(picker, &ImagePicker::imageSelectChanged, this,
                [this](MESSAGE_BODY_TYPE type) { events << QStringLiteral("type %1").arg(int(type)); });
        // The plug-ins' form, without argument, is the same signal.
        connect(picker, SIGNAL(imageSelectChanged()), this, SLOT(countBare()));
    }
public slots:
    // The string-based connection is looked up at run time. If the signal lost its form without
    // argument, the code would still compile but this count would stay at 0.
    void countBare() { ++bareForm; }
};

// With a null format QImage::save takes the format from the suffix, so second.bmp really holds a
// BMP. Failure comes back as false, so callers wrap the call in QVERIFY.
bool writePicture(const QString &path, const QColor &colour, const char *format = nullptr)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, format);
}

// Returns an invalid colour when the file is missing or unreadable. Callers compare with near()
// instead of for equality, because JPEG compression can shift even a plain colour slightly.
QColor middle(const QString &path)
{
    const QImage picture(path);
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}
} // namespace

// QtTest runs initTestCase once, then init before each test function, and again before each row
// where a _data function supplies rows. Tests therefore share m_files but start with an empty
// image folder.
class TestImagePicker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;
    // Ends in a slash so that a file name can be appended directly. Comparisons with
    // QFileInfo::path(), which has no trailing slash, add one first.
    QString images() const { return userFolder(QStringLiteral("smsFile/images/")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        qRegisterMetaType<MESSAGE_BODY_TYPE>("MESSAGE_BODY_TYPE");
        stillScreen();
    }
    // The cut tests need the still screen from initTestCase up to the last one, so the grabber is
    // removed only here and not after each test.
    void cleanupTestCase() { ScreenGrab::setGrabber({}); }
    // Stops a copy left by an earlier test or row from satisfying a later check. removeRecursively
    // also succeeds when the folder does not exist, so the very first run passes, and the picker
    // has to cope with a missing folder.
    void init() { QVERIFY(QDir(images()).removeRecursively()); }

    void showCopiesAsJpeg();
    void showKeepsASaveName();
    void showReportsNothingUsable_data();
    void showReportsNothingUsable();
    void showRefusesPictureBombs_data();
    void showRefusesPictureBombs();
    void showFileReportsPicturesAndFiles_data();
    void showFileReportsPicturesAndFiles();

    void cutScreenRelaysTheOverlay_data();
    void cutScreenRelaysTheOverlay();
    void frameOnlyEndsWithARightClick();
    void secondCutClosesTheFirst();

    void imageViewFollowsItsSource();
    void imageViewRefusesPictureBombs();
};

// Two choices without a save name: two copies under their own names, each a JPEG of its picture.
void TestImagePicker::showCopiesAsJpeg()
{
    const QString first = m_files.filePath("first.png");
    const QString second = m_files.filePath("second.bmp");
    QVERIFY(writePicture(first, Qt::red));
    QVERIFY(writePicture(second, Qt::blue));
    User user;
    user.answers = QStringList {first, second};
    ImagePicker picker;
    PickerLog log(&picker);
    picker.show();
    // Read before the second show, which replaces both the path and the short name.
    const QString one = picker.getSelectImage();
    const QString oneName = picker.getSelectImageShortName();
    picker.show(true);
    const QString two = picker.getSelectImage();

    // The short name is announced before the selection each time.
    QCOMPARE(log.events, (QStringList {"name", "type 3", "name", "type 3"}));
    QCOMPARE(log.bareForm, 2);
    QVERIFY(one != two);
    for (const QString &path : {one, two}) {
        QCOMPARE(QFileInfo(path).path() + QLatin1Char('/'), images());
        QVERIFY2(isUuidJpeg(QFileInfo(path).fileName()), qPrintable(path));
        // The reader checks the content, so a PNG merely renamed to .jpg would be reported as png
        // and fail here.
        QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
    }
    QCOMPARE(oneName, QFileInfo(one).fileName());
    QCOMPARE(picker.getSelectImageShortName(), QFileInfo(two).fileName());
    // Checked after both choices, so this also shows that the second copy did not overwrite the
    // first.
    QVERIFY(near(middle(one), Qt::red));
    QVERIFY(near(middle(two), Qt::blue));

    const FileDialogs::Request asked = user.asked.first();
    QCOMPARE(int(asked.kind), int(FileDialogs::OpenPicture));
    QCOMPARE(asked.caption, QStringLiteral("打开图片"));
    QCOMPARE(asked.start, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(asked.filter, QStringLiteral("图片文件 (*.png *.jpg *.bmp)"));
}

// A save name, once given, names every later copy; one from outside stays inside the folder.
void TestImagePicker::showKeepsASaveName()
{
    const QString red = m_files.filePath("red.png");
    const QString green = m_files.filePath("green.jpg");
    QVERIFY(writePicture(red, Qt::red));
    QVERIFY(writePicture(green, Qt::green));
    User user;
    user.answers = QStringList {red, green, red};
    ImagePicker picker;
    picker.show(false, "avatar");
    // The copy gets the suffix .jpg although the source was a PNG.
    QCOMPARE(picker.getSelectImage(), images() + "avatar.jpg");
    QCOMPARE(picker.getSelectImageShortName(), QStringLiteral("avatar.jpg"));
    // No name is passed here, so "avatar" from the first call still applies and the green copy
    // replaces the red one in the same file.
    picker.show();
    QCOMPARE(picker.getSelectImage(), images() + "avatar.jpg");
    QVERIFY(near(middle(images() + "avatar.jpg"), Qt::green));
    QCOMPARE(picturesIn("smsFile/images/"), QStringList {"avatar.jpg"});

    // Only the last part of the name survives: "../../outside" becomes outside.jpg in the image
    // folder.
    picker.show(false, "../../outside");
    QCOMPARE(picker.getSelectImage(), images() + "outside.jpg");
    // Two levels up from smsFile/images/ is the folder that holds smsFile, which is where the file
    // would land if the name were used as given.
    QVERIFY(!QFile::exists(images() + "../../outside.jpg"));
    QVERIFY(near(middle(images() + "outside.jpg"), Qt::red));
}

void TestImagePicker::showReportsNothingUsable_data()
{
    QTest::addColumn<QString>("chosen"); // empty: cancelled
    QTest::addColumn<QString>("saveName");
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("not a picture") << "broken.png"
                                   << "";
    // The first show in the test creates kept.jpg, and the failing second one maps to that same
    // name. The file exists, so a picker that looked only for the file would report the old
    // picture.
    QTest::newRow("not a picture, remembered name") << "broken.png"
                                                    << "kept";
    // The test never creates gone.jpg, so the choice names a path that cannot be opened.
    QTest::newRow("missing file") << "gone.jpg"
                                  << "";
}

// A cancel, or a choice that yields no picture, reports an empty path (type 3, both signals);
// a remembered name's earlier copy is not handed out again.
void TestImagePicker::showReportsNothingUsable()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saveName);
    const QString earlier = m_files.filePath("earlier.png");
    QVERIFY(writePicture(earlier, Qt::red));
    QFile broken(m_files.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Starts with the first four bytes of a PNG signature and then breaks off, so looking at the
    // opening letters alone would not reveal that it cannot be decoded.
    broken.write("\x89PNG but not really");
    broken.close();
    User user;
    // The first answer is a good picture in each row, so the picker already holds a path that the
    // second show has to clear.
    user.answers = QStringList {earlier, chosen.isEmpty() ? QString() : m_files.filePath(chosen)};
    ImagePicker picker;
    picker.show(false, saveName);
    const QString shortName = picker.getSelectImageShortName();
    // Attached after the successful choice, so events holds only the signals of the failing one.
    PickerLog log(&picker);
    picker.show();
    QCOMPARE(picker.getSelectImage(), QString());
    QCOMPARE(log.events, (QStringList {"name", "type 3"}));
    // A cancel leaves the earlier short name in place even though the path is emptied. For a
    // failed picture the short name is not checked.
    if (chosen.isEmpty())
        QCOMPARE(picker.getSelectImageShortName(), shortName);
}

// Makes one row per bomb, so a failure is reported under that bomb's name and init clears the
// image folder between them.
void TestImagePicker::showRefusesPictureBombs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("reason");
    for (const picturebombs::Bomb &bomb : picturebombs::all())
        QTest::newRow(bomb.name) << bomb.bytes << QString::fromLatin1(bomb.fileName)
                                 << QString::fromLatin1(bomb.reason);
}

// A chosen picture beyond the bounds is never decoded: the user is told why, nothing is copied
// and the page gets no path.
void TestImagePicker::showRefusesPictureBombs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(QString, reason);
    const QString chosen = m_files.filePath(fileName);
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    User user;
    user.answers = QStringList {chosen};
    MessageBoxes boxes;
    ImagePicker picker;
    PickerLog log(&picker);
    // An announced message that never arrives fails the test, so both lines are checks and must
    // stand before show. The reason is used here as part of a pattern and below as plain text, so
    // it has to read the same both ways.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picture refused from .*" + reason));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot copy the picture"));
    // Measuring starts right before show and stops right after it, to keep the test's own
    // allocations out of the figure.
    LargestAllocation::start();
    picker.show(false, QStringLiteral("bomb"));
    const size_t largest = LargestAllocation::stop();
    // 32 MiB is 33554432 bytes, enough for 8388608 pixels at four bytes each. A picture decoded at
    // a larger size would exceed it, even if the result were thrown away afterwards.
    QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
    QCOMPARE(picker.getSelectImage(), QString());
    QCOMPARE(log.events, (QStringList {"name", "type 3"}));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().text.contains(reason), qPrintable(boxes.boxes.first().text));
    // A missing folder also gives an empty list, so this holds whether or not the picker created
    // the folder before refusing.
    QCOMPARE(QDir(images()).entryList(QDir::Files), QStringList());
    // The user's own file must still be there, byte for byte, after the refusal.
    QFile kept(chosen);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
}

void TestImagePicker::showFileReportsPicturesAndFiles_data()
{
    QTest::addColumn<QStringList>("chosen"); // in turn; "" cancels
    QTest::addColumn<QString>("selectImage");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<int>("type");
    QTest::newRow("png") << QStringList {"/home/u/a.png"} << "/home/u/a.png"
                         << "a.png" << 3;
    QTest::newRow("jpg") << QStringList {"/home/u/b.jpg"} << "/home/u/b.jpg"
                         << "b.jpg" << 3;
    QTest::newRow("bmp") << QStringList {"/home/u/c.bmp"} << "/home/u/c.bmp"
                         << "c.bmp" << 3;
    // Type 4 despite being a PNG by name, because ".PNG" does not match ".png". The "jpeg" row
    // falls to type 4 in the same way.
    QTest::newRow("upper-case PNG") << QStringList {"/home/u/d.PNG"} << "/home/u/d.PNG"
                                    << "d.PNG" << 4;
    QTest::newRow("jpeg") << QStringList {"/home/u/e.jpeg"} << "/home/u/e.jpeg"
                          << "e.jpeg" << 4;
    QTest::newRow("document") << QStringList {"/home/u/f.doc"} << "/home/u/f.doc"
                              << "f.doc" << 4;
    // Ends in ".png" like the first row, yet the bare five-character name is reported as type 4.
    QTest::newRow("too short to be a picture") << QStringList {"a.png"} << "a.png"
                                               << "a.png" << 4;
    // The cancel empties the path and reports type 4, where show reports type 3, while the short
    // name of the first choice stays.
    QTest::newRow("cancel after a choice") << QStringList {"/home/u/a.png", ""} << ""
                                           << "a.png" << 4;
}

// showFile makes no copy; the suffix test is exact.
void TestImagePicker::showFileReportsPicturesAndFiles()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, selectImage);
    QFETCH(QString, shortName);
    QFETCH(int, type);
    User user;
    user.answers = chosen;
    ImagePicker picker;
    // Plays all choices but the last, so that only the final one is logged. With a single choice
    // the loop does not run.
    for (int i = 0; i < chosen.size() - 1; ++i)
        picker.showFile("ignored");
    PickerLog log(&picker);
    picker.showFile();
    QCOMPARE(picker.getSelectImage(), selectImage);
    QCOMPARE(picker.getSelectImageShortName(), shortName);
    QCOMPARE(log.events, (QStringList {"name", QStringLiteral("type %1").arg(type)}));
    QCOMPARE(picturesIn("smsFile/images/"), QStringList());
    QCOMPARE(int(user.asked.last().kind), int(FileDialogs::OpenFile));
    QCOMPARE(user.asked.last().caption, QStringLiteral("打开文件"));
    QCOMPARE(user.asked.last().start, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QCOMPARE(user.asked.last().filter, QStringLiteral("所有文件 (*.*)"));
}

void TestImagePicker::cutScreenRelaysTheOverlay_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRect>("preset"); // x, y, width, height as cutScreen takes them
    QTest::addColumn<bool>("saveFile");
    QTest::addColumn<QString>("drag"); // empty: confirm what opened
    QTest::addColumn<bool>("openedSelected");
    QTest::addColumn<QRect>("reported");
    // Stands for no preset, so the overlay opens without a selection.
    const QRect none(-1, -1, -1, -1);
    // Both end points of a drag belong to the area: 40 to 200 gives a width of 161, and 30 to 100
    // a height of 71.
    QTest::newRow("chat screenshot") << 2 << none << true << "p 40 30; m 200 100; r 200 100" << false
                                     << QRect(40, 30, 161, 71);
    QTest::newRow("last area, not saved")
        << 2 << QRect(10, 20, 100, 50) << false << "" << true << QRect(10, 20, 100, 50);
    // A width of 0 makes the whole preset void. The drag from 5 to 20 then gives 16 by 16, counted
    // with both ends.
    QTest::newRow("empty preset is ignored")
        << 2 << QRect(10, 20, 0, 50) << false << "p 5 5; m 20 20; r 20 20" << false << QRect(5, 5, 16, 16);
    // The same drag as in the first row, but mode 0 does not report the dragged area: position 0,
    // 0 and size -1, -1 come back instead.
    QTest::newRow("window picking") << 0 << none << false << "p 40 30; m 200 100; r 200 100" << false
                                    << QRect(0, 0, -1, -1);
}

// The page's cutScreen: the overlay opens as asked, the confirm button's outcome reaches the page,
// and the overlay is gone once the event loop turns.
void TestImagePicker::cutScreenRelaysTheOverlay()
{
    QFETCH(int, mode);
    QFETCH(QRect, preset);
    QFETCH(bool, saveFile);
    QFETCH(QString, drag);
    QFETCH(bool, openedSelected);
    QFETCH(QRect, reported);
    ImagePicker picker;
    QSignalSpy confirmed(&picker, &ImagePicker::cutComfirmed);
    picker.cutScreen(mode, preset.x(), preset.y(), preset.width(), preset.height(), saveFile);
    // A QPointer turns null when the overlay is destroyed, which is how the end of the test sees
    // that it is gone.
    QPointer<ScreenShotPart> overlay = openOverlay(false);
    QVERIFY(overlay);
    QCOMPARE(overlay->getCutType(), mode);
    QPushButton *confirm = confirmButton(overlay);
    // The confirm button shows only while there is a selection, so its visibility tells whether
    // the preset was taken over.
    QCOMPARE(confirm->isVisible(), openedSelected);
    if (openedSelected)
        QCOMPARE(overlay->getSelectArea(), preset);
    play(overlay.data(), drag);
    QTest::mouseClick(confirm, Qt::LeftButton);

    QCOMPARE(confirmed.count(), 1);
    const QList<QVariant> args = confirmed.first();
    QCOMPARE(args.at(0).toString(), QString());
    QCOMPARE(QRect(args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt()), reported);
    const QString path = args.at(5).toString();
    // The saved picture must show the reported part of the still screen, which ties the file to
    // the coordinates sent with it. Without saving, the path argument is empty.
    if (saveFile) {
        QCOMPARE(QFileInfo(path).path() + QLatin1Char('/'), images());
        QVERIFY(showsPatternPart(path, reported));
    } else {
        QCOMPARE(path, QString());
    }
    // The overlay still exists right after the click, since it is destroyed only once events are
    // processed. Deleting it while its own button's signal is being handled would pull the sender
    // away under the running code.
    QVERIFY(overlay);
    QTRY_VERIFY(!overlay);
    // Confirming must not set the flag that marks a cancelled cut.
    QVERIFY(!picker.getExitWin());
}

// Mode 3 frames the shared window; a right click ends it as a cancel, which pages read in exitWin.
void TestImagePicker::frameOnlyEndsWithARightClick()
{
    ImagePicker picker;
    QSignalSpy exited(&picker, &ImagePicker::cutExited);
    QSignalSpy confirmed(&picker, &ImagePicker::cutComfirmed);
    picker.cutScreen(3, 100, 100, 200, 150, false, 300, 250);
    QPointer<ScreenShotPart> overlay = openOverlay(false);
    QVERIFY(overlay);
    const QImage seen = overlay->grab().toImage();
    // The frame starts at 100, 100 and is 200 wide, so its top edge covers x 100 to 299 and the
    // point 280, 100 lies on it. The 8 allows a small colour difference.
    QVERIFY2(near(seen.pixelColor(280, 100), QColor(0x53, 0xbf, 0xfe), 8),
             qPrintable(seen.pixelColor(280, 100).name()));
    // The drag inside the frame comes first to show that it confirms nothing; only the right click
    // at the end produces a signal.
    play(overlay.data(), "p 150 150; m 250 200; r 250 200; R 250 200");
    QCOMPARE(exited.count(), 1);
    QCOMPARE(confirmed.count(), 0);
    QVERIFY(picker.getExitWin());
    QTRY_VERIFY(!overlay);
    // The flag outlasts the overlay, so the page has to reset it before it can tell a new cancel
    // from the old one.
    picker.setExitWin(false);
    QVERIFY(!picker.getExitWin());
}

// A second cut while one is open: the first goes away at once and its late answer reaches nobody.
void TestImagePicker::secondCutClosesTheFirst()
{
    ImagePicker picker;
    QSignalSpy confirmed(&picker, &ImagePicker::cutComfirmed);
    QSignalSpy exited(&picker, &ImagePicker::cutExited);
    picker.cutScreen(2, 10, 10, 50, 50, false);
    QPointer<ScreenShotPart> first = openOverlay(false);
    QVERIFY(first);
    picker.cutScreen(2, 100, 100, 60, 40, false);
    // Hidden at once but not yet destroyed, which is what makes the two direct calls below
    // possible. They have to come before the event loop runs.
    QVERIFY(first);
    QVERIFY(!first->isVisible());
    first->comfirmCut(false);
    first->exitCut(false);
    QCOMPARE(confirmed.count(), 0);
    QCOMPARE(exited.count(), 0);
    QTRY_VERIFY(!first);

    // Looked up only after the first overlay is gone, so the one found can only be the second.
    QPointer<ScreenShotPart> second = openOverlay(false);
    QVERIFY(second);
    QTest::mouseClick(confirmButton(second), Qt::LeftButton);
    QCOMPARE(confirmed.count(), 1);
    // The two cuts differ in x (10 and 100) and width (50 and 60), so these values prove that the
    // answer came from the second.
    QCOMPARE(confirmed.first().at(1).toInt(), 100);
    QCOMPARE(confirmed.first().at(3).toInt(), 60);
    QTRY_VERIFY(!second);
}

// Feeds one view a series of sources and checks after each step what it holds and how often it
// signalled, then checks the rounding on its own.
void TestImagePicker::imageViewFollowsItsSource()
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "PNG"));

    ImageView view;
    QSignalSpy sources(&view, &ImageView::sourceChanged);
    QSignalSpy valid(&view, &ImageView::validChanged);
    // The two counts are running totals since the view was created, not signals per step, so
    // inserting a step shifts the numbers of those after it.
    struct Step
    {
        QByteArray bytes;
        bool valid;
        int sources;
        int validChanges;
    };
    // A new source always counts, but validity counts only when it flips: true at the first step,
    // false at the third and true again at the fifth, which makes 3 changes for 4 sources.
    const Step steps[] = {
        {png.toBase64(), true, 1, 1},          {png.toBase64(), true, 1, 1}, // the same again: nothing
        {"bm90IGEgcGljdHVyZQ==", false, 2, 2}, // "not a picture"
        {"YW5vdGhlciBvbmU=", false, 3, 2}, // still no picture: no valid change
        {png.toBase64(), true, 4, 3},
    };
    for (const Step &step : steps) {
        view.setSource(step.bytes);
        QCOMPARE(view.getSource(), step.bytes);
        QCOMPARE(view.getValid(), step.valid);
        QCOMPARE(sources.count(), step.sources);
        QCOMPARE(valid.count(), step.validChanges);
    }
    QCOMPARE(sources.last().at(0).toByteArray(), png.toBase64());

    QCOMPARE(view.pixmapToRound(QPixmap(), 10).isNull(), true);
    // The result measures twice the given 10 in each direction, whatever the size of the source,
    // here 8 by 8.
    const QPixmap round = view.pixmapToRound(QPixmap::fromImage(picture), 10);
    QCOMPARE(round.size(), QSize(20, 20));
    // The source has no alpha channel, so a mask can only come from the corners cut away by the
    // rounding.
    QVERIFY(!round.mask().isNull());
}

// Pictures a page hands over are decoded within the bounds: a bomb leaves the view without a picture.
void TestImagePicker::imageViewRefusesPictureBombs()
{
    ImageView view;
    for (const picturebombs::Bomb &bomb : picturebombs::all()) {
        // Has to be announced anew for each bomb, because one call covers a single message; a bomb
        // turned away without this warning fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("picture refused from .*") + bomb.reason));
        LargestAllocation::start();
        // The Base64 text is built inside the measured span, so its own buffer counts towards the
        // limit as well.
        view.setSource(bomb.bytes.toBase64());
        const size_t largest = LargestAllocation::stop();
        QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
        QVERIFY2(!view.getValid(), bomb.name);
    }
}

// The classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// below; without it their signals and meta-objects would be missing at link time.
FD_TEST_MAIN(TestImagePicker)
#include "tst_imagepicker.moc"
