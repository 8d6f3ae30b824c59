#pragma once

#include "meetingrecord.h"
#include "meetingroom.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>
#include <optional>

class QWebSocket;
class WorkerThread;
class ServerStatus;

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

public:
    // The program's client: created and started on first use, never deleted.
    static MeetingInterface *Instance();

    // A client of its own, for tests. The client is not ready (registrations are kept for later)
    // until start() has set it up on its worker thread, which is joined on destruction.
    MeetingInterface();
    ~MeetingInterface() override;
    void start();

    void setServerStatus(ServerStatus *status);
    void setIsReady(bool ready);
    bool getIsReady();
    // Runs a local event loop until the first token of the process has arrived.
    void waitForTokenInitFinish();

    void registerMeeting(QString server, QString uid, QString pwd, QString domain);

    void getMeetingList();
    void getHistoryMeetingList(qlonglong startTime, qlonglong endTime);
    QVector<MeetingRoom> getMeetingRoomList();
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

    void startHeartbeat(int seconds);

    static const QString URL_START;

signals:
    void connected();
    void isReady();
    void mcuAccountAvailable(QString mcuUrl, QString userID, QString pwd, bool isAmin, int version);
    void meetingTokenInitFinish();
    void modelChangedSignal(MODEL_CHANED id);
    void refreshMeetingList();

private:
    // Private signals of the hop: only the client's own operations emit them.
    Q_SIGNAL void getHistoryMeetingSignal(qlonglong startTime, qlonglong endTime);
    Q_SIGNAL void RegisterMeetingSignal(QString server, QString uid, QString pwd, QString domain);
    Q_SIGNAL void GetMeetingListSignal();

private slots:
    void ThreadStarted();
    void RegisterMeetingSlot(QString server, QString uid, QString pwd, QString domain);
    bool RequestToken();

    QString PostRequest(QString url, QString param, int timerOutSec = 5);
    bool CheckError(QJsonObject rootObj);
    QString parseResponse(QString &code, QString &error, QJsonObject &result, QString response);
    QString toJsonResult(QString code, QString error, QJsonObject result);

    void GetMeetingListSlot();
    void GetHistorymeetingSlot(qlonglong startTime, qlonglong endTime);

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
    // Posts a list request and converts its reply; false when the cached list must stay.
    bool fetchRoomList(const QString &endpoint, const QString &body, const QString &operation, const QString &traceTag,
                       QVector<MeetingRoom> *rooms);

    std::atomic<ServerStatus *> m_ServerStatus {nullptr};
    std::atomic<int> m_CurrRoomId {-1};
    std::atomic<int> m_DetailRoomId {-1};
    std::atomic<int> m_HistoryDetailRoomId {-1};
    MeetingRoom *m_CurrentMeeting = nullptr;
    QVector<MeetingRoom> m_RoomList;
    QVector<MeetingRoom> m_HistoryRoomList;
    std::unique_ptr<WorkerThread> m_Thread;
    QString m_ServerUrl;
    QString m_Uid;
    QString m_Pwd;
    QString m_Domain;
    QString m_Token;
    QWebSocket *m_WebSocket = nullptr;
    // No parent: it stays on the constructing thread when the client moves to its worker thread.
    QTimer m_HeartbeatTimer;
    QRecursiveMutex m_Mutex;
    QString m_CurrentPassword;
    bool m_isReady = false;
    std::atomic<bool> m_TokenInitFinished {false};
};
