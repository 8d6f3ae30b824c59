// The profile QR code: its payloads, its drawing, saving it, and the round trip from the drawn
// code through the scanner back to the server profile.

#include "ProfileTestSupport.h"
#include "QrTestSupport.h"
#include "RecordingOSProduct.h"
#include "TestEnvironment.h"

#include "QrcodeDel/imagecamerahandler.h"
#include "QrcodeDel/mycodeimg.h"
#include "QrcodeDel/qrcoderfactory.h"
#include "QrcodeDel/qrdecodertask.h"
#include "common/filedialogs.h"
#include "database/ProfileConfig.h"
#include "phoneqapplication.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {
// Ceiling for each wait on work that ends elsewhere (a decode, a grab of the page). The waits
// return as soon as their condition holds, so a large value costs time only when a test fails.
constexpr int kWaitMs = 30000;

ServerConfigure server(const char *host, int port)
{
    ServerConfigure entry;
    entry.serverAddr = QString::fromLatin1(host);
    entry.port = port;
    return entry;
}

// Every field that the full code carries is set here, and kSampleGolden spells out the result, so
// the two change together. The flags authWithDomain and useIMS3GPP differ on purpose: with equal
// values, swapped keys i and j would go unnoticed.
ProfileConfig sampleProfile()
{
    ProfileConfig profile;
    profile.profile_name = QStringLiteral("总部 HQ");
    profile.assServer = server("10.0.0.1", 5070);
    profile.appServerBaseUrl = QStringLiteral("http://app.example.invalid:8080/api");
    profile.imServer = server("im.example.invalid", 5222);
    profile.pushServer = server("push.example.invalid", 1883);
    profile.sipServer = server("sip.example.invalid", 5060);
    profile.sipServer.domain = QStringLiteral("example.invalid");
    profile.sipServer.transport = TCP;
    profile.sipServer.authWithDomain = true;
    profile.sipServer.useIMS3GPP = false;
    profile.directsip = 1;
    profile.meetServer = server("meet.example.invalid", 8443);
    return profile;
}

// Compared byte for byte, so key order, the four-space indent and the final newline all count.
// payloads_data() derives other expectations by replacing parts of this text. A replacement whose
// pattern no longer matches changes nothing, and its row then expects the unaltered sample.
const QByteArray kSampleGolden = "{\n"
                                 "    \"a\": \"总部 HQ\",\n"
                                 "    \"b\": \"10.0.0.1:5070\",\n"
                                 "    \"c\": \"http://app.example.invalid:8080/api\",\n"
                                 "    \"d\": \"im.example.invalid:5222\",\n"
                                 "    \"e\": \"push.example.invalid:1883\",\n"
                                 "    \"f\": \"sip.example.invalid:5060\",\n"
                                 "    \"g\": \"example.invalid\",\n"
                                 "    \"h\": \"TCP\",\n"
                                 "    \"i\": \"1\",\n"
                                 "    \"j\": \"0\",\n"
                                 "    \"k\": \"1\",\n"
                                 "    \"l\": \"meet.example.invalid:8443\"\n"
                                 "}\n";

// Coordinates are cut down to whole pixels, so 14.24 reads pixel 14. Grey below 128 counts as
// dark.
bool isDark(const QImage &image, double x, double y)
{
    return qGray(image.pixel(int(x), int(y))) < 128;
}
} // namespace

class TestQrCodes : public QObject
{
    Q_OBJECT
    QTemporaryDir m_install;
    QTemporaryDir m_dir;
    RecordingOSProduct *m_os = nullptr;
    // Time in milliseconds for the decoder's clock. Atomic, so that it may be read from whichever
    // thread the decoder asks on.
    std::atomic<qint64> m_now {0};

    // Draws the code of the default profile, full or short, at 300 x 300.
    QImage drawn(Mycodeimg &item, int imageId)
    {
        // A negative id selects the full code; any other goes into the short payload as its "a".
        // roundTrip_data() relies on this with -1 and 7.
        if (imageId < 0)
            item.qRCodeGenerate(300, 300);
        else
            item.qRSimplifyCodeGenerate(300, 300, imageId);
        return item.pixmap().toImage();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void payloads_data();
    void payloads();
    void drawingGeometry();
    void unencodableTextGivesAWhitePicture();
    void saveImg_data();
    void saveImg();
    void roundTrip_data();
    void roundTrip();
    void pageDrawsScansAndImports();
};

void TestQrCodes::initTestCase()
{
    m_os = RecordingOSProduct::install();
    QVERIFY(m_os);
    QVERIFY(m_install.isValid());
    QVERIFY(m_dir.isValid());
    // The page test sets up the whole QML boundary, "appState" and its SIP adapter included.
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    // Each reading moves the time on by a second (1000, 2000, ...), so no frame is turned away for
    // following the last one too closely. The lambda captures this object, while the decoder
    // belongs to the process.
    QRCoderFactory::getDecoder()->setClock([this] { return m_now += 1000; });
}

// The global pool is drained first, so that no job there is still running when the decoder's
// thread is stopped.
void TestQrCodes::cleanupTestCase()
{
    FileDialogs::setHandler({});
    QThreadPool::globalInstance()->waitForDone();
    QRCoderFactory::stopDecoderThread();
}

// The payloads are produced here, while the rows are built; payloads() only compares the bytes.
void TestQrCodes::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    const ProfileConfig sample = sampleProfile();
    QTest::newRow("full, in key order") << Mycodeimg::profilePayload(sample) << kSampleGolden;

    ProfileConfig otherTransport = sample;
    // A transport the payload has no name for leaves its line out altogether. The later keys keep
    // their letters, so "g" is followed directly by "i".
    otherTransport.sipServer.transport = SIP_Transport(5);
    QByteArray withoutH = kSampleGolden;
    withoutH.replace("    \"h\": \"TCP\",\n", "");
    QTest::newRow("unknown transport drops h") << Mycodeimg::profilePayload(otherTransport) << withoutH;

    ProfileConfig flags = sample;
    flags.sipServer.authWithDomain = false;
    flags.sipServer.useIMS3GPP = true;
    QByteArray flipped = kSampleGolden;
    // Both patterns include the key, so the second replacement cannot undo the first, and "k",
    // which is also "1", stays as it is.
    flipped.replace("\"i\": \"1\"", "\"i\": \"0\"").replace("\"j\": \"0\"", "\"j\": \"1\"");
    QTest::newRow("flags") << Mycodeimg::profilePayload(flags) << flipped;

    QTest::newRow("short") << Mycodeimg::shortPayload(sample, 7)
                           << QByteArray("{\n    \"a\": 7,\n    \"b\": \"app.example.invalid:8080\"\n}\n");
    ProfileConfig bare = sample;
    bare.appServerBaseUrl = QStringLiteral("http://app.example.invalid:8080");
    QTest::newRow("short, no path") << Mycodeimg::shortPayload(bare, -1)
                                    << QByteArray("{\n    \"a\": -1,\n    \"b\": \"app.example.invalid:8080\"\n}\n");
    // As a URL this is a relative path without a host. The key "b" is still written, with an empty
    // value.
    bare.appServerBaseUrl = QStringLiteral("x");
    QTest::newRow("short, no host") << Mycodeimg::shortPayload(bare, 7)
                                    << QByteArray("{\n    \"a\": 7,\n    \"b\": \"\"\n}\n");
}

void TestQrCodes::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(payload, expected);
}

void TestQrCodes::drawingGeometry()
{
    ProfileConfig profile = sampleProfile();
    profile.appServerBaseUrl = QStringLiteral("http://app.example.invalid:8080/");
    PhoneSettings::instance()->setDefaultProfileConfig(profile);

    Mycodeimg item;
    QSignalSpy replaced(&item, &Mycodeimg::sourceChangedSignal);
    // The code is square, with the shorter side as its edge: 200 x 100 gives 100 x 100. The id 7
    // goes into the payload only, and getImageId() stays at -1.
    item.qRSimplifyCodeGenerate(200, 100, 7);
    QCOMPARE(item.pixmap().size(), QSize(100, 100));
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(item.getImageId(), -1);
    QCOMPARE(item.info(), Mycodeimg::shortPayload(profile, 7));

    // 52 bytes need a version-4 symbol: 33 modules of 280 / 33 pixels from 10 pixels in.
    const QImage image = drawn(item, 7);
    QCOMPARE(image.size(), QSize(300, 300));
    // A margin of 10 pixels on both sides leaves 300 - 20 = 280 pixels for 33 modules, about 8.48
    // each.
    const double module = 280.0 / 33;
    // The centre of module m: 14.24 for module 0 and 285.76 for module 32. Sampling centres stays
    // clear of the module edges, which fall between whole pixels.
    const auto at = [module](int m) { return 10 + (m + 0.5) * module; };
    QVERIFY(!isDark(image, 5, 5)); // the margin
    QVERIFY(!isDark(image, 295, 295)); // beyond the last module
    // Pairs are column, row. All points lie on the three finder patterns or the light lines around
    // them, which are the same for any text and mask, so the lists depend only on the symbol's
    // size. Column 26 is where the top right pattern starts (33 - 7).
    const QList<QPair<int, int>> dark {{0, 0}, {3, 3}, {6, 6}, {32, 0}, {26, 6}, {28, 2}, {0, 32}, {4, 28}};
    const QList<QPair<int, int>> light {{1, 1}, {5, 1}, {7, 7}, {25, 0}, {31, 1}, {7, 32}, {1, 27}};
    for (const auto &m : dark)
        QVERIFY2(isDark(image, at(m.first), at(m.second)),
                 qPrintable(QStringLiteral("%1,%2").arg(m.first).arg(m.second)));
    for (const auto &m : light)
        QVERIFY2(!isDark(image, at(m.first), at(m.second)),
                 qPrintable(QStringLiteral("%1,%2").arg(m.first).arg(m.second)));
}

void TestQrCodes::unencodableTextGivesAWhitePicture()
{
    ProfileConfig profile = sampleProfile();
    // 3000 bytes are more than the largest QR symbol can hold, which is 2953 in byte mode, so the
    // encoder has to refuse the text.
    profile.profile_name = QString(3000, QLatin1Char('x'));
    PhoneSettings::instance()->setDefaultProfileConfig(profile);

    Mycodeimg item;
    // QImage's comparison also takes the pixel format into account, so both sides are brought to
    // RGB32.
    const QImage image = drawn(item, -1).convertToFormat(QImage::Format_RGB32);
    QImage white(300, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    QCOMPARE(image, white);
}

void TestQrCodes::saveImg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");

    QTest::newRow("png") << QStringLiteral("code.png") << true;
    QTest::newRow("jpg") << QStringLiteral("code.jpg") << true;
    QTest::newRow("unknown suffix") << QStringLiteral("code.xyz") << false;
    QTest::newRow("cancelled") << QString() << false;
    // The folder "missing" is never created, so the path is well formed but cannot be written.
    QTest::newRow("unwritable folder") << QStringLiteral("missing/code.png") << false;
}

void TestQrCodes::saveImg()
{
    QFETCH(QString, name);
    QFETCH(bool, saved);

    PhoneSettings::instance()->setDefaultProfileConfig(sampleProfile());
    Mycodeimg item;
    item.qRCodeGenerate(400, 400);

    const QString target = name.isEmpty() ? QString() : m_dir.filePath(name);
    // The answer to the second dialog. Rows that fail never get that far, so the odd name built
    // from an empty one is not used.
    const QString copy = m_dir.filePath(QStringLiteral("copy-") + QFileInfo(name).fileName());
    QList<FileDialogs::Request> asked;
    FileDialogs::setHandler([&](const FileDialogs::Request &request) {
        asked << request;
        // The request is already in the list when its size is read: the first dialog sees 1 and
        // gets target, a later one gets copy.
        return asked.size() == 1 ? target : copy;
    });
    // Drops calls recorded earlier, so that the list compared at the end holds only what this save
    // caused.
    m_os->clear();
    QCOMPARE(item.saveImg(), saved);
    FileDialogs::setHandler({});

    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.at(0).kind, FileDialogs::SaveFile);
    QCOMPARE(asked.at(0).caption, QStringLiteral("保存图片"));
    QCOMPARE(asked.at(0).filter, QStringLiteral("*.bmp;; *.png;; *.jpg;; *.tif;; *.GIF"));
    if (!saved) {
        // The second dialog comes only after the first file has been written.
        QCOMPARE(asked.size(), 1);
        QVERIFY(target.isEmpty() || !QFile::exists(target));
        return;
    }
    // The saved picture is 300 x 300 although the item was drawn at 400 x 400, so its size does
    // not follow the item's.
    QCOMPARE(QImage(target).size(), QSize(300, 300));
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.at(1).start.endsWith(QLatin1Char('/') + name));
    QFile written(target);
    QFile copied(copy);
    QVERIFY(written.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    // The second file is a plain copy of the first. Encoding it anew could change the bytes, above
    // all for JPEG.
    QCOMPARE(copied.readAll(), written.readAll());
    // Only the copy is announced to the system, and only once.
    QCOMPARE(m_os->calls(), QStringList {QStringLiteral("refreshLocalPicture(%1)").arg(copy)});
}

void TestQrCodes::roundTrip_data()
{
    QTest::addColumn<int>("imageId");
    QTest::newRow("full profile") << -1;
    QTest::newRow("short code") << 7;
}

void TestQrCodes::roundTrip()
{
    QFETCH(int, imageId);
    PhoneSettings::instance()->setDefaultProfileConfig(sampleProfile());
    Mycodeimg item;
    const QImage picture = drawn(item, imageId);
    // info() holds the text that was last drawn, so the same comparison serves the full and the
    // short code.
    const QString expected = QString::fromUtf8(item.info());
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.png"));
    QVERIFY(picture.save(path));

    ImageCameraHandler handler;
    QSignalSpy results(&handler, &ImageCameraHandler::decodeSucess);
    handler.setImg(path);
    QVERIFY(results.wait(kWaitMs));
    QCOMPARE(results.takeFirst().at(0).toString(), expected);

    // The same picture, unscaled, in the middle of camera frames.
    const QImage frameImage = qrtest::centred(picture, QSize(1280, 720));
    for (const auto format : {QVideoFrame::Format_NV21, QVideoFrame::Format_NV12}) {
        // A result can arrive before the decoder is free again, and a busy decoder drops the
        // frame, so the next one has to wait.
        QTRY_VERIFY_WITH_TIMEOUT(!QRCoderFactory::getDecoder()->isBusy(), kWaitMs);
        handler.frameProbed(qrtest::semiPlanarFrame(format, frameImage));
        QVERIFY2(results.wait(kWaitMs), qPrintable(QString::number(format)));
        // takeFirst() empties the spy, so at(0) in the next round is that round's own result.
        QCOMPARE(results.takeFirst().at(0).toString(), expected);
    }
}

void TestQrCodes::pageDrawsScansAndImports()
{
    // The profile the page shows; its servers are all host:port, as an import needs them.
    ProfileConfig shown = sampleProfile();
    shown.profile_name = QStringLiteral("scanned back");
    PhoneSettings::instance()->setDefaultProfileConfig(shown);

    SoftPhoneManager::registerqmlType();
    QQmlApplicationEngine engine;
    LanguageManage language;
    // Has to come before loadData(): the page refers to phoneSettings, and its provider for scan
    // images is asked for below.
    QmlBoundary::setUpBeforeLoad({&engine, QCoreApplication::instance(), &language}, {});
    engine.loadData(R"(
        import QtQuick 2.15
        import QtQuick.Window 2.15
        import com.korvane.softphone 1.0
        Window {
            width: 300; height: 300; visible: true
            property string decoded: ""
            property bool imported: false
            property int grabbed: 0
            property alias handler: handler
            property alias scanned: scanned
            Mycodeimg { id: code; width: 300; height: 300 }
            ImageCameraHandler {
                id: handler
                onDecodeSucess: { decoded = result; imported = phoneSettings.addScancodeProfile(result) }
            }
            Image { id: scanned; cache: false; visible: false }
            function draw() { code.qRCodeGenerate(300, 300) }
            function save(path) {
                code.grabToImage(function(shot) { if (shot.saveToFile(path)) grabbed += 1 })
            }
        })");
    // A mistake in the QML does not make loadData() fail visibly; it leaves the list of root
    // objects empty.
    QCOMPARE(engine.rootObjects().size(), 1);
    QObject *page = engine.rootObjects().first();

    QVERIFY(QMetaObject::invokeMethod(page, "draw"));
    const QString path = m_dir.filePath(QStringLiteral("page.png"));
    QVERIFY(QMetaObject::invokeMethod(page, "save", Q_ARG(QVariant, path)));
    // grabToImage() answers later, through its callback, and the counter rises only if the file
    // was saved. A failed save therefore shows up here as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(page->property("grabbed").toInt(), 1, kWaitMs);

    auto *handler = qobject_cast<ImageCameraHandler *>(page->property("handler").value<QObject *>());
    QVERIFY(handler);
    handler->setImg(path);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("decoded").toByteArray(), Mycodeimg::profilePayload(shown), kWaitMs);
    // The signal handler sets decoded and imported in one go, so imported is settled once decoded
    // is seen to match.
    QVERIFY(page->property("imported").toBool());
    const ProfileConfig imported = PhoneSettings::instance()->getDefaultProfileConfig();
    // Comparing payloads compares exactly those fields that a code can carry.
    QCOMPARE(Mycodeimg::profilePayload(imported), Mycodeimg::profilePayload(shown));

    // Frames with a code: the scan image of the page's handler is what the provider shows.
    QSignalSpy squares(handler, &ImageCameraHandler::imageReady);
    handler->frameProbed(QVideoFrame(qrtest::centred(QImage(path), QSize(1280, 720))));
    QVERIFY(squares.wait(kWaitMs));
    QObject *scanned = page->property("scanned").value<QObject *>();
    scanned->setProperty("source", QUrl(QStringLiteral("image://ScanImageProvider/1")));
    // 320 x 320 is the square cut from the middle of the 1280 x 720 frame, not the size of the
    // frame or of the page.
    QTRY_COMPARE_WITH_TIMEOUT(scanned->property("sourceSize").toSize(), QSize(320, 320), kWaitMs);
    scanned->setProperty("source", QUrl());
    // The decoder outlives this test, so it has to finish its frame before the engine and the
    // page's handler are destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!QRCoderFactory::getDecoder()->isBusy(), kWaitMs);
}

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestQrCodes)
#include "tst_qrcodes.moc"
