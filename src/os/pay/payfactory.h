#pragma once

class PayThread;

// Hands out the process-wide payment thread.
class PayFactory
{
public:
    static PayThread *getInstancePay();

private:
    static PayThread *instancePay;
};
