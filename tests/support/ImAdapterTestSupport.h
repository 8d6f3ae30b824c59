#pragma once

#include "korvanephoneimpl/korvaneimsdk.h"

#include <QMetaObject>
#include <QTest>

#include <atomic>
#include <memory>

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

// Lets everything queued to the adapter's thread so far run; false when it did not within
// timeoutMs. The main thread keeps serving events meanwhile: the adapter's slots wait for
// database jobs on it, so a blocking hand-over would deadlock.
inline bool flushAdapterThread(int timeoutMs = 60000)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        im(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([ran] { return ran->load(); }, timeoutMs);
}

} // namespace imtest
