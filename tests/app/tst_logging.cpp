/*
 * Calls the log message handler directly and checks the text that ends up in the log file on disk.
 * Lines are written asynchronously, so a test logs its message, then a unique marker, and polls
 * the file until the marker is the last line. The message under test is then the second line from
 * the end. All tests share one log file and one run folder, so their order matters.
 */
#include "TestEnvironment.h"

#include "common/logclass.h"
#include "loginflag.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {
constexpr qint64 kMiB = 1048576;

QString logFile()
{
    return LogClass::getCurrentLogPath() + QStringLiteral("/log.txt");
}

QString backupFile()
{
    return LogClass::getLogPath() + QStringLiteral("/log_back.txt");
}

// The lines of the log's last 64 KiB (the whole log while it is small).
QStringList logLines()
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The seek can land inside a line, so the first entry may be only the tail of one.
    file.seek(qMax<qint64>(0, file.size() - 65536));
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// 1 is the last line.
QString lineFromEnd(int n)
{
    const QStringList lines = logLines();
    // With fewer than n lines, or no log file, the index is negative and value() returns an empty
    // string, so polling simply goes on.
    return lines.value(lines.size() - n);
}

void log(QtMsgType type, const char *file, int line, const QString &text)
{
    LogClass::stderrOutput(type, QMessageLogContext(file, line, nullptr, "default"), text);
}

// Logs a marker (made unique, keeping its length) and waits until the writer has appended it, so every
// earlier line is on disk.
bool logAndWait(const QString &text)
{
    static int sequence = 0;
    // Four digits keep markers of one text equally long, which the rotation test's size arithmetic
    // relies on: the seventh call with "probe" gives "probe0007".
    const QString marker = text + QString::number(++sequence % 10000).rightJustified(4, QLatin1Char('0'));
    log(QtDebugMsg, "tst.cpp", 1, marker);
    return QTest::qWaitFor([&] { return lineFromEnd(1).endsWith(marker); }, 5000);
}

// Must run on the thread that logs. Padding is to at least four characters; longer ids are not
// cut.
QString threadField()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16).rightJustified(4);
}
} // namespace

// Qt Test runs the slots in declaration order, and firstMessageStartsTheRunLogAfresh() must log
// before the others.
class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LoginFlag flag; // fixes this run's log folder
        QVERIFY(LoginFlag::getLogNumber() >= 1);
        QVERIFY(QDir().mkpath(LogClass::getCurrentLogPath()));
        // Planted so the next test can tell whether the first message discards old content.
        QFile stale(logFile());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("line of an earlier run\n");
    }

    void firstMessageStartsTheRunLogAfresh()
    {
        QVERIFY(logAndWait(QStringLiteral("first")));
        QCOMPARE(logLines().size(), 1);
        QVERIFY(logAndWait(QStringLiteral("second")));
        QCOMPARE(logLines().size(), 2);
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedTail"); // after the thread field
        // The name is padded to 15 characters and the line number to 4, so "main" gets 11 leading
        // spaces.
        QTest::newRow("debug, short name") << int(QtDebugMsg) << QByteArray("../src/main.cpp") << 556 << "abc"
                                           << "][           main: 556]DEBUG:abc";
        QTest::newRow("long name kept whole")
            << int(QtWarningMsg) << QByteArray("/x/phoneqapplication.cpp") << 12345 << "w"
            << "][phoneqapplication:12345]WARN:w";
        QTest::newRow("no file") << int(QtCriticalMsg) << QByteArray() << 0 << "c"
                                 << "][               :   0]CRIT:c";
        QTest::newRow("base name ends at first dot") << int(QtInfoMsg) << QByteArray("a/moc_x.y.cpp") << 7 << "i"
                                                     << "][          moc_x:   7]INFO:i";
        // Would come out altered if the text were substituted before other arg() calls.
        QTest::newRow("text with placeholders") << int(QtDebugMsg) << QByteArray("f.cpp") << 1 << "%1 %2 100%"
                                                << "][              f:   1]DEBUG:%1 %2 100%";
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, expectedTail);
        // An empty name in the table stands for a null file pointer.
        log(QtMsgType(type), file.isEmpty() ? nullptr : file.constData(), line, text);
        QVERIFY(logAndWait(QStringLiteral("marker")));
        const QString written = lineFromEnd(2);
        const QRegularExpression pattern(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[(.+)$"));
        const QRegularExpressionMatch match = pattern.match(written);
        QVERIFY2(match.hasMatch(), qPrintable(written));
        // The capture starts after the time stamp's "][", so it begins with the thread field.
        QCOMPARE(match.captured(1), threadField() + expectedTail);
    }

    void pixelSizeNoticeIsDropped()
    {
        const QString notice = QStringLiteral("Both point size and pixel size set. Using pixel size.");
        log(QtWarningMsg, "font.cpp", 3, notice);
        QVERIFY(logAndWait(QStringLiteral("after notice")));
        QVERIFY(!lineFromEnd(2).endsWith(notice));
        // One extra blank is enough to keep the line: only the exact text is dropped.
        log(QtWarningMsg, "font.cpp", 3, notice + QLatin1Char(' '));
        QVERIFY(logAndWait(QStringLiteral("after notice with blank")));
        QVERIFY(lineFromEnd(2).endsWith(notice + QLatin1Char(' ')));
    }

    void logRotatesAtElevenMebibytes()
    {
        QFile::remove(backupFile());
        QVERIFY(logAndWait(QStringLiteral("probe")));
        const qint64 before = QFileInfo(logFile()).size();
        QVERIFY(logAndWait(QStringLiteral("probe")));
        // Two equally long markers give the size of one line, prefix and line ending included.
        const qint64 lineSize = QFileInfo(logFile()).size() - before;

        // One more probe line brings the log to one byte short of 11 MiB: no rotation yet.
        {
            QFile file(logFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            // With a 60-byte line and a 1000-byte log, padding is 11534336 - 1 - 60 - 1000 =
            // 11533275; the next probe then ends at 11534335.
            const qint64 padding = 11 * kMiB - 1 - lineSize - file.size();
            file.write(QByteArray(padding - 1, 'x') + '\n');
        }
        QVERIFY(logAndWait(QStringLiteral("probe")));
        QCOMPARE(QFileInfo(logFile()).size(), 11 * kMiB - 1);
        QVERIFY(!QFile::exists(backupFile()));

        // An existing backup must be replaced, or the size check below fails.
        QFile oldBackup(backupFile());
        QVERIFY(oldBackup.open(QIODevice::WriteOnly));
        oldBackup.write("older backup");
        oldBackup.close();

        // logAndWait() would not do here: rotation moves the file away, so the marker may never be
        // seen as its last line.
        log(QtDebugMsg, "tst.cpp", 1, QStringLiteral("probe9999")); // the length of a probe line
        QTRY_VERIFY(!QFile::exists(logFile()));
        // The line that crosses the limit is part of the backup, so rotation follows the write.
        QCOMPARE(QFileInfo(backupFile()).size(), 11 * kMiB - 1 + lineSize);

        QVERIFY(logAndWait(QStringLiteral("fresh")));
        QCOMPARE(logLines().size(), 1);
    }

    void removedLogFolderIsRecreated()
    {
        QVERIFY(QDir(LogClass::getLogPath() + QStringLiteral("/log")).removeRecursively());
        QVERIFY(logAndWait(QStringLiteral("after removal")));
        QCOMPARE(logLines().size(), 1);
    }
};

FD_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
