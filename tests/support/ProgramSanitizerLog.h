#pragma once

// Header only. ThreadSanitizer reports of the programs a test starts with QProcess. A program that is
// killed at the end of its test, or whose standard error the test reads for its own checks, would let
// a report pass unnoticed; in ThreadSanitizer builds the environment from here makes it write its
// reports to files of a folder of its own, which the check reads, names, passes on to our standard
// error and fails the running test function with. In other builds it leaves everything alone.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace sanitizerlog {

// Names each report of a sanitizer's output, fed line by line: by its summary line (kind and first
// frame), or by its warning line while no summary has come (a program killed in the middle of one).
class ReportNames
{
public:
    void addLine(const QString &text)
    {
        const QString line = text.trimmed();
        if (line.startsWith(QLatin1String("WARNING: ThreadSanitizer:"))) {
            m_names << line;
            m_awaitingSummary = true;
        } else if (line.startsWith(QLatin1String("SUMMARY: ThreadSanitizer:")) && m_awaitingSummary) {
            m_names.last() = line;
            m_awaitingSummary = false;
        }
    }

    void addText(const QByteArray &text)
    {
        for (const QByteArray &line : text.split('\n'))
            addLine(QString::fromLocal8Bit(line));
    }

    bool isEmpty() const { return m_names.isEmpty(); }

    QStringList take()
    {
        m_awaitingSummary = false;
        QStringList names;
        names.swap(m_names);
        return names;
    }

private:
    QStringList m_names;
    bool m_awaitingSummary = false;
};

// Fails the running test function as a failed check, which a test may expect (QFAIL could not be
// expected in Qt 5), when a program reported.
inline void verifyNoReports(const QStringList &reports, const char *file, int line)
{
    if (reports.isEmpty())
        return;
    const QString message = QStringLiteral("the program printed %1 ThreadSanitizer report(s):\n  %2")
                                .arg(reports.size())
                                .arg(reports.join(QStringLiteral("\n  ")));
    QTest::qVerify(false, "no ThreadSanitizer report from the program", qPrintable(message), file, line);
}

class ProgramSanitizerLog
{
public:
    ProgramSanitizerLog() = default;
    ProgramSanitizerLog(const ProgramSanitizerLog &) = delete;
    ProgramSanitizerLog &operator=(const ProgramSanitizerLog &) = delete;

    // The environment for a program: its reports go to files report.<pid> of our folder. The options
    // the test registration gives (suppressions, halt_on_error) stay.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
#if defined(__SANITIZE_THREAD__)
        if (!m_folder.isValid()) {
            qWarning("no folder for the program's ThreadSanitizer reports: %s", qPrintable(m_folder.errorString()));
            return env;
        }
        const QString options = env.value(QStringLiteral("TSAN_OPTIONS"));
        // The sanitizer splits its options at colons and spaces: a folder named with either would be cut.
        const QString logPath = m_folder.filePath(QStringLiteral("report"));
        Q_ASSERT(!logPath.contains(QLatin1Char(':')) && !logPath.contains(QLatin1Char(' ')));
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   (options.isEmpty() ? QString() : options + QLatin1Char(':')) + QStringLiteral("log_path=") + logPath);
#endif
        return env;
    }

    // The reports written so far, named, the files left in place.
    QStringList reports() const
    {
        ReportNames names;
        for (const QString &path : reportFiles()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                names.addText(file.readAll());
        }
        return names.take();
    }

    // The reports written so far, named; their files are passed on to our standard error, where the
    // whole stacks stay in the test's output, and removed.
    QStringList takeReports()
    {
        QStringList all;
        for (const QString &path : reportFiles()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            file.close();
            std::fprintf(stderr, "--- %s\n", qPrintable(path));
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            std::fflush(stderr);
            ReportNames names;
            names.addText(text);
            all << names.take();
            QFile::remove(path);
        }
        return all;
    }

    // Fails the running test function when a program reported (cleanup() after every function: its
    // programs, QProcess objects of its own, have been stopped by then).
    void verifyNone(const char *file, int line) { verifyNoReports(takeReports(), file, line); }

private:
    QStringList reportFiles() const
    {
#if defined(__SANITIZE_THREAD__)
        QStringList paths;
        const QStringList names = QDir(m_folder.path()).entryList({QStringLiteral("report.*")}, QDir::Files, QDir::Name);
        for (const QString &name : names)
            paths << m_folder.filePath(name);
        return paths;
#else
        return {};
#endif
    }

#if defined(__SANITIZE_THREAD__)
    QTemporaryDir m_folder;
#endif
};

} // namespace sanitizerlog
