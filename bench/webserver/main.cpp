// The local web server under wrk (64 keep-alive connections): a receiver's small JSON reply and a
// 10 MB file, each beside lighttpd serving the same bytes on loopback in the same run.
//
//   bench_webserver [seconds per run, default 10]

#include "benchhome.h"
#include "buildinserver.h"
#include "lighttpdserver.h"
#include "wrkrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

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
    const bool json = bench::compareUnderWrk("JSON reply", "webmod", ours + QStringLiteral("/json"), "lighttpd",
                                             theirs + QStringLiteral("/small.json"), seconds);
    const bool file = bench::compareUnderWrk("10 MB file", "webmod", ours + QStringLiteral("/big.bin"), "lighttpd",
                                             theirs + QStringLiteral("/big.bin"), seconds);

    lighttpd.stop();
    server->stop();
    return json && file ? 0 : 1;
}
