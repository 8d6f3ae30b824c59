/*
 * Checks how the SQL table model answers data requests by role, with an in-memory SQLite database
 * behind it. The database is opened once, before the tests, as the default connection, so the
 * queries and models name no connection and share its two small tables. Roles from Qt::UserRole +
 * 1 upwards stand for the table's columns, and a probe subclass supplies an index past the last
 * row.
 */
#include "TestEnvironment.h"

#include "database/QLSqlTableModel.h"

#include <QSqlQuery>
#include <QSqlRelation>
#include <QtTest>

// Reaches rows the public index() refuses.
class ProbeModel : public QLSqlTableModel
{
public:
    // createIndex() is protected and checks no bounds, so a row equal to rowCount() still gives an
    // index.
    QModelIndex indexAt(int row, int column) const { return createIndex(row, column); }
};

class TestSqlTableModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("create table city (id integer primary key, name text)")));
        QVERIFY(q.exec(QStringLiteral("insert into city values (10, 'Oslo'), (20, 'Lima')")));
        QVERIFY(q.exec(QStringLiteral("create table person (id integer primary key, name text, city integer)")));
        // The ids cross the row order: Ann in row 0 has city 20, the second city, so a lookup by
        // position would give Oslo.
        QVERIFY(q.exec(QStringLiteral("insert into person values (1, 'Ann', 20), (2, 'Bob', 10)")));
    }

    void rolesFollowColumns()
    {
        ProbeModel model;
        model.setTable(QStringLiteral("person"));
        QVERIFY(model.select());
        model.generateRoleNames();

        // The role picks the column, not the index: column 0 is asked throughout, and + 1 gives
        // id, + 2 name, + 3 city.
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole + 1).toInt(), 2);
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole + 2).toString(), QStringLiteral("Bob"));
        QCOMPARE(model.data(model.index(0, 0), Qt::UserRole + 3).toInt(), 20);
        // Standard roles are the base model's.
        QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Ann"));
        QCOMPARE(model.data(model.index(0, 1), Qt::EditRole).toString(), QStringLiteral("Ann"));

        // One past the last row: an empty text, not an invalid value.
        const QVariant beyond = model.data(model.indexAt(model.rowCount(), 0), Qt::UserRole + 1);
        QVERIFY(beyond.isValid());
        QCOMPARE(beyond.toString(), QString());
    }

    void relationGivesDisplayValue()
    {
        QLSqlTableModel model;
        model.setTable(QStringLiteral("person"));
        model.setRelation(2, QSqlRelation(QStringLiteral("city"), QStringLiteral("id"), QStringLiteral("name")));
        QVERIFY(model.select());
        model.generateRoleNames();

        const QString header = model.headerData(2, Qt::Horizontal).toString();
        QCOMPARE(model.data(model.index(0, 0), Qt::UserRole + 3).toString(), QStringLiteral("Lima"));
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole + 2).toString(), QStringLiteral("Bob"));
        // Three columns fill the roles + 1 to + 3, so + 9 belongs to no column and gives an
        // invalid value.
        QVERIFY(!model.data(model.index(0, 0), Qt::UserRole + 9).isValid());
        QVERIFY(!header.isEmpty());
    }
};

FD_TEST_MAIN(TestSqlTableModel)
#include "tst_sqltablemodel.moc"
