#include "pushclient.h"

#include "pushclientprivate.h"

#include <mosquittopp.h>

#include <cstring>
#include <string>

namespace {
// The sending connection's client id; an unusable id stays unusable, so that both get generated ones.
std::string sendingId(const char *id)
{
    if (!id || !*id)
        return std::string();
    return std::string(id) + "/send";
}
} // namespace

PushClient::PushClient(char *id)
    : d(new PushClientPrivate(id, PushClientPrivate::Receiving))
    , s(new PushClientPrivate(sendingId(id).c_str(), PushClientPrivate::Sending))
{
    d->setLink(this);
    s->setLink(this);
}

PushClient::~PushClient()
{
    // The sending side first: its goodbye waits for the confirmations still due.
    delete s;
    delete d;
}

void PushClient::setEventRecv(PushEventReciever *receiver)
{
    m_receiver.store(receiver);
}

int PushClient::will_set(const char *topic, char *payload, int qos, bool retain)
{
    const int len = payload ? int(std::strlen(payload)) : 0;
    return d->setWill(topic, len, payload, qos, retain);
}

int PushClient::tls_set(const char *caFile)
{
    const int rc = d->useTls(caFile);
    return rc == MOSQ_ERR_SUCCESS ? s->useTls(caFile) : rc;
}

int PushClient::username_pw_set(const char *username, const char *password)
{
    const int rc = d->setLogin(username, password);
    return rc == MOSQ_ERR_SUCCESS ? s->setLogin(username, password) : rc;
}

int PushClient::start_connect(const char *host, int port, int keepalive)
{
    // The receiving connection's result is the caller's; the sending one reports nothing.
    s->startConnect(this, host, port, keepalive);
    return d->startConnect(this, host, port, keepalive);
}

int PushClient::start_disconnect()
{
    s->startDisconnect();
    return d->startDisconnect();
}

int PushClient::subscribe(char *topic, int qos)
{
    return d->subscribeTracked(topic, qos);
}

int PushClient::unsubscribe(const char *topic)
{
    return d->unsubscribeTracked(topic);
}

int PushClient::publish(const char *topic, const char *payload, int qos, bool retain)
{
    return publish(topic, payload, qos, retain, nullptr);
}

int PushClient::publish(const char *topic, const char *payload, int qos, bool retain, const char *confirmTag)
{
    const int len = payload ? int(std::strlen(payload)) : 0;
    // Only a publication somebody waits to see confirmed takes the sending connection. The others
    // keep their order with the subscriptions on the receiving one: a receiver subscribes and then
    // announces itself, and whoever reacts to the announcement must find the subscription in place
    // (on two connections the announcement could pass it). Nor is such a publication lost (QoS 0)
    // when it is made as soon as the receiving connection is up, before the sending one is.
    PushClientPrivate *via = confirmTag ? s : d;
    const int rc = via->publishTracked(topic, len, payload, qos, retain, confirmTag);
    // With QoS 1 or 2 the library keeps a message it could not write for want of a connection and
    // sends it after the reconnection: it is taken, and delivered only once confirmed. Calling it
    // failed would make a user who tries again send it twice.
    if (rc == MOSQ_ERR_NO_CONN && qos > 0)
        return MOSQ_ERR_SUCCESS;
    return rc;
}

// A callback that comes before a receiver is set has nobody to go to and is dropped.
void PushClient::messageInCallBack(char *topic, char *payload, int len)
{
    (void)len;
    if (PushEventReciever *receiver = m_receiver.load())
        receiver->messgeRecieved(topic, payload);
}

void PushClient::messageInCallBackMore(int mid, char *topic, void *payload, int len, int qos, bool retain)
{
    if (PushEventReciever *receiver = m_receiver.load())
        receiver->messgeRecievedMore(mid, topic, payload, len, qos, retain);
}

void PushClient::connectStatus(bool connected)
{
    if (PushEventReciever *receiver = m_receiver.load())
        receiver->connectStatus(connected);
}

void PushClient::publishConfirmed(const char *tag)
{
    if (PushEventReciever *receiver = m_receiver.load())
        receiver->publishConfirmed(tag);
}
