#pragma once

#include <atomic>

class PushClientPrivate;

// What a user of the push client implements. Every call arrives on the client's network thread;
// topic and payload belong to the MQTT library and are valid only during the call.
class PushEventReciever
{
public:
    // payload is followed by a zero byte, so it can be read as text.
    virtual void messgeRecieved(char *topic, char *payload) = 0;
    virtual void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain)
    {
        (void)mid;
        (void)topic;
        (void)payload;
        (void)len;
        (void)qos;
        (void)retain;
    }
    virtual void connectStatus(bool connected) = 0;
    // The broker has a publication made with this confirmation tag (PUBACK at QoS 1, PUBCOMP at
    // QoS 2). Called on the client's sending thread.
    virtual void publishConfirmed(const char *tag) { (void)tag; }

protected:
    ~PushEventReciever() = default;
};

// How the network part reports to its owner.
class PushCallBack
{
public:
    virtual void messageInCallBack(char *topic, char *payload, int len) = 0;
    virtual void messageInCallBackMore(int mid, char *topic, void *payload, int len, int qos, bool retain) = 0;
    virtual void connectStatus(bool connected) = 0;
    virtual void publishConfirmed(const char *tag) = 0;

protected:
    ~PushCallBack() = default;
};

// Two MQTT connections of one client id, each with its own network thread, which reconnects until
// the client is disconnected or destroyed. The receiving one (the client id) holds the will and the
// subscriptions, reads and raises the receiver's callbacks, and carries the publications made
// without a confirmation tag, in order with the subscriptions; the sending one (the client id
// followed by "/send") carries every publication with a confirmation tag and its confirmation. The
// receiving thread is held while a receiver stores a message, so that its acknowledgement leaves only
// after the store; confirmed publications do not wait for it. Result codes are libmosquitto's
// (0 = success).
// Never destroy a client from inside one of its own callbacks: the destructor joins the threads.
class PushClient final : public PushCallBack
{
public:
    explicit PushClient(char *id);
    ~PushClient();

    PushClient(const PushClient &) = delete;
    PushClient &operator=(const PushClient &) = delete;

    void setEventRecv(PushEventReciever *receiver);
    int will_set(const char *topic, char *payload, int qos, bool retain);
    // Both optional, made before start_connect. TLS verifies the broker's certificate against the CA
    // file and its name against the host connected to; a broker that fails either is never spoken to.
    int tls_set(const char *caFile);
    int username_pw_set(const char *username, const char *password);
    int start_connect(const char *host, int port, int keepalive);
    int start_disconnect();
    // QoS 2 unless told otherwise.
    int subscribe(char *topic, int qos = 2);
    int unsubscribe(const char *topic);
    // Sends strlen(payload) bytes: a payload is text without zero bytes. 0 means taken, not delivered:
    // a QoS 1 or 2 publication made while the connection is down is kept and sent after the
    // reconnection. With a confirmation tag, the receiver's publishConfirmed tells once the broker
    // has it; a client destroyed before that never tells, and its owner sends it again.
    int publish(const char *topic, const char *payload, int qos, bool retain);
    int publish(const char *topic, const char *payload, int qos, bool retain, const char *confirmTag);

    void messageInCallBack(char *topic, char *payload, int len) override;
    void messageInCallBackMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override;
    void connectStatus(bool connected) override;
    void publishConfirmed(const char *tag) override;

private:
    PushClientPrivate *d;
    // The sending connection.
    PushClientPrivate *s;
    std::atomic<PushEventReciever *> m_receiver {nullptr};
};
