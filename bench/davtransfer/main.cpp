// WebDAV transfers against a local Apache (Basic authentication): a PUT through QHttp, as the
// attachment upload sends it (a folder request first, then the PUT on the same thread and account),
// and a GET through Dav_Get into a file, beside `curl -T` and `curl -o` against the same server in
// the same run. For 10 MB and 100 MB: MB/s of each and the ratio to curl, the peak resident memory
// of each transfer (every transfer runs in a child process of its own, so the figure is its own),
// and the bytes the server counted in for the PUT.
//
// A listing case as well: a folder of 5,000 files listed by DavPROPFIND in tree mode, start to result
// signal, beside `curl -X PROPFIND` (depth 1) of the same folder: ms of each, the ratio and the peak
// resident memory of ours.
//
// Usage: bench_davtransfer [folder on the disk to hold the files (default: the current folder)]

#include "ApacheWebDav.h"
#include "benchhome.h"
#include "dav/dav_get.h"
#include "dav/davclient.h"
#include "dav/davpropfind.h"
#include "dav/networkdav.h"

#include <qhttp.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

namespace {

const qint64 kMb = 1024 * 1024;

long peakRssKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child's whole output: "<seconds> <peak RSS in KB>", or a failure text on stderr.
int report(bool ok, double seconds, const QString &failure)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%.6f %ld\n", seconds, peakRssKb());
    return 0;
}

// Child: MKCOL of the folder, then the PUT of the file, both through QHttp on this thread.
int childPut(const QStringList &a)
{
    const NetworkDav dav(a.at(0), a.at(1), a.at(2), a.at(3).toInt());
    const QString folder = a.at(4);
    QFile file(a.at(5));
    const QString remote = a.at(6);
    QHttp http;
    DavClient::setUp(http, dav);
    bool done = false, error = false;
    int waitingFor = http.request(DavClient::header(QStringLiteral("MKCOL"), folder, dav));
    QObject::connect(&http, &QHttp::requestFinished, [&](int id, bool failed) {
        if (id == waitingFor) {
            done = true;
            error = failed;
        }
    });
    bench::serveUntil([&] { return done; });
    if (error)
        return report(false, 0, http.errorString());
    done = false;
    QElapsedTimer clock;
    clock.start();
    waitingFor = http.request(DavClient::header(QStringLiteral("PUT"), remote, dav), &file);
    bench::serveUntil([&] { return done; });
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int status = http.lastResponse().statusCode();
    return report(!error && status / 100 == 2, seconds,
                  QStringLiteral("PUT: status %1 %2").arg(status).arg(http.errorString()));
}

// Child: one Dav_Get of the remote file into the target.
int childGet(const QStringList &a)
{
    NetworkDav dav(a.at(0), a.at(1), a.at(2), a.at(3).toInt());
    bool done = false;
    QString failure;
    QElapsedTimer clock;
    clock.start();
    auto *get = new Dav_Get(&dav, a.at(4), a.at(5));
    QObject::connect(get, &Dav_Get::LoadGetFileReady, [&] { done = true; });
    QObject::connect(get, &Dav_Get::WarningMsg, [&](const QString &e) {
        failure = e;
        done = true;
    });
    bench::serveUntil([&] { return done; });
    const double seconds = clock.nsecsElapsed() / 1e9;
    return report(failure.isEmpty(), seconds, failure);
}

// Child: one DavPROPFIND of the folder in tree mode; the entries listed go to stderr.
int childList(const QStringList &a)
{
    NetworkDav dav(a.at(0), a.at(1), a.at(2), a.at(3).toInt());
    bool done = false;
    QString failure;
    int entries = 0;
    QElapsedTimer clock;
    clock.start();
    auto *listing = new DavPROPFIND(&dav, a.at(4));
    QObject::connect(listing, &DavPROPFIND::MDavInfoXmlItem, [&](const QDomDocument &doc, const QString &) {
        entries = doc.documentElement().childNodes().count();
        done = true;
    });
    QObject::connect(listing, &DavPROPFIND::WarningMsg, [&](const QString &e) {
        failure = e;
        done = true;
    });
    bench::serveUntil([&] { return done; });
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::fprintf(stderr, "listed %d entries\n", entries);
    return report(failure.isEmpty(), seconds, failure);
}

struct Figures
{
    double seconds = -1;
    long rssKb = 0;
};

Figures runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 2) {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(arguments.value(1)),
                     child.readAllStandardError().constData());
        return {};
    }
    return {fields.at(0).toDouble(), fields.at(1).toLong()};
}

Figures runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral(FD_CURL_BIN), QStringList{QStringLiteral("-sS"), QStringLiteral("-f"),
                                                        QStringLiteral("-w"), QStringLiteral("%{time_total}")}
                                                + arguments);
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return {};
    }
    return {curl.readAllStandardOutput().trimmed().toDouble(), 0};
}

bool writeSource(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(int(kMb), Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + i / 7) & 0xff);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

double mbPerSecond(qint64 bytes, double seconds)
{
    return seconds > 0 ? bytes / double(kMb) / seconds : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool child = argc > 2
                       && (qstrcmp(argv[1], "--put") == 0 || qstrcmp(argv[1], "--get") == 0
                           || qstrcmp(argv[1], "--list") == 0);
    const QString base = child ? QString::fromLocal8Bit(argv[2])
                               : (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    bench::BenchHome home(base, QStringLiteral("bench_davtransfer"));
    if (!home.isValid())
        return 1;
    bench::installQuietLog();
    QApplication app(argc, argv);
    if (child) {
        const QStringList rest = app.arguments().mid(3);
        if (qstrcmp(argv[1], "--list") == 0)
            return childList(rest);
        return qstrcmp(argv[1], "--put") == 0 ? childPut(rest) : childGet(rest);
    }

    ApacheWebDav server;
    if (!server.start())
        return 1;
    const QString userArg = server.user() + QLatin1Char(':') + server.password();
    const QStringList endpoint = {server.url(), server.user(), server.password(), QString::number(server.port())};
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    std::printf("WebDAV transfer against Apache %s (Basic), reference curl, same server, same run\n",
                qPrintable(server.url()));
    std::printf("%-6s %-8s %12s %12s %8s %14s\n", "size", "transfer", "ours MB/s", "curl MB/s", "ratio",
                "ours peak RSS");
    for (const qint64 mb : {10, 100}) {
        const qint64 size = mb * kMb;
        const QString source = home.path() + QStringLiteral("/source-%1.bin").arg(mb);
        if (!writeSource(source, size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        const QString folder = QStringLiteral("/webdav/bench%1/").arg(mb);
        const QString ours = folder + QStringLiteral("ours.bin");
        const int logBefore = server.accessLog().size();
        const Figures put = runChild(QStringList{QStringLiteral("--put"), base} + endpoint
                                     + QStringList{folder, source, ours});
        server.waitForAccessEntries(logBefore + 2);
        qint64 putIn = 0;
        const auto log = server.accessLog();
        for (int i = logBefore; i < log.size(); ++i)
            putIn += log.at(i).method == QLatin1String("PUT") ? log.at(i).bytesIn : 0;
        const Figures curlPut = runCurl({QStringLiteral("-u"), userArg, QStringLiteral("-T"), source,
                                         http + folder + QStringLiteral("curl.bin"), QStringLiteral("-o"),
                                         QStringLiteral("/dev/null")});

        const QString target = home.path() + QStringLiteral("/got-%1.bin").arg(mb);
        const Figures get = runChild(QStringList{QStringLiteral("--get"), base} + endpoint + QStringList{ours, target});
        const Figures curlGet = runCurl({QStringLiteral("-u"), userArg, QStringLiteral("-o"),
                                         target + QStringLiteral(".curl"), http + ours});
        const bool same = QFileInfo(target).size() == size;

        std::printf("%3lld MB %-8s %12.1f %12.1f %8.2f %11ld KB\n", mb, "PUT", mbPerSecond(size, put.seconds),
                    mbPerSecond(size, curlPut.seconds),
                    curlPut.seconds > 0 && put.seconds > 0 ? curlPut.seconds / put.seconds : 0.0, put.rssKb);
        std::printf("%3lld MB %-8s %12.1f %12.1f %8.2f %11ld KB%s\n", mb, "GET", mbPerSecond(size, get.seconds),
                    mbPerSecond(size, curlGet.seconds),
                    curlGet.seconds > 0 && get.seconds > 0 ? curlGet.seconds / get.seconds : 0.0, get.rssKb,
                    same ? "" : "  (size differs!)");
        std::printf("%3lld MB PUT bytes in at the server: %lld (%.3f x the file)\n", mb, putIn,
                    double(putIn) / double(size));
        QFile::remove(source);
        QFile::remove(target);
        QFile::remove(target + QStringLiteral(".curl"));
    }
    std::printf("ratio: ours / curl throughput (above 1: ours faster)\n");

    const int files = 5000;
    for (int i = 0; i < files; ++i) {
        if (!server.putFile(QStringLiteral("list/file-%1.txt").arg(i), QByteArray::number(i))) {
            std::fprintf(stderr, "cannot write the listed folder\n");
            return 1;
        }
    }
    const Figures listing = runChild(QStringList{QStringLiteral("--list"), base} + endpoint
                                     + QStringList{QStringLiteral("/list/")});
    const Figures curlListing = runCurl({QStringLiteral("-u"), userArg, QStringLiteral("-X"), QStringLiteral("PROPFIND"),
                                         QStringLiteral("-H"), QStringLiteral("Depth: 1"), QStringLiteral("-o"),
                                         QStringLiteral("/dev/null"), http + QStringLiteral("/webdav/list/")});
    std::printf("listing of %d files (tree mode): ours %.1f ms, curl PROPFIND %.1f ms, ratio %.2f (curl / ours), "
                "ours peak RSS %ld KB\n",
                files, listing.seconds * 1000, curlListing.seconds * 1000,
                listing.seconds > 0 && curlListing.seconds > 0 ? curlListing.seconds / listing.seconds : 0.0,
                listing.rssKb);
    return 0;
}
