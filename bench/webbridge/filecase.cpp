// The file plug-in's readAsDataURL of 1 MB and 20 MB files: the answer built by the host and read
// by the page's file library ("file.js") in a script engine, beside QFile::readAll plus toBase64
// of the same file, the reference. Each case runs in a child process of its own, so that its peak
// memory is its own.
//
// Usage: bench_webbridge file

#include "filecase.h"

#include "web_interface/cordova.h"
#include "web_interface/fileapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QProcess>
#include <QQmlEngine>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {
// The peak covers the life of the process and never falls, so two cases in one process would blur
// into each other. On Linux the unit is kB.
long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString sampleFile(qint64 bytes)
{
    const QString path = QDir::tempPath() + QStringLiteral("/bench_webbridge_%1.bin").arg(bytes);
    // The second case of a size finds the file the first one made; only the size is compared, not
    // the content.
    if (QFileInfo(path).size() == bytes)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray block(1 << 16, '\0');
    // The step 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, 13 and so
    // on.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xff);
    // The last block is cut to what is left; 1 MB is exactly 16 blocks of 65536 bytes.
    for (qint64 left = bytes; left > 0; left -= block.size())
        file.write(block.constData(), int(qMin<qint64>(left, block.size())));
    return path;
}

// One case in this process: prints "<ms> <peak kB> <result length>".
int runCase(const char *kind, qint64 bytes)
{
    const QString path = sampleFile(bytes);
    if (path.isEmpty())
        return 1;
    qint64 length = 0;
    double built = 0; // ms until the answer script was ready, for the plug-in
    QElapsedTimer timer;
    if (std::strcmp(kind, "reference") == 0) {
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        // Base64 turns every 3 bytes, or part of them, into 4 characters, so 1048576 bytes give
        // 349526 groups and a length of 1398104.
        length = file.readAll().toBase64().size();
    } else {
        QJSEngine engine;
        // The globals have to exist before file.js is evaluated. FileAnswer is not defined here
        // and is looked up only when the callback runs, by which time the library is loaded.
        engine.evaluate(QStringLiteral("var window = this; var result = null;"
                                       "var Cordova = { addConstructor: function () {},"
                                       "  callback: function (id, text) { result = FileAnswer.parse(text)[0]; } };"));
        QFile library(QStringLiteral(":/pluginjs/file.js"));
        if (!library.open(QIODevice::ReadOnly) || engine.evaluate(QString::fromUtf8(library.readAll())).isError())
            return 1;
        QObject::connect(Cordova::instance(), &Cordova::javaScriptExecNeeded, [&](const QString &js, QObject *) {
            // Taken before the script runs, so the total minus this value is roughly the share of
            // the script engine.
            built = double(timer.nsecsElapsed()) / 1e6;
            engine.evaluate(js);
        });
        // Started after the engine and the library are set up, so only the request and the reading
        // of its answer are timed.
        timer.start();
        FileAPI::instance()->readAsDataURL(0, 1, path);
        // If no answer came, result is still null and the expression gives an error, which
        // converts to 0; the case then returns 1.
        length = engine.evaluate(QStringLiteral("result.length")).toInt();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // runFileCase picks these fields by position, so their order must match there: 0 is the time,
    // 1 the peak and 3 the time until the script was ready.
    std::printf("%.3f %ld %lld %.3f\n", ms, peakRssKb(), static_cast<long long>(length), built);
    return length > 0 ? 0 : 1;
}
} // namespace

int runFileCase(int argc, char *argv[])
{
    // This is the child's way in: the loop below starts the same executable with "file-case", the
    // kind and the size in bytes.
    if (argc > 3 && std::strcmp(argv[1], "file-case") == 0)
        return runCase(argv[2], QByteArray(argv[3]).toLongLong());

    std::printf("readAsDataURL through the page's file library vs readAll + toBase64 (child process each)\n");
    std::printf("%-8s %-22s %10s %12s\n", "size", "case", "ms", "peak RSS kB");
    for (const qint64 bytes : {qint64(1) << 20, qint64(20) << 20}) {
        double ms[2] = {0, 0};
        long rss[2] = {0, 0};
        // The reference comes first because the ratios divide by index 0. Its child also creates
        // the sample file, but before its timer starts.
        const char *kinds[2] = {"reference", "plugin"};
        for (int k = 0; k < 2; ++k) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("file-case"), QLatin1String(kinds[k]), QString::number(bytes)});
            if (!child.waitForFinished(600000) || child.exitCode() != 0) {
                std::fprintf(stderr, "case %s failed: %s\n", kinds[k], child.readAllStandardError().constData());
                return 1;
            }
            // value() gives an empty array for a missing field, which converts to 0 instead of
            // reading past the list.
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            ms[k] = fields.value(0).toDouble();
            rss[k] = fields.value(1).toLong();
            std::printf("%-8s %-22s %10.1f %12ld", qPrintable(QStringLiteral("%1 MB").arg(bytes >> 20)),
                        k == 0 ? "readAll + toBase64" : "FileAPI + file.js", ms[k], rss[k]);
            if (k == 1)
                std::printf("   (answer script ready after %.1f ms)", fields.value(3).toDouble());
            std::printf("\n");
        }
        std::printf("%-8s %-22s %10.2f %12.2f\n", "", "ratio plugin / ref", ms[1] / ms[0], double(rss[1]) / rss[0]);
        // The name has to stay the same as the one sampleFile builds. It is removed only after
        // both cases have read it.
        QFile::remove(QDir::tempPath() + QStringLiteral("/bench_webbridge_%1.bin").arg(bytes));
    }
    return 0;
}
