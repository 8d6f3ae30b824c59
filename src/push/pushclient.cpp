#include "pushclient.h"

#include "pushclientprivate.h"

#include <mosquittopp.h>

#include <cstring>

PushClient::PushClient(char *id)
    : d(new PushClientPrivate(id))
{
    d->setLink(this);
}

PushClient::~PushClient()
{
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
    return d->useTls(caFile);
}

int PushClient::username_pw_set(const char *username, const char *password)
{
    return d->setLogin(username, password);
}

int PushClient::start_connect(const char *host, int port, int keepalive)
{
    return d->startConnect(this, host, port, keepalive);
}

int PushClient::start_disconnect()
{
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
    const int len = payload ? int(std::strlen(payload)) : 0;
    const int rc = d->publishTracked(topic, len, payload, qos, retain);
    // With QoS 1 or 2 the library keeps a message it could not write for want of a connection and
    // sends it after the reconnection: it has been handed over. Calling it failed would make a user
    // who tries again send it twice.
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
