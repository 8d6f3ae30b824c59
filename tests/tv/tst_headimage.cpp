/*
 * Checks the upload of a user's head picture through headDeal and its download through
 * HttpDownFile, with a local server in the place of the application server. The first request of
 * an object is preceded by a cookie fetch, so the expected request lists start with that GET and
 * the real request is usually number 1. Upload tests look at the address, the bytes sent and the
 * message shown; download tests look at whether the stored picture was replaced. The default
 * address, the renterId and the CA file are program-wide settings, so a changed one is put back by
 * the test or by init().
 */
#include "TestEnvironment.h"

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "LargestAllocation.h"
#include "PictureBombs.h"
#include "RawHttpCapture.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/headdeal.h"
#include "tv/httpdownfile.h"
#include "tv/httphandle.h"
#include "tv/tlsconfig.h"

#include <QtTest>

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

using Reply = FakeHttpServer::Reply;
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
const QString kPhone = QStringLiteral("13800000001");

// A valid one-pixel PBM picture of exactly size bytes (a comment line fills it up).
QByteArray pbm(int size)
{
    // The frame is the picture with an empty comment, 11 bytes long, so pbm(50) gets 39 filler
    // letters. A size below 11 cannot be met.
    const QByteArray frame = "P1\n#\n1 1\n1\n";
    return "P1\n#" + QByteArray(size - frame.size(), 'x') + "\n1 1\n1\n";
}

// Returns a marker instead of an empty array, so that a deleted picture does not compare like an
// emptied one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the folder first, as QFile does not, and counts a short write as failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
} // namespace

using appserver::result;

class TestHeadImage : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;
    // Holds the pictures to be uploaded and is removed with them when the test object goes.
    QTemporaryDir m_files;
    QString m_picture;

    // The place where the downloaded picture is expected; tests put an old picture here and see
    // whether it is still there afterwards.
    static QString headImagePath()
    {
        return FileManager::getInstance()->getOwnHeadImagePath(false, QStringLiteral("B"), false);
    }


private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_files.isValid());
        // Set once for the whole run, so a test that points the program at another server has to
        // bring this address back.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::instance()->setPhone(kPhone);
        // The space and the .png ending are there to differ from the fixed name that the upload
        // sends.
        m_picture = m_files.filePath(QStringLiteral("picked photo.png"));
        QVERIFY(writeFile(m_picture, pbm(300)));
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // Clearing the routes took the cookie answer away too, and without it no upload or
        // download would get past its first step.
        m_server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("S1"));
        // An invalid QVariant stands for a renterId that was never set.
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QVariant());
    }

    // ---- upload ----

    void firstUploadFetchesTheCookie()
    {
        m_server.setRoute("POST", "/mobile/upload.do", Reply::json("{\"success\":true}"));
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(kPhone, m_picture);
        // result() takes the signal out of the spy, so the same spy can serve the next upload.
        QCOMPARE(result(finished).value(0).toString(), QString::fromUtf8("头像修改成功"));
        deal.uploadHead(kPhone, m_picture);
        QCOMPARE(result(finished).value(0).toString(), QString::fromUtf8("头像修改成功"));

        const QList<FakeHttpServer::Request> sent = m_server.requests();
        // One GET for two POSTs: the second upload of the same object uses the cookie it already
        // has.
        QCOMPARE(appserver::paths(sent),
                 (QStringList {"GET " + appserver::cookiePath(), "POST /mobile/upload.do", "POST /mobile/upload.do"}));
        QVERIFY(sent.at(1).header("Cookie").contains("JSESSIONID=S1"));
    }

    // The exact wire form of the upload: one part, the same file name whatever was picked.
    void uploadPartAsSent()
    {
        RawCapture capture;
        // The GET is the cookie fetch and needs the cookie_result marker in its answer for the
        // upload to follow; anything else is taken for the upload.
        capture.setResponder([](const QByteArray &head) {
            return head.startsWith("GET ") ? QByteArray("{\"cookie_result\":true}") : QByteArray("{\"success\":true}");
        });
        QVERIFY(capture.listen());
        SoftPhoneManager::instance()->setDefaultAddress(QStringLiteral("http://127.0.0.1:%1/").arg(capture.port()));
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(kPhone, m_picture);
        const QString message = result(finished).value(0).toString();
        // Put back before the first comparison, because a failing QCOMPARE leaves the function at
        // once and the following tests would talk to a closed port.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        QCOMPARE(message, QString::fromUtf8("头像修改成功"));

        // The cookie fetch and the upload. The head and body examined below belong to the later
        // one.
        QCOMPARE(capture.requests().size(), 2);
        const QByteArray boundary = HttpHandle::multipartBoundary();
        QVERIFY(capture.head().startsWith("POST /mobile/upload.do?phone=" + kPhone.toLatin1() + " HTTP/1.1\r\n"));
        QVERIFY(capture.head().contains("\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n"));
        const QList<QPair<QByteArray, QByteArray>> parts = multipartOf(capture.body(), boundary);
        QCOMPARE(parts.size(), 1);
        // The type and the file name stay the same although the picked file is a PBM picture
        // called "picked photo.png".
        QCOMPARE(parts.at(0).first, QByteArray("Content-Type: image/jpeg\r\nContent-Disposition: form-data; "
                                               "name=\"files\"; filename=test.jpeg"));
        QCOMPARE(parts.at(0).second, readFile(m_picture));
    }

    void uploadAddress_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QVariant>("renterId");
        QTest::addColumn<QString>("sentRenterId"); // null when absent from the address
        QTest::newRow("no renterId") << kPhone << QVariant() << QString();
        // The text "undefined" and an empty text count as no renterId, so the item must be missing
        // from the address, not merely empty.
        QTest::newRow("renterId undefined") << kPhone << QVariant("undefined") << QString();
        QTest::newRow("renterId empty") << kPhone << QVariant("") << QString();
        // The ampersand would split the query and a bare plus can be read as a space, so both
        // values arrive intact only if they are escaped.
        QTest::newRow("renterId set") << "+8613800000001" << QVariant("R&1+2") << "R&1+2";
    }

    void uploadAddress()
    {
        QFETCH(QString, phone);
        QFETCH(QVariant, renterId);
        QFETCH(QString, sentRenterId);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), renterId);
        m_server.setRoute("POST", "/mobile/upload.do", Reply::json("{\"success\":true}"));
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(phone, m_picture);
        QVERIFY(!result(finished).isEmpty());
        // Number 0 is the cookie fetch. value() gives an empty request if the upload never came,
        // so the comparison fails instead of the program.
        const FakeHttpServer::Request upload = m_server.requests().value(1);
        QCOMPARE(upload.queryItem(QStringLiteral("phone")), phone);
        QCOMPARE(upload.query.hasQueryItem(QStringLiteral("renterId")), !sentRenterId.isNull());
        QCOMPARE(upload.queryItem(QStringLiteral("renterId")), sentRenterId.isNull() ? QString() : sentRenterId);
    }

    void missingFileSendsNothing()
    {
        m_server.setRoute("POST", "/mobile/upload.do", Reply::json("{\"success\":true}"));
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(kPhone, m_picture);
        QVERIFY(!result(finished).isEmpty());
        // The first upload has fetched the cookie, so from here a working upload is exactly one
        // POST and anything more would come from the missing file.
        m_server.clearRequests();
        finished.clear();

        deal.uploadHead(kPhone, m_files.filePath(QStringLiteral("gone.jpg")));
        // The next upload is the first to reach the server: nothing came of the missing file.
        deal.uploadHead(kPhone, m_picture);
        QVERIFY(!result(finished).isEmpty());
        QCOMPARE(appserver::paths(m_server.requests()), (QStringList {"POST /mobile/upload.do"}));
        // Had the missing file produced a message, result() would have taken that one and the real
        // upload's message would still be here.
        QCOMPARE(finished.count(), 0);
    }

    void uploadAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << Reply::json("{\"success\":true}") << QString::fromUtf8("头像修改成功");
        // A refusal arrives with status 200 and shows the server's own error text after the colon.
        // An HTTP error has another wording, with an exclamation mark and the status code. The
        // expired reply brings no error text, so nothing follows the colon.
        QTest::newRow("refused") << Reply::json("{\"success\":false,\"error\":\"too large\"}")
                                 << QString::fromUtf8("头像修改失败:too large");
        QTest::newRow("server error") << Reply::withStatus(500, "oops") << QString::fromUtf8("头像修改失败!:500");
        QTest::newRow("session never accepted") << Reply::json(appserver::expired())
                                                << QString::fromUtf8("头像修改失败:");
    }

    void uploadAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        m_server.setRoute("POST", "/mobile/upload.do", reply);
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(kPhone, m_picture);
        QCOMPARE(result(finished).value(0).toString(), message);
        // A refused session gets one renewal and one repeat, nothing more.
        const int uploads = reply.body == appserver::expired() ? 2 : 1;
        // Each attempt costs a cookie fetch and a POST: 2 requests normally, 4 when the session is
        // refused and the upload is repeated once.
        QCOMPARE(m_server.requestCount(), 2 * uploads);
        QCOMPARE(finished.count(), 0);
    }

    // The page goes away while the upload is still under way.
    void destroyedWhileUploading()
    {
        m_server.setRoute("POST", "/mobile/upload.do", Reply::never());
        auto *deal = new headDeal;
        QSignalSpy finished(deal, &headDeal::requestFinished);
        deal->uploadHead(kPhone, m_picture);
        // Waits until the server has both the cookie fetch and the POST, so the deletion hits an
        // upload that is really in flight.
        QVERIFY(m_server.waitForRequests(2));
        delete deal;
        // Gives events still queued from the upload a chance to run after the object is gone.
        QCoreApplication::processEvents();
        // The server still holds the unanswered upload, so it is restarted before the next test.
        m_server.stop();
        QVERIFY(m_server.start());
    }

    // Every request, the cookie request included, verifies the server against the trusted CAs.
    void uploadOverHttps_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        // The handshake fails before any HTTP is spoken: the server counts no request and the
        // message carries 0 in place of a status.
        QTest::newRow("unknown certificate") << false << QString::fromUtf8("头像修改失败!:0") << 0;
        QTest::newRow("test CA trusted") << true << QString::fromUtf8("头像修改成功") << 2;
    }

    void uploadOverHttps()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, message);
        QFETCH(int, requests);
        FakeHttpServer secure(FakeHttpServer::Scheme::Https);
        QVERIFY(secure.start());
        secure.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("S2"));
        secure.setRoute("POST", "/mobile/upload.do", Reply::json("{\"success\":true}"));
        SoftPhoneManager::instance()->setDefaultAddress(secure.url(QStringLiteral("/")).toString());
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), trusted ? secure.caFile() : QString());
        headDeal deal;
        QSignalSpy finished(&deal, &headDeal::requestFinished);
        deal.uploadHead(kPhone, m_picture);
        // Two TLS handshakes (the cookie, then the upload) may take a while on a busy machine.
        const QString shown = result(finished, 60000).value(0).toString();
        // Address and CA file are both reset ahead of the comparisons, so a failing row does not
        // leave its settings to the next one.
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
        QCOMPARE(shown, message);
        QCOMPARE(secure.requestCount(), requests);
    }

    void translations_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The texts stand in the order of the sources array in translations(). The %1 must survive
        // translation, as the status code is filled in there.
        QTest::newRow("en_US") << "en_US"
                               << QStringList {" Modified failed!:%1", " Head image modified ", " Modified failed"};
        QTest::newRow("zh_TW") << "zh_TW"
                               << QStringList {QString::fromUtf8("頭像修改失敗!:%1"), QString::fromUtf8("頭像修改成功"),
                                               QString::fromUtf8("頭像修改失敗:")};
    }

    void translations()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translate/%1.qm").arg(language)));
        // These are lookup keys and must equal the source texts to the last punctuation mark; for
        // an unknown key the translator returns an empty string.
        const char *sources[] = {"头像修改失败!:%1", "头像修改成功", "头像修改失败:"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(translator.translate("headDeal", sources[i]), texts.at(i));
    }

    // ---- download ----

    void downloadReplacesOnlyWithAPicture_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("replaced");
        // Both pictures are valid, so the size alone decides: 50 bytes are refused and 51
        // accepted.
        QTest::newRow("picture of 50 bytes") << Reply::withStatus(200, pbm(50)) << false;
        QTest::newRow("picture of 51 bytes") << Reply::withStatus(200, pbm(51)) << true;
        QTest::newRow("404 page of 2 KB") << Reply::withStatus(404, "<html>" + QByteArray(2048, 'n') + "</html>")
                                          << false;
        // Here the picture is good and large enough, and the status is what rules it out. The next
        // row turns that round.
        QTest::newRow("picture under 404") << Reply::withStatus(404, pbm(400)) << false;
        QTest::newRow("200 that is no picture") << Reply::withStatus(200, QByteArray(400, 'z')) << false;
        // These come with status 200 and must still leave the old picture alone, within the
        // allocation bound checked in the test.
        for (const picturebombs::Bomb &bomb : picturebombs::all())
            QTest::newRow(bomb.name) << Reply::withStatus(200, bomb.bytes) << false;
    }

    void downloadReplacesOnlyWithAPicture()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, replaced);
        // Makes sure that the 50-byte row is refused for its size and not because the picture
        // cannot be read.
        QVERIFY(!QImage::fromData(pbm(50)).isNull());
        m_server.setRoute("GET", "/mobile/download.do", reply);
        // No row serves a picture of 120 bytes, so the old content cannot be mistaken for a new
        // one.
        const QByteArray old = pbm(120);
        QVERIFY(writeFile(headImagePath(), old));

        HttpDownFile download;
        QSignalSpy code(&download, &HttpDownFile::codeSignal);
        // The measured stretch runs from the request to its result, so receiving and checking the
        // picture both fall inside it. The bound is 32 MiB, that is 33554432 bytes.
        LargestAllocation::start();
        download.httpDownload(QStringLiteral("head 1+2.jpg"));
        const QList<QVariant> answer = result(code);
        const size_t largest = LargestAllocation::stop();
        QVERIFY2(largest <= size_t(32 * 1024 * 1024), qPrintable(QString::number(largest)));
        // The status and the body are reported in the same way whether or not the picture was
        // accepted.
        QCOMPARE(answer, (QList<QVariant> {reply.status, QString::fromUtf8(reply.body)}));
        QCOMPARE(readFile(headImagePath()), replaced ? reply.body : old);
        // The space and the plus have to be escaped in the address for the name to come back
        // unchanged.
        QCOMPARE(m_server.requests().value(1).queryItem(QStringLiteral("fileName")), QStringLiteral("head 1+2.jpg"));
        QCOMPARE(m_server.requests().value(1).header("Cookie").contains("JSESSIONID=S1"), true);
    }

    void emptyNameDeletesThePicture()
    {
        QVERIFY(writeFile(headImagePath(), pbm(120)));
        HttpDownFile download;
        QSignalSpy code(&download, &HttpDownFile::codeSignal);
        download.httpDownload(QString());
        // Checked without waiting: the file must be gone when httpDownload() returns. An empty
        // name causes neither a request nor a signal.
        QVERIFY(!QFile::exists(headImagePath()));
        QCoreApplication::processEvents();
        QCOMPARE(code.count(), 0);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void expiredSessionIsRenewedOnce()
    {
        m_server.setRoute("GET", "/mobile/download.do", Reply::json(appserver::expired()));
        QVERIFY(writeFile(headImagePath(), "OLD"));
        HttpDownFile download;
        QSignalSpy code(&download, &HttpDownFile::codeSignal);
        download.httpDownload(QStringLiteral("a.jpg"));
        // The second refusal is not renewed again; its body goes to the caller as it is. Being no
        // picture, it leaves the stored file untouched.
        QCOMPARE(result(code), (QList<QVariant> {200, QString::fromUtf8(appserver::expired())}));
        const QString cookie = "GET " + appserver::cookiePath();
        QCOMPARE(appserver::paths(m_server.requests()),
                 (QStringList {cookie, "GET /mobile/download.do", cookie, "GET /mobile/download.do"}));
        QCOMPARE(readFile(headImagePath()), QByteArray("OLD"));

        // The object's next download goes straight out, with its own bound again.
        m_server.clearRequests();
        m_server.setRoute("GET", "/mobile/download.do", Reply::withStatus(200, pbm(60)));
        download.httpDownload(QStringLiteral("b.jpg"));
        QCOMPARE(result(code).value(0).toInt(), 200);
        // The cookie from before is still in use, so no GET for it comes first. At 60 bytes the
        // picture is over the size limit and replaces the old one.
        QCOMPARE(appserver::paths(m_server.requests()), (QStringList {"GET /mobile/download.do"}));
        QCOMPARE(readFile(headImagePath()), pbm(60));
    }
};

FD_TEST_MAIN(TestHeadImage)
#include "tst_headimage.moc"
