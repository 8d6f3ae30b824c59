// The local web server under wrk (64 keep-alive connections): a receiver's small JSON reply, the
// same bytes as a fixed reply of the server thread and a 10 MB file, each beside lighttpd serving
// the same bytes on loopback in the same run. Then the real module's routes in the running program:
// "/call_state_info" (its kept reply, on the server thread), the program's 18.7 KB file script and a 1 MiB file
// under "/html", each beside lighttpd serving the bytes the program answered. Then the
// server under a flood: 1,000 idle connections and 3 WebSocket clients that never read, held open
// by a child process, while a well-behaved client asks; its p99 latency and the program's memory
// beside the same figures of the idle server, measured just before.
//
//   bench_webserver [seconds per run, default 10] [parts: any of json fixed file routes flood, default all]

#include "benchhome.h"
#include "buildinserver.h"
#include "lighttpdserver.h"
#include "webprogram.h"
#include "wrkrun.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
    void webSoketConnected(work_request &req) override
    {
        std::lock_guard<std::mutex> lock(wsLock_);
        webSockets_.push_back(static_cast<unsigned long>(req.connId));
    }
    void webSoketMessageRecieved(work_request &) override {}
    void webSoketClosed(work_request &) override {}
    void serverStatus(int port, bool) override { port_ = port; }

    std::atomic<int> port_{0};
    std::mutex wsLock_;
    std::vector<unsigned long> webSockets_;

private:
    BuildinServer &server_;
    QString root_;
};

// The child that holds the flood: it learns the port from `control`, opens the connections,
// reports on `ready` and holds them until `control` closes (or 10 minutes pass).
[[noreturn]] void holdFlood(int control, int ready)
{
    alarm(600);
    int port = 0;
    if (read(control, &port, sizeof port) != sizeof port)
        _exit(1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto open = [&](int receiveBuffer) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(1);
        return fd;
    };
    std::vector<int> held;
    for (int i = 0; i < 1000; ++i)
        held.push_back(open(0));
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                                + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    for (int i = 0; i < 3; ++i) {
        const int fd = open(4096);
        if (write(fd, upgrade.data(), upgrade.size()) != ssize_t(upgrade.size()))
            _exit(1);
        held.push_back(fd);
    }
    const char byte = 'R';
    if (write(ready, &byte, 1) != 1)
        _exit(1);
    char ignored;
    while (read(control, &ignored, 1) > 0) {
    }
    _exit(0);
}

struct Figures
{
    double p99Us = 0;
    double medianUs = 0;
    double residentMb = 0;
};

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// A well-behaved client: `requests` small requests one after the other on one kept-alive
// connection; between them `between` runs (it may push frames).
Figures measure(int port, int requests, const std::function<void(int)> &between)
{
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    boost::beast::flat_buffer buffer;
    http::request<http::empty_body> request(http::verb::get, "/json", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    std::vector<double> us;
    for (int i = 0; i < requests; ++i) {
        between(i);
        const auto start = std::chrono::steady_clock::now();
        http::write(socket, request);
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    Figures figures;
    figures.p99Us = us[us.size() * 99 / 100];
    figures.medianUs = us[us.size() / 2];
    figures.residentMb = residentMb();
    return figures;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The processor time pid has used, in clock ticks; -1 when it cannot be read.
long long processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold blanks, from the state on.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Waits until pid has used less than a twentieth of one processor over half a second (at most 30 s).
bool waitUntilSettled(qint64 pid)
{
    const long long perSecond = sysconf(_SC_CLK_TCK);
    long long last = processorTicks(pid);
    for (int round = 0; round < 60 && last >= 0; ++round) {
        QThread::msleep(500);
        const long long now = processorTicks(pid);
        if (now >= 0 && (now - last) * 40 < perSecond)
            return true;
        last = now;
    }
    return false;
}

// The routes of the program's own module, beside lighttpd serving the same bytes.
bool compareRoutes(const QString &home, int seconds)
{
    QFile scriptSource(QStringLiteral(FD_ROUTE_SCRIPT));
    if (!scriptSource.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s cannot be read\n", FD_ROUTE_SCRIPT);
        return false;
    }
    const QByteArray script = scriptSource.readAll();
    QByteArray block(1024 * 1024, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 7));
    // The program's data location under the home's data folder (see BenchHome).
    const QString html = home + QStringLiteral("/data/Fonedesk2/html");
    const QString reference = home + QStringLiteral("/routes");
    if (!QDir().mkpath(html) || !QDir().mkpath(reference) || !writeFile(html + QStringLiteral("/file.js"), script)
        || !writeFile(html + QStringLiteral("/block.bin"), block)) {
        std::fprintf(stderr, "the routes' files cannot be written\n");
        return false;
    }

    QProcess program;
    const int port = bench::startWebProgram(program, QStringLiteral(FD_PROGRAM));
    bool ok = port != 0;
    if (!ok)
        std::fprintf(stderr, "the program reported no web server port\n");
    // The program goes on starting after its server reports its port (the window, the modules): the
    // routes are measured in the running program, once it takes almost no processor time.
    if (ok && !waitUntilSettled(program.processId()))
        std::fprintf(stderr, "the program did not settle within 30 s; measured anyway\n");
    const QByteArray state = ok ? bench::fetchBody(port, "/call_state_info") : QByteArray();
    if (ok
        && (state.isEmpty() || bench::fetchBody(port, "/html/file.js") != script
            || bench::fetchBody(port, "/html/block.bin") != block)) {
        std::fprintf(stderr, "the program did not answer the routes with the files' bytes\n");
        ok = false;
    }
    ok = ok && writeFile(reference + QStringLiteral("/state.json"), state)
        && writeFile(reference + QStringLiteral("/file.js"), script)
        && writeFile(reference + QStringLiteral("/block.bin"), block);
    bench::LighttpdServer lighttpd;
    ok = ok && lighttpd.start(reference, home);
    if (ok) {
        const QString ours = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QString theirs = QStringLiteral("http://127.0.0.1:%1").arg(lighttpd.port());
        std::printf("the program's routes (bar: at least 0.70x the rate, p99 at most 1.50x)\n");
        const struct
        {
            const char *what;
            const char *ours;
            const char *theirs;
        } routes[] = {
            {"/call_state_info", "/call_state_info", "/state.json"},
            {"/html, 18.7 KB script", "/html/file.js", "/file.js"},
            {"/html, 1 MiB file", "/html/block.bin", "/block.bin"},
        };
        for (const auto &route : routes)
            ok = bench::compareUnderWrk(route.what, "program", ours + QLatin1String(route.ours), "lighttpd",
                                        theirs + QLatin1String(route.theirs), seconds)
                && ok;
        lighttpd.stop();
    }
    if (program.state() == QProcess::NotRunning || program.waitForFinished(100)) {
        std::fprintf(stderr, "the program ended before the runs did (%s, exit code %d)\n",
                     program.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", program.exitCode());
        return false;
    }
    // The program ignores SIGTERM once its web server runs.
    program.kill();
    program.waitForFinished(10000);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // The flood's child is made before any thread is.
    int control[2];
    int ready[2];
    if (pipe(control) != 0 || pipe(ready) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(control[1]);
        close(ready[0]);
        holdFlood(control[0], ready[1]);
    }
    close(control[0]);
    close(ready[1]);
    // The descriptors of a desktop session.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1024);
    setrlimit(RLIMIT_NOFILE, &files);

    bench::BenchHome home(QDir::tempPath(), QStringLiteral("webserver"));
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    QByteArrayList parts;
    for (int i = 2; i < argc; ++i)
        parts.append(argv[i]);
    auto wanted = [&parts](const char *part) { return parts.isEmpty() || parts.contains(part); };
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
    server->bindFixedReply("/fixed.json", kJson);
    server->start();
    while (receiver.port_ == 0)
        QThread::msleep(10);

    bench::LighttpdServer lighttpd;
    if (!lighttpd.start(root, home.path()))
        return 1;

    const QString ours = QStringLiteral("http://127.0.0.1:%1").arg(receiver.port_.load());
    const QString theirs = QStringLiteral("http://127.0.0.1:%1").arg(lighttpd.port());
    std::printf("wrk, 4 threads, 64 keep-alive connections, %d s per run\n", seconds);
    const bool json = !wanted("json")
        || bench::compareUnderWrk("JSON reply", "webmod", ours + QStringLiteral("/json"), "lighttpd",
                                  theirs + QStringLiteral("/small.json"), seconds);
    const bool fixed = !wanted("fixed")
        || bench::compareUnderWrk("fixed JSON reply", "webmod", ours + QStringLiteral("/fixed.json"), "lighttpd",
                                  theirs + QStringLiteral("/small.json"), seconds);
    const bool file = !wanted("file")
        || bench::compareUnderWrk("10 MB file", "webmod", ours + QStringLiteral("/big.bin"), "lighttpd",
                                  theirs + QStringLiteral("/big.bin"), seconds);

    lighttpd.stop();
    const bool routes = !wanted("routes") || compareRoutes(home.path(), seconds);
    if (!wanted("flood")) {
        close(control[1]);
        waitpid(child, nullptr, 0);
        server->stop();
        return json && fixed && file && routes ? 0 : 1;
    }

    // The flood, beside the idle server.
    const int port = receiver.port_.load();
    const int requests = 5000;
    measure(port, 500, [](int) {});
    const Figures idle = measure(port, requests, [](int) {});
    if (write(control[1], &port, sizeof port) != sizeof port)
        return 1;
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) {
        std::fprintf(stderr, "the flood's connections could not be opened\n");
        return 1;
    }
    while (true) {
        std::lock_guard<std::mutex> lock(receiver.wsLock_);
        if (receiver.webSockets_.size() >= 3)
            break;
        QThread::msleep(10);
    }
    // Events for the WebSocket clients that never read: 64 kB every tenth request.
    const QByteArray event = "{\"command\":\"event\",\"data\":\"" + QByteArray(64 * 1024, 'e') + "\"}";
    auto push = [&](int i) {
        if (i % 10 != 0)
            return;
        std::lock_guard<std::mutex> lock(receiver.wsLock_);
        for (unsigned long id : receiver.webSockets_) {
            QByteArray frame = event;
            server->replyWebSocketJsondata(id, frame, false);
        }
    };
    const Figures flooded = measure(port, requests, push);
    close(control[1]);
    int status = 0;
    waitpid(child, &status, 0);

    const double latencyRatio = flooded.p99Us / idle.p99Us;
    const double memoryGrowth = flooded.residentMb - idle.residentMb;
    std::printf("\nflood: 1000 idle connections and 3 WebSocket clients that never read (descriptors: %d)\n",
                int(files.rlim_cur));
    std::printf("  %-34s p99 %8.1f us  median %8.1f us  resident %7.1f MB\n", "idle server (reference)", idle.p99Us,
                idle.medianUs, idle.residentMb);
    std::printf("  %-34s p99 %8.1f us  median %8.1f us  resident %7.1f MB\n", "flooded server", flooded.p99Us,
                flooded.medianUs, flooded.residentMb);
    std::printf("  p99 ratio %.2f (at most 2.00), memory %+.1f MB (at most +50)\n", latencyRatio, memoryGrowth);
    const bool flood = latencyRatio <= 2.0 && memoryGrowth <= 50.0;
    server->stop();
    return json && fixed && file && routes && flood ? 0 : 1;
}
