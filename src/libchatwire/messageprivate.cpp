/*
 * Runs one user's session on an MQTT broker. Outgoing calls become MQTTMessage objects whose topic
 * is built from protocol numbers; arriving publications are decoded, checked for sender and
 * repetition, and dispatched to a handler that reports to a receiver. registerToIMServer creates
 * the client, connectStatus subscribes once it is connected, and disconnectToIMServer undoes both
 * in reverse. The m_notRegistered flag shuts the callbacks off while leaving. Where both mutexes
 * are needed, m_subscriptionMutex is taken before m_roomsMutex. Room reports run on m_roomWorker,
 * the other handlers on the thread that delivers the message.
 */
#include "messageprivate.h"

#include "contactmanager.h"
#include "httpsynctask.h"
#include "mqttmesaageprotocol.h"
#include "mqttmessage.h"
#include "outsidejson.h"
#include "roomlist.h"
#include "settingsfilecheck.h"
#include "systemaccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>

#include <chrono>
#include <memory>
#include <thread>

namespace chatwire {

// Says in Chinese that the message is encrypted and the reader may not read it. messageReceive
// hands it over in place of a body above the session's clearance.
const char *const MessagePrivate::UnreadableBody = "[此消息已加密,您无权阅读]";

namespace {
// Security level given to commands and to notices for everyone; messageReceive shows a message of
// this level whatever the session's own level is.
constexpr int CommandLevel = 9999;
// The body type that makes sendTextMessageTo publish on BroadcastTopic instead of the addressee's
// topic.
constexpr int NoticeToAllBodyType = 7;
constexpr const char *BroadcastTopic = "m/ntc/";
// What arrives is taken at QoS 1. The MQTT library acknowledges a message as it reads it, before
// it hands it over: at QoS 2 it reads and acknowledges (PUBREC) every message ahead of the one being
// stored, and the broker sends those to a killed program's next session no more; at QoS 1 it
// acknowledges (PUBACK) one message, hands it over and reads on only once it is stored. A message
// delivered twice at QoS 1 has a uuid already seen or stored, and is dropped.
constexpr int kReceiveQos = 1;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The length is passed along, so a zero byte inside the text does not cut it short. Invalid UTF-8
// turns into replacement characters, not an error.
QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// QUuid writes 38 characters with the braces; 36 remain.
QString braceless(const QUuid &uuid)
{
    return uuid.toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'));
}

QString installationBrokerCaFile()
{
    // The program's directory is known only through an application object. Without one the result
    // is empty, which registerToIMServer takes as no CA file configured.
    if (!QCoreApplication::instance())
        return QString();
    return MessagePrivate::brokerCaFileFromSettingsFile(QCoreApplication::applicationDirPath()
                                                        + QStringLiteral("/installConfig.ini"));
}

// A topic as the log shows it: a hostile one may be 64 KiB long.
QByteArray topicForLog(const char *topic)
{
    // Counted in bytes: a topic of 200 bytes is logged as its first 160 and three dots. A null
    // topic is logged as an empty one.
    constexpr int Shown = 160;
    const QByteArray text(topic ? topic : "");
    return text.size() <= Shown ? text : text.left(Shown) + "...";
}
} // namespace

// An empty result means no CA is configured: the settings file is absent, or the value is missing
// or blank. With the settings in /opt/app, the value ca.pem becomes /opt/app/ca.pem, while an
// absolute path stays as it is. Whether the CA file itself can be used is found out only by
// tls_set.
QString MessagePrivate::brokerCaFileFromSettingsFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QString();
    const QSettings settings(path, QSettings::IniFormat);
    const QString caFile = settings.value(QStringLiteral("IM_BROKER_CA_FILE")).toString().trimmed();
    if (caFile.isEmpty())
        return QString();
    // A relative name is read beside the settings file, not from wherever the program was started.
    return QDir(QFileInfo(path).absolutePath()).absoluteFilePath(caFile);
}

// Settles who this device is and which CA file applies; the client itself is created at
// registration.
MessagePrivate::MessagePrivate(ImEventReciever *receiver, ImMUCEventReciever *roomReceiver, std::string deviceId,
                               std::string deviceName)
    : m_receiver(receiver)
    , m_roomReceiver(roomReceiver)
    , m_contactManager(new ContactManager())
    , m_brokerCaFile(installationBrokerCaFile())
{
    if (deviceId.empty()) {
        QSettings settings(SettingsFileCheck::usablePath(SettingsFileCheck::defaultSettingsPath()),
                           QSettings::IniFormat);
        // A stored id wins over the fresh one, and writing it back makes the id of a first run
        // permanent. It has to stay the same between runs: it is part of the MQTT client id, under
        // which the broker keeps a session's subscriptions and queued messages.
        const QString id = settings.value(QStringLiteral("sms_uuid"), braceless(QUuid::createUuid())).toString();
        settings.setValue(QStringLiteral("sms_uuid"), id);
        deviceId = utf8(id);
    }
    // The made-up name joins product name and processor architecture with a colon, so it ends in,
    // say, ":x86_64".
    if (deviceName.empty())
        deviceName = utf8(QSysInfo::prettyProductName() + QLatin1Char(':') + QSysInfo::currentCpuArchitecture());
    m_deviceId = deviceId;
    m_deviceName = deviceName;
}

MessagePrivate::~MessagePrivate()
{
    // Has to come first: it ends the network thread and stops the room worker, so no handler runs
    // while the members are being destroyed.
    disconnectToIMServer();
    delete m_contactManager;
}

bool MessagePrivate::registerToServer(QString serverAddr, int port, QString userID, QString userPWD, int securityLevel,
                                      QString domain, QString cellphone)
{
    // A session registered again leaves first: two clients of one session would fight over its topics.
    if (m_client)
        disconnectToIMServer();
    // messageReceive reads this on the network thread. Set here, after the old client is gone and
    // before the new one starts, it cannot change in the middle of a session.
    m_securityLevel = securityLevel;
    return registerToIMServer(serverAddr, port, userID, userPWD, domain, cellphone);
}

// Sets up identity, will and login before start_connect, because MQTT carries them in the very
// first packet. The only failure reported here is an unusable CA file; whether the broker accepts
// the session shows later in connectStatus.
bool MessagePrivate::registerToIMServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                                        QString cellphone)
{
    Q_UNUSED(cellphone)
    if (m_client)
        disconnectToIMServer();
    // User 100 with domain corp becomes 100@corp; without a domain the server address takes its
    // place.
    if (domain.isEmpty())
        domain = serverAddr;
    m_serverHost = serverAddr;
    m_domain = domain;
    m_ownJid = utf8(QStringLiteral("%1@%2").arg(userID, domain));
    m_userId = utf8(userID);

    // The device id keeps two devices of one user apart, as in 100@corp@device1. A broker closes
    // the older connection when the same client id connects again.
    std::string clientId = m_ownJid + "@" + m_deviceId;
    m_client = new PushClient(&clientId[0]);
    m_client->setEventRecv(this);

    // The broker publishes this will itself if the connection breaks without an orderly goodbye,
    // so the system account learns that the user went offline. The message is built for m_client,
    // so the client must exist by now.
    std::unique_ptr<MQTTMessage> will(createPresenseMsg(PRESENCE_OFFLINE, "NETWORK_DISCONNECTED"));
    m_client->will_set(will->protocol.topic.c_str(), &will->payload[0], 2, false);
    will.reset();

    if (!m_brokerCaFile.isEmpty()) {
        // With a CA named for the broker, nothing goes in the clear and the broker checks who we are.
        if (m_client->tls_set(QFile::encodeName(m_brokerCaFile).constData()) != 0) {
            qWarning() << "MessagePrivate: the broker's CA file cannot be used:" << m_brokerCaFile
                       << "- not connecting";
            // A null m_client stands for no session everywhere in this class, so the half-prepared
            // client must not stay behind. The room worker has not been started yet.
            delete m_client;
            m_client = nullptr;
            return false;
        }
        // The login is set on this branch alone: without a CA file the password goes no further
        // than this method.
        m_client->username_pw_set(m_ownJid.c_str(), userPWD.toUtf8().constData());
    }

    // Worker and flag must be ready before start_connect: the network thread may report the
    // connection at once, and connectStatus returns early while m_notRegistered is set, leaving
    // the session without subscriptions.
    m_roomWorker.start();
    m_notRegistered = false;
    m_client->start_connect(serverAddr.toUtf8().constData(), port, 60);
    qDebug() << "MessagePrivate::registerToServer connecting to " << serverAddr << ":" << port << " userid:" << userID;
    return true;
}

// Leaves in a fixed order: shut the handlers off, announce the departure, unsubscribe, end the
// network thread, stop the worker. The announcement and the unsubscribing need the client, so they
// precede its deletion. It may be called again, and without a session it only stops the worker.
bool MessagePrivate::disconnectToIMServer()
{
    {
        // Once this is set no handler subscribes any more: whatever subscribed before is undone below.
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        m_notRegistered = true;
    }
    if (!m_client) {
        m_roomWorker.stop();
        return true;
    }
    // MQTT discards the will after an orderly disconnect, so the departure has to be announced
    // explicitly. It goes at QoS 0, which waits for no acknowledgement.
    send_online_state(PRESENCE_OFFLINE, "APP_QUIT", 0);
    for (const std::string &topic : MqttMesaageProtocol::getRecieveTopic(m_ownJid)) {
        qDebug() << "unsubscribe:" << topic.c_str();
        m_client->unsubscribe(topic.c_str());
    }
    QList<std::string> rooms;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        // Taking the list out under the lock lets the unsubscribing run without holding
        // m_roomsMutex.
        rooms.swap(m_subscribedRooms);
    }
    unsubscribe_message_group(rooms);

    // The network thread ends before the pointer goes: a handler still running keeps a live client.
    delete m_client;
    m_client = nullptr;
    // Room reports still queued are dropped; one that runs is waited for.
    m_roomWorker.stop();
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        m_subscribedRooms.clear();
    }
    qDebug() << "[MessagePrivate::disconnectToIMServer]";
    return true;
}

// Acts on each connection change the client reports, so subscriptions, room list and online state
// are renewed on each connect.
void MessagePrivate::connectStatus(bool connected)
{
    qDebug() << "MessagePrivate::connectStatus connection is " << (connected ? "true" : "false");
    // Once leaving has begun, a late report reaches neither the subscriptions nor the receiver.
    if (m_notRegistered)
        return;
    if (!connected) {
        if (m_receiver)
            m_receiver->disconnected();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        // Tested again under the mutex because leaving may have begun since the first test.
        // disconnectToIMServer sets the flag under the same mutex, so subscribing either finishes
        // before that or does not start.
        if (m_notRegistered)
            return;
        // A plain subscribe: the broker kept the session, and replacing a subscription keeps what is
        // queued for it, while an unsubscribe first would drop whatever arrives in between.
        for (std::string topic : MqttMesaageProtocol::getRecieveTopic(m_ownJid)) {
            qDebug() << "subscribe:" << topic.c_str();
            m_client->subscribe(&topic[0], kReceiveQos);
        }
        // The list is requested after subscribing so that the answer finds the subscriptions in
        // place; SysGroupRefreshed then subscribes to each room it names.
        refreshGroupList();
        send_online_state(PRESENCE_ONLINE, "APP_STARTUP", 2);
    }
    // The mutex is released by now. It is not recursive, so a receiver calling back into a method
    // that locks it would otherwise hang.
    if (m_receiver)
        m_receiver->connected();
}

// Does nothing: publications are handled by messgeRecievedMore, which also gets the length and the
// delivery details.
void MessagePrivate::messgeRecieved(char *topic, char *payload)
{
    Q_UNUSED(topic)
    Q_UNUSED(payload)
}

// Takes each publication through its checks: notices for everyone are reported directly, anything
// else is decoded from its topic, filtered by protocol number and sender, tested for repetition
// and then dispatched. The payload is read as zero-terminated text; len serves the log only.
void MessagePrivate::messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain)
{
    Q_UNUSED(mid)
    Q_UNUSED(qos)
    Q_UNUSED(retain)
    if (m_notRegistered)
        return;
    // Bodies stay out of the log.
    qDebug() << "messgeRecieved:" << topicForLog(topic).constData() << " length:" << len;
    const char *payloadText = static_cast<const char *>(payload);
    MQTTMessage message(m_client, true);

    // Matched as a whole topic before any decoding. A notice goes straight to newMessage with
    // viewing allowed, so the level comparison in messageReceive does not apply to it.
    if (topic && qstrcmp(topic, BroadcastTopic) == 0) {
        if (!message.parseMessage(payloadText)) {
            logDropped(topic, len, message.dropReason);
            return;
        }
        if (!firstDelivery(message, topic))
            return;
        qDebug() << "notice from" << message.from.c_str() << "to" << message.to.c_str();
        if (m_receiver)
            m_receiver->newMessage(text(message.from), text(message.to), text(message.body), message.bodyType,
                                   message.messageType, text(message.uuid), text(message.sendTime), true);
        return;
    }

    if (!message.fromTopic(topic, payloadText)) {
        logDropped(topic, len, message.dropReason);
        return;
    }
    const quint32 head = message.protocol.head.id;
    // Publications under other protocol heads are dropped without a log line.
    if (head != 1 && head != 3)
        return;
    // This must stay ahead of firstDelivery, which records the uuid: a refused message would
    // otherwise use up its uuid, and a genuine one with the same uuid would be dropped as a
    // repeat.
    if (needsSystemSender(message) && !isFromSystemAccount(message)) {
        qWarning() << "MessagePrivate: ignored" << topicForLog(topic).constData() << "from" << message.from.c_str()
                   << "which is not the system account";
        return;
    }
    if (!firstDelivery(message, topic))
        return;
    // Calls back the handler on this object that fits the protocol numbers. The message lives on
    // this stack frame, so a handler must not keep its pointer; those that hand work to the room
    // worker copy the body first.
    message.startMatchSys(this);
}

// A null reason gets a general text. Topic and length are logged, the body is not.
void MessagePrivate::logDropped(const char *topic, int length, const char *reason)
{
    qWarning() << "MessagePrivate: dropped a publication on" << topicForLog(topic).constData() << "length" << length
               << "-" << (reason ? reason : "not an IM publication");
}

// remember both tests and records the uuid, so it must be asked once per delivery; asked again for
// the same message, it would report a repeat.
bool MessagePrivate::firstDelivery(const MQTTMessage &message, const char *topic)
{
    // Commands carry no uuid; only messages that have one can come twice.
    if (message.uuid.empty() || m_recentUuids.remember(message.uuid))
        return true;
    qWarning() << "MessagePrivate: dropped a repeated delivery on" << topicForLog(topic).constData() << "uuid"
               << message.uuid.c_str();
    return false;
}

// Parses a body that came from outside, refusing objects that name a member twice. Only that case
// is logged here; callers recognise an unusable body by a document that is no object, or by an
// empty object.
QJsonDocument MessagePrivate::bodyDocument(const MQTTMessage &message)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(QByteArray::fromStdString(message.body), &verdict);
    if (verdict == OutsideJson::DuplicateName)
        logDropped(message.rawTopic.c_str(), int(message.body.size()), "its body names a JSON member twice");
    return document;
}

// Follows the chain of protocol numbers parsed from the topic. 3-5 and 3-13 need the system
// account whatever follows, and so does 3-9-32. 3-9-30 does not: 30 under 9 is what acceptFriend
// sends, and that comes from another user.
bool MessagePrivate::needsSystemSender(const MQTTMessage &message) const
{
    // Room notifications, history answers and the friend list speak for the server.
    const ProtocolHead *head = &message.protocol.head;
    const ProtocolHead *second = head->next;
    if (head->id != 3 || !second)
        return false;
    if (second->id == 5 || second->id == 13)
        return true;
    return second->id == 9 && second->next && second->next->id == 32;
}

bool MessagePrivate::isFromSystemAccount(const MQTTMessage &message) const
{
    return message.from == SystemAccount::jid();
}

// The caller owns the returned message. It is used both for the will and for direct announcements,
// so the two have the same form: a command to the system account whose JSON body names the type,
// the reason and the device.
MQTTMessage *MessagePrivate::createPresenseMsg(MESSAGE_PRESENCE_TYPE type, std::string presenceText)
{
    auto *message = new MQTTMessage(m_client, true);
    message->setSysProtocol(SystemAccount::jid().c_str(), 2, 2, 23);
    QJsonObject body;
    body.insert(QStringLiteral("type"), int(type));
    body.insert(QStringLiteral("text"), text(presenceText));
    body.insert(QStringLiteral("device_id"), text(m_deviceId));
    body.insert(QStringLiteral("device_name"), text(m_deviceName));
    message->fromText(text(m_ownJid), text(SystemAccount::jid()), compact(body), MediaInfo::MESSAGE_COMMAND,
                      CommandLevel, MESSAGE_BODY_INIT, QString(), QString());
    return message;
}

// True in each case; whether the message went out is not reported.
bool MessagePrivate::send_online_state(MESSAGE_PRESENCE_TYPE type, std::string presenceText, int qos)
{
    std::unique_ptr<MQTTMessage> message(createPresenseMsg(type, presenceText));
    message->send(qos);
    return true;
}

// Subscribes to everything below each room's topic, since "#" is MQTT's wildcard for the rest of a
// topic. A room is noted in m_subscribedRooms once, after its subscription, so that leaving can
// undo it. Callers must not hold m_subscriptionMutex, which is locked here.
bool MessagePrivate::subscribe_message_group(QList<std::string> rooms)
{
    for (const std::string &room : rooms) {
        std::string topic = MqttMesaageProtocol::getSendToTopic(room) + "#";
        qDebug() << "subscribe:" << topic.c_str();
        // Locked per room rather than around the loop, so leaving can step in between two rooms;
        // those that remain are then skipped.
        std::lock_guard<std::mutex> subscribing(m_subscriptionMutex);
        if (!m_client || m_notRegistered)
            continue;
        // Subscribing again replaces the subscription without losing the room's queued messages.
        m_client->subscribe(&topic[0], kReceiveQos);
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        if (!m_subscribedRooms.contains(room))
            m_subscribedRooms.append(room);
    }
    return true;
}

// Leaves m_subscribedRooms alone: callers take the rooms off the list themselves. The topic must
// be spelled as in subscribe_message_group, "#" included, because MQTT removes a subscription only
// on an exact match.
bool MessagePrivate::unsubscribe_message_group(QList<std::string> rooms)
{
    for (const std::string &room : rooms) {
        const std::string topic = MqttMesaageProtocol::getSendToTopic(room) + "#";
        qDebug() << "unsubscribe:" << topic.c_str();
        if (m_client)
            m_client->unsubscribe(topic.c_str());
    }
    return true;
}

// Returns a copy, so the caller can walk it while handlers add or remove rooms.
QList<std::string> MessagePrivate::subscribedRooms() const
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    return m_subscribedRooms;
}

// Only asks; the list arrives later as a message of its own and is handled by SysGroupRefreshed.
bool MessagePrivate::refreshGroupList()
{
    return sendCommand(SystemAccount::jid(), 4, GroupSub_Refresh, text(SystemAccount::jid()),
                       QStringLiteral("empty_message"), true);
}

// Blocks its thread for five seconds, so it must not run on the network thread or the room worker.
// The session may end meanwhile, which is why it is tested after the wait.
void MessagePrivate::delayedSyncMessage(std::string topic, std::string data)
{
    std::this_thread::sleep_for(std::chrono::seconds(5));
    qDebug() << "delayedSyncMessage,topic:" << topic.c_str() << "data length:" << data.size();
    if (m_client && !m_notRegistered)
        m_client->publish(topic.c_str(), data.c_str(), 0, false);
}

// The common path for commands: target and the two numbers make the topic, while to is the
// addressee written into the message. With requireTopic, a topic that cannot be built stops the
// command; without it only a failure in fromText does. Commands carry no uuid, so the receiving
// side does not test them for repetition.
bool MessagePrivate::sendCommand(const std::string &target, unsigned topId, unsigned subId, const QString &to,
                                 const QString &body, bool requireTopic)
{
    MQTTMessage message(m_client, true);
    const bool built = message.setSysProtocol(target.c_str(), 2, topId, subId);
    if (requireTopic && !built)
        return false;
    if (!message.fromText(text(m_ownJid), to, body, MediaInfo::MESSAGE_COMMAND, CommandLevel, MESSAGE_BODY_INIT,
                          QString(), QString()))
        return false;
    return message.send(2);
}

// For commands that go to another user directly: the completed id serves both as topic target and
// as addressee.
bool MessagePrivate::sendToPeer(const QString &peer, unsigned topId, unsigned subId, const QString &body)
{
    const QString jid = completeJid(peer);
    return sendCommand(utf8(jid), topId, subId, jid, body, false);
}

// With domain corp, 200 becomes 200@corp, while 200@other is kept. Completing an id twice
// therefore changes nothing.
QString MessagePrivate::completeJid(const QString &id) const
{
    if (id.contains(QLatin1Char('@')))
        return id;
    return QStringLiteral("%1@%2").arg(id, m_domain);
}

// ---- Chat, status and history ------------------------------------------------------------------------

bool MessagePrivate::sendTextMessageTo(QString from, QString to, int secLevel, QString body, MESSAGE_BODY_TYPE bodyType,
                                       bool isGroupTalk, QString uuid, QString sendTime)
{
    Q_UNUSED(from)
    to = completeJid(to);
    MQTTMessage message(m_client, true);
    message.setSysProtocol(utf8(to).c_str(), 2, 2, 22);
    // A notice to everyone keeps its addressee in the message but takes CommandLevel instead of
    // the caller's level, so no reader's clearance hides it.
    const bool toAll = bodyType == NoticeToAllBodyType;
    message.fromText(text(m_ownJid), to, body, isGroupTalk ? MediaInfo::MESSAGE_GROUP : MediaInfo::MESSAGE_SINGLE,
                     toAll ? CommandLevel : secLevel, bodyType, uuid, sendTime);
    if (toAll) {
        // Replaces the topic set by setSysProtocol, so it has to come after that call and before
        // send.
        message.protocol.topic = BroadcastTopic;
        qDebug() << "[MessagePrivate] sendTopic:" << message.protocol.topic.c_str();
    }
    // The uuid travels as the tag of the publication; publishConfirmed receives it again and
    // reports it as messageSent.
    return message.send(2, utf8(uuid).c_str());
}

// A publication sent without a tag has nothing the receiver could match it to and is not reported.
void MessagePrivate::publishConfirmed(const char *tag)
{
    // Told while leaving as well: the broker has the message whatever the session does next.
    if (m_receiver && tag)
        m_receiver->messageSent(QString::fromUtf8(tag));
}

// Goes out as plain text, not as an MQTTMessage: for uid 100 at 31.2 and 121.5 the topic is
// LOCATION/100 and the payload 31.2:121.5. At QoS 0 a position may be lost, and without a session
// it is skipped silently.
void MessagePrivate::sendLocation(QString uid, QString lat, QString longt)
{
    const QByteArray topic = QStringLiteral("LOCATION/%1").arg(uid).toUtf8();
    const QByteArray payload = QStringLiteral("%1:%2").arg(lat, longt).toUtf8();
    if (m_client && !m_notRegistered)
        m_client->publish(topic.constData(), payload.constData(), 0, false);
}

// True whatever becomes of the command; the result of the send is not passed back.
bool MessagePrivate::modifyMessageStatus(QString uuid, MSG_STATUS status)
{
    modifyMessageStatusRun(uuid, status);
    return true;
}

// Tells the system account, not the message's sender; the uuid in the body says which message is
// meant.
void MessagePrivate::modifyMessageStatusRun(QString uuid, MSG_STATUS status)
{
    QJsonObject body;
    body.insert(QStringLiteral("uuid"), uuid);
    body.insert(QStringLiteral("status"), int(status));
    MQTTMessage message(m_client, true);
    const bool built = message.setSysProtocol(SystemAccount::jid().c_str(), 2, 2, 24);
    qDebug() << "[modifyMessageStatus] uuid:" << uuid << "status:" << int(status) << "ret:" << built
             << "topic:" << message.protocol.topic.c_str() << "type" << message.protocol.head.id;
    if (message.fromText(text(m_ownJid), text(SystemAccount::jid()), compact(body), MediaInfo::MESSAGE_COMMAND,
                         CommandLevel, MESSAGE_BODY_INIT, QString(), QString()))
        message.send(2);
}

// Uses the same command, 12 and 37, as startPullMessage; the body without pull_type, start and
// count sets the two apart. Like the other history requests it sends the session's level along and
// does not wait for the answer.
void MessagePrivate::startSyncMessage(QString msgUuid)
{
    QJsonObject body;
    body.insert(QStringLiteral("my_sec_level"), m_securityLevel);
    body.insert(QStringLiteral("msg_uuid"), msgUuid);
    sendCommand(SystemAccount::jid(), 12, 37, text(SystemAccount::jid()), compact(body), true);
}

void MessagePrivate::startPullMessage(int pullType, int start, int count, QString msgUuid)
{
    QJsonObject body;
    body.insert(QStringLiteral("my_sec_level"), m_securityLevel);
    body.insert(QStringLiteral("msg_uuid"), msgUuid);
    body.insert(QStringLiteral("pull_type"), pullType);
    body.insert(QStringLiteral("start"), start);
    body.insert(QStringLiteral("count"), count);
    sendCommand(SystemAccount::jid(), 12, 37, text(SystemAccount::jid()), compact(body), true);
}

void MessagePrivate::fetchConversations(MediaInfo::MessageType messageType, int page, int pagesize)
{
    QJsonObject body;
    body.insert(QStringLiteral("message_type"), int(messageType));
    body.insert(QStringLiteral("page"), page);
    body.insert(QStringLiteral("pagesize"), pagesize);
    body.insert(QStringLiteral("my_sec_level"), m_securityLevel);
    sendCommand(SystemAccount::jid(), 12, 38, text(SystemAccount::jid()), compact(body), true);
}

// Has its own number, 39, where fetchConversations uses 38: here conv_id selects one conversation,
// there message_type selects a kind. Page and pagesize are passed on as given.
void MessagePrivate::getMsgByConvid(QString convId, int page, int pagesize)
{
    QJsonObject body;
    body.insert(QStringLiteral("page"), page);
    body.insert(QStringLiteral("pagesize"), pagesize);
    body.insert(QStringLiteral("my_sec_level"), m_securityLevel);
    body.insert(QStringLiteral("conv_id"), convId);
    sendCommand(SystemAccount::jid(), 12, 39, text(SystemAccount::jid()), compact(body), true);
}

// Fetches history over HTTP from port 5201 of the server registered with, not through the broker.
// The reply ends in the same receiver call as a history message from the broker.
void MessagePrivate::startSyncMessageRun(QString msgUuid)
{
    HttpSyncTask task(nullptr);
    QByteArray reply = task.syncHistoryMessage(QStringLiteral("http://%1:5201").arg(m_serverHost), text(m_ownJid),
                                               msgUuid, m_securityLevel);
    // The reply is a local, so a pointer into it is good only until this call returns.
    if (m_receiver)
        m_receiver->historyMessage(reply.data());
}

void MessagePrivate::startPullMessageRun(int type, int count, QString msgUuid)
{
    HttpSyncTask task(nullptr);
    QByteArray reply = task.pullHistoryMessage(QStringLiteral("http://%1:5201").arg(m_serverHost), text(m_ownJid), type,
                                               count, msgUuid, m_securityLevel);
    if (m_receiver)
        m_receiver->historyMessage(reply.data());
}

void MessagePrivate::messageReceive(MQTTMessage *message)
{
    qDebug() << "MessagePrivate::messageReceive length:" << message->body.size()
             << " secLevel:" << message->securityLevel;
    // A smaller number means a more restricted message. For a session of level 3, a message of
    // level 2 is hidden, while levels 3, 5 and 9999 are shown.
    const bool canView = message->securityLevel == CommandLevel || message->securityLevel >= m_securityLevel;
    // A hidden body is replaced before the call, so the receiver gets the fixed text and canView
    // false, but still the true sender, uuid and time.
    if (m_receiver)
        m_receiver->newMessage(text(message->from), text(message->to),
                               canView ? text(message->body) : QString::fromUtf8(UnreadableBody), message->bodyType,
                               message->messageType, text(message->uuid), text(message->sendTime), canView);
}

// The body is handed on unparsed; presence messages carry the JSON that createPresenseMsg builds.
void MessagePrivate::messagePresenceIn(MQTTMessage *message)
{
    qDebug() << "MessagePrivate::messagePresenceIn from" << message->from.c_str() << "length" << message->body.size();
    if (m_receiver)
        m_receiver->messagePresenceIn(text(message->from), text(message->body));
}

// Logged only; the receiver is not told.
void MessagePrivate::messageModifyStatus(MQTTMessage *message)
{
    qDebug() << "messageModifyStatus length" << message->body.size();
}

void MessagePrivate::messageModifyClientStatus(MQTTMessage *message)
{
    const QJsonObject json = bodyDocument(*message).object();
    // A body that is no object, or an empty one, is not reported.
    if (json.isEmpty())
        return;
    // A missing member does not stop the report: it arrives as an empty string, or as status 0.
    const QString uuid = json.value(QStringLiteral("uuid")).toString();
    const QString modifier = json.value(QStringLiteral("modifier")).toString();
    const int status = json.value(QStringLiteral("status")).toInt();
    qDebug() << "messageModifyClientStatus uuid" << uuid << "status" << status;
    if (m_receiver)
        m_receiver->modifyMessageClientStatus(modifier, uuid, MSG_STATUS(status));
}

void MessagePrivate::historyMessageResponse(MQTTMessage *message)
{
    // Passes the message's own bytes. The message ends when the network callback returns, so a
    // pointer to them must not be kept; the same goes for the two conversation handlers below.
    if (m_receiver)
        m_receiver->historyMessage(&message->body[0]);
}

void MessagePrivate::historyMessageConvResonse(MQTTMessage *message)
{
    if (m_receiver)
        m_receiver->historyMessageConvations(message->body.c_str());
}

void MessagePrivate::historyMessageConvDetailResonse(MQTTMessage *message)
{
    if (m_receiver)
        m_receiver->historyMessageConvationDetail(message->body.c_str());
}

// ---- Rooms --------------------------------------------------------------------------------------------

QString MessagePrivate::roomJid(const QString &roomId) const
{
    // Unlike completeJid this adds the domain without looking for an "@", so it expects a bare
    // room id: 55 becomes 55@corp.
    return QStringLiteral("%1@%2").arg(roomId, m_domain);
}

// Adds one Member per comma-separated id, keyed by the completed jid, with the name as it was
// written. From "200,300@other" come 200@corp named 200 and 300@other named 300@other.
void MessagePrivate::addMembers(Room &room, const QString &members) const
{
    for (const QString &item : members.split(QLatin1Char(','))) {
        const std::string jid = utf8(completeJid(item));
        auto *member = new Member {jid, utf8(item), std::string()};
        auto found = room.members.find(jid);
        if (found != room.members.end()) {
            // The same jid may be listed twice; the later entry wins, and the earlier Member is
            // deleted because the map holds bare pointers.
            delete found->second;
            found->second = member;
        } else {
            room.members.emplace(jid, member);
        }
    }
}

// Room commands that describe a whole Room go this way; the room's JSON text is the body and the
// GroupSubCmd value the second number.
bool MessagePrivate::sendRoomCommand(unsigned subId, Room &room)
{
    return sendCommand(SystemAccount::jid(), 4, subId, text(SystemAccount::jid()), text(room.toString()), true);
}

bool MessagePrivate::createMucRoom(const QString &roomId, const QString &name, const QString &invites, ROOM_TYPE type)
{
    Room room;
    room.jid = utf8(roomJid(roomId));
    room.name = utf8(name);
    room.type = type;
    QStringList items = invites.split(QLatin1Char(','));
    const QString self = text(m_userId);
    // Makes the creator a member as well: user 100 inviting "200,300" sends "200,300,100". Had the
    // list held 100@corp, 100 would still be added here, but addMembers merges the two under one
    // jid.
    if (!items.contains(self))
        items.append(self);
    addMembers(room, items.join(QLatin1Char(',')));
    return sendRoomCommand(GroupSub_Create, room);
}

bool MessagePrivate::destoryRoom(const QString &roomId)
{
    Room room;
    room.jid = utf8(roomJid(roomId));
    // The bare id fills the name here and in inviteToRoom and kickFromRoom; createMucRoom and
    // setRoomHumanName send a name given by the caller.
    room.name = utf8(roomId);
    return sendRoomCommand(GroupSub_Release, room);
}

bool MessagePrivate::inviteToRoom(const QString &roomId, const QString &members)
{
    Room room;
    room.jid = utf8(roomJid(roomId));
    room.name = utf8(roomId);
    addMembers(room, members);
    return sendRoomCommand(GroupSub_Invite, room);
}

bool MessagePrivate::kickFromRoom(const QString &roomId, const QString &members)
{
    Room room;
    room.jid = utf8(roomJid(roomId));
    room.name = utf8(roomId);
    // The operatorBy field carries a JSON text of its own: when 100 removes 200 it is
    // {"memberID":"200","operatorBy":"100"}. SysGroupKicked reads these two names, so both sides
    // must change together.
    QJsonObject kick;
    kick.insert(QStringLiteral("memberID"), members);
    kick.insert(QStringLiteral("operatorBy"), text(m_userId));
    room.operatorBy = utf8(compact(kick));
    addMembers(room, members);
    return sendRoomCommand(GroupSub_Kick, room);
}

bool MessagePrivate::setRoomHumanName(const QString &roomId, const QString &name)
{
    Room room;
    room.jid = utf8(roomJid(roomId));
    room.name = utf8(name);
    return sendRoomCommand(GroupSub_SetGroupName, room);
}

bool MessagePrivate::setRoomCreater(const QString &roomId, const QString &memberId)
{
    QJsonObject body;
    body.insert(QStringLiteral("room_id"), roomJid(roomId));
    body.insert(QStringLiteral("member_id"), QStringLiteral("%1@%2").arg(memberId, m_domain));
    return sendCommand(SystemAccount::jid(), 4, GroupSub_SetRoomCreater, text(SystemAccount::jid()), compact(body),
                       true);
}

bool MessagePrivate::modifyRoomType(QString roomId, ROOM_TYPE type)
{
    QJsonObject body;
    // The type is sent as a text, not a number.
    body.insert(QStringLiteral("room_type"), QString::number(int(type)));
    body.insert(QStringLiteral("room_id"), completeJid(roomId));
    return sendCommand(SystemAccount::jid(), 4, GroupSub_Modify_Type, text(SystemAccount::jid()), compact(body), true);
}

// On false the room is left untouched; a repeated member name has then already been logged by
// bodyDocument.
bool MessagePrivate::roomFromBody(const MQTTMessage &message, Room &room)
{
    const QJsonDocument document = bodyDocument(message);
    if (!document.isObject())
        return false;
    room.fromJson(document.object());
    return true;
}

// Blocks the network thread until the room receiver has dealt with the change. MucRoomChanged must
// therefore not end the session or wait for another message: ending it waits for the network
// thread, which is itself waiting here.
void MessagePrivate::refresh_room(MQTTMessage *message, GroupSubCmd change)
{
    // A body the check refuses reaches the room thread as no object at all (the handler logs it).
    QByteArray body = QByteArray::fromStdString(message->body);
    if (OutsideJson::check(body) == OutsideJson::DuplicateName)
        body.clear();
    // Waited for: the notification is acknowledged once its handler returns, and a change
    // acknowledged before the program stored it would be lost to a crash in between.
    m_roomWorker.postAndWait([this, body, change] { refresh_roomRun(body, change); });
}

// Runs on the room worker. A body cleared by refresh_room parses to no object and ends here
// without a report.
void MessagePrivate::refresh_roomRun(QByteArray body, GroupSubCmd change)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !m_roomReceiver)
        return;
    Room room;
    room.fromJson(document.object());
    m_roomReceiver->MucRoomChanged(room, change);
}

void MessagePrivate::SysGroupRefreshedRun(QString body)
{
    if (m_roomReceiver)
        m_roomReceiver->MucServiceRefresh(body);
}

// Makes up a message that no one sent, so that the room turns up among the chats: the room is both
// sender and addressee, the text is empty and bodyType carries the meaning. A fresh uuid keeps
// each notice distinct.
void MessagePrivate::roomNotice(const std::string &jid, int bodyType)
{
    if (!m_receiver)
        return;
    const QString room = text(jid);
    m_receiver->newMessage(room, room, QString(), bodyType, MediaInfo::MESSAGE_GROUP, braceless(QUuid::createUuid()),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), true);
}

void MessagePrivate::SysGroupCreated(MQTTMessage *message)
{
    qDebug() << "SysGroupCreated" << message->rawTopic.c_str();
    // Comes before the notice, so the room receiver already knows the room when newMessage
    // mentions it.
    refresh_room(message, GroupSub_Create);
    Room room;
    if (roomFromBody(*message, room))
        subscribe_message_group({room.jid});
    roomNotice(room.jid, MESSAGE_BODY_INIT);
}

void MessagePrivate::SysGroupReleased(MQTTMessage *message)
{
    qDebug() << "SysGroupReleased" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_Release);
    Room room;
    if (roomFromBody(*message, room))
        subscribe_message_group({room.jid});
    roomNotice(room.jid, MESSAGE_BODY_INIT);
}

// Subscribes as for a created room, but adds no notice to the chat.
void MessagePrivate::SysGroupInvited(MQTTMessage *message)
{
    qDebug() << "SysGroupInvited" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_Invite);
    Room room;
    if (roomFromBody(*message, room))
        subscribe_message_group({room.jid});
}

// Reports the change for any kick, then acts further only if this user is among those removed.
void MessagePrivate::SysGroupKicked(MQTTMessage *message)
{
    qDebug() << "SysGroupKicked" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_Kick);
    Room room;
    if (!roomFromBody(*message, room))
        return;
    qDebug() << "SysGroupKicked operatorBy" << room.operatorBy.c_str() << "account_id" << m_userId.c_str();
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    // The kick record is a JSON text inside the body's JSON, so the check made on the body did not
    // look into it and is repeated here.
    const QJsonObject kick = OutsideJson::parse(QByteArray::fromStdString(room.operatorBy), &verdict).object();
    if (verdict == OutsideJson::DuplicateName)
        logDropped(message->rawTopic.c_str(), int(message->body.size()), "its kick record names a JSON member twice");
    const QString operatorId = kick.value(QStringLiteral("operatorBy")).toString();
    const QString kicked = kick.value(QStringLiteral("memberID")).toString();

    // Whole ids only: user 100 is not among the kicked when 1000 is.
    bool selfKicked = false;
    const QString self = text(m_ownJid);
    // Ids are trimmed and completed before comparing, so for 100@corp both "200, 100" and
    // "100@corp" count as a match.
    for (const QString &item : kicked.split(QLatin1Char(','), Qt::SkipEmptyParts))
        selfKicked = selfKicked || completeJid(item.trimmed()) == self;
    // When others were removed, this user stays in the room and the subscription stands.
    if (!selfKicked)
        return;
    unsubscribe_message_group({room.jid});
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        // unsubscribe_message_group does not keep the list, so the room is taken off here; leaving
        // would otherwise unsubscribe it again.
        m_subscribedRooms.removeAll(room.jid);
    }
    // Someone who removed himself gets no notice. The comparison uses the bare user id because
    // kickFromRoom writes it that way.
    if (operatorId != text(m_userId))
        roomNotice(room.jid, MESSAGE_BODY_GROUP_KICK);
}

void MessagePrivate::SysGroupNameChanged(MQTTMessage *message)
{
    qDebug() << "SysGroupNameChanged" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_SetGroupName);
}

// A new creator is reported as GroupSub_Refresh, so the room receiver cannot tell it from a
// general refresh of the room.
void MessagePrivate::SysGroupSetCreater(MQTTMessage *message)
{
    qDebug() << "SysGroupSetCreater" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_Refresh);
}

void MessagePrivate::SysGroupModifyType(MQTTMessage *message)
{
    qDebug() << "SysGroupModifyType" << message->rawTopic.c_str();
    refresh_room(message, GroupSub_Modify_Type);
}

// This handler and the two after it only log; neither receiver is called.
void MessagePrivate::SysGroupExited(MQTTMessage *message)
{
    qDebug() << "SysGroupExited" << message->rawTopic.c_str();
}

void MessagePrivate::SysGroupQueryed(MQTTMessage *message)
{
    qDebug() << "SysGroupQueryed" << message->rawTopic.c_str();
}

void MessagePrivate::SysGroupJoined(MQTTMessage *message)
{
    qDebug() << "SysGroupJoined" << message->rawTopic.c_str();
}

void MessagePrivate::SysGroupRefreshed(MQTTMessage *message)
{
    qDebug() << "SysGroupRefreshed" << message->rawTopic.c_str();
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(QByteArray::fromStdString(message->body), &verdict);
    // The program reads the reply's text too: one that names a member twice goes nowhere.
    if (verdict == OutsideJson::DuplicateName) {
        logDropped(message->rawTopic.c_str(), int(message->body.size()), "its body names a JSON member twice");
        return;
    }
    const QString body = text(message->body);
    // Posted without waiting, unlike a single room change: connectStatus asks for the whole list
    // again on each connect, so a report lost in a crash is made good. The text is copied because
    // the message is gone by the time the worker runs.
    m_roomWorker.post([this, body] { SysGroupRefreshedRun(body); });
    if (!document.isObject())
        return;
    RoomList list;
    list.fromJson(document.object());
    QList<std::string> rooms;
    for (const auto &entry : list.rooms)
        rooms.append(entry.first);
    // Only adds subscriptions; a room missing from the list keeps the one it has.
    subscribe_message_group(rooms);
}

// ---- Friends and remote desktop ------------------------------------------------------------------------

bool MessagePrivate::addFriend(const QString &from, QString peer, const QString &body)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 8, 26, body);
}

bool MessagePrivate::acceptFriend(const QString &from, QString peer, const QString &body)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 9, 30, body);
}

bool MessagePrivate::delFriend(const QString &from, QString peer, const QString &body)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 8, 27, body);
}

bool MessagePrivate::setFriendPropoties(const QString &from, QString peer, const QString &properties)
{
    Q_UNUSED(from)
    peer = completeJid(peer);
    // Goes to the system account, unlike the other friend commands that name a peer; the peer is
    // merely the addressee inside the message.
    return sendCommand(SystemAccount::jid(), 8, 29, peer, properties, true);
}

bool MessagePrivate::listFriends(int type, int count, const QString &lastFriendId)
{
    QJsonObject body;
    body.insert(QStringLiteral("type"), type);
    body.insert(QStringLiteral("count"), count);
    body.insert(QStringLiteral("last_friend_id"), lastFriendId);
    return sendCommand(SystemAccount::jid(), 8, 28, text(SystemAccount::jid()), compact(body), true);
}

// Requests go out under 10 and replies under 11, with a second number for each direction of
// control. The JSON is passed to the peer without being looked at.
bool MessagePrivate::remoteDesktopControl(QString from, QString peer, QString json)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 10, 33, json);
}

bool MessagePrivate::remoteDesktopBeControl(QString from, QString peer, QString json)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 10, 34, json);
}

bool MessagePrivate::remoteDesktopControlReply(QString from, QString peer, QString json)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 11, 35, json);
}

bool MessagePrivate::remoteDesktopBeControlReply(QString from, QString peer, QString json)
{
    Q_UNUSED(from)
    return sendToPeer(peer, 11, 36, json);
}

void MessagePrivate::FriendAdded(MQTTMessage *message)
{
    qDebug() << "FriendAdded" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->newFriendRequest(text(message->from), text(message->to), text(message->body));
}

// The result is a fixed true: this handler reports acceptances only.
void MessagePrivate::FriendAccepted(MQTTMessage *message)
{
    qDebug() << "FriendAccepted" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->newFriendResult(text(message->from), text(message->to), true);
}

void MessagePrivate::FriendDeleted(MQTTMessage *message)
{
    qDebug() << "FriendDeleted" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->delFriendInfo(text(message->from), text(message->to), true);
}

// Logged only; a list that arrives is reported by FriendListIncoming.
void MessagePrivate::FriendListRequest(MQTTMessage *message)
{
    qDebug() << "FriendListRequest" << message->rawTopic.c_str() << "length" << message->body.size();
}

void MessagePrivate::FriendListIncoming(MQTTMessage *message)
{
    qDebug() << "FriendListIncoming" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->friendListIncoming(message->body.c_str());
}

// The incoming counterpart of the sending method with the same name; it logs and tells no
// receiver.
void MessagePrivate::setFriendPropoties(MQTTMessage *message)
{
    qDebug() << "setFriendPropoties" << message->rawTopic.c_str();
}

// This and the three handlers after it pass sender, addressee and body as UTF-8 bytes of the
// message, which lasts only until the network callback returns. The body's JSON is left for the
// receiver to parse.
void MessagePrivate::RemoteDesktopControlRequest(MQTTMessage *message)
{
    qDebug() << "RemoteDesktopControlRequest" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->remoteDesktopControlRequest(message->from.c_str(), message->to.c_str(), message->body.c_str());
}

void MessagePrivate::RemoteDesktopControlResponse(MQTTMessage *message)
{
    qDebug() << "RemoteDesktopControlResponse" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->remoteDesktopControlResponse(message->from.c_str(), message->to.c_str(), message->body.c_str());
}

void MessagePrivate::RemoteDesktopBeControlRequest(MQTTMessage *message)
{
    qDebug() << "RemoteDesktopBeControlRequest" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->remoteDesktopBeControlRequest(message->from.c_str(), message->to.c_str(), message->body.c_str());
}

void MessagePrivate::RemoteDesktopBeControlResponse(MQTTMessage *message)
{
    qDebug() << "RemoteDesktopBeControlResponse" << message->rawTopic.c_str();
    if (m_receiver)
        m_receiver->remoteDesktopBeControlResponse(message->from.c_str(), message->to.c_str(), message->body.c_str());
}

} // namespace chatwire
