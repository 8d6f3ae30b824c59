#include "SqlQueryModel.h"

#include "common/threadcheck.h"
#include "database/DatabaseQueue2.h"
#include "database/SqlStatement.h"
#include "database/StoreReader.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QPointer>
#include <QSqlError>
#include <QSqlField>

#include <algorithm>

namespace {
// Rows of an answer read aside that are shown before the rest is read: more than a window shows.
const int kFirstReadPage = 256;

// The key column goes into the re-select as a quoted identifier; it has already been checked to
// be a column of the list's statement.
QString quotedIdentifier(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

SqlQueryModel::SqlQueryModel(QObject *parent)
    : QueryModel(parent)
{
    qRegisterMetaType<QSqlQuery>("QSqlQuery");
    connect(this, &SqlQueryModel::queryResultSignal, this, &SqlQueryModel::queryResultSlot, Qt::QueuedConnection);
}

void SqlQueryModel::setQuery(const QString &sql)
{
    setQuery(sql, std::function<void()>());
}

void SqlQueryModel::setQuery(const QString &sql, const std::function<void()> &callback)
{
    setQuery(sql, QVariantList(), callback);
}

void SqlQueryModel::setQuery(const QString &sql, const QVariantList &values, const std::function<void()> &callback)
{
    // No statement means no rows (a list with nothing chosen): the store is not asked, so that it
    // logs no failed empty statement.
    if (sql.trimmed().isEmpty()) {
        clear();
        if (callback)
            callback();
        return;
    }
    m_cachedEdits.clear();
    m_ownConnection = false;
    m_db = QSqlDatabase();
    m_boundValues = values;
    const QSqlQuery result = DatabaseQueue2::instance(false)->execSql(sql, values);
    resetRows([this, &result] { QueryModel::setQuery(result); });
    if (callback)
        callback();
}

void SqlQueryModel::setQuery(const QString &sql, const QSqlDatabase &db)
{
    m_cachedEdits.clear();
    m_ownConnection = true;
    m_db = db;
    m_boundValues.clear();
    resetRows([this, &sql, &db] { QueryModel::setQuery(sql, db); });
    const QString error = lastError().text();
    if (!error.isEmpty() && error != QLatin1String(" "))
        qCritical() << "[SqlQueryModel]sql:" << query().lastQuery() << "ERROR:" << error;
}

void SqlQueryModel::setQuery(const QSqlQuery &query)
{
    m_cachedEdits.clear();
    m_ownConnection = false;
    m_db = QSqlDatabase();
    m_boundValues.clear();
    resetRows([this, &query] { QueryModel::setQuery(query); });
}

void SqlQueryModel::setQueryAside(StoreReader &reader, const QString &sql, const QVariantList &values,
                                  const std::function<void()> &shown)
{
    assertOnThread(thread(), "SqlQueryModel");
    const quint64 ticket = ++*m_latestTicket;
    m_readingTicket = ticket;
    m_readPartShown = false;
    m_pendingStatement = sql;
    m_pendingValues = values;
    m_readShown = shown;
    m_reader = &reader;
    const std::shared_ptr<std::atomic<quint64>> latest = m_latestTicket;
    const QPointer<SqlQueryModel> self(this);
    const bool queued = reader.read(
        DatabaseQueue2::instance(false)->filePath(), sql, values, kFirstReadPage,
        [latest, ticket] { return latest->load() == ticket; },
        [self, ticket](StoreReader::Rows &&rows) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, ticket, rows = std::move(rows)]() mutable {
                    if (self)
                        self->showRead(ticket, rows.ok, rows.header, std::move(rows.values), rows.complete);
                },
                Qt::QueuedConnection);
        });
    if (!queued)
        showRead(ticket, false, QSqlRecord(), StoreRows(), true);
}

void SqlQueryModel::showRead(quint64 ticket, bool ok, const QSqlRecord &header, StoreRows &&values, bool complete)
{
    if (ticket != m_readingTicket || ticket != m_latestTicket->load())
        return; // another statement was set since
    const int rows = ok && header.count() > 0 ? values.rowCount() : 0;
    // The rows of an answer have no record of their own until one changes: they share one empty
    // record rather than making one each.
    static const QSqlRecord noRecord;
    if (complete)
        m_readingTicket = 0;
    if (m_readPartShown) {
        if (rows == 0)
            return;
        const int first = rowsMap.size();
        const int base = m_readRowCount;
        m_shownKeysColumn = -1;
        beginInsertRows(QModelIndex(), first, first + rows - 1);
        m_readPartRows.append(base);
        m_readParts.append(std::move(values));
        m_readRowCount += rows;
        for (int i = 0; i < rows; ++i)
            rowsMap.append(DataPosition {ReadRow, base + i, noRecord});
        endInsertRows();
        return;
    }

    m_readPartShown = true;
    beginResetModel();
    // Inside the reset: the old statement goes with its rows, and with it its read lock.
    QueryModel::setQuery(QSqlQuery());
    m_cachedEdits.clear();
    m_pendingInserts.clear();
    m_refreshedUnfetched.clear();
    m_ownConnection = false;
    m_db = QSqlDatabase();
    m_boundValues = m_pendingValues;
    m_readStatement = m_pendingStatement;
    m_readHeader = ok ? header : QSqlRecord();
    releaseReadRows();
    if (rows > 0) {
        m_readPartRows.append(0);
        m_readParts.append(std::move(values));
    }
    m_readRowCount = rows;
    m_showsRead = true;
    m_shownKeysColumn = -1;
    rowsMap.clear();
    rowsMap.reserve(rows);
    for (int i = 0; i < rows; ++i)
        rowsMap.append(DataPosition {ReadRow, i, noRecord});
    m_fetchedRows = 0;
    m_atEnd = true;
    endResetModel();
    const std::function<void()> shown = std::move(m_readShown);
    m_readShown = nullptr;
    if (shown)
        shown();
}

QVariant SqlQueryModel::readValue(int readRow, int column) const
{
    if (column < 0 || column >= m_readHeader.count())
        return QVariant();
    const int part
        = int(std::upper_bound(m_readPartRows.cbegin(), m_readPartRows.cend(), readRow) - m_readPartRows.cbegin()) - 1;
    if (part < 0)
        return QVariant();
    return m_readParts.at(part).value(readRow - m_readPartRows.at(part), column);
}

void SqlQueryModel::releaseReadRows()
{
    m_readPartRows.clear();
    m_readRowCount = 0;
    if (m_readParts.isEmpty())
        return;
    auto parts = std::make_shared<QVector<StoreRows>>();
    parts->swap(m_readParts);
    if (m_reader)
        m_reader->release(std::move(parts));
}

QString SqlQueryModel::statement() const
{
    return m_showsRead ? m_readStatement : query().lastQuery();
}

QSqlRecord SqlQueryModel::record() const
{
    return m_showsRead ? m_readHeader : QueryModel::record();
}

void SqlQueryModel::clear()
{
    m_cachedEdits.clear();
    m_pendingInserts.clear();
    m_refreshedUnfetched.clear();
    m_ownConnection = false;
    m_db = QSqlDatabase();
    m_boundValues.clear();
    // An inactive statement in place of the old one rather than QSqlQueryModel::clear(), which asks
    // the old statement's driver for a new one: after a sign-in that driver is gone with the
    // previous user's connection.
    resetRows([this] { QueryModel::setQuery(QSqlQuery()); });
}

// The row map changes inside the same reset as the result, so that a view never sees the new
// result through the old rows.
void SqlQueryModel::resetRows(const std::function<void()> &showResult)
{
    // Whatever a read still brings is for a statement no longer wanted.
    ++*m_latestTicket;
    m_readingTicket = 0;
    m_readShown = nullptr;
    beginResetModel();
    m_refreshedUnfetched.clear();
    m_showsRead = false;
    m_readHeader = QSqlRecord();
    releaseReadRows();
    m_readStatement.clear();
    m_showingResult = true;
    showResult();
    m_showingResult = false;
    buildRowMap();
    endResetModel();
}

void SqlQueryModel::buildRowMap()
{
    m_shownKeysColumn = -1;
    rowsMap.clear();
    const int fetched = QueryModel::rowCount();
    rowsMap.reserve(fetched);
    for (int i = 0; i < fetched; ++i)
        rowsMap.append(DataPosition {LoadedRow, i, QSqlRecord()});
    m_fetchedRows = fetched;
    m_atEnd = !QueryModel::canFetchMore();
}

int SqlQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowsMap.size();
}

int SqlQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : record().count();
}

QVariant SqlQueryModel::data(const QModelIndex &index, int role) const
{
    // Display and edit roles follow the visible rows too, so that views which use them see the
    // same list as the named roles.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (!index.isValid() || index.row() >= rowsMap.size())
            return QVariant();
        return valueAt(index.row(), index.column());
    }
    if (role < Qt::UserRole)
        return QueryModel::data(index, role);

    const int column = role - Qt::UserRole - 1;
    const int row = index.row();
    if (row < 0 || row >= rowsMap.size()) {
        qCritical() << "SqlQueryModel[" << m_keyField << "] data error,rowsMap not contains this should not happen";
        return QVariant();
    }
    const DataPosition &position = rowsMap.at(row);
    switch (position.type) {
    case InsertedRow:
        return position.record.value(column);
    case ReadRow:
        return readValue(position.sourceRow, column);
    case LoadedRow:
        return QueryModel::data(position.sourceRow, column);
    default:
        qCritical() << "SqlQueryModel[" << m_keyField << "] data error,this should not happen";
        return QVariant();
    }
}

// Later batches are fetched here rather than by the base model, so that they are announced in
// the numbering of the visible rows and get their row-map entries.
void SqlQueryModel::fetchMore(const QModelIndex &parent)
{
    qDebug() << "SqlQueryModel[" << m_keyField << "] fetchMore:" << parent.row();
    // The base model fetches the first batch itself while it takes the result.
    if (m_showingResult) {
        QueryModel::fetchMore(parent);
        return;
    }
    if (parent.isValid() || m_atEnd)
        return;

    QSqlQuery result = query();
    const int limit = std::max(m_fetchedRows - 1, 0) + 255;
    int fetched = m_fetchedRows;
    if (result.seek(limit)) {
        fetched = limit + 1;
    } else {
        int last = m_fetchedRows - 1;
        if (last >= 0 && result.seek(last)) {
            while (result.next())
                ++last;
            fetched = last + 1;
        }
        m_atEnd = true;
    }
    if (fetched <= m_fetchedRows)
        return;

    // A row of the batch that its own refresh already put in the list (a message marked read before
    // the list reached it) is shown there, with its current values, and not a second time.
    const int keyColumn = m_keyField.isEmpty() ? -1 : record().indexOf(m_keyField);
    QVector<DataPosition> batch;
    batch.reserve(fetched - m_fetchedRows);
    for (int source = m_fetchedRows; source < fetched; ++source) {
        if (keyColumn < 0) {
            batch.append(DataPosition {LoadedRow, source, QSqlRecord()});
            continue;
        }
        const QVariant key = QueryModel::data(source, keyColumn);
        if (shownKeyCount(keyColumn, key) > 0)
            continue;
        // A row refreshed while it was still to be fetched shows as it was read then.
        const QSqlRecord refreshed = m_refreshedUnfetched.take(key.toString());
        batch.append(refreshed.isEmpty() ? DataPosition {LoadedRow, source, QSqlRecord()}
                                         : DataPosition {InsertedRow, source, refreshed});
    }
    m_fetchedRows = fetched;
    if (batch.isEmpty())
        return;
    const int first = rowsMap.size();
    m_shownKeysColumn = -1;
    beginInsertRows(QModelIndex(), first, first + batch.size() - 1);
    rowsMap += batch;
    endInsertRows();
}

bool SqlQueryModel::canFetchMore(const QModelIndex &parent) const
{
    qDebug() << "SqlQueryModel[" << m_keyField << "] canFetchMore:";
    if (m_showingResult)
        return QueryModel::canFetchMore(parent);
    return !parent.isValid() && !m_atEnd;
}

QHash<int, QByteArray> SqlQueryModel::roleNames() const
{
    QHash<int, QByteArray> roles;
    const QSqlRecord header = record();
    for (int i = 0; i < header.count(); ++i)
        roles.insert(Qt::UserRole + 1 + i, header.fieldName(i).toLatin1());
    return roles;
}

QVariant SqlQueryModel::valueAt(int visibleRow, int column) const
{
    const DataPosition &position = rowsMap.at(visibleRow);
    if (position.type == InsertedRow)
        return position.record.value(column);
    if (position.type == ReadRow)
        return readValue(position.sourceRow, column);
    return QueryModel::data(position.sourceRow, column);
}

QVariant SqlQueryModel::get(int row, const QString &fieldName) const
{
    if (row < 0 || row >= rowsMap.size())
        return QVariant();
    const DataPosition &position = rowsMap.at(row);
    if (position.type == InsertedRow)
        return position.record.value(fieldName);
    if (position.type == ReadRow)
        return readValue(position.sourceRow, m_readHeader.indexOf(fieldName));
    return QueryModel::data(position.sourceRow, record().indexOf(fieldName));
}

QStringList SqlQueryModel::getValue(const QString &fieldName) const
{
    QStringList values;
    for (int row = 0; row < rowsMap.size(); ++row)
        values << get(row, fieldName).toString();
    return values;
}

int SqlQueryModel::getIndexByField(const QString &fieldName, const QVariant &value) const
{
    for (int row = 0; row < rowsMap.size(); ++row) {
        if (value == get(row, fieldName))
            return row;
    }
    return -1;
}

int SqlQueryModel::getIndex(const QString &value) const
{
    return getIndexByField(QStringLiteral("uuid"), value);
}

int SqlQueryModel::fetchToIndex(const QString &value)
{
    int row = getIndex(value);
    while (row < 0 && canFetchMore(QModelIndex())) {
        const int shown = rowsMap.size();
        fetchMore(QModelIndex());
        for (int next = shown; next < rowsMap.size() && row < 0; ++next)
            if (get(next, QStringLiteral("uuid")) == value)
                row = next;
    }
    return row;
}

bool SqlQueryModel::iscreategroup() const
{
    const QString phone = SoftPhoneManager::instance()->getPhone();
    for (int row = 0; row < rowsMap.size(); ++row) {
        if (get(row, QStringLiteral("member_type")).toInt() == 1
            && get(row, QStringLiteral("member_url_id")).toString() == phone)
            return true;
    }
    return false;
}

void SqlQueryModel::dbRowChanged(const QString &keyField, const QVariant &keyValue)
{
    // A refresh of the same row that is still waiting reads the file when it runs, so it shows this
    // change too: a burst of changes to one row refreshes it once.
    const QString pending = keyField + QLatin1Char('\n') + keyValue.toString();
    bool first = false;
    {
        QMutexLocker locker(&m_pendingRowChangesLock);
        if (m_pendingRowChanges.contains(pending))
            return;
        m_pendingRowChanges.insert(pending);
        first = m_rowChangeQueue.isEmpty();
        m_rowChangeQueue.append(qMakePair(keyField, keyValue));
    }
    // One job runs every refresh asked for until it runs: a burst of rows (a chat marked read) is
    // read together. Posted with this model as the receiver: a model destroyed before the main
    // thread gets to the job simply drops it.
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { runRowChanges(); }, Qt::QueuedConnection);
}

void SqlQueryModel::runRowChanges()
{
    QVector<QPair<QString, QVariant>> queue;
    {
        QMutexLocker locker(&m_pendingRowChangesLock);
        queue.swap(m_rowChangeQueue);
    }
    for (int i = 0; i < queue.size();) {
        int end = i + 1;
        while (end < queue.size() && queue.at(end).first == queue.at(i).first)
            ++end;
        if (end - i == 1) {
            refreshStarts(queue.at(i).first, queue.at(i).second);
            doDbRowChanged(queue.at(i).first, queue.at(i).second);
        } else {
            QVector<QVariant> keys;
            keys.reserve(end - i);
            for (int k = i; k < end; ++k)
                keys.append(queue.at(k).second);
            doDbRowsChanged(queue.at(i).first, keys);
        }
        i = end;
    }
}

void SqlQueryModel::refreshStarts(const QString &keyField, const QVariant &keyValue)
{
    QMutexLocker locker(&m_pendingRowChangesLock);
    m_pendingRowChanges.remove(keyField + QLatin1Char('\n') + keyValue.toString());
}

void SqlQueryModel::doDbRowsChanged(const QString &keyField, const QVector<QVariant> &keys)
{
    m_keyField = keyField;
    const int keyColumn = record().indexOf(keyField);
    // The refreshes stay awaited while the rows are read: every write runs on this thread, so a
    // change announced meanwhile was made before the reading and is part of it.
    QSet<QString> oneByOne;
    if (!statement().isEmpty() && keyColumn >= 0 && refreshInPlace(keyColumn, keys, &oneByOne)) {
        for (const QVariant &key : keys) {
            refreshStarts(keyField, key);
            if (oneByOne.contains(key.toString()))
                doDbRowChanged(keyField, key);
        }
        return;
    }
    for (const QVariant &key : keys) {
        refreshStarts(keyField, key);
        doDbRowChanged(keyField, key);
    }
}

bool SqlQueryModel::refreshInPlace(int keyColumn, const QVector<QVariant> &keys, QSet<QString> *oneByOne)
{
    const bool more = canFetchMore(QModelIndex());
    QHash<QString, QSqlRecord> changed;
    bool anyShown = false;
    for (const QVariant &key : keys) {
        const int shown = shownKeyCount(keyColumn, key);
        // A key shown twice is left to the refresh of one row, which knows which of them wins.
        if (shown > 1)
            return false;
        // With the whole statement listed, a changed row not shown comes in: an insertion, for the
        // refresh of one row, after the rest.
        if (shown == 0 && !more)
            oneByOne->insert(key.toString());
        else
            changed.insert(key.toString(), QSqlRecord());
        anyShown = anyShown || shown > 0;
    }
    if (!anyShown)
        return false;

    // The place in the statement of every row shown and every row changed, in one reading that
    // ends once all are seen. A changed row not shown that comes among the rows shown (a message
    // received) is inserted by the refresh of one row, after the rest.
    QHash<QString, int> rank;
    rank.reserve(rowsMap.size() + changed.size());
    bool readOn = true;
    {
        const int shownRows = rowsMap.size();
        int shownSeen = 0;
        int changedSeen = 0;
        const int changedRows = changed.size();
        QSqlQuery full = runStatement(statement(), m_boundValues, true);
        for (int row = 0; full.next(); ++row) {
            const QVariant value = full.value(keyColumn);
            const QString text = value.toString();
            const auto it = changed.find(text);
            const bool shown = shownKeyCount(keyColumn, value) > 0;
            if (it == changed.end() && !shown)
                continue;
            // A key the statement gives twice: which row is meant is for the refresh of one row.
            if (rank.contains(text)) {
                readOn = false;
                break;
            }
            if (it != changed.end()) {
                ++changedSeen;
                if (!shown && shownSeen < shownRows) {
                    oneByOne->insert(text);
                    changed.erase(it);
                    continue;
                }
                *it = full.record();
            }
            shownSeen += shown ? 1 : 0;
            rank.insert(text, row);
            if (shownSeen == shownRows && changedSeen == changedRows)
                break;
        }
        // A kept statement: finished here, or it holds its snapshot of the file.
        full.finish();
    }
    if (!readOn)
        return false;

    // The rows shown keep their order, and none of them is gone.
    QSqlQuery result = query();
    int lastRank = -1;
    for (const DataPosition &entry : qAsConst(rowsMap)) {
        const QVariant value = entryValue(entry, keyColumn, result);
        const auto it = value.isValid() ? rank.constFind(value.toString()) : rank.constEnd();
        if (it == rank.constEnd() || it.value() <= lastRank)
            return false;
        lastRank = it.value();
    }
    if (lastRank < 0)
        return false;
    // A changed row not shown that comes among the rows shown is an insertion, for the refresh of
    // one row.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (!it.value().isEmpty() && shownKeyCount(keyColumn, it.key()) == 0 && rank.value(it.key()) < lastRank)
            return false;
    }

    // Past the rows shown: the batch that brings such a row shows it as it is now.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (!it.value().isEmpty() && shownKeyCount(keyColumn, it.key()) == 0)
            m_refreshedUnfetched.insert(it.key(), it.value());
    }
    // Each shown row that changed is told so once, the rows around it not at all.
    const int columns = record().count();
    int runStart = -1;
    const auto endRun = [&](int end) {
        if (runStart < 0)
            return;
        emit headerDataChanged(Qt::Vertical, runStart, end);
        if (columns > 0)
            emit dataChanged(index(runStart, 0), index(end, columns - 1), {});
        runStart = -1;
    };
    for (int row = 0; row < rowsMap.size(); ++row) {
        const QVariant value = entryValue(rowsMap.at(row), keyColumn, result);
        const auto it = changed.constFind(value.toString());
        bool differs = false;
        if (it != changed.constEnd()) {
            for (int c = 0; c < columns && !differs; ++c)
                differs = valueAt(row, c) != it.value().value(c);
        }
        if (!differs) {
            endRun(row - 1);
            continue;
        }
        rowsMap[row] = DataPosition {InsertedRow, rowsMap.at(row).sourceRow, it.value()};
        if (runStart < 0)
            runStart = row;
    }
    endRun(int(rowsMap.size()) - 1);
    return true;
}

QSqlQuery SqlQueryModel::runStatement(const QString &sql, const QVariantList &values, bool forwardOnly) const
{
    // The row refreshes run the list's statement (and a select around it) for every row a change
    // names: kept prepared, as parsing them was most of a received message's cost. Read forward
    // only and finished by the caller.
    if (!m_ownConnection)
        return forwardOnly ? DatabaseQueue2::instance(false)->execPreparedQuery(sql, values)
                           : DatabaseQueue2::instance(false)->execSql(sql, values);

    // A connection may only be used by the thread that made it: the model's own.
    assertOnThread(thread(), "SqlQueryModel");
    QSqlQuery result(m_db);
    result.setForwardOnly(forwardOnly);
    SqlStatement::exec(result, sql, values, "[SqlQueryModel]");
    return result;
}

int SqlQueryModel::placeAmongShown(int keyColumn, const QVariant &key, QSqlRecord *found, bool *pastShown) const
{
    // Where the row stands in the whole statement, and the keys (as text: the list's key columns
    // are ids and texts) of the rows before it, counted.
    QHash<QString, int> before;
    int position = -1;
    QSqlQuery full = runStatement(statement(), m_boundValues, true);
    for (int row = 0; full.next(); ++row) {
        const QVariant value = full.value(keyColumn);
        if (value == key) {
            if (found)
                *found = full.record();
            position = row;
            break;
        }
        ++before[value.toString()];
    }
    full.finish();
    *pastShown = false;
    if (position < 0)
        return -1;

    // Shown rows whose own refresh is still to come may already be gone from the statement or
    // stand elsewhere in it: they are no guide to the place, and take theirs when that refresh runs.
    QSet<QString> awaited;
    {
        const QString prefix = m_keyField + QLatin1Char('\n');
        QMutexLocker locker(&m_pendingRowChangesLock);
        for (const QString &pending : qAsConst(m_pendingRowChanges)) {
            if (pending.startsWith(prefix))
                awaited.insert(pending.mid(prefix.size()));
        }
    }

    // Its place among the rows shown: just after the last of the other rows shown that the
    // statement puts before it. A row at the top (a message just received, a conversation just
    // written to) needs no walk over the rows shown, only, while more are to be fetched, whether
    // any other row is shown.
    const bool more = canFetchMore(QModelIndex());
    int shownBefore = 0;
    int shownRows = 0;
    // Rows before it that are in the list at all, awaited ones included.
    int listedBefore = 0;
    int place = 0;
    if (!before.isEmpty() || more) {
        QSqlQuery result = query();
        int listRow = 0;
        for (const DataPosition &shown : rowsMap) {
            const QVariant value = entryValue(shown, keyColumn, result);
            if (value.isValid() && value == key)
                continue;
            ++listRow;
            if (!value.isValid())
                continue;
            const QString text = value.toString();
            const int earlier = before.value(text);
            listedBefore += earlier;
            if (!awaited.isEmpty() && awaited.contains(text))
                continue;
            ++shownRows;
            if (before.isEmpty())
                break;
            if (earlier > 0) {
                shownBefore += earlier;
                place = listRow;
            }
        }
    }
    *pastShown = shownBefore >= shownRows && more;
    // Past the rows shown, the end of the list is its place only when no row the statement puts
    // before it is missing from the list.
    return *pastShown ? int(rowsMap.size()) + position - listedBefore : place;
}

QVariant SqlQueryModel::entryValue(const DataPosition &entry, int column, QSqlQuery &result) const
{
    if (entry.type == InsertedRow)
        return entry.record.value(column);
    if (entry.type == ReadRow)
        return readValue(entry.sourceRow, column);
    return result.seek(entry.sourceRow) ? result.value(column) : QVariant();
}

void SqlQueryModel::countShownKey(const DataPosition &entry, int delta) const
{
    if (m_shownKeysColumn < 0)
        return;
    QSqlQuery result = query();
    const QVariant value = entryValue(entry, m_shownKeysColumn, result);
    if (!value.isValid())
        return;
    const QString key = value.toString();
    if ((m_shownKeys[key] += delta) <= 0)
        m_shownKeys.remove(key);
}

int SqlQueryModel::shownKeyCount(int keyColumn, const QVariant &keyValue) const
{
    if (m_shownKeysColumn != keyColumn) {
        QSqlQuery result = query();
        m_shownKeys.clear();
        for (const DataPosition &entry : rowsMap) {
            const QVariant value = entryValue(entry, keyColumn, result);
            if (value.isValid())
                ++m_shownKeys[value.toString()];
        }
        m_shownKeysColumn = keyColumn;
    }
    return m_shownKeys.value(keyValue.toString());
}

int SqlQueryModel::findVisibleRow(int keyColumn, const QVariant &keyValue) const
{
    const int shown = shownKeyCount(keyColumn, keyValue);
    if (shown == 0)
        return -1;
    QSqlQuery result = query();
    // A key shown once is looked for from the top, where received rows go: a walk from the end
    // crossed the whole list for each of them.
    if (shown == 1) {
        for (int row = 0; row < rowsMap.size(); ++row) {
            const QVariant value = entryValue(rowsMap.at(row), keyColumn, result);
            if (value.isValid() && value == keyValue)
                return row;
        }
        return -1;
    }
    // The last matching row wins.
    for (int row = rowsMap.size() - 1; row >= 0; --row) {
        const QVariant value = entryValue(rowsMap.at(row), keyColumn, result);
        if (value.isValid() && value == keyValue)
            return row;
    }
    return -1;
}

void SqlQueryModel::doDbRowChanged(const QString &keyField, const QVariant &keyValue)
{
    m_keyField = keyField;
    const QString statement = this->statement();
    const int keyColumn = record().indexOf(keyField);
    if (statement.isEmpty() || keyColumn < 0) {
        qCritical() << "SqlQueryModel[" << keyField << "] dbRowChanged key is not a column of the list";
        return;
    }

    QSqlQuery changed = runStatement(QStringLiteral("select * from (") + statement + QStringLiteral(") where ")
                                         + quotedIdentifier(keyField) + QStringLiteral("=?"),
                                     m_boundValues + QVariantList {keyValue}, true);
    const bool inDatabase = changed.next();
    const QSqlRecord current = inDatabase ? changed.record() : QSqlRecord();
    changed.finish();

    const int row = findVisibleRow(keyColumn, keyValue);
    if (row < 0 && !m_refreshedUnfetched.isEmpty()) {
        const QString key = keyValue.toString();
        if (m_refreshedUnfetched.contains(key)) {
            if (inDatabase)
                m_refreshedUnfetched.insert(key, current);
            else
                m_refreshedUnfetched.remove(key);
        }
    }
    if (!inDatabase && row < 0) {
        qCritical() << "SqlQueryModel[" << m_keyField << "] dbRowChanged   not in cache  or db disk or old Query";
        return;
    }
    if (!inDatabase)
        removeVisibleRow(row);
    else if (row >= 0)
        updateVisibleRow(row, current, current.value(keyColumn));
    else
        insertNewRow(current.value(keyColumn));
}

void SqlQueryModel::removeVisibleRow(int row)
{
    countShownKey(rowsMap.at(row), -1);
    beginRemoveRows(QModelIndex(), row, row);
    rowsMap.remove(row);
    endRemoveRows();
}

void SqlQueryModel::updateVisibleRow(int row, const QSqlRecord &record, const QVariant &keyValue)
{
    const int keyColumn = this->record().indexOf(m_keyField);
    bool pastShown = false;
    const int target = placeAmongShown(keyColumn, keyValue, nullptr, &pastShown);
    // A row that moved past the rows shown, or is no longer in the result, leaves the list.
    if (target < 0 || pastShown || target >= rowsMap.size()) {
        removeVisibleRow(row);
        return;
    }

    const DataPosition entry {InsertedRow, rowsMap.at(row).sourceRow, record};
    countShownKey(rowsMap.at(row), -1);
    countShownKey(entry, 1);
    const int lo = std::min(row, target);
    const int hi = std::max(row, target);
    if (target < row)
        std::move_backward(rowsMap.begin() + target, rowsMap.begin() + row, rowsMap.begin() + row + 1);
    else if (target > row)
        std::move(rowsMap.begin() + row + 1, rowsMap.begin() + target + 1, rowsMap.begin() + row);
    rowsMap[target] = entry;

    emit headerDataChanged(Qt::Vertical, lo, hi);
    if (m_keyField == QLatin1String("groupid"))
        qDebug() << "SqlQueryModel[" << m_keyField << "] dbRowChanged updateNewIncache start:" << lo << " end:" << hi;
    if (columnCount() > 0)
        emit dataChanged(index(lo, 0), index(hi, columnCount() - 1), {});
}

void SqlQueryModel::insertNewRow(const QVariant &keyValue)
{
    const int keyColumn = record().indexOf(m_keyField);
    QSqlRecord found;
    bool pastShown = false;
    const int target = placeAmongShown(keyColumn, keyValue, &found, &pastShown);
    if (target < 0)
        return;

    if (target > rowsMap.size()) {
        qDebug() << "SqlQueryModel[" << m_keyField << "] dbRowChanged insert EMPTY row:" << target;
        m_pendingInserts.insert(target, keyValue);
        return;
    }

    beginInsertRows(QModelIndex(), target, target);
    rowsMap.insert(target, DataPosition {InsertedRow, target, found});
    countShownKey(rowsMap.at(target), 1);
    endInsertRows();
    emit newRow(target);

    if (m_pendingInserts.contains(target + 1))
        dbRowChanged(m_keyField, m_pendingInserts.take(target + 1));
}

QJsonArray SqlQueryModel::toJson() const
{
    QJsonArray rows;
    const QSqlRecord header = record();
    for (int row = 0; row < rowsMap.size(); ++row) {
        QJsonObject object;
        for (int column = 0; column < header.count(); ++column)
            object.insert(header.fieldName(column), QJsonValue::fromVariant(valueAt(row, column)));
        rows.append(object);
    }
    return rows;
}

void SqlQueryModel::queryResultSlot(QSqlQuery query, int index, bool success)
{
    QMutexLocker locker(&m_callbacksLock);
    if (!m_callbacks.contains(index)) {
        qCritical() << "[SqlQueryModel]"
                    << "queryResultSlot index [" << index << "]not found";
        return;
    }
    if (success) {
        setQuery(query);
        const std::function<void()> callback = m_callbacks.value(index);
        if (callback)
            callback();
    }
    m_callbacks.remove(index);
}

void SqlQueryModel::addRow(int row, OperateType type, const QSqlRecord &record)
{
    Q_UNUSED(type);
    if (row < 0 || row > rowsMap.size())
        return;
    beginInsertRows(QModelIndex(), row, row);
    QMap<int, CacheReCord> shifted;
    for (auto it = m_cachedEdits.cbegin(); it != m_cachedEdits.cend(); ++it)
        shifted.insert(it.key() >= row ? it.key() + 1 : it.key(), it.value());
    m_cachedEdits = shifted;
    m_cachedEdits.insert(row, CacheReCord {InsertedRow, record});
    // The announced row must also be a visible row, or views read past the list.
    rowsMap.insert(row, DataPosition {InsertedRow, row, record});
    countShownKey(rowsMap.at(row), 1);
    endInsertRows();
    emit newRow(row);
}

void SqlQueryModel::deleteRowIncache(int row)
{
    m_cachedEdits.remove(row);
    QMap<int, CacheReCord> shifted;
    for (auto it = m_cachedEdits.cbegin(); it != m_cachedEdits.cend(); ++it)
        shifted.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    m_cachedEdits = shifted;
}

void SqlQueryModel::updateRow(int row, const QSqlRecord &record, const QVariant &keyValue)
{
    if (row < 0 || row >= rowsMap.size() || record.indexOf(m_keyField) < 0)
        return;
    updateVisibleRow(row, record, keyValue);
}

int SqlQueryModel::getRowCache(const QString &fieldName, const QVariant &value, CacheReCord &cache) const
{
    for (auto it = m_cachedEdits.lowerBound(0); it != m_cachedEdits.cend(); ++it) {
        if (it.value().record.value(fieldName) == value) {
            cache = it.value();
            return it.key();
        }
    }
    cache = CacheReCord {OperateType(0), QSqlRecord()};
    return -1;
}

bool SqlQueryModel::rowIsInsert(int row) const
{
    return m_cachedEdits.contains(row) && m_cachedEdits.value(row).type == InsertedRow;
}

bool SqlQueryModel::isRowDeleted(int row) const
{
    return m_cachedEdits.contains(row) && m_cachedEdits.value(row).type == DeletedRow;
}

int SqlQueryModel::getInsertCountedBefore(int row) const
{
    int count = 0;
    for (auto it = m_cachedEdits.cbegin(); it != m_cachedEdits.cend() && it.key() <= row; ++it)
        count += it.value().type == InsertedRow ? 1 : 0;
    return count;
}

int SqlQueryModel::getDeletedCountedBefore(int row) const
{
    int count = 0;
    for (auto it = m_cachedEdits.cbegin(); it != m_cachedEdits.cend() && it.key() <= row; ++it)
        count += it.value().type == DeletedRow ? 1 : 0;
    return count;
}

int SqlQueryModel::reCalacRow(int row) const
{
    const int n = std::max(rowCount(), QueryModel::rowCount());
    for (int i = 0; i < n; ++i) {
        const int shown = i - getDeletedCountedBefore(i) + getInsertCountedBefore(i);
        if (shown == row || (rowIsInsert(i) && shown - 1 == row))
            return i;
    }
    return -1;
}

int SqlQueryModel::reCalacRowRevert(int row) const
{
    return row + getInsertCountedBefore(row) - getDeletedCountedBefore(row);
}

int SqlQueryModel::getRowFromOld(const QString &fieldName, const QVariant &value) const
{
    const int column = record().indexOf(fieldName);
    const int rows = QueryModel::rowCount();
    for (int i = 0; i < rows; ++i) {
        const QVariant current = QueryModel::data(i, column);
        if (m_keyField == QLatin1String("groupid"))
            qDebug() << "SqlQueryModel[" << m_keyField << "] SqlQueryModel[" << i << "/" << rows
                     << "] value:" << current;
        if (current == value)
            return i;
    }
    return -1;
}
