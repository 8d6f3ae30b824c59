// Sending through the IM adapter: the stored row and its status, the wire form a peer's library
// receives on a real broker, the report to the server's operation log, receipts, status commands
// and deletions.

#include "AppServerReplies.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "common/threadcallback.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "systemaccount.h"
#include <voicewire/MediaInfo.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <memory>

namespace {

// Upper bound in milliseconds for one wait. The QTRY macros return as soon as their condition
// holds, so a passing run rarely comes near it.
constexpr int Timeout = 60000;
const QString User = QStringLiteral("1001");
const QString Peer = QStringLiteral("peer");
const QString Domain = QStringLiteral("d");
const QString LogPath = QStringLiteral("/mobile/writeOperateLog.do");
// The same value is looked up in the captured log, so it has to be text that nothing else would
// print.
const QByteArray Session = QByteArrayLiteral("c00k1e5ecret");

using imtest::flushAdapterThread;
using imtest::im;


// Gives 48 characters: the 36 of a UUID without its braces, then 12 digits of local time.
QString newUuid()
{
    return QUuid::createUuid().toString().remove('{').remove('}')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"));
}

// Builds a message in the state "sending" (flag 11). The cases then watch the row turn to 12
// (sent) or 13 (failed). Each call draws a fresh uuid, which is the key that ties together the
// row, the publication and what the peer received.
SMS_STRUCT outgoing(int type, const QString &text, const QString &to = Peer, bool group = false)
{
    SMS_STRUCT sms;
    sms.from = User;
    sms.to = to;
    sms.text = text;
    sms.type = type;
    sms.groupTalk = group;
    sms.uuid = newUuid();
    sms.smsFlag = 11;
    sms.sendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    sms.securityLevel = 5;
    return sms;
}

// The column name is pasted into the statement, because SQL cannot bind an identifier, so pass
// literals only; the uuid is bound. With no such row the result is an invalid QVariant: the cases
// use that to prove absence, and its toInt() is 0, so a wait for flag 11, 12 or 13 simply goes on
// until the row exists.
QVariant column(const QString &name, const QString &uuid)
{
    return dbtest::scalar("select " + name + " from sms_messages where uuid=?", {uuid});
}

// Receipts (status 1) and deletions (status 3) are both looked for on this topic. It is built from
// the account's current jid at each call.
QString statusTopic()
{
    return QStringLiteral("m/i/%1/m").arg(QString::fromStdString(chatwire::SystemAccount::jid()));
}

// Yields an empty string when the body is not JSON or lacks the key, so a malformed body fails the
// caller's comparison.
QString messageText(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("message_text")).toString();
}

} // namespace

// Drives the adapter through its own signals and observes the result from four sides: the database
// row, the publications captured on a real broker, a second library instance signed in as the
// peer, and the HTTP server that receives the operation reports. The adapter works on another
// thread, so positive results are polled for, while an absence is checked only after the adapter
// has been flushed or another visible result has arrived. Cases may end signed out, since init()
// signs in again.
class TestImSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each data row as well as before each plain case, so every row
    // starts signed in and with the recorded requests and publications emptied.
    void init();
    void cleanupTestCase();

    void textReachesThePeer();
    void storedAndSentByKind_data();
    void storedAndSentByKind();
    void withoutLibrary();
    void burstKeepsItsOrder();
    void longBurstLeavesAsItIsStored_data();
    void longBurstLeavesAsItIsStored();
    void auditMemo_data();
    void auditMemo();
    void auditWithoutCookie();
    void readReceipts();
    void deletionsTellThePeers_data();
    void deletionsTellThePeers();
    void fileMessages();
    void uploadProgress_data();
    void uploadProgress();
    void leftSendingByAnEarlierRun();
    void sentOnlyOnceTheBrokerHasIt();

private:
    // Tells whether an enveloped message with this uuid was captured, and copies the first match
    // into found if given. Without a match, found is left untouched.
    bool publication(const QString &uuid, Publication *found = nullptr) const;
    void signIn();
    void signOut();
    QList<FakeHttpServer::Request> auditRequests() const;

    QTemporaryDir m_install;
    FakeHttpServer m_http;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    // Declared before m_peer, which is given pointers to it: members are destroyed in reverse
    // order, so the recorder outlives the library that reports to it.
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
};

// The order matters: log capture comes first so that later lines are recorded, the HTTP routes
// exist before the server starts, and the broker runs before the peer asks for its port. The wait
// at the end makes sure the peer is connected before any case sends to it.
void TestImSend::initTestCase()
{
    logcapture::install();
    QVERIFY(RecordingOSProduct::install());
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    dbtest::signIn(User);

    m_http.setRoute("*", appserver::cookiePath(), appserver::cookieResult(Session));
    m_http.setRoute("GET", QStringLiteral("/mobile/getPhoneUserInfo.do"),
                    FakeHttpServer::Reply::json("{\"user\":{\"m_security_level\":\"9\"}}"));
    m_http.setRoute("GET", LogPath, FakeHttpServer::Reply::json("{}"));
    QVERIFY(m_http.start());
    SoftPhoneManager::instance()->setDefaultAddress(m_http.url(QStringLiteral("/")).toString());

    QVERIFY(startBrokerWithCapture(m_broker, m_capture, "capture", Timeout));

    m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-peer", "peer"));
    m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), Peer, QString(), 3, Domain, QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > 0, Timeout);
}

// Clearing comes last, after the sign-in and after the outstanding reports have finished, so a
// case that expects exactly one request or command does not count an older one.
void TestImSend::init()
{
    signIn();
    // The reports of the case before may still be on their way on a busy machine: they must not
    // count for this one.
    QVERIFY(AbstractImSDK::waitForSendLogs(Timeout));
    m_http.clearRequests();
    m_capture->clear();
}

// Clients go before what they talk to: the upload worker and the adapter's session end first, then
// the peer, and the broker is stopped only after the capture client is gone.
void TestImSend::cleanupTestCase()
{
    im()->stopUploadWorker();
    signOut();
    m_peer.reset();
    QVERIFY(AbstractImSDK::waitForSendLogs(Timeout));
    m_capture.reset();
    m_broker.reset();
}

// Does nothing when already signed in, so init() can call it each time. A failed check here
// returns from this helper only; the test is marked failed, but a case that called it directly
// runs on.
void TestImSend::signIn()
{
    if (im()->state() == ServerStatus::STATE_READY)
        return;
    im()->start();
    emit im()->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), User, QStringLiteral("pw"), Domain,
                                  User);
    // Emitting the request does not mean the sign-in is complete, so the state is polled.
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_READY, Timeout);
}

// Flushing the adapter thread lets it take the request, and the second wait covers the
// unregistration itself. Only then is the state compared, without polling.
void TestImSend::signOut()
{
    emit im()->unRegisterToImServer();
    QVERIFY(flushAdapterThread());
    QVERIFY(KorvaneImSDK::waitForUnregistrations(Timeout));
    QCOMPARE(im()->state(), ServerStatus::STATE_DISCONNECT);
}

// Entries without an envelope are skipped. A false result means only "not yet", so callers either
// poll it or first wait for the adapter to finish.
bool TestImSend::publication(const QString &uuid, Publication *found) const
{
    for (const Publication &p : m_capture->seen())
        if (p.envelope && p.uuid == uuid) {
            if (found)
                *found = p;
            return true;
        }
    return false;
}

// The same server also answers the cookie and user-info requests, so only the report's path is
// counted.
QList<FakeHttpServer::Request> TestImSend::auditRequests() const
{
    QList<FakeHttpServer::Request> found;
    for (const FakeHttpServer::Request &request : m_http.requests())
        if (request.path == LogPath)
            found << request;
    return found;
}

// The main road: stored as sending, published with the apostrophe doubled as peers expect, then
// marked sent; one report with the session cookie, whose value never reaches the log.
void TestImSend::textReachesThePeer()
{
    // The text arrives with its apostrophe already doubled. The wire keeps it as it''s, while the
    // row read further down holds it's; the markup characters pass through both unchanged.
    SMS_STRUCT sms = outgoing(1, QStringLiteral("it''s <b>&"));
    emit im()->sendTextMessageToSignal(sms);

    Received atPeer;
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.messageWithUuid(sms.uuid, &atPeer), Timeout);
    QCOMPARE(atPeer.body, QStringLiteral("{\"message_text\":\"it''s <b>&\"}"));
    QCOMPARE(atPeer.bodyType, 1);
    QCOMPARE(atPeer.from, User + "@" + Domain);

    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 12, Timeout);
    QCOMPARE(column("sms_text", sms.uuid).toString(), QStringLiteral("{\"message_text\":\"it's <b>&\"}"));

    QTRY_COMPARE_WITH_TIMEOUT(auditRequests().size(), 1, Timeout);
    const FakeHttpServer::Request report = auditRequests().first();
    QVERIFY(report.header("Cookie").contains("JSESSIONID=" + Session));
    QCOMPARE(report.query.queryItemValue("selfPhone", QUrl::FullyDecoded), User);
    QCOMPARE(report.query.queryItemValue("operatorMemo", QUrl::FullyDecoded), QString::fromUtf8("向peer发送了文本消息"));
    // The report's result line has to be in the log before the next check, or the cookie's absence
    // would be tested before the report had finished logging.
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count("writeOperateLog re true") > 0, Timeout);
    QCOMPARE(logcapture::count(QString::fromLatin1(Session)), 0);
}

// Which kinds the adapter stores and which it publishes, and in what form.
void TestImSend::storedAndSentByKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedText");
    // Every row sends the same text, a''b. Types 8 and 13 are stored with both apostrophes, while
    // type 1, here to a room, is stored with one.
    QTest::newRow("mention keeps its apostrophe") << 8 << false << true << "{\"message_text\":\"a''b\"}";
    QTest::newRow("calendar share") << 13 << false << true << "{\"message_text\":\"a''b\"}";
    QTest::newRow("room message") << 1 << true << true << "{\"message_text\":\"a'b\"}";
    // The empty text is a placeholder: without a stored row the case never compares it.
    QTest::newRow("single notice, not stored") << 6 << false << false << QString();
}

void TestImSend::storedAndSentByKind()
{
    QFETCH(int, type);
    QFETCH(bool, group);
    QFETCH(bool, stored);
    QFETCH(QString, storedText);
    const SMS_STRUCT sms = outgoing(type, QStringLiteral("a''b"), group ? QStringLiteral("room1") : Peer, group);
    emit im()->sendTextMessageToSignal(sms);

    Publication sent;
    QTRY_VERIFY_WITH_TIMEOUT(publication(sms.uuid, &sent), Timeout);
    // The wire form does not depend on the kind: even the room message, stored as a'b, is
    // published as a''b.
    QCOMPARE(messageText(sent.body), QStringLiteral("a''b"));
    QCOMPARE(sent.bodyType, type);
    QCOMPARE(sent.messageType, int(group ? MediaInfo::MESSAGE_GROUP : MediaInfo::MESSAGE_SINGLE));

    // Both the adapter and the posted database work must be finished here, otherwise the missing
    // row of the notice could just be a row not written yet.
    QVERIFY(flushAdapterThread());
    QVERIFY(dbtest::flushPosted());
    if (stored) {
        QCOMPARE(column("sms_text", sms.uuid).toString(), storedText);
        QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 12, Timeout);
    } else {
        QVERIFY(!column("uuid", sms.uuid).isValid());
    }
}

// Signed out: a text is stored and ends as a send error; nothing reaches the broker.
void TestImSend::withoutLibrary()
{
    signOut();
    // Drops whatever was captured up to the sign-out, so that the checks for silence below concern
    // only the four requests that follow.
    m_capture->clear();
    const SMS_STRUCT sms = outgoing(1, QStringLiteral("offline"));
    emit im()->sendTextMessageToSignal(sms);
    emit im()->sendLocationSignal(Peer + "@" + Domain, QStringLiteral("1.5"), QStringLiteral("2.5"));
    emit im()->sendReadMessageSignal(QStringLiteral("some-uuid"), Peer, QStringLiteral("已读"), false);
    emit im()->modifyMessageStatusSignal(QStringLiteral("some-uuid"), MSG_READED);
    QVERIFY(flushAdapterThread());

    // The wait for the failed flag, after the flush, shows that the adapter has dealt with the
    // message, which gives meaning to the checks that nothing was published.
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 13, Timeout);
    QVERIFY(logcapture::count("sendLocation error: im_lib is null") > 0);
    // The report still goes out: it does not depend on the delivery.
    QTRY_COMPARE_WITH_TIMEOUT(auditRequests().size(), 1, Timeout);
    QVERIFY(!publication(sms.uuid));
    QVERIFY(m_capture->on(QStringLiteral("LOCATION/peer@d")).isEmpty());
    QVERIFY(m_capture->on(statusTopic()).isEmpty());
}

// A burst the page sends in one go (here with a notice, which is never stored, in the middle):
// every stored message once, in the order sent, each marked sent, and published in that order too.
void TestImSend::burstKeepsItsOrder()
{
    const int count = 40;
    QStringList sent;
    QStringList stored;
    for (int i = 0; i < count; ++i) {
        // With a count of 40 the message at index 20 is the notice, so sent gets 40 uuids and
        // stored 39.
        const SMS_STRUCT sms = outgoing(i == count / 2 ? 6 : 1, QStringLiteral("burst %1").arg(i));
        emit im()->sendTextMessageToSignal(sms);
        sent << sms.uuid;
        if (sms.type != 6)
            stored << sms.uuid;
    }

    QStringList arrived;
    // The list is rebuilt at each attempt. A uuid seen twice is taken at its first appearance, so
    // this compares order and completeness, not the number of copies.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            arrived.clear();
            for (const Publication &p : m_capture->seen())
                if (p.envelope && sent.contains(p.uuid) && !arrived.contains(p.uuid))
                    arrived << p.uuid;
            return arrived.size() >= count;
        }(),
        Timeout);
    QCOMPARE(arrived, sent);

    QVERIFY(flushAdapterThread());
    QVERIFY(dbtest::flushPosted());
    // Makes one bound parameter per uuid: three uuids give "?,?,?," and chopping the last
    // character leaves "?,?,?".
    const QString placeholders = QStringLiteral("?,").repeated(stored.size()).chopped(1);
    QVariantList values;
    for (const QString &uuid : stored)
        values << uuid;
    QStringList rows;
    // Only rows already marked sent are collected, so the wait ends when all 39 are. Reading by
    // message_id gives the order in which they were stored, and a row stored twice would push the
    // size past the expected one.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            rows.clear();
            for (const QSqlRecord &row : DataBase::execQuery(
                     "select uuid, sms_flag, sms_text from sms_messages where uuid in (" + placeholders
                         + ") order by message_id",
                     values))
                if (row.value(1).toInt() == 12 && messageText(row.value(2).toString()).startsWith("burst "))
                    rows << row.value(0).toString();
            return rows.size() == stored.size();
        }(),
        Timeout);
    QCOMPARE(rows, stored);
}

void TestImSend::longBurstLeavesAsItIsStored_data()
{
    QTest::addColumn<bool>("adapterBusy");
    QTest::newRow("taken as emitted") << false;
    // The whole burst is waiting when the adapter gets to it, more than a full commit's worth.
    QTest::newRow("adapter busy meanwhile") << true;
}

// A long burst queued while the main thread is busy: the first group is small and those behind it
// grow gradually, so that the first of the burst reach the peers while the bulk is still being
// stored, rather than behind a full-sized commit.
void TestImSend::longBurstLeavesAsItIsStored()
{
    QFETCH(bool, adapterBusy);
    const int count = 300;
    // Both flags are shared by value with the function queued on the adapter thread, so they stay
    // alive even if a failed check makes this case return while that function still runs.
    auto held = std::make_shared<std::atomic<bool>>(adapterBusy);
    auto holding = std::make_shared<std::atomic<bool>>(false);
    if (adapterBusy) {
        QMetaObject::invokeMethod(
            im(),
            [held, holding] {
                *holding = true;
                // The deadline frees the adapter thread even when the case ends before it clears
                // the flag.
                QDeadlineTimer bound(Timeout);
                while (*held && !bound.hasExpired())
                    QThread::msleep(1);
            },
            Qt::QueuedConnection);
        // The burst may start only once the adapter is really occupied; otherwise it could take
        // the first messages before being held, and the whole burst would not be waiting.
        QTRY_VERIFY_WITH_TIMEOUT(holding->load(), Timeout);
    }
    QSet<int> seen;
    QList<int> groups;
    // With this as context, a signal emitted on the adapter thread is delivered in the test's
    // thread, the one that also reads seen and groups, so they need no lock. An id counts only the
    // first time it is announced, which makes each entry of groups the number of rows newly
    // stored.
    const QMetaObject::Connection watch
        = connect(im(), &AbstractImSDK::messageListChanged, this, [&](int, const QList<int> &ids) {
              // Status changes announce stored rows again.
              int added = 0;
              for (int id : ids)
                  added += seen.contains(id) ? 0 : 1;
              seen.unite(QSet<int>(ids.begin(), ids.end()));
              if (added > 0)
                  groups << added;
          });
    QStringList sent;
    for (int i = 0; i < count; ++i) {
        const SMS_STRUCT sms = outgoing(1, QStringLiteral("long burst %1").arg(i));
        emit im()->sendTextMessageToSignal(sms);
        sent << sms.uuid;
    }
    *held = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int arrived = 0;
            for (const Publication &p : m_capture->seen())
                arrived += p.envelope && sent.contains(p.uuid) ? 1 : 0;
            return arrived >= count;
        }(),
        Timeout);
    // Flushes the adapter and the posted work before disconnecting, so that announcements still on
    // their way are counted.
    QVERIFY(flushAdapterThread());
    QVERIFY(dbtest::flushPosted());
    disconnect(watch);

    int stored = 0;
    QStringList sizes;
    for (int size : groups) {
        stored += size;
        sizes << QString::number(size);
    }
    QCOMPARE(stored, count);
    // A group may hold at most twice the one before it, but the limit is never below 16 nor above
    // 200. The first group is thus limited to 16, and the largest growth allowed is 16, 32, 64,
    // 128, which makes 240 and leaves 60 of the 300 for the fifth. After a group of 5 the limit is
    // 16, not 10.
    for (int i = 0; i < groups.size(); ++i)
        QVERIFY2(groups.at(i) <= qBound(16, 2 * (i > 0 ? groups.at(i - 1) : 0), 200),
                 qPrintable(QStringLiteral("groups stored: ") + sizes.join(QLatin1Char(' '))));
}

void TestImSend::auditMemo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("localFile");
    QTest::addColumn<QString>("memo");
    QTest::newRow("audio") << 2 << QString() << QString::fromUtf8("向peer发送了语音消息");
    // The path contains the characters that separate parts of a URL. Unless they are
    // percent-encoded, the memo would be cut at the ampersand or the hash.
    QTest::newRow("file, path with separators")
        << 4 << QStringLiteral("/tmp/a&b=c#d.txt") << QString::fromUtf8("向peer发送了文件/tmp/a&b=c#d.txt");
    QTest::newRow("text") << 1 << QString() << QString::fromUtf8("向peer发送了文本消息");
    // For this type the memo stops after the receiver, with no words for the kind of message.
    QTest::newRow("location share") << 5 << QString() << QString::fromUtf8("向peer");
}

// The report straight from the interface's body, the store and report without the library send.
void TestImSend::auditMemo()
{
    QFETCH(int, type);
    QFETCH(QString, localFile);
    QFETCH(QString, memo);
    SMS_STRUCT sms = outgoing(type, QStringLiteral("x"));
    sms.localFile = localFile;
    // Naming the base class bypasses the virtual call, so the adapter's own override, and with it
    // the broker, stays out. The result is the id of the stored row.
    QVERIFY(im()->AbstractImSDK::sendTextMessageTo(sms) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(auditRequests().size(), 1, Timeout);
    QCOMPARE(auditRequests().first().query.queryItemValue("operatorMemo", QUrl::FullyDecoded), memo);
}

void TestImSend::auditWithoutCookie()
{
    // Without a cookie the message is still stored, but no report is sent: the log gets the result
    // 2 and a line with the message's uuid instead.
    m_http.setRoute("*", appserver::cookiePath(), FakeHttpServer::Reply::withStatus(500));
    const SMS_STRUCT sms = outgoing(1, QStringLiteral("no cookie"));
    const int id = im()->AbstractImSDK::sendTextMessageTo(sms);
    QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(sms.uuid) > 0 && logcapture::count("writeOperateLog re 2") > 0,
                             Timeout);
    // Restored before the remaining checks, so that a failure in one of them does not leave later
    // cases without a cookie.
    m_http.setRoute("*", appserver::cookiePath(), appserver::cookieResult(Session));
    QVERIFY(id > 0);
    QCOMPARE(column("message_id", sms.uuid).toInt(), id);
    QCOMPARE(auditRequests().size(), 0);
}

// A receipt goes out once per unread message, never for one read already; the readers come back
// through the page's callback on the main thread.
void TestImSend::readReceipts()
{
    // Stored as received from the peer with flag 1, which makes it the message already read. The
    // other uuid, drawn below, has no row at all and counts as unread.
    SMS_STRUCT read = outgoing(1, QStringLiteral("r"));
    read.from = Peer;
    read.smsFlag = 1;
    QVERIFY(DataBase::insertRecievedMessage(read) > 0);
    const QString unread = newUuid();

    // Of the three requests only the second may produce a command: the first message is already
    // read, and the third has no uuid.
    emit im()->sendReadMessageSignal(read.uuid, Peer, QStringLiteral("已读"), false);
    emit im()->sendReadMessageSignal(unread, Peer, QStringLiteral("已读"), false);
    emit im()->sendReadMessageSignal(QString(), Peer, QStringLiteral("已读"), false);
    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(statusTopic()).size(), 1, Timeout);
    const QJsonObject command = m_capture->on(statusTopic()).first().bodyObject();
    QCOMPARE(command.value("uuid").toString(), unread);
    QCOMPARE(command.value("status").toInt(), 1);
    QVERIFY(flushAdapterThread());
    // The wait above ends at the first command. Counting again after the flush catches one that
    // came later.
    QCOMPARE(m_capture->on(statusTopic()).size(), 1);

    QVERIFY(DataBase::addOneReadCount(read.uuid, Peer));
    QStringList answer;
    auto *callback = new ThreadCallBack(true, nullptr);
    // The callback writes to a local by reference, and the wait below keeps this function alive
    // until the answer has come.
    callback->fun = [&answer](QString code, QString error, QString body) { answer << code << error << body; };
    emit im()->getReadMessagePersonSig(read.uuid, callback);
    QTRY_COMPARE_WITH_TIMEOUT(answer, QStringList({"00000", "ok", Peer}), Timeout);
}

void TestImSend::deletionsTellThePeers_data()
{
    QTest::addColumn<bool>("wholeConversation");
    QTest::newRow("messages") << false;
    QTest::newRow("conversation") << true;
}

// One status-3 command for all the uuids, then the local deletion.
void TestImSend::deletionsTellThePeers()
{
    QFETCH(bool, wholeConversation);
    // Each row gets its own conversation, del0 or del1, so deleting the whole of one cannot touch
    // the other's messages.
    const QString to = QStringLiteral("del%1").arg(int(wholeConversation));
    QStringList uuids;
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        SMS_STRUCT sms = outgoing(1, QStringLiteral("m%1").arg(i), to);
        // Inserted straight into the database, so nothing is sent and the only traffic to expect
        // is the deletion command.
        ids << DataBase::insertSendMessage(sms);
        uuids << sms.uuid;
    }
    if (wholeConversation)
        emit im()->deleteSmsBygroup_idSignal({DataBase::getGroupIdByMsgID(ids.first())});
    else
        emit im()->deleteSmsBySomeMessage_idSignal(ids);

    QTRY_COMPARE_WITH_TIMEOUT(m_capture->on(statusTopic()).size(), 1, Timeout);
    const QJsonObject command = m_capture->on(statusTopic()).first().bodyObject();
    QCOMPARE(command.value("status").toInt(), 3);
    QStringList sent = command.value("uuid").toString().split(',');
    // Both lists are sorted because the order of the uuids within the command is not part of what
    // is checked.
    sent.sort();
    uuids.sort();
    QCOMPARE(sent, uuids);
    QTRY_VERIFY_WITH_TIMEOUT(!column("uuid", uuids.first()).isValid() && !column("uuid", uuids.last()).isValid(),
                             Timeout);

    // Signed out only the local deletion happens.
    signOut();
    m_capture->clear();
    SMS_STRUCT local = outgoing(1, QStringLiteral("local"), to);
    // A new row is needed, as the earlier ones are gone. Its conversation is looked up afresh for
    // the same reason.
    const int id = DataBase::insertSendMessage(local);
    if (wholeConversation)
        emit im()->deleteSmsBygroup_idSignal({DataBase::getGroupIdByMsgID(id)});
    else
        emit im()->deleteSmsBySomeMessage_idSignal({id});
    QVERIFY(flushAdapterThread());
    // The row's disappearance proves that the deletion ran, so the missing command is not merely
    // late.
    QTRY_VERIFY_WITH_TIMEOUT(!column("uuid", local.uuid).isValid(), Timeout);
    QCOMPARE(m_capture->on(statusTopic()).size(), 0);
}

// A file message is stored with its attachment description; it cannot leave before its upload,
// which fails here (no WebDAV server listens).
void TestImSend::fileMessages()
{
    ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
    // Points the upload at a loopback port on which nothing listens, so it fails at once by
    // refusal. The setting remains for the cases after this one.
    profile.appServerBaseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(profiletest::closedLoopbackPort());
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
    SMS_STRUCT sms = outgoing(4, QStringLiteral("/tmp/a.tar.gz"));
    sms.localFile = QStringLiteral("/tmp/a.tar.gz");
    sms.remoteFileName = QStringLiteral("docs/a.tar.gz");
    sms.fileSize = QStringLiteral("3 KB");
    // As stored, before any report of its upload: nothing of it is sent yet.
    QVariant storedPercent;
    // The direct connection reads the row inside the emission, on the emitting thread; a queued
    // one could run after the upload had changed the percentage. Only the first valid value is
    // kept, and as long as the row does not exist the value stays invalid.
    const QMetaObject::Connection stored = connect(
        im(), &AbstractImSDK::messageListChanged, this,
        [&storedPercent, uuid = sms.uuid] {
            if (!storedPercent.isValid())
                storedPercent = column("percent", uuid);
        },
        Qt::DirectConnection);
    emit im()->sendTextMessageToSignal(sms);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 13, Timeout);
    disconnect(stored);
    QCOMPARE(storedPercent, QVariant(0));

    const QJsonObject body = QJsonDocument::fromJson(column("sms_text", sms.uuid).toString().toUtf8()).object();
    const QString prefix = PhoneSettings::instance()->getWebDavUrl() + "/webdav/files/smsfile/" + User + "/";
    const QString remote = body.value("message_file_remote_addr").toString();
    QVERIFY2(remote.startsWith(prefix), qPrintable(remote));
    QVERIFY2(remote.endsWith(".tar.gz"), qPrintable(remote));
    // The remote name is 48 characters followed by the extension, 55 in all. The double extension
    // survives whole, rather than just ".gz".
    QCOMPARE(remote.size() - prefix.size(), 48 + int(strlen(".tar.gz")));
    QCOMPARE(body.value("message_file_local_addr").toString(), sms.localFile);
    QCOMPARE(body.value("message_file_size").toString(), sms.fileSize);
    // The default is true, so a missing key fails the check just as a wrong value does.
    QCOMPARE(body.value("message_file_download").toBool(true), false);
    QVERIFY(logcapture::count("MakeSingleDir flailed:") > 0);
    QVERIFY(flushAdapterThread());
    QVERIFY(!publication(sms.uuid));
}

void TestImSend::uploadProgress_data()
{
    QTest::addColumn<UploadProject::state>("state");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("flag");
    QTest::newRow("finished") << UploadProject::UPLOAD_FINISHED << 100 << true << 12;
    // A failed upload also ends at 100 percent, so the percentage says nothing of the outcome;
    // only the flag does.
    QTest::newRow("failed") << UploadProject::UPLOAD_FAILED << 100 << false << 13;
    QTest::newRow("under way") << UploadProject::UPLOAD_TRANSFERRING << 50 << false << 11;
}

void TestImSend::uploadProgress()
{
    QFETCH(UploadProject::state, state);
    QFETCH(int, percent);
    QFETCH(bool, sent);
    QFETCH(int, flag);
    SMS_STRUCT sms = outgoing(3, DataBase::generateFileMsgText("1 KB", "/tmp/p.jpg", "http://h/p.jpg", false));
    sms.percent = 0;
    // The slot is given the row by its message id, so the row must exist before the progress is
    // reported.
    sms.messageId = DataBase::insertSendMessage(sms);
    // No file is transferred: the slot is called directly with the outcome, queued so that it runs
    // on the adapter's thread, with its own copy of the message.
    QMetaObject::invokeMethod(
        im(), [sms, state, percent] { im()->uploadProgresSlot(sms.messageId, state, percent, sms); },
        Qt::QueuedConnection);
    QVERIFY(flushAdapterThread());

    QTRY_COMPARE_WITH_TIMEOUT(column("percent", sms.uuid).toInt(), percent, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), flag, Timeout);
    if (sent) {
        Received atPeer;
        QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.messageWithUuid(sms.uuid, &atPeer), Timeout);
        QCOMPARE(atPeer.body, sms.text);
        QCOMPARE(atPeer.bodyType, 3);
    } else {
        QVERIFY(!publication(sms.uuid));
    }
}

// Rows a run killed before it recorded their outcome left "sending": the next connect sends the
// text again under its own uuid, in the wire form (apostrophes doubled), and marks a file message
// whose file is gone failed, without publishing it.
void TestImSend::leftSendingByAnEarlierRun()
{
    // Signed out first, so that the rows inserted below are there before the next connect, which
    // is what picks them up.
    signOut();
    // Written in the stored form, JSON with a single apostrophe, to show that sending it again
    // doubles the apostrophe.
    SMS_STRUCT text = outgoing(1, QStringLiteral("{\"message_text\":\"it's left\"}"));
    QVERIFY(DataBase::insertSendMessage(text) > 0);
    SMS_STRUCT file
        = outgoing(4,
                   DataBase::generateFileMsgText("5", m_install.filePath("gone.txt"),
                                                 "http://127.0.0.1:1/webdav/files/smsfile/1001/g.txt", false));
    QVERIFY(DataBase::insertSendMessage(file) > 0);
    QCOMPARE(column("sms_flag", text.uuid).toInt(), 11);

    m_capture->clear();
    signIn();
    Received atPeer;
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.messageWithUuid(text.uuid, &atPeer), Timeout);
    QCOMPARE(atPeer.body, QStringLiteral("{\"message_text\":\"it''s left\"}"));
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", text.uuid).toInt(), 12, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", file.uuid).toInt(), 13, Timeout);
    // Checked once the row is marked failed, when the adapter has already decided about it.
    QVERIFY(!publication(file.uuid));
}

// The broker away: a text stays "sending" however long it waits, and through a sign-out; with the
// broker back, the next sign-in sends it again: the peer has it once and the row turns sent.
void TestImSend::sentOnlyOnceTheBrokerHasIt()
{
    // The peer loses the broker too. Its count so far is the baseline from which its reconnection
    // is recognised.
    const int peerConnections = m_peerEvents.connectedCount;
    m_broker->stop();
    QTRY_COMPARE_WITH_TIMEOUT(im()->state(), ServerStatus::STATE_DISCONNECT, Timeout);
    SMS_STRUCT sms = outgoing(1, QStringLiteral("typed while the broker is away"));
    emit im()->sendTextMessageToSignal(sms);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 11, Timeout);
    QVERIFY(flushAdapterThread());
    // Long enough for a reconnection attempt or two.
    QTest::qWait(2500);
    QCOMPARE(column("sms_flag", sms.uuid).toInt(), 11);
    signOut();
    QCOMPARE(column("sms_flag", sms.uuid).toInt(), 11);

    QVERIFY(m_broker->start());
    // The peer has to be back before the adapter signs in and sends the waiting text, so that it
    // is there to receive it.
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.connectedCount > peerConnections, Timeout);
    signIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.messageWithUuid(sms.uuid), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(column("sms_flag", sms.uuid).toInt(), 12, Timeout);
    // A copy would come right behind it.
    QTest::qWait(1000);
    // Counted in the peer's full list, because messageWithUuid() only says that there is at least
    // one.
    int copies = 0;
    for (const Received &message : m_peerEvents.messageList())
        copies += message.uuid == sms.uuid ? 1 : 0;
    QCOMPARE(copies, 1);
}

FD_DATABASE_TEST_MAIN(TestImSend)
#include "tst_imsend.moc"
