/*
 * Runs HttpMethod's blocking calls against servers owned by the tests and checks both sides of
 * each exchange. A test installs routes on the shared m_server, makes its calls, then compares the
 * returned flag, the output argument and the requests the server recorded. Output arguments often
 * start with a marker text, so that a failed call can be seen to leave them alone. The TLS and
 * endless-answer tests build servers of their own, because they need a different scheme or a raw
 * answer.
 */
#include "TestEnvironment.h"

#include "FakeHttpServer.h"
#include "FloodingHttpServer.h"
#include "HostileHttpServer.h"
#include "MemoryPeak.h"
#include "SmallQuarantine.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpmethod.h"
#include "tv/tlsconfig.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QThread>

using Reply = FakeHttpServer::Reply;
// QtTest keeps column values in QVariant, so Reply must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {
// At file scope because a Qt message handler is a plain function with no context argument through
// which a list could be passed.
QStringList s_messages;

// While installed, this swallows the output: the text goes into s_messages and is not forwarded to
// the previous handler.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages << message;
}
} // namespace

// QtTest finds the private slots through the meta-object. A slot named like a test plus "_data"
// supplies that test's rows, and initTestCase and init are reserved names, so renaming a slot can
// change what runs.
class TestHttpMethod : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;

    QString url(const QString &path) const { return m_server.url(path).toString(); }

private slots:
    void initTestCase()
    {
        // A failure here makes QtTest skip the remaining tests, which could not reach a server
        // anyway.
        QVERIFY(m_server.start());
        // The settings store is opened on the main thread before worker threads read it.
        SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    }

    // QtTest calls this before every row as well as every plain test, so request index 0 belongs
    // to the current row.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    // The text column is what the output must hold afterwards: "before" means that the call left
    // it untouched. Status 201 is a failure here although HTTP counts it as a success.
    void onlyStatus200Succeeds_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << Reply::json("{\"a\":1}") << true << "{\"a\":1}";
        QTest::newRow("201") << Reply::withStatus(201, "made") << false << "before";
        QTest::newRow("404") << Reply::withStatus(404, "none") << false << "before";
        QTest::newRow("redirect") << Reply::withStatus(302, "") << false << "before";
        QTest::newRow("dropped") << Reply::drop() << false << "before";
        // The explicit length 5 keeps the bytes after the zero, which a plain literal would lose.
        // The server thus answers five bytes, and the text must stop after "ab".
        QTest::newRow("zero byte cuts") << Reply::json(QByteArray("ab\0cd", 5)) << true << "ab";
        // An empty body with status 200 still succeeds and replaces "before" with an empty text.
        QTest::newRow("empty body") << Reply::withStatus(200) << true << "";
    }

    void onlyStatus200Succeeds()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        m_server.setRoute("POST", "/p", reply);
        QString result = QStringLiteral("before");
        QCOMPARE(HttpMethod::post(url("/p"), QStringLiteral("{\"q\":1}"), {}, result), ok);
        QCOMPARE(result, text);
        // value(0) yields a default Request if nothing arrived, so a missing request shows up as a
        // failed comparison instead of an out-of-range access. The failing rows must have sent the
        // body too.
        QCOMPARE(m_server.requests().value(0).body, QByteArray("{\"q\":1}"));
    }

    void headers()
    {
        m_server.setRoute("POST", "/p", Reply::json("{}"));
        m_server.setRoute("GET", "/g", Reply::json("{}"));
        QString result;
        const QMap<QString, QString> headers {
            {"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "JSESSIONID=abc;"}, {"X-Extra", "v"}};
        QVERIFY(HttpMethod::post(url("/p"), "a=1", headers, result));
        QVERIFY(HttpMethod::get(url("/g"), {{"content-type", "text/plain"}}, result));
        QVERIFY(HttpMethod::get(url("/g"), {}, result));

        const auto sent = m_server.requests();
        int contentTypes = 0;
        // Counts the names regardless of case: a default type added beside the caller's own would
        // give 2.
        for (const auto &h : sent.at(0).headers)
            contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        QCOMPARE(contentTypes, 1);
        QCOMPARE(sent.at(0).header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(sent.at(0).header("Cookie"), QByteArray("JSESSIONID=abc;"));
        QCOMPARE(sent.at(0).header("X-Extra"), QByteArray("v"));
        // The caller's lower-case "content-type" must displace the default just as the usual
        // spelling does.
        QCOMPARE(sent.at(1).header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(sent.at(2).method, QByteArray("GET"));
        // Without headers from the caller the type is application/json, even for a GET that has no
        // body.
        QCOMPARE(sent.at(2).header("Content-Type"), QByteArray("application/json"));
    }

    void jsonForms()
    {
        m_server.setRoute("GET", "/array", Reply::json("[1,2]"));
        m_server.setRoute("GET", "/object", Reply::json("{\"k\":\"v\"}"));
        m_server.setRoute("GET", "/text", Reply::json("not json"));
        // One object goes through all the calls, so each check also depends on what the previous
        // call left. An array succeeds but empties it, dropping "old"; the refused answers later
        // must leave k at "v".
        QJsonObject object {{"old", 1}};
        QVERIFY(HttpMethod::get(url("/array"), {}, object));
        QVERIFY(object.isEmpty());
        QVERIFY(HttpMethod::get(url("/object"), {}, object));
        QCOMPARE(object.value("k").toString(), QStringLiteral("v"));
        QVERIFY(!HttpMethod::get(url("/text"), {}, object));
        QCOMPARE(object.value("k").toString(), QStringLiteral("v"));
        // Answers from outside pass the check before Qt reads them: a name given twice is refused.
        m_server.setRoute("GET", "/twice", Reply::json("{\"k\":[1],\"k\":{\"x\":2}}"));
        QVERIFY(!HttpMethod::get(url("/twice"), {}, object));
        QCOMPARE(object.value("k").toString(), QStringLiteral("v"));
    }

    void cookieFetch()
    {
        Reply reply = Reply::json("{}");
        // Two separate Set-Cookie fields: the result joins their name=value pairs in order, ends
        // each with a semicolon and drops the Path attribute.
        reply.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=abc; Path=/"))
                      << qMakePair(QByteArray("Set-Cookie"), QByteArray("route=r1; Path=/"));
        m_server.setRoute("POST", "/safeport/login.do", reply);
        QString cookie;
        QVERIFY(HttpMethod::getCookie(url("/safeport/login.do?ln=a&pw=b"), cookie));
        QCOMPARE(cookie, QStringLiteral("JSESSIONID=abc;route=r1;"));

        // Nothing survives a call: the next fetch starts without cookies.
        m_server.setRoute("POST", "/safeport/login.do", Reply::json("{}"));
        QString none;
        QVERIFY(HttpMethod::getCookie(url("/safeport/login.do"), none));
        QVERIFY(none.isEmpty());
        // The requests are not cleared between the two fetches, so index 1 is the second one.
        QVERIFY(m_server.requests().value(1).header("Cookie").isEmpty());
    }

    void secretsStayOutOfTheLog()
    {
        Reply reply = Reply::json("{\"token\":\"Tok3nSecret\"}");
        reply.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("JSESSIONID=SessSecret42; Path=/"));
        m_server.setRoute("POST", "/safeport/login.do", reply);
        s_messages.clear();
        // From here until the handler is restored no QVERIFY may run: a failing one returns at
        // once and would leave keepMessage installed for later tests. The outcomes are therefore
        // held in two flags.
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        QString cookie;
        QString result;
        const bool fetched = HttpMethod::getCookie(url("/safeport/login.do?ln=Acc0unt&pw=Pw0rdSecret"), cookie);
        const bool posted = HttpMethod::post(url("/safeport/login.do?pw=Pw0rdSecret"), "{\"pwd\":\"Pw0rdSecret\"}",
                                             {{"Cookie", cookie}}, result);
        qInstallMessageHandler(previous);
        QVERIFY(fetched && posted);
        QCOMPARE(cookie, QStringLiteral("JSESSIONID=SessSecret42;"));
        const QString log = s_messages.join('\n');
        // The path has to appear in the log, otherwise the search for secrets would also pass when
        // nothing was logged.
        QVERIFY(log.contains(QLatin1String("/safeport/login.do")));
        for (const char *secret : {"Pw0rdSecret", "SessSecret42", "Tok3nSecret"})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
    }

    // Several calls in a row on each thread: every call's own network thread ends while the next
    // call's starts (the sanitizer builds check what each leaves behind).
    void parallelCallsGetTheirOwnAnswer()
    {
        // Echoing the body shows which call an answer belongs to, and the delay lets calls from
        // different threads overlap.
        m_server.setHandler("POST", "/echo", [](const FakeHttpServer::Request &request) {
            return Reply::delayed(200, Reply::json(request.body));
        });
        const int count = 4;
        const int rounds = 5;
        // Both vectors get their full size before a thread starts, and thread i touches only
        // element i, so no lock is needed. QVector<bool> stores whole bools, not packed bits,
        // which keeps neighbouring elements independent.
        QVector<QStringList> results(count);
        QVector<bool> oks(count, true);
        QList<QThread *> threads;
        for (int i = 0; i < count; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference, so these locals must outlive the threads.
            threads << QThread::create([&, i] {
                for (int round = 0; round < rounds; ++round) {
                    QString result;
                    // The call stands to the left of &&, so it still runs after an earlier round
                    // has failed, and one failure keeps the flag false.
                    oks[i] = HttpMethod::post(url("/echo"), QStringLiteral("body-%1-%2").arg(i).arg(round), {}, result)
                        && oks[i];
                    results[i] << result;
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        // Thread 2, for example, must have collected body-2-0 to body-2-4 in that order.
        for (int i = 0; i < count; ++i) {
            QVERIFY(oks.at(i));
            QStringList expected;
            for (int round = 0; round < rounds; ++round)
                expected << QStringLiteral("body-%1-%2").arg(i).arg(round);
            QCOMPARE(results.at(i), expected);
        }
    }

    void certificatesAreVerified()
    {
        FakeHttpServer secure(FakeHttpServer::Scheme::Https);
        QVERIFY(secure.start());
        secure.setRoute("GET", "/s", Reply::json("{\"s\":1}"));
        QString result;
        // No CA file is configured for this server yet, so its certificate must be refused.
        QVERIFY(!HttpMethod::get(secure.url("/s").toString(), {}, result));
        QVERIFY(result.isEmpty());

        // The same request now succeeds, so the setting takes effect on calls made after an
        // earlier failure.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), secure.caFile());
        QVERIFY(HttpMethod::get(secure.url("/s").toString(), {}, result));
        QCOMPARE(result, QStringLiteral("{\"s\":1}"));
        // The setting outlasts this test, and later ones would otherwise keep this server's CA
        // file.
        SoftPhoneManager::s_setValue(QLatin1String(TlsConfig::kCaFileKey), QString());
    }

    // The one test with the real limit.
    void silentServerFailsAfterTheLimit()
    {
        m_server.setRoute("POST", "/silent", Reply::never());
        QString result = QStringLiteral("kept");
        QElapsedTimer clock;
        clock.start();
        bool timerRan = false;
        // Nothing else in this test runs an event loop, so the timer can fire only from inside the
        // blocking post.
        QTimer::singleShot(100, [&] { timerRan = true; });
        QVERIFY(!HttpMethod::post(url("/silent"), "x", {}, result));
        const qint64 elapsed = clock.elapsed();
        // The lower edge shows that the call waited for the limit instead of failing early, the
        // upper edge that it ended soon after.
        QVERIFY2(elapsed >= HttpMethod::kTimeoutMs - 50 && elapsed < HttpMethod::kTimeoutMs + 3000,
                 QByteArray::number(elapsed));
        QCOMPARE(result, QStringLiteral("kept"));
        // The caller's thread went on handling its events meanwhile.
        QVERIFY(timerRan);
    }

    // A hostile server whose answer never ends, or inflates without end: the call fails once the
    // answer passes the bound, whichever way it is asked, and the process's memory grows by no
    // more than a small multiple of the bound.
    void endlessAnswersAreBounded_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::addColumn<QByteArray>("fields");
        // With no length announced, the body lasts until the connection closes, so the size cannot
        // be known in advance.
        QTest::newRow("POST answered without end") << true << QByteArray("Connection: close");
        QTest::newRow("GET answered without end") << false << QByteArray("Connection: close");
        // The announced length is a single byte over the bound.
        QTest::newRow("announced past the bound")
            << true << "Content-Length: " + QByteArray::number(HttpMethod::kMaxAnswerBytes + 1);
        QTest::newRow("inflating without end") << true << QByteArray("Content-Encoding: gzip\r\nConnection: close");
    }

    void endlessAnswersAreBounded()
    {
        QFETCH(bool, isPost);
        QFETCH(QByteArray, fields);
        // Zeros inflate a thousandfold: the gzip row's answer would pass the bound inflated at once.
        const bool gzip = fields.contains("gzip");
        // The shift gives 1,073,741,824 zeros, which shrink to roughly a mebibyte when compressed.
        // The other rows pass no such data.
        FloodingHttpServer server(HostileHttpServer::head("200 OK", {fields}),
                                  gzip ? HostileHttpServer::gzipOfZeros(qint64(1) << 30) : QByteArray());
        QVERIFY(server.listen());
        // This local hides the member function url(), which would point at m_server.
        const QString url = QStringLiteral("http://127.0.0.1:%1/answer").arg(server.port());
        QString result = QStringLiteral("kept");
        QString failure;
        MemoryPeak memory;
        const bool ok = isPost ? HttpMethod::postOrGet(url, QStringLiteral("{}"), {}, result, true, netCallBack(), true,
                                                       QString(), &failure)
                               : HttpMethod::get(url, {}, result, true, QString(), &failure);
        QVERIFY(!ok);
        QCOMPARE(result, QStringLiteral("kept"));
        // The text proves that the size bound ended the call, not a timeout or a lost connection.
        QVERIFY2(failure.contains(QStringLiteral("larger than %1 bytes").arg(HttpMethod::kMaxAnswerBytes)),
                 qPrintable(failure));
        // Multiplying before dividing keeps the fraction of a bound that is not a whole number of
        // MiB. A bound of 8 MiB would allow growth below 32.
        QVERIFY2(memory.growthMiB() < 4 * HttpMethod::kMaxAnswerBytes / (1024 * 1024),
                 qPrintable(QString::number(memory.growthMiB())));
    }

    // The ampersand within a value must become %26 or it would start a new field. The number 3 is
    // not turned into text: its key stays, with an empty value.
    void jsonToForm()
    {
        const QJsonObject object {{"a", "x&y"}, {"b", 3}, {"c", "z"}};
        QCOMPARE(HttpMethod::jsonData2StringData(object), QStringLiteral("a=x%26y&b=&c=z"));
    }
};

FD_TEST_MAIN(TestHttpMethod)
#include "tst_httpmethod.moc"
