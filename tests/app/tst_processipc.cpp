#include "TestEnvironment.h"

#include "processipc.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSystemSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
void writeReport(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(ProcessIpc::reportFilePath()).path());
    QFile file(ProcessIpc::reportFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

const char kIdleArgument[] = "--idle-sibling";
// This binary taking the report's lock, saying so on standard output, and keeping it for a while.
const char kHoldLockArgument[] = "--hold-report-lock";
// This binary as a second start: it re-issues the stored report and leaves.
const char kReissueArgument[] = "--reissue-report";

// A second start in a process of its own: whatever it waits for, the test does not wait with it.
// True when it ended within the bound; what it printed in printed.
bool secondStartReports(QByteArray *printed, int boundMsecs = 30000)
{
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), QStringList {QString::fromLatin1(kReissueArgument)});
    if (!second.waitForStarted(10000))
        return false;
    const bool ended = second.waitForFinished(boundMsecs);
    if (!ended) {
        second.kill();
        second.waitForFinished(10000);
    }
    *printed = second.readAllStandardOutput();
    return ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

// Starts this binary as a holder of the report's lock; true once it says it holds it.
bool holdsTheLock(QProcess &holder)
{
    holder.start(QCoreApplication::applicationFilePath(), QStringList {QString::fromLatin1(kHoldLockArgument)});
    if (!holder.waitForStarted(10000))
        return false;
    QByteArray said;
    return QTest::qWaitFor([&] { return (said += holder.readAllStandardOutput()).contains("\nlocked"); }, 30000);
}

QByteArray reportNaming(qint64 ppid)
{
    return QStringLiteral("{\"pid\":4242,\"port\":8060,\"ppid\":%1,\"success\":true,\"type\":\"PORT_REPORT\"}")
        .arg(ppid)
        .toUtf8();
}

// This process as listRunningProcesses shows it.
RunningProcess ownProcess()
{
    for (const RunningProcess &process : listRunningProcesses()) {
        if (process.pid == ::getpid())
            return process;
    }
    return {};
}

// This process and its children. Another run of this very test (a second suite on the same build)
// runs the same binary and would count; the program itself means to count it, the test must not.
QList<RunningProcess> ownFamily()
{
    QList<RunningProcess> family;
    for (const RunningProcess &process : listRunningProcesses())
        if (process.pid == ::getpid() || process.parentPid == ::getpid())
            family.append(process);
    return family;
}

QByteArray readReport()
{
    QFile file(ProcessIpc::reportFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

Q_DECLARE_METATYPE(RunningProcess)

class TestProcessIpc : public QObject
{
    Q_OBJECT

private slots:
    void parentPidFromReport_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << QByteArray() << -1;
        QTest::newRow("not JSON") << QByteArray("garbage") << -1;
        QTest::newRow("JSON array") << QByteArray("[1,2]") << -1;
        QTest::newRow("empty file") << QByteArray("") << -1;
        QTest::newRow("without ppid") << QByteArray("{\"pid\":4242,\"port\":8060}") << 0;
        QTest::newRow("ppid not a number") << QByteArray("{\"ppid\":\"5000\"}") << 0;
        QTest::newRow("ppid") << QByteArray("{\"pid\":4242,\"port\":8060,\"ppid\":5000,\"success\":true}") << 5000;
    }

    void parentPidFromReport()
    {
        QFETCH(QByteArray, content);
        QFile::remove(ProcessIpc::reportFilePath());
        if (!content.isNull())
            writeReport(content);
        QTEST(ProcessIpc::getParentPid(), "expected");
    }

    void newReportIsCompactAndOrdered()
    {
        ProcessIpc().portReport(8061, true);
        const QByteArray expected = QStringLiteral("{\"pid\":%1,\"port\":8061,\"ppid\":%2,\"success\":true,"
                                                   "\"type\":\"PORT_REPORT\"}")
                                        .arg(::getpid())
                                        .arg(::getppid())
                                        .toUtf8();
        QCOMPARE(readReport(), expected);
        QCOMPARE(ProcessIpc::getParentPid(), static_cast<int>(::getppid()));
    }

    void reissuedReportTakesThisParent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("report") << QByteArray("{\"pid\":4242,\"port\":8060,\"ppid\":1,\"success\":true,"
                                              "\"type\":\"PORT_REPORT\"}   \n")
                                << QStringLiteral("{\"pid\":4242,\"port\":8060,\"ppid\":%1,\"success\":true,"
                                                  "\"type\":\"PORT_REPORT\"}")
                                       .arg(::getppid())
                                       .toUtf8();
        QTest::newRow("not an object is left alone") << QByteArray("[4242]") << QByteArray("[4242]");
    }

    void reissuedReportTakesThisParent()
    {
        QFETCH(QByteArray, content);
        writeReport(content);
        ProcessIpc::portReport();
        QTEST(readReport(), "expected");
    }

    // Only a process of this user that runs this very binary counts; the list is injected, so that a
    // process of another user needs no second account.
    void perUserInstanceRule_data()
    {
        const RunningProcess own = ownProcess();
        RunningProcess sibling = own;
        sibling.pid = own.pid + 100000;
        RunningProcess foreignUser = sibling;
        foreignUser.realUid = own.realUid + 1;
        RunningProcess otherProgram = sibling;
        otherProgram.executable = QStringLiteral("/usr/bin/sleep");
        RunningProcess unreadable = foreignUser;
        unreadable.executable.clear(); // how /proc shows another user's binary

        QTest::addColumn<QList<RunningProcess>>("processes");
        QTest::addColumn<bool>("running");
        QTest::newRow("nothing else runs") << QList<RunningProcess> {own} << false;
        QTest::newRow("second process of this binary and user") << QList<RunningProcess> {own, sibling} << true;
        QTest::newRow("this binary run by another user") << QList<RunningProcess> {own, foreignUser} << false;
        QTest::newRow("another user, binary unreadable") << QList<RunningProcess> {unreadable} << false;
        QTest::newRow("another program with the name") << QList<RunningProcess> {otherProgram} << false;
        QTest::newRow("the sibling after others")
            << QList<RunningProcess> {foreignUser, otherProgram, own, sibling} << true;
    }

    void perUserInstanceRule()
    {
        QFETCH(QList<RunningProcess>, processes);
        QTEST(proecssIsRunning(ownProcess().commandName, processes), "running");
    }

    // A holder killed while it holds the lock leaves nothing taken: the next start takes the lock
    // (no warning of going on without it) and reports.
    void lockOfAKilledHolderIsFree()
    {
        writeReport(reportNaming(1));
        QProcess holder;
        QVERIFY(holdsTheLock(holder));
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));

        ProcessIpc::IPCLocker locker(0);
        QVERIFY2(locker.locked(), "the lock of a killed holder must be free at once");
    }

    // A holder that lives on is waited for a bounded time: the next start then reports without the
    // lock and says so, rather than waiting for ever.
    void liveHolderIsWaitedForABoundedTime()
    {
        writeReport(reportNaming(1));
        QProcess holder;
        QVERIFY(holdsTheLock(holder));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("lock of .*server_data\\.lock is still held "
                                                               "after 200 ms; the port report goes on")));
        {
            ProcessIpc::IPCLocker locker(200);
            QVERIFY(!locker.locked());
        }
        QByteArray printed;
        const bool reported = secondStartReports(&printed);
        holder.kill();
        holder.waitForFinished(10000);
        QVERIFY(reported);
        QCOMPARE(printed, reportNaming(QCoreApplication::applicationPid()) + '\n');
        QCOMPARE(readReport(), reportNaming(QCoreApplication::applicationPid()));
    }

    // The named system semaphores of earlier versions, left at 0 (their holders gone, nothing to
    // give them back): a start reports all the same, and in time.
    void oldSemaphoresAtZeroChangeNothing()
    {
        writeReport(reportNaming(1));
        QSystemSemaphore shared(QStringLiteral("Talivo_IPC1xxx"), 0, QSystemSemaphore::Create);
        QSystemSemaphore perUser(QStringLiteral("Talivo_IPC1xxx_%1").arg(::getuid()), 0, QSystemSemaphore::Create);
        QCOMPARE(shared.error(), QSystemSemaphore::NoError);
        QCOMPARE(perUser.error(), QSystemSemaphore::NoError);
        QByteArray printed;
        QVERIFY2(secondStartReports(&printed), "a start must not wait on a semaphore of earlier versions");
        QCOMPARE(printed, reportNaming(QCoreApplication::applicationPid()) + '\n');
        ProcessIpc::IPCLocker locker(0);
        QVERIFY(locker.locked());
        QCOMPARE(ProcessIpc::getParentPid(), int(QCoreApplication::applicationPid()));
    }

    // Against the real /proc: a second process of this very binary counts; another program under
    // the same command name does not.
    void processRunningForReal()
    {
        const QString name = ownProcess().commandName;
        QVERIFY(!name.isEmpty());
        QVERIFY2(!proecssIsRunning(name, ownFamily()), "this process itself does not count");

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString impostor = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), impostor));
        QProcess other;
        other.start(impostor, QStringList {QStringLiteral("60")});
        QVERIFY(other.waitForStarted(10000));
        const bool impostorCounts = proecssIsRunning(name, ownFamily());

        QProcess sibling;
        sibling.start(QCoreApplication::applicationFilePath(), QStringList {QString::fromLatin1(kIdleArgument)});
        QVERIFY(sibling.waitForStarted(10000));
        const bool siblingCounts = proecssIsRunning(name, ownFamily());
        for (QProcess *process : {&other, &sibling}) {
            process->kill();
            process->waitForFinished(10000);
        }
        QVERIFY(!impostorCounts);
        QVERIFY(siblingCounts);
        QVERIFY(!proecssIsRunning(name.left(name.size() - 1), ownFamily()));
    }
};

int main(int argc, char *argv[])
{
    // The second process of processRunningForReal: this binary, doing nothing for a while.
    if (argc > 1 && qstrcmp(argv[1], kIdleArgument) == 0) {
        ::sleep(60);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], kHoldLockArgument) == 0) {
        QCoreApplication app(argc, argv);
        ProcessIpc::IPCLocker locker;
        std::fputs(locker.locked() ? "\nlocked\n" : "\nnot locked\n", stdout);
        std::fflush(stdout);
        ::sleep(60);
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], kReissueArgument) == 0) {
        QCoreApplication app(argc, argv);
        ProcessIpc::portReport();
        return 0;
    }
    TestEnvironment fdTestEnvironment;
    QApplication app(argc, argv);
    TestProcessIpc tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return testlog::exec(&tc, argc, argv);
}

#include "tst_processipc.moc"
