#pragma once

#include "QueryModel.h"
#include "database/StoreRows.h"

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class StoreReader;

Q_DECLARE_METATYPE(QSqlQuery)

// The list model behind the SQL-backed lists of the user interface: one role per result column,
// named after the column. A row changed in the database is put into the list, moved, updated or
// taken out through dbRowChanged without resetting the list.
class SqlQueryModel : public QueryModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount CONSTANT)
public:
    enum OperateType : qint32 {
        LoadedRow = 1, // a row of the query result
        InsertedRow = 2, // a row the model holds as its own record
        DeletedRow = 3,
        ReadRow = 4, // a row of an answer read on a store reader
    };

    struct DataPosition
    {
        OperateType type = LoadedRow;
        int sourceRow = -1;
        QSqlRecord record;
    };

    struct CacheReCord
    {
        OperateType type = OperateType(0);
        QSqlRecord record;
    };

    explicit SqlQueryModel(QObject *parent = nullptr);

    // Runs the statement on the per-user database and shows its result; callback runs afterwards,
    // before this returns.
    Q_INVOKABLE void setQuery(const QString &sql);
    void setQuery(const QString &sql, const std::function<void()> &callback);
    // The same with values bound to the statement's "?" placeholders in order. The values stay with
    // the list: dbRowChanged binds them again when it re-reads a row.
    void setQuery(const QString &sql, const QVariantList &values, const std::function<void()> &callback = {});
    void setQuery(const QString &sql, const QSqlDatabase &db);
    void setQuery(const QSqlQuery &query);
    // The same, the statement run on reader's thread so that the main thread never waits for it:
    // the list keeps what it shows until the answer's first rows replace it, the rest following
    // in parts, each a short step. shown runs once the first rows are in. reader outlives the list. Another setQuery,
    // setQueryAside or clear before the answer drops it (a search typed on: only the latest text's rows show). Rows of
    // the list re-read by dbRowChanged are read on the main thread, as for any statement.
    void setQueryAside(StoreReader &reader, const QString &sql, const QVariantList &values,
                       const std::function<void()> &shown = {});
    // Whether an answer of setQueryAside, or its rest, is still to come.
    bool isReading() const { return m_readingTicket != 0; }
    // The statement shown and its values, however it was run.
    QString statement() const;
    QVariantList boundValues() const { return m_boundValues; }
    // The columns of the result shown, however it was run.
    using QueryModel::record;
    QSqlRecord record() const;

    // Forgets the statement and its rows: the list is empty until the next setQuery.
    void clear() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    using QueryModel::data;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariant get(int row, const QString &fieldName) const;
    Q_INVOKABLE QStringList getValue(const QString &fieldName) const;
    Q_INVOKABLE int getIndexByField(const QString &fieldName, const QVariant &value) const;
    Q_INVOKABLE int getIndex(const QString &value) const;
    // The row whose uuid is value, fetching further batches until it is among them; -1 when the
    // list has no such row.
    Q_INVOKABLE int fetchToIndex(const QString &value);
    Q_INVOKABLE bool iscreategroup() const;

    // Re-reads the row whose keyField is keyValue once the main thread gets to it; callable from
    // any thread, returns at once. Change the database row first.
    void dbRowChanged(const QString &keyField, const QVariant &keyValue);

    QJsonArray toJson() const;

    // Cached-edit bookkeeping.
    void addRow(int row, OperateType type, const QSqlRecord &record);
    void deleteRowIncache(int row);
    void updateRow(int row, const QSqlRecord &record, const QVariant &keyValue);
    int getRowCache(const QString &fieldName, const QVariant &value, CacheReCord &cache) const;
    bool rowIsInsert(int row) const;
    bool isRowDeleted(int row) const;
    int getInsertCountedBefore(int row) const;
    int getDeletedCountedBefore(int row) const;
    int reCalacRow(int row) const;
    int reCalacRowRevert(int row) const;
    int getRowFromOld(const QString &fieldName, const QVariant &value) const;

signals:
    void newRow(int row);
    void queryResultSignal(QSqlQuery query, int index, bool success);

public slots:
    void queryResultSlot(QSqlQuery query, int index, bool success);

private:
    // A part of the answer of read ticket; dropped when another statement was set since.
    void showRead(quint64 ticket, bool ok, const QSqlRecord &header, StoreRows &&values, bool complete);
    QVariant readValue(int readRow, int column) const;
    // Hands the rows read to their reader to free.
    void releaseReadRows();
    // Runs the row refreshes asked for since the last run, those of one key field together.
    void runRowChanges();
    void doDbRowChanged(const QString &keyField, const QVariant &keyValue);
    // Refreshes of several rows at once: the rows shown that change where they stand (messages
    // marked read) in one reading of the statement, rows that come in among them (a message
    // received) then one by one; every row one by one where a shown row moves or leaves.
    void doDbRowsChanged(const QString &keyField, const QVector<QVariant> &keys);
    // False when nothing was done; else the keys left to the refresh of one row are in oneByOne.
    bool refreshInPlace(int keyColumn, const QVector<QVariant> &keys, QSet<QString> *oneByOne);
    // Takes key's refresh off the awaited ones, as it runs now.
    void refreshStarts(const QString &keyField, const QVariant &keyValue);
    void resetRows(const std::function<void()> &showResult);
    void buildRowMap();
    QSqlQuery runStatement(const QString &sql, const QVariantList &values, bool forwardOnly = false) const;
    // Where the row of key goes among the rows shown: just after the last of them that the statement
    // puts before it. Rows whose own refresh is still to come do not count, neither those the
    // statement puts before it that are not shown yet (stored since) nor shown ones changed since
    // (gone or moved): each takes its place when its refresh runs. -1 when the statement has no
    // such row. Past the rows shown (every shown row before it while more are still to be
    // fetched), *pastShown is set and the place is counted past the end of the list: one further
    // for each row the statement puts before it that the list lacks.
    int placeAmongShown(int keyColumn, const QVariant &key, QSqlRecord *found, bool *pastShown) const;
    int findVisibleRow(int keyColumn, const QVariant &keyValue) const;
    // How often keyValue is shown in keyColumn.
    int shownKeyCount(int keyColumn, const QVariant &keyValue) const;
    // The value in column of a visible row's entry; result is the list's statement.
    QVariant entryValue(const DataPosition &entry, int column, QSqlQuery &result) const;
    // Counts entry's key in (delta 1) or out of (delta -1) the shown keys while they are kept.
    void countShownKey(const DataPosition &entry, int delta) const;
    QVariant valueAt(int visibleRow, int column) const;
    void removeVisibleRow(int row);
    void updateVisibleRow(int row, const QSqlRecord &record, const QVariant &keyValue);
    void insertNewRow(const QVariant &keyValue);

    QMap<int, std::function<void()>> m_callbacks;
    QMutex m_callbacksLock;
    QMap<int, CacheReCord> m_cachedEdits;
    // The visible rows, in order: entry i is visible row i.
    QVector<DataPosition> rowsMap;
    // How often each key (as text) of column m_shownKeysColumn is shown, so that the refresh of a
    // row not shown (a message just received) learns so without a walk over a long list. Kept up
    // to date row by row; a new result or a fetched batch drops it (-1) until the next look-up
    // builds it again.
    mutable QHash<QString, int> m_shownKeys;
    mutable int m_shownKeysColumn = -1;
    QMap<int, QVariant> m_pendingInserts;
    // Row refreshes asked for and not yet run ("key field\nkey value"), under their lock: dbRowChanged
    // may be called from any thread.
    QSet<QString> m_pendingRowChanges;
    // The same refreshes in the order asked for; one job runs them all.
    QVector<QPair<QString, QVariant>> m_rowChangeQueue;
    mutable QMutex m_pendingRowChangesLock;
    // Current records of rows refreshed before the list fetched them, by key (as text): the batch
    // that brings such a row shows it with these values rather than the statement's older ones.
    QHash<QString, QSqlRecord> m_refreshedUnfetched;
    QString m_keyField;
    // The values of the statement shown, bound again whenever it is re-run.
    QVariantList m_boundValues;

    // Statements of the per-user database go through its runner; a list set on another
    // connection re-reads its rows there.
    bool m_ownConnection = false;
    QSqlDatabase m_db;
    bool m_showingResult = false;
    // Counts the statements set; a read answers only while its ticket is the latest. Shared with
    // the reads themselves, so that one replaced before it ran is not run.
    std::shared_ptr<std::atomic<quint64>> m_latestTicket = std::make_shared<std::atomic<quint64>>(0);
    // The read whose answer (or its rest) is awaited; 0 when none.
    quint64 m_readingTicket = 0;
    // The rows of a read answer shown (ReadRow entries point into them) and its statement.
    QSqlRecord m_readHeader;
    // In the parts they came in, each part's first row in m_readPartRows.
    QVector<StoreRows> m_readParts;
    QVector<int> m_readPartRows;
    int m_readRowCount = 0;
    // Where the rows came from; it frees them when they go. It outlives the list.
    StoreReader *m_reader = nullptr;
    QString m_readStatement;
    bool m_showsRead = false;
    // The awaited read's statement and values until its answer shows, whether a part of it shows
    // already, and what runs when it does.
    QString m_pendingStatement;
    QVariantList m_pendingValues;
    bool m_readPartShown = false;
    std::function<void()> m_readShown;
    int m_fetchedRows = 0;
    bool m_atEnd = true;
};

// Moved in memory, not by assignment: a row received into a long list goes to the top, and shifting
// thousands of records one by one made each such row cost milliseconds. Its record is one shared
// pointer, which a move in memory keeps valid.
Q_DECLARE_TYPEINFO(SqlQueryModel::DataPosition, Q_MOVABLE_TYPE);
