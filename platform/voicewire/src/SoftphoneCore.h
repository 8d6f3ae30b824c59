#pragma once

#include "Softphone_lib.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcCore)

namespace linphone {
class Core;
class Call;
class Account;
class CoreListener;
class CallListener;
class Friend;
} // namespace linphone

class CoreEvents;

namespace linphone {
class Factory;
}

// liblinphone's process-wide objects (the factory, the logging service) are not thread-safe,
// and each stack runs on a thread of its own: they are reached under this lock.
std::recursive_mutex &linphoneGlobalMutex();
std::shared_ptr<linphone::Factory> linphoneFactory();

// Which sink a display filter instance feeds.
struct VideoWindowTag
{
    class SoftphoneCore *core = nullptr;
    bool preview = false;
};

// One liblinphone core, owned by one thread that iterates it. Every command is marshalled onto
// that thread; events raised inside liblinphone callbacks are queued and handed to the receiver
// after liblinphone has returned, still on that thread.
class SoftphoneCore
{
public:
    SoftphoneCore(SipEventReciever *receiver, SIP_Transport transport, bool videoCapable, bool ipv6);
    ~SoftphoneCore();

    template<typename F> auto run(F &&f) -> decltype(f())
    {
        using R = decltype(f());
        if (std::this_thread::get_id() == m_threadId)
            return f();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        std::future<R> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }
    void post(std::function<void()> task);

    // Everything below runs on the core's thread.
    struct CallEntry
    {
        int id = -1;
        std::shared_ptr<linphone::Call> call;
        long accId = 0;
        bool incoming = false;
        bool answered = false;
        // An incoming call's dialog takes no re-INVITE of ours before the caller's ACK to our answer
        // (its INFOs are held back until then): changes wait for it.
        bool answerAcknowledged = false;
        std::chrono::steady_clock::time_point answeredAt;
        // The error code the call carried when it last settled: a refusal met on the way (a change
        // the dialog refused and that went later) is no cause of the call's end.
        int settledErrorCode = 0;
        bool mediaRunning = false;
        bool mediaUnreachable = false;
        // The hold or release whose re-INVITE is out (the call reported Pausing or Resuming last): a
        // refusal by the far end shows only as the call's way back to the state before it.
        enum class Change { None, Hold, Release } changeOut = Change::None;
        // Since when the far end has answered each of the call's holds or releases with 491.
        std::chrono::steady_clock::time_point glareSince;
        int mediaType = 0;
        int64_t startTime = 0;
        int lastQuality = -1;
        int recordId = -1;
        QString recordTarget;
    };
    struct AccountEntry
    {
        long id = 0;
        std::shared_ptr<linphone::Account> account;
        QString uid;
        bool notifyRemoval = true;
        bool removeWhenCleared = false;
        bool registered = false;
        bool lostWithNetwork = false;
    };

    std::shared_ptr<linphone::Core> core() const { return m_core; }
    std::shared_ptr<linphone::CallListener> answerAcknowledged() const { return m_answerAcknowledged; }
    std::map<int, CallEntry> &calls() { return m_calls; }
    std::map<long, AccountEntry> &accounts() { return m_accounts; }
    CallEntry *callById(int callId); // -1: the current call
    CallEntry *callFor(const std::shared_ptr<linphone::Call> &call, bool create);
    void forgetCall(int callId);
    AccountEntry *accountById(long accId);
    AccountEntry *accountFor(const std::shared_ptr<linphone::Account> &account);
    long accountIdFor(const std::shared_ptr<linphone::Call> &call);
    void forgetAccount(long accId);
    long addAccount(const std::shared_ptr<linphone::Account> &account, const QString &uid);

    void queueEvent(std::function<void(SipEventReciever *)> event);
    void afterEvents(std::function<void()> task);

    // Call changes (hold, release, renegotiation) run one at a time per call, in the order asked.
    // The SIP stack refuses a re-INVITE while a request of the dialog (an INFO we sent) is still
    // unanswered: a change returns false when refused and is tried again until the dialog takes
    // it. A refused pause() or resume() leaves the call in Pausing or Resuming instead; the change
    // reports that with reinviteRefused and is sent again from there (see confirmChanges).
    void deferCallChange(int callId, std::function<bool()> change);
    // A hold (or release) of the call, run as a deferred change.
    std::function<bool()> holdChange(int callId, bool hold);
    // The far end answered the call's hold or release with 491: its own re-INVITE crossed ours. The
    // change is sent again after the pause RFC 3261 (14.1) gives the side that did not make the
    // call's Call-ID a head start, ahead of changes asked since; a far end that keeps refusing for
    // longer than the change limit ends the call, as a dialog that keeps refusing it does.
    void changeMetGlare(int callId, bool hold);
    // The hold or release just asked of the call did not go out. `known`: the refusal is certain;
    // otherwise the re-INVITE may be out, and it is offered again only once no INVITE transaction
    // of it can still be running.
    void reinviteRefused(int callId, bool known);
    // Ends the call; while a re-INVITE of ours is out, once it is answered (or after the change
    // limit): liblinphone does not acknowledge an answer that arrives after its BYE, and the far
    // end sends that answer again and again before it gives the dialog up as failed.
    bool endCall(int callId);
    // True while the call's own re-INVITE (a hold, a release, an update) waits for its answer.
    bool reinviteOut(int callId) const;
    bool callChangeMayStart(int callId);
    // True while an incoming call is not answered yet, or its answer not acknowledged by the caller.
    bool awaitsCallersAck(CallEntry &entry);

    // Digits are sent one at a time with a gap, in the order asked: liblinphone refuses a new
    // sequence while one is being sent, so quick key presses would otherwise be lost.
    void queueDtmf(int callId, const std::string &digits, int type);
    // Whether the call's audio stream negotiated telephone-event, without which no digit can go
    // in the media stream.
    bool canSendRfc2833(int callId);
    bool mediaHasDestination(int callId);

    // Video sinks, fed by the display filters on media threads. A frame is handed over under the
    // sink lock, so once setSink or setSinkShown returns, no frame reaches the sink it replaced
    // or hid. A sink may call back into the layer from inside (the lock is recursive).
    void withSink(bool preview, const std::function<void(VirtualVideoRender *)> &deliver);
    void setSink(bool preview, VirtualVideoRender *render);
    void setSinkShown(bool preview, bool shown);
    VideoWindowTag *windowTag(bool preview) { return preview ? &m_previewTag : &m_incomingTag; }

    QString recordPath(int callId) const;
    SDKMionitorCallBack *monitor() const { return m_monitor; }
    void setMonitor(SDKMionitorCallBack *m) { m_monitor = m; }
    SIP_Transport transport() const { return m_transport; }
    bool soundDeviceEnabled = false;
    bool speakerOn = true;
    int currentCamera = -1;
    // Codec priorities as callers set them, by codec id; codecs never set rank by their order.
    std::map<QString, int> codecPriority;
    int lastAnswered = -1;
    int nextRecordId = 0;
    std::string defaultPlayFile;

private:
    void threadMain(std::promise<void> *ready);
    void setUp();
    void tearDown();
    void applySettings(const QJsonObject &settings);
    void applySettingsLater(const QJsonObject &settings);
    // The files calls play and record instead of the sound card. The library hands a new play or
    // record file straight to the current call's audio stream, which has no player or recorder
    // while its media is being set up or torn down: a file is therefore set only when it changed,
    // and a change waits until every call's media runs or is held (applyHeldMediaFiles).
    struct MediaFiles
    {
        bool use = false;
        std::string play;
        std::string record;
    };
    void applyMediaFiles(const MediaFiles &files);
    void applyHeldMediaFiles();
    bool callMediaSettled() const;
    void deliverEvents();
    void runDeferred();
    void confirmChanges(std::chrono::steady_clock::time_point now);
    void sendQueuedDtmf();
    void useDefaultDtmfMode();
    struct _RtpSession *audioSession(int callId);
    QString instanceDir() const;

    SipEventReciever *m_receiver;
    SIP_Transport m_transport;
    bool m_videoCapable;
    bool m_ipv6;
    int m_instance;
    int m_settingsSubscription = -1;

    std::thread m_thread;
    std::thread::id m_threadId;
    std::mutex m_taskMutex;
    std::condition_variable m_taskCond;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;

    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<CoreEvents> m_listener;
    std::shared_ptr<linphone::CallListener> m_answerAcknowledged;
    std::deque<std::function<void()>> m_events;

    std::map<int, CallEntry> m_calls;
    std::map<long, AccountEntry> m_accounts;
    std::optional<MediaFiles> m_filesApplied;
    std::optional<MediaFiles> m_filesHeld;
    struct Deferred
    {
        int callId;
        std::function<bool()> change;
        std::chrono::steady_clock::time_point asked;
        std::chrono::steady_clock::time_point nextTry;
        // Run once the limit is reached even though the call is not ready for it (a hang-up).
        bool runAtLimit = false;
    };
    std::deque<Deferred> m_deferred;
    // Calls whose hold or release the dialog refused, left in Pausing or Resuming. Only a refused
    // change is offered again: the stack's guard against a second INVITE transaction in a dialog
    // looks at the dialog's latest transaction only, which a repeated answer to an earlier
    // re-INVITE makes current again, so an offer while ours is out can go as a second re-INVITE.
    struct Unconfirmed
    {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point nextTry;
    };
    std::map<int, Unconfirmed> m_unconfirmed;
    struct PendingDtmf
    {
        int callId;
        char digit;
        int type;
    };
    std::deque<PendingDtmf> m_dtmf;
    std::chrono::steady_clock::time_point m_nextDtmf;

    std::recursive_mutex m_sinkMutex;
    VirtualVideoRender *m_previewSink = nullptr;
    VirtualVideoRender *m_incomingSink = nullptr;
    bool m_previewShown = true;
    bool m_incomingShown = true;
    VideoWindowTag m_previewTag;
    VideoWindowTag m_incomingTag;
    SDKMionitorCallBack *m_monitor = nullptr;
};
