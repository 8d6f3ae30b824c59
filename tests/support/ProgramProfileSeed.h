#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QVariantMap>

// Header only, for tests that link Qt SQL: the server profile a real
// program run starts with. The program copies its profile template into "config.sqlite" of its
// data folder at a first start, and again whenever its installation asks for a new start
// ("Config/NeedInit"), so a test that wants its own servers there builds the file from the
// program's template beforehand, sets the default row and tells both settings files that the
// start-up set-up is done.
namespace programseed {

// A port on 127.0.0.1 where nothing listens (0 when none could be found).
inline quint16 closedLoopbackPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// Every server of the default profile on a loopback port where nothing listens: a program run
// that signs in nowhere looks up no name and reaches no server, its network probe included.
inline QVariantMap closedServers()
{
    const QString host = QStringLiteral("127.0.0.1");
    return {{QStringLiteral("sip_proxy"), host},
            {QStringLiteral("sip_proxy_port"), closedLoopbackPort()},
            {QStringLiteral("sip_domain"), QStringLiteral("closed.test")},
            {QStringLiteral("im_server"), host},
            {QStringLiteral("im_server_port"), closedLoopbackPort()},
            {QStringLiteral("ass_server"), host},
            {QStringLiteral("ass_server_port"), closedLoopbackPort()},
            {QStringLiteral("push_server"), host},
            {QStringLiteral("push_server_port"), closedLoopbackPort()},
            {QStringLiteral("meet_server"), host},
            {QStringLiteral("meet_server_port"), closedLoopbackPort()},
            {QStringLiteral("appServerBaseUrl"), QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort())}};
}

// The installation's settings file: the start-up set-up counts as done, so the profile file the
// test seeded is kept.
inline bool markInstallationSetUp(const QString &installConfig)
{
    QSettings install(installConfig, QSettings::IniFormat);
    install.setValue(QStringLiteral("Config/NeedInit"), 0);
    install.sync();
    return install.status() == QSettings::NoError;
}

// Sets columns of the rows of a profile file that `where` picks (a fixed condition of the test's).
inline bool setRows(const QString &file, const char *where, const QVariantMap &columns)
{
    const QString connection = QStringLiteral("programseed");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        QStringList assignments;
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            assignments << it.key() + QStringLiteral(" = ?");
        QSqlQuery update(db);
        ok = db.open()
            && update.prepare(QStringLiteral("update configprofile set %1 where %2")
                                  .arg(assignments.join(QStringLiteral(", ")), QLatin1String(where)));
        for (const QVariant &value : columns)
            update.addBindValue(value);
        ok = ok && update.exec() && update.numRowsAffected() == 1;
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

inline bool setDefaultRow(const QString &file, const QVariantMap &columns)
{
    return setRows(file, "isDefault = 1", columns);
}

// Creates "config.sqlite" in dataFolder from the program's template (by the sqlite3 tool, as the
// build makes the template) when it is not there, sets the given columns of its default row, and
// marks the set-up done in the program's own "config.ini" (with any further settings given,
// "group/key" to value).
inline bool seedProfile(const QString &dataFolder, const QVariantMap &columns,
                        const QVariantMap &programSettings = QVariantMap())
{
    if (!QDir().mkpath(dataFolder))
        return false;
    const QString file = dataFolder + QStringLiteral("/config.sqlite");
    if (!QFileInfo::exists(file)) {
        QProcess tool;
        tool.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")),
                   {QStringLiteral("-bail"), file,
                    QStringLiteral(".read '%1/src/resources/database/config.sql'").arg(QStringLiteral(FD_SOURCE_DIR))});
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            qWarning("the profile template did not build: %s", tool.readAllStandardError().constData());
            return false;
        }
    }
    if (!setDefaultRow(file, columns))
        return false;
    QSettings config(dataFolder + QStringLiteral("/config.ini"), QSettings::IniFormat);
    config.setValue(QStringLiteral("Config/NeedInit"), 0);
    for (auto it = programSettings.cbegin(); it != programSettings.cend(); ++it)
        config.setValue(it.key(), it.value());
    config.sync();
    return config.status() == QSettings::NoError;
}

} // namespace programseed
