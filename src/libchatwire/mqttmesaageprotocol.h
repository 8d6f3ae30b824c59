#pragma once

#include "protocolhead.h"

#include <QString>

#include <cstdarg>
#include <list>
#include <string>

namespace chatwire {

// The grammar tables: row 0 is each table's header.
extern const ProtocolHead protocolHeadALL[14];
extern const ProtocolHead messageSubHead[5];
extern const ProtocolHead groupCMDProtocolHead[12];
extern const ProtocolHead groupInfoProtocolHead[3];
extern const ProtocolHead friendSubCmdProtocolHead[5];
extern const ProtocolHead friendSubInfoProtocolHead[4];
extern const ProtocolHead remoteDesktopSubCmdProtocolHead[3];
extern const ProtocolHead remoteDesktopSubInfoProtocolHead[3];
extern const ProtocolHead HistorySubCmdProtocolHead[4];
extern const ProtocolHead HistorySubInfoHead[4];

// The IM topic grammar: a received topic becomes a chain of grammar rows (for example
// m/i/u@x/n -> MESSAGE, MESSAGE_INFO, MESSAGE_NORMAL with the JID u@x), and an outgoing topic is
// built from a JID and row ids. One object holds one chain; it is used once and not shared.
class MqttMesaageProtocol
{
public:
    explicit MqttMesaageProtocol(const char *topic = nullptr);
    ~MqttMesaageProtocol();

    MqttMesaageProtocol(const MqttMesaageProtocol &) = delete;
    MqttMesaageProtocol &operator=(const MqttMesaageProtocol &) = delete;

    bool fromTopic(const char *topic);
    // Matches text against rows from..to of table into *out; true when *out holds a node with a
    // non-zero id.
    bool parseTopic(const ProtocolHead *table, const char *text, ProtocolHead **out, unsigned from, unsigned to);
    bool validePickVlaues(const ProtocolHead *node) const;
    static unsigned subHeadCount(const ProtocolHead *node);
    unsigned subCount() const;
    static void deleteProtocol(ProtocolHead *node);
    static std::string getCmdDesc(const ProtocolHead *node);
    std::string getCmdDescribe() const;

    // True when the chain is not longer than the ids and equals their start (an id of 0 ends them).
    bool vmactchSysProtocol(unsigned n, va_list ids) const;
    bool mactchSysProtocol(unsigned n, ...) const;

    // Builds and parses the topic of a top-table row id followed by sub-value ids.
    bool vfromSysProtocol(const char *jid, unsigned n, va_list ids);
    bool fromSysProtocol(const char *jid, unsigned n, ...);
    // "m/" + jid + "/" + sub.
    bool fromMessageProtocol(const char *jid, const char *sub);

    static std::list<std::string> getRecieveTopic(std::string jid);
    static std::string getSendToTopic(std::string jid);
    static bool parseMesageTopic(const char *topic);
    static bool parseSystemTopic(const char *topic);
    static std::string getDeviceTopic(QString jid);
    static std::string getSyncMessageTopic(QString jid);
    static std::string getFreshGroupTopic(QString jid);

    ProtocolHead head;
    std::string jid;
    std::string topic;
    bool valid = false;

    // An address is user@domain, each part at most 1023 bytes as for XMPP addresses, so 2047 bytes
    // in all. The longest topic the grammar makes from one is a group notice,
    // "s/g/i/" + address + "/" + kind + "/" + letter, with two-letter values ("xx", "vd"): 6 + 2047 + 6.
    // Anything longer (MQTT allows 65535 bytes) is refused before it is matched.
    static constexpr size_t MaxAddressBytes = 1023 + 1 + 1023;
    static constexpr size_t MaxTopicBytes = sizeof("s/g/i/") - 1 + MaxAddressBytes + sizeof("/xx/xx") - 1;

private:
    bool parseText(const ProtocolHead *table, const char *text, size_t size, ProtocolHead **out, unsigned from,
                   unsigned to);
};

} // namespace chatwire
