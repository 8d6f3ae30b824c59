/*
 * Carries statements to the main thread, where DatabaseQueue2 runs them, and brings the user's
 * phone.sqlite to the schema the program expects. Jobs hand results back through variables
 * captured by reference, which works only because those jobs are waited for. Set-up has a fixed
 * order: the template is put in place, the upgrade steps run, and dbversion.ini gets the new
 * number last, so an upgrade that stops half way is tried again next time. upgradeStore takes its
 * statement runner as a parameter, so the same steps serve the main connection and the one
 * prepareUserStore works on.
 */
#include "database/DataBase.h"
#include "database/SqlStatement.h"

#include "common/workerthread.h"
#include "database/DatabaseQueue2.h"
#include "database/GroupingTriggers.h"
#include "libchatwire/settingsfilecheck.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSemaphore>
#include <QSettings>
#include <QSqlError>

namespace {

const char kTemplate[] = ":/database/phone.sqlite";

} // namespace

// Frame ---------------------------------------------------------------------------------------------

void DataBase::runJob(bool posted, std::function<void()> job)
{
    PhoneQApplication::runInMainThread(posted, [job = std::move(job)] {
        // Started inside the job, so the logged time leaves out any wait in the main thread's
        // queue.
        QElapsedTimer timer;
        timer.start();
        job();
        qDebug() << "DB_END" << timer.elapsed() << " ms ";
    });
}

// Makes no thread switch of its own: call it from inside a main-thread job, as execSql and
// execQuery do.
QSqlQuery DataBase::exec(const QString &sql, const QVariantList &values)
{
    return DatabaseQueue2::instance(false)->execSql(sql, values);
}

QVariant DataBase::text(const QString &value)
{
    return DatabaseQueue2::text(value);
}

QString DataBase::userFolder()
{
    return FileManager::getInstance()->getUserStandardPath();
}

bool DataBase::execSql(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    // The query is created and destroyed within the job; only the bool reaches the calling thread.
    runTimedJobAndWait([&] { ok = SqlStatement::succeeded(exec(sql, values)); });
    return ok;
}

QVector<QSqlRecord> DataBase::execQuery(const QString &sql, const QVariantList &values)
{
    QVector<QSqlRecord> rows;
    PhoneQApplication::runInMainThreadAndWait([&] {
        QSqlQuery query = exec(sql, values);
        while (query.next())
            rows.append(query.record());
    });
    return rows;
}

bool DataBase::tableFieldExist(const QString &table, const QString &column)
{
    bool exists = false;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select 1 from pragma_table_info(?) where name=?",
                               {DatabaseQueue2::text(table), DatabaseQueue2::text(column)});
        exists = query.next();
    });
    return exists;
}

// An index out of range gives an empty string: with two phones, 0 and 1 return a number, -1 and 2
// return "".
QString DataBase::getPhoneNum(const QStringList &phones, int index)
{
    return index >= 0 && index < phones.size() ? phones.at(index) : QString("");
}

// The query asks for no rows and serves only for its callback. Neither callback argument is looked
// at, so fn runs whatever the outcome; an empty fn is skipped.
void DataBase::delayRefresh(std::function<void()> fn)
{
    postTimedJob([fn = std::move(fn)] {
        DatabaseQueue2::instance(false)->execAsyncSql("select * from friend_list limit 0", [&fn](bool, QSqlQuery &) {
            if (fn)
                fn();
        });
    });
}

void DataBase::waitForPostedJobs()
{
    // The empty job queues behind the ones posted earlier, so its completion shows that they have
    // run.
    runTimedJobAndWait([] {});
}

// File, schema and upgrade ------------------------------------------------------------------------

void DataBase::initDatabaseFile()
{
    initDatabaseFileIn(userFolder());
}

void DataBase::initDatabaseFileIn(const QString &folder)
{
    // With an empty folder the path below would become "/phone.sqlite", in the root of the file
    // system.
    if (folder.isEmpty()) {
        qWarning() << "initDatabaseFile: no user folder, database file not prepared";
        return;
    }
    const QString path = folder + "/phone.sqlite";
    // An empty file holds no data: it is what opening a missing file left behind in earlier
    // versions, and it gets the template like a missing one.
    const QFileInfo existing(path);
    if (!existing.exists() || (existing.isFile() && existing.size() == 0)) {
        qDebug() << "Database file not exist!,copying.....";
        QFile source(kTemplate);
        if (!source.open(QIODevice::ReadOnly)) {
            qWarning() << "read failed:" << source.errorString() << " -->" << path;
        } else {
            const QByteArray bytes = source.readAll();
            // Written beside the target and renamed into place, so an interrupted copy leaves no
            // half file that a later sign-in would take for a database.
            QSaveFile target(path);
            if (!target.open(QIODevice::WriteOnly)) {
                qWarning() << "open failed:" << target.errorString() << " -->" << path;
            } else {
                // Set before the commit, so the file is already limited to its owner when it takes
                // its final name.
                target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                // A short write skips the commit, and QSaveFile then discards its temporary file
                // and leaves the target as it was.
                if (target.write(bytes) != bytes.size() || !target.commit()) {
                    qWarning() << "write failed:" << target.errorString() << " -->" << path
                               << "ba.size: " << bytes.size();
                } else if (QFile::exists(folder + "/dbversion.ini")) {
                    // A fresh copy has none of the upgrades, whatever an older version file says.
                    QSettings versions(chatwire::SettingsFileCheck::usablePath(folder + "/dbversion.ini"),
                                       QSettings::IniFormat);
                    // Without the key upgradeStore reads version 0 and runs every step. A leftover
                    // 622 would make it return at once and leave the template without its
                    // upgrades.
                    versions.remove("dbversion");
                    versions.sync();
                }
            }
        }
    }
    // Reached for a database that was already there too, not just for a new copy.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qWarning() << "Set permissions failed:" << path;
    qDebug() << "["
             << "initDatabaseFile"
             << "]"
             << ": "
             << "usr data database file: " << path;
}

// Makes one step all or nothing: its changes stay only if the step and the COMMIT both succeed.
// The ROLLBACK also follows a failed COMMIT, because a transaction left open would make the next
// step's BEGIN fail.
bool DataBase::runUpgradeStep(const char *name, const Statement &run, const std::function<bool()> &step)
{
    if (!SqlStatement::succeeded(run("BEGIN TRANSACTION", {})))
        return false;
    if (step() && SqlStatement::succeeded(run("COMMIT", {})))
        return true;
    run("ROLLBACK", {});
    qWarning() << "DataBase::updgradeDatabase: step" << name << "failed and was rolled back";
    return false;
}

void DataBase::updgradeDatabase()
{
    PhoneQApplication::runInMainThreadAndWait([] {
        upgradeStore(userFolder(), [](const QString &sql, const QVariantList &values) { return exec(sql, values); });
    });
}

void DataBase::upgradeStore(const QString &folder, const Statement &run)
{
    QSettings versions(chatwire::SettingsFileCheck::usablePath(folder + "/dbversion.ini"), QSettings::IniFormat);
    // A missing file or key counts as version 0, which runs all three steps; 620 skips the first
    // and runs 621 and 622.
    const int version = versions.value("dbversion", 0).toInt();
    qDebug() << "currentDbVersion:" << version;
    if (version >= currentDbVersion)
        return;

    // Each step is safe to run again: what already exists counts as done.
    auto addColumn = [&run](const char *table, const char *column, const char *declaration) {
        // SQLite refuses to add a column that exists, so a repeated step has to look first.
        if (run("select 1 from pragma_table_info(?) where name=?", {text(table), text(column)}).next())
            return true;
        // Table and column names cannot be bound in ALTER TABLE, so they go into the text; pass
        // only literals here, as the steps do.
        return SqlStatement::succeeded(
            run(QString("ALTER  TABLE   %1 ADD COLUMN %2 %3; ").arg(table, column, declaration), {}));
    };
    auto succeeds = [&run](const QString &sql) { return SqlStatement::succeeded(run(sql, {})); };
    bool ok = true;
    if (version < 620) {
        // The &= evaluates its right side even when ok is already false, so a failed step does not
        // keep later ones from running. Within a step, && stops at the first failure.
        ok &= runUpgradeStep("620", run, [&] {
            // SUBSTR counts from 1, so the first 135 characters go: a matching picname of 150
            // characters keeps its last 15.
            return succeeds("update contacts  set picname=SUBSTR(picname,136)  where  picname like "
                            "'file:///var/mobile/Containers/%'")
                && succeeds("  CREATE TABLE IF NOT EXISTS sms_message_read_record (   id               "
                            "INTEGER          NOT NULL PRIMARY KEY,  sms_message_uuid VARCHAR (255)  "
                            "NOT NULL,  sms_addr         VARCHAR (255)  NOT NULL,  read_date        "
                            "DATETIME      , read_by_self     INTEGER      DEFAULT -1    )")
                && succeeds("CREATE TABLE IF NOT EXISTS myCalendar (address VARCHAR (255) NOT NULL, "
                            "uuid VARCHAR (255) NOT NULL, name VARCHAR (255) NOT NULL, title VARCHAR "
                            "(255) NOT NULL, type_text VARCHAR (255) NOT NULL, start_time VARCHAR (255) "
                            "NOT NULL, end_time VARCHAR (255) NOT NULL, date VARCHAR (255) NOT NULL, "
                            "hour_minute VARCHAR (255) NOT NULL, describe VARCHAR (255) NOT NULL)")
                && addColumn("sms_group", "shownikname", "INTEGER DEFAULT -1")
                && addColumn("sms_messages", "read_count", "INTEGER DEFAULT -1")
                && addColumn("friend_list", "remark", "varchar(125) DEFAULT ''")
                && addColumn("friend_list", "presence_status", "INTEGER DEFAULT 0");
        });
    }
    if (version < 621) {
        ok &= runUpgradeStep("621", run, [&] {
            return addColumn("friend_list", "presence_json", "varchar(125) DEFAULT '{}'")
                && addColumn("friend_list", "online_count", "INTEGER DEFAULT 0");
        });
    }
    // Needs no version test, as the early return has already sent away stores at 622 or above.
    ok &= runUpgradeStep("622", run, [&] {
        return succeeds("DROP TRIGGER IF EXISTS insertgroupforinsertreaded; ")
            && succeeds(GroupingTriggers::insertReaded(true))
            && succeeds("DROP TRIGGER IF EXISTS updategroupforinsertreaded; ")
            && succeeds(GroupingTriggers::updateReaded(true));
    });
    // The read-receipt table may be new now.
    DatabaseQueue2::ensureIndexesOn(run);

    if (!ok) {
        qWarning() << "DataBase::updgradeDatabase: not every step succeeded, version stays" << version;
        return;
    }
    qDebug() << "DataBase::updgradeDatabase:update done, version:" << currentDbVersion;
    // Written only after every step has committed; until then the next run starts from the old
    // number.
    versions.setValue("dbversion", currentDbVersion);
    versions.sync();
}

void DataBase::prepareUserStore()
{
    const QString folder = userFolder();
    if (folder.isEmpty()) {
        initDatabaseFileIn(folder); // says why there is no file
        return;
    }
    const QString path = folder + "/phone.sqlite";
    // No connection of the program may meet the file half set up; the previous one is closed now.
    DatabaseQueue2::beginSetUp(path);
    // The job holds a reference to this local, so the function must not return before the job has
    // finished.
    QSemaphore done;
    const auto setUp = [folder, path, &done] {
        // A sign-in served while this one waits sets up after it, never beside it on the same file.
        static QMutex oneAtATime;
        QMutexLocker lock(&oneAtATime);
        // The template must be in place before setUpFile opens the path, since the upgrade alters
        // tables it expects to find.
        initDatabaseFileIn(folder);
        DatabaseQueue2::setUpFile(path, [folder](const Statement &run) { upgradeStore(folder, run); });
        // Unlocked before the signal, so the mutex is already free when the waiting thread goes
        // on.
        lock.unlock();
        done.release();
    };
    WorkerThread worker(QStringLiteral("userStoreSetUp"));
    // When the worker does not take the job, the set-up runs on the calling thread, which then
    // serves no events until it is done.
    if (worker.post(setUp))
        waitServingEvents(QStringLiteral("The user's store set-up"),
                          [&done](int msecs) { return done.tryAcquire(1, msecs); });
    else
        setUp();
    worker.stop();
    DatabaseQueue2::endSetUp();
}
