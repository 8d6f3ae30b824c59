#include "ProgramInstanceLock.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Starts the real program binaries. Registered with a shared resource lock, and holding a machine-wide one,
// since the program keeps one instance per machine.
class TestProgram : public QObject
{
    Q_OBJECT

private:
    static QProcessEnvironment programEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return env;
    }

    static QString dataLocation(const QString &program = QStringLiteral("Fonedesk2"))
    {
        return TestEnvironment::current()->dataHome() + QLatin1Char('/') + program;
    }

    // The run-state file is placed before the program knows its own name, so every variant shares it.
    static QString runStateFile() { return dataLocation() + QStringLiteral("/appEndStatus.ini"); }

    // Read as text: the settings class would answer from its own cache of a file other processes change.
    static QString runState(const QString &key)
    {
        QFile file(runStateFile());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QRegularExpression pattern(
            QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key.section(QLatin1Char('/'), 1))),
            QRegularExpression::MultilineOption);
        return pattern.match(QString::fromUtf8(file.readAll())).captured(1).trimmed();
    }

    static int logId() { return runState(QStringLiteral("LogProperty/logID")).toInt(); }

    // The log folder the next start will take.
    static int nextLogId()
    {
        const int last = logId();
        return last > 4 ? 1 : last + 1;
    }

    static QString readLog(int id, const QString &program = QStringLiteral("Fonedesk2"))
    {
        QFile file(QStringLiteral("%1/log/%2/log.txt").arg(dataLocation(program)).arg(id));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString reportFile() { return dataLocation() + QStringLiteral("/server_data.json"); }

    static void writeReport(qint64 pid, qint64 ppid)
    {
        QFile file(reportFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reportText(pid, ppid));
    }

    static QByteArray reportText(qint64 pid, qint64 ppid)
    {
        return QStringLiteral("{\"pid\":%1,\"port\":8060,\"ppid\":%2,\"success\":true,\"type\":\"PORT_REPORT\"}")
            .arg(pid)
            .arg(ppid)
            .toUtf8();
    }

    static void stop(QProcess &program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Time stamp of the first log line holding the text.
    static QDateTime loggedAt(const QString &log, const QString &text)
    {
        for (const QString &line : log.split(QLatin1Char('\n'))) {
            if (line.contains(text))
                return QDateTime::fromString(line.mid(1, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
        return QDateTime();
    }

    // Starts a program once no other instance runs (test runs of other build trees take the same lock only
    // when they carry it too).
    static bool start(QProcess &program, const char *binary, const QStringList &arguments = QStringList())
    {
        if (!ProgramInstanceLock::waitUntilNoneRunning(QStringLiteral("Fonedesk2"), 60000)) {
            qWarning("another Fonedesk2 runs on this machine");
            return false;
        }
        program.setProcessEnvironment(programEnvironment());
        program.start(QString::fromLocal8Bit(binary), arguments);
        return program.waitForStarted(10000);
    }

    // Waits until the program has created its main page.
    static bool waitUntilUp(QProcess &program, int logFolder)
    {
        const bool up = QTest::qWaitFor(
            [&] {
                return readLog(logFolder).contains(QStringLiteral("objectCreated...."))
                    || program.state() == QProcess::NotRunning;
            },
            30000);
        if (!up || program.state() != QProcess::Running) {
            qWarning("not up: %s", program.readAllStandardError().right(2000).constData());
            return false;
        }
        return true;
    }

    std::unique_ptr<ProgramInstanceLock> m_lock;

private slots:
    void initTestCase() { m_lock = std::make_unique<ProgramInstanceLock>(); }

    void startsAndStaysUp()
    {
        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(program, id));
        QCOMPARE(program.state(), QProcess::Running);
        stop(program);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // A second start prints the running instance's report with its own parent and leaves; the running
    // instance's watchdog then follows that parent.
    void secondStartReportsTheRunningInstance()
    {
        QProcess oldLauncher;
        oldLauncher.start(QStringLiteral("sleep"), QStringList {QStringLiteral("300")});
        QVERIFY(oldLauncher.waitForStarted(10000));
        const qint64 oldLauncherPid = oldLauncher.processId();

        QProcess first;
        const int firstId = nextLogId();
        QVERIFY(start(first, FONEDESK2_BIN, {QStringLiteral("-followParent=1")}));
        QVERIFY(waitUntilUp(first, firstId));
        // Until the web server writes it, the report names the old launcher.
        writeReport(first.processId(), oldLauncherPid);

        QProcess second;
        second.setProcessEnvironment(programEnvironment());
        second.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QByteArray expected = reportText(first.processId(), QCoreApplication::applicationPid());
        QCOMPARE(second.readAllStandardOutput(), expected + '\n');
        QFile report(reportFile());
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll(), expected);

        // The second start took the next log folder, opened no window and recorded its proper end.
        const int secondId = firstId % 5 + 1;
        QCOMPARE(logId(), secondId);
        QVERIFY(readLog(secondId).contains(QStringLiteral(" destory...")));
        QVERIFY(!readLog(secondId).contains(QStringLiteral("objectCreated....")));
        QCOMPARE(runState(QStringLiteral("Status/appIsEnd")), QStringLiteral("true"));
        QCOMPARE(runState(QStringLiteral("Status/endProperly")), QStringLiteral("true"));

        // The old launcher goes; the first instance now follows this test, and stays over two watchdog ticks.
        oldLauncher.kill();
        QVERIFY(oldLauncher.waitForFinished(10000));
        QVERIFY2(!first.waitForFinished(11000), "the instance must follow the launcher of the second start");

        // Once the report names a parent that is gone, the instance ends with 0.
        writeReport(first.processId(), oldLauncherPid);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(first.readAllStandardOutput(), QByteArray());
        QVERIFY(readLog(firstId).contains(QStringLiteral("Exiting because parent process is  died...")));
        QVERIFY(readLog(firstId).contains(QStringLiteral("QtTag Aplcation exiting.... 0")));
    }

    void brokenMainPageExitsMinusOneAfterTheDrain()
    {
        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_BADPAGE_BIN));
        QVERIFY2(program.waitForFinished(30000), "a program without a main page must end by itself");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 255); // -1 as the shell sees it
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        const QString log = readLog(id, QStringLiteral("Fonedesk2_badpage"));
        const QDateTime created = loggedAt(log, QStringLiteral("objectCreated...."));
        const QDateTime exiting = loggedAt(log, QStringLiteral("Aplcation exiting.... -1"));
        QVERIFY2(created.isValid() && exiting.isValid(), qPrintable(log));
        QVERIFY(created.msecsTo(exiting) >= 2000);
        QVERIFY(log.contains(QStringLiteral(" destory...")));
    }
};

FD_TEST_MAIN(TestProgram)
#include "tst_program.moc"
