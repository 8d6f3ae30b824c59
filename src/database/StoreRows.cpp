#include "database/StoreRows.h"

#include <QString>

#include <sqlite3.h>

#include <cstring>

namespace {

const qint64 kLargestReserve = 16 * 1024 * 1024;

// What a value is; the byte before it in the block.
enum Kind : char {
    Null,
    Integer, // zigzag count
    Real, // the double's bytes
    AsciiText, // count, then the bytes: the text is its characters one by one
    Utf16Text, // count of characters, then their UTF-16 code units
    Blob, // count, then the bytes
};

void putCount(QByteArray &data, quint64 count)
{
    while (count >= 0x80) {
        data.append(char((count & 0x7f) | 0x80));
        count >>= 7;
    }
    data.append(char(count));
}

quint64 takeCount(const char *&at)
{
    quint64 count = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = uchar(*at++);
        count |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return count;
    }
}

bool isAscii(const unsigned char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        if (text[i] & 0x80)
            return false;
    }
    return true;
}

// Past the value at.
const char *skipValue(const char *at)
{
    switch (Kind(*at++)) {
    case Null:
        return at;
    case Integer:
        takeCount(at);
        return at;
    case Real:
        return at + sizeof(double);
    case Utf16Text: {
        const quint64 characters = takeCount(at);
        return at + characters * sizeof(char16_t);
    }
    case AsciiText:
    case Blob:
    default: {
        const quint64 bytes = takeCount(at);
        return at + bytes;
    }
    }
}

} // namespace

StoreRows::StoreRows(int columns)
    : m_columns(columns)
{
}

void StoreRows::reserve(int rows, int bytesPerRow)
{
    // Rows of large values (pictures) grow as they come rather than by a guess.
    const qint64 bytes = qint64(rows) * bytesPerRow;
    if (rows <= 0 || bytesPerRow <= 0 || bytes > kLargestReserve)
        return;
    m_rowStarts.reserve(m_rowStarts.size() + rows);
    m_data.reserve(m_data.size() + int(bytes));
}

void StoreRows::appendRow(sqlite3_stmt *statement)
{
    m_rowStarts.append(m_data.size());
    for (int c = 0; c < m_columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: {
            const qint64 value = sqlite3_column_int64(statement, c);
            m_data.append(char(Integer));
            putCount(m_data, (quint64(value) << 1) ^ quint64(value >> 63));
            break;
        }
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(statement, c);
            m_data.append(char(Real));
            m_data.append(reinterpret_cast<const char *>(&value), sizeof value);
            break;
        }
        case SQLITE_BLOB: {
            const char *bytes = static_cast<const char *>(sqlite3_column_blob(statement, c));
            const int size = sqlite3_column_bytes(statement, c);
            m_data.append(char(Blob));
            putCount(m_data, quint64(size));
            if (size > 0)
                m_data.append(bytes, size);
            break;
        }
        case SQLITE_NULL:
            m_data.append(char(Null));
            break;
        default: {
            // Most texts (numbers, addresses, spelled names) are ASCII: a byte each. Others are
            // kept as the driver gets them, in SQLite's own UTF-16.
            const unsigned char *text = sqlite3_column_text(statement, c);
            const int size = sqlite3_column_bytes(statement, c);
            if (isAscii(text, size)) {
                m_data.append(char(AsciiText));
                putCount(m_data, quint64(size));
                m_data.append(reinterpret_cast<const char *>(text), size);
            } else {
                const char *units = static_cast<const char *>(sqlite3_column_text16(statement, c));
                const int bytes = sqlite3_column_bytes16(statement, c);
                m_data.append(char(Utf16Text));
                putCount(m_data, quint64(bytes) / sizeof(char16_t));
                m_data.append(units, bytes);
            }
            break;
        }
        }
    }
}

QVariant StoreRows::value(int row, int column) const
{
    if (row < 0 || row >= m_rowStarts.size() || column < 0 || column >= m_columns)
        return QVariant();
    const char *at = m_data.constData() + m_rowStarts.at(row);
    for (int c = 0; c < column; ++c)
        at = skipValue(at);
    switch (Kind(*at++)) {
    case Null:
        return QVariant(QVariant::String);
    case Integer: {
        const quint64 zigzag = takeCount(at);
        return qlonglong((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    }
    case Real: {
        double value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    case AsciiText: {
        const int size = int(takeCount(at));
        return QString::fromLatin1(at, size);
    }
    case Utf16Text: {
        const int characters = int(takeCount(at));
        QString text(characters, Qt::Uninitialized);
        std::memcpy(text.data(), at, size_t(characters) * sizeof(char16_t));
        return text;
    }
    case Blob:
    default: {
        // SQLite hands an empty blob as no bytes at all, and the driver makes that a null array.
        const int size = int(takeCount(at));
        return size > 0 ? QByteArray(at, size) : QByteArray();
    }
    }
}
