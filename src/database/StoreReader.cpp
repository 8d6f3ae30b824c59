#include "database/StoreReader.h"

#include "common/workerthread.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

namespace {

// Rows of a part after the first page: each part is one step of the main thread, whose cost grows
// with it (a contact row has some thirty columns).
const int kPartRows = 2048;

// The first rows go out once the read has run this long, however few they are: a sparse answer
// (a name typed, most of a number) shows what it has found while the rest is looked for.
const qint64 kFirstPartMsecs = 40;

// SQLite asks this often while a statement runs, also before its first row (a sort, a union):
// a read replaced by the next key, or a reader stopping, ends there and then.
const int kProgressSteps = 2000;

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// A read under way: the part being filled, and what SQLite's progress handler looks at.
struct Reading
{
    const std::function<bool()> *wanted = nullptr;
    const StoreReader::Deliver *deliver = nullptr;
    const std::function<void()> *freeDropped = nullptr;
    QElapsedTimer began;
    StoreReader::Rows part;
    int rows = 0;
    // The row count at which the part being filled goes out.
    int partEnd = 0;
    bool firstDelivered = false;
    bool stopped = false;

    // Hands the rows read since the last part over.
    void deliverPart()
    {
        StoreReader::Rows done;
        done.ok = true;
        done.header = part.header;
        const int bytesPerRow = part.values.isEmpty() ? 0 : part.values.byteSize() / part.values.rowCount() + 1;
        done.values = std::move(part.values);
        part.values = StoreRows(part.header.count());
        (*deliver)(std::move(done));
        firstDelivered = true;
        partEnd = rows + kPartRows;
        // The rows the lists dropped meanwhile make room for the next part.
        (*freeDropped)();
        part.values.reserve(kPartRows, bytesPerRow);
    }
};

int watchRead(void *data)
{
    auto *reading = static_cast<Reading *>(data);
    if (!reading->stopped)
        reading->stopped = interrupted() || !(*reading->wanted)();
    if (reading->stopped)
        return 1;
    // Between two rows that SQLite is still looking for: the rows found so far are whole.
    if (!reading->firstDelivered && !reading->part.values.isEmpty() && reading->began.elapsed() >= kFirstPartMsecs)
        reading->deliverPart();
    return 0;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
}

// SQLite's statement under a query prepared by the QSQLITE driver; null under another driver.
sqlite3_stmt *statementHandle(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
        ? *static_cast<sqlite3_stmt *const *>(handle.constData())
        : nullptr;
}

// One read on its own connection, which goes with it. The driver runs the statement to its first
// row; the rows are then taken from SQLite's statement as they come, into parts kept as SQLite
// hands them.
void runRead(const QString &file, const QString &sql, const QVariantList &values, int firstPage,
             const std::function<bool()> &wanted, const StoreReader::Deliver &deliver,
             const std::function<void()> &freeDropped)
{
    Reading reading;
    reading.wanted = &wanted;
    reading.deliver = &deliver;
    reading.freeDropped = &freeDropped;
    reading.partEnd = firstPage;
    reading.began.start();
    StoreReader::Rows &part = reading.part;
    const QString name = QStringLiteral("storeReader-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        bool abandoned = false;
        if (file.isEmpty() || !db.open()) {
            qWarning() << "StoreReader: cannot open" << file;
        } else {
            sqlite3 *handle = sqliteHandle(db);
            if (handle)
                sqlite3_progress_handler(handle, kProgressSteps, watchRead, &reading);
            QSqlQuery query(db);
            query.setForwardOnly(true);
            part.ok = SqlStatement::prepare(query, sql, "StoreReader:", QtWarningMsg);
            if (part.ok) {
                for (int i = 0; i < values.size(); ++i)
                    query.bindValue(i, values.at(i));
                part.ok = query.exec();
                abandoned = reading.stopped;
                // A read stopped on purpose is no failure.
                if (!part.ok && !abandoned)
                    qWarning() << "StoreReader: ERROR:" << query.lastError().text() << "sql:" << sql;
            }
            sqlite3_stmt *statement = part.ok ? statementHandle(query) : nullptr;
            if (part.ok && !statement) {
                qWarning() << "StoreReader: not an SQLite statement:" << sql;
                part.ok = false;
            }
            if (part.ok) {
                part.header = query.record();
                part.values = StoreRows(part.header.count());
                // The driver has stepped onto the first row, if there is one.
                int rc = sqlite3_data_count(statement) > 0 ? SQLITE_ROW : SQLITE_DONE;
                while (rc == SQLITE_ROW) {
                    part.values.appendRow(statement);
                    if (++reading.rows == reading.partEnd) {
                        abandoned = interrupted() || !wanted();
                        if (abandoned)
                            break;
                        // The first page goes out while the rest is read, and so does each part.
                        reading.deliverPart();
                    }
                    rc = sqlite3_step(statement);
                }
                abandoned = abandoned || reading.stopped;
                if (rc != SQLITE_ROW && rc != SQLITE_DONE && !abandoned)
                    qWarning() << "StoreReader: ERROR:" << sqlite3_errmsg(sqlite3_db_handle(statement))
                               << "sql:" << sql;
                query.finish();
            }
            if (handle)
                sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        }
        part.complete = true;
        if (!abandoned && !interrupted() && wanted())
            deliver(std::move(part));
        else
            qDebug() << "StoreReader: a read no longer wanted ended after" << reading.rows << "rows";
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

StoreReader::StoreReader(const QString &threadName)
    : m_threadName(threadName)
{
}

StoreReader::~StoreReader()
{
    stop();
}

bool StoreReader::read(const QString &file, const QString &sql, const QVariantList &values, int firstPage,
                       std::function<bool()> wanted, Deliver deliver)
{
    QMutexLocker locker(&m_mutex);
    if (m_stopped)
        return false;
    if (!m_worker)
        m_worker = std::make_unique<WorkerThread>(m_threadName);
    return m_worker->post(
        [this, file, sql, values, firstPage, wanted = std::move(wanted), deliver = std::move(deliver)] {
            // A read another one replaced while it waited is not run at all.
            if (!wanted())
                return;
            runRead(file, sql, values, firstPage, wanted, deliver, [this] { freeDropped(); });
        });
}

void StoreReader::release(std::shared_ptr<void> rows)
{
    QMutexLocker locker(&m_mutex);
    if (!m_worker || m_stopped)
        return; // the last reference goes here
    // Freed by the next job, or by the running read between two of its parts (whose allocations
    // then take the memory freed).
    m_dropped.push_back(std::move(rows));
    m_worker->post([this] { freeDropped(); });
}

void StoreReader::freeDropped()
{
    std::vector<std::shared_ptr<void>> dropped;
    {
        QMutexLocker locker(&m_mutex);
        dropped.swap(m_dropped);
    }
}

void StoreReader::stop()
{
    std::unique_ptr<WorkerThread> worker;
    {
        QMutexLocker locker(&m_mutex);
        m_stopped = true;
        worker = std::move(m_worker);
    }
    if (worker)
        worker->stop();
    freeDropped();
}
