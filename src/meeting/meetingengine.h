#pragma once

#include "meetingevent.h"
#include "meetinginterface.h"
#include "meetingmembermodel.h"
#include "meetingroom.h"
#include "meetingtablemodel.h"
#include "memberrequest.h"
#include "server_status/serverstatus.h"

#include <QDateTime>
#include <QJSValue>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>

// Where the QML pages meet the meeting client: it forwards their requests, turns their callbacks
// into ThreadCallBack objects, keeps the QML-facing copies of the client's rooms and members, and
// relays the client's notifications on the main thread. It is also the status object of the
// meeting connection ("MeetingEngine"), which the client sets.
class MeetingEngine : public ServerStatus
{
    Q_OBJECT
    Q_PROPERTY(MeetingTableModel *confHistoryList READ getHistoryMeetingModel NOTIFY historyMeetingModelChanged)
    Q_PROPERTY(MeetingTableModel *confList READ getMeetingModel NOTIFY meetingModelChanged)
    Q_PROPERTY(MeetingTableModel *confCreateList READ getCreateMeetingModel NOTIFY createMeetingModelChanged)
    Q_PROPERTY(MeetingTableModel *confJoinList READ getJoinMeetingModel NOTIFY joinMeetingModelChanged)
    Q_PROPERTY(MeetingTableModel *confCanJoinList READ getCanJoinMeetingModel NOTIFY canJoinMeetingModelChanged)
    Q_PROPERTY(MeetingMemberModel *memberList READ getMemberModel NOTIFY memberModelChanged)
    Q_PROPERTY(MeetingMemberModel *memberListDetail READ getMemberDetailModel NOTIFY memberModelDetailChanged)
    Q_PROPERTY(MeetingMemberModel *historyMemberListDetail READ getHistortMemberDetailModel NOTIFY
                   historyMemberModelDetailChanged)
    Q_PROPERTY(MeetingMemberModel *historyMemberListDetail2 READ getHistortMemberDetailModel2 NOTIFY
                   historyMemberModelDetailChanged2)
    Q_PROPERTY(MeetingRoom *currentMeeting READ getCurrentMeeting NOTIFY currentMeetingChanged)
    Q_PROPERTY(MeetingRoom *currentMeetingDetail READ getMeetingDetail NOTIFY meetingDetailChanged)
    Q_PROPERTY(MeetingRoom *historyMeetingDetail READ getHistoryMeetingDetail NOTIFY historyMeetingDetailChanged)

public:
    // The program's engine, made on the main thread by its first caller and never deleted.
    static MeetingEngine *Instance();

    // An engine over a client of its own, for tests; the client must outlive it.
    explicit MeetingEngine(MeetingInterface *client);
    ~MeetingEngine() override;

    // Test seam: the "now" of the expiry of delay-delete rooms (local time by default).
    void setClock(std::function<QDateTime()> clock);

    void stop() override;

    // Registration.
    Q_INVOKABLE void registerMeeting(QString server, QString uid, QString pwd, QString domain);
    Q_INVOKABLE void unRegisterMeeting();

    // Room lists, history and cached look-ups.
    Q_INVOKABLE void getMeetingList();
    Q_INVOKABLE void getHistoryMeetingList(qlonglong startTime, qlonglong endTime);
    Q_INVOKABLE int getCurrMeetingRooomId();
    Q_INVOKABLE void setCurrMeetingRooomDetailId(int room_id);
    Q_INVOKABLE void setHistoryMeetingRooomDetailId(int room_id);
    Q_INVOKABLE int getMeetingOrderType(int room_id);
    Q_INVOKABLE bool isCreator(int room_id);
    Q_INVOKABLE QString getMeetingNameByNumber(QString meeting_number);
    Q_INVOKABLE int getMeetingStateByNumber(QString meeting_number);
    Q_INVOKABLE int getMeetingIdByNumber(QString meeting_number);
    Q_INVOKABLE QString getCurrentPassword();

    // Joining and the current room.
    // Why the last join by number failed at the web server ("HTTP 404 Not Found"); empty otherwise.
    Q_INVOKABLE QString getJoinFailure();
    Q_INVOKABLE MeetingRoom::MEETING_JOIN_TYPE joinMeeting(QString room_join_num, QString pin, QString name,
                                                           QString number, bool default_mute);
    Q_INVOKABLE void setCurrMeetingRooomId(int room_id, bool callSelf = true, bool mute = false);
    Q_INVOKABLE void getConference(int room_id);
    // The one invokable that may be called from another thread: it only hands the request on.
    Q_INVOKABLE void getConferencRemote(int room_id);

    // Creation and booking.
    Q_INVOKABLE void createConference(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                      QString call_number, QString pin, QString desc,
                                      MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                      QString extra_data = QString(), QStringList members = QStringList(),
                                      MeetingRoom::ConfZoneOrderType orderType = MeetingRoom::ORDER_NONE);
    Q_INVOKABLE void createConference2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                       QString call_number, QString pin, QString desc,
                                       MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                       QString extra_data = QString(), QJsonArray members = QJsonArray(),
                                       MeetingRoom::ConfZoneOrderType orderType = MeetingRoom::ORDER_NONE);
    Q_INVOKABLE void createConference3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                       QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                                       MeetingRoom::MeetingAVType call_type, MeetingRoom::ConfZoneOrderType orderType,
                                       QJsonArray members, QString post_extra_data);
    Q_INVOKABLE void createBookConference(QString name, QString startTime, QString endTime, int meetingMediaType,
                                          QStringList MemberList, QString password, QString extra_data,
                                          QString call_number);

    // Modification and deletion.
    Q_INVOKABLE void modifyConference(int room_id, QString name, MeetingRoom::MeetingZone zone,
                                      MeetingRoom::MeetingType type, QString call_number, QString pin, QString desc,
                                      MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type);
    Q_INVOKABLE void modifyConferenceCanvas(int room_id, int member_count);
    Q_INVOKABLE void deleteConference(int room_id);
    Q_INVOKABLE void deleteConferences(QStringList room_id);
    Q_INVOKABLE void deleteHistoryConference(int room_id);
    Q_INVOKABLE void deleteHistoryConferences(QStringList room_id, bool saveOrDelete = false);
    Q_INVOKABLE void deleteHistoryConferenceRecord(int id);
    Q_INVOKABLE void deleteHistoryConferencesRecord(QStringList id, bool saveOrDelete);
    Q_INVOKABLE void deleteAllHistoryConference();

    // Members.
    Q_INVOKABLE void getMemberList();
    Q_INVOKABLE void getMemberListDetail();
    Q_INVOKABLE void searchMemberOflist(QString number);
    Q_INVOKABLE void setRequestPage(int pageNum);
    Q_INVOKABLE int getOnlineCount(int room_id);
    Q_INVOKABLE void addMember(int room_id, QString name, QString number, bool now_call = false);
    // jsCallBack (code, error, body): "00000" once the server took it, else why not in error.
    Q_INVOKABLE void deleteMember(int room_id, int member_id, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void callMember(int room_id, int member_id, QString extra_data = QString());
    Q_INVOKABLE void callAllMember(int room_id);
    Q_INVOKABLE void hangupMember(int room_id, int member_id);
    Q_INVOKABLE void hangupAllMember(int room_id);
    Q_INVOKABLE void muteMember(int room_id, int member_id, bool is_mute);
    Q_INVOKABLE void muteAllMember(int room_id, bool is_mute);
    Q_INVOKABLE bool memberIsJoinRoom(int room_id, QString member_number);
    Q_INVOKABLE bool memberIsCreator(int room_id, QString member_number);
    Q_INVOKABLE int getMemberIdByRoomId(int room_id);
    Q_INVOKABLE int getMemberIdByNumber(QString number, int room_id);

    // Speaking requests and in-meeting services; a page's function gets (code, error, body).
    Q_INVOKABLE void memberRequestSpeak(int room_id, int member_id, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void answerSpeakRequest(int room_id, int member_id, int index,
                                        MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status);
    Q_INVOKABLE void getConfRecordSummary(int conf_id, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void sendChatSubtitle(int conf_id, QString text, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void getChatSubtitle(int conf_id, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void sendSelfNetworkStatus(int conf_id, int status, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void transConfOwner(int conf_id, int member_id, QJSValue jsCallBack = QJSValue());
    Q_INVOKABLE void getHistoryConfMembers(int conf_id, QString confUuid);
    Q_INVOKABLE void clearHistoryConfMembers();

    // The mirrored objects: never replaced, their contents change in place.
    Q_INVOKABLE MeetingTableModel *getHistoryMeetingModel() { return &m_confHistoryList; }
    Q_INVOKABLE MeetingTableModel *getMeetingModel() { return &m_confList; }
    Q_INVOKABLE MeetingTableModel *getCreateMeetingModel() { return &m_confCreateList; }
    Q_INVOKABLE MeetingTableModel *getJoinMeetingModel() { return &m_confJoinList; }
    Q_INVOKABLE MeetingTableModel *getCanJoinMeetingModel() { return &m_confCanJoinList; }
    Q_INVOKABLE MeetingMemberModel *getMemberModel() { return &m_memberList; }
    Q_INVOKABLE MeetingMemberModel *getMemberDetailModel() { return &m_memberListDetail; }
    Q_INVOKABLE MeetingMemberModel *getHistortMemberDetailModel() { return &m_historyMemberListDetail; }
    Q_INVOKABLE MeetingMemberModel *getHistortMemberDetailModel2() { return &m_historyMemberListDetail2; }
    Q_INVOKABLE MeetingRoom *getCurrentMeeting() { return &m_currentMeeting; }
    Q_INVOKABLE MeetingRoom *getMeetingDetail() { return &m_currentMeetingDetail; }
    Q_INVOKABLE MeetingRoom *getHistoryMeetingDetail() { return &m_historyMeetingDetail; }

    Q_INVOKABLE int getHistoryRecordCount();
    Q_INVOKABLE void log(QString tag, QString msg);
    // The room whose next conference call is answered without ringing ("0": none). The engine only
    // keeps the text; the call controller decides what matches.
    Q_INVOKABLE void setMeetingAutoAnswer(QString room_id);
    Q_INVOKABLE QString getMeetingAutoAnswer();

public slots:
    void modelChangedSlot(MODEL_CHANED id);
    void roomChangeSlot(ROOM_CHANED id, int room_id);

signals:
    void historyMeetingModelChanged();
    void meetingModelChanged();
    void createMeetingModelChanged();
    void joinMeetingModelChanged();
    void canJoinMeetingModelChanged();
    void memberModelChanged();
    void memberModelDetailChanged();
    void historyMemberModelDetailChanged();
    // Declared for the property; the list changes without it.
    void historyMemberModelDetailChanged2();
    void currentMeetingChanged();
    void meetingDetailChanged();
    void historyMeetingDetailChanged();

    void connected();
    void refreshMeetingList();
    // The short form first: a QML handler by name takes the last declared form, which must be
    // the one emitted.
    void createNewConference(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                             MeetingRoom::ConfZoneOrderType orderType, QString call_number, QString pin, QString desc);
    void createNewConference(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                             MeetingRoom::ConfZoneOrderType orderType, QString call_number, QString pin, QString desc,
                             QString extra_data);
    void createNewBookConference(int id);
    void modifyConferenceInfo(int room_id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                              QString call_number, QString pin, QString desc);
    void deleteConferenceInfo(int room_id);
    void conferenceChangeFailed(int room_id, bool deletion, QString reason);
    void getConferenceInfo(int id, QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                           QString call_number, QString pin, QString desc, int online_count, int member_count);
    void createMeetingError(QString name);
    void mutedSignal();
    void conferenceInfoRemoteReady(MeetingRoom room);
    void conferenceInfoRemoteFailed(int room_id, QString reason);
    void isReady();
    void mcuAccountAvailable(QString mcuUrl, QString userID, QString pwd, bool isAmin, int version);
    void currentMeetingSwitched(bool isSuccess, int room_id);
    void confMemberSpeakText(int confId, QString memberName, QString memberNumber, int memberId, QString speakText);
    void noticeSignal(MeetingEvent::MsgType mt, QString jsonStr);

private:
    void refreshAllMeetingRoom();
    void refreshAllHistoryMeetingRoom();
    void refreshCurMeetingRoom();
    void refreshMeetingRoomDetail();
    void refreshHistoryMeetingRoomDetail();
    // Copies the client's room into the engine's room object and its members into the model.
    bool refreshRoom(const std::optional<MeetingRoom> &source, MeetingRoom &target, MeetingMemberModel &members);
    static void refill(MeetingTableModel &model, const QVector<MeetingRoom> &rooms);
    QDateTime now() const;
    void connectClient();

    MeetingInterface *m_client = nullptr;
    QString m_uid;
    QString m_autoAnswerRoomId = QStringLiteral("0");
    std::function<QDateTime()> m_clock;
    // The list whose expired rooms were last asked to be deleted: each list the server sends asks
    // once, however often its rooms are rebuilt.
    quint64 m_expiryAskedSerial = 0;

    MeetingTableModel m_confHistoryList;
    MeetingTableModel m_confList;
    MeetingTableModel m_confCreateList;
    MeetingTableModel m_confJoinList;
    MeetingTableModel m_confCanJoinList;
    MeetingRoom m_currentMeeting;
    MeetingRoom m_currentMeetingDetail;
    MeetingRoom m_historyMeetingDetail;
    MeetingMemberModel m_memberList;
    MeetingMemberModel m_memberListDetail;
    MeetingMemberModel m_historyMemberListDetail;
    MeetingMemberModel m_historyMemberListDetail2;
};
