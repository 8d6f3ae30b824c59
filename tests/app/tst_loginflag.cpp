/*
 * Checks the start and end records LoginFlag keeps in an ini file, and the log numbers it hands
 * out. A test seeds or removes that file, drives a LoginFlag through setAppOn or setAppOff, then
 * reads the keys back through a separate QSettings, so it checks what was stored as well as what
 * the object answers. The file and the shared instance outlive each test, so later tests start
 * from what earlier ones left.
 */
#include "TestEnvironment.h"

#include "common/logclass.h"
#include "loginflag.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {
QString statusFile()
{
    return LogClass::getLogPath() + QStringLiteral("/Fonedesk2/appEndStatus.ini");
}

// Replaces the run-state file by exactly these keys.
void seed(const QVariantMap &values)
{
    // Without the removal, keys of an earlier test would survive beside the new ones. An empty map
    // writes nothing, so the file stays absent.
    QFile::remove(statusFile());
    QSettings settings(statusFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// A missing key reads as an empty string, so it fails a comparison with "true" or "false".
QString stored(const QString &key)
{
    return QSettings(statusFile(), QSettings::IniFormat).value(key).toString();
}
} // namespace

// Qt Test runs the slots in declaration order, so runAfterKilledRun must stay first: any LoginFlag
// built earlier would use up the process's first construction.
class TestLoginFlag : public QObject
{
    Q_OBJECT

private slots:
    // The first construction of the process reads the file left by the previous run: here a run that was
    // killed in log folder 5.
    void runAfterKilledRun()
    {
        seed({{"LogProperty/logID", 5}, {"Status/appIsEnd", "false"}, {"Status/endProperly", "true"}});

        LoginFlag flag;
        // The run after folder 5 gets number 1, not 6, and 5 stays available as the last number.
        QCOMPARE(LoginFlag::getLogNumber(), 1);
        QCOMPARE(LoginFlag::getLastLogNumber(), 5);
        QCOMPARE(stored("LogProperty/logID"), QStringLiteral("1"));
        QCOMPARE(LogClass::getCurrentLogPath(), LogClass::getLogPath() + QStringLiteral("/log/1"));
        QCOMPARE(LogClass::getLastLogPath(), LogClass::getLogPath() + QStringLiteral("/log/5"));

        // The killed run left appIsEnd at "false"; the start record carries that into endProperly,
        // replacing the seeded "true".
        flag.setAppOn(true);
        QCOMPARE(stored("Status/endProperly"), QStringLiteral("false"));
        QCOMPARE(stored("Status/appIsEnd"), QStringLiteral("false"));
        QVERIFY(!flag.isLastEndProperly());

        // The rest of the run keeps that answer and the log number.
        LoginFlag later;
        LoginFlag::instance();
        LoginFlag::reinstantiate();
        QVERIFY(LoginFlag::instance()->roomRefreshPending);
        // This object never called setAppOn, so the answer cannot belong to one instance alone.
        QVERIFY(!later.isLastEndProperly());
        QVERIFY(!LoginFlag::instance()->isLastEndProperly());
        QCOMPARE(stored("LogProperty/logID"), QStringLiteral("1"));
        QCOMPARE(LoginFlag::getLogNumber(), 1);

        flag.setAppOff();
        QCOMPARE(stored("Status/endProperly"), QStringLiteral("true"));
        QCOMPARE(stored("Status/appIsEnd"), QStringLiteral("true"));
        QVERIFY(flag.isLastEndProperly());
    }

    void startRecord_data()
    {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<bool>("checkLast");
        QTest::addColumn<QString>("endProperly");
        QTest::addColumn<QString>("appIsEnd");
        QTest::addColumn<bool>("lastEndProperly");
        QTest::newRow("first run") << QVariantMap() << true << "true"
                                   << "false" << true;
        QTest::newRow("after a proper end")
            << QVariantMap {{"Status/appIsEnd", "true"}, {"Status/endProperly", "true"}} << true << "true"
            << "false" << true;
        QTest::newRow("after a killed run")
            << QVariantMap {{"Status/appIsEnd", "false"}, {"Status/endProperly", "true"}} << true << "false"
            << "false" << false;
        // The one row where appIsEnd stays "true" after the start.
        QTest::newRow("empty end record, start record kept")
            << QVariantMap {{"Status/appIsEnd", "true"}, {"Status/endProperly", ""}} << true << "true"
            << "true" << true;
        // Same seed as the killed run; only checkLast differs, and the answer turns from false to
        // true.
        QTest::newRow("without checking the last run")
            << QVariantMap {{"Status/appIsEnd", "false"}, {"Status/endProperly", "true"}} << false << "true"
            << "false" << true;
    }

    void startRecord()
    {
        QFETCH(QVariantMap, before);
        QFETCH(bool, checkLast);
        seed(before);
        LoginFlag flag;
        flag.setAppOn(checkLast);
        QTEST(stored("Status/endProperly"), "endProperly");
        QTEST(stored("Status/appIsEnd"), "appIsEnd");
        QTEST(flag.isLastEndProperly(), "lastEndProperly");
    }

    // Other threads keep the shared object they were handed: a new session resets it in place.
    void newSessionKeepsTheSharedObject()
    {
        LoginFlag *held = LoginFlag::instance();
        // Cleared first, so that finding it true afterwards proves the reset.
        held->roomRefreshPending = false;
        LoginFlag::reinstantiate();
        QCOMPARE(LoginFlag::instance(), held);
        QVERIFY(held->roomRefreshPending);
    }

    void endRecordNeedsTheFile()
    {
        QFile::remove(statusFile());
        QVERIFY(!QFile::exists(statusFile()));
        // The temporary is destroyed at the end of this statement, so the next check also covers
        // its destructor.
        LoginFlag().setAppOff();
        QVERIFY(!QFile::exists(statusFile()));
    }
};

FD_TEST_MAIN(TestLoginFlag)
#include "tst_loginflag.moc"
