#pragma once

#include "message_lib.h"
#include "mqttprotocolmatchcallback.h"
#include "pushclient.h"
#include "recentuuids.h"
#include "room.h"
#include "roomworker.h"
#include <voicewire/MediaInfo.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>

namespace chatwire {

class ContactManager;
class MQTTMessage;

// Integer "type" of a presence message.
enum MESSAGE_PRESENCE_TYPE {
    PRESENCE_OFFLINE = 0,
    PRESENCE_ONLINE = 1,
};

// The session of one IM user: owns the push client, registers with a last will, keeps the user's
// topics and rooms subscribed, sends the commands and turns received publications into callbacks.
// Session fields are written only while no network thread runs (registration, leaving); the room list,
// which the network thread changes, has its own lock. Once leaving has begun, the handlers return at once.
class MessagePrivate : public MQTTProtocolMatchCallback, public PushEventReciever
{
public:
    MessagePrivate(ImEventReciever *receiver, ImMUCEventReciever *roomReceiver, std::string deviceId,
                   std::string deviceName);
    virtual ~MessagePrivate();

    MessagePrivate(const MessagePrivate &) = delete;
    MessagePrivate &operator=(const MessagePrivate &) = delete;

    bool registerToServer(QString serverAddr, int port, QString userID, QString userPWD, int securityLevel,
                          QString domain, QString cellphone);
    bool registerToIMServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                            QString cellphone);
    bool disconnectToIMServer();

    void connectStatus(bool connected) override;
    void messgeRecieved(char *topic, char *payload) override;
    void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override;
    // A chat message the broker has: its uuid is the confirmation tag.
    void publishConfirmed(const char *tag) override;

    MQTTMessage *createPresenseMsg(MESSAGE_PRESENCE_TYPE type, std::string text);
    bool send_online_state(MESSAGE_PRESENCE_TYPE type, std::string text, int qos);
    bool subscribe_message_group(QList<std::string> rooms);
    bool unsubscribe_message_group(QList<std::string> rooms);
    bool refreshGroupList();
    ContactManager *getContactManager() const { return m_contactManager; }
    void accountCreatedSlot() { }
    void delayedSyncMessage(std::string topic, std::string data);

    // Chat, status and history.
    bool sendTextMessageTo(QString from, QString to, int secLevel, QString text, MESSAGE_BODY_TYPE bodyType,
                           bool isGroupTalk, QString uuid, QString sendTime);
    void sendLocation(QString uid, QString lat, QString longt);
    bool modifyMessageStatus(QString uuid, MSG_STATUS status);
    void modifyMessageStatusRun(QString uuid, MSG_STATUS status);
    void startSyncMessage(QString msgUuid);
    void startPullMessage(int pullType, int start, int count, QString msgUuid);
    void fetchConversations(MediaInfo::MessageType messageType, int page, int pagesize);
    void getMsgByConvid(QString convId, int page, int pagesize);
    void startSyncMessageRun(QString msgUuid);
    void startPullMessageRun(int type, int count, QString msgUuid);

    // Rooms.
    bool createMucRoom(const QString &roomId, const QString &name, const QString &invites, ROOM_TYPE type);
    bool destoryRoom(const QString &roomId);
    bool inviteToRoom(const QString &roomId, const QString &members);
    bool kickFromRoom(const QString &roomId, const QString &members);
    bool setRoomHumanName(const QString &roomId, const QString &name);
    bool setRoomCreater(const QString &roomId, const QString &memberId);
    bool modifyRoomType(QString roomId, ROOM_TYPE type);

    // Friends and remote desktop.
    bool addFriend(const QString &from, QString peer, const QString &text);
    bool acceptFriend(const QString &from, QString peer, const QString &text);
    bool delFriend(const QString &from, QString peer, const QString &text);
    bool setFriendPropoties(const QString &from, QString peer, const QString &properties);
    bool listFriends(int type, int count, const QString &lastFriendId);
    bool remoteDesktopControl(QString from, QString peer, QString json);
    bool remoteDesktopBeControl(QString from, QString peer, QString json);
    bool remoteDesktopControlReply(QString from, QString peer, QString json);
    bool remoteDesktopBeControlReply(QString from, QString peer, QString json);

    // Received-message handlers (network thread).
    void SysGroupCreated(MQTTMessage *message) override;
    void SysGroupReleased(MQTTMessage *message) override;
    void SysGroupInvited(MQTTMessage *message) override;
    void SysGroupKicked(MQTTMessage *message) override;
    void SysGroupNameChanged(MQTTMessage *message) override;
    void SysGroupExited(MQTTMessage *message) override;
    void SysGroupQueryed(MQTTMessage *message) override;
    void SysGroupJoined(MQTTMessage *message) override;
    void SysGroupRefreshed(MQTTMessage *message) override;
    void SysGroupSetCreater(MQTTMessage *message) override;
    void SysGroupModifyType(MQTTMessage *message) override;
    void messageReceive(MQTTMessage *message) override;
    void messagePresenceIn(MQTTMessage *message) override;
    void messageModifyStatus(MQTTMessage *message) override;
    void messageModifyClientStatus(MQTTMessage *message) override;
    void FriendAdded(MQTTMessage *message) override;
    void FriendAccepted(MQTTMessage *message) override;
    void FriendDeleted(MQTTMessage *message) override;
    void FriendListRequest(MQTTMessage *message) override;
    void FriendListIncoming(MQTTMessage *message) override;
    void setFriendPropoties(MQTTMessage *message) override;
    void RemoteDesktopControlRequest(MQTTMessage *message) override;
    void RemoteDesktopControlResponse(MQTTMessage *message) override;
    void RemoteDesktopBeControlRequest(MQTTMessage *message) override;
    void RemoteDesktopBeControlResponse(MQTTMessage *message) override;
    void historyMessageResponse(MQTTMessage *message) override;
    void historyMessageConvResonse(MQTTMessage *message) override;
    void historyMessageConvDetailResonse(MQTTMessage *message) override;

    // For tests and callers that need to know what the session holds.
    std::string ownJid() const { return m_ownJid; }
    std::string deviceId() const { return m_deviceId; }
    std::string deviceName() const { return m_deviceName; }
    QList<std::string> subscribedRooms() const;
    // The broker's CA file of the next registration; empty: plain MQTT without a login. Read from the
    // installation's settings at construction.
    void setBrokerCaFile(const QString &caFile) { m_brokerCaFile = caFile; }
    // "IM_BROKER_CA_FILE" of one settings file, made absolute; empty when the file names none.
    static QString brokerCaFileFromSettingsFile(const QString &path);

    static const char *const UnreadableBody;

private:
    // One command publication: message type 16, level 9999, body type 0, QoS 2, from the own JID.
    // requireTopic: send only when the topic could be built.
    bool sendCommand(const std::string &target, unsigned topId, unsigned subId, const QString &to, const QString &body,
                     bool requireTopic);
    // A command to a peer, completed with the domain; sent whether or not the topic was built.
    bool sendToPeer(const QString &peer, unsigned topId, unsigned subId, const QString &body);
    QString completeJid(const QString &id) const;
    QString roomJid(const QString &roomId) const;
    void addMembers(Room &room, const QString &members) const;
    bool sendRoomCommand(unsigned subId, Room &room);
    bool isFromSystemAccount(const MQTTMessage &message) const;
    bool needsSystemSender(const MQTTMessage &message) const;

    void refresh_room(MQTTMessage *message, GroupSubCmd change);
    void refresh_roomRun(QByteArray body, GroupSubCmd change);
    void SysGroupRefreshedRun(QString body);
    // A room's notice through newMessage: from and to the room, empty body.
    void roomNotice(const std::string &roomJid, int bodyType);
    // Reads the room of a notification body; false when the body is not a JSON object.
    static bool roomFromBody(const MQTTMessage &message, Room &room);
    // The body's JSON once the check for JSON from outside accepts it; a refusal is logged.
    static QJsonDocument bodyDocument(const MQTTMessage &message);
    // Every publication that is not passed on leaves a warning with its topic and length.
    static void logDropped(const char *topic, int length, const char *reason);
    // False (and logged) for a uuid this session passed on already.
    bool firstDelivery(const MQTTMessage &message, const char *topic);

    ImEventReciever *m_receiver = nullptr;
    ImMUCEventReciever *m_roomReceiver = nullptr;
    ContactManager *m_contactManager = nullptr;
    QString m_brokerCaFile;
    PushClient *m_client = nullptr;
    std::string m_ownJid;
    std::string m_userId;
    QString m_domain;
    QString m_serverHost;
    // Orders the network thread's subscriptions against leaving, which undoes them.
    std::mutex m_subscriptionMutex;
    mutable std::mutex m_roomsMutex;
    QList<std::string> m_subscribedRooms;
    std::atomic<bool> m_notRegistered {true};
    int m_securityLevel = 0;
    std::string m_deviceId;
    std::string m_deviceName;
    RoomWorker m_roomWorker;
    RecentUuids m_recentUuids;
};

} // namespace chatwire
