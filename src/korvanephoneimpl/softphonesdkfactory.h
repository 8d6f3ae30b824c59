#pragma once

class AbstractSoftphoneSDK;
class QThread;

// Hands out the one telephony service and runs it on its own thread, "SoftphoneSDKThread".
class SoftPhoneSDKFactory
{
public:
    // The first call creates the adapter, moves it to its thread and starts that thread, where the
    // SIP library is initialised first thing; every call returns the same adapter.
    static AbstractSoftphoneSDK *getSoftphoneSDKInstace();
    // The adapter when the factory has made it, else null; never creates it.
    static AbstractSoftphoneSDK *existingSoftphoneSDKInstance();

private:
    // At application exit the adapter releases the SIP library on its own thread, then that thread
    // ends: no SIP thread outlives main.
    static void shutDown();
};
