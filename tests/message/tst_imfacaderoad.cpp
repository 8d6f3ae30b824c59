// The messaging facade on the real road: what a page sends reaches a peer's library over the
// broker, and the peer's read receipt comes back to the page's callback.

#include "ImRoad.h"
#include "LogCapture.h"
#include "contact/contactmanager.h"
#include "database/SqlQueryModel.h"
#include "message/instancemessage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QSignalSpy>

namespace {

const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("peer");

QVariant column(const QString &name, const QString &uuid)
{
    return dbtest::scalar("select " + name + " from sms_messages where uuid=?", {uuid});
}

} // namespace

class TestImFacadeRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        logcapture::install();
        // The burst is more than the broker queues for one client by default.
        m_road.brokerOptions.extraConfig << QStringLiteral("max_queued_messages 0");
        QVERIFY(m_road.startInTest());
        m_facade.reset(new InstanceMessage());
    }
    void cleanupTestCase()
    {
        m_facade.reset();
        m_road.stop();
    }

    // Sent as the page sends it, read by the peer, and the readers asked for by the page.
    void textAndReceipt()
    {
        QVERIFY(m_facade->sendTextMessageTo(Peer, QStringLiteral("it's <b>&"), InstanceMessage::TEXT, QString(),
                                            false));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(InstanceMessage::TEXT).size(), 1, ImRoad::Timeout);
        const Received atPeer = m_road.peerMessages(InstanceMessage::TEXT).first();
        QCOMPARE(atPeer.body, QStringLiteral("{\"message_text\":\"it''s <b>&\"}"));
        QCOMPARE(atPeer.from, m_road.jid(User));
        QCOMPARE(atPeer.uuid.size(), 48);
        QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", atPeer.uuid).toInt(), int(InstanceMessage::SMS_SENT),
                                  ImRoad::Timeout);

        // The peer's receipt goes to the service, which tells the sender who read it.
        QVERIFY(m_road.peer->modifyMessageStatus(atPeer.uuid, MSG_READED));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonObject &body : m_road.capture->bodiesWith(QStringLiteral("status")))
                    if (body.value("uuid").toString() == atPeer.uuid && body.value("status").toInt() == 1)
                        return true;
                return false;
            }(),
            ImRoad::Timeout);
        m_road.relayStatus(atPeer.uuid, Peer, 1);
        QTRY_COMPARE_WITH_TIMEOUT(DataBase::getReadMessagePerson(atPeer.uuid), QStringList {Peer}, ImRoad::Timeout);

        QJSEngine engine;
        QJSValue callback = engine.evaluate(
            QStringLiteral("(function (code, error, body) { answer = [code, error, body].join('|'); })"));
        QVERIFY(callback.isCallable());
        m_facade->getReadMessagePerson(atPeer.uuid, callback);
        // Never before the call has returned.
        QVERIFY(engine.globalObject().property("answer").isUndefined());
        QTRY_COMPARE_WITH_TIMEOUT(engine.globalObject().property("answer").toString(), QStringLiteral("00000|ok|peer"),
                                  ImRoad::Timeout);
    }

    // An invitation travels the same road from the facade's job pool.
    void invitationReachesThePeer()
    {
        QSignalSpy reloaded(m_facade.get(), &InstanceMessage::groupListChanged);
        m_facade->sendInviteMessageTo(QStringLiteral("come"), {Peer}, {QStringLiteral("no-such-room")});
        QVERIFY(reloaded.wait(ImRoad::Timeout));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const Received &m : m_road.peerMessages(InstanceMessage::TEXT))
                    if (m.body == QStringLiteral("{\"message_text\":\"come\"}"))
                        return true;
                return false;
            }(),
            ImRoad::Timeout);
    }

    // A burst of 1,000 messages from the peer into a conversation of 100,000, the chat open: all of
    // them reach the chat in order above the history, the conversation row shows the newest with
    // 1,000 unread and the badge the store's count, and the conversation list is refreshed far
    // fewer times than messages came. The envelopes go out as the service relays them, through the
    // capture client: the test's own thread only waits.
    void burstIntoALongConversation()
    {
        constexpr int History = 100000;
        constexpr int Burst = 1000;
        const int burstTimeout = 10 * ImRoad::Timeout;
        // The peer is a known contact: no profile look-up per message.
        QVERIFY(DataBase::execSql(
            "insert into contacts (name, phone1, picname) values ('Peer', ?, '/nonexistent/head.png')", {Peer}));
        SMS_STRUCT first;
        first.from = Peer;
        first.to = User;
        first.type = 1;
        first.smsFlag = 1;
        first.uuid = QStringLiteral("old-0");
        first.text = QStringLiteral("{\"message_text\":\"old 0\"}");
        first.sendTime = QStringLiteral("2025-01-01 00:00:00");
        const int group = DataBase::getGroupIdByMsgID(DataBase::insertRecievedMessage(first));
        QVERIFY(group >= 0);
        // The conversation holds the messages of the tests before as well.
        const int earlier = dbtest::scalar("select count(*) from sms_messages where group_id=?", {group}).toInt();
        QVERIFY(DataBase::execSql(
            "insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, sms_deliver_date, "
            "sms_flag, extra_phone_code, uuid, grouptalk, simcardID, percent, group_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "select ?, ?, '{\"message_text\":\"old ' || i || '\"}', datetime('2025-01-01', '+' || i || ' minutes'), "
            "datetime('2025-01-01', '+' || i || ' minutes'), 1, '086', 'old-' || i, 0, 1, 100, ? from n",
            {History - 1, Peer, Peer, group}));
        QCOMPARE(dbtest::scalar("select count(*) from sms_messages where group_id=?", {group}).toInt(),
                 earlier + History - 1);

        m_facade->initThis();
        QTRY_VERIFY_WITH_TIMEOUT(!ContactManager::getInstance()->contactNeedUpdate(Peer), ImRoad::Timeout);
        m_facade->setFilterMsgGroupID(group);
        SqlQueryModel *messages = m_facade->getMessageList();
        QTRY_VERIFY_WITH_TIMEOUT(messages->rowCount() > 0, ImRoad::Timeout);
        const QString newestBefore = messages->get(0, "uuid").toString();
        SqlQueryModel *conversations = m_facade->getGourpList();
        QVERIFY(conversations->getIndexByField("groupid", group) >= 0);
        const int unreadBefore
            = conversations->get(conversations->getIndexByField("groupid", group), "unread_count").toInt();
        int refreshes = 0;
        const auto count = [&refreshes] { ++refreshes; };
        QObject guard;
        connect(conversations, &QAbstractItemModel::dataChanged, &guard, count);
        connect(conversations, &QAbstractItemModel::rowsInserted, &guard, count);
        connect(conversations, &QAbstractItemModel::rowsRemoved, &guard, count);
        connect(conversations, &QAbstractItemModel::rowsMoved, &guard, count);
        connect(conversations, &QAbstractItemModel::modelReset, &guard, count);
        QSignalSpy badge(m_facade.get(), &InstanceMessage::unreadCountChanged);

        QElapsedTimer burstTime;
        burstTime.start();
        QStringList uuids;
        // Sent after everything stored, a minute apart: the chat orders by the minute.
        const QDateTime start = QDateTime::currentDateTime().addDays(1);
        for (int n = 0; n < Burst; ++n) {
            const QString uuid = QStringLiteral("burst-%1").arg(n);
            uuids.prepend(uuid);
            m_road.capture->publishRaw(
                QStringLiteral("m/i/%1/n").arg(m_road.jid(User)),
                ImCapture::envelope(m_road.jid(Peer), QStringLiteral("{\"message_text\":\"%1\"}").arg(uuid), 9999, 1,
                                    1, uuid, m_road.jid(User),
                                    start.addSecs(60 * n).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            dbtest::scalar("select count(*) from sms_messages where uuid like 'burst-%'").toInt(), Burst, burstTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(messages->get(0, "uuid").toString(), uuids.first(), burstTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(conversations->getIndexByField("groupid", group) >= 0
                                     && conversations->get(conversations->getIndexByField("groupid", group),
                                                           "unread_count")
                                             .toInt()
                                         == unreadBefore + Burst,
                                 burstTimeout);
        const qint64 elapsed = burstTime.elapsed();

        while (messages->rowCount() <= Burst && messages->canFetchMore({}))
            messages->fetchMore({});
        QStringList shown;
        for (int row = 0; row < Burst; ++row)
            shown << messages->get(row, "uuid").toString();
        QCOMPARE(shown, uuids);
        QCOMPARE(messages->get(Burst, "uuid").toString(), newestBefore);
        const int row = conversations->getIndexByField("groupid", group);
        QCOMPARE(conversations->get(row, "sms_text").toString(),
                 QStringLiteral("{\"message_text\":\"%1\"}").arg(uuids.first()));
        QTRY_COMPARE_WITH_TIMEOUT(m_facade->getUnreadCount(), DataBase::getUnreadCount(), ImRoad::Timeout);
        QVERIFY(m_facade->getUnreadCount() >= Burst);
        // At most one refresh of the list and one recount of the badge per coalescing window (50 ms),
        // however many messages the window took in. How many a window takes depends on how fast
        // the machine stores them, so the figure is printed, not asserted.
        const qint64 windows = elapsed / 50 + 2;
        qInfo("%d messages in %lld ms: %d conversation-list refreshes, %d badge changes", Burst, elapsed, refreshes,
              int(badge.count()));
        QVERIFY2(refreshes <= windows,
                 qPrintable(QStringLiteral("%1 conversation-list refreshes in %2 ms").arg(refreshes).arg(elapsed)));
        QVERIFY2(badge.count() <= windows, qPrintable(QString::number(badge.count())));
    }

private:
    ImRoad m_road {User, Peer, QStringLiteral("d")};
    std::unique_ptr<InstanceMessage> m_facade;
};

FD_DATABASE_TEST_MAIN(TestImFacadeRoad)
#include "tst_imfacaderoad.moc"
