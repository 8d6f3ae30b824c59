/*
 * Talks to a conference server over HTTP form posts answered with JSON, and over a WebSocket that
 * brings notices. Most work follows one path: a public call emits a signal, its slot runs on the
 * worker thread, posts a form with the token, updates the cached rooms and announces the change.
 * The caches and the account are guarded by m_Mutex; token, server address and clock by
 * m_SessionMutex. start() has to run first, and RequestToken has to bring a token before the
 * channel can be bound. The heartbeat then renews whatever was lost.
 */
#include "meetinginterface.h"

#include "common/logredact.h"
#include "common/postedconnection.h"
#include "common/threadcallback.h"
#include "common/workerthread.h"
#include "meeting/meetinglog.h"
#include "meeting/meetingrequestform.h"
#include "outsidejson.h"
#include "server_status/serverstatus.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSet>
#include <QUrl>
#include <QWebSocket>

#include <memory>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509.h>

// Begins and ends with a slash: the server address goes in front without one, and an endpoint name
// is appended as it is. The bare prefix is also the path on which the WebSocket is opened.
const QString MeetingInterface::URL_START = QStringLiteral("/api/media/conference/");

namespace {
const QString kTag = QStringLiteral("MeetingInterface");

// Writes *object only when OutsideJson::parse accepts the text. After a rejection it is left as
// the caller made it, and refusalOf builds on that: an object that is still empty tells it that
// the reply could not be read.
bool parseJsonObject(const QString &text, QJsonObject *object)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(text.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted)
        return false;
    *object = document.object();
    return true;
}

// Only the exact text "failed" counts as a refusal. A reply without "result", or with another
// value in it, passes here, so callers that need a positive "success" compare the field
// themselves, as transConfOwnerSlot does.
bool isFailed(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("result")).toString() == QLatin1String("failed");
}

// Local date-time text of a count of seconds since 1970, as the history endpoint takes it.
QString historyTime(qlonglong seconds)
{
    // The count is cut to 32 unsigned bits first: 4294967295, in the year 2106, still passes,
    // while 4294967296 would become 0 and give 1970. Without an AM/PM marker in the format Qt
    // writes "hh" on the 24-hour clock.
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
    // Loading the file adds its certificates to the store that already has the system roots, so a
    // private CA widens the set instead of replacing it. A file that cannot be read is logged and
    // the client goes on with the system roots alone.
    if (!caFile.isEmpty() && X509_STORE_load_file(store, QFile::encodeName(caFile).constData()) != 1)
        qWarning() << "TLS CA file cannot be read:" << caFile;
    client.set_ca_cert_store(store);
    client.enable_server_certificate_verification(true);
}

// A queued connection copies its arguments into an event, and Qt refuses to queue a type it has no
// registration for. The text names have to be spelled like the types in the signal signatures,
// scope included, because they can be looked up by that name. A new argument type in a queued
// signal needs its line here.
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
    qRegisterMetaType<MeetingEvent::MsgType>("MeetingEvent::MsgType");
    qRegisterMetaType<ThreadCallBack *>("ThreadCallBack*");
    qRegisterMetaType<QJsonArray>("QJsonArray");
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<qlonglong>("qlonglong");
}
} // namespace

// call_once makes threads that ask at the same moment wait until the object is built and started,
// so none of them gets a half-made one. The object is not deleted here; only its worker is ended,
// through aboutToQuit. That hook is made only if the application object exists at the first call,
// so the first call belongs after its creation.
MeetingInterface *MeetingInterface::Instance()
{
    static std::once_flag once;
    static MeetingInterface *instance = nullptr;
    std::call_once(once, [] {
        instance = new MeetingInterface();
        instance->start();
        // The worker is joined before main returns, like every thread of the program.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, app, [] { instance->stop(); }, Qt::DirectConnection);
    });
    return instance;
}

MeetingInterface::MeetingInterface()
    : QObject(nullptr)
{
    // Every type the client sends queued, whether or not meetings are switched on: the client exists anyway.
    registerMetaTypes();
    m_Thread = std::make_unique<WorkerThread>(QStringLiteral("MeetingInterface"));
    // From here on queued slots and invoked functions of this object run on the worker. Qt does
    // not move an object that has a parent, which is why the base class gets nullptr.
    moveToThread(m_Thread->thread());
}

MeetingInterface::~MeetingInterface()
{
    // Joins the worker; the socket it adopted is deleted there.
    m_Thread->stop();
    // Freed after the join, because slots on the worker write through this pointer until the
    // thread has ended.
    delete m_CurrentMeeting;
}

void MeetingInterface::start()
{
    // The first work of the thread: no request can reach a slot before the set-up has connected it.
    m_Thread->post([this] { ThreadStarted(); });
}

void MeetingInterface::stop()
{
    m_HeartbeatTimer.stop();
    m_Thread->stop();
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

// Blocks in a local event loop until the first successful sign-in; once that has happened it
// returns at once, since the flag stays set. The connection is made before the flag is read: if
// the token comes between the two steps, the queued quit is already waiting for the loop and ends
// it. On the worker itself this would hold up the slot that called it, so it suits other threads.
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

// The status object is optional. The pointer is read once into a local, so the test and the call
// use the same value even if setServerStatus changes it in between.
void MeetingInterface::reportStatus(int state, const QString &reason)
{
    if (ServerStatus *status = m_ServerStatus)
        status->setStatus(ServerStatus::State(state), reason);
}

// Joins the parts without adding a separator. URL_START begins with a slash, so a server address
// that itself ends in "/" would give "//api/media/conference/" in the middle of the URL.
QString MeetingInterface::endpointUrl(const QString &endpoint) const
{
    return serverUrl() + URL_START + endpoint;
}

QString MeetingInterface::channelUrl() const
{
    QString url = serverUrl() + URL_START;
    url.replace(QLatin1String("https://"), QLatin1String("wss://"));
    url.replace(QLatin1String("http://"), QLatin1String("ws://"));
    return url;
}

// Takes seconds while the timer counts milliseconds: the 15 of registerMeeting become 15000.
// Stopping first makes a repeated registration begin a full new period.
void MeetingInterface::startHeartbeat(int seconds)
{
    m_HeartbeatTimer.stop();
    m_HeartbeatTimer.setInterval(seconds * 1000);
    m_HeartbeatTimer.start();
}

// ---- worker thread set-up and registration ------------------------------------------------------

void MeetingInterface::ThreadStarted()
{
    // Made here and not in the constructor, because a QWebSocket belongs to the thread that
    // creates it and has to be used there. openChannel, sendFrame and OnHeartbeat touch it
    // directly and therefore have to run on the worker.
    m_WebSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    m_Thread->adopt(m_WebSocket);
    {
        // Getters on other threads may already be asking, so the pointer changes under the lock.
        // Until this point it is null, and that is why those getters test it; the slots connected
        // below run later and use it without a test.
        QMutexLocker lock(&m_Mutex);
        m_CurrentMeeting = new MeetingRoom();
    }

    // In the order of the program's table of pairs. Those whose arguments are the program's own types
    // (callbacks, the room's enumerations) are posted rather than queued: see connectPosted.
    connectPosted(this, &MeetingInterface::getHistoryConfMembersSignal, this,
                  &MeetingInterface::getHistoryConfMembersSlot);
    connectPosted(this, &MeetingInterface::transConfOwnerSignal, this, &MeetingInterface::transConfOwnerSlot);
    connectPosted(this, &MeetingInterface::getConfRecordSummarySignal, this,
                  &MeetingInterface::getConfRecordSummarySlot);
    connectPosted(this, &MeetingInterface::sendChatSubtitleSignal, this, &MeetingInterface::sendChatSubtitleSlot);
    connectPosted(this, &MeetingInterface::getChatSubtitleSignal, this, &MeetingInterface::getChatSubtitleSlot);
    connectPosted(this, &MeetingInterface::sendSelfNetworkStatusSignal, this,
                  &MeetingInterface::sendSelfNetworkStatusSlot);
    // Sender and receiver are the same object, but what counts for Qt is the thread that emits.
    // From another thread the slot is queued to the worker. When worker code emits, as
    // handleNotice does through getMemberList(), the slot runs inside the emit and its HTTP
    // request is finished when the call returns. That is why such calls must not be made with
    // m_Mutex held.
    connect(this, &MeetingInterface::getHistoryMeetingSignal, this, &MeetingInterface::GetHistorymeetingSlot);
    connect(this, &MeetingInterface::RegisterMeetingSignal, this, &MeetingInterface::RegisterMeetingSlot);
    connect(this, &MeetingInterface::UnRegisterMeetingSignal, this, &MeetingInterface::UnRegisterMeetingSlot);
    connect(this, &MeetingInterface::GetMeetingListSignal, this, &MeetingInterface::GetMeetingListSlot);
    connectPosted(this, &MeetingInterface::CreateConferenceSignal, this, &MeetingInterface::CreateConferenceSlot);
    connectPosted(this, &MeetingInterface::CreateConferenceSignal2, this, &MeetingInterface::CreateConferenceSlot2);
    connectPosted(this, &MeetingInterface::CreateConferenceSignal3, this, &MeetingInterface::CreateConferenceSlot3);
    connectPosted(this, &MeetingInterface::ModifyConferenceSignal, this, &MeetingInterface::ModifyConferenceSlot);
    connect(this, &MeetingInterface::ModifyConferenceCanvasSignal, this, &MeetingInterface::ModifyConferenceCanvasSlot);
    connect(this, &MeetingInterface::DeleteConferenceSignal, this, &MeetingInterface::DeleteConferenceSlot);
    connect(this, &MeetingInterface::DeleteHistoryConferenceSignal, this,
            &MeetingInterface::DeleteHistoryConferenceSlot);
    connect(this, &MeetingInterface::DeleteHistoryConferenceRecordSignal, this,
            &MeetingInterface::DeleteHistoryConferenceRecordSlot);
    connect(this, &MeetingInterface::AddMemberSignal, this, &MeetingInterface::AddMemberSlot);
    connectPosted(this, &MeetingInterface::DeleteMemberSignal, this, &MeetingInterface::DeleteMemberSlot);
    connect(this, &MeetingInterface::CallMemberSignal, this, &MeetingInterface::CallMemberSlot);
    connect(this, &MeetingInterface::CallAllMemberSignal, this, &MeetingInterface::CallAllMemberSlot);
    connect(this, &MeetingInterface::HangupMemberSignal, this, &MeetingInterface::HangupMemberSlot);
    connect(this, &MeetingInterface::HangupAllMemberSignal, this, &MeetingInterface::HangupAllMemberSlot);
    connect(this, &MeetingInterface::MuteMemberSignal, this, &MeetingInterface::MuteMemberSlot);
    connect(this, &MeetingInterface::getMemberListSignal, this, &MeetingInterface::getMemberListSlot);
    connect(this, &MeetingInterface::setCurrMeetingRooomIdSignal, this, &MeetingInterface::setCurrMeetingRooomIdSlot);
    connectPosted(this, &MeetingInterface::memberRequestSpeakSignal, this, &MeetingInterface::memberRequestSpeakSlot);
    connectPosted(this, &MeetingInterface::answerSpeakRequestSignal, this, &MeetingInterface::answerSpeakRequestSlot);
    connect(this, &MeetingInterface::createBookConferenceSignal, this, &MeetingInterface::createBookConferenceSlot);
    connect(this, &MeetingInterface::getConferenceInfoRemoteSignal, this,
            &MeetingInterface::getConferenceInfoRemoteSlot);

    connect(m_WebSocket, &QWebSocket::connected, this, &MeetingInterface::OnWebSocketConnected);
    connect(m_WebSocket, &QWebSocket::textMessageReceived, this, &MeetingInterface::OnWebSocketMessage);
    connect(m_WebSocket, &QWebSocket::pong, this, &MeetingInterface::OnWebSocketPong);
    connect(m_WebSocket, &QWebSocket::bytesWritten, this, &MeetingInterface::OnWebSocketBytesWritten);
    connect(m_WebSocket, &QWebSocket::disconnected, this, &MeetingInterface::OnWebSocketClose);
    connect(&m_HeartbeatTimer, &QTimer::timeout, this, &MeetingInterface::OnHeartbeat);

    // Comes after the connections: once the flag is set, registerMeeting emits
    // RegisterMeetingSignal instead of storing the account, and that signal has to find its slot.
    setIsReady(true);

    QString server, uid, pwd, domain;
    {
        // The account is copied under the lock and used without it, since the sign-in below waits
        // for the network.
        QMutexLocker lock(&m_Mutex);
        server = serverUrl();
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
    // The lock covers both the test of m_isReady and the storing of the account, and setIsReady
    // changes the flag under the same lock. So a registration either finds the worker ready and
    // goes by signal, or has stored its data before the flag turns, and ThreadStarted picks it up.
    // Without the common lock an account could be stored just after ThreadStarted had looked.
    QMutexLocker lock(&m_Mutex);
    trace(QStringLiteral("registerMeeting"),
          QStringLiteral(" server=") + server + QStringLiteral(" uid=") + uid + QStringLiteral(" m_isReady:")
              + (m_isReady ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_isReady) {
        emit RegisterMeetingSignal(server, uid, pwd, domain);
    } else {
        setServerUrl(server);
        m_Uid = uid;
        m_Pwd = pwd;
        m_Domain = domain;
    }
    // Started on both paths. Every 15 seconds OnHeartbeat looks for a missing token or an
    // unconnected socket, so a first sign-in that fails is tried again without another
    // registration.
    startHeartbeat(15);
}

void MeetingInterface::RegisterMeetingSlot(QString server, QString uid, QString pwd, QString domain)
{
    trace(QStringLiteral("RegisterMeetingSlot"), QStringLiteral(" server=") + server + QStringLiteral(" uid=") + uid);
    {
        // Locked because the lookups on other threads compare rooms with the user id.
        QMutexLocker lock(&m_Mutex);
        setServerUrl(server);
        m_Uid = uid;
        m_Pwd = pwd;
        m_Domain = domain;
    }
    // Called with the lock released: the request can take seconds, and lookups on other threads
    // need m_Mutex meanwhile.
    RequestToken();
}

// Signs in with the stored account. On success it stores the token, lets the held room lookups go,
// announces the connection and opens the event channel. The return value says that the server gave
// a readable answer, not that it accepted the account; whoever needs a token looks at token()
// afterwards, as OnHeartbeat does. It posts and uses the socket, so it has to run on the worker.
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

    // Both conditions are needed: a "success" without a token changes nothing here, and as long as
    // no token is stored the next heartbeat asks again.
    if (result == QLatin1String("success") && !token.isEmpty()) {
        setToken(token);
        QList<int> heldLookups;
        bool first = false;
        {
            QMutexLocker lock(&m_Mutex);
            // exchange returns the old value, so meetingTokenInitFinish is emitted for the first
            // sign-in only and not for a renewal. Flag and list change under the same lock that
            // getConferenceInfoRemote holds for its test: a lookup is either in the list taken out
            // here, or it sees the flag and goes on by itself. None can fall between the two.
            first = !m_TokenInitFinished.exchange(true);
            heldLookups.swap(m_RoomLookupsBeforeToken);
        }
        if (first)
            emit meetingTokenInitFinish();
        // In the order asked, each after the sign-in has run to its end.
        for (int room : std::as_const(heldLookups))
            QMetaObject::invokeMethod(
                this, [this, room] { getConferenceInfoRemote(room, 0); }, Qt::QueuedConnection);
        emit connected();
        emit mcuAccountAvailable(serverUrl(), m_Uid, m_Pwd, false, 2);
        trace(QStringLiteral("RequestToken"),
              QStringLiteral(" websocket state=") + QString::number(m_WebSocket->state()));
        // A renewal while the channel is connected leaves it open, so notices keep coming. A
        // socket in another state, one still connecting included, is dropped by openChannel and
        // opened anew.
        if (m_WebSocket->state() != QAbstractSocket::ConnectedState)
            openChannel();
        reportStatus(ServerStatus::STATE_TRING, QStringLiteral("Websocket connecting"));
    }
    return true;
}

// ---- the request frame ----------------------------------------------------------------------------

QString MeetingInterface::PostRequest(QString url, QString param, int timerOutSec, QString *failure)
{
    // Blocks the calling thread until the reply is in or a wait runs out. An empty return means
    // that there is no usable text: unsupported scheme, no TLS context, transport error, reply too
    // large, or an empty body. A reply with an error status still returns its body, and *failure
    // then holds the status, so a caller that cares has to look at both.
    const QUrl target(url, QUrl::TolerantMode);
    const QString scheme = target.scheme();
    const bool tls = scheme == QLatin1String("https");
    // An unset server address ends here too, because the URL is then only a path and has no
    // scheme.
    if (!tls && scheme != QLatin1String("http")) {
        trace(QStringLiteral("PostRequest"), QStringLiteral(" ERROR:unsupported address ") + url);
        return QString();
    }
    // Without a port the scheme's own, as for every other server address.
    const std::string host = target.host(QUrl::FullyDecoded).toStdString();
    const int port = target.port(tls ? 443 : 80);

    // SSLClient derives from ClientImpl, so after this branch the timeouts, the request and the
    // reading of the reply are the same code for http and https.
    std::unique_ptr<httplib::ClientImpl> client;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLClient>(host, port);
        // Tested before secureClient, which works on the client's SSL context straight away and
        // would get a null one otherwise.
        if (!secure->is_valid()) {
            trace(QStringLiteral("PostRequest"), QStringLiteral(" ERROR:no TLS context"));
            return QString();
        }
        secureClient(*secure);
        client = std::move(secure);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, port);
    }
    // The caller's bound holds for each wait: the connection (with its TLS handshake), sending the
    // request and reading the reply.
    client->set_connection_timeout(timerOutSec, 0);
    client->set_read_timeout(timerOutSec, 0);
    client->set_write_timeout(timerOutSec, 0);

    const QByteArray body = param.toUtf8();
    httplib::Request request;
    request.method = "POST";
    // Only the path of the URL is sent. A query part would be lost here, so parameters have to go
    // into the form body.
    request.path = target.path(QUrl::FullyDecoded).toStdString();
    request.body.assign(body.constData(), size_t(body.size()));
    request.set_header("Content-Type", "application/x-www-form-urlencoded");
    // The library reads a reply of any size into memory: the reply is collected here and given up
    // as a transport failure once it would pass the bound.
    std::string reply;
    bool tooLarge = false;
    // Receives the body piece by piece; the text that is returned is the one gathered in reply. A
    // declared length above the bound ends the transfer at the first piece, and a reply without a
    // declared length ends as soon as the next piece would pass the bound. Returning false cancels
    // the transfer, and tooLarge keeps that apart from a network error in the log.
    request.content_receiver = [&reply, &tooLarge](const char *data, size_t length, uint64_t, uint64_t declared) {
        if (declared > MaxReplyBytes || reply.size() + length > MaxReplyBytes) {
            tooLarge = true;
            return false;
        }
        reply.append(data, length);
        return true;
    };
    const httplib::Result result = client->send(request);
    // Filled only when an answer did arrive, with a status outside 200 to 299, for example "HTTP
    // 502 Bad Gateway". A transport error leaves *failure alone and shows in the empty return.
    // trimmed() takes off the blank that stays at the end when the server sends no reason phrase.
    if (result && failure && (result->status < 200 || result->status > 299))
        *failure = QStringLiteral("HTTP %1 %2").arg(result->status).arg(QString::fromStdString(result->reason)).trimmed();
    if (result && !tooLarge)
        return QString::fromUtf8(reply.data(), int(reply.size()));
    trace(QStringLiteral("PostRequest"),
          tooLarge ? QStringLiteral(" ERROR:reply larger than %1 bytes").arg(MaxReplyBytes)
                   : QStringLiteral(" ERROR:") + QString::fromStdString(httplib::to_string(result.error())));
    return QString();
}

// Looks at the numeric "code" of a refused reply. From 1001 to 1999 it signs in again, and true
// then tells the caller that asking once more is worth it. Other codes are only logged. A missing
// code, or one sent as text, reads as 0 and counts as nothing to repair. As it may sign in, it
// belongs on the worker; other threads go through checkErrorOnWorker.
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

// Turns a reply into a code, a text and a result object: 60000 for no reply, 70000 for an
// unreadable one, 00000 for success and 10001 for the rest, with the server's own "error" text if
// there is one. Success needs "code" as the JSON string "00000"; a number reads as empty text and
// ends in 10001. The result is emptied first, so nothing of an earlier call stays in it.
QString MeetingInterface::parseResponse(QString &code, QString &error, QJsonObject &result, QString response)
{
    QJsonObject reply;
    result = QJsonObject();
    if (response.isEmpty()) {
        code = QStringLiteral("60000");
        error = tr("网络错误");
    } else if (!parseJsonObject(response, &reply)) {
        code = QStringLiteral("70000");
        error = tr("格式错误");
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

// Finds the text to show for a failed request, from the outside inwards: HTTP status, no reply,
// unreadable reply, the server's "reason", then a general sentence. The order matters, since an
// empty reply also leaves the object empty and would otherwise be called unreadable.
QString MeetingInterface::refusalOf(const QString &reply, const QJsonObject &object, const QString &failure)
{
    if (!failure.isEmpty())
        return failure;
    if (reply.isEmpty())
        return tr("会议服务器没有应答");
    if (object.isEmpty())
        return tr("会议服务器的应答无法识别");
    const QString reason = object.value(QLatin1String("reason")).toString();
    return reason.isEmpty() ? tr("会议服务器拒绝了请求") : reason;
}

// Like parseResponse, but with the HTTP status taken into account. An HTML page sent with status
// 502 would be 70000, a format error, by its text alone; here it becomes 60000 with the status
// line as the error.
void MeetingInterface::postAndParse(const QString &endpoint, const QString &body, QString &code, QString &error,
                                    QJsonObject &result)
{
    QString failure;
    parseResponse(code, error, result, post(endpoint, body, &failure));
    // A page of the web server is no answer of the service: its status says what went wrong.
    if (!failure.isEmpty()) {
        code = QStringLiteral("60000");
        error = failure;
        result = QJsonObject();
    }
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
    // Only asks. GetMeetingListSlot reads the list and puts it into the cache, and listeners learn
    // of it through modelChangedSignal and refreshMeetingList.
    emit GetMeetingListSignal();
}

void MeetingInterface::getHistoryMeetingList(qlonglong startTime, qlonglong endTime)
{
    emit getHistoryMeetingSignal(startTime, endTime);
}

// Shared by the current list and the history. *rooms is written only on success, and both callers
// return on false before they touch their cache, so a failed request leaves the old list standing.
// A refusal may renew the token through CheckError, but the list is not asked for again here.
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
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("withControlerInfo"), QStringLiteral("true"))
        .add(QStringLiteral("withMembers"), QStringLiteral("true"));
    QVector<MeetingRoom> rooms;
    if (!fetchRoomList(QStringLiteral("req_get_conf_list"), form.body(), operation, kTag, &rooms))
        return;
    QMutexLocker lock(&m_Mutex);
    takeRoomList(rooms);
}

void MeetingInterface::GetHistorymeetingSlot(qlonglong startTime, qlonglong endTime)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("withControlerInfo"), QStringLiteral("true"))
        .add(QStringLiteral("withMembers"), QStringLiteral("true"))
        .add(QStringLiteral("byConfId"), QStringLiteral("true"));
    // A limit of zero or less is left out of the form, so the server gets no bound on that side.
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

// Returned by value. QVector shares its data until one side writes, so this is cheap, and a list
// taken over later by the worker does not change under the caller.
QVector<MeetingRoom> MeetingInterface::getMeetingRoomList()
{
    QMutexLocker lock(&m_Mutex);
    return m_RoomList;
}

// List, serial and deletion mark are read under one lock, so they belong to the same reply. The
// serial goes up with each list that takeRoomList accepts, even if the rooms are the same, so a
// reader can tell a new reply from one it has already handled. Neither pointer may be null.
QVector<MeetingRoom> MeetingInterface::getMeetingRoomList(quint64 *serial, bool *deletionReply)
{
    QMutexLocker lock(&m_Mutex);
    *serial = m_RoomListSerial;
    *deletionReply = m_RoomListFromDeletion;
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

// The pointer leads into the list itself: it holds only while m_Mutex is held and the list is
// neither replaced nor resized. On a list that is not const the loop detaches it first, so copies
// handed out by getMeetingRoomList are not written to through the pointer.
template<typename Rooms> auto roomById(Rooms &rooms, int id)
{
    return firstRoom(rooms, [id](const MeetingRoom &room) { return room.id == id; });
}

const MeetingRoom *roomByNumber(const QVector<MeetingRoom> &rooms, const QString &number)
{
    return firstRoom(rooms, [&number](const MeetingRoom &room) { return room.number == number; });
}

// Makes the copy while the caller still holds the lock, so no pointer into a cache leaves this
// file. No room becomes an empty optional, which the caller has to test.
std::optional<MeetingRoom> copyOf(const MeetingRoom *room)
{
    if (!room)
        return std::nullopt;
    return *room;
}
} // namespace

// Carries one aspect of *p into the cached room: everything, the connection count or the members.
// It takes m_Mutex itself, and its callers here leave their own locked block first. A room that is
// not in the list is passed over without a word, and no signal is emitted, so announcing the
// change is left to the caller.
void MeetingInterface::updateRoomList(ROOM_CHANED id, int room_id, MeetingRoom *p)
{
    // Turned away before the lock is taken: ids below 1, a null room, and kinds of change for
    // which the switch has no case.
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

// Builds the room before the lock, so that the JSON work holds up no lookup. If the id is not in
// the list the method returns false and leaves caches and listeners alone.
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
    // Only the id is kept. Listeners of the signal call getMeetingDetail, which looks the room up
    // by this id, so it has to be stored before the signal goes out.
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
    // The current conference comes before the list entry, because member lists, paging and
    // speaking marks are refreshed in m_CurrentMeeting, while the entry in m_RoomList can be
    // older.
    if (m_CurrentMeeting && m_CurrentMeeting->id == m_DetailRoomId)
        return *m_CurrentMeeting;
    return copyOf(roomById(std::as_const(m_RoomList), m_DetailRoomId));
}

std::optional<MeetingRoom> MeetingInterface::getHistoryMeetingDetail()
{
    QMutexLocker lock(&m_Mutex);
    return copyOf(roomById(std::as_const(m_HistoryRoomList), m_HistoryDetailRoomId));
}

// -1 stands for a room that is not in the cache. getMeetingIdByNumber and getMeetingStateByNumber
// keep to the same rule, so callers have to test for it before they turn the number into an
// enumeration.
int MeetingInterface::getMeetingOrderType(int roomId)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomById(std::as_const(m_RoomList), roomId);
    return room ? int(room->orderType) : -1;
}

// Compares the owner of the room with the registered user; the creator field plays no part. An
// unknown room gives false. The lock covers m_Uid as well, which the worker may be changing.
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

// What comes back is the call_type of the first cached room with that number, or -1 if there is
// none.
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
    return room ? room->name : tr("未知会议");
}

// ---- the server's JSON ----------------------------------------------------------------------------

MeetingRoom MeetingInterface::Json2MeetingRoom(QJsonObject &conference)
{
    // Reading is lenient: a missing key or a value of another JSON type gives empty text or 0, so
    // an incomplete object still makes a room. The enumeration fields take the server's number as
    // it is.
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
    // Without this object runTime and isRunning keep their initial values. A start of "0000" is
    // replaced by the present local time with milliseconds; other texts are taken unchanged.
    if (!detail.isEmpty()) {
        const QString start = detail.value(QLatin1String("start_datetime")).toString();
        room.runTime = start == QLatin1String("0000")
            ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            : start;
        room.isRunning = detail.value(QLatin1String("running")).toBool();
    }

    const QJsonObject order = conference.value(QLatin1String("order_para")).toObject();
    // Conferences without order data keep the initial start time, end time and order type.
    if (!order.isEmpty()) {
        room.startTime = order.value(QLatin1String("start_time")).toString();
        room.endTime = order.value(QLatin1String("end_time")).toString();
        room.orderType = MeetingRoom::ConfZoneOrderType(order.value(QLatin1String("type")).toInt());
    }

    // The room under construction is passed along, because the parser also stores the user's own
    // member and the speaking requests in it. m_Uid has to be set by then for the own member to be
    // found.
    room.setMembers(Json2MeetingMemberList(conference, &room));
    // Done after setMembers, so that the count is compared with the members just read. A
    // connect_count of 7 in a room whose getMemberCount() is 5 becomes 5.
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

// Builds the member list, and with a room also sets room->self and appends the speaking requests
// found on the way. With a null room only the list is made. When the room is m_CurrentMeeting the
// caller has to hold m_Mutex, since other threads read that object. room->self is left as it was
// if no member carries the user's number.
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
        // Without flags the mute mark keeps its initial value. If there are flags, "can_speak":
        // true gives an unmuted member, and flags that lack the key count as muted, because a
        // missing key reads as false.
        if (!flags.isEmpty())
            member.isMute = !flags.value(QLatin1String("can_speak")).toBool();

        const QJsonArray requests = object.value(QLatin1String("reuesting")).toArray();
        for (const QJsonValue &entry : requests) {
            const QJsonObject requestObject = entry.toObject();
            // An entry that is no object turns into an empty one here, so this one test skips both
            // kinds.
            if (requestObject.isEmpty())
                continue;
            // The entry is read for type, status and index only. Who asks, and in which
            // conference, comes from the member that surrounds it, which is why number, room_id
            // and id have to be read before this loop.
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

        // Overrides the status sent by the server. A member of conference 7 with busy_in_conf_id
        // 12 is shown as taking part elsewhere, one with busy_in_conf_id 7 keeps its status. This
        // has to happen before the copy into room->self, so that the user's own entry shows the
        // same status as the list.
        if (member.is_busy && busyInConference != member.room_id)
            member.status = MeetingMember::RUNNING_IN_OTHER_MEETING;
        if (room && member.number == m_Uid)
            room->self = member;
        members.append(member);
    }
    return members;
}

// Reads id, name, number and role; the other fields of a member keep their initial values, so
// nothing can be learned from their status or mute mark. No room is touched.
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
        // The numeric id is kept as text. A record without one gets "0", which
        // deleteHistoryConferenceRecord does not accept as a record id.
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
    // The pin goes through LogRedact::value before it is written; the other fields go into the log
    // as they stand.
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

// ---- shared helpers ----------------------------------------------------------------------------

QString MeetingInterface::token() const
{
    // This mutex is separate from m_Mutex so that session values can be read by code that already
    // holds the other one, as registerMeeting does with the server address. The order is m_Mutex
    // first, then m_SessionMutex; code that holds m_SessionMutex must not ask for m_Mutex, or two
    // threads could wait for each other.
    QMutexLocker lock(&m_SessionMutex);
    return m_Token;
}

void MeetingInterface::setToken(const QString &token)
{
    QMutexLocker lock(&m_SessionMutex);
    m_Token = token;
}

QString MeetingInterface::serverUrl() const
{
    QMutexLocker lock(&m_SessionMutex);
    return m_ServerUrl;
}

void MeetingInterface::setServerUrl(const QString &url)
{
    QMutexLocker lock(&m_SessionMutex);
    m_ServerUrl = url;
}

// Replaces the time source behind now(), and with it the overdue test of the heartbeat and the
// range of rereadHistory. An empty function brings the system clock back.
void MeetingInterface::setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&m_SessionMutex);
    m_Clock = std::move(clock);
}

// Read when the next refresh is scheduled; a timer that is already running keeps the delay it was
// started with.
void MeetingInterface::setRefreshDelay(int milliseconds)
{
    m_RefreshDelayMs = milliseconds;
}

quint32 MeetingInterface::now() const
{
    // The function is copied under the lock and called without it, so a clock that is slow or
    // calls back into this object holds nobody up.
    std::function<qint64()> clock;
    {
        QMutexLocker lock(&m_SessionMutex);
        clock = m_Clock;
    }
    // Cut to 32 unsigned bits, which fits the unsigned difference that OnHeartbeat takes: that
    // difference stays right even when the count wraps round.
    return quint32(clock ? clock() : QDateTime::currentSecsSinceEpoch());
}

QString MeetingInterface::post(const QString &endpoint, const QString &body, QString *failure)
{
    // The five seconds bound each single wait inside PostRequest, so the whole call can last
    // longer than that.
    return PostRequest(endpointUrl(endpoint), body, 5, failure);
}

// The common check for replies that carry "result". True means readable JSON that is not a
// refusal, now in *object. After a refusal *object is filled too, so that refusalOf can read its
// reason. CheckError may renew the token, but the refused request is not sent again. As that
// renewal uses the socket, this method is for the worker only.
bool MeetingInterface::acceptReply(const QString &operation, const QString &reply, QJsonObject *object)
{
    if (reply.isEmpty())
        return false;
    if (!parseJsonObject(reply, object)) {
        trace(operation, QStringLiteral(" unknow json format"));
        return false;
    }
    if (isFailed(*object)) {
        CheckError(*object);
        return false;
    }
    return true;
}

// For methods that run on the caller's thread, such as joinMeeting and queryRoomDetail: a renewal
// uses the socket, which lives on the worker. The reply is captured by value, as the caller's
// object may be gone when the queued call runs, and the result of the renewal is not reported
// back.
void MeetingInterface::checkErrorOnWorker(const QJsonObject &reply)
{
    QMetaObject::invokeMethod(
        this, [this, reply] { CheckError(reply); }, Qt::QueuedConnection);
}

QString MeetingInterface::registeredUid()
{
    QMutexLocker lock(&m_Mutex);
    return m_Uid;
}

int MeetingInterface::currentRoomId()
{
    QMutexLocker lock(&m_Mutex);
    // The pointer is null only until ThreadStarted has made the object. The -1 given then is below
    // the lowest conference id that the checks in this file accept.
    return m_CurrentMeeting ? m_CurrentMeeting->id : -1;
}

int MeetingInterface::currentSelfId()
{
    QMutexLocker lock(&m_Mutex);
    return m_CurrentMeeting ? m_CurrentMeeting->self.id : -1;
}

// ---- the event channel ---------------------------------------------------------------------------

void MeetingInterface::unRegisterMeeting()
{
    // Stopped before the channel is closed. Otherwise the next tick would find no token and no
    // connected socket, sign in again and undo the unregistering.
    m_HeartbeatTimer.stop();
    emit UnRegisterMeetingSignal();
}

void MeetingInterface::UnRegisterMeetingSlot()
{
    trace(QStringLiteral("UnRegisterMeetingSlot"));
    // The rest follows from the disconnected signal: OnWebSocketClose drops the token and the
    // binding and reports the disconnection.
    if (m_WebSocket)
        m_WebSocket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("UnRegisterMeeting"));
}

void MeetingInterface::openChannel()
{
    // A socket that is not connected has no one to send a close frame to: its attempt is dropped.
    if (m_WebSocket->state() == QAbstractSocket::ConnectedState)
        m_WebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    else
        m_WebSocket->abort();
    // Read at every opening, so a CA file set after start-up counts.
    m_WebSocket->setSslConfiguration(TlsConfig::configuration());
    // Returns at once. Success shows later in OnWebSocketConnected, so right after this call the
    // socket is not yet in the connected state and nothing can be sent on it.
    m_WebSocket->open(QUrl(channelUrl()));
}

void MeetingInterface::sendFrame(const QString &type)
{
    // The token is read for each frame, so after a renewal the next BIND or PING already carries
    // the new one.
    const QJsonObject frame {
        {QStringLiteral("token"), token()},
        {QStringLiteral("type"), type},
        {QStringLiteral("message"), QString()},
    };
    m_WebSocket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Indented)));
}

void MeetingInterface::BindWebSocket()
{
    sendFrame(QStringLiteral("BIND"));
}

void MeetingInterface::PingWebSocket()
{
    // An ordinary text frame of the application, answered by a text frame of type "PONG" in
    // OnWebSocketMessage. The ping and pong of the WebSocket protocol itself are separate; their
    // signal arrives in OnWebSocketPong and does not count as a sign of life here.
    sendFrame(QStringLiteral("PING"));
}

void MeetingInterface::OnWebSocketConnected()
{
    trace(QStringLiteral("OnWebSocketConnected"));
    // Remembered so that OnWebSocketClose can tell the loss of a real connection from an attempt
    // that did not get through.
    m_channelConnected = true;
    BindWebSocket();
    // The waiting time for answers begins with the connection. Without this line the first
    // heartbeat would compare with the time of an earlier connection and could close the new
    // socket at once as overdue.
    m_LastPongTime = now();
    reportStatus(ServerStatus::STATE_READY, QStringLiteral("Websocket connected"));
}

void MeetingInterface::OnWebSocketClose()
{
    trace(QStringLiteral("OnWebSocketClose"));
    // An attempt that never connected (closed to be opened again, or refused) is no
    // disconnection: the token it was opened with stays for the next attempt.
    if (!m_channelConnected)
        return;
    // The token goes together with the connection, so the next heartbeat signs in again before it
    // opens a new channel, and m_isBind is reset so that the new socket gets its BIND.
    m_channelConnected = false;
    m_isBind = false;
    setToken(QString());
    reportStatus(ServerStatus::STATE_DISCONNECT, QStringLiteral("Websocket disconnected"));
}

void MeetingInterface::OnWebSocketPong(qulonglong elapsedTime, QByteArray payload)
{
    Q_UNUSED(elapsedTime)
    Q_UNUSED(payload)
}

void MeetingInterface::OnWebSocketBytesWritten(qlonglong bytes)
{
    Q_UNUSED(bytes)
}

void MeetingInterface::OnWebSocketError(QAbstractSocket::SocketError error)
{
    trace(QStringLiteral("OnWebSocketError"), QStringLiteral(" error=") + QString::number(int(error)));
    m_isBind = false;
    setToken(QString());
    reportStatus(ServerStatus::STATE_ERROR, QStringLiteral("Websocket Error"));
}

void MeetingInterface::OnWebSocketMessage(QString msg)
{
    const QString operation = QStringLiteral("OnWebSocketMessage");
    trace(operation, QStringLiteral(" msg=") + msg);
    const QJsonDocument document = OutsideJson::parse(msg.toUtf8());
    if (document.isNull()) {
        trace(operation, QStringLiteral(" json format error"));
        return;
    }
    if (!document.isObject())
        return;
    const QJsonObject frame = document.object();
    if (!frame.contains(QLatin1String("type")))
        return;

    const QString type = frame.value(QLatin1String("type")).toString();
    if (type == QLatin1String("BIND_RES")) {
        if (!frame.contains(QLatin1String("result")))
            return;
        if (frame.value(QLatin1String("result")).toString() == QLatin1String("success")) {
            trace(operation, QStringLiteral(" bind websocket success"));
            // From now on the heartbeat only sends PING. The room list is read once at this point
            // to start from the server's present state, and later changes arrive as notices. This
            // code runs on the worker, so the read is done before the handler returns.
            m_isBind = true;
            m_LastPongTime = now();
            getMeetingList();
        } else {
            // The socket stays open and unbound; the next tick binds with the new token.
            RequestToken();
        }
    } else if (type == QLatin1String("PONG")) {
        trace(operation, QStringLiteral(" PONG"));
        m_LastPongTime = now();
    } else if (type == QLatin1String("CONFERENCE_STATE") || type == QLatin1String("CONFERENCE_OUT")) {
        // Frames of these kinds can come in quick succession. The delayed form joins them into one
        // request, where getMeetingList() would block the worker once for each.
        delayRefreshMeetingList();
    } else if (type == QLatin1String("NOTICE")) {
        handleNotice(frame, msg);
    }
}

// Applies one notice to the cached rooms and then hands it on to the listeners. It runs on the
// worker, so getMemberList() here performs its request before it returns, while the delayed
// refreshes only start a timer. Fields that are missing from the frame read as 0 or empty text.
void MeetingInterface::handleNotice(const QJsonObject &frame, const QString &text)
{
    const auto number = [&frame](const char *key) { return frame.value(QLatin1String(key)).toInt(); };
    const int code = number("code");
    MeetingLog::plain(QStringLiteral("NOTICE code: ") + QString::number(code));

    switch (code) {
    case MeetingEvent::MT_CREATE:
    case MeetingEvent::MT_MODIFY:
    case MeetingEvent::MT_DELETE:
    case MeetingEvent::MT_MEMBER_STATUS:
    case MeetingEvent::MT_CONF_ENDED:
        delayRefreshMeetingList();
        break;
    case MeetingEvent::MT_DEL_MEMBER:
        getMemberList();
        break;
    case MeetingEvent::MT_MEMBER_MUTE: {
        // "mute" has to be 1 and "muted_by" something other than "0". So a notice with mute 1 and
        // muted_by "0" raises no mutedSignal, and neither does an unmute; both still lead to a
        // fresh member list. The signal also needs the notice to name the current conference and
        // the user's own member in it.
        const bool byOther
            = number("mute") == 1 && frame.value(QLatin1String("muted_by")).toString() != QLatin1String("0");
        bool muted = false;
        {
            QMutexLocker lock(&m_Mutex);
            muted = byOther && m_CurrentMeeting && number("conf_id") == m_CurrentMeeting->id
                && number("member_id") == m_CurrentMeeting->self.id;
        }
        // The member list is read after the lock is released: main-thread lookups never wait
        // for a request.
        if (muted)
            emit mutedSignal();
        getMemberList();
        break;
    }
    case MeetingEvent::MT_MEMBER_SPEEKING: {
        const bool speaking = number("speeking") > 0;
        const int conferenceId = number("conference_id");
        const int memberId = number("member_id");
        QMutexLocker lock(&m_Mutex);
        if (m_CurrentMeeting && conferenceId == m_CurrentMeeting->id) {
            // memberVector() is copied, changed and put back with setMembers. That, and the
            // signal, happen only if the mark really differs, so repeated notices with the same
            // state cost the page no redraw. The loop ends at the matching member, as the rest
            // need no look.
            QVector<MeetingMember> members = m_CurrentMeeting->memberVector();
            for (MeetingMember &member : members) {
                if (member.id != memberId)
                    continue;
                if (member.isSpeaking != speaking) {
                    member.isSpeaking = speaking;
                    m_CurrentMeeting->setMembers(members);
                    emit modelChangedSignal(MODEL_CURRENT_MEETING);
                }
                break;
            }
        }
        break;
    }
    case MeetingEvent::MT_CONF_OWNER_CHANGED: {
        const int conferenceId = number("conf_id");
        // The test for a positive id comes first, because a notice without "conf_id" reads as 0,
        // which a current meeting that has not been filled yet might also hold.
        if (conferenceId > 0 && conferenceId == currentRoomId())
            delayRefreshMembersList();
        break;
    }
    case MeetingEvent::MT_CONF_MEMBER_TXT:
        emit confMemberSpeakText(number("conf_id"), frame.value(QLatin1String("member_name")).toString(),
                                 frame.value(QLatin1String("member_number")).toString(), number("member_id"),
                                 frame.value(QLatin1String("text")).toString());
        break;
    case MeetingEvent::MT_CONF_MEMBER_ENTER:
    case MeetingEvent::MT_CONF_MEMBER_LEAVE: {
        const int conferenceId = number("conf_id");
        const bool hasCount = frame.contains(QLatin1String("connect_count"));
        MeetingRoom patch;
        bool patchCache = hasCount;
        {
            QMutexLocker lock(&m_Mutex);
            const bool current = m_CurrentMeeting && conferenceId == m_CurrentMeeting->id;
            // Two cases lead to a patch of the list entry. With a count in the notice, that count
            // is used for the conference it names, and for the current meeting too if it is the
            // same one. Without a count, only the current conference is patched, with the count
            // already known for it. A notice about another conference that brings no count leaves
            // the list alone.
            if (hasCount) {
                patch.connect_count = number("connect_count");
                if (current) {
                    m_CurrentMeeting->setConnectCount(patch.connect_count);
                    emit roomChangeSignal(ROOM_CONNECT_COUNT, conferenceId);
                }
            } else if (current) {
                patch.connect_count = m_CurrentMeeting->connect_count;
                patchCache = true;
            }
        }
        // The cached room takes the count this notice gives for it, never the count of another
        // conference.
        if (patchCache)
            updateRoomList(ROOM_CONNECT_COUNT, conferenceId, &patch);
        getMemberList();
        break;
    }
    // Codes without a case, such as MT_ADD_MEMBER or MT_CONF_START, change nothing in the caches
    // and are only passed on below, numbers outside the enumeration included.
    default:
        break;
    }
    // Comes last, so a listener that reads the current meeting on hearing a mute or speaking
    // notice finds it already brought up to date. For the notices that only schedule a refresh,
    // the new list follows later with its own signal.
    emit noticeSignal(MeetingEvent::MsgType(code), text);
}

// Each tick repairs what is missing, in the order in which the parts depend on each other: first
// the token, then the socket and its binding, then the test whether the server still answers. It
// may block for a sign-in, which is one more reason for running on the worker.
void MeetingInterface::OnHeartbeat()
{
    const QString operation = QStringLiteral("OnHeartbeat");
    trace(operation, QStringLiteral("token=") + token());
    if (token().isEmpty())
        RequestToken();
    // Read again instead of using the result of RequestToken, which is true for a refused account
    // as well. Without a token neither BIND nor PING makes sense, so the tick ends here.
    if (token().isEmpty())
        return;

    if (m_WebSocket->state() == QAbstractSocket::ConnectedState && !m_isBind) {
        trace(operation, QStringLiteral(" not bind websocket"));
        BindWebSocket();
    } else if (m_WebSocket->state() != QAbstractSocket::ConnectedState) {
        trace(operation, QStringLiteral(" not connect websocket=") + QString::number(int(m_WebSocket->state())));
        openChannel();
    }

    // The state is asked for once more, because openChannel may just have started an attempt; such
    // a socket is not connected yet and gets its first PING on a later tick.
    if (m_WebSocket->state() == QAbstractSocket::ConnectedState) {
        // Unsigned: a clock that stepped back counts as overdue too.
        if (quint32(now() - m_LastPongTime) >= 41) {
            trace(operation, QStringLiteral(" 网络异常，断开连接"));
            // Closing a connected socket leads to OnWebSocketClose, which drops the token. The
            // next tick then signs in and opens a new channel, so recovery needs no step of its
            // own here.
            m_WebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        } else {
            PingWebSocket();
        }
    }
}

// Joins a burst of notices into one request: the first call starts the timer, and calls that come
// before it fires find the flag set and return. Ten notices within the delay therefore cost one
// list request. The flag is taken by reference, so it has to be a member that lives as long as
// this object.
void MeetingInterface::scheduleRefresh(std::atomic<bool> &pending, void (MeetingInterface::*request)())
{
    // Only this thread sets the flag; the timer clears it on this thread before it asks.
    if (pending.load())
        return;
    pending.store(true);
    // With this object as the context the function runs on its thread and is dropped if the object
    // is gone. The flag is cleared before the request goes out, so a change reported while the
    // reply is being handled schedules another refresh and is not lost.
    QTimer::singleShot(m_RefreshDelayMs.load(), this, [this, &pending, request] {
        pending.store(false);
        (this->*request)();
    });
}

void MeetingInterface::delayRefreshMeetingList()
{
    scheduleRefresh(m_MeetingListRefreshPending, &MeetingInterface::getMeetingList);
}

void MeetingInterface::delayRefreshMembersList()
{
    scheduleRefresh(m_MembersListRefreshPending, &MeetingInterface::getMemberList);
}

// ---- joining and the current conference ---------------------------------------------------------

MeetingRoom::MEETING_JOIN_TYPE MeetingInterface::joinMeeting(QString room_join_num, QString pin, QString name,
                                                             QString number, bool default_mute)
{
    // This method runs on the caller's thread and blocks it, and the outcome is the return value.
    // The text of an HTTP error stays in m_joinFailure for a later look; it is cleared here so
    // that the reason of an earlier attempt does not show up after this one.
    m_joinFailure.clear();
    MeetingRequestForm form;
    form.add(QStringLiteral("join_number"), room_join_num)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("number"), number)
        .add(QStringLiteral("default_muted"), default_mute ? QStringLiteral("true") : QStringLiteral("false"))
        .add(QStringLiteral("pin"), pin);
    const QString reply = post(QStringLiteral("req_join_conference"), form.body(), &m_joinFailure);
    if (reply.isEmpty())
        return MeetingRoom::NETWORK_ERROR;
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        trace(QStringLiteral("joinMeeting"), QStringLiteral(" unknow json format"));
        return MeetingRoom::NETWORK_ERROR;
    }
    if (!isFailed(object))
        return MeetingRoom::JOIN_SUCCESSED;
    // The three listed codes speak about the conference or its password and have nothing to do
    // with the sign-in. Other codes may mean a stale token, so they go to CheckError on the
    // worker; the user gets NETWORK_ERROR and has to join again, as nothing is repeated here.
    switch (object.value(QLatin1String("code")).toInt()) {
    case 4001:
        return MeetingRoom::ENTER_PASSWORD;
    case 4002:
        return MeetingRoom::PASSWORD_ERROR;
    case 3001:
        return MeetingRoom::MEETINT_NOT_FOUND;
    default:
        checkErrorOnWorker(object);
        return MeetingRoom::NETWORK_ERROR;
    }
}

void MeetingInterface::setCurrMeetingRooomId(int room_id, bool callSelf, bool mute)
{
    emit setCurrMeetingRooomIdSignal(room_id, callSelf, mute);
}

void MeetingInterface::setCurrMeetingRooomIdSlot(int room_id, bool callSelf, bool mute)
{
    const QString operation = QStringLiteral("setCurrMeetingRooomIdSlot");
    if (room_id < 0) {
        trace(operation, QStringLiteral(" error room_id = -1"));
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("un_oth"), QStringLiteral("true"));
    const QString reply = post(QStringLiteral("req_sub_conf_events"), form.body());
    MeetingLog::plain(QStringLiteral("response:") + reply);
    // Every failure is told, so the page that waits for the switch can give up.
    if (reply.isEmpty()) {
        emit currentMeetingSwitched(false, -1);
        return;
    }
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        trace(operation, QStringLiteral(" unknow json format"));
        emit currentMeetingSwitched(false, -1);
        return;
    }
    if (isFailed(object)) {
        CheckError(object);
        emit currentMeetingSwitched(false, -1);
        return;
    }

    QJsonObject conference = object.value(QLatin1String("conference")).toObject();
    const MeetingRoom room = Json2MeetingRoom(conference);
    int selfId = -1;
    int selfStatus = MeetingMember::INIT;
    {
        // The id and the room change together and only after a good reply, so a failed switch
        // leaves the earlier conference in place. What is needed of the own member is copied out,
        // because the call and the signals below run without the lock.
        QMutexLocker lock(&m_Mutex);
        m_CurrRoomId = room_id;
        *m_CurrentMeeting = room;
        selfId = m_CurrentMeeting->self.id;
        selfStatus = m_CurrentMeeting->self.status;
    }
    if (callSelf) {
        MeetingLog::plain(QStringLiteral("m_CurrentMeeting->self.Status:") + QString::number(selfStatus));
        // Statuses 1 to 5: the user is in the call or entering it already.
        if (selfStatus < MeetingMember::STATE_CALLING || selfStatus > MeetingMember::STATE_CONFIRMED) {
            MeetingLog::plain(QStringLiteral("ready to call self id:") + QString::number(selfId));
            // Since this slot runs on the worker, callMember sends its request before it returns,
            // and the page hears of the switch only after that. The mute wish travels as a form
            // fragment, "&mute=1" or "&mute=0", which CallMemberSlot appends to its form.
            callMember(room.id, selfId, QStringLiteral("&mute=") + (mute ? QStringLiteral("1") : QStringLiteral("0")));
        }
    }
    emit modelChangedSignal(MODEL_CURRENT_MEETING);
    emit currentMeetingSwitched(true, m_CurrRoomId);
}

void MeetingInterface::getConference(int room_id)
{
    QMutexLocker lock(&m_Mutex);
    // An id that is not cached is answered too, with the values of a freshly made room, so the
    // listener has to compare the id it gets with the one it asked for.
    MeetingRoom room;
    if (const MeetingRoom *cached = roomById(std::as_const(m_RoomList), room_id))
        room = *cached;
    emit getConferenceInfo(room.id, room.name, room.zone, room.type, room.number, room.pin, room.desc,
                           room.getOnlineCount(), room.getMemberCount());
}

void MeetingInterface::getConferencRemote(int room_id)
{
    MeetingLog::write(QStringLiteral("getConferencRemote"),
                      QStringLiteral("getConferencRemote room_id=") + QString::number(room_id));
    emit getConferenceInfoRemoteSignal(room_id);
}

void MeetingInterface::getConferenceInfoRemoteSlot(int room_id)
{
    getConferenceInfoRemote(room_id, 0);
}

// reTrytimes counts the repeats: a call with 0 may, after a renewed sign-in, call itself once with
// 1, and a refusal of that second request is reported. So the recursion is one level deep at most.
// A lookup that is sent ends in conferenceInfoRemoteReady or conferenceInfoRemoteFailed; one that
// is held before the first token is started again by RequestToken.
void MeetingInterface::getConferenceInfoRemote(int room_id, int reTrytimes)
{
    const QString operation = QStringLiteral("getConferenceInfoRemote");
    trace(operation,
          QStringLiteral("...") + QString::number(room_id) + QStringLiteral(" m_Token=") + token()
              + QStringLiteral(" reTrytimes=") + QString::number(reTrytimes));
    {
        // Asked before the first sign-in: held until its token comes. The worker goes on serving
        // meanwhile; waiting here in a local event loop left the sign-in queued behind the look-up
        // that waited for it, and the look-up never went.
        QMutexLocker lock(&m_Mutex);
        if (!m_TokenInitFinished) {
            m_RoomLookupsBeforeToken.append(room_id);
            return;
        }
    }

    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token()).add(QStringLiteral("conf_id"), room_id);
    QString failure;
    const QString reply = post(QStringLiteral("req_get_conf_by_id"), form.body(), &failure);
    // Whoever waits for the room (the push-to-talk channel) hears at once why it will not come.
    QJsonObject object;
    // An error status counts as a failure even if a body came with it, so an error page is not
    // parsed as a room and the listener gets the status text.
    if (!failure.isEmpty() || reply.isEmpty()) {
        trace(operation, QStringLiteral("...ERROR response isempty ") + failure);
        emit conferenceInfoRemoteFailed(room_id, refusalOf(reply, object, failure));
        return;
    }
    if (!parseJsonObject(reply, &object)) {
        trace(operation, QStringLiteral(" unknow json format"));
        emit conferenceInfoRemoteFailed(room_id, refusalOf(reply, object, failure));
        return;
    }
    if (isFailed(object)) {
        trace(operation,
              QStringLiteral("...ERROR result is failed reason=:") + object.value(QLatin1String("reason")).toString());
        // A stale token is renewed and the look-up asked once more; that answer is the one heard.
        if (CheckError(object) && reTrytimes <= 0)
            getConferenceInfoRemote(room_id, reTrytimes + 1);
        else
            emit conferenceInfoRemoteFailed(room_id, refusalOf(reply, object, failure));
        return;
    }
    // In this reply "conferences" is a single object, unlike the array of the same name that
    // Json2MeetingRoomList reads.
    QJsonObject conference = object.value(QLatin1String("conferences")).toObject();
    const MeetingRoom room = Json2MeetingRoom(conference);
    emit conferenceInfoRemoteReady(room);
    trace(operation, QStringLiteral("...SUCCESS"));
}

// Asks on the caller's thread and blocks it. Each failure, an empty join number included, gives a
// freshly made MeetingRoom, so the caller can tell only from the fields whether a room was found.
// A refusal sends the possible token renewal to the worker without waiting for it.
MeetingRoom MeetingInterface::queryRoomDetail(QString joinNumber)
{
    const QString operation = QStringLiteral("queryRoomDetail");
    trace(operation);
    MeetingRoom room;
    if (joinNumber.isEmpty())
        return room;
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token()).add(QStringLiteral("join_number"), joinNumber);
    const QString reply = post(QStringLiteral("req_conf_by_data"), form.body());
    if (reply.isEmpty())
        return room;
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        trace(operation, QStringLiteral(" unknow json format"));
        return room;
    }
    if (isFailed(object)) {
        checkErrorOnWorker(object);
        return room;
    }
    QJsonObject conference = object.value(QLatin1String("conference")).toObject();
    return Json2MeetingRoom(conference);
}

// ---- members -------------------------------------------------------------------------------------

namespace {
bool inCall(const MeetingMember &member)
{
    // A range test that relies on the order of the enumeration: the states from calling to
    // confirmed have to stay next to each other, and a new state put between them would count as
    // being in the call.
    return member.status >= MeetingMember::STATE_CALLING && member.status <= MeetingMember::STATE_CONFIRMED;
}
} // namespace

void MeetingInterface::getMemberList()
{
    emit getMemberListSignal();
}

// The page is stored before the signal goes out, because getMemberListSlot reads it only when it
// runs. It stays in force, so refreshes caused by notices read the same page again.
void MeetingInterface::setRequestPage(int pageNum)
{
    m_RequestPage = pageNum;
    emit getMemberListSignal();
}

void MeetingInterface::addMember(int room_id, QString name, QString number, bool now_call)
{
    emit AddMemberSignal(room_id, name, number, now_call);
}

void MeetingInterface::deleteMember(int room_id, int member_id, ThreadCallBack *f)
{
    emit DeleteMemberSignal(room_id, member_id, f);
}

void MeetingInterface::callMember(int room_id, int member_id, QString extra_data)
{
    emit CallMemberSignal(room_id, member_id, extra_data);
}

void MeetingInterface::callAllMember(int room_id)
{
    emit CallAllMemberSignal(room_id);
}

void MeetingInterface::hangupMember(int room_id, int member_id)
{
    emit HangupMemberSignal(room_id, member_id);
}

void MeetingInterface::hangupAllMember(int room_id)
{
    emit HangupAllMemberSignal(room_id);
}

void MeetingInterface::muteMember(int room_id, int member_id, bool is_mute)
{
    // One slot serves both kinds of muting. A single member goes as a list of one id with the last
    // argument false; muteAllMember sends an empty list with true, and the slot then gathers the
    // ids itself.
    emit MuteMemberSignal(room_id, QStringList {QString::number(member_id)}, is_mute, false);
}

void MeetingInterface::muteAllMember(int room_id, bool is_mute)
{
    emit MuteMemberSignal(room_id, QStringList(), is_mute, true);
}

void MeetingInterface::getMemberListSlot()
{
    const QString operation = QStringLiteral("getMemberListSlot");
    // Read once, so that the id that was checked is also the one in the form, even if another
    // conference is chosen meanwhile.
    const int roomId = m_CurrRoomId;
    if (roomId < 0) {
        trace(operation, QStringLiteral(" error room_id = -1"));
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), roomId)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("page"), m_RequestPage.load());
    const QString reply = post(QStringLiteral("get_member_list"), form.body());
    // The answer is logged once its members are handed on: a large room's answer takes longer to
    // log (every member's fields looked over for secrets) than to read, and the page waited for it.
    const QString logged = QStringLiteral("getMemberListSlot response:") + reply;
    // acceptReply is false for an empty reply as well, so the members shown so far stay when the
    // server does not answer.
    QJsonObject object;
    if (!acceptReply(operation, reply, &object)) {
        MeetingLog::plain(logged);
        return;
    }

    {
        QMutexLocker lock(&m_Mutex);
        // Json2MeetingMemberList appends the requests it finds. Without this reset those of the
        // earlier reply would remain and each refresh would add the open ones again.
        m_CurrentMeeting->setRequests({});
        const QVector<MeetingMember> members = Json2MeetingMemberList(object, m_CurrentMeeting);
        const QJsonObject pageInfo = object.value(QLatin1String("members_page_info")).toObject();
        // A reply without page information keeps the known totals.
        if (!pageInfo.isEmpty()) {
            m_CurrentMeeting->total = pageInfo.value(QLatin1String("total")).toInt();
            m_CurrentMeeting->pages = pageInfo.value(QLatin1String("pages")).toInt();
        }
        MeetingLog::plain(QStringLiteral("m_CurrentMeeting->total") + QString::number(m_CurrentMeeting->total));
        MeetingLog::plain(QStringLiteral("m_CurrentMeeting->pages") + QString::number(m_CurrentMeeting->pages));
        m_CurrentMeeting->setMembers(members);
        emit modelChangedSignal(MODEL_CURRENT_MEETING);
    }
    MeetingLog::plain(logged);
}

void MeetingInterface::AddMemberSlot(int room_id, QString name, QString number, bool now_call)
{
    const QString operation = QStringLiteral("AddMemberSlot");
    trace(operation,
          QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" name=") + name
              + QStringLiteral(" number=") + number);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("number"), number)
        .add(QStringLiteral("defaule_muted"), QStringLiteral("false"))
        .add(QStringLiteral("extra_data"), QString())
        .add(QStringLiteral("role"), int(MeetingMember::Member))
        .add(QStringLiteral("call_now"), now_call ? QStringLiteral("true") : QStringLiteral("false"));
    QJsonObject object;
    if (!acceptReply(operation, post(QStringLiteral("addmember"), form.body()), &object))
        return;

    MeetingRoom patch;
    {
        // The lock is for m_CurrentMeeting, into which the parser writes the own member and the
        // requests. The block ends before updateRoomList, which takes the same mutex itself; patch
        // carries the new list from one to the other.
        QMutexLocker lock(&m_Mutex);
        patch.setMembers(Json2MeetingMemberList(object, m_CurrentMeeting));
    }
    updateRoomList(ROOM_MEMBERS, room_id, &patch);
    if (room_id == m_DetailRoomId)
        emit modelChangedSignal(MODEL_MEETING_DETAIL);
}

void MeetingInterface::DeleteMemberSlot(int room_id, int member_id, ThreadCallBack *f)
{
    const QString operation = QStringLiteral("DeleteMemberSlot");
    // -1 stands for the user's own member of that room.
    if (member_id == -1)
        member_id = getMemberIdByRoomId(room_id);
    trace(operation,
          QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" member_id=")
              + QString::number(member_id));
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("id"), member_id);
    QString failure;
    const QString reply = post(QStringLiteral("delete_member"), form.body(), &failure);
    QJsonObject object;
    // The status is looked at first: with an HTTP error acceptReply is not called, so no token is
    // renewed for it. object stays empty then, which does no harm, as refusalOf returns the status
    // text before it looks at the object.
    const bool taken = failure.isEmpty() && acceptReply(operation, reply, &object);
    // f may be null when nobody waits for the outcome. Its signal goes out before
    // getMeetingList(), which posts on this same thread and would otherwise hold the answer back
    // for the length of another request.
    if (f) {
        if (taken)
            emit f->funSignal(QStringLiteral("00000"), QStringLiteral("ok"), QString());
        else
            emit f->funSignal(QStringLiteral("10001"), refusalOf(reply, object, failure), QString());
    }
    if (taken)
        getMeetingList();
    else
        trace(operation, QStringLiteral(" failed: ") + refusalOf(reply, object, failure));
}

void MeetingInterface::CallMemberSlot(int room_id, int member_id, QString extra_data)
{
    const QString operation = QStringLiteral("CallMemberSlot");
    trace(operation,
          QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" member_id=")
              + QString::number(member_id) + extra_data);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("id"), member_id)
        .addFragment(extra_data);
    QJsonObject object;
    // The result is not used. The call is made for what acceptReply does on a refusal, namely the
    // log line and the renewal of a stale token.
    acceptReply(operation, post(QStringLiteral("call_member"), form.body()), &object);
}

void MeetingInterface::CallAllMemberSlot(int room_id)
{
    const QString operation = QStringLiteral("CallAllMemberSlot");
    // The ids come from the cached list and travel in "member" as "12,15", while CallMemberSlot
    // sends a single one in "id" to the same endpoint. A room that is not cached gives an empty
    // list.
    const QString ids = getMembersIdByRoomId(room_id).join(QLatin1Char(','));
    trace(operation, QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" id_list=") + ids);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("member"), ids);
    QJsonObject object;
    acceptReply(operation, post(QStringLiteral("call_member"), form.body()), &object);
}

void MeetingInterface::HangupMemberSlot(int room_id, int member_id)
{
    const QString operation = QStringLiteral("HangupMemberSlot");
    trace(operation,
          QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" member_id=")
              + QString::number(member_id));
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("id"), member_id)
        .add(QStringLiteral("command"), QStringLiteral("hup"));
    QJsonObject object;
    acceptReply(operation, post(QStringLiteral("command_member"), form.body()), &object);
}

void MeetingInterface::HangupAllMemberSlot(int room_id)
{
    const QString operation = QStringLiteral("HangupAllMemberSlot");
    // The members of the current conference, copied under the lock; the request runs without it.
    QVector<MeetingMember> members;
    {
        QMutexLocker lock(&m_Mutex);
        members = m_CurrentMeeting->memberVector();
    }
    // Only members in the call are collected: of three with the statuses 0, 3 and 5 the last two
    // get into the list.
    QStringList ids;
    for (const MeetingMember &member : std::as_const(members)) {
        MeetingLog::plain(QStringLiteral("---HangupAllMemberSlot count") + QString::number(members.size())
                          + QStringLiteral(":") + QString::number(member.id) + QStringLiteral("::")
                          + (inCall(member) ? QStringLiteral("true") : QStringLiteral("false")));
        if (inCall(member))
            ids << QString::number(member.id);
    }
    const QString idList = ids.join(QLatin1Char(','));
    trace(operation, QStringLiteral(" room_id=") + QString::number(room_id) + QStringLiteral(" id_list=") + idList);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("member"), idList);
    QJsonObject object;
    acceptReply(operation, post(QStringLiteral("hangup_member"), form.body()), &object);
}

void MeetingInterface::MuteMemberSlot(int room_id, QStringList members_id, bool is_mute, bool all)
{
    const QString operation = QStringLiteral("MuteMemberSlot");
    // For "all" the ids are those of the cached members without the owner, so muting the whole
    // room leaves the owner's voice on.
    QStringList ids = all ? getMembersIdByRoomId(room_id) : members_id;
    if (!all) {
        // Empty entries at the front add no comma.
        while (!ids.isEmpty() && ids.first().isEmpty())
            ids.removeFirst();
    }
    const QString idList = ids.join(QLatin1Char(','));
    MeetingLog::plain(QStringLiteral("MuteMemberSlot ids:") + idList);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("id"), idList)
        .add(QStringLiteral("mute"), is_mute ? QStringLiteral("1") : QStringLiteral("0"));
    QJsonObject object;
    if (!acceptReply(operation, post(QStringLiteral("mute_member"), form.body()), &object))
        return;
    // The reply already brings the members as they are after the change, so it replaces the list
    // and no further request is needed. The old requests go first, for the parser appends the new
    // ones.
    QMutexLocker lock(&m_Mutex);
    m_CurrentMeeting->setRequests({});
    m_CurrentMeeting->setMembers(Json2MeetingMemberList(object, m_CurrentMeeting));
    emit modelChangedSignal(MODEL_CURRENT_MEETING);
}

void MeetingInterface::searchMemberOflist(QString keyword)
{
    const QString operation = QStringLiteral("searchMemberOflist");
    const int roomId = m_CurrRoomId;
    if (roomId < 0) {
        trace(operation, QStringLiteral(" error room_id = -1"));
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), roomId)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("keyword"), keyword);
    const QString reply = post(QStringLiteral("search_member_list"), form.body());
    MeetingLog::plain(QStringLiteral("searchMemberOflist response:") + reply);
}

// Gives a copy, so callers can loop over it without the lock. An empty list can mean an unknown
// room or a room without members; found tells them apart. Both pointers are optional, and *owner
// is written only if the room exists.
QVector<MeetingMember> MeetingInterface::cachedMembers(int room_id, bool *found, QString *owner)
{
    QMutexLocker lock(&m_Mutex);
    const MeetingRoom *room = roomById(std::as_const(m_RoomList), room_id);
    if (found)
        *found = room != nullptr;
    if (!room)
        return {};
    if (owner)
        *owner = room->owner;
    return room->memberVector();
}

bool MeetingInterface::memberIsCreator(int room_id, QString member_number)
{
    bool found = false;
    QString owner;
    cachedMembers(room_id, &found, &owner);
    // found is tested as well, because the owner of an unknown room stays empty and would equal an
    // empty member number.
    return found && owner == member_number;
}

bool MeetingInterface::memberIsJoinRoom(int room_id, QString member_number)
{
    QVector<MeetingMember> members = cachedMembers(room_id);
    return ExistMemeber(members, member_number);
}

// -1 covers both a room that is not cached and a number that is not in it. If a number occurs
// twice, the first member in list order wins.
int MeetingInterface::getMemberIdByNumber(QString number, int room_id)
{
    for (const MeetingMember &member : cachedMembers(room_id)) {
        if (member.number == number)
            return member.id;
    }
    return -1;
}

int MeetingInterface::getMemberIdByRoomId(int room_id)
{
    // The user's own member is the one whose number equals the registered user id, the same rule
    // by which Json2MeetingMemberList finds room->self. The two lookups take m_Mutex one after the
    // other, not nested.
    return getMemberIdByNumber(registeredUid(), room_id);
}

// Leaves the owner out, and calling or muting the whole room builds on that. Changing it here
// changes both of these actions.
QStringList MeetingInterface::getMembersIdByRoomId(int room_id)
{
    QStringList ids;
    for (const MeetingMember &member : cachedMembers(room_id)) {
        if (member.Role != MeetingMember::Owner)
            ids << QString::number(member.id);
    }
    return ids;
}

// Counts members by their call status and not by their isOnline mark, so a member who is reachable
// but not in the call is left out. An unknown room gives 0.
int MeetingInterface::getOnlineCount(int room_id)
{
    const QVector<MeetingMember> members = cachedMembers(room_id);
    return int(std::count_if(members.cbegin(), members.cend(), inCall));
}

bool MeetingInterface::ExistMemeber(QVector<MeetingMember> &memberList, QString number)
{
    return std::any_of(memberList.cbegin(), memberList.cend(),
                       [&number](const MeetingMember &member) { return member.number == number; });
}

// Parsed with a null room, so neither the own member nor the speaking requests are read; only the
// member list of the cached entry changes. m_CurrentMeeting stays as it is and no signal is
// emitted. False means that the room is not in the list.
bool MeetingInterface::refreshMembers(int roomId, QJsonObject membersObj)
{
    const QVector<MeetingMember> members = Json2MeetingMemberList(membersObj, nullptr);
    QMutexLocker lock(&m_Mutex);
    MeetingRoom *cached = roomById(m_RoomList, roomId);
    if (!cached)
        return false;
    cached->setMembers(members);
    return true;
}

// ---- speaking requests and in-meeting services ---------------------------------------------------

namespace {
const QString kEmptyObject = QStringLiteral("{}");
const QString kEmptyArray = QStringLiteral("[]");
const QString kNoValidConference = QStringLiteral("10002");

// The one place where the slots below test for a missing callback, so they can pass f on without
// looking at it.
void answer(ThreadCallBack *f, const QString &code, const QString &error, const QString &result)
{
    if (f)
        emit f->funSignal(code, error, result);
}

QString sendTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

void MeetingInterface::memberRequestSpeak(int room_id, int member_id, ThreadCallBack *f)
{
    emit memberRequestSpeakSignal(room_id, member_id, f);
}

void MeetingInterface::answerSpeakRequest(int room_id, int member_id, int index,
                                          MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status)
{
    emit answerSpeakRequestSignal(room_id, member_id, index, status);
}

// The page hears whether the request was taken, and if not, why.
void MeetingInterface::memberRequestSpeakSlot(int room_id, int member_id, ThreadCallBack *f)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("id"), member_id);
    QString failure;
    const QString reply = post(QStringLiteral("req_member_request_speek"), form.body(), &failure);
    QJsonObject object;
    // Called even after an HTTP error, so that a refusal for a stale token still leads to a new
    // sign-in. The status text collected in failure then keeps its place as the reason given to
    // the page.
    const bool taken = acceptReply(QStringLiteral("memberRequestSpeakSlot"), reply, &object);
    if (taken && failure.isEmpty()) {
        answer(f, QStringLiteral("00000"), QStringLiteral("ok"), QString());
        return;
    }
    // Reached only when the request was not taken. An empty object can mean only an unreadable
    // reply here, because an empty reply is sorted out by the test before it. The text chosen from
    // the server may itself be empty, hence the last fallback below.
    if (failure.isEmpty())
        failure = reply.isEmpty() ? QStringLiteral("no answer from the meeting server")
            : object.isEmpty()    ? QStringLiteral("the answer cannot be read")
                                  : object.value(QLatin1String("reason")).toString();
    if (failure.isEmpty())
        failure = QStringLiteral("refused by the meeting server");
    trace(QStringLiteral("memberRequestSpeakSlot"), QStringLiteral(" failed: ") + failure);
    answer(f, QStringLiteral("10001"), failure, QString());
}

void MeetingInterface::answerSpeakRequestSlot(int room_id, int member_id, int index,
                                              MemberRequest::MEMBER_REQUEST_SPEAK_TYPE status)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("token"), token())
        .add(QStringLiteral("id"), member_id)
        .add(QStringLiteral("index"), index)
        .add(QStringLiteral("status"), int(status))
        .add(QStringLiteral("reason"), QStringLiteral("null"));
    QJsonObject object;
    // The reply itself is not put into the cache. Reading the members again rebuilds the list of
    // open requests from the server's view, so a request that is settled there leaves the page.
    if (acceptReply(QStringLiteral("answerSpeakRequestSlot"),
                    post(QStringLiteral("req_answer_member_speek"), form.body()), &object))
        getMemberList();
}

void MeetingInterface::getConfRecordSummarySlot(int confId, ThreadCallBack *f)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("conf_id"), confId);
    const QString reply = post(QStringLiteral("get_conf_record_summary"), form.body());
    QJsonObject object;
    // Only the transport and the readability are judged here. A readable reply is handed on whole
    // as text, and looking at its own "result" is left to the receiver.
    if (reply.isEmpty())
        answer(f, QStringLiteral("60000"), tr("网络错误"), kEmptyObject);
    else if (!parseJsonObject(reply, &object))
        answer(f, QStringLiteral("70000"), tr("格式错误"), kEmptyObject);
    else
        answer(f, QStringLiteral("00000"), QStringLiteral("ok"), reply);
}

void MeetingInterface::sendChatSubtitleSlot(int conf_id, QString text, ThreadCallBack *f)
{
    // The first half refuses ids below 1 even if they equal currentRoomId(), which is -1 before
    // there is a current meeting.
    if (conf_id < 1 || conf_id != currentRoomId()) {
        answer(f, kNoValidConference, QStringLiteral("conf_id error"), kEmptyObject);
        return;
    }
    MeetingRequestForm form;
    // The text goes as Base64 of its UTF-8 bytes in the URL alphabet, with "-" and "_" in place of
    // "+" and "/", and the field "base64url" says so. "hi" becomes "aGk=", padding included.
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("text"), QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding)))
        .add(QStringLiteral("conf_id"), conf_id)
        .add(QStringLiteral("base64url"), QStringLiteral("true"))
        .add(QStringLiteral("number"), registeredUid())
        .add(QStringLiteral("member_id"), currentSelfId())
        .add(QStringLiteral("send_date_time"), sendTime());
    QString code, error;
    QJsonObject result;
    postAndParse(QStringLiteral("req_send_chat_subtitle"), form.body(), code, error, result);
    answer(f, code, error, QString());
}

void MeetingInterface::getChatSubtitleSlot(int conf_id, ThreadCallBack *f)
{
    if (conf_id < 1) {
        answer(f, kNoValidConference, QStringLiteral("conf_id error"), kEmptyArray);
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token()).add(QStringLiteral("conf_id"), conf_id);
    QString code, error;
    QJsonObject result;
    postAndParse(QStringLiteral("req_get_chat_subtitle"), form.body(), code, error, result);
    QString lines;
    // The records are passed on as the text of a JSON array. After an error parseResponse leaves
    // the result empty, so the key is missing and the text stays empty; the receiver has to look
    // at the code first.
    if (result.contains(QLatin1String("chat_records")))
        lines = QString::fromUtf8(QJsonDocument(result.value(QLatin1String("chat_records")).toArray()).toJson());
    answer(f, code, error, lines);
}

void MeetingInterface::getHistoryConfMembersSlot(int conf_id, QString uuid, ThreadCallBack *f)
{
    if (conf_id < 1) {
        answer(f, kNoValidConference, QStringLiteral("conf_id error"), kEmptyArray);
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("confId"), conf_id)
        .add(QStringLiteral("confUuid"), uuid);
    const QString reply = post(QStringLiteral("req_get_history_conf_members"), form.body());
    QJsonObject object;
    // No reply and an unreadable one are answered alike, with three empty texts, so that the one
    // who waits gets an answer in these cases too.
    if (reply.isEmpty() || !parseJsonObject(reply, &object)) {
        answer(f, QString(), QString(), QString());
        return;
    }
    // The code stays empty in this answer. Success shows in the third text, which is the whole
    // reply then and empty otherwise, while the second one carries the server's reason.
    const bool success = object.value(QLatin1String("result")).toString() == QLatin1String("success");
    answer(f, QString(), object.value(QLatin1String("reason")).toString(), success ? reply : QString());
}

void MeetingInterface::sendSelfNetworkStatusSlot(int conf_id, int status, ThreadCallBack *f)
{
    // Reports about a conference that the user has already left or changed are turned away here,
    // before a request is made.
    if (conf_id != currentRoomId()) {
        answer(f, kNoValidConference, tr("和正在进行中的会议id不一致"), kEmptyObject);
        return;
    }
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("status"), status)
        .add(QStringLiteral("conf_id"), conf_id)
        .add(QStringLiteral("number"), registeredUid())
        .add(QStringLiteral("member_id"), currentSelfId())
        .add(QStringLiteral("send_date_time"), sendTime());
    QString code, error;
    QJsonObject result;
    parseResponse(code, error, result, post(QStringLiteral("req_send_network_status"), form.body()));
    answer(f, code, error, QString());
}

void MeetingInterface::transConfOwnerSlot(int conf_id, int member_id, ThreadCallBack *f)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), conf_id)
        .add(QStringLiteral("member_id"), member_id);
    const QString reply = post(QStringLiteral("trans_conf_owner"), form.body());
    QJsonObject object;
    if (reply.isEmpty()) {
        // No answer at all gives an empty code, whereas an unreadable or refused one gives 10001,
        // so a receiver can tell the two apart.
        answer(f, QString(), QString(), QString());
        return;
    }
    if (!parseJsonObject(reply, &object)) {
        answer(f, QStringLiteral("10001"), QString(), kEmptyObject);
        return;
    }
    if (object.value(QLatin1String("result")).toString() == QLatin1String("success")) {
        // Passed on only if the server sent it as JSON text; an array or a missing field gives an
        // empty result.
        const QJsonValue members = object.value(QLatin1String("members"));
        // Runs to its end on this thread before the answer below goes out, so a receiver that
        // looks at the current meeting then finds the roles as the server last gave them.
        getMemberList();
        answer(f, QStringLiteral("00000"), QStringLiteral("ok"), members.isString() ? members.toString() : QString());
        return;
    }
    answer(f, QStringLiteral("10001"), object.value(QLatin1String("reason")).toString(), kEmptyObject);
}

// ---- creating, changing and deleting conferences -------------------------------------------------

namespace {
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonObject memberEntry(const QString &name, const QString &number, bool callNow, bool muted)
{
    return QJsonObject {
        {QStringLiteral("name"), name},
        {QStringLiteral("number"), number},
        {QStringLiteral("call_now"), callNow},
        {QStringLiteral("defaule_muted"), muted},
    };
}

// The "members" field: the indented JSON array, as Base64 of its UTF-8 bytes.
QString encodeMembers(const QJsonArray &members)
{
    return QString::fromLatin1(QJsonDocument(members).toJson().toBase64());
}

QString membersOfNumbers(const QStringList &numbers)
{
    // Only numbers are known here, so each number also serves as the name, and the members are
    // neither called at once nor muted.
    QJsonArray members;
    for (const QString &number : numbers)
        members.append(memberEntry(number, number, false, false));
    return encodeMembers(members);
}

// Elements given as objects; a value of the wrong JSON type reads as empty or false.
QString membersOfObjects(const QJsonArray &input, bool withFlags)
{
    QJsonArray members;
    // With withFlags false both marks are sent as false, even if the objects carry them: the
    // second creation form ignores what the third one honours. The input key "phone" becomes
    // "number" in the output.
    for (const QJsonValue &value : input) {
        const QJsonObject object = value.toObject();
        const QString name = object.value(QLatin1String("name")).toString();
        const QString phone = object.value(QLatin1String("phone")).toString();
        if (withFlags)
            MeetingLog::plain(QStringLiteral("name:") + name + QStringLiteral(" phone:") + phone);
        members.append(memberEntry(name, phone, withFlags && object.value(QLatin1String("call_now")).toBool(),
                                   withFlags && object.value(QLatin1String("defaule_muted")).toBool()));
    }
    return encodeMembers(members);
}

QString creationLine(const QString &name, int zone, int type, const QString &callNumber, const QString &pin)
{
    return QStringLiteral(" name=") + name + QStringLiteral(" zone=") + QString::number(zone) + QStringLiteral(" type=")
        + QString::number(type) + QStringLiteral(" call_number=") + callNumber + QStringLiteral(" pin=") + pin;
}

QString joined(const QStringList &ids)
{
    return ids.join(QLatin1Char(','));
}
} // namespace

// The first of three ways to create a conference. This one takes members as plain numbers,
// createConference2 takes objects with name and phone, and createConference3 also reads their call
// and mute marks and accepts extra form text instead of a description. The three slots meet again
// in finishCreation, so the outcome is told in the same way.
void MeetingInterface::createConference(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                        QString call_number, QString pin, QString desc,
                                        MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                        QString extra_data, QStringList members,
                                        MeetingRoom::ConfZoneOrderType orderType)
{
    MeetingLog::plain(QStringLiteral("createConference") + name);
    emit CreateConferenceSignal(name, zone, type, call_number, pin, desc, canva, call_type, extra_data, members,
                                orderType);
}

void MeetingInterface::createConference2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                         QString call_number, QString pin, QString desc,
                                         MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                         QString extra_data, QJsonArray members,
                                         MeetingRoom::ConfZoneOrderType orderType)
{
    emit CreateConferenceSignal2(name, zone, type, call_number, pin, desc, canva, call_type, extra_data, members,
                                 orderType);
}

void MeetingInterface::createConference3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                         QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                                         MeetingRoom::MeetingAVType call_type, MeetingRoom::ConfZoneOrderType orderType,
                                         QJsonArray members, QString post_extra_data)
{
    MeetingLog::plain(QStringLiteral("createConference3"));
    emit CreateConferenceSignal3(name, zone, type, call_number, pin, canva, call_type, orderType, members,
                                 post_extra_data);
}

void MeetingInterface::createBookConference(QString name, QString startTime, QString endTime, int meetingMediaType,
                                            QStringList MemberList, QString password, QString extra_data,
                                            QString call_number)
{
    // Booking has its own signal, but it uses the same endpoint and the same ending as the
    // immediate creations; finishCreation tells it apart by a flag.
    emit createBookConferenceSignal(name, startTime, endTime, meetingMediaType, MemberList, password, extra_data,
                                    call_number);
}

namespace {
// The fields of the first two creation forms, which differ only in how members are given.
MeetingRequestForm creationForm(const QString &token, const QString &name, int zone, int type,
                                const QString &callNumber, const QString &pin, const QString &desc, int canva,
                                int callType, const QString &extraData, int orderType, const QString &members)
{
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("desc"), desc)
        .add(QStringLiteral("level"), 1)
        .add(QStringLiteral("call_number"), callNumber)
        .add(QStringLiteral("pin"), pin)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("zone"), zone)
        .add(QStringLiteral("canva_size_index"), canva)
        .add(QStringLiteral("call_type"), callType)
        .add(QStringLiteral("order_type"), orderType)
        .add(QStringLiteral("extra_data"), extraData)
        .add(QStringLiteral("members"), members);
    return form;
}
} // namespace

void MeetingInterface::CreateConferenceSlot(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                            QString call_number, QString pin, QString desc,
                                            MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                            QString extra_data, QStringList members,
                                            MeetingRoom::ConfZoneOrderType orderType)
{
    const QString operation = QStringLiteral("CreateConferenceSlot");
    trace(operation, creationLine(name, zone, type, call_number, pin) + QStringLiteral(" desc=") + desc);
    // The enumerations are passed as plain integers, the form in which the server takes them and
    // in which Json2MeetingRoom reads them back.
    const MeetingRequestForm form = creationForm(token(), name, zone, type, call_number, pin, desc, canva, call_type,
                                                 extra_data, orderType, membersOfNumbers(members));
    finishCreation(operation, name, form.body(), false);
}

void MeetingInterface::CreateConferenceSlot2(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                             QString call_number, QString pin, QString desc,
                                             MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type,
                                             QString extra_data, QJsonArray members,
                                             MeetingRoom::ConfZoneOrderType orderType)
{
    const QString operation = QStringLiteral("CreateConferenceSlot2");
    trace(operation, creationLine(name, zone, type, call_number, pin) + QStringLiteral(" desc=") + desc);
    const MeetingRequestForm form = creationForm(token(), name, zone, type, call_number, pin, desc, canva, call_type,
                                                 extra_data, orderType, membersOfObjects(members, false));
    finishCreation(operation, name, form.body(), false);
}

void MeetingInterface::CreateConferenceSlot3(QString name, MeetingRoom::MeetingZone zone, MeetingRoom::MeetingType type,
                                             QString call_number, QString pin, MeetingRoom::CanvaLayoutSize canva,
                                             MeetingRoom::MeetingAVType call_type,
                                             MeetingRoom::ConfZoneOrderType orderType, QJsonArray members,
                                             QString post_extra_data)
{
    const QString operation = QStringLiteral("CreateConferenceSlot3");
    MeetingLog::plain(operation);
    const QString memberField = membersOfObjects(members, true);
    trace(operation, creationLine(name, zone, type, call_number, pin));
    // post_extra_data is joined as ready form text, not as the value of one field, so it may hold
    // several fields and has to be encoded by whoever made it.
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("zone"), zone)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("level"), 1)
        .add(QStringLiteral("call_number"), call_number)
        .add(QStringLiteral("pin"), pin)
        .add(QStringLiteral("canva_size_index"), canva)
        .add(QStringLiteral("call_type"), call_type)
        .add(QStringLiteral("order_type"), orderType)
        .addFragment(post_extra_data)
        .add(QStringLiteral("members"), memberField);
    finishCreation(operation, name, form.body(), false);
}

void MeetingInterface::createBookConferenceSlot(QString name, QString startTime, QString endTime, int meetingMediaType,
                                                QStringList MemberList, QString password, QString extra_data,
                                                QString call_number)
{
    const QString operation = QStringLiteral("createBookConferenceSlot");
    // Whatever is not AudioMeeting is booked as a video meeting, unknown numbers included.
    const bool audio = meetingMediaType == MeetingRoom::AudioMeeting;
    trace(operation,
          QStringLiteral(" name=") + name + QStringLiteral(" startTime=") + startTime + QStringLiteral(" endTime=")
              + endTime + QStringLiteral("meetingMediaType=")
              + (audio ? QStringLiteral("AudioMeeting") : QStringLiteral("VideoMeeting")));
    // Settles what the booking call does not ask for: an InOut conference in the Member zone with
    // the CLS_HD720P canvas, held once between the given times. The times are sent as the texts
    // that came in, without a check of their format or order here.
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("desc"), QString())
        .add(QStringLiteral("level"), 1)
        .add(QStringLiteral("call_number"), call_number)
        .add(QStringLiteral("pin"), password)
        .add(QStringLiteral("type"), MeetingRoom::InOut)
        .add(QStringLiteral("zone"), MeetingRoom::Member)
        .add(QStringLiteral("canva_size_index"), MeetingRoom::CLS_HD720P)
        .add(QStringLiteral("call_type"), audio ? MeetingRoom::AudioMeeting : MeetingRoom::VideoMeeting)
        .add(QStringLiteral("repeat_times"), 0)
        .add(QStringLiteral("auto_outbound"), QStringLiteral("true"))
        .add(QStringLiteral("auto_notify"), QStringLiteral("false"))
        .add(QStringLiteral("notify_before"), 30)
        .add(QStringLiteral("extra_data"), extra_data)
        .add(QStringLiteral("order_type"), MeetingRoom::ORDER_ONCE)
        .add(QStringLiteral("start_time"), startTime)
        .add(QStringLiteral("end_time"), endTime)
        .add(QStringLiteral("members"), membersOfNumbers(MemberList));
    finishCreation(operation, name, form.body(), true);
}

// Common end of the four creation slots. The reply brings the id of the new conference together
// with the full room list, so the cache is renewed first and the new room is looked up in it.
// Listeners of the success signals therefore find the room already cached. An error status without
// a readable body ends in createMeetingError like any other failure.
void MeetingInterface::finishCreation(const QString &operation, const QString &name, const QString &body, bool booking)
{
    const QString reply = post(QStringLiteral("req_create_conf"), body);
    if (reply.isEmpty()) {
        emit createMeetingError(name);
        return;
    }
    QJsonObject object;
    if (!parseJsonObject(reply, &object)) {
        emit createMeetingError(name);
        trace(operation, QStringLiteral(" unknow json format"));
        return;
    }
    const int newId = object.value(QLatin1String("new_conf_id")).toInt();
    if (isFailed(object)) {
        emit createMeetingError(name);
        CheckError(object);
        return;
    }
    const QVector<MeetingRoom> rooms = Json2MeetingRoomList(object);
    QMutexLocker lock(&m_Mutex);
    takeRoomList(rooms);
    // The room has to match in id and in owner, so a conference of somebody else is not announced
    // as the user's new one. The pointer leads into m_RoomList, which is why the lock is kept
    // until the last signal below.
    const MeetingRoom *created = firstRoom(std::as_const(m_RoomList), [this, newId](const MeetingRoom &room) {
        return room.id == newId && room.owner == m_Uid;
    });
    // Every creation ends in one outcome, so the page that waits for it never stays blocked.
    if (!created) {
        trace(operation, QStringLiteral(" new conference not in the reply, id=") + QString::number(newId));
        emit createMeetingError(name);
    } else if (booking) {
        emit createNewBookConference(created->id);
    } else {
        emit createNewConference(created->id, created->name, created->zone, created->type, created->orderType,
                                 created->number, created->pin, created->desc, created->extraData);
    }
}

// The caller has to hold m_Mutex: list, serial and deletion mark form one state that
// getMeetingRoomList reads together. They are set before the signals go out, so a listener that
// comes back for the list gets the new one. The history and the current meeting are not touched.
void MeetingInterface::takeRoomList(const QVector<MeetingRoom> &rooms, bool deletionReply)
{
    m_RoomList = rooms;
    ++m_RoomListSerial;
    m_RoomListFromDeletion = deletionReply;
    emit modelChangedSignal(MODEL_MEETING_LIST);
    emit refreshMeetingList();
}

void MeetingInterface::modifyConference(int room_id, QString name, MeetingRoom::MeetingZone zone,
                                        MeetingRoom::MeetingType type, QString call_number, QString pin, QString desc,
                                        MeetingRoom::CanvaLayoutSize canva, MeetingRoom::MeetingAVType call_type)
{
    emit ModifyConferenceSignal(room_id, name, zone, type, call_number, pin, desc, canva, call_type);
}

void MeetingInterface::ModifyConferenceSlot(int room_id, QString name, MeetingRoom::MeetingZone zone,
                                            MeetingRoom::MeetingType type, QString call_number, QString pin,
                                            QString desc, MeetingRoom::CanvaLayoutSize canva,
                                            MeetingRoom::MeetingAVType call_type)
{
    const QString operation = QStringLiteral("ModifyConferenceSlot");
    trace(operation,
          QStringLiteral(" room_id=") + QString::number(room_id) + creationLine(name, zone, type, call_number, pin)
              + QStringLiteral(" desc=") + desc);
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("id"), room_id)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("desc"), desc)
        .add(QStringLiteral("level"), 1)
        .add(QStringLiteral("call_number"), call_number)
        .add(QStringLiteral("pin"), pin)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("zone"), zone)
        .add(QStringLiteral("canva_size_index"), canva)
        .add(QStringLiteral("call_type"), call_type);
    QString failure;
    const QString reply = post(QStringLiteral("req_modify_conf"), form.body(), &failure);
    QJsonObject object;
    if (!acceptReply(operation, reply, &object)) {
        // The false says that a change was refused; DeleteConferenceSlot emits the same signal
        // with true for a deletion.
        emit conferenceChangeFailed(room_id, false, refusalOf(reply, object, failure));
        return;
    }
    const QVector<MeetingRoom> rooms = Json2MeetingRoomList(object);
    QMutexLocker lock(&m_Mutex);
    takeRoomList(rooms);
    // Looked up after the list was replaced, so this is the room as the server now has it. If it
    // is not in the reply, the new list stands but no modification is announced.
    const MeetingRoom *modified = roomById(std::as_const(m_RoomList), room_id);
    if (!modified)
        return;
    // Only the current conference is copied: another room there would send notices and member
    // reads to the wrong conference.
    if (m_CurrentMeeting && room_id == m_CurrRoomId) {
        *m_CurrentMeeting = *modified;
        emit modelChangedSignal(MODEL_CURRENT_MEETING);
    }
    emit modifyConferenceInfo(modified->id, modified->name, modified->zone, modified->type, modified->number,
                              modified->pin, modified->desc);
}

void MeetingInterface::modifyConferenceCanvas(int room_id, int member_count)
{
    emit ModifyConferenceCanvasSignal(room_id, member_count);
}

void MeetingInterface::ModifyConferenceCanvasSlot(int room_id, int member_count)
{
    const QString operation = QStringLiteral("ModifyConferenceCanvasSlot");
    trace(operation, QStringLiteral(" room_id=") + QString::number(room_id));
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("conf_id"), room_id)
        .add(QStringLiteral("member_count"), member_count);
    QJsonObject object;
    // Nothing in the reply is kept; acceptReply is there for the log and for the renewal of a
    // stale token.
    acceptReply(operation, post(QStringLiteral("req_modify_conf_canvas"), form.body()), &object);
}

void MeetingInterface::deleteConference(QStringList room_id)
{
    emit DeleteConferenceSignal(room_id);
}

void MeetingInterface::DeleteConferenceSlot(QStringList room_id)
{
    const QString operation = QStringLiteral("DeleteConferenceSlot");
    trace(operation, QStringLiteral(" room_id=") + joined(room_id));
    MeetingRequestForm form;
    // All ids travel in one field and one request, for example "3,8".
    form.add(QStringLiteral("token"), token()).add(QStringLiteral("id"), joined(room_id));
    QString failure;
    const QString reply = post(QStringLiteral("req_delete_conf"), form.body(), &failure);
    QJsonObject object;
    if (!acceptReply(operation, reply, &object)) {
        // There is one reply for the whole request, so its refusal is reported for each id, and a
        // page waiting for one of them hears of it.
        for (const QString &id : room_id)
            emit conferenceChangeFailed(id.toInt(), true, refusalOf(reply, object, failure));
        return;
    }
    const QVector<MeetingRoom> rooms = Json2MeetingRoomList(object);
    QMutexLocker lock(&m_Mutex);
    // The true marks this list as the answer to a deletion, which readers get through
    // getMeetingRoomList together with the serial. The single deletions are announced afterwards,
    // when the rooms are already gone from the cache.
    takeRoomList(rooms, true);
    for (const QString &id : room_id)
        emit deleteConferenceInfo(id.toInt());
}

// With saveOrDelete true the ids name the rooms to keep, otherwise those to delete. For a history
// of 1, 2 and 3 and the id 2, true sends 1 and 3, false sends 2. In the first case only rooms in
// the cached history can be found, so the range loaded last decides what is deleted.
void MeetingInterface::deleteHistoryConference(QStringList room_id, bool saveOrDelete)
{
    QStringList shielded = room_id;
    if (saveOrDelete) {
        shielded.clear();
        // Sets: a keep list of thousands against thousands of history rooms stays linear.
        const QSet<QString> kept(room_id.cbegin(), room_id.cend());
        QMutexLocker lock(&m_Mutex);
        for (const MeetingRoom &room : qAsConst(m_HistoryRoomList)) {
            const QString id = QString::number(room.id);
            if (!kept.contains(id))
                shielded << id;
        }
    }
    // Emitted after the locked block has ended, so the cache is free again before listeners run.
    emit DeleteHistoryConferenceSignal(shielded);
}

// Deletes recordings and whole conferences from one mixed list, told apart by their sign.
// saveOrDelete turns the list into one of things to keep, as in deleteHistoryConference.
void MeetingInterface::deleteHistoryConferenceRecord(QStringList ids, bool saveOrDelete)
{
    QStringList records;
    QStringList conferences;
    for (const QString &entry : ids) {
        MeetingLog::plain(QStringLiteral("deleteHistoryConferenceRecord saveOrDelete:") + flagText(saveOrDelete)
                          + QStringLiteral(" tmp ") + entry);
        // "12" is the record 12, "-7" the conference 7. Text that is not a number reads as 0 and
        // is left out like a 0 itself.
        const int n = entry.toInt();
        // The negative value is widened before its sign is taken off, because the opposite of
        // -2147483648 does not fit an int.
        if (n >= 1)
            records << entry;
        else if (n < 0)
            conferences << QString::number(qAbs(qlonglong(n)));
    }

    QStringList shieldConferences = conferences;
    QStringList shieldRecords = records;
    // Here the lists are turned round over the cached history. Take room 7 with the records 12 and
    // 13, and room 9 with the record 14. Keeping "12" deletes the records 13 and 14 and the
    // conference 9, while 7 stays because one of its recordings stays. Keeping "-7" alone keeps
    // the conference 7, but its unlisted records are still deleted.
    if (saveOrDelete) {
        shieldConferences.clear();
        shieldRecords.clear();
        const QSet<QString> keptConferences(conferences.cbegin(), conferences.cend());
        const QSet<QString> keptRecords(records.cbegin(), records.cend());
        QMutexLocker lock(&m_Mutex);
        for (const MeetingRoom &room : qAsConst(m_HistoryRoomList)) {
            const QString id = QString::number(room.id);
            const bool keepConference = keptConferences.contains(id);
            bool keepsRecording = false;
            for (const QJsonValue &record : room.meetingRecords) {
                const QString recordId = record.toObject().value(QLatin1String("recordId")).toString();
                if (keptRecords.contains(recordId))
                    keepsRecording = true;
                else
                    shieldRecords << recordId;
            }
            if (!keepConference && !keepsRecording)
                shieldConferences << id;
        }
    }
    // A list that came out empty sends no request. If both have entries two requests go out, and
    // each that succeeds reads the history again.
    if (!shieldConferences.isEmpty())
        emit DeleteHistoryConferenceSignal(shieldConferences);
    if (!shieldRecords.isEmpty())
        emit DeleteHistoryConferenceRecordSignal(shieldRecords);
}

void MeetingInterface::deleteAllHistoryConference()
{
    QStringList ids;
    {
        QMutexLocker lock(&m_Mutex);
        for (const MeetingRoom &room : qAsConst(m_HistoryRoomList)) {
            // Ids below 1 are left out, since they do not name a stored conference in this file's
            // terms. Only rooms in the cached history are covered, not older ones outside the
            // range loaded last.
            if (room.id >= 1)
                ids << QString::number(room.id);
        }
    }
    emit DeleteHistoryConferenceSignal(ids);
}

void MeetingInterface::DeleteHistoryConferenceSlot(QStringList room_id)
{
    const QString operation = QStringLiteral("DeleteHistoryConferenceSlot");
    trace(operation, QStringLiteral(" room_id=") + joined(room_id));
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token()).add(QStringLiteral("conf_id"), joined(room_id));
    QJsonObject object;
    // Nothing is taken out of the cache by hand. After a good reply the history is read anew, so
    // the page shows what the server still has; after a refusal it stays as it was.
    if (acceptReply(operation, post(QStringLiteral("shielding_conf"), form.body()), &object))
        rereadHistory();
}

void MeetingInterface::DeleteHistoryConferenceRecordSlot(QStringList ids)
{
    const QString operation = QStringLiteral("DeleteHistoryConferenceRecordSlot");
    trace(operation, QStringLiteral(" room_id=") + joined(ids));
    MeetingRequestForm form;
    form.add(QStringLiteral("token"), token())
        .add(QStringLiteral("confIdAbs"), QStringLiteral("true"))
        .add(QStringLiteral("recordIds"), joined(ids));
    QJsonObject object;
    // Recordings are shown inside their rooms, so here too the whole history is read again.
    if (acceptReply(operation, post(QStringLiteral("shielding_conf_record"), form.body()), &object))
        rereadHistory();
}

void MeetingInterface::rereadHistory()
{
    // Reads the last thirty calendar days up to now(), whatever range the page asked for before,
    // and replaces the cached history with it. The slot is called directly because this code is
    // already on the worker.
    const QDateTime end = QDateTime::fromSecsSinceEpoch(now());
    GetHistorymeetingSlot(end.addDays(-30).toSecsSinceEpoch(), end.toSecsSinceEpoch());
}
