#pragma once

#include "database/ProfileConfig.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlQuery;

// The server-profile database "config.sqlite" in the data location, reached through the one
// connection "CONFIG_DB". Callers serialise their use of it (the telephony settings hold their
// settings mutex around every call).
class ConfigDatabase : public QObject
{
    Q_OBJECT
public:
    explicit ConfigDatabase(QObject *parent = nullptr);

    // Closes the connection so that the data folder can be cleared.
    void deleteDir();

    QSqlDatabase getDb() const;

    // Tells one state of the file from another without reading a row: rows changed through this
    // connection, commits of any other connection or process, the schema. Two equal stamps mean
    // nothing changed in between; an empty one (it could not be read) never equals anything.
    QString changeStamp() const;

    bool execSql(const QString &statement);
    // The same with positional values bound to the statement's "?" placeholders.
    bool execSql(const QString &statement, const QVariantList &values);
    void reportSQLError(QSqlQuery *query);

    void fillSqlQueryToProfile(QSqlQuery &query, ProfileConfig &profile);
    QList<ProfileConfig> getConfigProfile(bool isDefault, bool isBuildIn);
    bool setDefaultConfigProfileTo(int formerDefaultId, int newDefaultId);
    bool saveOrUpdateConfigProfile(ProfileConfig &profile);
    // A new row with the servers of profile under name ("New profile" when empty).
    bool addProfileCopy(ProfileConfig profile, const QString &name);

    // One edit of a settings page on profile id: field is a column of configprofile, or two joined
    // by ":" (host and port) with a value joined the same way. With isString the value is stored as
    // text, otherwise as an integer ("true" and "false" as 1 and 0); a port is always an integer.
    // True when the statement ran. A pair whose value has no ":" is ignored; a field that is no
    // column or a value of the wrong kind is refused with a warning. Neither changes a row.
    bool updateProfileField(int id, const QString &field, const QString &value, bool isString);

private:
    QString initDbFile(bool *copied);
    void registerConnection(const QString &path);
    // The column of configprofile named name (any letter case), never "id"; empty when none is.
    QString profileColumn(const QString &name) const;

    QSqlDatabase m_db;
};
