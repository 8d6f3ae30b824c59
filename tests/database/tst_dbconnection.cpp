// The connection and statement runner, the database file with its template, and the upgrade.

#include "DatabaseTestSupport.h"
#include "database/SqlStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QThread>

#include <atomic>

using namespace dbtest;

class TestDbConnection : public QObject
{
    Q_OBJECT

private:
    static int storedVersion(const QString &folder)
    {
        return QSettings(folder + "/dbversion.ini", QSettings::IniFormat).value("dbversion", 0).toInt();
    }
    static void writeVersion(const QString &folder, int version)
    {
        QSettings settings(folder + "/dbversion.ini", QSettings::IniFormat);
        settings.setValue("dbversion", version);
        settings.sync();
    }
    // Whether a revoked message of a new address starts a conversation: only the current
    // read-message triggers do that.
    static bool revokedMessageGetsConversation()
    {
        DataBase::execSql("insert into sms_messages (sms_address, sms_flag, uuid) values ('probe', 2, 'probe-uuid')");
        return !scalar("select group_id from sms_messages where uuid='probe-uuid'").isNull();
    }

    // The file format's read and write version bytes: 1 for the rollback journal, 2 for the
    // write-ahead log.
    static char journalModeByte(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray header = file.read(20);
        return header.size() == 20 && header.at(18) == header.at(19) ? header.at(18) : char(-1);
    }

private slots:
    void connectionNamesAndRestart()
    {
        signIn("20000000001");
        DatabaseQueue2 *queue = DatabaseQueue2::instance(false);
        const QString first = queue->connectionName();
        QCOMPARE(first.size(), 36);
        QVERIFY(!first.contains('{') && !first.contains('}'));
        QCOMPARE(first.count('-'), 4);

        const QString second = DatabaseQueue2::instance(true)->connectionName();
        QVERIFY(second != first);
        QVERIFY(QSqlDatabase::connectionNames().contains(second));
        QVERIFY(!QSqlDatabase::connectionNames().contains(first));

        // After stop the next statement reconnects on its own; a second stop does nothing.
        DatabaseQueue2::instance(false)->stop();
        DatabaseQueue2::instance(false)->stop();
        QCOMPARE(DatabaseQueue2::instance(false)->connectionName(), QString());
        QVERIFY(DataBase::execSql("update call_records set name='n' where phone='none'"));
        QVERIFY(!DatabaseQueue2::instance(false)->connectionName().isEmpty());
    }

    void statementResults()
    {
        signIn("20000000002");
        QVERIFY(!DataBase::execSql("selec nonsense"));
        QVERIFY(DataBase::execSql("update sms_group set topchat=0 where groupid=-5"));

        bool delivered = false;
        DatabaseQueue2::instance(false)->execAsyncSql(
            "select count(*) from MobileInfo", [&](bool valid, QSqlQuery &query) {
                delivered = true;
                QVERIFY(!valid); // positioned before the first row: not a success flag
                QVERIFY(query.next());
                QCOMPARE(query.value(0).toInt(), 6276);
            });
        QVERIFY(delivered);

        QCOMPARE(DataBase::getPhoneNum({"a", "b"}, 2), QString(""));
        QCOMPARE(DataBase::getPhoneNum({"a", "b"}, 1), QString("b"));
    }

    // Statements kept prepared for bulk writes: each run sees the current rows, holds no read
    // lock afterwards, and a restart or another user's sign-in prepares them on the new file.
    void preparedStatements()
    {
        signIn("20000000021");
        DatabaseQueue2 *queue = DatabaseQueue2::instance(false);
        const QString insert = "insert into call_records (phone, name) values (?, ?)";
        const QString select = "select name, phone from call_records where phone=?";
        QVariantList row;
        QVERIFY(queue->execPrepared(select, {"p-1"}, &row));
        QVERIFY(row.isEmpty());
        QVERIFY(queue->execPrepared(insert, {"p-1", "first"}));
        QVERIFY(queue->execPrepared(insert, {"p-2", "it's \\ second"}));
        QVERIFY(queue->execPrepared(select, {"p-2"}, &row));
        QCOMPARE(row, (QVariantList {"it's \\ second", "p-2"}));
        QVERIFY(queue->execPrepared(select, {"p-1"}, &row));
        QCOMPARE(row.value(0).toString(), QString("first"));
        // The select was reset: a checkpoint that needs every reader gone goes through.
        QCOMPARE(scalar("PRAGMA wal_checkpoint(TRUNCATE)").toInt(), 0);

        // A kept statement whose rows the caller reads: the rows, and no reader left once finished.
        QSqlQuery rows = queue->execPreparedQuery("select name from call_records where phone>=? order by phone",
                                                  {"p-1"});
        QStringList names;
        while (rows.next())
            names << rows.value(0).toString();
        rows.finish();
        QCOMPARE(names, (QStringList {"first", "it's \\ second"}));
        QCOMPARE(scalar("PRAGMA wal_checkpoint(TRUNCATE)").toInt(), 0);
        // More statements than are kept (each search text its own): every one still answers.
        for (int i = 0; i < 100; ++i) {
            QVERIFY(queue->execPrepared(QString("select name from call_records where phone=? and %1=%1").arg(i),
                                        {"p-1"}, &row));
            QCOMPARE(row.value(0).toString(), QString("first"));
        }
        QVERIFY(queue->execPrepared(select, {"p-2"}, &row));
        QCOMPARE(row.value(0).toString(), QString("it's \\ second"));

        // A statement that cannot be prepared fails, and works once its table exists.
        const QString late = "insert into late_table (v) values (?)";
        QVERIFY(!queue->execPrepared(late, {1}));
        QVERIFY(DataBase::execSql("create table late_table (v integer)"));
        QVERIFY(queue->execPrepared(late, {1}));
        QCOMPARE(count("late_table"), 1);

        // A write's values keep their types: a null text is NULL, an empty one a text, a flag and a
        // number beyond 32 bits integers; a row the table refuses is reported.
        const QString typed = "insert into typed_table (k, v) values (?, ?)";
        QVERIFY(DataBase::execSql("create table typed_table (k integer primary key, v)"));
        const QVariantList values {QString(), QString(""), true, qint64(1) << 40, QString("ünï 'x'")};
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(queue->execPrepared(typed, {i, values.at(i)}));
        QVERIFY(!queue->execPrepared(typed, {0, 1}));
        QStringList stored;
        for (const QSqlRecord &record :
             DataBase::execQuery("select typeof(v) || ' ' || quote(v) from typed_table order by k"))
            stored << record.value(0).toString();
        QCOMPARE(stored,
                 (QStringList {"null NULL", "text ''", "integer 1", "integer 1099511627776", "text 'ünï ''x'''"}));

        queue->stop();
        QVERIFY(queue->execPrepared(select, {"p-1"}, &row));
        QCOMPARE(row.value(0).toString(), QString("first"));

        signIn("20000000022");
        QVERIFY(DatabaseQueue2::instance(false)->execPrepared(select, {"p-1"}, &row));
        QVERIFY(row.isEmpty()); // the other user's file
        QVERIFY(DatabaseQueue2::instance(false)->execPrepared(insert, {"p-1", "own"}));
        QVERIFY(DatabaseQueue2::instance(false)->execPrepared(select, {"p-1"}, &row));
        QCOMPARE(row.value(0).toString(), QString("own"));
    }

    void templateCopy()
    {
        const QString folder = signIn("20000000003", false);
        const QString path = folder + "/phone.sqlite";
        QCOMPARE(QFileInfo(path).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Only the database and, while it is open, its write-ahead log are there: no temporary
        // file of the copy.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList {"phone.sqlite", "phone.sqlite-shm", "phone.sqlite-wal"}));

        QCOMPARE(scalar("pragma page_size").toInt(), 1024);
        QCOMPARE(scalar("pragma user_version").toInt(), 0);
        QCOMPARE(scalar("select count(*) from MobileInfo where length(MobileNum)=7 and length(AreaCode)=3").toInt(),
                 6276);
        QCOMPARE(count("corporate_book"), 1);
        QVERIFY(!DataBase::tableFieldExist("sms_messages", "read_count"));
        // The indexes of the hot paths exist from the first open on.
        QVERIFY(
            scalar("select count(*) from sqlite_master where type='index' and name='sms_messages_uuid_index'").toInt()
            == 1);
        QCOMPARE(scalar("select count(*) from sqlite_master where type='index' and "
                        "name='contact_grouptalk_room_member_index'")
                     .toInt(),
                 1);
        QCOMPARE(scalar("select count(*) from sqlite_master where type='index' and name='call_records_group_index'")
                     .toInt(),
                 1);
        QCOMPARE(storedVersion(folder), 0);
    }

    // A file written in the rollback-journal mode (the template, and every file of older versions)
    // is opened in write-ahead-log mode with its rows as they were; the log and its index exist,
    // owner-only, only while the user is signed in.
    void writeAheadLogWhileSignedIn()
    {
        QCOMPARE(journalModeByte(":/database/phone.sqlite"), char(1));
        SoftPhoneManager::instance()->setPhone("20000000020");
        DataBase::initDatabaseFile();
        const QString folder = FileManager::getInstance()->getUserStandardPath();
        const QString path = folder + "/phone.sqlite";
        {
            QSqlDatabase legacy = QSqlDatabase::addDatabase("QSQLITE", "legacy");
            legacy.setDatabaseName(path);
            QVERIFY(legacy.open());
            QSqlQuery query(legacy);
            QVERIFY(query.exec("insert into corporate_book (name, phone) values ('kept', '555')"));
            legacy.close();
        }
        QSqlDatabase::removeDatabase("legacy");
        QCOMPARE(journalModeByte(path), char(1));

        DatabaseQueue2::instance(true);
        DataBase::updgradeDatabase();
        QCOMPARE(scalar("pragma journal_mode").toString(), QString("wal"));
        QCOMPARE(scalar("pragma synchronous").toInt(), 1); // NORMAL
        QCOMPARE(scalar("pragma page_size").toInt(), 1024);
        QCOMPARE(scalar("pragma encoding").toString(), QString("UTF-8"));
        QCOMPARE(scalar("select phone from corporate_book where name='kept'").toString(), QString("555"));
        QCOMPARE(count("MobileInfo"), 6276);
        QVERIFY(DataBase::execSql("insert into corporate_book (name, phone) values ('new', '556')"));
        for (const char *suffix : {"-wal", "-shm"}) {
            QVERIFY2(QFile::exists(path + suffix), suffix);
            QCOMPARE(QFileInfo(path + suffix).permissions() & 0x0777,
                     QFileDevice::ReadUser | QFileDevice::WriteUser);
        }

        // Signing out closes the connection: everything is in the file itself.
        DatabaseQueue2::instance(false)->stop();
        QVERIFY(!QFile::exists(path + "-wal"));
        QVERIFY(!QFile::exists(path + "-shm"));
        QCOMPARE(journalModeByte(path), char(2));
        signIn("20000000020");
        QCOMPARE(scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(scalar("select count(*) from corporate_book where name in ('kept', 'new')").toInt(), 2);
    }

    // A fresh user's store is set up on a thread of its own before the connection opens, while
    // another user's connection was open: the connection then finds the schema and version a store
    // set up on the main thread has, the write-ahead log, and the set-up's rows still in the log
    // (its first commit appends there rather than starting a log, which waits for the disk).
    void freshStoreSetUpAside()
    {
        const auto schema = [] {
            QStringList rows;
            QSqlQuery query = DatabaseQueue2::instance(false)->execSql(
                "select type, name, tbl_name, sql from sqlite_master order by type, name");
            while (query.next())
                rows << QStringList {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                     query.value(3).toString()}
                            .join('|');
            return rows;
        };
        signIn("20000000023", false);
        DataBase::updgradeDatabase();
        const QStringList onMainThread = schema();
        QVERIFY(onMainThread.size() > 20);

        SoftPhoneManager::instance()->setPhone("20000000024");
        DataBase::prepareUserStore();
        QVERIFY(!DatabaseQueue2::isOpen());
        const QString folder = FileManager::getInstance()->getUserStandardPath();
        const QString path = folder + "/phone.sqlite";
        QCOMPARE(storedVersion(folder), DataBase::currentDbVersion);
        QCOMPARE(journalModeByte(path), char(2));
        QVERIFY(QFileInfo(path + "-wal").size() > 32);
        QCOMPARE(QFileInfo(path + "-wal").permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

        DatabaseQueue2::instance(true);
        DataBase::updgradeDatabase();
        QCOMPARE(schema(), onMainThread);
        QCOMPARE(scalar("pragma journal_mode").toString(), QString("wal"));
        QCOMPARE(scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(count("MobileInfo"), 6276);
        QVERIFY(DataBase::execSql("insert into corporate_book (name, phone) values ('aside', '557')"));
        DatabaseQueue2::instance(false)->stop();
        QVERIFY(!QFile::exists(path + "-wal"));
        signIn("20000000024");
        QCOMPARE(scalar("select phone from corporate_book where name='aside'").toString(), QString("557"));
    }

    // The open chat's list keeps its statement while rows are left to read, and with it a read of
    // the connection: the log is still copied into the file, aside, as far as no reader needs it,
    // and nothing committed is lost.
    void logCopiedWhileAListReads()
    {
        const QString path = signIn("20000000022") + "/phone.sqlite";
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        QVERIFY(SqlStatement::succeeded(db->execSql("create table probe_rows (id integer primary key, data blob)")));
        QVERIFY(db->execSql("PRAGMA wal_checkpoint(TRUNCATE)").next());
        const qint64 fileBefore = QFileInfo(path).size();
        // A log frame is a page of 1024 bytes and its header of 24.
        const auto logPages = [&path] { return (QFileInfo(path + "-wal").size() - 32) / 1048; };
        const auto writeUntil = [&](qint64 pages) {
            int rows = 0;
            while (logPages() < pages && rows < 1000) {
                if (!DataBase::execSql("insert into probe_rows (data) values (randomblob(40000))"))
                    return -1;
                ++rows;
            }
            return rows;
        };
        int rows = writeUntil(DatabaseQueue2::kCheckpointPages - 500);
        QVERIFY(rows > 0);

        // The list's statement, read as far as its first row.
        QSqlQuery list = db->execSql("select id from probe_rows order by id");
        QVERIFY(list.next());
        const int more = writeUntil(DatabaseQueue2::kCheckpointPages + 500);
        QVERIFY(more > 0);
        rows += more;
        QVERIFY(list.next());

        // What was committed before the list began is in the file itself now.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > fileBefore + 2 * 1024 * 1024, 20000);
        list.finish();
        QCOMPARE(count("probe_rows"), rows);
        DatabaseQueue2::instance(false)->stop();
        QVERIFY(!QFile::exists(path + "-wal"));
        signIn("20000000022");
        QCOMPARE(count("probe_rows"), rows);
        QCOMPARE(scalar("pragma integrity_check").toString(), QString("ok"));
    }

    // A transaction's rows are there together or not at all; a commit that fails leaves the
    // connection usable, outside any transaction, with the normal sync setting.
    void transactionsCommitWhole()
    {
        signIn("20000000021");
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        QVERIFY(db->runInTransaction([db] {
            QCOMPARE(db->execSql("pragma synchronous").next() ? 2 : -1, 2);
            for (int n = 0; n < 3; ++n)
                db->execSql("insert into corporate_book (name, phone) values (?, 'tx')", {QString("c%1").arg(n)});
        }));
        QCOMPARE(scalar("select count(*) from corporate_book where phone='tx'").toInt(), 3);
        QCOMPARE(scalar("pragma synchronous").toInt(), 1);

        // A deferred constraint is checked at COMMIT: the commit fails.
        db->execSql("PRAGMA foreign_keys = ON");
        db->execSql("create table parent_probe (id integer primary key)");
        db->execSql("create table child_probe (pid integer references parent_probe(id) deferrable initially deferred)");
        QVERIFY(!db->runInTransaction([db] {
            db->execSql("insert into corporate_book (name, phone) values ('lost', 'tx')");
            db->execSql("insert into child_probe (pid) values (7)");
        }));
        QCOMPARE(scalar("select count(*) from corporate_book where phone='tx'").toInt(), 3);
        QCOMPARE(count("child_probe"), 0);
        QCOMPARE(scalar("pragma synchronous").toInt(), 1);
        QVERIFY(DataBase::execSql("insert into corporate_book (name, phone) values ('after', 'tx')"));
        QVERIFY(db->runInTransaction([] {}));
        QCOMPARE(scalar("select count(*) from corporate_book where phone='tx'").toInt(), 4);
    }

    void upgradeFromVersion_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("step620"); // read receipts, calendar, read_count
        QTest::addColumn<bool>("step621"); // presence_json and online_count
        QTest::addColumn<bool>("step622"); // the rebuilt read-message triggers
        QTest::newRow("0") << 0 << true << true << true;
        QTest::newRow("620") << 620 << false << true << true;
        QTest::newRow("621") << 621 << false << false << true;
        QTest::newRow("622") << 622 << false << false << false;
    }

    void upgradeFromVersion()
    {
        QFETCH(int, from);
        QFETCH(bool, step620);
        QFETCH(bool, step621);
        QFETCH(bool, step622);
        const QString folder = signIn(QString("2100000%1").arg(from), false);
        DataBase::execSql("insert into contacts (id, picname) values (1, ?)",
                          {"file:///var/mobile/Containers/" + QString("d").repeated(105) + "/pic.jpg"});
        writeVersion(folder, from);
        const QDateTime versionWritten = QFileInfo(folder + "/dbversion.ini").lastModified();

        DataBase::updgradeDatabase();

        QCOMPARE(DataBase::tableFieldExist("sms_message_read_record", "sms_addr"), step620);
        QCOMPARE(DataBase::tableFieldExist("myCalendar", "describe"), step620);
        QCOMPARE(DataBase::tableFieldExist("sms_messages", "read_count"), step620);
        QCOMPARE(DataBase::tableFieldExist("friend_list", "remark"), step620);
        QCOMPARE(DataBase::tableFieldExist("friend_list", "presence_status"), step620);
        QCOMPARE(scalar("select picname from contacts where id=1").toString() == "/pic.jpg", step620);
        QCOMPARE(DataBase::tableFieldExist("friend_list", "presence_json"), step621);
        QCOMPARE(DataBase::tableFieldExist("friend_list", "online_count"), step621);
        QCOMPARE(revokedMessageGetsConversation(), step622);
        QCOMPARE(storedVersion(folder), 622);
        if (from == 622)
            QCOMPARE(QFileInfo(folder + "/dbversion.ini").lastModified(), versionWritten);
    }

    void upgradeRunsAgainSafely()
    {
        const QString folder = signIn("20000000004");
        QCOMPARE(storedVersion(folder), 622);
        // A lost version file makes the upgrade run over a file that already has every step.
        QFile::remove(folder + "/dbversion.ini");
        DataBase::updgradeDatabase();
        QCOMPARE(storedVersion(folder), 622);
        QVERIFY(revokedMessageGetsConversation());
    }

    void recreatedFileIsUpgradedDespiteOldVersionFile()
    {
        const QString folder = signIn("20000000005");
        QCOMPARE(storedVersion(folder), 622);
        DatabaseQueue2::instance(false)->stop();
        QVERIFY(QFile::remove(folder + "/phone.sqlite"));

        signIn("20000000005");
        QVERIFY(DataBase::tableFieldExist("sms_message_read_record", "sms_message_uuid"));
        QVERIFY(DataBase::tableFieldExist("friend_list", "online_count"));
        QCOMPARE(storedVersion(folder), 622);
    }

    void failedStepDoesNotRecordVersion()
    {
        const QString folder = signIn("20000000006", false);
        // A view cannot take new columns, so the first step fails part-way.
        QVERIFY(DataBase::execSql("drop table friend_list"));
        QVERIFY(DataBase::execSql("create view friend_list as select 1 as account"));

        DataBase::updgradeDatabase();

        QCOMPARE(storedVersion(folder), 0);
        // The failed step left nothing half done; the independent last step still ran.
        QVERIFY(!DataBase::tableFieldExist("sms_message_read_record", "sms_addr"));
        QVERIFY(!DataBase::tableFieldExist("sms_messages", "read_count"));
        QVERIFY(revokedMessageGetsConversation());
    }

    void delayRefreshRunsAfterPostedJobs()
    {
        signIn("20000000007");
        for (int i = 0; i < 3; ++i)
            DataBase::delCallRecord(QString::number(i));
        DataBase::insertCallrecord({"n", "p", "2026-01-01 10:00:00", "", "", "u", 3});
        int countSeen = -1;
        QThread *thread = nullptr;
        DataBase::delayRefresh([&] {
            countSeen = DataBase::getUnreadCallCount();
            thread = QThread::currentThread();
        });
        QCOMPARE(countSeen, -1);
        QTRY_COMPARE(countSeen, 1);
        QCOMPARE(thread, qApp->thread());
    }

    // A failed template copy leaves no file: opening must not create an empty one, which no later
    // sign-in would replace. An empty file that earlier versions left gets the template.
    void signInAfterAFailedCopy_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("emptyFileLeft");
        QTest::newRow("no file") << "20000000010" << false;
        QTest::newRow("empty file left behind") << "20000000011" << true;
    }

    void signInAfterAFailedCopy()
    {
        QFETCH(QString, phone);
        QFETCH(bool, emptyFileLeft);
        SoftPhoneManager::instance()->setPhone(phone);
        const QString path = FileManager::getInstance()->getUserStandardPath() + "/phone.sqlite";
        QVERIFY(!QFile::exists(path));
        if (emptyFileLeft) {
            QFile empty(path);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        } else {
            DatabaseQueue2::instance(true);
            QVERIFY(!DataBase::execSql("select count(*) from MobileInfo"));
            QVERIFY(!QFile::exists(path));
        }
        signIn(phone);
        QCOMPARE(count("MobileInfo"), 6276);
        QVERIFY(QFileInfo(path).size() > 0);
    }

    // Rows reach another thread as plain values: the statement ends on the main thread, so the
    // connection can be replaced while a worker still reads what it got.
    void queryRowsOffTheMainThread()
    {
        signIn("20000000012");
        QStringList warnings;
        static QStringList *captured = nullptr;
        static QtMessageHandler previous = nullptr;
        captured = &warnings;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg)
                captured->append(text);
            previous(type, context, text);
        });

        std::atomic<bool> fetched {false};
        QSemaphore connectionReplaced;
        QStringList read;
        QThread *worker = QThread::create([&] {
            const QVector<QSqlRecord> rows
                = DataBase::execQuery("select MobileNum, AreaCode from MobileInfo order by MobileNum limit ?", {3});
            fetched = true;
            connectionReplaced.acquire();
            for (const QSqlRecord &row : rows)
                read << row.value("MobileNum").toString() + ':' + row.value(1).toString();
        });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(fetched, 10000);
        DatabaseQueue2::instance(true);
        connectionReplaced.release();
        QVERIFY(worker->wait(10000));
        delete worker;
        qInstallMessageHandler(previous);

        QCOMPARE(read.size(), 3);
        for (const QString &row : read)
            QVERIFY2(row.size() > 2 && !row.startsWith(':') && !row.endsWith(':'), qPrintable(row));
        QCOMPARE(warnings.filter("still in use"), QStringList());
    }

    // A worker's waited call completes once the busy main thread gets back to its event loop, and
    // every statement, including those of the operations that used to run on the caller's thread,
    // runs on the main thread (execSql asserts it).
    void waitedCallsFromWorker()
    {
        signIn("20000000008");
        QSemaphore workerStarted;
        std::atomic<bool> finished {false};
        int messageId = 0;
        QStringList days;
        QThread *worker = QThread::create([&] {
            workerStarted.release();
            SMS_STRUCT sms;
            sms.from = "peer";
            sms.to = "20000000008";
            sms.text = "hello";
            sms.type = 1;
            sms.uuid = "worker-uuid";
            sms.smsFlag = 0;
            sms.sendTime = "2026-01-01 10:00:00";
            messageId = DataBase::insertMessage(sms);
            DataBase::getMessageIdByUuid("worker-uuid");
            DataBase::exist_in_message_group("room", "member");
            DataBase::insertmyCalendar({"a", "cal", "n", "t", "x", "s", "e", "d", "h", "desc"});
            DataBase::updateOrInstertTVpic(7, "12", "/p", "2026-01-02 08:00:00", "t");
            days = DataBase::getTvPicsTimeList();
            DataBase::execQuery("select * from sms_messages");
            finished = true;
        });
        worker->start();
        // Keep the main thread busy until the worker is about to wait for it.
        workerStarted.acquire();
        QVERIFY(!finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(messageId > 0);
        QCOMPARE(days, QStringList {"02/01/2026"});
        QCOMPARE(scalar("select sms_address from sms_messages where message_id=?", {messageId}).toString(),
                 QString("peer"));
    }
};

FD_DATABASE_TEST_MAIN(TestDbConnection)
#include "tst_dbconnection.moc"
