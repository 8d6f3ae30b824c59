#pragma once

#include "korvanephoneimpl/callbug.h"
#include "meeting/meetingroom.h"
#include "plugins/ptt/src/jobasync.h"
#include "plugins/ptt/src/pttservicestatus.h"
#include <voicewire/SipEventReciever.h>

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

class KorvanePhoneSDK;
class PttSettings;
class QSoundEffect;

// Push-to-talk channels. A channel is a meeting room: the service looks the user's interactive
// channel up with the meeting engine, dials the room's join number (behind the dial prefix) as a
// voice call through the SIP adapter, and keeps the microphone muted except while the user talks.
// It is bound into the adapter's hook table, so it sees every call first: it releases its channel
// call for the user's own calls and joins again when they end, and after any other drop it joins
// again after a delay that grows by a second per attempt up to 30 s.
//
// Lives on the main thread. The adapter calls the hooks and callbacks on its threads while it holds
// its hook-table lock: they only record and queue a job. Jobs run on the service's worker. One
// lock (m_mutex) guards all shared state; nothing holds it while calling the adapter, the meeting
// engine or the account file. Lock order: the adapter's hook table, then m_mutex, then the queue.
class PttService : public QObject, public SipEventReciever, public JobAsync::JobAsyncApp, public CallBug
{
    Q_OBJECT
    Q_PROPERTY(int interactiveChannelID READ getInteractiveChannelID WRITE setInteractiveChannelID NOTIFY
                   interactiveChannelIDChanged)
    Q_PROPERTY(PTTServiceStatus *pttStatus READ getPttStatus NOTIFY statusChanged)
    Q_PROPERTY(int pttMod READ getPttMod WRITE setPttMod NOTIFY pttModChanged)
public:
    // The talk modes the pages use; the service only keeps the number.
    enum PttMod {
        PTT_MOD_NORMAL = 100,
        PTT_MOD_PROFESSIONAL = 101,
    };
    Q_ENUM(PttMod)

    // One call as a job sees it; for the channel call, its state.
    struct CallInfo
    {
        qint64 accId = -1;
        int callId = -1;
        int channelId = -1;
        QString peer;
        qint64 cause = 0;
        QString reason;
        QString dialString;
        int state = 0; // the SIP call-state numbering: 1 calling, 2 incoming, 5 confirmed, 6 disconnected
        // A start job of the reconnect after a drop: it only joins a channel that is down.
        bool reconnect = false;
    };

    enum JobCode {
        JOB_START = 100,
        JOB_PAUSE = 101,
        JOB_INCOMING = 104,
        JOB_ANSWERED = 105,
        JOB_RELEASED = 106,
        JOB_REGISTERED = 107,
    };

    static constexpr auto kBindAddress = "pttcall____";
    static constexpr int kMaxReconnectSeconds = 30;
    // How long a dialled channel call without a reported id still counts as under way.
    static constexpr int kDialWindowMs = 60000;

    // Main thread; created on first use and never deleted.
    static PttService *instance();

    explicit PttService(QObject *parent = nullptr);
    ~PttService() override;

    // Once, on the main thread: starts the worker, attaches the user's settings when meetings and
    // push-to-talk are both on, binds into the adapter and queues the first start job.
    void start();
    // At application exit: no job runs after this and no reconnect fires.
    void stop();

    void startJob();
    // Takes `call` (may be null) as the pending user call.
    void pauseJob(CallInfo *call);
    void resumeJob();
    void startJointPttInteractiveChannel(int channelId);
    PTTServiceStatus *getPttStatus();
    // The status table: what the pages show for a registration flag and a channel-call state;
    // paused while the user's own call runs; `failure` names why the channel's last call failed.
    static void describeStatus(bool connected, int state, PTTServiceStatus *status, bool paused = false,
                               const QString &failure = QString());
    // Why a channel call that ended with a SIP cause failed, in words; empty for a normal end.
    static QString failureOf(int cause, const QString &reason);

    void doStarted(CallInfo *call, int type);
    void doPaused(CallInfo *call, int type);
    void doCallIsAnswserd(CallInfo *call, int type);
    void doCallIsReleased(CallInfo *call, int type);
    bool doMakeBuggegCall();

    Q_INVOKABLE void setPttAccount(QString mcuUrl, QString accID, QString accPWD, bool isAdmin, int version);
    Q_INVOKABLE void setSIPAccount(QString serverAddr, int port, QString userID, QString userPWD, int accountID,
                                   QString domain, bool authWithDomain, QString idUri, bool useIMS3GPP,
                                   QString extraHeads);
    Q_INVOKABLE void setPttMod(int mod);
    Q_INVOKABLE int getPttMod();
    Q_INVOKABLE void addAsWatcher(int watcherConfID);
    Q_INVOKABLE void removeWatcher(int watcherConfID);
    Q_INVOKABLE QStringList getWatchers();
    Q_INVOKABLE bool existWatcher(int watcherConfID);
    Q_INVOKABLE void setInteractiveChannelID(int interactiveChannelID);
    Q_INVOKABLE void setPttKeyCode(int keyCode);
    Q_INVOKABLE int getInteractiveChannelID();
    Q_INVOKABLE void startTalk();
    Q_INVOKABLE void endTalk();

    // The settings store (not owned; null detaches). start() attaches the user's own.
    void setSettingsStore(PttSettings *store);
    PttSettings *settingsStore() const;
    // Plays the talk tone `loops` times; by default the program's tone on the sound device.
    void setTonePlayer(std::function<void(int loops)> play);
    // Turns the reconnect delay the service asks for (ms) into the one it waits; main thread.
    void setReconnectDelay(std::function<int(int delayMs)> delay);

    // SipEventReciever, on the adapter's threads.
    void sipConnected(long accId) override;
    void sipDisconnected(long accId) override;
    void callIsAnswserd(QString peer, int callId, long accId) override;
    void callIsReleased(QString peer, int callId, int cause, QString reason, long accId) override;
    void callIsIncoming(QString peer, int callId, long accId) override;
    void callMediaAnnounce(QString peer, MediaInfo::MediaType type, int callId, long accId) override;
    void callMediaIsRunning(QString peer, int callId, long accId) override;
    void callIsBeingTransfered(QString peer, QString target, int callId, long accId) override;
    void sipInfoInComing(QString type, QString body, int callId, long accId) override;
    void onBuddyState(QString buddy, int code, long accId) override;

    // CallBug, on the adapter's threads.
    bool bugMakeVoiceCall(QString dest, bool immediately, long accId) override;
    void bugcallIsReleased(QString peer, int callId, int cause, QString reason, long accId) override;
    void bugcallIsIncoming(QString info, int callId, long accId) override;

    // JobAsync::JobAsyncApp, on the worker.
    bool jobWork(void *data, int type) override;
    bool timeOut(void *data, int type) override;

signals:
    void interactiveChannelIDChanged();
    void statusChanged();
    void pttModChanged();
    void makeVoiceCallSignal(QString calleeAddr, bool immediately, long accountID);
    void makeVoiceCallNoBugSignal(QString calleeAddr, bool immediately, long accountID);
    void releaseCallSignal(long accID, int callID);
    void changeMicrophoneMutedSignal(bool muted);
    void enableVideo(bool enable);
    void answerCallSignal(long accID, int callID);

public slots:
    void conferenceInfoRemoteReadySlot(MeetingRoom room);
    // The channel's room look-up refused or unanswered: the channel is down, and the pages say why.
    void conferenceInfoRemoteFailedSlot(int roomId, const QString &reason);
    void meetingEngineIsReady();
    void mcuAccountAvailable(QString mcuUrl, QString userID, QString pwd, bool isAmin, int version);
    void keyEvent(int keyCode, int action);
    void playerStatusChange();
    void appWasSentTobackground();
    void resumeToForeground();

private slots:
    // After statusChanged: the status object filled in and its change signals sent.
    void announceStatus();

private:
    // All *Locked members expect m_mutex held.
    bool dialUnderWayLocked() const;
    bool channelActiveLocked() const;
    bool channelActive() const;
    // Whether a call event names the channel call: by its id once known, before that by the dial
    // string while the dial is under way.
    bool isChannelCallLocked(const QString &peer, int callId) const;
    // Asks for the channel call's release: at once when its id is known, else once it is.
    bool takeReleaseLocked(qint64 *accId, int *callId);
    void queueJobLocked(int type, CallInfo *record);
    // The record of a reported call, as a job.
    void queueCallRecord(int type, const QString &peer, int callId, long accId, int state, int cause = 0,
                         const QString &reason = QString());
    void doRegistered();
    void scheduleReconnect();
    // The reconnect timer's start job.
    void reconnectJob();
    void userCallRefused(const QString &peer, int cause);
    void playTone(int loops);

    mutable std::recursive_mutex m_mutex;
    PttSettings *m_store = nullptr;
    std::unique_ptr<PttSettings> m_ownStore;
    KorvanePhoneSDK *m_adapter = nullptr;
    CallInfo m_channel;
    std::unique_ptr<CallInfo> m_pending;
    // Calls that came in from a bound address, until their release has been handled.
    QSet<int> m_callsFromChannelAddress;
    int m_bindSlot = -1;
    bool m_connected = false;
    bool m_registrationQueued = false;
    bool m_paused = false;
    bool m_started = false;
    bool m_dialing = false;
    bool m_releaseWanted = false;
    QElapsedTimer m_dialClock;
    int m_keyCode = -1;
    int m_reconnectCounter = 1;
    // Why the channel's last call failed, until a call of it is answered.
    QString m_lastFailure;
    PTTServiceStatus m_status;

    // Main thread only.
    QTimer m_reconnectTimer;
    std::function<int(int)> m_reconnectDelay;
    std::function<void(int)> m_tonePlayer;
    QSoundEffect *m_tone = nullptr;

    // Last: its worker ends before the members its jobs use.
    JobAsync m_jobs;
};
