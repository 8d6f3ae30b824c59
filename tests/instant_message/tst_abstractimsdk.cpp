// The one IM engine object and the change signals the stores raise on it.

#include "DatabaseTestSupport.h"
#include "contact/contactupdater.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "tv/httptask.h"
#include "server_status/serverstatus.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>

using namespace dbtest;

namespace {

// In milliseconds; bounds the waits for worker threads and signals.
constexpr int Timeout = 30000;

// The change signals as they are emitted, each with a mark when it came off the main thread.
class ChangeLog : public QObject
{
public:
    explicit ChangeLog(AbstractImSDK *im)
    {
        // The direct connection runs the lambda in the emitting thread. That lets add() see which
        // thread raised the signal; a queued one would run it on the main thread and hide the
        // difference. It is also why the lines need a mutex.
        connect(
            im, &AbstractImSDK::messageListChanged, this,
            [this](int group, QList<int> ids) {
                QStringList texts;
                for (int id : ids)
                    texts << QString::number(id);
                add(QStringLiteral("list %1 [%2]").arg(group).arg(texts.join(',')));
            },
            Qt::DirectConnection);
        connect(
            im, &AbstractImSDK::messageGroupChanged, this, [this](int group) { add(QStringLiteral("group %1").arg(group)); },
            Qt::DirectConnection);
        connect(
            im, &AbstractImSDK::messagePercentChanged, this,
            [this](int id, int percent) { add(QStringLiteral("percent %1 %2").arg(id).arg(percent)); },
            Qt::DirectConnection);
    }

    // Hands out a copy taken under the lock, so a test can compare it while other threads go on
    // logging.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    void add(const QString &line)
    {
        // The mark becomes part of the line, so a signal from the wrong thread fails the plain
        // comparison with the expected lines.
        const bool onMain = QThread::currentThread() == qApp->thread();
        QMutexLocker lock(&m_mutex);
        m_lines << (onMain ? line : QStringLiteral("off the main thread: ") + line);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A text message with only the fields these tests need. With group set, the receiver is a room
// instead of a person.
SMS_STRUCT message(const QString &from, const QString &to, const QString &uuid, bool group = false)
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = to;
    sms.text = QStringLiteral("{\"message_text\":\"hi\"}");
    sms.type = 1;
    sms.groupTalk = group;
    sms.uuid = uuid;
    sms.smsFlag = 0;
    sms.sendTime = QStringLiteral("2026-01-01 10:00:00");
    return sms;
}

// Stores sms from a thread of its own, as the IM library's threads do.
int insertFromWorker(SMS_STRUCT sms)
{
    // Starts at -2, which is also the answer on a timeout, so the caller's check for an id above 0
    // fails if the store did not finish.
    std::atomic<int> id {-2};
    QThread *worker = QThread::create([&id, sms]() mutable { id = DataBase::insertMessage(sms); });
    worker->start();
    // The store waits for the main thread, so this one keeps serving it.
    if (!QTest::qWaitFor([worker] { return worker->isFinished(); }, Timeout))
        return -2;
    // isFinished() can turn true shortly before the thread has fully ended; waiting makes the
    // delete legal.
    worker->wait();
    delete worker;
    return id;
}

// Asks the database for the conversation the stored message was put in, as the signals carry that
// number.
int groupOf(int messageId)
{
    return scalar(QStringLiteral("select group_id from sms_messages where message_id=?"), {messageId}).toInt();
}

} // namespace

class TestAbstractImSdk : public QObject
{
    Q_OBJECT

private slots:
    void oneEngineForTheProcess()
    {
        std::atomic<AbstractImSDK *> fromWorker {nullptr};
        // The worker and the main thread ask for the engine at about the same time, so two first
        // calls may meet. Both have to get the same object.
        QThread *worker = QThread::create([&fromWorker] { fromWorker = AbstractImSdkFactory::getAbstractImSDKInstace(); });
        worker->start();
        AbstractImSDK *fromMain = AbstractImSdkFactory::getAbstractImSDKInstace();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), Timeout);
        worker->wait();
        delete worker;

        QVERIFY(fromMain);
        QCOMPARE(fromWorker.load(), fromMain);
        QCOMPARE(AbstractImSdkFactory::getAbstractImSDKInstace(), fromMain);
        // The engine's entry in the server list must be there exactly once after three requests.
        int named = 0;
        for (ServerStatus *server : ServerManagerPrivate::instance()->getServers())
            named += server->name() == QLatin1String("ImServer") ? 1 : 0;
        QCOMPARE(named, 1);
        QCOMPARE(fromMain->thread()->objectName(), QStringLiteral("BackgroudThread"));

        // The batch look-up waits on its own worker, where only a batch of numbers starts a pass.
        QThread *updaterThread = fromMain->contactUpdaterThread();
        QCOMPARE(updaterThread->objectName(), QStringLiteral("contactUpdaterThread"));
        QCOMPARE(fromMain->contactUpdater()->thread(), updaterThread);
        QVERIFY(!fromMain->contactUpdateRunning());
        QCOMPARE(fromMain->downloadTask()->thread(), fromMain->thread());
    }

    // Each row names a change that storeChangeSignals() makes after storing one message. The name
    // selects the branch there, so a new row needs a branch of its own.
    void storeChangeSignals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("insert from another thread") << "insert";
        QTest::newRow("status of a message without conversation") << "unknown status";
        QTest::newRow("new room without conversation") << "new room";
        QTest::newRow("room with its conversation") << "room with messages";
        QTest::newRow("transfer progress") << "progress";
        QTest::newRow("download finished") << "downloaded";
    }

    void storeChangeSignals()
    {
        QFETCH(QString, change);
        const QString own = freshUser();
        // Connected before the insert, because the "insert" row expects that insert's own signals.
        ChangeLog log(AbstractImSdkFactory::getAbstractImSDKInstace());
        const int stored = insertFromWorker(message(QStringLiteral("2001"), own, QStringLiteral("u-1")));
        QVERIFY(stored > 0);
        const int group = groupOf(stored);
        QVERIFY(group > 0);
        QStringList expected;
        if (change == QLatin1String("insert")) {
            expected << QStringLiteral("list %1 [%2]").arg(group).arg(stored) << QStringLiteral("group %1").arg(group);
        } else {
            // For the other rows the insert is only preparation. Its signals may still be queued,
            // so they are delivered first and then dropped; clearing alone would let late ones
            // through.
            QVERIFY(flushPosted());
            log.clear();
        }

        if (change == QLatin1String("unknown status")) {
            // No message has this uuid, so there is no conversation to name, and -1 stands in for
            // both the conversation and the message id. Here the group signal comes before the
            // list signal, the reverse of an insert.
            DataBase::updateMessageStatus(QStringLiteral("no-such-uuid"), MSG_READED);
            expected << QStringLiteral("group -1") << QStringLiteral("list -1 [-1]");
        } else if (change == QLatin1String("new room")) {
            // No message was stored for this room, so the signal carries -1 instead of a
            // conversation number.
            DataBase::imServiceMucroomRefresh(QStringLiteral("room9@d"), QStringLiteral("Nine"), true, 0, QString());
            expected << QStringLiteral("group -1");
        } else if (change == QLatin1String("room with messages")) {
            // The message goes to "room7" and the refresh names "room7@d". The expected number
            // shows that the two are matched as one room.
            const int inRoom = insertFromWorker(message(QStringLiteral("2002"), QStringLiteral("room7"),
                                                        QStringLiteral("u-2"), true));
            QVERIFY(flushPosted());
            log.clear();
            DataBase::imServiceMucroomRefresh(QStringLiteral("room7@d"), QStringLiteral("Seven"), true, 0, QString());
            expected << QStringLiteral("group %1").arg(groupOf(inRoom));
        } else if (change == QLatin1String("progress")) {
            // Progress raises the percent signal alone; neither the list nor the group is reported
            // as changed.
            DataBase::updateMessageProgress(stored, 40);
            expected << QStringLiteral("percent %1 40").arg(stored);
        } else if (change == QLatin1String("downloaded")) {
            DataBase::updateMessageFilePath(stored, QStringLiteral("1 KB"), QStringLiteral("/tmp/f.txt"),
                                            QStringLiteral("http://127.0.0.1:1/f.txt"));
            expected << QStringLiteral("list %1 [%2]").arg(group).arg(stored) << QStringLiteral("group %1").arg(group);
        }
        // Waiting for the expected number of lines is not enough, as a surplus signal could still
        // be on its way. The flush brings it in, and the comparison then checks number, order and
        // thread together.
        QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), expected.size(), Timeout);
        QVERIFY(flushPosted());
        QCOMPARE(log.lines(), expected);
    }
};

FD_DATABASE_TEST_MAIN(TestAbstractImSdk)
#include "tst_abstractimsdk.moc"
