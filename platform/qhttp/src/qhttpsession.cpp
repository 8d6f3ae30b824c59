/*
 * Runs libcurl's multi interface on the Qt event loop, without a thread for each transfer. Each
 * thread keeps a pool of sessions, found by server, credentials and TLS configuration, and a
 * session reuses its connections and idle handles. A client calls take, start, stop and release in
 * that order. libcurl names the sockets and the timeout to wait for; the notifiers and the timer
 * report back through act, and settle then calls the clients' hooks, outside libcurl.
 */
#include "qhttpsession.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QThreadStorage>

#include <limits>
#include <mutex>

namespace {

// Idle handles kept beyond what runs at once only cost memory.
const int kMostIdleHandles = 8;

// Owns its sessions and is deleted by the thread storage when the thread ends; until then a
// session stays, even when unused.
struct SessionPool
{
    ~SessionPool() { qDeleteAll(sessions); }
    QList<QHttpSession *> sessions;
};

// Kept per thread because a session's timer and notifiers work only in the thread they belong to,
// and a libcurl handle may not be used by two threads at once.
QThreadStorage<SessionPool *> sessionPools;

} // namespace

QHttpSession *QHttpSession::of(const QString &server, const QString &user, const QString &password,
                               const QSslConfiguration &ssl)
{
    if (!sessionPools.hasLocalData())
        sessionPools.setLocalData(new SessionPool);
    SessionPool *pool = sessionPools.localData();
    for (QHttpSession *session : qAsConst(pool->sessions)) {
        // The credentials belong to the key because take writes them into the handles, and an NTLM
        // login is tied to its connection.
        if (session->m_server == server && session->m_user == user && session->m_password == password
            && session->m_ssl == ssl)
            return session;
    }
    pool->sessions.append(new QHttpSession(server, user, password, ssl));
    return pool->sessions.last();
}

QHttpSession::QHttpSession(const QString &server, const QString &user, const QString &password,
                           const QSslConfiguration &ssl)
    : m_user(user)
    , m_password(password)
    , m_server(server)
    , m_ssl(ssl)
{
    static std::once_flag initialised;
    // Sessions may be made in several threads at once, while the global setup must run a single
    // time before any handle exists.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The configuration's own authorities, when it lists any, and no others; an empty list stands
    // for the system's.
    for (const QSslCertificate &certificate : ssl.caCertificates())
        m_caPem += certificate.toPem();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &QHttpSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &QHttpSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    // Tells libcurl that its timeout has passed, with no socket involved.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

QHttpSession::~QHttpSession()
{
    // Detached first, so that the cleanup below does not call back into a session being destroyed.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    // Handles still running are freed without calling their hooks; the clients notice through
    // their null QPointer. Each leaves the multi handle before its own cleanup, and the multi
    // handle goes last.
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        curl_multi_remove_handle(m_multi, it.key());
        curl_easy_cleanup(it.key());
    }
    for (CURL *easy : qAsConst(m_idle))
        curl_easy_cleanup(easy);
    curl_multi_cleanup(m_multi);
}

CURL *QHttpSession::take()
{
    // A used handle keeps the fixed settings made below, so only the options of the single request
    // need to be set again by the caller.
    if (!m_idle.isEmpty())
        return m_idle.takeLast();
    CURL *easy = curl_easy_init();
    if (!easy)
        return nullptr;
    // libcurl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never a proxy from the environment: the server named is the one reached.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Bodies as they stand: counted, bounded and stored as the server sent them.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Leaves "/a/../b" as it is instead of shortening it to "/b".
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caPem.isEmpty()) {
        curl_blob authorities {m_caPem.data(), size_t(m_caPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authorities);
        // Without this the default certificate directory would still count beside the given
        // authorities.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (!m_user.isEmpty()) {
        // libcurl copies these strings, so the temporaries may go at once.
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.toUtf8().constData());
        // With several schemes allowed, libcurl waits for the server's challenge, picks one and
        // repeats the request. That is why a client sees a 401 before the real answer.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM));
    }
    return easy;
}

void QHttpSession::release(CURL *easy)
{
    // The handle must have been stopped before; with 8 already idle, it is freed instead of kept.
    if (m_idle.size() < kMostIdleHandles)
        m_idle.append(easy);
    else
        curl_easy_cleanup(easy);
}

bool QHttpSession::start(CURL *easy, const Hooks &hooks)
{
    // Adding the handle only makes libcurl ask for a timeout through onTimer; the transfer begins
    // with the next act, from the event loop, and settle then needs these hooks.
    m_running.insert(easy, hooks);
    if (curl_multi_add_handle(m_multi, easy) == CURLM_OK)
        return true;
    m_running.remove(easy);
    return false;
}

void QHttpSession::stop(CURL *easy)
{
    // Does nothing for a handle that is not running, such as one whose start failed.
    if (m_running.remove(easy))
        curl_multi_remove_handle(m_multi, easy);
}

int QHttpSession::onSocket(CURL *, curl_socket_t socket, int what, void *session, void *)
{
    static_cast<QHttpSession *>(session)->watch(socket, what);
    return 0;
}

int QHttpSession::onTimer(CURLM *, long milliseconds, void *session)
{
    // Acted on from the event loop, never inside libcurl.
    QTimer &timer = static_cast<QHttpSession *>(session)->m_timer;
    // A negative value means that no timeout is wanted, and 0 fires on the next turn of the loop.
    // long can be wider than int, hence the cap.
    if (milliseconds < 0)
        timer.stop();
    else
        timer.start(int(qMin<long>(milliseconds, std::numeric_limits<int>::max())));
    return 0;
}

void QHttpSession::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const Watch gone = m_sockets.take(socket);
        for (QSocketNotifier *notifier : {gone.read, gone.write}) {
            if (notifier) {
                // Silenced at once, as the socket may be closed right after this. The deletion
                // waits because this can run inside the notifier's own signal.
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        return;
    }
    Watch &watch = m_sockets[socket];
    // CURL_POLL_INOUT carries both bits, so it turns on both notifiers.
    watchFor(watch.read, socket, what & CURL_POLL_IN, true);
    watchFor(watch.write, socket, what & CURL_POLL_OUT, false);
}

void QHttpSession::watchFor(QSocketNotifier *&notifier, curl_socket_t socket, bool wanted, bool reading)
{
    // Made when first wanted and stored in the session's map through the reference; afterwards it
    // is only switched on and off.
    if (!notifier && wanted) {
        notifier = new QSocketNotifier(socket, reading ? QSocketNotifier::Read : QSocketNotifier::Write, this);
        const int events = reading ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, events] { act(socket, events); });
    }
    if (notifier)
        notifier->setEnabled(wanted);
}

void QHttpSession::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    settle();
}

void QHttpSession::settle()
{
    // Each hook may end its own transfer or another, or run a nested event loop that acts again:
    // every step looks its transfer up afresh, and calls a copy of the hook.
    QPointer<QHttpSession> self(this);
    // A copy of the keys, because the hooks may add or remove transfers during the loop.
    const QList<CURL *> running = m_running.keys();
    for (CURL *easy : running) {
        if (!self)
            return;
        const auto hooks = m_running.constFind(easy);
        if (hooks == m_running.cend())
            continue;
        const std::function<void()> progressed = hooks->progressed;
        progressed();
    }
    while (self) {
        int left = 0;
        const CURLMsg *message = curl_multi_info_read(m_multi, &left);
        if (!message)
            break;
        if (message->msg != CURLMSG_DONE)
            continue;
        // Both values are read before the hook runs: ending the transfer removes the handle, and
        // the message is no longer valid after that.
        CURL *const easy = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto hooks = m_running.constFind(easy);
        if (hooks == m_running.cend())
            continue;
        const std::function<void(CURLcode)> done = hooks->done;
        done(code);
    }
}
