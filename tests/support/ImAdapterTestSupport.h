#pragma once

#include "korvanephoneimpl/korvaneimsdk.h"

#include <QMetaObject>

// Header only, for tests that link fd_core: the IM adapter as its tests reach it.
namespace imtest {

inline KorvaneImSDK *im()
{
    return KorvaneImSDK::instace();
}

// Whether the adapter holds a library object (it is signed in or signing in).
inline bool hasLibrary()
{
    return im()->withImLib([](Message_lib &) { });
}

// Lets everything queued to the adapter's thread so far run.
inline void flushAdapterThread()
{
    QMetaObject::invokeMethod(
        im(), [] { }, Qt::BlockingQueuedConnection);
}

} // namespace imtest
