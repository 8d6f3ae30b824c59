// The chat pages as a user meets them: the message tab in an engine set up by the boundary's own
// rows, the real facade and message format, and messages that travel the real road from a peer
// over a local broker. Each kind of message is drawn as its row; what a peer wrote shows as text
// and makes no request.
#include "ImRoad.h"
#include "LogCapture.h"
#include "QmlPageItems.h"

#include "message/instancemessage.h"
#include "qmlboundary.h"

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("2002");

QByteArray pngBytes()
{
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A text-like body as the sender's adapter wraps it.
QString textBody(const QString &text)
{
    return compact({{"message_text", text}});
}

} // namespace

// Records the addresses the page hands to the desktop instead of opening them.
class OpenedLinks : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestChatPages : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("d")};
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QObject> m_page;
    QList<QQmlError> m_warnings;
    OpenedLinks m_links;
    int m_sent = 0;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_page.get()); }
    QObject *tab() const { return m_page->property("tab").value<QObject *>(); }
    InstanceMessage *facade() const { return m_page->property("facade").value<InstanceMessage *>(); }

    QObject *named(const QString &name) const { return pageitems::findNamed(m_page.get(), name); }

    // The peer's message as the IM service relays it.
    QString receive(int bodyType, const QString &body)
    {
        const QString uuid = QStringLiteral("chatpages-%1-%2").arg(bodyType).arg(++m_sent);
        m_road.capture->publishRaw(QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
                                   ImCapture::envelope(m_road.jid(Peer), body, 9999, 1, bodyType, uuid, m_road.jid(User),
                                                       QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
        return uuid;
    }

    // The chat with the peer on screen.
    void openPeerChat()
    {
        int group = -1;
        QTRY_VERIFY_WITH_TIMEOUT((group = facade()->getGroupidByaddress(Peer)) > 0, ImRoad::Timeout);
        if (tab()->property("chatGroup").toInt() == group)
            return;
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, group), Q_ARG(QVariant, Peer),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, Peer)));
    }

    QObject *rowOf(const QString &uuid)
    {
        QObject *row = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((row = named(QStringLiteral("chatRow_") + uuid)), ImRoad::Timeout); }();
        return row;
    }

    static QString textOf(QObject *row, const char *part)
    {
        QObject *item = pageitems::findNamed(row, QString::fromLatin1(part));
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QString::fromLatin1(part));
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_road.startInTest());
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &m_links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_links, "open");

        SoftPhoneManager::registerqmlType();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { m_warnings << w; });
        // The rows the chat pages read: the types, the chat image provider, the configuration,
        // the user's files and the session. Modules, meetings and the web bridge stay out.
        const QStringList wanted {"customizedVersion", "gConfig", "gFile", "gUrl", "ImImage", "appState", "phoneSettings"};
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            const bool type = row.kind == QmlBoundary::Kind::Type || row.kind == QmlBoundary::Kind::MetaType;
            if (row.condition == QmlBoundary::Condition::Always && row.phase == QmlBoundary::Phase::BeforeLoad
                && (type || wanted.contains(QString::fromLatin1(row.name))))
                row.apply({m_engine.get(), QCoreApplication::instance()});
        }
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\n"
                          "import QtQuick.Window 2.15\n"
                          "import com.korvane.softphone 1.0\n"
                          "Window {\n"
                          "    width: 900; height: 700; visible: true\n"
                          "    property alias tab: tab\n"
                          "    property alias facade: facade\n"
                          "    InstanceMessage { id: facade; objectName: 'instanceMessage' }\n"
                          "    MessageFormat { id: format; objectName: '__msgfmt' }\n"
                          "    MessageTab { id: tab; objectName: 'messagePane'; anchors.fill: parent\n"
                          "                 instanceMessage: facade; messageFormat: format; windowActive: active }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/chatpages.qml")));
        m_page.reset(component.create());
        QVERIFY2(m_page, qPrintable(component.errorString()));
        facade()->initThis();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void cleanupTestCase()
    {
        // The scene graph lets go of its textures by deferred deletes.
        window()->close();
        m_page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_road.stop();
        logcapture::uninstall();
    }

    // Every kind a peer can send is drawn as its row; a peer's text, file name and share fields
    // show literally and name no address that is fetched.
    void incomingKinds_data()
    {
        QTest::addColumn<int>("bodyType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("part");  // the object whose text is checked
        QTest::addColumn<QString>("shown"); // what it contains

        const QString hostile = QStringLiteral("<img src=%1>").arg(m_road.http.url(QStringLiteral("/x")).toString());
        const QString fileUrl = m_road.http.url(QStringLiteral("/files/")).toString();
        const QJsonObject calendar {{"title", hostile},        {"start_time", "09:00"},   {"end_time", "10:00"},
                                    {"describe", "<b>d</b>"},  {"type_text", "work"},     {"date", "2026-12-16"},
                                    {"hour_minute", "09:00"}};
        const QJsonObject meeting {{"creater", "<i>Bo</i>"}, {"title", hostile}, {"type", 2},
                                   {"pwd", "1234"},          {"id", "800123"},  {"start_time", "2026-12-16 09:00"}};

        QTest::newRow("text") << 1 << textBody(QStringLiteral("<b>bold</b> [微笑]")) << "text"
                              << "chatBody" << "&lt;b&gt;bold&lt;/b&gt; <img src=\"qrc:/Facenew/1.png\"";
        QTest::newRow("mention") << 8 << textBody(QStringLiteral("[@1001 ] hi")) << "text" << "chatBody" << "hi";
        QTest::newRow("call record") << 10 << textBody(QStringLiteral("Bo 发起的通话,通话时长：5秒")) << "callRecord"
                                     << "chatNote" << "通话时长：5秒";
        QTest::newRow("calendar") << 13 << textBody(QString::fromUtf8(QJsonDocument(calendar).toJson())) << "calendar"
                                  << "chatShareTitle" << hostile;
        QTest::newRow("meeting") << 14 << textBody(QString::fromUtf8(QJsonDocument(meeting).toJson())) << "meeting"
                                 << "chatMeetingTitle" << hostile;
        QTest::newRow("share not JSON") << 14 << textBody(QStringLiteral("{not json")) << "unreadable"
                                        << "chatUnsupported" << QCoreApplication::translate("ChatRow", "无法显示此消息");
        QTest::newRow("share not an object") << 13 << textBody(QStringLiteral("[1,2]")) << "unreadable"
                                             << "chatUnsupported" << QCoreApplication::translate("ChatRow", "无法显示此消息");
        QTest::newRow("live share") << 5 << textBody(QStringLiteral("x")) << "unsupported" << "chatUnsupported"
                                    << QCoreApplication::translate("ChatRow", "此类消息无法在这里显示");
        QTest::newRow("whiteboard") << 12 << textBody(QStringLiteral("x")) << "unsupported" << "chatUnsupported"
                                    << QCoreApplication::translate("ChatRow", "此类消息无法在这里显示");
        QTest::newRow("file") << 4 << compact({{"message_file_remote_addr", fileUrl + "report.txt"}, {"message_file_size", "12 B"}})
                              << "file" << "chatFileName" << "report.txt";
        // A name no address can carry whole is still shown as it came.
        QTest::newRow("file named as markup")
            << 4 << compact({{"message_file_remote_addr", fileUrl + "<img src=x onerror=y>.txt"}, {"message_file_size", "1 B"}})
            << "file" << "chatFileName" << "<img src=x onerror=y>.txt";
        QTest::newRow("picture") << 3 << compact({{"message_file_remote_addr", fileUrl + "photo.png"}, {"message_file_size", "1 KB"}})
                                 << "picture" << "" << "";
        QTest::newRow("voice") << 2 << compact({{"message_file_remote_addr", fileUrl + "voice.wav"}, {"message_file_size", "1 KB"}})
                               << "audio" << "" << "";
    }

    void incomingKinds()
    {
        QFETCH(int, bodyType);
        QFETCH(QString, body);
        QFETCH(QString, kind);
        QFETCH(QString, part);
        QFETCH(QString, shown);
        m_road.http.setRoute("GET", QStringLiteral("/files/report.txt"), FakeHttpServer::Reply::withStatus(200, "twelve bytes"));
        m_road.http.setRoute("GET", QStringLiteral("/files/photo.png"), FakeHttpServer::Reply::withStatus(200, pngBytes()));
        m_road.http.setRoute("GET", QStringLiteral("/files/voice.wav"), FakeHttpServer::Reply::withStatus(200, "RIFF"));
        m_road.http.clearRequests();

        const QString uuid = receive(bodyType, body);
        openPeerChat();
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QCOMPARE(row->property("kind").toString(), kind);
        if (!part.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(textOf(row, part.toLatin1()).contains(shown), qPrintable(textOf(row, part.toLatin1())),
                                      ImRoad::Timeout);
        if (kind == QLatin1String("file") && shown == QLatin1String("report.txt")) {
            // Downloaded: the row says where the file lies, and offers no way to open it.
            QTRY_VERIFY2_WITH_TIMEOUT(textOf(row, "chatFileTransfer").contains(QStringLiteral("ReceiveFile/report.txt")),
                                      qPrintable(textOf(row, "chatFileTransfer")), ImRoad::Timeout);
            QCOMPARE(textOf(row, "chatFileSize"), QStringLiteral("12 B"));
        }
        if (kind == QLatin1String("picture")) {
            auto *picture = qobject_cast<QQuickItem *>(pageitems::findNamed(row, QStringLiteral("chatPicture")));
            QVERIFY(picture);
            QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1 /* Image.Ready */, ImRoad::Timeout);
            QVERIFY2(picture->property("source").toString().startsWith(QStringLiteral("image://imimage/"), Qt::CaseInsensitive),
                     qPrintable(picture->property("source").toString()));
            QCOMPARE(picture->implicitWidth(), 240.0);
        }
        if (kind == QLatin1String("audio")) {
            QObject *play = pageitems::findNamed(row, QStringLiteral("chatVoicePlay"));
            QVERIFY(play);
            QTRY_VERIFY_WITH_TIMEOUT(play->property("enabled").toBool(), ImRoad::Timeout);
        }
        QTest::qWait(200);
        QCOMPARE(appserver::requestsTo(m_road.http, QStringLiteral("/x")).size(), 0);
    }

    // Links in a body open on click, and only for the web and mail.
    void linksOpenOnlyForTheWeb()
    {
        const QString uuid = receive(1, textBody(QStringLiteral("see http://127.0.0.1:1/page")));
        openPeerChat();
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QObject *body = pageitems::findNamed(row, QStringLiteral("chatBody"));
        QVERIFY(body);
        QVERIFY(body->property("text").toString().contains(QStringLiteral("<a href=\"http://127.0.0.1:1/page\"")));
        m_links.opened.clear();
        for (const char *link : {"javascript:alert(1)", "file:///etc/passwd", "http://127.0.0.1:1/page"})
            QVERIFY(QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QString::fromLatin1(link))));
        QCOMPARE(m_links.opened, QList<QUrl> {QUrl(QStringLiteral("http://127.0.0.1:1/page"))});
    }

    // The row of a new message comes into view at the bottom of the chat.
    void newestStaysInView()
    {
        openPeerChat();
        auto *list = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMessages")));
        QVERIFY(list);
        QString last;
        for (int i = 0; i < 15; ++i)
            last = receive(1, textBody(QStringLiteral("line %1").arg(i)));
        auto *row = qobject_cast<QQuickItem *>(rowOf(last));
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->isVisible() && list->property("atYEnd").toBool(), ImRoad::Timeout);
    }

    void noWarnings()
    {
        QStringList said;
        for (const QQmlError &warning : qAsConst(m_warnings))
            said << warning.toString();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }
};

FD_DATABASE_TEST_MAIN(TestChatPages)
#include "tst_chatpages.moc"
