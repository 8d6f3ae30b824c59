#pragma once

#include "accesspolicy.h"
#include "handlermemory.h"
#include "webserverrequestreciever.h"
#include "workrequest.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

class ServerConnection;
class WorkerPool;

// The plug-in's own HTTP/1.1 and WebSocket server. One server thread runs the event loop and alone
// touches the sockets; every HTTP request and WebSocket event is copied into a work_request and
// handed to the worker pool, where the receiver bound to the first matching URL prefix answers it,
// unless the server thread has its answer ready (a fixed reply, an inline route's).
// One instance per process, never destroyed.
class BuildinServer
{
public:
    using Executor = boost::asio::io_context::executor_type;

    explicit BuildinServer(int port);
    ~BuildinServer();
    BuildinServer(const BuildinServer &) = delete;
    BuildinServer &operator=(const BuildinServer &) = delete;

    static BuildinServer *getInstance(int port = 8060);

    // Bindings and the access policy are made before start.
    bool bindCallback(QString prefix, WebServerRequestReciever *receiver);
    // Requests whose path begins with prefix get this JSON body, with the headers replyJsondata
    // gives, from the server thread itself, before any binding is looked at: for answers that need
    // nothing of the program, which then cost no worker and no hop there and back.
    bool bindFixedReply(const QByteArray &prefix, const QByteArray &json);
    // Requests whose path begins with prefix (and no fixed reply's) are offered to route on the
    // server thread itself, before any binding is looked at: for answers that are ready (a file to
    // serve, a reply kept since the state last changed), which then cost no worker and no hop there
    // and back. The route never waits; it fills the reply and returns true, or returns false and
    // leaves the request to the worker pool as usual.
    using InlineRoute = std::function<bool(work_request &req)>;
    bool bindInlineRoute(const QByteArray &prefix, InlineRoute route);
    void setAccessPolicy(AccessPolicy::OriginCheck allowedOrigin, const QStringList &openPrefixes,
                         AccessPolicy::RouteCheck changesState = AccessPolicy::RouteCheck());

    // Listens (on the calling thread, so the port is known on return) and starts the server thread;
    // a running server is stopped first. Always 0.
    int start();
    // Closes every connection and joins the server thread. Always 1.
    int stop();

    // The configured port.
    int getServerPort();
    void setServerPort(int port);
    // The port the last start listens on (the configured one, or the system's choice after a
    // fall-back); 0 before the first start. Any thread.
    int listeningPort() const;
    // Whether the running server holds 127.0.0.1 and [::1] at that port. Any thread.
    bool holdsIpv4Loopback() const;
    bool holdsIpv6Loopback() const;
    // The server thread's executor: what is posted to it runs there.
    Executor getPipe();

    // The header lines of a JSON reply to request (CORS for an allowed origin, cookies); any thread.
    QString jsonHeaders(const HttpMessage &request, const QStringList &cookies) const;
    // Those lines for a request without an allowed origin, and no cookies: the same text each time.
    static const QString &plainJsonHeaders();

    // Reply kinds, filled by a receiver on its worker during dispatch.
    bool replyJsondata(work_request &req, QByteArray &body, QStringList cookies);
    bool replyProxyRequest(work_request &req, QByteArray &url);
    bool replyFileData(work_request &req, QString root, QString path);
    // Queues one text frame for a WebSocket connection; any thread, any time. False for id 0.
    bool replyWebSocketJsondata(unsigned long connId, QByteArray &json, bool close);

    // Parameter readers.
    QVariant getRequestVar(HttpMessage *hm, const char *name, QVariant def);
    QVariant getRequestVar(HttpMessage *hm, const char *name, int index);
    QByteArray getRequestJsonData(HttpMessage *hm);

    // Kept for the plug-in's callers; nothing uses them.
    QString getAppPath() const { return m_appPath; }
    void setAppPath(const QString &value) { m_appPath = value; }
    QString getCachePath() const { return m_cachePath; }
    void setCachePath(const QString &value) { m_cachePath = value; }
    QString getTapaFileName() const { return m_tapaFileName; }
    void setTapaFileName(const QString &value) { m_tapaFileName = value; }
    QString getAppname() const { return m_appname; }
    void setAppname(const QString &value) { m_appname = value; }
    QString getBoundlID() const { return m_boundlID; }
    void setBoundlID(const QString &value) { m_boundlID = value; }
    QString getRootDirPath() const { return m_rootDirPath; }
    void setRootDirPath(const QString &value) { m_rootDirPath = value; }
    bool getEnableDirList() const { return m_enableDirList; }
    void setEnableDirList(bool value) { m_enableDirList = value; }
    void init() { m_fileMap.clear(); }
    void renewFileMaps() { m_fileMap.clear(); }
    bool startUpdate() { return true; }
    bool isUpdating() { return false; }
    bool haveNewUpdated() { return false; }
    bool doJSONDB() { return true; }

    static constexpr int kBindSlots = 5;
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    // A request's header (and a kept-alive connection's next one) must arrive within this...
    static constexpr std::chrono::seconds kHeaderTimeout{10};
    // ...and its body within this once the header is in.
    static constexpr std::chrono::seconds kBodyTimeout{30};
    // Frames written to a WebSocket client that reads too slowly pile up to this; then it is closed.
    static constexpr size_t kMaxUnsentFrameBytes = 4 * 1024 * 1024;
    // Open client connections, at most; a quarter of the descriptors when that is less.
    static constexpr size_t kMaxConnections = 512;
    // The cap in force. WebSockets, request bodies being read and answers the client does not take
    // last as long as their clients like: they have caps of their own below it (a half, a quarter,
    // an eighth), so that plain requests always find room.
    static size_t connectionCap();
    static size_t webSocketCap();
    static size_t bodyCap();
    static size_t stalledAnswerCap();
    // A WebSocket that has received nothing for half this is pinged; nothing more by the end of it,
    // and it is closed.
    static constexpr std::chrono::seconds kWebSocketIdleTimeout {30};
    // An answer the client takes nothing of for this long is given up...
    static constexpr std::chrono::seconds kWriteTimeout {30};
    // ...and so is a forwarded request whose target sends nothing for this long.
    static constexpr std::chrono::seconds kForwardTimeout {30};

private:
    friend class ServerConnection;
    friend class ForwardSession;
    struct Private;

    bool tryBind();
    void startServer();
    void acceptOn(const std::shared_ptr<boost::asio::ip::tcp::acceptor> &acceptor);
    // Server thread: room for one more connection, closing the oldest idle one when it is full.
    bool makeRoom();
    bool closeOldestIdle();
    enum class LongLived { No, Body, WebSocket };
    // Server thread: whether a connection may become long-lived. A body makes room by closing the
    // one longest in coming; a WebSocket over its cap is refused.
    bool admitLongLived(LongLived kind, quint64 connId);
    void releaseLongLived(LongLived kind);
    // Server thread: connId's answer waits for its client to take more. Over the cap, the one whose
    // client has taken nothing for the longest is closed to make room.
    void admitStalledAnswer(quint64 connId);
    void releaseStalledAnswer();
    void closeAll();
    void pipe_callback();

    struct PostedRecord;
    // Server thread: a record made by the connection goes to the pool.
    void postToThread(const std::shared_ptr<work_request> &req, const std::weak_ptr<ServerConnection> &conn);
    void processEvent(PostedRecord *record);
    // Server thread: sends every answer the workers have finished since the last call.
    void publishAnswers();
    void replayByCallbacks(work_request &req, const QString &url);
    void setUrl(quint64 connId, const QString &url);
    void removeUrl(quint64 connId);
    void forgetConnection(quint64 connId);
    const AccessPolicy &accessPolicy() const { return m_policy; }
    // The fixed reply that answers path, or null.
    const QByteArray *fixedReply(const QByteArray &path) const;
    // Server thread: runs the inline route that takes req's path; false when none does, or when it
    // left req to a worker.
    bool answerInline(work_request &req) const;
    // Server thread: the client context of forwarded HTTPS requests, and ids for their connections.
    std::shared_ptr<boost::asio::ssl::context> proxyTls();
    quint64 nextConnectionId();

    static BuildinServer *_instance;

    std::unique_ptr<Private> d;

    QMutex m_portLock;
    int m_port;
    QMutex m_runLock;
    bool m_serverNeedRun = true;
    bool m_srvThreadRuning = false;

    struct Binding
    {
        QString prefix;
        WebServerRequestReciever *receiver = nullptr;
    };
    Binding m_bindCallBacks[kBindSlots];
    struct FixedReply
    {
        QByteArray prefix;
        QByteArray json;
    };
    // Read by the server thread without a lock: written only while it is not running.
    std::vector<FixedReply> m_fixedReplies;
    // Likewise.
    std::vector<std::pair<QByteArray, InlineRoute>> m_inlineRoutes;
    AccessPolicy m_policy;

    QMutex m_urlLock;
    QMap<unsigned long, QString> m_urlMap;
    QMutex m_resultLock;
    std::deque<work_result> m_resultQueue;
    WorkerPool *m_pool;
    std::atomic<int> m_reqCount{0};
    // Answered requests on their way back to the server thread. Whoever finds the queue empty
    // posts the one call that takes all it then holds: a busy server thread sends many answers
    // per wake-up, and neither side allocates for any of them.
    std::mutex m_answerLock;
    std::vector<std::shared_ptr<work_request>> m_answers;
    std::vector<std::shared_ptr<work_request>> m_publishing; // server thread
    // The room of that call's operation. It is taken by the worker that found the queue empty and
    // given back before the call runs, which is before the queue can be found empty again.
    HandlerMemory m_answerCallMemory;

    QString m_appPath, m_cachePath, m_tapaFileName, m_appname, m_boundlID, m_rootDirPath;
    bool m_enableDirList = false;
    QMap<QString, QString> m_fileMap;
};

// Every record a connection makes. The job's reference and the connection to answer travel in it,
// so the job fits std::function without a heap block of its own; the server's count of records
// goes with it, in the same allocation.
struct BuildinServer::PostedRecord : work_request
{
    explicit PostedRecord(BuildinServer &server)
        : server(server)
    {
        ++server.m_reqCount;
    }
    ~PostedRecord() { --server.m_reqCount; }

    BuildinServer &server;
    std::weak_ptr<ServerConnection> connection;
    // Set while the record waits for a worker; the job takes it over.
    std::shared_ptr<work_request> queued;
};
