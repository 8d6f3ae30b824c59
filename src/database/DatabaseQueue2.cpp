#include "database/DatabaseQueue2.h"

#include "common/threadcheck.h"
#include "common/workerthread.h"
#include "database/GroupingTriggers.h"
#include "database/SqlStatement.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <mutex>

DatabaseQueue2 *DatabaseQueue2::m_instance = nullptr;
std::atomic<bool> DatabaseQueue2::s_checkpointsEnded {false};
QString DatabaseQueue2::s_settingUp;
int DatabaseQueue2::s_setUps = 0;

namespace {

struct IndexDef
{
    const char *table;
    const char *statement;
};

// Without these every stored message scans the whole history (the insert's uuid check, the
// conversation triggers' address look-up, the newest-message choice and the read receipts), and
// every room member stored scans the members of all rooms.
const IndexDef kIndexes[] = {
    {"sms_messages", "CREATE INDEX IF NOT EXISTS sms_messages_uuid_index ON sms_messages (uuid)"},
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_address_index ON sms_messages (sms_address, sms_send_date)"},
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_group_date_index ON sms_messages (group_id, sms_send_date)"},
    {"sms_message_read_record",
     "CREATE INDEX IF NOT EXISTS sms_message_read_record_uuid_index ON "
     "sms_message_read_record (sms_message_uuid, sms_addr)"},
    // The triggers ask for an address's conversation grouped by group_id, which the address-and-date
    // index answers only by visiting every message of the address (0.4 s a message at 100k).
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_address_group_index ON sms_messages (sms_address, group_id)"},
    // The open conversation's order (the minute of the send date, then the delivery time): its
    // newest rows come without sorting the whole conversation, when it opens and at every refresh
    // of one of its rows. The expression is the list's own.
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_group_minute_index ON sms_messages "
     "(group_id, strftime('%Y.%m.%d %H:%M',sms_send_date), sms_deliver_date)"},
    // The newest message of every conversation, which the conversation lists show: one seek each.
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_group_deliver_index ON sms_messages (group_id, sms_deliver_date)"},
    // The call history groups every call by state, number and day: in this order without sorting
    // them all, at sign-in and after every call.
    {"call_records",
     "CREATE INDEX IF NOT EXISTS call_records_group_index ON call_records (call_statu, phone, date(start_time))"},
    // The TV album reads each day it shows by the day's text: without this every day read the
    // whole album.
    {"tvpictures",
     "CREATE INDEX IF NOT EXISTS tvpictures_day_index ON tvpictures (strftime('%d/%m/%Y',createtime), createtime)"},
    // A contact is looked up by any of its numbers ending the one asked for (a name or picture for
    // every row a page shows): the first number has the number index, the others these, which
    // hold only the contacts that have such a number.
    {"contacts", "CREATE INDEX IF NOT EXISTS contacts_phone2_index ON contacts (phone2) WHERE phone2 <> ''"},
    {"contacts", "CREATE INDEX IF NOT EXISTS contacts_phone3_index ON contacts (phone3) WHERE phone3 <> ''"},
    {"contacts", "CREATE INDEX IF NOT EXISTS contacts_phone4_index ON contacts (phone4) WHERE phone4 <> ''"},
    {"contacts", "CREATE INDEX IF NOT EXISTS contacts_phone5_index ON contacts (phone5) WHERE phone5 <> ''"},
    // A conversation's unread messages, listed and marked read each time it opens: only those rows,
    // not every message of the conversation.
    {"sms_messages",
     "CREATE INDEX IF NOT EXISTS sms_messages_unread_index ON sms_messages (group_id) WHERE sms_flag = 0"},
    // A friend is looked up by id for every name a page shows (a chat's title and senders, a
    // conversation's row): one seek, not the whole friend list.
    {"friend_list", "CREATE INDEX IF NOT EXISTS friend_list_id_index ON friend_list (id)"},
    // The dial pad's contacts in the order it shows them, with every column it reads: its first
    // rows come without reading every contact first, and the rest as fast as from the table. The
    // condition holds for every contact; it is there so that only a statement that states it (the
    // dial pad's) reads the index. Other statements over these columns would read it instead of the
    // table otherwise, and hand their rows in another order.
    {"contacts",
     "CREATE INDEX IF NOT EXISTS contacts_dial_index ON contacts (name, nickName, picname, phone1, phone2, phone3, "
     "phone4, phone5) WHERE name IS NULL OR name IS NOT NULL"},
    // Each member a room list or event stores is looked up by its room and id.
    {"contact_grouptalk",
     "CREATE INDEX IF NOT EXISTS contact_grouptalk_room_member_index ON "
     "contact_grouptalk (room_url_full, member_url_full)"},
};

} // namespace

DatabaseQueue2::DatabaseQueue2()
{
    // A connection may only be used by the thread that made it, and every statement runs on the
    // main thread.
    PhoneQApplication::runInMainThreadAndWait([this] { connectDatabase(); });
}

DatabaseQueue2::~DatabaseQueue2()
{
    stop();
}

DatabaseQueue2 *DatabaseQueue2::instance(bool restart)
{
    if (m_instance && !restart)
        return m_instance;
    if (m_instance) {
        qDebug() << "database is running tring to stop";
        delete m_instance;
        m_instance = nullptr;
    } else {
        qDebug() << "database not running tring to start";
    }
    m_instance = new DatabaseQueue2();
    return m_instance;
}

void DatabaseQueue2::assertMainThread()
{
    ::assertMainThread("DatabaseQueue2");
}

void DatabaseQueue2::connectDatabase()
{
    m_db = new QSqlDatabase();
    const QString folder = FileManager::getInstance()->getUserStandardPath();
    const QString path = folder.isEmpty() ? QString() : folder + "/phone.sqlite";
    const QString name = QUuid::createUuid().toString().remove('{').remove('}');
    qDebug() << "connectionNames add:" << name;
    *m_db = QSqlDatabase::addDatabase("QSQLITE", name);
    qDebug() << "connectionNames:" << QSqlDatabase::connectionNames();
    m_db->setDatabaseName(path);
    if (m_db->isOpen())
        m_db->close();
    qDebug() << " DataBase:" << m_db->databaseName() << "start...";
    // Without a user folder there is no file to open: the connection stays closed and every
    // statement fails until the next sign-in. A missing file (its template copy failed) is not
    // opened either: SQLite would create it empty, and a sign-in copies the template only where
    // no file is.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qWarning() << "DataBase: no database file at" << path << "- not opened";
        qWarning() << "[" << QThread::currentThreadId() << "] DataBase: Unable to establish a database connection.";
        return;
    }
    if (s_setUps > 0 && path == s_settingUp) {
        qWarning() << "DataBase: the database file" << path << "is being set up - not opened yet";
        return;
    }
    if (!m_db->open()) {
        qWarning() << "[" << QThread::currentThreadId() << "] DataBase: Unable to establish a database connection.";
        return;
    }
    useWriteAheadLog([this](const QString &sql, const QVariantList &values) {
        QSqlQuery query(*m_db);
        SqlStatement::exec(query, sql, values, "DataBase:", QtWarningMsg);
        return query;
    });
    // Checkpoints run aside (logCommitted), never in a commit of this connection.
    const QVariant handle = m_db->driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        m_logPages = 0;
        m_checkpointDueAt = kCheckpointPages;
        sqlite3_wal_hook(*static_cast<sqlite3 *const *>(handle.constData()), &DatabaseQueue2::logCommitted, this);
    }
    ensureIndexes();
}

// The log goes into the file every kCheckpointPages pages (4 MB) rather than every 1,000: the
// commits of a history import rewrite the same index pages, which are then copied once, and the
// checkpoint's disk syncs come a quarter as often. SQLite's own checkpoint would run here, in the
// commit, on the main thread: a few hundred milliseconds of copying and disk syncs that held every
// message received meanwhile. Worse, it fails while any statement of this connection is open (the
// open chat's list keeps its statement until every row is read), so the log grew for as long as a
// chat stayed open and was then copied whole in one commit. The checkpoint runs on a connection of
// its own on the checkpoint thread instead, and passively: it copies what no reader still needs,
// and commits go on meanwhile.
int DatabaseQueue2::logCommitted(void *context, sqlite3 *db, const char *schema, int pages)
{
    auto *self = static_cast<DatabaseQueue2 *>(context);
    // A log that started over is due again after a whole interval.
    if (pages < self->m_logPages)
        self->m_checkpointDueAt = kCheckpointPages;
    self->m_logPages = pages;
    if (pages < self->m_checkpointDueAt)
        return SQLITE_OK;
    // A log that cannot be copied yet (a reader holds it) is asked for again after another interval.
    self->m_checkpointDueAt = pages + kCheckpointPages;
    self->checkpointAside(db, schema);
    return SQLITE_OK;
}

void DatabaseQueue2::checkpointAside(sqlite3 *db, const char *schema)
{
    // Once the program ends no thread is started: the commit copies the log, as SQLite would.
    if (s_checkpointsEnded) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return;
    }
    // One at a time: the one under way copies what this one would.
    if (m_checkpointRunning->exchange(true))
        return;
    if (!m_checkpointer) {
        m_checkpointer = std::make_unique<WorkerThread>(QStringLiteral("dbCheckpoint"));
        static std::once_flag atExit;
        std::call_once(atExit, [] {
            QObject::connect(
                QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                [] {
                    s_checkpointsEnded = true;
                    if (m_instance)
                        m_instance->stopCheckpoints();
                },
                Qt::DirectConnection);
        });
    }
    const QByteArray path = sqlite3_db_filename(db, schema);
    const std::shared_ptr<std::atomic<bool>> running = m_checkpointRunning;
    const bool posted = m_checkpointer->post([path, running] {
        sqlite3 *aside = nullptr;
        // The file exists: a connection that may create it would make an empty one where the user's went.
        int rc = sqlite3_open_v2(path.constData(), &aside, SQLITE_OPEN_READWRITE, nullptr);
        int log = -1;
        int copied = -1;
        // A new connection finds the log at its first read.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(aside, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(aside, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qWarning() << "DataBase: checkpoint failed:" << (aside ? sqlite3_errmsg(aside) : "no connection");
        else
            qDebug() << "DataBase: checkpoint copied" << copied << "of" << log << "log pages";
        sqlite3_close(aside);
        *running = false;
    });
    if (!posted)
        *m_checkpointRunning = false;
}

void DatabaseQueue2::stopCheckpoints()
{
    if (m_checkpointer)
        m_checkpointer->stop();
    m_checkpointer.reset();
    *m_checkpointRunning = false;
}

// Write-ahead log with a sync only at checkpoints: with a disk sync per commit a sign-in's few
// hundred history messages held the main thread for seconds. A crashed program loses nothing
// committed; a power loss may take back the last commits but never damages the file. The log
// and its index take the file's owner-only mode and go when the main connection closes.
void DatabaseQueue2::useWriteAheadLog(const Statement &run)
{
    QSqlQuery mode = run("PRAGMA journal_mode = WAL", {});
    const QString name = mode.next() ? mode.value(0).toString() : QString();
    if (name.compare("wal", Qt::CaseInsensitive) != 0)
        qWarning() << "[" << QThread::currentThreadId() << "] DataBase: write-ahead log not available:" << name;
    mode.finish();
    if (SqlStatement::succeeded(run("PRAGMA synchronous = NORMAL", {})))
        qDebug() << "connectDatabase thread:" << QThread::currentThreadId();
}

void DatabaseQueue2::ensureIndexes()
{
    ensureIndexesOn([this](const QString &sql, const QVariantList &values) { return execSql(sql, values); });
}

void DatabaseQueue2::ensureIndexesOn(const Statement &run)
{
    for (const IndexDef &index : kIndexes) {
        QSqlQuery exists
            = run("select 1 from sqlite_master where type='table' and name=?", {QString::fromLatin1(index.table)});
        if (exists.next())
            run(QString::fromLatin1(index.statement), {});
    }
    // The grouping triggers rely on these indexes; files made before they did get their forms now.
    if (run("select 1 from sqlite_master where type='table' and name='sms_messages'", {}).next())
        GroupingTriggers::replaceOldForms(run);
}

void DatabaseQueue2::beginSetUp(const QString &path)
{
    assertMainThread();
    if (m_instance)
        m_instance->stop();
    s_settingUp = path;
    ++s_setUps;
}

void DatabaseQueue2::endSetUp()
{
    assertMainThread();
    if (s_setUps > 0)
        --s_setUps;
}

void DatabaseQueue2::setUpFile(const QString &path, const std::function<void(const Statement &)> &upgrade)
{
    // A missing file stays missing (its copy failed, and said why): SQLite would create it empty.
    if (!QFileInfo(path).isFile())
        return;
    const QString name = QStringLiteral("setUp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (!db.open()) {
            qWarning() << "DataBase: the database file" << path << "was not set up:" << db.lastError().text();
        } else {
            const Statement run = [&db](const QString &sql, const QVariantList &values) {
                QSqlQuery query(db);
                SqlStatement::exec(query, sql, values, "DataBase set-up:", QtWarningMsg);
                return query;
            };
            useWriteAheadLog(run);
            // Here a commit's sync holds nobody, and the version file written after the upgrade
            // must not outlive its rows.
            run("PRAGMA synchronous = FULL", {});
            ensureIndexesOn(run);
            upgrade(run);
            const QVariant handle = db.driver()->handle();
            if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
                sqlite3_db_config(*static_cast<sqlite3 *const *>(handle.constData()), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE,
                                  1, nullptr);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlQuery DatabaseQueue2::execSql(const QString &sql, const QVariantList &values)
{
    assertMainThread();
    if (!m_db)
        connectDatabase();
    QSqlQuery query(*m_db);
    qDebug() << " DataBase: sql:" << sql << m_db->databaseName();
    SqlStatement::exec(query, sql, values, "DataBase:", QtWarningMsg);
    return query;
}

QSqlQuery *DatabaseQueue2::keptStatement(const QString &sql)
{
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end())
        return &it.value();
    QSqlQuery query(*m_db);
    query.setForwardOnly(true);
    if (!SqlStatement::prepare(query, sql, "DataBase:", QtWarningMsg))
        return nullptr; // not kept: it may prepare once its table exists
    // A list's statement may carry its search text, so each search would add one: the number kept
    // is bounded. Copies handed out stay usable; they are simply not kept.
    if (m_prepared.size() >= kMaxKeptStatements)
        m_prepared.clear();
    return &m_prepared.insert(sql, query).value();
}

bool DatabaseQueue2::execPrepared(const QString &sql, const QVariantList &values, QVariantList *firstRow)
{
    assertMainThread();
    if (!m_db)
        connectDatabase();
    if (firstRow)
        firstRow->clear();
    QSqlQuery *query = keptStatement(sql);
    if (!query)
        return false;
    if (!firstRow)
        return SqlStatement::execPreparedWrite(*query, values, "DataBase:", QtWarningMsg);
    return SqlStatement::execPreparedFirstRow(*query, values, firstRow, "DataBase:", QtWarningMsg);
}

bool DatabaseQueue2::execPreparedRows(const QString &sql, const QVector<QVariant> &values)
{
    assertMainThread();
    if (!m_db)
        connectDatabase();
    QSqlQuery *query = keptStatement(sql);
    return query && SqlStatement::execPreparedWrite(*query, values, "DataBase:", QtWarningMsg);
}

QSqlQuery DatabaseQueue2::execPreparedQuery(const QString &sql, const QVariantList &values)
{
    assertMainThread();
    if (!m_db)
        connectDatabase();
    QSqlQuery *query = keptStatement(sql);
    if (!query)
        return QSqlQuery(*m_db);
    SqlStatement::execPrepared(*query, values, "DataBase:", QtWarningMsg);
    return *query;
}

void DatabaseQueue2::execAsyncSql(const QString &sql, const QVariantList &values)
{
    execSql(sql, values);
}

void DatabaseQueue2::execAsyncSql(const QString &sql, const Done &done)
{
    execAsyncSql(sql, {}, done);
}

void DatabaseQueue2::execAsyncSql(const QString &sql, const QVariantList &values, const Done &done)
{
    QSqlQuery query = execSql(sql, values);
    if (done)
        done(query.isValid(), query);
}

bool DatabaseQueue2::runInTransaction(const std::function<void()> &work, Durability durability)
{
    assertMainThread();
    const bool synced = durability == Durability::Synced;
    if (synced)
        execSql("PRAGMA synchronous = FULL");
    bool committed = false;
    if (SqlStatement::succeeded(execSql("BEGIN"))) {
        m_inTransaction = true;
        work();
        m_inTransaction = false;
        committed = SqlStatement::succeeded(execSql("COMMIT"));
        if (!committed) {
            qWarning() << "DataBase: transaction not committed, rolled back";
            execSql("ROLLBACK");
        }
    }
    if (synced)
        execSql("PRAGMA synchronous = NORMAL");
    return committed;
}

bool DatabaseQueue2::syncLog()
{
    assertMainThread();
    if (!m_db || !m_db->isOpen())
        return false;
    const QVariant handle = m_db->driver()->handle();
    sqlite3 *db
        = qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
    if (!db)
        return false;
    sqlite3_mutex_enter(sqlite3_db_mutex(db));
    sqlite3_file *log = nullptr;
    int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    // No log open yet: nothing was committed into one, so nothing waits for the disk.
    if (rc == SQLITE_OK && log && log->pMethods)
        rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    sqlite3_mutex_leave(sqlite3_db_mutex(db));
    if (rc != SQLITE_OK)
        qWarning() << "DataBase: the write-ahead log was not synced:" << rc;
    return rc == SQLITE_OK;
}

void DatabaseQueue2::stop()
{
    if (!m_db)
        return;
    PhoneQApplication::runInMainThreadAndWait([this] {
        qDebug() << " DataBase:" << m_db->databaseName() << "stop...";
        // The checkpoint under way ends first; closing the connection copies the rest of the log.
        stopCheckpoints();
        const QString name = m_db->connectionName();
        // Prepared statements belong to the connection and must go before it does.
        m_prepared.clear();
        m_db->close();
        delete m_db;
        m_db = nullptr;
        QSqlDatabase::removeDatabase(name);
    });
}

bool DatabaseQueue2::isOpen()
{
    return m_instance && m_instance->m_db;
}

QString DatabaseQueue2::connectionName() const
{
    return m_db ? m_db->connectionName() : QString();
}

QString DatabaseQueue2::filePath() const
{
    return m_db ? m_db->databaseName() : QString();
}

QVariant DatabaseQueue2::text(const QString &value)
{
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}
