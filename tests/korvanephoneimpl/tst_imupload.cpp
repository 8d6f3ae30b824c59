// A file message end to end: sent through the IM adapter, its file uploaded by the adapter's upload
// worker to a real Apache WebDAV server (the default profile's application server), and only then
// published to the peer on a real broker.

#include "ApacheWebDav.h"
#include "ImRoad.h"
#include "LogCapture.h"
#include "database/DataBase.h"
#include "settings/PhoneSettings.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

const QString User = QStringLiteral("1001");

// An invalid result means that no row has this uuid, and it reads as 0, so the waits on the flag
// go on until there is one. The name becomes part of the statement and must be a literal.
QVariant column(const QString &name, const QString &uuid)
{
    return dbtest::scalar("select " + name + " from sms_messages where uuid=?", {uuid});
}

// The path goes into both the text and localFile. The message starts as sending (11) at 0 percent,
// so a later 100 can only come from the upload.
SMS_STRUCT fileMessage(const QString &localFile)
{
    SMS_STRUCT sms;
    sms.from = User;
    sms.to = QStringLiteral("peer");
    sms.text = localFile;
    sms.type = 4;
    sms.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sms.smsFlag = 11;
    sms.sendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    sms.securityLevel = 5;
    sms.localFile = localFile;
    sms.fileSize = QStringLiteral("1 KB");
    sms.percent = 0;
    return sms;
}

// Empty when the body is not JSON or has no address, which then fails the caller's prefix check.
QString remoteAddress(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("message_file_remote_addr")).toString();
}

} // namespace

// Follows a file message from the adapter through the WebDAV upload to the peer, once with an
// accepted account and once with a refused one. The cases depend on their order: the second
// changes the server's password and leaves it so.
class TestImUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fileReachesThePeerAfterItsUpload();
    void refusedUploadIsNotPublished();

private:
    ImRoad m_road {User, QStringLiteral("peer"), QStringLiteral("d")};
    ApacheWebDav m_server;
    QTemporaryDir m_files;
};

void TestImUpload::initTestCase()
{
    logcapture::install();
    QVERIFY(m_road.startInTest());
    QVERIFY(m_server.start());
    // The worker takes the endpoint and account as they are at the first file message.
    ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    profile.appServerBaseUrl = QStringLiteral("http://127.0.0.1:%1/mobile/").arg(m_server.port());
    profile.imServer.userID = m_server.user();
    profile.imServer.userPWD = m_server.password();
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
}

// The worker is stopped before the connection it serves is taken down.
void TestImUpload::cleanupTestCase()
{
    imtest::im()->stopUploadWorker();
    m_road.stop();
}

void TestImUpload::fileReachesThePeerAfterItsUpload()
{
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content += char(i % 251);
    const QString local = m_files.filePath(QStringLiteral("report final.tar.gz"));
    {
        // The inner scope closes the file, which writes out its buffer before the adapter is asked
        // to send it.
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const SMS_STRUCT sms = fileMessage(local);
    emit imtest::im()->sendTextMessageToSignal(sms);

    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 12, ImRoad::Timeout);
    QCOMPARE(column("percent", sms.uuid).toInt(), 100);
    Received atPeer;
    QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.messageWithUuid(sms.uuid, &atPeer), ImRoad::Timeout);
    QCOMPARE(atPeer.bodyType, 4);

    const QString prefix = PhoneSettings::instance()->getWebDavUrl() + QStringLiteral("/webdav/files/smsfile/") + User
        + QLatin1Char('/');
    // The address keeps the host and port of the profile's base URL but not its /mobile/ path.
    QCOMPARE(prefix, QStringLiteral("http://127.0.0.1:%1/webdav/files/smsfile/1001/").arg(m_server.port()));
    const QString address = remoteAddress(atPeer.body);
    QVERIFY2(address.startsWith(prefix) && address.endsWith(QLatin1String(".tar.gz")), qPrintable(address));
    // The name on the server is taken from the address the peer received, so the comparison shows
    // that this very address leads to the same bytes.
    const QString name = address.mid(prefix.size());
    QCOMPARE(m_server.fileContent(QStringLiteral("files/smsfile/1001/") + name), content);
}

void TestImUpload::refusedUploadIsNotPublished()
{
    // The profile still holds the old password, so after the restart the server turns the upload
    // down.
    m_server.setPassword(QStringLiteral("another"));
    QVERIFY(m_server.restart());
    const QString local = m_files.filePath(QStringLiteral("refused.txt"));
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("refused");
    }
    const SMS_STRUCT sms = fileMessage(local);
    emit imtest::im()->sendTextMessageToSignal(sms);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 13, ImRoad::Timeout);
    // A refused upload also reports 100 percent; the flag 13 is what marks the failure.
    QCOMPARE(column("percent", sms.uuid).toInt(), 100);
    QVERIFY(imtest::flushAdapterThread());
    // Leaves a publication sent by mistake half a second to reach the peer before its absence is
    // checked.
    QTest::qWait(500);
    QVERIFY(!m_road.peerEvents.messageWithUuid(sms.uuid));
    QVERIFY(!QFile::exists(m_server.documentRoot() + QStringLiteral("/files/smsfile/1001/refused.txt")));
}

FD_DATABASE_TEST_MAIN(TestImUpload)
#include "tst_imupload.moc"
