#pragma once

#include "common/postedconnection.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"

#include <QObject>

// Connects the SIP adapter's call and registration signals to a receiver's slots of the same names
// (the JSON command API, and the web-server module's earlier handlers). Pointer-to-member
// connections: a signature that does not fit fails to compile instead of failing silently at run
// time. The three call-progress signals connect directly, the rest queued, so those slots run on the
// receiver's thread.
template<typename Receiver>
void connectCallEvents(AbstractSoftphoneSDK *sdk, Receiver *receiver)
{
    QObject::connect(sdk, &AbstractSoftphoneSDK::callIsMakingSignal, receiver, &Receiver::callIsMakingSlot);
    QObject::connect(sdk, &AbstractSoftphoneSDK::callIsAnswerdSignal, receiver, &Receiver::callIsAnsweredSlot);
    QObject::connect(sdk, &AbstractSoftphoneSDK::callIsEndedSignal, receiver, &Receiver::callIsEndedSlot);
    QObject::connect(
        sdk, &AbstractSoftphoneSDK::callIsIncomingSignal, receiver,
        [receiver](QString peerAddr, QString name, bool, int callID, long accountID, QString conferenceHead) {
            receiver->callingIsComingSlot(peerAddr, name, callID, accountID, conferenceHead);
        },
        Qt::QueuedConnection);
    QObject::connect(sdk, &AbstractSoftphoneSDK::callMediaIsRuningSignal, receiver, &Receiver::callMediaIsRuningSlot,
                     Qt::QueuedConnection);
    QObject::connect(sdk, &AbstractSoftphoneSDK::inComingCallHasVideo, receiver, &Receiver::inComingCallHasVideoSlot,
                     Qt::QueuedConnection);
    QObject::connect(sdk, &AbstractSoftphoneSDK::inComingCallHasOnlyVoice, receiver,
                     &Receiver::inComingCallHasOnlyVoiceSlot, Qt::QueuedConnection);
    // Posted, the list being the program's own type: see connectPosted.
    connectPosted(sdk, &AbstractSoftphoneSDK::aviableCallInfoListSignal, receiver, &Receiver::aviableCallInfoListSlot,
                  Qt::QueuedConnection);
    QObject::connect(sdk, &AbstractSoftphoneSDK::registerSipStatus, receiver, &Receiver::registerSipStatusChanged,
                     Qt::QueuedConnection);
    QObject::connect(sdk, &AbstractSoftphoneSDK::sipConnectionQualitySignal, receiver,
                     &Receiver::sipConnectionQualitySlot, Qt::QueuedConnection);
}
