#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVector>

struct sqlite3_stmt;

// Rows read from SQLite, kept as SQLite hands them: the values of each row one after the other in
// one block. An answer of many thousand rows is then a few allocations rather than one or two per
// value, which the reading thread would have to make, and the thread that drops the rows to free,
// value by value. value() gives a value as the QSQLITE driver does (an integer as a qlonglong, a
// real as a double, a blob as a QByteArray, NULL as a null QString, a text as a QString).
class StoreRows
{
public:
    explicit StoreRows(int columns = 0);

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rowStarts.size(); }
    bool isEmpty() const { return m_rowStarts.isEmpty(); }

    // Room for rows more rows of about bytesPerRow bytes each, so that a part is not grown step by
    // step.
    void reserve(int rows, int bytesPerRow);
    int byteSize() const { return m_data.size(); }

    // Appends the row statement stands on (its first columnCount() columns).
    void appendRow(sqlite3_stmt *statement);
    // An invalid QVariant outside the rows or columns.
    QVariant value(int row, int column) const;

private:
    int m_columns = 0;
    QByteArray m_data;
    // Where each row begins in m_data.
    QVector<int> m_rowStarts;
};

Q_DECLARE_TYPEINFO(StoreRows, Q_MOVABLE_TYPE);
