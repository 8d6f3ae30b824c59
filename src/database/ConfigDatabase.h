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

    bool execSql(const QString &statement);
    // The same with positional values bound to the statement's "?" placeholders.
    bool execSql(const QString &statement, const QVariantList &values);
    void reportSQLError(QSqlQuery *query);

    void fillSqlQueryToProfile(QSqlQuery &query, ProfileConfig &profile);
    QList<ProfileConfig> getConfigProfile(bool isDefault, bool isBuildIn);
    bool setDefaultConfigProfileTo(int formerDefaultId, int newDefaultId);
    bool saveOrUpdateConfigProfile(ProfileConfig &profile);

private:
    QString initDbFile(bool *copied);
    void registerConnection(const QString &path);

    QSqlDatabase m_db;
};
