/*
 * Checks how an installation's edition settings are created, kept and reset from one program start
 * to the next, and how Manager handles small ini files in the working folder. Constructing a
 * CustomizedVersion stands for one program start, so several tests build one, let it go out of
 * scope and build another on the files the first one left. The state lies in two files: the one at
 * installConfigPath(), inside a temporary program folder, and config.ini in the user's data
 * folder. init() renews both before a test constructs anything, and the checks read them back
 * through QSettings.
 */
#include "TestEnvironment.h"

#include "app/manager.h"
#include "customized_version/customizedversion.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Each test starts from a fresh installation: an empty program folder and no "config.ini".
class TestCustomizedVersion : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshInstallation();
    void switchesAreRestoredAtEveryStart();
    void editions_data();
    void editions();
    void centrexIgnoresFreshStartRequest();
    void managerFiles();

private:
    QString configPath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config.ini");
    }
    // A new QSettings sees what other QSettings objects in this process have written to the same
    // file. A missing key gives an invalid QVariant, which reads as 0 or as an empty text after
    // conversion.
    QVariant config(const QString &key) const { return QSettings(configPath(), QSettings::IniFormat).value(key); }
    QVariant install(const QString &key) const
    {
        return QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat).value(key);
    }

    // Owns the temporary program folder; replacing or destroying the object deletes the folder
    // with the ini files in it.
    QScopedPointer<QTemporaryDir> m_program;
};

// Qt Test runs this before each test function and also before each data row, so the rows of
// editions() do not see one another's files.
void TestCustomizedVersion::init()
{
    m_program.reset(new QTemporaryDir);
    QVERIFY(m_program->isValid());
    // reset() has just deleted the former folder, so the static install path must move to the new
    // one before a CustomizedVersion is constructed.
    CustomizedVersion::setInstallFolder(m_program->path());
    // config.ini lies outside the program folder and would survive from the test before. If there
    // is none, the failed removal changes nothing.
    QFile::remove(configPath());
}

void TestCustomizedVersion::freshInstallation()
{
    {
        CustomizedVersion first;
        QVERIFY(first.getNeedAppInit());
        QVERIFY(first.getCacheNeedAppInit());
        QVERIFY(first.getNeedCall() && first.getNeedMessage() && first.getNeedSetting());
        QCOMPARE(first.getCustomizedVersionName(), QStringLiteral("Standard"));
        QCOMPARE(first.getMainPageName(), QStringLiteral("CallPage"));
    }
    // The start used up its own request: the object still reported a fresh start, while both files
    // now read 0.
    QCOMPARE(install(QStringLiteral("CustomizedVersion/name")).toString(), QStringLiteral("Standard"));
    QCOMPARE(install(QStringLiteral("Config/NeedInit")).toInt(), 0);
    QCOMPARE(config(QStringLiteral("Config/NeedInit")).toInt(), 0);
    QCOMPARE(config(QStringLiteral("EnFile/use_local_encry")).toBool(), true);

    CustomizedVersion next;
    QVERIFY(!next.getNeedAppInit());
    QVERIFY(!next.getCacheNeedAppInit());
}

void TestCustomizedVersion::switchesAreRestoredAtEveryStart()
{
    {
        CustomizedVersion first;
    }
    {
        // The values are written out at the latest when edit is destroyed, so this scope has to
        // close before the next start.
        QSettings edit(configPath(), QSettings::IniFormat);
        edit.setValue(QStringLiteral("InterfaceControl/NeedCall"), 0);
        edit.setValue(QStringLiteral("call/calling_page_url"), QStringLiteral("qrc:/MyCallPage.qml"));
        edit.setValue(QStringLiteral("LanguageManage/Language"), QStringLiteral("en_US"));
    }
    CustomizedVersion next;
    // Of the three edits only the switch is undone, in the object and in the file; the page
    // address and the language stay as edited.
    QVERIFY(next.getNeedCall());
    QCOMPARE(config(QStringLiteral("InterfaceControl/NeedCall")).toInt(), 1);
    QCOMPARE(next.getCallingPageUrl(), QStringLiteral("qrc:/MyCallPage.qml"));
    QCOMPARE(config(QStringLiteral("LanguageManage/Language")).toString(), QStringLiteral("en_US"));
}

void TestCustomizedVersion::editions_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("needCall");
    QTest::addColumn<int>("dialogType");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("ptt");
    QTest::addColumn<QString>("jsUrl");
    QTest::newRow("Grelvane") << "Grelvane"
                              << "Grelvane" << false << 0 << false << false << "http://127.0.0.1:10090/slinterface";
    QTest::newRow("Tusko") << "Tusko"
                           << "Tusko" << true << 1 << false << false << "";
    // The edition differs from Standard only in the ptt flag, and it reports the plain name
    // Standard.
    QTest::newRow("StandardWithPtt") << "StandardWithPtt"
                                     << "Standard" << true << 0 << false << true << "";
    QTest::newRow("unknown") << "Other"
                             << "Standard" << true << 0 << false << false << "";
    // The demo shares Grelvane's name and address but keeps calls switched on.
    QTest::newRow("GrelvaneDemo") << "GrelvaneDemo"
                                  << "Grelvane" << true << 0 << true << false << "http://127.0.0.1:10090/slinterface";
}

void TestCustomizedVersion::editions()
{
    QFETCH(QString, edition);
    QFETCH(QString, name);
    QFETCH(bool, needCall);
    QFETCH(int, dialogType);
    QFETCH(bool, demo);
    QFETCH(bool, ptt);
    QFETCH(QString, jsUrl);
    {
        // Uses up the fresh start of the empty installation, so v below shows what a later start
        // reports.
        CustomizedVersion first(nullptr, edition);
    }
    CustomizedVersion v(nullptr, edition);
    QCOMPARE(v.getCustomizedVersionName(), name);
    // The comparison is with the resolved name, so this is false even in the row that passes
    // StandardWithPtt, where the name is Standard.
    QVERIFY(!v.isCustomizedVersionName(QStringLiteral("StandardWithPtt")));
    QCOMPARE(v.getNeedCall(), needCall);
    QCOMPARE(v.getRemoteDesktopDialogType(), dialogType);
    QCOMPARE(v.isGrelvaneDemo(), demo);
    QCOMPARE(v.isKorvanePtt(), ptt);
    QCOMPARE(v.getMainPageName(), ptt ? QStringLiteral("PttPage") : QStringLiteral("CallPage"));
    QCOMPARE(config(QStringLiteral("EnFile/js_url")).toString(), jsUrl);
    // Only the demo asks for a fresh start at every run.
    QCOMPARE(v.getCacheNeedAppInit(), demo);
}

void TestCustomizedVersion::centrexIgnoresFreshStartRequest()
{
    {
        QSettings edit(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
        edit.setValue(QStringLiteral("Config/NeedInit"), 1);
    }
    CustomizedVersion v(nullptr, QStringLiteral("Centrex"));
    QVERIFY(!v.getNeedAppInit());
    QVERIFY(v.isCustomizedVersionName(QStringLiteral("Centrex")));
}

void TestCustomizedVersion::managerFiles()
{
    const QString cwd = QDir::currentPath();
    // Manager is given bare file names, which resolve against the working folder, so the test
    // moves into the temporary one.
    QDir::setCurrent(m_program->path());
    {
        Manager manager;
        QVERIFY(QFile::exists(QStringLiteral("manager.ini")));
        QCOMPARE(manager.value(QStringLiteral("manager.ini"), QStringLiteral("UsrInfo/PassWd")), QVariant(QString()));
        QCOMPARE(manager.value(QStringLiteral("manager.ini"), QStringLiteral("UsrInfo/Server_Addr")).toString(),
                 QLatin1String(Manager::kDefaultServerAddress));
        // A missing key compares equal to an empty text, just as the password entry above does.
        QCOMPARE(manager.value(QStringLiteral("manager.ini"), QStringLiteral("missing")), QVariant(QString()));

        manager.setValue(QStringLiteral("manager.ini"), QStringLiteral("UsrInfo/UserName"), QStringLiteral("alice"));
        Manager second; // leaves the existing file alone
        // The absolute path reaches the same file as the bare name, and the value set through the
        // first Manager is still there.
        QCOMPARE(second.value(m_program->filePath(QStringLiteral("manager.ini")), QStringLiteral("UsrInfo/UserName"))
                     .toString(),
                 QStringLiteral("alice"));

        // Creating a file that already exists succeeds and keeps its content.
        QVERIFY(manager.createFile(QStringLiteral("manager.ini")));
        QCOMPARE(manager.value(QStringLiteral("manager.ini"), QStringLiteral("UsrInfo/UserName")).toString(),
                 QStringLiteral("alice"));
        QVERIFY(manager.createFile(QStringLiteral("new.txt")));
        QVERIFY(manager.romoveFile(QStringLiteral("new.txt")));
        // The second removal reports false because the file is already gone. createFile() below
        // fails in turn, as it does not make missing parent folders.
        QVERIFY(!manager.romoveFile(QStringLiteral("new.txt")));
        QVERIFY(!manager.createFile(QStringLiteral("no/such/folder/x.ini")));
    }
    // The working folder belongs to the whole process, and this one is deleted along with
    // m_program, so the former one is put back.
    QDir::setCurrent(cwd);
}

FD_TEST_MAIN(TestCustomizedVersion)
#include "tst_customizedversion.moc"
