// The messaging facade on the real road: what a page sends reaches a peer's library over the
// broker, and the peer's read receipt comes back to the page's callback.

#include "ImRoad.h"
#include "LogCapture.h"
#include "message/instancemessage.h"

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

private:
    ImRoad m_road {User, Peer, QStringLiteral("d")};
    std::unique_ptr<InstanceMessage> m_facade;
};

FD_DATABASE_TEST_MAIN(TestImFacadeRoad)
#include "tst_imfacaderoad.moc"
