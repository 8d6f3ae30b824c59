// The facade's lists as QML sees them: what each shows, and how they follow the IM interface's
// change notices, one row at a time where they can.

#include "DatabaseTestSupport.h"
#include "LogCapture.h"

#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace dbtest;

namespace {

constexpr int Timeout = 30000;

// Stores a received text message the way the bookkeeping does; returns its id.
int storeMessage(const QString &from, const QString &uuid, const QString &sendTime = "2026-05-01 10:00:00")
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = SoftPhoneManager::instance()->getPhone();
    sms.type = 1;
    sms.text = QStringLiteral("{\"message_text\":\"%1\"}").arg(uuid);
    sms.uuid = uuid;
    sms.sendTime = sendTime;
    return DataBase::insertRecievedMessage(sms);
}

QStringList column(SqlQueryModel *model, const QString &name)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->get(row, name).toString();
    return values;
}

} // namespace

class TestFacadeLists : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_object;
    InstanceMessage *m_facade = nullptr;
    AbstractImSDK *m_im = nullptr;

private slots:
    void initTestCase()
    {
        logcapture::install();
        SoftPhoneManager::registerqmlType();
        QQmlComponent component(&m_engine);
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\nInstanceMessage {}", QUrl());
        m_object.reset(component.create());
        QVERIFY2(m_object, qPrintable(component.errorString()));
        m_facade = qobject_cast<InstanceMessage *>(m_object.get());
        m_im = AbstractImSdkFactory::getAbstractImSDKInstace();
    }

    void init()
    {
        freshUser();
        m_facade->initThis();
        m_facade->setProperty("filterMsgGroupID", -1);
    }

    void cleanupTestCase()
    {
        m_object.reset();
        logcapture::uninstall();
    }

    // A facade whose lists are not made yet (before initThis()) takes a notice for its open chat
    // without touching a list.
    void noticeBeforeInitThis()
    {
        InstanceMessage fresh;
        fresh.setProperty("filterMsgGroupID", 5);
        QVERIFY(!fresh.getMessageList());
        emit m_im->messageListChanged(5, {1, 2});
        emit m_im->messageListChanged(5, {});
        QCoreApplication::processEvents();
        QVERIFY(!fresh.getMessageList());
    }

    // No chat open: nothing listed. A chat opened before its conversation exists shows the
    // conversation its first message makes; later notices refresh single rows.
    void openChatFollowsNotices()
    {
        QSignalSpy listed(m_facade, &InstanceMessage::messageListChanged);
        m_facade->setProperty("filterMsgGroupID", -1);
        QCOMPARE(m_facade->getMessageList()->rowCount(), 0);
        QCOMPARE(listed.count(), 1);

        m_facade->setProperty("filterMsgGroupID", -2);
        QCOMPARE(m_facade->getMessageList()->rowCount(), 0);
        const int first = storeMessage("13900000100", "o-1");
        const int second = storeMessage("13900000100", "o-2", "2026-05-01 10:01:00");
        const int group = DataBase::getGroupIdByMsgID(second);
        emit m_im->messageListChanged(group, {second});
        QTRY_COMPARE_WITH_TIMEOUT(m_facade->property("filterMsgGroupID").toInt(), group, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(column(m_facade->getMessageList(), "uuid"), (QStringList {"o-2", "o-1"}), Timeout);

        // Both rows change in the file; the notice names one: only that one is re-read.
        DataBase::execSql("update sms_messages set sms_flag=1 where message_id in (?, ?)", {first, second});
        emit m_im->messageListChanged(group, {first});
        QTRY_COMPARE_WITH_TIMEOUT(m_facade->getMessageList()->get(1, "sms_flag").toInt(), 1, Timeout);
        QVERIFY(flushPosted());
        QCOMPARE(m_facade->getMessageList()->get(0, "sms_flag").toInt(), 0);

        // A notice of another conversation leaves the list alone.
        const int other = storeMessage("13900000101", "o-3");
        emit m_im->messageListChanged(DataBase::getGroupIdByMsgID(other), {other});
        QVERIFY(flushPosted());
        QCOMPARE(m_facade->getMessageList()->rowCount(), 2);
    }

    // Closing the chat empties its list without asking the store for anything: no failed
    // statement is logged.
    void closedChatEmptiesQuietly()
    {
        const int id = storeMessage("13900000120", "c-1");
        m_facade->setProperty("filterMsgGroupID", DataBase::getGroupIdByMsgID(id));
        QCOMPARE(m_facade->getMessageList()->rowCount(), 1);
        const int errorsBefore = logcapture::count(QStringLiteral("ERROR"));
        m_facade->setProperty("filterMsgGroupID", -1);
        QCOMPARE(m_facade->getMessageList()->rowCount(), 0);
        QCOMPARE(logcapture::count(QStringLiteral("ERROR")), errorsBefore);
        // Opened again, it lists the conversation as before.
        m_facade->setProperty("filterMsgGroupID", DataBase::getGroupIdByMsgID(id));
        QCOMPARE(column(m_facade->getMessageList(), "uuid"), QStringList {"c-1"});
    }

    // One stored message is announced twice, by the store and by the bookkeeping; the lists show it
    // once.
    void doubledNoticesLeaveOneRow()
    {
        const int id = storeMessage("13900000110", "d-1");
        const int group = DataBase::getGroupIdByMsgID(id);
        m_facade->setProperty("filterMsgGroupID", group);
        for (int i = 0; i < 2; ++i) {
            emit m_im->messageListChanged(group, {id});
            emit m_im->messageGroupChanged(group);
        }
        QVERIFY(flushPosted());
        QTRY_COMPARE_WITH_TIMEOUT(column(m_facade->getGourpList(), "groupid").count(QString::number(group)), 1,
                                  Timeout);
        QCOMPARE(column(m_facade->getMessageList(), "uuid"), QStringList {"d-1"});
    }

    // The notice conversation ("00000000") is listed only where the feature file shows the notice
    // centre, whether the row comes with a live notice or with a reload. The program's feature file
    // shows it; a second build of this test carries one that hides it.
    void noticeCentre()
    {
        const bool shown = SoftPhoneManager::instance()->showNoticeCenter();
#ifdef FD_NOTICE_CENTRE_HIDDEN
        QVERIFY(!shown);
#else
        QVERIFY(shown);
#endif
        storeMessage("13900000140", "n-1");
        SMS_STRUCT notice;
        notice.from = QStringLiteral("13900000141");
        notice.to = SoftPhoneManager::instance()->getPhone();
        notice.type = 6;
        notice.text = QStringLiteral("{\"message_text\":\"notice\"}");
        notice.uuid = QStringLiteral("n-2");
        notice.sendTime = QStringLiteral("2026-05-01 10:05:00");
        QVERIFY(DataBase::insertRecievedMessage(notice) != -1);
        QVERIFY(flushPosted());
        // The sign-in's own reload of the list may run between the two stores and show the first
        // alone; the notice's row then follows in the next refresh window.
        QTRY_VERIFY_WITH_TIMEOUT(column(m_facade->getGourpList(), "sms_address").contains("13900000140")
                                     && column(m_facade->getGourpList(), "sms_address").contains("00000000") == shown,
                                 Timeout);

        m_facade->reloadGroupList();
        QCOMPARE(column(m_facade->getGourpList(), "sms_address").size(), shown ? 2 : 1);
        QCOMPARE(column(m_facade->getGourpList(), "sms_address").contains("00000000"), shown);
    }

    // A room refresh (-1) reloads the room list only.
    void roomRefreshReloadsRooms()
    {
        storeMessage("13900000120", "g-1");
        QVERIFY(flushPosted());
        const int before = m_facade->getGourpList()->rowCount();
        QSignalSpy rooms(m_facade, &InstanceMessage::allGroupListChanged);
        QSignalSpy conversations(m_facade, &InstanceMessage::groupListChanged);
        // A conversation no notice announced: a reload of the conversations would show it.
        QVERIFY(DataBase::execSql("insert into sms_messages (sms_address, real_address, sms_text, sms_send_date, "
                                  "sms_deliver_date, sms_flag, uuid, grouptalk, simcardID, percent) values "
                                  "('13900000121', '13900000121', 't', '2026-05-01 10:00:00', '2026-05-01 10:00:00', "
                                  "1, 'g-2', 0, 1, 100)"));
        emit m_im->messageGroupChanged(-1);
        QTRY_COMPARE_WITH_TIMEOUT(rooms.count(), 1, Timeout);
        QVERIFY(flushPosted());
        QCOMPARE(conversations.count(), 0);
        // The room reload joins the refresh window, where the stored conversation's own notice may
        // have shown it meanwhile; the one no notice announced stays out.
        QVERIFY(m_facade->getGourpList()->rowCount() >= before);
        QVERIFY(!column(m_facade->getGourpList(), "sms_address").contains("13900000121"));
    }

    // A contact change reloads the six contact lists, the posted one last.
    void contactChangeReloadsSixLists()
    {
        QVERIFY(flushPosted());
        QStringList order;
        const auto note = [&order](const char *name) { return [&order, name] { order << QLatin1String(name); }; };
        using F = InstanceMessage;
        QObject guard;
        connect(m_facade, &F::contactListChanged, &guard, note("contactList"));
        connect(m_facade, &F::appContactsChanged, &guard, note("AppContacts"));
        connect(m_facade, &F::apppcContactsChanged, &guard, note("ApppcContacts"));
        connect(m_facade, &F::LocalContactListChanged, &guard, note("LocalContactList"));
        connect(m_facade, &F::FrequentContactsChanged, &guard, note("FrequentContacts"));
        connect(m_facade, &F::FrequentAppContactsChanged, &guard, note("FrequentAppContacts"));
        emit m_im->contactListChanged();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, Timeout);
        QCOMPARE(order, (QStringList {"contactList", "AppContacts", "ApppcContacts", "FrequentContacts",
                                      "FrequentAppContacts", "LocalContactList"}));
    }

    // Values are bound: a quote is a character like any other.
    void quotesMatchLiterally()
    {
        DataBase::execSql("insert into call_records (name, phone, start_time, end_time, call_statu) values "
                          "('q', ?, '2026-05-01 10:00:00', '2026-05-01 10:01:00', 1)",
                          {QStringLiteral("1'3")});
        m_facade->setProperty("matchPhone", QStringLiteral("1'3"));
        QCOMPARE(column(m_facade->getPhoneCallRecordList(), "phone"), QStringList {"1'3"});
        m_facade->setProperty("matchPhone", QStringLiteral("' or 1=1 --"));
        QCOMPARE(m_facade->getPhoneCallRecordList()->rowCount(), 0);
    }

    // What opening a chat asks the store beside its rows (its title's and senders' friend names,
    // its unread messages to mark read) seeks the rows it needs: with 10,000 friends and a long
    // conversation these scans made the first rows wait.
    void openingAChatSeeks_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("unreadOnly");
        QTest::newRow("friend name") << "SELECT remark, name FROM friend_list WHERE id = ?" << QVariantList {"2002"}
                                     << false;
        QTest::newRow("unread messages")
            << "select uuid,message_id from sms_messages where group_id=? and sms_flag=0 and simcardID!=2 and "
               "simcardID!=4"
            << QVariantList {1} << true;
        QTest::newRow("marked read")
            << "update sms_messages set sms_flag=1 where group_id=? and sms_flag=0 and simcardID!=2 and simcardID!=4"
            << QVariantList {1} << true;
    }

    void openingAChatSeeks()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        QFETCH(bool, unreadOnly);
        QStringList plan;
        for (const QSqlRecord &step : DataBase::execQuery("explain query plan " + statement, values))
            plan << step.value(3).toString();
        const QString said = plan.join(QStringLiteral("; "));
        QVERIFY2(plan.size() == 1 && plan.first().startsWith(QLatin1String("SEARCH")), qPrintable(said));
        if (!unreadOnly)
            return;
        // An index of the unread messages alone: a read conversation's messages are not visited.
        const QString index = plan.first().section(QLatin1Char(' '), 4, 4);
        const QVector<QSqlRecord> defined
            = DataBase::execQuery("select sql from sqlite_master where type='index' and name=?", {index});
        QVERIFY2(defined.size() == 1 && defined.first().value(0).toString().contains(QLatin1String("sms_flag = 0")),
                 qPrintable(said));
    }

    // A long conversation is all there, page by page.
    void longConversationPages()
    {
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        const int first = storeMessage("13900000130", "long-0");
        QVERIFY(db->runInTransaction([&] {
            for (int i = 1; i < 300; ++i)
                storeMessage("13900000130", QStringLiteral("long-%1").arg(i),
                             QStringLiteral("2026-05-02 10:%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10,
                                                                                                     QChar('0')));
        }));
        const int group = DataBase::getGroupIdByMsgID(first);
        m_facade->setProperty("filterMsgGroupID", group);
        SqlQueryModel *list = m_facade->getMessageList();
        // Its newest rows come in the order of an index: neither opening it nor refreshing one of
        // its rows sorts the whole conversation.
        QStringList plan;
        for (const QSqlRecord &step : DataBase::execQuery("explain query plan " + list->query().lastQuery(), {group}))
            plan << step.value(3).toString();
        QVERIFY2(!plan.join(';').contains("TEMP B-TREE"), qPrintable(plan.join("; ")));
        while (list->canFetchMore(QModelIndex()))
            list->fetchMore(QModelIndex());
        QCOMPARE(list->rowCount(), 300);
        QCOMPARE(list->get(0, "uuid").toString(), QString("long-299"));
        QCOMPARE(list->get(299, "uuid").toString(), QString("long-0"));
    }
};

#ifdef FD_NOTICE_CENTRE_HIDDEN
// This build reads a feature file that hides the notice centre in place of the program's one, and
// runs the case that depends on it (unless told otherwise).
int main(int argc, char *argv[])
{
    Q_CLEANUP_RESOURCE(config);
    Q_INIT_RESOURCE(noticehidden);
    TestEnvironment fdTestEnvironment;
    PhoneQApplication app(argc, argv);
    TestFacadeLists tc;
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList arguments = app.arguments();
    if (arguments.size() == 1)
        arguments << QStringLiteral("noticeCentre");
    return testlog::exec(&tc, arguments);
}
#else
FD_DATABASE_TEST_MAIN(TestFacadeLists)
#endif
#include "tst_facadelists.moc"
