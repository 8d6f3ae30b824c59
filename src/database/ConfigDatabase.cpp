/*
 * Keeps the server profiles in an SQLite file: puts the file in place from a built-in template,
 * opens it under a named connection and reads and edits the rows of "configprofile". The
 * constructor runs initDbFile(), registerConnection() and the opening in that order, and the other
 * methods work on the resulting m_db. Rows become ProfileConfig objects in fillSqlQueryToProfile()
 * alone, whose column names have to agree with those of the insert statement. Single edits from
 * settings pages go through updateProfileField(), which takes column names from the table and
 * binds the values.
 */
#include "ConfigDatabase.h"

#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "database/SqlStatement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <cstdio>

namespace {
const char *const kConnectionName = "CONFIG_DB";
const char *const kTemplate = ":/database/config.sqlite";

// Gives the texts that fillSqlQueryToProfile() turns back into the enum; a value other than UDP
// and TCP is stored as "TLS".
QString transportName(SIP_Transport transport)
{
    switch (transport) {
    case UDP:
        return QStringLiteral("UDP");
    case TCP:
        return QStringLiteral("TCP");
    default:
        return QStringLiteral("TLS");
    }
}

// A text column gets the empty text, never NULL, as the profile editor has always written it.
QVariant textValue(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// A value a settings page sends for a number or flag column; invalid when it is neither.
QVariant integerValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return 1;
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    // Base 10 whatever the prefix: "5060" gives 5060 and "010" gives 10. An empty text, "50a" or a
    // number beyond 64 bits fails, and the invalid result makes updateProfileField() refuse the
    // edit.
    const qlonglong number = trimmed.toLongLong(&ok, 10);
    return ok ? QVariant(number) : QVariant();
}

// Copies the template beside the target and renames it into place, so that an interrupted copy
// never leaves a half file where the profiles are expected.
bool copyTemplate(const QString &path)
{
    const QString tmp = path + QStringLiteral(".tmp");
    // QFile::copy() does not overwrite, so a temporary file left by an interrupted run would make
    // each later copy fail.
    QFile::remove(tmp);
    if (!QFile::copy(QString::fromLatin1(kTemplate), tmp))
        return false;
    // Files in Qt resources are read-only and a copy takes that over; the database has to be
    // writable.
    QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::rename() refuses an existing target, whereas on POSIX systems std::rename() replaces
    // it in one step.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}
} // namespace

ConfigDatabase::ConfigDatabase(QObject *parent)
    : QObject(parent)
    , m_db()
{
    bool copied = false;
    const QString path = initDbFile(&copied);
    if (path.isEmpty())
        return;
    registerConnection(path);
    // A failure is only logged and the object lives on; getDb().isOpen() tells a caller whether
    // the profiles can be reached.
    if (!m_db.isOpen() && !m_db.open())
        qCritical() << "Unable to establish a database connection.";
}

void ConfigDatabase::registerConnection(const QString &path)
{
    // Registering the name again replaces the connection of any earlier instance.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kConnectionName));
    // The name takes effect when the connection is opened, so it has to be set before open().
    m_db.setDatabaseName(path);
}

QString ConfigDatabase::initDbFile(bool *copied)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // mkpath() also creates missing parent folders. A failure is logged and the method goes on.
    if (!QFileInfo::exists(dir) && !QDir().mkpath(dir))
        qDebug() << "[initDbFile]"
                 << "ERROR:Database mkdir failed: " << dir << " error";

    const QString path = dir + QStringLiteral("/config.sqlite");

    // When initialisation is due, the template replaces even an existing file, and the profiles in
    // it are lost. The flag keeps its value for the whole run, so each call of this method in such
    // a run copies again.
    const bool freshStart = CustomizedVersion::instance()->getNeedAppInit();
    qDebug() << "[initDbFile]"
             << "CustomizedVersion::instance()->getNeedAppInit()" << (freshStart ? "true" : "false");
    if (freshStart || !QFileInfo::exists(path)) {
        qDebug() << "[initDbFile]"
                 << "Database file not  exist!,copying.....";
        // If the copy fails, a file that was there before is still in place, and the path is
        // returned all the same.
        const bool ok = copyTemplate(path);
        qDebug() << "[initDbFile]"
                 << ":/database/config.sqlite->" << path << (ok ? "true" : "false");
        *copied = true;
    } else {
        *copied = false;
    }

    // Done for a file that was not copied as well, so that wrong permissions on an existing one
    // are put right.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qDebug() << "[initDbFile]"
                 << "Set permissions failed:" << path;

    qDebug() << "[initDbFile]"
             << "ConfigDatabase file: " << path;
    return path;
}

// Deletes nothing itself. Afterwards m_db stands for a newly registered connection that is not
// open, so it needs open() before the next statement.
void ConfigDatabase::deleteDir()
{
    bool copied = false;
    const QString path = initDbFile(&copied);
    if (path.isEmpty())
        return;
    registerConnection(path);
    if (m_db.isOpen())
        m_db.close();
}

// The copy shares the connection with m_db: closing it closes the database for this object too.
QSqlDatabase ConfigDatabase::getDb() const
{
    return m_db;
}

QString ConfigDatabase::changeStamp() const
{
    // Without an open connection there are no counters to read, hence the empty stamp.
    if (!m_db.isOpen() || !m_db.driver())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT total_changes(), (SELECT data_version FROM pragma_data_version), "
                                   "(SELECT schema_version FROM pragma_schema_version)"))
        || !query.next())
        return QString();
    // The counters belong to one connection: another one (the name registered again) starts anew.
    const QVariant handle = m_db.driver()->handle();
    // The driver hands out its connection as a variant holding a "sqlite3*". The type name is
    // checked first because the cast would misread anything else, and constData() points at the
    // stored pointer, hence the extra dereference.
    const void *connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<void *const *>(handle.constData())
        : nullptr;
    // Connection 1f40 with 12 changed rows, data version 3 and schema version 7 gives
    // "1f40/12/3/7". An update that writes the same values again still counts as changed rows, so
    // a new stamp does not prove different content.
    return QStringLiteral("%1/%2/%3/%4")
        .arg(QString::number(reinterpret_cast<quintptr>(connection), 16), query.value(0).toString(),
             query.value(1).toString(), query.value(2).toString());
}

bool ConfigDatabase::execSql(const QString &statement)
{
    return execSql(statement, QVariantList());
}

bool ConfigDatabase::execSql(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(m_db);
    return SqlStatement::exec(query, statement, values, "ConfigDatabase");
}

// Call it right after the failure, before the query object is used again, since it prints the
// latest error. The statement is printed with its placeholders, without the bound values.
void ConfigDatabase::reportSQLError(QSqlQuery *query)
{
    qCritical() << "ConfigDatabase:: QSqlQuery ERROR:";
    qCritical() << query->lastError().text();
    qCritical() << query->lastQuery();
}

// The query has to stand on a row, that is, after a successful next(). A column the result lacks
// reads as 0, false or the empty text.
void ConfigDatabase::fillSqlQueryToProfile(QSqlQuery &query, ProfileConfig &profile)
{
    auto v = [&query](const char *column) { return query.value(QString::fromLatin1(column)); };

    profile.id = v("id").toInt();
    profile.profile_name = v("profile_name").toString();
    profile.isDefault = v("isDefault").toBool();
    profile.directsip = v("directsip").toInt();
    profile.isBuildIn = v("isBuildIn").toBool();
    profile.sipServer.authWithDomain = v("sip_auth_with_doman").toBool();
    profile.sipServer.useIMS3GPP = v("useIMS3GPP").toBool();
    profile.sipServer.domain = v("sip_domain").toString();
    profile.sipServer.serverAddr = v("sip_proxy").toString();
    profile.sipServer.port = v("sip_proxy_port").toInt();
    profile.imServer.serverAddr = v("im_server").toString();
    profile.imServer.port = v("im_server_port").toInt();
    profile.pushServer.serverAddr = v("push_server").toString();
    profile.pushServer.port = v("push_server_port").toInt();
    profile.meetServer.serverAddr = v("meet_server").toString();
    profile.meetServer.port = v("meet_server_port").toInt();
    profile.assServer.serverAddr = v("ass_server").toString();
    profile.assServer.port = v("ass_server_port").toInt();
    profile.appServerBaseUrl = v("appServerBaseUrl").toString();

    // Upper-cased so that "udp" matches too. An empty or unknown text leaves the transport the
    // profile came with.
    const QString transport = v("sipTransPort").toString().toUpper();
    if (transport == QLatin1String("UDP"))
        profile.sipServer.transport = UDP;
    else if (transport == QLatin1String("TCP"))
        profile.sipServer.transport = TCP;
    else if (transport == QLatin1String("TLS"))
        profile.sipServer.transport = TLS;

    // The table has no IM domain of its own.
    if (profile.imServer.domain.isEmpty())
        profile.imServer.domain = profile.sipServer.domain;
}

QList<ProfileConfig> ConfigDatabase::getConfigProfile(bool isDefault, bool isBuildIn)
{
    QString statement = QStringLiteral("select * from configprofile  ");
    // A false flag means no condition rather than its opposite: with both false all rows are
    // returned, built-in and default ones included.
    if (isDefault && isBuildIn)
        statement += QStringLiteral(" where isDefault=1 and  isBuildIn=1");
    else if (isDefault)
        statement += QStringLiteral(" where isDefault=1");
    else if (isBuildIn)
        statement += QStringLiteral(" where isBuildIn=1");

    QList<ProfileConfig> profiles;
    QSqlQuery query(m_db);
    // A failed statement gives an empty list, which the caller cannot tell from a table without
    // matches.
    if (!SqlStatement::exec(query, statement, {}, "ConfigDatabase"))
        return profiles;
    while (query.next()) {
        // A new object for each row: the transport and the IM domain are not always overwritten,
        // so a reused one could carry values over from the row before.
        ProfileConfig profile;
        fillSqlQueryToProfile(query, profile);
        profiles.append(profile);
    }
    return profiles;
}

bool ConfigDatabase::setDefaultConfigProfileTo(int formerDefaultId, int newDefaultId)
{
    QSqlQuery query(m_db);
    // The new default has to exist before the marks are cleared: an update on a missing id
    // succeeds without changing a row and would leave no default at all.
    if (!SqlStatement::exec(query, QStringLiteral("select * from configprofile where id =? "), {newDefaultId},
                            "ConfigDatabase"))
        return false;
    if (!query.next()) {
        qCritical() << "Profile id:" << newDefaultId << " not exist";
        return false;
    }
    // Ends the select, so that no open read is left when the transaction starts.
    query.finish();

    // One transaction: whatever fails, the former default keeps its mark.
    if (!m_db.transaction()) {
        qCritical() << "ConfigDatabase:: QSqlQuery ERROR:" << m_db.lastError().text();
        return false;
    }
    QSqlQuery update(m_db);
    // Clearing comes first, or it would wipe the new mark. Going from 3 to 5, all rows get 0 and
    // then row 5 gets 1; if the second update fails, the rollback gives row 3 its mark back.
    const bool ok
        = SqlStatement::exec(update, QStringLiteral("update configprofile set isDefault=0"), {}, "ConfigDatabase")
        && SqlStatement::exec(update, QStringLiteral("update configprofile set isDefault=1 where id=?"), {newDefaultId},
                              "ConfigDatabase");
    if (ok && m_db.commit())
        return true;

    // Reached after a failed commit as well as after a failed update.
    m_db.rollback();
    qCritical() << "Profile id:" << formerDefaultId << "stays the default";
    return false;
}

bool ConfigDatabase::saveOrUpdateConfigProfile(ProfileConfig &profile)
{
    qDebug() << "directsip:" << profile.directsip;

    if (profile.id > 0) {
        qDebug() << "---------------id--is--------" << profile.id << "--------------------";
        QSqlQuery select(m_db);
        if (SqlStatement::exec(select, QStringLiteral("select * from configprofile where id =? "), {profile.id},
                               "ConfigDatabase")
            && select.next())
            fillSqlQueryToProfile(select, profile);
    }

    const QString insert = QStringLiteral(
        "insert into configprofile (appServerBaseUrl, sipTransPort, sip_proxy, sip_proxy_port, sip_domain, "
        "sip_auth_with_doman, im_server, im_server_port, ass_server, ass_server_port, profile_name, push_server, "
        "push_server_port, meet_server, meet_server_port, useIMS3GPP, directsip) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Bound by position: these 17 values have to stay in the order of the 17 columns above. The id
    // and the default and built-in marks are not in the list, so the table supplies them for the
    // new row.
    const QVariantList values {
        textValue(profile.appServerBaseUrl),
        transportName(profile.sipServer.transport),
        textValue(profile.sipServer.serverAddr),
        profile.sipServer.port,
        textValue(profile.sipServer.domain),
        profile.sipServer.authWithDomain ? 1 : 0,
        textValue(profile.imServer.serverAddr),
        profile.imServer.port,
        textValue(profile.assServer.serverAddr),
        profile.assServer.port,
        textValue(profile.profile_name),
        textValue(profile.pushServer.serverAddr),
        profile.pushServer.port,
        textValue(profile.meetServer.serverAddr),
        profile.meetServer.port,
        profile.sipServer.useIMS3GPP ? 1 : 0,
        profile.directsip,
    };
    QSqlQuery query(m_db);
    return SqlStatement::exec(query, insert, values, "ConfigDatabase");
}

bool ConfigDatabase::addProfileCopy(ProfileConfig profile, const QString &name)
{
    profile.profile_name = name.isEmpty() ? QStringLiteral("New profile") : name;
    // An id above 0 would make saveOrUpdateConfigProfile() load the stored row over this copy,
    // including the name just set. The profile is passed by value, so the caller's object stays as
    // it was.
    profile.id = -1;
    return saveOrUpdateConfigProfile(profile);
}

QString ConfigDatabase::profileColumn(const QString &name) const
{
    // The record is empty when the table cannot be read; then no name matches and each edit is
    // refused.
    const QSqlRecord columns = m_db.record(QStringLiteral("configprofile"));
    for (int i = 0; i < columns.count(); ++i) {
        const QString column = columns.fieldName(i);
        // "SIP_PROXY" gives "sip_proxy", the table's own spelling, so the caller's text never
        // becomes part of a statement. "ID" gives the empty text, which keeps a row's key from
        // being edited.
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 ? QString() : column;
    }
    return QString();
}

bool ConfigDatabase::updateProfileField(int id, const QString &field, const QString &value, bool isString)
{
    // The names come from the table itself, so only the values need binding.
    QString assignments;
    QVariantList values;
    // A field with ":" sent as a number takes this way too; it is looked up whole, as one column
    // name.
    if (!isString || !field.contains(QLatin1Char(':'))) {
        const QString column = profileColumn(field);
        const QVariant stored = isString ? textValue(value) : integerValue(value);
        // Both have to hold: a known column, and a value that fits the kind asked for.
        if (!column.isEmpty() && stored.isValid()) {
            assignments = QStringLiteral(" set \"%1\"=?").arg(column);
            values << stored;
        }
    } else {
        // A host without its port: nothing to store.
        if (!value.contains(QLatin1Char(':')))
            return false;
        // Empty parts are kept so that positions stay fixed: ":5060" is an empty host with port
        // 5060, and "host:" has an empty port, which integerValue() turns down.
        const QStringList names = field.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        const QStringList parts = value.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        const QString host = profileColumn(names.value(0));
        const QString port = profileColumn(names.value(1));
        const QVariant portValue = integerValue(parts.value(1));
        // Exactly two names are accepted. "sip_proxy:sip_proxy_port" with "host:5060" sets the
        // first column to "host" and the second to 5060.
        if (names.size() == 2 && !host.isEmpty() && !port.isEmpty() && portValue.isValid()) {
            // One statement sets both columns, so host and port never change one without the
            // other.
            assignments = QStringLiteral(" set \"%1\"=?, \"%2\"=?").arg(host, port);
            values << textValue(parts.value(0)) << portValue;
        }
    }
    // The text is still empty when a check above failed. The value passes through LogRedact before
    // it is logged.
    if (assignments.isEmpty()) {
        qWarning() << "ConfigDatabase: profile edit refused, field" << field << "value" << LogRedact::value(field, value)
                   << (isString ? "as text" : "as number");
        return false;
    }
    // Values are bound in order and the id's placeholder comes last in the statement, so it is
    // appended after the column values.
    values << id;
    return execSql(QStringLiteral("update configprofile %1  WHERE id = ? ").arg(assignments), values);
}
