// The local web server as its callers meet it: listening, access checks, request records and
// replies, parameter readers and WebSocket, over real sockets.

#include "WebServerTestSupport.h"

#include "TestEnvironment.h"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include "customized_version/customizedversion.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

// Set in the environment of the child that listening() starts. main() then runs the server on that
// install folder in place of the tests.
const char kChildListenFolder[] = "FD_WEBSERVER_CHILD_INSTALL_FOLDER";
// The one origin that the policy set in initTestCase() accepts; the comparison is exact, scheme
// included.
const QByteArray kAllowedOrigin = "https://allowed.test";
const QByteArray kFixedJson = R"({"fixed": true})";

// Builds a request head. Every header passed in must end in CRLF, as the blank line is added right
// behind them; a body is appended by the caller. Without a Connection header, HTTP/1.1 keeps the
// connection open.
QByteArray get(const QByteArray &target, const QByteArray &headers = "Host: localhost\r\n",
               const QByteArray &method = "GET")
{
    return method + ' ' + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// The lower-case "websocket" matters: webSocketCapitalsArePlainHttp() shows that "WebSocket" is
// served as an ordinary request.
const QByteArray kUpgradeHeaders = "Host: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

} // namespace

// All tests share one running server and two receivers, and Qt Test runs the slots in the order
// declared here. listening() counts the starts made so far, so a test that restarts the server
// cannot simply be moved ahead of it. Tests that count events clear the receiver first and wait
// for their own Close events, lest these land in the next test.
class TestBuildinServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listening();
    void loopbackAddressesMoveTogether();
    void access_data();
    void access();
    void hostsWhenOpened_data();
    void hostsWhenOpened();
    void refusedWebSocketUpgrade();
    void otherUserClosedUnanswered();
    void recordOutlivesClosedClient();
    void pipelinedInOrder();
    void requestsInPieces();
    void unansweredRequests();
    void badInputRefusedOthersServed_data();
    void badInputRefusedOthersServed();
    void fortyHeadersKept();
    void expectContinueAnswered();
    void slowClientsTimedOut();
    void connectionCapClosesOldestIdle();
    void longLivedConnectionsLeaveRoom_data();
    void longLivedConnectionsLeaveRoom();
    void silentWebSocketPingedAndClosed();
    void jsonReplyHeaders();
    void readyAnswersWithEveryWorkerBusy();
    void bodySentAsIs();
    void prefixOrder();
    void readers_data();
    void readers();
    void webSocketCapitalsArePlainHttp();
    void webSocketRouting();
    void webSocketLimits();
    void connectCloseStormDuringBroadcasts();

private:
    // The port of the latest start, which need not be the configured one. It is 0 before the first
    // report and negative when the latest start failed.
    int port() const { return m_receiver->statuses().isEmpty() ? 0 : m_receiver->statuses().last(); }
    bool restartAndWait();

    // The receivers split the paths: m_receiverA is bound to "/a" and m_receiver to "/", so most
    // tests look at m_receiver.
    BuildinServer *m_server = nullptr;
    RecordingReceiver *m_receiverA = nullptr;
    RecordingReceiver *m_receiver = nullptr;
};

// The outcome of start() arrives through serverStatus(), so this waits until exactly one more
// status is recorded. It returns true for a reported failure as well; callers that care look at
// the sign of port(). It does not stop a running server: the callers do that first.
bool TestBuildinServer::restartAndWait()
{
    const int before = m_receiver->statuses().size();
    m_server->start();
    return QTest::qWaitFor([&] { return m_receiver->statuses().size() == before + 1; }, 10000);
}

// Sets up what the whole run relies on. Every binding has to be made before the first start,
// because the server refuses bindings afterwards.
void TestBuildinServer::initTestCase()
{
    m_server = new BuildinServer(8060);
    QCOMPARE(BuildinServer::getInstance(), m_server);
    m_receiverA = new RecordingReceiver(*m_server);
    m_receiver = new RecordingReceiver(*m_server);
    // Both prefixes match a path such as "/a/x"; prefixOrder() checks that it goes to this
    // receiver alone.
    QVERIFY(m_server->bindCallback(QStringLiteral("/a"), m_receiverA));
    QVERIFY(m_server->bindCallback(QStringLiteral("/"), m_receiver));
    // These fill the receiver table: two bound above and three here make five, and the sixth must
    // be refused. Binding the same prefix again is accepted and takes a place of its own.
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_server->bindCallback(QStringLiteral("/unused"), new RecordingReceiver(*m_server)));
    // Lives on this function's stack, so both attempts to bind it have to fail: the server must
    // not keep a pointer to it.
    RecordingReceiver unbound(*m_server);
    QVERIFY(!m_server->bindCallback(QStringLiteral("/sixth"), &unbound));
    QVERIFY(m_server->bindFixedReply("/fixed", kFixedJson));
    // An empty body is no fixed reply and is refused at binding time.
    QVERIFY(!m_server->bindFixedReply("/empty", QByteArray()));
    // Ready under "/kept" itself; anything longer is left to the workers.
    QVERIFY(m_server->bindInlineRoute("/kept", [server = m_server](work_request &req) {
        // False hands the request on to a worker. "/kept/later" falls under the bound prefix but
        // is not equal to it, so it takes that way.
        if (req.httpMessage.uri != "/kept")
            return false;
        QByteArray body = kFixedJson;
        server->replyJsondata(req, body, QStringList());
        return true;
    }));
    // "/open/" is the prefix that cross-site requests may reach; the access rows for "/open/x" and
    // "/call" show the difference.
    m_server->setAccessPolicy([](const QByteArray &origin) { return origin == kAllowedOrigin; },
                              QStringList{QStringLiteral("/open/")});
    QVERIFY(restartAndWait());
    // The server has started, so a receiver and a fixed reply are both turned down now.
    QVERIFY(!m_server->bindCallback(QStringLiteral("/late"), &unbound));
    QVERIFY(!m_server->bindFixedReply("/late", kFixedJson));
}

void TestBuildinServer::listening()
{
    // Whatever else holds 8060 on this machine decides where the first start landed.
    const int first = port();
    // getServerPort() gives the configured port even when the server had to listen on another;
    // only the reported status tells the real one.
    QCOMPARE(m_server->getServerPort(), 8060);
    QCOMPARE(m_receiver->statuses().size(), 1);
    // Every start is reported to both receivers, with the same value.
    QCOMPARE(m_receiverA->statuses(), m_receiver->statuses());
    m_server->stop();

    QTcpServer holder;
    // If this fails, some other program has the port, and the checks that depend on holding it are
    // left out.
    const bool held = holder.listen(QHostAddress::LocalHost, 8060);
    QVERIFY(restartAndWait());
    if (held)
        QVERIFY(port() != 8060);
    // A failed start would be recorded as a negative number.
    QVERIFY(port() > 0);
    QCOMPARE(m_server->getServerPort(), 8060);
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/held"), &response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/held"})"));
    holder.close();

    m_server->stop();
    QVERIFY(restartAndWait());
    // The server can be expected back on 8060 only where the port was seen to be available: the
    // holder got it, or the first start did.
    if (held || first == 8060)
        QCOMPARE(port(), 8060);
    // One status for each start: in initTestCase(), beside the holder, and after its release.
    // stop() adds none.
    QCOMPARE(m_receiver->statuses().size(), 3);
    QVERIFY(RawClient::exchange(port(), get("/back"), &response));
    // No waiting is needed, as the receiver records a request before it replies.
    QVERIFY(m_receiver->received("/back"));

    // Only loopback listens.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket outside;
        outside.connectToHost(address, quint16(port()));
        // Either a refusal or three seconds without a connection will do.
        QVERIFY2(!outside.waitForConnected(3000), qPrintable(address.toString()));
    }

    // A listen address that cannot be had ends the program with status 1.
    QTemporaryDir install;
    QSettings settings(install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
    // The address is from a block reserved for documentation, so no interface should have it and
    // binding to it fails.
    settings.setValue(QStringLiteral("WEB_LISTEN_ADDRESS"), QStringLiteral("192.0.2.1"));
    // Writes the file out now, since another process is about to read it.
    settings.sync();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildListenFolder), install.path());
    child.setProcessEnvironment(environment);
    // Runs this same test program again; the variable set above sends it down the child's path in
    // main().
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    // Checked apart from the code, so that a crash is not mistaken for the orderly exit. If
    // start() came back instead of ending the program, the child would return 0.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    QVERIFY(child.readAllStandardError().contains("Failed to create listener on port:d"));
}

namespace {
// The body of the answer to a GET sent to address:port, over Qt's socket; empty when none came.
QByteArray answerFrom(const QHostAddress &address, int port, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(address, quint16(port));
    if (!socket.waitForConnected(5000))
        return QByteArray();
    // "Connection: close" makes the end of the connection mark the end of the answer, so no length
    // has to be parsed.
    socket.write(get(target, "Host: localhost\r\nConnection: close\r\n"));
    QByteArray received;
    const bool closed = QTest::qWaitFor(
        [&] {
            // Waits up to 100 ms for data on each turn. What has arrived is collected before the
            // state is looked at, so the last bytes before the close are kept.
            socket.waitForReadyRead(100);
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    // An answer whose connection was still open after 20 s is treated as none.
    if (!closed)
        return QByteArray();
    const int end = received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received.mid(end + 4);
}
} // namespace

// Another user listening on [::1] at the configured port would answer everything that asks for
// "localhost" there (clients try IPv6 first): the server moves both loopback addresses to a port
// where it holds both, as it does when 127.0.0.1 is taken.
void TestBuildinServer::loopbackAddressesMoveTogether()
{
    if (geteuid() != 0)
        QSKIP("needs root to listen as another user");
    // Serves two ends: it shows that this machine has an IPv6 loopback address, and it has the
    // system choose a port that is free there.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6))
        QSKIP("no IPv6 loopback here");
    // A configured port of the test's own: programs of other trees may hold 8060.
    const quint16 configured = probe.serverPort();
    // The port has to be given up, or the child could not bind it.
    probe.close();
    m_server->stop();
    // Set while the server is stopped; the next start uses it.
    m_server->setServerPort(configured);
    // Runs on every way out, a failed check included, so that later tests find the server on its
    // usual setting. The guard that kills the child is declared later and so runs earlier: the
    // child is gone before the server restarts.
    const auto restore = qScopeGuard([this] {
        m_server->setServerPort(8060);
        QVERIFY(restartAndWait());
    });
    // The child writes one byte once it listens, which spares the parent from guessing how long
    // that takes.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        ::close(ready[0]);
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address = {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(configured);
        address.sin6_addr = in6addr_loopback;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            _exit(4);
        const char byte = 'L';
        if (::write(ready[1], &byte, 1) != 1)
            _exit(5);
        // Holds the listener open until the parent kills the process.
        for (;;)
            ::pause();
    }
    QVERIFY(child > 0);
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child reports or dies. The parent has closed its own writing end, so a
    // child that exits early gives end of file, a count of 0, instead of a wait without end.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Kills the child and then reaps it, so that neither the listener nor a zombie process is left
    // after the test.
    const auto stopChild = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    QVERIFY2(listening, "the other user could not listen on [::1]");

    QVERIFY(restartAndWait());
    QVERIFY2(port() != configured, "the server stayed beside another user's [::1] listener");
    // One port number has to serve both loopback addresses, so the same port() is used for each.
    QCOMPARE(answerFrom(QHostAddress(QHostAddress::LocalHost), port(), "/v4"), QByteArray(R"({"path": "/v4"})"));
    QCOMPARE(answerFrom(QHostAddress(QHostAddress::LocalHostIPv6), port(), "/v6"), QByteArray(R"({"path": "/v6"})"));
    // Stopped here because the guard above starts the server again, back on the usual port.
    m_server->stop();
}

// "dispatched" tells whether the request reaches the receiver and "cors" whether the answer names
// the origin. The two differ: an allowed preflight gets the CORS headers but is not dispatched.
void TestBuildinServer::access_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("dispatched");
    QTest::addColumn<bool>("cors");

    const QByteArray hostPort = "Host: localhost:8060\r\n";
    QTest::newRow("localhost:port") << QByteArray("GET") << QByteArray("/h1") << hostPort << 200 << true << false;
    QTest::newRow("[::1]") << QByteArray("GET") << QByteArray("/h2") << QByteArray("Host: [::1]\r\n") << 200 << true << false;
    // Port 1 is not where the server listens: the port in Host is not compared with the real one.
    QTest::newRow("127.0.0.1:port") << QByteArray("GET") << QByteArray("/h3") << QByteArray("Host: 127.0.0.1:1\r\n") << 200 << true << false;
    // Any name can be made to resolve to the loopback address, so it is the name in Host that
    // decides, not where the connection arrived.
    QTest::newRow("rebound name") << QByteArray("GET") << QByteArray("/h4") << QByteArray("Host: evil.test:8060\r\n") << 403 << false << false;
    // The name must match as a whole; ending in "localhost" is not enough.
    QTest::newRow("name ending in localhost") << QByteArray("GET") << QByteArray("/h5") << QByteArray("Host: evil.localhost\r\n") << 403 << false << false;
    QTest::newRow("no Host") << QByteArray("GET") << QByteArray("/h6") << QByteArray() << 200 << true << false;
    QTest::newRow("allowed origin") << QByteArray("POST") << QByteArray("/o1") << hostPort + "Origin: " + kAllowedOrigin + "\r\nContent-Length: 0\r\n" << 200 << true << true;
    QTest::newRow("refused origin") << QByteArray("POST") << QByteArray("/o2") << hostPort + "Origin: https://evil.test\r\nContent-Length: 0\r\n" << 403 << false << false;
    // Such a navigation carries no Origin, so Sec-Fetch-Site alone has to give it away.
    QTest::newRow("cross-site navigation to /call") << QByteArray("GET") << QByteArray("/call?number=1") << hostPort + "Sec-Fetch-Site: cross-site\r\n" << 403 << false << false;
    QTest::newRow("same-site load of /call") << QByteArray("GET") << QByteArray("/call?number=2") << hostPort + "Sec-Fetch-Site: same-site\r\n" << 403 << false << false;
    // Same header as the /call row, but the path is under the open prefix. There is no Origin to
    // echo, hence no CORS headers.
    QTest::newRow("cross-site to an open prefix") << QByteArray("GET") << QByteArray("/open/x") << hostPort + "Sec-Fetch-Site: cross-site\r\n" << 200 << true << false;
    QTest::newRow("typed in the address bar") << QByteArray("GET") << QByteArray("/s1") << hostPort + "Sec-Fetch-Site: none\r\n" << 200 << true << false;
    // Forty headers use up the record. With Host behind them there are 41, and the answer is 431,
    // not 403: the request is refused for its size before a header that does not fit could go
    // unchecked.
    QByteArray fill;
    for (int i = 0; i < 40; ++i)
        fill += "X-F" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("Host after 40 headers") << QByteArray("GET") << QByteArray("/h7") << fill + "Host: evil.test\r\n" << 431 << false << false;
    QTest::newRow("Origin after 40 headers") << QByteArray("GET") << QByteArray("/o3") << hostPort + fill + "Origin: https://evil.test\r\n" << 431 << false << false;
    // The first Host alone would pass; the second is enough for a refusal.
    QTest::newRow("second Host refused") << QByteArray("GET") << QByteArray("/h8") << hostPort + "Host: evil.test\r\n" << 403 << false << false;
    // The server answers this by itself with 204, so the route behind /call does not run for a
    // preflight.
    QTest::newRow("allowed preflight") << QByteArray("OPTIONS") << QByteArray("/call?number=3") << hostPort + "Origin: " + kAllowedOrigin + "\r\n" << 204 << false << true;
    QTest::newRow("refused preflight") << QByteArray("OPTIONS") << QByteArray("/call?number=4") << hostPort + "Origin: https://evil.test\r\n" << 403 << false << false;
}

void TestBuildinServer::access()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QFETCH(bool, dispatched);
    QFETCH(bool, cors);

    m_receiver->clear();
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get(target, headers, method), &response));
    QCOMPARE(int(response.result_int()), status);
    if (status == 403 || status == 431)
        QVERIFY(bodyOf(response).contains("\"result\": \"failed\""));
    // An allowed origin comes back by name. Vary goes with it, so that a cache does not hand one
    // origin's answer to another.
    QCOMPARE(headerOf(response, "Access-Control-Allow-Origin"), cors ? kAllowedOrigin : QByteArray());
    QCOMPARE(headerOf(response, "Vary"), cors ? QByteArray("Origin") : QByteArray());
    // A following request on a fresh connection is surely behind any dispatch of this one.
    QVERIFY(RawClient::exchange(port(), get("/marker"), &response));
    QTRY_VERIFY(m_receiver->received("/marker"));
    // The record holds the path without its query, so "/call?number=1" is looked up as "/call".
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    // Also holds for refused rows: the marker has been seen by now, and the refused path must
    // still be absent.
    QCOMPARE(m_receiver->received(path), dispatched);
}

// Each host is tried twice: with the server kept to loopback, and opened to other machines.
void TestBuildinServer::hostsWhenOpened_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("onLoopback");
    QTest::addColumn<bool>("opened");
    // Host names are compared without regard to case, and the port is set aside first.
    QTest::newRow("LOCALHOST") << QByteArray("LOCALHOST:8060") << true << true;
    // When opened, a literal address is accepted, as other machines reach the server by its
    // address.
    QTest::newRow("IPv4 literal") << QByteArray("192.168.1.5:8060") << false << true;
    QTest::newRow("IPv6 literal") << QByteArray("[fe80::1]:8060") << false << true;
    // A name stays refused even when opened, for it says nothing about who controls what it
    // resolves to.
    QTest::newRow("a name") << QByteArray("printer.lan:8060") << false << false;
    // Some address parsers read a bare number as an IPv4 address; here it must not pass for one.
    QTest::newRow("a number that is no address") << QByteArray("1234") << false << false;
    QTest::newRow("port not a number") << QByteArray("localhost:x") << false << false;
    QTest::newRow("unclosed bracket") << QByteArray("[::1:8060") << false << false;
}

void TestBuildinServer::hostsWhenOpened()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, onLoopback);
    QFETCH(bool, opened);
    QCOMPARE(AccessPolicy::hostAllowed(host, false), onLoopback);
    QCOMPARE(AccessPolicy::hostAllowed(host, true), opened);
}

void TestBuildinServer::refusedWebSocketUpgrade()
{
    m_receiver->clear();
    // The constructor's argument becomes the Origin header of the upgrade request.
    QWebSocket refused(QString::fromLatin1("https://evil.test"));
    // QWebSocket has both a getter and a signal called error, so the overload has to be named.
    QSignalSpy refusedErrors(&refused, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
    refused.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port())));
    QVERIFY(refusedErrors.wait(10000));

    QWebSocket allowed(QString::fromLatin1(kAllowedOrigin));
    QSignalSpy connected(&allowed, &QWebSocket::connected);
    allowed.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port())));
    QVERIFY(connected.wait(10000));
    // One open event, though two sockets tried: the refused one never reached the receiver.
    QTRY_COMPARE(m_receiver->eventsOf(work_request::WebSocketOpen).size(), 1);
    allowed.close();
    // Waits for the server's own report of the end, which would otherwise fall into a later test.
    QTRY_COMPARE(m_receiver->eventsOf(work_request::Close).size(), 1);
}

void TestBuildinServer::otherUserClosedUnanswered()
{
    if (geteuid() != 0)
        QSKIP("needs root to run a client as another user");
    m_receiver->clear();
    // Built before the fork, because the child must not allocate memory; there it only reads the
    // bytes.
    const QByteArray request = get("/fromOtherUser");
    const int serverPort = port();
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(serverPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Shorter than the 30 s the parent waits, so a child that hears nothing ends by itself
        // with code 1.
        timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(4);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            _exit(5);
        char byte;
        const ssize_t n = ::read(fd, &byte, 1);
        // Success is end of file or a reset without a single byte. Even a refusal page would give
        // 1, as would the timeout.
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    // Polling with WNOHANG returns 0 while the child runs and keeps the event loop turning
    // meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!m_receiver->received("/fromOtherUser"));
    RawClient::Response response;
    // The same server still answers the user it runs as.
    QVERIFY(RawClient::exchange(port(), get("/ownUser"), &response));
    QCOMPARE(int(response.result_int()), 200);
}

// The handler reads its request only after the client has gone, so the record must own its data
// and not point into the connection. Two semaphores fix the order: dispatch, client closed,
// request read, results compared.
void TestBuildinServer::recordOutlivesClosedClient()
{
    QSemaphore clientGone;
    QSemaphore handlerDone;
    QString readValue;
    QByteArray readRaw;
    m_receiver->setHandler("/slow", [&](BuildinServer &server, work_request &req) {
        clientGone.acquire();
        readValue = server.getRequestVar(&req.httpMessage, "who", QVariant()).toString();
        readRaw = req.raw;
        handlerDone.release();
    });
    {
        RawClient client(port());
        QVERIFY(client.send(get("/slow?who=late+reader")));
        // Seen while the handler is still blocked, because recording comes before the handler.
        // Closing the client before this point could end the request before it was dispatched.
        QTRY_VERIFY(m_receiver->received("/slow"));
    }
    clientGone.release();
    // Also makes the two strings safe to read here, since the handler wrote them before its
    // release.
    QVERIFY(handlerDone.tryAcquire(1, 20000));
    // The plus sign in the query has become a blank, while the raw bytes below keep it.
    QCOMPARE(readValue, QStringLiteral("late reader"));
    QVERIFY(readRaw.startsWith("GET /slow?who=late+reader HTTP/1.1\r\n"));
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/afterSlow"), &response));
}

void TestBuildinServer::pipelinedInOrder()
{
    // The first is the slowest; its answer still comes first.
    m_receiver->setHandler("/first", [](BuildinServer &server, work_request &req) {
        // Long enough for the other two to be finished first if they ran beside this one, so an
        // answer sent out of turn would show.
        QThread::msleep(300);
        QByteArray body("first");
        server.replyJsondata(req, body, QStringList());
    });
    RawClient client(port());
    // All three go out in one write, before any answer is read.
    QVERIFY(client.send(get("/first") + get("/second") + get("/third")));
    RawClient::Response response;
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray("first"));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/second"})"));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/third"})"));
}

// A header comes in as many pieces as the client sends, a piece may end one request and begin the
// next, and a client that ends its stream inside a header is answered nothing.
void TestBuildinServer::requestsInPieces()
{
    m_receiver->clear();
    // The second request is 3051 bytes long, so its head cannot be complete after the first few
    // pieces.
    const QByteArray both
        = get("/pieceA") + get("/pieceB", "Host: localhost\r\nX-Long: " + QByteArray(3000, 'x') + "\r\n");
    // The first request takes 41 bytes. The cuts at 5 and 30 fall in its request line and its Host
    // header, the one at 44 leaves "GET" of the second request behind the end of the first, and
    // 1500 lies inside the long header.
    const int cuts[] = {5, 30, int(get("/pieceA").size()) + 3, 1500, int(both.size())};
    RawClient client(port());
    int from = 0;
    for (const int cut : cuts) {
        QVERIFY(client.send(both.mid(from, cut - from)));
        from = cut;
        // Each piece reaches the server on its own.
        QThread::msleep(20);
    }
    RawClient::Response response;
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/pieceA"})"));
    QVERIFY(client.read(&response));
    QCOMPARE(bodyOf(response), QByteArray(R"({"path": "/pieceB"})"));

    RawClient cut(port());
    QVERIFY(cut.send("GET /pieceC HTTP/1.1\r\nHo"));
    boost::system::error_code ignored;
    // Closes the sending half alone, so that the client can still see how the server ends the
    // connection.
    cut.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    QVERIFY(cut.closedWithoutAnswer());
    QVERIFY(!m_receiver->received("/pieceC"));
}

void TestBuildinServer::unansweredRequests()
{
    m_receiver->setHandler("/empty", [](BuildinServer &server, work_request &req) {
        QByteArray nothing;
        server.replyJsondata(req, nothing, QStringList());
    });
    m_receiver->setHandler("/silent", [](BuildinServer &, work_request &) {});
    // Three ways to no answer give the same result: an empty body, a handler that returns without
    // replying, and a path no receiver is bound to. The client gets a well-formed failure with
    // status 200 and is not left waiting.
    const QByteArray noReply = R"({"result": "failed", "reason": "no reply"})";
    // "http://x/" matches no bound prefix.
    for (const QByteArray &target : {QByteArray("/empty"), QByteArray("/silent"), QByteArray("http://x/")}) {
        RawClient::Response response;
        QVERIFY2(RawClient::exchange(port(), get(target), &response), target.constData());
        QCOMPARE(int(response.result_int()), 200);
        QCOMPARE(bodyOf(response), noReply);
    }
}

void TestBuildinServer::badInputRefusedOthersServed_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 garbage\r\n\r\n") << 400;
    // 17 * 1024 is 17408 bytes of value against a limit of 16384.
    QTest::newRow("header over 16 KiB") << get("/big", "Host: localhost\r\nX-Fill: " + QByteArray(17 * 1024, 'a') + "\r\n") << 431;
    // 1 MiB is 1048576 bytes, so this body is one byte too long.
    QTest::newRow("body over 1 MiB") << get("/big", "Host: localhost\r\nContent-Length: 1048577\r\n", "POST") + QByteArray(1048577, 'b') << 413;
    QTest::newRow("invalid content length") << get("/big", "Host: localhost\r\nContent-Length: x\r\n", "POST") << 400;
}

void TestBuildinServer::badInputRefusedOthersServed()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    m_receiver->clear();
    // Connected before the bad client, to show that the refusal closes one connection and leaves
    // its neighbour usable.
    RawClient other(port());
    RawClient bad(port());
    QVERIFY(bad.send(request));
    RawClient::Response response;
    QVERIFY(bad.read(&response));
    QCOMPARE(int(response.result_int()), status);
    // After a refusal the server does not go on reading: where a next request would begin is no
    // longer certain.
    QVERIFY(bad.closedWithoutAnswer());
    QVERIFY(other.send(get("/other")));
    QVERIFY(other.read(&response));
    QCOMPARE(int(response.result_int()), 200);
    QVERIFY(!m_receiver->received("/big"));
}

// The record keeps 40 headers: a request with more is refused whole, so that nothing the record
// lacks (its length, say) can be missed by whoever reads it.
void TestBuildinServer::fortyHeadersKept()
{
    m_receiver->clear();
    // Host is the first header, and X-H2 to X-H40 add 39, which makes exactly 40.
    QByteArray headers = "Host: localhost\r\n";
    for (int i = 2; i <= 40; ++i)
        headers += "X-H" + QByteArray::number(i) + ": v\r\n";
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/headers", headers), &response));
    QCOMPARE(int(response.result_int()), 200);
    auto events = m_receiver->eventsOf(work_request::HttpRequest);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().headerCount, 40);
    QVERIFY(events.first().raw.contains("X-H40: v\r\n"));

    m_receiver->clear();
    // The 41st header is a harmless Content-Length of 0, so the number of headers is the one
    // reason left for the 431.
    headers += "Content-Length: 0\r\n";
    QVERIFY(RawClient::exchange(port(), get("/headers", headers), &response));
    QCOMPARE(int(response.result_int()), 431);
    QVERIFY(m_receiver->eventsOf(work_request::HttpRequest).isEmpty());
}

// A client that waits for leave before it sends its body gets it, and its request is answered.
void TestBuildinServer::expectContinueAnswered()
{
    m_receiver->clear();
    RawClient client(port());
    // The body is held back on purpose; a server that waited for it in silence would stall the
    // exchange.
    QVERIFY(client.send("POST /expect HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n"
                        "Expect: 100-continue\r\n\r\n"));
    RawClient::Response interim;
    // The interim answer has no body, so it reads as a complete message of its own and the final
    // one follows on the same connection.
    QVERIFY(client.read(&interim));
    QCOMPARE(int(interim.result_int()), 100);
    QVERIFY(client.send("hello"));
    RawClient::Response response;
    QVERIFY(client.read(&response));
    QCOMPARE(int(response.result_int()), 200);
    const auto events = m_receiver->eventsOf(work_request::HttpRequest);
    QCOMPARE(events.size(), 1);
    // The raw record joins the head and the body that came later, without a trace of the interim
    // answer.
    QVERIFY(events.first().raw.endsWith("\r\n\r\nhello"));
}

// Idle clients, clients whose header or body comes too slowly, are closed once their time is up;
// well-behaved requests are answered all the while.
void TestBuildinServer::slowClientsTimedOut()
{
    std::vector<std::unique_ptr<RawClient>> idle;
    std::vector<std::unique_ptr<RawClient>> slowloris;
    // Forty connections that say nothing and forty whose header never ends, so two kinds of
    // waiting are timed side by side.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
        QVERIFY(idle.back()->connected());
        slowloris.push_back(std::make_unique<RawClient>(port()));
        QVERIFY(slowloris.back()->send("GET /slow HTTP/1.1\r\nHost: localhost\r\nX-A: "));
    }
    // A kept-alive connection after its answer is idle too.
    RawClient kept(port());
    RawClient::Response response;
    QVERIFY(kept.send(get("/kept")) && kept.read(&response));
    RawClient trickle(port());
    // A chunked body announces no length, so only time can end it while small chunks keep coming.
    QVERIFY(trickle.send("POST /trickle HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"));

    QElapsedTimer clock;
    clock.start();
    bool trickleCut = false;
    // A byte of body every 2 s, and a well-behaved request beside it, for at most 90 s.
    while (!trickleCut && clock.elapsed() < 90000) {
        QVERIFY(RawClient::exchange(port(), get("/meanwhile"), &response));
        QCOMPARE(int(response.result_int()), 200);
        // One chunk holding one byte. Writing fails some time after the server has closed, since
        // the first write after a close may still be accepted; that is why a failed send is the
        // signal.
        trickleCut = !trickle.send("1\r\na\r\n");
        QTest::qWait(2000);
    }
    QVERIFY2(trickleCut, "a body trickling in was read for 90 s");
    // The body was never complete, so the request must not have been dispatched.
    QVERIFY(!m_receiver->received("/trickle"));
    // Looked at after the trickle was cut, when these have been waiting longer than it. They must
    // have been closed without a byte, not even an error page.
    for (const auto &client : idle)
        QVERIFY(client->closedWithoutAnswer());
    for (const auto &client : slowloris)
        QVERIFY(client->closedWithoutAnswer());
    QVERIFY(kept.closedWithoutAnswer());
}

// More connections than the server keeps: the oldest idle ones make room, newcomers are answered.
void TestBuildinServer::connectionCapClosesOldestIdle()
{
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> idle;
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), quint16(port()));
    // More than kMaxConnections, so that the server has to close some. All are held open on this
    // side until the test ends.
    for (int i = 0; i < 1100; ++i) {
        idle.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        boost::system::error_code ec;
        idle.back()->connect(server, ec);
        QVERIFY2(!ec, ec.message().c_str());
    }
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/newcomer"), &response));
    QCOMPARE(int(response.result_int()), 200);

    // The server closes the first ones it took; the last ones stay.
    auto closedByServer = [](boost::asio::ip::tcp::socket &socket) {
        // These clients sent nothing and so are owed nothing: a socket that becomes readable can
        // only have been closed.
        pollfd poll{socket.native_handle(), POLLIN, 0};
        return ::poll(&poll, 1, 0) == 1 && (poll.revents & (POLLIN | POLLHUP)) != 0;
    };
    // The first connection taken is the oldest idle one, so it has to be among those closed.
    QTRY_VERIFY_WITH_TIMEOUT(closedByServer(*idle.front()), 20000);
    int closed = 0;
    for (const auto &socket : idle)
        closed += closedByServer(*socket) ? 1 : 0;
    // With a cap of N connections, at least 1100 - N have to go.
    QVERIFY2(closed >= 1100 - int(BuildinServer::kMaxConnections), qPrintable(QString::number(closed)));
    QVERIFY(!closedByServer(*idle.back()));
}

// A client fills the server with connections that never end on their own: WebSockets that say
// nothing, or request bodies that never come. Plain requests are answered all the while.
void TestBuildinServer::longLivedConnectionsLeaveRoom_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::newRow("silent WebSockets") << get("/held", kUpgradeHeaders);
    // The Expect header makes the server send a first answer, 100, so the loop can read a head
    // here just as it does for WebSockets. The 100 bytes of body never follow.
    QTest::newRow("stalled bodies") << get(
        "/held", "Host: localhost\r\nContent-Length: 100\r\nExpect: 100-continue\r\n", "POST");
}

void TestBuildinServer::longLivedConnectionsLeaveRoom()
{
    QFETCH(QByteArray, opening);
    m_receiver->clear();
    boost::asio::io_context io;
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), quint16(port()));
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    int upgraded = 0;
    // The whole connection cap's worth, each one's first answer (or end) read before the next.
    for (size_t i = 0; i < BuildinServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        auto &socket = *held.back();
        boost::system::error_code ec;
        socket.connect(server, ec);
        QVERIFY2(!ec, ec.message().c_str());
        timeval timeout {20, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        boost::asio::write(socket, boost::asio::buffer(opening.constData(), size_t(opening.size())), ec);
        QVERIFY2(!ec, ec.message().c_str());
        boost::asio::streambuf head;
        boost::asio::read_until(socket, head, "\r\n\r\n", ec);
        // Being closed is allowed: the server may turn such connections away to keep room for
        // others.
        QVERIFY2(!ec || ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset,
                 ec.message().c_str());
        const std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
        // rfind from position 0 tests the beginning of the text; only connections that became
        // WebSockets are counted.
        upgraded += text.rfind("HTTP/1.1 101", 0) == 0 ? 1 : 0;
    }
    // Each takes a fresh connection, so the server must find room for newcomers and not merely
    // serve old ones.
    for (int i = 0; i < 20; ++i) {
        RawClient::Response response;
        QVERIFY2(RawClient::exchange(port(), get("/plain"), &response), qPrintable(QString::number(i)));
        QCOMPARE(int(response.result_int()), 200);
    }
    QVERIFY(!m_receiver->received("/held"));
    for (auto &socket : held)
        socket->close();
    // Every completed upgrade must be reported closed once, whichever side ended it. For the
    // stalled bodies the number is 0.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->eventsOf(work_request::Close).size(), upgraded, 20000);
}

// A WebSocket client that answers nothing, not even the server's ping, is closed; one that answers
// stays.
void TestBuildinServer::silentWebSocketPingedAndClosed()
{
    m_receiver->clear();
    QWebSocket live;
    QSignalSpy liveConnected(&live, &QWebSocket::connected);
    QSignalSpy liveGone(&live, &QWebSocket::disconnected);
    live.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port())));
    // QWebSocket answers pings by itself as long as the event loop runs, which makes this the
    // well-behaved client.
    QVERIFY(liveConnected.wait(10000));

    RawClient silent(port());
    QVERIFY(silent.send(get("/silent", kUpgradeHeaders)));
    RawClient::Response response;
    // The 101 head is all there is to parse; what follows is WebSocket frames, read straight from
    // the socket.
    QVERIFY(silent.read(&response, true));
    QCOMPARE(int(response.result_int()), 101);
    timeval timeout {120, 0};
    ::setsockopt(silent.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray received;
    boost::system::error_code ec;
    // The only variable shared while the thread runs. The bytes and the error code are looked at
    // after the join.
    std::atomic<bool> ended {false};
    // The wait is a blocking read on a thread of its own: the live client answers its pings on the
    // event loop meanwhile.
    std::thread reader([&] {
        char buffer[256];
        for (;;) {
            const size_t n = silent.socket().read_some(boost::asio::buffer(buffer), ec);
            if (ec)
                break;
            received.append(buffer, int(n));
        }
        ended = true;
    });
    const bool closed = QTest::qWaitFor([&] { return ended.load(); }, 120000);
    ::shutdown(silent.socket().native_handle(), SHUT_RDWR);
    reader.join();
    // Checked before the error code, because the shutdown above can produce an end of file as
    // well.
    QVERIFY2(closed, "a silent WebSocket was kept for two minutes");
    QVERIFY2(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset, ec.message().c_str());
    // A ping came first.
    QVERIFY2(!received.isEmpty() && quint8(received.at(0)) == 0x89, received.toHex().constData());
    QCOMPARE(live.state(), QAbstractSocket::ConnectedState);
    QVERIFY(liveGone.isEmpty());
    live.close();
    // Two ends are expected, the silent client's and the live one's.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->eventsOf(work_request::Close).size(), 2, 20000);
}

void TestBuildinServer::jsonReplyHeaders()
{
    // No connection is involved: replyJsondata() fills in the reply of the record, which can be
    // read directly.
    work_request req;
    QByteArray body("{}");
    m_server->replyJsondata(req, body, QStringList());
    QCOMPARE(req.reply.headers, QStringLiteral("Content-Type: application/json;charset=utf-8\r\n"));
    QCOMPARE(req.reply.code, 200);
    m_server->replyJsondata(req, body, QStringList{QStringLiteral("a=1"), QStringLiteral("b=2; Path=/")});
    // Each cookie gets a line of its own, with its attributes left as given.
    QCOMPARE(req.reply.headers, QStringLiteral("Content-Type: application/json;charset=utf-8\r\nSet-Cookie: a=1\r\n"
                                               "Set-Cookie: b=2; Path=/\r\n"));
    req.httpMessage.headers.append(HttpHeader{"Origin", kAllowedOrigin});
    // The cookies of the call before are gone: the headers are built anew each time, not added to.
    // The CORS lines appear because the request now has an allowed Origin.
    m_server->replyJsondata(req, body, QStringList());
    QCOMPARE(req.reply.headers, QStringLiteral("Access-Control-Allow-Origin: https://allowed.test\r\n"
                                               "Access-Control-Allow-Methods: POST\r\n"
                                               "Access-Control-Allow-Headers: x-requested-with, content-type \r\n"
                                               "Vary: Origin\r\n"
                                               "Content-Type: application/json;charset=utf-8\r\n"));
}

// A fixed reply, and an answer an inline route has ready, come from the server thread: they are
// answered while every worker is held by a route, with the headers of a JSON reply, after the
// access checks, and reach no receiver. What the inline route has not ready goes to a worker.
void TestBuildinServer::readyAnswersWithEveryWorkerBusy()
{
    // Keeps the handlers blocked until the answers have been looked at.
    QSemaphore release;
    std::atomic<int> held{0};
    m_receiver->setHandler("/hold", [&release, &held](BuildinServer &server, work_request &req) {
        ++held;
        release.acquire();
        QByteArray body("{}");
        server.replyJsondata(req, body, QStringList());
    });
    // If a check fails early, this lets the handlers go, before the semaphore they wait on is
    // destroyed.
    const auto unhold = qScopeGuard([&release] { release.release(200); });
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 100; ++i) {
        holders.push_back(std::make_unique<RawClient>(port()));
        QVERIFY(holders.back()->send(get("/hold")));
    }
    // Counts handlers that are inside the route at the same moment, so 100 means that all the
    // requests hold a worker together.
    QTRY_COMPARE_WITH_TIMEOUT(held.load(), 100, 60000);
    // Drops the 100 records of "/hold", so that anything recorded from here on was caused by the
    // cases below.
    m_receiver->clear();

    struct Case
    {
        QByteArray request;
        int status;
        QByteArray origin; // the CORS answer
        QByteArray body;
    };
    const QByteArray withOrigin = "Host: localhost\r\nOrigin: " + kAllowedOrigin + "\r\n";
    const Case cases[] = {
        {get("/fixed"), 200, QByteArray(), kFixedJson},
        {get("/fixed/longer?x=1", withOrigin, "POST"), 200, kAllowedOrigin, kFixedJson},
        {get("/fixed", "Host: localhost\r\n", "HEAD"), 200, QByteArray(), QByteArray()},
        {get("/fixed", "Host: localhost\r\nOrigin: https://other.test\r\n"), 403, QByteArray(),
         R"({"result": "failed", "reason": "origin not allowed"})"},
        {get("/kept"), 200, QByteArray(), kFixedJson},
        {get("/kept", withOrigin, "POST"), 200, kAllowedOrigin, kFixedJson},
        {get("/kept", "Host: localhost\r\nOrigin: https://other.test\r\n"), 403, QByteArray(),
         R"({"result": "failed", "reason": "origin not allowed"})"},
    };
    // Asked on a thread of its own: without the mend the answers wait for a worker, which only
    // comes once the holders are let go.
    std::vector<RawClient::Response> responses(std::size(cases));
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        RawClient client(port()); // one kept-alive connection for all
        for (size_t i = 0; i < std::size(cases); ++i) {
            // An answer to HEAD has to be read without its body, or the next answer on this
            // connection would be taken for it.
            if (!client.send(cases[i].request) || !client.read(&responses[i], cases[i].request.startsWith("HEAD")))
                break;
        }
        // Set after a failure too, so the wait below ends; the missing answers then show as wrong
        // statuses.
        answered = true;
    });
    const bool beforeAnyWorker = QTest::qWaitFor([&answered] { return answered.load(); }, 60000);
    // Taken while the workers are still held, to prove that the receiver had no part in the
    // answers.
    const QList<RecordingReceiver::Event> reached = m_receiver->events();
    // The holders are released and the thread joined before any check that may return: destroying
    // a thread that is still joinable ends the program.
    release.release(100);
    asker.join();
    QVERIFY(beforeAnyWorker);
    QVERIFY(reached.isEmpty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const RawClient::Response &response = responses[i];
        QCOMPARE(int(response.result_int()), c.status);
        QCOMPARE(headerOf(response, "Content-Type"), QByteArray("application/json;charset=utf-8"));
        QCOMPARE(headerOf(response, "Access-Control-Allow-Origin"), c.origin);
        // For HEAD the length is that of the body left out: 15 bytes for the fixed JSON, though
        // none arrive. A refusal gives the length of its own text.
        QCOMPARE(headerOf(response, "Content-Length").toInt(), c.status == 200 ? kFixedJson.size() : c.body.size());
        QCOMPARE(bodyOf(response), c.body);
    }

    // The blocked requests were only delayed, and each still gets its answer.
    for (const auto &holder : holders) {
        RawClient::Response response;
        QVERIFY(holder->read(&response));
        QCOMPARE(bodyOf(response), QByteArray("{}"));
    }
    RawClient::Response later;
    // The inline route returns false for this path, so with the workers free it reaches the
    // receiver and gets the default reply.
    QVERIFY(RawClient::exchange(port(), get("/kept/later"), &later));
    QCOMPARE(bodyOf(later), QByteArray(R"({"path": "/kept/later"})"));
    QVERIFY(m_receiver->received("/kept/later"));
}

void TestBuildinServer::bodySentAsIs()
{
    const QByteArray text = R"({"a": "%s %d %n \u0000"})";
    // The text is captured by value because the handler stays registered after this test.
    m_receiver->setHandler("/format", [text](BuildinServer &server, work_request &req) {
        QByteArray body = text;
        server.replyJsondata(req, body, QStringList{QStringLiteral("sid=%s")});
    });
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/format"), &response));
    QCOMPARE(bodyOf(response), text);
    QCOMPARE(headerOf(response, "Set-Cookie"), QByteArray("sid=%s"));
    QCOMPARE(headerOf(response, "Content-Type"), QByteArray("application/json;charset=utf-8"));
}

void TestBuildinServer::prefixOrder()
{
    m_receiverA->clear();
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/a/x"), &response));
    QVERIFY(m_receiverA->received("/a/x"));
    QVERIFY(!m_receiver->received("/a/x"));
}

void TestBuildinServer::readers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("cookie");
    // It also selects the overload: an integer as third argument means a position, a QVariant
    // means a default.
    QTest::addColumn<int>("index"); // -1: the reader with a default
    QTest::addColumn<QVariant>("expected");

    // Decoded as a form is: the plus sign gives a blank and %21 an exclamation mark.
    QTest::newRow("query, + as blank") << QByteArray("GET") << QByteArray("n=a+b%21") << QByteArray() << QByteArray() << -1 << QVariant(QStringLiteral("a b!"));
    // The lower-case method still counts as a POST, whose form is read in place of the query.
    QTest::newRow("form of a POST") << QByteArray("post") << QByteArray("n=query") << QByteArray("x=1&n=form") << QByteArray() << -1 << QVariant(QStringLiteral("form"));
    QTest::newRow("POST ignores the query") << QByteArray("POST") << QByteArray("n=query") << QByteArray("x=1") << QByteArray() << -1 << QVariant(QStringLiteral("default"));
    QTest::newRow("empty value gives the default") << QByteArray("GET") << QByteArray("n=") << QByteArray() << QByteArray() << -1 << QVariant(QStringLiteral("default"));
    QTest::newRow("UTF-8 value") << QByteArray("GET") << QByteArray("n=%E4%BD%A0") << QByteArray() << QByteArray() << -1 << QVariant(QString::fromUtf8("\xe4\xbd\xa0"));
    // The body holds no "n=", so it is cut at the plus signs: part 0 is "123" and part 1 is "456".
    // The cookie is not consulted.
    QTest::newRow("index form, second group") << QByteArray("POST") << QByteArray() << QByteArray("123+456") << QByteArray("n=c") << 1 << QVariant(QStringLiteral("456"));
    // The parts are "1", an empty one and "3". An empty part is still a part, so it is returned as
    // it is.
    QTest::newRow("index form, empty part") << QByteArray("POST") << QByteArray() << QByteArray("1++3") << QByteArray() << 1 << QVariant(QStringLiteral(""));
    // The body has parts 0 and 1 only, so index 2 falls back to the cookie, whose value is not
    // percent-decoded.
    QTest::newRow("index past the parts: cookie") << QByteArray("POST") << QByteArray() << QByteArray("123+456") << QByteArray("a=1; n=c%20") << 2 << QVariant(QStringLiteral("c%20"));
    // Index 0 does not give "123": position 0 goes to the cookie, and without one the result is
    // empty.
    QTest::newRow("index 0: cookie") << QByteArray("POST") << QByteArray() << QByteArray("123+456") << QByteArray("n=77") << 0 << QVariant(QStringLiteral("77"));
    QTest::newRow("index 0, no cookie") << QByteArray("POST") << QByteArray() << QByteArray("123+456") << QByteArray() << 0 << QVariant(QStringLiteral(""));
    QTest::newRow("GET with index: cookie") << QByteArray("GET") << QByteArray("x=1") << QByteArray() << QByteArray("n=q") << 1 << QVariant(QStringLiteral("q"));
    // A named field comes first; cutting at the plus sign would have given "w" instead.
    QTest::newRow("form wins over index") << QByteArray("POST") << QByteArray() << QByteArray("n=v+w") << QByteArray() << 1 << QVariant(QStringLiteral("v w"));
}

void TestBuildinServer::readers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, cookie);
    QFETCH(int, index);
    QFETCH(QVariant, expected);
    // Filled in by hand, so the readers are tested without the parser or a connection.
    HttpMessage message;
    message.method = method;
    message.uri = "/r";
    message.query = query;
    message.body = body;
    if (!cookie.isEmpty())
        message.headers.append(HttpHeader{"Cookie", cookie});
    const QVariant value = index < 0 ? m_server->getRequestVar(&message, "n", QVariant(QStringLiteral("default")))
                                     : m_server->getRequestVar(&message, "n", index);
    QCOMPARE(value, expected);
    // Comparing two QVariants may convert between types, so the type is checked by itself: a
    // number 77 must not pass for the string.
    QCOMPARE(value.type(), QVariant::String);
}

void TestBuildinServer::webSocketCapitalsArePlainHttp()
{
    m_receiver->clear();
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(),
                                get("/ws", "Host: localhost\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"),
                                &response));
    // An ordinary 200 instead of 101, and the receiver sees a plain HTTP request.
    QCOMPARE(int(response.result_int()), 200);
    QVERIFY(m_receiver->received("/ws"));
    QVERIFY(m_receiver->eventsOf(work_request::WebSocketOpen).isEmpty());

    // JSON bodies with parameters in their content type.
    HttpMessage message;
    message.method = "POST";
    message.body = "{}";
    QVERIFY(m_server->getRequestJsonData(&message).isEmpty());
    // The media type is compared without regard to case, and parameters after the semicolon do not
    // matter.
    for (const QByteArray &type : {QByteArray("application/json"), QByteArray("Application/JSON"),
                                   QByteArray("application/json;charset=utf-8")}) {
        message.headers = {HttpHeader{"Content-Type", type}};
        QCOMPARE(m_server->getRequestJsonData(&message), QByteArray("{}"));
    }
    message.headers = {HttpHeader{"Content-Type", "text/plain"}};
    QVERIFY(m_server->getRequestJsonData(&message).isEmpty());
    // A body is handed out for POST alone, even when the content type fits.
    message.method = "GET";
    message.headers = {HttpHeader{"Content-Type", "application/json"}};
    QVERIFY(m_server->getRequestJsonData(&message).isEmpty());
}

void TestBuildinServer::webSocketRouting()
{
    m_receiver->clear();
    m_receiverA->clear();
    QWebSocket client;
    QSignalSpy connected(&client, &QWebSocket::connected);
    QSignalSpy messages(&client, &QWebSocket::textMessageReceived);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/a/ws").arg(port())));
    QVERIFY(connected.wait(10000));
    QTRY_COMPARE(m_receiverA->eventsOf(work_request::WebSocketOpen).size(), 1);
    const quint64 id = m_receiverA->eventsOf(work_request::WebSocketOpen).first().connId;
    // Zero stands for no connection; sending to it is refused further down.
    QVERIFY(id != 0);

    // Messages go where the path of the upgrade led. Routed by its text, this one would have gone
    // to the receiver of "/".
    client.sendTextMessage(QStringLiteral("/looks/like/a/path"));
    QTRY_COMPARE(m_receiverA->eventsOf(work_request::WebSocketMessage).size(), 1);
    QCOMPARE(m_receiverA->eventsOf(work_request::WebSocketMessage).first().raw, QByteArray("/looks/like/a/path"));
    QVERIFY(m_receiver->events().isEmpty());

    QByteArray frame("{\"event\": 1}");
    // The last argument says whether to close the connection after the frame.
    QVERIFY(m_server->replyWebSocketJsondata(id, frame, false));
    QVERIFY(messages.wait(10000));
    QCOMPARE(messages.first().first().toString(), QStringLiteral("{\"event\": 1}"));
    QVERIFY(!m_server->replyWebSocketJsondata(0, frame, false));
    // A big event leaves whole, as one frame: in pieces, an event for every client would cost a
    // send per piece and client.
    QSignalSpy frames(&client, &QWebSocket::textFrameReceived);
    QByteArray big = "{\"event\": \"" + QByteArray(20000, 'x') + "\"}";
    QVERIFY(m_server->replyWebSocketJsondata(id, big, false));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    QCOMPARE(messages.last().first().toString().toUtf8(), big);
    // The spy was set up after the first message, so this one frame is the big event; its second
    // argument marks it as the last of its message.
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames.first().at(1).toBool());

    client.close();
    QTRY_COMPARE(m_receiverA->eventsOf(work_request::Close).size(), 1);
    QCOMPARE(m_receiverA->eventsOf(work_request::Close).first().connId, id);
    // Frames for a connection that has gone are dropped.
    QVERIFY(m_server->replyWebSocketJsondata(id, frame, false));

    // The server may close after its frame.
    QWebSocket second;
    QSignalSpy secondConnected(&second, &QWebSocket::connected);
    QSignalSpy secondGone(&second, &QWebSocket::disconnected);
    QSignalSpy secondMessages(&second, &QWebSocket::textMessageReceived);
    second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws2").arg(port())));
    QVERIFY(secondConnected.wait(10000));
    QTRY_COMPARE(m_receiver->eventsOf(work_request::WebSocketOpen).size(), 1);
    const quint64 secondId = m_receiver->eventsOf(work_request::WebSocketOpen).first().connId;
    // The first connection has ended by now, yet its number is not given out again, so late frames
    // cannot reach a stranger.
    QVERIFY(secondId != id);
    QByteArray last("bye");
    QVERIFY(m_server->replyWebSocketJsondata(secondId, last, true));
    // The frame arrives although the close was asked for in the same call.
    QTRY_COMPARE(secondMessages.size(), 1);
    QTRY_COMPARE(secondGone.size(), 1);
    // The server reports its end of it too, after the client saw it go: waited for here, so that
    // the report does not land among the next test's.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->eventsOf(work_request::Close).size(), 1, 10000);
}

void TestBuildinServer::webSocketLimits()
{
    m_receiver->clear();
    QWebSocket client;
    QSignalSpy connected(&client, &QWebSocket::connected);
    QSignalSpy gone(&client, &QWebSocket::disconnected);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/big").arg(port())));
    QVERIFY(connected.wait(10000));
    // One character more than 1 MiB, and the receiver must not see any of it.
    client.sendTextMessage(QString(1024 * 1024 + 1, QLatin1Char('x')));
    QVERIFY(gone.wait(20000));
    QTRY_COMPARE(m_receiver->eventsOf(work_request::Close).size(), 1);
    QVERIFY(m_receiver->eventsOf(work_request::WebSocketMessage).isEmpty());

    // A broken frame: a client frame without its mask.
    RawClient raw(port());
    QVERIFY(raw.send(get("/broken", "Host: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")));
    RawClient::Response response;
    QVERIFY(raw.read(&response));
    QCOMPARE(int(response.result_int()), 101);
    // 0x81 is a final text frame and 0x05 a length of 5 with the mask bit unset, which the
    // protocol forbids to clients. Two header bytes and five letters make 7.
    QVERIFY(raw.send(QByteArray("\x81\x05hello", 7)));
    // The server closes: a close frame comes back.
    char frame[2] = {};
    boost::system::error_code ec;
    boost::asio::read(raw.socket(), boost::asio::buffer(frame), ec);
    QVERIFY(!ec);
    // 0x88 is a final frame with opcode 8, a close.
    QCOMPARE(quint8(frame[0]), quint8(0x88));
    raw.close();
    // The second Close of this test: one from the oversized message, one from the broken frame.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->eventsOf(work_request::Close).size(), 2, 20000);
    QVERIFY(m_receiver->eventsOf(work_request::WebSocketMessage).isEmpty());

    RawClient::Response after;
    QVERIFY(RawClient::exchange(port(), get("/stillServing"), &after));
}

// Sends from another thread while connections come and go, so that a frame may meet a connection
// that is opening, closing or already gone.
void TestBuildinServer::connectCloseStormDuringBroadcasts()
{
    std::atomic<bool> broadcasting{true};
    struct Joiner
    {
        std::atomic<bool> &flag;
        std::thread thread;
        // Stops and joins the thread on every way out, a failed check included; the flag has to
        // fall first or the loop would not end.
        ~Joiner()
        {
            flag = false;
            thread.join();
        }
    } broadcaster{broadcasting, std::thread([&] {
        QByteArray frame("{\"tick\": 1}");
        while (broadcasting) {
            // The ids 1, 8, 15 and so on up to 1996, that is 286 a round, with or without a
            // connection behind them.
            for (unsigned long id = 1; id < 2000; id += 7)
                m_server->replyWebSocketJsondata(id, frame, false);
            std::this_thread::yield();
        }
    })};
    for (int round = 0; round < 10; ++round) {
        QList<QWebSocket *> clients;
        for (int i = 0; i < 8; ++i) {
            auto *client = new QWebSocket;
            client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/storm").arg(port())));
            clients.append(client);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                             [](QWebSocket *c) { return c->state() == QAbstractSocket::ConnectedState; }),
                                 20000);
        for (int i = 0; i < clients.size(); ++i) {
            // Odd clients say goodbye with a close frame and even ones just drop the connection,
            // so both ways of ending meet the broadcasts.
            if (i % 2)
                clients[i]->close();
            else
                clients[i]->abort();
        }
        qDeleteAll(clients);
    }
    RawClient::Response response;
    QVERIFY(RawClient::exchange(port(), get("/afterStorm"), &response));
    QCOMPARE(int(response.result_int()), 200);
}

// The child of listening(): a listen address this machine does not have.
static int runListenChild(const QString &installFolder)
{
    // Comes before the server is built, so that the settings in this folder are the ones it finds.
    CustomizedVersion::setInstallFolder(installFolder);
    BuildinServer server(0);
    // Expected not to return: the listen address cannot be had, and the program ends with status
    // 1. Reaching the next line gives 0, which fails the parent's check.
    server.start();
    return 0;
}

int main(int argc, char *argv[])
{
    TestEnvironment fdTestEnvironment;
    QApplication app(argc, argv);
    // Decided before a test object exists, so the child runs no tests and starts no further
    // children.
    const QString childFolder = qEnvironmentVariable(kChildListenFolder);
    if (!childFolder.isEmpty())
        return runListenChild(childFolder);
    TestBuildinServer tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return testlog::exec(&tc, argc, argv);
}

#include "tst_buildinserver.moc"
