// Operation-log queries with 10^3, 10^4 and 10^5 records, beside a pass over the same file that
// only reads it, splits it at ";" and Base64-decodes every record (the least any reader of the
// format must do), measured in the same run; and how long the calling thread is held when the
// page asks a second query while the first still runs.
//
// Usage: bench_operationlog [runs per figure (default 5)]

#include "benchhome.h"
#include "libchatwire/kvrcrypt.h"
#include "phone/operationlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char kTimeFormat[] = "yyyy.MM.dd hh:mm:ss";
const QDateTime kNow = QDateTime::fromString("2026.12.14 12:00:00", kTimeFormat);

// One record a minute, oldest first, most of them registrations as the pages write them.
QByteArray logFile(int records)
{
    KvrCrypt crypt(OperationLog::DefaultKey);
    QByteArray out;
    for (int n = 0; n < records; ++n) {
        QJsonObject o {{"user", QString("138%1").arg(n % 50, 8, 10, QChar('0'))},
                       {"IMS_Id", QString("ims%1").arg(n % 50)},
                       {"time", kNow.addSecs(60 * (n - records)).toString(kTimeFormat)},
                       {"oper_instr", n % 7 ? int(OperationLog::OI_REGISTER) : int(OperationLog::OI_CALL)},
                       {"oper_obj", QString("ims%1").arg(n % 50)}};
        out += crypt.encryptToByteArray(QJsonDocument(o).toJson(QJsonDocument::Compact) + ',').toBase64() + ';';
    }
    return out;
}

// The reference: what is left of a query without deciphering, parsing and filtering.
int splitAndDecode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int bytes = 0;
    for (const QByteArray &piece : file.readAll().split(';'))
        bytes += QByteArray::fromBase64(piece).size();
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::installQuietLog();

    OperationLog log;
    QDir().mkpath(QFileInfo(log.filePath()).absolutePath());
    const QString start = kNow.addDays(-3).toString(kTimeFormat);
    const QString end = kNow.toString(kTimeFormat);

    std::printf("operation-log query, median of %d runs (ms)\n", runs);
    std::printf("%9s %12s %14s %14s %14s %8s\n", "records", "file bytes", "split+base64", "query: all",
                "query: page", "ratio");
    for (int records : {1000, 10000, 100000}) {
        const QByteArray content = logFile(records);
        QFile file(log.filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return 1;
        file.close();

        int emitted = 0;
        const auto conn = QObject::connect(&log, &OperationLog::operationLogChanged,
                                           [&](const QJsonArray &a) { emitted = a.size(); });
        const double reference = bench::medianMs(runs, [&] { splitAndDecode(log.filePath()); });
        const double all = bench::medianMs(runs, [&] { log.loadAperationLog("", "", "", "", OperationLog::OI_NULL, ""); });
        const int allCount = emitted;
        // What the log page asks when it opens: the last three days, anything else open.
        const double page
            = bench::medianMs(runs, [&] { log.loadAperationLog("", "", start, end, OperationLog::OI_NULL, ""); });
        QObject::disconnect(conn);
        if (allCount != records)
            std::printf("unexpected: %d of %d records returned\n", allCount, records);
        std::printf("%9d %12d %14.2f %14.2f %14.2f %7.1fx\n", records, int(content.size()), reference, all, page,
                    all / reference);
    }

    // The page opens the log and at once asks again (100000 records in the file): how long each
    // call holds the calling thread, beside how long one query runs, which is what a caller that
    // joined the previous query before starting its own would wait.
    QSemaphore answers;
    const auto conn = QObject::connect(&log, &OperationLog::operationLogChanged, [&](const QJsonArray &) {
        answers.release();
    });
    std::vector<double> firstCall, secondCall, bothAnswered;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        log.selectOperationLog("", "", start, end, OperationLog::OI_NULL, "");
        const qint64 afterFirst = t.nsecsElapsed();
        log.selectOperationLog("", "", start, end, OperationLog::OI_NULL, "");
        const qint64 afterSecond = t.nsecsElapsed();
        answers.acquire(2);
        bothAnswered.push_back(t.nsecsElapsed() / 1e6);
        firstCall.push_back(afterFirst / 1e6);
        secondCall.push_back((afterSecond - afterFirst) / 1e6);
    }
    QObject::disconnect(conn);
    for (auto *v : {&firstCall, &secondCall, &bothAnswered})
        std::sort(v->begin(), v->end());
    const double oneQuery
        = bench::medianMs(runs, [&] { log.loadAperationLog("", "", start, end, OperationLog::OI_NULL, ""); });
    std::printf("\nback-to-back queries, 100000 records, median of %d (ms)\n", runs);
    std::printf("  first call holds the caller      %10.3f\n", firstCall[firstCall.size() / 2]);
    std::printf("  second call holds the caller     %10.3f\n", secondCall[secondCall.size() / 2]);
    std::printf("  both answers delivered after     %10.3f\n", bothAnswered[bothAnswered.size() / 2]);
    std::printf("  reference: one query runs        %10.3f  (a joining caller would wait this long)\n", oneQuery);
    return 0;
}
