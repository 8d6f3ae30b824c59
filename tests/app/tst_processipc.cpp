#include "TestEnvironment.h"

#include "processipc.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <sys/prctl.h>
#include <unistd.h>

namespace {
void writeReport(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(ProcessIpc::reportFilePath()).path());
    QFile file(ProcessIpc::reportFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readReport()
{
    QFile file(ProcessIpc::reportFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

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

    void processRunningByName()
    {
        // A name of our own, so that no other program on the machine can answer for it.
        const QByteArray name = "fdq" + QByteArray::number(::getpid(), 16);
        QVERIFY(::prctl(PR_SET_NAME, name.constData(), 0, 0, 0) == 0);
        QVERIFY2(!proecssIsRunning(QString::fromLatin1(name)), "this process itself does not count");

        const QString copy = QDir::temp().filePath(QString::fromLatin1(name));
        QFile::remove(copy);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        QProcess other;
        other.start(copy, QStringList {QStringLiteral("60")});
        QVERIFY(other.waitForStarted(10000));
        const bool found = proecssIsRunning(QString::fromLatin1(name));
        other.kill();
        other.waitForFinished(10000);
        QFile::remove(copy);
        QVERIFY(found);
        QVERIFY(!proecssIsRunning(QString::fromLatin1(name.left(name.size() - 1))));
    }
};

FD_TEST_MAIN(TestProcessIpc)
#include "tst_processipc.moc"
