#pragma once

#include "message_lib.h"
#include "mqttmesaageprotocol.h"
#include <voicewire/MediaInfo.h>

#include <QString>

#include <string>

class PushClient;

namespace chatwire {

class MQTTProtocolMatchCallback;

// One IM publication, outgoing or incoming: a topic of the grammar and the envelope, a key letter
// followed by the message JSON in clear ("a") or enciphered under that letter's key ("A" to "K").
// Outgoing: construct, setSysProtocol, fromText, send. Incoming: construct, fromTopic (or
// parseMessage for the broadcast topic), startMatchSys. The handlers read the fields directly.
class MQTTMessage
{
public:
    MQTTMessage(PushClient *client, bool encrypt);
    ~MQTTMessage();

    MQTTMessage(const MQTTMessage &) = delete;
    MQTTMessage &operator=(const MQTTMessage &) = delete;

    bool setSysProtocol(const char *jid, unsigned n, ...);
    bool fromText(const QString &from, const QString &to, const QString &body, MediaInfo::MessageType type,
                  int securityLevel, MESSAGE_BODY_TYPE bodyType, const QString &uuid, const QString &sendTime);
    bool encText(QString from, QString to, QString body, MediaInfo::MessageType type, MESSAGE_BODY_TYPE bodyType,
                 QString uuid, QString sendTime, int securityLevel);
    // The key of a letter; letter 0 draws one. All bits set means "not enciphered" (letter "a").
    long long getKey(char &letter);
    // True once the push client took it; with a confirmation tag, its receiver learns when the
    // broker has it.
    bool send(int qos, const char *confirmTag = nullptr);

    bool fromTopic(const char *topic, const char *payload);
    bool parseMessage(const char *payload);
    bool matchSysProtocol(unsigned n, ...);
    bool startMatchSys(MQTTProtocolMatchCallback *handler);

    static constexpr long long ClearKey = -1;

    std::string uuid;
    std::string p;
    std::string from;
    std::string to;
    std::string body;
    int securityLevel = 9999;
    int bodyType = 0;
    int messageType = 1;
    std::string sendTime;
    std::string rawTopic;
    std::string payload;
    MqttMesaageProtocol protocol;
    bool valid = false;
    bool encrypted = false;
    PushClient *client = nullptr;
    // Why the last receive parse refused the publication (for the log); null when it did not.
    const char *dropReason = nullptr;
};

} // namespace chatwire
