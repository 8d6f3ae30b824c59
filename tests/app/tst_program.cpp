#include "TestEnvironment.h"

#include <QProcess>
#include <QtTest>

// Starts the real program binaries; registered with a shared resource lock, since the program
// keeps one instance per machine.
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

private slots:
    void startsAndStaysUp()
    {
        QProcess program;
        program.setProcessEnvironment(programEnvironment());
        program.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // Running past its start-up means the main page was created.
        QVERIFY2(!program.waitForFinished(4000), program.readAllStandardError().constData());
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void brokenMainPageExitsMinusOne()
    {
        QProcess program;
        program.setProcessEnvironment(programEnvironment());
        program.start(QStringLiteral(FONEDESK2_BADPAGE_BIN), QStringList());
        QVERIFY(program.waitForStarted(10000));
        QVERIFY2(program.waitForFinished(30000), "a program without a main page must end by itself");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 255); // -1 as the shell sees it
    }
};

FD_TEST_MAIN(TestProgram)
#include "tst_program.moc"
