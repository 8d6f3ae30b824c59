/*
 * Fetches PayThread's shared instance on first use and keeps the pointer.
 */
#include "payfactory.h"

#include "paythread.h"

PayThread *PayFactory::instancePay = nullptr;

PayThread *PayFactory::getInstancePay()
{
    if (!instancePay)
        instancePay = PayThread::getInstancePay();
    return instancePay;
}
