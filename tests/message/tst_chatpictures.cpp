/*
 * Exercises MessageImageProvider, first by direct calls and then through a QML Image, and checks
 * that ClipBoard returns the text it was given. One 1000 x 500 picture is drawn into a temporary
 * directory, and the good, truncated and lengthened files are made from it, so the expected sizes
 * follow from its 2:1 shape. A refused picture has to give a null image and a size of 0 x 0, and
 * the same provider has to serve a good picture right afterwards.
 */
#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"

#include "libchatwire/imagecodec.h"
#include "message/clipboard.h"
#include "message/messageimageprovider.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

// The chat pages' picture provider on real files, and the clipboard.
class TestChatPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in initTestCase, which Qt Test runs before the _data functions that build rows from it.
    // The file name holds a blank and Chinese characters, so each use of it also covers such a
    // path.
    QString m_wide; // 1000 x 500

    // Returns an empty string on failure, since QVERIFY cannot stand in a function that returns a
    // value; callers check the path before using it.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        // The QFile closes as the function returns, which flushes its buffer, so the caller finds
        // the whole file on disk.
        return path;
    }

    static QByteArray png(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QImage wide(1000, 500, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        m_wide = m_dir.filePath(QStringLiteral("wide 宽图.png"));
        QVERIFY(wide.save(m_wide));
    }

    void requestImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("served");

        const QByteArray wide = png(QImage(m_wide));
        // 0.8 x 300 = 240 wide, and 240 x 500 / 1000 = 120 high. The requested height plays no
        // part: the next row asks for height 0 and gets the same result.
        QTest::newRow("source size 300 x 300: 0.8 of the width") << m_wide << QSize(300, 300) << QSize(240, 120);
        QTest::newRow("source width only (QML's height 0)") << m_wide << QSize(300, 0) << QSize(240, 120);
        QTest::newRow("no source size") << m_wide << QSize(-1, -1) << QSize(1000, 500);
        // 0.8 x 1 is less than one pixel and ends as 0, so the result is null, as for width 0.
        // Only a negative size, as in the row above, means the full picture.
        QTest::newRow("width 1 scales to nothing") << m_wide << QSize(1, 1) << QSize(0, 0);
        QTest::newRow("width 0") << m_wide << QSize(0, 0) << QSize(0, 0);
        QTest::newRow("no such file") << m_dir.filePath(QStringLiteral("missing.png")) << QSize(300, 300) << QSize(0, 0);
        QTest::newRow("not a picture") << write(QStringLiteral("notes.png"), "<html>no</html>") << QSize(-1, -1)
                                       << QSize(0, 0);
        // Half of the bytes still hold the header that declares 1000 x 500, so the failure shows
        // only while the pixel data is read.
        QTest::newRow("cut short") << write(QStringLiteral("cut.png"), wide.left(wide.size() / 2)) << QSize(-1, -1)
                                   << QSize(0, 0);
        // Stored pictures are bounded by their pixels only: the reader takes the file from disk.
        QTest::newRow("longer than a received message may carry")
            << write(QStringLiteral("long.png"), wide + QByteArray(ImageCodec::MaxDecodedFileBytes + 1, '\0'))
            << QSize(300, 300) << QSize(240, 120);
    }

    void requestImage()
    {
        QFETCH(QString, path);
        QFETCH(QSize, requested);
        QFETCH(QSize, served);
        QVERIFY(!path.isEmpty());
        MessageImageProvider provider;
        QCOMPARE(provider.imageType(), QQuickImageProvider::Image);
        // A value that no row expects, so a provider that leaves the size unset fails.
        QSize size(-7, -7);
        const QImage image = provider.requestImage(path, &size, requested);
        QCOMPARE(size, served);
        QCOMPARE(image.size(), served);
        // QSize::isEmpty is true when either side is 0 or less, so the 0 x 0 rows demand a null
        // image and the others a real one.
        QCOMPARE(image.isNull(), served.isEmpty());
    }

    // A few bytes that declare a huge picture are refused before anything large is allocated, and
    // the provider goes on serving.
    void pictureBombs()
    {
        MessageImageProvider provider;
        for (const picturebombs::Bomb &bomb : picturebombs::all()) {
            const QString path = write(QString::fromLatin1(bomb.fileName), bomb.bytes);
            QVERIFY(!path.isEmpty());
            QSize size(-7, -7);
            // Has to be set before the call that warns. It also acts as a check: the test fails if
            // the expected message never comes.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("picture refused from .*") + bomb.reason));
            // Only requestImage lies between start and stop, so writing the file and the checks do
            // not count towards the measured allocation.
            LargestAllocation::start();
            const QImage image = provider.requestImage(path, &size, QSize(300, 300));
            const size_t largest = LargestAllocation::stop();
            QVERIFY2(image.isNull(), bomb.name);
            QCOMPARE(size, QSize(0, 0));
            // The limit is 16 MiB. Decoding 20000 x 20000 pixels at four bytes each would take
            // 1,600,000,000 bytes.
            QVERIFY2(largest <= size_t(16 * 1024 * 1024), qPrintable(QString::number(largest)));
            QCOMPARE(provider.requestImage(m_wide, &size, QSize(300, 300)).size(), QSize(240, 120));
        }
        const QString headerOnly = write(QStringLiteral("header.png"), picturebombs::pngHeaderOnly(20000, 20000));
        QSize size;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picture refused from .*more pixels"));
        // requestPixmap has to refuse an oversized picture just as requestImage does.
        QVERIFY(provider.requestPixmap(headerOnly, &size, QSize(-1, -1)).isNull());
        QCOMPARE(size, QSize(0, 0));
    }

    // Not asked for by the engine, but part of the provider: fitted inside the requested size.
    void requestPixmap()
    {
        MessageImageProvider provider;
        QSize size;
        // The factor that fits is the smaller of 300 / 1000 and 300 / 500, so 0.3 gives 300 x 150.
        // There is no 0.8 here, unlike in requestImage.
        QCOMPARE(provider.requestPixmap(m_wide, &size, QSize(300, 300)).size(), QSize(300, 150));
        QCOMPARE(size, QSize(300, 150));
        QCOMPARE(provider.requestPixmap(m_wide, &size, QSize(-1, -1)).size(), QSize(1000, 500));
        QCOMPARE(size, QSize(1000, 500));
    }

    // A page's source is 'image://ImImage/' and the path; the engine hands the path over in its URL
    // form, so a page escapes its "%" signs (received files keep escapes of their address).
    void pageShowsLocalPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("escaped");
        QTest::newRow("blank and Chinese") << QStringLiteral("聊天 图片.png") << false;
        QTest::newRow("per cent sign") << QStringLiteral("50% off.png") << false;
        QTest::newRow("per cent sign, escaped") << QStringLiteral("50% off.png") << true;
        // Without the page's escaping, the sequences in this name would be decoded on the way and
        // the provider would look for another file.
        QTest::newRow("escapes in the name, escaped") << QStringLiteral("%E5%9B%BE 1.png") << true;
        QTest::newRow("hash and question mark") << QStringLiteral("a#b?c.png") << false;
    }

    void pageShowsLocalPaths()
    {
        QFETCH(QString, name);
        QFETCH(bool, escaped);
        const QString path = m_dir.filePath(name);
        // QFile::copy does not overwrite, and two rows share the name "50% off.png" in the same
        // directory.
        QFile::remove(path);
        QVERIFY(QFile::copy(m_wide, path));
        QQmlEngine engine;
        // The engine takes ownership of the provider and deletes it.
        engine.addImageProvider(QStringLiteral("ImImage"), new MessageImageProvider);
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nImage { property string path; property bool escaped\n"
                          "    sourceSize.width: 300\n"
                          "    source: path ? 'image://ImImage/' + (escaped ? path.replace(/%/g, '%25') : path) : '' }",
                          QUrl());
        QScopedPointer<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        // Set before path, because setting path starts the load; in the other order the first
        // request would go out unescaped.
        image->setProperty("escaped", escaped);
        image->setProperty("path", path);
        QTRY_COMPARE(image->property("status").toInt(), 1 /* Image.Ready */);
        // 0.8 of the source width 300, as in the direct calls.
        QCOMPARE(image->property("implicitWidth").toReal(), 240.0);
    }

    void clipboardKeepsTheText()
    {
        ClipBoard clipboard;
        // The tab, the line break and the blank at the end would be lost if the text were trimmed
        // or simplified.
        const QString text = QStringLiteral("会议号 8123 4567\n\thttps://example.invalid/?a=1&b=2 ");
        clipboard.setClipboard(text);
        QCOMPARE(clipboard.getClipboard(), text);
        clipboard.setClipboard(QString());
        QCOMPARE(clipboard.getClipboard(), QString());
    }
};

FD_TEST_MAIN(TestChatPictures)
#include "tst_chatpictures.moc"
