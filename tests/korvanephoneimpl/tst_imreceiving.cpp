// What the IM adapter makes of what arrives, end to end: a peer's IM library and the service's
// system account (played by a capture client) publish on a real broker; the adapter, signed in
// there, stores and announces.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "MosquittoBroker.h"
#include "QueuedSignalSpy.h"
#include "RecordingOSProduct.h"

#include "contact/contactmanager.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "libchatwire/message_lib.h"
#include "libchatwire/systemaccount.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUuid>

#include <memory>

using namespace dbtest;

namespace {

constexpr int Timeout = 60000;
const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("2002");
const QString Domain = QStringLiteral("d");
const QString UserInfoPath = QStringLiteral("/mobile/getPhoneUserInfo.do");

using imtest::im;

QString systemJid()
{
    return QString::fromStdString(chatwire::SystemAccount::jid());
}

QString jid(const QString &account)
{
    return account + QLatin1Char('@') + Domain;
}

QString textBody(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"message_text", text}}).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString syncPoint()
{
    QFile file(AbstractImSDK::syncUuidFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QVariant messageColumn(const QString &uuid, const char *name)
{
    return scalar(QStringLiteral("select %1 from sms_messages where uuid=?").arg(QLatin1String(name)), {uuid});
}

} // namespace

class TestImReceiving : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_http;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
    // The lists the pages show, following what the adapter stores.
    std::unique_ptr<InstanceMessage> m_facade;

    // The system account's publication to the user on the topic's tail.
    void fromSystem(const QString &topic, const QJsonObject &body)
    {
        m_capture->publishAs(systemJid(), topic.arg(jid(User)), compact(body));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(RecordingOSProduct::install());
        signIn(User);
        m_facade.reset(new InstanceMessage);
        m_facade->initThis();
        m_http.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("s1"));
        m_http.setRoute("GET", UserInfoPath, FakeHttpServer::Reply::json("{\"user\":{\"m_security_level\":\"3\"}}"));
        QVERIFY(m_http.start());
        SoftPhoneManager::instance()->setDefaultAddress(m_http.url(QStringLiteral("/")).toString());

        QVERIFY(startBrokerWithCapture(m_broker, m_capture, "capture", Timeout));

        QFile::remove(AbstractImSDK::syncUuidFile());
        im()->start();
        emit im()->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), User, QStringLiteral("pw"), Domain,
                                      User);
        QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
        // The first connect asks for the newest history page.
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->bodiesWith("pull_type").isEmpty(), Timeout);

        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "peer-device", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), Peer, QStringLiteral("pw"), 9999,
                                   Domain, Peer);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount.load() > 0, Timeout);
    }

    void cleanupTestCase()
    {
        m_peer.reset();
        m_facade.reset();
        emit im()->unRegisterToImServer();
        QVERIFY(KorvaneImSDK::waitForUnregistrations(Timeout));
        m_capture.reset();
        m_broker.reset();
    }

    // A peer's text as senders write it (apostrophes doubled) is stored as written, under the bare
    // accounts; the sync point moves to it. A chat opened before the conversation existed shows it.
    void peerText()
    {
        m_facade->setFilterMsgGroupID(-2);
        // Emitted on the library's own thread.
        QueuedSignalSpy announced(im(), &AbstractImSDK::newImMessageRecieved);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(m_peer->sendTextMessageTo(QString(), User, 9999, textBody("it''s"), MESSAGE_BODY_TEXT, false, uuid,
                                          QStringLiteral("2026-06-01 09:00:00")));
        QTRY_COMPARE_WITH_TIMEOUT(messageColumn(uuid, "sms_text").toString(), textBody("it's"), Timeout);
        QCOMPARE(messageColumn(uuid, "sms_address").toString(), Peer);
        QCOMPARE(messageColumn(uuid, "real_address").toString(), Peer);
        QCOMPARE(messageColumn(uuid, "grouptalk").toInt(), 0);
        QCOMPARE(messageColumn(uuid, "sms_flag").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), uuid, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, Timeout);
        QCOMPARE(announced.at(0).at(0).toString(), Peer);

        QTRY_COMPARE_WITH_TIMEOUT(m_facade->getMessageList()->get(0, "uuid").toString(), uuid, Timeout);
        QCOMPARE(m_facade->getFilterMsgGroupID(),
                 DataBase::getGroupIdByMsgID(messageColumn(uuid, "message_id").toInt()));
        QTRY_VERIFY_WITH_TIMEOUT(m_facade->getGourpList()->getIndexByField("sms_address", Peer) >= 0, Timeout);
    }

    // A chat opened before its conversation existed takes the conversation its first message makes,
    // never one that already existed whose late notice comes meanwhile.
    void waitingChatTakesOnlyANewConversation()
    {
        const int existing = m_facade->getGroupidByaddress(Peer);
        QVERIFY(existing > 0);
        m_facade->setFilterMsgGroupID(InstanceMessage::GROUPID_WAITING);
        QVERIFY(QMetaObject::invokeMethod(m_facade.get(), "messageListChangedSlot", Q_ARG(int, existing),
                                          Q_ARG(QList<int>, QList<int>())));
        QCOMPARE(m_facade->getFilterMsgGroupID(), int(InstanceMessage::GROUPID_WAITING));

        const QString uuid = QStringLiteral("waiting-chat-1");
        m_capture->publishRaw(
            QStringLiteral("m/i/%1/n").arg(jid(User)),
            ImCapture::envelope(jid(Peer), textBody("a room of its own"), 9999, 4, 1, uuid, jid("room9")));
        QTRY_COMPARE_WITH_TIMEOUT(messageColumn(uuid, "sms_address").toString(), QString("room9"), Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_facade->getFilterMsgGroupID(),
                                  DataBase::getGroupIdByMsgID(messageColumn(uuid, "message_id").toInt()), Timeout);
        QVERIFY(m_facade->getFilterMsgGroupID() != existing);
    }

    // A room message arrives with full ids: stored with the bare ones, as a room message.
    void roomMessage()
    {
        const QString uuid = QStringLiteral("room-message-1");
        m_capture->publishRaw(QStringLiteral("m/i/%1/n").arg(jid(User)),
                              ImCapture::envelope(jid(Peer), textBody("to the room"), 9999, 4, 1, uuid, jid("room7")));
        QTRY_COMPARE_WITH_TIMEOUT(messageColumn(uuid, "grouptalk").toInt(), 1, Timeout);
        QCOMPARE(messageColumn(uuid, "sms_address").toString(), QString("room7"));
        QCOMPARE(messageColumn(uuid, "real_address").toString(), Peer);
    }

    // Above the user's level the message is shown as the restricted notice, whatever its type.
    void restrictedMessage()
    {
        const QString uuid = QStringLiteral("restricted-1");
        m_capture->publishRaw(QStringLiteral("m/i/%1/n").arg(jid(User)),
                              ImCapture::envelope(jid(Peer), textBody("secret"), 1, 1, 3, uuid, jid(User)));
        QTRY_COMPARE_WITH_TIMEOUT(messageColumn(uuid, "sms_text").toString(), AbstractImSDK::restrictedMessageNotice(),
                                  Timeout);
        QCOMPARE(messageColumn(uuid, "simcardID").toInt(), 1);
    }

    // A burst is stored whole and in order; the sync point names its last message.
    void burst()
    {
        const int n = 200;
        for (int i = 0; i < n; ++i)
            QVERIFY(m_peer->sendTextMessageTo(QString(), User, 9999, textBody(QString::number(i)), MESSAGE_BODY_TEXT,
                                              false, QStringLiteral("burst-%1").arg(i, 3, 10, QChar('0')),
                                              QStringLiteral("2026-06-01 10:00:00")));
        QTRY_COMPARE_WITH_TIMEOUT(scalar("select count(*) from sms_messages where uuid like 'burst-%'").toInt(), n,
                                  Timeout * 2);
        QStringList inOrder;
        for (const QSqlRecord &row :
             DataBase::execQuery("select uuid from sms_messages where uuid like 'burst-%' order by message_id"))
            inOrder << row.value(0).toString();
        QStringList expected;
        for (int i = 0; i < n; ++i)
            expected << QStringLiteral("burst-%1").arg(i, 3, 10, QChar('0'));
        QCOMPARE(inOrder, expected);
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), expected.last(), Timeout);
    }

    // The service answers a pull with a page; the adapter stores it and asks for the rest.
    void historyPages()
    {
        m_capture->clear();
        QJsonArray list;
        for (int i = 0; i < 3; ++i)
            list.append(QJsonObject {{"message_type", 1},
                                     {"body_type", 1},
                                     {"message_from", jid(Peer)},
                                     {"message_to", jid(User)},
                                     {"send_time", "2026-05-30 08:00:00"},
                                     {"message_body", textBody(QString("old %1").arg(i))},
                                     {"message_uuid", QString("history-%1").arg(i)},
                                     {"status", 1}});
        fromSystem(QStringLiteral("s/h/i/%1/l"), QJsonObject {{"total_left", 7}, {"total_end", 49}, {"list", list}});
        QTRY_COMPARE_WITH_TIMEOUT(scalar("select count(*) from sms_messages where uuid like 'history-%'").toInt(), 3,
                                  Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!m_capture->bodiesWith("pull_type").isEmpty(), Timeout);
        const QJsonObject pull = m_capture->bodiesWith("pull_type").first();
        QCOMPARE(pull.value("start").toInt(), 50);
        QCOMPARE(pull.value("count").toInt(), 7);
        QCOMPARE(pull.value("pull_type").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(syncPoint(), QString("history-2"), Timeout);
    }

    // The service relays receipts and status changes; the reader is stored bare, a stranger's
    // reports are ignored.
    void statusRelays()
    {
        const QString uuid = QStringLiteral("relay-1");
        QVERIFY(m_peer->sendTextMessageTo(QString(), User, 9999, textBody("read me"), MESSAGE_BODY_TEXT, false, uuid,
                                          QStringLiteral("2026-06-01 11:00:00")));
        QTRY_VERIFY_WITH_TIMEOUT(messageColumn(uuid, "message_id").isValid(), Timeout);
        // Emitted on the library's own thread.
        QueuedSignalSpy lists(im(), &AbstractImSDK::messageListChanged);
        const QString topic = QStringLiteral("m/i/%1/c");
        fromSystem(topic, {{"uuid", uuid}, {"modifier", jid("3003")}, {"status", 3}});
        fromSystem(topic, {{"uuid", uuid}, {"modifier", jid(Peer)}, {"status", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(DataBase::getReadMessagePerson(uuid), QStringList {Peer}, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(lists.count() >= 2, Timeout);
        QVERIFY(flushPosted());
        QCOMPARE(messageColumn(uuid, "sms_flag").toInt(), 0);
        fromSystem(topic, {{"uuid", uuid}, {"modifier", jid(Peer)}, {"status", 3}});
        QTRY_COMPARE_WITH_TIMEOUT((flushPosted(), messageColumn(uuid, "sms_flag").toInt()), 3, Timeout);
    }

    void remoteDesktopRequest()
    {
        // Emitted on the library's own thread.
        QueuedSignalSpy requests(im(), &AbstractImSDK::remoteDesktopControlRequestSignal);
        m_capture->publishAs(jid(Peer), QStringLiteral("s/r/c/%1/c").arg(jid(User)), "{\"screen\":1}");
        QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, Timeout);
        QCOMPARE(requests.at(0).at(2).toString(), QString("{\"screen\":1}"));
    }

    // Friend lists: a failed answer changes nothing; an answer without a type is the full list,
    // which replaces the table; an update changes one entry.
    void friendLists()
    {
        const QString topic = QStringLiteral("s/f/i/%1/l");
        // Emitted on the library's own thread.
        QueuedSignalSpy friends(im(), &AbstractImSDK::friendListChanged);
        const QJsonObject named {{"friend_id", jid("40040")},
                                 {"name", "Four"},
                                 {"accepted", 1},
                                 {"status", 1},
                                 {"presense", QJsonObject {{"online_state", 1}, {"online_count", 2}}}};
        const QJsonObject unnamed {
            {"friend_id", jid("50050")}, {"accepted", 1}, {"friend_propoties", "{\"friend_name_tag\":\"Fifth\"}"}};
        fromSystem(topic, {{"result", "failed"}, {"data", QJsonArray {named}}});
        fromSystem(topic, {{"result", "ok"}, {"data", QJsonArray {named, unnamed}}});
        QTRY_COMPARE_WITH_TIMEOUT(count("friend_list"), 2, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(friends.count() >= 1, Timeout);
        QCOMPARE(scalar("select name from friend_list where id='50050'").toString(), QString("50050"));
        QCOMPARE(scalar("select remark from friend_list where id='50050'").toString(), QString("Fifth"));
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getRemarkById("50050"), QString("Fifth"), Timeout);
        QCOMPARE(scalar("select presence_status from friend_list where id='40040'").toInt(), 1);
        QCOMPARE(scalar("select presence_json from friend_list where id='50050'").toString(), QString("{}"));

        // Presence of a friend, with and without its member.
        m_capture->publishAs(jid("50050"), QStringLiteral("m/i/%1/d").arg(jid(User)), "{\"other\":1}");
        m_capture->publishAs(jid("50050"), QStringLiteral("m/i/%1/d").arg(jid(User)),
                             "{\"presense\":{\"online_state\":1,\"online_count\":3}}");
        QTRY_COMPARE_WITH_TIMEOUT(scalar("select online_count from friend_list where id='50050'").toInt(), 3, Timeout);

        // An empty full list clears the table and announces nothing.
        QVERIFY(flushPosted());
        friends.clear();
        fromSystem(topic, {{"result", "ok"}, {"type", "full"}, {"data", QJsonArray()}});
        QTRY_COMPARE_WITH_TIMEOUT(count("friend_list"), 0, Timeout);
        QVERIFY(flushPosted());
        QCOMPARE(friends.count(), 0);
    }

    // An update without a name leaves the name to the store, which takes the contact cache's, or
    // none; a named update sets it.
    void friendUpdateNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cachedName");
        QTest::addColumn<QString>("stored");
        QTest::newRow("named") << "60060"
                               << "Renamed"
                               << ""
                               << "Renamed";
        QTest::newRow("no name, not cached") << "60061"
                                             << ""
                                             << ""
                                             << "";
        QTest::newRow("no name, cached") << "60062"
                                         << ""
                                         << "Cached"
                                         << "Cached";
    }

    void friendUpdateNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, cachedName);
        QFETCH(QString, stored);
        if (!cachedName.isEmpty()) {
            ContactManager::getInstance()->insertContact(id, cachedName, QString(), QString(), "B");
            QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById(id), cachedName, Timeout);
        }
        const QString topic = QStringLiteral("s/f/i/%1/l");
        const QJsonObject before {{"friend_id", jid(id)}, {"name", "Before"}, {"accepted", 0}};
        fromSystem(topic, {{"result", "ok"}, {"type", "full"}, {"data", QJsonArray {before}}});
        QTRY_COMPARE_WITH_TIMEOUT(scalar("select name from friend_list where id=?", {id}).toString(), QString("Before"),
                                  Timeout);

        QJsonObject update {{"friend_id", jid(id)}, {"accepted", 1}};
        if (!name.isEmpty())
            update.insert("name", name);
        fromSystem(topic, {{"result", "ok"}, {"type", "update"}, {"data", QJsonArray {update}}});
        QTRY_COMPARE_WITH_TIMEOUT(scalar("select accepted from friend_list where id=?", {id}).toInt(), 1, Timeout);
        QCOMPARE(scalar("select name from friend_list where id=?", {id}).toString(), stored);
    }

    // Last: a quit while signed in, with a history page on its way. The adapter's exit steps end
    // the import (its page stored whole or not at all), sign the session out and join its threads.
    void quitDuringHistoryImport()
    {
        QJsonArray list;
        for (int i = 0; i < 4; ++i)
            list.append(QJsonObject {{"message_type", 1},
                                     {"body_type", 1},
                                     {"message_from", jid(Peer)},
                                     {"message_to", jid(User)},
                                     {"send_time", "2026-05-31 08:00:00"},
                                     {"message_body", textBody(QString("late %1").arg(i))},
                                     {"message_uuid", QString("quit-%1").arg(i)},
                                     {"status", 1}});
        fromSystem(QStringLiteral("s/h/i/%1/l"), QJsonObject {{"total_left", 0}, {"total_end", 4}, {"list", list}});
        // No events served here: a page that reached its import waits for this thread, as at a quit.
        QThread::msleep(500);
        im()->stopAtExit();
        const int stored = scalar("select count(*) from sms_messages where uuid like 'quit-%'").toInt();
        QVERIFY2(stored == 0 || stored == 4, qPrintable(QString::number(stored)));
        QVERIFY(KorvaneImSDK::waitForUnregistrations(0));
        QVERIFY(!im()->isRunning());
        QCOMPARE(im()->state(), ServerStatus::STATE_DISCONNECT);
        QVERIFY(!im()->withImLib([](Message_lib &) {}));
    }
};

FD_DATABASE_TEST_MAIN(TestImReceiving)
#include "tst_imreceiving.moc"
