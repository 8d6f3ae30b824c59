#include "pushclientprivate.h"

#include "pushclient.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {
// The longest a stop request waits for the loop when nothing wakes it.
constexpr int LoopTimeoutMs = 1000;
// libmosquitto's default reconnect delay, kept before every new connection attempt.
constexpr std::chrono::seconds ReconnectDelay(1);
// The longest a goodbye waits for the broker to acknowledge the last requests.
constexpr std::chrono::seconds AcknowledgementWait(2);

// libmosquitto refuses an empty client id with a kept session (and any id that is not short
// UTF-8 text); such a client gets a generated id and a clean session instead of no handle at all.
bool usableClientId(const char *id)
{
    if (!id || !*id)
        return false;
    const size_t len = std::strlen(id);
    return len <= 65535 && mosqpp::validate_utf8(id, int(len)) == MOSQ_ERR_SUCCESS;
}

const char *clientIdFor(const char *id)
{
    if (usableClientId(id))
        return id;
    qWarning("PushClient: unusable client id, using a generated one with a clean session");
    return nullptr;
}
} // namespace

PushClientPrivate::PushClientPrivate(const char *id, Role role)
    : mosqpp::mosquittopp(clientIdFor(id), !usableClientId(id))
    , m_role(role)
    , m_id(usableClientId(id) ? id : "")
    , m_cleanSession(!usableClientId(id))
{
    mosqpp::lib_init();
    // Our own thread drives the connection, and only it writes: packets from other threads are
    // queued and the loop is woken to write them. Received messages depend on it: the library
    // queues the acknowledgement of a message before it hands the message to on_message, and
    // without this mode writes it there and then, before the receiver has stored the message; in
    // this mode it leaves in the loop's next write phase, after the callback has returned. So the
    // receiving thread is held while a message is stored, and publications have a connection and a
    // thread of their own that this never holds.
    threaded_set(true);
}

PushClientPrivate::~PushClientPrivate()
{
    startDisconnect();
    requestStop();
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            qFatal("PushClient destroyed on its own network thread");
        m_thread.join();
    }
}

int PushClientPrivate::startConnect(PushCallBack *owner, const char *host, int port, int keepalive)
{
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id()) {
            qWarning("PushClient: start_connect from its own network thread refused");
            return MOSQ_ERR_INVAL;
        }
        // Starting over: the earlier network thread ends first.
        requestStop();
        m_thread.join();
        m_stop.store(false);
    }

    setLink(owner);
    m_host = host ? host : "";
    m_port = port;
    m_keepalive = keepalive;
    if (!m_link.load())
        return -1;

    // Reports belong to the network thread: a refused certificate here is reported by its retry.
    const int rc = connect(m_host.c_str(), m_port, m_keepalive);
    if (rc != MOSQ_ERR_SUCCESS)
        qDebug("PushClient: first connection to port %d failed: %s", port, mosqpp::strerror(rc));
    m_thread = std::thread([this] { run(); });
    return rc;
}

int PushClientPrivate::startDisconnect()
{
    waitForAcknowledgements();
    // Cleared first: a disconnection the user asked for is not reported.
    m_link.store(nullptr);
    int rc = MOSQ_ERR_SUCCESS;
    {
        // Not while the network thread sets up a new session.
        std::lock_guard<std::mutex> lock(m_ackMutex);
        rc = disconnect();
    }
    wake();
    return rc;
}

int PushClientPrivate::useTls(const char *caFile)
{
    m_caFile = caFile ? caFile : "";
    m_tls = true;
    int rc = tls_set(caFile);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = tls_opts_set(1 /* SSL_VERIFY_PEER */, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = tls_insecure_set(false);
    if (rc != MOSQ_ERR_SUCCESS)
        qWarning("PushClient: TLS cannot be set up: %s", mosqpp::strerror(rc));
    return rc;
}

int PushClientPrivate::setWill(const char *topic, int len, const void *payload, int qos, bool retain)
{
    m_will
        = {topic ? topic : "", std::string(static_cast<const char *>(payload), payload ? size_t(len) : 0), qos, retain};
    m_hasWill = true;
    return will_set(topic, len, payload, qos, retain);
}

int PushClientPrivate::setLogin(const char *username, const char *password)
{
    m_user = username ? username : "";
    m_password = password ? password : "";
    m_login = true;
    return username_pw_set(username, password);
}

int PushClientPrivate::connectOnce()
{
    const int rc = connect(m_host.c_str(), m_port, m_keepalive);
    if (rc == MOSQ_ERR_TLS) {
        // The handshake failed: an untrusted or misnamed broker is as good as no broker.
        if (!m_tlsRefused) {
            m_tlsRefused = true;
            qWarning("PushClient: the broker's certificate was refused");
            if (PushCallBack *link = m_link.load(); link && m_role == Receiving)
                link->connectStatus(false);
        }
    } else if (rc == MOSQ_ERR_SUCCESS) {
        m_tlsRefused = false;
    }
    return rc;
}

bool PushClientPrivate::ended() const
{
    return m_stop.load() || !m_link.load();
}

void PushClientPrivate::run()
{
    for (;;) {
        int rc = MOSQ_ERR_SUCCESS;
        while (!ended() && rc == MOSQ_ERR_SUCCESS)
            rc = loop(LoopTimeoutMs, 1);
        if (ended())
            break;
        if (m_newSession) {
            startNewSession();
            connectOnce();
            continue;
        }
        if (rc != MOSQ_ERR_NO_CONN)
            qDebug("PushClient: connection loop ended: %s", mosqpp::strerror(rc));
        if (!waitReconnectDelay())
            break;
        connectOnce();
    }

    // A disconnect that raced with a reconnection attempt may have found no socket; say goodbye
    // now, so that the broker does not take the end for a lost client.
    if (!m_link.load() && disconnect() == MOSQ_ERR_SUCCESS)
        loop_write(1);
}

bool PushClientPrivate::waitReconnectDelay()
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wakeUp.wait_for(lock, ReconnectDelay, [this] { return ended(); });
    return !ended();
}

void PushClientPrivate::requestStop()
{
    m_stop.store(true);
    wake();
}

void PushClientPrivate::wake()
{
    // Taking the mutex orders the flag change before a waiter's predicate test.
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
    }
    m_wakeUp.notify_all();
}

int PushClientPrivate::subscribeTracked(const char *topic, int qos)
{
    std::lock_guard<std::mutex> lock(m_ackMutex);
    int mid = 0;
    const int rc = subscribe(&mid, topic, qos);
    if (rc == MOSQ_ERR_SUCCESS)
        m_unacked.insert(mid);
    return rc;
}

int PushClientPrivate::unsubscribeTracked(const char *topic)
{
    std::lock_guard<std::mutex> lock(m_ackMutex);
    int mid = 0;
    const int rc = unsubscribe(&mid, topic);
    if (rc == MOSQ_ERR_SUCCESS)
        m_unacked.insert(mid);
    return rc;
}

int PushClientPrivate::publishTracked(const char *topic, int len, const void *payload, int qos, bool retain,
                                      const char *confirmTag)
{
    std::lock_guard<std::mutex> lock(m_ackMutex);
    int mid = 0;
    const int rc = publish(&mid, topic, len, payload, qos, retain);
    // Only QoS 1 and 2 are acknowledged; a QoS 0 message is reported once written. Without a
    // connection the library keeps the message for the next one: it is pending all the same.
    if (qos > 0 && (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid != 0)
        m_pending[mid] = {topic,
                          std::string(static_cast<const char *>(payload), payload ? size_t(len) : 0),
                          qos,
                          retain,
                          ++m_publishOrder,
                          confirmTag ? confirmTag : ""};
    if (rc == MOSQ_ERR_SUCCESS && qos > 0)
        m_unacked.insert(mid);
    return rc;
}

void PushClientPrivate::on_subscribe(int mid, int, const int *)
{
    acknowledged(mid);
}

void PushClientPrivate::on_unsubscribe(int mid)
{
    acknowledged(mid);
}

void PushClientPrivate::acknowledged(int mid)
{
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        m_unacked.erase(mid);
    }
    m_acked.notify_all();
}

void PushClientPrivate::forgetRequests()
{
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        m_unacked.clear();
    }
    m_acked.notify_all();
}

void PushClientPrivate::waitForAcknowledgements()
{
    // Only the network thread reads the acknowledgements, so it cannot wait for them itself.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id() || ended())
        return;
    std::unique_lock<std::mutex> lock(m_ackMutex);
    if (!m_acked.wait_for(lock, AcknowledgementWait, [this] { return m_unacked.empty(); }))
        qWarning("PushClient: leaving with %d requests unacknowledged", int(m_unacked.size()));
}

void PushClientPrivate::on_connect(int)
{
    // Handled with the session flag in on_connect_with_flags, which the library calls right after.
}

void PushClientPrivate::on_connect_with_flags(int rc, int flags)
{
    forgetRequests();
    PushCallBack *link = m_link.load();
    if (!link)
        return;
    if (rc != 0) {
        qWarning("PushClient: connection refused: %s", mosqpp::connack_string(rc));
        m_refused = true;
        if (m_role == Receiving)
            link->connectStatus(false);
        return;
    }
    const bool sessionPresent = (flags & 1) != 0;
    if (!sessionPresent && m_hadSession && !m_cleanSession) {
        // The broker has no session for us (it lost it, or was started afresh), while the library
        // still holds the state of the old one: incoming QoS 2 messages awaiting their release under
        // ids the broker now gives to new messages, which the library would take for the old ones and
        // never pass on. A new session starts clean; this connection is not reported.
        qWarning("PushClient: the broker kept no session for this client; starting a new one");
        m_newSession = true;
        m_refused = true;
        disconnect();
        return;
    }
    m_hadSession = !m_cleanSession;
    m_refused = false;
    if (m_role == Receiving)
        link->connectStatus(true);
}

void PushClientPrivate::startNewSession()
{
    m_newSession = false;
    m_hadSession = false;
    std::lock_guard<std::mutex> lock(m_ackMutex);
    std::map<int, Publication> again;
    again.swap(m_pending);
    m_unacked.clear();
    if (reinitialise(m_id.c_str(), m_cleanSession) != MOSQ_ERR_SUCCESS) {
        qWarning("PushClient: a new session cannot be set up");
        return;
    }
    threaded_set(true);
    if (m_tls) {
        tls_set(m_caFile.c_str());
        tls_opts_set(1 /* SSL_VERIFY_PEER */, nullptr, nullptr);
        tls_insecure_set(false);
    }
    if (m_login)
        username_pw_set(m_user.c_str(), m_password.c_str());
    if (m_hasWill)
        will_set(m_will.topic.c_str(), int(m_will.payload.size()), m_will.payload.data(), m_will.qos, m_will.retain);
    // Our own messages the broker never acknowledged go out again in the new session, in their
    // order; a receiver drops what it already had by its id.
    std::vector<Publication> inOrder;
    inOrder.reserve(again.size());
    for (const auto &entry : again)
        inOrder.push_back(entry.second);
    std::sort(inOrder.begin(), inOrder.end(),
              [](const Publication &a, const Publication &b) { return a.order < b.order; });
    for (const Publication &p : inOrder) {
        int mid = 0;
        const int rc = publish(&mid, p.topic.c_str(), int(p.payload.size()), p.payload.data(), p.qos, p.retain);
        if ((rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid != 0)
            m_pending[mid] = p;
    }
    qDebug("PushClient: new session, %d own messages handed over again", int(again.size()));
}

void PushClientPrivate::on_disconnect(int rc)
{
    (void)rc;
    forgetRequests();
    if (m_refused) {
        m_refused = false;
        return;
    }
    if (PushCallBack *link = m_link.load(); link && m_role == Receiving)
        link->connectStatus(false);
}

void PushClientPrivate::on_message(const struct mosquitto_message *message)
{
    // The sending connection subscribes nothing.
    if (m_role != Receiving)
        return;
    // The library leaves no buffer for an empty payload; receivers read the payload as text.
    static char emptyPayload[1] = {0};
    char *payload = message->payload ? static_cast<char *>(message->payload) : emptyPayload;

    if (PushCallBack *link = m_link.load())
        link->messageInCallBack(message->topic, payload, message->payloadlen);
    if (PushCallBack *link = m_link.load())
        link->messageInCallBackMore(message->mid, message->topic, payload, message->payloadlen, message->qos,
                                    message->retain);
}

void PushClientPrivate::on_publish(int mid)
{
    qDebug("on_publish..mid=%d", mid);
    std::string confirmTag;
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        const auto found = m_pending.find(mid);
        if (found != m_pending.end()) {
            confirmTag = found->second.confirmTag;
            m_pending.erase(found);
        }
    }
    acknowledged(mid);
    if (!confirmTag.empty())
        if (PushCallBack *link = m_link.load())
            link->publishConfirmed(confirmTag.c_str());
}
