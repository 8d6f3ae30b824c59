// Road tests under ThreadSanitizer: a report printed by the program a road started fails the road
// (the program is killed at the end, so neither its output nor its exit code would fail it
// otherwise), and so does one a test started itself with the environment of ProgramSanitizerLog, whose
// reports go to files. The program is a stand-in that races once before it shows its window.
#include "ProgramRoad.h"
#include "ProgramSanitizerLog.h"

#include <QtTest>

class TestTsanRoadCheck : public QObject
{
    Q_OBJECT

private slots:
    void programReportFailsTheRoad()
    {
        road::ProgramRoad road;
        QVERIFY2(road.start(), "the stand-in showed no window");
        QEXPECT_FAIL("", "the stand-in races on purpose: its report must fail the road as it stops", Continue);
        road.stop();
    }

    // As tst_program starts the programs: killed in the end, standard error read by the test.
    void programReportFailsTheCheckOfItsLog()
    {
        sanitizerlog::ProgramSanitizerLog log;
        QProcessEnvironment env = log.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        QVERIFY(program.waitForStarted(10000));
        // Named by its summary, which names the stand-in's own line.
        QTRY_VERIFY_WITH_TIMEOUT(log.reports().join(QLatin1Char('\n')).contains(QLatin1String("racingwindow.cpp")),
                                 road::kWaitMs);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        const QStringList reports = log.reports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith(QLatin1String("SUMMARY: ThreadSanitizer: data race")),
                 qPrintable(reports.first()));
        QVERIFY(program.readAllStandardError().indexOf("WARNING: ThreadSanitizer") < 0);
        QEXPECT_FAIL("", "the stand-in races on purpose: its report must fail the check", Continue);
        log.verifyNone(__FILE__, __LINE__);
        // Taken: the next test function's check starts clean.
        QVERIFY(log.reports().isEmpty());
    }
};

FD_TEST_MAIN_XVFB(TestTsanRoadCheck, 1024, 768)

#include "tst_tsanroadcheck.moc"
