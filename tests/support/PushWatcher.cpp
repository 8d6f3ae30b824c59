/*
 * Records what a broker delivers to one test client and lets the test wait for it. The client's
 * callbacks fill the delivery list under a mutex and set an atomic flag, while the test polls
 * copies of the list with the event loop running. start() has to succeed before deliveries can be
 * expected.
 */
#include "PushWatcher.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {
constexpr int kConnectMs = 20000;
}

QJsonObject PushDelivery::json() const
{
    // A payload that is no JSON object gives an empty object, whose missing fields read as empty
    // strings.
    return QJsonDocument::fromJson(payload).object();
}

bool PushDelivery::isPresence(const QString &uid, const QString &state) const
{
    const QJsonObject presence = json();
    return topic == "Clients/linux" && presence.value(QStringLiteral("uid")).toString() == uid
        && presence.value(QStringLiteral("app_active")).toString() == state;
}

PushWatcher::PushWatcher(const QByteArray &clientId)
    : m_id(clientId)
    , m_client(new PushClient(m_id.data()))
{
    m_client->setEventRecv(this);
}

PushWatcher::~PushWatcher()
{
    // The client's network thread ends before what it reports to.
    m_client.reset();
}

bool PushWatcher::start(MosquittoBroker &broker, const QByteArray &filter, const QString &caFile)
{
    if (!caFile.isEmpty() && m_client->tls_set(QFile::encodeName(caFile).constData()) != 0)
        return false;
    if (broker.requiresPassword())
        m_client->username_pw_set(broker.user().toUtf8().constData(), broker.password().toUtf8().constData());
    m_client->start_connect(broker.host().toUtf8().constData(), broker.port(), 60);
    if (!QTest::qWaitFor([this] { return m_connected.load(); }, kConnectMs))
        return false;
    QByteArray topic = filter;
    // The broker's log line shows that the subscription is in place: for the id "watcher" and the
    // filter "#" it must contain "watcher 2 #".
    return m_client->subscribe(topic.data()) == 0
        && broker.waitForLog(QString::fromUtf8(m_id + " 2 " + filter), kConnectMs);
}

QList<PushDelivery> PushWatcher::deliveries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deliveries;
}

int PushWatcher::presences(const QString &uid, const QString &state) const
{
    return count([&](const PushDelivery &d) { return d.isPresence(uid, state); });
}

bool PushWatcher::waitForPresence(const QString &uid, const QString &state, int atLeast, int timeoutMs) const
{
    // Counts from the first delivery on, so messages that came before this call count towards
    // atLeast too.
    return QTest::qWaitFor([&] { return presences(uid, state) >= atLeast; }, timeoutMs);
}

// Left empty because messgeRecievedMore() does the recording, with the QoS and retain flag that
// are not passed here.
void PushWatcher::messgeRecieved(char *, char *) { }

void PushWatcher::messgeRecievedMore(int, char *topic, void *payload, int len, int qos, bool retain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deliveries.append({topic, QByteArray(static_cast<const char *>(payload), len), qos, retain});
}

void PushWatcher::connectStatus(bool connected)
{
    m_connected = connected;
}
