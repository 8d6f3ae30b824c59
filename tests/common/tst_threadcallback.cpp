/*
 * Checks the object that carries a worker's answer back to the main thread. A test sets fun or
 * funArray, or wraps a JavaScript function with forJsCallback(), and then emits the matching
 * signal, mostly from a second thread. The callback runs later from the main thread's event loop,
 * and the object then deletes itself, which a QPointer turning null shows. The code table that
 * supplies the answers' code and message strings is checked as well.
 */
#include "TestEnvironment.h"

#include "common/threadcallback.h"

#include <QJSEngine>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

class TestThreadCallBack : public QObject
{
    Q_OBJECT

private slots:
    void codeTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("codeString");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok") << 0 << "00000"
                            << "ok";
        QTest::newRow("call") << 10001 << "10001"
                              << "call result error";
        QTest::newRow("network") << 60000 << "60000"
                                 << "The interface network is abnormal";
        QTest::newRow("format") << 70000 << "70000"
                                << "result fomat error";
        QTest::newRow("other") << 99999 << "99999"
                               << "Other errors";
        // A code outside the table gives empty strings, not the text for other errors.
        QTest::newRow("unknown") << 12345 << QString() << QString();
    }

    void codeTable()
    {
        QFETCH(int, code);
        // The column holds plain integers so that a number without an entry, such as 12345, can be
        // passed through the same cast.
        const auto value = static_cast<ThreadCallBack::CallBackCode>(code);
        QTEST(ThreadCallBack::getCodeString(value), "codeString");
        QTEST(ThreadCallBack::getCodeErrorString(value), "message");
    }

    void workerResultRunsOnMainThreadLater()
    {
        QPointer<ThreadCallBack> callBack = new ThreadCallBack(true, nullptr);
        QThread *ranOn = nullptr;
        QStringList received;
        // The lambda writes to locals of this test, so the test waits for the object to go before
        // it reads them or returns.
        callBack->fun = [&](QString code, QString error, QString body) {
            ranOn = QThread::currentThread();
            received = QStringList {code, error, body};
        };

        // The worker gets a plain pointer. The object outlives the emission because the main
        // thread sits in join() meanwhile and does not run the loop that delivers the answer and
        // deletes the object.
        ThreadCallBack *raw = callBack.data();
        std::thread worker([raw] { emit raw->funSignal("00000", "", "{\"a\":1}"); });
        worker.join(); // the emitter has gone on (and even ended) before anything runs
        QVERIFY(received.isEmpty());

        // Deletion follows the callback, so once the pointer is null, ranOn and received hold
        // their final values.
        QTRY_VERIFY(callBack.isNull());
        QCOMPARE(ranOn, QThread::currentThread());
        QCOMPARE(received, (QStringList {"00000", "", "{\"a\":1}"}));
    }

    void mainThreadResultWaitsForTheLoop()
    {
        QPointer<ThreadCallBack> callBack = new ThreadCallBack(true, nullptr);
        int calls = 0;
        callBack->fun = [&](QString, QString, QString) { ++calls; };
        emit callBack->funSignal("99999", "Other errors", "");
        // Even on the main thread the signal does not call straight through: the count stays 0
        // until the loop runs, and is 1 once the object is gone. A caller can thus finish its own
        // work before the answer comes.
        QCOMPARE(calls, 0);
        QTRY_VERIFY(callBack.isNull());
        QCOMPARE(calls, 1);
    }

    void listResult()
    {
        QPointer<ThreadCallBack> callBack = new ThreadCallBack(true, nullptr);
        QStringList received;
        // Lists have a callback and a signal of their own; fun is left unset here.
        callBack->funArray = [&](QString, QString, QStringList list) { received = list; };
        ThreadCallBack *raw = callBack.data();
        std::thread worker([raw] { emit raw->funArraySignal("00000", "", {"x", "y"}); });
        worker.join();
        QTRY_VERIFY(callBack.isNull());
        QCOMPARE(received, (QStringList {"x", "y"}));
    }

    void javaScriptCallback()
    {
        QJSEngine engine;
        engine.evaluate("var got = null; function cb(code, error, body) { got = [code, error, body].join('|'); }");
        // The worker only emits; the function itself runs on the main thread, where the engine
        // lives, as a QJSEngine must not be used from two threads at once.
        QPointer<ThreadCallBack> callBack = ThreadCallBack::forJsCallback(engine.globalObject().property("cb"));
        ThreadCallBack *raw = callBack.data();
        std::thread worker([raw] {
            emit raw->funSignal(ThreadCallBack::getCodeString(ThreadCallBack::CODE_NETWORK_ABNORMAL),
                                ThreadCallBack::getCodeErrorString(ThreadCallBack::CODE_NETWORK_ABNORMAL), "");
        });
        worker.join();
        QTRY_VERIFY(callBack.isNull());
        // The bar at the end comes from join() with an empty body as the third part.
        QCOMPARE(engine.globalObject().property("got").toString(),
                 QStringLiteral("60000|The interface network is abnormal|"));
    }

    // The pages' engine ends (the program's end) while a worker's answer to one of their requests is
    // on its way: the answer finds no function to call and goes, without reaching into the engine.
    void javaScriptCallbackAfterItsEngine()
    {
        auto engine = std::make_unique<QJSEngine>();
        engine->evaluate("function cb(code, error, body) {}");
        QPointer<ThreadCallBack> callBack = ThreadCallBack::forJsCallback(engine->globalObject().property("cb"));
        ThreadCallBack *raw = callBack.data();
        std::thread worker([raw] { emit raw->funSignal("00000", "", "{}"); });
        worker.join();
        // The order matters: join() makes sure the answer was sent while the engine still existed,
        // and reset() ends the engine before the loop can deliver it.
        engine.reset();
        QTRY_VERIFY(callBack.isNull());
    }

    void noCallbackStillDeletes_data()
    {
        QTest::addColumn<bool>("javaScript");
        QTest::newRow("undefined JavaScript value") << true;
        QTest::newRow("no function set") << false;
    }

    void noCallbackStillDeletes()
    {
        QFETCH(bool, javaScript);
        // A default QJSValue is undefined, so neither row has anything to call. The object must
        // still go after the signal, or each request without a callback would leave one behind.
        QPointer<ThreadCallBack> callBack
            = javaScript ? ThreadCallBack::forJsCallback(QJSValue()) : new ThreadCallBack(true, nullptr);
        emit callBack->funSignal("00000", "", "");
        QTRY_VERIFY(callBack.isNull());
    }
};

FD_TEST_MAIN(TestThreadCallBack)
#include "tst_threadcallback.moc"
