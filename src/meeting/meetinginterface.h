#pragma once

#include "meetingevent.h"
#include "meetingrecord.h"
#include "meetingroom.h"
#include "memberrequest.h"

#include <QAbstractSocket>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;
class WorkerThread;
class ServerStatus;
class ThreadCallBack;

// What changed in the meeting client's caches; the engine then reads the matching getter.
enum MODEL_CHANED : int {
    MODEL_MEETING_LIST = 0, // getMeetingRoomList
    MODEL_HISTORY_LIST = 1, // getHistoryRoomList
    MODEL_CURRENT_MEETING = 2, // getCurrentMeeting
    MODEL_MEETING_DETAIL = 3, // getMeetingDetail
    MODEL_HISTORY_MEETING_DETAIL = 4, // getHistoryMeetingDetail
};

// Which part of one cached room changed.
enum ROOM_CHANED : int {
    ROOM_ALL = 0,
    ROOM_CONNECT_COUNT = 1,
    ROOM_MEMBERS = 2,
};

Q_DECLARE_METATYPE(MODEL_CHANED)
Q_DECLARE_METATYPE(ROOM_CHANED)

// The one client of the meeting server. Every exchange with the server runs on its worker thread
// "MeetingInterface", one at a time: a public operation emits a xxxSignal that reaches the slot of
// the same stem there through an automatic connection (queued from other threads, at once on the
// worker itself). Around the exchanges it keeps the room list, the history list and the current
// conference, read by the meeting engine under the client's lock.
class MeetingInterface : public QObject
{
    Q_OBJECT
    // The engine converts the history-member replies it receives through its callbacks.
    friend class MeetingEngine;

public:
    // The program's client: created and started on first use, never deleted.
    static MeetingInterface *Instance();

    // A client of its own, for tests. The client is not ready (registrations are kept for later)
    // until start() has set it up on its worker thread, which is joined on destruction.
    MeetingInterface();
    ~MeetingInterface() override;
    void start();
    // Ends the worker thread for good (the program at aboutToQuit); later requests are dropped.
    void stop();

    void setServerStatus(ServerStatus *status);
    void setIsReady(bool ready);
    bool getIsReady();
    // Runs a local event loop until the first token of the process has arrived. Never on the
    // client's own thread: the sign-in it waits for may be queued there behind the caller.
    void waitForTokenInitFinish();

    void registerMeeting(QString server, QString uid, QString pwd, QString domain);
    // Stops the heartbeat and closes the event channel; the registration values stay.
    void unRegisterMeeting();
    void startHeartbeat(int seconds);

    // Blocks the calling thread for the exchange.
    // Why the last join by number failed at the web server (its HTTP status); empty otherwise.
    // On the thread that joins.
    QString joinFailure() const { return m_joinFailure; }
    MeetingRoom::MEETING_JOIN_TYPE joinMeeting(QString room_join_num, QString pin, QString name, QString number,
                                               bool default_mute);
    void setCurrMeetingRooomId(int room_id, bool callSelf, bool mute);
    void getConference(int room_id);
    void getConferencRemote(int room_id);
    // Blocks the calling thread; a room with id -1 when the lookup fails.
    MeetingRoom queryRoomDetail(QString joinNumber);

    void getMemberList();
    void setRequestPage(int pageNum);
    void addMember(int room_id, QString name, QString number, bool now_call);
    // f (may be null) hears whether the server took it, and if not, why.
    void deleteMember(int room_id, int member_id, ThreadCallBack *f = nullptr);
    void callMember(int room_id, int member_id, QString extra_data);
    void callAllMember(int room_id);
    void hangupMember(int room_id, int member_id);
    void hangupAllMember(int room_id);
    void muteMember(int room_id, int member_id, bool is_mute);
    void muteAllMember(int room_id, bool is_mute);
    // Blocks the calling thread; the reply is only logged.
    void searchMemberOflist(QString keyword);

    bool memberIsCreator(int room_id, QString member_number);
    bool memberIsJoinRoom(int room_id, QString member_number);
    int getMemberIdByNumber(QString number, int room_id);
    int getMemberIdByRoomId(int room_id);
    QStringList getMembersIdByRoomId(int room_id);
    int getOnlineCount(int room_id);

    // Creating, booking, changing and deleting conferences; the outcomes arrive as signals.
    void createConference(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                          QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                          MeetingRoom::MeetingAVType call_type, QString extra_data, QStringList members,
                          MeetingRoom::ConfZoneOrderType orderType);
    void createConference2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                           QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                           MeetingRoom::MeetingAVType call_type, QString extra_data, QJsonArray members,
                           MeetingRoom::ConfZoneOrderType orderType);
    // post_extra_data is a run of "&name=value" pairs sent between "order_type" and "members".
    void createConference3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                           QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                           MeetingRoom::MeetingAVType call_type, MeetingRoom::ConfZoneOrderType orderType,
                           QJsonArray members, QString post_extra_data);
    void createBookConference(QString name, QString startTime, QString endTime, int meetingMediaType,
                              QStringList MemberList, QString password, QString extra_data, QString call_number);
    void modifyConference(int room_id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                          QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                          MeetingRoom::MeetingAVType call_type);
    void modifyConferenceCanvas(int room_id, int member_count);
    void deleteConference(QStringList room_id);
    // With saveOrDelete the list names what to keep, and the rest of the cached history goes.
    void deleteHistoryConference(QStringList room_id, bool saveOrDelete);
    // Positive entries are recording ids, negative ones negated conference ids.
    void deleteHistoryConferenceRecord(QStringList ids, bool saveOrDelete);
    void deleteAllHistoryConference();

    void memberRequestSpeak(int room_id, int member_id, ThreadCallBack *f = nullptr);
    void answerSpeakRequest(int room_id, int member_id, int index, MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status);

    // Seams for tests; the program keeps the defaults. The clock gives seconds since 1970 (UTC);
    // the delay is how long bursts of change notices are gathered into one refresh.
    void setClock(std::function<qint64()> clock);
    void setRefreshDelay(int milliseconds);

    void getMeetingList();
    void getHistoryMeetingList(qlonglong startTime, qlonglong endTime);
    QVector<MeetingRoom> getMeetingRoomList();
    // The same copy with where it came from: `serial` changes with every list the server sends, and
    // `deletionReply` says the list answered one of our own deletions.
    QVector<MeetingRoom> getMeetingRoomList(quint64 *serial, bool *deletionReply);
    QVector<MeetingRoom> getHistoryRoomList();
    void updateRoomList(ROOM_CHANED id, int room_id, MeetingRoom *p);
    bool refreshRoom(int roomId, QJsonObject roomObj);

    int getCurrMeetingRooomId() const { return m_CurrRoomId; }
    // Copies taken under the lock: no pointer into the caches leaves the client.
    std::optional<MeetingRoom> getCurrentMeeting();
    QString getCurrentPassword() const { return m_CurrentPassword; }
    void setMeetingRooomDetailId(int id);
    int getMeetingRooomDetailId() const { return m_DetailRoomId; }
    void setHistoryMeetingRooomDetailId(int id);
    std::optional<MeetingRoom> getMeetingDetail();
    std::optional<MeetingRoom> getHistoryMeetingDetail();

    int getMeetingOrderType(int roomId);
    bool isCreator(int roomId);
    int getMeetingIdByNumber(QString number);
    int getMeetingStateByNumber(QString number);
    QString getMeetingNameByNumber(QString number);

    static const QString URL_START;

signals:
    void connected();
    void isReady();
    void mcuAccountAvailable(QString mcuUrl, QString userID, QString pwd, bool isAmin, int version);
    void meetingTokenInitFinish();
    void modelChangedSignal(MODEL_CHANED id);
    void roomChangeSignal(ROOM_CHANED id, int room_id);
    void refreshMeetingList();
    void noticeSignal(MeetingEvent::MsgType mt, QString jsonStr);
    void mutedSignal();
    void confMemberSpeakText(int confId, QString memberName, QString memberNumber, int memberId, QString speakText);
    void getConferenceInfo(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                           QString call_number, QString pin, QString desc, int online_count, int member_count);
    void conferenceInfoRemoteReady(MeetingRoom room);
    // The room look-up of getConferencRemote refused or unanswered, with why in words.
    void conferenceInfoRemoteFailed(int room_id, QString reason);
    void currentMeetingSwitched(bool isSuccess, int room_id);
    void createNewConference(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                             MeetingRoom::ConfZoneOrderType orderType, QString call_number, QString pin, QString desc,
                             QString extra_data);
    void createNewBookConference(int id);
    void createMeetingError(QString name);
    void modifyConferenceInfo(int room_id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                              QString call_number, QString pin, QString desc);
    void deleteConferenceInfo(int room_id);
    // A change or deletion of a booked room the server did not take, with why in words.
    void conferenceChangeFailed(int room_id, bool deletion, QString reason);

    // The services: the caller emits them with a ThreadCallBack of its own thread, which gets
    // the code, error and result texts. The second value of transConfOwnerSignal is the member id.
    void getHistoryConfMembersSignal(int conf_id, QString confUuid, ThreadCallBack *f);
    void transConfOwnerSignal(int conf_id, int status, ThreadCallBack *f);
    void getConfRecordSummarySignal(int conf_id, ThreadCallBack *f);
    void sendChatSubtitleSignal(int conf_id, QString text, ThreadCallBack *f);
    void getChatSubtitleSignal(int conf_id, ThreadCallBack *f);
    void sendSelfNetworkStatusSignal(int conf_id, int status, ThreadCallBack *f);
    void getConferenceInfoRemoteSignal(int room_id);

private:
    // Private signals of the hop: only the client's own operations emit them.
    Q_SIGNAL void getHistoryMeetingSignal(qlonglong startTime, qlonglong endTime);
    Q_SIGNAL void RegisterMeetingSignal(QString server, QString uid, QString pwd, QString domain);
    Q_SIGNAL void UnRegisterMeetingSignal();
    Q_SIGNAL void GetMeetingListSignal();
    Q_SIGNAL void CreateConferenceSignal(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                         QString call_number, QString pin, QString desc,
                                         MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                         QString extra_data, QStringList members,
                                         MeetingRoom::ConfZoneOrderType orderType);
    Q_SIGNAL void CreateConferenceSignal2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                          QString call_number, QString pin, QString desc,
                                          MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                          QString extra_data, QJsonArray members,
                                          MeetingRoom::ConfZoneOrderType orderType);
    Q_SIGNAL void CreateConferenceSignal3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                          QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                                          MeetingRoom::MeetingAVType call_type,
                                          MeetingRoom::ConfZoneOrderType orderType, QJsonArray members,
                                          QString post_extra_data);
    Q_SIGNAL void createBookConferenceSignal(QString name, QString startTime, QString endTime, int meetingMediaType,
                                             QStringList MemberList, QString password, QString extra_data,
                                             QString call_number);
    Q_SIGNAL void ModifyConferenceSignal(int room_id, QString name, MeetingRoom::MeetingZone zone,
                                         MeetingRoom::MeetingType type, QString call_number, QString pin, QString desc,
                                         MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type);
    Q_SIGNAL void ModifyConferenceCanvasSignal(int room_id, int member_count);
    Q_SIGNAL void DeleteConferenceSignal(QStringList room_id);
    Q_SIGNAL void DeleteHistoryConferenceSignal(QStringList room_id);
    Q_SIGNAL void DeleteHistoryConferenceRecordSignal(QStringList ids);
    Q_SIGNAL void AddMemberSignal(int room_id, QString name, QString number, bool now_call);
    Q_SIGNAL void DeleteMemberSignal(int room_id, int member_id, ThreadCallBack *f);
    Q_SIGNAL void CallMemberSignal(int room_id, int member_id, QString extra_data);
    Q_SIGNAL void CallAllMemberSignal(int room_id);
    Q_SIGNAL void HangupMemberSignal(int room_id, int member_id);
    Q_SIGNAL void HangupAllMemberSignal(int room_id);
    Q_SIGNAL void MuteMemberSignal(int room_id, QStringList members_id, bool is_mute, bool all);
    Q_SIGNAL void getMemberListSignal();
    Q_SIGNAL void setCurrMeetingRooomIdSignal(int room_id, bool callSelf, bool mute);
    Q_SIGNAL void memberRequestSpeakSignal(int room_id, int member_id, ThreadCallBack *f);
    Q_SIGNAL void answerSpeakRequestSignal(int room_id, int member_id, int index,
                                           MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status);

public:
    // Replies larger than this are a transport failure.
    static constexpr size_t MaxReplyBytes = 16 * 1024 * 1024;

private slots:
    void ThreadStarted();
    void RegisterMeetingSlot(QString server, QString uid, QString pwd, QString domain);
    bool RequestToken();

    // A given failure gets "HTTP <status> <reason>" when the server answered with no success status.
    QString PostRequest(QString url, QString param, int timerOutSec = 5, QString *failure = nullptr);
    bool CheckError(QJsonObject rootObj);
    QString parseResponse(QString &code, QString &error, QJsonObject &result, QString response);
    QString toJsonResult(QString code, QString error, QJsonObject result);

    void GetMeetingListSlot();
    void GetHistorymeetingSlot(qlonglong startTime, qlonglong endTime);

    // The event channel and its heartbeat.
    void UnRegisterMeetingSlot();
    void BindWebSocket();
    void PingWebSocket();
    void OnWebSocketConnected();
    void OnWebSocketMessage(QString msg);
    void OnWebSocketClose();
    void OnWebSocketPong(qulonglong elapsedTime, QByteArray payload);
    void OnWebSocketBytesWritten(qlonglong bytes);
    // Not connected to the socket: errors show as a disconnection or an unconnected socket.
    void OnWebSocketError(QAbstractSocket::SocketError error);
    void OnHeartbeat();
    void delayRefreshMeetingList();
    void delayRefreshMembersList();

    // Joining and the current conference.
    void setCurrMeetingRooomIdSlot(int room_id, bool callSelf, bool mute);
    void getConferenceInfoRemoteSlot(int room_id);
    void getConferenceInfoRemote(int room_id, int reTrytimes = 0);

    // Creation, modification and deletion of conferences.
    void CreateConferenceSlot(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                              QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                              MeetingRoom::MeetingAVType call_type, QString extra_data, QStringList members,
                              MeetingRoom::ConfZoneOrderType orderType);
    void CreateConferenceSlot2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                               QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                               MeetingRoom::MeetingAVType call_type, QString extra_data, QJsonArray members,
                               MeetingRoom::ConfZoneOrderType orderType);
    void CreateConferenceSlot3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                               QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                               MeetingRoom::MeetingAVType call_type, MeetingRoom::ConfZoneOrderType orderType,
                               QJsonArray members, QString post_extra_data);
    void createBookConferenceSlot(QString name, QString startTime, QString endTime, int meetingMediaType,
                                  QStringList MemberList, QString password, QString extra_data, QString call_number);
    void ModifyConferenceSlot(int room_id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                              QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                              MeetingRoom::MeetingAVType call_type);
    void ModifyConferenceCanvasSlot(int room_id, int member_count);
    void DeleteConferenceSlot(QStringList room_id);
    void DeleteHistoryConferenceSlot(QStringList room_id);
    void DeleteHistoryConferenceRecordSlot(QStringList ids);

    // Members.
    void getMemberListSlot();
    void AddMemberSlot(int room_id, QString name, QString number, bool now_call = false);
    void DeleteMemberSlot(int room_id, int member_id, ThreadCallBack *f = nullptr);
    void CallMemberSlot(int room_id, int member_id, QString extra_data);
    void CallAllMemberSlot(int room_id);
    void HangupMemberSlot(int room_id, int member_id);
    void HangupAllMemberSlot(int room_id);
    void MuteMemberSlot(int room_id, QStringList members_id, bool is_mute, bool all);
    bool ExistMemeber(QVector<MeetingMember> &memberList, QString number);
    bool refreshMembers(int roomId, QJsonObject membersObj);

    // Speaking requests and the services.
    void memberRequestSpeakSlot(int room_id, int member_id, ThreadCallBack *f);
    void answerSpeakRequestSlot(int room_id, int member_id, int index, MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status);
    void getConfRecordSummarySlot(int confId, ThreadCallBack *f);
    void sendChatSubtitleSlot(int conf_id, QString text, ThreadCallBack *f);
    void getChatSubtitleSlot(int conf_id, ThreadCallBack *f);
    void getHistoryConfMembersSlot(int conf_id, QString uuid, ThreadCallBack *f);
    void sendSelfNetworkStatusSlot(int conf_id, int status, ThreadCallBack *f);
    void transConfOwnerSlot(int conf_id, int member_id, ThreadCallBack *f);

    MeetingRoom Json2MeetingRoom(QJsonObject &conference);
    QVector<MeetingRoom> Json2MeetingRoomList(QJsonObject &reply);
    QVector<MeetingMember> Json2MeetingMemberList(QJsonObject &conference, MeetingRoom *room);
    QVector<MeetingMember> Json2MeetingMemberList2(QJsonObject &reply);
    QVector<MeetingRecord> Json2MeetingRecord(QJsonObject &conference);
    QJsonArray MeetingRecord2QmlJson(QVector<MeetingRecord> &list);
    void logRoom(MeetingRoom room);

private:
    void trace(const QString &operation, const QString &message = QString()) const;
    void reportStatus(int state, const QString &reason);
    QString endpointUrl(const QString &endpoint) const;
    QString channelUrl() const;
    // The token and the server address, written by the worker and read by the requests that run
    // on their caller's thread: copied under m_SessionMutex.
    QString token() const;
    void setToken(const QString &token);
    QString serverUrl() const;
    void setServerUrl(const QString &url);
    quint32 now() const;
    void openChannel();
    void sendFrame(const QString &type);
    void handleNotice(const QJsonObject &frame, const QString &text);
    void scheduleRefresh(std::atomic<bool> &pending, void (MeetingInterface::*request)());
    // The reply of a member or speaking request: false when it is empty, not JSON or failed (the
    // failure checked for a token renewal); otherwise the reply object.
    bool acceptReply(const QString &operation, const QString &reply, QJsonObject *object);
    // Posts a form to an endpoint; the reply text, empty when none came.
    QString post(const QString &endpoint, const QString &body, QString *failure = nullptr);
    // Why a reply acceptReply() refused is no success, for the pages: the HTTP status, no answer,
    // an unreadable answer or the server's own reason.
    static QString refusalOf(const QString &reply, const QJsonObject &object, const QString &failure);
    // post() and parseResponse() in one; a reply with an HTTP failure status gives that status.
    void postAndParse(const QString &endpoint, const QString &body, QString &code, QString &error, QJsonObject &result);
    // The current conference's id and the id of the user's member in it, -1 when there is none.
    QString registeredUid();
    int currentRoomId();
    int currentSelfId();
    // The members of the cached room, empty when it is not cached.
    QVector<MeetingMember> cachedMembers(int room_id, bool *found = nullptr, QString *owner = nullptr);
    // CheckError for a request that ran on another thread: the token belongs to the worker.
    void checkErrorOnWorker(const QJsonObject &reply);
    // Posts a creation and tells its one outcome: the new room found in the reply, or
    // createMeetingError.
    void finishCreation(const QString &operation, const QString &name, const QString &body, bool booking);
    // A successful change or deletion: the reply's room list replaces the cached one; the rooms
    // were converted before the lock, which the caller holds.
    void takeRoomList(const QVector<MeetingRoom> &rooms, bool deletionReply = false);
    // Re-reads the last 30 days of history after a shielding.
    void rereadHistory();
    // Posts a list request and converts its reply; false when the cached list must stay.
    bool fetchRoomList(const QString &endpoint, const QString &body, const QString &operation, const QString &traceTag,
                       QVector<MeetingRoom> *rooms);

    std::atomic<ServerStatus *> m_ServerStatus {nullptr};
    std::atomic<int> m_CurrRoomId {-1};
    QString m_joinFailure;
    std::atomic<int> m_DetailRoomId {-1};
    std::atomic<int> m_HistoryDetailRoomId {-1};
    MeetingRoom *m_CurrentMeeting = nullptr;
    QVector<MeetingRoom> m_RoomList;
    quint64 m_RoomListSerial = 0;
    bool m_RoomListFromDeletion = false;
    QVector<MeetingRoom> m_HistoryRoomList;
    std::unique_ptr<WorkerThread> m_Thread;
    mutable QMutex m_SessionMutex;
    QString m_ServerUrl;
    QString m_Uid;
    QString m_Pwd;
    QString m_Domain;
    QString m_Token;
    std::atomic<int> m_RequestPage {1};
    QWebSocket *m_WebSocket = nullptr;
    bool m_isBind = false;
    bool m_channelConnected = false;
    // No parent: it stays on the constructing thread when the client moves to its worker thread.
    QTimer m_HeartbeatTimer;
    QRecursiveMutex m_Mutex;
    std::atomic<bool> m_MeetingListRefreshPending {false};
    std::atomic<bool> m_MembersListRefreshPending {false};
    quint32 m_LastPongTime = 0;
    std::function<qint64()> m_Clock;
    std::atomic<int> m_RefreshDelayMs {1000};
    QString m_CurrentPassword;
    bool m_isReady = false;
    std::atomic<bool> m_TokenInitFinished {false};
    // Rooms looked up before the first token, asked once it comes; under m_Mutex.
    QList<int> m_RoomLookupsBeforeToken;
};
