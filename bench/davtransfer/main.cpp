// WebDAV transfers against a local Apache (Basic authentication): a PUT through QHttp, as the
// attachment upload sends it (a folder request first, then the PUT on the same thread and account),
// and a GET through Dav_Get into a file, beside `curl -T` and `curl -o` against the same server in
// the same run. For 10 MB and 100 MB: MB/s of each and the ratio to curl, the peak resident memory
// of each transfer (every transfer runs in a child process of its own, so the figure is its own),
// and the bytes the server counted in for the PUT. Also the attachment upload worker's task path
// (the MKCOL of each folder of the remote path, then the PUT, as UploadProject::doUpLoad runs it)
// beside curl making the same requests: a 10 MB and a 100 MB file, and a 1 KB attachment (five
// requests) as the median of 20 runs.
//
// A listing case as well: a folder of 10,000 files listed by DavPROPFIND in tree mode, start to result
// signal, beside `curl -X PROPFIND` (depth 1) of the same folder: ms of each, the ratio and the peak
// resident memory of ours, and the longest the main thread went without serving its events during
// our listing (a 1 ms timer's longest gap between ticks) beside curl's whole fetch.
//
// A folder-copy case: the download dialog (Gui_Info) copying a folder of 500 files of 4 KB, offscreen,
// from construction until it closes (one listing, then a client per file), beside one curl process
// fetching the same 500 files over one kept-alive connection: files/s of each and the ratio.
//
// Usage: bench_davtransfer [--listing] [folder on the disk to hold the files (default: the current folder)]
// (--listing: the listing case only)

#include "ApacheWebDav.h"
#include "benchhome.h"
#include "dav/dav_get.h"
#include "dav/davclient.h"
#include "dav/davpropfind.h"
#include "dav/gui_info.h"
#include "dav/networkdav.h"
#include "dav/uploadproject.h"
#include "settings/PhoneSettings.h"

#include <qhttp.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>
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

// Child: one DavPROPFIND of the folder in tree mode; the entries listed and the longest gap of the
// main thread's events (ms) go to stderr.
int childList(const QStringList &a)
{
    NetworkDav dav(a.at(0), a.at(1), a.at(2), a.at(3).toInt());
    bool done = false;
    QString failure;
    int entries = 0;
    const bench::Hold held = bench::holdUntil(
        [&] {
            auto *listing = new DavPROPFIND(&dav, a.at(4));
            QObject::connect(listing, &DavPROPFIND::MDavInfoXmlItem, [&](const QDomDocument &doc, const QString &) {
                entries = doc.documentElement().childNodes().count();
                done = true;
            });
            QObject::connect(listing, &DavPROPFIND::WarningMsg, [&](const QString &e) {
                failure = e;
                done = true;
            });
        },
        [&] { return done; });
    const double seconds = held.doneMs / 1000;
    std::fprintf(stderr, "listed %d entries, longest main-thread gap %.1f ms\n", entries, held.longestMs);
    return report(failure.isEmpty(), seconds, failure);
}

// Child: the download dialog copies the folder a.at(4) into a.at(5); the files copied go to stderr.
int childCopy(const QStringList &a)
{
    NetworkDav dav(a.at(0), a.at(1), a.at(2), a.at(3).toInt());
    QString failure;
    // An error box would wait for a click: its text is the failure.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            failure = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    boxes.start(50);
    QElapsedTimer clock;
    clock.start();
    QPointer<Gui_Info> dialog = new Gui_Info(&dav, a.at(4), a.at(5));
    bench::serveUntil([&] { return dialog.isNull() || !failure.isEmpty(); });
    const double seconds = clock.nsecsElapsed() / 1e9;
    int copied = 0;
    for (QDirIterator it(a.at(5), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++copied;
    std::fprintf(stderr, "copied %d files\n", copied);
    return report(failure.isEmpty() && copied == a.at(6).toInt(), seconds,
                  failure.isEmpty() ? QStringLiteral("copied %1 files").arg(copied) : failure);
}

// The default profile that the upload worker takes its endpoint and account from.
void useServer(const QStringList &a)
{
    ProfileConfig profile;
    profile.appServerBaseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(a.at(3));
    profile.imServer.userID = a.at(1);
    profile.imServer.userPWD = a.at(2);
    PhoneSettings::instance()->setDefaultProfileConfig(profile);
}

// Child: one task of the upload worker, on this thread: every folder of a.at(4), then the PUT of
// a.at(5) to a.at(6).
int childTask(const QStringList &a)
{
    useServer(a);
    UploadProject worker;
    SMS_STRUCT sms;
    sms.messageId = 1;
    QElapsedTimer clock;
    clock.start();
    const bool stored = worker.doUpLoad(sms, a.at(5), a.at(6), a.at(4));
    return report(stored, clock.nsecsElapsed() / 1e9, QStringLiteral("task failed"));
}

// Child: runs tasks of a 1 KB file, each into fresh folders "/webdav/w<i>/a/b" (four folder
// requests and the PUT); the median seconds of one.
int childSmall(const QStringList &a)
{
    useServer(a);
    UploadProject worker;
    bool ok = true;
    int i = 0;
    const double ms = bench::medianMs(a.at(6).toInt(), [&] {
        SMS_STRUCT sms;
        sms.messageId = ++i;
        const QString folder = QStringLiteral("/webdav/w%1/a/b").arg(i);
        ok = worker.doUpLoad(sms, a.at(5), folder + QStringLiteral("/small.bin"), folder) && ok;
    });
    return report(ok, ms / 1000, QStringLiteral("a small task failed"));
}

struct Figures
{
    double seconds = -1;
    long rssKb = 0;
};

// The child's stderr, for the figures it gives there.
QByteArray g_childErrors;

Figures runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    g_childErrors = child.readAllStandardError();
    if (child.exitCode() != 0 || fields.size() != 2) {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(arguments.value(1)), g_childErrors.constData());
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

// curl with several transfers (--next): the sum of their times.
Figures runCurlTotal(const QStringList &arguments)
{
    QStringList withTimes;
    // Every transfer gets the options that report and fail.
    withTimes << QStringLiteral("-sS") << QStringLiteral("-f") << QStringLiteral("-w") << QStringLiteral("%{time_total}\n");
    for (const QString &argument : arguments) {
        withTimes << argument;
        if (argument == QLatin1String("--next"))
            withTimes << QStringLiteral("-sS") << QStringLiteral("-f") << QStringLiteral("-w")
                      << QStringLiteral("%{time_total}\n");
    }
    QProcess curl;
    curl.start(QStringLiteral(FD_CURL_BIN), withTimes);
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return {};
    }
    double total = 0;
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n'))
        total += line.trimmed().toDouble();
    return {total, 0};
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
        && (qstrcmp(argv[1], "--put") == 0 || qstrcmp(argv[1], "--get") == 0 || qstrcmp(argv[1], "--list") == 0
            || qstrcmp(argv[1], "--task") == 0 || qstrcmp(argv[1], "--small") == 0
            || qstrcmp(argv[1], "--copy") == 0);
    const bool listingOnly = !child && argc > 1 && qstrcmp(argv[1], "--listing") == 0;
    const int folderArg = listingOnly ? 2 : 1;
    const QString base = child ? QString::fromLocal8Bit(argv[2])
                               : (argc > folderArg ? QString::fromLocal8Bit(argv[folderArg]) : QDir::currentPath());
    bench::BenchHome home(base, QStringLiteral("bench_davtransfer"));
    if (!home.isValid())
        return 1;
    bench::installQuietLog();
    QApplication app(argc, argv);
    if (child) {
        const QStringList rest = app.arguments().mid(3);
        if (qstrcmp(argv[1], "--list") == 0)
            return childList(rest);
        if (qstrcmp(argv[1], "--task") == 0)
            return childTask(rest);
        if (qstrcmp(argv[1], "--small") == 0)
            return childSmall(rest);
        if (qstrcmp(argv[1], "--copy") == 0)
            return childCopy(rest);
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
    if (!listingOnly) {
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
            const Figures put
                = runChild(QStringList {QStringLiteral("--put"), base} + endpoint + QStringList {folder, source, ours});
            server.waitForAccessEntries(logBefore + 2);
            qint64 putIn = 0;
            const auto log = server.accessLog();
            for (int i = logBefore; i < log.size(); ++i)
                putIn += log.at(i).method == QLatin1String("PUT") ? log.at(i).bytesIn : 0;
            const Figures curlPut = runCurl({QStringLiteral("-u"), userArg, QStringLiteral("-T"), source,
                                             http + folder + QStringLiteral("curl.bin"), QStringLiteral("-o"),
                                             QStringLiteral("/dev/null")});

            const QString target = home.path() + QStringLiteral("/got-%1.bin").arg(mb);
            const Figures get
                = runChild(QStringList {QStringLiteral("--get"), base} + endpoint + QStringList {ours, target});
            const Figures curlGet = runCurl(
                {QStringLiteral("-u"), userArg, QStringLiteral("-o"), target + QStringLiteral(".curl"), http + ours});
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

            // The worker's task path: four folders (the first is the DAV root, 405), then the PUT.
            const QString taskFolder = QStringLiteral("/webdav/task%1/smsfile/555").arg(mb);
            const int taskLogBefore = server.accessLog().size();
            const Figures task = runChild(QStringList {QStringLiteral("--task"), base} + endpoint
                                          + QStringList {taskFolder, source, taskFolder + QStringLiteral("/ours.bin")});
            server.waitForAccessEntries(taskLogBefore + 5);
            qint64 taskIn = 0;
            const auto taskLog = server.accessLog();
            for (int i = taskLogBefore; i < taskLog.size(); ++i)
                taskIn += taskLog.at(i).method == QLatin1String("PUT") ? taskLog.at(i).bytesIn : 0;
            const QString curlFolder = QStringLiteral("/webdav/curltask%1/smsfile/555").arg(mb);
            QStringList curlTask;
            QString prefix;
            for (const QString &part : curlFolder.mid(1).split(QLatin1Char('/'))) {
                prefix += QLatin1Char('/') + part;
                curlTask << QStringLiteral("-u") << userArg << QStringLiteral("-X") << QStringLiteral("MKCOL")
                         << QStringLiteral("-o") << QStringLiteral("/dev/null") << http + prefix
                         << QStringLiteral("--next");
            }
            curlTask << QStringLiteral("-u") << userArg << QStringLiteral("-T") << source << QStringLiteral("-o")
                     << QStringLiteral("/dev/null") << http + curlFolder + QStringLiteral("/curl.bin");
            const Figures curlTaskFigures = runCurlTotal(curlTask);
            std::printf("%3lld MB %-8s %12.1f %12.1f %8.2f %11ld KB  (PUT bytes in: %lld)\n", mb, "task",
                        mbPerSecond(size, task.seconds), mbPerSecond(size, curlTaskFigures.seconds),
                        curlTaskFigures.seconds > 0 && task.seconds > 0 ? curlTaskFigures.seconds / task.seconds : 0.0,
                        task.rssKb, taskIn);
            QFile::remove(source);
            QFile::remove(target);
            QFile::remove(target + QStringLiteral(".curl"));
        }
        // A 1 KB attachment: four folder requests and the PUT, each run into fresh folders.
        const QString small = home.path() + QStringLiteral("/small.bin");
        if (!writeSource(small, 1024))
            return 1;
        const int runs = 20;
        const Figures ours = runChild(QStringList {QStringLiteral("--small"), base} + endpoint
                                      + QStringList {QString(), small, QString::number(runs)});
        std::vector<double> curlMs;
        for (int i = 1; i <= runs; ++i) {
            const QString folder = QStringLiteral("/webdav/c%1/a/b").arg(i);
            QStringList args;
            for (const QString &f : {QStringLiteral("/webdav"), QStringLiteral("/webdav/c%1").arg(i),
                                     QStringLiteral("/webdav/c%1/a").arg(i), folder})
                args << QStringLiteral("-u") << userArg << QStringLiteral("-X") << QStringLiteral("MKCOL")
                     << QStringLiteral("-o") << QStringLiteral("/dev/null") << http + f << QStringLiteral("--next");
            args << QStringLiteral("-u") << userArg << QStringLiteral("-T") << small << QStringLiteral("-o")
                 << QStringLiteral("/dev/null") << http + folder + QStringLiteral("/small.bin");
            curlMs.push_back(runCurlTotal(args).seconds * 1000);
        }
        std::sort(curlMs.begin(), curlMs.end());
        std::printf("1 KB attachment (4 MKCOL + PUT), median of %d: ours %.2f ms, curl %.2f ms, ratio %.2f, ours peak "
                    "RSS %ld KB\n",
                    runs, ours.seconds * 1000, curlMs[curlMs.size() / 2],
                    ours.seconds > 0 ? curlMs[curlMs.size() / 2] / (ours.seconds * 1000) : 0.0, ours.rssKb);
        std::printf("ratio: ours / curl throughput (above 1: ours faster)\n");
    }

    const int files = 10000;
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
    const QByteArray listed = g_childErrors;
    const int gapAt = listed.indexOf("gap ");
    const double gapMs = gapAt >= 0 ? listed.mid(gapAt + 4).split(' ').value(0).toDouble() : -1;
    std::printf("listing of %d files (tree mode): ours %.1f ms, curl PROPFIND %.1f ms, ratio %.2f (curl / ours), "
                "ours peak RSS %ld KB\n",
                files, listing.seconds * 1000, curlListing.seconds * 1000,
                listing.seconds > 0 && curlListing.seconds > 0 ? curlListing.seconds / listing.seconds : 0.0,
                listing.rssKb);
    std::printf("listing of %d files: longest main-thread gap %.1f ms (target 100), curl's whole fetch %.1f ms, "
                "ratio %.2f (gap / curl)\n",
                files, gapMs, curlListing.seconds * 1000,
                curlListing.seconds > 0 ? gapMs / (curlListing.seconds * 1000) : 0.0);

    if (listingOnly)
        return 0;

    // Folder copy: 500 files of 4 KB.
    const int copyFiles = 500;
    QStringList curlConfig;
    const QString curlTarget = home.path() + QStringLiteral("/copy-curl");
    for (int i = 0; i < copyFiles; ++i) {
        const QString name = QStringLiteral("copy/file-%1.bin").arg(i);
        if (!server.putFile(name, QByteArray(4096, char('a' + i % 26)))) {
            std::fprintf(stderr, "cannot write the copied folder\n");
            return 1;
        }
        curlConfig << QStringLiteral("url = \"%1/webdav/%2\"").arg(http, name)
                   << QStringLiteral("output = \"%1/%2\"").arg(curlTarget, name);
    }
    const QString configFile = home.path() + QStringLiteral("/copy-curl.conf");
    {
        QFile config(configFile);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        config.write(curlConfig.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    const QString copyTarget = home.path() + QStringLiteral("/copy-ours");
    QDir().mkpath(copyTarget);
    const Figures copy = runChild(QStringList{QStringLiteral("--copy"), base} + endpoint
                                  + QStringList{QStringLiteral("/copy/"), copyTarget, QString::number(copyFiles)});
    // curl's figure is the whole process, start included, as ours includes the folder's listing.
    QElapsedTimer curlClock;
    curlClock.start();
    QProcess curl;
    curl.start(QStringLiteral(FD_CURL_BIN), {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-u"), userArg,
                                             QStringLiteral("--create-dirs"), QStringLiteral("-K"), configFile});
    curl.waitForFinished(-1);
    const double curlSeconds = curl.exitCode() == 0 ? curlClock.nsecsElapsed() / 1e9 : -1;
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    const double oursRate = copy.seconds > 0 ? copyFiles / copy.seconds : 0;
    const double curlRate = curlSeconds > 0 ? copyFiles / curlSeconds : 0;
    std::printf("folder copy of %d files of 4 KB: ours (Gui_Info) %.1f files/s (%.0f ms), curl (one process, "
                "keep-alive) %.1f files/s (%.0f ms), ratio %.2f (ours / curl), ours peak RSS %ld KB\n",
                copyFiles, oursRate, copy.seconds * 1000, curlRate, curlSeconds * 1000,
                curlRate > 0 ? oursRate / curlRate : 0.0, copy.rssKb);
    QDir(copyTarget).removeRecursively();
    QDir(curlTarget).removeRecursively();
    QFile::remove(configFile);
    return 0;
}
