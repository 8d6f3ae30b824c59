/*
 * Holds one call's details and limits how long its set-up may last. The constructor feeds its
 * arguments through the setters, and setState then drives both the state and the set-up timer:
 * set-up states start it, confirmation or disconnection stops it. When the time runs out,
 * timeOutSlot hands the account and call id to the registered callback and leaves the state as it
 * is.
 */
#include "acitvecallinfo.h"

#include <QTimer>

AcitveCallInfo::AcitveCallInfo(QString peerAddr, QString peerName, int callID, PhoneCall::CallState state,
                               bool isCaller, QObject *parent)
    : QObject(parent)
    , setupTimer(new QTimer)
{
    connect(setupTimer, &QTimer::timeout, this, &AcitveCallInfo::timeOutSlot);
    setPeerAddr(peerAddr);
    setPeerName(peerName);
    setCallID(callID);
    userDataP = nullptr;
    uuid = QUuid::createUuid();
    // A set-up state starts the timer right here, so the timer must exist by now. The account id
    // and callback are not constructor arguments: until they are set, a timeout would report
    // account 0 or call nothing.
    setState(state);
    setIsCaller(isCaller);
}

AcitveCallInfo::~AcitveCallInfo()
{
    delete setupTimer;
}

void AcitveCallInfo::setPeerAddr(const QString &value)
{
    if (peerAddr == value)
        return;
    peerAddr = value;
    emit peerAddrChanged();
}

void AcitveCallInfo::setPeerName(const QString &value)
{
    if (peerName == value)
        return;
    peerName = value;
    emit peerNameChanged();
}

void AcitveCallInfo::setAccID(long value)
{
    if (accID == value)
        return;
    accID = value;
    emit accIDChanged();
}

void AcitveCallInfo::setCallID(int value)
{
    if (callID == value)
        return;
    callID = value;
    emit callIDChanged();
}

void AcitveCallInfo::setState(const PhoneCall::CallState &value)
{
    // An established call only ends; late early-media or set-up events do not take it back.
    if (state == PhoneCall::CALL_INV_STATE_CONFIRMED && value != PhoneCall::CALL_INV_STATE_DISCONNECTED)
        return;
    if (value == state)
        return;
    switch (value) {
    case PhoneCall::CALL_INV_STATE_CONFIRMED:
        // A start time that was set earlier is kept.
        if (startTime.isNull())
            startTime = QDateTime::currentDateTime();
        setupTimer->stop();
        break;
    case PhoneCall::CALL_INV_STATE_CALLING:
    case PhoneCall::CALL_INV_STATE_INCOMING:
    case PhoneCall::CALL_INV_STATE_EARLY:
    case PhoneCall::CALL_INV_STATE_CONNECTING:
        // Later set-up states do not extend the time: with the default, CALLING at 0 s and EARLY
        // at 20 s still run out at 60 s.
        if (!setupTimer->isActive())
            setupTimer->start(setupTimeoutMs);
        break;
    case PhoneCall::CALL_INV_STATE_DISCONNECTED:
        setupTimer->stop();
        break;
    case PhoneCall::CALL_INV_STATE_NULL:
        break;
    }
    state = value;
    emit stateChanged();
}

void AcitveCallInfo::setStartTime(const QDateTime &value)
{
    startTime = value;
    emit startTimeChanged();
}

void AcitveCallInfo::setIsConference(bool value)
{
    isConference = value;
    emit isConferenceChanged();
}

void AcitveCallInfo::setConf_name(const QString &value)
{
    conf_name = value;
    emit confNameChanged();
}

void AcitveCallInfo::setConf_id(int value)
{
    conf_id = value;
    emit confIdChanged();
}

void AcitveCallInfo::setInvite_by(const QString &value)
{
    invite_by = value;
    emit inviteByChanged();
}

void AcitveCallInfo::setIsHold(bool value)
{
    isHold = value;
    emit isHoldChanged();
}

void AcitveCallInfo::setHasVideo(bool value)
{
    hasVideo = value;
    emit hasVideoChanged();
}

void AcitveCallInfo::setSetupTimeout(int ms)
{
    setupTimeoutMs = ms;
    if (setupTimer->isActive())
        setupTimer->start(setupTimeoutMs);
}

void AcitveCallInfo::timeOutSlot()
{
    // A QTimer repeats by default; stopping it first gives one callback per start.
    setupTimer->stop();
    if (callback)
        callback(accID, callID);
}
