#include "TestEnvironment.h"

#include "processipc.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

    void semaphoreIsPerUser()
    {
        QCOMPARE(ProcessIpc::semaphoreKey(), QStringLiteral("Talivo_IPC1xxx_%1").arg(::getuid()));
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
    TestEnvironment fdTestEnvironment;
    QApplication app(argc, argv);
    TestProcessIpc tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return testlog::exec(&tc, argc, argv);
}

#include "tst_processipc.moc"
