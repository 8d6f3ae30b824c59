#include "database/StoreReader.h"

#include "common/workerthread.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

namespace {

// Rows of a part after the first page: each part is one step of the main thread, whose cost grows
// with it (a contact row has some thirty columns).
const int kPartRows = 2048;

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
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
            QSqlQuery query(db);
            query.setForwardOnly(true);
            part.ok = SqlStatement::exec(query, sql, values, "StoreReader:", QtWarningMsg);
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
                query.finish();
            }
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
