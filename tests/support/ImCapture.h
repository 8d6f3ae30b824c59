#pragma once

#include "MosquittoBroker.h"
#include "envelopekeys.h"
#include "kvrcrypt.h"
#include "outsidejson.h"
#include "pushclient.h"
#include "room.h"
#include "systemaccount.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Header only, for tests that link the IM library (chatwire or its objects) and the JSON check: it
// reads and writes the IM envelope with the library's exported cipher and key table only, and reads
// what it captures through the JSON check, as tests publish malformed JSON on purpose.

// One publication as the broker delivered it, with its envelope read where it has one.
struct Publication
{
    QString topic;
    QByteArray raw;
    bool envelope = false;
    QString from, to, body, uuid, sendTime;
    int level = 0, bodyType = 0, messageType = 0;

    // The body read as a JSON object; empty when it is none.
    QJsonObject bodyObject() const { return OutsideJson::parse(body.toUtf8()).object(); }
};

// A second client on the broker: sees every publication (it subscribes to "#") and plays the IM
// server's system account, publishing enveloped answers on any topic.
class ImCapture : public PushEventReciever
{
public:
    explicit ImCapture(const char *id)
        : m_id(id)
    {
        m_client.emplace(&m_id[0]);
        m_client->setEventRecv(this);
    }
    ~ImCapture() { stopClient(); }

    bool start(MosquittoBroker &broker, int timeoutMs = 10000)
    {
        m_client->start_connect("127.0.0.1", broker.port(), 60);
        return broker.waitForLog(QString::fromStdString(m_id) + QStringLiteral(" 2 #"), timeoutMs);
    }

    void connectStatus(bool connected) override
    {
        if (connected) {
            char all[] = "#";
            m_client->subscribe(all);
        }
    }
    // A further subscription, for topics outside "#" (the broker's "$SYS" reports).
    void subscribe(const char *topic)
    {
        std::string copy(topic);
        m_client->subscribe(&copy[0]);
    }
    void messgeRecieved(char *, char *) override { }
    void messgeRecievedMore(int, char *topic, void *payload, int len, int, bool) override
    {
        Publication p;
        p.topic = QString::fromUtf8(topic);
        p.raw = QByteArray(static_cast<const char *>(payload), len);
        readEnvelope(p);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.append(p);
        }
        taken(p);
    }

    QList<Publication> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    QList<Publication> on(const QString &topic) const
    {
        QList<Publication> matching;
        for (const Publication &p : seen())
            if (p.topic == topic)
                matching.append(p);
        return matching;
    }
    int indexOf(const QString &topic, const QString &bodyPart = QString()) const
    {
        const QList<Publication> all = seen();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).topic == topic && all.at(i).body.contains(bodyPart))
                return i;
        return -1;
    }
    // The bodies, read as JSON objects, of the envelopes whose body has the member name, in order.
    QList<QJsonObject> bodiesWith(const QString &name) const
    {
        QList<QJsonObject> bodies;
        for (const Publication &p : seen()) {
            const QJsonObject body = p.bodyObject();
            if (body.contains(name))
                bodies.append(body);
        }
        return bodies;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }

    // An enciphered envelope from `from`, as the IM server sends it.
    static QByteArray envelope(const QString &from, const QString &body, int level = 9999, int messageType = 16,
                               int bodyType = 0, const QString &uuid = QString(), const QString &to = QString(),
                               const QString &sendTime = QString())
    {
        QJsonObject json;
        json.insert(QStringLiteral("k"), uuid);
        json.insert(QStringLiteral("p"), QString());
        json.insert(QStringLiteral("s"), level);
        json.insert(QStringLiteral("f"), from);
        json.insert(QStringLiteral("t"), to);
        json.insert(QStringLiteral("v"), messageType);
        json.insert(QStringLiteral("b"), body);
        json.insert(QStringLiteral("bt"), bodyType);
        json.insert(QStringLiteral("st"), sendTime);
        const int index = int(QRandomGenerator::global()->bounded(chatwire::EnvelopeKeys::Count));
        KvrCrypt crypt(chatwire::EnvelopeKeys::keyList()[size_t(index)]);
        return char('A' + index) + crypt.encryptToString(QJsonDocument(json).toJson(QJsonDocument::Compact)).toUtf8();
    }
    void publishAs(const QString &from, const QString &topic, const QString &body, int level = 9999,
                   int messageType = 16, int bodyType = 0, const QString &uuid = QString())
    {
        publishRaw(topic, envelope(from, body, level, messageType, bodyType, uuid));
    }
    void publishRaw(const QString &topic, const QByteArray &payload)
    {
        m_client->publish(topic.toUtf8().constData(), payload.constData(), 2, false);
    }

    // The IM service's notice of a room to an account, as its system account sends it: kind "c"
    // created, "i" invited, "s" renamed, "k" kicked, "r" released, "m" retyped. Room, account and
    // members are bare ids of the domain; the first member created the room.
    void publishRoomNotice(const QString &kind, const QString &domain, const QString &account, const QString &room,
                           const QString &name, const QStringList &members, int type = 0)
    {
        const auto full = [&domain](const QString &id) { return (id + QLatin1Char('@') + domain).toStdString(); };
        Room record;
        record.jid = full(room);
        record.name = name.toStdString();
        record.type = type;
        if (!members.isEmpty())
            record.creater = full(members.first());
        for (const QString &member : members)
            record.members[full(member)] = new Member {full(member), member.toStdString(), ""};
        publishAs(QString::fromStdString(chatwire::SystemAccount::jid()),
                  QStringLiteral("s/g/i/%1@%2/r/%3").arg(account, domain, kind),
                  QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
    }

protected:
    // Ends the network thread, reports in flight included. A subclass whose reports reach its own
    // members calls it first in its destructor, before those members and its overrides go.
    void stopClient() { m_client.reset(); }

    // Each publication once recorded, on the client's network thread: for a capture that answers.
    virtual void taken(const Publication &) { }

private:
    // The envelope: a key letter, then the message JSON in clear ("a") or enciphered under the key
    // of that letter ("A" onwards), as Base64.
    static void readEnvelope(Publication &p)
    {
        if (p.raw.isEmpty())
            return;
        const char letter = p.raw.at(0);
        QByteArray text;
        if (letter == 'a') {
            text = p.raw.mid(1);
        } else if (letter >= 'A' && letter < 'A' + chatwire::EnvelopeKeys::Count) {
            KvrCrypt crypt(chatwire::EnvelopeKeys::keyList()[size_t(letter - 'A')]);
            text = crypt.decryptToByteArray(QByteArray::fromBase64(p.raw.mid(1)));
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
        } else {
            return;
        }
        const QJsonDocument document = OutsideJson::parse(text);
        if (!document.isObject())
            return;
        const QJsonObject json = document.object();
        p.envelope = true;
        p.uuid = json.value(QStringLiteral("k")).toString();
        p.level = json.value(QStringLiteral("s")).toInt(9999);
        p.from = json.value(QStringLiteral("f")).toString();
        p.to = json.value(QStringLiteral("t")).toString();
        p.messageType = json.value(QStringLiteral("v")).toInt(1);
        const QJsonValue body = json.value(QStringLiteral("b"));
        p.body = body.isObject() ? QString::fromUtf8(QJsonDocument(body.toObject()).toJson()) : body.toString();
        p.bodyType = json.value(QStringLiteral("bt")).toInt(0);
        p.sendTime = json.value(QStringLiteral("st")).toString();
    }

    std::string m_id;
    // Declared before the client, so they outlive it: its destructor ends the network thread, which
    // may still be inside a report when the capture goes.
    mutable std::mutex m_mutex;
    QList<Publication> m_seen;
    std::optional<PushClient> m_client;
};

// A broker that logs subscriptions (the capture's start waits for its own in the log) with a
// capture client connected; false when either did not come up.
inline bool startBrokerWithCapture(std::unique_ptr<MosquittoBroker> &broker, std::unique_ptr<ImCapture> &capture,
                                   const char *captureId, int timeoutMs, MosquittoBroker::Options options = {})
{
    options.logSubscriptions = true;
    broker.reset(new MosquittoBroker(options));
    if (!broker->start())
        return false;
    capture.reset(new ImCapture(captureId));
    return capture->start(*broker, timeoutMs);
}
