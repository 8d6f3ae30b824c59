#pragma once

#include <QString>

namespace bench {

// What one wrk run measured.
struct WrkFigures
{
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double megabytesPerSecond = 0;
    bool ok = false;
};

// wrk with 4 threads and 64 keep-alive connections for seconds against url, with --latency;
// ok is false (and the reason on stderr) when wrk fails or prints no figures.
WrkFigures runWrk(const QString &url, int seconds);

// Prints ours and the reference on two lines, then their ratios (ours / reference).
void printWrkFigures(const char *what, const char *oursName, const WrkFigures &ours, const char *referenceName,
                     const WrkFigures &reference);

// Runs wrk against ours and then the reference and prints both (printWrkFigures); true when both
// runs gave figures.
bool compareUnderWrk(const char *what, const char *oursName, const QString &oursUrl, const char *referenceName,
                     const QString &referenceUrl, int seconds);

} // namespace bench
