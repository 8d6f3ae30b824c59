/*
 * Stands between the pages and the MeetingInterface client. Calls are handed to the client, mostly
 * unchanged, and its signals come back either as the engine's own signals or as rebuilds of the
 * models the pages show. For a rebuild, modelChangedSlot() picks a refresh method, which fetches a
 * copy from the client, fills the matching models and then tells the pages. roomChangeSlot() takes
 * a shorter way for the connection count alone. Rooms and models are members of this object and
 * belong to the main thread.
 */
#include "meetingengine.h"

#include "common/postedconnection.h"
#include "common/threadcallback.h"
#include "common/threadcheck.h"
#include "meeting/meetinglog.h"
#include "meeting/meetingtime.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>

#include <mutex>

namespace {
// One line per room of every rebuild: off unless asked for ("fonedesk.meeting.rooms.debug=true" in
// QT_LOGGING_RULES), since lists of thousands of rooms are rebuilt often.
Q_LOGGING_CATEGORY(lcRoomList, "fonedesk.meeting.rooms", QtInfoMsg)

// A list time as a local date and time; invalid when it is no time, or none in the local zone.
QDateTime localTime(const QString &text)
{
    QDate date;
    QTime time;
    if (!MeetingTime::read(text, &date, &time))
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}

const QString kTag = QStringLiteral("MeetingEngine");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void keepFromQml(QObject *object)
{
    // Returned by invokables: without this the QML collector would take objects it must not delete.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}
} // namespace

MeetingEngine *MeetingEngine::Instance()
{
    static std::once_flag once;
    static MeetingEngine *instance = nullptr;
    // Threads that arrive together wait for one construction. The constructor asserts the main
    // thread, so the first call has to come from there.
    std::call_once(once, [] { instance = new MeetingEngine(MeetingInterface::Instance()); });
    return instance;
}

// The client is used unchecked throughout, the destructor included, so it must not be null and
// must outlive the engine.
MeetingEngine::MeetingEngine(MeetingInterface *client)
    : ServerStatus(QStringLiteral("MeetingEngine"), nullptr)
    , m_client(client)
{
    // The models are members and take the thread of their creation, which has to be the one the
    // pages run on.
    assertMainThread("MeetingEngine");
    m_client->setServerStatus(this);
    connectClient();
    for (MeetingTableModel *model :
         {&m_confHistoryList, &m_confList, &m_confCreateList, &m_confJoinList, &m_confCanJoinList}) {
        model->setCustomSort(13, Qt::DescendingOrder);
        // The models are members of the engine, not separate heap objects, so a delete by the
        // collector would corrupt the engine itself.
        keepFromQml(model);
    }
    for (QObject *object : std::initializer_list<QObject *> {
             &m_currentMeeting, &m_currentMeetingDetail, &m_historyMeetingDetail, &m_memberList, &m_memberListDetail,
             &m_historyMemberListDetail, &m_historyMemberListDetail2})
        keepFromQml(object);
    // The member page of the meeting the user is in shows its first rows before the rest.
    m_memberList.setShownInParts(true);
}

MeetingEngine::~MeetingEngine()
{
    // The client keeps the pointer it was given in the constructor; without this it would go on
    // pointing at a destroyed engine.
    m_client->setServerStatus(nullptr);
}

// The two change notices are deferred even when the client emits them on the main thread. Their
// slots call back into the client for data, and this way they do so from the event loop and not
// from inside its emit.
void MeetingEngine::connectClient()
{
    // Those whose arguments are the program's own types (the room, its enumerations) are posted rather
    // than queued: see connectPosted.
    connectPosted(m_client, &MeetingInterface::modelChangedSignal, this, &MeetingEngine::modelChangedSlot,
                  Qt::QueuedConnection);
    connectPosted(m_client, &MeetingInterface::roomChangeSignal, this, &MeetingEngine::roomChangeSlot,
                  Qt::QueuedConnection);
    // Relays: automatic connections, so that whatever the client emits reaches the engine's
    // receivers on the main thread with its values unchanged.
    connect(m_client, &MeetingInterface::connected, this, &MeetingEngine::connected);
    // qOverload names the createNewConference whose argument list matches the client's signal; the
    // bare name would not tell the compiler which one is meant.
    connectPosted(m_client, &MeetingInterface::createNewConference, this,
                  qOverload<int, QString, MeetingRoom::MeetingZone, MeetingRoom::MeetingType,
                            MeetingRoom::ConfZoneOrderType, QString, QString, QString, QString>(
                      &MeetingEngine::createNewConference));
    connect(m_client, &MeetingInterface::createNewBookConference, this, &MeetingEngine::createNewBookConference);
    connectPosted(m_client, &MeetingInterface::modifyConferenceInfo, this, &MeetingEngine::modifyConferenceInfo);
    connectPosted(m_client, &MeetingInterface::conferenceChangeFailed, this, &MeetingEngine::conferenceChangeFailed);
    connect(m_client, &MeetingInterface::deleteConferenceInfo, this, &MeetingEngine::deleteConferenceInfo);
    connectPosted(m_client, &MeetingInterface::getConferenceInfo, this, &MeetingEngine::getConferenceInfo);
    connect(m_client, &MeetingInterface::createMeetingError, this, &MeetingEngine::createMeetingError);
    connect(m_client, &MeetingInterface::mutedSignal, this, &MeetingEngine::mutedSignal);
    connectPosted(m_client, &MeetingInterface::conferenceInfoRemoteReady, this,
                  &MeetingEngine::conferenceInfoRemoteReady);
    connect(m_client, &MeetingInterface::conferenceInfoRemoteFailed, this, &MeetingEngine::conferenceInfoRemoteFailed);
    connect(m_client, &MeetingInterface::isReady, this, &MeetingEngine::isReady);
    connect(m_client, &MeetingInterface::mcuAccountAvailable, this, &MeetingEngine::mcuAccountAvailable);
    connect(m_client, &MeetingInterface::currentMeetingSwitched, this, &MeetingEngine::currentMeetingSwitched);
    connect(m_client, &MeetingInterface::confMemberSpeakText, this, &MeetingEngine::confMemberSpeakText);
    connectPosted(m_client, &MeetingInterface::noticeSignal, this, &MeetingEngine::noticeSignal);
}

void MeetingEngine::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime MeetingEngine::now() const
{
    // A clock given to setClock() decides what refreshAllMeetingRoom() takes as the present, and
    // with it which rooms count as expired. An empty function brings the system time back.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void MeetingEngine::stop()
{
    // Only the registration ends here. The engine empties no model and keeps m_uid, so the pages
    // show the last rows until a notice from the client causes a rebuild.
    unRegisterMeeting();
}

// ---- forwarding -----------------------------------------------------------------------------------

void MeetingEngine::registerMeeting(QString server, QString uid, QString pwd, QString domain)
{
    // Kept because refreshAllMeetingRoom() compares each room's owner with it. It is set before
    // the client is called, so that it is in place when the first list arrives. The log line names
    // user and domain but not the password.
    m_uid = uid;
    MeetingLog::plain(QStringLiteral("MeetingEngine::registerMeeting uid: ") + uid + QStringLiteral(" domain ")
                      + domain);
    m_client->registerMeeting(server, uid, pwd, domain);
}

void MeetingEngine::unRegisterMeeting()
{
    m_client->unRegisterMeeting();
}

void MeetingEngine::getMeetingList()
{
    // Nothing is returned here: m_confList is filled when the client announces MODEL_MEETING_LIST
    // and refreshAllMeetingRoom() runs.
    m_client->getMeetingList();
}

void MeetingEngine::getHistoryMeetingList(qlonglong startTime, qlonglong endTime)
{
    m_client->getHistoryMeetingList(startTime, endTime);
}

int MeetingEngine::getCurrMeetingRooomId()
{
    return m_client->getCurrMeetingRooomId();
}

void MeetingEngine::setCurrMeetingRooomDetailId(int room_id)
{
    // The id has to be set first, because the refresh asks the client for its chosen detail room.
    // The refresh runs at once, not through the queue, so the new detail is in place on return. If
    // the client has no such room, the previous detail stays.
    m_client->setMeetingRooomDetailId(room_id);
    refreshMeetingRoomDetail();
}

void MeetingEngine::setHistoryMeetingRooomDetailId(int room_id)
{
    // Same order as for the current detail: choose the room at the client, then copy what it holds
    // for it.
    m_client->setHistoryMeetingRooomDetailId(room_id);
    refreshHistoryMeetingRoomDetail();
}

int MeetingEngine::getMeetingOrderType(int room_id)
{
    return m_client->getMeetingOrderType(room_id);
}

bool MeetingEngine::isCreator(int room_id)
{
    return m_client->isCreator(room_id);
}

QString MeetingEngine::getMeetingNameByNumber(QString meeting_number)
{
    return m_client->getMeetingNameByNumber(meeting_number);
}

int MeetingEngine::getMeetingStateByNumber(QString meeting_number)
{
    return m_client->getMeetingStateByNumber(meeting_number);
}

int MeetingEngine::getMeetingIdByNumber(QString meeting_number)
{
    return m_client->getMeetingIdByNumber(meeting_number);
}

QString MeetingEngine::getCurrentPassword()
{
    return m_client->getCurrentPassword();
}

QString MeetingEngine::getJoinFailure()
{
    return m_client->joinFailure();
}

MeetingRoom::MEETING_JOIN_TYPE MeetingEngine::joinMeeting(QString room_join_num, QString pin, QString name,
                                                          QString number, bool default_mute)
{
    return m_client->joinMeeting(room_join_num, pin, name, number, default_mute);
}

void MeetingEngine::setCurrMeetingRooomId(int room_id, bool callSelf, bool mute)
{
    m_client->setCurrMeetingRooomId(room_id, callSelf, mute);
}

void MeetingEngine::getConference(int room_id)
{
    m_client->getConference(room_id);
}

void MeetingEngine::getConferencRemote(int room_id)
{
    m_client->getConferencRemote(room_id);
}

void MeetingEngine::createConference(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                     QString call_number, QString pin, QString desc, MeetingRoom::CanvaLayoutSize canva,
                                     MeetingRoom::MeetingAVType call_type, QString extra_data, QStringList members,
                                     MeetingRoom::ConfZoneOrderType orderType)
{
    m_client->createConference(name, zone, type, call_number, pin, desc, canva, call_type, extra_data, members,
                               orderType);
}

// Differs from createConference() in the type of members: an array entry can hold several values
// for a member, where the string list has one text for each.
void MeetingEngine::createConference2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                      QString call_number, QString pin, QString desc,
                                      MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                      QString extra_data, QJsonArray members, MeetingRoom::ConfZoneOrderType orderType)
{
    m_client->createConference2(name, zone, type, call_number, pin, desc, canva, call_type, extra_data, members,
                                orderType);
}

// Takes no description, and the order of the arguments differs from createConference2(): the order
// type stands before the members and the extra data comes last. Check each position when moving a
// call from one to the other.
void MeetingEngine::createConference3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                      QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                                      MeetingRoom::MeetingAVType call_type, MeetingRoom::ConfZoneOrderType orderType,
                                      QJsonArray members, QString post_extra_data)
{
    MeetingLog::plain(QStringLiteral("createConference3"));
    m_client->createConference3(name, zone, type, call_number, pin, canva, call_type, orderType, members,
                                post_extra_data);
}

void MeetingEngine::createBookConference(QString name, QString startTime, QString endTime, int meetingMediaType,
                                         QStringList MemberList, QString password, QString extra_data,
                                         QString call_number)
{
    m_client->createBookConference(name, startTime, endTime, meetingMediaType, MemberList, password, extra_data,
                                   call_number);
}

void MeetingEngine::modifyConference(int room_id, QString name, MeetingRoom::MeetingZone zone,
                                     MeetingRoom::MeetingType type, QString call_number, QString pin, QString desc,
                                     MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type)
{
    m_client->modifyConference(room_id, name, zone, type, call_number, pin, desc, canva, call_type);
}

void MeetingEngine::modifyConferenceCanvas(int room_id, int member_count)
{
    m_client->modifyConferenceCanvas(room_id, member_count);
}

void MeetingEngine::deleteConference(int room_id)
{
    // The client takes room ids as decimal texts in a list, so the single id 42 is sent as a list
    // holding "42".
    m_client->deleteConference(QStringList {QString::number(room_id)});
}

void MeetingEngine::deleteConferences(QStringList room_id)
{
    m_client->deleteConference(room_id);
}

void MeetingEngine::deleteHistoryConference(int room_id)
{
    // The single form fixes saveOrDelete to false; deleteHistoryConferences() leaves that choice
    // to the caller.
    m_client->deleteHistoryConference(QStringList {QString::number(room_id)}, false);
}

void MeetingEngine::deleteHistoryConferences(QStringList room_id, bool saveOrDelete)
{
    m_client->deleteHistoryConference(room_id, saveOrDelete);
}

void MeetingEngine::deleteHistoryConferenceRecord(int id)
{
    m_client->deleteHistoryConferenceRecord(QStringList {QString::number(id)}, false);
}

void MeetingEngine::deleteHistoryConferencesRecord(QStringList id, bool saveOrDelete)
{
    m_client->deleteHistoryConferenceRecord(id, saveOrDelete);
}

void MeetingEngine::deleteAllHistoryConference()
{
    m_client->deleteAllHistoryConference();
}

void MeetingEngine::getMemberList()
{
    m_client->getMemberList();
}

void MeetingEngine::getMemberListDetail()
{
    m_client->getMemberList();
}

void MeetingEngine::searchMemberOflist(QString number)
{
    m_client->searchMemberOflist(number);
}

void MeetingEngine::setRequestPage(int pageNum)
{
    m_client->setRequestPage(pageNum);
}

int MeetingEngine::getOnlineCount(int room_id)
{
    return m_client->getOnlineCount(room_id);
}

void MeetingEngine::addMember(int room_id, QString name, QString number, bool now_call)
{
    m_client->addMember(room_id, name, number, now_call);
}

void MeetingEngine::deleteMember(int room_id, int member_id, QJSValue jsCallBack)
{
    // Only a page that waits for the answer gets one.
    m_client->deleteMember(room_id, member_id,
                           jsCallBack.isCallable() ? ThreadCallBack::forJsCallback(jsCallBack) : nullptr);
}

void MeetingEngine::callMember(int room_id, int member_id, QString extra_data)
{
    m_client->callMember(room_id, member_id, extra_data);
}

void MeetingEngine::callAllMember(int room_id)
{
    m_client->callAllMember(room_id);
}

void MeetingEngine::hangupMember(int room_id, int member_id)
{
    m_client->hangupMember(room_id, member_id);
}

void MeetingEngine::hangupAllMember(int room_id)
{
    m_client->hangupAllMember(room_id);
}

void MeetingEngine::muteMember(int room_id, int member_id, bool is_mute)
{
    m_client->muteMember(room_id, member_id, is_mute);
}

void MeetingEngine::muteAllMember(int room_id, bool is_mute)
{
    m_client->muteAllMember(room_id, is_mute);
}

bool MeetingEngine::memberIsJoinRoom(int room_id, QString member_number)
{
    return m_client->memberIsJoinRoom(room_id, member_number);
}

bool MeetingEngine::memberIsCreator(int room_id, QString member_number)
{
    return m_client->memberIsCreator(room_id, member_number);
}

int MeetingEngine::getMemberIdByRoomId(int room_id)
{
    return m_client->getMemberIdByRoomId(room_id);
}

int MeetingEngine::getMemberIdByNumber(QString number, int room_id)
{
    return m_client->getMemberIdByNumber(number, room_id);
}

void MeetingEngine::memberRequestSpeak(int room_id, int member_id, QJSValue jsCallBack)
{
    m_client->memberRequestSpeak(room_id, member_id, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::answerSpeakRequest(int room_id, int member_id, int index,
                                       MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status)
{
    m_client->answerSpeakRequest(room_id, member_id, index, status);
}

// ---- callbacks ----------------------------------------------------------------------------------

void MeetingEngine::getConfRecordSummary(int conf_id, QJSValue jsCallBack)
{
    // The request is made by emitting the client's own signal, so the work is done by whatever is
    // connected to it, on the thread that connection decides. The page's function travels along in
    // the ThreadCallBack that is to bring the answer back.
    emit m_client->getConfRecordSummarySignal(conf_id, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::sendChatSubtitle(int conf_id, QString text, QJSValue jsCallBack)
{
    emit m_client->sendChatSubtitleSignal(conf_id, text, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::getChatSubtitle(int conf_id, QJSValue jsCallBack)
{
    emit m_client->getChatSubtitleSignal(conf_id, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::sendSelfNetworkStatus(int conf_id, int status, QJSValue jsCallBack)
{
    emit m_client->sendSelfNetworkStatusSignal(conf_id, status, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::transConfOwner(int conf_id, int member_id, QJSValue jsCallBack)
{
    emit m_client->transConfOwnerSignal(conf_id, member_id, ThreadCallBack::forJsCallback(jsCallBack));
}

void MeetingEngine::getHistoryConfMembers(int conf_id, QString confUuid)
{
    // The answer is handled here in C++ and not by a page's function. The handler has to be set
    // before the signal below is emitted, as the receiver may use it from that moment on.
    auto *callBack = new ThreadCallBack(true, nullptr);
    // The QPointer turns null when the engine is destroyed, so an answer that comes too late is
    // dropped instead of being written into a dead model. Only the third argument, the body, is
    // used.
    callBack->fun = [engine = QPointer<MeetingEngine>(this)](QString, QString, QString body) {
        if (!engine)
            return;
        // A body that is not an object gives no members, which leaves the list as it was.
        QJsonObject reply = OutsideJson::parse(body.toUtf8()).object();
        engine->m_historyMemberListDetail2.setMeetingMemberList(engine->m_client->Json2MeetingMemberList2(reply));
    };
    emit m_client->getHistoryConfMembersSignal(conf_id, confUuid, callBack);
}

void MeetingEngine::clearHistoryConfMembers()
{
    // An answer without members leaves the rows as they were, so the rows of one past meeting have
    // to be removed here before another is shown.
    m_historyMemberListDetail2.clear();
}

// ---- the engine's own -------------------------------------------------------------------------------

int MeetingEngine::getHistoryRecordCount()
{
    // Counts records, not meetings: three rooms with 2, 0 and 3 records give 5. It reads the
    // model, so the result is as recent as the last history rebuild.
    int count = 0;
    for (const MeetingRoom &room : m_confHistoryList.getMeetingRoomList())
        count += room.meetingRecords.size();
    return count;
}

void MeetingEngine::log(QString tag, QString msg)
{
    MeetingLog::write(tag, msg);
}

void MeetingEngine::setMeetingAutoAnswer(QString room_id)
{
    MeetingLog::plain(QStringLiteral("setMeetingAutoAnswer ") + room_id);
    // Only remembered here. getMeetingAutoAnswer() returns it without clearing it, so it stays in
    // force until another value is set.
    m_autoAnswerRoomId = room_id;
}

QString MeetingEngine::getMeetingAutoAnswer()
{
    return m_autoAnswerRoomId;
}

// ---- rebuilds -------------------------------------------------------------------------------------

void MeetingEngine::modelChangedSlot(MODEL_CHANED id)
{
    // Each notice leads to one rebuild, and an id without a case is ignored, so a new kind of
    // model needs its own branch here.
    switch (id) {
    case MODEL_MEETING_LIST:
        refreshAllMeetingRoom();
        break;
    case MODEL_HISTORY_LIST:
        refreshAllHistoryMeetingRoom();
        break;
    case MODEL_CURRENT_MEETING:
        refreshCurMeetingRoom();
        break;
    case MODEL_MEETING_DETAIL:
        refreshMeetingRoomDetail();
        break;
    case MODEL_HISTORY_MEETING_DETAIL:
        refreshHistoryMeetingRoomDetail();
        break;
    default:
        break;
    }
}

void MeetingEngine::roomChangeSlot(ROOM_CHANED id, int room_id)
{
    Q_UNUSED(room_id)
    if (id != ROOM_CONNECT_COUNT)
        return;
    // The client's current room decides, whatever id the notice carried.
    const std::optional<MeetingRoom> current = m_client->getCurrentMeeting();
    // The notice was queued, so the meeting may be over by the time it is handled.
    if (!current)
        return;
    MeetingLog::plain(QStringLiteral("roomChangeSlot ") + QString::number(current->connect_count));
    // Only the count is replaced in the shown meeting; its member rows are not rebuilt, which
    // keeps this path cheap when people come and go often.
    m_currentMeeting.setConnectCount(current->connect_count);
    // The room can stand in m_confList and in one of the three split lists at once, so all four
    // are offered the new copy. The history list takes no part.
    for (MeetingTableModel *model : {&m_confList, &m_confCreateList, &m_confJoinList, &m_confCanJoinList})
        model->updateRoom(*current);
    // Sent last, so a page that reacts to it finds the lists updated as well.
    emit m_currentMeeting.connectCountChanged();
}

// All room lists are rebuilt through here. The rows are replaced as a whole, with none carried
// over from the previous content, and Refresh() comes only after the new rows are in.
void MeetingEngine::refill(MeetingTableModel &model, const QVector<MeetingRoom> &rooms)
{
    model.clear();
    model.setMeetingRoomList(rooms);
    model.Refresh();
}

// Copies one room and its members for the three callers below. Without a source it returns false
// before touching anything, so the page keeps what it showed and the caller sends no signal.
bool MeetingEngine::refreshRoom(const std::optional<MeetingRoom> &source, MeetingRoom &target,
                                MeetingMemberModel &members)
{
    if (!source)
        return false;
    // Assigned into the existing object instead of replacing it, because pages hold its address.
    target = *source;
    members.clear();
    members.setMeetingMemberList(source->memberVector());
    members.Refresh();
    return true;
}

void MeetingEngine::refreshCurMeetingRoom()
{
    if (!refreshRoom(m_client->getCurrentMeeting(), m_currentMeeting, m_memberList))
        return;
    // Both signals wait until the room and its rows are in place, so a page that reads either of
    // them on the first signal already finds the new state.
    emit memberModelChanged();
    emit currentMeetingChanged();
}

void MeetingEngine::refreshMeetingRoomDetail()
{
    if (!refreshRoom(m_client->getMeetingDetail(), m_currentMeetingDetail, m_memberListDetail))
        return;
    emit memberModelDetailChanged();
    emit meetingDetailChanged();
}

void MeetingEngine::refreshHistoryMeetingRoomDetail()
{
    if (!refreshRoom(m_client->getHistoryMeetingDetail(), m_historyMeetingDetail, m_historyMemberListDetail))
        return;
    emit historyMemberModelDetailChanged();
    emit historyMeetingDetailChanged();
}

void MeetingEngine::refreshAllHistoryMeetingRoom()
{
    // Past meetings are neither split by owner nor checked for expiry, so a single refill is
    // enough.
    refill(m_confHistoryList, m_client->getHistoryRoomList());
    emit historyMeetingModelChanged();
}

// Rebuilds four lists from one snapshot of the client's rooms. m_confList receives every room; a
// room that is neither expired nor hidden also goes into exactly one of the created, joined and
// can-join lists. Expired rooms owned by the user are collected on the way and deleted with one
// request.
void MeetingEngine::refreshAllMeetingRoom()
{
    MeetingLog::plain(QStringLiteral("MeetingEngine::refreshAllMeetingRoom"));
    // This and the flag below are filled by the client together with the list. They matter only to
    // the deletion step after the loop.
    quint64 serial = 0;
    bool deletionReply = false;
    const QVector<MeetingRoom> rooms = m_client->getMeetingRoomList(&serial, &deletionReply);
    refill(m_confList, rooms);
    emit meetingModelChanged();

    QVector<MeetingRoom> created;
    QVector<MeetingRoom> joined;
    QVector<MeetingRoom> canJoin;
    QStringList expired;
    // Tested once before the loop, so the long line for each room is not even put together while
    // the category is off.
    const bool traceRooms = lcRoomList().isDebugEnabled();
    // Taken once, so that all rooms of this rebuild are measured against the same moment.
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    for (const MeetingRoom &room : rooms) {
        if (traceRooms)
            MeetingLog::plain(QStringLiteral("meeting id: ") + QString::number(room.id)
                              + QStringLiteral(" lastRunningTime:") + room.lastRunningTime + QStringLiteral(" runTime:")
                              + room.runTime + QStringLiteral(" endTime:") + room.endTime
                              + QStringLiteral(" startTime:") + room.startTime + QStringLiteral(" orderType:")
                              + QString::number(room.orderType) + QStringLiteral(" running:") + flagText(room.isRunning)
                              + QStringLiteral(" membersCount") + QString::number(room.getMemberCount())
                              + QStringLiteral(" selfIsOnline:") + flagText(room.self.isOnline));
        // Only a stopped delay-delete room can expire; its times are read for nothing else.
        if (!room.isRunning && room.orderType == MeetingRoom::ORDER_DELAY_DELETE && !room.lastRunningTime.isEmpty()) {
            QDateTime last = localTime(room.lastRunningTime);
            // A time that does not parse is never taken for an idle room: deleting a conference
            // because of a garbled time would lose it for good.
            if (last.isValid()) {
                if (!room.endTime.isEmpty()) {
                    // The later of the two times counts: a room that last ran at 10:00 but has its
                    // end at 11:00 is idle from 11:00. An end that cannot be read is ignored and
                    // the last running time stands.
                    const QDateTime end = localTime(room.endTime);
                    if (end.isValid() && end.toSecsSinceEpoch() > last.toSecsSinceEpoch())
                        last = end;
                }
                // In seconds, and negative while the end still lies ahead, so such a room does not
                // expire. With the later time at 11:00, 11:10 gives 600 and the room stays, while
                // 11:20 gives 1200 and it expires.
                const qint64 idle = nowSeconds - last.toSecsSinceEpoch();
                if (traceRooms)
                    MeetingLog::plain(QStringLiteral("ctime-etime:") + QString::number(idle));
                // Exactly 900 seconds, a quarter of an hour, is still within the limit.
                if (idle > 900) {
                    // Only the owner's program asks for the deletion. For other members the room
                    // just drops out of the three split lists and remains in m_confList until the
                    // server removes it.
                    if (room.self.Role == MeetingMember::Owner)
                        expired << QString::number(room.id);
                    continue;
                }
            }
        }
        // Tested after the expiry, so a hidden room that the user owns is still deleted once it
        // has been idle too long.
        if (room.zone == MeetingRoom::ZONE_HIDEN)
            continue;
        // The order of the tests matters: a room of the user's own counts as created even while
        // the user is in it, so no room lands in two of these lists.
        if (room.owner == m_uid)
            created << room;
        else if (room.youAreIn)
            joined << room;
        else
            canJoin << room;
    }
    // A server that confirms a deletion but still lists the room would otherwise be asked again
    // by every rebuild, its own reply's included.
    if (!expired.isEmpty() && !deletionReply && serial != m_expiryAskedSerial) {
        // Noted before the request, so a rebuild with the same serial does not ask again. If rooms
        // 12 and 15 expire at serial 7, they are sent once; a list with serial 8 that still holds
        // them causes a new request, unless it came as a deletion reply.
        m_expiryAskedSerial = serial;
        deleteConferences(expired);
    }

    // The split lists are filled even when a deletion was just requested. Expired rooms are
    // already missing from them, so the pages need not wait for the server's answer.
    refill(m_confCreateList, created);
    emit createMeetingModelChanged();
    refill(m_confJoinList, joined);
    emit joinMeetingModelChanged();
    refill(m_confCanJoinList, canJoin);
    emit canJoinMeetingModelChanged();
    // Comes after the signals of the single lists, when all four agree with each other; a page
    // that combines several of them should wait for this one.
    emit refreshMeetingList();
}
