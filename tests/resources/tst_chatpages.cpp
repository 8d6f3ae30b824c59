// The chat pages as a user meets them: the message tab in an engine set up by the boundary's own
// rows, the real facade and message format, and messages that travel the real road from a peer
// over a local broker. Each kind of message is drawn as its row; what a peer wrote shows as text
// and makes no request.
#include "ApacheWebDav.h"
#include "ImRoad.h"
#include "LogCapture.h"
#include "MessageTabPage.h"
#include "QuickPage.h"

#include "common/filedialogs.h"
#include "contact/contactmanager.h"
#include "database/SqlQueryModel.h"
#include "message/instancemessage.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlRecord>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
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

// Every value an item's integer property takes, in order.
class FigureNotes : public QObject
{
    Q_OBJECT
public:
    FigureNotes(QObject *item, const char *name)
        : m_item(item)
        , m_name(name)
    {
        const QMetaProperty property = item->metaObject()->property(item->metaObject()->indexOfProperty(name));
        connect(item, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("note()")));
    }
    QList<int> figures;
public slots:
    void note() { figures << m_item->property(m_name).toInt(); }

private:
    QObject *m_item;
    const char *m_name;
};

// Records the addresses the page hands to the desktop instead of opening them.
class OpenedLinks : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Holds the IM adapter's thread from its own event loop on (not from a loop it waits in) until
// released or a minute has passed.
struct AdapterHold
{
    QSemaphore release;
    std::atomic<bool> holding {false};

    static void post(const std::shared_ptr<AdapterHold> &hold)
    {
        // A queued call, not a timer: the timer would be handed to the adapter's thread by
        // moving it there, which ThreadSanitizer cannot see as an ordering.
        QMetaObject::invokeMethod(imtest::im(), [hold] {
            if (QThread::currentThread()->loopLevel() > 1) {
                post(hold);
                return;
            }
            hold->holding = true;
            hold->release.tryAcquire(1, ImRoad::Timeout);
        }, Qt::QueuedConnection);
    }
};

class TestChatPages : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("d")};
    ApacheWebDav m_dav;
    QTemporaryDir m_files;
    MessageTabPage m_page;
    OpenedLinks m_links;
    int m_sent = 0;

    QQuickWindow *window() const { return m_page.window(); }
    QObject *tab() const { return m_page.tab(); }
    InstanceMessage *facade() const { return m_page.facade(); }

    QObject *named(const QString &name) const { return m_page.named(name); }

    // The peer's message as the IM service relays it.
    QString receive(int bodyType, const QString &body, const QString &from = Peer)
    {
        const QString uuid = QStringLiteral("chatpages-%1-%2").arg(bodyType).arg(++m_sent);
        m_road.capture->publishRaw(QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
                                   ImCapture::envelope(m_road.jid(from), body, 9999, 1, bodyType, uuid, m_road.jid(User),
                                                       QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
        return uuid;
    }

    // The conversation with the peer, which the peer's first message makes where there is none
    // yet; -1 when it does not come.
    int peerConversation()
    {
        if (facade()->getGroupidByaddress(Peer) <= 0)
            receive(1, textBody(QStringLiteral("hello")));
        int group = -1;
        return QTest::qWaitFor([&] { return (group = facade()->getGroupidByaddress(Peer)) > 0; }, ImRoad::Timeout)
            ? group
            : -1;
    }

    // The files a peer's messages name, as the file server holds them.
    void serveFiles()
    {
        m_road.http.setRoute("GET", QStringLiteral("/files/report.txt"),
                             FakeHttpServer::Reply::withStatus(200, "twelve bytes"));
        m_road.http.setRoute("GET", QStringLiteral("/files/photo.png"),
                             FakeHttpServer::Reply::withStatus(200, pngBytes()));
        m_road.http.setRoute("GET", QStringLiteral("/files/voice.wav"), FakeHttpServer::Reply::withStatus(200, "RIFF"));
    }

    // A peer's picture or file message that names one of those files.
    QString receiveFile(int bodyType, const QString &name, const QString &size)
    {
        const QString url = m_road.http.url(QStringLiteral("/files/") + name).toString();
        return receive(bodyType, compact({{"message_file_remote_addr", url}, {"message_file_size", size}}));
    }

    // The chat with the peer on screen, once a message from the peer has made it.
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
        if (QTest::qWaitFor([&] { return (row = named(QStringLiteral("chatRow_") + uuid)) != nullptr; }, ImRoad::Timeout))
            return row;
        // Where the message got to: the store, the chat's list, the view.
        SqlQueryModel *list = facade()->getMessageList();
        auto *view = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMessages")));
        qWarning().noquote() << QStringLiteral("no row for %1: group in the store %2, chat shown %3 (list of group %4), "
                                               "at %5 of %6 rows in the list, view at its end %7")
                                    .arg(uuid)
                                    .arg(dbtest::scalar("select group_id from sms_messages where uuid=?", {uuid}).toString())
                                    .arg(tab()->property("chatGroup").toInt())
                                    .arg(facade()->getFilterMsgGroupID())
                                    .arg(list ? list->getIndex(uuid) : -2)
                                    .arg(list ? list->rowCount() : -2)
                                    .arg(view && view->property("atYEnd").toBool());
        return nullptr;
    }

    // The last-message line of a conversation of the list, as the user reads it: marked-up text
    // as its words, each picture in it as "{source}".
    QString previewOf(const QString &address) const
    {
        QObject *row = named(QStringLiteral("conversation_") + address);
        QObject *preview = row ? pageitems::findNamed(row, QStringLiteral("conversationPreview")) : nullptr;
        if (!preview)
            return QStringLiteral("<no conversation row>");
        const QString text = preview->property("text").toString();
        if (preview->property("textFormat").toInt() == 0 /* Text.PlainText */)
            return text;
        QTextDocument document;
        document.setHtml(text);
        QString read;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                read += fragment.charFormat().isImageFormat()
                    ? QStringLiteral("{%1}").arg(fragment.charFormat().toImageFormat().name())
                    : fragment.text();
            }
        return read.simplified();
    }

    static QString label(const char *kind) { return QCoreApplication::translate("MessageTab", kind); }

    static QString textOf(QObject *row, const char *part)
    {
        QObject *item = pageitems::findNamed(row, QString::fromLatin1(part));
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QString::fromLatin1(part));
    }

    QString domain() const { return SoftPhoneManager::instance()->getDefaultDomain(); }

    // A room on record with the given members (plain ids).
    void recordRoom(const QString &room, const QStringList &members)
    {
        QVERIFY(DataBase::execSql("insert into grouptalk (url_id, url_full, name, active, type) values (?, ?, ?, 1, 0)",
                                  {room, room + "@" + domain(), QStringLiteral("Team ") + room}));
        for (const QString &member : members)
            QVERIFY(DataBase::execSql("insert into contact_grouptalk (room_url_full, member_url_full, member_url_id, "
                                      "active) values (?, ?, ?, 1)",
                                      {room + "@" + domain(), member + "@" + domain(), member}));
    }

    void openRoomChat(const QString &room)
    {
        const int group = facade()->getGroupidByaddress(room);
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat",
                                          Q_ARG(QVariant, group > 0 ? group : int(InstanceMessage::GROUPID_WAITING)),
                                          Q_ARG(QVariant, room), Q_ARG(QVariant, true), Q_ARG(QVariant, room)));
    }

    // The input focused, as a click into it leaves it.
    QQuickItem *focusInput()
    {
        auto *editor = qobject_cast<QQuickItem *>(named(QStringLiteral("chatInput")));
        if (!editor)
            return nullptr;
        window()->requestActivate();
        editor->forceActiveFocus();
        return editor;
    }

    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    static void click(QObject *button) { QVERIFY(button && QMetaObject::invokeMethod(button, "clicked")); }

    // The user's messages the IM service was given with this body type.
    QList<Publication> published(int bodyType) const
    {
        QList<Publication> found;
        for (const Publication &p : m_road.capture->seen())
            if (p.envelope && p.bodyType == bodyType && p.from.startsWith(User + QLatin1Char('@')))
                found << p;
        return found;
    }

    QString markupOf(const Publication &p) const { return p.bodyObject().value(QStringLiteral("message_text")).toString(); }

    // The conversation a first text from an account opens, stored as received with that flag;
    // -1 when not stored.
    int firstTextFrom(const QString &from, const QString &uuid, const QString &sendTime, const QString &text, int flag)
    {
        SMS_STRUCT first;
        first.from = from;
        first.to = User;
        first.type = InstanceMessage::TEXT;
        first.smsFlag = flag;
        first.uuid = uuid;
        first.sendTime = sendTime;
        first.text = textBody(text);
        int group = -1;
        if (DataBase::insertRecievedMessage(first) <= 0
            || !QTest::qWaitFor([&] { return (group = facade()->getGroupidByaddress(from)) > 0; }, ImRoad::Timeout))
            return -1;
        return group;
    }

    // A chat from an account of count messages sent within spreadSeconds, as a history brings
    // them, unread or read: message i (1 the oldest) has the uuid "<from>-i" and the text "line i",
    // the oldest "the first line of <from>". Its conversation, -1 when not stored.
    int storeLongChat(const QString &from, int count, int spreadSeconds, bool unread)
    {
        const int flag = unread ? 0 : 1;
        const QString start = QStringLiteral("2025-05-01 09:00:10");
        const QString firstUuid = from + QStringLiteral("-1");
        const int group = firstTextFrom(from, firstUuid, start, QStringLiteral("the first line of ") + from, flag);
        if (group < 0)
            return -1;
        const bool stored
            = DataBase::execSql("update sms_messages set sms_deliver_date=? where uuid=?", {start, firstUuid})
            && DataBase::execSql(
                  "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, "
                  "sms_flag, extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
                  "with recursive n(i) as (select 2 union all select i + 1 from n where i < ?), "
                  "t(i, at) as (select i, datetime(?, '+' || ((i - 1) * ? / ?) || ' seconds') from n) "
                  "select ?, ?, json_object('message_text', 'line ' || i), at, at, ?, '086', ? || '-' || i, "
                  "0, 1, 100, ? from t",
                  {count, start, spreadSeconds, count, from, from, flag, from, group});
        return stored ? group : -1;
    }

    // Whether the row of a message is on screen whole in the chat.
    bool rowInView(const QString &uuid) const
    {
        auto *view = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMessages")));
        auto *row = qobject_cast<QQuickItem *>(named(QStringLiteral("chatRow_") + uuid));
        if (!view || !row || !row->isVisible())
            return false;
        const QRectF at = row->mapRectToItem(view, QRectF(0, 0, row->width(), row->height()));
        return at.top() >= -1 && at.bottom() <= view->height() + 1;
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_road.startInTest());
        QVERIFY(m_dav.start());
        MessageTabPage::uploadTo(m_dav);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &m_links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_links, "open");

        QString error;
        QVERIFY2(m_page.load(&error), qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void cleanupTestCase()
    {
        // The scene graph lets go of a picture's texture at the frame after its item went or was
        // hidden, and of the rest by deferred deletes once the window is gone.
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatSearch")), "clear"));
        tab()->setProperty("visible", false);
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        for (int frame = 0; frame < 2; ++frame) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            window()->update();
            frames.wait(5000);
        }
        m_page.unload();
        FileDialogs::setHandler({});
        imtest::im()->stopUploadWorker();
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
        QTest::addColumn<QString>("preview"); // the conversation's last-message line

        const QString hostile = QStringLiteral("<img src=%1>").arg(m_road.http.url(QStringLiteral("/x")).toString());
        const QString fileUrl = m_road.http.url(QStringLiteral("/files/")).toString();
        const QJsonObject calendar {{"title", hostile},        {"start_time", "09:00"},   {"end_time", "10:00"},
                                    {"describe", "<b>d</b>"},  {"type_text", "work"},     {"date", "2026-12-16"},
                                    {"hour_minute", "09:00"}};
        const QJsonObject meeting {{"creater", "<i>Bo</i>"}, {"title", hostile}, {"type", 2},
                                   {"pwd", "1234"},          {"id", "800123"},  {"start_time", "2026-12-16 09:00"}};

        QTest::newRow("text") << 1 << textBody(QStringLiteral("<b>bold</b> [微笑]")) << "text"
                              << "chatBody" << "&lt;b&gt;bold&lt;/b&gt; <img src=\"qrc:/Facenew/1.png\""
                              << QStringLiteral("<b>bold</b> {qrc:/Facenew/1.png}");
        QTest::newRow("emoticon") << 1 << textBody(QStringLiteral("[微笑] works")) << "text" << "chatBody" << "works"
                                  << QStringLiteral("{qrc:/Facenew/1.png} works");
        QTest::newRow("mention") << 8 << textBody(QStringLiteral("[@1001 ] hi")) << "text" << "chatBody" << "hi"
                                 << QStringLiteral("@1001 hi");
        QTest::newRow("mention with its number")
            << 8 << textBody(QStringLiteral("[@1001 ][$1001$] see [微笑]")) << "text" << "chatBody" << "see"
            << QStringLiteral("@1001 see {qrc:/Facenew/1.png}");
        QTest::newRow("call record") << 10 << textBody(QStringLiteral("Bo 发起的通话,通话时长：5秒")) << "callRecord"
                                     << "chatNote" << "通话时长：5秒" << QStringLiteral("Bo 发起的通话,通话时长：5秒");
        QTest::newRow("calendar") << 13 << textBody(QString::fromUtf8(QJsonDocument(calendar).toJson())) << "calendar"
                                  << "chatShareTitle" << hostile << label("[日程]");
        QTest::newRow("meeting") << 14 << textBody(QString::fromUtf8(QJsonDocument(meeting).toJson())) << "meeting"
                                 << "chatMeetingTitle" << hostile << label("[会议]");
        QTest::newRow("share not JSON") << 14 << textBody(QStringLiteral("{not json")) << "unreadable"
                                        << "chatUnsupported" << QCoreApplication::translate("ChatRow", "无法显示此消息")
                                        << label("[会议]");
        QTest::newRow("share not an object") << 13 << textBody(QStringLiteral("[1,2]")) << "unreadable"
                                             << "chatUnsupported" << QCoreApplication::translate("ChatRow", "无法显示此消息")
                                             << label("[日程]");
        QTest::newRow("live share") << 5 << textBody(QStringLiteral("x")) << "unsupported" << "chatUnsupported"
                                    << QCoreApplication::translate("ChatRow", "此类消息无法在这里显示") << "x";
        QTest::newRow("live share, JSON without words")
            << 5 << compact({{"url", "rtmp://127.0.0.1/live"}}) << "unsupported" << "chatUnsupported"
            << QCoreApplication::translate("ChatRow", "此类消息无法在这里显示") << label("[消息]");
        QTest::newRow("whiteboard") << 12 << textBody(QStringLiteral("x")) << "unsupported" << "chatUnsupported"
                                    << QCoreApplication::translate("ChatRow", "此类消息无法在这里显示") << "x";
        QTest::newRow("file") << 4 << compact({{"message_file_remote_addr", fileUrl + "report.txt"}, {"message_file_size", "12 B"}})
                              << "file" << "chatFileName" << "report.txt" << label("[文件]");
        // A name no address can carry whole is still shown as it came.
        QTest::newRow("file named as markup")
            << 4 << compact({{"message_file_remote_addr", fileUrl + "<img src=x onerror=y>.txt"}, {"message_file_size", "1 B"}})
            << "file" << "chatFileName" << "<img src=x onerror=y>.txt" << label("[文件]");
        QTest::newRow("picture") << 3 << compact({{"message_file_remote_addr", fileUrl + "photo.png"}, {"message_file_size", "1 KB"}})
                                 << "picture" << "" << "" << label("[图片]");
        QTest::newRow("voice") << 2 << compact({{"message_file_remote_addr", fileUrl + "voice.wav"}, {"message_file_size", "1 KB"}})
                               << "audio" << "" << "" << label("[语音]");
    }

    void incomingKinds()
    {
        QFETCH(int, bodyType);
        QFETCH(QString, body);
        QFETCH(QString, kind);
        QFETCH(QString, part);
        QFETCH(QString, shown);
        QFETCH(QString, preview);
        serveFiles();
        m_road.http.clearRequests();

        const QString uuid = receive(bodyType, body);
        openPeerChat();
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QCOMPARE(row->property("kind").toString(), kind);
        if (!part.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(textOf(row, part.toLatin1()).contains(shown), qPrintable(textOf(row, part.toLatin1())),
                                      ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(previewOf(Peer), preview, ImRoad::Timeout);
        // A row makes only its own kind's part (a player, a file's or a share's fields): a long
        // chat's first rows waited for every kind's part of every row.
        const QList<QPair<const char *, QStringList>> parts {{"chatPicture", {"picture"}},
                                                              {"chatFileName", {"file"}},
                                                              {"chatVoicePlay", {"audio"}},
                                                              {"chatShareTitle", {"calendar"}},
                                                              {"chatMeetingShare", {"meeting"}},
                                                              {"chatRemoteDesktop", {"remoteDesktop"}},
                                                              {"chatUnsupported", {"unsupported", "unreadable"}}};
        for (const auto &own : parts)
            QVERIFY2((pageitems::findNamed(row, QString::fromLatin1(own.first)) != nullptr)
                         == own.second.contains(kind),
                     own.first);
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
        QVERIFY(peerConversation() > 0);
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

    // In a room: typed text, an emoticon from the panel and a member picked after "@" reach the
    // service as markup, the mention with its number.
    void emoticonAndMentionInARoom()
    {
        recordRoom(QStringLiteral("r69"), {User, Peer});
        openRoomChat(QStringLiteral("r69"));
        QVERIFY(focusInput());
        typeText(QStringLiteral("hi "));
        click(named(QStringLiteral("chatEmoticons")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("emoticonPanel"))->property("opened").toBool(), ImRoad::Timeout);
        click(named(QStringLiteral("emoticon_1")));
        QVERIFY(!named(QStringLiteral("emoticonPanel"))->property("opened").toBool());
        QTest::keyClick(window(), '@');
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mention_") + Peer), ImRoad::Timeout);
        QVERIFY(named(QStringLiteral("mention_everybody")));
        click(named(QStringLiteral("mention_") + Peer));
        typeText(QStringLiteral("look"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(published(InstanceMessage::MESSAGE_AT).size(), 1, ImRoad::Timeout);
        const QString markup = markupOf(published(InstanceMessage::MESSAGE_AT).first());
        QCOMPARE(markup, QStringLiteral("hi [微笑][@%1 ][$%1$] look").arg(Peer));
        QCOMPARE(named(QStringLiteral("chatInput"))->property("length").toInt(), 0);
    }

    // A room the user is not in: the input is off and nothing goes out.
    void notAMemberSendsNothing()
    {
        recordRoom(QStringLiteral("r70"), {Peer});
        openRoomChat(QStringLiteral("r70"));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("chatNotMember"))->property("visible").toBool(), ImRoad::Timeout);
        QVERIFY(!named(QStringLiteral("chatSend"))->property("enabled").toBool()
                || !qobject_cast<QQuickItem *>(named(QStringLiteral("chatSend")))->isEnabled());
        const int before = m_road.capture->seen().size();
        named(QStringLiteral("chatInput"))->setProperty("text", QStringLiteral("let me in"));
        QVariant sent;
        QVERIFY(QMetaObject::invokeMethod(tab(), "send", Q_RETURN_ARG(QVariant, sent)));
        QCOMPARE(sent.toBool(), false);
        QTest::qWait(500);
        for (const Publication &p : m_road.capture->seen().mid(before))
            QVERIFY2(!p.body.contains(QStringLiteral("let me in")), qPrintable(p.topic));
    }

    // A timed send goes out with the minute chosen; a time past or not on a whole minute is
    // refused with a reason and nothing is sent.
    void timedSend_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("sent");
        const QDateTime next = QDateTime::currentDateTime().addSecs(3600);
        QTest::newRow("next hour") << next.toString("yyyy-MM-dd hh:mm:00") << true;
        QTest::newRow("past") << QDateTime::currentDateTime().addSecs(-3600).toString("yyyy-MM-dd hh:mm:00") << false;
        QTest::newRow("seconds") << next.toString("yyyy-MM-dd hh:mm:17") << false;
        QTest::newRow("no date") << "tomorrow" << false;
        QTest::newRow("day 31 of a short month") << QStringLiteral("%1-02-31 10:00:00").arg(next.date().year() + 1) << false;
    }

    void timedSend()
    {
        QFETCH(QString, when);
        QFETCH(bool, sent);
        const QString text = QStringLiteral("timed %1").arg(QTest::currentDataTag());
        receive(1, textBody(QStringLiteral("hello")));
        openPeerChat();
        named(QStringLiteral("chatInput"))->setProperty("text", text);
        click(named(QStringLiteral("chatTimed")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("timedSend"))->property("opened").toBool(), ImRoad::Timeout);
        named(QStringLiteral("timedSendTime"))->setProperty("text", when);
        click(named(QStringLiteral("timedSendGo")));
        if (sent) {
            QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.messageList().size() > 0
                                         && m_road.peerMessages(InstanceMessage::TEXT).last().body.contains(text),
                                     ImRoad::Timeout);
            QCOMPARE(dbtest::scalar("select sms_send_date from sms_messages where sms_text like ?", {"%" + text + "%"})
                         .toString(),
                     when);
            QVERIFY(named(QStringLiteral("chatInputProblem"))->property("text").toString().isEmpty());
        } else {
            QVERIFY(!named(QStringLiteral("chatInputProblem"))->property("text").toString().isEmpty());
            QTest::qWait(300);
            QCOMPARE(dbtest::scalar("select count(*) from sms_messages where sms_text like ?", {"%" + text + "%"}).toInt(), 0);
        }
        QTest::keyClick(window(), Qt::Key_Escape);
    }

    // A picture and a file chosen in the dialogs are uploaded to the WebDAV server and reach the
    // peer; the row's percent rises to the end.
    void pictureAndFileUploaded_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bodyType");
        QTest::newRow("picture") << "chatPickPicture" << "shot.png" << int(InstanceMessage::IMAGE);
        QTest::newRow("png as file") << "chatAttach" << "plan.png" << int(InstanceMessage::IMAGE);
        QTest::newRow("file") << "chatAttach" << "notes 1.bin" << int(InstanceMessage::MESSAGE_FILE);
    }

    void pictureAndFileUploaded()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        QFETCH(int, bodyType);
        const QString path = m_files.filePath(name);
        if (name.endsWith(QLatin1String(".png"))) {
            QImage picture(1600, 1200, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
            QVERIFY(picture.save(path, "PNG"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(4 * 1024 * 1024, 'x');
            for (int i = 0; i < bytes.size(); i += 97)
                bytes[i] = char(i % 251);
            file.write(bytes);
        }
        FileDialogs::setHandler([path](const FileDialogs::Request &) { return path; });
        receive(1, textBody(QStringLiteral("send me %1").arg(name)));
        openPeerChat();
        const int before = m_road.peerMessages(bodyType).size();
        QSignalSpy percents(facade(), &InstanceMessage::messagePercentChanged);
        click(named(button));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(bodyType).size(), before + 1, ImRoad::Timeout);
        const Received atPeer = m_road.peerMessages(bodyType).last();
        const QString address = OutsideJson::parse(atPeer.body.toUtf8()).object().value("message_file_remote_addr").toString();
        QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:%1/webdav/files/smsfile/%2/").arg(m_dav.port()).arg(User)),
                 qPrintable(address));
        QObject *row = rowOf(atPeer.uuid);
        QVERIFY(row);
        // The upload's reports for this message go from the start to the end, and the row follows.
        // (The worker reports 1 once the folder is made, then the transfer's own figures from 0.)
        const auto reported = [&percents, row] {
            QList<int> figures;
            for (const QList<QVariant> &report : qAsConst(percents))
                if (report.at(0).toInt() == row->property("messageId").toInt())
                    figures << report.at(1).toInt();
            return figures;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!reported().isEmpty() && reported().last() == 100, ImRoad::Timeout);
        QVERIFY(reported().first() < 100);
        QCOMPARE(row->property("livePercent").toInt(), 100);
        QCOMPARE(row->property("kind").toString(), bodyType == InstanceMessage::IMAGE ? "picture" : "file");
        if (bodyType == InstanceMessage::MESSAGE_FILE)
            QTRY_COMPARE_WITH_TIMEOUT(textOf(row, "chatFileTransfer"), QCoreApplication::translate("ChatRow", "已发送"),
                                      ImRoad::Timeout);
        FileDialogs::setHandler({});
    }

    // A file waiting for its upload reads as on its way from the start, and "sent" only once it
    // has left.
    void queuedFileRowSendingUntilSent()
    {
        const QString path = m_files.filePath(QStringLiteral("queued.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64 * 1024, 'q'));
        }
        receive(1, textBody(QStringLiteral("send me the queued one")));
        openPeerChat();
        const int before = m_road.peerMessages(InstanceMessage::MESSAGE_FILE).size();
        const int lastStored = dbtest::scalar("select coalesce(max(message_id), 0) from sms_messages").toInt();
        QVariant sent;
        QVERIFY(QMetaObject::invokeMethod(tab(), "sendFileOfKind", Q_RETURN_ARG(QVariant, sent), Q_ARG(QVariant, path),
                                          Q_ARG(QVariant, int(InstanceMessage::MESSAGE_FILE))));
        QVERIFY(sent.toBool());
        // The adapter's thread is held once it has stored the message and queued its upload, so
        // no further report of the upload reaches the store or the row meanwhile. It waits for the
        // store in an event loop of its own, which would run the hold before the message is
        // stored: the hold waits for the thread's own loop.
        auto hold = std::make_shared<AdapterHold>();
        const auto letGo = qScopeGuard([hold] { hold->release.release(); });
        AdapterHold::post(hold);
        QTRY_VERIFY_WITH_TIMEOUT(hold->holding.load(), ImRoad::Timeout);
        const QString uuid = dbtest::scalar("select uuid from sms_messages where message_id > ? and sms_text like ?",
                                            {lastStored, "%queued.bin%"})
                                 .toString();
        QVERIFY2(!uuid.isEmpty(), "the file message must be stored before its upload reports");
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        // On its way from the start: at most the upload's first report (0) came before the hold.
        const int stored = dbtest::scalar("select percent from sms_messages where uuid=?", {uuid}).toInt();
        QVERIFY2(stored < 100, qPrintable(QString::number(stored)));
        const QString sending = QCoreApplication::translate("ChatRow", "正在发送 %1%");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(row, "chatFileTransfer"), sending.arg(stored), ImRoad::Timeout);
        // Let go: the upload's figures rise to the end and never fall back on the row.
        FigureNotes shown(row, "livePercent");
        hold->release.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(InstanceMessage::MESSAGE_FILE).size(), before + 1, ImRoad::Timeout);
        QCOMPARE(m_road.peerMessages(InstanceMessage::MESSAGE_FILE).last().uuid, uuid);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(row, "chatFileTransfer"), QCoreApplication::translate("ChatRow", "已发送"),
                                  ImRoad::Timeout);
        QVERIFY(!shown.figures.isEmpty());
        QCOMPARE(shown.figures.last(), 100);
        for (int i = 1; i < shown.figures.size(); ++i)
            QVERIFY2(shown.figures.at(i) >= shown.figures.at(i - 1), qPrintable(QString::number(i)));
    }
    // A message that arrives in the open chat of the active window is read: one receipt, however
    // often its row is made again, and read in the store, so the badge does not count it. A file
    // is read as a text is: the chat opened again at the next sign-in sends no second receipt.
    void receiptOncePerShownMessage_data()
    {
        QTest::addColumn<int>("bodyType");
        QTest::newRow("text") << int(InstanceMessage::TEXT);
        QTest::newRow("file") << int(InstanceMessage::MESSAGE_FILE);
    }
    void receiptOncePerShownMessage()
    {
        QFETCH(int, bodyType);
        serveFiles();
        // Also a chat opened before its conversation exists, which the first message makes.
        if (facade()->getGroupidByaddress(Peer) > 0)
            openPeerChat();
        else
            QVERIFY(QMetaObject::invokeMethod(tab(), "openChatWith", Q_ARG(QVariant, Peer), Q_ARG(QVariant, Peer)));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // Files and voice from earlier stay unread until opened; reading a text clears the chat's count.
        const int earlier = facade()->getGroupidByaddress(Peer);
        const int badge
            = imtest::im()->getUnreadCount() - (earlier > 0 ? facade()->getUnreadCountByGroup(earlier) : 0);
        const auto fromPeer = [this, bodyType](const QString &text) {
            const QString uuid = QStringLiteral("chatpages-read-%1").arg(++m_sent);
            const QString body = bodyType == InstanceMessage::TEXT
                ? textBody(text)
                : compact(
                    {{"message_file_remote_addr", m_road.http.url(QStringLiteral("/files/report.txt")).toString()},
                     {"message_file_size", "12 B"}});
            [&] {
                QVERIFY(m_road.peer->sendTextMessageTo(m_road.jid(Peer), m_road.jid(User), 9999, body,
                                                       MESSAGE_BODY_TYPE(bodyType), false, uuid,
                                                       QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
            }();
            return uuid;
        };
        const auto receipts = [this](const QString &of) {
            int found = 0;
            for (const QJsonObject &body : m_road.capture->bodiesWith(QStringLiteral("status")))
                if (body.value("uuid").toString().split(QLatin1Char(',')).contains(of) && body.value("status").toInt() == 1)
                    ++found;
            return found;
        };
        const auto flagOf = [](const QString &uuid) {
            return dbtest::scalar("select sms_flag from sms_messages where uuid=?", {uuid}).toInt();
        };
        const QString uuid = fromPeer(QStringLiteral("read me"));
        QVERIFY(rowOf(uuid));
        const int group = facade()->getGroupidByaddress(Peer);
        QTRY_COMPARE_WITH_TIMEOUT(receipts(uuid), 1, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(flagOf(uuid), 1, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getUnreadCountByGroup(group), 0, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getUnreadCount(), badge, ImRoad::Timeout);
        // The next messages move and redraw the rows; none is acknowledged twice.
        const QString next = fromPeer(QStringLiteral("and me"));
        const QString third = fromPeer(QStringLiteral("and me too"));
        QVERIFY(rowOf(next));
        QVERIFY(rowOf(third));
        QTRY_COMPARE_WITH_TIMEOUT(receipts(next), 1, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(receipts(third), 1, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(flagOf(third), 1, ImRoad::Timeout);
        QTest::qWait(500);
        QCOMPARE(receipts(uuid), 1);
        QCOMPARE(receipts(next), 1);
        QCOMPARE(receipts(third), 1);
        QCOMPARE(facade()->getUnreadCountByGroup(group), 0);
        QCOMPARE(facade()->getUnreadCount(), badge);

        // The page of the next sign-in has sent no receipt yet: it opens the chat with the same rows.
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        tab()->setProperty("receipted", QVariantMap());
        openPeerChat();
        QVERIFY(rowOf(third));
        QTest::qWait(1000);
        QCOMPARE(receipts(uuid), 1);
        QCOMPARE(receipts(next), 1);
        QCOMPARE(receipts(third), 1);
        QCOMPARE(flagOf(uuid), 1);
    }

    // The user's own room message says how many have read it, and who, on request.
    void readersOfOwnRoomMessage()
    {
        const QString hostileReader = QStringLiteral("<b>x</b>");
        recordRoom(QStringLiteral("r71"), {User, Peer, hostileReader});
        openRoomChat(QStringLiteral("r71"));
        named(QStringLiteral("chatInput"))->setProperty("text", QStringLiteral("who reads"));
        QVariant sent;
        QVERIFY(QMetaObject::invokeMethod(tab(), "send", Q_RETURN_ARG(QVariant, sent)));
        QVERIFY(sent.toBool());
        QString uuid;
        QTRY_VERIFY_WITH_TIMEOUT(!(uuid = dbtest::scalar("select uuid from sms_messages where sms_text like ?",
                                                         {"%who reads%"}).toString()).isEmpty(),
                                 ImRoad::Timeout);
        m_road.relayStatus(uuid, Peer, 1);
        m_road.relayStatus(uuid, hostileReader, 1);
        QTRY_COMPARE_WITH_TIMEOUT(DataBase::getReadMessagePerson(uuid).size(), 2, ImRoad::Timeout);
        // The chat opened afresh shows the stored count.
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        openRoomChat(QStringLiteral("r71"));
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(row->property("readCount").toInt(), 2, ImRoad::Timeout);
        click(pageitems::findNamed(row, QStringLiteral("chatReadCount")));
        QTRY_VERIFY_WITH_TIMEOUT(!textOf(row, "chatReaders").isEmpty(), ImRoad::Timeout);
        QVERIFY2(textOf(row, "chatReaders").contains(Peer) && textOf(row, "chatReaders").contains(hostileReader),
                 qPrintable(textOf(row, "chatReaders")));
        QCOMPARE(pageitems::findNamed(row, QStringLiteral("chatReaders"))->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // Conversation flags from the chat's settings: pinned moves the conversation first, do not
    // disturb takes it out of the badge.
    void pinAndQuiet()
    {
        // The peer's conversation holds the user's message timed for later, as a timed send stores
        // it: it stays first until the other is pinned.
        const int peerGroup = peerConversation();
        QVERIFY(peerGroup > 0);
        const QString later = QDateTime::currentDateTime().addSecs(3600).toString("yyyy-MM-dd hh:mm:00");
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, sms_flag, "
            "extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "values (?, ?, json_object('message_text', 'later'), ?, ?, 1, '086', ?, 0, 1, 100, ?)",
            {Peer, User, later, later, QStringLiteral("timed-later-%1").arg(++m_sent), peerGroup}));
        const QString other = QStringLiteral("3003");
        receive(1, textBody(QStringLiteral("one")), other);
        receive(1, textBody(QStringLiteral("two")), other);
        int otherGroup = -1;
        QTRY_VERIFY_WITH_TIMEOUT((otherGroup = facade()->getGroupidByaddress(other)) > 0, ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getUnreadCountByGroup(otherGroup), 2, ImRoad::Timeout);
        SqlQueryModel *conversations = facade()->getGourpList();
        QTRY_COMPARE_WITH_TIMEOUT(conversations->get(0, "sms_address").toString(), Peer, ImRoad::Timeout);

        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, otherGroup), Q_ARG(QVariant, other),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, other)));
        QObject *settings = named(QStringLiteral("chatSettings"));
        QVERIFY(settings);
        click(named(QStringLiteral("chatSettingsButton")));
        QTRY_VERIFY_WITH_TIMEOUT(settings->property("opened").toBool(), ImRoad::Timeout);
        for (const char *flag : {"chatPinned", "chatQuiet"}) {
            QVERIFY(!named(QString::fromLatin1(flag))->property("checked").toBool());
            QVERIFY(QMetaObject::invokeMethod(named(QString::fromLatin1(flag)), "toggle"));
            QVERIFY(QMetaObject::invokeMethod(named(QString::fromLatin1(flag)), "toggled"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(conversations->get(0, "sms_address").toString(), other, ImRoad::Timeout);
        QVERIFY(facade()->getTopchatorStatus(0, otherGroup));
        QVERIFY(facade()->getTopchatorStatus(1, otherGroup));

        // Quiet: what arrives there stays out of the badge.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getUnreadCountByGroup(otherGroup), 0, ImRoad::Timeout);
        const int badge = facade()->getUnreadCount();
        receive(1, textBody(QStringLiteral("three")), other);
        receive(1, textBody(QStringLiteral("four")), other);
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getUnreadCountByGroup(otherGroup), 2, ImRoad::Timeout);
        QTest::qWait(300);
        QCOMPARE(facade()->getUnreadCount(), badge);
    }

    // By keys alone: Tab leaves the message field without typing a tab into what is sent, Shift+Tab
    // comes back, and every stop of the chat pane shows where the focus is.
    void keyboardMovesOnFromTheInput()
    {
        peerConversation();
        openPeerChat();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        auto *input = qobject_cast<QQuickItem *>(named(QStringLiteral("chatInput")));
        QVERIFY(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(input->hasActiveFocus(), ImRoad::Timeout);
        quickpage::typeText(window(), QStringLiteral("ab"));
        QCOMPARE(input->property("length").toInt(), 2);
        QTest::keyClick(window(), Qt::Key_Tab);
        QVERIFY(!input->hasActiveFocus());
        QCOMPARE(input->property("length").toInt(), 2);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("length").toInt(), 2);
        QVERIFY2(quickpage::focusMarkPixels(window(), input) >= quickpage::kFocusMarkPixels, "no mark on the input");

        auto *pane = qobject_cast<QQuickItem *>(tab());
        const auto within = [pane](QQuickItem *item) {
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up == pane)
                    return true;
            return false;
        };
        QList<QQuickItem *> seen;
        const QStringList unmarked = quickpage::unmarkedFocusStops(window(), 16, within, &seen);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
        QVERIFY(seen.contains(qobject_cast<QQuickItem *>(named(QStringLiteral("chatSend")))));
        input->setProperty("text", QString());
    }

    // "Add to the company book" says at once that it did, and goes; the entry is in the book.
    void addToCompanyBook()
    {
        const QString other = QStringLiteral("3005");
        receive(1, textBody(QStringLiteral("hi")), other);
        int group = -1;
        QTRY_VERIFY_WITH_TIMEOUT((group = facade()->getGroupidByaddress(other)) > 0, ImRoad::Timeout);
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, group), Q_ARG(QVariant, other),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, other)));
        click(named(QStringLiteral("chatSettingsButton")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("chatSettings"))->property("opened").toBool(), ImRoad::Timeout);
        auto *add = qobject_cast<QQuickItem *>(named(QStringLiteral("chatAddToCompanyBook")));
        auto *done = qobject_cast<QQuickItem *>(named(QStringLiteral("chatSettingsDone")));
        QVERIFY(add && done);
        QVERIFY(add->isVisible());
        QVERIFY(!done->isVisible());
        click(add);
        QVERIFY(!add->isVisible());
        QVERIFY(done->isVisible());
        QCOMPARE(done->property("text").toString(),
                 QCoreApplication::translate("ChatSettings", "“%1”已加入企业通讯录。").arg(other));
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getCorporateBook(other), other, ImRoad::Timeout);
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
    }

    // At the main window's width and wider, in either language: an unread conversation of a long
    // name keeps its badge inside the list, and the open chat's long title keeps clear of the
    // search and its switch beside it.
    void narrowWindowKeepsPanesApart_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        for (const int width : {960, 1280})
            for (const char *language : {"", "en_US"})
                QTest::addRow("%d %s", width, *language ? language : "source")
                    << width << QString::fromLatin1(language);
    }

    void narrowWindowKeepsPanesApart()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        QTranslator translator;
        if (!language.isEmpty()) {
            QVERIFY(translator.load(QStringLiteral(":/translate/%1.qm").arg(language)));
            QCoreApplication::installTranslator(&translator);
        }
        const auto restore = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&translator);
            m_page.engine->retranslate();
            window()->resize(900, 700);
        });
        m_page.engine->retranslate();

        const QString other = QStringLiteral("3007");
        if (DataBase::execQuery("select 1 from contacts where phone1=?", {other}).isEmpty())
            QVERIFY(DataBase::execSql("insert into contacts (name, nickName, phone1) values ('Long', ?, ?)",
                                      {QStringLiteral("Maximilian Alexander Wolfeschlegelsteinhausen"), other}));
        receive(1, textBody(QStringLiteral("unread")), other);
        const int group = peerConversation();
        QVERIFY(group > 0);
        const QString longTitle = QStringLiteral("Peer with a title long enough to need the room");
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, group), Q_ARG(QVariant, Peer),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, longTitle)));
        window()->resize(width, 700);

        QObject *conversation = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((conversation = named(QStringLiteral("conversation_") + other)), ImRoad::Timeout);
        auto *badge
            = qobject_cast<QQuickItem *>(pageitems::findNamed(conversation, QStringLiteral("conversationBadge")));
        auto *list = qobject_cast<QQuickItem *>(named(QStringLiteral("conversations")));
        auto *title = qobject_cast<QQuickItem *>(named(QStringLiteral("chatTitle")));
        auto *thisChat = qobject_cast<QQuickItem *>(named(QStringLiteral("searchThisChat")));
        QVERIFY(badge && list && title && thisChat);
        QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible() && thisChat->isVisible(), ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(tab()->property("width").toInt(), width, ImRoad::Timeout);
        // Laid out and drawn at the new width.
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        for (int frame = 0; frame < 2; ++frame) {
            window()->update();
            frames.wait(5000);
        }
        const auto scene = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF chatPane = scene(title->parentItem()->parentItem());
        const auto said = [&] {
            const auto text = [](const QRectF &r) {
                return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            };
            return QStringLiteral("badge %1 list %2 chat %3 title %4 switch %5")
                .arg(text(scene(badge)), text(scene(list)), text(chatPane), text(scene(title)), text(scene(thisChat)));
        };
        QVERIFY2(!scene(list).intersects(chatPane), qPrintable(said()));
        QVERIFY2(scene(list).contains(scene(badge)), qPrintable(said()));
        QVERIFY2(!scene(badge).intersects(chatPane), qPrintable(said()));
        QVERIFY2(!scene(thisChat).intersects(chatPane), qPrintable(said()));
        QVERIFY2(!scene(thisChat).intersects(scene(title)), qPrintable(said()));
    }

    // A room's rows name their senders once the room's setting asks for it: friend name first,
    // then the name the room knows; an account nobody named stays as it is. Names are plain text.
    void roomRowsShowMemberNames()
    {
        const QString room = QStringLiteral("r73");
        const QString named3003 = QStringLiteral("<i>Cy</i>");
        recordRoom(room, {User, Peer, QStringLiteral("3003"), QStringLiteral("3004")});
        const QList<QPair<QString, QString>> roomNames {{QStringLiteral("3003"), named3003},
                                                        {QStringLiteral("3004"), QStringLiteral("Zed")}};
        for (const auto &member : roomNames)
            QVERIFY(DataBase::execSql("update contact_grouptalk set member_name=? where member_url_id=?",
                                      {member.second, member.first}));
        ContactManager::getInstance()->updateContactRemark(QStringLiteral("3004"), QString(), QStringLiteral("Bo"));
        QStringList uuids;
        for (const QString &from : {Peer, QStringLiteral("3003"), QStringLiteral("3004")}) {
            SMS_STRUCT sms;
            sms.from = from;
            sms.to = room;
            sms.groupTalk = true;
            sms.type = InstanceMessage::TEXT;
            sms.smsFlag = 1;
            sms.uuid = QStringLiteral("names-%1-").arg(from) + QDateTime::currentDateTime().toString("yyMMddhhmmss");
            sms.sendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            sms.text = textBody(QStringLiteral("from ") + from);
            QVERIFY(DataBase::insertRecievedMessage(sms) > 0);
            uuids << sms.uuid;
        }
        QTRY_VERIFY_WITH_TIMEOUT(facade()->getGroupidByaddress(room) > 0, ImRoad::Timeout);
        openRoomChat(room);
        const auto senders = [&] {
            QStringList shown;
            for (const QString &uuid : uuids)
                shown << textOf(rowOf(uuid), "chatSender").section(QStringLiteral("  "), 0, 0);
            return shown;
        };
        QCOMPARE(senders(), (QStringList {Peer, QStringLiteral("3003"), QStringLiteral("3004")}));

        click(named(QStringLiteral("chatSettingsButton")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("chatSettings"))->property("opened").toBool(), ImRoad::Timeout);
        QObject *names = named(QStringLiteral("chatShowNames"));
        QVERIFY(QMetaObject::invokeMethod(names, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(names, "toggled"));
        QVERIFY(facade()->getTopchatorStatus(2, tab()->property("chatGroup").toInt()));
        QTRY_COMPARE_WITH_TIMEOUT(senders(), (QStringList {Peer, named3003, QStringLiteral("Bo")}), ImRoad::Timeout);
        QCOMPARE(pageitems::findNamed(rowOf(uuids.at(1)), QStringLiteral("chatSender"))->property("textFormat").toInt(),
                 int(Qt::PlainText));

        // Kept with the room: opened again, the names are there; turned off, the accounts again.
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        openRoomChat(room);
        QTRY_COMPARE_WITH_TIMEOUT(senders(), (QStringList {Peer, named3003, QStringLiteral("Bo")}), ImRoad::Timeout);
        QVERIFY(QMetaObject::invokeMethod(names, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(names, "toggled"));
        QTRY_COMPARE_WITH_TIMEOUT(senders(), (QStringList {Peer, QStringLiteral("3003"), QStringLiteral("3004")}),
                                  ImRoad::Timeout);
        QTest::keyClick(window(), Qt::Key_Escape);
    }

    // A row's actions: its words copied as they were written, the row deleted from the store.
    void rowActionsCopyAndDelete()
    {
        const QString written = QStringLiteral("copy <b>me</b> & [微笑]");
        const QString uuid = receive(1, textBody(written));
        openPeerChat();
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QObject *actions = named(QStringLiteral("chatRowActions"));
        QVERIFY(actions);
        QVERIFY(QMetaObject::invokeMethod(row, "actionsRequested"));
        QTRY_VERIFY_WITH_TIMEOUT(actions->property("opened").toBool(), ImRoad::Timeout);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatCopy")), "triggered"));
        QCOMPARE(QGuiApplication::clipboard()->text(), written);
        QVERIFY(QMetaObject::invokeMethod(actions, "openFor", Q_ARG(QVariant, QVariant::fromValue(row))));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatDelete")), "triggered"));
        QTRY_COMPARE_WITH_TIMEOUT(dbtest::scalar("select count(*) from sms_messages where uuid=?", {uuid}).toInt(), 0,
                                  ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("chatRow_") + uuid), ImRoad::Timeout);
    }

    // The message page's search on the real store: texts that broke composed statements are
    // found as written, shown as text, and a hit opens its chat at its row.
    void searchFindsHostileTexts_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString &text : dbtest::hostileTexts())
            QTest::newRow(qPrintable(text.left(24))) << text;
        QTest::newRow("markup") << QStringLiteral("<img src=x><b>b</b>");
        // Escaped in the stored body, so found only where the search reads the text as written.
        QTest::newRow("double quote") << QStringLiteral("say \"hi\" to \\them");
    }

    void searchFindsHostileTexts()
    {
        QFETCH(QString, text);
        const QString uuid = receive(1, textBody(text));
        QTRY_VERIFY_WITH_TIMEOUT(dbtest::scalar("select count(*) from sms_messages where uuid=?", {uuid}).toInt() == 1,
                                 ImRoad::Timeout);
        const int stored = dbtest::count(QStringLiteral("sms_messages"));
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QObject *field = named(QStringLiteral("messageSearch"));
        QVERIFY(field);
        field->setProperty("text", text);
        QObject *hit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hit = named(QStringLiteral("searchHit_") + uuid)), ImRoad::Timeout);
        const QString shown = pageitems::findNamed(hit, QStringLiteral("searchHitBody"))->property("text").toString();
        if (text.contains(QLatin1Char('<')))
            QVERIFY2(shown.contains(QStringLiteral("&lt;img")), qPrintable(shown));
        QCOMPARE(dbtest::count(QStringLiteral("sms_messages")), stored);
        click(hit);
        QTRY_COMPARE_WITH_TIMEOUT(tab()->property("chatAddress").toString(), Peer, ImRoad::Timeout);
        QVERIFY(rowOf(uuid));
        field->setProperty("text", QString());
    }

    // A hit in an older message, with newer pictures after it that take their height only once
    // they are loaded: the chat opens with the hit's row in view, and it stays there once the chat
    // has settled.
    void searchHitOfAnOlderMessageInView()
    {
        const QString other = QStringLiteral("3078");
        const QString picture = m_files.filePath(QStringLiteral("tall.png"));
        QImage tall(300, 400, QImage::Format_RGB32);
        tall.fill(Qt::darkCyan);
        QVERIFY(tall.save(picture, "PNG"));
        SMS_STRUCT old;
        old.from = other;
        old.to = User;
        old.type = InstanceMessage::TEXT;
        old.smsFlag = 1;
        old.uuid = QStringLiteral("older-hit");
        old.sendTime = QStringLiteral("2025-04-01 08:00:00");
        old.text = textBody(QStringLiteral("the needle is here"));
        QVERIFY(DataBase::insertRecievedMessage(old) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(facade()->getGroupidByaddress(other) > 0, ImRoad::Timeout);
        const int group = facade()->getGroupidByaddress(other);
        // Later ones: the pictures right after the hit, then texts up to the newest.
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, sms_flag, "
            "extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
            "select ?, ?, case when i <= 6 "
            "then json_object('message_file_local_addr', ?, 'message_file_download', json('true')) "
            "else json_object('message_text', 'filler ' || i) end, "
            "datetime('2025-04-01 08:00:00', '+' || i || ' minutes'), "
            "datetime('2025-04-01 08:00:00', '+' || i || ' minutes'), "
            "1, '086', 'older-' || i, 0, case when i <= 6 then 3 else 1 end, 100, ? from n",
            {other, other, picture, group}));
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QObject *field = named(QStringLiteral("messageSearch"));
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("needle"));
        QObject *hit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hit = named(QStringLiteral("searchHit_") + old.uuid)), ImRoad::Timeout);
        click(hit);
        QTRY_COMPARE_WITH_TIMEOUT(tab()->property("chatAddress").toString(), other, ImRoad::Timeout);
        auto *view = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMessages")));
        QVERIFY(view);
        const auto inView = [&] {
            auto *row = qobject_cast<QQuickItem *>(named(QStringLiteral("chatRow_") + old.uuid));
            if (!row || !row->isVisible())
                return false;
            const QRectF at = row->mapRectToItem(view, QRectF(0, 0, row->width(), row->height()));
            return at.top() >= -1 && at.bottom() <= view->height() + 1;
        };
        // Once the pictures in view have their height.
        const auto picturesShown = [&] {
            for (int i = 1; i <= 6; ++i) {
                QObject *row = named(QStringLiteral("chatRow_older-%1").arg(i));
                QObject *image = row ? pageitems::findNamed(row, QStringLiteral("chatPicture")) : nullptr;
                if (image && image->property("status").toInt() == 1)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(picturesShown(), ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(inView(), ImRoad::Timeout);
        QTest::qWait(1000);
        QVERIFY(inView());
        field->setProperty("text", QString());
    }

    // A hit in the first message of a long chat opens the chat at it, however far back it is.
    void searchHitInTheFirstMessageOfALongChat()
    {
        const QString other = QStringLiteral("3079");
        // Read already: nothing refreshes its rows, the list has only what it fetched.
        QVERIFY(storeLongChat(other, 1000, 3000, false) > 0);
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QObject *field = named(QStringLiteral("messageSearch"));
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("the first line of ") + other);
        const auto clearSearch = qScopeGuard([field] { field->setProperty("text", QString()); });
        QObject *hit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hit = named(QStringLiteral("searchHit_") + other + QStringLiteral("-1"))),
                                 ImRoad::Timeout);
        click(hit);
        QTRY_COMPARE_WITH_TIMEOUT(tab()->property("chatAddress").toString(), other, ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(rowInView(other + QStringLiteral("-1")), ImRoad::Timeout);
    }

    // Jumps between hits of a long chat whose messages share their time stamps, then the list
    // read back from the newest to the oldest: every message once, in the order they came.
    void everyMessageOnceAfterHitJumps()
    {
        const QString other = QStringLiteral("3080");
        const int count = 704;
        const int group = storeLongChat(other, count, 3, true);
        QVERIFY(group > 0);
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        for (const int hit : {300, 150, 50, 1}) {
            const QString uuid = QStringLiteral("%1-%2").arg(other).arg(hit);
            QVERIFY(QMetaObject::invokeMethod(tab(), "openChatAt", Q_ARG(QVariant, group), Q_ARG(QVariant, other),
                                              Q_ARG(QVariant, false), Q_ARG(QVariant, other), Q_ARG(QVariant, uuid)));
            QTRY_VERIFY2_WITH_TIMEOUT(rowInView(uuid), qPrintable(uuid), ImRoad::Timeout);
        }
        // Every row is refreshed as the chat marks it read; then back to the newest and down again.
        QTRY_COMPARE_WITH_TIMEOUT(
            dbtest::scalar("select count(*) from sms_messages where group_id=? and sms_flag=0", {group}).toInt(), 0,
            ImRoad::Timeout);
        auto *view = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMessages")));
        QVERIFY(view);
        QVERIFY(QMetaObject::invokeMethod(view, "positionViewAtBeginning"));
        SqlQueryModel *list = facade()->getMessageList();
        const auto allReadAndFetched = [&] {
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
            if (list->canFetchMore(QModelIndex()) || list->rowCount() < count)
                return false;
            for (int row = 0; row < list->rowCount(); ++row)
                if (list->get(row, QStringLiteral("sms_flag")).toInt() == 0)
                    return false;
            return true;
        };
        QTest::qWaitFor(allReadAndFetched, ImRoad::Timeout);
        QStringList expected;
        for (int i = count; i >= 1; --i)
            expected << QStringLiteral("%1-%2").arg(other).arg(i);
        const QStringList listed = list->getValue(QStringLiteral("uuid"));
        QCOMPARE(listed.size(), count);
        QCOMPARE(listed, expected);
    }

    // The open chat's pictures and files, listed on request.
    void chatPicturesAndFiles()
    {
        serveFiles();
        const QString picture
            = receiveFile(InstanceMessage::IMAGE, QStringLiteral("photo.png"), QStringLiteral("1 KB"));
        const QString file
            = receiveFile(InstanceMessage::MESSAGE_FILE, QStringLiteral("report.txt"), QStringLiteral("12 B"));
        openPeerChat();
        QVERIFY(rowOf(picture) && rowOf(file));
        click(named(QStringLiteral("chatAllPictures")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("searchHit_") + picture), ImRoad::Timeout);
        QVERIFY(!named(QStringLiteral("searchHit_") + file));
        click(named(QStringLiteral("chatAllFiles")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("searchHit_") + file), ImRoad::Timeout);
        QVERIFY(!named(QStringLiteral("searchHit_") + picture));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatSearch")), "clear"));
    }

    // A chat's pictures past the first batch the store hands out are reached by scrolling.
    void allPicturesOfALongChat()
    {
        const QString other = QStringLiteral("3077");
        SMS_STRUCT first;
        first.from = other;
        first.to = User;
        first.type = InstanceMessage::TEXT;
        first.smsFlag = 1;
        first.uuid = QStringLiteral("long-0");
        first.sendTime = QStringLiteral("2025-03-01 08:00:00");
        first.text = textBody(QStringLiteral("pictures follow"));
        QVERIFY(DataBase::insertRecievedMessage(first) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(facade()->getGroupidByaddress(other) > 0, ImRoad::Timeout);
        const int group = facade()->getGroupidByaddress(other);
        const int pictures = 600;
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, sms_flag, "
            "extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "select ?, ?, '{\"message_file_local_addr\":\"/nowhere/long-' || i || '.jpg\"}', "
            "datetime('2025-03-01 08:00:00', '+' || i || ' minutes'), datetime('2025-03-01 08:00:00', '+' || i || ' "
            "minutes'), "
            "1, '086', 'long-' || i, 0, 3, 100, ? from n",
            {pictures, other, other, group}));
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, group), Q_ARG(QVariant, other),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, other)));
        click(named(QStringLiteral("chatAllPictures")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("searchHit_long-1")), ImRoad::Timeout);
        auto *list = qobject_cast<QQuickItem *>(named(QStringLiteral("chatMediaHits")));
        QVERIFY(list);
        // Only the rows in view are made.
        QVERIFY(!named(QStringLiteral("searchHit_long-%1").arg(pictures)));
        const QString last = QStringLiteral("searchHit_long-%1").arg(pictures);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                return named(last) != nullptr;
            }(),
            ImRoad::Timeout);
        QCOMPARE(list->property("count").toInt(), pictures);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("chatSearch")), "clear"));
    }

    // The chat's own lists give way to the conversations again: the chosen button pressed once
    // more, or the way back.
    void chatListsGiveWayToTheConversations_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("back");
        for (const char *list : {"chatAllTexts", "chatAllPictures", "chatAllFiles"})
            for (const char *back : {"", "searchBack"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(list, *back ? back : "again")))
                    << QString::fromLatin1(list) << QString::fromLatin1(back);
    }
    void chatListsGiveWayToTheConversations()
    {
        QFETCH(QString, list);
        QFETCH(QString, back);
        receive(1, textBody(QStringLiteral("a chat with lists")));
        openPeerChat();
        auto *conversations = qobject_cast<QQuickItem *>(named(QStringLiteral("conversations")));
        QVERIFY(conversations);
        QTRY_VERIFY_WITH_TIMEOUT(conversations->isVisible(), ImRoad::Timeout);
        click(named(list));
        QTRY_VERIFY_WITH_TIMEOUT(!conversations->isVisible(), ImRoad::Timeout);
        auto *way = qobject_cast<QQuickItem *>(named(back.isEmpty() ? list : back));
        QVERIFY(way && way->isVisible());
        click(way);
        QTRY_VERIFY_WITH_TIMEOUT(conversations->isVisible(), ImRoad::Timeout);
    }

    // The chat's pictures, the user's own and one received, are listed as pictures.
    void chatPicturesListedAsPictures()
    {
        const QString other = QStringLiteral("3081");
        const QString picture = m_files.filePath(QStringLiteral("listed.png"));
        QVERIFY(QImage::fromData(pngBytes()).save(picture, "PNG"));
        const int group = firstTextFrom(other, QStringLiteral("listed-0"), QStringLiteral("2025-06-01 08:00:00"),
                                        QStringLiteral("pictures follow"), 1);
        QVERIFY(group > 0);
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, sms_flag, "
            "extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) values "
            "(?, ?, json_object('message_file_local_addr', ?), '2025-06-01 08:01:00', '2025-06-01 08:01:00', 1, '086', "
            "'listed-own', 0, 3, 100, ?), "
            "(?, ?, json_object('message_file_local_addr', ?, 'message_file_download', json('true')), "
            "'2025-06-01 08:02:00', '2025-06-01 08:02:00', 1, '086', 'listed-theirs', 0, 3, 100, ?)",
            {other, User, picture, group, other, other, picture, group}));
        QVERIFY(QMetaObject::invokeMethod(tab(), "openChat", Q_ARG(QVariant, group), Q_ARG(QVariant, other),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, other)));
        click(named(QStringLiteral("chatAllPictures")));
        const auto clearSearch
            = qScopeGuard([this] { QMetaObject::invokeMethod(named(QStringLiteral("chatSearch")), "clear"); });
        for (const char *uuid : {"listed-own", "listed-theirs"}) {
            QObject *hit = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((hit = named(QStringLiteral("searchHit_") + QLatin1String(uuid))),
                                     ImRoad::Timeout);
            auto *image = qobject_cast<QQuickItem *>(pageitems::findNamed(hit, QStringLiteral("searchHitPicture")));
            QVERIFY2(image, uuid);
            QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1 /* Image.Ready */, ImRoad::Timeout);
            QVERIFY(image->isVisible() && image->width() > 0);
            auto *name = qobject_cast<QQuickItem *>(pageitems::findNamed(hit, QStringLiteral("searchHitBody")));
            QVERIFY2(!name || !name->isVisible(), qPrintable(name->property("text").toString()));
        }
    }

    // A calendar entry shared into the chat says its time once, from start to end.
    void calendarShareSaysItsTimeOnce_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one day") << "2026-12-20 09:30"
                                 << "2026-12-20 10:00"
                                 << "2026-12-20 09:30 至 10:00";
        QTest::newRow("to the next day") << "2026-12-20 22:00"
                                         << "2026-12-21 01:00"
                                         << "2026-12-20 22:00 至 2026-12-21 01:00";
        QTest::newRow("no end") << "2026-12-20 09:30"
                                << "2026-12-20 09:30"
                                << "2026-12-20 09:30";
        QTest::newRow("times of day") << "09:30"
                                      << "10:00"
                                      << "2026-12-20 09:30 至 10:00";
    }
    void calendarShareSaysItsTimeOnce()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, shown);
        const QJsonObject entry {{"title", "Review"},   {"type_text", "work"},  {"start_time", start},
                                 {"end_time", end},     {"date", "2026-12-20"}, {"hour_minute", start.right(5)},
                                 {"describe", "room 4"}};
        const QString uuid = receive(InstanceMessage::SHAR_CALENDAR, textBody(compact(entry)));
        openPeerChat();
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QCOMPARE(textOf(row, "chatCalendarTime"), shown);
        // Nothing else on the row repeats when it starts.
        int said = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickText") && item->property("text").toString().contains(start.right(5)))
                ++said;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(qobject_cast<QQuickItem *>(row));
        QCOMPARE(said, 1);
    }

    // A peer asks to control the user's desktop: the window names the peer and asks; Escape
    // refuses, and the refusal reaches the peer.
    void remoteDesktopRequestRefusedByEscape()
    {
        QObject *window = named(QStringLiteral("remoteDesktopRequest"));
        QVERIFY(window);
        const QJsonObject request {{"cmd", "rdControl"}, {"h", 1080}, {"w", 1920}, {"lanFirst", true},
                                   {"lanOnly", false}, {"serverAddr", "127.0.0.1:1"}, {"to", m_road.jid(User)}};
        QVERIFY(peerConversation() > 0);
        openPeerChat();
        QVERIFY(m_road.peer->remoteDesktopControl(m_road.jid(Peer), m_road.jid(User), compact(request)));
        QTRY_VERIFY_WITH_TIMEOUT(window->property("opened").toBool(), ImRoad::Timeout);
        // Its row offers the answer while the request is fresh.
        const QString rowUuid = dbtest::scalar("select uuid from sms_messages where simcardID=11 order by message_id desc limit 1")
                                    .toString();
        QObject *row = rowOf(rowUuid);
        QVERIFY(row);
        QCOMPARE(row->property("kind").toString(), QStringLiteral("remoteDesktop"));
        QVERIFY(row->property("rdLive").toBool());
        QCOMPARE(named(QStringLiteral("remoteDesktopRequestText"))->property("text").toString(),
                 QCoreApplication::translate("RemoteDesktopRequest", "%1想要控制您的桌面.").arg(Peer));
        this->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(this->window()));
        QTest::keyClick(this->window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window->property("opened").toBool(), ImRoad::Timeout);
        const auto refused = [this] {
            for (const QString &event : m_road.peerEvents.eventList())
                if (event.startsWith(QLatin1String("rdControlResponse:"))
                    && OutsideJson::parse(event.mid(18).toUtf8()).object().value("accepted") == QJsonValue(false))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refused(), ImRoad::Timeout);
        // Answered in the window: the row's buttons are gone.
        QTRY_VERIFY_WITH_TIMEOUT(!row->property("rdLive").toBool(), ImRoad::Timeout);
        QVERIFY(pageitems::findNamed(row, QStringLiteral("chatRemoteEnded"))->property("visible").toBool());
    }

    // A remote-desktop row older than a minute has ended: no buttons.
    void oldRemoteDesktopRowHasEnded()
    {
        SMS_STRUCT old;
        old.from = Peer;
        old.to = User;
        old.type = InstanceMessage::REMOTE_DESKTOP;
        old.smsFlag = 0;
        const QDateTime then = QDateTime::currentDateTime().addSecs(-90);
        old.uuid = QStringLiteral("rd-old-") + then.toString(QStringLiteral("yyMMddhhmmss"));
        old.sendTime = then.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        old.text = compact({{"cmd", "rdControl"}, {"controlMe", true}});
        QVERIFY(DataBase::insertRecievedMessage(old) > 0);
        openPeerChat();
        facade()->setFilterMsgGroupID(tab()->property("chatGroup").toInt());
        // Older than the rest: the chat is taken to it, as a search hit does.
        QVariant at;
        QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(tab(), "openChatAt", Q_RETURN_ARG(QVariant, at),
                                                           Q_ARG(QVariant, tab()->property("chatGroup")), Q_ARG(QVariant, Peer),
                                                           Q_ARG(QVariant, false), Q_ARG(QVariant, Peer),
                                                           Q_ARG(QVariant, old.uuid))
                                     && at.toInt() >= 0,
                                 ImRoad::Timeout);
        QObject *row = rowOf(old.uuid);
        QVERIFY(row);
        QCOMPARE(row->property("kind").toString(), QStringLiteral("remoteDesktop"));
        QVERIFY(!row->property("rdLive").toBool());
        QCOMPARE(textOf(row, "chatRemoteEnded"), QCoreApplication::translate("ChatRow", "远程控制已结束"));
        QVERIFY(!pageitems::findNamed(row, QStringLiteral("chatRemoteAgree"))->property("visible").toBool()
                || !qobject_cast<QQuickItem *>(pageitems::findNamed(row, QStringLiteral("chatRemoteAgree")))->isVisible());
    }

    // A remote-desktop request as the last message of its conversation: the list names its kind.
    void remoteDesktopConversationPreview()
    {
        const QString from = QStringLiteral("3006");
        SMS_STRUCT request;
        request.from = from;
        request.to = User;
        request.type = InstanceMessage::REMOTE_DESKTOP;
        request.smsFlag = 0;
        const QDateTime now = QDateTime::currentDateTime();
        request.uuid = QStringLiteral("rd-preview-") + now.toString(QStringLiteral("yyMMddhhmmss"));
        request.sendTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        request.text = compact({{"cmd", "rdControl"}, {"controlMe", false}, {"h", 1080}, {"w", 1920}});
        QVERIFY(DataBase::insertRecievedMessage(request) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(previewOf(from), label("[远程桌面]"), ImRoad::Timeout);
    }

    // A conversation with a contact who is not a friend is titled by the contact's name.
    void conversationWithAContactNamed()
    {
        const QString other = QStringLiteral("3008");
        if (DataBase::execQuery("select 1 from contacts where phone1=?", {other}).isEmpty())
            QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values ('Dee Contact', ?)", {other}));
        receive(1, textBody(QStringLiteral("hi")), other);
        QObject *conversation = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((conversation = named(QStringLiteral("conversation_") + other)), ImRoad::Timeout);
        QObject *title = pageitems::findNamed(conversation, QStringLiteral("conversationTitle"));
        QVERIFY(title);
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), QStringLiteral("Dee Contact"), ImRoad::Timeout);
    }

    // A friend no contact holds is named as the friend list names him (the remark the user gave,
    // else the friend's name; a list without a name stores the number as the name), a contact who
    // is no friend as the contacts name him: in the conversation list, the chat's title, the sender
    // line of his messages and a search hit's sender line; also when the friend list names him
    // after his conversation was listed.
    void friendNamedFromTheFriendList_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<bool>("friendFirst");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("contact");
        QTest::newRow("friend's name") << "30061" << "Quinn Friend" << "" << true << "Quinn Friend" << false;
        QTest::newRow("remark, no name") << "30062" << "30062" << "Rae <b>" << true << "Rae <b>" << false;
        QTest::newRow("remark over the name") << "30063" << "Sam Full" << "Sammy" << true << "Sammy" << false;
        QTest::newRow("named after the chat") << "30064" << "Tess Late" << "" << false << "Tess Late" << false;
        QTest::newRow("contact, no friend") << "30065" << "Pat Peer" << "" << true << "Pat Peer" << true;
    }
    void friendNamedFromTheFriendList()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, remark);
        QFETCH(bool, friendFirst);
        QFETCH(QString, shown);
        QFETCH(bool, contact);
        const auto befriend = [&] {
            if (contact) {
                // Stored by its number alone, as the contact editor stores a phone contact.
                if (DataBase::execQuery("select 1 from contacts where phone1=?", {number}).isEmpty())
                    QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values (?, ?)", {name, number}));
                return;
            }
            FRIEND_STRUCT friendRow;
            friendRow.id = friendRow.account = number;
            friendRow.name = name;
            friendRow.remark = remark;
            friendRow.accepted = 1;
            friendRow.status = 1;
            QVERIFY(DataBase::insertFriend(friendRow));
            // As the adapter's news of a changed friend list does.
            facade()->reloadFriendList();
        };
        if (friendFirst)
            befriend();
        const QString words = QStringLiteral("words of ") + number;
        const QString uuid = receive(1, textBody(words), number);
        const auto listedAs = [&] {
            QObject *conversation = named(QStringLiteral("conversation_") + number);
            return conversation ? textOf(conversation, "conversationTitle") : QStringLiteral("<no row>");
        };
        if (!friendFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(listedAs(), number, ImRoad::Timeout);
            befriend();
        }
        QTRY_COMPARE_WITH_TIMEOUT(listedAs(), shown, ImRoad::Timeout);

        click(named(QStringLiteral("conversation_") + number));
        QTRY_COMPARE_WITH_TIMEOUT(tab()->property("chatAddress").toString(), number, ImRoad::Timeout);
        QCOMPARE(tab()->property("chatTitle").toString(), shown);
        QObject *row = rowOf(uuid);
        QVERIFY(row);
        QCOMPARE(textOf(row, "chatSender").section(QStringLiteral("  "), 0, 0), shown);

        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        QObject *field = named(QStringLiteral("messageSearch"));
        QVERIFY(field);
        field->setProperty("text", words);
        const auto clearSearch = qScopeGuard([field] { field->setProperty("text", QString()); });
        QObject *hit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hit = named(QStringLiteral("searchHit_") + uuid)), ImRoad::Timeout);
        QCOMPARE(textOf(hit, "searchHitSender").section(QStringLiteral("  "), 0, 0), shown);
    }

    // One text to a friend picked from the list, two numbers and a room: four messages go out,
    // the friend first, then the numbers (the friend typed again goes once).
    void sendToSeveral()
    {
        recordRoom(QStringLiteral("r72"), {User, Peer});
        FRIEND_STRUCT friendRow;
        friendRow.id = friendRow.account = QStringLiteral("30050");
        friendRow.name = QStringLiteral("<b>Di</b>");
        friendRow.accepted = 1;
        friendRow.status = 1;
        QVERIFY(DataBase::insertFriend(friendRow));
        const QString text = QStringLiteral("to all of you");
        click(named(QStringLiteral("sendToSeveralButton")));
        QObject *popup = named(QStringLiteral("sendToSeveral"));
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), ImRoad::Timeout);
        named(QStringLiteral("severalText"))->setProperty("text", text);
        named(QStringLiteral("severalNumbers"))->setProperty("text", QStringLiteral("%1, 3003 30050").arg(Peer));
        QObject *friendItem = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((friendItem = named(QStringLiteral("severalFriend_30050"))), ImRoad::Timeout);
        QCOMPARE(friendItem->property("shownName").toString(), friendRow.name);
        QVERIFY(QMetaObject::invokeMethod(friendItem, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(friendItem, "toggled"));
        QObject *room = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((room = named(QStringLiteral("severalRoom_r72"))), ImRoad::Timeout);
        QVERIFY(QMetaObject::invokeMethod(room, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(room, "toggled"));
        click(named(QStringLiteral("severalSend")));
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("opened").toBool(), ImRoad::Timeout);
        // Stored in the order sent; the peer and the room's service publication have it.
        const QStringList expected {QStringLiteral("30050"), Peer, QStringLiteral("3003"), QStringLiteral("r72")};
        const auto addressed = [&] {
            QStringList to;
            for (const QSqlRecord &row : DataBase::execQuery(
                     "select sms_address from sms_messages where sms_text like ? order by message_id", {"%" + text + "%"}))
                to << row.value(0).toString();
            return to;
        };
        QTRY_COMPARE_WITH_TIMEOUT(addressed(), expected, ImRoad::Timeout);
        const auto atPeer = [&] {
            for (const Received &m : m_road.peerMessages(InstanceMessage::TEXT))
                if (m.body.contains(text))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(atPeer(), ImRoad::Timeout);
    }

    // The notices, the welcome notice stored at the first registration and a notice to everybody
    // from the service, land in the notice conversation, whose line in the list reads the notice's
    // words. Opening it shows the server's page (the main page's test, which hosts web views).
    void noticeCentre_data()
    {
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<QString>("words");
        QTest::newRow("welcome") << true << SoftPhoneManager::instance()->getAppName();
        QTest::newRow("to everybody") << false << QStringLiteral("Maintenance <b>tonight</b>");
    }

    void noticeCentre()
    {
        QFETCH(bool, welcome);
        QFETCH(QString, words);
        const QString notices = facade()->getNoticeNumber();
        if (welcome)
            QVERIFY(facade()->initNotice());
        else
            m_road.capture->publishRaw(
                QStringLiteral("m/ntc/"),
                ImCapture::envelope(m_road.jid(Peer), textBody(words), 9999, 1, InstanceMessage::NOTICE_ALL,
                                    QStringLiteral("notice-all-%1").arg(++m_sent), notices,
                                    QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
        const auto stored = [&] {
            return dbtest::scalar("select uuid from sms_messages where sms_address=? and sms_text like ? "
                                  "order by message_id desc limit 1",
                                  {notices, "%" + words + "%"})
                .toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stored().isEmpty(), ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("conversation_") + notices), ImRoad::Timeout);
        QTRY_VERIFY2_WITH_TIMEOUT(previewOf(notices).contains(words), qPrintable(previewOf(notices)), ImRoad::Timeout);
    }

    void noWarnings()
    {
        QVERIFY2(m_page.warnings.isEmpty(), qPrintable(m_page.warningTexts().join(QLatin1Char('\n'))));
    }
};

FD_DATABASE_TEST_MAIN(TestChatPages)
#include "tst_chatpages.moc"
