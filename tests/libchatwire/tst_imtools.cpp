#include "FakeHttpServer.h"
#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "TestEnvironment.h"
#include "boundedimageloader.h"
#include "contactmanager.h"
#include "httpsynctask.h"
#include "imagecodec.h"
#include "messagetools.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

using chatwire::Contact;
using chatwire::ContactManager;

namespace {
// A photograph-like picture: noise keeps the JPEG from being trivially small.
QString writeImage(const QTemporaryDir &dir, int width, int height)
{
    // Channels wrap at 256, so neighbouring pixels differ sharply: pixel (40, 20) gets red 280 %
    // 256 = 24, green 260 % 256 = 4 and blue 800 % 256 = 32.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    // The name comes from the size alone, so a second picture of the same size in the same
    // directory replaces the first. The path is usable only while dir lives, since QTemporaryDir
    // deletes its contents when destroyed.
    const QString path = dir.filePath(QStringLiteral("%1x%2.png").arg(width).arg(height));
    image.save(path);
    return path;
}

// Undoes the picture encoding from the outside in: base64, then the qCompress layer, then the
// image file format, which QImage recognises from the bytes. Input that breaks at some layer ends
// as a null QImage, so callers test isNull() or the size.
QImage decoded(const QString &encoded)
{
    return QImage::fromData(qUncompress(QByteArray::fromBase64(encoded.toLatin1())));
}
} // namespace

class TestImTools : public QObject
{
    Q_OBJECT

private slots:
    // The contact starts with old- values, so an expected old- value means the field was left
    // untouched. The result column is separate from that: a null name changes nothing yet still
    // returns true, while an empty object returns false.
    void jsonToContact_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("sex");
        // Empty texts are not treated alike: an empty name overwrites the old one, but an empty
        // sex keeps old-sex. Of several phones the last one wins, here 222.
        QTest::newRow("empty texts and two phones") << R"({"name":"","sex":"","phone":["111","222"]})" << true << ""
                                                    << "222"
                                                    << "old-sex";
        // A phone that is a plain string instead of an array is ignored, so old-phone survives
        // while name and sex are replaced.
        QTest::newRow("values") << R"({"name":"Ann","sex":"f","address":"x","phone":"notarray"})" << true << "Ann"
                                << "old-phone"
                                << "f";
        QTest::newRow("null skipped") << R"({"name":null})" << true << "old-name"
                                      << "old-phone"
                                      << "old-sex";
        QTest::newRow("empty object") << "{}" << false << "old-name"
                                      << "old-phone"
                                      << "old-sex";
        QTest::newRow("array") << R"(["name"])" << false << "old-name"
                               << "old-phone"
                               << "old-sex";
        QTest::newRow("not json") << "name=x" << false << "old-name"
                                  << "old-phone"
                                  << "old-sex";
    }

    void jsonToContact()
    {
        QFETCH(QString, json);
        QFETCH(bool, result);
        Contact contact;
        contact.name = "old-name";
        contact.phone = "old-phone";
        contact.sex = "old-sex";
        ContactManager manager;
        QCOMPARE(manager.jsonToContact(contact, json), result);
        // QTEST fetches the expected value from the named column itself, which is why these three
        // columns have no QFETCH above.
        QTEST(QString::fromStdString(contact.name), "name");
        QTEST(QString::fromStdString(contact.phone), "phone");
        QTEST(QString::fromStdString(contact.sex), "sex");
    }

    void contactManagerSendsNothing()
    {
        ContactManager manager;
        // The expected message must be registered before the call that logs it, and the test fails
        // if it never appears. A bare bob is logged with an @ appended, whereas bob@x below is
        // logged unchanged.
        QTest::ignoreMessage(QtDebugMsg, "[subScribe]: subscribe() : bob@");
        QCOMPARE(manager.subScribe(QStringLiteral("bob"), QString()), 1);
        QTest::ignoreMessage(QtDebugMsg, "[unSubScribe]: unSubScribe() : bob@x");
        QCOMPARE(manager.unSubScribe(QStringLiteral("bob@x"), QString()), 1);
        QCOMPARE(manager.acceptSubScribe(QStringLiteral("bob"), true), 1);
        QVERIFY(manager.getContactList(QString()).isEmpty());
        Contact contact;
        QString from = QStringLiteral("a");
        manager.doSubScribeIncomingRequest(from, contact); // no receiver: nothing happens
    }

    // Checks the scaling from both sides: the result must be small enough, but also no smaller
    // than the 5% steps make necessary.
    void largeImageScaledUntilItFits()
    {
        QTemporaryDir dir;
        const QString path = writeImage(dir, 1600, 1200);
        const QImage image = decoded(ImageCodec().getEncodeImageStr(path, 1.0f));
        QVERIFY(!image.isNull());
        QVERIFY(qMax(image.width(), image.height()) <= 350);
        // The source is 1600 by 1200, so a landscape result shows that scaling did not swap or
        // square the sides.
        QVERIFY(image.width() > image.height());
        // The raw data of the encoded picture fits; 5% more would not have.
        QVERIFY(qint64(image.width()) * image.height() * 4 <= ImageCodec::MaxRawBytes);
        // Undoes one scaling step and expects the bound to be exceeded. A 200 by 150 result takes
        // 120000 bytes; one step earlier it would be about 210 by 157, or 131880 bytes, so the
        // bound would have to lie between the two.
        QVERIFY(qint64(image.width() / 0.95) * qint64(image.height() / 0.95) * 4 > ImageCodec::MaxRawBytes);

        // The contact manager's variant is the same picture without compression.
        const QImage plain
            = QImage::fromData(QByteArray::fromBase64(ContactManager().getImageEncodeStr(path, 1.0f).toLatin1()));
        QCOMPARE(plain.size(), image.size());

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ERROR:image not loaded:"));
        QCOMPARE(ImageCodec().getEncodeImageStr(dir.filePath("missing.png"), 1.0f), QString());
    }

    void pictureBombsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("compressed");
        // qCompress puts the uncompressed length in four big-endian bytes ahead of the zlib data.
        // Overwriting just those bytes leaves a valid stream that claims 2147418112 bytes, which a
        // decoder trusting the prefix would try to reserve.
        QByteArray lyingHeader = qCompress(QByteArray("not much of a picture"), 9);
        qToBigEndian<quint32>(0x7FFF0000u, lyingHeader.data());
        QTest::newRow("2 GiB declared") << lyingHeader;
        // Here the length prefix is honest and the lie sits one layer deeper: 20000 by 20000
        // pixels at 4 bytes each would need 1.6 GB once decoded.
        QTest::newRow("400 megapixels declared") << qCompress(picturebombs::pngHeaderOnly(20000, 20000), 9);
    }

    // A message of a hundred bytes or so must not make the receiver allocate a picture's worth of gigabytes.
    void pictureBombsAreRefused()
    {
        QFETCH(QByteArray, compressed);
        QVERIFY(compressed.size() < 120);
        QString encoded = QString::fromLatin1(compressed.toBase64());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ERROR !:Image save failed:"));
        // Measuring starts after the base64 text is built and stops before the comparisons, so
        // only the decoding call is counted.
        LargestAllocation::start();
        const QString path = ImageCodec().getDecodeImagePath(encoded);
        const size_t largest = LargestAllocation::stop();
        QCOMPARE(path, QString());
        QVERIFY2(largest <= size_t(64 * 1024 * 1024), qPrintable(QString::number(largest)));
    }

    // The one loader of pictures from outside reads the declared size and refuses before decoding.
    void boundedLoader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("fileName"); // the name it arrives under
        // The shared bombs carry their refusal reason as text. It is matched against the loader's
        // own description of TooManyPixels, and any other reason is expected as RefusedFormat, so
        // a bomb refused on different grounds needs a new case here.
        for (const picturebombs::Bomb &bomb : picturebombs::all()) {
            const int verdict
                = QByteArray(bomb.reason) == BoundedImageLoader::describe(BoundedImageLoader::TooManyPixels)
                ? BoundedImageLoader::TooManyPixels
                : BoundedImageLoader::RefusedFormat;
            QTest::newRow(bomb.name) << bomb.bytes << verdict << QString::fromLatin1(bomb.fileName);
        }
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        QTest::newRow("ordinary picture") << png << int(BoundedImageLoader::Accepted) << "picture.png";
        // The same PNG bytes under a .jpg name must still load: the content decides, not the
        // suffix.
        QTest::newRow("ordinary picture named otherwise") << png << int(BoundedImageLoader::Accepted) << "picture.jpg";
        QTest::newRow("ordinary icon") << picturebombs::iconHolding(png) << int(BoundedImageLoader::Accepted)
                                       << "picture.ico";
        QTest::newRow("ordinary animation")
            << picturebombs::animationWithFrame(1, 1) << int(BoundedImageLoader::Accepted) << "picture.gif";
        // A valid PNG followed by padding, so nothing but the total size can cause the refusal.
        // The padding alone equals the bound, and the PNG in front pushes the file over it.
        QTest::newRow("file over the byte bound") << png + QByteArray(ImageCodec::MaxDecodedFileBytes, '\0')
                                                  << int(BoundedImageLoader::TooManyBytes) << "picture.png";
        // However a drawing opens, it is known for one from its first bytes.
        const QByteArray drawing = picturebombs::drawingOfNestedUses(false);
        QTest::newRow("drawing behind a byte-order mark and blanks")
            << QByteArray("\xef\xbb\xbf \r\n\t") + drawing << int(BoundedImageLoader::RefusedFormat) << "photo.jpg";
        QTest::newRow("drawing behind an XML prolog")
            << "<?xml version=\"1.0\"?>\n" + drawing << int(BoundedImageLoader::RefusedFormat) << "photo.png";
        QTest::newRow("drawing behind a comment")
            << "<!-- a photo -->" + drawing << int(BoundedImageLoader::RefusedFormat) << "photo.gif";
        // The prefix makes the root element s:svg, so a search for the literal text <svg would
        // miss it.
        QTest::newRow("drawing of a named space")
            << QByteArray(drawing).replace("<svg ", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" ")
            << int(BoundedImageLoader::RefusedFormat) << "photo.bmp";
        QTest::newRow("not a picture") << QByteArray("<html>no</html>") << int(BoundedImageLoader::NotAPicture)
                                       << "picture.png";
        QTest::newRow("empty") << QByteArray() << int(BoundedImageLoader::NotAPicture) << "picture.png";
    }

    void boundedLoader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        QFETCH(QString, fileName);
        // Only this comparison tells the refusal reasons apart; the two loaders below show merely
        // a null or a usable image.
        QCOMPARE(int(BoundedImageLoader::check(bytes)), verdict);
        LargestAllocation::start();
        const QImage image = BoundedImageLoader::fromData(bytes, QStringLiteral("a test"));
        const size_t largest = LargestAllocation::stop();
        QCOMPARE(image.isNull(), verdict != BoundedImageLoader::Accepted);
        QVERIFY2(largest <= size_t(16 * 1024 * 1024), qPrintable(QString::number(largest)));

        QTemporaryDir dir;
        // Storing the bytes under the row's name brings the suffix into play, which fromData never
        // sees. Several rows give a drawing a photo's suffix, and the outcome must match the
        // in-memory one.
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes, so the loader reads the complete file.
        file.close();
        LargestAllocation::start();
        const QImage fromFile = BoundedImageLoader::fromFile(file.fileName());
        QVERIFY(LargestAllocation::stop() <= size_t(16 * 1024 * 1024));
        QCOMPARE(fromFile.isNull(), verdict != BoundedImageLoader::Accepted);
    }

    // Plain words are wrapped as a text message, a text message passes through byte for byte, and
    // an unknown type is written out again in compact form, losing its spaces. Picture messages
    // switch between a local path and an encoded body, depending on the direction.
    void parserMessageConvertsBothWays()
    {
        MessageTools tools;
        QCOMPARE(tools.parserMessage(QStringLiteral("plain words")),
                 QStringLiteral(R"({"body":"plain words","type":"text"})"));
        const QString text = QStringLiteral(R"({ "type": "text", "body": "kept as is" })");
        QCOMPARE(tools.parserMessage(text), text);
        QCOMPARE(tools.parserMessage(QStringLiteral(R"({ "type": "other", "x": "1" })")),
                 QStringLiteral(R"({"type":"other","x":"1"})"));

        QTemporaryDir dir;
        const QString path = writeImage(dir, 120, 80);
        const QJsonObject encoded
            = QJsonDocument::fromJson(tools
                                          .parserMessage(QJsonDocument(QJsonObject {{"type", "image_with_path"},
                                                                                    {"body", path},
                                                                                    {"remote_url", "http://h/i.jpg"}})
                                                             .toJson())
                                          .toUtf8())
                  .object();
        QCOMPARE(encoded.value("type").toString(), QStringLiteral("image_encode"));
        QCOMPARE(encoded.value("remote_url").toString(), QStringLiteral("http://h/i.jpg"));
        // At 120 by 80 the picture is small enough to keep its size, so the exact dimensions can
        // be compared after the round trip.
        QCOMPARE(decoded(encoded.value("body").toString()).size(), QSize(120, 80));

        const QJsonObject back
            = QJsonDocument::fromJson(tools.parserMessage(QString::fromUtf8(QJsonDocument(encoded).toJson())).toUtf8())
                  .object();
        QCOMPARE(back.value("type").toString(), QStringLiteral("image_with_path"));
        QCOMPARE(QImage(back.value("body").toString()).size(), QSize(120, 80));
        // Decoding the same body a second time must yield a different path, so one received
        // picture does not overwrite another.
        QString again = encoded.value("body").toString();
        QVERIFY(ImageCodec().getDecodeImagePath(again) != back.value("body").toString());
    }

    // Values that would change the query if sent unescaped. With a&user_id=b the value would stop
    // at a and a further user_id parameter would appear; with #frag?q/r everything from # on would
    // count as a fragment and not be sent.
    void hostileQueryValuesArriveIntact_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("address") << "1@d";
        QTest::newRow("ampersand and equals") << "a&user_id=b";
        QTest::newRow("plus and space") << "x+y z";
        QTest::newRow("percent") << "100% sure";
        QTest::newRow("fragment and query marks") << "#frag?q/r";
        QTest::newRow("non-ASCII and semicolon") << QStringLiteral("Zo\u00EB;\u674E");
    }

    void hostileQueryValuesArriveIntact()
    {
        QFETCH(QString, value);
        FakeHttpServer server;
        server.setDefaultReply(FakeHttpServer::Reply::json("{}"));
        QVERIFY(server.start());
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        HttpSyncTask task;
        task.syncHistoryMessage(base, value, value, 3);
        task.pullHistoryMessage(base, value, 1, 20, value, 3);
        task.modifyMessageStatus(base, value, MSG_READED, 3);
        QVERIFY(server.waitForRequests(3));
        const QList<FakeHttpServer::Request> requests = server.requests();
        for (const FakeHttpServer::Request &request : requests) {
            // The status request identifies its message by uuid, while the two history requests
            // carry the value in both user_id and msg_uuid.
            const QStringList ids = request.path.endsWith(QLatin1String("modify_message_status"))
                ? QStringList {QStringLiteral("uuid")}
                : QStringList {QStringLiteral("user_id"), QStringLiteral("msg_uuid")};
            // Comparing the whole list of values, not just the first, also catches a parameter
            // that was smuggled in twice.
            for (const QString &id : ids)
                QCOMPARE(request.query.allQueryItemValues(id, QUrl::FullyDecoded), QStringList {value});
            QCOMPARE(request.queryItem(QStringLiteral("my_sec_level")), QStringLiteral("3"));
        }
    }

    void historyOverHttp()
    {
        FakeHttpServer server;
        QVERIFY(server.start());
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        HttpSyncTask task;
        // Unrouted paths answer 404.
        QCOMPARE(task.syncHistoryMessage(base, QStringLiteral("1@d"), QStringLiteral("m1"), 3), QByteArray());
        QVERIFY(server.waitForRequests(1));
        // Compares the raw request target, which fixes the parameter order and shows that @
        // travels unescaped.
        QCOMPARE(
            server.requests().first().target,
            QByteArray("/korvane_api/instance_message/sync_history_message?user_id=1@d&msg_uuid=m1&my_sec_level=3"));

        // Two requests on one object each get their own body.
        server.setRoute("GET", "/korvane_api/instance_message/pull_history_message",
                        FakeHttpServer::Reply::json(R"({"page":1})"));
        server.setRoute("GET", "/korvane_api/instance_message/sync_history_message",
                        FakeHttpServer::Reply::json(R"({"after":"m1"})"));
        QCOMPARE(task.pullHistoryMessage(base, QStringLiteral("1@d"), 0, 50, QString(), 3),
                 QByteArray(R"({"page":1})"));
        QCOMPARE(task.syncHistoryMessage(base, QStringLiteral("1@d"), QStringLiteral("m1"), 3),
                 QByteArray(R"({"after":"m1"})"));

        // A server that never answers is given up after the transfer time-out.
        server.setRoute("GET", "/korvane_api/instance_message/modify_message_status", FakeHttpServer::Reply::never());
        QElapsedTimer clock;
        clock.start();
        // The call blocks until the transfer is given up, so the clock measures the time-out
        // itself. The lower bound leaves 500 ms for timer inaccuracy, and the upper one allows a
        // slow machine up to three times the limit.
        task.modifyMessageStatus(base, QStringLiteral("u1"), MSG_READED, 3);
        QVERIFY(clock.elapsed() >= HttpSyncTask::TransferTimeoutMs - 500);
        QVERIFY(clock.elapsed() < 3 * HttpSyncTask::TransferTimeoutMs);
        // The request did reach the server although no answer came, and MSG_READED went out as 1.
        QCOMPARE(server.requests().last().queryItem("status"), QStringLiteral("1"));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class definition.
FD_TEST_MAIN(TestImTools)
#include "tst_imtools.moc"
