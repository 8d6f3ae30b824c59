#include "database/StoreReader.h"

#include "common/workerthread.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

namespace {

// Rows of a part after the first page: each part is one step of the main thread, whose cost grows
// with it (a contact row has some thirty columns).
const int kPartRows = 2048;

// SQLite asks this often while a statement runs, also before its first row (a sort, a union):
// a read replaced by the next key, or a reader stopping, ends there and then.
const int kProgressSteps = 2000;

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

struct ReadWatch
{
    const std::function<bool()> *wanted = nullptr;
    bool stopped = false;
};

int stopWhenUnwanted(void *data)
{
    auto *watch = static_cast<ReadWatch *>(data);
    if (!watch->stopped)
        watch->stopped = interrupted() || !(*watch->wanted)();
    return watch->stopped ? 1 : 0;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
}

// One read on its own connection, which goes with it.
void runRead(const QString &file, const QString &sql, const QVariantList &values, int firstPage,
             const std::function<bool()> &wanted, const StoreReader::Deliver &deliver)
{
    const QString name = QStringLiteral("storeReader-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        StoreReader::Rows part;
        bool abandoned = false;
        if (file.isEmpty() || !db.open()) {
            qWarning() << "StoreReader: cannot open" << file;
        } else {
            ReadWatch watch;
            watch.wanted = &wanted;
            sqlite3 *handle = sqliteHandle(db);
            if (handle)
                sqlite3_progress_handler(handle, kProgressSteps, stopWhenUnwanted, &watch);
            QSqlQuery query(db);
            query.setForwardOnly(true);
            part.ok = SqlStatement::prepare(query, sql, "StoreReader:", QtWarningMsg);
            if (part.ok) {
                for (int i = 0; i < values.size(); ++i)
                    query.bindValue(i, values.at(i));
                part.ok = query.exec();
                abandoned = watch.stopped;
                // A read stopped on purpose is no failure.
                if (!part.ok && !abandoned)
                    qWarning() << "StoreReader: ERROR:" << query.lastError().text() << "sql:" << sql;
            }
            if (part.ok) {
                part.header = query.record();
                const int columns = part.header.count();
                int rows = 0;
                int partEnd = firstPage;
                while (!abandoned && query.next()) {
                    for (int c = 0; c < columns; ++c)
                        part.values.append(query.value(c));
                    if (++rows != partEnd)
                        continue;
                    abandoned = interrupted() || !wanted();
                    if (abandoned)
                        break;
                    // The first page goes out while the rest is read, and so does each part.
                    StoreReader::Rows done;
                    done.ok = true;
                    done.header = part.header;
                    done.values.swap(part.values);
                    deliver(std::move(done));
                    partEnd += kPartRows;
                }
                abandoned = abandoned || watch.stopped;
                query.finish();
            }
            if (handle)
                sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        }
        part.complete = true;
        if (!abandoned && !interrupted() && wanted())
            deliver(std::move(part));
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
    return m_worker->post([file, sql, values, firstPage, wanted = std::move(wanted), deliver = std::move(deliver)] {
        // A read another one replaced while it waited is not run at all.
        if (!wanted())
            return;
        runRead(file, sql, values, firstPage, wanted, deliver);
    });
}

void StoreReader::release(std::shared_ptr<void> rows)
{
    QMutexLocker locker(&m_mutex);
    if (m_worker && !m_stopped)
        m_worker->post([rows = std::move(rows)]() mutable { rows.reset(); });
    // Otherwise the last reference goes here.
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
}
