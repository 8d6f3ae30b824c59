/*
 * Provides the shared payment thread and builds order numbers from the local time.
 */
#include "paythread.h"

#include <QDebug>

PayThread *PayThread::instancePay = nullptr;

PayThread::PayThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("PayThread"));
}

PayThread::~PayThread()
{
    // Blocks until run() has returned, since destroying a running QThread aborts the program.
    wait();
}

void PayThread::startThread(PayData *order, PayThread::PayPriority payPriority)
{
    payData = order;
    start(QThread::Priority(payPriority));
}

void PayThread::stopThread() { }

QString PayThread::createOrdernum(QString suffix)
{
    return orderNumberAt(QDateTime::currentDateTime(), suffix);
}

QString PayThread::orderNumberAt(const QDateTime &localTime, const QString &suffix)
{
    // The stamp is 14 digits, ending in 140709 for 14:07:09; the suffix follows directly.
    return localTime.toString(QStringLiteral("yyyyMMddHHmmss")) + suffix;
}

PayThread *PayThread::getInstancePay()
{
    if (!instancePay)
        instancePay = new PayThread;
    return instancePay;
}

void PayThread::run()
{
    qDebug() << "pay thread";
}
