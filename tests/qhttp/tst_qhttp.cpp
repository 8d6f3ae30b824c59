// The one-request-after-another HTTP client: real WebDAV exchanges against Apache (Basic and
// Digest), and the transport failures and wire details against the raw capture server.

#include "ApacheWebDav.h"
#include "FloodingHttpServer.h"
#include "HostileHttpServer.h"
#include "MemoryPeak.h"
#include "RawHttpCapture.h"
#include "SmallQuarantine.h"
#include "TestEnvironment.h"

#include <qhttp.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper limit in milliseconds on a single wait. The waits end as soon as their condition holds, so
// only a run that hangs spends it.
const int kWaitMs = 20000;

// Waits until requestFinished has come for id; the error flag it carried.
bool waitFinished(QSignalSpy &spy, int id, bool *error = nullptr)
{
    // One deadline covers the whole search. Signals that come for other ids use up the same 20
    // seconds instead of starting the wait again.
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        // The spy keeps what it has recorded, so a signal that came before this call is found
        // without waiting. Each pass scans from the start again, as new entries are appended while
        // spy.wait() runs the event loop.
        for (const QList<QVariant> &args : spy) {
            if (args.at(0).toInt() == id) {
                // Written only when the id is found. After a timeout the caller's variable still
                // holds the value it was set to beforehand.
                if (error)
                    *error = args.at(1).toBool();
                return true;
            }
        }
        // The remaining time can fall to 0 between the two checks, so it is raised to at least 1
        // ms. The wait returns on a requestFinished for any id, hence the loop around it.
        if (deadline.hasExpired() || !spy.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

// A request header for HTTP/1.1. Host holds the bare address without the port, which differs from
// run to run.
QHttpRequestHeader davHeader(const QString &method, const QString &path)
{
    QHttpRequestHeader header(method, path, 1, 1);
    header.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    header.setValue(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    return header;
}

// One client set up for a server and an account.
struct Client
{
    // The spy is built from the address of http, so http has to stay declared before spy: members
    // are initialised in the order of their declaration. The spy is in place before setHost() and
    // setUser(), which are queued entries with ids of their own, so their two requestFinished
    // signals are recorded too and a client's first real request has id 3.
    Client(quint16 port, const QString &user = QString(), const QString &password = QString(),
           QHttp::ConnectionMode mode = QHttp::ConnectionModeHttp)
        : spy(&http, &QHttp::requestFinished)
    {
        http.setHost(QStringLiteral("127.0.0.1"), mode, port);
        http.setUser(user, password);
    }
    // Runs one request to its end: the status, or -1 on a transport failure.
    int run(const QHttpRequestHeader &header, QIODevice *data = nullptr, QIODevice *to = nullptr)
    {
        // request() only queues the entry and returns its id. The exchange itself happens while
        // waitFinished() runs the event loop.
        const int id = http.request(header, data, to);
        bool error = true;
        // A timeout gives -2, so that a client that never finished is not taken for one that
        // reported a transport failure.
        if (!waitFinished(spy, id, &error))
            return -2;
        // The error flag stands for the transport alone. A 401 or 404 comes back as that status,
        // not as -1.
        return error ? -1 : http.lastResponse().statusCode();
    }
    QHttp http;
    QSignalSpy spy;
};

// Counts the log entries of one method. Status 0 stands for any status, so countOf(log, "PUT")
// takes in refused attempts as well as successful ones.
int countOf(const QList<ApacheWebDav::AccessEntry> &log, const QString &method, int status = 0)
{
    int n = 0;
    for (const auto &entry : log)
        n += entry.method == method && (status == 0 || entry.status == status);
    return n;
}

} // namespace

// A slot ending in _data supplies the rows for the test of the same name. The class has Q_OBJECT
// in a .cpp file, so the generated moc file has to be included at the end.
class TestQHttp : public QObject
{
    Q_OBJECT

private slots:
    // The timeout is static and so shared by every client in the process. transportFailures()
    // shortens it for one row and puts it back.
    void initTestCase() { QHttp::setTransferTimeout(QHttp::kDefaultTransferTimeoutMs); }

    void davExchanges_data();
    void davExchanges();
    void wrongPasswordAnswersOneChallenge_data() { davExchanges_data(); }
    void wrongPasswordAnswersOneChallenge();
    void putAfterFolderRequestSendsBodyOnce();
    void accountsKeepTheirOwnCredentials();

    void entriesRunInIdOrderFromTheEventLoop();
    void fieldsGoOutInOrderWithTheCallersHost();
    void requestTargets_data();
    void requestTargets();
    void anotherServerIsRefusedUnsent();
    void namedServerIsReached();
    void statusesAndChallengesAreAnswers();
    void transportFailures_data();
    void transportFailures();
    void answerBounds_data();
    void answerBounds();
    void endlessAnswersStayWithinTheBound_data();
    void endlessAnswersStayWithinTheBound();
    void cutBodiesAreNeverComplete_data();
    void cutBodiesAreNeverComplete();
    void cutWhileTheClientIsBusy_data();
    void cutWhileTheClientIsBusy();
    void endlessAnswerWhileTheClientIsBusy();
};

void TestQHttp::davExchanges_data()
{
    // The enum travels as an int and is cast back to ApacheWebDav::Auth in the tests that fetch
    // it.
    QTest::addColumn<int>("auth");
    QTest::newRow("basic") << int(ApacheWebDav::Auth::Basic);
    QTest::newRow("digest") << int(ApacheWebDav::Auth::Digest);
}

void TestQHttp::davExchanges()
{
    QFETCH(int, auth);
    ApacheWebDav dav{ApacheWebDav::Auth(auth)};
    QVERIFY(dav.start());
    Client client(dav.port(), dav.user(), dav.password());

    // The three answers tell three cases apart: 201 for a new folder, 405 for one that exists
    // already, 409 for one whose parent is missing. They come back as statuses, so the caller can
    // act on them.
    QCOMPARE(client.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/docs/"))), 201);
    QCOMPARE(client.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/docs/"))), 405);
    QCOMPARE(client.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/none/deeper/"))), 409);

    // 13 bytes repeated 5000 times, 65000 bytes in all, which is the figure the last progress
    // signal has to report both as sent and as total.
    const QByteArray content = QByteArray("line of text\n").repeated(5000);
    QBuffer body;
    body.setData(content);
    QSignalSpy sent(&client.http, &QHttp::dataSendProgress);
    // The buffer is handed over unopened, and the path has a plain blank in it. The GET below asks
    // for the same file as a%20b.txt, so both spellings have to reach one resource.
    QCOMPARE(client.run(davHeader(QStringLiteral("PUT"), QStringLiteral("/webdav/docs/a b.txt")), &body), 201);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().at(0).toLongLong(), qint64(content.size()));
    QCOMPARE(sent.last().at(1).toLongLong(), qint64(content.size()));
    QCOMPARE(dav.fileContent(QStringLiteral("docs/a b.txt")), content);
    // The second PUT has to read the content from its start again. The file exists by now, so the
    // server answers 204 (replaced) instead of 201 (created).
    body.seek(0);
    QCOMPARE(client.run(davHeader(QStringLiteral("PUT"), QStringLiteral("/webdav/docs/a b.txt")), &body), 204);

    QBuffer got;
    QCOMPARE(client.run(davHeader(QStringLiteral("GET"), QStringLiteral("/webdav/docs/a%20b.txt")), nullptr, &got), 200);
    QCOMPARE(got.data(), content);

    QHttpRequestHeader propfind = davHeader(QStringLiteral("PROPFIND"), QStringLiteral("/webdav/docs/"));
    // Depth 1 asks for the folder and its direct members. Without the field, WebDAV takes a
    // PROPFIND to mean the whole tree below it.
    propfind.setValue(QStringLiteral("Depth"), QStringLiteral("1"));
    QBuffer query;
    query.setData("<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
    QBuffer listing;
    QCOMPARE(client.run(propfind, &query, &listing), 207);
    // A plain text search, tied to the namespace prefixes as this server writes them; the XML is
    // not parsed. On failure the first 400 bytes of the listing are printed.
    QVERIFY2(listing.data().contains("<D:multistatus") && listing.data().contains("lp1:getcontentlength"),
             listing.data().left(400).constData());
    QVERIFY(listing.data().contains("/webdav/docs/a%20b.txt"));
}

void TestQHttp::wrongPasswordAnswersOneChallenge()
{
    QFETCH(int, auth);
    ApacheWebDav dav{ApacheWebDav::Auth(auth)};
    QVERIFY(dav.start());
    Client client(dav.port(), dav.user(), QStringLiteral("not the password"));
    QCOMPARE(client.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/x/"))), 401);
    // A refused password is an answer from the server, so no transport error text may be left
    // behind.
    QVERIFY(client.http.errorString().isEmpty());
    // Asked without credentials, then once with the wrong ones, and no further.
    QVERIFY(dav.waitForAccessEntries(2));
    // Leaves time for an unwanted third attempt to reach the log. Counting at once could miss it.
    QTest::qWait(200);
    QCOMPARE(dav.accessLog().size(), 2);
    QCOMPARE(countOf(dav.accessLog(), QStringLiteral("MKCOL"), 401), 2);
    QVERIFY(!QFileInfo::exists(dav.documentRoot() + QStringLiteral("/x")));
}

// Sending credentials along from the start matters most for uploads: a PUT that first has to be
// challenged sends its body twice. The first client's MKCOL settles the account, and the access
// log then shows whether the second client's PUT went through in one go.
void TestQHttp::putAfterFolderRequestSendsBodyOnce()
{
    ApacheWebDav dav(ApacheWebDav::Auth::Basic, QStringLiteral("onceuser"), QStringLiteral("oncepass"));
    QVERIFY(dav.start());
    Client folder(dav.port(), dav.user(), dav.password());
    QCOMPARE(folder.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/up/"))), 201);

    // Another client of the same thread and account, as each upload request makes its own.
    Client upload(dav.port(), dav.user(), dav.password());
    const QByteArray content(2 * 1024 * 1024, 'u');
    QBuffer body;
    body.setData(content);
    QCOMPARE(upload.run(davHeader(QStringLiteral("PUT"), QStringLiteral("/webdav/up/big.bin")), &body), 201);
    // The three entries are the MKCOL without credentials (401), the same MKCOL with them (201)
    // and the single PUT (201).
    QVERIFY(dav.waitForAccessEntries(3));
    const auto log = dav.accessLog();
    QCOMPARE(countOf(log, QStringLiteral("PUT")), 1);
    qint64 in = 0;
    for (const auto &entry : log)
        in += entry.method == QLatin1String("PUT") ? entry.bytesIn : 0;
    // The body is 2097152 bytes, and 4096 more are allowed for the request line and the fields. A
    // body sent twice would come to at least 4194304 and fail here.
    QVERIFY2(in >= content.size() && in < content.size() + 4096, QByteArray::number(in).constData());
}

void TestQHttp::accountsKeepTheirOwnCredentials()
{
    ApacheWebDav dav(ApacheWebDav::Auth::Basic, QStringLiteral("first"), QStringLiteral("firstpass"));
    dav.addUser(QStringLiteral("second"), QStringLiteral("secondpass"));
    QVERIFY(dav.start());
    // All three clients live on the same thread and talk to the same server, so the user name and
    // password are what has to keep them apart.
    Client first(dav.port(), QStringLiteral("first"), QStringLiteral("firstpass"));
    Client secondWrong(dav.port(), QStringLiteral("second"), QStringLiteral("wrong"));
    Client second(dav.port(), QStringLiteral("second"), QStringLiteral("secondpass"));

    // Has to come first: the next request proves something only once the first account's
    // credentials have been accepted.
    QCOMPARE(first.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/f/"))), 201);
    // Settled credentials of the first account are not the second's.
    QCOMPARE(secondWrong.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/w/"))), 401);
    QCOMPARE(second.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/s/"))), 201);
    // The first account once more, after a failed and a successful login of the other one: neither
    // may have displaced its credentials.
    QCOMPARE(first.run(davHeader(QStringLiteral("MKCOL"), QStringLiteral("/webdav/f2/"))), 201);
    QVERIFY(!QFileInfo::exists(dav.documentRoot() + QStringLiteral("/w")));
}

void TestQHttp::entriesRunInIdOrderFromTheEventLoop()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    QHttp http;
    const int hostId = http.setHost(QStringLiteral("127.0.0.1"), QHttp::ConnectionModeHttp, capture.port());
    const int userId = http.setUser(QStringLiteral("u"), QStringLiteral("p"));
    const int first = http.get(QStringLiteral("/one"));
    const int second = http.request(QHttpRequestHeader(QStringLiteral("DELETE"), QStringLiteral("/two")));
    // setHost() and setUser() take ids from the same counter as the requests, which starts at 1.
    QCOMPARE(QList<int>({hostId, userId, first, second}), QList<int>({1, 2, 3, 4}));
    // Nothing has started yet, since no event loop has run since the calls. currentId() is 0
    // whenever no entry is running, and is checked again after the last one.
    QVERIFY(http.hasPendingRequests());
    QCOMPARE(http.currentId(), 0);

    // Connected after the queuing calls, and still told of every entry, in order.
    QList<int> order;
    QList<bool> errors;
    connect(&http, &QHttp::requestFinished, this, [&](int id, bool error) {
        order << id;
        errors << error;
    });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, kWaitMs);
    QCOMPARE(order, QList<int>({1, 2, 3, 4}));
    QCOMPARE(errors, QList<bool>({false, false, false, false}));
    QCOMPARE(http.currentId(), 0);
    QVERIFY(!http.hasPendingRequests());
    // Four entries finished but two requests arrived: setting the host and the user sends nothing.
    QCOMPARE(capture.requests().size(), 2);
    QCOMPARE(RawCapture::targetOf(capture.requests().at(0)), QByteArray("/one"));
    QCOMPARE(RawCapture::methodOf(capture.requests().at(1)), QByteArray("DELETE"));
}

void TestQHttp::fieldsGoOutInOrderWithTheCallersHost()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    Client client(capture.port());
    QHttpRequestHeader header(QStringLiteral("MKCOL"), QStringLiteral("/dav/x/"), 1, 1);
    header.setValue(QStringLiteral("Host"), QStringLiteral("dav.example"));
    header.setValue(QStringLiteral("User-Agent"), QStringLiteral("Agent / 1"));
    header.setValue(QStringLiteral("Accept-Charset"), QStringLiteral("utf-8"));
    header.setValue(QStringLiteral("Accept-Language"), QStringLiteral("it"));
    header.setValue(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    // A second value of a field replaces the first in place.
    header.setValue(QStringLiteral("user-agent"), QStringLiteral("Agent / 2"));
    QCOMPARE(client.run(header), 200);

    const QByteArray head = capture.head();
    const QList<QByteArray> names = RawCapture::fieldNamesOf(head);
    QVERIFY2(names.size() >= 5, head.constData());
    // Only the first five names are compared, as further fields may be added behind the caller's
    // own.
    QCOMPARE(names.mid(0, 5), QList<QByteArray>({"Host", "User-Agent", "Accept-Charset", "Accept-Language", "Connection"}));
    // Qt would fill in a Host itself. The caller's value has to replace it, not stand beside it,
    // even though the connection goes to 127.0.0.1.
    QCOMPARE(names.count("Host"), 1);
    QCOMPARE(RawCapture::fieldOf(head, "Host"), QByteArray("dav.example"));
    QCOMPARE(RawCapture::fieldOf(head, "User-Agent"), QByteArray("Agent / 2"));
    // The client has no user name, so no credentials may be sent.
    QVERIFY(!head.contains("Authorization"));
}

void TestQHttp::requestTargets_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    // A percent sign that does not begin an escape is itself escaped: in "100%.txt" the two
    // characters after it are ".t", not hex digits, so it becomes %25.
    QTest::newRow("blank and lone percent") << QStringLiteral("/a b/100%.txt") << QByteArray("/a%20b/100%25.txt");
    // Escapes already present are neither encoded a second time (%2520) nor decoded. Turning %2F
    // into a slash would name a different resource.
    QTest::newRow("encoded stays") << QStringLiteral("/a%20b/c%2Fd") << QByteArray("/a%20b/c%2Fd");
    // U+00FC is sent as its two UTF-8 bytes, C3 and BC.
    QTest::newRow("non-ASCII") << QStringLiteral("/d/\u00fc.txt") << QByteArray("/d/%C3%BC.txt");
    // The question mark still separates the query and is not escaped, while the blank inside the
    // query is.
    QTest::newRow("query kept") << QStringLiteral("/f?x=1&y=a b") << QByteArray("/f?x=1&y=a%20b");
    // An absolute URL of the client's own server is accepted and cut down to its path. %PORT% is
    // filled in by the test, as the port is known only once the server listens.
    QTest::newRow("own server absolute") << QStringLiteral("http://127.0.0.1:%PORT%/own/p.txt") << QByteArray("/own/p.txt");
}

void TestQHttp::requestTargets()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    RawCapture capture;
    QVERIFY(capture.listen());
    Client client(capture.port());
    path.replace(QStringLiteral("%PORT%"), QString::number(capture.port()));
    QCOMPARE(client.run(QHttpRequestHeader(QStringLiteral("GET"), path)), 200);
    QCOMPARE(RawCapture::targetOf(capture.head()), target);
}

void TestQHttp::anotherServerIsRefusedUnsent()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    Client client(capture.port());
    // Each address differs from the client's server in one part: the host, the scheme or the port.
    // The last uses port 9, or 10 should the capture server itself be on 9, so that it is always a
    // different port.
    const QStringList others = {QStringLiteral("http://127.0.0.2:%1/x").arg(capture.port()),
                                QStringLiteral("https://127.0.0.1:%1/x").arg(capture.port()),
                                QStringLiteral("http://127.0.0.1:%1/x").arg(capture.port() == 9 ? 10 : 9)};
    for (const QString &other : others) {
        QCOMPARE(client.run(QHttpRequestHeader(QStringLiteral("GET"), other)), -1);
        QVERIFY2(client.http.errorString().contains(QLatin1String("another server")), qPrintable(client.http.errorString()));
    }
    // Gives a connection made by mistake time to show. A count of 0 then means that the refusal
    // came before connecting, not after.
    QTest::qWait(100);
    QCOMPARE(capture.connectionCount(), 0);
}

// A server given by its name, not an address: the name is looked up first.
void TestQHttp::namedServerIsReached()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    QHttp http;
    QSignalSpy spy(&http, &QHttp::requestFinished);
    http.setHost(QStringLiteral("localhost"), QHttp::ConnectionModeHttp, capture.port());
    const int id = http.get(QStringLiteral("/named"));
    bool error = true;
    QVERIFY(waitFinished(spy, id, &error));
    QVERIFY2(!error, qPrintable(http.errorString()));
    QCOMPARE(http.lastResponse().statusCode(), 200);
    QCOMPARE(RawCapture::targetOf(capture.head()), QByteArray("/named"));
}

void TestQHttp::statusesAndChallengesAreAnswers()
{
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "no such file";
    capture.script("GET", "/missing", missing);
    RawCapture::Answer guarded;
    guarded.body = "inside";
    // This answer is given to a request with exactly these credentials; without them the server
    // replies 401, as the anonymous client below finds.
    guarded.authorization = "Basic " + QByteArray("u:p").toBase64();
    capture.script("GET", "/guarded", guarded);

    Client client(capture.port(), QStringLiteral("u"), QStringLiteral("p"));
    QSignalSpy headers(&client.http, &QHttp::responseHeaderReceived);
    QBuffer sink;
    QCOMPARE(client.run(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/missing")), nullptr, &sink), 404);
    // The body of an error status goes to the caller's device like any other.
    QCOMPARE(sink.data(), QByteArray("no such file"));
    // One signal for the one exchange. It is checked before the guarded request, whose headers
    // would add to the count.
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.first().at(0).value<QHttpResponseHeader>().statusCode(), 404);

    QBuffer inside;
    QCOMPARE(client.run(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/guarded")), nullptr, &inside), 200);
    QCOMPARE(inside.data(), QByteArray("inside"));

    // No user name: the challenge goes unanswered.
    Client anonymous(capture.port());
    // Earlier requests have been counted already, so the test looks at the difference. One more
    // head means one attempt and no retry after the 401.
    const int before = capture.headCount();
    QCOMPARE(anonymous.run(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/guarded"))), 401);
    QCOMPARE(capture.headCount(), before + 1);
}

void TestQHttp::transportFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << QStringLiteral("refused") << QStringLiteral("refused");
    QTest::newRow("drop mid-body") << QStringLiteral("drop") << QStringLiteral("closed the connection");
    QTest::newRow("short body") << QStringLiteral("short") << QStringLiteral("closed the connection");
    QTest::newRow("garbage status line") << QStringLiteral("garbage") << QStringLiteral("without a valid response");
    QTest::newRow("silence past the limit") << QStringLiteral("silence") << QStringLiteral("No data");
    QTest::newRow("abort") << QStringLiteral("abort") << QStringLiteral("aborted");
}

void TestQHttp::transportFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    RawCapture capture;
    QVERIFY(capture.listen());
    quint16 port = capture.port();
    RawCapture::Answer answer;
    // 64 KiB, so that a transfer cut midway leaves a sink that is visibly smaller than the full
    // body.
    answer.body = QByteArray(64 * 1024, 'b');
    if (kind == QLatin1String("refused")) {
        // Listening briefly yields a port that was free a moment ago. The server is destroyed at
        // the end of this block, so a connection to that port finds nobody listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    } else if (kind == QLatin1String("drop")) {
        answer.kind = RawCapture::Answer::Kind::DropMidBody;
    } else if (kind == QLatin1String("short")) {
        answer.kind = RawCapture::Answer::Kind::ShortBody;
    } else if (kind == QLatin1String("garbage")) {
        answer.kind = RawCapture::Answer::Kind::Raw;
        // Letters stand where the status code belongs, so the reply cannot be read as HTTP at all.
        answer.raw = "HTTP/1.1 abc no status\r\n\r\nwhatever";
    } else {
        // Both "silence" and "abort" land here: an abort needs a request that is still waiting for
        // its answer. For "refused" the scripted answer is not used, as the client goes to another
        // port.
        answer.kind = RawCapture::Answer::Kind::Silence;
    }
    capture.script(QByteArray(), QByteArray(), answer);
    // Half a second in place of the default, so that the row ends quickly. It is set before the
    // request starts.
    if (kind == QLatin1String("silence"))
        QHttp::setTransferTimeout(500);

    Client client(port);
    QBuffer sink;
    // Queued directly and not through run(), which would block until the end and leave no moment
    // to call abort().
    const int id = client.http.request(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/file")), nullptr, &sink);
    if (kind == QLatin1String("abort")) {
        // Waits until the server has the request, so that the abort hits a running transfer and
        // not a queued one.
        QTRY_COMPARE_WITH_TIMEOUT(capture.headCount(), 1, kWaitMs);
        client.http.get(QStringLiteral("/queued"));
        client.http.abort();
    }
    // Starts as false, so the check below passes only if the client really reported an error.
    bool error = false;
    QVERIFY(waitFinished(client.spy, id, &error));
    // Restored ahead of the checks that follow: a failing QVERIFY returns from the function and
    // would leave the short limit to later tests.
    QHttp::setTransferTimeout(QHttp::kDefaultTransferTimeoutMs);
    QVERIFY(error);
    QVERIFY2(client.http.errorString().contains(message, Qt::CaseInsensitive), qPrintable(client.http.errorString()));
    // Nothing queued after an abort runs. A broken transfer is not tried again; a connection that
    // ends before any valid answer is, a few times (Qt's own), as one the server closed while idle.
    // A reset mid-body is either: the reset may take the bytes the client had not read yet with it.
    QTest::qWait(300);
    const bool retried = kind == QLatin1String("garbage") || kind == QLatin1String("drop");
    QVERIFY2(capture.headCount() <= (retried ? 5 : 1), QByteArray::number(capture.headCount()));
    // The three signals are those of setHost(), setUser() and the request. In the abort row a
    // fourth would mean that the queued "/queued" entry was reported as finished.
    QCOMPARE(client.spy.size(), 3);
    QVERIFY(sink.data().size() < answer.body.size());
}

void TestQHttp::answerBounds_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("bodyBytes");
    // How the body's end shows: "length" announced, "close" of the connection, "chunked" (64 KiB chunks).
    QTest::addColumn<QByteArray>("framing");
    QTest::addColumn<bool>("refused");
    // This row and the next sit on either side of the default limit: 1048576 bytes pass and
    // 1048577 are refused, so the bound itself is still allowed.
    QTest::newRow("within the default bound")
        << QHttp::kDefaultReplyLimit << 1024 * 1024 << QByteArray("length") << false;
    QTest::newRow("announced past the bound")
        << QHttp::kDefaultReplyLimit << 1024 * 1024 + 1 << QByteArray("length") << true;
    // With no length announced, the client can find out only by counting: 65536 bytes come against
    // a limit of 4096.
    QTest::newRow("sent past the bound, unannounced") << qint64(4096) << 64 * 1024 << QByteArray("close") << true;
    // A limit of -1 switches the bound off, so 3 MiB pass although the default would refuse them.
    QTest::newRow("no bound") << qint64(-1) << 3 * 1024 * 1024 << QByteArray("length") << false;
    // The payload is exactly 1048576 bytes. The size lines and line ends around the chunks come on
    // top of that, so the row would fail if they were counted as body.
    QTest::newRow("16 chunks of 64 KiB, at the bound")
        << QHttp::kDefaultReplyLimit << 16 * 64 * 1024 << QByteArray("chunked") << false;
}

// A client's bound on the answer's body, announced or counted as it arrives; the body is asked
// for as it stands.
void TestQHttp::answerBounds()
{
    QFETCH(qint64, limit);
    QFETCH(int, bodyBytes);
    QFETCH(QByteArray, framing);
    QFETCH(bool, refused);
    RawCapture capture;
    QVERIFY(capture.listen());
    RawCapture::Answer answer;
    const QByteArray body(bodyBytes, 'b');
    if (framing == "length") {
        answer.body = body;
    } else if (framing == "close") {
        answer.kind = RawCapture::Answer::Kind::Raw;
        answer.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    } else {
        answer.kind = RawCapture::Answer::Kind::Raw;
        answer.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // A chunk is its size in hex, a line end, the data and another line end. A full one of
        // 65536 bytes starts with "10000". The "0" chunk after the loop marks the proper end of
        // the body.
        for (int at = 0; at < body.size(); at += 64 * 1024)
            answer.raw += QByteArray::number(qMin(64 * 1024, body.size() - at), 16) + "\r\n" + body.mid(at, 64 * 1024)
                + "\r\n";
        answer.raw += "0\r\n\r\n";
    }
    capture.script(QByteArray(), QByteArray(), answer);

    Client client(capture.port());
    client.http.setReplyLimit(limit);
    QBuffer sink;
    const int status = client.run(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/file")), nullptr, &sink);
    // The client asks for an unencoded body, so that the bytes counted against the limit are the
    // bytes of the file.
    QCOMPARE(RawCapture::fieldOf(capture.requests().first(), "Accept-Encoding"), QByteArray("identity"));
    if (refused) {
        QCOMPARE(status, -1);
        QVERIFY2(client.http.errorString().contains(QStringLiteral("is larger than %1 bytes").arg(limit)),
                 qPrintable(client.http.errorString()));
        // What was delivered before the refusal may not exceed the limit either.
        QVERIFY(sink.data().size() <= limit);
    } else {
        QCOMPARE(status, 200);
        QCOMPARE(sink.data().size(), bodyBytes);
    }
}

void TestQHttp::endlessAnswersStayWithinTheBound_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("download") << "GET" << QByteArray();
    QTest::newRow("folder listing")
        << "PROPFIND" << QByteArray("<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
    QTest::newRow("upload") << "PUT" << QByteArray(256 * 1024, 'u');
}

// A hostile server answers every kind of request without end: the request fails once the bound is
// passed, and the process's memory grows by no more than a small multiple of the bound.
void TestQHttp::endlessAnswersStayWithinTheBound()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    // The head announces no length and the connection stays open, so nothing but the client's own
    // counting can end the transfer.
    FloodingHttpServer server(HostileHttpServer::head("207 Multi-Status", {"Connection: close"}));
    QVERIFY(server.listen());
    constexpr qint64 kBound = 64 * 1024 * 1024;
    Client client(server.port());
    client.http.setReplyLimit(kBound);
    QBuffer data(&body);
    MemoryPeak memory;
    // An empty body becomes a null device, so GET goes out with no body at all; the other two rows
    // upload theirs while the answer is already pouring in.
    QCOMPARE(client.run(davHeader(method, QStringLiteral("/webdav/")), body.isEmpty() ? nullptr : &data), -1);
    QVERIFY2(client.http.errorString().contains(QStringLiteral("is larger than %1 bytes").arg(kBound)),
             qPrintable(client.http.errorString()));
    // What Qt reads ahead before the body is counted shows here: for a request with a body, it once
    // held two or three times the bound.
    QVERIFY2(memory.growthMiB() < 3 * kBound / (2 * 1024 * 1024), qPrintable(QString::number(memory.growthMiB())));
}

void TestQHttp::cutBodiesAreNeverComplete_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("chunked");
    // The length announced is 3000000 bytes, of which the handler sends 1500000.
    const QByteArray whole = QByteArray::number(3000 * 1000);
    QTest::newRow("chunked, cut after a whole chunk") << QByteArray("Transfer-Encoding: chunked") << true;
    // The bytes sent are not really gzip. The declared encoding is what matters, together with a
    // length that is never reached.
    QTest::newRow("gzip-encoded, cut short of its length")
        << "Content-Encoding: gzip\r\nContent-Length: " + whole << false;
    QTest::newRow("chunked and encoded, cut after a whole chunk")
        << QByteArray("Content-Encoding: gzip\r\nTransfer-Encoding: chunked") << true;
}

// A body the server breaks off is a failed transfer, however Qt ends the reply: complete only when
// its own framing says so (the last chunk, or all the bytes its length announced). The moment the
// connection's end is seen varies, so the cut is played many times.
void TestQHttp::cutBodiesAreNeverComplete()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, chunked);
    HostileHttpServer server;
    QVERIFY(server.listen());
    // The lambda holds head and chunked by reference. Both are declared before the server and so
    // outlive it.
    server.setHandler([&](const QByteArray &) {
        // Half the body for a body of known length; all but the last chunk for a chunked one.
        const HostileHttpServer::Body pieces
            = HostileHttpServer::repeated(QByteArray(1000, 'p'), chunked ? 3000 * 1000 : 1500 * 1000);
        return HostileHttpServer::Reply {HostileHttpServer::head("200 OK", {head}),
                                         chunked ? HostileHttpServer::chunked(pieces, true) : pieces, false};
    });
    // Before the client checked the framing itself, an encoded body cut short passed as complete
    // once in a few dozen rounds or more.
    constexpr int kRounds = 100;
    // Each round has a client of its own, so no state or connection carries over from the round
    // before.
    for (int round = 0; round < kRounds; ++round) {
        Client client(server.port());
        // Without a bound, since these bodies are larger than the default of 1 MiB. Otherwise the
        // request could fail for its size and hide a cut that went unnoticed.
        client.http.setReplyLimit(-1);
        QBuffer sink;
        const int status
            = client.run(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/file")), nullptr, &sink);
        QVERIFY2(
            status == -1,
            qPrintable(
                QStringLiteral("round %1: status %2 after %3 bytes").arg(round).arg(status).arg(sink.data().size())));
        // The text tells a cut transfer from other failures, which would also give -1.
        QVERIFY2(client.http.errorString().contains(QStringLiteral("closed the connection")),
                 qPrintable(client.http.errorString()));
    }
}

namespace {

// A server on a thread of its own that answers one request with these bytes and closes: it writes
// and closes while the test's thread is held.
class OneShotServer
{
public:
    // The port is left at 0 so that the system picks a free one, which getsockname() then reads
    // back. If any call fails, port() stays 0 and no thread is started; the test checks for that.
    // The thread starts last, once the socket listens and the members it uses are initialised.
    explicit OneShotServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 1) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the sockets wakes the thread from accept(), recv() or send(), as join() would
    // otherwise wait without end. The listening socket is closed only after the join, so that its
    // number cannot be reused while the thread may still be using it.
    ~OneShotServer()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        {
            // The lock keeps serve() from closing the connection between the check and the
            // shutdown; the number could by then belong to another socket.
            const std::lock_guard<std::mutex> lock(m_connectionMutex);
            m_stopping = true;
            if (m_connection >= 0)
                ::shutdown(m_connection, SHUT_RDWR);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // True once reading is over, which includes a connection that ended before the blank line.
    bool requestRead() const { return m_requestRead; }
    bool closed() const { return m_closed; }

private:
    // Runs on the server's own thread: takes one connection, reads up to the end of the request
    // head, writes the answer and closes. The two flags tell the test's thread how far it has
    // come.
    void serve()
    {
        const int connection = ::accept(m_fd, nullptr, nullptr);
        if (connection < 0)
            return;
        {
            const std::lock_guard<std::mutex> lock(m_connectionMutex);
            // The destructor may have run between accept() and this lock. It then found no
            // connection to shut down, so the thread has to close this one itself and leave.
            if (m_stopping) {
                ::close(connection);
                return;
            }
            m_connection = connection;
        }
        QByteArray in;
        char buffer[4096];
        // The head may arrive in several pieces, so they are gathered until the blank line shows
        // up.
        while (!in.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, int(n));
        }
        m_requestRead = true;
        // send() may take only part of the data, so the loop continues from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the client into an error return; without it
        // SIGPIPE would end the test process.
        for (qint64 sent = 0; sent < m_answer.size();) {
            const ssize_t n
                = ::send(connection, m_answer.constData() + sent, size_t(m_answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        {
            const std::lock_guard<std::mutex> lock(m_connectionMutex);
            ::close(connection);
            m_connection = -1;
        }
        // Set after close(), so a thread that sees true knows that the server will write nothing
        // more.
        m_closed = true;
    }

    QByteArray m_answer;
    int m_fd = -1;
    std::mutex m_connectionMutex;
    int m_connection = -1; // while the thread serves it
    bool m_stopping = false;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_requestRead {false};
    std::atomic<bool> m_closed {false};
};

} // namespace

void TestQHttp::cutWhileTheClientIsBusy_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("chunked, cut after a whole chunk") << QByteArray("Transfer-Encoding: chunked") << true;
    // 4000000 bytes are announced, but the test sends 8 pieces of 65536, which is 524288.
    QTest::newRow("cut short of its length") << QByteArray("Content-Length: 4000000") << false;
}

// The server writes part of the body and closes while the client's thread is busy elsewhere, so the
// client meets the data and the connection's end at once: still a cut transfer.
void TestQHttp::cutWhileTheClientIsBusy()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, chunked);
    const QByteArray piece(64 * 1024, 'p');
    QByteArray answer = "HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n";
    // Eight whole chunks, or the same data bare. The closing "0" chunk is left out, so the chunked
    // body ends cleanly at a chunk boundary and is still incomplete.
    for (int i = 0; i < 8; ++i)
        answer += chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        OneShotServer server(answer);
        QVERIFY(server.port() != 0);
        Client client(server.port());
        // No size limit, so that the cut is the only reason left for the request to fail.
        client.http.setReplyLimit(-1);
        QBuffer sink;
        const int id
            = client.http.request(QHttpRequestHeader(QStringLiteral("GET"), QStringLiteral("/file")), nullptr, &sink);
        // This wait runs the event loop, which the client needs to connect and send its request.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestRead(), kWaitMs);
        // Held: no event of this thread runs until the server has written and closed.
        for (QDeadlineTimer deadline(kWaitMs); !server.closed() && !deadline.hasExpired();)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(server.closed());
        // Gives the last bytes and the end of the connection time to reach the client's side. A
        // plain sleep is used because QTest::qWait() would run events.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool error = false;
        QVERIFY(waitFinished(client.spy, id, &error));
        // The byte count in the message shows how much of the cut body had been passed off as
        // complete.
        QVERIFY2(error,
                 qPrintable(QStringLiteral("round %1: complete after %2 bytes").arg(round).arg(sink.data().size())));
        QVERIFY2(client.http.errorString().contains(QStringLiteral("closed the connection")),
                 qPrintable(client.http.errorString()));
    }
}

// The client's thread is busy while an endless answer comes: it still fills no more than the
// client's buffers until the client reads again.
void TestQHttp::endlessAnswerWhileTheClientIsBusy()
{
    FloodingHttpServer server(HostileHttpServer::head("200 OK", {"Connection: close"}));
    QVERIFY(server.listen());
    constexpr qint64 kBound = 64 * 1024 * 1024;
    Client client(server.port());
    client.http.setReplyLimit(kBound);
    MemoryPeak memory;
    const int id = client.http.get(QStringLiteral("/file"));
    // The request goes out from this thread's event loop; held as soon as the answer comes.
    QTRY_VERIFY_WITH_TIMEOUT(server.bytesSent() > 0, kWaitMs);
    // For one second this thread handles no events while the server goes on sending. Data piling
    // up unread in that time would show in the memory check at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    bool error = false;
    QVERIFY(waitFinished(client.spy, id, &error));
    QVERIFY(error);
    QVERIFY2(client.http.errorString().contains(QStringLiteral("is larger than %1 bytes").arg(kBound)),
             qPrintable(client.http.errorString()));
    // The same ceiling as for the client that is not held up: 96 MiB for a bound of 64 MiB.
    QVERIFY2(memory.growthMiB() < 3 * kBound / (2 * 1024 * 1024), qPrintable(QString::number(memory.growthMiB())));
}

FD_TEST_GUILESS_MAIN(TestQHttp)
#include "tst_qhttp.moc"
