// The chat notice the call controller sends when a call this side placed to a friend ends: the
// controller gets the SIP adapter's events as it does in a call, and the notice travels through the
// messaging facade and the IM adapter to the friend's library on a real broker.

#include "ImRoad.h"
#include "LogCapture.h"
#include "message/instancemessage.h"
#include "phone/phonecall.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QString User = QStringLiteral("1001");
const QString Friend = QStringLiteral("1002");
const int CallRecord = InstanceMessage::SINGLE_CALL_RECORD;

QString messageText(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("message_text")).toString();
}

int storedNotices()
{
    return dbtest::scalar("select count(*) from sms_messages where simcardID=?", {CallRecord}).toInt();
}

} // namespace

class TestCallRecordNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_road.startInTest());
        m_facade.reset(new InstanceMessage());
        // 1002 is a friend; 1003 asked once and was never accepted.
        QVERIFY(DataBase::execSql("insert into friend_list (account, id, accepted, status) values (?, ?, 1, 1)",
                                  {User, Friend}));
        QVERIFY(DataBase::execSql("insert into friend_list (account, id, accepted, status) values (?, ?, 0, 0)",
                                  {User, QStringLiteral("1003")}));
        m_call.reset(new PhoneCall());
        QVERIFY(SoftPhoneManager::instance()->callRecordBindMsg());
    }
    void cleanupTestCase()
    {
        m_call.reset();
        m_facade.reset();
        m_road.stop();
    }

    void noticeOfAnEndedCall_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("placedHere");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("cause");
        // What follows the own name in the notice; empty: no notice.
        QTest::addColumn<QString>("phrase");
        QTest::newRow("answered call to a friend")
            << Friend << true << true << 200 << QString::fromUtf8("发起的通话,通话时长：\\d+秒");
        QTest::newRow("declined by a friend") << Friend << true << false << 603
                                              << QString::fromUtf8("发起的通话，对方拒绝接听");
        QTest::newRow("busy friend: cancelled") << Friend << true << false << 486
                                                << QString::fromUtf8("发起的通话，已取消");
        QTest::newRow("not a friend") << QStringLiteral("1003") << true << false << 603 << QString();
        QTest::newRow("call this side did not place") << Friend << false << false << 200 << QString();
    }
    void noticeOfAnEndedCall()
    {
        QFETCH(QString, peer);
        QFETCH(bool, placedHere);
        QFETCH(bool, answered);
        QFETCH(int, cause);
        QFETCH(QString, phrase);
        static int callId = 100;
        const int id = ++callId;
        const int before = m_road.peerMessages(CallRecord).size();
        const int storedBefore = storedNotices();

        if (placedHere)
            m_call->callIsMakingSlot(peer, id);
        if (answered)
            m_call->callIsAnsweredSlot(peer, id);
        m_call->callIsEndedSlot(peer, id, cause);
        // A repeated end event sends nothing more.
        m_call->callIsEndedSlot(peer, id, cause);

        if (!phrase.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(CallRecord).size(), before + 1, ImRoad::Timeout);
            const Received notice = m_road.peerMessages(CallRecord).last();
            const QString expected = QRegularExpression::escape(m_facade->getName(User)) + phrase;
            QVERIFY2(QRegularExpression("^" + expected + "$").match(messageText(notice.body)).hasMatch(),
                     qPrintable(notice.body));
            QCOMPARE(notice.from, m_road.jid(User));
        }
        // Everything the end events started has run: the posted notice, the adapter's send, its store.
        QVERIFY(dbtest::flushPosted());
        QVERIFY(imtest::flushAdapterThread());
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(storedNotices(), storedBefore + (phrase.isEmpty() ? 0 : 1));
        QCOMPARE(m_road.peerMessages(CallRecord).size(), before + (phrase.isEmpty() ? 0 : 1));
    }

private:
    ImRoad m_road {User, Friend, QStringLiteral("d")};
    std::unique_ptr<InstanceMessage> m_facade;
    std::unique_ptr<PhoneCall> m_call;
};

FD_DATABASE_TEST_MAIN(TestCallRecordNotice)
#include "tst_callrecordnotice.moc"
