// Time of one live row change (SqlQueryModel::dbRowChanged) on conversation lists of 1k, 10k and
// 100k rows, beside a full reset of the same list (setQuery) and the same statement run by the
// sqlite3 tool, measured in the same run.
//
// Usage: bench_sqlquerymodel [folder for the database file (default: a temporary folder)]

#include "benchhome.h"
#include "database/SqlQueryModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Newest first, so a row given the highest last_time belongs at the top.
const QString kList = QStringLiteral("select * from conv order by last_time desc");
const int kRepeats = 15;

struct Figures
{
    double median = 0;
    double p95 = 0;
};

// Takes a copy, so the caller's list keeps its order. With 15 values the median is index 7, and
// p95 is index 14 (15 * 0.95 = 14.25, cut to 14), which is the slowest run. The list must not be
// empty.
Figures summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    return f;
}

// Binds the values to the question marks in order. A statement that fails is printed and gives
// false.
bool exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        std::fprintf(stderr, "statement failed: %s\n", qPrintable(sql));
        return false;
    }
    return true;
}

// Builds the table anew, so a file left by an earlier run can be used again. Row i gets groupid i
// + 1 and last_time i * 10: 1000 rows have ids 1 to 1000 and times 0 to 9990.
void fill(QSqlDatabase &db, int rows)
{
    exec(db, QStringLiteral("drop table if exists conv"));
    exec(db,
         QStringLiteral("create table conv (groupid integer primary key, name text, last_time integer, "
                        "unread integer, last_text text)"));
    // One transaction for all the inserts; otherwise SQLite would commit each row by itself, which
    // is far slower at 100,000 rows.
    db.transaction();
    for (int i = 0; i < rows; ++i)
        exec(db, QStringLiteral("insert into conv values (?, ?, ?, 0, ?)"),
             {i + 1, QStringLiteral("peer %1").arg(i), i * 10, QStringLiteral("last message of %1").arg(i)});
    db.commit();
}

// Writes the row (not timed), then times dbRowChanged until the model has shown the change.
template<typename Signal> double timeChange(SqlQueryModel &model, const std::function<QVariant()> &write, Signal signal)
{
    bool done = false;
    // Connected before the change is announced, so a signal sent from within dbRowChanged is
    // caught as well as a later one.
    const QMetaObject::Connection c = QObject::connect(
        &model, signal, &model, [&done] { done = true; }, Qt::DirectConnection);
    const QVariant key = write();
    QElapsedTimer timer;
    timer.start();
    model.dbRowChanged(QStringLiteral("groupid"), key);
    // Sleeps between events instead of spinning. The write must be one that makes the model send
    // this signal, since nothing else ends the loop.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = timer.nsecsElapsed() / 1e6;
    // The lambda refers to the local variable done, so the connection must not outlive this call.
    QObject::disconnect(c);
    return ms;
}

// Loads the list to its end, batch by batch, so that the rows changed later are already in the
// model.
void fetchAll(SqlQueryModel &model)
{
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::installQuietLog();

    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    // The sqlite3 tool opens this same file by its path further down.
    const QString file = folder + QStringLiteral("/bench_lists.sqlite");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(file);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }

    std::printf("%-8s %-34s %10s %10s\n", "rows", "operation", "median ms", "p95 ms");
    for (int rows : {1000, 10000, 100000}) {
        fill(db, rows);
        // A new model for each size, destroyed at the end of the round, so none still reads conv
        // when the next fill drops it.
        SqlQueryModel model;
        model.setQuery(kList, db);
        fetchAll(model);
        // Both start values lie past what fill wrote: for 1000 rows the next id is 1001, and
        // newest is 10000 against a highest last_time of 9990.
        int nextId = rows + 1;
        int newest = rows * 10;

        std::vector<double> inPlace, toTop, inserted, reset, resetAll, tool;
        for (int r = 0; r < kRepeats; ++r) {
            // Starts in the middle of the list and takes another row each time: 500 to 514 for
            // 1000 rows.
            const int id = rows / 2 + r;
            inPlace.push_back(timeChange(
                model,
                [&] {
                    // unread plays no part in the sort order, so the row keeps its place.
                    exec(db, QStringLiteral("update conv set unread=unread+1 where groupid=?"), {id});
                    return QVariant(id);
                },
                &QAbstractItemModel::dataChanged));
            toTop.push_back(timeChange(
                model,
                [&] {
                    // Raises last_time above all others, so the row must move from the middle to
                    // the top: row 500 goes from 4990 to 10001 in the first round.
                    exec(db, QStringLiteral("update conv set last_time=? where groupid=?"), {++newest, id});
                    return QVariant(id);
                },
                &QAbstractItemModel::dataChanged));
            inserted.push_back(timeChange(
                model,
                [&] {
                    const int newId = nextId++;
                    // The new row has the highest last_time too, so it belongs at the top. The
                    // list grows by one each round, and the resets below run on 1015 rows rather
                    // than 1000.
                    exec(db, QStringLiteral("insert into conv values (?, 'new', ?, 1, 'hello')"), {newId, ++newest});
                    return QVariant(newId);
                },
                &SqlQueryModel::newRow));
        }
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            model.setQuery(kList, db);
            // The timer runs on after this reading, so the resetAll figure holds the reset as well
            // as the fetching.
            reset.push_back(timer.nsecsElapsed() / 1e6);
            fetchAll(model);
            resetAll.push_back(timer.nsecsElapsed() / 1e6);

            QProcess sqlite;
            // The rows are discarded, so no terminal slows the tool down.
            sqlite.setStandardOutputFile(QProcess::nullDevice());
            timer.restart();
            // This figure includes starting the process and opening the database, not just the
            // statement.
            sqlite.start(QStringLiteral(FD_SQLITE3_TOOL), {file, kList});
            sqlite.waitForFinished(-1);
            tool.push_back(timer.nsecsElapsed() / 1e6);
        }

        auto print = [rows](const char *what, const std::vector<double> &ms) {
            const Figures f = summarise(ms);
            std::printf("%-8d %-34s %10.2f %10.2f\n", rows, what, f.median, f.p95);
        };
        print("dbRowChanged, row kept in place", inPlace);
        print("dbRowChanged, row moved to top", toTop);
        print("dbRowChanged, new row inserted", inserted);
        print("setQuery reset (first batch)", reset);
        print("setQuery reset, every row fetched", resetAll);
        print("sqlite3 tool, same statement", tool);
    }
    return 0;
}
