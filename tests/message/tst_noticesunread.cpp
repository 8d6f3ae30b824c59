// Notices and the unread badges through the messaging facade, with the real IM adapter signed in
// on a broker: what goes on the wire (a peer's library and the capture client, which plays the
// system account and so sees the status commands), what is stored, and what the badges show.

#include "ImRoad.h"
#include "LogCapture.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

constexpr int Timeout = 60000;
const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("peer");
const QString Domain = QStringLiteral("d");
const QString NoticeAddress = QStringLiteral("00000000");

using imtest::flushAdapterThread;
using imtest::im;

QString statusTopic()
{
    return QStringLiteral("m/i/%1/m").arg(QString::fromStdString(chatwire::SystemAccount::jid()));
}

QString messageText(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("message_text")).toString();
}

QString newUuid()
{
    return InstanceMessage::newMessageUuid();
}

// An unread message that arrived from `from`: in the room `room` when one is given, otherwise
// one-to-one. Returns its message id.
int receive(const QString &from, int type, const QString &room = QString(), const QString &uuid = newUuid())
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = room.isEmpty() ? User : room;
    sms.groupTalk = !room.isEmpty();
    sms.text = QStringLiteral("{\"message_text\":\"hello\"}");
    sms.type = type;
    sms.uuid = uuid;
    sms.smsFlag = 0;
    sms.sendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return DataBase::insertRecievedMessage(sms);
}

} // namespace

class TestNoticesUnread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void noticeBeforeTheFacade();
    void sendNotices_data();
    void sendNotices();
    void welcomeNotice();
    void welcomeText_data();
    void welcomeText();
    void recounts();
    void readPass();
    void titleOfConversation_data();
    void titleOfConversation();
    void mutedConversation();

private:
    void makeFacade();
    QList<Publication> envelopes(const QString &uuid) const;
    // Waits until the read pass that logged its start as line number `passes` has ended (a
    // facade waits for its running jobs as it goes), then for a marker command behind anything
    // it sent.
    void settleReadPass(int passes);

    ImRoad m_road {User, Peer, Domain};
    ImCapture *m_capture = nullptr;
    std::unique_ptr<InstanceMessage> m_facade;
};

void TestNoticesUnread::initTestCase()
{
    logcapture::install();
    SoftPhoneManager::registerqmlType();
    QVERIFY(m_road.startInTest());
    m_capture = m_road.capture.get();
    makeFacade();
}

void TestNoticesUnread::init()
{
    QVERIFY(flushAdapterThread());
    m_capture->clear();
}

void TestNoticesUnread::cleanupTestCase()
{
    m_facade.reset();
    m_road.stop();
}

void TestNoticesUnread::makeFacade()
{
    m_facade.reset();
    m_facade.reset(new InstanceMessage());
    m_facade->initThis();
}

QList<Publication> TestNoticesUnread::envelopes(const QString &uuid) const
{
    QList<Publication> found;
    for (const Publication &p : m_capture->seen())
        if (p.envelope && p.uuid == uuid)
            found << p;
    return found;
}

void TestNoticesUnread::settleReadPass(int passes)
{
    QTRY_COMPARE_WITH_TIMEOUT(logcapture::count("UnreadSms:"), passes, Timeout);
    makeFacade();
    emit im()->modifyMessageStatusSignal(QStringLiteral("marker"), MSG_READED);
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->indexOf(statusTopic(), QStringLiteral("marker")) >= 0, Timeout);
}

// The web-server module may call before the main page made the facade: the notice is dropped.
void TestNoticesUnread::noticeBeforeTheFacade()
{
    m_facade.reset();
    QSignalSpy records(im(), &AbstractImSDK::sendTextMessageToSignal);
    sendNoticeTo(Peer, 1, QStringLiteral("early"));
    QVERIFY(dbtest::flushPosted());
    QCOMPARE(records.size(), 0);
    QVERIFY(logcapture::count("no messaging facade") > 0);
    makeFacade();
}

void TestNoticesUnread::sendNotices_data()
{
    QTest::addColumn<QString>("phoneList");
    QTest::addColumn<int>("sendType");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<int>("type");
    QTest::newRow("numbers, empty pieces skipped") << "peer,,b," << 0 << QStringList({Peer, "b"}) << 6;
    QTest::newRow("everybody, list ignored") << "peer,b" << 1 << QStringList({NoticeAddress}) << 7;
    QTest::newRow("unknown send type") << "peer" << 2 << QStringList() << 0;
    QTest::newRow("empty list") << "" << 0 << QStringList() << 0;
}

// Through the exported function from another thread, as the web-server module calls it: the
// records are made later on the main thread, one uuid for all of them, readable at every level;
// only the notice to everybody is kept, in the notice conversation.
void TestNoticesUnread::sendNotices()
{
    QFETCH(QString, phoneList);
    QFETCH(int, sendType);
    QFETCH(QStringList, recipients);
    QFETCH(int, type);
    const QString title = QStringLiteral("it's \"news\"");
    QSignalSpy records(im(), &AbstractImSDK::sendTextMessageToSignal);
    std::thread caller([&] { sendNoticeTo(phoneList, sendType, title); });
    caller.join();
    QCOMPARE(records.size(), 0);
    QVERIFY(dbtest::flushPosted());
    QCOMPARE(records.size(), recipients.size());
    if (recipients.isEmpty()) {
        QVERIFY(flushAdapterThread());
        for (const Publication &p : m_capture->seen())
            QVERIFY(!p.envelope || (p.bodyType != 6 && p.bodyType != 7));
        return;
    }

    const QString uuid = records.first().at(0).value<SMS_STRUCT>().uuid;
    for (int i = 0; i < records.size(); ++i) {
        const SMS_STRUCT sms = records.at(i).at(0).value<SMS_STRUCT>();
        QCOMPARE(sms.to, recipients.at(i));
        QCOMPARE(sms.from, NoticeAddress);
        QCOMPARE(sms.uuid, uuid);
        QCOMPARE(sms.text, title);
        QCOMPARE(sms.type, type);
        QVERIFY(sms.groupTalk);
        QCOMPARE(sms.smsFlag, 12);
        QCOMPARE(sms.securityLevel, 9999);
    }

    QTRY_COMPARE_WITH_TIMEOUT(envelopes(uuid).size(), recipients.size(), Timeout);
    QStringList reached;
    for (const Publication &p : envelopes(uuid)) {
        reached << p.to.section('@', 0, 0);
        QCOMPARE(messageText(p.body), title);
        QCOMPARE(p.bodyType, type);
    }
    std::sort(reached.begin(), reached.end());
    std::sort(recipients.begin(), recipients.end());
    QCOMPARE(reached, recipients);
    if (recipients.contains(Peer)) {
        Received atPeer;
        QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.messageWithUuid(uuid, &atPeer), Timeout);
        QCOMPARE(atPeer.bodyType, type);
        QVERIFY(atPeer.canView);
        QCOMPARE(messageText(atPeer.body), title);
    }

    QVERIFY(flushAdapterThread());
    const bool toEverybody = type == 7;
    QCOMPARE(dbtest::scalar("select count(*) from sms_messages where uuid=?", {uuid}).toInt(), toEverybody ? 1 : 0);
    if (toEverybody) {
        QCOMPARE(dbtest::scalar("select sms_address from sms_messages where uuid=?", {uuid}).toString(),
                 m_facade->getNoticeNumber());
        QTRY_COMPARE_WITH_TIMEOUT(
            dbtest::scalar("select sms_flag from sms_messages where uuid=?", {uuid}).toInt(), 12, Timeout);
    }
}

// Stored as an unread notice of the own account in the notice conversation; nothing leaves.
void TestNoticesUnread::welcomeNotice()
{
    QSignalSpy records(im(), &AbstractImSDK::sendTextMessageToSignal);
    QVERIFY(m_facade->initNotice());
    const QVector<QSqlRecord> rows = DataBase::execQuery(
        "select sms_text, sms_flag, grouptalk, real_address, uuid from sms_messages where sms_address=? and "
        "simcardID=6 order by message_id desc limit 1",
        {NoticeAddress});
    QCOMPARE(rows.size(), 1);
    const QSqlRecord row = rows.first();
    QCOMPARE(messageText(row.value("sms_text").toString()),
             QString::fromUtf8("欢迎使用") + SoftPhoneManager::instance()->getAppName());
    QCOMPARE(row.value("sms_flag").toInt(), 0);
    QCOMPARE(row.value("grouptalk").toInt(), 1);
    QCOMPARE(row.value("real_address").toString(), User);
    QCOMPARE(row.value("uuid").toString().size(), 48);
    QVERIFY(flushAdapterThread());
    QCOMPARE(records.size(), 0);
    QVERIFY(envelopes(row.value("uuid").toString()).isEmpty());
}

void TestNoticesUnread::welcomeText_data()
{
    QTest::addColumn<QString>("appName");
    QTest::newRow("plain") << "Talvio";
    QTest::newRow("quote") << "Tal\"vio";
    QTest::newRow("backslash and quote") << "C:\\\"x\\";
}

void TestNoticesUnread::welcomeText()
{
    QFETCH(QString, appName);
    QJsonParseError error;
    const QJsonDocument body = QJsonDocument::fromJson(InstanceMessage::welcomeNoticeText(appName).toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(body.object().value("message_text").toString(), QString::fromUtf8("欢迎使用") + appName);
}

// The badge follows the store; an unchanged total tells nobody. The missed-call badge is told
// every time.
void TestNoticesUnread::recounts()
{
    RecordingOSProduct *product = RecordingOSProduct::install();
    m_facade->setUnreadCount(0);
    const int before = m_facade->getUnreadCount();
    product->clear();
    QSignalSpy changed(m_facade.get(), &InstanceMessage::unreadCountChanged);
    m_facade->setUnreadCount(0);
    QCOMPARE(changed.size(), 0);

    receive(QStringLiteral("counter"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCount(), before + 1, Timeout);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(product->count(QStringLiteral("changeNotifyCount")), 1);
    QVERIFY(product->calls().contains(QStringLiteral("changeNotifyCount(%1)").arg(before + 1)));
    m_facade->setUnreadCount(0);
    QCOMPARE(changed.size(), 1);

    QSignalSpy callsChanged(m_facade.get(), &InstanceMessage::unreadCallCountChanged);
    CALLRECORD_STRUCT missed;
    missed.phone = QStringLiteral("caller");
    missed.start_time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    missed.call_statu = 3;
    QVERIFY(im()->insertCallrecord(missed));
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCallCount(), 1, Timeout);
    QVERIFY(!callsChanged.isEmpty());
    // The store's own notice may reload the call list once more meanwhile; nothing runs between
    // these two calls.
    const int told = callsChanged.size();
    m_facade->setUnreadCallCount(0);
    m_facade->setUnreadCallCount(0);
    QCOMPARE(callsChanged.size(), told + 2);
    QCOMPARE(m_facade->getUnreadCallCount(), 1);
}

// Opening a conversation: one receipt for its unread texts in uuid order, their rows refreshed,
// the badge down; voice messages stay unread until played. A second pass finds nothing to send.
void TestNoticesUnread::readPass()
{
    m_facade->setUnreadCount(0);
    const int before = m_facade->getUnreadCount();
    const QString reader = QStringLiteral("reader");
    const QStringList texts {"c-" + newUuid(), "a-" + newUuid(), "b-" + newUuid()};
    for (const QString &uuid : texts)
        receive(reader, 1, QString(), uuid);
    const QString audio = "0-" + newUuid();
    receive(reader, 2, QString(), audio);
    const int groupId = m_facade->getGroupidByaddress(reader);
    QVERIFY(groupId > 0);
    QCOMPARE(m_facade->getUnreadCountByGroup(groupId), 4);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCount(), before + 4, Timeout);
    m_facade->setFilterMsgGroupID(groupId);
    SqlQueryModel *list = m_facade->getMessageList();
    QCOMPARE(list->rowCount(), 4);

    QVERIFY(m_facade->updateUnreadsms(groupId));
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(statusTopic()).size(), 1, Timeout);
    const QJsonObject command = m_capture->on(statusTopic()).first().bodyObject();
    QStringList sorted = texts;
    sorted.sort();
    QCOMPARE(command.value("uuid").toString(), sorted.join(','));
    QCOMPARE(command.value("status").toInt(), 1);

    auto shownFlag = [list](const QString &uuid) {
        return list->get(list->getIndexByField(QStringLiteral("uuid"), uuid), QStringLiteral("sms_flag")).toInt();
    };
    for (const QString &uuid : texts)
        QTRY_COMPARE_WITH_TIMEOUT(shownFlag(uuid), 1, Timeout);
    QCOMPARE(shownFlag(audio), 0);
    QCOMPARE(m_facade->getUnreadCountByGroup(groupId), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCount(), before, Timeout);

    m_capture->clear();
    const int passes = logcapture::count("UnreadSms:");
    QVERIFY(m_facade->updateUnreadsms(groupId));
    settleReadPass(passes + 1);
    QCOMPARE(m_capture->on(statusTopic()).size(), 1);
}

void TestNoticesUnread::titleOfConversation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("roomMessages");
    QTest::addColumn<QString>("roomName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("markedRead");
    QTest::newRow("notice centre") << NoticeAddress << true << QString() << QString::fromUtf8("通知中心") << false;
    QTest::newRow("room") << "liveroom" << true << "Team" << "Team" << false;
    QTest::newRow("room that no longer exists") << "goneroom" << true << QString() << QString() << true;
    QTest::newRow("one-to-one") << "friend1" << false << QString() << QString() << false;
}

// Asking for a title clears the unread messages of a room that is gone, and only of such a room.
void TestNoticesUnread::titleOfConversation()
{
    QFETCH(QString, address);
    QFETCH(bool, roomMessages);
    QFETCH(QString, roomName);
    QFETCH(QString, title);
    QFETCH(bool, markedRead);
    if (!roomName.isEmpty())
        QVERIFY(DataBase::execSql("insert into grouptalk (url_id, url_full, name, active) values (?, ?, ?, 1)",
                                  {address, address + "@" + Domain, roomName}));
    if (address == NoticeAddress)
        receive(QStringLiteral("server"), 6, NoticeAddress);
    else if (roomMessages)
        receive(QStringLiteral("member"), 1, address);
    else
        receive(address, 1);
    const int groupId = m_facade->getGroupidByaddress(address);
    QVERIFY(groupId > 0);
    const int unread = m_facade->getUnreadCountByGroup(groupId);
    QVERIFY(unread > 0);

    QCOMPARE(m_facade->getGroupNameOfID(address), title);
    QCOMPARE(m_facade->getUnreadCountByGroup(groupId), markedRead ? 0 : unread);
}

// A muted conversation leaves the badge; an unknown conversation changes nothing.
void TestNoticesUnread::mutedConversation()
{
    const QString address = QStringLiteral("muted");
    receive(address, 1);
    const int groupId = m_facade->getGroupidByaddress(address);
    QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCountByAddress(address), 1, Timeout);
    m_facade->setUnreadCount(0);
    const int before = m_facade->getUnreadCount();
    QSignalSpy changed(m_facade.get(), &InstanceMessage::unreadCountChanged);

    QVERIFY(!m_facade->setTopchatorSmsNoteStatus(1, -1, 0));
    QCOMPARE(changed.size(), 0);
    QVERIFY(!m_facade->getTopchatorStatus(1, groupId));
    QVERIFY(m_facade->setTopchatorSmsNoteStatus(1, groupId, 0));
    QVERIFY(m_facade->getTopchatorStatus(1, groupId));
    QVERIFY(m_facade->getTopchatorStatusbynumber(1, address));
    QCOMPARE(m_facade->getUnreadCount(), before - 1);
    QCOMPARE(changed.size(), 1);

    QCOMPARE(m_facade->getGroupidByaddress(QString()), -1);
    QCOMPARE(m_facade->getUnreadCountByAddress(QStringLiteral("nobody")), 0);
    QCOMPARE(m_facade->getGroupidInModel(100000), 0);
    QCOMPARE(m_facade->getSms_addressInModel(100000), QString());
}

FD_DATABASE_TEST_MAIN(TestNoticesUnread)
#include "tst_noticesunread.moc"
