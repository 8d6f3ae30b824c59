#pragma once

#include "paydata.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

// The payment thread of the recharge pages. On a phone it would run the payment provider's flow
// with the order and report through getPayResult; Linux has no payment provider, so a run logs
// and ends without a result, and the page waiting for one gets nothing.
class PayThread : public QThread
{
    Q_OBJECT
public:
    // Qt's thread priorities, in the same order, handed to QThread::start unchanged.
    enum PayPriority {
        PayIdlePriority = QThread::IdlePriority,
        PayLowestPriority = QThread::LowestPriority,
        PayLowPriority = QThread::LowPriority,
        PayNormalPriority = QThread::NormalPriority,
        PayHighPriority = QThread::HighPriority,
        PayHighestPriority = QThread::HighestPriority,
        PayTimeCriticalPriority = QThread::TimeCriticalPriority,
        PayInheritPriority = QThread::InheritPriority,
    };
    Q_ENUM(PayPriority)

    explicit PayThread(QObject *parent = nullptr);
    // Waits for a run under way, which ends at once.
    ~PayThread() override;

    // Keeps the order and starts a run with that priority; while a run goes on, only the order
    // changes.
    Q_INVOKABLE void startThread(PayData *payData, PayThread::PayPriority payPriority = PayInheritPriority);
    Q_INVOKABLE void stopThread();

    PayData *getPayData() const { return payData; }
    void setPayData(PayData *value) { payData = value; }

    // The local time now as "yyyyMMddHHmmss" followed by suffix.
    Q_INVOKABLE static QString createOrdernum(QString suffix);
    static QString orderNumberAt(const QDateTime &localTime, const QString &suffix);

    // A process-wide thread, made without parent on the first call and never deleted.
    static PayThread *getInstancePay();

signals:
    void getPayResult(QString result);
    void getiosWxPayResult(int wxresult);

protected:
    void run() override;

private:
    QPointer<PayData> payData; // the page's, not ours

    static PayThread *instancePay;
};
