/*
 * Checks the profile database on real files: the copy made at first start, the default and
 * built-in filters, saving, moving the default, and replacement by a fresh start. initTestCase()
 * writes the installation's settings before it asks CustomizedVersion::instance() for them, and
 * init() then deletes the data folder before each test. The first ConfigDatabase in a test
 * therefore starts from the 18 template profiles, with id 2 as the default. A second one in the
 * same test shows what the next start makes of the file. Where the class's own methods would hide
 * a detail, the tests query the connection from getDb() directly.
 */
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "database/ConfigDatabase.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestConfigDatabase : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, unlike the data folder, so the settings written once in
    // initTestCase() hold for all tests.
    QTemporaryDir m_install;

    // The tests run as an installation that asks for no fresh start, except the one test that is
    // run on its own with FD_NEED_INIT=1.
    static bool freshStartRun() { return qEnvironmentVariableIntValue("FD_NEED_INIT") == 1; }

    static QString dataDir() { return QStandardPaths::writableLocation(QStandardPaths::DataLocation); }
    static QString dbPath() { return dataDir() + QStringLiteral("/config.sqlite"); }

    // Returns 0 when the file cannot be examined, so a comparison with 0600 fails for a missing
    // file too.
    static unsigned fileMode(const QString &path)
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return 0;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
        // file with st_mode 0100600 gives 0600.
        return st.st_mode & 07777;
    }

    // Gives the first column of the first row, or an invalid QVariant when the statement fails or
    // finds no row.
    static QVariant scalar(ConfigDatabase &db, const QString &sql)
    {
        QSqlQuery q(db.getDb());
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }

    // Reads the table itself and lists the ids, so that two defaults at once, or none, show up as
    // well as a wrong one.
    static QList<int> defaultIds(ConfigDatabase &db)
    {
        QList<int> ids;
        QSqlQuery q(db.getDb());
        q.exec(QStringLiteral("select id from configprofile where isDefault=1 order by id"));
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
        install.setValue(QStringLiteral("CustomizedVersion/name"), QStringLiteral("Standard"));
        install.setValue(QStringLiteral("Config/NeedInit"), freshStartRun() ? 1 : 0);
        // install is still alive here, so its destructor has not yet written the values; sync()
        // puts them into the file before instance() is asked.
        install.sync();
        // If this fails, Qt Test runs none of the test functions, whose expectations depend on the
        // kind of start.
        QCOMPARE(CustomizedVersion::instance()->getNeedAppInit(), freshStartRun());
    }

    void init() { QDir(dataDir()).removeRecursively(); }

    void freshStartReplacesProfiles()
    {
        // In an ordinary run an existing file is kept, so the counts below would not hold: the 19
        // profiles would stay 19.
        if (!freshStartRun())
            QSKIP("runs as its own test, in an installation that asks for a fresh start");
        {
            ConfigDatabase db;
            ProfileConfig p = db.getConfigProfile(true, false).first();
            // An id of -1 makes the save add a row instead of changing profile 2, which gives 18 +
            // 1 = 19 profiles.
            p.id = -1;
            QVERIFY(db.saveOrUpdateConfigProfile(p));
            // The added row becomes the default, so finding id 2 again after the second start
            // shows that the flags were replaced along with the rows.
            QVERIFY(db.setDefaultConfigProfileTo(2, 19));
            QCOMPARE(db.getConfigProfile(false, false).size(), 19);
        }
        ConfigDatabase again;
        QCOMPARE(again.getConfigProfile(false, false).size(), 18);
        QCOMPARE(again.getConfigProfile(true, false).first().id, 2);
        QCOMPARE(fileMode(dbPath()), 0600u);
        QVERIFY(!QFileInfo::exists(dbPath() + QStringLiteral(".tmp")));
    }

    void firstStartCopiesTemplateOwnerOnly()
    {
        // init() has removed the whole folder, so the constructor has to create the folder as well
        // as the file.
        QVERIFY(!QFileInfo::exists(dataDir()));
        ConfigDatabase db;
        QVERIFY(QFileInfo::exists(dbPath()));
        QCOMPARE(fileMode(dbPath()), 0600u);
        QVERIFY(!QFileInfo::exists(dbPath() + QStringLiteral(".tmp")));

        const QList<ProfileConfig> defaults = db.getConfigProfile(true, false);
        QCOMPARE(defaults.size(), 1);
        QCOMPARE(defaults.first().id, 2);
        QVERIFY(defaults.first().isDefault);
        QVERIFY(defaults.first().isBuildIn);
        QVERIFY(!defaults.first().sipServer.serverAddr.isEmpty());
        // No IM domain column: the IM entry takes the SIP domain.
        QCOMPARE(defaults.first().imServer.domain, defaults.first().sipServer.domain);
    }

    // A false flag means "do not filter", not "must be unset": false with false gives all 18. Two
    // true flags must both hold, and the single default is one of the 10 built-in profiles.
    void flagFilters_data()
    {
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("isBuildIn");
        QTest::addColumn<int>("count");
        QTest::newRow("all") << false << false << 18;
        QTest::newRow("built in") << false << true << 10;
        QTest::newRow("default") << true << false << 1;
        QTest::newRow("built-in default") << true << true << 1;
    }

    void flagFilters()
    {
        QFETCH(bool, isDefault);
        QFETCH(bool, isBuildIn);
        QFETCH(int, count);
        ConfigDatabase db;
        QCOMPARE(db.getConfigProfile(isDefault, isBuildIn).size(), count);
    }

    void existingFileIsKept()
    {
        {
            ConfigDatabase db;
            ProfileConfig p = db.getConfigProfile(true, false).first();
            p.id = -1;
            p.profile_name = QStringLiteral("mine");
            QVERIFY(db.saveOrUpdateConfigProfile(p));
        }
        // The mode becomes 0604, so others may read the file. The next start has to narrow it to
        // 0600 while keeping the 19 profiles.
        QFile::setPermissions(dbPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        ConfigDatabase again;
        QCOMPARE(again.getConfigProfile(false, false).size(), 19);
        QCOMPARE(fileMode(dbPath()), 0600u);
    }

    void transportText_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // The record starts as TLS, so "unchanged" shows as 2.
        QTest::newRow("tcp") << QVariant(QStringLiteral("tcp")) << int(TCP);
        // The stored text is matched without regard to case.
        QTest::newRow("Udp") << QVariant(QStringLiteral("Udp")) << int(UDP);
        // An unknown name leaves the record's transport as it was.
        QTest::newRow("SCTP") << QVariant(QStringLiteral("SCTP")) << int(TLS);
        // A null QVariant of type String is bound as SQL NULL, which also leaves the record
        // unchanged.
        QTest::newRow("NULL") << QVariant(QVariant::String) << int(TLS);
    }

    void transportText()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        ConfigDatabase db;
        QVERIFY(db.execSql(QStringLiteral("update configprofile set sipTransPort=? where id=5"), {stored}));
        QSqlQuery q(db.getDb());
        QVERIFY(q.exec(QStringLiteral("select * from configprofile where id=5")) && q.next());
        ProfileConfig p;
        p.sipServer.transport = TLS;
        db.fillSqlQueryToProfile(q, p);
        QCOMPARE(int(p.sipServer.transport), expected);
    }

    void savedProfileRoundTrips()
    {
        ConfigDatabase db;
        ProfileConfig p = db.getConfigProfile(true, false).first();
        p.id = -1;
        // The apostrophe would end a quoted SQL literal and %1 would be taken for a place marker
        // by QString::arg(), so the name survives only if it is passed as a bound value.
        p.profile_name = QStringLiteral("O'Brien's \"lab\" %1 \\ 测试");
        p.sipServer.transport = TLS;
        p.sipServer.useIMS3GPP = true;
        p.directsip = 1;
        p.meetServer.serverAddr = QString(); // a null text is stored as the empty text
        QVERIFY(db.saveOrUpdateConfigProfile(p));

        QCOMPARE(scalar(db, QStringLiteral("select count(*) from configprofile")).toInt(), 19);
        // The transport is stored as its name in text, not as the enum's number.
        QCOMPARE(scalar(db, QStringLiteral("select sipTransPort from configprofile where id=19")).toString(),
                 QStringLiteral("TLS"));
        // p is a copy of the built-in default, yet neither flag is written for a new row. Both
        // columns stay NULL and read back as false, so saving a copy does not create a second
        // default.
        QVERIFY(scalar(db,
                       QStringLiteral("select isDefault is null and isBuildIn is null from configprofile "
                                      "where id=19"))
                    .toBool());
        QCOMPARE(scalar(db, QStringLiteral("select meet_server is not null from configprofile where id=19")).toInt(),
                 1);

        const QList<ProfileConfig> all = db.getConfigProfile(false, false);
        const ProfileConfig &saved = all.last();
        QCOMPARE(saved.id, 19);
        QCOMPARE(saved.profile_name, p.profile_name);
        QCOMPARE(int(saved.sipServer.transport), int(TLS));
        QCOMPARE(saved.sipServer.serverAddr, p.sipServer.serverAddr);
        QCOMPARE(saved.sipServer.port, p.sipServer.port);
        QCOMPARE(saved.imServer.serverAddr, p.imServer.serverAddr);
        QCOMPARE(saved.pushServer.port, p.pushServer.port);
        QCOMPARE(saved.appServerBaseUrl, p.appServerBaseUrl);
        QVERIFY(saved.sipServer.useIMS3GPP);
        QCOMPARE(saved.directsip, 1);
        QVERIFY(!saved.isDefault);
        QVERIFY(!saved.isBuildIn);
        QCOMPARE(db.getConfigProfile(true, false).size(), 1);
    }

    void moveDefault()
    {
        ConfigDatabase db;
        QVERIFY(db.setDefaultConfigProfileTo(2, 14));
        QCOMPARE(defaultIds(db), QList<int> {14});
        QCOMPARE(db.getConfigProfile(true, true).size(), 0); // 14 is not built in
    }

    void unknownIdChangesNothing()
    {
        ConfigDatabase db;
        // ignoreMessage() must come before the call that logs, and the test fails if no such
        // message arrives. The "+" applies to the space before it, so one or more spaces match.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Profile id: 99 +not exist")));
        QVERIFY(!db.setDefaultConfigProfileTo(2, 99));
        QCOMPARE(defaultIds(db), QList<int> {2});
    }

    void failedMarkKeepsFormerDefault()
    {
        ConfigDatabase db;
        // The trigger refuses only marking row 5; clearing the flag of row 2 passes, since new.id
        // is then 2. The move therefore fails at the marking, and row 2 must still be the default
        // afterwards.
        QVERIFY(db.execSql(QStringLiteral(
            "create trigger refuse5 before update of isDefault on configprofile when new.id=5 and new.isDefault=1 "
            "begin select raise(abort, 'refused'); end")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!db.setDefaultConfigProfileTo(2, 5));
        QCOMPARE(defaultIds(db), QList<int> {2});
    }

    void laterInstanceTakesTheConnection()
    {
        ConfigDatabase first;
        QCOMPARE(first.getConfigProfile(false, false).size(), 18);
        ConfigDatabase second;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
        // Once the second object exists, a query through the first one logs a critical message and
        // returns an empty list, while the second sees all 18 profiles.
        QCOMPARE(first.getConfigProfile(false, false).size(), 0);
        QCOMPARE(second.getConfigProfile(false, false).size(), 18);
    }

    void deleteDirClosesTheConnection()
    {
        ConfigDatabase db;
        db.deleteDir();
        QVERIFY(!db.getDb().isOpen());
        // Despite the method's name the database file stays on disk; only the connection is
        // closed.
        QVERIFY(QFileInfo::exists(dbPath()));
    }
};

FD_TEST_MAIN(TestConfigDatabase)
#include "tst_configdatabase.moc"
