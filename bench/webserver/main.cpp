// The local web server under wrk (64 keep-alive connections): a receiver's small JSON reply and a
// 10 MB file, each beside lighttpd serving the same bytes on loopback in the same run.
//
//   bench_webserver [seconds per run, default 10]

#include "benchhome.h"
#include "buildinserver.h"
#include "lighttpdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QHash>

#include <atomic>
#include <cstdio>

namespace {

const QByteArray kJson = R"({"result": "ok", "reason": "", "message": "pong"})";

class BenchReceiver : public WebServerRequestReciever
{
public:
    BenchReceiver(BuildinServer &server, const QString &root)
        : server_(server)
        , root_(root)
    {
    }
    bool webRequestRecieved(work_request &req) override
    {
        if (req.httpMessage.uri == "/big.bin") {
            server_.replyFileData(req, root_, QStringLiteral("/big.bin"));
        } else {
            QByteArray body = kJson;
            server_.replyJsondata(req, body, QStringList());
        }
        return true;
    }
    void webSoketConnected(work_request &) override {}
    void webSoketMessageRecieved(work_request &) override {}
    void webSoketClosed(work_request &) override {}
    void serverStatus(int port, bool) override { port_ = port; }

    std::atomic<int> port_{0};

private:
    BuildinServer &server_;
    QString root_;
};

struct Figures
{
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double megabytesPerSecond = 0;
    bool ok = false;
};

double scaled(const QString &number, const QString &unit)
{
    const double value = number.toDouble();
    static const QHash<QString, double> units = {{"us", 0.001}, {"ms", 1}, {"s", 1000},
                                                 {"B", 1.0 / (1024 * 1024)}, {"KB", 1.0 / 1024},
                                                 {"MB", 1}, {"GB", 1024}};
    return value * units.value(unit, 1);
}

Figures runWrk(const QString &url, int seconds)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t4"), QStringLiteral("-c64"),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"), url});
    Figures figures;
    if (!wrk.waitForFinished((seconds + 60) * 1000) || wrk.exitCode() != 0) {
        std::fprintf(stderr, "wrk failed on %s: %s\n", qPrintable(url), wrk.readAllStandardError().constData());
        return figures;
    }
    const QString out = QString::fromLocal8Bit(wrk.readAllStandardOutput());
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto p99 = QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    const auto transfer = QRegularExpression(QStringLiteral("Transfer/sec:\\s+([0-9.]+)(B|KB|MB|GB)")).match(out);
    const auto errors = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: .*")).match(out);
    if (errors.hasMatch())
        std::fprintf(stderr, "wrk on %s reported: %s\n", qPrintable(url), qPrintable(errors.captured(0)));
    figures.ok = rps.hasMatch() && p99.hasMatch() && transfer.hasMatch();
    figures.requestsPerSecond = rps.captured(1).toDouble();
    figures.p99Ms = scaled(p99.captured(1), p99.captured(2));
    figures.megabytesPerSecond = scaled(transfer.captured(1), transfer.captured(2));
    return figures;
}

void report(const char *what, const Figures &ours, const Figures &reference)
{
    std::printf("%-22s %12.0f req/s %9.2f ms p99 %10.1f MB/s\n", (QByteArray(what) + " webmod").constData(),
                ours.requestsPerSecond, ours.p99Ms, ours.megabytesPerSecond);
    std::printf("%-22s %12.0f req/s %9.2f ms p99 %10.1f MB/s\n", (QByteArray(what) + " lighttpd").constData(),
                reference.requestsPerSecond, reference.p99Ms, reference.megabytesPerSecond);
    std::printf("%-22s %12.2fx        %9.2fx      %10.2fx   (webmod / lighttpd)\n", "", ours.requestsPerSecond / reference.requestsPerSecond,
                ours.p99Ms / reference.p99Ms, ours.megabytesPerSecond / reference.megabytesPerSecond);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("webserver"));
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "wrk is not installed\n");
        return 1;
    }

    const QString root = home.path() + QStringLiteral("/www");
    QDir().mkpath(root);
    {
        QFile json(root + QStringLiteral("/small.json"));
        QFile big(root + QStringLiteral("/big.bin"));
        if (!json.open(QIODevice::WriteOnly) || !big.open(QIODevice::WriteOnly))
            return 1;
        json.write(kJson);
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (int i = 0; i < 10; ++i)
            big.write(block);
    }

    int freePort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        freePort = probe.serverPort();
    }
    auto *server = new BuildinServer(freePort); // lives as long as the process, as in the module
    BenchReceiver receiver(*server, root);
    server->bindCallback(QStringLiteral("/"), &receiver);
    server->start();
    while (receiver.port_ == 0)
        QThread::msleep(10);

    bench::LighttpdServer lighttpd;
    if (!lighttpd.start(root, home.path()))
        return 1;

    const QString ours = QStringLiteral("http://127.0.0.1:%1").arg(receiver.port_.load());
    const QString theirs = QStringLiteral("http://127.0.0.1:%1").arg(lighttpd.port());
    std::printf("wrk, 4 threads, 64 keep-alive connections, %d s per run\n", seconds);
    const Figures jsonOurs = runWrk(ours + QStringLiteral("/json"), seconds);
    const Figures jsonTheirs = runWrk(theirs + QStringLiteral("/small.json"), seconds);
    report("JSON reply", jsonOurs, jsonTheirs);
    const Figures fileOurs = runWrk(ours + QStringLiteral("/big.bin"), seconds);
    const Figures fileTheirs = runWrk(theirs + QStringLiteral("/big.bin"), seconds);
    report("10 MB file", fileOurs, fileTheirs);

    lighttpd.stop();
    server->stop();
    return jsonOurs.ok && jsonTheirs.ok && fileOurs.ok && fileTheirs.ok ? 0 : 1;
}
