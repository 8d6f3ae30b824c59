/*
 * Turns liblinphone's account, call, presence, message and statistics callbacks into
 * SipEventReciever calls. Account and call callbacks first find their entry in SoftphoneCore and
 * update it at once, so the next callback sees the new state. What the receiver is told goes
 * through queueEvent, in lambdas that hold copies of the values and no pointer to an entry. Work
 * that calls back into liblinphone to remove an account, end a call or deal with a refused hold
 * goes through afterEvents, because the callbacks run inside liblinphone.
 */
#include "CoreEvents.h"

#include "SoftphoneCore.h"

#include <linphone++/linphone.hh>

#include <QDateTime>
#include <QLoggingCategory>
#include <cmath>

namespace {

QString peerOf(const std::shared_ptr<linphone::Call> &call)
{
    auto addr = call->getRemoteAddress();
    return addr ? QString::fromStdString(addr->asString()) : QString();
}

// Gives 0 when there is no error info, so callers can compare the result with a SIP status such as
// 491 without a null check.
int errorCodeOf(const std::shared_ptr<linphone::Call> &call)
{
    auto ei = call->getErrorInfo();
    return ei ? ei->getProtocolCode() : 0;
}

// Finds the SIP status to report for an ended call, in this order: the protocol code,
// liblinphone's reason, then whether the call was answered. The text goes out through reason.
// Example: an answered call once had a hold refused with 491, so settledCode is 491. If the code
// is still 491 at the end it is dropped, and with no listed reason the result is 200, "Normal call
// clearing".
int causeOf(const std::shared_ptr<linphone::Call> &call, bool answered, bool incoming, int settledCode, QString &reason)
{
    auto ei = call->getErrorInfo();
    int code = ei ? ei->getProtocolCode() : 0;
    if (ei)
        reason = QString::fromStdString(ei->getPhrase());
    if (answered && code > 0 && code == settledCode) {
        // Left over from a request refused while the call went on (a change sent again later).
        code = 0;
        // The phrase belongs to the dropped code; left in place, it would keep the default text
        // below from being chosen.
        reason.clear();
    }
    if (code <= 0) {
        switch (call->getReason()) {
        case linphone::Reason::Declined:
            code = 603;
            break;
        case linphone::Reason::NotFound:
            code = 404;
            break;
        case linphone::Reason::Busy:
            code = 486;
            break;
        case linphone::Reason::NotAnswered:
            // Unanswered incoming calls end this way only when the caller cancels, which the
            // stack answered with 487; our own ringing timeout declines instead.
            code = incoming ? 487 : 408;
            break;
        case linphone::Reason::IOError:
            code = 503;
            break;
        case linphone::Reason::Forbidden:
            code = 403;
            break;
        default:
            // With no listed reason, an answered call counts as a normal hang-up (200) and an
            // unanswered one as cancelled (487).
            code = answered ? 200 : 487;
            break;
        }
    }
    if (reason.isEmpty())
        reason = code == 200 ? QStringLiteral("Normal call clearing") : QStringLiteral("Call ended");
    return code;
}

} // namespace

CoreEvents::CoreEvents(SoftphoneCore *d)
    : d(d)
{
}

void CoreEvents::onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                                   const std::shared_ptr<linphone::Account> &account,
                                                   linphone::RegistrationState state, const std::string &message)
{
    SoftphoneCore::AccountEntry *entry = d->accountFor(account);
    if (!entry)
        return;
    const long id = entry->id;
    qCDebug(lcCore) << "account" << id << "registration state" << int(state) << message.c_str();
    // Read before the next line overwrites it; the None branch needs it to tell a lost
    // registration from an account that was not registered.
    const bool wasRegistered = entry->registered;
    entry->registered = state == linphone::RegistrationState::Ok;
    if (state == linphone::RegistrationState::Ok) {
        entry->lostWithNetwork = false;
        d->queueEvent([id](SipEventReciever *r) { r->sipConnected(id); });
    } else if (state == linphone::RegistrationState::None && wasRegistered && account->getParams()->registerEnabled()) {
        // The stack gave the registration up without a reply, as it does when the network
        // goes away; for the program that is a lost registration like any other.
        entry->lostWithNetwork = true;
        d->queueEvent([id](SipEventReciever *r) { r->sipDisconnected(id); });
    } else if (state == linphone::RegistrationState::Failed) {
        d->queueEvent([id](SipEventReciever *r) { r->sipDisconnected(id); });
    } else if (state == linphone::RegistrationState::Cleared) {
        if (entry->notifyRemoval)
            d->queueEvent([id](SipEventReciever *r) { r->sipDisconnected(id); });
        if (entry->removeWhenCleared) {
            auto acc = entry->account;
            // Removing the account here would change liblinphone's accounts in the middle of its
            // own callback. The lambda holds its own reference to the account, so it does not
            // depend on the entry, and the entry is forgotten only after the core has let go of
            // the account.
            d->afterEvents([this, id, acc] {
                d->core()->removeAccount(acc);
                d->forgetAccount(id);
            });
        }
    }
}

void CoreEvents::onCallStateChanged(const std::shared_ptr<linphone::Core> &,
                                    const std::shared_ptr<linphone::Call> &call, linphone::Call::State state,
                                    const std::string &message)
{
    using S = linphone::Call::State;
    // End, Error and Released pass false to callFor, as the callbacks for running calls do.
    // liblinphone sends Released after End or Error, when forgetCall has already been called for
    // this id.
    const bool terminal = state == S::End || state == S::Error || state == S::Released;
    SoftphoneCore::CallEntry *entry = d->callFor(call, !terminal);
    if (!entry)
        return;
    // Copied out because the queued lambdas run later, when the entry may be gone.
    const int id = entry->id;
    const long acc = entry->accId;
    const QString peer = peerOf(call);
    qCDebug(lcCore) << "call" << id << "state" << int(state) << message.c_str();
    if (state == S::OutgoingInit || state == S::IncomingReceived) {
        // liblinphone takes a record file only before the call is set up; recordings are
        // written there and moved to the caller's file when they stop.
        // The core's copy, not CallParams::copy(): the wrapper's copy keeps a reference of its own
        // to the object it makes, which is then never freed.
        if (auto params = d->core()->createCallParams(call)) {
            params->setRecordFile(d->recordPath(id).toStdString());
            call->setParams(params);
        }
    }
    // Remembers the code the call carries each time it settles as running or held, so that causeOf
    // can recognise it as old when the call ends.
    if (state == S::StreamsRunning || state == S::Paused || state == S::PausedByRemote)
        entry->settledErrorCode = errorCodeOf(call);
    using Change = SoftphoneCore::CallEntry::Change;
    // Read before the next line replaces it. Only Pausing and Resuming set a change, so the state
    // that directly follows one of them decides its outcome. Example: Pausing stores Hold; if
    // Paused comes next the hold worked, if StreamsRunning comes next it was refused.
    const Change changeOut = entry->changeOut;
    entry->changeOut = state == S::Pausing ? Change::Hold : state == S::Resuming ? Change::Release : Change::None;
    // A hold answered with 491 brings the call back running, a release back held.
    const bool refused = (changeOut == Change::Hold && state == S::StreamsRunning)
        || (changeOut == Change::Release && state == S::Paused);
    // Only 491, the status for two changes crossing, goes to changeMetGlare. A refusal with
    // another code enters neither branch and leaves glareSince as it was; a change that was not
    // refused clears it.
    if (refused && errorCodeOf(call) == 491) {
        const bool hold = changeOut == Change::Hold;
        d->afterEvents([d = d, id, hold] { d->changeMetGlare(id, hold); });
    } else if (changeOut != Change::None && !refused) {
        entry->glareSince = {};
    }
    switch (state) {
    case S::IncomingReceived: {
        entry->incoming = true;
        // Only incoming calls need this listener: the ACK that answerAcknowledged waits for comes
        // from the caller, after this side has answered.
        call->addListener(d->answerAcknowledged());
        QString info = peer;
        auto remote = call->getRemoteParams();
        if (remote && remote->videoEnabled())
            info += QStringLiteral("/video");
        if (remote && !remote->getCustomHeader("X-Conference-CALL").empty())
            info += QStringLiteral("/conference");
        d->queueEvent([info, id, acc](SipEventReciever *r) { r->callIsIncoming(info, id, acc); });
        break;
    }
    case S::Connected:
        // Reports the answer and sets the start time once per call, even if Connected comes again.
        // answeredAt uses the steady clock, which changes to the system time do not move;
        // startTime is wall-clock seconds.
        if (!entry->answered) {
            entry->answered = true;
            entry->answeredAt = std::chrono::steady_clock::now();
            entry->startTime = QDateTime::currentSecsSinceEpoch();
            d->queueEvent([peer, id, acc](SipEventReciever *r) { r->callIsAnswserd(peer, id, acc); });
        }
        break;
    case S::StreamsRunning: {
        if (!d->mediaHasDestination(id)) {
            // The offer or answer named a media address this stack cannot send to (an IPv6
            // address with IPv6 off): the call would connect in silence.
            qCWarning(lcCore) << "call" << id << "has no reachable media address; ending it";
            // Read again at End or Error, where it replaces the cause with 488; otherwise an
            // answered call ended from this side could look like a normal hang-up.
            entry->mediaUnreachable = true;
            // The lambda's copy of call keeps it alive until terminate runs. Leaving the switch
            // here also skips the media events below.
            d->afterEvents([call] { call->terminate(); });
            break;
        }
        auto params = call->getCurrentParams();
        const int type = params && params->videoEnabled() ? MediaInfo::MEDIA_AUDIO_VIDEO : MediaInfo::MEDIA_AUDIO;
        // StreamsRunning comes back after a hold or a media change, so the type is announced only
        // when it differs from the last one. Example: an audio call (1) that gains video is
        // announced as 3, and as 1 again when the video goes.
        if (type != entry->mediaType) {
            entry->mediaType = type;
            d->queueEvent([peer, type, id, acc](SipEventReciever *r) {
                r->callMediaAnnounce(peer, MediaInfo::MediaType(type), id, acc);
            });
        }
        if (!entry->mediaRunning) {
            entry->mediaRunning = true;
            d->queueEvent([peer, id, acc](SipEventReciever *r) { r->callMediaIsRunning(peer, id, acc); });
        }
        break;
    }
    case S::Paused:
    case S::PausedByRemote:
        // Media runs again after the hold ends; tell the receiver then.
        entry->mediaRunning = false;
        break;
    // Only passes the target on; nothing here places the new call.
    case S::Referred: {
        const QString target = QString::fromStdString(call->getReferTo());
        d->queueEvent(
            [peer, target, id, acc](SipEventReciever *r) { r->callIsBeingTransfered(peer, target, id, acc); });
        break;
    }
    case S::End:
    case S::Error: {
        QString reason;
        int cause = causeOf(call, entry->answered, entry->incoming, entry->settledErrorCode, reason);
        if (entry->mediaUnreachable) {
            cause = 488;
            reason = QStringLiteral("Not Acceptable Here");
        }
        // The entry must not be used after this line, so the cause is worked out above and the
        // event carries only copies.
        d->forgetCall(id);
        d->queueEvent(
            [peer, id, cause, reason, acc](SipEventReciever *r) { r->callIsReleased(peer, id, cause, reason, acc); });
        break;
    }
    default:
        break;
    }
}

void CoreEvents::onDtmfReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                                int dtmf)
{
    SoftphoneCore::CallEntry *entry = d->callFor(call, false);
    if (!entry)
        return;
    const int id = entry->id;
    const long acc = entry->accId;
    // dtmf is the digit's character code, not its value: 53 gives "5".
    const QString digit = QString(QChar(dtmf));
    d->queueEvent([digit, id, acc](SipEventReciever *r) { r->DTMFInComing(digit, 0, id, acc); });
}

void CoreEvents::onInfoReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                                const std::shared_ptr<const linphone::InfoMessage> &message)
{
    SoftphoneCore::CallEntry *entry = d->callFor(call, false);
    if (!entry)
        return;
    const int id = entry->id;
    const long acc = entry->accId;
    // The X-Info-Type header wins over the body's content type, which is used only when the header
    // is empty. An INFO with neither is still reported, with an empty type.
    QString type = QString::fromStdString(message->getHeader("X-Info-Type"));
    QString body;
    if (auto content = message->getContent()) {
        body = QString::fromStdString(content->getUtf8Text());
        if (type.isEmpty())
            type = QString::fromStdString(content->getType() + "/" + content->getSubtype());
    }
    d->queueEvent([type, body, id, acc](SipEventReciever *r) { r->sipInfoInComing(type, body, id, acc); });
}

void CoreEvents::onNotifyPresenceReceived(const std::shared_ptr<linphone::Core> &,
                                          const std::shared_ptr<linphone::Friend> &buddy)
{
    auto addr = buddy->getAddress();
    const QString who = addr ? QString::fromStdString(addr->asStringUriOnly()) : QString();
    // Passed on as a plain number: liblinphone's online, busy, do not disturb and offline are 0 to
    // 3, the same as in BuddyState. The event names account 0, as no account is looked up.
    const int code = int(buddy->getConsolidatedPresence());
    d->queueEvent([who, code](SipEventReciever *r) { r->onBuddyState(who, code, 0); });
}

void CoreEvents::onNewSubscriptionRequested(const std::shared_ptr<linphone::Core> &core,
                                            const std::shared_ptr<linphone::Friend> &buddy, const std::string &url)
{
    // Anyone who may call us may see whether we are reachable.
    qCDebug(lcCore) << "accepting presence subscription from" << url.c_str();
    buddy->setIncSubscribePolicy(linphone::SubscribePolicy::SPAccept);
    // Accepts the peer's subscription without subscribing to the peer in return.
    buddy->enableSubscribes(false);
    if (auto list = core->getDefaultFriendList())
        list->addFriend(buddy);
}

void CoreEvents::onMessageReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::ChatRoom> &,
                                   const std::shared_ptr<linphone::ChatMessage> &message)
{
    auto from = message->getFromAddress();
    const QString sender = from ? QString::fromStdString(from->asStringUriOnly()) : QString();
    const QString type = QString::fromStdString(message->getContentType());
    const QString body = QString::fromStdString(message->getUtf8Text());
    // Reported under account 0, whichever account the message came in on; a missing sender address
    // gives an empty string.
    d->queueEvent([sender, type, body](SipEventReciever *r) { r->sipIMMessageInComing(sender, type, body, 0); });
}

void CoreEvents::onCallStatsUpdated(const std::shared_ptr<linphone::Core> &,
                                    const std::shared_ptr<linphone::Call> &call,
                                    const std::shared_ptr<const linphone::CallStats> &stats)
{
    SoftphoneCore::CallEntry *entry = d->callFor(call, false);
    if (!entry)
        return;
    // Rounded so that small swings stay silent: 4.2 and then 4.4 both give 4 and one event, while
    // 3.4 gives 3 and a new one. Negative values, meaning no rating, are not reported.
    const int quality = int(std::lround(call->getCurrentQuality()));
    if (quality != entry->lastQuality && quality >= 0) {
        entry->lastQuality = quality;
        const long acc = entry->accId;
        d->queueEvent([quality, acc](SipEventReciever *r) { r->sipConnectionQualityReport(quality, acc); });
    }
    // Runs on each statistics update of a known call, even if the rating is unchanged. The pointer
    // is captured now and used later, so the callback object must still exist then.
    if (SDKMionitorCallBack *m = d->monitor()) {
        const int type = int(stats->getType());
        d->afterEvents([m, type] { m->mionitorDataAviable(type); });
    }
}

void AnswerAcknowledged::onAckProcessing(const std::shared_ptr<linphone::Call> &call,
                                         const std::shared_ptr<linphone::Headers> &, bool isReceived)
{
    // The hook also fires for ACKs this side sends, which say nothing about our own answer.
    if (!isReceived)
        return;
    if (SoftphoneCore::CallEntry *entry = d->callFor(call, false))
        entry->answerAcknowledged = true;
}
