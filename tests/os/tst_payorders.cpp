// Top-up orders: the order record, the outcome holder, and the payment thread, which on Linux runs
// and ends without a result.

#include "QueuedSignalSpy.h"
#include "TestEnvironment.h"

#include "os/pay/paydata.h"
#include "os/pay/payfactory.h"
#include "os/pay/payresult.h"
#include "os/pay/paythread.h"
#include "qmlboundary.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// Checks how order numbers are built, how PayResult reports a status, and how a PayThread runs
// when started from C++ and from QML. startThread() takes a PayData object and the thread keeps
// the pointer, so the order has to outlive the run. Each run is followed through its log line and
// its finished signal: the line is announced before the start and delivered before the next run.
// The process-wide thread is only looked up, not started.
class TestPayOrders : public QObject
{
    Q_OBJECT

private slots:
    void orderNumber()
    {
        const QDateTime fixed(QDate(2024, 3, 5), QTime(8, 9, 10));
        // Single-digit month, day, hour and minute show that each part is padded: 2024 03 05 08 09
        // 10, then the suffix.
        QCOMPARE(PayThread::orderNumberAt(fixed, QStringLiteral("A7")), QStringLiteral("20240305080910A7"));
        // One second of slack, because the number drops the milliseconds: made at 12:00:05.700 it
        // reads back as 12:00:05.000, earlier than a clock reading taken just before.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString made = PayThread::createOrdernum(QStringLiteral("A7"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}A7$")).match(made).hasMatch(), qPrintable(made));
        const QDateTime at = QDateTime::fromString(made.left(14), QStringLiteral("yyyyMMddHHmmss"));
        QVERIFY2(at >= before && at <= QDateTime::currentDateTime(), qPrintable(made));
    }

    void everyStatusIsReported()
    {
        PayResult result;
        QSignalSpy changed(&result, &PayResult::statusChanged);
        result.setStatus(QStringLiteral("9000"));
        result.setStatus(QStringLiteral("9000"));
        // Setting an equal value still emits, so a second payment ending with the same status is
        // not lost on the page.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("9000"));
        QCOMPARE(result.status(), QStringLiteral("9000"));
    }

    // A page's thread runs, logs and ends, and again on the next start; no result ever comes.
    void threadRunsWithoutAResult()
    {
        // Declared before the thread and so destroyed after it, which keeps the thread's pointer
        // valid to the end.
        PayData order;
        order.setTradeno(QStringLiteral("13800000000"));
        order.setPrice(QStringLiteral("50"));
        PayThread thread;
        QCOMPARE(thread.objectName(), QStringLiteral("PayThread"));
        QSignalSpy results(&thread, &PayThread::getPayResult);
        QSignalSpy wxResults(&thread, &PayThread::getiosWxPayResult);
        QSignalSpy finished(&thread, &QThread::finished);
        for (int run = 1; run <= 2; ++run) {
            // Has to come before the start, since the thread may log at once. Each call covers one
            // message, so it is repeated for each run.
            QTest::ignoreMessage(QtDebugMsg, "pay thread");
            thread.startThread(&order);
            QCOMPARE(thread.getPayData(), &order);
            QTRY_COMPARE(finished.count(), run);
            // finished is emitted shortly before the thread has really ended, and QThread ignores
            // a start while it still runs, so the second run waits for this too.
            QTRY_VERIFY(thread.isFinished());
            testlog::deliver(); // the thread's line, before the next is expected
        }
        thread.stopThread();
        // The spies count on the emitting thread, so a result from a run is in before its end.
        QCOMPARE(results.count(), 0);
        QCOMPARE(wxResults.count(), 0);
    }

    void processWideThread()
    {
        PayThread *thread = PayThread::getInstancePay();
        QVERIFY(thread);
        QCOMPARE(PayThread::getInstancePay(), thread);
        // The factory and the class itself have to hand out the same object, or pages would listen
        // to different threads.
        QCOMPARE(PayFactory::getInstancePay(), thread);
        QVERIFY(!thread->isRunning());
    }

    // What a recharge page does: its own order and thread, the priorities from the enumeration.
    void fromQml()
    {
        // The types have to be registered before setData(), which compiles the page and resolves
        // its imports.
        SoftPhoneManager::registerqmlType();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport com.korvane.pay 1.0\n"
                          "QtObject {\n"
                          "    property QtObject order: PayData { tradeno: '13800000000'; payway: 2 }\n"
                          "    property QtObject result: PayResult {}\n"
                          "    property QtObject thread: PayThread {}\n"
                          "    property var priorities: [PayThread.PayIdlePriority, PayThread.PayNormalPriority,\n"
                          "                              PayThread.PayTimeCriticalPriority, PayThread.PayInheritPriority]\n"
                          "    function pay() { thread.startThread(order, PayThread.PayLowPriority) }\n"
                          "    function payDefault() { thread.startThread(order) }\n"
                          "}",
                          QUrl());
        // Declared after the engine, so the page is destroyed before the engine it depends on.
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        // The QML enumeration has to carry the QThread values, as a page passes them straight to
        // startThread().
        QCOMPARE(page->property("priorities").toList(),
                 (QVariantList {QThread::IdlePriority, QThread::NormalPriority, QThread::TimeCriticalPriority,
                                QThread::InheritPriority}));
        auto *thread = qobject_cast<PayThread *>(page->property("thread").value<QObject *>());
        auto *order = qobject_cast<PayData *>(page->property("order").value<QObject *>());
        QVERIFY(thread && order);
        QCOMPARE(order->payway(), 2);
        // The thread itself says it finished: heard here, on the test's thread.
        QueuedSignalSpy finished(thread, &QThread::finished);
        QTest::ignoreMessage(QtDebugMsg, "pay thread");
        QVERIFY(QMetaObject::invokeMethod(page.get(), "pay"));
        QTRY_COMPARE(finished.count(), 1);
        QTRY_VERIFY(thread->isFinished());
        testlog::deliver();
        QTest::ignoreMessage(QtDebugMsg, "pay thread");
        // The second run leaves the priority out, so the default argument has to work from QML
        // too. invokeMethod() returns false if the page has no such function.
        QVERIFY(QMetaObject::invokeMethod(page.get(), "payDefault"));
        QTRY_COMPARE(finished.count(), 2);
        QTRY_VERIFY(thread->isFinished());
        testlog::deliver();
        QCOMPARE(thread->getPayData(), order);
    }
};

FD_TEST_MAIN(TestPayOrders)
#include "tst_payorders.moc"
