#pragma once

#include "pluginmanager/pluginmanager.h"

#include <voicewire/AviableCallInfo.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

// The program's JSON command API. Local programs (through the web-server module) and hosted pages
// (through the bridge) hand it commands {"command", "data"} with a listener for the reply; a table
// picks the handler by the command's name. It also keeps up to five bound listeners, which receive
// the telephony events, what the main page sends through eventNotify, "app_init" and the modules'
// reports. The QML context property "sdkInterface".
//
// One per process, made by main on the main thread before the QML engine exists; never deleted.
//
// Threads: commands arrive on the web server's workers and on the main thread and run on the
// caller's thread; replies go to the given listener there. Telephony events and eventNotify reach
// the listeners on the main thread, module reports on the module's thread, settings answers to all
// listeners on the command's thread: a listener must accept calls from any thread. The listener
// slots and the module callbacks share one lock, held only to copy or change them, never while a
// listener runs or the module host is called (a report reaches us holding the host's handler lock).
class Q_DECL_EXPORT SdkInterface : public QObject
{
    Q_OBJECT
public:
    // Receives replies and events. The API never owns or deletes one; a bound listener must live
    // until the process ends.
    class ResponseListener
    {
    public:
        virtual void stateInfo(QJsonObject &message) = 0;

    protected:
        ~ResponseListener() = default;
    };

    static constexpr int kListenerSlots = 5;

    static SdkInterface *getInstace();

    // A command as text, from outside: a text that is not one JSON object with unique member
    // names is dropped with a warning (its length and what was wrong, never the text).
    void requestRecieved(const QString &json, ResponseListener *listener);
    // Runs the command's handler on the caller's thread; listener may be null.
    void requestRecieved(QJsonObject &command, ResponseListener *listener);
    // The same, with the reply handed to callback (on the caller's thread).
    void requestRecieved(QJsonObject &command, std::function<void(QJsonObject &)> callback);

    // Binds listener for events (it stays bound for the life of the process). True when bound or
    // already bound; false, and nothing emitted, when all five slots are taken.
    bool bindResPonse(ResponseListener *listener);

    // 0 while starting, 200 once the main page exists (announced as "app_init"), -1 when it failed.
    void setAppInitStatus(int status);
    int getAppInitStatus() const { return m_appInitStatus.load(); }

    // Connects the telephony adapter's events, once per process (the first "register" does it).
    void bindSdkEvents();

    // The texts that go with a registration code and with a start-up status.
    static QString registerReason(int code);
    static QString appInitReason(int status);

    // As getLastStatus, with the count of changes the state returned is the result of.
    QJsonObject lastStatus(quint64 *generation);
    // That count now, read without the lock: a reply built from the state can be kept until it moves.
    quint64 lastStatusGeneration() const { return m_lastStatusGeneration.load(std::memory_order_acquire); }

public slots:
    // One field of a server profile as the settings commands change it: "isDefault" "1" makes the
    // profile the default, anything else goes to the settings object (which knows the columns).
    static void saveProfileField(int profileId, const QString &field, const QString &value);
    // The profile list as the settings commands answer it; read on the main thread.
    static QJsonArray profileList();
    // The list reloaded first (PhoneSettings::reloadProfileList), then read.
    static QJsonArray reloadedProfileList();

    // {"num", "time", "state"} of the newest call event; a copy, safe from any thread.
    QJsonObject getLastStatus() { return lastStatus(nullptr); }
    void setLastStatus(QString peer, QString time, int status);

    void eventNotifySlot(QJsonObject sendJson);

    void registerSipStatusChanged(bool isSuccess, QString number, int code);
    void callIsMakingSlot(QString calleeAddr, int callID);
    void callIsAnsweredSlot(QString calleeAddr, int callID);
    void callIsEndedSlot(QString peerAddr, int callID, int causeCode);
    void callingIsComingSlot(QString callerAddr, QString name, int callID, long accid, QString conferenceHead);
    void callMediaIsRuningSlot(QString remoteUrl, int callID);
    void inComingCallHasVideoSlot(QString remoteUrl);
    void inComingCallHasOnlyVoiceSlot(QString remoteUrl);
    void aviableCallInfoListSlot(AviableCallInfoList callList);
    void sipConnectionQualitySlot(int strength, int accid);
    void videoStreamIsRuning();

signals:
    void login(QString phonenum, QString passwd, int isSIP, QString login_domain, QString renter_id,
               QString renter_name);
    void reloginZorvik();
    void locationStart();
    void cmdDTMF(QString code);
    void conferences(QJsonObject req);
    void newClientBound();
    // Whatever is emitted here reaches every bound listener, on the main thread.
    void eventNotify(QJsonObject data);

private:
    void registerImModule();
    using Handler = void (SdkInterface::*)(QJsonObject &, ResponseListener *);
    struct ApiSubCommand
    {
        const char *name;
        Handler handler;
        bool prefix;
    };
    static const ApiSubCommand api_sub_commands[];

    SdkInterface();
    ~SdkInterface() override = default;

    void doLogin(QJsonObject &command, ResponseListener *listener);
    void doRegister(QJsonObject &command, ResponseListener *listener);
    void doMakeCall(QJsonObject &command, ResponseListener *listener);
    void doConferences(QJsonObject &command, ResponseListener *listener);
    void doModel(QJsonObject &command, ResponseListener *listener);
    void doLocationStart(QJsonObject &command, ResponseListener *listener);
    void doSettings(QJsonObject &command, ResponseListener *listener);

    // Has the module's reports reach the listeners, with userData added; the first user data
    // given for a name stays.
    void bindModelAsyncCallback(const QString &name, const QJsonValue &userData);
    // Hands message to every bound listener in slot order, each with its own copy.
    void deliver(const QJsonObject &message);
    void callStateEvent(QJsonObject event, const QString &peer, int state);

    std::atomic<int> m_appInitStatus {-1};
    std::atomic<bool> m_eventsBound {false};

    // Guards the listener slots, the module callbacks and the last call state.
    QMutex m_lock;
    int m_lastState = 0;
    QString m_lastTime;
    QString m_lastPeer;
    // Raised under the lock with each change of the three.
    std::atomic<quint64> m_lastStatusGeneration {0};
    QMap<QString, PluginManager::RequestHandleData> m_modelCallbacks;
    std::array<ResponseListener *, kListenerSlots> m_listeners {};
    // Held while a handler is registered with the module host, so that racing commands for one
    // name register it once; never taken by a report.
    QMutex m_registrationLock;
};
