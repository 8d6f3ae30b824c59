/*
 * Runs the wrk load generator as a child process, reads its text report with regular expressions
 * and compares two servers by the figures. Times are brought to milliseconds and sizes to
 * megabytes, so that the ratios compare like with like whatever units wrk chose. A failed run
 * travels on as figures with ok unset, and the comparison still prints them before returning
 * false.
 */
#include "wrkrun.h"

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace bench {

namespace {
double scaled(const QString &number, const QString &unit)
{
    const double value = number.toDouble();
    // Factors to ms for times and to MB for sizes: "850" with "us" gives 0.85, "512" with "KB"
    // gives 0.5. The names are case-sensitive, and an unknown unit leaves the number as it is.
    static const QHash<QString, double> units = {{"us", 0.001}, {"ms", 1}, {"s", 1000},
                                                 {"B", 1.0 / (1024 * 1024)}, {"KB", 1.0 / 1024},
                                                 {"MB", 1}, {"GB", 1024}};
    return value * units.value(unit, 1);
}
} // namespace

WrkFigures runWrk(const QString &url, int seconds)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t4"), QStringLiteral("-c64"),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"), url});
    WrkFigures figures;
    // A 10 s run gets up to 70 s to end. A wrk that cannot be started fails here as well, and the
    // default figures go back with ok false.
    if (!wrk.waitForFinished((seconds + 60) * 1000) || wrk.exitCode() != 0) {
        std::fprintf(stderr, "wrk failed on %s: %s\n", qPrintable(url), wrk.readAllStandardError().constData());
        return figures;
    }
    const QString out = QString::fromLocal8Bit(wrk.readAllStandardOutput());
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    // The whitespace before 99% keeps the pattern from matching the tail of a figure such as
    // "99.99%".
    const auto p99 = QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    const auto transfer = QRegularExpression(QStringLiteral("Transfer/sec:\\s+([0-9.]+)(B|KB|MB|GB)")).match(out);
    const auto errors = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: .*")).match(out);
    // Reported errors are only passed on to stderr; ok depends on the three figures alone.
    if (errors.hasMatch())
        std::fprintf(stderr, "wrk on %s reported: %s\n", qPrintable(url), qPrintable(errors.captured(0)));
    // A pattern without a match captures empty strings, which convert to 0, so the fields below
    // stay defined even when ok is false.
    figures.ok = rps.hasMatch() && p99.hasMatch() && transfer.hasMatch();
    figures.requestsPerSecond = rps.captured(1).toDouble();
    figures.p99Ms = scaled(p99.captured(1), p99.captured(2));
    figures.megabytesPerSecond = scaled(transfer.captured(1), transfer.captured(2));
    return figures;
}

void printWrkFigures(const char *what, const char *oursName, const WrkFigures &ours, const char *referenceName,
                     const WrkFigures &reference)
{
    std::printf("%-30s %12.0f req/s %9.2f ms p99 %10.1f MB/s\n", (QByteArray(what) + ' ' + oursName).constData(),
                ours.requestsPerSecond, ours.p99Ms, ours.megabytesPerSecond);
    std::printf("%-30s %12.0f req/s %9.2f ms p99 %10.1f MB/s\n", (QByteArray(what) + ' ' + referenceName).constData(),
                reference.requestsPerSecond, reference.p99Ms, reference.megabytesPerSecond);
    // Above 1 favours ours for requests and MB/s, below 1 for the p99 latency. A reference of zero
    // prints inf or nan, as these are floating-point divisions.
    std::printf("%-30s %12.2fx        %9.2fx      %10.2fx   (%s / %s)\n", "",
                ours.requestsPerSecond / reference.requestsPerSecond, ours.p99Ms / reference.p99Ms,
                ours.megabytesPerSecond / reference.megabytesPerSecond, oursName, referenceName);
}

bool compareUnderWrk(const char *what, const char *oursName, const QString &oursUrl, const char *referenceName,
                     const QString &referenceUrl, int seconds)
{
    // One after the other, so that the two runs do not compete for the processor.
    const WrkFigures ours = runWrk(oursUrl, seconds);
    const WrkFigures reference = runWrk(referenceUrl, seconds);
    printWrkFigures(what, oursName, ours, referenceName, reference);
    return ours.ok && reference.ok;
}

} // namespace bench
