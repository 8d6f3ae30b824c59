#pragma once

#include "MosquittoBroker.h"
#include "pushclient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// One message as a client of the test received it.
struct PushDelivery
{
    QByteArray topic;
    QByteArray payload;
    int qos = 0;
    bool retain = false;

    QJsonObject json() const;
    // A presence message ("Clients/linux") of uid saying state ("online" or "offline").
    bool isPresence(const QString &uid, const QString &state) const;
};

// A client of the test on a broker fixture: it subscribes one filter and records every message with
// its QoS and retain flag (a broker sets the flag only on delivery to a new subscription).
//
//     PushWatcher watcher("watcher");
//     QVERIFY(watcher.start(broker));                  // subscribed to "#" once it returns
//     QVERIFY(watcher.waitForPresence("1001@dom", "online"));
class PushWatcher : public PushEventReciever
{
public:
    explicit PushWatcher(const QByteArray &clientId);
    ~PushWatcher();

    PushWatcher(const PushWatcher &) = delete;
    PushWatcher &operator=(const PushWatcher &) = delete;

    // Connects, subscribes filter with QoS 2 and returns once the broker has logged the subscription
    // (the broker needs logSubscriptions); with caFile over TLS.
    bool start(MosquittoBroker &broker, const QByteArray &filter = "#", const QString &caFile = QString());
    PushClient *client() { return m_client.get(); }

    QList<PushDelivery> deliveries() const;
    // The position of the first delivery that matches, -1 when none does.
    template<typename Match> int indexOf(Match match) const
    {
        const QList<PushDelivery> all = deliveries();
        for (int i = 0; i < all.size(); ++i)
            if (match(all.at(i)))
                return i;
        return -1;
    }
    template<typename Match> int count(Match match) const
    {
        int n = 0;
        for (const PushDelivery &delivery : deliveries())
            n += match(delivery);
        return n;
    }
    int presences(const QString &uid, const QString &state) const;
    // Waits, running the event loop, for at least atLeast such presence messages.
    bool waitForPresence(const QString &uid, const QString &state, int atLeast = 1, int timeoutMs = 20000) const;

    void messgeRecieved(char *topic, char *payload) override;
    void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override;
    void connectStatus(bool connected) override;

private:
    QByteArray m_id;
    mutable std::mutex m_mutex;
    QList<PushDelivery> m_deliveries;
    std::atomic<bool> m_connected {false};
    std::unique_ptr<PushClient> m_client;
};
