#pragma once

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QSqlDatabase;
class WorkerThread;
struct sqlite3;

// The one SQLite connection to the signed-in user's "phone.sqlite". Every statement against that
// file runs through execSql, on the main thread: callers on other threads hop there first
// (DataBase does so for its store operations).
class DatabaseQueue2
{
public:
    using Done = std::function<void(bool, QSqlQuery &)>;
    // Runs one statement on a connection and returns the executed query.
    using Statement = std::function<QSqlQuery(const QString &sql, const QVariantList &values)>;

    // The one instance; restart replaces it (and its connection) with a fresh one on the user
    // folder that is current now.
    static DatabaseQueue2 *instance(bool restart);
    // Whether the user's database is open now, without opening it as instance() would.
    static bool isOpen();

    // Runs one statement and returns the executed query (active and before its first row on
    // success). values are bound to the statement's "?" placeholders in order.
    QSqlQuery execSql(const QString &sql, const QVariantList &values = {});
    // For the hot statements of bulk writes (a room list's members): prepared once per connection
    // and kept, as preparing was most of their cost. Runs sql with values; firstRow, when given,
    // gets the first row's columns (empty without a row). The statement is reset before this
    // returns, so it holds no read lock. False when it failed (logged).
    bool execPrepared(const QString &sql, const QVariantList &values, QVariantList *firstRow = nullptr);
    // The same for a statement whose rows the caller reads (a list's row refresh): the query comes
    // back executed, forward only, before its first row. It shares the kept statement, so the
    // caller finishes it once read (until then it holds a read lock), and before running the same
    // statement again.
    QSqlQuery execPreparedQuery(const QString &sql, const QVariantList &values);
    // execPrepared for a statement that writes many rows with many values, held in one block.
    bool execPreparedRows(const QString &sql, const QVector<QVariant> &values);
    void execAsyncSql(const QString &sql, const QVariantList &values = {});
    // Runs the statement, then hands done query.isValid() (false right after execution: it is
    // not a success flag) and the query, whose rows are still to be read.
    void execAsyncSql(const QString &sql, const Done &done);
    void execAsyncSql(const QString &sql, const QVariantList &values, const Done &done);

    // Runs work between BEGIN and COMMIT, on the main thread where it is called. The commit syncs
    // the disk (synchronous=FULL for it alone), so what is written after it may rely on the rows.
    // False, with every change of work rolled back, when the transaction did not commit. work must
    // not wait for another thread or run an event loop: nothing else may run inside the transaction.
    // With Durability::AsConnection the commit syncs no more than a single statement would, for
    // work that only gathers what would otherwise be separate commits.
    enum class Durability { Synced, AsConnection };
    bool runInTransaction(const std::function<void()> &work, Durability durability = Durability::Synced);
    // Whether work of runInTransaction is running. Rows written inside it are announced by the
    // transaction's owner once COMMIT succeeded: a rolled-back row must never reach a list on screen.
    bool inTransaction() const { return m_inTransaction; }
    // Puts every transaction committed so far on the disk, as a synced commit would have; false
    // when there is no connection or the sync failed.
    bool syncLog();

    // Closes the connection (copying the whole write-ahead log into the file) after the checkpoint
    // under way, if any, has ended; the checkpoint thread is joined.
    void stop();

    // The write-ahead log is copied into the file whenever it has grown by this many pages, on the
    // "dbCheckpoint" thread.
    static constexpr int kCheckpointPages = 4000;

    // Name of the current connection; empty while there is none.
    QString connectionName() const;
    // The file the connection is for (readers off the main thread open their own); empty while
    // there is none.
    QString filePath() const;

    // Text values are bound as empty texts rather than NULL when they are null QStrings, so that
    // a stored value is exactly the text the caller gave.
    static QVariant text(const QString &value);

    // The indexes the hot statements rely on. Safe to run on any version of the file: each one is
    // created only when its table exists and the index does not.
    void ensureIndexes();
    // The same on the connection of run.
    static void ensureIndexesOn(const Statement &run);

    // Main thread: from beginSetUp until endSetUp the file at path is set up aside, so the current
    // connection is closed now and none opens on that file (statements meanwhile fail, logged).
    static void beginSetUp(const QString &path);
    static void endSetUp();
    // Any thread, between those two: makes the existing file at path ready on a connection of its
    // own, as the main thread's connection would when it opens (the write-ahead log, the indexes),
    // then runs upgrade on it. The rows written stay in the log, which the main thread's connection
    // takes over: its first commit appends there instead of starting a log, which waits for the disk.
    static void setUpFile(const QString &path, const std::function<void(const Statement &)> &upgrade);

private:
    DatabaseQueue2();
    ~DatabaseQueue2();
    DatabaseQueue2(const DatabaseQueue2 &) = delete;
    DatabaseQueue2 &operator=(const DatabaseQueue2 &) = delete;

    void connectDatabase();
    // The write-ahead log, synced only at checkpoints, on the connection of run.
    static void useWriteAheadLog(const Statement &run);
    static void assertMainThread();
    // The kept prepared statement for sql, prepared now when it is new; null when it does not prepare.
    QSqlQuery *keptStatement(const QString &sql);
    static constexpr int kMaxKeptStatements = 64;

    static int logCommitted(void *context, sqlite3 *db, const char *schema, int pages);
    void checkpointAside(sqlite3 *db, const char *schema);
    // Joins the checkpoint thread after the checkpoint under way; one that is due later starts it again.
    void stopCheckpoints();

    QSqlDatabase *m_db = nullptr;
    // The log's size at the last commit, and the size at which the next checkpoint is due.
    int m_logPages = 0;
    int m_checkpointDueAt = kCheckpointPages;
    std::unique_ptr<WorkerThread> m_checkpointer;
    std::shared_ptr<std::atomic<bool>> m_checkpointRunning = std::make_shared<std::atomic<bool>>(false);
    // Set when the application quits: its threads are joined, so commits copy the log themselves.
    static std::atomic<bool> s_checkpointsEnded;
    QHash<QString, QSqlQuery> m_prepared;
    bool m_inTransaction = false;
    static DatabaseQueue2 *m_instance;
    // The file that is being set up aside, and how many set-ups run (one inside another's wait).
    static QString s_settingUp;
    static int s_setUps;
};
