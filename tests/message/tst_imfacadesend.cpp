// The records and requests the messaging facade hands to the IM adapter when a page sends.

#include "DatabaseTestSupport.h"
#include "common/postedconnection.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>

namespace {

// The signed-in number: it is the expected sender of the records, half of the "room1" membership
// row, and the address whose own read receipts are dropped in requests().
const QString Own = QStringLiteral("13911110009");

// Returns a default-constructed record when nothing was emitted, so the caller's comparisons fail
// with readable values instead of last() being called on an empty spy.
SMS_STRUCT lastRecord(QSignalSpy &spy)
{
    return spy.isEmpty() ? SMS_STRUCT() : spy.last().at(0).value<SMS_STRUCT>();
}

// The records sent from any thread, collected on the main thread in the order they were emitted,
// as "to:grouptalk". Posted, as the adapter's own receiver is: the record is the program's own type.
class SentRecords : public QObject
{
public:
    // The connection has this object as its context, so it ends when the object does. Create it
    // before the call under test, or early records are missed.
    SentRecords()
    {
        connectPosted(
            AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal, this,
            [this](SMS_STRUCT sms) {
                // groupTalk prints as 0 or 1: a message to the number n1 becomes "n1:0", an
                // invitation to room1 becomes "room1:1".
                targets << sms.to + QLatin1Char(':') + QString::number(sms.groupTalk);
                records << sms;
            },
            Qt::QueuedConnection);
    }
    // Filled together with records, so an index means the same message in both lists.
    QStringList targets;
    QList<SMS_STRUCT> records;
};

} // namespace

// The tests share one facade and run in the order they are declared. The last of them destroys the
// facade, so a new test has to go above it.
class TestImFacadeSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SoftPhoneManager::registerqmlType();
        // The number is stored before initThis(), because the sign-in opens the data of the number
        // it finds.
        SoftPhoneManager::instance()->setPhone(Own);
        m_facade.reset(new InstanceMessage());
        m_facade->initThis();
        // Kept for the membership row below and for requests(), where a bare address is expected
        // to gain this domain.
        m_domain = SoftPhoneManager::instance()->getDefaultDomain();
        // The user is a member of "room1" only.
        QVERIFY(DataBase::execSql("insert into contact_grouptalk (room_url_full, member_url_full) values (?, ?)",
                                  {"room1@" + m_domain, Own + "@" + m_domain}));
    }
    void cleanupTestCase()
    {
        // Does nothing after a full run, since the last test has already emptied the pointer. It
        // matters when a run selects single tests.
        m_facade.reset();
        QVERIFY(AbstractImSDK::waitForSendLogs(60000));
    }

    // The text column holds what the emitted record must carry; the input is "it's" in all rows. A
    // refused row leaves it empty, because textRecords() returns before reading it.
    void textRecords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        QTest::newRow("text doubles apostrophes") << 1 << "peer" << false << true << "it''s";
        // Type 8 passes the apostrophe through, where type 1 turns "it's" into "it''s".
        QTest::newRow("mention keeps them") << 8 << "peer" << false << true << "it's";
        QTest::newRow("room of the user") << 1 << "room1" << true << true << "it''s";
        // The user has no membership row for room2, so the send returns false and no record is
        // emitted.
        QTest::newRow("room without the user") << 1 << "room2" << true << false << QString();
        // The address refused in the row above is accepted here: the membership test hangs on the
        // group flag, not on the address.
        QTest::newRow("same address one-to-one") << 1 << "room2" << false << true << "it''s";
    }
    void textRecords()
    {
        QFETCH(int, type);
        QFETCH(QString, to);
        QFETCH(bool, group);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        // A new spy for each row starts its count at zero. It records inside the emit, so the size
        // can be checked as soon as the call returns.
        QSignalSpy spy(AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal);
        QCOMPARE(m_facade->sendTextMessageTo(to, QStringLiteral("it's"), type, QString(), group), accepted);
        QCOMPARE(spy.size(), accepted ? 1 : 0);
        if (!accepted)
            return;
        const SMS_STRUCT sms = lastRecord(spy);
        QCOMPARE(sms.text, text);
        QCOMPARE(sms.from, Own);
        QCOMPARE(sms.to, to);
        QCOMPARE(sms.groupTalk, group);
        QCOMPARE(sms.securityLevel, 5);
        QCOMPARE(sms.smsFlag, 11);
        // A plain text names no local file; fileRecord() covers the case where the path is filled
        // in.
        QVERIFY(sms.localFile.isEmpty());
    }

    // Uuids are 48 characters ending in the current time, distinct within one second; the second
    // form keeps the time it is given.
    void uuidsAndTimes()
    {
        QSignalSpy spy(AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal);
        // Taken before and after the sends to bracket the time inside the uuids. The fixed-width
        // digits make string order the same as time order within a century.
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"));
        QVERIFY(m_facade->sendTextMessageTo(QStringLiteral("peer"), QStringLiteral("a"), 1, QString(), false));
        QVERIFY(m_facade->sendTextMessageTo2(QStringLiteral("peer"), QStringLiteral("b"), 1, QString(), false,
                                             QStringLiteral("2030-01-02 03:04:00")));
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"));
        QCOMPARE(spy.size(), 2);
        const SMS_STRUCT first = spy.at(0).at(0).value<SMS_STRUCT>();
        const SMS_STRUCT second = spy.at(1).at(0).value<SMS_STRUCT>();
        // Both sends usually fall in the same second and share the 12-digit tail, so the
        // difference has to come from the first 36 characters.
        QVERIFY(first.uuid != second.uuid);
        for (const SMS_STRUCT &sms : {first, second}) {
            QCOMPARE(sms.uuid.size(), 48);
            // The 48 characters are 36 of identifier and 12 of time, so mid(36) is the time. The
            // second record is held to the current time too, although its sendTime lies in 2030.
            QVERIFY(sms.uuid.mid(36) >= before && sms.uuid.mid(36) <= after);
        }
        QCOMPARE(second.sendTime, QStringLiteral("2030-01-02 03:04:00"));
        const QString id = m_facade->getUUID();
        // Without the time tail: 36 characters with four dashes, and no braces around them.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id.count('-'), 4);
    }

    // For a file the content argument is its path: it lands in both text and localFile, while the
    // extra argument becomes the name shown to the receiver.
    void fileRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        // Closing flushes the 2048 bytes, so the size is read from the complete file.
        file.close();
        QSignalSpy spy(AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal);
        QVERIFY(m_facade->sendTextMessageTo(QStringLiteral("peer"), path, 3, QStringLiteral("shown.jpg"), false));
        const SMS_STRUCT sms = lastRecord(spy);
        QCOMPARE(sms.text, path);
        QCOMPARE(sms.localFile, path);
        QCOMPARE(sms.remoteFileName, QStringLiteral("shown.jpg"));
        QCOMPARE(sms.fileSize, FileManager::getInstance()->getFileSize(path));
        // Without this the comparison above would also pass if both sizes came back empty.
        QVERIFY(!sms.fileSize.isEmpty());
    }

    void shares()
    {
        QSignalSpy spy(AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal);
        QVERIFY(m_facade->sharMeetingto(QStringLiteral("peer"), 14, false, QStringLiteral("c"), QStringLiteral("t"), 2,
                                        QStringLiteral("9"), QStringLiteral("pw"), QStringLiteral("s")));
        const QJsonObject meeting = QJsonDocument::fromJson(lastRecord(spy).text.toUtf8()).object();
        // The type has to be a JSON number. A string "2" would fail here, and toInt() below would
        // give 0 for it.
        QVERIFY(meeting.value("type").isDouble());
        QCOMPARE(meeting.value("type").toInt(), 2);
        QVERIFY(m_facade->sharCalendarto(QStringLiteral("peer"), 13, false, QStringLiteral("it's"), QString(),
                                         QString(), QString(), QString(), QString(), QString()));
        const SMS_STRUCT calendar = lastRecord(spy);
        // The JSON is indented by four spaces, and an empty argument stays in it as an empty
        // string instead of being left out.
        QVERIFY(calendar.text.contains("\n    \"describe\": \"\",\n"));
        // The apostrophe is not doubled in a share, unlike in a plain text message.
        QCOMPARE(QJsonDocument::fromJson(calendar.text.toUtf8()).object().value("title").toString(),
                 QStringLiteral("it's"));
        QCOMPARE(calendar.securityLevel, 5);
        QVERIFY(!m_facade->sharCalendarto(QStringLiteral("room2"), 13, true, QString(), QString(), QString(),
                                          QString(), QString(), QString(), QString()));
        // The meeting and the calendar; the refused share to room2 added nothing.
        QCOMPARE(spy.size(), 2);
    }

    void requests()
    {
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        QSignalSpy locations(im, &AbstractImSDK::sendLocationSignal);
        m_facade->sendLocation(QString(), "1", "2");
        m_facade->sendLocation(QStringLiteral("peer"), "1", "2");
        m_facade->sendLocation(QStringLiteral("peer@x"), "1", "2");
        // Three calls give two signals, because the one with an empty address is dropped.
        QCOMPARE(locations.size(), 2);
        // A bare address gets the default domain; one that already has an "@" is passed on
        // unchanged.
        QCOMPARE(locations.at(0).at(0).toString(), "peer@" + m_domain);
        QCOMPARE(locations.at(1).at(0).toString(), QStringLiteral("peer@x"));

        QSignalSpy receipts(im, &AbstractImSDK::sendReadMessageSignal);
        m_facade->sendReadMessage(QStringLiteral("u1"), Own, QStringLiteral("已读"), false);
        m_facade->sendReadMessage(QStringLiteral("u2"), QStringLiteral("peer"), QStringLiteral("已读"), false);
        // The receipt addressed to the user's own number is not sent, so the single one left is
        // "u2".
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts.at(0).at(0).toString(), QStringLiteral("u2"));

        QSignalSpy deletions(im, &AbstractImSDK::deleteSmsBySomeMessage_idSignal);
        QVERIFY(m_facade->deleteSmsBymessage_id(7));
        QCOMPARE(deletions.size(), 1);
        // The one id reaches the adapter as a list with one element.
        QCOMPARE(deletions.at(0).at(0).value<QList<int>>(), QList<int>({7}));
    }

    // The sent column uses the "to:grouptalk" form of SentRecords, so it checks the order and the
    // kind of each message at once.
    void invitations_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("rooms");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("empty lists only reload") << QStringList() << QStringList() << QStringList();
        QTest::newRow("numbers first, then rooms")
            << QStringList {"n1", "n2"} << QStringList {"room1"} << QStringList {"n1:0", "n2:0", "room1:1"};
        QTest::newRow("room without the user is skipped")
            << QStringList {"n1"} << QStringList {"room2", "room1"} << QStringList {"n1:0", "room1:1"};
    }
    void invitations()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, rooms);
        QFETCH(QStringList, sent);
        SentRecords records;
        QSignalSpy reloaded(m_facade.get(), &InstanceMessage::groupListChanged);
        m_facade->sendInviteMessageTo(QStringLiteral("join's"), numbers, rooms);
        // Nothing has been delivered yet, because control has not gone back to the event loop
        // since the call.
        QCOMPARE(records.targets, QStringList());
        // The reload comes last; the records were queued before it.
        QVERIFY(reloaded.wait(60000));
        QCOMPARE(records.targets, sent);
        for (const SMS_STRUCT &sms : records.records) {
            QCOMPARE(sms.type, 1);
            QCOMPARE(sms.text, QStringLiteral("join''s"));
            QCOMPARE(sms.securityLevel, 5);
        }
    }

    // Last: the facade goes while its invitation waits for the main thread. The destructor's wait
    // must keep serving it, or it never returns.
    void facadeGoesDuringAnInvitation()
    {
        // Fifty one-to-one messages go out before the room, so the fiftieth marks the moment just
        // before the membership test.
        QStringList numbers;
        for (int i = 0; i < 50; ++i)
            numbers << QStringLiteral("n%1").arg(i);
        // Starts with no permits, so acquire() blocks until the main thread releases one.
        QSemaphore lastNumber;
        // Raised on the job's thread and read on the main thread, hence atomic.
        std::atomic<int> emitted {0};
        // Context of the connection below. It is declared after the semaphore and the counter, so
        // it is destroyed first and the lambda cannot run on dead locals.
        QObject gate;
        // The direct connection runs the lambda on the emitting thread, so acquire() holds up the
        // job. Queued, it would block the main thread, which is the one that has to release it.
        connect(
            AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::sendTextMessageToSignal, &gate,
            [&](SMS_STRUCT) {
                // Stops at exactly the fiftieth record; a fifty-first, for the room, passes
                // without waiting.
                if (++emitted == 50)
                    lastNumber.acquire();
            },
            Qt::DirectConnection);
        m_facade->sendInviteMessageTo(QStringLiteral("hi"), numbers, {QStringLiteral("room1")});
        QTRY_COMPARE_WITH_TIMEOUT(emitted.load(), 50, 60000);
        // Queued ahead of the room's membership test, which the invitation asks for once let go.
        bool gone = false;
        // Posted while the job is still held, so the main thread starts destroying the facade
        // before it can answer the job's request.
        QMetaObject::invokeMethod(
            this,
            [&] {
                m_facade.reset();
                gone = true;
            },
            Qt::QueuedConnection);
        lastNumber.release();
        QTRY_VERIFY_WITH_TIMEOUT(gone, 60000);
        // Both ends are valid: 50 if the room's message was not sent before the facade went, 51 if
        // it was.
        QVERIFY(emitted.load() == 50 || emitted.load() == 51);
    }

private:
    // Null once facadeGoesDuringAnInvitation() has run.
    std::unique_ptr<InstanceMessage> m_facade;
    QString m_domain;
};

FD_DATABASE_TEST_MAIN(TestImFacadeSend)
#include "tst_imfacadesend.moc"
