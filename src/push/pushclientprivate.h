#pragma once

#include <mosquittopp.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class PushCallBack;

// One MQTT connection behind PushClient and its network thread. The thread runs our own loop over
// libmosquitto's single-iteration call, so that a stop request ends it without sending anything.
class PushClientPrivate : public mosqpp::mosquittopp
{
public:
    // A receiving connection reports its state and its messages; a sending one reports only the
    // confirmations of its publications.
    enum Role { Receiving, Sending };

    PushClientPrivate(const char *id, Role role);
    ~PushClientPrivate() override;

    PushClientPrivate(const PushClientPrivate &) = delete;
    PushClientPrivate &operator=(const PushClientPrivate &) = delete;

    void setLink(PushCallBack *link) { m_link.store(link); }
    int startConnect(PushCallBack *owner, const char *host, int port, int keepalive);
    int startDisconnect();
    int useTls(const char *caFile);
    // The last will and the login, kept so that a new session starts with them as well.
    int setWill(const char *topic, int len, const void *payload, int qos, bool retain);
    int setLogin(const char *username, const char *password);
    // Subscribe, unsubscribe and publish, remembering each request the broker is to acknowledge
    // until it has.
    int subscribeTracked(const char *topic, int qos);
    int unsubscribeTracked(const char *topic);
    // A QoS 1 or 2 publication with a confirmation tag is confirmed to the link once the broker has it.
    int publishTracked(const char *topic, int len, const void *payload, int qos, bool retain,
                       const char *confirmTag = nullptr);

    void on_connect(int rc) override;
    void on_connect_with_flags(int rc, int flags) override;
    void on_disconnect(int rc) override;
    void on_message(const struct mosquitto_message *message) override;
    void on_publish(int mid) override;
    void on_subscribe(int mid, int qos_count, const int *granted_qos) override;
    void on_unsubscribe(int mid) override;

private:
    void run();
    bool ended() const;
    // Waits out the reconnect delay; false when the client ended meanwhile.
    bool waitReconnectDelay();
    // A reconnection attempt; a refused certificate is reported once per failing streak.
    int connectOnce();
    void requestStop();
    void wake();
    // Waits, bounded, until the broker has acknowledged the requests of this connection. Closing the socket over
    // acknowledgements still unread makes it send a reset, which can cost the broker the goodbye that precedes it: it
    // would publish the last will.
    void waitForAcknowledgements();
    void acknowledged(int mid);
    // Acknowledgements of a connection that ended never come.
    void forgetRequests();
    // Network thread, outside the loop: drops what the library keeps of a session the broker no
    // longer has, and hands our own unacknowledged publications to the new one.
    void startNewSession();

    struct Publication
    {
        std::string topic;
        std::string payload;
        int qos = 0;
        bool retain = false;
        // Publish order: the library's message ids wrap at 65535, so they cannot give it.
        unsigned long long order = 0;
        std::string confirmTag;
    };

    const Role m_role;

    std::atomic<PushCallBack *> m_link {nullptr};
    std::string m_host;
    int m_port = 0;
    int m_keepalive = 0;
    std::thread m_thread;

    std::atomic<bool> m_stop {false};
    std::mutex m_waitMutex;
    std::condition_variable m_wakeUp;

    // Requests sent and not yet acknowledged, by message id. The mutex is held across the request,
    // so that its acknowledgement cannot be handled before it is listed.
    std::mutex m_ackMutex;
    std::condition_variable m_acked;
    std::set<int> m_unacked;
    // Our own QoS 1 and 2 publications until the broker has acknowledged them, across connections.
    std::map<int, Publication> m_pending;
    unsigned long long m_publishOrder = 0;

    // What a new session is set up with again.
    std::string m_id;
    bool m_cleanSession = false;
    std::string m_caFile;
    bool m_tls = false;
    std::string m_user;
    std::string m_password;
    bool m_login = false;
    Publication m_will;
    bool m_hasWill = false;
    // Network thread only: a connection with a kept session was made; the broker dropped it and a
    // new session is to be started before the next connection.
    bool m_hadSession = false;
    bool m_newSession = false;

    // Network thread only: a refused CONNACK was reported already, so the drop that follows is not.
    bool m_refused = false;
    // Network thread only: a broker whose certificate failed verification was reported already.
    bool m_tlsRefused = false;
};
