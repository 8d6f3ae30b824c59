#include "DatabaseTestSupport.h"

#include "database/SqlQueryModel.h"
#include "database/StoreReader.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>

// Most lists here run over their own connection; the last tests use the signed-in user's database.
class TestSqlQueryModel : public QObject
{
    Q_OBJECT

    QSqlDatabase m_db;
    const QString m_list = QStringLiteral("select * from conv order by sort desc");

    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning() << q.lastError().text();
            return false;
        }
        return true;
    }

    // Rows g1..gN with sort 10*N..10, so the list shows g1 first.
    void fill(int rows)
    {
        QVERIFY(exec(QStringLiteral("delete from conv")));
        m_db.transaction();
        for (int i = 1; i <= rows; ++i)
            QVERIFY(exec(QStringLiteral("insert into conv values (?, ?, ?, ?, ?)"),
                         {i, QStringLiteral("g%1").arg(i), 10 * (rows - i + 1), i % 2, QStringLiteral("u%1").arg(i)}));
        m_db.commit();
    }

    // The model tester fetches every batch as soon as the list is reset; leave it out where the
    // later batches are the point.
    std::unique_ptr<SqlQueryModel> makeModel(bool tested = true)
    {
        auto model = std::make_unique<SqlQueryModel>();
        if (tested)
            new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                         model.get());
        model->setQuery(m_list, m_db);
        return model;
    }

    // Returns once every job posted to the model before the call has run.
    static void drain(QObject *model)
    {
        bool done = false;
        QMetaObject::invokeMethod(
            model, [&done] { done = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(done);
    }

    static QStringList names(const SqlQueryModel &model)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, 0), Qt::UserRole + 2).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lists"));
        m_db.setDatabaseName(TestEnvironment::current()->home() + QStringLiteral("/lists.sqlite"));
        QVERIFY(m_db.open());
        QVERIFY(exec(QStringLiteral("create table conv (groupid integer primary key, name text, sort integer, "
                                    "sms_flag integer, uuid text)")));
    }

    void emptyResult()
    {
        fill(0);
        auto model = makeModel();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->property("count").toInt(), 0);
        const QHash<int, QByteArray> roles = model->roleNames();
        QCOMPARE(roles.size(), 5);
        QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("groupid"));
        QCOMPARE(roles.value(Qt::UserRole + 5), QByteArray("uuid"));
        QCOMPARE(model->toJson().size(), 0);
    }

    void readingRows()
    {
        fill(3);
        auto model = makeModel();
        QCOMPARE(names(*model), (QStringList {"g1", "g2", "g3"}));
        QCOMPARE(model->get(1, QStringLiteral("uuid")).toString(), QStringLiteral("u2"));
        QVERIFY(!model->get(3, QStringLiteral("uuid")).isValid());
        QVERIFY(!model->get(-1, QStringLiteral("uuid")).isValid());
        QCOMPARE(model->getValue(QStringLiteral("name")), (QStringList {"g1", "g2", "g3"}));
        QCOMPARE(model->getIndex(QStringLiteral("u3")), 2);
        QCOMPARE(model->getIndexByField(QStringLiteral("name"), QStringLiteral("nope")), -1);
        QVERIFY(!model->data(model->index(0, 0), Qt::UserRole).isValid());
        QCOMPARE(model->toJson().at(2).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("g3"));
    }

    // One changed row: it keeps its place, moves up or moves down. Rows between the old and the
    // new place shift by one and are re-read; no reset, no move notification.
    void changedRow_data()
    {
        QTest::addColumn<int>("groupid");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::newRow("keeps place") << 3 << 30 << QStringList {"g1", "g2", "x", "g4", "g5"} << 2 << 2;
        QTest::newRow("moves up") << 4 << 100 << QStringList {"x", "g1", "g2", "g3", "g5"} << 0 << 3;
        QTest::newRow("moves down") << 2 << 15 << QStringList {"g1", "g3", "g4", "x", "g5"} << 1 << 3;
    }

    void changedRow()
    {
        QFETCH(int, groupid);
        QFETCH(int, sort);
        QFETCH(QStringList, order);
        QFETCH(int, lo);
        QFETCH(int, hi);
        fill(5); // sorts 50, 40, 30, 20, 10
        auto model = makeModel();
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy header(model.get(), &QAbstractItemModel::headerDataChanged);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);

        QVERIFY(exec(QStringLiteral("update conv set name='x', sort=? where groupid=?"), {sort, groupid}));
        model->dbRowChanged(QStringLiteral("groupid"), groupid);
        QVERIFY(changed.wait(5000));

        QCOMPARE(names(*model), order);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), lo);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), hi);
        QCOMPARE(changed.first().at(1).toModelIndex().column(), 4);
        QCOMPARE(header.count(), 1);
        QCOMPARE(header.first().at(1).toInt(), lo);
        QCOMPARE(header.first().at(2).toInt(), hi);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(model->get(order.indexOf(QStringLiteral("x")), QStringLiteral("groupid")).toInt(), groupid);
    }

    void removedRow()
    {
        fill(4);
        auto model = makeModel();
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(exec(QStringLiteral("delete from conv where groupid=2")));
        model->dbRowChanged(QStringLiteral("groupid"), 2);
        QVERIFY(removed.wait(5000));
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(removed.first().at(2).toInt(), 1);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(names(*model), (QStringList {"g1", "g3", "g4"}));
    }

    void insertedRowThenNewRow()
    {
        fill(3); // sorts 30, 20, 10
        auto model = makeModel();
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy newRow(model.get(), &SqlQueryModel::newRow);
        QVERIFY(exec(QStringLiteral("insert into conv values (9, 'n', 25, 7, 'u9')")));
        // A key given as text still finds the integer column.
        model->dbRowChanged(QStringLiteral("groupid"), QStringLiteral("9"));
        QVERIFY(newRow.wait(5000));
        QCOMPARE(newRow.first().at(0).toInt(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(model->get(1, QStringLiteral("sms_flag")).toInt(), 7);
        QCOMPARE(names(*model), (QStringList {"g1", "n", "g2", "g3"}));
        QCOMPARE(model->data(model->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("n"));
    }

    // Rows announced in another order than the statement's: each goes among the rows shown where
    // the statement puts it, the later one first, and the list ends in the statement's order.
    void laterRowAnnouncedFirst()
    {
        fill(3);
        auto model = makeModel();
        QSignalSpy newRow(model.get(), &SqlQueryModel::newRow);
        QVERIFY(exec(QStringLiteral("insert into conv values (21, 'a', 5, 0, 'u21'), (22, 'b', 4, 0, 'u22')")));
        model->dbRowChanged(QStringLiteral("groupid"), 22);
        QTRY_COMPARE(newRow.count(), 1);
        QCOMPARE(names(*model), (QStringList {"g1", "g2", "g3", "b"}));

        model->dbRowChanged(QStringLiteral("groupid"), 21);
        QTRY_COMPARE(newRow.count(), 2);
        QCOMPARE(newRow.at(0).at(0).toInt(), 3);
        QCOMPARE(newRow.at(1).at(0).toInt(), 3);
        QCOMPARE(names(*model), (QStringList {"g1", "g2", "g3", "a", "b"}));
    }

    // Rows stored faster than the list takes them in: a row's refresh runs while rows the
    // statement puts before it are stored but not shown yet. It goes above the rows shown that
    // follow it, not as far down as the rows not shown would push it; each of those takes its place
    // when its own refresh runs.
    void refreshBehindTheStore()
    {
        fill(3);
        auto model = makeModel();
        QVERIFY(exec(QStringLiteral("insert into conv values (31, 'x', 60, 0, 'u31'), (32, 'y', 50, 0, 'u32'), "
                                    "(33, 'z', 40, 0, 'u33')")));
        // The oldest of the three first, then the newest, then the middle one.
        for (int key : {33, 31, 32}) {
            model->dbRowChanged(QStringLiteral("groupid"), key);
            drain(model.get());
        }
        QCOMPARE(names(*model), (QStringList {"x", "y", "z", "g1", "g2", "g3"}));
    }

    // The mirror case: shown rows changed in the store (gone, or moved) whose refresh comes after
    // that of a new row. The new row goes among the rows that stay where they are; once every
    // refresh has run the list is the statement's first rows.
    void refreshAheadOfChangedShownRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("sort");
        // Rows g1..gN have sorts 10*N..10; the new row n goes where its sort puts it.
        QTest::newRow("shown row gone") << 5 << QStringLiteral("delete from conv where groupid=2") << 15;
        QTest::newRow("shown row moved past it") << 5 << QStringLiteral("update conv set sort=5 where groupid=2") << 15;
        // Right after the last row shown (g256 has 450, g257 440), with more to fetch.
        QTest::newRow("shown row gone, more to fetch")
            << 300 << QStringLiteral("delete from conv where groupid=2") << 445;
    }

    void refreshAheadOfChangedShownRows()
    {
        QFETCH(int, rows);
        QFETCH(QString, change);
        QFETCH(int, sort);
        fill(rows);
        auto model = makeModel(rows < 256);
        QVERIFY(exec(change));
        QVERIFY(exec(QStringLiteral("insert into conv values (1000, 'n', ?, 0, 'n')"), {sort}));
        model->dbRowChanged(QStringLiteral("groupid"), 1000);
        model->dbRowChanged(QStringLiteral("groupid"), 2);
        drain(model.get());

        // Every row where all are fetched, else as many as are shown.
        const int shown = rows < 256 ? std::numeric_limits<int>::max() : model->rowCount();
        QStringList expected;
        QSqlQuery statement(m_db);
        QVERIFY(statement.exec(m_list));
        while (expected.size() < shown && statement.next())
            expected << statement.value(1).toString();
        statement.finish();
        QCOMPARE(names(*model), expected);
    }

    // A chat marked read: every unread row changes where it stands, and the refreshes are asked for
    // together, in the order of the rows' uuids (the read pass's), before the first runs; with them
    // perhaps a message just received. Each shown row is told of its change once; no row leaves or
    // comes in again, the received one comes in once at the top; rows fetched later show their
    // current values.
    void rowsChangedInPlace_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("received");
        QTest::newRow("all fetched") << 30 << false;
        QTest::newRow("more to fetch") << 300 << false;
        QTest::newRow("all fetched, one received") << 30 << true;
        QTest::newRow("more to fetch, one received") << 300 << true;
    }

    void rowsChangedInPlace()
    {
        QFETCH(int, rows);
        QFETCH(bool, received);
        fill(rows);
        QVERIFY(exec(QStringLiteral("update conv set sms_flag=0")));
        auto model = makeModel(rows < 256);
        const QStringList before = names(*model);
        // Each row told of a change, by its name as the list holds it when told.
        QHash<QString, int> told;
        connect(model.get(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last) {
                    for (int r = first.row(); r <= last.row(); ++r)
                        ++told[model->get(r, QStringLiteral("name")).toString()];
                });
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

        QVERIFY(exec(QStringLiteral("update conv set sms_flag=1")));
        QMap<QString, int> byUuid;
        for (int i = 1; i <= rows; ++i)
            byUuid.insert(QStringLiteral("u%1").arg(i), i);
        if (received) {
            QVERIFY(exec(QStringLiteral("insert into conv values (5000, 'new', 100000, 1, 'u5000')")));
            byUuid.insert(QStringLiteral("u5000"), 5000);
        }
        for (int groupid : qAsConst(byUuid))
            model->dbRowChanged(QStringLiteral("groupid"), groupid);
        drain(model.get());

        QCOMPARE(inserted.count(), received ? 1 : 0);
        if (received)
            QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(names(*model), received ? QStringList {"new"} + before : before);
        QVERIFY(!told.contains(QStringLiteral("new")));
        for (int r = 0; r < before.size(); ++r) {
            QVERIFY2(told.value(before.at(r)) == 1,
                     qPrintable(QStringLiteral("%1 told %2 times").arg(before.at(r)).arg(told.value(before.at(r)))));
        }
        for (int r = 0; r < model->rowCount(); ++r)
            QCOMPARE(model->get(r, QStringLiteral("sms_flag")).toInt(), 1);

        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
        QCOMPARE(model->rowCount(), rows + (received ? 1 : 0));
        for (int r = 0; r < model->rowCount(); ++r)
            QCOMPARE(model->get(r, QStringLiteral("sms_flag")).toInt(), 1);
    }

    void hostileKeyChangesNothing()
    {
        fill(3);
        auto model = makeModel();
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("not in cache  or db disk")));
        model->dbRowChanged(QStringLiteral("uuid"), QStringLiteral("x' or '1'='1"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("not a column")));
        model->dbRowChanged(QStringLiteral("1=1 or groupid"), 1);
        drain(model.get());
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(removed.count(), 0);
    }

    void laterBatchesAreMapped()
    {
        fill(300);
        auto model = makeModel(false);
        QCOMPARE(model->rowCount(), 256);
        QVERIFY(model->canFetchMore(QModelIndex()));
        // A live insertion before the batch arrives must not shift the numbering of the batch.
        QVERIFY(exec(QStringLiteral("insert into conv values (1000, 'top', 100000, 0, 'top')")));
        QSignalSpy newRow(model.get(), &SqlQueryModel::newRow);
        model->dbRowChanged(QStringLiteral("groupid"), 1000);
        QVERIFY(newRow.wait(5000));
        QCOMPARE(model->rowCount(), 257);

        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        model->fetchMore(QModelIndex());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 257);
        QCOMPARE(inserted.first().at(2).toInt(), 300);
        QVERIFY(!model->canFetchMore(QModelIndex()));
        QCOMPARE(model->rowCount(), 301);
        QCOMPARE(model->data(model->index(300, 0), Qt::UserRole + 2).toString(), QStringLiteral("g300"));
        QCOMPARE(model->get(299, QStringLiteral("name")).toString(), QStringLiteral("g299"));
    }

    void rowMovedPastFetchedRowsLeaves()
    {
        fill(300);
        auto model = makeModel(false);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(exec(QStringLiteral("update conv set sort=1 where groupid=3")));
        model->dbRowChanged(QStringLiteral("groupid"), 3);
        QVERIFY(removed.wait(5000));
        QCOMPARE(model->rowCount(), 255);
        QCOMPARE(model->get(2, QStringLiteral("groupid")).toInt(), 4);
    }

    void dbRowChangedOnlyPosts()
    {
        fill(3);
        auto model = makeModel();
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(exec(QStringLiteral("update conv set name='w' where groupid=2")));

        QThread *worker = QThread::create([&model] { model->dbRowChanged(QStringLiteral("groupid"), 2); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // Nothing has happened yet: the work waits for the main thread's event loop.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model->get(1, QStringLiteral("name")).toString(), QStringLiteral("g2"));

        // A second request for the row while the first still waits joins it: one refresh reads the
        // row as it is when it runs.
        model->dbRowChanged(QStringLiteral("groupid"), 2);
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(model->get(1, QStringLiteral("name")).toString(), QStringLiteral("w"));

        // Once it has run, the next change of the row is refreshed again.
        QVERIFY(exec(QStringLiteral("update conv set name='x' where groupid=2")));
        model->dbRowChanged(QStringLiteral("groupid"), 2);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(model->get(1, QStringLiteral("name")).toString(), QStringLiteral("x"));
    }

    void modelGoneBeforeTheJob()
    {
        fill(2);
        auto model = makeModel();
        model->dbRowChanged(QStringLiteral("groupid"), 1);
        model.reset();
        QCoreApplication::processEvents(); // must not touch the deleted model
    }

    void sameKeyTwiceTakesTheLast()
    {
        fill(3);
        QVERIFY(exec(QStringLiteral("update conv set uuid='dup' where groupid in (1, 3)")));
        auto model = makeModel();
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(exec(QStringLiteral("delete from conv where uuid='dup'")));
        model->dbRowChanged(QStringLiteral("uuid"), QStringLiteral("dup"));
        QVERIFY(removed.wait(5000));
        QCOMPARE(removed.first().at(1).toInt(), 2);
        QCOMPARE(names(*model), (QStringList {"g1", "g2"}));
    }

    void iscreategroupWithoutMemberColumns()
    {
        fill(2);
        auto model = makeModel();
        QVERIFY(!model->iscreategroup());
    }

    void perUserDatabase()
    {
        dbtest::signIn(QStringLiteral("8001"));
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        QVERIFY(db->execSql(QStringLiteral("create table members (member_url_id text, member_type integer, name text)"))
                    .isActive());
        QVERIFY(
            db->execSql(QStringLiteral("insert into members values ('8002', 0, 'b'), ('8001', 1, 'c')")).isActive());

        SqlQueryModel model;
        new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
        int seen = -1;
        model.setQuery(QStringLiteral("select * from members order by name"), [&] { seen = model.rowCount(); });
        QCOMPARE(seen, 2);
        QVERIFY(model.iscreategroup());

        QSignalSpy newRow(&model, &SqlQueryModel::newRow);
        QVERIFY(db->execSql(QStringLiteral("insert into members values ('8003', 0, 'a')")).isActive());
        model.dbRowChanged(QStringLiteral("member_url_id"), QStringLiteral("8003"));
        QVERIFY(newRow.wait(5000));
        QCOMPARE(newRow.first().at(0).toInt(), 0);
        QCOMPARE(model.getValue(QStringLiteral("member_url_id")), (QStringList {"8003", "8002", "8001"}));

        SoftPhoneManager::instance()->setPhone(QStringLiteral("8002"));
        QVERIFY(!model.iscreategroup());
    }

    // Seeded random changes (new rows anywhere in the order, rows moved, rows deleted), each
    // announced and refreshed on its own: the list always shows the statement's first rows, in its
    // order, whether every row is fetched or more are still to come.
    void refreshedListIsTheStatementsPrefix_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("all fetched") << 30;
        QTest::newRow("more to fetch") << 300;
    }

    void refreshedListIsTheStatementsPrefix()
    {
        QFETCH(int, rows);
        const quint32 seed = qEnvironmentVariableIsSet("FD_LIST_SEED") ? qEnvironmentVariableIntValue("FD_LIST_SEED")
                                                                       : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        dbtest::signIn(QStringLiteral("8005"));
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        db->execSql(QStringLiteral("drop table if exists places"));
        QVERIFY(db->execSql(QStringLiteral("create table places (id integer primary key, sort integer unique)"))
                    .isActive());
        QSet<int> sorts;
        const auto freshSort = [&] {
            int sort;
            do
                sort = int(random.bounded(100000));
            while (sorts.contains(sort));
            sorts.insert(sort);
            return sort;
        };
        QList<int> ids;
        for (int id = 1; id <= rows; ++id) {
            QVERIFY(db->execSql(QStringLiteral("insert into places values (?, ?)"), {id, freshSort()}).isActive());
            ids << id;
        }
        const QString list = QStringLiteral("select * from places order by sort desc");
        SqlQueryModel model;
        model.setQuery(list, [] {});
        QTRY_VERIFY(model.rowCount() > 0);

        int nextId = rows + 1;
        for (int step = 0; step < 150; ++step) {
            const int kind = int(random.bounded(3));
            int id;
            if (kind == 0 || ids.size() < 5) {
                id = nextId++;
                db->execSql(QStringLiteral("insert into places values (?, ?)"), {id, freshSort()});
                ids << id;
            } else if (kind == 1) {
                id = ids.at(int(random.bounded(ids.size())));
                db->execSql(QStringLiteral("update places set sort=? where id=?"), {freshSort(), id});
            } else {
                id = ids.takeAt(int(random.bounded(ids.size())));
                db->execSql(QStringLiteral("delete from places where id=?"), {id});
            }
            model.dbRowChanged(QStringLiteral("id"), id);
            drain(&model);

            QStringList expected;
            QSqlQuery statement = db->execSql(list);
            while (expected.size() < model.rowCount() && statement.next())
                expected << statement.value(0).toString();
            statement.finish();
            QVERIFY2(model.getValue(QStringLiteral("id")) == expected,
                     qPrintable(QStringLiteral("step %1 (change %2 of row %3), seed %4 (FD_LIST_SEED)")
                                    .arg(step)
                                    .arg(kind)
                                    .arg(id)
                                    .arg(seed)));
            if (rows < 256)
                QCOMPARE(model.rowCount(), ids.size());
        }
    }

    // A read aside that runs long before its first row (here a count over an endless sequence)
    // ends as soon as it is no longer wanted: the next key's read, queued behind it on the reader's
    // one thread, answers, and a stopping reader is not held by it.
    void readAsideEndsWhenUnwanted_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("replaced by the next read") << false;
        QTest::newRow("reader stopped") << true;
    }

    void readAsideEndsWhenUnwanted()
    {
        QFETCH(bool, stopped);
        dbtest::signIn(QStringLiteral("8007"));
        const QString file = DatabaseQueue2::instance(false)->filePath();
        const QString endless
            = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
        std::atomic<bool> running {false};
        std::atomic<bool> replaced {false};
        std::atomic<bool> endlessAnswered {false};
        std::atomic<bool> nextAnswered {false};
        std::atomic<qlonglong> nextValue {0};
        StoreReader reader(QStringLiteral("testReader"));
        QVERIFY(reader.read(
            file, endless, {}, 256,
            [&] {
                running = true;
                return !replaced.load();
            },
            [&](StoreReader::Rows &&) { endlessAnswered = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(running.load(), 60000);

        if (stopped) {
            QThread *stopper = QThread::create([&reader] { reader.stop(); });
            stopper->start();
            QVERIFY2(stopper->wait(60000), "the reader's stop waits for the running read");
            delete stopper;
        } else {
            replaced = true;
            QVERIFY(reader.read(
                file, QStringLiteral("select 41 + 1"), {}, 256, [] { return true; },
                [&](StoreReader::Rows &&rows) {
                    if (rows.ok && rows.values.rowCount() == 1)
                        nextValue = rows.values.value(0, 0).toLongLong();
                    nextAnswered = rows.complete;
                }));
            QTRY_VERIFY_WITH_TIMEOUT(nextAnswered.load(), 60000);
            QCOMPARE(nextValue.load(), qlonglong(42));
        }
        QVERIFY(!endlessAnswered.load());
    }

    // Bound values belong to the list: a re-read row is matched against the same values.
    void boundValuesStayWithTheList()
    {
        dbtest::signIn(QStringLiteral("8004"));
        DatabaseQueue2 *db = DatabaseQueue2::instance(false);
        QVERIFY(db->execSql(QStringLiteral("create table notes (id integer, day text, body text)")).isActive());
        QVERIFY(
            db->execSql(QStringLiteral("insert into notes values (1, '01/12', 'a'), (2, '02/12', 'b')")).isActive());
        const QString list = QStringLiteral("select * from notes where day=? order by id");

        SqlQueryModel model;
        new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
        int seen = -1;
        model.setQuery(list, QVariantList {QStringLiteral("01/12")}, [&] { seen = model.rowCount(); });
        QCOMPARE(seen, 1);

        QSignalSpy newRow(&model, &SqlQueryModel::newRow);
        QVERIFY(
            db->execSql(QStringLiteral("insert into notes values (3, '01/12', 'c'), (4, '02/12', 'd')")).isActive());
        model.dbRowChanged(QStringLiteral("id"), 4);
        model.dbRowChanged(QStringLiteral("id"), 3);
        QVERIFY(newRow.wait(5000));
        drain(&model);
        QCOMPARE(model.getValue(QStringLiteral("id")), (QStringList {"1", "3"}));
        QCOMPARE(newRow.count(), 1);

        // A value is data, never statement text.
        model.setQuery(list, QVariantList {QStringLiteral("01/12' or '1'='1")});
        QCOMPARE(model.rowCount(), 0);
        // The plain form drops the values of the list before it.
        model.setQuery(QStringLiteral("select * from notes order by id"));
        model.dbRowChanged(QStringLiteral("id"), 2);
        drain(&model);
        QCOMPARE(model.rowCount(), 4);
    }
};

FD_DATABASE_TEST_MAIN(TestSqlQueryModel)
#include "tst_sqlquerymodel.moc"
