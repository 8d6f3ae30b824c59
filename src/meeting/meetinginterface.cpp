#include "meetinginterface.h"

#include "common/logredact.h"
#include "common/threadcallback.h"
#include "tv/tlsconfig.h"
#include "common/workerthread.h"
#include "meeting/meetinglog.h"
#include "meeting/meetingrequestform.h"
#include "server_status/serverstatus.h"
#include "softphonemanager/softphonemanager.h"

#include <httplib.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QUrl>
#include <QWebSocket>

#include <memory>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509.h>

const QString MeetingInterface::URL_START = QStringLiteral("/api/media/conference/");

namespace {
const QString kTag = QStringLiteral("MeetingInterface");

bool parseJsonObject(const QString &text, QJsonObject *object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *object = document.object();
    return true;
}

bool isFailed(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("result")).toString() == QLatin1String("failed");
}

// Local date-time text of a count of seconds since 1970, as the history endpoint takes it.
QString historyTime(qlonglong seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds))).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Verification against the system roots plus the optional private CA file of the TLS settings,
// TLS 1.2 or later. The client takes ownership of the store, so every client gets its own.
void secureClient(httplib::SSLClient &client)
{
    SSL_CTX_set_min_proto_version(client.ssl_context(), TLS1_2_VERSION);
    X509_STORE *store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    const QString caFile = TlsConfig::caFilePath();
    if (!caFile.isEmpty() && X509_STORE_load_file(store, QFile::encodeName(caFile).constData()) != 1)
        qWarning() << "TLS CA file cannot be read:" << caFile;
    client.set_ca_cert_store(store);
    client.enable_server_certificate_verification(true);
}

void registerMetaTypes()
{
    qRegisterMetaType<MODEL_CHANED>("MODEL_CHANED");
    qRegisterMetaType<ROOM_CHANED>("ROOM_CHANED");
    qRegisterMetaType<MeetingRoom>("MeetingRoom");
    qRegisterMetaType<MeetingRoom::MeetingZone>("MeetingRoom::MeetingZone");
    qRegisterMetaType<MeetingRoom::MeetingType>("MeetingRoom::MeetingType");
    qRegisterMetaType<MeetingRoom::CanvaLayoutSize>("MeetingRoom::CanvaLayoutSize");
    qRegisterMetaType<MeetingRoom::MeetingAVType>("MeetingRoom::MeetingAVType");
    qRegisterMetaType<MeetingRoom::ConfZoneOrderType>("MeetingRoom::ConfZoneOrderType");
    qRegisterMetaType<MeetingRoom::MEETING_JOIN_TYPE>("MeetingRoom::MEETING_JOIN_TYPE");
    qRegisterMetaType<MeetingMember>("MeetingMember");
    qRegisterMetaType<QVector<MeetingMember>>("QVector<MeetingMember>");
    qRegisterMetaType<MeetingMember::MemberRole>("MeetingMember::MemberRole");
    qRegisterMetaType<MeetingMember::MemberState>("MeetingMember::MemberState");
    qRegisterMetaType<MemberRequest>("MemberRequest");
    qRegisterMetaType<MemberRequest::MEMBER_REQUEST_SPEAK_TYPE>("MemberRequest::MEMBER_REQUEST_SPEAK_TYPE");
    qRegisterMetaType<MeetingRecord>("MeetingRecord");
    qRegisterMetaType<ThreadCallBack *>("ThreadCallBack*");
    qRegisterMetaType<QJsonArray>("QJsonArray");
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<qlonglong>("qlonglong");
}
} // namespace

MeetingInterface *MeetingInterface::Instance()
{
    static std::once_flag once;
    static MeetingInterface *instance = nullptr;
    std::call_once(once, [] {
        instance = new MeetingInterface();
        instance->start();
    });
    return instance;
}

MeetingInterface::MeetingInterface()
    : QObject(nullptr)
{
    // Every type the client sends queued, whether or not meetings are switched on: the client exists anyway.
    registerMetaTypes();
    m_Thread = std::make_unique<WorkerThread>(QStringLiteral("MeetingInterface"));
    moveToThread(m_Thread->thread());
}

MeetingInterface::~MeetingInterface()
{
    // Joins the worker; the socket it adopted is deleted there.
    m_Thread->stop();
    delete m_CurrentMeeting;
}

void MeetingInterface::start()
{
    // The first work of the thread: no request can reach a slot before the set-up has connected it.
    m_Thread->post([this] { ThreadStarted(); });
}

void MeetingInterface::setServerStatus(ServerStatus *status)
{
    m_ServerStatus = status;
}

void MeetingInterface::setIsReady(bool ready)
{
    QMutexLocker lock(&m_Mutex);
    m_isReady = ready;
    if (ready)
        emit isReady();
}

bool MeetingInterface::getIsReady()
{
    QMutexLocker lock(&m_Mutex);
    return m_isReady;
}

void MeetingInterface::waitForTokenInitFinish()
{
    QEventLoop loop;
    connect(this, &MeetingInterface::meetingTokenInitFinish, &loop, &QEventLoop::quit);
    if (!m_TokenInitFinished)
        loop.exec();
}

void MeetingInterface::trace(const QString &operation, const QString &message) const
{
    MeetingLog::write(kTag, operation + message);
}

void MeetingInterface::reportStatus(int state, const QString &reason)
{
    if (ServerStatus *status = m_ServerStatus)
        status->setStatus(ServerStatus::State(state), reason);
}

QString MeetingInterface::endpointUrl(const QString &endpoint) const
{
    return m_ServerUrl + URL_START + endpoint;
}

QString MeetingInterface::channelUrl() const
{
    QString url = m_ServerUrl + URL_START;
    url.replace(QLatin1String("https://"), QLatin1String("wss://"));
    url.replace(QLatin1String("http://"), QLatin1String("ws://"));
    return url;
}

void MeetingInterface::startHeartbeat(int seconds)
{
    m_HeartbeatTimer.stop();
    m_HeartbeatTimer.setInterval(seconds * 1000);
    m_HeartbeatTimer.start();
}

// ---- worker thread set-up and registration ------------------------------------------------------

void MeetingInterface::ThreadStarted()
{
    m_WebSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    m_WebSocket->setSslConfiguration(TlsConfig::configuration());
    m_Thread->adopt(m_WebSocket);
    {
        QMutexLocker lock(&m_Mutex);
        m_CurrentMeeting = new MeetingRoom();
    }

    connect(this, &MeetingInterface::getHistoryMeetingSignal, this, &MeetingInterface::GetHistorymeetingSlot);
    connect(this, &MeetingInterface::RegisterMeetingSignal, this, &MeetingInterface::RegisterMeetingSlot);
    connect(this, &MeetingInterface::GetMeetingListSignal, this, &MeetingInterface::GetMeetingListSlot);

    setIsReady(true);

    QString server, uid, pwd, domain;
    {
        QMutexLocker lock(&m_Mutex);
        server = m_ServerUrl;
        uid = m_Uid;
        pwd = m_Pwd;
        domain = m_Domain;
    }
    if (server.length() > 9) {
        // A registration that came before the thread was ready.
        if (domain.isEmpty())
            domain = SoftPhoneManager::instance()->getDefaultDomain();
        RegisterMeetingSlot(server, uid, pwd, domain);
    } else {
        trace(QStringLiteral("ThreadStarted"), QStringLiteral(" m_ServerUrl is empty:") + server);
    }
}

void MeetingInterface::registerMeeting(QString server, QString uid, QString pwd, QString domain)
{
    QMutexLocker lock(&m_Mutex);
    trace(QStringLiteral("registerMeeting"),
          QStringLiteral(" server=") + server + QStringLiteral(" uid=") + uid + QStringLiteral(" m_isReady:")
              + (m_isReady ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_isReady) {
        emit RegisterMeetingSignal(server, uid, pwd, domain);
    } else {
        m_ServerUrl = server;
        m_Uid = uid;
        m_Pwd = pwd;
        m_Domain = domain;
    }
    startHeartbeat(15);
}

void MeetingInterface::RegisterMeetingSlot(QString server, QString uid, QString pwd, QString domain)
{
    trace(QStringLiteral("RegisterMeetingSlot"), QStringLiteral(" server=") + server + QStringLiteral(" uid=") + uid);
    {
        // Locked because the lookups on other threads compare rooms with the user id.
        QMutexLocker lock(&m_Mutex);
        m_ServerUrl = server;
        m_Uid = uid;
        m_Pwd = pwd;
        m_Domain = domain;
    }
    RequestToken();
}

bool MeetingInterface::RequestToken()
{
    MeetingRequestForm form;
    form.add(QStringLiteral("uid"), m_Uid)
        .add(QStringLiteral("pwd"), m_Pwd)
        .add(QStringLiteral("domain"), m_Domain)
        .add(QStringLiteral("admin"), QStringLiteral("false"))
        .add(QStringLiteral("api_version"), 2);
    const QString body = form.body();
    if (m_Domain.isEmpty())
        MeetingLog::plain(QStringLiteral("m_Domain is lengrh<=0"));
    MeetingLog::plain(QStringLiteral("RequestToken postParam") + body);
    reportStatus(ServerStatus::STATE_TRING, QStringLiteral("http connecting"));

    const QString reply = PostRequest(endpointUrl(QStringLiteral("reuest_token")), body, 5);
    if (reply.isEmpty()) {
        reportStatus(ServerStatus::STATE_ERROR, QStringLiteral("connect error"));
        return false;
    }
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        trace(QStringLiteral("RequestToken"), QStringLiteral(" unknow json format"));
        reportStatus(ServerStatus::STATE_ERROR, QStringLiteral("connect error"));
        return false;
    }

    const QString result = object.value(QStringLiteral("result")).toString();
    const QString reason = object.value(QStringLiteral("reason")).toString();
    const QString uid = object.value(QStringLiteral("uid")).toString();
    const QString token = object.value(QStringLiteral("token")).toString();
    trace(QStringLiteral("RequestToken"),
          QStringLiteral(" result=") + result + QStringLiteral(" reason=") + reason + QStringLiteral(" uid=") + uid
              + QStringLiteral(" token=") + token + QStringLiteral(" domain=") + m_Domain);

    if (result == QLatin1String("success") && !token.isEmpty()) {
        m_Token = token;
        if (!m_TokenInitFinished.exchange(true))
            emit meetingTokenInitFinish();
        emit connected();
        emit mcuAccountAvailable(m_ServerUrl, m_Uid, m_Pwd, false, 2);
        trace(QStringLiteral("RequestToken"),
              QStringLiteral(" websocket state=") + QString::number(m_WebSocket->state()));
        if (m_WebSocket->state() != QAbstractSocket::ConnectedState) {
            m_WebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
            m_WebSocket->open(QUrl(channelUrl()));
        }
        reportStatus(ServerStatus::STATE_TRING, QStringLiteral("Websocket connecting"));
    }
    return true;
}

// ---- the request frame ----------------------------------------------------------------------------

QString MeetingInterface::PostRequest(QString url, QString param, int timerOutSec)
{
    const QUrl target(url, QUrl::TolerantMode);
    const QString scheme = target.scheme();
    const bool tls = scheme == QLatin1String("https");
    if (!tls && scheme != QLatin1String("http")) {
        trace(QStringLiteral("PostRequest"), QStringLiteral(" ERROR:unsupported address ") + url);
        return QString();
    }
    // Without a port the scheme's own, as for every other server address.
    const std::string host = target.host(QUrl::FullyDecoded).toStdString();
    const int port = target.port(tls ? 443 : 80);

    std::unique_ptr<httplib::ClientImpl> client;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLClient>(host, port);
        if (!secure->is_valid()) {
            trace(QStringLiteral("PostRequest"), QStringLiteral(" ERROR:no TLS context"));
            return QString();
        }
        secureClient(*secure);
        client = std::move(secure);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, port);
    }
    client->set_connection_timeout(timerOutSec, 0);

    const QByteArray body = param.toUtf8();
    const httplib::Result result
        = client->Post(target.path(QUrl::FullyDecoded).toStdString(),
                       std::string(body.constData(), size_t(body.size())), "application/x-www-form-urlencoded");
    if (result)
        return QString::fromUtf8(result->body.data(), int(result->body.size()));
    trace(QStringLiteral("PostRequest"),
          QStringLiteral(" ERROR:") + QString::fromStdString(httplib::to_string(result.error())));
    return QString();
}

bool MeetingInterface::CheckError(QJsonObject rootObj)
{
    const QString reason = rootObj.value(QStringLiteral("reason")).toString();
    const int code = rootObj.value(QStringLiteral("code")).toInt();
    if (code == 0)
        return false;
    if (code >= 1001 && code <= 1999)
        return RequestToken();
    trace(QStringLiteral("CheckError"), QStringLiteral(" reason=") + reason);
    return false;
}

QString MeetingInterface::parseResponse(QString &code, QString &error, QJsonObject &result, QString response)
{
    QJsonObject reply;
    result = QJsonObject();
    if (response.isEmpty()) {
        code = QStringLiteral("60000");
        error = QStringLiteral("网络错误");
    } else if (!parseJsonObject(response, &reply)) {
        code = QStringLiteral("70000");
        error = QStringLiteral("格式错误");
    } else if (reply.contains(QStringLiteral("code"))
               && reply.value(QStringLiteral("code")).toString() == QLatin1String("00000")) {
        code = QStringLiteral("00000");
        error = QStringLiteral("ok");
        result = reply.value(QStringLiteral("result")).toObject();
    } else {
        code = QStringLiteral("10001");
        error = QStringLiteral("result error");
        const QString serverError = reply.value(QStringLiteral("error")).toString();
        if (!serverError.isEmpty())
            error = serverError;
    }
    return toJsonResult(code, error, result);
}

QString MeetingInterface::toJsonResult(QString code, QString error, QJsonObject result)
{
    const QJsonObject object {
        {QStringLiteral("code"), code},
        {QStringLiteral("error"), error},
        {QStringLiteral("result"), result},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// ---- room list and history list ------------------------------------------------------------------

void MeetingInterface::getMeetingList()
{
    trace(QStringLiteral("getMeetingList"));
    emit GetMeetingListSignal();
}

void MeetingInterface::getHistoryMeetingList(qlonglong startTime, qlonglong endTime)
{
    emit getHistoryMeetingSignal(startTime, endTime);
}

bool MeetingInterface::fetchRoomList(const QString &endpoint, const QString &body, const QString &operation,
                                     const QString &traceTag, QVector<MeetingRoom> *rooms)
{
    const QString reply = PostRequest(endpointUrl(endpoint), body, 5);
    if (reply.isEmpty())
        return false;
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        MeetingLog::write(traceTag, operation + QStringLiteral(" unknow json format"));
        return false;
    }
    if (isFailed(object)) {
        CheckError(object);
        return false;
    }
    // Converted before the lock is taken: lookups on other threads wait for the swap only.
    *rooms = Json2MeetingRoomList(object);
    return true;
}

void MeetingInterface::GetMeetingListSlot()
{
    const QString operation = QStringLiteral("GetMeetingListSlot");
    trace(operation);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), m_Token)
        .add(QStringLiteral("withControlerInfo"), QStringLiteral("true"))
        .add(QStringLiteral("withMembers"), QStringLiteral("true"));
    QVector<MeetingRoom> rooms;
    if (!fetchRoomList(QStringLiteral("req_get_conf_list"), form.body(), operation, kTag, &rooms))
        return;
    QMutexLocker lock(&m_Mutex);
    m_RoomList = rooms;
    emit modelChangedSignal(MODEL_MEETING_LIST);
    emit refreshMeetingList();
}

void MeetingInterface::GetHistorymeetingSlot(qlonglong startTime, qlonglong endTime)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), m_Token)
        .add(QStringLiteral("withControlerInfo"), QStringLiteral("true"))
        .add(QStringLiteral("withMembers"), QStringLiteral("true"))
        .add(QStringLiteral("byConfId"), QStringLiteral("true"));
    if (startTime > 0)
        form.add(QStringLiteral("withStartT"), historyTime(startTime));
    if (endTime > 0)
        form.add(QStringLiteral("withEndT"), historyTime(endTime));
    QVector<MeetingRoom> rooms;
    if (!fetchRoomList(QStringLiteral("req_get_my_conf_history"), form.body(), QStringLiteral("GetHistorymeetingSlot"),
                       QStringLiteral("HistorymeetingInterface"), &rooms))
        return;
    QMutexLocker lock(&m_Mutex);
    m_HistoryRoomList = rooms;
    emit modelChangedSignal(MODEL_HISTORY_LIST);
}

QVector<MeetingRoom> MeetingInterface::getMeetingRoomList()
{
    QMutexLocker lock(&m_Mutex);
    return m_RoomList;
}

QVector<MeetingRoom> MeetingInterface::getHistoryRoomList()
{
    QMutexLocker lock(&m_Mutex);
    return m_HistoryRoomList;
}

namespace {
// The first room in list order that matches; const or not as the list is.
template<typename Rooms, typename Match> auto firstRoom(Rooms &rooms, Match match) -> decltype(&rooms[0])
{
    for (auto &room : rooms) {
        if (match(room))
            return &room;
    }
    return nullptr;
}

template<typename Rooms> auto roomById(Rooms &rooms, int id)
{
    return firstRoom(rooms, [id](const MeetingRoom &room) { return room.id == id; });
}

const MeetingRoom *roomByNumber(const QVector<MeetingRoom> &rooms, const QString &number)
{
    return firstRoom(rooms, [&number](const MeetingRoom &room) { return room.number == number; });
}

std::optional<MeetingRoom> copyOf(const MeetingRoom *room)
{
    if (!room)
        return std::nullopt;
    return *room;
}
} // namespace

void MeetingInterface::updateRoomList(ROOM_CHANED id, int room_id, MeetingRoom *p)
{
    if (room_id < 1 || !p || (id != ROOM_ALL && id != ROOM_CONNECT_COUNT && id != ROOM_MEMBERS))
        return;
    QMutexLocker lock(&m_Mutex);
    MeetingRoom *cached = roomById(m_RoomList, room_id);
    if (!cached)
        return;
    switch (id) {
    case ROOM_ALL:
        *cached = *p;
        break;
    case ROOM_CONNECT_COUNT:
        MeetingLog::plain(QStringLiteral("MeetingInterface::updateRoomList:") + QString::number(room_id));
        cached->setConnectCount(p->connect_count);
        break;
    case ROOM_MEMBERS:
        cached->setMembers(p->memberVector());
        break;
    }
}

bool MeetingInterface::refreshRoom(int roomId, QJsonObject roomObj)
{
    const MeetingRoom room = Json2MeetingRoom(roomObj);
    QMutexLocker lock(&m_Mutex);
    MeetingRoom *cached = roomById(m_RoomList, roomId);
    if (!cached)
        return false;
    if (m_CurrentMeeting)
        *m_CurrentMeeting = room;
    *cached = room;
    emit modelChangedSignal(MODEL_CURRENT_MEETING);
    return true;
}

std::optional<MeetingRoom> MeetingInterface::getCurrentMeeting()
{
    QMutexLocker lock(&m_Mutex);
    return copyOf(m_CurrentMeeting);
}

void MeetingInterface::setMeetingRooomDetailId(int id)
{
    m_DetailRoomId = id;
    emit modelChangedSignal(MODEL_MEETING_DETAIL);
}

void MeetingInterface::setHistoryMeetingRooomDetailId(int id)
{
    m_HistoryDetailRoomId = id;
    emit modelChangedSignal(MODEL_HISTORY_MEETING_DETAIL);
}

std::optional<MeetingRoom> MeetingInterface::getMeetingDetail()
{
    QMutexLocker lock(&m_Mutex);
    if (m_CurrentMeeting && m_CurrentMeeting->id == m_DetailRoomId)
        return *m_CurrentMeeting;
    return copyOf(roomById(std::as_const(m_RoomList), m_DetailRoomId));
}

std::optional<MeetingRoom> MeetingInterface::getHistoryMeetingDetail()
{
    QMutexLocker lock(&m_Mutex);
    return copyOf(roomById(std::as_const(m_HistoryRoomList), m_HistoryDetailRoomId));
}

int MeetingInterface::getMeetingOrderType(int roomId)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomById(std::as_const(m_RoomList), roomId);
    return room ? int(room->orderType) : -1;
}

bool MeetingInterface::isCreator(int roomId)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomById(std::as_const(m_RoomList), roomId);
    return room && room->owner == m_Uid;
}

int MeetingInterface::getMeetingIdByNumber(QString number)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomByNumber(m_RoomList, number);
    return room ? room->id : -1;
}

int MeetingInterface::getMeetingStateByNumber(QString number)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomByNumber(m_RoomList, number);
    return room ? int(room->call_type) : -1;
}

QString MeetingInterface::getMeetingNameByNumber(QString number)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomByNumber(m_RoomList, number);
    return room ? room->name : QStringLiteral("未知会议");
}

// ---- the server's JSON ----------------------------------------------------------------------------

MeetingRoom MeetingInterface::Json2MeetingRoom(QJsonObject &conference)
{
    const auto text = [&conference](const char *key) { return conference.value(QLatin1String(key)).toString(); };
    const auto number = [&conference](const char *key) { return conference.value(QLatin1String(key)).toInt(); };

    MeetingRoom room;
    room.id = number("id");
    room.name = text("name");
    room.owner = text("ownerId");
    room.creator = text("creatorId");
    room.zone = MeetingRoom::MeetingZone(number("zone"));
    room.type = MeetingRoom::MeetingType(number("type"));
    room.number = text("call_number");
    room.pin = text("pin");
    room.desc = text("desc");
    room.connect_count = number("connect_count");
    room.call_type = MeetingRoom::MeetingAVType(number("call_type"));
    room.extraData = text("extra_data");
    room.youAreIn = conference.value(QLatin1String("you_are_in")).toBool();
    room.lastRunningTime = text("last_running_time");
    room.joinNum = text("join_number");
    room.createTime = text("create_time");

    QVector<MeetingRecord> records = Json2MeetingRecord(conference);
    room.meetingRecords = MeetingRecord2QmlJson(records);

    const QJsonObject detail = conference.value(QLatin1String("conference_real_detail")).toObject();
    if (!detail.isEmpty()) {
        const QString start = detail.value(QLatin1String("start_datetime")).toString();
        room.runTime = start == QLatin1String("0000")
            ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            : start;
        room.isRunning = detail.value(QLatin1String("running")).toBool();
    }

    const QJsonObject order = conference.value(QLatin1String("order_para")).toObject();
    if (!order.isEmpty()) {
        room.startTime = order.value(QLatin1String("start_time")).toString();
        room.endTime = order.value(QLatin1String("end_time")).toString();
        room.orderType = MeetingRoom::ConfZoneOrderType(order.value(QLatin1String("type")).toInt());
    }

    room.setMembers(Json2MeetingMemberList(conference, &room));
    if (room.connect_count > room.getMemberCount())
        room.connect_count = room.getMemberCount();
    return room;
}

QVector<MeetingRoom> MeetingInterface::Json2MeetingRoomList(QJsonObject &reply)
{
    const QJsonArray conferences = reply.value(QLatin1String("conferences")).toArray();
    QVector<MeetingRoom> rooms;
    rooms.reserve(conferences.size());
    for (const QJsonValue &value : conferences) {
        QJsonObject conference = value.toObject();
        rooms.append(Json2MeetingRoom(conference));
    }
    return rooms;
}

QVector<MeetingMember> MeetingInterface::Json2MeetingMemberList(QJsonObject &conference, MeetingRoom *room)
{
    const QJsonArray array = conference.value(QLatin1String("members")).toArray();
    QVector<MeetingMember> members;
    members.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
        const auto number = [&object](const char *key) { return object.value(QLatin1String(key)).toInt(); };

        MeetingMember member;
        member.id = number("id");
        member.name = text("name");
        member.number = text("number");
        member.room_id = number("conf_id");
        member.is_busy = object.value(QLatin1String("busy")).toBool();
        member.isOnline = object.value(QLatin1String("online")).toBool();
        member.status = MeetingMember::MemberState(number("status"));
        member.last_status_time = text("last_status_time");
        member.Role = MeetingMember::MemberRole(number("role"));
        member.mutedBy = text("muted_by");
        const int busyInConference = number("busy_in_conf_id");

        const QJsonObject flags
            = object.value(QLatin1String("realtime_detail")).toObject().value(QLatin1String("flags")).toObject();
        if (!flags.isEmpty())
            member.isMute = !flags.value(QLatin1String("can_speak")).toBool();

        const QJsonArray requests = object.value(QLatin1String("reuesting")).toArray();
        for (const QJsonValue &entry : requests) {
            const QJsonObject requestObject = entry.toObject();
            if (requestObject.isEmpty())
                continue;
            MemberRequest request;
            request.requestType = requestObject.value(QLatin1String("type")).toInt();
            request.requestStatus
                = MemberRequest::MEMBER_REQUEST_SPEAK_TYPE(requestObject.value(QLatin1String("status")).toInt());
            request.index = requestObject.value(QLatin1String("index")).toInt();
            request.number = member.number;
            request.conf_id = member.room_id;
            request.member_id = member.id;
            if (room)
                room->appendRequest(request);
        }

        if (member.is_busy && busyInConference != member.room_id)
            member.status = MeetingMember::RUNNING_IN_OTHER_MEETING;
        if (room && member.number == m_Uid)
            room->self = member;
        members.append(member);
    }
    return members;
}

QVector<MeetingMember> MeetingInterface::Json2MeetingMemberList2(QJsonObject &reply)
{
    const QJsonArray array = reply.value(QLatin1String("members")).toArray();
    QVector<MeetingMember> members;
    members.reserve(array.size());
    for (int i = 0; i < array.size(); ++i) {
        MeetingLog::plain(QStringLiteral("Json2MeetingMemberList2 i:") + QString::number(i));
        const QJsonObject object = array.at(i).toObject();
        MeetingMember member;
        member.id = object.value(QLatin1String("id")).toInt();
        member.name = object.value(QLatin1String("name")).toString();
        member.number = object.value(QLatin1String("number")).toString();
        member.Role = MeetingMember::MemberRole(object.value(QLatin1String("role")).toInt());
        members.append(member);
    }
    return members;
}

QVector<MeetingRecord> MeetingInterface::Json2MeetingRecord(QJsonObject &conference)
{
    const QJsonArray array = conference.value(QLatin1String("meeting_record_arr")).toArray();
    QVector<MeetingRecord> records;
    records.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        MeetingRecord record;
        record.recordId = QString::number(object.value(QLatin1String("record_id")).toInt());
        record.ownerId = object.value(QLatin1String("ownerId")).toString();
        record.pin = object.value(QLatin1String("record_pin")).toString();
        record.startTime = object.value(QLatin1String("record_start")).toString();
        record.endTime = object.value(QLatin1String("record_end")).toString();
        record.uuid = object.value(QLatin1String("record_uuid")).toString();
        record.zone = MeetingRoom::MeetingZone(object.value(QLatin1String("record_zone")).toInt());
        record.type = MeetingRoom::MeetingType(object.value(QLatin1String("record_type")).toInt());
        records.append(record);
    }
    return records;
}

QJsonArray MeetingInterface::MeetingRecord2QmlJson(QVector<MeetingRecord> &list)
{
    QJsonArray array;
    for (const MeetingRecord &record : list)
        array.append(record.toJson());
    return array;
}

void MeetingInterface::logRoom(MeetingRoom room)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    MeetingLog::plain(QStringLiteral("\nId") + QString::number(room.id) + QStringLiteral("\nName") + room.name
                      + QStringLiteral("\nOwnerId") + room.owner + QStringLiteral("\nZone") + QString::number(room.zone)
                      + QStringLiteral("\nType ") + QString::number(room.type) + QStringLiteral("\nCallNumber ")
                      + room.number + QStringLiteral("\ncreate_time") + room.createTime + QStringLiteral("\nPin")
                      + LogRedact::value(QStringLiteral("pin"), room.pin) + QStringLiteral("\nDesc ") + room.desc
                      + QStringLiteral("\nCallType ") + QString::number(room.call_type)
                      + QStringLiteral("\nConnectCount ") + QString::number(room.connect_count)
                      + QStringLiteral(" \nextraData ") + room.extraData + QStringLiteral("\nyouAreIn ")
                      + flag(room.youAreIn) + QStringLiteral("\nlastRunningTime ") + room.lastRunningTime
                      + QStringLiteral("\nrunTime ") + room.runTime + QStringLiteral("\nrunning ")
                      + flag(room.isRunning) + QStringLiteral("\njoinNum ") + room.joinNum
                      + QStringLiteral("\nstartTime") + room.startTime + QStringLiteral("\nendTime ") + room.endTime
                      + QStringLiteral("orderType ") + QString::number(room.orderType));
}
