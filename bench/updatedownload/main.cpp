// An update download of 100 MB from a local HTTP server: through VersionDownload on its own
// thread, as the updater runs it (the ".part" file opened, appended to and closed at each progress
// notice, then renamed), beside a bare QNetworkAccessManager download of the same file written as
// it arrives, in the same run. Prints the median throughput of each and the ratio.
//
// Usage: bench_updatedownload [folder on the disk to hold the files (default: the current folder)]

#include "FakeHttpServer.h"
#include "benchhome.h"
#include "common/workerthread.h"
#include "version/versiondownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

const qint64 kMb = 1024 * 1024;
const qint64 kSize = 100 * kMb;
const int kRuns = 3;

// Seconds for one download through the updater's worker; negative on failure.
double throughUpdater(const QUrl &url)
{
    WorkerThread worker(QStringLiteral("versionUpdate"));
    auto *download = new VersionDownload;
    std::atomic<int> outcome {0};
    QObject::connect(download, &VersionDownload::downloadFinished, download, [&outcome] { outcome = 1; });
    QObject::connect(download, &VersionDownload::downloadError, download, [&outcome](const QString &reason) {
        std::fprintf(stderr, "update download failed: %s\n", qPrintable(reason));
        outcome = -1;
    });
    worker.adopt(download);
    QElapsedTimer timer;
    timer.start();
    worker.post([download, url] {
        download->setUrl(url.toString());
        download->setIntegrity(false, QString(), false);
        download->startSlot();
    });
    bench::serveUntil([&outcome] { return outcome != 0; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    worker.stop();
    return outcome > 0 ? seconds : -1;
}

// Seconds for the same download on this thread, each piece written as it arrives.
double bare(const QUrl &url, const QString &path)
{
    QNetworkAccessManager manager;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        file.write(reply->readAll());
        done = true;
    });
    bench::serveUntil([&done] { return done; });
    file.close();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const bool ok = reply->error() == QNetworkReply::NoError && file.size() == kSize;
    reply->deleteLater();
    return ok ? seconds : -1;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    bench::BenchHome home(base, QStringLiteral("updatedownload"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    QCoreApplication app(argc, argv);
    bench::installQuietLog();

    QByteArray body(int(kSize), Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 % 251);
    FakeHttpServer server;
    server.setRoute("GET", QStringLiteral("/download/update.bin"), FakeHttpServer::Reply::withStatus(200, body));
    body.clear();
    if (!server.start()) {
        std::fprintf(stderr, "the HTTP server does not start\n");
        return 1;
    }
    const QUrl url = server.url(QStringLiteral("/download/update.bin"));
    const QString barePath = home.path() + QStringLiteral("/bare.bin");

    QVector<double> ours;
    QVector<double> reference;
    for (int run = 0; run < kRuns; ++run) {
        const double a = throughUpdater(url);
        const double b = bare(url, barePath);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a download failed\n");
            return 1;
        }
        if (QFileInfo(VersionDownload::downloadFolder() + QStringLiteral("/update.bin")).size() != kSize) {
            std::fprintf(stderr, "the update file is not complete\n");
            return 1;
        }
        ours << a;
        reference << b;
    }
    const double mbOurs = double(kSize) / kMb / median(ours);
    const double mbBare = double(kSize) / kMb / median(reference);
    std::printf("update download of %lld MB over HTTP on 127.0.0.1, median of %d runs\n", kSize / kMb, kRuns);
    std::printf("  VersionDownload (.part appended per progress notice): %8.1f MB/s\n", mbOurs);
    std::printf("  bare QNetworkAccessManager, written as it arrives:     %8.1f MB/s\n", mbBare);
    std::printf("  ratio (VersionDownload / bare):                        %8.2f\n", mbOurs / mbBare);
    return 0;
}
