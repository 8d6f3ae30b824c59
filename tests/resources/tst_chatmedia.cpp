// The chat's voice and remote-desktop pages as a user meets them: the message tab in an engine set
// up by the boundary's own rows, recording from a private sound server's silent source and sending
// over the real IM road to a WebDAV drive, and the stand-in projector and viewer modules beside the
// test answering the remote-desktop requests a peer sends.
#include "ApacheWebDav.h"
#include "ImRoad.h"
#include "LogCapture.h"
#include "MessageTabPage.h"
#include "PulseAudioServer.h"
#include "TestModules.h"

#include "customized_version/customizedversion.h"
#include "pluginmanager/pluginmanager.h"
#include "softphonemanager/filemanager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSqlRecord>
#include <QtTest>

namespace {

// The two ends of the IM road: the page under test acts as User, the road's second client as Peer.
// Full addresses come from m_road.jid(), which the filters below expect to start with the account
// and an at sign.
const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("2002");

// One line of JSON, used both as a message body and as the text of a failed check.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// getUserPath fills the string passed to it. The result serves both as the folder to count files
// in and as the prefix a stored recording's path must have.
QString audioFolder()
{
    QString folder;
    FileManager::getInstance()->getUserPath(folder, QStringLiteral("smsFile/audio/"));
    return folder;
}

// Counts plain files only; a folder that does not exist yet lists as empty and gives 0, so a count
// may be taken before the first recording.
int recordingsOnDisk()
{
    return QDir(audioFolder()).entryList(QDir::Files).size();
}

} // namespace

// Runs the chat page against one set of servers shared by all the tests, so rows, files and module
// commands pile up from test to test. Tests therefore take a count first and compare the growth.
// Qt Test runs the slots in the order they are declared, and that order matters: the first voice
// test expects exactly one voice message to Peer, and the test that stops the sound server comes
// after those that record.
class TestChatMedia : public QObject
{
    Q_OBJECT

    PulseAudioServer m_sound;
    ImRoad m_road {User, Peer, QStringLiteral("d")};
    ApacheWebDav m_dav;
    // Declared last, so destroyed first: the page never outlives the road and the servers it talks
    // to.
    MessageTabPage m_page;

    QQuickWindow *window() const { return m_page.window(); }
    QObject *tab() const { return m_page.tab(); }
    InstanceMessage *facade() const { return m_page.facade(); }
    QObject *named(const QString &name) const { return m_page.named(name); }
    // A missing item gives a text with its name, such as "<no chatVoiceBar>", so a failed
    // comparison tells which item was not found instead of crashing.
    QString textOf(const QString &name) const
    {
        QObject *item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    // Fires the button's clicked signal directly, with no mouse event, so position and focus play
    // no part. The handlers have run when it returns, which is why callers may check a state right
    // after it. A failed QVERIFY leaves only this function; the calling test is marked as failed
    // but runs on.
    static void click(QObject *button) { QVERIFY(button && QMetaObject::invokeMethod(button, "clicked")); }

    // The chat with the peer on screen; the peer's greeting makes the conversation.
    void openPeerChat()
    {
        // An id of 0 or less means there is no conversation yet. Only then is the greeting
        // published, so a later test finds the chat as the earlier ones left it and gets no second
        // greeting.
        if (facade()->getGroupidByaddress(Peer) <= 0)
            m_road.capture->publishRaw(
                QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
                ImCapture::envelope(m_road.jid(Peer), compact({{"message_text", "hello"}}), 9999, 1,
                                    InstanceMessage::TEXT, QStringLiteral("chatmedia-hello"), m_road.jid(User),
                                    QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
        // The assignment sits inside the retried condition, so group holds the id of the last try
        // once the wait succeeds.
        int group = -1;
        QTRY_VERIFY_WITH_TIMEOUT((group = facade()->getGroupidByaddress(Peer)) > 0, ImRoad::Timeout);
        // A chat already on screen is not opened again, which keeps the state of its input and its
        // rows.
        if (tab()->property("chatGroup").toInt() != group)
            pageitems::call(tab(), "openChat", group, Peer, false, Peer);
    }

    // The user's voice messages the IM service was given, to one account or any.
    QList<Publication> voiceSent(const QString &to = QString()) const
    {
        // The at sign is part of each comparison, so that an account matches only as a whole:
        // "30061@" does not match an address starting with "300610@". An empty account lets every
        // receiver through.
        QList<Publication> found;
        for (const Publication &p : m_road.capture->seen())
            if (p.envelope && p.bodyType == InstanceMessage::AUDIO && p.from.startsWith(User + QLatin1Char('@'))
                && (to.isEmpty() || p.to.startsWith(to + QLatin1Char('@'))))
                found << p;
        return found;
    }

    // Counts over all conversations, so it means something only against an earlier count: a
    // broadcast to two friends raises it by 2.
    int voiceRows() const { return dbtest::scalar("select count(*) from sms_messages where simcardID=2").toInt(); }

    // The voice component of the chat input or of the broadcast page.
    QObject *recorderOf(const QString &pageName) const
    {
        // The component is known by having both properties, not by a name; an item without one of
        // them returns an invalid QVariant. The search goes through all levels below the page,
        // which must be loaded.
        for (QObject *child : named(pageName)->findChildren<QObject *>())
            if (child->property("phase").isValid() && child->property("maxSeconds").isValid())
                return child;
        return nullptr;
    }

    // A peer's request to control the user's desktop, as the peer's library sends it.
    void peerAsksForControl()
    {
        const QJsonObject request {{"cmd", "rdControl"},    {"h", 1080},        {"w", 1920},
                                   {"lanFirst", true},      {"lanOnly", false}, {"serverAddr", "127.0.0.1:1"},
                                   {"to", m_road.jid(User)}};
        // The request travels over the broker, so the caller still has to wait for the request
        // window to open.
        QVERIFY(m_road.peer->remoteDesktopControl(m_road.jid(Peer), m_road.jid(User), compact(request)));
    }

    // One and the same window serves both sides of a session; its controlMe property tells whether
    // this user's desktop is the one being controlled.
    QObject *statusWindow() const { return named(QStringLiteral("remoteDesktopStatus")); }

private slots:
    void initTestCase()
    {
        // Installed before any server starts and removed last in cleanupTestCase, so the capture
        // spans the whole run.
        logcapture::install();
        QVERIFY(m_sound.start());
        // The server has to be running before this process is pointed at it, and both come before
        // the page is loaded.
        m_sound.useInThisProcess();
        QVERIFY(m_road.startInTest());
        QVERIFY(m_dav.start());
        // Needs the drive running. The voice test later looks for this server's port in the
        // address sent to the peer.
        MessageTabPage::uploadTo(m_dav);
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RemoteDesktop")));
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("RdRender")));
        CustomizedVersion::instance()->setRemoteDesktopDialogType(0);
        QString error;
        // The page comes last, when sound, road, drive and modules are all in place for it.
        QVERIFY2(m_page.load(&error), qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    // Taken down from the page outwards: the chat is closed while its tab still exists, then the
    // page goes, then the upload worker and the road it used.
    void cleanupTestCase()
    {
        QVERIFY(QMetaObject::invokeMethod(tab(), "closeChat"));
        m_page.unload();
        imtest::im()->stopUploadWorker();
        m_road.stop();
        logcapture::uninstall();
    }

    // The record bar: seconds count up, send stops the recording and the file goes to the peer as
    // a voice message; the stored row is the file written, not empty.
    void voiceReachesThePeer()
    {
        openPeerChat();
        QObject *voice = recorderOf(QStringLiteral("chatInputPane"));
        QVERIFY(voice);
        const int rows = voiceRows();
        click(named(QStringLiteral("chatVoice")));
        // Compared without waiting: the click has to have started the recording by the time it
        // returns.
        QCOMPARE(voice->property("phase").toString(), QStringLiteral("recording"));
        QVERIFY(named(QStringLiteral("chatVoiceBar"))->property("visible").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(voice->property("seconds").toInt() >= 2, 20000);
        // Both values are read without running the event loop in between, so the counter cannot
        // tick between them.
        QVERIFY2(textOf(QStringLiteral("chatVoiceSeconds")).contains(voice->property("seconds").toString()),
                 qPrintable(textOf(QStringLiteral("chatVoiceSeconds"))));
        QVERIFY(named(QStringLiteral("chatVoiceProgress"))->property("value").toDouble() > 0);
        click(named(QStringLiteral("chatVoiceSend")));

        // The wait follows the message's way: first the stored row, then its arrival at the peer,
        // then the capture's view of it.
        QTRY_COMPARE_WITH_TIMEOUT(voiceRows(), rows + 1, ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!m_road.peerMessages(InstanceMessage::AUDIO).isEmpty(), ImRoad::Timeout);
        // The capture is a client of its own on the broker: it may see the message after the peer.
        QTRY_COMPARE_WITH_TIMEOUT(voiceSent(Peer).size(), 1, ImRoad::Timeout);
        const QJsonObject sent = voiceSent(Peer).first().bodyObject();
        // The port ties the address in the message to the test's own drive, so the file was sent
        // there and not to some other configured server.
        QVERIFY2(sent.value("message_file_remote_addr")
                     .toString()
                     .contains(QStringLiteral("127.0.0.1:%1").arg(m_dav.port())),
                 qPrintable(compact(sent)));
        // The highest message_id is the row just added, since the count above grew by exactly one.
        const QString stored
            = dbtest::scalar("select sms_text from sms_messages where simcardID=2 order by message_id desc limit 1")
                  .toString();
        // A text that is not JSON gives an empty path here, and the next check then fails showing
        // the stored text.
        const QString local = OutsideJson::parse(stored.toUtf8()).object().value("message_file_local_addr").toString();
        QVERIFY2(local.startsWith(audioFolder()), qPrintable(stored));
        QVERIFY2(QFileInfo(local).size() > 0, qPrintable(local));
        QCOMPARE(voice->property("phase").toString(), QStringLiteral("idle"));
        QVERIFY(!named(QStringLiteral("chatVoiceBar"))->property("visible").toBool());
        QVERIFY(textOf(QStringLiteral("chatInputProblem")).isEmpty());
    }

    // Cancel, by its button or by Escape, sends nothing; the recording stays on disk.
    void cancelledVoiceSendsNothing_data()
    {
        // Both rows go through the same body on the same page, each with a recording of its own,
        // so each adds one file.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("cancel button") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelledVoiceSendsNothing()
    {
        QFETCH(bool, byKey);
        openPeerChat();
        QObject *voice = recorderOf(QStringLiteral("chatInputPane"));
        const int rows = voiceRows();
        const int published = voiceSent().size();
        const int files = recordingsOnDisk();
        click(named(QStringLiteral("chatVoice")));
        QTRY_VERIFY_WITH_TIMEOUT(voice->property("seconds").toInt() >= 1, 20000);
        if (byKey) {
            // Keys go to the focused item of an active window, so the window must be active before
            // Escape is sent.
            window()->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window()));
            QTest::keyClick(window(), Qt::Key_Escape);
        } else {
            click(named(QStringLiteral("chatVoiceCancel")));
        }
        QCOMPARE(voice->property("phase").toString(), QStringLiteral("idle"));
        QTRY_COMPARE_WITH_TIMEOUT(recordingsOnDisk(), files + 1, 20000);
        // Something that must not happen cannot be waited for. The pause gives an unwanted send
        // 1.5 seconds to show up before the counts are compared.
        QTest::qWait(1500);
        QCOMPARE(voiceRows(), rows);
        QCOMPARE(voiceSent().size(), published);
    }

    // Voice broadcast: friends picked, the talk button held records, its release sends the
    // recording to each friend; with nobody picked, holding it records nothing and says why.
    void broadcastToPickedFriends()
    {
        // Three friends are offered but only two get picked below; 30062 stays out to show that
        // the unpicked are passed over.
        for (const QString &account : {QStringLiteral("30061"), QStringLiteral("30062"), QStringLiteral("30063")}) {
            FRIEND_STRUCT row;
            row.id = row.account = account;
            row.name = QStringLiteral("friend ") + account;
            row.accepted = 1;
            row.status = 1;
            QVERIFY(DataBase::insertFriend(row));
        }
        click(named(QStringLiteral("broadcastButton")));
        QObject *page = named(QStringLiteral("broadcastPage"));
        QTRY_VERIFY_WITH_TIMEOUT(page->property("opened").toBool(), ImRoad::Timeout);
        auto *talk = qobject_cast<QQuickItem *>(named(QStringLiteral("broadcastTalk")));
        QVERIFY(talk);
        QObject *voice = recorderOf(QStringLiteral("broadcastPage"));
        QVERIFY(voice);
        // Scene coordinates are those of the window, as QTest::mousePress expects. Real mouse
        // events are used here because press and release do different things on this button.
        const QPoint centre = talk->mapToScene(QPointF(talk->width() / 2, talk->height() / 2)).toPoint();

        // Nobody is picked yet. The checks are made while the button is still down, and the
        // release afterwards leaves it ready for the real attempt.
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(voice->property("phase").toString(), QStringLiteral("idle"));
        QVERIFY(!textOf(QStringLiteral("broadcastProblem")).isEmpty());
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, centre);

        for (const char *account : {"30061", "30063"}) {
            QObject *pick = nullptr;
            // The friend's item may appear only after the list has loaded, so it is looked up anew
            // on each try.
            QTRY_VERIFY_WITH_TIMEOUT((pick = named(QStringLiteral("broadcastFriend_") + QLatin1String(account))),
                                     ImRoad::Timeout);
            // In Qt Quick Controls toggle() changes the state but does not emit toggled, which is
            // kept for the user's own action; the page is told by the second call.
            QVERIFY(QMetaObject::invokeMethod(pick, "toggle"));
            QVERIFY(QMetaObject::invokeMethod(pick, "toggled"));
        }
        const int rows = voiceRows();
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(voice->property("phase").toString(), QStringLiteral("recording"));
        QTRY_VERIFY_WITH_TIMEOUT(voice->property("seconds").toInt() >= 2, 20000);
        // Letting go both ends the recording and sends it; there is no separate send step.
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, centre);

        // One row for each picked friend: 2 more than before the press.
        QTRY_COMPARE_WITH_TIMEOUT(voiceRows(), rows + 2, ImRoad::Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(voiceSent(QStringLiteral("30061")).size() == 1
                                     && voiceSent(QStringLiteral("30063")).size() == 1,
                                 ImRoad::Timeout);
        // Checked once the two wanted messages have been seen.
        QVERIFY(voiceSent(QStringLiteral("30062")).isEmpty());
        // One recording, sent to each.
        QStringList files;
        for (const QSqlRecord &row : DataBase::execQuery(
                 "select sms_text from sms_messages where simcardID=2 and sms_address in ('30061', '30063')"))
            files << OutsideJson::parse(row.value(0).toString().toUtf8())
                         .object()
                         .value("message_file_local_addr")
                         .toString();
        QCOMPARE(files.size(), 2);
        // Both rows must name the same file: the talk was recorded once and not copied for each
        // receiver.
        QVERIFY2(files.first() == files.last() && QFileInfo(files.first()).size() > 0, qPrintable(files.join(", ")));
        QVERIFY(textOf(QStringLiteral("broadcastReport")).contains(QLatin1Char('2')));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("opened").toBool(), ImRoad::Timeout);
    }

    // A peer asks to control the desktop; the user accepts by keys in the request window: the
    // projector starts, the peer gets its connection information, and one status window shows
    // the session in words until stop ends it.
    void remoteDesktopAcceptedByKey()
    {
        openPeerChat();
        QObject *request = named(QStringLiteral("remoteDesktopRequest"));
        QVERIFY(request);
        // Taken before the request is sent, so that only a start caused by this acceptance is
        // counted.
        const int projectors = testmodules::commands("RemoteDesktop", "startPojector").size();
        peerAsksForControl();
        QTRY_VERIFY_WITH_TIMEOUT(request->property("opened").toBool(), ImRoad::Timeout);
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // "Refuse" has the focus; the user moves back to "agree" and confirms.
        QTest::keyClick(window(), Qt::Key_Backtab);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!request->property("opened").toBool(), ImRoad::Timeout);

        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands("RemoteDesktop", "startPojector").size(), projectors + 1,
                                  ImRoad::Timeout);
        // Goes through what the peer received. The prefix "rdControlResponse:" is 18 characters
        // long, so mid(18) leaves the bare JSON. An empty string means no accepting answer has
        // come yet, and the caller's wait tries again.
        const auto accepted = [this] {
            for (const QString &event : m_road.peerEvents.eventList())
                if (event.startsWith(QLatin1String("rdControlResponse:"))) {
                    const QJsonObject answer = OutsideJson::parse(event.mid(18).toUtf8()).object();
                    if (answer.value("accepted") == QJsonValue(true))
                        return answer.value("conn_info").toObject().value("username").toString();
                }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(accepted(), QStringLiteral("rd-user"), ImRoad::Timeout);

        QObject *status = statusWindow();
        QVERIFY(status);
        QTRY_VERIFY_WITH_TIMEOUT(status->property("visible").toBool(), ImRoad::Timeout);
        QVERIFY(status->property("controlMe").toBool());
        // The expected text goes through the same translation as the page's, so the check holds in
        // whatever language is loaded.
        QCOMPARE(textOf(QStringLiteral("remoteDesktopSession")),
                 QCoreApplication::translate("RemoteDesktopStatus", "%1 正在控制你的桌面").arg(Peer));

        // The modules' reports in words, the peer's display name as plain text.
        const QString shownName = QStringLiteral("<img src=http://127.0.0.1:1/x>");
        // The reports are sent in the order a session goes through them; only the wording of the
        // last one is compared, as each replaces the one before.
        for (const char *state : {"clientRequest", "clientAuthed", "clientConnect"}) {
            const QJsonObject report {
                {"cmd", "status"}, {"status", state}, {"data", QJsonObject {{"user_display_name", shownName}}}};
            QVERIFY(PluginManager::instance()->commandMod(
                QStringLiteral("RdRender"),
                {{"command", "RdRender"}, {"data", QJsonObject {{"cmd", "testReport"}, {"report", report}}}}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("remoteDesktopState")),
                                  QCoreApplication::translate("RemoteDesktopStatus", "已连接"), ImRoad::Timeout);
        QVERIFY(textOf(QStringLiteral("remoteDesktopPeerShown")).contains(shownName));
        QCOMPARE(named(QStringLiteral("remoteDesktopPeerShown"))->property("textFormat").toInt(), int(Qt::PlainText));

        // A second notice while the window is open changes nothing.
        emit facade()->remoteMessage(
            QStringLiteral("ShowWindow"),
            QString::fromUtf8(
                QJsonDocument(QJsonObject {{"from", m_road.jid(QStringLiteral("3009"))}, {"controlMe", false}})
                    .toJson()));
        // The notice named another account and the opposite role, so if it had been taken over,
        // from or controlMe would now differ.
        QTest::qWait(200);
        QCOMPARE(status->property("from").toString(), m_road.jid(Peer));
        QVERIFY(status->property("controlMe").toBool());
        QCOMPARE(textOf(QStringLiteral("remoteDesktopState")),
                 QCoreApplication::translate("RemoteDesktopStatus", "已连接"));

        // Stop on the controlled side stops the projector, not the viewer.
        const int stops = testmodules::commands("RemoteDesktop", "stopPojector").size();
        const int renders = testmodules::commands("RdRender", "stopConnect").size();
        click(named(QStringLiteral("remoteDesktopStop")));
        QTRY_VERIFY_WITH_TIMEOUT(!status->property("visible").toBool(), ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands("RemoteDesktop", "stopPojector").size(), stops + 1,
                                  ImRoad::Timeout);
        QTest::qWait(200);
        // Unchanged after a short pause: with controlMe set, stop must leave the viewer module
        // alone.
        QCOMPARE(testmodules::commands("RdRender", "stopConnect").size(), renders);
    }

    // The viewing side's window: closing it ends the viewing; a notice that is not JSON opens none.
    void viewerStatusWindowClosedStopsViewing()
    {
        QObject *status = statusWindow();
        // Text that does not parse has to be dropped; the window, hidden since the last session
        // ended, stays hidden.
        emit facade()->remoteMessage(QStringLiteral("ShowWindow"), QStringLiteral("{not json"));
        QTest::qWait(200);
        QVERIFY(!status->property("visible").toBool());

        const int renders = testmodules::commands("RdRender", "stopConnect").size();
        emit facade()->remoteMessage(
            QStringLiteral("ShowWindow"),
            QString::fromUtf8(QJsonDocument(QJsonObject {{"from", m_road.jid(Peer)}, {"controlMe", false}}).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(status->property("visible").toBool(), ImRoad::Timeout);
        QCOMPARE(textOf(QStringLiteral("remoteDesktopSession")),
                 QCoreApplication::translate("RemoteDesktopStatus", "你正在控制 %1 的桌面").arg(Peer));
        // Closes the window itself and not through the stop button; the viewer must be told to
        // stop just the same.
        QVERIFY(QMetaObject::invokeMethod(status, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!status->property("visible").toBool(), ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands("RdRender", "stopConnect").size(), renders + 1,
                                  ImRoad::Timeout);
    }

    // The user asks the peer for control from the chat: the peer's answer is said in words; a
    // refusal ends the request's row, an accept starts the viewer and shows the session.
    void answerToOwnRequestShown_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }

    void answerToOwnRequestShown()
    {
        QFETCH(bool, accepted);
        openPeerChat();
        // A row knows its time to the second: this request comes after the last answer's second.
        QTest::qWait(1100);
        const int asked = m_road.peerEvents.eventCount("rdControlRequest:");
        const int viewers = testmodules::commands("RdRender", "startConnect").size();
        click(named(QStringLiteral("chatAskControl")));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount("rdControlRequest:"), asked + 1, ImRoad::Timeout);
        // The newest request row sent by this user. Its uuid is part of the row's object name,
        // which is how the row is found on screen.
        const QString rowUuid = dbtest::scalar("select uuid from sms_messages where simcardID=11 and real_address=? "
                                               "order by message_id desc limit 1",
                                               {User})
                                    .toString();
        QObject *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = named(QStringLiteral("chatRow_") + rowUuid)), ImRoad::Timeout);
        QVERIFY(row->property("rdLive").toBool());

        // Only the accepting answer carries connection data; a refusal has nothing to start a
        // viewer with.
        m_road.peer->remoteDesktopControlReply(
            QString(), m_road.jid(User),
            accepted ? R"({"accepted":true,"conn_info":{"username":"pu","password":"pw","lanFirst":true}})"
                     : R"({"accepted":false})");
        QObject *note = named(QStringLiteral("remoteDesktopAnswerNote"));
        QTRY_VERIFY_WITH_TIMEOUT(note->property("opened").toBool(), ImRoad::Timeout);
        const char *said = accepted ? "%1同意了您的桌面控制请求." : "%1拒绝了您的桌面控制请求.";
        QCOMPARE(textOf(QStringLiteral("remoteDesktopAnswer")),
                 QCoreApplication::translate("MessageTab", said).arg(Peer));
        // A refusal must turn the row from live to ended. After an accept the row was live already
        // and has to stay so; the note seen open above shows that the answer has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(row->property("rdLive").toBool(), accepted, ImRoad::Timeout);
        QObject *status = statusWindow();
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands("RdRender", "startConnect").size(), viewers + 1,
                                      ImRoad::Timeout);
            QTRY_VERIFY_WITH_TIMEOUT(status->property("visible").toBool(), ImRoad::Timeout);
            QCOMPARE(textOf(QStringLiteral("remoteDesktopSession")),
                     QCoreApplication::translate("RemoteDesktopStatus", "你正在控制 %1 的桌面").arg(Peer));
            // Ends the session so that the window is hidden again.
            click(named(QStringLiteral("remoteDesktopStop")));
            QTRY_VERIFY_WITH_TIMEOUT(!status->property("visible").toBool(), ImRoad::Timeout);
        } else {
            QTest::qWait(200);
            QVERIFY(!status->property("visible").toBool());
            QCOMPARE(testmodules::commands("RdRender", "startConnect").size(), viewers);
        }
        // Closed for the next data row, whose wait for an open note would otherwise be met by this
        // one.
        QVERIFY(QMetaObject::invokeMethod(note, "close"));
    }

    // Last, as it stops the sound server: the microphone lost while recording leaves nothing to
    // send, and the bar says what failed.
    void deadSourceSendsNothing()
    {
        openPeerChat();
        QObject *voice = recorderOf(QStringLiteral("chatInputPane"));
        const int rows = voiceRows();
        const int published = voiceSent().size();
        click(named(QStringLiteral("chatVoice")));
        QTRY_VERIFY_WITH_TIMEOUT(voice->property("seconds").toInt() >= 1, 20000);
        m_sound.stop();
        // The counter has to go on after the source is lost, so that send is pressed on a
        // recording that looks alive.
        QTRY_VERIFY_WITH_TIMEOUT(voice->property("seconds").toInt() >= 2, 20000);
        click(named(QStringLiteral("chatVoiceSend")));
        // Waited for, unlike after a cancel: ending a recording whose server is gone may take a
        // while.
        QTRY_COMPARE_WITH_TIMEOUT(voice->property("phase").toString(), QStringLiteral("idle"), 20000);
        const QString said = textOf(QStringLiteral("chatInputProblem"));
        // Filling the placeholder with an empty string leaves the fixed beginning of the message;
        // the reason that follows it is free to vary.
        QVERIFY2(said.startsWith(QCoreApplication::translate("VoiceRecording", "录音出错，未发送：%1").arg(QString())),
                 qPrintable(said));
        QTest::qWait(1500);
        QCOMPARE(voiceRows(), rows);
        QCOMPARE(voiceSent().size(), published);
    }

    // Declared last, so it judges the warnings gathered from loading the page through every test
    // before it, the lost microphone included. On failure the texts are printed one to a line.
    void noWarnings()
    {
        QVERIFY2(m_page.warnings.isEmpty(), qPrintable(m_page.warningTexts().join(QLatin1Char('\n'))));
    }
};

FD_DATABASE_TEST_MAIN(TestChatMedia)
#include "tst_chatmedia.moc"
