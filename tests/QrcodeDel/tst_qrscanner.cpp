/*
 * Checks how QR codes are read from camera frames and picked pictures, from pixel conversion up to
 * the signals a page receives. Frames are synthetic: a code is drawn into the middle of a 1280 x
 * 720 image and wrapped as NV12, NV21 or RGB32, or a buffer is made too short for its format. Some
 * tests call the converters or a QRDecoderTask of their own and see results at once; those using
 * ImageCameraHandler wait for signals from the decoder shared by the process. Before feeding that
 * decoder camera frames, a test sets an advancing clock and waits until it is idle.
 */
#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "QrTestSupport.h"
#include "TestEnvironment.h"

#include "QrcodeDel/filterrunnable.h"
#include "QrcodeDel/imagecamerahandler.h"
#include "QrcodeDel/qrcoderfactory.h"
#include "QrcodeDel/qrdecodertask.h"
#include "QrcodeDel/scanimageprovider.h"
#include "QrcodeDel/videofilter.h"
#include "video/coder/imagecoverter.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QVideoSurfaceFormat>
#include <QtTest>

#include <atomic>

namespace {
// Ceiling for a single wait, reached only on failure. oneDecodeAtATime() allows four times as much
// for its 32 jobs.
constexpr int kWaitMs = 30000;
// A JSON object with exactly one "b", which is what makes the decoder report the text itself.
// Other texts are reported as "error".
const QByteArray kProfileCode = R"({"a": "qr test", "b": "app.example.invalid:8080"})";
const QSize k720p(1280, 720);

// A frame image of 1280 x 720 with the code of text in its middle.
QImage frameWithCode(const QByteArray &text)
{
    // Must fit the 320-pixel scan square. The 49 bytes of kProfileCode need 33 modules at level M,
    // so the picture is (33 + 8) * 4 = 164 pixels wide.
    return qrtest::centred(qrtest::codePicture(text), k720p);
}

// A valid frame without a code, for the cases where a frame must be taken but nothing found.
QImage blankFrame()
{
    QImage blank(k720p, QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
}
} // namespace

class TestQrScanner : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // One counter for all tests, never set back: the shared decoder would otherwise see time jump
    // backwards when the next test sets its clock. Atomic because oneDecodeAtATime() offers frames
    // from several pool threads.
    std::atomic<qint64> m_now {0};

    // Every reading of the decoder's clock is a second after the one before, so that the rate
    // limit lets each frame through.
    void clockAdvancingASecond(QRDecoderTask *task)
    {
        task->setClock([this] { return m_now += 1000; });
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void converters_data();
    void converters();
    void paddedRowsConvertLikeUnpadded();
    void framesThatCannotBeReadGiveNullImages_data();
    void framesThatCannotBeReadGiveNullImages();
    void framesThatDoNotFitTheirFormatAreDropped_data();
    void framesThatDoNotFitTheirFormatAreDropped();
    void framesOfAnyGeometryAreReadInsideTheirBytes_data();
    void framesOfAnyGeometryAreReadInsideTheirBytes();
    void cropOfA720pFrame();
    void rateLimitTakesAFrameEvery333Ms();
    void oneDecodeAtATime();
    void pickedPictures_data();
    void pickedPictures();
    void cameraFramesReachThePage_data();
    void cameraFramesReachThePage();
    void providerShowsTheNewestHandlersSquare();
    void cameraBindingAndPageProperties();
    void filterRunnableStopsAfterItsFirstResult();
};

void TestQrScanner::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestQrScanner::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    // The shared decoder's clock captures this object, so its thread is ended while the object
    // still exists.
    QRCoderFactory::stopDecoderThread();
}

void TestQrScanner::converters_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<QRgb>("expected");

    // The NV21 converter stretches luma from 16..235 to 0..255, so 16 turns black and 235 white.
    // In the red-ish row, 100 becomes (100 - 16) * 255 / 219, about 98, as its blue shows.
    QTest::newRow("NV21 black") << QVideoFrame::Format_NV21 << 16 << 128 << 128 << qRgb(0, 0, 0);
    QTest::newRow("NV21 white") << QVideoFrame::Format_NV21 << 235 << 128 << 128 << qRgb(255, 255, 255);
    // Chroma order matters: V drives red and U blue.
    QTest::newRow("NV21 red-ish") << QVideoFrame::Format_NV21 << 100 << 128 << 228 << qRgb(255, 16, 98);
    // The NV12 converter takes luma as it is: with U neutral at 128, blue stays at 100. The same
    // input therefore gives another colour than in the NV21 row, and the expected values are not
    // interchangeable.
    QTest::newRow("NV12 red-ish") << QVideoFrame::Format_NV12 << 100 << 128 << 228 << qRgb(213, 41, 100);
    // V is neutral, so red stays at 100, green drops to 60, and blue overshoots and is held at
    // 255.
    QTest::newRow("NV12 blue-ish") << QVideoFrame::Format_NV12 << 100 << 228 << 128 << qRgb(100, 60, 255);
}

void TestQrScanner::converters()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(QRgb, expected);

    const QVideoFrame frame = qrtest::flatFrame(format, QSize(6, 4), y, u, v);
    const QImage image = format == QVideoFrame::Format_NV21 ? ImageCoverter::convertNv21ToRgb(frame)
                                                            : ImageCoverter::convertNv12ToRgb(frame);
    QCOMPARE(image.size(), QSize(6, 4));
    for (int row = 0; row < 4; ++row) {
        // Values are compared as hex text so that a failure is readable. The alpha bits are forced
        // on the expected side only, so the converted pixel has to be opaque by itself.
        for (int column = 0; column < 6; ++column)
            QCOMPARE(QString::number(image.pixel(column, row), 16), QString::number(expected | 0xff000000u, 16));
    }
}

void TestQrScanner::paddedRowsConvertLikeUnpadded()
{
    const QImage picture = qrtest::codePicture(kProfileCode, 4);
    for (const auto format : {QVideoFrame::Format_NV21, QVideoFrame::Format_NV12}) {
        const auto convert
            = format == QVideoFrame::Format_NV21 ? ImageCoverter::convertNv21ToRgb : ImageCoverter::convertNv12ToRgb;
        const QImage plain = convert(qrtest::semiPlanarFrame(format, picture));
        // Each row is followed by 40 bytes of 0xAB. A converter that stepped by the width instead
        // of the bytes per line would shift every row and mix this grey into the picture.
        const QImage padded = convert(qrtest::semiPlanarFrame(format, picture, 128, 128, picture.width() + 40));
        QVERIFY(!plain.isNull());
        // Both sides are brought to one format, so that only pixels are compared.
        QCOMPARE(padded.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32));
        // The corner lies in the light border, with luma 255. For NV21 the stretched value is
        // about 278, so this also checks that it is held at 255 and does not wrap around to dark.
        QCOMPARE(plain.pixel(0, 0) | 0xff000000u, 0xffffffffu);
    }
}

void TestQrScanner::framesThatCannotBeReadGiveNullImages_data()
{
    QTest::addColumn<QVideoFrame>("frame");
    QTest::addColumn<bool>("nv21");

    QTest::newRow("invalid NV21") << QVideoFrame() << true;
    QTest::newRow("invalid NV12") << QVideoFrame() << false;
    // With no bytes, BrokenBuffer::map() returns null, so mapping the frame fails.
    QTest::newRow("unmappable NV21") << qrtest::brokenFrame(QVideoFrame::Format_NV21, 0) << true;
    QTest::newRow("unmappable NV12") << qrtest::brokenFrame(QVideoFrame::Format_NV12, 0) << false;
    // 64 x 64 needs 6144 bytes.
    QTest::newRow("short NV21") << qrtest::brokenFrame(QVideoFrame::Format_NV21, 6000) << true;
    // 4096 bytes are exactly the 64 x 64 luma plane, with nothing left for the chroma.
    QTest::newRow("short NV12") << qrtest::brokenFrame(QVideoFrame::Format_NV12, 4096) << false;
    // There are more than enough bytes here; it is the pixel format that does not match the
    // converter.
    QTest::newRow("NV21 of an RGB32 frame") << QVideoFrame(blankFrame()) << true;
    QTest::newRow("NV12 of an RGB32 frame") << QVideoFrame(blankFrame()) << false;
    // Buffers of Qt's planar class that map the frame as one block, lines longer than the block:
    // the chroma plane the frame places after the lines lies past the block.
    QTest::newRow("planar-class NV21 block shorter than its lines")
        << qrtest::planarBlockFrame(QVideoFrame::Format_NV21, 26, QSize(8, 1), 904) << true;
    // One line of 65343 bytes puts the chroma at offset 65343, in a block of only 959 bytes.
    QTest::newRow("planar-class NV12 block shorter than its lines")
        << qrtest::planarBlockFrame(QVideoFrame::Format_NV12, 959, QSize(64, 1), 65343) << false;
}

void TestQrScanner::framesThatCannotBeReadGiveNullImages()
{
    QFETCH(QVideoFrame, frame);
    QFETCH(bool, nv21);
    QVERIFY((nv21 ? ImageCoverter::convertNv21ToRgb(frame) : ImageCoverter::convertNv12ToRgb(frame)).isNull());

    // The decoder takes such a frame, drops it and still decodes the next.
    QRDecoderTask task;
    clockAdvancingASecond(&task);
    QSignalSpy results(&task, &QRDecoderTask::decodeSucess);
    // This task is called directly on the test's thread, so its state and its signals can be
    // checked right after the call, without waiting.
    task.covertToImage(frame, 0, 0, 0, 0);
    // The busy mark has to be released on the way out of a dropped frame too; otherwise every
    // later frame would be dropped as well.
    QVERIFY(!task.isBusy());
    task.covertToImage(qrtest::semiPlanarFrame(QVideoFrame::Format_NV21, frameWithCode(kProfileCode)), 0, 0, 0, 0);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(0).toString(), QString::fromUtf8(kProfileCode));
}

void TestQrScanner::framesThatDoNotFitTheirFormatAreDropped_data()
{
    QTest::addColumn<QVideoFrame>("frame");
    const QSize vga(640, 480);
    // 640 x 480 in UYVY takes 614400 bytes, at two bytes a pixel, but only 65536 are mapped.
    QTest::newRow("UYVY over 64 KB") << qrtest::brokenFrame(QVideoFrame::Format_UYVY, 65536, vga, 1280);
    QTest::newRow("RGB32 over 64 KB") << qrtest::brokenFrame(QVideoFrame::Format_RGB32, 65536, vga, 2560);
    // The total is right, but a line of 640 pixels needs 2560 bytes and only 640 are declared.
    // Checking the total alone would let this frame through.
    QTest::newRow("RGB32 lines shorter than the width")
        << qrtest::brokenFrame(QVideoFrame::Format_RGB32, 640 * 480 * 4, vga, 640);
    QTest::newRow("YUV420P without lines")
        << qrtest::brokenFrame(QVideoFrame::Format_YUV420P, 65536, QSize(640, 0), 640);
    // There are bytes enough for one line, yet half of one line leaves no chroma row, and the
    // frame is expected to be dropped.
    QTest::newRow("YUV420P of one line") << qrtest::brokenFrame(QVideoFrame::Format_YUV420P, 65536, QSize(640, 1), 640);
    // All 307200 luma bytes are there and 100 more, while the two chroma planes need 153600.
    QTest::newRow("YUV420P short of its chroma")
        << qrtest::brokenFrame(QVideoFrame::Format_YUV420P, 640 * 480 + 100, vga, 640);
    QTest::newRow("NV21 without columns") << qrtest::brokenFrame(QVideoFrame::Format_NV21, 65536, QSize(0, 480), 64);
    // Zero bytes per line, and a size declared inside the picture that differs from the frame's
    // 4000 x 4000. Unpacked at four bytes a pixel, 20000 x 20000 would take 1.6 GB.
    QTest::newRow("JPEG frame holding a picture bomb")
        << QVideoFrame(new qrtest::BrokenBuffer(picturebombs::pngHeaderOnly(20000, 20000), 0), QSize(4000, 4000),
                       QVideoFrame::Format_Jpeg);
}

// A camera frame shorter than its format and size declare, or with no pixels at all, is dropped
// with a warning by both readers of frames, and the next good frame is still decoded.
void TestQrScanner::framesThatDoNotFitTheirFormatAreDropped()
{
    QFETCH(QVideoFrame, frame);
    // Each ignoreMessage() accounts for one message and fails the test if it does not come. It is
    // therefore repeated before each reader, which proves that each of them warns.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera frame"));
    QVERIFY(ImageCoverter::convertFrame(frame).isNull());

    QRDecoderTask task;
    clockAdvancingASecond(&task);
    QSignalSpy results(&task, &QRDecoderTask::decodeSucess);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera frame"));
    task.covertToImage(frame, 0, 0, 0, 0);
    QVERIFY(!task.isBusy());
    QCOMPARE(results.size(), 0);
    task.covertToImage(qrtest::semiPlanarFrame(QVideoFrame::Format_NV21, frameWithCode(kProfileCode)), 0, 0, 0, 0);
    QCOMPARE(results.size(), 1);

    FilterRunnable runnable;
    QSignalSpy found(&runnable, &FilterRunnable::decodesuccess);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera frame"));
    // run() takes a pointer to a frame it may change, and the fetched one is const.
    QVideoFrame input = frame;
    runnable.run(&input, QVideoSurfaceFormat(), {});
    QCOMPARE(found.size(), 0);
}

void TestQrScanner::framesOfAnyGeometryAreReadInsideTheirBytes_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<int>("mapping");
    const struct
    {
        const char *name;
        QVideoFrame::PixelFormat format;
    } formats[] = {
        {"NV21", QVideoFrame::Format_NV21},       {"NV12", QVideoFrame::Format_NV12},
        {"YUV420P", QVideoFrame::Format_YUV420P}, {"YV12", QVideoFrame::Format_YV12},
        {"RGB32", QVideoFrame::Format_RGB32},     {"RGB24", QVideoFrame::Format_RGB24},
        {"UYVY", QVideoFrame::Format_UYVY},
    };
    const char *mappings[] = {"plain buffer", "planar-class buffer, one block", "planar-class buffer, planes apart"};
    for (const auto &format : formats) {
        // The number selects both the row's name and, in the test, the helper that builds the
        // frame, so the two orders have to agree.
        for (int mapping = 0; mapping < 3; ++mapping)
            QTest::addRow("%s, %s", format.name, mappings[mapping]) << format.format << mapping;
    }
}

// Frames as a fuzzer shapes them: small sizes, few mapped bytes and lines of every length against
// them, mapped as one block by a plain buffer or by one of Qt's planar class, or plane by plane
// apart. Whatever is converted is read inside the bytes mapped (the sanitizer watches); among them
// the one-line frame whose bytes per line exceed all its bytes, so that the chroma plane the frame
// places after the lines starts past them.
void TestQrScanner::framesOfAnyGeometryAreReadInsideTheirBytes()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(int, mapping);
    const bool semiPlanar = format == QVideoFrame::Format_NV21 || format == QVideoFrame::Format_NV12;
    // The three helpers share one signature, which lets a single pointer stand for them. Default
    // arguments are lost through a pointer, so size and bytes per line are always passed.
    const auto frameOf = mapping == 0 ? qrtest::brokenFrame
        : mapping == 1                ? qrtest::planarBlockFrame
                                      : qrtest::planarApartFrame;
    // Counts the frames that were converted, so that a reader refusing everything does not pass.
    int converted = 0;
    for (const int mapped : {4, 16, 64}) {
        // Line lengths just below, at and just above the mapped bytes. With mapped = 4 these are
        // 1, 2, 3, 4, 5, 8 and 4096.
        for (const int bytesPerLine : {1, 2, mapped - 1, mapped, mapped + 1, 2 * mapped, 4096}) {
            for (const int width : {1, 2, 3, 6}) {
                for (const int height : {1, 2, 3}) {
                    const QVideoFrame frame = frameOf(format, mapped, QSize(width, height), bytesPerLine);
                    QImage image = ImageCoverter::convertFrame(frame);
                    // When convertFrame() gives nothing for a semi-planar frame, the format's own
                    // converter is tried as well, so its bounds are exercised even on frames
                    // refused before.
                    if (semiPlanar && image.isNull())
                        image = format == QVideoFrame::Format_NV21 ? ImageCoverter::convertNv21ToRgb(frame)
                                                                   : ImageCoverter::convertNv12ToRgb(frame);
                    if (image.isNull())
                        continue;
                    ++converted;
                    // A frame is converted whole or not at all; a smaller picture made from the
                    // bytes at hand would fail here.
                    QCOMPARE(image.size(), QSize(width, height));
                }
            }
        }
    }
    // Frames that do fit are still converted.
    QVERIFY(converted > 0);
}

void TestQrScanner::cropOfA720pFrame()
{
    // A square of 320 in the middle: (1280 - 320) / 2 = 480 and (720 - 320) / 2 = 200.
    QCOMPARE(QRDecoderTask::scanRect(k720p), QRect(480, 200, 320, 320));
    QRDecoderTask task;
    clockAdvancingASecond(&task);
    QSignalSpy squares(&task, &QRDecoderTask::imageReady);
    const QImage image = frameWithCode(kProfileCode);
    task.covertToImage(QVideoFrame(image), 0, 0, 0, 0);
    QCOMPARE(squares.size(), 1);
    // The square is a plain cut-out, neither scaled nor recoloured, so it equals a copy of the
    // same area.
    QCOMPARE(squares.at(0).at(0).value<QImage>(), image.copy(480, 200, 320, 320));
}

void TestQrScanner::rateLimitTakesAFrameEvery333Ms()
{
    QRDecoderTask task;
    qint64 now = 0;
    // This clock stands still until the loop moves it, unlike the advancing one of the other
    // tests, so the limit itself can be measured.
    task.setClock([&now] { return now; });
    QList<qint64> taken;
    // imageReady is sent for frames without a code too, so each signal marks a frame that was
    // taken, at the time it was taken.
    connect(&task, &QRDecoderTask::imageReady, this, [&] { taken << now; });

    // A frame that is not valid is dropped and takes no turn from the next.
    task.covertToImage(QVideoFrame(), 0, 0, 0, 0);
    const QVideoFrame frame(blankFrame());
    for (now = 0; now <= 1300; now += 100)
        task.covertToImage(frame, 0, 0, 0, 0);
    // The interval counts from the last frame taken, not from a fixed grid. After 0 the first
    // offer past 333 is 400, and after that the first past 733 is 800. A grid of 333, 666 and 999
    // would give 400, 700 and 1000.
    QCOMPARE(taken, (QList<qint64> {0, 400, 800, 1200}));
    // Only frames taken are counted: 4, out of 14 valid ones and an invalid one.
    QCOMPARE(task.frameCount(), 4);
}

void TestQrScanner::oneDecodeAtATime()
{
    QRDecoderTask task;
    clockAdvancingASecond(&task);
    std::atomic<int> results {0};
    // With a direct connection the lambda runs on the pool thread that sends the signal, hence the
    // atomic counter. A queued one would need this thread's event loop, which does not run during
    // waitForDone().
    connect(
        &task, &QRDecoderTask::decodeSucess, &task, [&results] { ++results; }, Qt::DirectConnection);

    // Frames from many pool threads and still pictures at the same time.
    const QVideoFrame frame = qrtest::semiPlanarFrame(QVideoFrame::Format_NV12, frameWithCode(kProfileCode));
    const QImage picture = qrtest::codePicture(kProfileCode);
    // Declared after the task and the counter, so it is destroyed before them. Its destructor
    // waits for its jobs, so none outlives what it refers to, even if a check fails early.
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    for (int i = 0; i < 32; ++i) {
        // Every fourth job is a picture: 8 pictures and 24 frames.
        if (i % 4 == 0)
            pool.start([&task, picture] { task.imageComing(picture); });
        else
            pool.start([&task, frame] { task.covertToImage(frame, 0, 0, 0, 0); });
    }
    QVERIFY(pool.waitForDone(kWaitMs * 4));
    // Exactly 1: decoding did happen, and no two decodes overlapped although up to eight threads
    // asked for one.
    QCOMPARE(task.peakConcurrentDecodes(), 1);
    // Pictures wait for their turn, so all 8 give a result. Frames that find the decoder busy are
    // dropped, so only one more result is certain, which makes 9.
    QVERIFY2(results >= 9, qPrintable(QString::number(results))); // every picture, and one frame at least
    QVERIFY(!task.isBusy());
}

void TestQrScanner::pickedPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Gives an empty path if the picture cannot be saved, which pickedPictures() rejects before it
    // scans anything.
    const auto saved = [this](const QString &name, const QImage &picture) {
        const QString path = m_dir.filePath(name);
        return picture.save(path) ? path : QString();
    };
    QTest::newRow("profile code") << saved("profile.png", qrtest::codePicture(kProfileCode))
                                  << QString::fromUtf8(kProfileCode);
    // Uses the file written for the row above, so that row has to be built first. Rows are all
    // built before any of them runs, so this one also works when picked alone.
    QTest::newRow("as a file URL") << QUrl::fromLocalFile(m_dir.filePath("profile.png")).toString()
                                   << QString::fromUtf8(kProfileCode);
    QTest::newRow("plain text") << saved("text.png", qrtest::codePicture("just some text")) << "error";
    QTest::newRow("JSON without b") << saved("nob.png", qrtest::codePicture(R"({"a": "x", "c": "y"})")) << "error";
    // A repeated key makes it unclear which server is meant, so the text is refused instead of one
    // of the two being chosen.
    QTest::newRow("b named twice") << saved("twice.png", qrtest::codePicture(R"({"b": "h:1", "b": "h:2"})")) << "error";
    QTest::newRow("JSON array") << saved("array.png", qrtest::codePicture(R"([{"b": "h:1"}])")) << "error";
    // Unlike a camera frame without a code, which is passed over in silence, a picked picture
    // without one is answered with "error".
    QTest::newRow("no code") << saved("white.png", blankFrame()) << "error";
    QTest::newRow("not loadable") << m_dir.filePath("missing.png") << "error";
    for (const picturebombs::Bomb &bomb : picturebombs::all()) {
        QFile file(m_dir.filePath(QString::fromLatin1(bomb.fileName)));
        // Written as raw bytes, since saving through QImage would need the full picture in memory.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bomb.bytes) == bomb.bytes.size());
        QTest::newRow(bomb.name) << file.fileName() << "error";
    }
}

void TestQrScanner::pickedPictures()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QVERIFY(!path.isEmpty());

    ImageCameraHandler handler;
    QSignalSpy results(&handler, &ImageCameraHandler::decodeSucess);
    // A picked picture bomb is refused before anything of its declared size is allocated.
    LargestAllocation::start();
    handler.setImg(path);
    QVERIFY(results.wait(kWaitMs));
    const size_t largest = LargestAllocation::stop();
    QCOMPARE(results.at(0).at(0).toString(), expected);
    // The limit of 64 MB leaves ample room for honest pictures: 1280 x 720 at four bytes a pixel
    // is about 3.7 MB.
    QVERIFY2(largest <= size_t(64 * 1024 * 1024), qPrintable(QString::number(largest)));
}

void TestQrScanner::cameraFramesReachThePage_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("NV21") << QVideoFrame::Format_NV21 << kProfileCode << QString::fromUtf8(kProfileCode);
    QTest::newRow("NV12") << QVideoFrame::Format_NV12 << kProfileCode << QString::fromUtf8(kProfileCode);
    QTest::newRow("RGB32") << QVideoFrame::Format_RGB32 << kProfileCode << QString::fromUtf8(kProfileCode);
    // This code is readable but holds no JSON object, so the page is told "error" and not the
    // text.
    QTest::newRow("plain text") << QVideoFrame::Format_NV21 << QByteArray("http://example.invalid/") << "error";
}

void TestQrScanner::cameraFramesReachThePage()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    QRDecoderTask *task = QRCoderFactory::getDecoder();
    clockAdvancingASecond(task);
    // The previous row's decode may still be ending: a busy decoder drops the frame.
    QTRY_VERIFY_WITH_TIMEOUT(!task->isBusy(), kWaitMs);
    const auto frameOf = [format](const QImage &image) {
        return format == QVideoFrame::Format_RGB32 ? QVideoFrame(image) : qrtest::semiPlanarFrame(format, image);
    };

    ImageCameraHandler handler;
    handler.setSelectorSquarWidth(320);
    QSignalSpy results(&handler, &ImageCameraHandler::decodeSucess);
    QSignalSpy squares(&handler, &ImageCameraHandler::imageReady);

    // A frame without a code is looked at and reported to nobody.
    handler.frameProbed(frameOf(blankFrame()));
    // Shows that the blank frame was really looked at. The count of exactly one result further
    // down then proves that it was not reported.
    QVERIFY(squares.wait(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!task->isBusy(), kWaitMs);

    handler.frameProbed(frameOf(frameWithCode(text)));
    QVERIFY(results.wait(kWaitMs));
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(0).toString(), expected);
    // The handler keeps the frame as the camera delivered it, in its own format, not the converted
    // picture.
    QCOMPARE(handler.currentFrame().pixelFormat(), format);
}

void TestQrScanner::providerShowsTheNewestHandlersSquare()
{
    ScanImageProvider provider;
    const QImage boot(QStringLiteral(":/images/boot.png"));
    QVERIFY(!boot.isNull());
    QSize reported(-1, -1);
    QCOMPARE(provider.requestImage(QString(), &reported, QSize()), boot);
    // The provider leaves the size argument untouched; the line after a handler exists shows that
    // it may also be null.
    QCOMPARE(reported, QSize(-1, -1));

    QRDecoderTask *task = QRCoderFactory::getDecoder();
    clockAdvancingASecond(task);
    // The decoder is the process's: a frame of an earlier test may still hold it (its result is
    // out before the decoder is free), and a frame that finds it busy is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!task->isBusy(), kWaitMs);
    const QImage image = frameWithCode(kProfileCode);
    {
        ImageCameraHandler handler;
        // A handler makes itself the current one when it is constructed, which is how the provider
        // finds it without being told.
        QCOMPARE(ImageCameraHandler::getInstance(), &handler);
        // A handler that has not scanned yet still gives the start picture. Neither the id nor the
        // requested 10 x 10 has an effect.
        QCOMPARE(provider.requestImage(QStringLiteral("x"), nullptr, QSize(10, 10)), boot);

        QSignalSpy squares(&handler, &ImageCameraHandler::imageReady);
        handler.frameProbed(QVideoFrame(image));
        QVERIFY(squares.wait(kWaitMs));
        QCOMPARE(provider.requestImage(QString(), nullptr, QSize()), image.copy(480, 200, 320, 320));
        QCOMPARE(handler.getScanImage(), image.copy(480, 200, 320, 320));
        // The shared decoder has to be done with this frame before the handler goes out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!task->isBusy(), kWaitMs);
    }
    // The destructor takes the handler back out, so the provider falls back to its start picture
    // instead of using an object that is gone.
    QVERIFY(!ImageCameraHandler::getInstance());
    QCOMPARE(provider.requestImage(QString(), nullptr, QSize()), boot);
}

// No camera here: a camera object without a device is bound as far as it goes, and the page's
// properties notify once per change.
void TestQrScanner::cameraBindingAndPageProperties()
{
    ImageCameraHandler handler;
    QSignalSpy bound(&handler, &ImageCameraHandler::cameraChanged);
    QObject noCamera;
    // An object without a "mediaObject" property leaves the handler unbound, and no change is
    // signalled.
    handler.setCamera(&noCamera);
    QCOMPARE(bound.size(), 0);
    QVERIFY(!handler.camera());

    QCamera camera;
    QObject item;
    // Stands in for the QML Camera item, which offers its QCamera through this property as a plain
    // QObject pointer.
    item.setProperty("mediaObject", QVariant::fromValue<QObject *>(&camera));
    handler.setCamera(&item);
    QCOMPARE(bound.size(), 1);
    QCOMPARE(handler.camera(), &camera);
    QVERIFY(!handler.flashSupported());
    QCOMPARE(camera.captureMode(), QCamera::CaptureStillImage);

    QSignalSpy paused(&handler, &ImageCameraHandler::pausedChanged);
    QSignalSpy width(&handler, &ImageCameraHandler::viewerWidthChanged);
    QSignalSpy file(&handler, &ImageCameraHandler::filenameChanged);
    handler.setPaused(true);
    // Repeating the same value must not notify again; the counts below expect one signal for each
    // pair of calls.
    handler.setPaused(true);
    handler.setViewerWidth(640);
    handler.setViewerWidth(640);
    handler.savedImage(1, QStringLiteral("/tmp/shot.jpg"));
    QCOMPARE(paused.size(), 1);
    QCOMPARE(width.size(), 1);
    QCOMPARE(file.size(), 1);
    QCOMPARE(handler.filename(), QStringLiteral("/tmp/shot.jpg"));
    QVERIFY(handler.paused());
}

void TestQrScanner::filterRunnableStopsAfterItsFirstResult()
{
    VideoFilter filter;
    QSignalSpy relayed(&filter, &VideoFilter::decodesuccess);
    // The caller owns the runnable it is given, so the test has to delete it.
    QScopedPointer<QVideoFilterRunnable> made(filter.createFilterRunnable());
    auto *runnable = dynamic_cast<FilterRunnable *>(made.data());
    QVERIFY(runnable);
    // The filter looks at a larger square than the decoder task, 500 instead of 320: (1280 - 500)
    // / 2 = 390 and (720 - 500) / 2 = 110.
    QCOMPARE(FilterRunnable::scanRect(k720p), QRect(390, 110, 500, 500));

    const QVideoSurfaceFormat surface(k720p, QVideoFrame::Format_RGB32);
    QVideoFrame blank(blankFrame());
    // run() hands back an invalid frame in all three calls here, whether a code was found or not.
    // Without a code the runnable stays enabled and keeps looking.
    QVERIFY(!runnable->run(&blank, surface, {}).isValid());
    QVERIFY(runnable->isEnabled());

    QVideoFrame coded = qrtest::semiPlanarFrame(QVideoFrame::Format_NV21, frameWithCode("plain text"));
    QVERIFY(!runnable->run(&coded, surface, {}).isValid());
    // The first code that can be read ends the scan, even if its text is no profile and is
    // reported as "error".
    QVERIFY(!runnable->isEnabled());
    QVideoFrame profile = qrtest::semiPlanarFrame(QVideoFrame::Format_NV12, frameWithCode(kProfileCode));
    QVERIFY(!runnable->run(&profile, surface, {}).isValid());

    // Counted at the filter, so it also checks that the runnable's signal is passed on. The good
    // profile code in the third frame came too late and adds nothing.
    QCOMPARE(relayed.size(), 1);
    QCOMPARE(relayed.at(0).at(0).toString(), QStringLiteral("error"));
}

FD_TEST_MAIN(TestQrScanner)
#include "tst_qrscanner.moc"
