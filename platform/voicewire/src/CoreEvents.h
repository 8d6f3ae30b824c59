/*
 * Declares the two listeners through which liblinphone reports to one SoftphoneCore. CoreEvents
 * hears the core's callbacks, finds or updates the account and call entries and queues the
 * receiver's events. When an incoming call appears, it attaches the stack's AnswerAcknowledged to
 * that call, which then marks the same entry once the ACK arrives.
 */
#pragma once

#include <linphone++/call_listener.hh>
#include <linphone++/core_listener.hh>
#include <linphone++/headers.hh>

class SoftphoneCore;

// liblinphone's callbacks for one stack, turned into events queued on the stack. They run on the
// stack's thread, inside liblinphone; the events reach the receiver after liblinphone returned.
class CoreEvents : public linphone::CoreListener
{
public:
    explicit CoreEvents(SoftphoneCore *d);

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state, const std::string &message) override;

    // Drives a call's entry from its first state to End or Error, where the entry is forgotten
    // before the release is queued.
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &message) override;

    void onDtmfReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                        int dtmf) override;

    void onInfoReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                        const std::shared_ptr<const linphone::InfoMessage> &message) override;

    // Presence carries no account, so the event goes out under account 0.
    void onNotifyPresenceReceived(const std::shared_ptr<linphone::Core> &,
                                  const std::shared_ptr<linphone::Friend> &buddy) override;

    void onNewSubscriptionRequested(const std::shared_ptr<linphone::Core> &core,
                                    const std::shared_ptr<linphone::Friend> &buddy, const std::string &url) override;

    void onMessageReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::ChatRoom> &,
                           const std::shared_ptr<linphone::ChatMessage> &message) override;

    void onCallStatsUpdated(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            const std::shared_ptr<const linphone::CallStats> &stats) override;

private:
    // Not owned, and used without a null check in the callbacks, so the stack must outlive this
    // listener.
    SoftphoneCore *d;
};

// Tells an answered incoming call's entry when the caller's ACK to our answer has arrived.
class AnswerAcknowledged : public linphone::CallListener
{
public:
    explicit AnswerAcknowledged(SoftphoneCore *d)
        : d(d)
    {
    }
    // Ignores calls that have no entry.
    void onAckProcessing(const std::shared_ptr<linphone::Call> &call, const std::shared_ptr<linphone::Headers> &,
                         bool isReceived) override;

private:
    // Not owned; must outlive the listener.
    SoftphoneCore *d;
};
