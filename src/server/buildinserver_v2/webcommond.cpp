#include "webcommond.h"

#include "buildinserver.h"
#include "outsidejson.h"

#include "common/logredact.h"
#include "processipc.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "weborigins.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

#include <vector>

Q_LOGGING_CATEGORY(lcWebCommond, "fonedesk.webserver")
Q_LOGGING_CATEGORY(lcWebRequests, "fonedesk.webserver.requests", QtInfoMsg)

WebCommond *WebCommond::s_instance = nullptr;

namespace {
// What pages of other sites may load without an Origin (images, scripts, the online probe).
const QStringList kOpenPrefixes {QStringLiteral("/local_assets"), QStringLiteral("/html"),
                                 QStringLiteral("/WebIsOnline")};

// How much of an event the debug log shows, in bytes of its compact text: its start says what it was.
constexpr int kLoggedEventChars = 300;

// Where compact JSON text may be cut within its first limit bytes so that every member before the
// cut is whole: just after the last ",", "{" or "[" outside a string. The masking of secrets needs
// a member's whole value; a cut inside one would leave its start readable.
int memberBoundary(const QByteArray &compact, int limit)
{
    bool inString = false;
    int boundary = 0;
    for (int i = 0; i < compact.size() && i < limit; ++i) {
        const char c = compact.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '{' || c == '[') {
            boundary = i + 1;
        }
    }
    return boundary;
}

// The start of an event for the log, then its size: writing a whole event of kilobytes delays its
// sending to every client.
QString eventForLog(const QByteArray &compact)
{
    if (compact.size() <= kLoggedEventChars)
        return LogRedact::text(QString::fromUtf8(compact));
    const int cut = memberBoundary(compact, kLoggedEventChars);
    return LogRedact::text(QString::fromUtf8(compact.left(cut))) + QStringLiteral("... (%1 bytes)").arg(compact.size());
}
} // namespace

WebCommond *WebCommond::getInstace()
{
    if (!s_instance)
        s_instance = new WebCommond;
    return s_instance;
}

WebCommond::WebCommond()
    : QObject(nullptr)
    , m_server(BuildinServer::getInstance(kPort))
{
    m_server->bindCallback(QStringLiteral("/"), this);
    refreshOrigins();
    // Queued to this (main) thread when another thread stores the profile.
    connect(PhoneSettings::instance(), &PhoneSettings::defaultProfileConfigChanged, this, &WebCommond::refreshOrigins);
    m_server->setAccessPolicy([this](const QByteArray &origin) { return originAllowed(origin); }, kOpenPrefixes,
                              [](const QByteArray &path) {
                                  const RouteRow *row = routeOf(path);
                                  return row && row->changes;
                              });
    // The online probe needs nothing of the program: the server thread answers it, no worker.
    const QByteArray online("/WebIsOnline");
    if (const RouteRow *row = routeOf(online); row && row->handler == &WebCommond::routeWebIsOnline)
        m_server->bindFixedReply(online, kOnlineReply);
    // The file routes only name the file to serve, which the server thread then opens and checks:
    // it names it as well, with no worker.
    for (const QByteArray &files : {QByteArray("/local_assets"), QByteArray("/html")}) {
        if (const RouteRow *row = routeOf(files); row && row->handler == &WebCommond::routeLocalAssets)
            m_server->bindInlineRoute(files, [this](work_request &req) { return doFileExplore(req); });
    }
    // The call state is asked for far more often than it changes: while the reply kept for it is
    // current, the server thread answers with it; a worker builds the next one.
    const QByteArray callState("/call_state_info");
    if (const RouteRow *row = routeOf(callState); row && row->handler == &WebCommond::routeCallStateInfo)
        m_server->bindInlineRoute(callState, [this](work_request &req) { return replyKeptCallState(req); });
    // Nothing is served while the program takes itself apart; the workers stay.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            QMutexLocker lock(&m_serverLock);
            m_closing = true;
            m_server->stop();
        });
    startServer();
}

// Built here, on the main thread, so that the server's threads neither read the installation file
// nor take the settings' lock for each request.
void WebCommond::refreshOrigins()
{
    const QStringList origins = WebOrigins::configured();
    QMutexLocker lock(&m_originLock);
    m_configuredOrigins = origins;
}

bool WebCommond::originAllowed(const QByteArray &origin) const
{
    const QString text = QString::fromLatin1(origin);
    if (WebOrigins::own(listeningPort(), m_server->holdsIpv4Loopback(), m_server->holdsIpv6Loopback()).contains(text))
        return true;
    QMutexLocker lock(&m_originLock);
    return m_configuredOrigins.contains(text);
}

void WebCommond::startServer()
{
    QMutexLocker lock(&m_serverLock);
    if (!m_closing)
        m_server->start();
}

void WebCommond::stopServer()
{
    QMutexLocker lock(&m_serverLock);
    m_server->stop();
    WebOrigins::setServerAddresses(0, false, false);
}

int WebCommond::getServerPort()
{
    return m_server->getServerPort();
}

int WebCommond::listeningPort() const
{
    return m_server->listeningPort();
}

// The pages bind to the properties: their change signals are raised on the object's own thread.
void WebCommond::notify(void (WebCommond::*signal)())
{
    if (QThread::currentThread() == thread())
        emit(this->*signal)();
    else
        QMetaObject::invokeMethod(this, [this, signal] { emit(this->*signal)(); }, Qt::QueuedConnection);
}

void WebCommond::setStarted(bool started)
{
    if (m_started.exchange(started) != started)
        notify(&WebCommond::startedChanged);
}

void WebCommond::setPort(int port)
{
    if (m_port.exchange(port) != port)
        notify(&WebCommond::portChanged);
}

WebCommond::Account WebCommond::account() const
{
    QMutexLocker lock(&m_accountLock);
    return m_account;
}

QJsonDocument WebCommond::parseOutside(const QByteArray &text, const char *what)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    QJsonDocument document = OutsideJson::parse(text, &verdict);
    if (verdict != OutsideJson::Accepted) {
        qWarning().noquote() << "WebCommond:" << what << "of" << text.size()
                             << "bytes refused:" << OutsideJson::describe(verdict);
        return QJsonDocument();
    }
    return document;
}

void WebCommond::bindToCommandApi()
{
    if (m_bound.exchange(true))
        return;
    if (!SdkInterface::getInstace()->bindResPonse(this))
        qWarning() << "WebCommond: not bound to the command API (every listener slot is taken);"
                      " WebSocket clients get their greeting and no events";
}

void WebCommond::sendFrame(unsigned long connId, const QJsonObject &object)
{
    QByteArray frame = QJsonDocument(object).toJson(QJsonDocument::Compact);
    qCDebug(lcWebCommond).noquote() << "WebCommond::stateInfo:" << eventForLog(frame);
    m_server->replyWebSocketJsondata(connId, frame, false);
}

void WebCommond::webSoketConnected(work_request &req)
{
    qCDebug(lcWebCommond) << "WebCommond::webSoketConnected : ...conn_id";
    qCDebug(lcWebCommond) << "webSoketMessageRecieved [" << req.connId << "]";
    bindToCommandApi();
    // The greeting is queued before the connection is listed, so that it is the first frame the
    // client reads, ahead of any event.
    const int status = SdkInterface::getInstace()->getAppInitStatus();
    const QJsonObject greeting {{QStringLiteral("code"), status},
                                {QStringLiteral("command"), QStringLiteral("app_init")},
                                {QStringLiteral("reason"), SdkInterface::appInitReason(status)}};
    sendFrame(static_cast<unsigned long>(req.connId), greeting);
    QMutexLocker lock(&m_connectionLock);
    if (!m_closedBeforeListed.remove(static_cast<unsigned long>(req.connId)))
        m_connections.append(static_cast<unsigned long>(req.connId));
}

void WebCommond::webSoketMessageRecieved(work_request &req)
{
    QByteArray bytes = req.raw;
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QJsonDocument document = parseOutside(bytes, "WebSocket frame");
    if (document.isNull())
        return;
    if (!document.isObject()) {
        qWarning().noquote() << "WebCommond: WebSocket frame of" << bytes.size() << "bytes is no JSON object";
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    QJsonObject object = document.object();
    if (object.value(QLatin1String("command")).toString() == QLatin1String("register")) {
        qCDebug(lcWebCommond).noquote() << "register ..." << LogRedact::text(text);
        const QJsonObject data = object.value(QLatin1String("data")).toObject();
        QMutexLocker lock(&m_accountLock);
        m_account.userId = data.value(QLatin1String("userid")).toString();
        m_account.password = data.value(QLatin1String("pwd")).toString();
        m_account.domain = data.value(QLatin1String("domain")).toString();
    }
    qCDebug(lcWebCommond).noquote() << "WebCommond::webSoketMessageRecieved : ..." << LogRedact::text(text);
    bindToCommandApi();
    SdkInterface::getInstace()->requestRecieved(object, static_cast<SdkInterface::ResponseListener *>(nullptr));
}

void WebCommond::webSoketClosed(work_request &req)
{
    qCDebug(lcWebCommond) << "webSoketClosed:" << req.connId;
    QMutexLocker lock(&m_connectionLock);
    const int index = m_connections.indexOf(static_cast<unsigned long>(req.connId));
    if (index >= 0)
        m_connections.remove(index);
    else
        m_closedBeforeListed.insert(static_cast<unsigned long>(req.connId));
}

void WebCommond::stateInfo(QJsonObject &object)
{
    // A copy of its own, not a shared one: the list is changed in place on other threads, and a
    // shared copy would be read after the lock while they decide whether to detach.
    std::vector<unsigned long> connections;
    {
        QMutexLocker lock(&m_connectionLock);
        connections.assign(m_connections.cbegin(), m_connections.cend());
    }
    if (connections.empty())
        return;
    QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Logged once for all its connections: a big event for many clients would otherwise fill the
    // log on the main thread.
    qCDebug(lcWebCommond).noquote() << "WebCommond::stateInfo:" << eventForLog(compact);
    for (unsigned long connId : connections)
        m_server->replyWebSocketJsondata(connId, compact, false);
}

void WebCommond::serverStatus(int port, bool ok)
{
    Q_UNUSED(ok) // the server reports only a successful listen
    ProcessIpc().portReport(port, true);
    WebOrigins::setServerAddresses(port, m_server->holdsIpv4Loopback(), m_server->holdsIpv6Loopback());
    // The port actually listened on, everywhere: after a fall-back the configured one may belong to
    // another program, or to another user's instance.
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), port);
    SoftPhoneManager::s_setValue(QStringLiteral("interal_SipAppAddr"), QStringLiteral("127.0.0.1:%1").arg(port));
    SoftPhoneManager::s_setValue(QStringLiteral("interal_messageAddr"),
                                 QStringLiteral("http://127.0.0.1:%1/internal_app/").arg(port));
    setPort(port);
    setStarted(true);
}
