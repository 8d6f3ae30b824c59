// The local web server's forwarding and file replies, end to end: a real HTTPS server as the
// target, real files (and links) on disk, answers read by a Beast client.

#include "WebServerTestSupport.h"

#include "FakeHttpServer.h"
#include "LargestAllocation.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "softphonemanager/softphonemanager.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

namespace {

// A target that answers one request with answer, byte for byte, and closes: for answers no proper
// server sends.
class OneAnswerTarget
{
public:
    explicit OneAnswerTarget(std::string answer)
        : m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        m_port = m_acceptor.local_endpoint().port();
        m_thread = std::thread([this, answer] {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket socket(m_io);
            m_acceptor.accept(socket, ec);
            if (ec)
                return;
            std::string received;
            char buffer[4096];
            while (received.find("\r\n\r\n") == std::string::npos) {
                const size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
                if (ec)
                    return;
                received.append(buffer, n);
            }
            boost::asio::write(socket, boost::asio::buffer(answer), ec);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        });
    }
    ~OneAnswerTarget()
    {
        boost::system::error_code ec;
        m_acceptor.close(ec);
        m_thread.join();
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port) + "/"; }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    unsigned short m_port = 0;
    std::thread m_thread;
};

// Everything the server sends for request until it closes.
QByteArray rawAnswer(int port, const QByteArray &request)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec)
        return QByteArray();
    timeval timeout {20, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    boost::asio::write(socket, boost::asio::buffer(request.constData(), size_t(request.size())), ec);
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
        if (ec)
            break;
        received.append(buffer, int(n));
    }
    return received;
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &headers = QByteArray(),
                   const QByteArray &body = QByteArray())
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers;
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A file of size bytes, all zero, that takes no room on disk.
void writeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// The bytes the server still sends until the stream ends; ec says how it ended.
qint64 readToEnd(RawClient &client, boost::system::error_code &ec)
{
    qint64 received = 0;
    char buffer[64 * 1024];
    for (;;) {
        const size_t n = client.socket().read_some(boost::asio::buffer(buffer), ec);
        if (ec)
            return received;
        received += qint64(n);
    }
}

// The server goes on answering: a small file on a fresh connection.
bool stillServes(int port)
{
    RawClient::Response response;
    return RawClient::exchange(port, request("GET", "/files/a.txt"), &response)
        && bodyOf(response) == QByteArray("0123456789");
}

using SignalAction = struct sigaction;

} // namespace

class TestServerReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void forwarded_data();
    void forwarded();
    void forwardingFailures();
    void relayedAnswersKeepTheirOwnOrigin();
    void upstreamCloseClosesClient();
    void keptAliveAfterForwarding();
    void forwardedFraming();
    void clientLeavingClosesUpstream();
    void fileAnswers();
    void containment_data();
    void containment();
    void swappedBetweenRequests();
    void settledSmallFileFollowed();
    void largeFileFlatMemory();
    void largeFileBytes_data();
    void largeFileBytes();
    void fileShrunkWhileSent();
    void nonReadingClientCutOff_data();
    void nonReadingClientCutOff();
    void nonReadingClientsLeaveRoom();
    void clientClosingMidFileRaisesNoSignal();
    void silentVoiceServerTimedOut();

private:
    void setTarget(const QByteArray &target)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_target = target;
    }
    bool restart();

    BuildinServer *m_server = nullptr;
    RecordingReceiver *m_receiver = nullptr;
    int m_port = 0;
    FakeHttpServer m_upstream{FakeHttpServer::Scheme::Https};
    QTemporaryDir m_root;
    QTemporaryDir m_outside;
    std::mutex m_lock;
    QByteArray m_target;
};

bool TestServerReplies::restart()
{
    const int before = m_receiver->statuses().size();
    m_server->start();
    if (!QTest::qWaitFor([&] { return m_receiver->statuses().size() == before + 1; }, 10000))
        return false;
    m_port = m_receiver->statuses().last();
    return true;
}

void TestServerReplies::initTestCase()
{
    logcapture::install();
    m_server = new BuildinServer(freeLoopbackPort());
    m_receiver = new RecordingReceiver(*m_server);
    QVERIFY(m_server->bindCallback(QStringLiteral("/"), m_receiver));
    m_receiver->setHandler("/Talvio", [this](BuildinServer &server, work_request &req) {
        QByteArray target;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            target = m_target;
        }
        server.replyProxyRequest(req, target);
    });
    const QString root = m_root.path();
    m_receiver->setHandler("/files/", [root](BuildinServer &server, work_request &req) {
        server.replyFileData(req, root, QString::fromLatin1(req.httpMessage.uri.mid(6)));
    });
    const QString outside = m_outside.filePath(QStringLiteral("secret.txt"));
    m_receiver->setHandler("/bigReply", [](BuildinServer &server, work_request &req) {
        QByteArray body = "\"" + QByteArray(32 * 1024 * 1024, 'x') + "\"";
        server.replyJsondata(req, body, QStringList());
    });
    m_receiver->setHandler("/absolute", [root, outside](BuildinServer &, work_request &req) {
        req.reply.root = root.toUtf8();
        req.reply.body = outside.toUtf8();
        req.reply.code = 198;
    });

    QVERIFY(m_upstream.start());
    SoftPhoneManager::s_setValue(QStringLiteral("TLS_CA_FILE"), m_upstream.caFile());
    QVERIFY(restart());

    writeFile(m_root.filePath(QStringLiteral("a.txt")), "0123456789");
    writeFile(m_root.filePath(QStringLiteral("page.html")), "<p>x</p>");
    writeFile(m_root.filePath(QStringLiteral("data.json")), "{}");
    writeFile(m_root.filePath(QStringLiteral("style.css")), "p{}");
    writeFile(m_root.filePath(QStringLiteral("with blank.js")), "var a;");
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("sub")));
    writeFile(m_root.filePath(QStringLiteral("sub/inner.txt")), "inner");
    writeFile(outside, "secret");
    QVERIFY(QFile::link(outside, m_root.filePath(QStringLiteral("leadsOut.txt"))));
    QVERIFY(QFile::link(m_root.filePath(QStringLiteral("a.txt")), m_root.filePath(QStringLiteral("sub/leadsIn.txt"))));
}

void TestServerReplies::forwarded_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("POST with a body") << QByteArray("POST") << QByteArray("a=1&b=%s\r\n\0x", 12);
    QTest::newRow("POST with an empty body") << QByteArray("POST") << QByteArray();
    QTest::newRow("GET") << QByteArray("GET") << QByteArray();
}

void TestServerReplies::forwarded()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    m_upstream.clearRequests();
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(R"({"voice": "ok"})", 201);
    reply.headers.append(qMakePair(QByteArray("X-Upstream"), QByteArray("yes")));
    m_upstream.setRoute(method, QStringLiteral("/Talvio/call"), reply);
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/ignored");

    RawClient::Response response;
    QVERIFY(RawClient::exchange(m_port, request(method, "/Talvio/call?x=1", "X-Client: c\r\n", body), &response));
    QCOMPARE(int(response.result_int()), 201);
    QCOMPARE(headerOf(response, "X-Upstream"), QByteArray("yes"));
    QCOMPARE(bodyOf(response), QByteArray(R"({"voice": "ok"})"));

    QCOMPARE(m_upstream.requestCount(), 1);
    const FakeHttpServer::Request seen = m_upstream.requests().first();
    QCOMPARE(seen.target, QByteArray("/Talvio/call?x=1"));
    QCOMPARE(seen.header("Host"), "localhost:" + QByteArray::number(m_upstream.port()));
    QCOMPARE(seen.header("X-Client"), QByteArray("c"));
    QCOMPARE(seen.body, body);
}

void TestServerReplies::forwardingFailures()
{
    m_upstream.setRoute("GET", QStringLiteral("/Talvio/x"), FakeHttpServer::Reply::json("{}"));
    RawClient::Response response;

    // A target whose name resolves nowhere.
    setTarget("https://no-such-host.invalid:8443/");
    QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/x"), &response));
    QCOMPARE(int(response.result_int()), 503);
    QVERIFY(!bodyOf(response).isEmpty());

    // Without the test CA the target is not trusted.
    SoftPhoneManager::s_setValue(QStringLiteral("TLS_CA_FILE"), QString());
    QVERIFY(restart());
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/");
    QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/x"), &response));
    QCOMPARE(int(response.result_int()), 503);
    QVERIFY2(bodyOf(response).contains("certificate verify failed"), bodyOf(response).constData());
    SoftPhoneManager::s_setValue(QStringLiteral("TLS_CA_FILE"), m_upstream.caFile());
    QVERIFY(restart());
    QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/x"), &response));
    QCOMPARE(int(response.result_int()), 200);
}

// The relay answers at the server's own address: a page of the target there would be a page of
// the API's origin, free to call every route. Every relayed head says the page is an origin of its
// own and is read as the type it declares.
void TestServerReplies::relayedAnswersKeepTheirOwnOrigin()
{
    const QByteArray page("<html><script>fetch('/call?number=1')</script></html>");
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(200, page);
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    m_upstream.setRoute("GET", QStringLiteral("/Talvio/page.html"), reply);
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/");
    RawClient::Response response;
    QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/page.html"), &response));
    QCOMPARE(int(response.result_int()), 200);
    QCOMPARE(headerOf(response, "Content-Security-Policy"), QByteArray("sandbox"));
    QCOMPARE(headerOf(response, "X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(headerOf(response, "Content-Type"), QByteArray("text/html"));
    QCOMPARE(bodyOf(response), page);

    // An interim answer and a final one: both heads get the lines.
    {
        OneAnswerTarget target("HTTP/1.1 100 Continue\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello");
        setTarget(target.url());
        const QByteArray answer = rawAnswer(m_port, request("GET", "/Talvio/interim", "Connection: close\r\n"));
        QVERIFY2(answer.startsWith("HTTP/1.1 100 Continue\r\nContent-Security-Policy: sandbox\r\n"
                                   "X-Content-Type-Options: nosniff\r\n\r\n"
                                   "HTTP/1.1 200 OK\r\nContent-Security-Policy: sandbox\r\n"
                                   "X-Content-Type-Options: nosniff\r\nContent-Type: text/html\r\n"),
                 answer.constData());
        QVERIFY(answer.endsWith("\r\n\r\nhello"));
    }
    // A final head written with bare line feeds is no head this server reads: nothing of the
    // target's answer goes out, the interim one included.
    {
        OneAnswerTarget target("HTTP/1.1 100 Continue\r\n\r\n"
                               "HTTP/1.1 200 OK\nContent-Type: text/html\nContent-Length: 5\n\nhello");
        setTarget(target.url());
        QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/bare"), &response));
        QCOMPARE(int(response.result_int()), 503);
        QVERIFY(!bodyOf(response).contains("hello"));
    }
    // No answer head at all: nothing of it is relayed.
    {
        OneAnswerTarget target("<html>no head</html>\r\n\r\n<script>x</script>");
        setTarget(target.url());
        QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/headless"), &response));
        QCOMPARE(int(response.result_int()), 503);
        QVERIFY(!bodyOf(response).contains("script"));
    }
}

void TestServerReplies::upstreamCloseClosesClient()
{
    m_upstream.setRoute("GET", QStringLiteral("/Talvio/close"), FakeHttpServer::Reply::json(R"({"a": 1})"));
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/");
    RawClient client(m_port);
    // The target closes after this answer, as the client asked.
    QVERIFY(client.send(request("GET", "/Talvio/close", "Connection: close\r\n")));
    RawClient::Response response;
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"a": 1})"));
    QVERIFY(client.closedWithoutAnswer());
}

// The connection carries on after a forwarded answer: the next request on it is answered.
void TestServerReplies::keptAliveAfterForwarding()
{
    m_upstream.setRoute("GET", QStringLiteral("/Talvio/first"), FakeHttpServer::Reply::json(R"({"n": 1})"));
    m_upstream.setRoute("POST", QStringLiteral("/Talvio/second"), FakeHttpServer::Reply::json(R"({"n": 2})"));
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/");
    RawClient client(m_port);
    RawClient::Response response;
    QVERIFY(client.send(request("GET", "/Talvio/first")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"n": 1})"));
    QVERIFY(client.send(request("POST", "/Talvio/second", QByteArray(), "x=1")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"n": 2})"));
    QVERIFY(client.send(request("GET", "/local")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/local"})"));
}

// What the target gets is framed by the body's own length; requests with more headers than are
// kept are refused, not forwarded; paths with characters a URL may not hold go on encoded.
void TestServerReplies::forwardedFraming()
{
    setTarget("https://localhost:" + QByteArray::number(m_upstream.port()) + "/");
    m_upstream.setDefaultReply(FakeHttpServer::Reply::json("{}"));
    RawClient::Response response;

    // A chunked body arrives joined, with its length.
    m_upstream.clearRequests();
    QVERIFY(RawClient::exchange(m_port,
                                "POST /Talvio/chunked HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                                &response));
    QCOMPARE(int(response.result_int()), 200);
    QCOMPARE(m_upstream.requestCount(), 1);
    QCOMPARE(m_upstream.requests().first().body, QByteArray("abcde"));
    QCOMPARE(m_upstream.requests().first().header("Content-Length"), QByteArray("5"));
    QVERIFY(m_upstream.requests().first().header("Transfer-Encoding").isEmpty());

    // The length as a 41st header, a second request hidden in the body.
    m_upstream.clearRequests();
    QByteArray headers;
    for (int i = 2; i <= 40; ++i)
        headers += "X-H" + QByteArray::number(i) + ": v\r\n";
    const QByteArray hidden = "GET /admin/secret HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QVERIFY(RawClient::exchange(m_port, request("POST", "/Talvio/smuggle", headers, hidden), &response));
    QCOMPARE(int(response.result_int()), 431);
    QTest::qWait(500);
    QCOMPARE(m_upstream.requestCount(), 0);

    // "|" and "^" in the path.
    QVERIFY(RawClient::exchange(m_port, request("GET", "/Talvio/a|b^c?q=1|2"), &response));
    QCOMPARE(int(response.result_int()), 200);
    QCOMPARE(m_upstream.requestCount(), 1);
    QCOMPARE(m_upstream.requests().first().target, QByteArray("/Talvio/a%7Cb%5Ec?q=1%7C2"));

    // A client that waits for leave to send its body gets it, and the target the body.
    m_upstream.clearRequests();
    RawClient client(m_port);
    QVERIFY(client.send("POST /Talvio/expect HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n"
                        "Expect: 100-continue\r\n\r\n"));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 100);
    QVERIFY(client.send("body"));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 200);
    QCOMPARE(m_upstream.requests().first().body, QByteArray("body"));
    m_upstream.setDefaultReply(FakeHttpServer::Reply::withStatus(404));
}

void TestServerReplies::clientLeavingClosesUpstream()
{
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress::LocalHost));
    setTarget("http://127.0.0.1:" + QByteArray::number(target.serverPort()) + "/");
    RawClient client(m_port);
    QVERIFY(client.send(request("GET", "/Talvio/slow")));
    QVERIFY(target.waitForNewConnection(20000));
    QTcpSocket *upstream = target.nextPendingConnection();
    QByteArray forwarded;
    QTRY_VERIFY_WITH_TIMEOUT((forwarded += upstream->readAll()).contains("\r\n\r\n"), 20000);
    QVERIFY(forwarded.startsWith("GET /Talvio/slow HTTP/1.1\r\n"));
    QVERIFY(forwarded.contains("Host: 127.0.0.1:" + QByteArray::number(target.serverPort()) + "\r\n"));
    // Part of an answer, then the client goes.
    upstream->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    QVERIFY(upstream->waitForBytesWritten(5000));
    client.close();
    QTRY_COMPARE_WITH_TIMEOUT(upstream->state(), QAbstractSocket::UnconnectedState, 20000);
}

void TestServerReplies::fileAnswers()
{
    struct Case
    {
        QByteArray path;
        QByteArray type;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"/files/a.txt", "text/plain", "0123456789"},
        {"/files/page.html", "text/html", "<p>x</p>"},
        {"/files/data.json", "application/json", "{}"},
        {"/files/style.css", "text/css", "p{}"},
        {"/files/with%20blank.js", "application/javascript", "var a;"},
        {"/files/sub/inner.txt", "text/plain", "inner"},
        {"/files/sub/leadsIn.txt", "text/plain", "0123456789"},
    };
    for (const Case &c : cases) {
        RawClient::Response response;
        QVERIFY(RawClient::exchange(m_port, request("GET", c.path), &response));
        QCOMPARE(int(response.result_int()), 200);
        QCOMPARE(headerOf(response, "Content-Type"), c.type);
        QCOMPARE(bodyOf(response), c.body);
    }

    RawClient client(m_port);
    RawClient::Response response;
    QVERIFY(client.send(request("GET", "/files/a.txt")));
    QVERIFY(client.read(&response));
    const QByteArray etag = headerOf(response, "ETag");
    QVERIFY(!etag.isEmpty());
    QVERIFY(client.send(request("GET", "/files/a.txt", "If-None-Match: " + etag + "\r\n")));
    QVERIFY(client.read(&response, true));
    QCOMPARE(int(response.result_int()), 304);
    QVERIFY(client.send(request("GET", "/files/a.txt", "Range: bytes=2-5\r\n")));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 206);
    QCOMPARE(bodyOf(response), QByteArray("2345"));
    QCOMPARE(headerOf(response, "Content-Range"), QByteArray("bytes 2-5/10"));
    QVERIFY(client.send(request("GET", "/files/a.txt", "Range: bytes=-3\r\n")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray("789"));
    QVERIFY(client.send(request("GET", "/files/a.txt", "Range: bytes=10-\r\n")));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 416);
    QCOMPARE(headerOf(response, "Content-Range"), QByteArray("bytes */10"));
    QVERIFY(client.send(request("HEAD", "/files/a.txt")));
    QVERIFY(client.read(&response, true));
    QCOMPARE(int(response.result_int()), 200);
    QCOMPARE(headerOf(response, "Content-Length"), QByteArray("10"));
    QVERIFY(client.send(request("GET", "/files/missing.txt")));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 404);
    // Still the same connection, still answering.
    QVERIFY(client.send(request("GET", "/files/a.txt")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray("0123456789"));
}

void TestServerReplies::containment_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    const QByteArray up = "/files/../" + QDir(m_outside.path()).dirName().toUtf8() + "/secret.txt";
    QTest::newRow("..") << up << 404;
    QTest::newRow("%2e%2e") << QByteArray(up).replace("..", "%2e%2e") << 404;
    QTest::newRow("a link leading out") << QByteArray("/files/leadsOut.txt") << 404;
    QTest::newRow("a link inside") << QByteArray("/files/sub/leadsIn.txt") << 200;
    QTest::newRow("an absolute path outside") << QByteArray("/absolute") << 404;
    QTest::newRow("the folder itself") << QByteArray("/files/") << 404;
}

void TestServerReplies::containment()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    // The server sees the path as sent: the client does not resolve "..".
    RawClient::Response response;
    QVERIFY(RawClient::exchange(m_port, request("GET", path), &response));
    QCOMPARE(int(response.result_int()), status);
    QVERIFY(!bodyOf(response).contains("secret"));
}

// What was served once is looked up again: a file replaced, made a link leading out, or its folder
// made one, is answered as it is now, on the connection that was served before as on a new one.
void TestServerReplies::swappedBetweenRequests()
{
    const QString folder = m_root.filePath(QStringLiteral("swap"));
    const QString file = folder + QStringLiteral("/x.txt");
    QVERIFY(QDir().mkpath(folder));
    writeFile(file, "first");
    writeFile(m_outside.filePath(QStringLiteral("x.txt")), "secret");
    RawClient kept(m_port);
    const auto expect = [&](int status, const QByteArray &body) {
        for (int round = 0; round < 2; ++round) {
            RawClient::Response response;
            if (round == 0) {
                QVERIFY(kept.send(request("GET", "/files/swap/x.txt")));
                QVERIFY(kept.read(&response));
            } else {
                QVERIFY(RawClient::exchange(m_port, request("GET", "/files/swap/x.txt"), &response));
            }
            QCOMPARE(int(response.result_int()), status);
            if (status == 200)
                QCOMPARE(bodyOf(response), body);
            QVERIFY(!bodyOf(response).contains("secret"));
        }
    };
    expect(200, "first");
    QVERIFY(!QTest::currentTestFailed());
    // Replaced by another file, as a save does.
    writeFile(file + QStringLiteral(".new"), "second!");
    const QByteArray replacement = QFile::encodeName(file + QStringLiteral(".new"));
    QVERIFY(::rename(replacement.constData(), QFile::encodeName(file).constData()) == 0);
    expect(200, "second!");
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("x.txt")), file));
    expect(404, QByteArray());
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QFile::link(m_outside.path(), folder));
    expect(404, QByteArray());
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    writeFile(file, "third");
    expect(200, "third");
    QVERIFY(!QTest::currentTestFailed());
    // Written over in place: the same file, longer.
    writeFile(file, "fourth, longer");
    expect(200, "fourth, longer");
    QVERIFY(!QTest::currentTestFailed());
}

// A small file unchanged for a while is answered from bytes kept in memory: whole and in parts,
// and written over in place it is answered with its new bytes.
void TestServerReplies::settledSmallFileFollowed()
{
    const QString file = m_root.filePath(QStringLiteral("settled.txt"));
    writeFile(file, "abcdefghij");
    QTest::qWait(2100);
    RawClient client(m_port);
    RawClient::Response response;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(client.send(request("GET", "/files/settled.txt")));
        QVERIFY(client.read(&response));
        QCOMPARE(bodyOf(response), QByteArray("abcdefghij"));
    }
    QVERIFY(client.send(request("GET", "/files/settled.txt", "Range: bytes=3-5\r\n")));
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 206);
    QCOMPARE(bodyOf(response), QByteArray("def"));
    QVERIFY(client.send(request("HEAD", "/files/settled.txt")));
    QVERIFY(client.read(&response, true));
    QCOMPARE(headerOf(response, "Content-Length"), QByteArray("10"));
    // The same size, other bytes.
    writeFile(file, "0123456789");
    QVERIFY(client.send(request("GET", "/files/settled.txt")));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray("0123456789"));
}

void TestServerReplies::largeFileFlatMemory()
{
    if (!LargestAllocation::supported())
        QSKIP("the allocation watch needs AddressSanitizer");
    const qint64 size = 100 * 1024 * 1024;
    {
        QFile big(m_root.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(size));
    }
    RawClient client(m_port);
    QVERIFY(client.send(request("GET", "/files/big.bin")));
    LargestAllocation::start();
    // Read and drop, in small pieces: the headers, then the body.
    qint64 total = 0;
    char buffer[64 * 1024];
    boost::system::error_code ec;
    QByteArray head;
    while (!head.contains("\r\n\r\n")) {
        const size_t n = client.socket().read_some(boost::asio::buffer(buffer, 1), ec);
        QVERIFY(!ec);
        head.append(buffer, int(n));
    }
    QVERIFY(head.startsWith("HTTP/1.1 200"));
    QVERIFY(head.contains("Content-Length: 104857600\r\n"));
    while (total < size) {
        const size_t n = client.socket().read_some(boost::asio::buffer(buffer), ec);
        QVERIFY2(!ec, ec.message().c_str());
        total += qint64(n);
    }
    const size_t largest = LargestAllocation::stop();
    QCOMPARE(total, size);
    QVERIFY2(largest < 1024 * 1024, QByteArray::number(qulonglong(largest)).constData());
}

// A file well past the first piece and a socket's buffers, with bytes that tell their place.
void TestServerReplies::largeFileBytes_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("length");
    const qint64 size = 9 * 1024 * 1024 + 77;
    QTest::newRow("whole") << QByteArray() << 200 << qint64(0) << size;
    QTest::newRow("from within the first piece") << QByteArray("bytes=1000-") << 206 << qint64(1000) << size - 1000;
    QTest::newRow("across the first piece's end")
        << QByteArray("bytes=65000-3000000") << 206 << qint64(65000) << qint64(3000000 - 65000 + 1);
    QTest::newRow("the last bytes") << QByteArray("bytes=-70000") << 206 << size - 70000 << qint64(70000);
    QTest::newRow("one byte past the first piece")
        << QByteArray("bytes=65536-65536") << 206 << qint64(65536) << qint64(1);
}

void TestServerReplies::largeFileBytes()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);
    QByteArray content(9 * 1024 * 1024 + 77, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 11));
    writeFile(m_root.filePath(QStringLiteral("pattern.bin")), content);

    // Twice on one connection: the connection carries on after a file.
    RawClient client(m_port);
    for (int round = 0; round < 2; ++round) {
        const QByteArray headers = range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n";
        QVERIFY(client.send(request("GET", "/files/pattern.bin", headers)));
        RawClient::Response response;
        QVERIFY(client.read(&response));
        QCOMPARE(int(response.result_int()), status);
        const QByteArray body = bodyOf(response);
        QCOMPARE(qint64(body.size()), length);
        QVERIFY(body == content.mid(int(first), int(length)));
    }
}

// A file that gets shorter than the length its header announced: the connection closes where the
// file ends, and the server goes on serving.
void TestServerReplies::fileShrunkWhileSent()
{
    const QString path = m_root.filePath(QStringLiteral("shrinking.bin"));
    const qint64 size = 256 * 1024 * 1024;
    writeSparseFile(path, size);
    RawClient client(m_port);
    timeval timeout {30, 0};
    setsockopt(client.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QVERIFY(client.send(request("GET", "/files/shrinking.bin")));
    char buffer[64 * 1024];
    boost::system::error_code ec;
    QByteArray head;
    while (!head.contains("\r\n\r\n")) {
        const size_t n = client.socket().read_some(boost::asio::buffer(buffer, 1), ec);
        QVERIFY2(!ec, ec.message().c_str());
        head.append(buffer, int(n));
    }
    QVERIFY(head.contains("Content-Length: 268435456\r\n"));
    QVERIFY(QFile::resize(path, 1024 * 1024));
    const qint64 received = readToEnd(client, ec);
    // The end of the stream, not the read time-out.
    QVERIFY2(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset, ec.message().c_str());
    QVERIFY(received < size);
    QVERIFY(stillServes(m_port));
}

// A client asks for much and reads none of it: once nothing moves for the write time-out, the
// server lets the connection go.
void TestServerReplies::nonReadingClientCutOff_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("size");
    QTest::newRow("a large file") << QByteArray("/files/huge.bin") << qint64(256 * 1024 * 1024);
    QTest::newRow("a large reply") << QByteArray("/bigReply") << qint64(32 * 1024 * 1024 + 2);
}

void TestServerReplies::nonReadingClientCutOff()
{
    QFETCH(QByteArray, path);
    QFETCH(qint64, size);
    writeSparseFile(m_root.filePath(QStringLiteral("huge.bin")), 256 * 1024 * 1024);
    const int cutBefore = logcapture::count(QStringLiteral("did not take its answer"));
    RawClient client(m_port);
    QVERIFY(client.send(request("GET", path)));
    QVERIFY2(QTest::qWaitFor([&] { return logcapture::count(QStringLiteral("did not take its answer")) > cutBefore; },
                             90000),
             "an answer nobody reads was kept for 90 s");
    // What was on its way still arrives; then the stream ends short.
    boost::system::error_code ec;
    const qint64 received = readToEnd(client, ec);
    QVERIFY2(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset, ec.message().c_str());
    QVERIFY(received < size);
    QVERIFY(stillServes(m_port));
}

// Many clients of the user's own programs ask for a large file and never read: each answer would
// wait on its client until the write time-out. Such answers have a cap of their own below the
// server's, the one that has moved least recently closed to make room, so that plain requests are
// answered all the while.
void TestServerReplies::nonReadingClientsLeaveRoom()
{
    writeSparseFile(m_root.filePath(QStringLiteral("huge.bin")), 64 * 1024 * 1024);
    const QString madeRoom = QStringLiteral("to make room - it took nothing of its answer");
    const int madeRoomBefore = logcapture::count(madeRoom);
    boost::asio::io_context io;
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), quint16(m_port));
    const QByteArray ask = request("GET", "/files/huge.bin");
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> stalled;
    for (int i = 0; i < 512; ++i) {
        stalled.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        boost::system::error_code ec;
        stalled.back()->connect(server, ec);
        QVERIFY2(!ec, ec.message().c_str());
        // A connection the server refused may take the request or not.
        boost::asio::write(*stalled.back(), boost::asio::buffer(ask.constData(), size_t(ask.size())), ec);
    }
    // Each has its answer begun, or its connection closed, before the plain requests come.
    const auto heard = [](boost::asio::ip::tcp::socket &socket) {
        pollfd poll {socket.native_handle(), POLLIN, 0};
        return ::poll(&poll, 1, 0) == 1;
    };
    for (const auto &socket : stalled)
        QTRY_VERIFY_WITH_TIMEOUT(heard(*socket), 60000);
    for (int i = 0; i < 20; ++i) {
        RawClient::Response response;
        QVERIFY2(RawClient::exchange(m_port, request("GET", "/files/a.txt"), &response),
                 qPrintable(QString::number(i)));
        QCOMPARE(bodyOf(response), QByteArray("0123456789"));
    }
    QVERIFY(logcapture::count(madeRoom) > madeRoomBefore);
}

// A client that goes in the middle of a file must not end the module's host, which may leave
// SIGPIPE as it is (QtTest ignores it: the test puts it back for the while).
void TestServerReplies::clientClosingMidFileRaisesNoSignal()
{
    SignalAction asIs {};
    SignalAction before {};
    asIs.sa_handler = SIG_DFL;
    sigemptyset(&asIs.sa_mask);
    QCOMPARE(sigaction(SIGPIPE, &asIs, &before), 0);
    const auto restore = qScopeGuard([&] { sigaction(SIGPIPE, &before, nullptr); });
    writeSparseFile(m_root.filePath(QStringLiteral("huge.bin")), 256 * 1024 * 1024);
    for (int round = 0; round < 20; ++round) {
        RawClient client(m_port);
        QVERIFY(client.send(request("GET", "/files/huge.bin")));
        char buffer[64 * 1024];
        qint64 received = 0;
        boost::system::error_code ec;
        while (received < 1024 * 1024 + round * 100 * 1024) {
            received += qint64(client.socket().read_some(boost::asio::buffer(buffer), ec));
            QVERIFY2(!ec, ec.message().c_str());
        }
        // Unread bytes make the close a reset, as a browser's cancelled download does.
        client.close();
    }
    QVERIFY(stillServes(m_port));
}

// The voice server takes the connection and never answers: the client is told so in time, and
// the voice server's connection is let go.
void TestServerReplies::silentVoiceServerTimedOut()
{
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress::LocalHost));
    setTarget("http://127.0.0.1:" + QByteArray::number(target.serverPort()) + "/");
    RawClient client(m_port);
    QVERIFY(client.send(request("GET", "/Talvio/silent")));
    QVERIFY(target.waitForNewConnection(20000));
    QTcpSocket *upstream = target.nextPendingConnection();
    pollfd answer {client.socket().native_handle(), POLLIN, 0};
    QVERIFY2(::poll(&answer, 1, 90000) == 1, "no answer for 90 s");
    RawClient::Response response;
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 504);
    QTRY_COMPARE_WITH_TIMEOUT(upstream->state(), QAbstractSocket::UnconnectedState, 20000);
}

FD_TEST_MAIN(TestServerReplies)

#include "tst_serverreplies.moc"
