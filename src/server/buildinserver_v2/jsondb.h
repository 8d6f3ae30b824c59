#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

// Turns a JSON command into SQL statements on a MySQL database ("korvane") and the outcome back
// into a JSON result text. A command names a table (created on demand with text columns), an
// operation ("find", "insert" or "update") and its data.
//
// Commands come from outside: table and column names must be plain identifiers and are
// back-quoted, joiners and operators come from fixed lists, and every value is bound. Anything
// else fails with "result" "Failed" before a statement is made.
//
// The server and account are installation settings: "JSONDB_HOST", "JSONDB_PORT" (the driver's
// default), "JSONDB_USER" ("root") and "JSONDB_PASSWORD". Without a host the connection fails at
// start, and every command reports the driver's error.
//
// One connection, no lock: one thread at a time.
class JsonDB
{
public:
    // Made on first use and never deleted.
    static JsonDB *getInstance();

    // A bridge of its own: a connection of its own with the current settings.
    JsonDB();
    ~JsonDB();

    JsonDB(const JsonDB &) = delete;
    JsonDB &operator=(const JsonDB &) = delete;

    void openDb();
    // Always true; what happened is in getResult(). A lost connection (server gone away, 2006, or
    // connection lost, 2013) is reopened once and the command repeated.
    bool execQuery(const char *what, QString json);
    bool execPut(QString json);

    bool findTable(QString table, QJsonObject cmd);
    bool insertIntoTable(QString table, QJsonArray records);
    bool updateTable(QString table, QJsonArray records);
    bool createTable(QString table, QStringList columns);

    QString getResult() const { return result; }
    void setResult(QString text) { result = text; }

    // Plain identifiers only: a letter or "_", then up to 63 letters, digits or "_".
    static bool isIdentifier(const QString &name);

private:
    // A refused command: "Failed" with message, no statement.
    bool fail(const QString &message);
    // One statement, values bound; remembers the driver's error number of a failure.
    bool run(const QString &sql, const QVariantList &values);
    void setOutcome(bool ok, const char *success);
    QString errorText() const;

    static JsonDB *_instance;

    QString connectionName;
    QSqlDatabase database;
    QSqlQuery *query = nullptr;
    QString result;
    QString m_nativeError;
};
