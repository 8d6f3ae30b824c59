#pragma once

#include "webserverrequestreciever.h"

#include "korvanephoneimpl/callstats.h"
#include "sdkapi/sdkinterface.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <utility>

// The lines logged for each frame and event: formatted only when enabled.
Q_DECLARE_LOGGING_CATEGORY(lcWebCommond)
// The line logged for each request a route takes: off unless asked for
// ("fonedesk.webserver.requests.debug=true" in QT_LOGGING_RULES), since pages ask thousands a second.
Q_DECLARE_LOGGING_CATEGORY(lcWebRequests)

class BuildinServer;

// The web-server module's command object: the local web server's receiver for every URL, the
// WebSocket clients' end of the JSON command API (a bound listener that sends every event to each
// open connection) and the QML context property "webCommond".
//
// One per process, made on the main thread by the module's start-up and never deleted. The
// receiver operations run on the server's workers, serverStatus on the server thread, stateInfo on
// whichever thread the command API delivers from; the connection list and the account texts are
// guarded, the two properties atomic, and their change signals reach QML queued.
class WebCommond : public QObject, public WebServerRequestReciever, public SdkInterface::ResponseListener
{
    Q_OBJECT
    Q_PROPERTY(bool started READ started WRITE setStarted NOTIFY startedChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)

public:
    // The configured port; after a fall-back the server listens elsewhere (see port).
    static constexpr int kPort = 8060;

    // Made on first use, without a lock: the first call is the module's start-up on the main
    // thread, before the server runs.
    static WebCommond *getInstace();
    // Whether the module's start-up has made it.
    static bool made() { return s_instance != nullptr; }

    void startServer();
    void stopServer();
    // The configured port, also after a fall-back.
    int getServerPort();
    // The port the server listens on now (known as soon as the constructor returns).
    int listeningPort() const;

    bool started() const { return m_started.load(); }
    void setStarted(bool started);
    int port() const { return m_port.load(); }
    void setPort(int port);

    // The user's answer to the account-switching prompt: it is for the account the prompt shows
    // (userId, when given, names it; an answer for an account no longer asked about reaches
    // nobody). Every sign-in waiting for that account has it; the next waiting one is shown then.
    // True when a sign-in still waiting took it: only then may the page act on a yes (sign the
    // current user out), since the sign-in may have given up while the prompt was open.
    Q_INVOKABLE bool closeAccountSwitchingPromptPage(bool allow, const QString &userId = QString());

    // What the last "register" frame carried (user id, password, domain).
    struct Account
    {
        QString userId;
        QString password;
        QString domain;
    };
    Account account() const;

    // Every JSON text the module receives passes here before anything reads it. A text that names
    // a member twice or is not JSON is logged (its length and what was wrong, never the text) and
    // gives a null document. what names the text's source in that line.
    static QJsonDocument parseOutside(const QByteArray &text, const char *what);

    bool webRequestRecieved(work_request &req) override;
    void webSoketConnected(work_request &req) override;
    void webSoketMessageRecieved(work_request &req) override;
    void webSoketClosed(work_request &req) override;
    void serverStatus(int port, bool ok) override;

    void stateInfo(QJsonObject &object) override;

    // The routes' handlers, on the worker that took the request.
    // "/local_assets" and "/html": a file inside the route's own folder, else the server's 404.
    bool doFileExplore(work_request &req);
    // Publishes the call-back notice for number (digits only) with the signed-in user's id; false,
    // and nothing sent, when nobody is signed in or the number is no number.
    bool notfiCallBackMe(QString number, bool video);
    void doCallStats(work_request &req);
    // "/appLogin": asks the pages to sign in as the request's user and answers once that succeeds
    // or is refused, the account-switching prompt is answered no, or 10 s pass. Blocks its worker
    // meanwhile.
    bool doLogin(work_request &req);
    void relogin();
    // "/internal_app/": what the internal web application asks its application server.
    bool doInterApp(work_request &req, QString path);

    // An earlier way of serving local clients that nothing calls any more: registration, call
    // events sent as WebSocket frames, and form-based profile changes. The JSON command API does
    // all of it now.
    bool doRegister(QJsonObject &data);
    void bindSdkEvents();
    bool doSettings(work_request &req, QJsonArray &profiles);
    int setResponsedStatus(int status) { return status; }

    // The folders the file routes serve from.
    static QString localAssetsFolder();
    static QString htmlFolder();

public slots:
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
    void loginApp(QString userId, QString pwd);
    void accountSwitchingPromptShow(QString userId);
    void accountSwitchingPromptClose(bool allow);
    // No sign-in waits for the prompt any more (the last one gave up): the page closes it.
    void accountSwitchingPromptHide();
    void reloginZorvik();
    void cmdDTMF(QString code);
    void startRecordSignal(QString filename);
    void stopRecordSignal();
    void startedChanged();
    void portChanged();

private:
    WebCommond();
    ~WebCommond() override = default;

    // Binds to the command API once per process.
    void bindToCommandApi();
    // A sign-in waits for the prompt: it is shown at once when no other waits, else in turn.
    // answer runs (on the answering thread) with the user's answer, and says whether the sign-in
    // still took it. Any thread.
    quint64 awaitPrompt(const QString &userId, std::function<bool(bool)> answer);
    // The sign-in waits no more; when the prompt showed its account, it shows the next one's.
    void leavePrompt(quint64 id);
    void sendFrame(unsigned long connId, const QJsonObject &object);
    void notify(void (WebCommond::*signal)());
    void refreshOrigins();
    // The access policy the server asks on its threads for each request.
    bool originAllowed(const QByteArray &origin) const;

    // One row of the route table: a path prefix, its handler, and whether it changes something
    // (places or ends calls, signs in, sends, opens, records, labels files) rather than reads.
    using Route = void (WebCommond::*)(work_request &);
    struct RouteRow
    {
        const char *prefix;
        Route handler;
        bool changes = false;
    };
    static const RouteRow kRoutes[];
    static constexpr char kOnlineReply[] = R"({"code":"200","reason":"ok"})";
    static const RouteRow *routeOf(const QByteArray &path);

    QString textParameter(work_request &req, const char *name, int index = 0);
    bool flagParameter(work_request &req, const char *name);
    qint64 numberParameter(work_request &req, const char *name, int index = 0);
    // A status reply: a compact object of texts, in the order given.
    void replyMembers(work_request &req, std::initializer_list<std::pair<const char *, QString>> members);
    static QByteArray membersBody(std::initializer_list<std::pair<const char *, QString>> members);
    void replyStatus(work_request &req, const QString &result, const QString &reason);
    void replyStatus(work_request &req, const QString &result, const QString &reason, const QString &message);
    void replyOk(work_request &req);
    void replyObject(work_request &req, const QJsonObject &object, QJsonDocument::JsonFormat format);
    // The request's JSON body, checked; a null document (already logged) when refused.
    QJsonDocument jsonBody(work_request &req, const char *what);
    // Sends an event of the uncalled call-state slots to every open connection.
    void callStateFrame(QJsonObject event);

    void routeLocalAssets(work_request &req);
    void routeApiJson(work_request &req);
    void routeWebIsOnline(work_request &req);
    void routeTalvio(work_request &req);
    void routeCallBackMe(work_request &req);
    void routeCallStats(work_request &req);
    void routeAppLogin(work_request &req);
    void routeRelogin(work_request &req);
    void routeDtmf(work_request &req);
    void routeCallStateInfo(work_request &req);
    // The reply kept for the call state, when it is of the state now; false leaves req unanswered.
    bool replyKeptCallState(work_request &req);
    void routeCall(work_request &req);
    void routeHangupCall(work_request &req);
    void routePlayFile(work_request &req);
    void routeOpenPage(work_request &req);
    void routeOpenChart(work_request &req);
    void routeSettings(work_request &req);
    void routeStartRecord(work_request &req);
    void routeStopRecord(work_request &req);
    void routeOpenMeetingPage(work_request &req);
    void routeOpenUrl(work_request &req);
    void routeOpenRepository(work_request &req);
    void routeDownloadFile(work_request &req);
    void routeObtainGps(work_request &req);
    void routeSendNotification(work_request &req);
    void routeOk(work_request &req);
    void routeInternalApp(work_request &req);
    void routeEncryption(work_request &req);

    static WebCommond *s_instance;

    mutable QMutex m_accountLock;
    Account m_account;
    BuildinServer *m_server = nullptr;
    // The folders of the file routes (UTF-8), as localAssetsFolder and htmlFolder name them at start.
    const QByteArray m_assetsFolder = localAssetsFolder().toUtf8();
    const QByteArray m_htmlFolder = htmlFolder().toUtf8();
    // Serialises starts and stops (the module job thread, the quit on the main thread); once the
    // program quits, the server stays stopped.
    QMutex m_serverLock;
    bool m_closing = false;
    // The allowed origins besides the server's own, rebuilt on the main thread at each profile change.
    mutable QMutex m_originLock;
    QStringList m_configuredOrigins;
    QMutex m_connectionLock;
    QVector<unsigned long> m_connections;
    // The open and close events of one connection run on different workers, so a close can come
    // first; its id is kept here so that the late open does not list a connection that has gone.
    // Ids are never reused.
    QSet<unsigned long> m_closedBeforeListed;
    // The sign-ins waiting for the account-switching prompt, in order: the first one's account is
    // the one shown.
    struct PromptWait
    {
        quint64 id;
        QString userId;
        std::function<bool(bool)> answer;
    };
    QMutex m_promptLock;
    std::deque<PromptWait> m_promptWaits;
    quint64 m_lastPromptWait = 0;
    CallStats m_callStats;
    // The "/call_state_info" reply for the call state of that change count: pages ask for it far
    // more often than the state changes, and building it cost more than the rest of the request.
    QMutex m_stateReplyLock;
    quint64 m_stateReplyGeneration = 0;
    QByteArray m_stateReply;
    std::atomic<bool> m_bound {false};
    std::atomic<bool> m_started {false};
    std::atomic<int> m_port {0};
};
