#include "ChildProcesses.h"
#include "FakeHttpServer.h"
#include "LocalApiRequest.h"
#include "ProgramInstanceLock.h"
#include "ProgramProfileSeed.h"
#include "ProgramSanitizerLog.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <list>
#include <memory>

#include <csignal>
#include <unistd.h>

namespace {
// The bound of every wait for the program: generous, since the sanitizer build starts and stops
// several times slower on a machine busy with the rest of the suite. Passing runs never wait it out.
constexpr int kProgramWaitMs = 180000;
} // namespace

// Starts the real program binaries. Registered with a shared resource lock, and holding a machine-wide one,
// since the program keeps one instance per user.
class TestProgram : public QObject
{
    Q_OBJECT

private:
    // In ThreadSanitizer builds the programs write their reports where cleanup() reads them: most
    // are killed, and some tests read their standard error themselves.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = m_sanitizerLog.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("FONEDESK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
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

    // The log folder the next start will take, emptied: the folders go round, and what an earlier
    // run left there must not pass for the next run's lines.
    static int freshLogId()
    {
        const int id = nextLogId();
        QFile::remove(QStringLiteral("%1/log/%2/log.txt").arg(dataLocation()).arg(id));
        return id;
    }

    static QString readLog(int id, const QString &program = QStringLiteral("Fonedesk2"))
    {
        QFile file(QStringLiteral("%1/log/%2/log.txt").arg(dataLocation(program)).arg(id));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString reportFile() { return dataLocation() + QStringLiteral("/server_data.json"); }

    static void writeReport(qint64 pid, qint64 ppid, int port)
    {
        QFile file(reportFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reportText(pid, ppid, port));
    }

    static QByteArray reportText(qint64 pid, qint64 ppid, int port)
    {
        return QStringLiteral("{\"pid\":%1,\"port\":%2,\"ppid\":%3,\"success\":true,\"type\":\"PORT_REPORT\"}")
            .arg(pid)
            .arg(port)
            .arg(ppid)
            .toUtf8();
    }

    // The report as the file holds it now.
    static QJsonObject storedReport()
    {
        QFile file(reportFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Waits for the report that the web server of program makes once it listens; its port, or 0.
    static int waitForOwnReport(const QProcess &program)
    {
        QTest::qWaitFor([&] { return storedReport().value(QStringLiteral("pid")).toInt() == program.processId(); },
                        kProgramWaitMs);
        const QJsonObject report = storedReport();
        return report.value(QStringLiteral("pid")).toInt() == program.processId()
            ? report.value(QStringLiteral("port")).toInt()
            : 0;
    }

    // As a local web caller asks the program's web server on port to show page in the home view;
    // true when the server says it will.
    static bool openInHomeView(int port, const QUrl &page)
    {
        const QByteArray target = "/openPage?url=" + page.toString().toUtf8().toBase64().toPercentEncoding();
        return localApiGet(port, target, kProgramWaitMs).contains("\"success\"");
    }

    // SIGTERM asks for the orderly quit; one that has not ended in time is killed.
    static void stop(QProcess &program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (program.waitForFinished(kProgramWaitMs))
            return;
        program.kill();
        program.waitForFinished(kProgramWaitMs);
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
    bool start(QProcess &program, const char *binary, const QStringList &arguments = QStringList(),
               const QStringList &unset = QStringList())
    {
        if (!ProgramInstanceLock::waitUntilNoneRunning(QStringLiteral("Fonedesk2"), kProgramWaitMs)) {
            qWarning("another Fonedesk2 runs on this machine");
            return false;
        }
        QProcessEnvironment env = programEnvironment();
        for (const QString &name : unset)
            env.remove(name);
        program.setProcessEnvironment(env);
        program.start(QString::fromLocal8Bit(binary), arguments);
        return program.waitForStarted(kProgramWaitMs);
    }

    // Waits until the program has created its main page.
    static bool waitUntilUp(QProcess &program, int logFolder, const QString &name = QStringLiteral("Fonedesk2"))
    {
        const bool up = QTest::qWaitFor(
            [&] {
                return readLog(logFolder, name).contains(QStringLiteral("objectCreated...."))
                    || program.state() == QProcess::NotRunning;
            },
            kProgramWaitMs);
        if (!up || program.state() != QProcess::Running) {
            qWarning("not up: %s", program.readAllStandardError().right(2000).constData());
            return false;
        }
        return true;
    }

    // The settings files the program reads while it starts, and whether they belong to the user (moved aside
    // when damaged) or to the installation (left alone).
    static QString settingsFilePath(const QString &name)
    {
        if (name == QLatin1String("installConfig.ini"))
            return QFileInfo(QStringLiteral(FONEDESK2_BIN)).absolutePath() + QLatin1Char('/') + name;
        // The application's own settings, which hold the session cookies the main page's requests
        // read as the page loads.
        if (name == QLatin1String("Fonedesk2.conf"))
            return TestEnvironment::current()->configHome() + QStringLiteral("/Unknown Organization/") + name;
        return dataLocation() + QLatin1Char('/') + name;
    }

    static QStringList setAside(const QString &path)
    {
        const QFileInfo info(path);
        return info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")},
                                    QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static void removePath(const QString &path)
    {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // The damaged file as the test made it: a folder where the content is null.
    static void verifyHolds(const QString &path, const QByteArray &content)
    {
        if (content.isNull()) {
            QVERIFY(QFileInfo(path).isDir());
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // Puts a file back as it was when the test ends, however it ends.
    struct FileRestorer
    {
        explicit FileRestorer(const QString &path)
            : path(path)
        {
            QFile file(path);
            existed = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
            if (existed)
                content = file.readAll();
        }
        ~FileRestorer()
        {
            removePath(path);
            if (existed) {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(content);
            }
        }
        QString path;
        bool existed = false;
        QByteArray content;
    };

    std::unique_ptr<ProgramInstanceLock> m_lock;
    std::unique_ptr<FileRestorer> m_installRestorer;
    sanitizerlog::ProgramSanitizerLog m_sanitizerLog;

private slots:
    void initTestCase()
    {
        m_lock = std::make_unique<ProgramInstanceLock>();
        // The program's SIP adapter probes for IPv6 as it starts: at a loopback port where nothing
        // listens, not at the default profile's server.
        const QString install = settingsFilePath(QStringLiteral("installConfig.ini"));
        m_installRestorer = std::make_unique<FileRestorer>(install);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        QSettings settings(install, QSettings::IniFormat);
        settings.setValue(QStringLiteral("IPV6_PROBE_HOST"), QStringLiteral("127.0.0.1:%1").arg(closed.serverPort()));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    void cleanupTestCase() { m_installRestorer.reset(); }

    // A function's programs are its own QProcess objects, stopped (killed at the latest, when a failed
    // check leaves them running) by the time it returns.
    void cleanup() { m_sanitizerLog.verifyNone(__FILE__, __LINE__); }

    // The default profile's servers on loopback ports where nothing listens: the page probes the
    // application server from the start, and no run should look up the template's server names.
    // Before every test, since a damaged installation file makes the program copy the template
    // again.
    void init()
    {
        QVERIFY(programseed::markInstallationSetUp(settingsFilePath(QStringLiteral("installConfig.ini"))));
        QVERIFY(programseed::seedProfile(dataLocation(), programseed::closedServers()));
    }

    void startsAndStaysUp()
    {
        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(program, id));
        QCOMPARE(program.state(), QProcess::Running);
        // The command API says "initialising" before the QML engine exists and "ready" once the
        // main page does.
        const QString ready = QStringLiteral("SdkInterface::setAppInitStatus: 200");
        QTRY_VERIFY_WITH_TIMEOUT(readLog(id).contains(ready), kProgramWaitMs);
        // The main window's first frame: in the log, and (asked for by the environment) once on
        // standard error.
        QTRY_VERIFY_WITH_TIMEOUT(
            readLog(id).contains(QStringLiteral("FirstFrame: the main window showed its first frame")), kProgramWaitMs);
        // What the sign-in form has no use for is not loaded for it: the web engine, the picture
        // formats' plug-ins (no picture shows), the position plug-ins (nothing has asked for a fix).
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *unused : {"libQt5WebEngineCore.so", "/plugins/imageformats/", "/plugins/position/"})
            QVERIFY2(!mapped.contains(unused), unused);
        // The web server's port report: one line on standard output, the same in the report file.
        const int port = waitForOwnReport(program);
        QVERIFY(port > 0);
        const qint64 pid = program.processId();
        stop(program);
        const QByteArray report = reportText(pid, QCoreApplication::applicationPid(), port);
        QCOMPARE(program.readAllStandardOutput(), report + '\n');
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        static const QRegularExpression firstFrame(QStringLiteral("(?:^|\n)first frame: \\d+ ms after the start\n"));
        QCOMPARE(said.count(firstFrame), 1);
        QFile file(reportFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), report);
        const QString log = readLog(id);
        const int starting = log.indexOf(QStringLiteral("SdkInterface::setAppInitStatus: 0"));
        const int engine = log.indexOf(QStringLiteral("Current revision:"));
        const int created = log.indexOf(QStringLiteral("objectCreated...."));
        QVERIFY2(starting >= 0 && engine > starting && log.indexOf(ready) > created, qPrintable(log.left(5000)));
    }

    // A second start prints the running instance's report with its own parent and leaves; the running
    // instance's watchdog then follows that parent.
    void secondStartReportsTheRunningInstance()
    {
        QProcess oldLauncher;
        oldLauncher.start(QStringLiteral("sleep"), QStringList {QStringLiteral("300")});
        QVERIFY(oldLauncher.waitForStarted(kProgramWaitMs));
        const qint64 oldLauncherPid = oldLauncher.processId();

        QProcess first;
        const int firstId = nextLogId();
        QFile::remove(reportFile());
        QVERIFY(start(first, FONEDESK2_BIN, {QStringLiteral("-followParent=1")}));
        QVERIFY(waitUntilUp(first, firstId));
        // The first instance reports its own port, naming this test as its parent; it is rewritten
        // to name the old launcher, as if that had started it.
        const int port = waitForOwnReport(first);
        QVERIFY(port > 0);
        QCOMPARE(storedReport().value(QStringLiteral("ppid")).toInt(), int(QCoreApplication::applicationPid()));
        writeReport(first.processId(), oldLauncherPid, port);

        QProcess second;
        second.setProcessEnvironment(programEnvironment());
        second.start(QStringLiteral(FONEDESK2_BIN), QStringList());
        QVERIFY(second.waitForFinished(kProgramWaitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QByteArray expected = reportText(first.processId(), QCoreApplication::applicationPid(), port);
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
        QVERIFY(oldLauncher.waitForFinished(kProgramWaitMs));
        QVERIFY2(!first.waitForFinished(11000), "the instance must follow the launcher of the second start");

        // Once the report names a parent that is gone, the instance ends with 0.
        writeReport(first.processId(), oldLauncherPid, port);
        QVERIFY(first.waitForFinished(kProgramWaitMs));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(first.readAllStandardOutput(), expected + '\n');
        QVERIFY(readLog(firstId).contains(QStringLiteral("Exiting because parent process is  died...")));
        QVERIFY(readLog(firstId).contains(QStringLiteral("QtTag Aplcation exiting.... 0")));
        // Logged by the application object after the background thread (the log writer's) has ended.
        QVERIFY(readLog(firstId).contains(QStringLiteral(" destory...")));
    }

    // As root, without the variable the tests set for their own web views: the program turns the
    // web engine's sandbox off itself and says so once. The sign-in form of a user not signed in
    // shows without the engine; its helpers start with the first web view, here a page a local web
    // caller opens, and run beside the window.
    void startsAsRootWithoutTheSandboxVariable()
    {
        if (::geteuid() != 0)
            QSKIP("only a start as root meets the web engine's refusal");
        QProcess program;
        const int id = freshLogId();
        QVERIFY(start(program, FONEDESK2_BIN, {}, {QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")}));
        QVERIFY(waitUntilUp(program, id));
        QTRY_VERIFY_WITH_TIMEOUT(
            readLog(id).contains(QStringLiteral("FirstFrame: the main window showed its first frame")), kProgramWaitMs);
        const int port = waitForOwnReport(program);
        QVERIFY(port > 0);
        QCOMPARE(childprocesses::named(program.processId(), "QtWebEngineProc"), 0);
        QVERIFY(openInHomeView(port, QUrl(QStringLiteral("http://127.0.0.1:1/page.html"))));
        QTRY_VERIFY_WITH_TIMEOUT(childprocesses::named(program.processId(), "QtWebEngineProc") > 0
                                     || program.state() != QProcess::Running,
                                 kProgramWaitMs);
        const bool running = program.state() == QProcess::Running;
        stop(program);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(running, qPrintable(said.right(3000)));
        QCOMPARE(readLog(id).count(QStringLiteral("running as root: the web engine's sandbox is off")), 1);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A session's end (SIGTERM) or Ctrl+C (SIGINT) once the web server runs: the program quits as
    // it does by itself, with 0, records its proper end, and the next start offers no report. That
    // next start is the one the next signal ends (each start costs seconds).
    void quitsInOrderOnSignal()
    {
        auto program = std::make_unique<QProcess>();
        int id = freshLogId();
        QVERIFY(start(*program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(*program, id));
        for (const int signalNumber : {int(SIGTERM), int(SIGINT)}) {
            const QString name = QLatin1String(signalNumber == SIGTERM ? "SIGTERM: " : "SIGINT: ");
            QVERIFY2(waitForOwnReport(*program) > 0, qPrintable(name));
            QCOMPARE(runState(QStringLiteral("Status/appIsEnd")), QStringLiteral("false"));
            ::kill(pid_t(program->processId()), signalNumber);
            const bool ended = program->waitForFinished(kProgramWaitMs);
            if (!ended) {
                program->kill();
                program->waitForFinished(kProgramWaitMs);
            }
            QVERIFY2(ended, qPrintable(name + readLog(id).right(3000)));
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            QCOMPARE(program->exitCode(), 0);
            const QString log = readLog(id);
            QVERIFY2(log.contains(QStringLiteral("QtTag Aplcation exiting.... 0")), qPrintable(name + log.right(3000)));
            QVERIFY2(log.contains(QStringLiteral(" destory...")), qPrintable(name));
            QCOMPARE(runState(QStringLiteral("Status/endProperly")), QStringLiteral("true"));

            program = std::make_unique<QProcess>();
            id = freshLogId();
            QVERIFY(start(*program, FONEDESK2_BIN));
            QVERIFY(waitUntilUp(*program, id));
            // The offer is made while the page loads, before the page counts as created.
            QVERIFY2(!readLog(id).contains(QStringLiteral("CrashReport: the last run did not end properly")),
                     qPrintable(name + readLog(id).right(3000)));
        }
        stop(*program);
    }

    void damagedSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // a folder where this is null
        // What a disk fault or a half-written copy leaves.
        const QByteArray hugeCount = QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
        const QByteArray cutOff = "[General]\nCookies=@ByteArray(sessionid=a1b2c3";
        QByteArray noise;
        quint32 seed = 0x2545F491;
        for (int i = 0; i < 512; ++i) {
            seed = seed * 1103515245 + 12345;
            noise += char(seed >> 24);
        }
        QTest::newRow("huge element count") << hugeCount;
        QTest::newRow("cut-off byte array") << cutOff;
        QTest::newRow("random bytes") << noise;
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("folder") << QByteArray();
    }

    // A damaged settings file never keeps the program from starting: a file of the user is kept beside a
    // fresh one, the installation's own file is left alone, and a warning names it. Every file the
    // program reads as it starts is damaged alike in one start (each start costs seconds), and each
    // is judged on its own.
    void damagedSettingsFile()
    {
        QFETCH(QByteArray, content);
        const QStringList names {QStringLiteral("userFile"), QStringLiteral("config.ini"),
                                 QStringLiteral("appEndStatus.ini"), QStringLiteral("installConfig.ini"),
                                 QStringLiteral("Fonedesk2.conf")};
        std::list<FileRestorer> restorers;
        for (const QString &name : names) {
            const QString path = settingsFilePath(name);
            restorers.emplace_back(path);
            for (const QString &old : setAside(path))
                removePath(QFileInfo(path).dir().filePath(old));
            removePath(path);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (content.isNull()) {
                QVERIFY(QDir().mkpath(path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        }

        QProcess program;
        const int id = nextLogId();
        // The log folders go round: what an earlier run left there must not pass for this run's lines.
        QFile::remove(QStringLiteral("%1/log/%2/log.txt").arg(dataLocation()).arg(id));
        QVERIFY(start(program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(program, id));
        stop(program);

        const QString said = readLog(id) + QString::fromLocal8Bit(program.readAllStandardError());
        for (const QString &name : names) {
            const QString path = settingsFilePath(name);
            QVERIFY2(said.contains(QStringLiteral("Settings file %1 cannot be read").arg(path)),
                     qPrintable(said.right(3000)));
            const QStringList aside = setAside(path);
            if (name == QLatin1String("installConfig.ini")) {
                QVERIFY2(aside.isEmpty(), qPrintable(name));
                verifyHolds(path, content);
                if (QTest::currentTestFailed())
                    return;
                continue;
            }
            QVERIFY2(aside.size() == 1, qPrintable(name + QLatin1Char(' ') + aside.join(QLatin1Char(' '))));
            const QString kept = QFileInfo(path).dir().filePath(aside.first());
            verifyHolds(kept, content);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(!QFileInfo(path).isDir(), qPrintable(name));
            removePath(kept);
        }
    }

    // On a fresh data folder: the settings object is up before the options apply and before the main
    // page loads, and its media settings file starts with the feature file's DTMF mode; the meeting
    // engine and its relay and the push-to-talk service are published. The probe's mods/ holds the echo module and a
    // library needing what the program lacks: the module starts once, after QML sees the module host and before the
    // main page; the broken library is logged and the page comes up all the same.
    void settingsObjectAndModulesBeforeThePage()
    {
        const QString name = QStringLiteral("Fonedesk2_probe");
        QVERIFY(!QFileInfo::exists(dataLocation(name)));
        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_PROBE_BIN, {QStringLiteral("-silence=1")}));
        QVERIFY(waitUntilUp(program, id, name));
        stop(program);

        const QString log = readLog(id, name);
        QVERIFY2(log.contains(QStringLiteral("hideWindow : 1")), qPrintable(log.right(3000)));
        QVERIFY2(log.contains(QStringLiteral("main page phoneSettings: hidewidow=1 profile=Operator 2")),
                 qPrintable(log.right(3000)));
        // Meetings are on in the feature file: the engine and its relay are there before the page.
        QVERIFY2(log.contains(QStringLiteral("main page MeetingEngine: autoAnswer=0 confList=0")),
                 qPrintable(log.right(3000)));
        QVERIFY2(log.contains(QStringLiteral("main page MeetingEvent: noticeSignal=function")),
                 qPrintable(log.right(3000)));
        // Push-to-talk is on too: before any sign-in its status shows the server as gone.
        QVERIFY2(log.contains(QStringLiteral("main page PttService: error status=true")), qPrintable(log.right(3000)));
        const QSettings media(dataLocation(name) + QStringLiteral("/phonesettings.ini"), QSettings::IniFormat);
        QCOMPARE(media.value(QStringLiteral("Dtmf/Configuration")).toInt(), 1);

        QCOMPARE(log.count(QStringLiteral("testmod echo|mainApplicationStart|")), 1);
        const int started = log.indexOf(QStringLiteral("testmod echo|mainApplicationStart|main|pluginManager set"));
        const int page = log.indexOf(QStringLiteral("main page phoneSettings:"));
        QVERIFY2(started >= 0 && page > started, qPrintable(log.right(3000)));
        QVERIFY(log.indexOf(QStringLiteral("testmod echo|setModRequest|main|")) < started);
        const QRegularExpression broken(QStringLiteral("loading mod \"libtestmod_missingsymbol.so\" failed: .*"
                                                       "fd_symbol_the_program_lacks"));
        QVERIFY2(broken.match(log).hasMatch(), qPrintable(log.left(5000)));
    }

    // The application grid in the real program: its page lists the four applications, and each start that
    // asks for the launch statistics counts one more launch in the settings store.
    void applicationGridCountsLaunches()
    {
        const QString name = QStringLiteral("Fonedesk2_probe");
        const QRegularExpression line(QStringLiteral("main page grid: (.*) launched=(\\d+)"));
        QVector<int> counts;
        for (int run = 0; run < 2; ++run) {
            QProcess program;
            const int id = nextLogId();
            QVERIFY(start(program, FONEDESK2_PROBE_BIN, {QStringLiteral("-silence=1")}));
            QVERIFY(waitUntilUp(program, id, name));
            QTRY_VERIFY_WITH_TIMEOUT(line.match(readLog(id, name)).hasMatch(), kProgramWaitMs);
            stop(program);
            const QRegularExpressionMatch match = line.match(readLog(id, name));
            QCOMPARE(match.captured(1), QStringLiteral("marigold,Elder,Ember,Tansy"));
            counts.append(match.captured(2).toInt());
        }
        QVERIFY(counts.at(0) >= 1);
        QCOMPARE(counts.at(1), counts.at(0) + 1);
    }

    // The configured home page, shown in the main page's home view (here at a local web caller's
    // request, before any sign-in), binds the command API through the bridge and posts the event
    // it then receives to its server.
    void homePageReachesTheCommandApi()
    {
        FakeHttpServer site;
        site.setHandler("GET", QStringLiteral("/home.html"), [](const FakeHttpServer::Request &) {
            FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(200, R"HTML(<!DOCTYPE html>
<html><head><title>Home</title></head><body><script>
function DeviceEventRegister() {
    document.addEventListener("deviceready", function () {
        navigator.websdk.bindSdk(null, null, function (event) {
            var request = new XMLHttpRequest();
            request.open("POST", "/events");
            request.send(JSON.stringify(event));
        }, {});
    }, false);
}
</script></body></html>)HTML");
            reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
            return reply;
        });
        site.setRoute("POST", QStringLiteral("/events"), FakeHttpServer::Reply::withStatus(204));
        QVERIFY(site.start());
        {
            QSettings install(settingsFilePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
            install.setValue(QStringLiteral("WEB_HOME_URL"), site.url(QStringLiteral("/home.html")).toString());
            install.setValue(QStringLiteral("WEB_ALLOWED_ORIGINS"), site.url(QStringLiteral("/")).toString());
        }
        const auto cleanUp = qScopeGuard([this] {
            QSettings install(settingsFilePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
            install.remove(QStringLiteral("WEB_HOME_URL"));
            install.remove(QStringLiteral("WEB_ALLOWED_ORIGINS"));
        });

        QProcess program;
        // A log of this start alone: the page must be up before the request comes.
        const int id = freshLogId();
        QVERIFY(start(program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(program, id));
        const int port = waitForOwnReport(program);
        QVERIFY(port > 0);
        QVERIFY(openInHomeView(port, site.url(QStringLiteral("/home.html"))));
        const auto loginEvent = [&site] {
            for (const FakeHttpServer::Request &request : site.requests()) {
                const QJsonObject event = QJsonDocument::fromJson(request.body).object();
                if (request.path == QLatin1String("/events")
                    && event.value(QStringLiteral("command")).toString() == QLatin1String("login_status_changed"))
                    return event;
            }
            return QJsonObject();
        };
        const bool posted = QTest::qWaitFor([&] { return !loginEvent().isEmpty(); }, kProgramWaitMs);
        stop(program);
        QVERIFY2(posted, qPrintable(readLog(id).right(5000)));
        QVERIFY(loginEvent().contains(QStringLiteral("login_status")));
    }

    // After a killed run the next start's page offers to send that run's log; nothing goes
    // without the user's yes (the page tests answer it).
    void killedRunIsOfferedForReport()
    {
        QProcess killed;
        const int killedId = freshLogId();
        QVERIFY(start(killed, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(killed, killedId));
        killed.kill();
        QVERIFY(killed.waitForFinished(kProgramWaitMs));
        QCOMPARE(runState(QStringLiteral("Status/appIsEnd")), QStringLiteral("false"));

        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_BIN));
        QVERIFY(waitUntilUp(program, id));
        const QString offered = QStringLiteral("CrashReport: the last run did not end properly");
        QTRY_VERIFY_WITH_TIMEOUT(readLog(id).contains(offered), kProgramWaitMs);
        stop(program);
    }

    void brokenMainPageExitsMinusOneAfterTheDrain()
    {
        QProcess program;
        const int id = nextLogId();
        QVERIFY(start(program, FONEDESK2_BADPAGE_BIN));
        QVERIFY2(program.waitForFinished(kProgramWaitMs), "a program without a main page must end by itself");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 255); // -1 as the shell sees it
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        const QString log = readLog(id, QStringLiteral("Fonedesk2_badpage"));
        const QDateTime created = loggedAt(log, QStringLiteral("objectCreated...."));
        const QDateTime exiting = loggedAt(log, QStringLiteral("Aplcation exiting.... -1"));
        QVERIFY2(created.isValid() && exiting.isValid(), qPrintable(log));
        const int failed = log.indexOf(QStringLiteral("SdkInterface::setAppInitStatus: -1"));
        QVERIFY2(failed >= 0 && failed < log.indexOf(QStringLiteral("Aplcation exiting.... -1")), qPrintable(log));
        QVERIFY(created.msecsTo(exiting) >= 2000);
        QVERIFY(log.contains(QStringLiteral(" destory...")));
    }
};

FD_TEST_MAIN(TestProgram)
#include "tst_program.moc"
