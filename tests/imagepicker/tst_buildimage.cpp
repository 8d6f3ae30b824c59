// Group and conference avatars and the own head-picture crop, read back from the files they write.

#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"

#include "imagepicker/image/buildimage.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The ground colour that the pixel checks expect wherever no member tile lies; an owner of -1 in
// the layout table stands for it.
const QColor kGrey(0xe6, 0xe6, 0xe6);

// Far apart from each other and from the grey background, so that JPEG noise cannot confuse them.
const QVector<QColor> kMemberColours {
    QColor(220, 20, 20),  QColor(20, 200, 20), QColor(20, 20, 220), QColor(230, 230, 20), QColor(220, 20, 220),
    QColor(20, 220, 220), QColor(10, 10, 10),  QColor(240, 140, 0), QColor(120, 0, 160),
};

// Each channel is held to the tolerance on its own, not as a sum. The closest pair of member
// colours, orange (240,140,0) and yellow (230,230,20), is 90 apart in green, more than twice the
// default 32, so one pixel cannot pass for two members.
bool near(const QColor &a, const QColor &b, int tolerance = 32)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QStringList repeated(const QString &text, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << text;
    return list;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QString userFolder(const QString &suffix)
{
    // The folder comes back through the first argument, so it starts out empty, and initTestCase
    // checks that it was filled.
    QString folder;
    FileManager::getInstance()->getUserPath(folder, suffix);
    return folder;
}

QString groupFolder()
{
    return userFolder(QStringLiteral("smsFile/groupheadimage"));
}

} // namespace

// Feeds BuildImage with small pictures and judges the result by reading the written file back and
// sampling pixels. The group avatar tests share the static build helper, which returns a null
// image on any failure, so the size check that follows stops the test before a pixel is read.
// Source pictures live in the temporary directory m_pictures and vanish with it, while avatars
// land in the user's folders. Those folders outlast a single test, so tests remove an old result
// before they rely on a new one.
class TestBuildImage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pictures;

    // A solid picture of one colour, not square, so that the stretch to the tile shows.
    QString solidPicture(const QColor &colour, const QString &name)
    {
        // Saved as PNG, which is lossless, so a colour shift seen later comes from composing and
        // saving the avatar and not from this source.
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_pictures.filePath(name + QStringLiteral(".png"));
        image.save(path);
        return path;
    }

    // The count may be at most nine, the number of member colours, because at() does not accept an
    // index past the end. The ten-member case therefore makes its own pictures.
    QStringList memberPictures(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << solidPicture(kMemberColours.at(i), QStringLiteral("member%1").arg(i));
        return paths;
    }

    static QImage build(const QString &id, const QStringList &paths, const QStringList &names)
    {
        BuildImage composer;
        // The old picture has to go first: setName tells whether a build is needed, and
        // setNameAnswersWhetherToBuild shows for conference pictures that a file already on disk
        // turns that answer to false.
        composer.removeImage(id);
        if (!composer.setName(id))
            return QImage();
        const QString path = composer.buildImage(paths, names);
        // The id must reach the file name unaltered. A build that saved elsewhere, or returned an
        // empty path, ends as a null image here.
        if (path != groupFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg"))
            return QImage();
        return QImage(path);
    }

    // The outline of a text tile, drawn in one of five colours, shows as a strong departure from
    // the grey near the tile's left edge.
    static bool hasTextTileOutline(const QImage &avatar, int tileLeft, int y)
    {
        // Takes the largest summed channel difference from the grey over six columns, so the exact
        // position of the thin line does not matter. A pixel of (150,200,230) gives 80 + 30 + 0 =
        // 110 and counts as outline, while noise of 20 in each channel gives 60 and does not.
        int strongest = 0;
        for (int x = tileLeft; x < tileLeft + 6; ++x) {
            const QColor c = avatar.pixelColor(x, y);
            strongest
                = qMax(strongest,
                       qAbs(c.red() - kGrey.red()) + qAbs(c.green() - kGrey.green()) + qAbs(c.blue() - kGrey.blue()));
        }
        return strongest > 90;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pictures.isValid());
        // The phone number is set before a user folder is first asked for; the expected paths in
        // the later tests build on that folder.
        SoftPhoneManager::instance()->setPhone(QStringLiteral("13900000001"));
        QVERIFY(!groupFolder().isEmpty());
    }

    void layout_data()
    {
        QTest::addColumn<int>("count");
        // Points inside the picture with the member index expected there (-1: the grey ground).
        QTest::addColumn<QVector<QPoint>>("points");
        // Runs parallel to the points: owners.at(i) belongs to points.at(i), so both lists of a
        // row need the same length.
        QTest::addColumn<QVector<int>>("owners");

        // A single member fills the whole 300x300 picture, hence the samples close to two opposite
        // corners.
        QTest::newRow("1") << 1 << QVector<QPoint> {{150, 150}, {2, 2}, {297, 297}} << QVector<int> {0, 0, 0};
        QTest::newRow("2: a middle band")
            << 2 << QVector<QPoint> {{75, 150}, {225, 150}, {150, 40}, {150, 260}} << QVector<int> {0, 1, -1, -1};
        // The lower pair covers the bottom 20 rows of the upper tile.
        QTest::newRow("3") << 3
                           << QVector<QPoint> {{150, 60}, {80, 190}, {220, 190}, {100, 132}, {200, 132}, {150, 285}}
                           << QVector<int> {0, 1, 2, 1, 2, -1};
        QTest::newRow("4") << 4 << QVector<QPoint> {{88, 88}, {212, 88}, {88, 212}, {212, 212}, {12, 150}}
                           << QVector<int> {0, 1, 2, 3, -1};
        // The centre tile covers the inner corners of the upper pair and is covered by the lower pair.
        QTest::newRow("5") << 5 << QVector<QPoint> {{70, 70},   {220, 70},  {150, 150}, {230, 230}, {70, 230},
                                                    {116, 116}, {184, 116}, {184, 184}, {116, 184}}
                           << QVector<int> {0, 1, 2, 3, 4, 2, 2, 3, 4};
        QTest::newRow("6") << 6 << QVector<QPoint> {{58, 104},  {150, 104}, {242, 104}, {58, 196},
                                                    {150, 196}, {242, 196}, {150, 30}}
                           << QVector<int> {0, 1, 2, 3, 4, 5, -1};
        // Seven to nine members sit in a grid of 78-pixel tiles that starts at 32, filled row by
        // row; the added 39 aims at a tile's middle. Member 8 is in column 2 and row 2, so its
        // sample is at 32 + 156 + 39 = 227 both ways. The grid ends at 32 + 234 = 266, which
        // leaves 290 on the grey ground to the right and below.
        for (int count = 7; count <= 9; ++count) {
            QVector<QPoint> points;
            QVector<int> owners;
            for (int i = 0; i < count; ++i) {
                points << QPoint(32 + 78 * (i % 3) + 39, 32 + 78 * (i / 3) + 39);
                owners << i;
            }
            points << QPoint(290, 150) << QPoint(150, 290);
            owners << -1 << -1;
            QTest::newRow(qPrintable(QString::number(count))) << count << points << owners;
        }
    }

    void layout()
    {
        QFETCH(int, count);
        QFETCH(QVector<QPoint>, points);
        QFETCH(QVector<int>, owners);

        // The id holds an at sign and a dot, which have to be accepted in a file name.
        const QImage avatar = build(QStringLiteral("room%1@example.org").arg(count), memberPictures(count),
                                    repeated(QStringLiteral("x"), count));
        QCOMPARE(avatar.size(), QSize(300, 300));
        for (int i = 0; i < points.size(); ++i) {
            const QColor expected = owners.at(i) < 0 ? kGrey : kMemberColours.at(owners.at(i));
            const QColor seen = avatar.pixelColor(points.at(i));
            QVERIFY2(near(seen, expected),
                     qPrintable(QStringLiteral("at (%1,%2): %3, expected %4")
                                    .arg(points.at(i).x())
                                    .arg(points.at(i).y())
                                    .arg(describe(seen), describe(expected))));
        }
    }

    // No layout for none or for more than nine: the plain ground, still saved under the id.
    void plainGroundWithoutLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no members") << 0;
        QTest::newRow("ten members") << 10;
    }

    void plainGroundWithoutLayout()
    {
        QFETCH(int, count);
        QStringList paths;
        // The index wraps around the nine colours, so the tenth picture reuses the first colour.
        for (int i = 0; i < count; ++i)
            paths << solidPicture(kMemberColours.at(i % kMemberColours.size()), QStringLiteral("ten%1").arg(i));
        const QImage avatar = build(QStringLiteral("plain%1").arg(count), paths, repeated(QStringLiteral("n"), count));
        QCOMPARE(avatar.size(), QSize(300, 300));
        // Samples 8 by 8 points, from 5 to 285 in steps of 40. The tolerance is only 6 because an
        // even ground leaves JPEG little to distort, so even a faint trace of a tile would fail.
        for (int y = 5; y < 300; y += 40)
            for (int x = 5; x < 300; x += 40)
                QVERIFY2(near(avatar.pixelColor(x, y), kGrey, 6), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // Anything but a loadable plain file becomes a text tile: the ground with a coloured outline.
    void textTiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("default picture of the contact layer")
            << QStringLiteral("qrc:/images/image_man.png") << QStringList {QStringLiteral("Zed")};
        QTest::newRow("grey placeholder") << QStringLiteral("qrc:/images/gray_head.png") << QStringList {"W"};
        QTest::newRow("a resource named as a url")
            << QStringLiteral("qrc:/images/buildimage/head_bgr.png") << QStringList {"雪"};
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/head.jpg") << QStringList {"M"};
        // The name list is shorter than the path list here, so the composer cannot count on a name
        // for each picture.
        QTest::newRow("no names at all") << QStringLiteral("/nonexistent/head.jpg") << QStringList {};
        QTest::newRow("empty name") << QStringLiteral("/nonexistent/head.jpg") << QStringList {QString()};
    }

    void textTiles()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        const QImage avatar = build(QStringLiteral("texttile"), {path}, names);
        QCOMPARE(avatar.size(), QSize(300, 300));
        // The only tile starts at the left edge, so the outline is sought from column 0. The
        // second sample lies inside that outline and must still be ground, which a stretched
        // picture would not show.
        QVERIFY(hasTextTileOutline(avatar, 0, 150));
        QVERIFY(near(avatar.pixelColor(40, 40), kGrey, 12));
    }

    // A member picture beyond the bounds is a text tile too, and never decoded.
    void memberPictureBombs()
    {
        for (const picturebombs::Bomb &bomb : picturebombs::all()) {
            const QString path = m_pictures.filePath(QString::fromLatin1(bomb.fileName));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bomb.bytes) == bomb.bytes.size());
            // Closing flushes the buffered bytes, so the composer finds the complete file. The
            // measurement starts only afterwards and spans just the build.
            file.close();
            LargestAllocation::start();
            const QImage avatar = build(QStringLiteral("bombtile"), {path}, {QStringLiteral("B")});
            const size_t largest = LargestAllocation::stop();
            // The avatar itself needs 300 x 300 x 4 = 360,000 bytes at 32 bits per pixel, far
            // below the 32 MiB limit. Decoding a 4000x4000 picture at that depth would take
            // 64,000,000 bytes and break it.
            QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
            QCOMPARE(avatar.size(), QSize(300, 300));
            QVERIFY2(hasTextTileOutline(avatar, 0, 150), bomb.name);
        }
    }

    void namesThatCannotNameAFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("climbs out") << QStringLiteral("../victim");
        QTest::newRow("separator") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("control character") << QStringLiteral("a\nb");
    }

    void namesThatCannotNameAFile()
    {
        QFETCH(QString, id);
        const QString smsFile = userFolder(QStringLiteral("smsFile"));
        // The file that the id "../victim" would reach: seen from smsFile/groupheadimage or
        // smsFile/confheadimage, it resolves to smsFile/victim.jpg. It exists beforehand so that a
        // removal that climbs out would be noticed.
        const QString victim = smsFile + QStringLiteral("/victim.jpg");
        QFile plant(victim);
        QVERIFY(plant.open(QIODevice::WriteOnly));
        plant.write("keep me");
        plant.close();
        const QStringList before = QDir(groupFolder()).entryList(QDir::Files);

        BuildImage composer;
        composer.removeImage(id);
        composer.removeConferenceImage(id);
        QVERIFY(!composer.setConferenceName(id));
        QVERIFY(!composer.setName(id));
        // With both names refused, the same composer has nowhere to save, so building must answer
        // with an empty path even though the pictures are loadable.
        QCOMPARE(composer.buildImage(memberPictures(2), {"a", "b"}), QString());
        QCOMPARE(composer.buildConferenceImage(memberPictures(2), {"a", "b"}), QString());

        QVERIFY(QFile::exists(victim));
        // Comparing whole listings catches both a stray new file and a deleted old one, whatever
        // earlier tests left in the folder.
        QCOMPARE(QDir(groupFolder()).entryList(QDir::Files), before);
    }

    void setNameAnswersWhetherToBuild()
    {
        BuildImage composer;
        const QString id = QStringLiteral("4711");
        composer.removeConferenceImage(id);
        QVERIFY(composer.setConferenceName(id));
        const QString path = composer.buildConferenceImage(memberPictures(1), {"a"});
        QCOMPARE(path, userFolder(QStringLiteral("smsFile/confheadimage")) + QStringLiteral("/4711.jpg"));
        QVERIFY(QFile::exists(path));
        // A fresh composer is asked, so the refusal can only stem from the file on disk and not
        // from state kept in the first object. Once the file is removed, the answer turns to true
        // again.
        QVERIFY(!BuildImage().setConferenceName(id));
        BuildImage().removeConferenceImage(id);
        QVERIFY(!QFile::exists(path));
        QVERIFY(BuildImage().setConferenceName(id));
    }

    // The adapter composes on its worker threads; two at once must not disturb each other.
    void twoBuildsOnWorkerThreads()
    {
        // Four loadable pictures and two that become text tiles, so both ways of drawing run on
        // the workers. The source files are written here, before either thread starts.
        const QStringList heads = memberPictures(4) + QStringList {QStringLiteral("/missing/a.jpg"), "qrc:/x.png"};
        const QStringList names {"a", "b", "c", "d", "雪", "F"};
        QString paths[2];
        std::unique_ptr<QThread> threads[2];
        for (int t = 0; t < 2; ++t) {
            // The lists are copied into the lambda, but the result array is captured by reference.
            // Each thread writes only its own slot, and uses its own id and thus its own file.
            threads[t].reset(QThread::create([t, &paths, heads, names] {
                for (int round = 0; round < 5; ++round) {
                    BuildImage composer;
                    const QString id = QStringLiteral("worker%1").arg(t);
                    composer.removeImage(id);
                    if (composer.setName(id))
                        paths[t] = composer.buildImage(heads, names);
                }
            }));
            threads[t]->start();
        }
        // The slots are read only after both threads have ended, which is why they need no lock.
        for (auto &thread : threads)
            QVERIFY(thread->wait(120000));
        for (const QString &path : paths) {
            const QImage avatar(path);
            QCOMPARE(avatar.size(), QSize(300, 300));
            // With six members the first tile covers (58,104), the same point that the layout
            // table uses.
            QVERIFY(near(avatar.pixelColor(58, 104), kMemberColours.at(0)));
        }
    }

    void cutImage_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("isTemp");
        QTest::addColumn<QSize>("savedSize");
        QTest::addColumn<QColor>("centre");
        // The source, 100x50 (left half red, right half blue), as a page showed it at 200x100.
        QTest::newRow("inside") << QRect(0, 0, 100, 100) << false << QSize(100, 100) << kMemberColours.at(0);
        // The rectangle is measured in the shown 200x100 picture, not in source pixels. From
        // (150,50) only 50x50 remains inside, and its centre, (175,75) as shown, lies in the blue
        // right half.
        QTest::newRow("beyond the picture is clipped")
            << QRect(150, 50, 100, 100) << false << QSize(50, 50) << kMemberColours.at(2);
        // The middle of the whole picture falls on the border between red and blue, so the invalid
        // colour switches the centre check off.
        QTest::newRow("zero width takes the whole picture")
            << QRect(10, 10, 0, 20) << false << QSize(200, 100) << QColor();
        QTest::newRow("temporary copy") << QRect(100, 0, 100, 100) << true << QSize(100, 100) << kMemberColours.at(2);
    }

    void cutImage()
    {
        QFETCH(QRect, rect);
        QFETCH(bool, isTemp);
        QFETCH(QSize, savedSize);
        QFETCH(QColor, centre);
        QImage source(100, 50, QImage::Format_RGB32);
        source.fill(kMemberColours.at(0));
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved.
        QPainter(&source).fillRect(50, 0, 50, 50, kMemberColours.at(2));
        const QString file = m_pictures.filePath(QStringLiteral("source.png"));
        QVERIFY(source.save(file));

        FileManager *files = FileManager::getInstance();
        const QString target
            = isTemp ? files->getOwnTempHeadImagePath() : files->getOwnHeadImagePath(false, QStringLiteral("B"), false);
        // With any earlier crop gone, the picture read below must come from this call.
        QFile::remove(target);
        const QByteArray saved
            = BuildImage().cutImage(rect.x(), rect.y(), rect.width(), rect.height(), file, 200, 100, isTemp);
        QCOMPARE(QString::fromUtf8(saved), target);
        const QImage crop(target);
        QCOMPARE(crop.size(), savedSize);
        if (centre.isValid())
            QVERIFY(near(crop.pixelColor(crop.width() / 2, crop.height() / 2), centre));
    }

    void cutImageFailures()
    {
        const QString target = FileManager::getInstance()->getOwnHeadImagePath(false, QStringLiteral("B"), false);
        QFile::remove(target);
        QVERIFY(BuildImage().cutImage(0, 0, 10, 10, QStringLiteral("/nonexistent.png"), 200, 100, false).isEmpty());
        // This source exists and loads, so the empty answer that follows is due to the rectangle
        // alone: it starts at (500,500), while the shown picture ends at 200x100.
        const QString file = solidPicture(Qt::red, QStringLiteral("failsource"));
        // A rectangle wholly outside the shown picture cuts nothing.
        QVERIFY(BuildImage().cutImage(500, 500, 10, 10, file, 200, 100, false).isEmpty());
        // Neither failed cut may leave a file behind; the target was removed at the start so that
        // this proves it.
        QVERIFY(!QFile::exists(target));
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestBuildImage)
#include "tst_buildimage.moc"
