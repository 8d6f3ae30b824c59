// Chat pictures end to end: a peer sends two pictures over the broker, the receiving path stores
// them, and a page shows them through the "ImImage" provider that the boundary's row installs. A
// picture that declares too many pixels shows as nothing, and the page goes on.

#include "ImRoad.h"
#include "PictureBombs.h"

#include "qmlboundary.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

namespace {
const QString User = QStringLiteral("1001");
// The sending side; m_road.jid turns both names into the addresses used in topics and envelopes.
const QString Peer = QStringLiteral("peer");

// Reads the stored message text back as JSON. Text that is empty or does not parse gives an empty
// object, whose missing values read as false or as an empty string, so the download flag can be
// polled until it is set.
QJsonObject body(const QString &uuid)
{
    return QJsonDocument::fromJson(
               dbtest::scalar(QStringLiteral("select sms_text from sms_messages where uuid=?"), {uuid}).toString().toUtf8())
        .object();
}

// The 2:1 shape gives the page its expected size: 240 wide and 120 high.
QByteArray widePng()
{
    QImage wide(1000, 500, QImage::Format_RGB32);
    wide.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestChatPicturesRoad : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("d")};

    // The peer's picture message, as the IM server delivers it; the file lies on the server, its
    // address escaped.
    void receivePicture(const QString &uuid, const QString &path)
    {
        // toEncoded returns plain ASCII with the blank and the Chinese characters escaped, so
        // fromLatin1 loses nothing.
        const QString url = QString::fromLatin1(m_road.http.url(path).toEncoded());
        // The declared size "1" is not the real length of the picture, and the test still expects
        // the download to finish.
        const QJsonObject attachment {{"message_file_remote_addr", url}, {"message_file_size", "1"}};
        // Published on the User's own topic with the Peer as sender; the attachment travels as
        // compact JSON text inside the envelope.
        m_road.capture->publishRaw(
            QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
            ImCapture::envelope(m_road.jid(Peer), QString::fromUtf8(QJsonDocument(attachment).toJson(QJsonDocument::Compact)),
                                9999, 1, MESSAGE_BODY_IMAGE, uuid, m_road.jid(User),
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    }

private slots:
    void initTestCase() { QVERIFY(m_road.startInTest()); }
    void cleanupTestCase() { m_road.stop(); }

    void receivedPicturesOnAPage()
    {
        const QString named = QStringLiteral("/files/聊天 图片.png");
        // Both routes are set before the messages go out, because the receiving path may ask for a
        // file as soon as its message arrives.
        m_road.http.setRoute("GET", named, FakeHttpServer::Reply::withStatus(200, widePng()));
        m_road.http.setRoute("GET", QStringLiteral("/files/bomb.png"),
                             FakeHttpServer::Reply::withStatus(200, picturebombs::pngHeaderOnly(20000, 20000)));
        receivePicture(QStringLiteral("pic-named"), named);
        receivePicture(QStringLiteral("pic-bomb"), QStringLiteral("/files/bomb.png"));
        // The flag is polled in the database while the event loop runs. The local paths are read
        // only after both flags are set.
        for (const QString uuid : {QStringLiteral("pic-named"), QStringLiteral("pic-bomb")})
            QTRY_VERIFY_WITH_TIMEOUT(body(uuid).value(QStringLiteral("message_file_download")).toBool(), ImRoad::Timeout);
        const QString picture = body(QStringLiteral("pic-named")).value(QStringLiteral("message_file_local_addr")).toString();
        const QString bomb = body(QStringLiteral("pic-bomb")).value(QStringLiteral("message_file_local_addr")).toString();
        // QFileInfo reports size 0 for a missing file, so this covers existence as well. The bomb
        // has to arrive on disk too: it is refused when shown, not when received.
        QVERIFY2(QFileInfo(picture).size() > 0, qPrintable(picture));
        QVERIFY2(QFileInfo(bomb).size() > 0, qPrintable(bomb));

        // The provider as start-up installs it: the boundary's own row.
        QQmlApplicationEngine appEngine;
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            // Only the row with this kind and name is applied, so the engine gets the picture
            // provider without the rest of the boundary.
            if (row.kind == QmlBoundary::Kind::ImageProvider && qstrcmp(row.name, "ImImage") == 0)
                row.apply({&appEngine});
        }
        QVERIFY(appEngine.imageProvider(QStringLiteral("ImImage")));

        QQmlComponent component(&appEngine);
        // The three images load asynchronously and begin with an empty source, so nothing is
        // requested until a path property is set. The aliases make them reachable from C++, and
        // imageSource escapes "%" because the engine decodes the path from its URL form.
        component.setData("import QtQuick 2.15\n"
                          "Item {\n"
                          "    function imageSource(path) { return path ? 'image://ImImage/' + path.replace(/%/g, '%25') : '' }\n"
                          "    property string picture\n"
                          "    property string bomb\n"
                          "    property string later\n"
                          "    property alias first: first\n"
                          "    property alias second: second\n"
                          "    property alias third: third\n"
                          "    Image { id: first; asynchronous: true; sourceSize.width: 300\n"
                          "            source: imageSource(picture) }\n"
                          "    Image { id: second; asynchronous: true; sourceSize.width: 300\n"
                          "            source: imageSource(bomb) }\n"
                          "    Image { id: third; asynchronous: true; sourceSize.width: 300\n"
                          "            source: imageSource(later) }\n"
                          "}",
                          QUrl());
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        auto *first = page->property("first").value<QQuickItem *>();
        auto *second = page->property("second").value<QQuickItem *>();
        auto *third = page->property("third").value<QQuickItem *>();
        // value() gives a null pointer when the property is missing or holds another type.
        QVERIFY(first && second && third);

        // Set before the bomb's path, since that assignment starts the load that logs the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picture refused from .*more pixels"));
        page->setProperty("picture", picture);
        page->setProperty("bomb", bomb);
        QTRY_COMPARE_WITH_TIMEOUT(first->property("status").toInt(), 1 /* Image.Ready */, ImRoad::Timeout);
        // 0.8 x 300 = 240 wide, and 240 x 500 / 1000 = 120 high.
        QCOMPARE(first->implicitWidth(), 240.0);
        QCOMPARE(first->implicitHeight(), 120.0);
        // A refused picture ends as an error with no width, so it takes up no room on the page.
        QTRY_COMPARE_WITH_TIMEOUT(second->property("status").toInt(), 3 /* Image.Error */, ImRoad::Timeout);
        QCOMPARE(second->implicitWidth(), 0.0);

        // Set only after the refusal has been seen, so this shows that a picture still appears on
        // the same page afterwards.
        page->setProperty("later", picture);
        QTRY_COMPARE_WITH_TIMEOUT(third->property("status").toInt(), 1, ImRoad::Timeout);
        QCOMPARE(third->implicitWidth(), 240.0);
    }
};

FD_DATABASE_TEST_MAIN(TestChatPicturesRoad)
#include "tst_chatpicturesroad.moc"
