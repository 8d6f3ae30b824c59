#include "instant_message/abstractimsdkfactory.h"

#include "korvanephoneimpl/korvaneimsdk.h"

AbstractImSDK *AbstractImSdkFactory::getAbstractImSDKInstace()
{
    // The adapter's accessor creates it once; the local static makes the first call thread-safe too.
    static AbstractImSDK *const instance = KorvaneImSDK::instace();
    return instance;
}
